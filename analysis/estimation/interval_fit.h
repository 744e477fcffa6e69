// interval_fit: the two-parameter Weibull fit, at offset 0, of entries that
// include inspection intervals (interval and left censored) beside exact
// failures and suspensions: the maximum of weibull_likelihood's
// log_likelihood with the same figures as life_bounds (Fisher and
// likelihood-ratio bounds on shape and life, standard errors, B-lives,
// mission reliabilities). With such entries the best life at a shape has no
// closed form, so the maximum is a Newton search in both coordinates and
// each likelihood-ratio bound a root of the profile taken by a search of
// its own. Double precision.
#pragma once

#include <span>

#include "analysis/estimation/compare.h"
#include "analysis/estimation/life_bounds.h"
#include "analysis/estimation/weibull_likelihood.h"

namespace estimation {

// Every figure of life_bounds for `entries` at offset 0. A failure at time 0
// leaves no fit (failure_not_above_offset), and so do entries without a
// failure of any kind (no_failures); where the search does not settle,
// every figure is empty.
LifeBounds interval_bounds(std::span<const LifeEntry> entries, const LifeOptions& options);

// --compare for such entries, each model's likelihood with the same kinds
// of terms: the two-parameter Weibull (the fit `w2` of interval_bounds),
// the three-parameter Weibull (the highest maximum of the profile over an
// offset t0 from 0 up to the smallest exact failure or upper end of an
// inspection entry, on the grid of the exact data's fit; at t0 = 0 it is
// w2), the exponential (shape 1) with likelihood-ratio bounds and the
// log-normal with Fisher bounds, ranked by AICc with n the sum of the
// counts.
ModelComparison interval_comparison(std::span<const LifeEntry> entries, const reliability::Level& level,
                                    const LifeBounds& w2);

}  // namespace estimation
