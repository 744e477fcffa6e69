// weibayes: T and the bounds are computed on the scale of the largest time
// X, T = X^beta * sum count * (x / X)^beta, so that no power leaves the
// double range before the root is taken.
#include "analysis/estimation/weibayes.h"

#include <algorithm>
#include <cmath>

namespace estimation {
namespace {

// offset + exp(y) when that is a finite double.
std::optional<double> above_offset(double offset, double y) {
  const double v = offset + std::exp(y);
  if (std::isfinite(v) && std::exp(y) > 0.0) return v;
  return std::nullopt;
}

}  // namespace

Weibayes weibayes(std::span<const LifeEntry> entries, double offset, double shape, const reliability::Level& level,
                  std::span<const double> b_percents) {
  Weibayes out;
  out.b_lo.resize(b_percents.size());
  if (!(shape > 0.0) || !std::isfinite(shape) || !usable(entries)) return out;
  double r = 0.0;
  double largest = 0.0;
  for (const LifeEntry& e : entries) {
    if (e.count == 0.0) continue;
    if (e.failed()) r += e.count;
    largest = std::max(largest, e.time - offset);
  }
  if (!(largest > 0.0)) return out;
  const double log_scale = std::log(largest);
  double sum = 0.0;  // T / X^beta
  for (const LifeEntry& e : entries) {
    const double x = e.time - offset;
    if (x > 0.0 && e.count > 0.0) sum += e.count * std::exp(shape * (std::log(x) - log_scale));
  }
  const double log_t = shape * log_scale + std::log(sum);

  if (r > 0.0) out.eta = above_offset(0.0, (log_t - std::log(r)) / shape);
  // chi-square with 2 degrees of freedom has the quantile -2 ln(1 - C), so
  // the zero-failure bound is the general one at r = 0.
  const double chi2 = level.chi_square(2.0 * r + 2.0);
  const double log_eta_lo = (log_t + std::log(2.0 / chi2)) / shape;
  out.eta_lo = above_offset(0.0, log_eta_lo);
  for (std::size_t i = 0; i < b_percents.size(); ++i) {
    const double p = b_percents[i] / 100.0;
    if (!(p > 0.0 && p < 1.0)) continue;
    out.b_lo[i] = above_offset(offset, log_eta_lo + std::log(-std::log1p(-p)) / shape);
  }
  return out;
}

}  // namespace estimation
