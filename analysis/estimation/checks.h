// The two goodness-of-fit decisions after the plot-point pass: the
// Kolmogorov-Smirnov outlier check and the comparison with a log-normal
// distribution of the same failure times.
#pragma once

#include <cstdint>

#include "analysis/estimation/rank.h"
#include "analysis/estimation/plot_points.h"

namespace estimation {

struct Outlier {
  bool found = false;     // the largest deviation exceeds the KS bound
  std::int32_t index = 0; // failure block, counted in ascending time order
  float x = 0.0f;         // its time above the offset
  float x_read = 0.0f;    // its time as read, (t - t0) + t0 in single precision
  float position = 0.0f;  // its plotting position
  float dmax = 0.0f;      // the deviation
};

// Reports the failure block of the largest deviation when that deviation
// is strictly above the bound.
Outlier outlier_check(const PlotPoints& points, const Ranks& ranks, float bound, float offset);

struct LogNormal {
  double mean_log = 0.0;   // mean log10 of the failure times (the likelihood starts from it)
  float mean = 0.0f;       // its single-precision copy, as reported
  float deviation = 0.0f;  // standard deviation of the log10 failure times
  float w = 0.0f;          // test value: log-normal density against the fitted Weibull
  float wa = 0.0f;         // critical value for NPTS failure blocks
  bool rejected = false;   // W > Wa: the Weibull fit is rejected in favour of the log-normal
};

// Critical value Wa of the log-normal comparison for n failure blocks.
float lognormal_critical(std::int32_t npts);

// Log standard deviation and log mean, then for more than three failure
// blocks the likelihood product of the fitted densities and the test value
// W. A product that underflows to 0 or overflows, or a log deviation of 0,
// gives no comparison (W = 0).
LogNormal lognormal_comparison(const PlotPoints& points, const Ranks& ranks);

}  // namespace estimation
