// KS bound, plot-point pass and the per-point steps of the checks.
#include "analysis/estimation/plot_points.h"

#include <cmath>

namespace estimation {

namespace {

// Half-width of the 90% Kolmogorov-Smirnov band for n failure blocks, as a
// curve in n fitted to the 90% critical distances between the plotting
// positions and a Weibull line fitted to the same points:
// kKsScale * kKsBase^(1/n) * n^kKsPower, falling nearly as 1/sqrt(n).
constexpr float kKsScale = 0.7177f;
constexpr float kKsBase = 2.0655f;
constexpr float kKsPower = -0.492f;

}  // namespace

float ks_bound(std::int32_t npts) {
  const float n = static_cast<float>(npts);
  return kKsScale * std::pow(kKsBase, 1.0f / n) * std::pow(n, kKsPower);
}

void per_point_step(const FittedLine& line, const FitData& fit, FailureBlocks& blocks, int i,
                    FitChecks& checks) {
  const float log_x = blocks.log_x[i];
  const float c = blocks.count[i];
  checks.log_sum += static_cast<double>(log_x * c);
  checks.log_square_sum += log_x * log_x * c;
  const float u = fit.time[i] / line.eta;
  float r = std::exp(-std::pow(u, line.beta));
  const float d = std::fabs(blocks.position[i] + r - 1.0f);
  // Fitted density. A reliability that underflowed to 0 gives density 0
  // (the power u^(beta-1) may have overflowed at the same point).
  if (r != 0.0f) r = r * line.beta / line.eta * std::pow(u, line.beta - 1.0f);
  blocks.r[i] = r;
  if (d > checks.dmax) {
    checks.dmax = d;
    checks.outlier = i;
  }
}

void plot_point_pass(const FittedLine& line, FitData& fit, FailureBlocks& blocks,
                     EstimationBlock& est, FitChecks& checks, PlotRowSink& sink) {
  const float t0 = line.offset;
  checks = FitChecks{};
  for (int i = 1; i <= est.nl; ++i) {
    const float v = est.value[i];
    est.value[i] = v > 0.0f ? v - t0 : v + t0;
    if (i > line.npts) continue;
    fit.time[i] = fit.time[i] - t0;
    blocks.log_x[i] = std::log10(fit.time[i]);
    per_point_step(line, fit, blocks, i, checks);
    sink.row(fit.time[i], blocks.position[i], blocks.log_x[i], fit.prob[i]);
  }
}

}  // namespace estimation
