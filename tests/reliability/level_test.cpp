// The confidence level: which values are levels, and the critical values
// each bound takes from it against quantiles computed to 30 digits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "reliability/level.h"

namespace reliability {
namespace {

TEST(Level, TheTwoSidedLevelIsAtLeastAHalfAndBelowOne) {
  const double below_one = std::nextafter(1.0, 0.0);
  for (const double c : {0.5, 0.9, 0.999999, std::nextafter(below_one, 0.0)}) EXPECT_TRUE(Level::of(c)) << c;
  // The largest double below 1 has (1 + C) / 2 = 1, an infinite normal
  // quantile (Boost.Math throws there): was accepted by --confidence.
  for (const double c : {std::nextafter(0.5, 0.0), 0.0, -0.9, below_one, 1.0, 1.5,
                         std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(Level::of(c)) << c;
  EXPECT_TRUE(std::isfinite(Level::of(std::nextafter(below_one, 0.0))->z()));
  EXPECT_EQ(Level().confidence(), 0.90);
  EXPECT_EQ(Level::of(0.95)->confidence(), 0.95);
}

TEST(Level, CriticalValuesAgreeWithReferenceQuantiles) {
  struct Case {
    double c;
    double z;       // qnorm((1 + c) / 2)
    double chi1;    // qchisq(c, 1)
    double chi6;    // qchisq(c, 6): Weibayes with r = 2
  };
  const Case cases[] = {
      {0.90, 1.644853626951472, 2.705543454095416, 10.64464067566842},
      {0.95, 1.959963984540054, 3.841458820694124, 12.59158724374398},
      {0.50, 0.6744897501960817, 0.4549364231195728, 5.348120627447121},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.c);
    const Level l = *Level::of(k.c);
    EXPECT_NEAR(l.z(), k.z, 1e-14 * k.z);
    EXPECT_NEAR(l.chi_square(), k.chi1, 1e-13 * k.chi1);
    EXPECT_NEAR(l.chi_square(1.0), k.chi1, 1e-13 * k.chi1);
    EXPECT_NEAR(l.chi_square(6.0), k.chi6, 1e-13 * k.chi6);
  }
  // The default is the level 0.90 itself.
  EXPECT_EQ(Level().z(), Level::of(0.90)->z());
  EXPECT_EQ(Level().chi_square(), Level::of(0.90)->chi_square());
}

}  // namespace
}  // namespace reliability
