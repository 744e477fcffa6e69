// Line bound, plot-point pass and the goodness-of-fit checks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/estimation/checks.h"
#include "analysis/estimation/plot_points.h"
#include "tests/estimation/fixture.h"

namespace estimation {
namespace {

using testing::load;

// Bound and critical values are printed with three or four decimals.
TEST(Bounds, KsBoundAndLogNormalCriticalValue) {
  const std::pair<int, float> ks[] = {{3, 0.532f}, {4, 0.435f}, {5, 0.376f},
                                      {10, 0.249f}, {20, 0.170f}, {50, 0.106f}};
  for (auto [n, expected] : ks) EXPECT_NEAR(ks_bound(n), expected, 5e-4f) << "NPTS " << n;
  const std::pair<int, float> wa[] = {{4, 1.1437f}, {5, 1.1283f}, {10, 1.0827f},
                                      {20, 1.0410f}, {50, 0.9950f}};
  for (auto [n, expected] : wa) EXPECT_NEAR(lognormal_critical(n), expected, 5e-5f) << "NPTS " << n;
}

struct Rows : PlotRowSink {
  struct Row {
    float x, position, log_x, y;
  };
  std::vector<Row> rows;
  void row(float x, float position, float log_x, float y) override { rows.push_back({x, position, log_x, y}); }
};

TEST(PerPoint, ReliabilityDeviationAndDensity) {
  // beta 2, eta 100, a failure at 100 with plotting position 0.5.
  auto b = load({.times = {100}});
  b->blocks.position[1] = 0.5f;
  b->blocks.count[1] = 1.0f;
  b->blocks.log_x[1] = 2.0f;
  FitChecks checks;
  per_point_step({.npts = 1, .beta = 2.0f, .eta = 100.0f}, b->fit, b->blocks, 1, checks);
  EXPECT_NEAR(checks.dmax, 0.13212f, 5e-6f);        // |0.5 + e^-1 - 1|
  EXPECT_NEAR(b->blocks.r[1], 0.0073576f, 5e-8f);   // e^-1 * 2/100
  EXPECT_EQ(checks.outlier, 1);
  EXPECT_EQ(checks.log_sum, 2.0);
}

TEST(PlotPass, RemovesTheOffsetAndWritesOneRowPerFailureBlock) {
  // Offset 20: failures at 30, 120 (twice), a suspension at 120 and one at
  // 10, before the offset.
  auto b = load({.times = {-10, 30, 120, -120, 120}, .n = 5});
  const RankTotals t = rank_pass(b->header, b->fit, b->blocks, b->est);
  Rows rows;
  FitChecks checks;
  plot_point_pass({.npts = t.npts, .beta = 2.0f, .eta = 100.0f, .offset = 20.0f}, b->fit, b->blocks, b->est,
                  checks, rows);
  ASSERT_EQ(rows.rows.size(), 3u);  // failure blocks, also when they share a time
  const float x[] = {10, 100, 100};
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(rows.rows[j].x, x[j]);
    EXPECT_EQ(rows.rows[j].position, b->blocks.position[j + 1]);
    EXPECT_FLOAT_EQ(rows.rows[j].log_x, std::log10(x[j]));
    EXPECT_EQ(rows.rows[j].y, b->fit.prob[j + 1]);
  }
  // Signed copies lose the offset and keep their sign; a copy not above 0
  // becomes copy + t0, so the suspension at 10, before the offset, becomes
  // +10 (was 0, a special case of its own, and its item was left out of the
  // likelihood).
  const float copies[] = {10, 10, 100, -100, 100};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(b->est.value[i], copies[i - 1]) << "entry " << i;
}

TEST(PlotPass, FailureAtTimeZeroIsCopiedLikeASuspension) {
  auto b = load({.times = {0, 30, 60}, .allow_negative = true});
  const RankTotals t = rank_pass(b->header, b->fit, b->blocks, b->est);
  Rows rows;
  FitChecks checks;
  plot_point_pass({.npts = t.npts, .beta = 1.0f, .eta = 50.0f, .offset = -5.0f}, b->fit, b->blocks, b->est,
                  checks, rows);
  EXPECT_EQ(b->est.value[1], -5.0f);  // 0 + t0: magnitude 5, the time above the offset
  EXPECT_EQ(rows.rows[0].x, 5.0f);
}

TEST(Outlier, ReportedOnlyStrictlyAboveTheBound) {
  auto b = load({.times = {10, 20, 30}});
  b->fit.time[2] = 15.0f;  // time above an offset of 5
  b->blocks.position[2] = 0.4f;
  FitChecks checks{.dmax = 0.3f, .outlier = 2};
  EXPECT_FALSE(outlier_check(checks, b->fit, b->blocks, 0.3f, 5.0f).found);
  const Outlier o = outlier_check(checks, b->fit, b->blocks, std::nextafter(0.3f, 0.0f), 5.0f);
  EXPECT_TRUE(o.found);
  EXPECT_EQ(o.index, 2);
  EXPECT_EQ(o.x, 15.0f);
  EXPECT_EQ(o.x_read, 20.0f);
  EXPECT_EQ(o.position, 0.4f);
  EXPECT_EQ(o.dmax, 0.3f);
  // Every deviation 0: no index, no report.
  EXPECT_FALSE(outlier_check(FitChecks{}, b->fit, b->blocks, -1.0f, 5.0f).found);
}

// Runs the plot pass on a fitted data set and returns the comparison.
LogNormal compare(testing::Blocks& b, const testing::Regression& r) {
  Rows rows;
  FitChecks checks;
  plot_point_pass({.npts = r.totals.npts, .beta = r.beta, .eta = r.eta, .offset = r.offset}, b.fit, b.blocks,
                  b.est, checks, rows);
  return lognormal_comparison(checks, b.fit, b.blocks, r.totals.npts, r.totals.nf);
}

TEST(LogNormal, MeanAndDeviationOfTheLogTimes) {
  auto b = load({.times = {10, 100, 1000, 10000}, .model = 2});
  const auto r = testing::regress(*b);
  const LogNormal ln = compare(*b, r);
  EXPECT_FLOAT_EQ(ln.mean, 2.5f);
  EXPECT_NEAR(ln.deviation, std::sqrt(5.0 / 3.0), 1e-6);  // logs 1, 2, 3, 4
  EXPECT_GT(ln.w, 0.0f);
}

TEST(LogNormal, NoComparisonForThreeBlocksOrAVanishingProduct) {
  // Strongly log-normal-looking data, but only three failure blocks.
  auto three = load({.times = {10, 100, 1000}, .model = 2});
  const LogNormal l3 = compare(*three, testing::regress(*three));
  EXPECT_FALSE(l3.rejected);
  EXPECT_EQ(l3.w, 0.0f);
  EXPECT_FLOAT_EQ(l3.mean, 2.0f);  // mean and deviation are still computed
  EXPECT_FLOAT_EQ(l3.deviation, 1.0f);

  // Twenty densities far out in the tail: their product underflows in
  // double precision to 0, and nothing is compared.
  auto b = load({.times = {}});
  for (int i = 1; i <= 20; ++i) {
    b->fit.time[i] = static_cast<float>(i);
    b->blocks.count[i] = 1.0f;
    b->blocks.r[i] = 1.0e-37f;
  }
  FitChecks checks{.log_sum = 20.0, .log_square_sum = 30.0f};
  const LogNormal l = lognormal_comparison(checks, b->fit, b->blocks, 20, 20);
  EXPECT_GT(l.deviation, 0.0f);
  EXPECT_FALSE(l.rejected);
  EXPECT_EQ(l.w, 0.0f);
}

}  // namespace
}  // namespace estimation
