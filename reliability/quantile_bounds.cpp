// The delta-method bounds on ln t_p of a Weibull fit.
#include "reliability/quantile_bounds.h"

#include <cmath>

namespace reliability {

LogCovariance LogCovariance::of_errors(double se_log_beta, double se_log_eta, double correlation) {
  return {se_log_beta * se_log_beta, correlation * se_log_beta * se_log_eta, se_log_eta * se_log_eta};
}

LogQuantile log_quantile_bounds(double log_eta, double beta, const LogCovariance& v, double k, double z) {
  LogQuantile q;
  q.centre = log_eta + k / beta;
  const double g = -k / beta;  // d ln t_p / d ln beta; d ln t_p / d ln eta = 1
  const double se = std::sqrt(g * g * v.bb + 2.0 * g * v.be + v.ee);
  if (!std::isfinite(se)) return q;  // a variance below 0 (NaN) or infinite
  q.low = q.centre - z * se;
  q.high = q.centre + z * se;
  return q;
}

}  // namespace reliability
