// Gamma function (polynomial approximation on [1, 2]) and the Weibull mean,
// mode, standard deviation and coefficient of variation.
#include "analysis/estimation/statistics.h"

#include <array>
#include <cmath>

namespace estimation {
namespace {

// Gamma(1 + y) for 0 <= y <= 1 as 1 + k1 y + ... + k7 y^7: a polynomial fitted
// to the gamma function over [1, 2], good to about one part in a million.
// Its value is exactly 1 at y = 0 and, in single precision, at y = 1, so the
// recursion gives whole factorials exactly.
constexpr std::array<float, 7> kGammaPolynomial = {-0.5771017f, 0.9858540f, -0.8764218f, 0.8328212f,
                                                   -0.5684729f, 0.2548205f, -0.0514993f};

}  // namespace

float gammafn(float x) {
  if (x > 34.5f) return 1.0e38f;
  float z = x;
  const float eps = 1.0e-6f;
  float g = 1.0f;
  if (z > 2.0f) {
    while (z > 2.0f) {
      z = z - 1.0f;
      g = g * z;
    }
  } else if (z == 1.0f) {
    return g;
  } else if (!(z > 1.0f)) {
    if (z <= eps) {
      // Zero, a negative integer or just above one: the recursion below
      // would divide by zero. (trunc is the conversion to an integer and
      // back, without its overflow for very large magnitudes.)
      const float d = std::trunc(z) - z;
      if (d == 0.0f || 1.0f - (d + eps) <= 0.0f) return g;
    }
    while (z <= 1.0f) {
      g = g / z;
      z = z + 1.0f;
    }
  }
  const float y = z - 1.0f;
  const auto& k = kGammaPolynomial;
  const float p = 1.0f + y * (k[0] + y * (k[1] + y * (k[2] + y * (k[3] + y * (k[4] + y * (k[5] + y * k[6]))))));
  return g * p;
}

float weibullmean(float eta, float beta, float t0) {
  const float a = 1.0f / beta + 1.0f;
  return eta * gammafn(a) + t0;
}

float weibullmode(float eta, float beta, float t0) {
  if (beta > 1.0f) return eta * std::pow((beta - 1.0f) / beta, 1.0f / beta) + t0;
  return t0;
}

RegressionStatistics regression_statistics(float eta, float beta, float t0) {
  RegressionStatistics s;
  s.mean = weibullmean(eta, beta, t0);
  s.mode = weibullmode(eta, beta, t0);
  const float a1 = 1.0f / beta + 1.0f;
  const float g1 = gammafn(a1);
  const float q = g1 * g1;
  const float a2 = 2.0f / beta + 1.0f;
  const float g2 = gammafn(a2);
  float v = g2 - q;
  // Rounding below 0 at a very large shape: the spread is below single
  // precision. Where g2 is only the cap 1.0E38 of gammafn (a small shape)
  // and q lies above it, the variance has no value and stays undefined.
  if (v < 0.0f && !(a2 > 34.5f)) v = 0.0f;
  const float variance = eta * eta * v;
  s.standard_deviation = std::sqrt(variance);
  s.variation = s.standard_deviation / s.mean;
  return s;
}

}  // namespace estimation
