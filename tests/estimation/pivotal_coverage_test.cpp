// Coverage of the pivotal bounds, as a test of the method on a fixed seed:
// over 10,000 simulated data sets per design (true shape 2, life 1,000 h),
// the share whose bounds hold the true shape, life and B10 lies within 1.5
// points of the level (the binomial standard error is 0.3 points at 90%),
// and the share whose lower B10 bound lies below the true B10 within 1.5
// points of (1 + C) / 2; and the median-unbiased shape has the true shape
// as its median. Release builds only: the test takes a few seconds there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "analysis/estimation/life_bounds.h"
#include "analysis/estimation/pivotal.h"
#include "tests/estimation/pivotal_support.h"

namespace estimation {
namespace {

constexpr double kShape = 2.0, kLife = 1000.0;
constexpr int kDataSets = 10000;
constexpr double kPoints = 0.015;  // the allowed miss, as a share

struct CoverageCase {
  const char* name;
  int units, failures;
  double confidence;
};

const CoverageCase kCases[] = {
    {"complete_5_at_90", 5, 5, 0.90},  {"complete_5_at_95", 5, 5, 0.95},
    {"complete_10_at_90", 10, 10, 0.90}, {"complete_10_at_95", 10, 10, 0.95},
    {"type2_5_of_10_at_90", 10, 5, 0.90}, {"type2_5_of_10_at_95", 10, 5, 0.95},
};

// The case's name in the test list and in a failure's report.
void PrintTo(const CoverageCase& c, std::ostream* out) { *out << c.name; }

class PivotalCoverage : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(PivotalCoverage, HoldsItsLevel) {
  const CoverageCase& c = GetParam();
  PivotalRequest request;
  request.confidence = c.confidence;
  request.b_percents = {10.0};
  PivotalCache cache(request);
  pivotal_test::Sampler sampler(4242 + static_cast<std::uint64_t>(c.units * 100 + c.failures));
  const double b10 = kLife * std::pow(-std::log(0.9), 1.0 / kShape);
  int beta = 0, eta = 0, life = 0, life_lo = 0, sets = 0;
  std::vector<double> rba;
  for (int i = 0; i < kDataSets; ++i) {
    const std::vector<LifeEntry> e = sampler.type2(c.units, c.failures, kShape, kLife);
    const std::optional<LifeFit> fit = life_fit(e, kShape);
    ASSERT_TRUE(fit) << "set " << i;
    const auto b = pivotal_bounds(e, 0.0, fit->beta, fit->eta, {}, cache);
    ASSERT_TRUE(b) << "set " << i;
    ASSERT_EQ(b->method, PivotalMethod::exact);
    ++sets;
    beta += *b->beta_lo <= kShape && kShape <= *b->beta_hi;
    eta += *b->eta_lo <= kLife && kLife <= *b->eta_hi;
    life += *b->b_lives[0].lo <= b10 && b10 <= *b->b_lives[0].hi;
    life_lo += *b->b_lives[0].lo <= b10;
    rba.push_back(*b->beta_rba);
  }
  EXPECT_EQ(cache.simulations(), 1);
  const auto share = [&](int n) { return static_cast<double>(n) / sets; };
  EXPECT_NEAR(share(beta), c.confidence, kPoints) << "beta";
  EXPECT_NEAR(share(eta), c.confidence, kPoints) << "eta";
  EXPECT_NEAR(share(life), c.confidence, kPoints) << "B10";
  EXPECT_NEAR(share(life_lo), (1.0 + c.confidence) / 2.0, kPoints) << "lower end of B10";
  std::nth_element(rba.begin(), rba.begin() + kDataSets / 2, rba.end());
  EXPECT_NEAR(rba[kDataSets / 2], kShape, 0.06) << "median of the reduced-bias shape";
}

INSTANTIATE_TEST_SUITE_P(Designs, PivotalCoverage, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace estimation
