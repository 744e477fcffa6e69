// The 90% bound on the fitted Weibull line and the plot-point pass: the
// offset is removed from the stored times, each failure block gets its
// LOG(X), the goodness-of-fit sums run, and one plot row goes to the sink.
#pragma once

#include <cstdint>

#include "analysis/estimation/blocks.h"

namespace estimation {

// Half-width of the 90% Kolmogorov-Smirnov band on the fitted line for n
// failure blocks (the curve in plot_points.cpp). Also the critical value of
// the outlier check.
float ks_bound(std::int32_t npts);

// Receives the rows of the plot-point table, in ascending time order.
class PlotRowSink {
 public:
  virtual void row(float x, float position, float log_x, float y) = 0;

 protected:
  ~PlotRowSink() = default;
};

// Sums and extremes gathered by the per-point steps of the goodness-of-fit
// checks during the plot-point pass.
struct FitChecks {
  double log_sum = 0.0;        // sum of count * LOG(X); the log mean after the log-normal step
  float log_square_sum = 0.0f; // sum of count * LOG(X)^2
  float dmax = 0.0f;           // largest |F - (1 - R)| over the failure blocks
  std::int32_t outlier = 0;    // failure block of dmax; 0 while every deviation is 0
};

// The fitted line the pass measures the points against.
struct FittedLine {
  std::int32_t npts = 0;
  float beta = 0.0f;
  float eta = 0.0f;
  float offset = 0.0f;
};

// One goodness-of-fit step for failure block i (LOG(X) already stored):
// log sums, fitted reliability, deviation from the plotting position and
// the fitted density, which replaces the reliability in blocks.r.
void per_point_step(const FittedLine& line, const FitData& fit, FailureBlocks& blocks, int i,
                    FitChecks& checks);

// The pass over all NL entries: removes the offset from every signed time
// copy in the estimation block (a suspended entry keeps its sign) and from
// the failure times 1..NPTS of the fit data block, and for each failure
// block stores LOG(X), runs the per-point step and hands its row to the sink.
// A copy that is not above 0 (a suspension, or a failure at time 0) becomes
// copy + t0, also when that takes a suspension before the offset above 0.
void plot_point_pass(const FittedLine& line, FitData& fit, FailureBlocks& blocks,
                     EstimationBlock& est, FitChecks& checks, PlotRowSink& sink);

}  // namespace estimation
