// quantile_bounds: the Fisher bounds on a Weibull quantile, the time t_p by
// which a fraction p of the items has failed, by the delta method on its
// logarithm (Meeker and Escobar, 8.4.2): ln t_p = ln eta + k / beta with
// k = ln(-ln(1 - p)), whose gradient in (ln beta, ln eta) is (-k / beta, 1),
// so se(ln t_p) comes from the covariance of ln beta and ln eta at the
// maximum of the likelihood, and the bounds are ln t_p -+ z se(ln t_p).
// velmora's B-lives and ZOLVA's confidence bands both take them from here.
#pragma once

#include <optional>

namespace reliability {

// The covariance matrix of (ln beta, ln eta): the inverse of the observed
// information at the maximum.
struct LogCovariance {
  double bb = 0.0;  // var(ln beta)
  double be = 0.0;  // cov(ln beta, ln eta)
  double ee = 0.0;  // var(ln eta)

  // From the standard errors of ln beta and ln eta and their correlation,
  // as the results table gives them.
  static LogCovariance of_errors(double se_log_beta, double se_log_eta, double correlation);
};

// ln t_p and its bounds, times less the offset, in whatever scale eta is
// given in.
struct LogQuantile {
  double centre = 0.0;              // ln t_p
  std::optional<double> low, high;  // ln t_p -+ z se; none when se is not finite
};

// At the probability coordinate k = ln(-ln(1 - p)), from ln eta, beta, the
// covariance and z, the normal quantile at (1 + C) / 2.
LogQuantile log_quantile_bounds(double log_eta, double beta, const LogCovariance& v, double k, double z);

}  // namespace reliability
