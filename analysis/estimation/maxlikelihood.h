// maxlikelihood: maximum-likelihood shape and characteristic life of a
// two-parameter Weibull distribution (times above the offset), with
// suspended entries, by a secant iteration on the likelihood equation
//   F(b) = sum(w x^b ln x) / sum(w x^b) - m - 1/b = 0
// (sums over all entries, m the mean ln of the failures), started from the
// regression shape.
#pragma once

#include <cstdint>

#include "analysis/estimation/blocks.h"

namespace estimation {

// Working storage of maxlikelihood: ln|v| of every entry, computed once per
// call and reused by every iteration.
struct LikelihoodWorkspace {
  OneBased<float, kCapacity> log_value;
};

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

struct LikelihoodOutcome {
  LikelihoodEnd end = LikelihoodEnd::converged;
  int iterations = 0;  // secant steps taken
  // Every end but converged makes the caller show the routine's failure line.
  bool failed() const { return end != LikelihoodEnd::converged; }
};

// Reads the entry values (offset removed, sign kept; an entry of 0, a
// suspension exactly at the offset, adds nothing and is skipped), counts,
// NL, NF, the mean log10 of the failures and the starting shape from the
// estimation block; writes the shape and characteristic life, and leaves the
// mean log in natural-log units.
// At most `iteration_bound` secant steps are taken. When the iteration is
// cut off (bound reached, powers out of range) the results belong to the
// shape with the smallest |F| evaluated; after equal equation values they
// belong to the current shape.
LikelihoodOutcome maxlikelihood(EstimationBlock& est, LikelihoodWorkspace& work,
                                int iteration_bound = kLikelihoodIterations);

// Bound factors of the 90% confidence bounds on the likelihood estimates.
struct LikelihoodBounds {
  float kb = 0.0f;  // shape:  beta / kb .. beta * kb
  float ke = 0.0f;  // life:   eta / ke .. eta * ke
};
LikelihoodBounds likelihood_bounds(std::int32_t npts, float beta);

}  // namespace estimation
