// Inspection data in the one Weibull likelihood: the fit against R's
// survreg, the likelihood-ratio bounds against a profile computed here in
// long double, and the nonparametric estimate against a case worked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/estimation/interval_fit.h"
#include "analysis/estimation/turnbull.h"

namespace {

using estimation::EntryKind;
using estimation::LifeEntry;

constexpr double kInf = std::numeric_limits<double>::infinity();

// An observation as survreg's interval2 takes it: lower NaN for left
// censored, upper infinite for right censored, equal ends for exact.
LifeEntry row(double lower, double upper, double count) {
  if (lower == upper) return {.time = lower, .count = count, .kind = EntryKind::failure};
  if (std::isinf(upper)) return {.time = lower, .count = count, .kind = EntryKind::suspension};
  if (std::isnan(lower)) return {.time = 0.0, .count = count, .kind = EntryKind::left, .upper = upper};
  return {.time = lower, .count = count, .kind = EntryKind::interval, .upper = upper};
}

constexpr double kNA = std::numeric_limits<double>::quiet_NaN();

// Valves inspected every 500 hours, and a mix of every kind.
const std::vector<LifeEntry> kInspections = {row(kNA, 500, 3), row(500, 1000, 5), row(1000, 1500, 4),
                                             row(1500, 2000, 2), row(2000, kInf, 6)};
const std::vector<LifeEntry> kMix = {row(120, 120, 1), row(300, kInf, 2), row(kNA, 200, 1),
                                     row(150, 350, 3), row(400, 400, 1), row(700, 900, 2)};

// Relative agreement to 1e-6, the table's promise against the reference.
void expect_close(std::optional<double> got, double want, const char* what) {
  ASSERT_TRUE(got.has_value()) << what;
  EXPECT_NEAR(*got / want, 1.0, 1e-6) << what << ": " << *got << " for " << want;
}

// R 4.2.2, survival 3.4:
//   f <- survreg(Surv(l, u, type = "interval2") ~ 1, weights = w, dist = "weibull")
//   1 / f$scale; exp(coef(f)); f$loglik[1]
//   v <- vcov(f); sqrt(v[2,2]); sqrt(v[1,1]); -v[1,2] / sqrt(v[1,1] * v[2,2])
// with, for the inspections, l <- c(NA, 500, 1000, 1500, 2000);
// u <- c(500, 1000, 1500, 2000, NA); w <- c(3, 5, 4, 2, 6), and for the mix
// l <- c(120, 300, NA, 150, 400, 700); u <- c(120, NA, 200, 350, 400, 900);
// w <- c(1, 2, 1, 3, 1, 2).
TEST(IntervalFit, AgreesWithSurvreg) {
  struct Case {
    const std::vector<LifeEntry>* entries;
    double beta, eta, loglik, se_log_beta, se_log_eta, corr;
  };
  const Case cases[] = {
      {&kInspections, 1.37602335912, 1706.61902979, -31.1438056484, 0.266371933452, 0.196063713326, -0.102795483871},
      {&kMix, 1.62015934012, 458.726207196, -23.8640153103, 0.289980683492, 0.225366751159, 0.18925031177},
  };
  for (const Case& c : cases) {
    const estimation::LifeBounds b = estimation::interval_bounds(*c.entries, {});
    expect_close(b.fit_beta, c.beta, "beta");
    expect_close(b.fit_eta, c.eta, "eta");
    expect_close(b.loglik, c.loglik, "loglik");
    expect_close(b.se_log_beta, c.se_log_beta, "se ln beta");
    expect_close(b.se_log_eta, c.se_log_eta, "se ln eta");
    ASSERT_TRUE(b.corr_log.has_value());
    EXPECT_NEAR(*b.corr_log, c.corr, 1e-6);
  }
}

// ---- An independent profile in long double --------------------------------

// Above an offset t0 the distribution has no mass below t0: F(x) = 0 for
// x = t - t0 at or below 0, and a suspension there survives with certainty.
long double log_lik(const std::vector<LifeEntry>& entries, long double beta, long double eta, long double t0 = 0.0L) {
  long double sum = 0.0L;
  const auto cdf = [&](long double t) { return t <= t0 ? 0.0L : 1.0L - std::exp(-std::pow((t - t0) / eta, beta)); };
  for (const LifeEntry& e : entries) {
    const long double x = e.time - t0, w = e.count;
    switch (e.kind) {
      case EntryKind::failure:
        sum += w * (std::log(beta / eta) + (beta - 1.0L) * std::log(x / eta) - std::pow(x / eta, beta));
        break;
      case EntryKind::suspension: sum -= x > 0.0L ? w * std::pow(x / eta, beta) : 0.0L; break;
      case EntryKind::left: sum += w * std::log(cdf(e.upper)); break;
      case EntryKind::interval: sum += w * std::log(cdf(e.upper) - cdf(e.time)); break;
    }
  }
  return sum;
}

// The maximum over v of f(v) by golden sections on [lo, hi].
template <typename F>
long double golden_max(F f, long double lo, long double hi, int passes = 200, long double* where = nullptr) {
  const long double g = (std::sqrt(5.0L) - 1.0L) / 2.0L;
  long double c = hi - g * (hi - lo), d = lo + g * (hi - lo), fc = f(c), fd = f(d);
  for (int k = 0; k < passes; ++k) {
    if (fc > fd) {
      hi = d, d = c, fd = fc, c = hi - g * (hi - lo), fc = f(c);
    } else {
      lo = c, c = d, fc = fd, d = lo + g * (hi - lo), fd = f(d);
    }
  }
  if (where != nullptr) *where = 0.5L * (lo + hi);
  return f(0.5L * (lo + hi));
}

// Where the profile over the other parameter has dropped by half the
// chi-square point (90%: 2.705543454095404 / 2), by bisection from the
// maximum `at` towards `far`; `shape` profiles ln beta, else ln eta.
long double lr_end(const std::vector<LifeEntry>& e, bool shape, long double at, long double far, long double top) {
  const auto profile = [&](long double c) {
    return shape ? golden_max([&](long double a) { return log_lik(e, std::exp(c), std::exp(a)); }, 0.0L, 12.0L)
                 : golden_max([&](long double b) { return log_lik(e, std::exp(b), std::exp(c)); }, -4.0L, 4.0L);
  };
  const long double level = top - 2.705543454095404L / 2.0L;
  for (int k = 0; k < 100; ++k) {
    const long double mid = 0.5L * (at + far);
    (profile(mid) > level ? at : far) = mid;
  }
  return std::exp(0.5L * (at + far));
}

TEST(IntervalFit, LikelihoodRatioBoundsAreWhereTheProfileDrops) {
  for (const auto* entries : {&kInspections, &kMix}) {
    const estimation::LifeBounds b = estimation::interval_bounds(*entries, {});
    ASSERT_TRUE(b.fit_beta && b.fit_eta && b.loglik);
    const long double lb = std::log(static_cast<long double>(*b.fit_beta));
    const long double la = std::log(static_cast<long double>(*b.fit_eta));
    const long double top = log_lik(*entries, *b.fit_beta, *b.fit_eta);
    expect_close(b.lr_beta_lo, static_cast<double>(lr_end(*entries, true, lb, lb - 3.0L, top)), "lr beta lo");
    expect_close(b.lr_beta_hi, static_cast<double>(lr_end(*entries, true, lb, lb + 3.0L, top)), "lr beta hi");
    expect_close(b.lr_eta_lo, static_cast<double>(lr_end(*entries, false, la, la - 3.0L, top)), "lr eta lo");
    expect_close(b.lr_eta_hi, static_cast<double>(lr_end(*entries, false, la, la + 3.0L, top)), "lr eta hi");
    // The Fisher bounds and the B-life lie on the fit itself.
    expect_close(b.fisher_beta_lo, *b.fit_beta * std::exp(-1.6448536269514722 * *b.se_log_beta), "fisher beta lo");
    ASSERT_EQ(b.b_lives.size(), 2u);
    expect_close(b.b_lives[1].value, *b.fit_eta * std::pow(-std::log(0.9), 1.0 / *b.fit_beta), "b10");
  }
}

// --compare on inspection data, the same rows in R:
//   g <- survreg(Surv(l, u, type = "interval2") ~ 1, weights = w, dist = "lognormal")
//   e <- survreg(Surv(l, u, type = "interval2") ~ 1, weights = w, dist = "exponential")
//   coef(g); g$scale; g$loglik[1]; exp(coef(e)); e$loglik[1]
TEST(IntervalFit, ComparisonAgreesWithSurvreg) {
  struct Case {
    const std::vector<LifeEntry>* entries;
    double ln_mu, ln_sigma, ln_loglik, exp_eta, exp_loglik;
  };
  const Case cases[] = {
      {&kInspections, 7.12604220694, 0.884762239741, -30.9462487099, 1773.98600659, -31.7755146771},
      {&kMix, 5.80325932859, 0.699074729812, -23.7801895887, 440.595249206, -24.9663585098},
  };
  const reliability::Level level;
  for (const Case& c : cases) {
    const estimation::LifeBounds w2 = estimation::interval_bounds(*c.entries, {});
    const estimation::ModelComparison m = estimation::interval_comparison(*c.entries, level, w2);
    expect_close(m.ln_mu, c.ln_mu, "ln mu");
    expect_close(m.ln_sigma, c.ln_sigma, "ln sigma");
    expect_close(m.ln_loglik, c.ln_loglik, "ln loglik");
    expect_close(m.exp_eta, c.exp_eta, "exp eta");
    expect_close(m.exp_loglik, c.exp_loglik, "exp loglik");
    // The exponential's bounds: where its log-likelihood has dropped by half
    // the chi-square point, in the likelihood written here.
    for (const auto& end : {m.exp_eta_lo, m.exp_eta_hi}) {
      ASSERT_TRUE(end.has_value());
      EXPECT_NEAR(static_cast<double>(log_lik(*c.entries, 1.0L, *end) - log_lik(*c.entries, 1.0L, *m.exp_eta)),
                  -2.705543454095404 / 2.0, 1e-7);
    }
    // AICc with n = 20 and 10 items: the lowest is the best.
    double n = 0.0;
    for (const LifeEntry& e : *c.entries) n += e.count;
    expect_close(m.exp_aicc, -2.0 * c.exp_loglik + 2.0 + 4.0 / (n - 2.0), "exp aicc");
    // The mix's profile over t0 only rises toward its failure at 120.
    ASSERT_TRUE(m.best.has_value() && m.best_margin.has_value() && m.w2_aicc && m.ln_aicc && m.exp_aicc);
    EXPECT_EQ(m.w3_aicc.has_value(), c.entries == &kInspections);
    std::vector<double> scores = {*m.w2_aicc, m.w3_aicc.value_or(HUGE_VAL), *m.ln_aicc, *m.exp_aicc};
    EXPECT_EQ(scores[static_cast<std::size_t>(*m.best)], *std::min_element(scores.begin(), scores.end()));
    std::sort(scores.begin(), scores.end());
    EXPECT_DOUBLE_EQ(*m.best_margin, scores[1] - scores[0]);
  }
}

// The three-parameter Weibull of inspection data against a brute force in
// long double: the profile over t0 on a grid of 40 points from 0 to the
// bound (the smallest exact failure or upper end), the best refined by
// golden sections, each point's shape and life by golden sections too.
struct Brute {
  long double t0, beta, eta, loglik;
};

Brute brute_three_parameter(const std::vector<LifeEntry>& e) {
  long double bound = HUGE_VALL;
  for (const LifeEntry& x : e)
    if (x.kind != EntryKind::suspension) bound = std::min<long double>(bound, x.failed() ? x.time : x.upper);
  const auto best_at = [&](long double t0, long double* b = nullptr, long double* a = nullptr) {
    long double eb = 0.0L;
    const auto over_life = [&](long double lb, long double* where) {
      return golden_max([&](long double la) { return log_lik(e, std::exp(lb), std::exp(la), t0); }, 0.0L, 12.0L, 70,
                        where);
    };
    const long double top = golden_max([&](long double lb) { return over_life(lb, nullptr); }, -4.0L, 4.0L, 70, &eb);
    if (b != nullptr) *b = std::exp(eb);
    if (a != nullptr) over_life(eb, a), *a = std::exp(*a);
    return top;
  };
  constexpr int kPoints = 40;
  int best = 0;
  long double best_l = -HUGE_VALL;
  for (int k = 0; k < kPoints; ++k) {
    const long double l = best_at(bound * k / kPoints);
    if (l > best_l) best = k, best_l = l;
  }
  Brute out{0.0L, 0.0L, 0.0L, best_l};
  if (best > 0) {
    golden_max([&](long double t0) { return best_at(t0); }, bound * (best - 1) / kPoints,
               bound * (best + 1) / kPoints, 60, &out.t0);
  }
  out.loglik = best_at(out.t0, &out.beta, &out.eta);
  return out;
}

TEST(IntervalFit, ThreeParameterWeibullIsTheProfilesHighestMaximum) {
  // A falling hazard, the profile highest between 0 and the bound 100; and
  // one unit found failed at 20 before the rest wear out: highest at t0 = 0.
  const std::vector<LifeEntry> early = {row(kNA, 100, 5), row(100, 200, 2), row(200, 400, 2), row(400, 800, 1),
                                        row(800, kInf, 2)};
  const std::vector<LifeEntry> at_zero = {row(kNA, 20, 1), row(100, 200, 5), row(200, 300, 5), row(300, kInf, 3)};
  const reliability::Level level;
  for (const auto* entries : {&kInspections, &early, &at_zero}) {
    const estimation::LifeBounds w2 = estimation::interval_bounds(*entries, {});
    const estimation::ModelComparison m = estimation::interval_comparison(*entries, level, w2);
    const Brute want = brute_three_parameter(*entries);
    ASSERT_TRUE(m.w3_beta && m.w3_eta && m.w3_t0 && m.w3_loglik && m.w3_aicc) << m.compare_note;
    EXPECT_NEAR(*m.w3_loglik, static_cast<double>(want.loglik), 1e-8);
    if (want.t0 == 0.0L) {
      EXPECT_EQ(m.w3_note, "t0 at 0");
      EXPECT_EQ(*m.w3_t0, 0.0);
      EXPECT_EQ(*m.w3_beta, *m.w2_beta);
      EXPECT_EQ(*m.w3_eta, *m.w2_eta);
      EXPECT_EQ(*m.w3_loglik, *m.w2_loglik);
    } else {
      EXPECT_EQ(m.w3_note, "");
      expect_close(m.w3_t0, static_cast<double>(want.t0), "t0");
      expect_close(m.w3_beta, static_cast<double>(want.beta), "w3 beta");
      expect_close(m.w3_eta, static_cast<double>(want.eta), "w3 eta");
    }
    double n = 0.0;
    for (const LifeEntry& e : *entries) n += e.count;
    expect_close(m.w3_aicc, -2.0 * *m.w3_loglik + 6.0 + 24.0 / (n - 4.0), "w3 aicc");
    EXPECT_EQ(m.compare_note, "");
    if (entries == &at_zero) {
      EXPECT_EQ(want.t0, 0.0L);
    }
  }
  // Toward an exact failure the profile rises without bound: no maximum.
  const estimation::ModelComparison mix = estimation::interval_comparison(kMix, level, estimation::interval_bounds(kMix, {}));
  EXPECT_FALSE(mix.w3_beta.has_value());
  EXPECT_EQ(mix.w3_note, "unbounded");
  EXPECT_EQ(mix.compare_note, "weibull3: no maximum");
  EXPECT_GT(log_lik(kMix, 0.3L, 256.0L, 120.0L - 1e-7L), *mix.w2_loglik);
}

TEST(IntervalFit, NoFitWithoutAFailureOrWithAFailureAtZero) {
  EXPECT_EQ(estimation::interval_bounds(std::vector{row(100, kInf, 3)}, {}).no_maximum,
            estimation::NoMaximum::no_failures);
  EXPECT_EQ(estimation::interval_bounds(std::vector{row(0, 0, 1), row(10, 20, 1)}, {}).no_maximum,
            estimation::NoMaximum::failure_not_above_offset);
  EXPECT_FALSE(estimation::interval_bounds(std::vector{row(100, kInf, 3)}, {}).fit_beta);
}

// Worked by hand: (0, 2], (1, 3], a failure at 2.5 and two running beyond
// 3, five items. The innermost intervals are (1, 2], [2.5, 2.5] and
// (3, inf); the two running hold 2/5, and the three others share (1, 2]
// and 2.5, where the likelihood s1 (s1 + s2) s2 with s1 + s2 = 3/5 is
// largest at s1 = s2 = 3/10. F rises to 0.3 at 2 and to 0.6 at 2.5; at
// infinity it is 1.
TEST(Turnbull, HandWorkedCase) {
  const auto points = estimation::turnbull(std::vector{row(kNA, 2, 1), row(1, 3, 1), row(2.5, 2.5, 1),
                                                       row(3, kInf, 2)});
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].time, 2.0);
  EXPECT_NEAR(points[0].f, 0.3, 1e-9);
  EXPECT_EQ(points[1].time, 2.5);
  EXPECT_NEAR(points[1].f, 0.6, 1e-9);

  // Exact failures alone: the empirical distribution function, short of 1.
  const auto exact = estimation::turnbull(std::vector{row(1, 1, 1), row(2, 2, 1), row(3, 3, 2)});
  ASSERT_EQ(exact.size(), 2u);
  EXPECT_NEAR(exact[0].f, 0.25, 1e-12);
  EXPECT_NEAR(exact[1].f, 0.5, 1e-12);

  // Above 5,000 innermost intervals there is no estimate.
  std::vector<LifeEntry> many;
  for (int i = 1; i <= 5001; ++i) many.push_back(row(i, i, 1));
  EXPECT_TRUE(estimation::turnbull(many).empty());
}

}  // namespace
