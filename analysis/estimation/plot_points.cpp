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

PointStep per_point_step(const FittedLine& line, float x, float position) {
  const float u = x / line.eta;
  float r = std::exp(-std::pow(u, line.beta));
  const float d = std::fabs(position + r - 1.0f);
  // Fitted density. A reliability that underflowed to 0 gives density 0
  // (the power u^(beta-1) may have overflowed at the same point).
  if (r != 0.0f) r = r * line.beta / line.eta * std::pow(u, line.beta - 1.0f);
  return {d, r};
}

PlotPoints plot_point_pass(const FittedLine& line, const Ranks& ranks) {
  PlotPoints points;
  FitChecks& checks = points.checks;
  const std::size_t npts = ranks.time.size();
  points.x.resize(npts);
  points.log_x.resize(npts);
  points.density.resize(npts);
  for (std::size_t j = 0; j < npts; ++j) {
    const float x = ranks.time[j] - line.offset;
    const float log_x = std::log10(x);
    const float c = ranks.count[j];
    checks.log_sum += static_cast<double>(log_x * c);
    checks.log_square_sum += log_x * log_x * c;
    const PointStep step = per_point_step(line, x, ranks.position[j]);
    if (step.deviation > checks.dmax) {
      checks.dmax = step.deviation;
      checks.outlier = static_cast<std::int32_t>(j + 1);
    }
    points.x[j] = x;
    points.log_x[j] = log_x;
    points.density[j] = step.density;
  }
  return points;
}

}  // namespace estimation
