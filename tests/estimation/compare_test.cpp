// The comparison of life distributions: the two-parameter Weibull,
// log-normal and exponential fits against R's survreg, the three-parameter
// fit against a brute-force profile over t0 in long double, the
// likelihood-ratio bounds of the exponential against bisection on the
// likelihood written out, and the ranking and notes on small fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/estimation/compare.h"
#include "tests/estimation/fixture.h"

namespace estimation {
namespace {

using Entries = std::vector<LifeEntry>;
using Real = long double;

// Entries from signed times (negative: suspended) as read, counts of 1
// unless given.
Entries make(const std::vector<double>& times, const std::vector<double>& counts = {}) {
  Entries d;
  for (std::size_t i = 0; i < times.size(); ++i) {
    d.push_back({std::fabs(times[i]), counts.empty() ? 1.0 : counts[i],
                 times[i] < 0.0 ? EntryKind::suspension : EntryKind::failure});
  }
  return d;
}

double items(const Entries& d) {
  double n = 0.0;
  for (const LifeEntry& e : d) n += e.count;
  return n;
}

Real aicc(Real loglik, Real k, Real n) { return -2 * loglik + 2 * k + 2 * k * (k + 1) / (n - k - 1); }

// R's qnorm(0.95), qchisq(0.90, 1), qnorm(0.975), qchisq(0.95, 1).
constexpr double kZ90 = 1.644853626951472, kChi90 = 2.705543454095416;
constexpr double kZ95 = 1.959963984540054, kChi95 = 3.841458820694124;

reliability::Level level(double c) { return reliability::Level::of(c).value(); }

// ---- Against R's survreg

struct SurvregCase {
  const char* name;
  std::vector<double> times, counts;
  // survreg(Surv(abs(t), t >= 0) ~ 1, weights = w, dist = ...): Weibull
  // 1/scale, exp(coef), loglik; log-normal coef, scale, loglik and the
  // standard errors of coef and of log(scale); exponential exp(coef), loglik.
  double w2_beta, w2_eta, w2_loglik;
  double ln_mu, ln_sigma, ln_loglik, ln_se_mu, ln_se_log_sigma;
  double exp_eta, exp_loglik;
};

// Computed once with R 4.2 and survival 3.4 by
//   ref <- function(name, t, w = rep(1, length(t))) {
//     ctl <- survreg.control(rel.tolerance = 1e-13, maxiter = 500)
//     y <- Surv(abs(t), as.numeric(t >= 0))
//     wb <- survreg(y ~ 1, weights = w, dist = "weibull", control = ctl)
//     ln <- survreg(y ~ 1, weights = w, dist = "lognormal", control = ctl)
//     ex <- survreg(y ~ 1, weights = w, dist = "exponential", control = ctl)
//     cat(sprintf("{..., %.12g, %.12g, %.12g, %.12g, %.12g, %.12g, %.12g, %.12g, %.12g, %.12g},\n",
//         1 / wb$scale, exp(coef(wb)), wb$loglik[1],
//         coef(ln), ln$scale, ln$loglik[1], sqrt(ln$var[1, 1]), sqrt(ln$var[2, 2]),
//         exp(coef(ex)), ex$loglik[1]))
//   }
// on the examples and on samples drawn in R:
//   set.seed(22); n <- 24; life <- round(rweibull(n, shape = 1.8, scale = 1000), 1)
//   sus <- sample(n, 6); t <- life; t[sus] <- -round(life[sus] * runif(6, 0.2, 1), 1)
//   set.seed(23); m <- 12; life <- round(rlnorm(m, 6, 0.7), 1); w <- sample(1:3, m, replace = TRUE)
//   sus <- sample(m, 3); t <- life; t[sus] <- -round(life[sus] * runif(3, 0.2, 1), 1)
// The implied survivors of a data set are a suspension entry at its largest time.
const std::vector<double> kBearings = {52,  121, 125, 135,  268,  468,  500,  503,  508,  591,
                                       824, 964, 1033, 1116, 1215, 1237, 1295, 1437, 1646, 1979};
const std::vector<double> kPumps = {-6038, -2511, -3688, 1734,  -5424, -6243, 4436, 3567,
                                    -5520, -5253, -1798, 2704,  1614,  1806,  -3871, -2862};
const std::vector<double> kBreakers = {1, 2, 3, 4, 5, 6, -6, 7, -7};
const std::vector<double> kBreakerCounts = {3, 6, 9, 11, 14, 15, 120, 12, 310};
const std::vector<double> kSprings = {2651, 2684, 3067, 3489, 4176, 4398, 4536, 4573, 4748, 4980, 6772, 8468};
const std::vector<double> kWeibullSample = {-947.6, 849.1, 60.9,  -180.3, 374.3,  534.6,  669.6, 514.4,
                                            928,    992.9, 148,   679.3,  850.5,  -117,   902.6, 1662.9,
                                            -779.4, -553.8, 666,  994.5,  -1231.3, 1011.4, 773.5, 439.4};
const std::vector<double> kLogNormalSample = {461.9, 297.6, -632.9, -1032.1, 810.5, 875.9,
                                              332.1, 823.4, 416.5,  1215.7,  -201.4, 193.9};
const std::vector<double> kLogNormalCounts = {2, 1, 2, 3, 2, 3, 3, 2, 3, 2, 1, 1};

const SurvregCase kSurvreg[] = {
    {"bearings", kBearings, {},
     1.38284677322, 872.650007659, -152.379703803, 6.32332685708, 0.993735986874, -154.719633518, 0.222206121834, 0.158113883008, 800.85, -153.713473272},
    {"pumps", kPumps, {},
     1.66231359252, 7055.38386741, -60.3232396141, 8.6267278118, 0.829375050723, -59.6598475223, 0.302270109441, 0.321213445681, 9844.83333333, -61.1682123712},
    {"breakers", kBreakers, kBreakerCounts,
     2.26863538491, 15.5570900246, -319.028328983, 2.93955077396, 0.94706780248, -320.792504969, 0.134521260985, 0.100402678197, 46, -338.004897754},
    {"springs", kSprings, {},
     2.93610595985, 5094.6612322, -105.476927379, 8.36504887339, 0.331516237092, -104.158907001, 0.0957004943629, 0.204124145232, 4545.16666667, -113.061836115},
    {"weibull sample", kWeibullSample, {},
     2.0553881804, 917.858333433, -135.964177246, 6.56624921103, 0.789005954047, -139.641111607, 0.17402797614, 0.167173930294, 936.738888889, -141.163282373},
    {"log-normal sample", kLogNormalSample, kLogNormalCounts,
     2.16587834563, 841.504341213, -141.458980558, 6.49341216108, 0.589054131839, -141.374402526, 0.125016610924, 0.16616719562, 871.131578947, -147.626067607},
    // Three failures among 200 units, 197 still running at 300.
    {"implied survivors", {100, 200, 300, -300}, {1, 1, 1, 197},
     2.00065044898, 2438.9643495, -32.1133530673, 8.7672922406, 1.41174911705, -32.0959487649, 1.6781859887, 0.524824763049, 19900, -32.6954250321},
    // One failure below every suspension.
    {"one failure first", {100, -150, -200, -250, -300, -350}, {},
     1.11007315517, 1139.55570847, -8.20180041068, 6.88260800773, 1.46840415873, -8.07862897581, 1.6856669964, 0.866581063207, 1350, -8.20785987143},
};

// survreg stops on a relative change of the log-likelihood of 1e-13 and
// the figures are printed to 12 digits.
constexpr double kSurvregTolerance = 1e-9;

void expect_relative(std::optional<double> got, double want, const char* what) {
  ASSERT_TRUE(got.has_value()) << what;
  EXPECT_NEAR(*got, want, kSurvregTolerance * std::fabs(want)) << what;
}

TEST(CompareModels, FitsEqualSurvreg) {
  for (const SurvregCase& c : kSurvreg) {
    SCOPED_TRACE(c.name);
    const Entries d = make(c.times, c.counts);
    const ModelComparison m = compare_models(d, level(0.90));
    const double n = items(d);
    expect_relative(m.w2_beta, c.w2_beta, "w2_beta");
    expect_relative(m.w2_eta, c.w2_eta, "w2_eta");
    expect_relative(m.w2_loglik, c.w2_loglik, "w2_loglik");
    expect_relative(m.w2_aicc, static_cast<double>(aicc(c.w2_loglik, 2, n)), "w2_aicc");
    expect_relative(m.ln_mu, c.ln_mu, "ln_mu");
    expect_relative(m.ln_sigma, c.ln_sigma, "ln_sigma");
    expect_relative(m.ln_loglik, c.ln_loglik, "ln_loglik");
    expect_relative(m.ln_aicc, static_cast<double>(aicc(c.ln_loglik, 2, n)), "ln_aicc");
    // Fisher bounds at 90%: survreg's Wald bounds, sigma's on the log scale.
    expect_relative(m.ln_mu_lo, c.ln_mu - kZ90 * c.ln_se_mu, "ln_mu_lo");
    expect_relative(m.ln_mu_hi, c.ln_mu + kZ90 * c.ln_se_mu, "ln_mu_hi");
    expect_relative(m.ln_sigma_lo, c.ln_sigma * std::exp(-kZ90 * c.ln_se_log_sigma), "ln_sigma_lo");
    expect_relative(m.ln_sigma_hi, c.ln_sigma * std::exp(kZ90 * c.ln_se_log_sigma), "ln_sigma_hi");
    expect_relative(m.exp_eta, c.exp_eta, "exp_eta");
    expect_relative(m.exp_loglik, c.exp_loglik, "exp_loglik");
    expect_relative(m.exp_aicc, static_cast<double>(aicc(c.exp_loglik, 1, n)), "exp_aicc");
  }
}

// The log-normal log-likelihood written out: w ln f(t) for the failures,
// w ln S(t) for the suspensions.
Real lognormal_loglik(const Entries& d, Real mu, Real sigma) {
  Real l = 0;
  for (const LifeEntry& e : d) {
    const Real y = std::log(Real(e.time)), z = (y - mu) / sigma;
    l += e.count * (e.failed() ? -std::log(sigma) - 0.5L * std::log(2 * M_PIl) - z * z / 2 - y
                             : std::log(std::erfc(z / std::sqrt(2.0L)) / 2));
  }
  return l;
}

// Two failures among 62,774 suspended items, most at one time between them:
// a log-likelihood whose rounding (a sum over all items) hides the last
// gains of the steps (was "lognormal: no convergence"; survreg does not
// converge on it either). The fit is the maximum of the likelihood written
// out.
TEST(CompareModels, LogNormalWhereRoundingHidesTheLastGains) {
  const Entries d = make({-1830.2993957918418, -1820.603577534619, 1867.2966275903773, -1806.9333483854707,
                          -1814.4278963720917, 1800.6438919268855, -1710.6710142966313},
                         {1, 1, 1, 1, 62769, 1, 1});
  const ModelComparison m = compare_models(d, level(0.90));
  EXPECT_EQ(m.compare_note, "");
  ASSERT_TRUE(m.ln_mu && m.ln_sigma && m.ln_loglik);
  const Real top = lognormal_loglik(d, *m.ln_mu, *m.ln_sigma);
  EXPECT_NEAR(*m.ln_loglik, static_cast<double>(top), 1e-9 * std::fabs(static_cast<double>(top)));
  for (const auto& [dm, ds] : {std::pair{1e-4, 0.0}, {-1e-4, 0.0}, {0.0, 1e-4}, {0.0, -1e-4}}) {
    EXPECT_LT(lognormal_loglik(d, *m.ln_mu + dm * *m.ln_sigma, *m.ln_sigma * std::exp(ds)), top);
  }
}

// ---- Exponential likelihood-ratio bounds: where twice the drop of the
// log-likelihood, written out over the items, reaches the chi-square point.

Real exponential_loglik(const Entries& d, Real eta) {
  Real l = 0;
  for (const LifeEntry& e : d) {
    l -= e.count * Real(e.time) / eta;
    if (e.failed()) l -= e.count * std::log(eta);
  }
  return l;
}

// The root of an f that changes sign once on [lo, hi], by bisection.
Real bisect(const std::function<Real(Real)>& f, Real lo, Real hi) {
  const bool rising = f(hi) > 0;
  for (int k = 0; k < 200; ++k) {
    const Real mid = (lo + hi) / 2;
    if ((f(mid) > 0) == rising) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return (lo + hi) / 2;
}

TEST(CompareModels, ExponentialBoundsWhereTheLikelihoodDropsByTheChiSquarePoint) {
  const struct {
    const char* name;
    Entries d;
    double confidence, chi_square;
  } cases[] = {
      {"pumps at 90%", make(kPumps), 0.90, kChi90},
      {"breakers at 95%", make(kBreakers, kBreakerCounts), 0.95, kChi95},
      {"one failure", make({100, -150, -200, -250, -300, -350}), 0.90, kChi90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelComparison m = compare_models(c.d, level(c.confidence));
    ASSERT_TRUE(m.exp_eta && m.exp_eta_lo && m.exp_eta_hi);
    const Real top = exponential_loglik(c.d, *m.exp_eta);
    const auto drop = [&](Real eta) { return 2 * (top - exponential_loglik(c.d, eta)) - c.chi_square; };
    const Real lo = bisect(drop, *m.exp_eta / 1000, *m.exp_eta);
    const Real hi = bisect(drop, *m.exp_eta, *m.exp_eta * 1000);
    EXPECT_NEAR(*m.exp_eta_lo, static_cast<double>(lo), 1e-10 * static_cast<double>(lo));
    EXPECT_NEAR(*m.exp_eta_hi, static_cast<double>(hi), 1e-10 * static_cast<double>(hi));
  }
}

// ---- Three-parameter Weibull against a brute-force profile over t0

// Maximum of a unimodal f on [lo, hi] by golden sections: {where, value}.
std::pair<Real, Real> golden_max(const std::function<Real(Real)>& f, Real lo, Real hi, int steps) {
  const Real g = (std::sqrt(5.0L) - 1) / 2;
  Real a = hi - g * (hi - lo), c = lo + g * (hi - lo);
  Real fa = f(a), fc = f(c);
  for (int k = 0; k < steps; ++k) {
    if (fa < fc) {
      lo = a, a = c, fa = fc, c = lo + g * (hi - lo), fc = f(c);
    } else {
      hi = c, c = a, fc = fa, a = hi - g * (hi - lo), fa = f(a);
    }
  }
  return {(lo + hi) / 2, f((lo + hi) / 2)};
}

struct ProfileFit {
  Real beta, eta, loglik;
};

// The best shape at t0 by golden sections over ln(beta), with eta at its
// best for each shape, (sum w x^beta / r)^(1 / beta); the log-likelihood
// written out: w ln f(x) for the failures, w ln R(x) for the suspensions,
// x = t - t0, suspensions at or below t0 left out.
ProfileFit profile_at(const Entries& d, Real t0) {
  std::vector<Real> log_x, w;
  std::vector<bool> failed;
  Real r = 0;
  for (const LifeEntry& e : d) {
    if (!(Real(e.time) > t0)) continue;
    log_x.push_back(std::log(Real(e.time) - t0));
    w.push_back(e.count);
    failed.push_back(e.failed());
    if (e.failed()) r += e.count;
  }
  const auto eta_of = [&](Real beta) {
    Real s = 0;
    for (std::size_t i = 0; i < w.size(); ++i) s += w[i] * std::exp(beta * log_x[i]);
    return std::pow(s / r, 1 / beta);
  };
  const auto loglik = [&](Real beta) {
    const Real eta = eta_of(beta), log_eta = std::log(eta);
    Real l = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      const Real z = beta * (log_x[i] - log_eta);
      l -= w[i] * std::exp(z);
      if (failed[i]) l += w[i] * (std::log(beta) - log_eta + z - (log_x[i] - log_eta));
    }
    return l;
  };
  const Real b = golden_max([&](Real b) { return loglik(std::exp(b)); }, std::log(0.02L), std::log(50.0L), 64).first;
  // The golden sections place the shape to about 1e-9 only (ln L is flat
  // there to its last digit); the root of the shape equation
  //   sum w x^beta ln x / sum w x^beta - sum_f w ln x / r - 1 / beta = 0,
  // which increases in beta, by bisection places it to the last digit.
  Real lf = 0;
  for (std::size_t i = 0; i < w.size(); ++i)
    if (failed[i]) lf += w[i] * log_x[i];
  const auto equation = [&](Real b) {
    const Real beta = std::exp(b);
    Real s0 = 0, s1 = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      const Real p = w[i] * std::exp(beta * (log_x[i] - log_x[0]));
      s0 += p;
      s1 += p * log_x[i];
    }
    return s1 / s0 - lf / r - 1 / beta;
  };
  Real lo = b - 1e-3L, hi = b + 1e-3L;
  if (!(equation(lo) < 0 && equation(hi) > 0)) return {std::exp(b), eta_of(std::exp(b)), loglik(std::exp(b))};
  for (int k = 0; k < 100; ++k) {
    const Real mid = (lo + hi) / 2;
    (equation(mid) < 0 ? lo : hi) = mid;
  }
  const Real beta = std::exp((lo + hi) / 2);
  return {beta, eta_of(beta), loglik(beta)};
}

struct ThreeParameterCase {
  const char* name;
  Entries d;
  const char* note;
};

const ThreeParameterCase kThreeParameterCases[] = {
    {"bearings", make(kBearings), "also rises toward the smallest failure"},
    {"breakers", make(kBreakers, kBreakerCounts), "also rises toward the smallest failure"},
    {"log-normal sample", make(kLogNormalSample, kLogNormalCounts), "also rises toward the smallest failure"},
    {"weibull sample", make(kWeibullSample), "t0 at 0; also rises toward the smallest failure"},
    {"springs", make(kSprings), "unbounded"},
    {"implied survivors", make({100, 200, 300, -300}, {1, 1, 1, 197}), "unbounded"},
    // The maximum and the minimum after it lie between d = 1/16 and 1/128
    // of the smallest failure: a grid in steps of 16 in d misses both and
    // calls the profile unbounded.
    {"a maximum the grid's factor 8 finds",
     make({1421.6, 1689.4, 1705.6, 1713.9, -1775.7, 1899.1, 1937, 2049.6, 2222, 2488.7, 2904.9, -2914.4}),
     "also rises toward the smallest failure"},
    // The maximum lies 0.004 from the grid point t0 = t_min / 2, where the
    // coarse fit's slope is smaller than its error: taken as it comes, its
    // sign puts the maximum at the grid point.
    {"a maximum next to a grid point",
     make({3984.5, 5111.8, 6373.9, -6500.2, 7772.7, -8225.2, -8438.5, -9239.6, 9404.5, 11661.6, 11905.5, 11938.5,
           13654.4, -14830.3}),
     "also rises toward the smallest failure"},
    // Two maxima of the profile: the interior one is higher than the one
    // at t0 = 0 by 0.16 in ln L, ...
    {"two maxima, the interior one higher",
     make({3785.4, 3986.7, 3990.9, 4242.6, 4253.2, -4326.2, 4988.8, 5011.1, 6159, 6360.7, 6433.6, 6550.2, 6702.6,
           6702.7, 6870.2, 7203.8}),
     "also rises toward the smallest failure"},
    // ... and here the one at t0 = 0 is higher by 0.07.
    {"two maxima, the one at t0 = 0 higher",
     make({12755.8, 13468.8, 13951, 14110, 14823.5, -15191.2, 15518.3, -18636.9, 18746.5, -20686.6, 25438.7, 28027.4,
           29008.5, 29664, 30275.2, 30427.4, 31432.4, 32853.3, -32960.9, 36074.9, 36177, 36885.8, -37207.8, 38541.6,
           39748.1}),
     "t0 at 0; also rises toward the smallest failure"},
};

TEST(CompareModels, ThreeParameterFitIsTheBestInteriorMaximumOfTheProfile) {
  for (const ThreeParameterCase& c : kThreeParameterCases) {
    SCOPED_TRACE(c.name);
    const ModelComparison m = compare_models(c.d, level(0.90));
    EXPECT_EQ(m.w3_note, c.note);
    Real t_min = HUGE_VALL;
    for (const LifeEntry& e : c.d) {
      if (e.failed()) t_min = std::min(t_min, Real(e.time));
    }
    // The profile on a grid of 200 points from t0 = 0 to a distance of
    // 1e-9 t_min from the smallest failure, even in ln(t_min - t0).
    constexpr int kPoints = 200;
    std::vector<Real> t0(kPoints), l(kPoints);
    for (int k = 0; k < kPoints; ++k) {
      t0[k] = t_min * (1 - std::pow(1e-9L, Real(k) / (kPoints - 1)));
      l[k] = profile_at(c.d, t0[k]).loglik;
    }
    const bool unbounded = std::string(c.note) == "unbounded";
    EXPECT_EQ(l[kPoints - 1] > l[kPoints - 2], unbounded || m.w3_note.find("rises") != std::string::npos);
    int best = -1;
    for (int k = 1; k + 1 < kPoints; ++k) {
      if (l[k] >= l[k - 1] && l[k] >= l[k + 1] && (best < 0 || l[k] > l[best])) best = k;
    }
    if (unbounded) {
      EXPECT_EQ(best, -1) << "an interior maximum at t0 = " << static_cast<double>(t0[best]);
      EXPECT_FALSE(m.w3_beta || m.w3_eta || m.w3_t0 || m.w3_loglik || m.w3_aicc);
      EXPECT_EQ(m.best == LifeModel::weibull3, false);
      continue;
    }
    ASSERT_TRUE(m.w3_beta && m.w3_eta && m.w3_t0 && m.w3_loglik && m.w3_aicc);
    EXPECT_NEAR(*m.w3_aicc, static_cast<double>(aicc(*m.w3_loglik, 3, items(c.d))), 1e-9 * *m.w3_aicc);
    if (best < 0 || l[0] > l[best]) {
      // Highest at t0 = 0: the two-parameter fit.
      EXPECT_LE(l[1], l[0]);
      EXPECT_EQ(*m.w3_t0, 0.0);
      EXPECT_EQ(*m.w3_beta, *m.w2_beta);
      EXPECT_EQ(*m.w3_loglik, *m.w2_loglik);
      continue;
    }
    const auto [where, top] =
        golden_max([&](Real x) { return profile_at(c.d, x).loglik; }, t0[best - 1], t0[best + 1], 60);
    const ProfileFit f = profile_at(c.d, where);
    EXPECT_NEAR(*m.w3_t0, static_cast<double>(where), 1e-6 * static_cast<double>(where));
    EXPECT_NEAR(*m.w3_beta, static_cast<double>(f.beta), 1e-6 * static_cast<double>(f.beta));
    EXPECT_NEAR(*m.w3_eta, static_cast<double>(f.eta), 1e-6 * static_cast<double>(f.eta));
    EXPECT_NEAR(*m.w3_loglik, static_cast<double>(top), 1e-9 * std::fabs(static_cast<double>(top)));
    // At the fit's own t0 the shape and life are the profile's there to the
    // ninth digit: the last Newton step at the origin is taken.
    const ProfileFit at = profile_at(c.d, *m.w3_t0);
    EXPECT_NEAR(*m.w3_beta, static_cast<double>(at.beta), 2e-10 * static_cast<double>(at.beta));
    EXPECT_NEAR(*m.w3_eta, static_cast<double>(at.eta), 2e-10 * static_cast<double>(at.eta));
  }
}

// ---- Ranking and notes

TEST(CompareModels, BestIsTheLowestAiccOfTheRankedModels) {
  const struct {
    const char* name;
    Entries d;
    int ranked;  // models with an AICc
    const char* note;
  } cases[] = {
      {"bearings", make(kBearings), 4, ""},
      {"pumps: weibull3 unbounded", make(kPumps), 3, "weibull3: no maximum"},
      // n = 5: weibull3 (k = 3) needs n > 4, the others n > 3.
      {"five items", make({300, 420, 500, 560, 600}), 4, ""},
      // n = 4: weibull3 is fitted but not ranked.
      {"four items", make({300, 420, 500, 560}), 3, ""},
      // n = 3: only the exponential (k = 1) is ranked, so no margin.
      {"three items", make({300, 420, 500}), 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelComparison m = compare_models(c.d, level(0.90));
    const std::pair<LifeModel, std::optional<double>> scores[] = {{LifeModel::weibull2, m.w2_aicc},
                                                                  {LifeModel::weibull3, m.w3_aicc},
                                                                  {LifeModel::lognormal, m.ln_aicc},
                                                                  {LifeModel::exponential, m.exp_aicc}};
    std::vector<std::pair<double, LifeModel>> ranked;
    for (const auto& [model, score] : scores) {
      if (score) ranked.push_back({*score, model});
    }
    ASSERT_EQ(ranked.size(), static_cast<std::size_t>(c.ranked));
    std::sort(ranked.begin(), ranked.end());
    ASSERT_TRUE(m.best.has_value());
    EXPECT_EQ(*m.best, ranked[0].second);
    if (ranked.size() > 1) {
      ASSERT_TRUE(m.best_margin.has_value());
      EXPECT_DOUBLE_EQ(*m.best_margin, ranked[1].first - ranked[0].first);
    } else {
      EXPECT_FALSE(m.best_margin.has_value());
    }
    // A model without an AICc still has its fit, and is not missing.
    EXPECT_TRUE(m.w2_beta && m.ln_mu && m.exp_eta);
    EXPECT_EQ(m.w3_beta.has_value(), c.note[0] == '\0');
    EXPECT_EQ(m.compare_note, c.note);
  }
}

TEST(CompareModels, MissingModelsAreNamedWithTheirReason) {
  const struct {
    const char* name;
    Entries d;
    bool weibull, lognormal, exponential;
    const char* note;
  } cases[] = {
      // ln 0 and a Weibull density without bound at 0; the exponential's
      // density there is 1 / eta.
      {"a failure at time 0", make({0, 40, 75, -90, 130}), false, false, true,
       "weibull2, weibull3, lognormal: a failure at time 0"},
      // Every failure at the largest time: the Weibull likelihood rises for
      // ever with the shape, the log-normal's as sigma goes to 0.
      {"failures only at the largest time", make({-50, -80, 100, 100}), false, false, true,
       "weibull2, weibull3, lognormal: no maximum"},
      // One failure time with a suspension above it: the log-normal has a maximum.
      {"one failure time below a suspension", make({100, 100, -150, -200}), true, true, true,
       "weibull3: no maximum"},
      {"only suspensions", make({-50, -80}), false, false, false,
       "weibull2, weibull3, lognormal, exponential: no maximum"},
      // Two reasons, in their order, joined by "; ".
      {"every failure at time 0", make({0, 0}), false, false, false,
       "weibull2, weibull3, lognormal: a failure at time 0; exponential: no maximum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelComparison m = compare_models(c.d, level(0.90));
    EXPECT_EQ(m.compare_note, c.note);
    EXPECT_EQ(m.w2_beta.has_value(), c.weibull);
    EXPECT_EQ(m.w2_loglik.has_value(), c.weibull);
    EXPECT_EQ(m.ln_mu.has_value(), c.lognormal);
    EXPECT_EQ(m.ln_mu_lo.has_value(), c.lognormal);
    EXPECT_EQ(m.exp_eta.has_value(), c.exponential);
    EXPECT_EQ(m.exp_eta_lo.has_value(), c.exponential);
    EXPECT_FALSE(m.w3_beta.has_value());
  }
  // A suspension at time 0 survives under every model: each fit is that of
  // the entries without it; only n, and so the AICc, counts its items.
  const Entries pumps = make(kPumps);
  Entries with_zero = pumps;
  with_zero.push_back({0.0, 3.0, EntryKind::suspension});
  const ModelComparison a = compare_models(pumps, level(0.90)), b = compare_models(with_zero, level(0.90));
  ASSERT_TRUE(a.w2_beta && a.ln_mu && a.exp_eta && b.w2_beta && b.ln_mu && b.exp_eta);
  EXPECT_EQ(*b.w2_beta, *a.w2_beta);
  EXPECT_EQ(*b.ln_mu, *a.ln_mu);
  EXPECT_EQ(*b.ln_sigma, *a.ln_sigma);
  EXPECT_EQ(*b.exp_eta, *a.exp_eta);
  EXPECT_EQ(b.w3_t0, a.w3_t0);
  // Entries the table would never pass on give nothing at all.
  const Entries bad = make({100.0, std::nan(""), 300.0});
  const ModelComparison m = compare_models(bad, level(0.90));
  EXPECT_FALSE(m.w2_beta || m.ln_mu || m.exp_eta || m.best);
}

// The comparison's two-parameter Weibull is the censored fit itself where
// the fit's offset is 0: the same likelihood, its maximum found from the
// same start, so every figure is the same double (they once came from two
// solvers and differed in the ninth digit in 4 of 2,000 random sets).
TEST(CompareModels, TwoParameterWeibullIsTheCensoredFitOverRandomSets) {
  std::mt19937_64 random(20270104);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  FitRequest request;
  request.compare = true;
  int compared = 0;
  for (int set = 0; set < 2000; ++set) {
    const double beta = 0.4 + 5.0 * uniform(random), eta = 10.0 + 5000.0 * uniform(random);
    const int size = 3 + static_cast<int>(30 * uniform(random));
    std::vector<float> times;
    for (int i = 0; i < size; ++i) {
      const float t = static_cast<float>(eta * std::pow(-std::log1p(-uniform(random)), 1.0 / beta));
      times.push_back(uniform(random) < 0.3 ? -t : t);
    }
    std::sort(times.begin(), times.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    const DataSetAnalysis a = analyse(testing::data_set({.times = times, .model = 2}), &request);
    ASSERT_TRUE(a.fit && a.fit->comparison);
    const LifeBounds& fit = a.fit->bounds;
    const ModelComparison& m = *a.fit->comparison;
    SCOPED_TRACE(set);
    ASSERT_EQ(a.fit->offset, 0.0);
    ASSERT_EQ(fit.fit_beta.has_value(), m.w2_beta.has_value());
    if (!fit.fit_beta) continue;
    ++compared;
    EXPECT_EQ(*m.w2_beta, *fit.fit_beta);
    EXPECT_EQ(*m.w2_eta, *fit.fit_eta);
    EXPECT_EQ(*m.w2_loglik, *fit.loglik);
  }
  EXPECT_GT(compared, 1500);
}

}  // namespace
}  // namespace estimation
