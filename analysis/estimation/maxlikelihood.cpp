// maxlikelihood: secant iteration on the Weibull likelihood equation for
// the shape, then the characteristic life as the power mean of the entry
// values over the failures. Powers, sums and equation values in double; the
// shapes, the log table and the results in single precision.
#include "analysis/estimation/maxlikelihood.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace estimation {
namespace {

struct Sums {
  double s = 0.0;   // sum of ln|v| * w |v|^b
  double sw = 0.0;  // sum of w |v|^b
  bool usable() const { return std::isfinite(s) && std::isfinite(sw) && sw > 0.0; }
};

double power_term(float v, float b, float w) {
  return std::pow(static_cast<double>(std::fabs(v)), static_cast<double>(b)) * static_cast<double>(w);
}

double equation(const Sums& sums, double m, float b) { return sums.s / sums.sw - m - 1.0 / static_cast<double>(b); }

float clamp_to_float(double x) {
  if (!(x <= static_cast<double>(FLT_MAX))) return FLT_MAX;
  if (x < -static_cast<double>(FLT_MAX)) return -FLT_MAX;
  return static_cast<float>(x);
}

// (SW/NF)^(1/b), the characteristic life belonging to the sums at b.
float char_life(const Sums& sums, std::int32_t nf, float b) {
  return clamp_to_float(std::pow(sums.sw / static_cast<double>(nf), static_cast<double>(1.0f / b)));
}

// The entry values of one iteration with ln|v| of each, computed once and
// reused by every pass.
class Entries {
 public:
  explicit Entries(const LikelihoodInput& input)
      : times_(input.times), offset_(input.offset), count_(input.count), entries_(input.times.size()) {}

  // The first pass: the entry values, their log table and the sums at both
  // starting shapes.
  void first_sums(float beta1, float beta2, Sums& sums1, Sums& sums2) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const float v = value_above_offset(times_[i], offset_);
      const float log_v = v == 0.0f ? 0.0f : std::log(std::fabs(v));
      entries_[i] = {v, log_v};
      if (v == 0.0f) continue;
      const double t1 = power_term(v, beta1, count_[i]);
      const double t2 = power_term(v, beta2, count_[i]);
      sums1.s += static_cast<double>(log_v) * t1;
      sums2.s += static_cast<double>(log_v) * t2;
      sums1.sw += t1;
      sums2.sw += t2;
    }
  }

  // One pass over the entries for the shape b, logarithms from the table.
  Sums sums_at(float b) const {
    Sums sums;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      if (e.value == 0.0f) continue;  // at the offset: no logarithm, a power term of 0
      const double t = power_term(e.value, b, count_[i]);
      sums.s += static_cast<double>(e.log_value) * t;
      sums.sw += t;
    }
    return sums;
  }

  // The power mean with the values scaled by the largest one, for a shape
  // whose unscaled powers leave the double-precision range.
  float scaled_char_life(std::int32_t nf, float b) const {
    float largest = 0.0f;
    for (const Entry& e : entries_) largest = std::fmax(largest, std::fabs(e.value));
    if (largest == 0.0f) return 0.0f;
    double sw = 0.0;
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].value != 0.0f) sw += power_term(entries_[i].value / largest, b, count_[i]);
    return clamp_to_float(static_cast<double>(largest) *
                          std::pow(sw / static_cast<double>(nf), static_cast<double>(1.0f / b)));
  }

 private:
  std::span<const float> times_;
  float offset_;
  std::span<const float> count_;
  struct Entry {
    float value;      // the entry value above the offset
    float log_value;  // ln|value|, 0 for a value of 0
  };
  std::vector<Entry> entries_;
};

}  // namespace

LikelihoodOutcome maxlikelihood(const LikelihoodInput& input, int iteration_bound) {
  LikelihoodOutcome out;
  const float tolerance = 1.0e-5f;
  out.mean_ln = input.mean_log10 * std::log(10.0);
  const double m = out.mean_ln;
  const std::int32_t nf = input.nf;
  Entries entries(input);
  float beta1 = input.start_shape;
  float beta2 = (1.0f / static_cast<float>(nf) + 1.0f) * beta1;
  if (beta2 - beta1 < 1.0f) beta2 = beta1 + 0.01f;

  Sums sums1;
  Sums sums2;
  entries.first_sums(beta1, beta2, sums1, sums2);
  if (!sums1.usable()) {
    out.end = LikelihoodEnd::out_of_range;
    out.shape = beta1;
    out.char_life = entries.scaled_char_life(nf, beta1);
    return out;
  }
  if (!sums2.usable()) {
    out.end = LikelihoodEnd::out_of_range;
    out.shape = beta1;
    out.char_life = char_life(sums1, nf, beta1);
    return out;
  }

  double f1 = equation(sums1, m, beta1);
  // The shape with the smallest |F| so far: the result when the iteration
  // is cut off (the current shape may then lie anywhere, even at 0.01).
  float best_beta = beta1;
  Sums best_sums = sums1;
  double best_f = std::fabs(f1);
  for (;;) {
    const double f2 = equation(sums2, m, beta2);
    if (f2 == f1) {
      out.end = LikelihoodEnd::equal_values;
      break;
    }
    if (std::fabs(f2) <= static_cast<double>(tolerance)) break;
    if (std::fabs(f2) < best_f) {
      best_beta = beta2;
      best_sums = sums2;
      best_f = std::fabs(f2);
    }
    if (out.iterations >= iteration_bound) {
      out.end = LikelihoodEnd::iteration_limit;
      break;
    }
    const float saved = beta2;
    beta2 = clamp_to_float(static_cast<double>(beta1) -
                           static_cast<double>(beta2 - beta1) * f1 / (f2 - f1));
    if (beta2 < 0.01f) beta2 = 0.01f;
    beta1 = saved;
    f1 = f2;
    ++out.iterations;
    const Sums next = entries.sums_at(beta2);
    if (!next.usable()) {
      out.end = LikelihoodEnd::out_of_range;
      break;
    }
    sums2 = next;
  }
  if (out.end == LikelihoodEnd::iteration_limit || out.end == LikelihoodEnd::out_of_range) {
    beta2 = best_beta;
    sums2 = best_sums;
  }
  out.shape = beta2;
  out.char_life = char_life(sums2, nf, beta2);
  return out;
}

// The 90% bounds on the likelihood estimates come from their large-sample
// spread: sqrt(n) * ln(shape estimate) has a standard deviation of about
// 0.78, and sqrt(n) * shape * ln(life estimate) one of about 1.05. Each is
// multiplied by 1.645, the standard normal quantile that leaves 5% in each
// tail, so that the bounds hold 90% between them.
constexpr float kShapeBoundFactor = 1.2831f;  // 1.645 x 0.78
constexpr float kLifeBoundFactor = 1.72725f;  // 1.645 x 1.05

LikelihoodBounds likelihood_bounds(std::int32_t npts, float beta) {
  const float root = std::sqrt(static_cast<float>(npts));
  return {std::exp(kShapeBoundFactor / root), std::exp(kLifeBoundFactor / (root * beta))};
}

}  // namespace estimation
