// The 90% bound on the fitted Weibull line and the plot-point pass: the
// offset is removed from the failure times, each failure block gets its
// LOG(X), and the goodness-of-fit sums run.
#pragma once

#include <cstdint>

#include <vector>

#include "analysis/estimation/rank.h"

namespace estimation {

// Half-width of the 90% Kolmogorov-Smirnov band on the fitted line for n
// failure blocks (the curve in plot_points.cpp). Also the critical value of
// the outlier check.
float ks_bound(std::int32_t npts);

// Sums and extremes gathered by the per-point steps of the goodness-of-fit
// checks during the plot-point pass.
struct FitChecks {
  double log_sum = 0.0;        // sum of count * LOG(X)
  float log_square_sum = 0.0f; // sum of count * LOG(X)^2
  float dmax = 0.0f;           // largest |F - (1 - R)| over the failure blocks
  std::int32_t outlier = 0;    // failure block of dmax, counted from 1; 0 while every deviation is 0
};

// The fitted line the pass measures the points against.
struct FittedLine {
  float beta = 0.0f;
  float eta = 0.0f;
  float offset = 0.0f;
};

// What one goodness-of-fit step gives for a failure block.
struct PointStep {
  float deviation = 0.0f;  // |F - (1 - R)|, R the fitted reliability
  float density = 0.0f;    // the fitted density
};

// The goodness-of-fit step for a failure block at time x above the offset
// with plotting position `position`.
PointStep per_point_step(const FittedLine& line, float x, float position);

// The plot points of the failure blocks, in ascending time order, and the
// sums of the checks over them.
struct PlotPoints {
  std::vector<float> x;        // time above the offset
  std::vector<float> log_x;    // LOG(X): log10 of x
  std::vector<float> density;  // fitted density at x
  FitChecks checks;
};

// The pass over the failure blocks: the offset removed from each failure
// time, its LOG(X), and the per-point step with its sums.
PlotPoints plot_point_pass(const FittedLine& line, const Ranks& ranks);

}  // namespace estimation
