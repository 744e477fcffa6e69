// The censored Weibull fit with its standard errors, log-likelihood, Fisher
// and likelihood-ratio bounds, B-lives and mission reliabilities against a
// brute-force computation in long double (every profile maximised by golden
// sections and a root of its numerical derivative, every bound by bisection,
// the information by finite differences, the critical values from erfc),
// R's survreg on the few-failure examples, a published fit, the report's own
// estimate, the emptiness rules, and counts against repeated lines.
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/estimation/life_bounds.h"
#include "analysis/estimation/maxlikelihood.h"

namespace estimation {
namespace {

using Entries = std::vector<LifeEntry>;
using Real = long double;

// Entries from signed times (negative: suspended) as read, with
// counts of 1 unless given.
Entries make(std::initializer_list<double> times, std::initializer_list<double> counts = {}) {
  Entries d;
  const double* c = counts.begin();
  for (const double t : times) {
    d.push_back({std::fabs(t), counts.size() == 0 ? 1.0 : *c++, t >= 0.0 ? EntryKind::failure : EntryKind::suspension});
  }
  return d;
}

Entries scaled(Entries d, double factor) {
  for (LifeEntry& e : d) e.time *= factor;
  return d;
}

LifeOptions with(double confidence, std::vector<double> percents, std::vector<double> missions = {}) {
  LifeOptions o;
  o.level = reliability::Level::of(confidence).value();
  o.b_percents = std::move(percents);
  o.missions = std::move(missions);
  return o;
}

// a followed by b (operator+ on a literal trips a false -Wrestrict in GCC 12).
std::string cat(std::string a, const std::string& b) {
  a.append(b);
  return a;
}

// Every figure with its name: the table's columns for B1, B10 and the
// missions asked for.
std::vector<std::pair<std::string, std::optional<double>>> columns(const LifeBounds& r) {
  std::vector<std::pair<std::string, std::optional<double>>> c = {
      {"fit_beta", r.fit_beta},         {"fit_eta", r.fit_eta},
      {"fisher_beta_lo", r.fisher_beta_lo}, {"fisher_beta_hi", r.fisher_beta_hi},
      {"fisher_eta_lo", r.fisher_eta_lo},   {"fisher_eta_hi", r.fisher_eta_hi},
      {"lr_beta_lo", r.lr_beta_lo},     {"lr_beta_hi", r.lr_beta_hi},
      {"lr_eta_lo", r.lr_eta_lo},       {"lr_eta_hi", r.lr_eta_hi},
      {"se_log_beta", r.se_log_beta},   {"se_log_eta", r.se_log_eta},
      {"corr_log", r.corr_log},         {"loglik", r.loglik}};
  for (const BLife& b : r.b_lives) {
    const std::string p = cat("b", std::to_string(b.percent));
    c.insert(c.end(), {{p, b.value}, {cat(p, "_lo"), b.lo}, {cat(p, "_hi"), b.hi}, {cat(p, "_lr_lo"), b.lr_lo},
                       {cat(p, "_lr_hi"), b.lr_hi}});
  }
  for (const MissionReliability& m : r.missions) {
    const std::string t = cat("rel_", std::to_string(m.time));
    c.insert(c.end(), {{t, m.value}, {cat(t, "_lo"), m.lo}, {cat(t, "_hi"), m.hi}});
  }
  return c;
}

// ---- The reference.

// ln L at beta = exp(b), eta = exp(e): failures add ln f(x), suspensions
// ln R(x), x the time above the offset, and R is 1 at or before the offset.
Real loglik(const Entries& d, Real offset, Real b, Real e) {
  const Real beta = std::exp(b), eta = std::exp(e);
  Real l = 0;
  for (const LifeEntry& x : d) {
    const Real t = Real(x.time) - offset;
    if (t > 0) l -= x.count * std::pow(t / eta, beta);
    if (x.failed()) l += x.count * (std::log(beta / eta) + (beta - 1) * std::log(t / eta));
  }
  return l;
}

using Fn = std::function<Real(Real)>;

// The maximum of a unimodal f on [lo, hi], {where, value}: golden sections
// down to a bracket of 1e-4, then bisection on the sign of the central
// difference.
std::pair<Real, Real> maximise(const Fn& f, Real lo, Real hi) {
  const Real g = (std::sqrt(5.0L) - 1) / 2;
  Real a = hi - g * (hi - lo), c = lo + g * (hi - lo);
  Real fa = f(a), fc = f(c);
  while (hi - lo > 1e-4L) {
    if (fa < fc) {
      lo = a, a = c, fa = fc, c = lo + g * (hi - lo), fc = f(c);
    } else {
      hi = c, c = a, fc = fa, a = hi - g * (hi - lo), fa = f(a);
    }
  }
  const Real h = 1e-7L;
  for (int k = 0; k < 64 && hi - lo > 1e-15L; ++k) {
    const Real mid = (lo + hi) / 2;
    (f(mid + h) > f(mid - h) ? lo : hi) = mid;
  }
  return {(lo + hi) / 2, f((lo + hi) / 2)};
}

// Where f falls to `level` between `inside` (f above) and `outside` (below).
Real crossing(const Fn& f, Real level, Real inside, Real outside) {
  for (int k = 0; k < 90; ++k) {
    const Real mid = (inside + outside) / 2;
    (f(mid) > level ? inside : outside) = mid;
  }
  return (inside + outside) / 2;
}

// The two-sided critical values at level C: z with Phi(z) = (1 + C) / 2,
// Phi(z) = erfc(-z / sqrt 2) / 2, and chi-square(1) at C, which is z^2.
Real normal_point(Real confidence) {
  Real lo = 0, hi = 10;
  for (int k = 0; k < 100; ++k) {
    const Real mid = (lo + hi) / 2;
    (std::erfc(-mid / std::sqrt(2.0L)) / 2 < (1 + confidence) / 2 ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

struct Reference {
  const Entries& d;
  Real offset;
  Real e_lo, e_hi;                 // search range of ln eta
  Real b_lo = std::log(0.02L), b_hi = std::log(60.0L);
  Real b, e, top;                  // ln beta-hat, ln eta-hat, the maximum
  Real vbb, vee, vbe;              // inverse of the observed information in (ln beta, ln eta)

  Reference(const Entries& data, Real at) : d(data), offset(at) {
    Real smallest = HUGE_VALL, largest = 0;
    for (const LifeEntry& x : d) {
      const Real t = Real(x.time) - offset;
      if (t > 0) smallest = std::fmin(smallest, t), largest = std::fmax(largest, t);
    }
    e_lo = std::log(smallest) - 5, e_hi = std::log(largest) + 40;
    const auto [bb, t] = maximise([&](Real x) { return profile_b(x); }, b_lo, b_hi);
    b = bb, top = t;
    e = maximise([&](Real x) { return loglik(d, offset, b, x); }, e_lo, e_hi).first;
    // Second differences, Richardson-extrapolated from steps h and h/2.
    const auto l = [&](Real db, Real de) { return loglik(d, offset, b + db, e + de); };
    const auto second = [&](Real h, int which) {
      if (which == 0) return -(l(h, 0) - 2 * l(0, 0) + l(-h, 0)) / (h * h);
      if (which == 1) return -(l(0, h) - 2 * l(0, 0) + l(0, -h)) / (h * h);
      return -(l(h, h) - l(h, -h) - l(-h, h) + l(-h, -h)) / (4 * h * h);
    };
    const auto info = [&](int which) { return (4 * second(5e-4L, which) - second(1e-3L, which)) / 3; };
    const Real jbb = info(0), jee = info(1), jbe = info(2);
    const Real det = jbb * jee - jbe * jbe;
    vbb = jee / det, vee = jbb / det, vbe = -jbe / det;
  }
  Real profile_b(Real x) const {
    return maximise([&](Real y) { return loglik(d, offset, x, y); }, e_lo, e_hi).second;
  }
  // The profile over theta, where e = a(theta) + c(theta) / beta is the
  // curve on which theta is fixed.
  Real profile_on(const std::function<std::pair<Real, Real>(Real)>& curve, Real theta) const {
    const auto [a, c] = curve(theta);
    return maximise([&](Real x) { return loglik(d, offset, x, a + c * std::exp(-x)); }, b_lo, b_hi).second;
  }
  // The likelihood-ratio interval of theta around its estimate.
  std::pair<Real, Real> interval(const std::function<std::pair<Real, Real>(Real)>& curve, Real estimate, Real reach,
                                 Real chi2) const {
    const Fn p = [&](Real t) { return profile_on(curve, t); };
    const Real level = top - chi2 / 2;
    return {crossing(p, level, estimate, estimate - reach), crossing(p, level, estimate, estimate + reach)};
  }
};

// Agreement to a relative tolerance.
void expect_near(const std::optional<double>& value, Real want, Real tolerance, const std::string& what) {
  ASSERT_TRUE(value.has_value()) << what << " is empty";
  EXPECT_LE(std::fabs(*value - want), tolerance * std::fabs(want))
      << what << ": " << *value << " against " << static_cast<double>(want);
}

struct Case {
  const char* what;
  Entries d;
  double offset;       // added to the B-lives, taken off the missions
  double tolerance;    // relative
  std::vector<double> missions;
};

// Checks every figure of life_bounds at the level against the reference.
void check(const Case& c, const Reference& r, double confidence) {
  SCOPED_TRACE(testing::Message() << c.what << " at " << confidence);
  const std::vector<double> percents{1.0, 10.0, 0.5};
  const LifeBounds got = life_bounds(c.d, c.offset, 1.0, with(confidence, percents, c.missions));
  const Real tol = c.tolerance;
  const Real z = normal_point(confidence), chi2 = z * z;
  expect_near(got.fit_beta, std::exp(r.b), tol, "fit_beta");
  expect_near(got.fit_eta, std::exp(r.e), tol, "fit_eta");
  const Real se_b = std::sqrt(r.vbb), se_e = std::sqrt(r.vee);
  expect_near(got.se_log_beta, se_b, tol, "se_log_beta");
  expect_near(got.se_log_eta, se_e, tol, "se_log_eta");
  expect_near(got.corr_log, r.vbe / (se_b * se_e), tol, "corr_log");
  expect_near(got.loglik, r.top, tol, "loglik");
  expect_near(got.fisher_beta_lo, std::exp(r.b - z * se_b), tol, "fisher_beta_lo");
  expect_near(got.fisher_beta_hi, std::exp(r.b + z * se_b), tol, "fisher_beta_hi");
  expect_near(got.fisher_eta_lo, std::exp(r.e - z * se_e), tol, "fisher_eta_lo");
  expect_near(got.fisher_eta_hi, std::exp(r.e + z * se_e), tol, "fisher_eta_hi");

  const Real level = r.top - chi2 / 2;
  const Fn pb = [&](Real x) { return r.profile_b(x); };
  expect_near(got.lr_beta_lo, std::exp(crossing(pb, level, r.b, r.b - 5)), tol, "lr_beta_lo");
  expect_near(got.lr_beta_hi, std::exp(crossing(pb, level, r.b, r.b + 5)), tol, "lr_beta_hi");
  const auto eta_curve = [](Real e) { return std::pair<Real, Real>{e, 0}; };
  const auto [eta_lo, eta_hi] = r.interval(eta_curve, r.e, 80, chi2);
  expect_near(got.lr_eta_lo, std::exp(eta_lo), tol, "lr_eta_lo");
  expect_near(got.lr_eta_hi, std::exp(eta_hi), tol, "lr_eta_hi");

  ASSERT_EQ(got.b_lives.size(), percents.size());
  for (std::size_t i = 0; i < percents.size(); ++i) {
    const BLife& b = got.b_lives[i];
    const std::string name = cat("b", std::to_string(percents[i]));
    EXPECT_EQ(b.percent, percents[i]);
    // ln(age - offset) = g = ln eta + k / beta, k = ln(-ln(1 - p)).
    const Real k = std::log(-std::log1p(-static_cast<Real>(percents[i]) / 100));
    const Real g = r.e + k * std::exp(-r.b);
    const Real gb = -k * std::exp(-r.b);
    const Real se = std::sqrt(gb * gb * r.vbb + 2 * gb * r.vbe + r.vee);
    expect_near(b.value, c.offset + std::exp(g), tol, name);
    expect_near(b.lo, c.offset + std::exp(g - z * se), tol, cat(name, "_lo"));
    expect_near(b.hi, c.offset + std::exp(g + z * se), tol, cat(name, "_hi"));
    const auto curve = [k](Real q) { return std::pair<Real, Real>{q, -k}; };
    const auto [lo, hi] = r.interval(curve, g, 80, chi2);
    expect_near(b.lr_lo, c.offset + std::exp(lo), tol, cat(name, "_lr_lo"));
    expect_near(b.lr_hi, c.offset + std::exp(hi), tol, cat(name, "_lr_hi"));
  }

  ASSERT_EQ(got.missions.size(), c.missions.size());
  for (std::size_t i = 0; i < c.missions.size(); ++i) {
    const MissionReliability& m = got.missions[i];
    const std::string name = cat("rel_", std::to_string(c.missions[i]));
    EXPECT_EQ(m.time, c.missions[i]);
    const Real x = c.missions[i] - c.offset;
    if (!(x > 0)) {
      EXPECT_EQ(m.value, 1.0) << name;
      EXPECT_FALSE(m.lo || m.hi) << name;
      continue;
    }
    // v = ln(-ln R) = beta (ln x - ln eta): on its curve e = ln x - v / beta.
    const Real lx = std::log(x);
    const Real v = std::exp(r.b) * (lx - r.e);
    expect_near(m.value, std::exp(-std::exp(v)), tol, name);
    const auto curve = [lx](Real q) { return std::pair<Real, Real>{lx, -q}; };
    const auto [lo, hi] = r.interval(curve, v, 30, chi2);
    expect_near(m.lo, std::exp(-std::exp(hi)), tol, cat(name, "_lo"));
    expect_near(m.hi, std::exp(-std::exp(lo)), tol, cat(name, "_hi"));
  }
}

// The tolerance of a well-conditioned case: below a unit of the table's
// ninth printed digit (at least 1e-9 of the value), so that a change there
// fails, and above the fit's own error (its last Newton step, 1e-10 in
// ln beta). It was 1e-8, and a solver mutant that moved 671 printed fields
// in the ninth digit passed.
constexpr double kNinthDigit = 2e-10;
// Where the reference's finite-difference information is itself off in
// the ninth digit (the bounds on eta decades apart).
constexpr double kIllConditioned = 1e-8;

// Each case runs at 0.90 and 0.95, as a test of its own: the reference is slow.
const Case kBruteForceCases[] = {
      {"complete data", make({42, 67, 88, 105, 121, 140, 163, 198}), 0, kNinthDigit, {50, 150}},
      {"suspensions among the failures", make({35, -50, 78, -90, 112, 150, -160, 210, -250}), 0, kNinthDigit, {100, 400}},
      {"counts", make({500, -800, 1000, 1500, -2000, 2200, 3100}, {3, 10, 5, 4, 25, 2, 1}), 0, kNinthDigit, {1000}},
      // Failures at 100, 200 and 300 of 200 units: the 197 still running
      // are suspensions at 300.
      {"implied survivors", make({100, 200, 300, -300}, {1, 1, 1, 197}), 0, kNinthDigit, {300, 1000}},
      {"two failures among suspensions", make({150, 340, -400}, {1, 1, 6}), 0, kNinthDigit, {200}},
      {"nine in ten suspended, above the failures", make({1200, 1900, 2600, -3000}, {1, 1, 1, 27}), 0, kNinthDigit, {}},
      // Five failures at two times (motor insulation at 220 degrees).
      {"five failures at two times", make({408, 504, -528}, {2, 3, 5}), 0, kNinthDigit, {450}},
      {"one failure below five suspensions", make({100, -150, -200, -250, -300, -350}), 0, kNinthDigit, {100}},
      // Once the one path where the Newton steps did not settle: the
      // bracket decides the lower bound on eta.
      {"a single failure below seven suspensions", make({95, -100, -120, -140, -160, -180, -200, -220}), 0, kNinthDigit, {}},
      // A small shape, most items suspended and counted: the bounds on eta
      // lie decades apart.
      {"a small shape among many suspensions",
       make({3, 12, 40, 95, 260, 700, -900, -1500, 2100, -3000, -5000}, {1, 1, 1, 1, 1, 1, 30, 40, 1, 50, 60}), 0,
       kIllConditioned, {1000}},
      // The B-lives and missions with the offset: lives above it, a mission
      // at it and one before it reliable for certain.
      {"times less a known offset; the suspensions at and before it left out",
       make({-120, -150, 173, 191, 204, -230, 262, 300, -350, 410}), 150, kNinthDigit, {120, 150, 250, 600}},
};

class BruteForce : public testing::TestWithParam<Case> {};

TEST_P(BruteForce, EveryFigureAgrees) {
  const Reference r(GetParam().d, GetParam().offset);
  check(GetParam(), r, 0.90);
  check(GetParam(), r, 0.95);
}

// A case prints as its description, in failure reports too.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

// A case's name from its description: "complete data" is complete_data,
// so that ctest -R picks it.
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char ch : std::string_view(info.param.what)) {
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      name += ch;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(LifeBounds, BruteForce, testing::ValuesIn(kBruteForceCases), case_name);

TEST(LifeBounds, AgreesWithSurvreg) {
  // R's survreg, as
  //   library(survival)
  //   m <- survreg(Surv(t, s) ~ 1, dist = "weibull", weights = w,
  //                control = survreg.control(rel.tolerance = 1e-13, maxiter = 200))
  //   1 / m$scale; exp(coef(m)); m$loglik[1]; v <- vcov(m)
  //   sqrt(v[1, 1]); sqrt(v[2, 2]); -v[1, 2] / sqrt(v[1, 1] * v[2, 2])
  // (vcov in ln eta and ln scale = -ln beta).
  struct Want {
    const char* what;
    Entries d;
    Real beta, eta, loglik, se_log_eta, se_log_beta, corr;
  };
  const Want cases[] = {
      // t <- c(408, 504, 528); s <- c(1, 1, 0); w <- c(2, 3, 5)
      {"five failures at two times", make({408, 504, -528}, {2, 3, 5}), 8.99563841652L, 549.594324602L,
       -32.4035822876L, 0.05558272709L, 0.4145532207L, -0.4472211625L},
      // t <- c(100, 150, 200, 250, 300, 350); s <- c(1, 0, 0, 0, 0, 0); w <- rep(1, 6)
      {"one failure below five suspensions", make({100, -150, -200, -250, -300, -350}), 1.11007315517L,
       1139.55570847L, -8.20180041068L, 1.684585604L, 0.9289369512L, -0.8450067947L},
      // t <- c(100, 200, 300, 300); s <- c(1, 1, 1, 0); w <- c(1, 1, 1, 197)
      {"implied survivors", make({100, 200, 300, -300}, {1, 1, 1, 197}), 2.00065044898L, 2438.9643495L,
       -32.1133530673L, 1.242214742L, 0.5761517564L, -0.9726413398L},
  };
  for (const Want& c : cases) {
    SCOPED_TRACE(c.what);
    const LifeBounds got = life_bounds(c.d, 0.0, 1.0, {});
    expect_near(got.fit_beta, c.beta, 1e-9, "fit_beta");
    expect_near(got.fit_eta, c.eta, 1e-9, "fit_eta");
    expect_near(got.loglik, c.loglik, 1e-10, "loglik");
    expect_near(got.se_log_eta, c.se_log_eta, 1e-7, "se_log_eta");
    expect_near(got.se_log_beta, c.se_log_beta, 1e-7, "se_log_beta");
    expect_near(got.corr_log, c.corr, 1e-7, "corr_log");
  }
}

TEST(LifeBounds, PublishedFit) {
  // The 23 ball bearings of Lieblein and Zelen (millions of revolutions),
  // complete: the textbook maximum-likelihood fit is shape 2.102 and scale
  // 81.88.
  const Entries d = make({17.88, 28.92, 33.00, 41.52, 42.12, 45.60, 48.48, 51.84, 51.96, 54.12, 55.56, 67.80,
                          68.64, 68.64, 68.88, 84.12, 93.12, 98.64, 105.12, 105.84, 127.92, 128.04, 173.40});
  const LifeBounds got = life_bounds(d, 0.0, 2.0, {});
  expect_near(got.fit_beta, 2.102L, 2.5e-4, "fit_beta");
  expect_near(got.fit_eta, 81.88L, 1e-4, "fit_eta");
}

TEST(LifeBounds, EqualsTheReportsEstimateToItsPrintedDigits) {
  // With nothing left out the two maximise the same likelihood; the report
  // prints BETA with four decimals and CHAR LIFE with five digits. One unit
  // of the last digit is allowed: the report's single-precision iteration
  // may round to the other side.
  const Entries sets[] = {
      make({42, 67, 88, 105, 121, 140, 163, 198}),
      make({35, -50, 78, -90, 112, 150, -160, 210, -250}),
      make({500, -800, 1000, 1500, -2000, 2200, 3100}, {3, 10, 5, 4, 25, 2, 1}),
  };
  for (const Entries& d : sets) {
    std::vector<float> times, counts;
    double log_sum = 0.0;
    std::int32_t nf = 0;
    for (const LifeEntry& e : d) {
      times.push_back(static_cast<float>(e.failed() ? e.time : -e.time));
      counts.push_back(static_cast<float>(e.count));
      if (e.failed()) log_sum += std::log10(e.time) * e.count, nf += static_cast<std::int32_t>(e.count);
    }
    const LikelihoodOutcome ml = maxlikelihood(
        {.times = times, .offset = 0.0f, .count = counts, .nf = nf, .mean_log10 = log_sum / nf, .start_shape = 1.5f});
    ASSERT_FALSE(ml.failed());
    const LifeBounds got = life_bounds(d, 0.0, static_cast<double>(ml.shape), {});
    ASSERT_TRUE(got.fit_beta && got.fit_eta);
    EXPECT_NEAR(*got.fit_beta, static_cast<double>(ml.shape), 1e-4);
    const double unit = std::pow(10.0, std::floor(std::log10(*got.fit_eta)) - 4);
    EXPECT_NEAR(*got.fit_eta, static_cast<double>(ml.char_life), unit);
  }
}

TEST(LifeBounds, EmptyWithoutAMaximum) {
  struct Case {
    const char* what;
    Entries d;
    NoMaximum why;
    double offset = 0.0;
  };
  const double below_300 = std::nextafter(300.0, 0.0);
  const Case cases[] = {
      {"no entries", {}, NoMaximum::no_failures},
      {"no failures: a zero-failure test", make({-100, -200, -300}), NoMaximum::no_failures},
      {"a single failure", make({100}), NoMaximum::no_failure_below_largest},
      {"all failures at one time", make({100, 100, 100}, {1, 4, 2}), NoMaximum::no_failure_below_largest},
      {"the failures at the largest time, suspensions before", make({-50, -80, 100, 100}),
       NoMaximum::no_failure_below_largest},
      // An entry with a count of 0 is no largest time.
      {"failures at one time, a count of 0 above", make({100, 100, -200}, {1, 1, 0}),
       NoMaximum::no_failure_below_largest},
      // Below the largest time, but the same once scaled by it: ln u is 0.
      {"a failure one double below the largest time", make({below_300, -300}), NoMaximum::no_failure_below_largest},
      {"a failure at the offset", make({150, 170, 200, -250}), NoMaximum::failure_not_above_offset, 150},
      {"a failure below the offset", make({120, 170, 200, -250}), NoMaximum::failure_not_above_offset, 150},
      {"every suspension at or before the offset, failures at one time", make({-100, -150, 200, 200}),
       NoMaximum::no_failure_below_largest, 150},
      {"a negative count", make({100, 200, 300}, {1, -1, 1}), NoMaximum::unusable_entry},
      {"a time that is not finite", make({100, 200, HUGE_VAL}), NoMaximum::unusable_entry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LifeBounds got = life_bounds(c.d, c.offset, 1.0, with(0.9, {1.0, 10.0}, {50.0}));
    EXPECT_EQ(got.no_maximum, c.why);
    // One empty figure for each B-life and mission asked for.
    ASSERT_EQ(got.b_lives.size(), 2u);
    ASSERT_EQ(got.missions.size(), 1u);
    for (const auto& [name, value] : columns(got)) EXPECT_FALSE(value) << name;
  }
}

TEST(LifeBounds, ARequestOutOfRangeEmptiesOnlyItsFigures) {
  const Entries d = make({35, -50, 78, -90, 112, 150, -160, 210, -250});
  // A level of 0.5 is allowed and gives the narrowest bounds.
  const LifeBounds half = life_bounds(d, 0.0, 1.0, with(0.5, {10.0}));
  ASSERT_TRUE(half.lr_eta_lo && half.fit_eta);
  EXPECT_LT(*half.lr_eta_lo, *half.fit_eta);
  // Percents outside (0, 100) and mission times that are not positive get
  // empty figures of their own, in their place.
  const LifeBounds got = life_bounds(d, 0.0, 1.0, with(0.9, {0.0, 10.0, 100.0, -5.0}, {0.0, 100.0, -3.0}));
  ASSERT_EQ(got.b_lives.size(), 4u);
  ASSERT_EQ(got.missions.size(), 3u);
  for (const int i : {0, 2, 3}) EXPECT_FALSE(got.b_lives[i].value || got.b_lives[i].lo || got.b_lives[i].lr_hi) << i;
  EXPECT_TRUE(got.b_lives[1].value && got.b_lives[1].lr_lo && got.b_lives[1].lr_hi);
  EXPECT_EQ(got.b_lives[2].percent, 100.0);
  for (const int i : {0, 2}) EXPECT_FALSE(got.missions[i].value || got.missions[i].lo || got.missions[i].hi) << i;
  EXPECT_TRUE(got.missions[1].value && got.missions[1].lo && got.missions[1].hi);
}

TEST(LifeBounds, AReliabilityBelowTheDoubleRangeIsEmpty) {
  // Missions far beyond every failure: R = exp(-(x / eta)^beta) is a
  // denormal at (x / eta)^beta = 720 and 0 further out, and so is its lower
  // bound; the upper bound may still be a normal double.
  const Entries d = make({42, 67, 88, 105, 121, 140, 163, 198});
  const LifeBounds fit = life_bounds(d, 0.0, 1.0, {});
  ASSERT_TRUE(fit.fit_beta && fit.fit_eta);
  const double denormal = *fit.fit_eta * std::pow(720.0, 1.0 / *fit.fit_beta);
  const LifeBounds got = life_bounds(d, 0.0, 1.0, with(0.9, {}, {denormal, 5000.0, 1e6}));
  for (int i : {0, 1}) EXPECT_FALSE(got.missions[i].value || got.missions[i].lo) << i;
  EXPECT_FALSE(got.missions[2].value || got.missions[2].lo || got.missions[2].hi);
  for (const MissionReliability& m : got.missions) {
    for (const auto& v : {m.value, m.lo, m.hi}) {
      if (v) {
        EXPECT_GE(*v, DBL_MIN) << m.time;
      }
    }
  }
}

TEST(LifeBounds, CountsGiveWhatRepeatedLinesGive) {
  // Writing items as counts must not change a single figure.
  const Entries counted = make({500, -800, 1000, 1500, -2000, 2200, 3100}, {3, 10, 5, 4, 25, 2, 1});
  Entries lines;
  for (const LifeEntry& e : counted)
    for (int k = 0; k < static_cast<int>(e.count); ++k) lines.push_back({e.time, 1.0, e.kind});
  const LifeOptions options = with(0.95, {1.0, 10.0}, {1200.0});
  // Entries with a count of 0 are no items at all, wherever they lie.
  lines.insert(lines.begin(), {0.0, 0.0, EntryKind::failure});
  lines.push_back({9000.0, 0.0, EntryKind::suspension});
  const auto a = columns(life_bounds(counted, 0.0, 1.0, options));
  const auto b = columns(life_bounds(lines, 0.0, 1.0, options));
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_TRUE(a[i].second && b[i].second) << a[i].first;
    EXPECT_NEAR(*a[i].second, *b[i].second, 1e-10 * std::fabs(*b[i].second)) << a[i].first;
  }
}

TEST(LifeBounds, ScaleOfTheTimesAndTheStartingShapeChangeNothing) {
  // Times from 1E-300 to 1E302 (whose powers leave the double range at any
  // shape above 1) and starts from 1E-6 to 1E6 give the same figures, the
  // lives scaled; the shapes, standard errors, correlation and
  // reliabilities do not scale, and the log-likelihood moves by
  // -r ln(factor).
  const Entries d = make({35, -50, 78, -90, 112, 150, -160, 210, -250});
  const auto base = columns(life_bounds(d, 0.0, 1.0, with(0.9, {1.0, 10.0}, {100.0})));
  struct Case {
    double factor, start;
  };
  const Case cases[] = {{1e-300, 1.0}, {1e300, 1.0}, {1.0, 1e-6}, {1.0, 1e6}, {1.0, 0.0},
                        {1.0, -3.0},   {1.0, std::numeric_limits<double>::quiet_NaN()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "times x " << c.factor << ", start " << c.start);
    const auto got = columns(life_bounds(scaled(d, c.factor), 0.0, c.start, with(0.9, {1.0, 10.0}, {100.0 * c.factor})));
    ASSERT_EQ(got.size(), base.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::string& name = got[i].first;
      ASSERT_TRUE(got[i].second) << name;
      const bool life = name.find("_eta") != std::string::npos && name.find("se_") == std::string::npos;
      const bool age = name[0] == 'b' && name != "b";
      double want = *base[i].second * (life || age ? c.factor : 1.0);
      if (name == "loglik") want = *base[i].second - 5.0 * std::log(c.factor);
      EXPECT_NEAR(*got[i].second, want, 1e-9 * std::fmax(1.0, std::fabs(want))) << name;
    }
  }
}

TEST(LifeBounds, ABoundBeyondTheDoubleRangeIsEmptyAlone) {
  // Three failures near the largest double: the upper bounds on the life
  // and the upper B-life bounds overflow, nothing else does.
  const Entries d = make({5e307, 1.2e308, 1.7e308});
  const LifeBounds got = life_bounds(d, 0.0, 1.0, {});
  EXPECT_FALSE(got.fisher_eta_hi);
  EXPECT_FALSE(got.lr_eta_hi);
  for (const auto& [name, value] : columns(got)) {
    if (!value) continue;
    EXPECT_TRUE(std::isfinite(*value)) << name;
  }
  EXPECT_TRUE(got.fit_beta && got.fit_eta && got.fisher_eta_lo && got.lr_eta_lo && got.lr_beta_hi &&
              got.b_lives[1].value && got.b_lives[1].lr_lo && got.loglik);
}

}  // namespace
}  // namespace estimation
