// maxlikelihood: maximum-likelihood shape and characteristic life of a
// two-parameter Weibull distribution (times above the offset), with
// suspended entries, by a secant iteration on the likelihood equation
//   F(b) = sum(w x^b ln x) / sum(w x^b) - m - 1/b = 0
// (sums over all entries, m the mean ln of the failures), started from the
// regression shape.
#pragma once

#include <cstdint>
#include <span>

namespace estimation {

enum class LikelihoodEnd : unsigned char {
  converged,        // |F| within the tolerance
  equal_values,     // two successive equation values equal: no secant step possible
  iteration_limit,  // the bound on the secant steps reached without convergence
  out_of_range,     // powers |v|^b overflowed (or all underflowed) in double precision
};

// Secant steps allowed before the iteration counts as failed: the bound the
// analysis uses. A start far above the root (a regression shape three or
// four times the likelihood shape) first drops to the 0.01 floor and then
// creeps back, which can take a few hundred steps; converging data sets need
// fewer than ten.
inline constexpr int kLikelihoodIterations = 1000;

// What the iteration takes: every entry and the offset, the failures' mean
// log10 and the regression shape to start from.
struct LikelihoodInput {
  std::span<const float> times;  // signed entry times (negative: suspended)
  float offset = 0.0f;           // the offset the regression found
  std::span<const float> count;  // occurrence count of each entry
  std::int32_t nf = 0;           // failure count: occurrence counts of the failure blocks
  double mean_log10 = 0.0;       // mean log10 of the failure times
  float start_shape = 0.0f;      // the regression shape
};

struct LikelihoodOutcome {
  LikelihoodEnd end = LikelihoodEnd::converged;
  int iterations = 0;      // secant steps taken
  float shape = 0.0f;      // maximum-likelihood shape
  float char_life = 0.0f;  // maximum-likelihood characteristic life
  double mean_ln = 0.0;    // the mean natural log of the failures the equation used
  // Every end but converged makes the caller show the routine's failure line.
  bool failed() const { return end != LikelihoodEnd::converged; }
};

// The entry value the likelihood takes for a signed time: the time with the
// offset removed, a suspension keeping its sign. A time that is not above 0
// (a suspension, or a failure at time 0) becomes time + t0, also when that
// takes a suspension before the offset above 0.
inline float value_above_offset(float time, float offset) { return time > 0.0f ? time - offset : time + offset; }

// An entry value of 0, a suspension exactly at the offset, adds nothing and is
// skipped. At most `iteration_bound` secant steps are taken. When the
// iteration is cut off (bound reached, powers out of range) the results
// belong to the shape with the smallest |F| evaluated; after equal equation
// values they belong to the current shape.
LikelihoodOutcome maxlikelihood(const LikelihoodInput& input, int iteration_bound = kLikelihoodIterations);

// Bound factors of the 90% confidence bounds on the likelihood estimates.
struct LikelihoodBounds {
  float kb = 0.0f;  // shape:  beta / kb .. beta * kb
  float ke = 0.0f;  // life:   eta / ke .. eta * ke
};
LikelihoodBounds likelihood_bounds(std::int32_t npts, float beta);

}  // namespace estimation
