// turnbull: the nonparametric maximum-likelihood estimate of the
// distribution function of interval-censored data (Turnbull's
// self-consistency algorithm): its mass lies on the innermost intervals,
// those between a left end and the next right end of the observations, and
// each mass is the expected share of the items whose observation holds it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "analysis/estimation/weibull_likelihood.h"

namespace estimation {

// More innermost intervals than this and no estimate is made: the
// algorithm's cost grows with their number times the observations.
inline constexpr std::size_t kTurnbullIntervals = 5000;

// A point of the estimate: F at the right end of an innermost interval.
struct TurnbullPoint {
  double time;  // the interval's right end
  double f;     // the estimate of F there
};

// The points where the estimate rises, with F strictly between 0 and 1, in
// order of time; empty above kTurnbullIntervals innermost intervals, and
// when the iteration has not settled within a bounded amount of work.
// Exact failures are intervals of no width, suspensions reach to infinity.
std::vector<TurnbullPoint> turnbull(std::span<const LifeEntry> entries);

}  // namespace estimation
