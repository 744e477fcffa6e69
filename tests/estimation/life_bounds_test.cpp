// The censored Weibull fit with its Fisher and likelihood-ratio bounds and
// B-lives against a brute-force computation in long double, a published
// fit, the report's own estimate, the emptiness rules, and counts against
// repeated lines.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/estimation/life_bounds.h"
#include "analysis/estimation/maxlikelihood.h"

namespace estimation {
namespace {

using Entries = std::vector<LifeEntry>;
using Real = long double;

// Entries from signed times (negative: suspended) less the offset, with
// counts of 1 unless given.
Entries make(std::initializer_list<double> times, double offset = 0.0, std::initializer_list<double> counts = {}) {
  Entries d;
  const double* c = counts.begin();
  for (const double t : times) {
    d.push_back({std::fabs(t) - offset, counts.size() == 0 ? 1.0 : *c++, t >= 0.0});
  }
  return d;
}

Entries scaled(Entries d, double factor) {
  for (LifeEntry& e : d) e.x *= factor;
  return d;
}

// Every column with its name, in table order.
std::vector<std::pair<const char*, std::optional<double>>> columns(const LifeBounds& r) {
  return {{"fit_beta", r.fit_beta},   {"fit_eta", r.fit_eta},
          {"fisher_beta_lo", r.fisher_beta_lo}, {"fisher_beta_hi", r.fisher_beta_hi},
          {"fisher_eta_lo", r.fisher_eta_lo},   {"fisher_eta_hi", r.fisher_eta_hi},
          {"lr_beta_lo", r.lr_beta_lo}, {"lr_beta_hi", r.lr_beta_hi},
          {"lr_eta_lo", r.lr_eta_lo},   {"lr_eta_hi", r.lr_eta_hi},
          {"b1", r.b_lives[0].value},   {"b1_lo", r.b_lives[0].lo},   {"b1_hi", r.b_lives[0].hi},
          {"b10", r.b_lives[1].value}, {"b10_lo", r.b_lives[1].lo}, {"b10_hi", r.b_lives[1].hi}};
}

// ---- The reference: the likelihood written out, maximised by golden
// sections and cut by bisection, the information by finite differences.

// ln L at beta = exp(b), eta = exp(e): failures add ln f(x), suspensions
// ln R(x), and R is 1 at or before the offset.
Real loglik(const Entries& d, Real b, Real e) {
  const Real beta = std::exp(b), eta = std::exp(e);
  Real l = 0;
  for (const LifeEntry& x : d) {
    const Real t = x.x;
    if (t > 0) l -= x.count * std::pow(t / eta, beta);
    if (x.failed) l += x.count * (std::log(beta / eta) + (beta - 1) * std::log(t / eta));
  }
  return l;
}

// Maximum of a unimodal f on [lo, hi]: {where, value}.
std::pair<Real, Real> golden_max(const std::function<Real(Real)>& f, Real lo, Real hi) {
  const Real g = (std::sqrt(5.0L) - 1) / 2;
  Real a = hi - g * (hi - lo), c = lo + g * (hi - lo);
  Real fa = f(a), fc = f(c);
  for (int k = 0; k < 120; ++k) {
    if (fa < fc) {
      lo = a, a = c, fa = fc, c = lo + g * (hi - lo), fc = f(c);
    } else {
      hi = c, c = a, fc = fa, a = hi - g * (hi - lo), fa = f(a);
    }
  }
  return {(lo + hi) / 2, f((lo + hi) / 2)};
}

// Where f falls to `level` between `inside` (f above) and `outside` (below).
Real crossing(const std::function<Real(Real)>& f, Real level, Real inside, Real outside) {
  for (int k = 0; k < 80; ++k) {
    const Real mid = (inside + outside) / 2;
    (f(mid) > level ? inside : outside) = mid;
  }
  return (inside + outside) / 2;
}

struct Reference {
  Real b, e;            // ln beta-hat, ln eta-hat
  Real vbb, vee, vbe;   // inverse of the observed information in (ln beta, ln eta)
  Real lr_b_lo, lr_b_hi, lr_e_lo, lr_e_hi;  // logs of the likelihood-ratio bounds
};

Reference reference(const Entries& d) {
  Real smallest = HUGE_VALL, largest = 0;
  for (const LifeEntry& x : d)
    if (x.x > 0) smallest = std::fmin(smallest, x.x), largest = std::fmax(largest, x.x);
  const Real e_lo = std::log(smallest) - 10, e_hi = std::log(largest) + 60;
  const Real b_lo = std::log(0.01L), b_hi = std::log(100.0L);
  const auto profile_b = [&](Real b) {
    return golden_max([&](Real e) { return loglik(d, b, e); }, e_lo, e_hi).second;
  };
  const auto profile_e = [&](Real e) {
    return golden_max([&](Real b) { return loglik(d, b, e); }, b_lo, b_hi).second;
  };
  Reference r;
  const auto [b, top] = golden_max(profile_b, b_lo, b_hi);
  r.b = b;
  r.e = golden_max([&](Real e) { return loglik(d, b, e); }, e_lo, e_hi).first;
  const Real h = 1e-4L;
  const auto l = [&](Real db, Real de) { return loglik(d, r.b + db, r.e + de); };
  const Real jbb = -(l(h, 0) - 2 * l(0, 0) + l(-h, 0)) / (h * h);
  const Real jee = -(l(0, h) - 2 * l(0, 0) + l(0, -h)) / (h * h);
  const Real jbe = -(l(h, h) - l(h, -h) - l(-h, h) + l(-h, -h)) / (4 * h * h);
  const Real det = jbb * jee - jbe * jbe;
  r.vbb = jee / det, r.vee = jbb / det, r.vbe = -jbe / det;
  const Real level = top - 2.7055L / 2;
  r.lr_b_lo = crossing(profile_b, level, r.b, r.b - 4);
  r.lr_b_hi = crossing(profile_b, level, r.b, r.b + 4);
  r.lr_e_lo = crossing(profile_e, level, r.e, r.e - 15);
  r.lr_e_hi = crossing(profile_e, level, r.e, r.e + 15);
  return r;
}

// B-life with Fisher bounds: ln(age - offset) = g(b, e), its gradient by
// central differences.
struct RefLife {
  Real age, lo, hi;
};
RefLife ref_life(const Reference& r, Real offset, Real p) {
  const auto g = [&](Real b, Real e) { return e + std::log(-std::log(1 - p)) * std::exp(-b); };
  const Real h = 1e-6L;
  const Real gb = (g(r.b + h, r.e) - g(r.b - h, r.e)) / (2 * h);
  const Real ge = (g(r.b, r.e + h) - g(r.b, r.e - h)) / (2 * h);
  const Real se = std::sqrt(gb * gb * r.vbb + 2 * gb * ge * r.vbe + ge * ge * r.vee);
  const Real at = g(r.b, r.e);
  return {offset + std::exp(at), offset + std::exp(at - 1.6449L * se), offset + std::exp(at + 1.6449L * se)};
}

// Agreement to `digits` significant digits: within half a unit of the last.
void expect_digits(const std::optional<double>& value, Real reference, const char* what, int digits = 6) {
  ASSERT_TRUE(value.has_value()) << what << " is empty";
  const Real half_unit = 0.5L * std::pow(10.0L, std::floor(std::log10(std::fabs(reference))) - (digits - 1));
  EXPECT_LE(std::fabs(*value - reference), half_unit)
      << what << ": " << *value << " against " << static_cast<double>(reference);
}

// The reference's finite differences and golden sections are good to about
// eight digits, so every figure is checked to six.
TEST(LifeBounds, AgreesWithBruteForce) {
  struct Case {
    const char* what;
    Entries d;
    double offset;  // added back to the B-lives
  };
  const Case cases[] = {
      {"complete data", make({42, 67, 88, 105, 121, 140, 163, 198}), 0},
      {"suspensions among the failures", make({35, -50, 78, -90, 112, 150, -160, 210, -250}), 0},
      {"counts", make({500, -800, 1000, 1500, -2000, 2200, 3100}, 0, {3, 10, 5, 4, 25, 2, 1}), 0},
      {"nine in ten suspended, above the failures",
       make({1200, 1900, 2600, -3000}, 0, {1, 1, 1, 27}), 0},
      {"a single failure below two suspensions", make({100, -200, -300}), 0},
      // The Newton steps from the Fisher bound, along the level and on both
      // equations, do not settle on the lower bound on eta: the search along
      // the eta profile finds it.
      {"a single failure below seven suspensions", make({95, -100, -120, -140, -160, -180, -200, -220}), 0},
      // A small shape, most items suspended and counted: the bounds on eta
      // lie decades apart.
      {"a small shape among many suspensions",
       make({3, 12, 40, 95, 260, 700, -900, -1500, 2100, -3000, -5000}, 0, {1, 1, 1, 1, 1, 1, 30, 40, 1, 50, 60}), 0},
      {"the failures at one time, suspensions above", make({100, 100, -150}, 0, {2, 1, 3}), 0},
      {"times less a known offset; the suspensions at and before it left out",
       make({-120, -150, 173, 191, 204, -230, 262, 300, -350, 410}, 150), 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LifeBounds got = life_bounds(c.d, c.offset, 1.0, {});
    const Reference r = reference(c.d);
    expect_digits(got.fit_beta, std::exp(r.b), "fit_beta");
    expect_digits(got.fit_eta, std::exp(r.e), "fit_eta");
    const Real z = 1.6449L, se_b = std::sqrt(r.vbb), se_e = std::sqrt(r.vee);
    expect_digits(got.fisher_beta_lo, std::exp(r.b - z * se_b), "fisher_beta_lo");
    expect_digits(got.fisher_beta_hi, std::exp(r.b + z * se_b), "fisher_beta_hi");
    expect_digits(got.fisher_eta_lo, std::exp(r.e - z * se_e), "fisher_eta_lo");
    expect_digits(got.fisher_eta_hi, std::exp(r.e + z * se_e), "fisher_eta_hi");
    expect_digits(got.lr_beta_lo, std::exp(r.lr_b_lo), "lr_beta_lo");
    expect_digits(got.lr_beta_hi, std::exp(r.lr_b_hi), "lr_beta_hi");
    expect_digits(got.lr_eta_lo, std::exp(r.lr_e_lo), "lr_eta_lo");
    expect_digits(got.lr_eta_hi, std::exp(r.lr_e_hi), "lr_eta_hi");
    const RefLife b1 = ref_life(r, c.offset, 0.01L), b10 = ref_life(r, c.offset, 0.10L);
    expect_digits(got.b_lives[0].value, b1.age, "b1");
    expect_digits(got.b_lives[0].lo, b1.lo, "b1_lo");
    expect_digits(got.b_lives[0].hi, b1.hi, "b1_hi");
    expect_digits(got.b_lives[1].value, b10.age, "b10");
    expect_digits(got.b_lives[1].lo, b10.lo, "b10_lo");
    expect_digits(got.b_lives[1].hi, b10.hi, "b10_hi");
  }
}

TEST(LifeBounds, PublishedFit) {
  // The 23 ball bearings of Lieblein and Zelen (millions of revolutions),
  // complete: the textbook maximum-likelihood fit is shape 2.102 and scale
  // 81.88.
  const Entries d = make({17.88, 28.92, 33.00, 41.52, 42.12, 45.60, 48.48, 51.84, 51.96, 54.12, 55.56, 67.80,
                          68.64, 68.64, 68.88, 84.12, 93.12, 98.64, 105.12, 105.84, 127.92, 128.04, 173.40});
  const LifeBounds got = life_bounds(d, 0.0, 2.0, {});
  expect_digits(got.fit_beta, 2.102L, "fit_beta", 4);
  expect_digits(got.fit_eta, 81.88L, "fit_eta", 4);
}

TEST(LifeBounds, EqualsTheReportsEstimateToItsPrintedDigits) {
  // With nothing left out the two maximise the same likelihood; the report
  // prints BETA with four decimals and CHAR LIFE with five digits. One unit
  // of the last digit is allowed: the report's single-precision iteration
  // may round to the other side.
  const Entries sets[] = {
      make({42, 67, 88, 105, 121, 140, 163, 198}),
      make({35, -50, 78, -90, 112, 150, -160, 210, -250}),
      make({500, -800, 1000, 1500, -2000, 2200, 3100}, 0, {3, 10, 5, 4, 25, 2, 1}),
  };
  for (const Entries& d : sets) {
    std::vector<float> times, counts;
    double log_sum = 0.0;
    std::int32_t nf = 0;
    for (const LifeEntry& e : d) {
      times.push_back(static_cast<float>(e.failed ? e.x : -e.x));
      counts.push_back(static_cast<float>(e.count));
      if (e.failed) log_sum += std::log10(e.x) * e.count, nf += static_cast<std::int32_t>(e.count);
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
  };
  const Case cases[] = {
      {"no entries", {}},
      {"no failures", make({-100, -200, -300})},
      {"a single failure", make({100})},
      {"all failures at one time", make({100, 100, 100}, 0, {1, 4, 2})},
      {"the failures at the largest time, suspensions before", make({-50, -80, 100, 100})},
      {"a failure at the offset", make({150, 170, 200, -250}, 150)},
      {"every suspension at or before the offset, failures at one time", make({-100, -150, 200, 200}, 150)},
      {"a negative count", make({100, 200, 300}, 0, {1, -1, 1})},
      {"a time that is not finite", make({100, 200, HUGE_VAL})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, value] : columns(life_bounds(c.d, 0.0, 1.0, {}))) EXPECT_FALSE(value) << name;
  }
}

TEST(LifeBounds, CountsGiveWhatRepeatedLinesGive) {
  // Writing items as counts must not change a single figure.
  const Entries counted = make({500, -800, 1000, 1500, -2000, 2200, 3100}, 0, {3, 10, 5, 4, 25, 2, 1});
  Entries lines;
  for (const LifeEntry& e : counted)
    for (int k = 0; k < static_cast<int>(e.count); ++k) lines.push_back({e.x, 1.0, e.failed});
  const auto a = columns(life_bounds(counted, 0.0, 1.0, {}));
  const auto b = columns(life_bounds(lines, 0.0, 1.0, {}));
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_TRUE(a[i].second && b[i].second) << a[i].first;
    EXPECT_NEAR(*a[i].second, *b[i].second, 1e-10 * *b[i].second) << a[i].first;
  }
}

TEST(LifeBounds, ScaleOfTheTimesAndTheStartingShapeChangeNothing) {
  // Times from 1E-300 to 1E302 (whose powers leave the double range at any
  // shape above 1) and starts from 1E-6 to 1E6 give the same figures, scaled.
  const Entries d = make({35, -50, 78, -90, 112, 150, -160, 210, -250});
  const auto base = columns(life_bounds(d, 0.0, 1.0, {}));
  struct Case {
    double factor, start;
  };
  const Case cases[] = {{1e-300, 1.0}, {1e300, 1.0}, {1.0, 1e-6}, {1.0, 1e6}, {1.0, 0.0},
                        {1.0, -3.0},   {1.0, std::numeric_limits<double>::quiet_NaN()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "times x " << c.factor << ", start " << c.start);
    const auto got = columns(life_bounds(scaled(d, c.factor), 0.0, c.start, {}));
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_TRUE(got[i].second) << got[i].first;
      const bool shape = i < 1 || (i >= 2 && i < 4) || (i >= 6 && i < 8);  // the shape columns do not scale
      const double want = *base[i].second * (shape ? 1.0 : c.factor);
      EXPECT_NEAR(*got[i].second, want, 1e-9 * want) << got[i].first;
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
  EXPECT_TRUE(got.fit_beta && got.fit_eta && got.fisher_eta_lo && got.lr_eta_lo && got.lr_beta_hi && got.b_lives[1].value);
}

}  // namespace
}  // namespace estimation
