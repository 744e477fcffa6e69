// Gamma function and the Weibull mean, mode and spread.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/estimation/statistics.h"

namespace estimation {
namespace {

TEST(Gamma, IntegerArgumentsAreExactFactorials) {
  float factorial = 1.0f;
  for (int n = 1; n <= 13; ++n) {
    EXPECT_EQ(gammafn(static_cast<float>(n)), factorial) << "Gamma(" << n << ")";
    factorial *= static_cast<float>(n);
  }
}

TEST(Gamma, PolynomialValuesAndLimits) {
  struct Case {
    float x, expected, tolerance;
  };
  const Case cases[] = {
      {0.5f, 1.77245f, 1e-5f},       // recursion up from below 1
      {1.5f, 0.886226f, 1e-6f},      // polynomial alone (true value 0.886227)
      {-0.5f, -3.54491f, 2e-5f},     // negative non-integer: two upward steps
      {34.5f, 5.0446e37f, 0.0005e37f},  // the largest argument still computed
      {34.6f, 1.0e38f, 0.0f},        // above 34.5: 1.0E38
      {0.0f, 1.0f, 0.0f},            // zero: no division by zero
      {-3.0f, 1.0f, 0.0f},           // negative integer
      {-3.0f + 5e-7f, 1.0f, 0.0f},   // within 1.0E-6 above a negative integer
  };
  for (const Case& c : cases) EXPECT_NEAR(gammafn(c.x), c.expected, c.tolerance) << "Gamma(" << c.x << ")";
}

TEST(WeibullStatistics, MeanModeAndSpread) {
  // Shape 1 is the exponential: mean life + offset, mode at the offset.
  EXPECT_FLOAT_EQ(weibullmean(200.0f, 1.0f, 10.0f), 210.0f);
  EXPECT_EQ(weibullmode(200.0f, 1.0f, 10.0f), 10.0f);
  EXPECT_EQ(weibullmode(200.0f, 0.7f, 10.0f), 10.0f);
  const float just_above = weibullmode(200.0f, 1.001f, 10.0f);
  EXPECT_GT(just_above, 10.0f);
  EXPECT_LT(just_above, 10.5f);  // 10 + 200 * (0.001/1.001)^(1/1.001), about 10.2

  // Shape 0.5: Gamma(3) = 2 and Gamma(5) = 24, so the mean is 2 eta + t0
  // and the deviation sqrt(24 - 4) eta.
  const RegressionStatistics s = regression_statistics(100.0f, 0.5f, 5.0f);
  EXPECT_FLOAT_EQ(s.mean, 205.0f);
  EXPECT_FLOAT_EQ(s.standard_deviation, std::sqrt(20.0f) * 100.0f);
  EXPECT_FLOAT_EQ(s.variation, s.standard_deviation / 205.0f);  // against the mean with the offset

  // Without an offset the coefficient of variation does not depend on eta.
  EXPECT_FLOAT_EQ(regression_statistics(10.0f, 2.5f, 0.0f).variation,
                  regression_statistics(1000.0f, 2.5f, 0.0f).variation);
}

TEST(WeibullStatistics, VeryLargeShapeGivesNoNegativeVariance) {
  // Gamma(1 + 2/beta) - Gamma(1 + 1/beta)^2 rounds to -5.96E-08 at
  // 4565.61475 (was NaN); 1.0E5 rounds to 0.
  for (float beta : {4565.61475f, 1.0e5f}) {
    const RegressionStatistics s = regression_statistics(100.0f, beta, 0.0f);
    EXPECT_TRUE(std::isfinite(s.standard_deviation)) << beta;
    EXPECT_GE(s.standard_deviation, 0.0f) << beta;
  }
}

TEST(WeibullStatistics, SmallShapeAboveTheGammaCapHasNoDeviation) {
  // Shape 0.0427: g2 is the cap 1.0E38 while g1 squared overflows, so the
  // variance has no value and the data set is reported as out of range
  // (was a standard deviation of 0).
  const RegressionStatistics s = regression_statistics(1.8425e11f, 0.0427f, 0.0f);
  EXPECT_FALSE(std::isfinite(s.standard_deviation));
}

}  // namespace
}  // namespace estimation
