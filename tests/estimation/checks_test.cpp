// Line bound, plot-point pass and the goodness-of-fit checks.
#include <gtest/gtest.h>

#include <cmath>
#include <variant>
#include <vector>

#include "analysis/estimation/checks.h"
#include "analysis/estimation/plot_points.h"
#include "tests/estimation/fixture.h"

namespace estimation {
namespace {

using testing::data_set;

// Bound and critical values are printed with three or four decimals.
TEST(Bounds, KsBoundAndLogNormalCriticalValue) {
  const std::pair<int, float> ks[] = {{3, 0.532f}, {4, 0.435f}, {5, 0.376f},
                                      {10, 0.249f}, {20, 0.170f}, {50, 0.106f}};
  for (auto [n, expected] : ks) EXPECT_NEAR(ks_bound(n), expected, 5e-4f) << "NPTS " << n;
  const std::pair<int, float> wa[] = {{4, 1.1437f}, {5, 1.1283f}, {10, 1.0827f},
                                      {20, 1.0410f}, {50, 0.9950f}};
  for (auto [n, expected] : wa) EXPECT_NEAR(lognormal_critical(n), expected, 5e-5f) << "NPTS " << n;
}

TEST(PerPoint, ReliabilityDeviationAndDensity) {
  // beta 2, eta 100, a failure at 100 with plotting position 0.5.
  const PointStep step = per_point_step({.beta = 2.0f, .eta = 100.0f}, 100.0f, 0.5f);
  EXPECT_NEAR(step.deviation, 0.13212f, 5e-6f);   // |0.5 + e^-1 - 1|
  EXPECT_NEAR(step.density, 0.0073576f, 5e-8f);  // e^-1 * 2/100
}

TEST(PlotPass, RemovesTheOffsetAndGivesOnePointPerFailureBlock) {
  // Offset 20: failures at 30, 120 (twice), a suspension at 120 and one at
  // 10, before the offset.
  const DataSet d = data_set({.times = {-10, 30, 120, -120, 120}, .n = 5});
  const Ranks ranks = rank_pass(d);
  const PlotPoints p = plot_point_pass({.beta = 2.0f, .eta = 100.0f, .offset = 20.0f}, ranks);
  ASSERT_EQ(p.x.size(), 3u);  // failure blocks, also when they share a time
  const float x[] = {10, 100, 100};
  double log_sum = 0.0;
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(p.x[j], x[j]);
    EXPECT_FLOAT_EQ(p.log_x[j], std::log10(x[j]));
    log_sum += static_cast<double>(p.log_x[j]);
  }
  EXPECT_EQ(p.checks.log_sum, log_sum);
  // The largest deviation is the second block's: F = 0.389 against
  // 1 - R = 1 - 1/e at the characteristic life.
  EXPECT_EQ(p.checks.outlier, 2);
  EXPECT_NEAR(p.checks.dmax, std::fabs(ranks.position[1] + std::exp(-1.0f) - 1.0f), 1e-6f);
  // The entries the likelihood takes lose the offset and keep their sign; a
  // value not above 0 becomes value + t0, so the suspension at 10, before
  // the offset, becomes +10 (was 0, a special case of its own, and its item
  // was left out of the likelihood).
  const float copies[] = {10, 10, 100, -100, 100};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(value_above_offset(d.times[i], 20.0f), copies[i]) << "entry " << i;
}

TEST(PlotPass, FailureAtTimeZeroIsCopiedLikeASuspension) {
  const DataSet d = data_set({.times = {0, 30, 60}, .allow_negative = true});
  const PlotPoints p = plot_point_pass({.beta = 1.0f, .eta = 50.0f, .offset = -5.0f}, rank_pass(d));
  EXPECT_EQ(value_above_offset(d.times[0], -5.0f), -5.0f);  // 0 + t0: magnitude 5, the time above the offset
  EXPECT_EQ(p.x[0], 5.0f);
}

TEST(Outlier, ReportedOnlyStrictlyAboveTheBound) {
  Ranks ranks;
  ranks.position = {0.1f, 0.4f, 0.7f};
  PlotPoints points;
  points.x = {5.0f, 15.0f, 25.0f};  // times above an offset of 5
  points.checks = {.dmax = 0.3f, .outlier = 2};
  EXPECT_FALSE(outlier_check(points, ranks, 0.3f, 5.0f).found);
  const Outlier o = outlier_check(points, ranks, std::nextafter(0.3f, 0.0f), 5.0f);
  EXPECT_TRUE(o.found);
  EXPECT_EQ(o.index, 2);
  EXPECT_EQ(o.x, 15.0f);
  EXPECT_EQ(o.x_read, 20.0f);
  EXPECT_EQ(o.position, 0.4f);
  EXPECT_EQ(o.dmax, 0.3f);
  // Every deviation 0: no index, no report.
  points.checks = {};
  EXPECT_FALSE(outlier_check(points, ranks, -1.0f, 5.0f).found);
}

// The comparison of a data set, from the analysis of it.
LogNormal compare(const testing::Entries& e) {
  const Outcome outcome = analyse(testing::data_set(e));
  EXPECT_TRUE(std::holds_alternative<Analysis>(outcome));
  return std::holds_alternative<Analysis>(outcome) ? std::get<Analysis>(outcome).lognormal : LogNormal{};
}

TEST(LogNormal, MeanAndDeviationOfTheLogTimes) {
  const LogNormal ln = compare({.times = {10, 100, 1000, 10000}, .model = 2});
  EXPECT_FLOAT_EQ(ln.mean, 2.5f);
  EXPECT_NEAR(ln.deviation, std::sqrt(5.0 / 3.0), 1e-6);  // logs 1, 2, 3, 4
  EXPECT_GT(ln.w, 0.0f);
}

TEST(LogNormal, NoComparisonForThreeBlocksOrAVanishingProduct) {
  // Strongly log-normal-looking data, but only three failure blocks.
  const LogNormal l3 = compare({.times = {10, 100, 1000}, .model = 2});
  EXPECT_FALSE(l3.rejected);
  EXPECT_EQ(l3.w, 0.0f);
  EXPECT_FLOAT_EQ(l3.mean, 2.0f);  // mean and deviation are still computed
  EXPECT_FLOAT_EQ(l3.deviation, 1.0f);

  // Twenty densities far out in the tail: their product underflows in
  // double precision to 0, and nothing is compared.
  Ranks ranks;
  ranks.totals = {.npts = 20, .nf = 20};
  ranks.count.assign(20, 1.0f);
  PlotPoints points;
  for (int i = 1; i <= 20; ++i) points.x.push_back(static_cast<float>(i));
  points.density.assign(20, 1.0e-37f);
  points.checks = {.log_sum = 20.0, .log_square_sum = 30.0f};
  const LogNormal l = lognormal_comparison(points, ranks);
  EXPECT_GT(l.deviation, 0.0f);
  EXPECT_FALSE(l.rejected);
  EXPECT_EQ(l.w, 0.0f);
}

}  // namespace
}  // namespace estimation
