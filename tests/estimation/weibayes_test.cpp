// The Weibayes life and its lower bounds against the closed form in long
// double, the chi-square quantile for 2r + 2 degrees of freedom found from
// its Poisson-sum distribution function, and a zero-failure test worked by
// hand.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "analysis/estimation/weibayes.h"

namespace estimation {
namespace {

using Real = long double;
constexpr EntryKind F = EntryKind::failure, S = EntryKind::suspension;

// P(chi-square with 2k degrees of freedom <= x) = 1 - exp(-x/2) sum_{j<k} (x/2)^j / j!.
Real chi2_even_cdf(int k, Real x) {
  Real term = 1, sum = 0;
  for (int j = 0; j < k; ++j) {
    sum += term;
    term *= (x / 2) / (j + 1);
  }
  return 1 - std::exp(-x / 2) * sum;
}

Real chi2_even_quantile(int k, Real p) {
  Real lo = 0, hi = 1000;
  for (int i = 0; i < 200; ++i) {
    const Real mid = (lo + hi) / 2;
    (chi2_even_cdf(k, mid) < p ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

reliability::Level level(double c) { return reliability::Level::of(c).value(); }

void expect_relative(const std::optional<double>& got, Real want, const char* what) {
  ASSERT_TRUE(got.has_value()) << what;
  EXPECT_NEAR(*got, static_cast<double>(want), 1e-12 * std::fabs(static_cast<double>(want))) << what;
}

TEST(Weibayes, ZeroFailureTestWorkedByHand) {
  // Ten units run 500 h without a failure; with shape 2 at confidence 0.9
  // the characteristic life is at least (10 * 500^2 / -ln 0.1)^(1/2) =
  // 1041.99 h.
  const std::vector<LifeEntry> d{{500.0, 10.0, S}};
  const double percents[] = {10.0};
  const Weibayes w = weibayes(d, 0.0, 2.0, level(0.9), percents);
  EXPECT_FALSE(w.eta);
  ASSERT_TRUE(w.eta_lo);
  EXPECT_NEAR(*w.eta_lo, 1041.99, 0.01);
  const Real eta_lo = std::sqrt(10 * 500.0L * 500.0L / -std::log(0.1L));
  expect_relative(w.eta_lo, eta_lo, "eta_lo");
  // B10 at least eta_lo * (-ln 0.9)^(1/2) = 338.2 h.
  expect_relative(w.b_lo.at(0), eta_lo * std::sqrt(-std::log(0.9L)), "b10_lo");
}

TEST(Weibayes, AgreesWithTheClosedForm) {
  struct Case {
    const char* what;
    std::vector<LifeEntry> d;  // times as read
    double offset, shape, confidence;
  };
  const Case cases[] = {
      {"two failures among counted suspensions",
       {{820, 1, F}, {1500, 1, F}, {2000, 12, S}, {2500, 7, S}}, 0, 2.5, 0.90},
      {"one failure, no suspension", {{300, 1, F}}, 0, 1.0, 0.95},
      {"with an offset; a suspension at and one before it left out",
       {{130, 3, S}, {150, 4, S}, {270, 1, F}, {410, 2, F}, {550, 9, S}}, 150, 3.0, 0.80},
      // A failure at or below the offset counts among the failures with
      // x^beta = 0 (a mutant that emptied Weibayes there passed before).
      {"a failure at time 0", {{0, 1, F}, {2100, 1, F}, {2730, 1, F}, {3400, 1, F}, {4610, 1, F}}, 0, 2.0, 0.90},
      {"a failure below the offset", {{95, 1, F}, {100, 1, F}, {300, 1, S}}, 100, 1.5, 0.90},
      {"zero failures, several suspension times", {{1000, 4, S}, {1400, 6, S}}, 0, 1.5, 0.99},
  };
  const double percents[] = {1.0, 10.0, 50.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Real t = 0;
    int r = 0;
    for (const LifeEntry& e : c.d) {
      const Real x = Real(e.time) - c.offset;
      if (x > 0) t += e.count * std::pow(x, static_cast<Real>(c.shape));
      if (e.failed()) r += static_cast<int>(e.count);
    }
    const Weibayes w = weibayes(c.d, c.offset, c.shape, level(c.confidence), percents);
    if (r > 0)
      expect_relative(w.eta, std::pow(t / r, 1 / static_cast<Real>(c.shape)), "eta");
    else
      EXPECT_FALSE(w.eta);
    const Real lo = std::pow(2 * t / chi2_even_quantile(r + 1, c.confidence), 1 / static_cast<Real>(c.shape));
    expect_relative(w.eta_lo, lo, "eta_lo");
    ASSERT_EQ(w.b_lo.size(), 3u);
    for (int i = 0; i < 3; ++i)
      expect_relative(w.b_lo[i],
                      c.offset + lo * std::pow(-std::log1p(-percents[i] / 100.0L), 1 / static_cast<Real>(c.shape)),
                      "b_lo");
  }
}

TEST(Weibayes, EmptyWhereNothingExists) {
  const double percents[] = {10.0, 0.0, 100.0};
  struct Case {
    const char* what;
    std::vector<LifeEntry> d;
    double shape, confidence;
  };
  const Case cases[] = {
      {"no entries", {}, 2.0, 0.9},
      {"nothing above the offset", {{0, 1, S}, {-5, 2, S}}, 2.0, 0.9},
      {"a shape of 0", {{100, 1, F}}, 0.0, 0.9},
      {"a negative count", {{100, -1, F}}, 2.0, 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Weibayes w = weibayes(c.d, 0.0, c.shape, level(c.confidence), percents);
    EXPECT_FALSE(w.eta);
    EXPECT_FALSE(w.eta_lo);
    ASSERT_EQ(w.b_lo.size(), 3u);
    for (const auto& b : w.b_lo) EXPECT_FALSE(b);
  }
  // A percent outside (0, 100) is empty alone; times near the largest double
  // with a large shape stay in range.
  const std::vector<LifeEntry> big{{1e308, 1, F}, {1.5e308, 3, S}};
  const Weibayes w = weibayes(big, 0.0, 50.0, level(0.9), percents);
  EXPECT_TRUE(w.eta && w.eta_lo && w.b_lo[0]);
  EXPECT_FALSE(w.b_lo[1] || w.b_lo[2]);
}

}  // namespace
}  // namespace estimation
