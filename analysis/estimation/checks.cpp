// Outlier decision and log-normal comparison.
#include "analysis/estimation/checks.h"

#include <cfloat>
#include <cmath>

namespace estimation {

Outlier outlier_check(const PlotPoints& points, const Ranks& ranks, float bound, float offset) {
  const FitChecks& checks = points.checks;
  Outlier o;
  if (!(checks.dmax > bound) || checks.outlier < 1) return o;
  o.found = true;
  o.index = checks.outlier;
  const auto at = static_cast<std::size_t>(o.index - 1);
  o.x = points.x[at];
  o.x_read = o.x + offset;
  o.position = ranks.position[at];
  o.dmax = checks.dmax;
  return o;
}

namespace {

// Critical value Wa of the log-normal comparison at 90% confidence, as a
// curve in the number of failure blocks n fitted to the critical values of
// the test value W: Wa = kWaGrowth^n * n^kWaPower * kWaScale.
constexpr float kWaGrowth = 1.0004f;
constexpr float kWaPower = -0.0624f;
constexpr float kWaScale = 1.245f;

// The standard normal density one standard deviation from the mean,
// e^(-1/2) / sqrt(2 pi): the numerator of W, a log-normal density.
constexpr float kNormalDensityAtOne = 0.24197f;

// ln 10, which turns the standard deviation of decimal logarithms into that
// of natural logarithms.
constexpr double kLn10 = 2.302585;

}  // namespace

float lognormal_critical(std::int32_t npts) {
  const float n = static_cast<float>(npts);
  return std::pow(kWaGrowth, n) * std::pow(n, kWaPower) * kWaScale;
}

LogNormal lognormal_comparison(const PlotPoints& points, const Ranks& ranks) {
  const FitChecks& checks = points.checks;
  const std::int32_t npts = ranks.totals.npts;
  const std::int32_t nf = ranks.totals.nf;
  LogNormal ln;
  const float f = static_cast<float>(nf);
  // Variance of the log10 times; rounding can take it just below 0 when all
  // logarithms are nearly equal, and then the deviation is 0.
  const double variance = (static_cast<double>(f * checks.log_square_sum) - checks.log_sum * checks.log_sum) /
                          static_cast<double>((f - 1.0f) * f);
  ln.deviation = variance > 0.0 ? static_cast<float>(std::sqrt(variance)) : 0.0f;
  ln.mean_log = checks.log_sum / static_cast<double>(nf);
  ln.mean = static_cast<float>(ln.mean_log);
  if (npts <= 3) return ln;

  double product = 1.0;
  for (auto i = static_cast<std::size_t>(npts); i-- > 0;)
    product = static_cast<double>(points.x[i] * points.density[i] * ranks.count[i]) * product;
  if (!(product > 0.0) || !std::isfinite(product) || ln.deviation == 0.0f) return ln;

  const double exponent = static_cast<double>(1.0f / f);
  const double w = static_cast<double>(kNormalDensityAtOne) /
                   (std::pow(product, exponent) * static_cast<double>(ln.deviation) * kLn10);
  if (!std::isfinite(w) || w > static_cast<double>(FLT_MAX)) return ln;
  ln.w = static_cast<float>(w);
  ln.wa = lognormal_critical(npts);
  ln.rejected = ln.w > ln.wa;
  return ln;
}

}  // namespace estimation
