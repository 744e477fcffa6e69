// Gamma function and the mean, mode and spread of a Weibull distribution
// with shape beta, characteristic life eta and offset t0. Single precision.
#pragma once

namespace estimation {

// Gamma(x) by downward or upward recursion into [1, 2] and a seventh-
// degree polynomial there (accurate to about one part in a million). An
// argument above 34.5 gives 1.0E38; zero, a negative integer or an argument
// within 1.0E-6 above one gives 1.0.
float gammafn(float x);

// Mean eta * Gamma(1 + 1/beta) + t0.
float weibullmean(float eta, float beta, float t0);

// Mode eta * ((beta - 1)/beta)^(1/beta) + t0 for beta > 1, else t0.
float weibullmode(float eta, float beta, float t0);

struct RegressionStatistics {
  float mean = 0.0f;
  float mode = 0.0f;
  float standard_deviation = 0.0f;
  float variation = 0.0f;  // standard deviation / mean (the mean includes the offset)
};

// All four statistics of a fitted distribution. When rounding of the gamma
// values makes the variance negative (only for very large shapes, where the
// spread is below what single precision resolves), the deviation is 0.
RegressionStatistics regression_statistics(float eta, float beta, float t0);

}  // namespace estimation
