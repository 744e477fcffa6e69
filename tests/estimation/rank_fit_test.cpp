// Ranks, plotting positions and the regression fit with its offset search.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/estimation/fixture.h"

namespace estimation {
namespace {

using testing::data_set;
using testing::Entries;
using testing::on_weibull_curve;
using testing::regress;

// Plotting positions are compared to the five decimals the worked examples give.
constexpr float kFiveDecimals = 5e-6f;

TEST(RankPass, FiveEntriesWithOneSuspension) {
  struct Case {
    bool midpoint;
    float expected[4];
  };
  // Adjusted ranks 1, 2.25, 3.5, 4.75 (the suspension at 20 raises the
  // increment from 1 to 1.25); median ranks, then mid-point ranks.
  const Case cases[] = {{false, {0.12963f, 0.36111f, 0.59259f, 0.82407f}},
                        {true, {0.1f, 0.35f, 0.6f, 0.85f}}};
  for (const Case& c : cases) {
    const Ranks r = rank_pass(data_set({.times = {10, -20, 30, 40, 50}, .n = 5, .midpoint = c.midpoint}));
    const RankTotals& t = r.totals;
    EXPECT_EQ(t.npts, 4);
    EXPECT_EQ(t.nf, 4);
    EXPECT_FLOAT_EQ(t.ave, 32.5f);
    const float times[] = {10, 30, 40, 50};
    ASSERT_EQ(r.time.size(), 4u);
    for (std::size_t j = 0; j < 4; ++j) {
      const float f = c.expected[j];
      EXPECT_NEAR(r.position[j], f, kFiveDecimals) << "block " << j;
      EXPECT_NEAR(r.prob[j], std::log(std::log(1.0 / (1.0 - f))), 2e-5) << "block " << j;
      EXPECT_EQ(r.time[j], times[j]);  // the failures alone, past the suspension
    }
  }
}

TEST(RankPass, CountsAndSurvivorsBeyondTheLastEntry) {
  // A block of three raises the rank by 3: its position is the third failure's.
  const Ranks r = rank_pass(data_set({.times = {10, 20, 30}, .counts = {1, 3, 1}, .n = 5}));
  const RankTotals& t = r.totals;
  EXPECT_EQ(t.npts, 3);
  EXPECT_EQ(t.nf, 5);
  EXPECT_FLOAT_EQ(t.ave, 20.0f);
  EXPECT_NEAR(r.position[1], (4 - 0.3) / 5.4, kFiveDecimals);
  EXPECT_EQ(r.count[1], 3.0f);

  // A suspension after the last failure changes nothing: N = 4 already
  // counts the fourth item as a survivor.
  const Ranks with = rank_pass(data_set({.times = {10, 30, 40, -50}, .counts = {1, 1, 1, 1}, .n = 4}));
  const Ranks without = rank_pass(data_set({.times = {10, 30, 40}, .counts = {1, 1, 1}, .n = 4}));
  EXPECT_EQ(with.position, without.position);
}

TEST(Fit, RecoversTheCurveTheFifteenFailuresLieOn) {
  // Shape 2, life 100, offset 50: the search finds the offset; the line
  // fitted on the last pass's columns (it converged) is the curve.
  const auto r3 = regress(Entries{.times = on_weibull_curve(2.0, 100.0, 50.0), .model = 3}).fit;
  EXPECT_NEAR(r3.offset, 50.0f, 5e-4f);  // OFFSET 50.000
  EXPECT_NEAR(r3.shape(), 2.0f, 5e-5f);     // BETA 2.0000
  EXPECT_NEAR(r3.char_life(), 100.0f, 5e-3f);    // CHAR LIFE 100.00
  EXPECT_GT(r3.corr, 0.9995f);           // CORR COEFF 1.000
  EXPECT_FALSE(r3.outcome.rebuilt);

  // Model 2 keeps offset 0 and fits a steeper, longer-lived line.
  const auto r2 = regress(Entries{.times = on_weibull_curve(2.0, 100.0, 50.0), .model = 2}).fit;
  EXPECT_EQ(r2.offset, 0.0f);
  EXPECT_NEAR(r2.shape(), 3.51f, 0.005f);
  EXPECT_NEAR(r2.char_life(), 152.9f, 0.05f);
  EXPECT_EQ(r2.outcome.passes, 1);
}

TEST(Fit, UpwardBendNeedsTheNegativeOffsetPermission) {
  // Shape 1.5, life 100, offset -5: at offset 0 the points bend upward.
  const auto times = on_weibull_curve(1.5, 100.0, -5.0);
  const auto r = regress(Entries{.times = times}).fit;
  EXPECT_EQ(r.outcome.end, SearchEnd::bends_upward);
  EXPECT_EQ(r.outcome.passes, 1);
  EXPECT_EQ(r.offset, 0.0f);
  EXPECT_NEAR(r.shape(), 1.31f, 0.005f);

  const auto rn = regress(Entries{.times = times, .allow_negative = true}).fit;
  EXPECT_NEAR(rn.offset, -5.0f, 5e-4f);
  EXPECT_NEAR(rn.shape(), 1.5f, 5e-4f);
}

TEST(Fit, StraightPointsKeepTheInitialOffset) {
  const auto r = regress(Entries{.times = on_weibull_curve(2.0, 100.0, 20.0), .offset = 20.0f}).fit;
  EXPECT_EQ(r.outcome.end, SearchEnd::flat);
  EXPECT_EQ(r.outcome.passes, 1);
  EXPECT_EQ(r.offset, 20.0f);
  EXPECT_NEAR(r.shape(), 2.0f, 1e-4f);
}

// The straight line reported with an offset must be the line fitted at that
// offset. Where the search stops without converging, the final offset is not
// the one the design matrix was built at; the line is then refitted on
// columns rebuilt at the final offset (it used to be fitted at the last
// pass's offset while another one was printed).
TEST(Fit, LineBelongsToTheReportedOffset) {
  struct Case {
    const char* what;
    Entries entries;
    SearchEnd end;
    float offset;
  };
  const Case cases[] = {
      {"reset to 0 after a first pass at a non-zero initial offset",
       {.times = on_weibull_curve(1.5, 100.0, -5.0), .offset = 2.0f}, SearchEnd::bends_upward, 0.0f},
      {"last secant step at the pass limit, pulled back to 0.998 t(1)",
       {.times = {69, 72, 122, 145}}, SearchEnd::pass_limit, 0.998f * 69.0f},
      {"negative offset reset to 0", {.times = {34, 40, 189, 287}}, SearchEnd::flat, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = regress(c.entries).fit;
    EXPECT_EQ(r.outcome.end, c.end);
    EXPECT_TRUE(r.outcome.rebuilt);
    EXPECT_EQ(r.offset, c.offset);

    Entries fixed = c.entries;
    fixed.model = 2;
    fixed.offset = r.offset;
    const auto s = regress(fixed).fit;
    EXPECT_EQ(r.coef[0], s.coef[0]);
    EXPECT_EQ(r.coef[1], s.coef[1]);
    EXPECT_EQ(r.corr, s.corr);
  }
}

// Plain Pearson correlation of (ln t, Y), in double.
double pearson(const Ranks& ranks) {
  const auto n = static_cast<double>(ranks.time.size());
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (std::size_t i = 0; i < ranks.time.size(); ++i) {
    const double x = std::log(static_cast<double>(ranks.time[i]));
    const double y = ranks.prob[i];
    sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
  }
  return (sxy - sx * sy / n) / std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
}

TEST(Fit, CorrelationUsesTheIntegerRatioOfDegreesOfFreedom) {
  // Four or more points: q = 1, the plain correlation coefficient.
  const auto r4 = regress(Entries{.times = {12, 30, 41, 90}, .model = 2});
  EXPECT_NEAR(r4.fit.corr, pearson(r4.ranks), 2e-5);
  // Three points: q = 2, so rho^2 = 1 - 2 (1 - r^2).
  const auto r3 = regress(Entries{.times = {12, 30, 90}, .model = 2});
  const double p = pearson(r3.ranks);
  EXPECT_NEAR(r3.fit.corr, std::sqrt(1.0 - 2.0 * (1.0 - p * p)), 2e-5);
}

}  // namespace
}  // namespace estimation
