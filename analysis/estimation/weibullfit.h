// weibullfit: least-squares fit of the probability coordinates on the
// logarithm of the time above the offset, with the search for the offset
// at which a quadratic fit has no curvature (three-parameter Weibull).
#pragma once

#include <array>
#include <cstdint>

#include "analysis/estimation/blocks.h"

namespace estimation {

// Working storage of weibullfit, kept for the whole run (about 60 KB, so it
// lives in the program-wide state rather than on the stack).
struct FitWorkspace {
  // Design matrix, one row per point: 1.0, x = ln(t - t0), x * x.
  OneBased<std::array<double, 3>, kCapacity> design;
  // Augmented normal matrix, M rows by M + 1 columns (M = 2 or 3), 1-based.
  std::array<std::array<double, 5>, 4> normal{};
};

// How the offset search of the last call ended (for tests and diagnostics).
enum class SearchEnd : unsigned char {
  straight_line,      // model 2: no search
  flat,               // |c3| below the tolerance: the points are straight already
  bends_upward,       // first pass bends upward and negative offsets are not allowed: offset 0
  converged,          // two successive offsets within the tolerance
  pass_limit,         // 20 quadratic fits without convergence
  equal_curvature,    // two passes with the same quadratic coefficient: no secant step
  offset_unusable,    // the next offset would reach the smallest failure time
};

// fit.corr after a fit of three points whose adjusted rho squared is below
// zero: the correlation coefficient has no value (it is never negative otherwise).
inline constexpr float kUndefinedCorrelation = -1.0f;

struct FitOutcome {
  SearchEnd end = SearchEnd::straight_line;
  int passes = 0;         // quadratic (or, for model 2, straight-line) fits of the search
  bool rebuilt = false;   // the straight line was fitted on a design matrix rebuilt at the final offset
  bool fitted = true;     // false when the straight line has a zero pivot or a non-finite coefficient
};

// npts: points 1..npts of fit.time (ascending failure times) and fit.prob.
// model: in 2 (straight line at the given offset) or 3 (search the offset
// first); out: always 2. coef: out intercept, slope and (search only)
// quadratic coefficient. offset: in the initial offset, out the final one.
// Writes fit.corr. The caller guarantees npts >= 3, enough distinct times
// for the model and every time above the initial offset.
FitOutcome weibullfit(FitData& fit, FitWorkspace& work, std::int32_t& npts, std::int32_t& model,
                      OneBased<float, 3>& coef, float& offset);

}  // namespace estimation
