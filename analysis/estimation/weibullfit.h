// weibullfit: least-squares fit of the probability coordinates on the
// logarithm of the time above the offset, with the search for the offset
// at which a quadratic fit has no curvature (three-parameter Weibull).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

namespace estimation {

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

// LineFit::corr after a fit of three points whose adjusted rho squared is below
// zero: the correlation coefficient has no value (it is never negative otherwise).
inline constexpr float kUndefinedCorrelation = -1.0f;

struct FitOutcome {
  SearchEnd end = SearchEnd::straight_line;
  int passes = 0;         // quadratic (or, for model 2, straight-line) fits of the search
  bool rebuilt = false;   // the straight line was fitted on a design matrix rebuilt at the final offset
  bool fitted = true;     // false when the straight line has a zero pivot or a non-finite coefficient
};

// The fitted line and how it was found.
struct LineFit {
  FitOutcome outcome;
  std::array<float, 3> coef{};  // intercept, slope and (offset search only) quadratic coefficient
  float offset = 0.0f;          // the final offset
  float corr = 0.0f;            // correlation coefficient of the straight line

  // BETA and CHAR LIFE of the line Y = a + b ln(t - t0): b and exp(-a/b).
  float shape() const { return coef[1]; }
  float char_life() const { return std::exp(-coef[0] / coef[1]); }
};

// What the fit takes: the failure blocks in ascending time order.
struct FitInput {
  std::span<const float> time;  // failure times
  std::span<const float> prob;  // their probability coordinates
  std::int32_t model = 2;       // 2: straight line at the initial offset; 3: search the offset first
  float initial_offset = 0.0f;
  bool allow_negative_offset = false;
};

// The caller guarantees at least 3 points, enough distinct times for the
// model and every time above the initial offset.
LineFit weibullfit(const FitInput& input);

}  // namespace estimation
