// life_bounds: the two-parameter Weibull fit of the times above a known
// offset by maximum likelihood on censored data (failures and suspensions
// with their counts), with 90% two-sided bounds on shape and characteristic
// life from the observed information (Fisher bounds) and from the profile
// likelihood (likelihood-ratio bounds), and the B1 and B10 lives with Fisher
// bounds. Double precision throughout: these figures stand beside the
// report's single-precision estimates, they do not reproduce them.
#pragma once

#include <optional>
#include <span>

namespace estimation {

// One entry of a data set.
struct LifeEntry {
  double x = 0.0;      // time less the offset; for a suspension its time (made positive) less the offset
  double count = 1.0;  // number of items the entry stands for
  bool failed = true;  // false for a suspension
};

// Every figure is empty where it does not exist. Names are those of the
// results table's columns. The bounds are two-sided at 90%.
struct LifeBounds {
  std::optional<double> fit_beta;  // maximum-likelihood shape
  std::optional<double> fit_eta;   // maximum-likelihood characteristic life (above the offset)
  // Fisher bounds, on the log scale: beta * exp(-+z se(ln beta)), likewise eta.
  std::optional<double> fisher_beta_lo, fisher_beta_hi;
  std::optional<double> fisher_eta_lo, fisher_eta_hi;
  // Likelihood-ratio bounds: twice the drop of the profile log-likelihood is
  // the 90% point of chi-square with one degree of freedom.
  std::optional<double> lr_beta_lo, lr_beta_hi;
  std::optional<double> lr_eta_lo, lr_eta_hi;
  // Ages by which 1% and 10% of the items fail, offset included, with
  // Fisher bounds on ln(age - offset) by the delta method.
  std::optional<double> b1, b1_lo, b1_hi;
  std::optional<double> b10, b10_lo, b10_hi;
};

// 90% two-sided points: the standard normal's 95% quantile and the 90%
// quantile of chi-square with one degree of freedom.
inline constexpr double kNormal95 = 1.6449;
inline constexpr double kChiSquare90 = 2.7055;

// Fits the entries and derives every figure. A suspension with x <= 0 (at or
// before the offset) carries no information and is left out, as is an entry
// with a count of 0. Nothing exists (every field empty) without a failure,
// when no failure lies below the largest time (the likelihood grows without
// bound in the shape), when a failure has x <= 0 or an entry is not finite
// or has a negative count, and when the information matrix at the maximum
// is not positive definite. Otherwise a bound that cannot be found or
// leaves the double range is empty on its own.
// `offset` is added to the B-lives; `start_shape` starts the search for the
// shape (any positive value works; the closer, the fewer passes).
LifeBounds life_bounds(std::span<const LifeEntry> entries, double offset, double start_shape);

}  // namespace estimation
