// life_bounds: the two-parameter Weibull fit of the times above a known
// offset by maximum likelihood on censored data (failures and suspensions
// with their counts), with two-sided bounds at a chosen level on shape and
// characteristic life from the observed information (Fisher bounds) and
// from the profile likelihood (likelihood-ratio bounds), the standard
// errors and the maximum of the log-likelihood, B-lives with Fisher and
// likelihood-ratio bounds, and the reliability at mission times with
// likelihood-ratio bounds. Double precision throughout: these figures stand
// beside the report's single-precision estimates, they do not reproduce
// them.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "analysis/estimation/weibull_likelihood.h"
#include "reliability/level.h"

namespace estimation {

// What is wanted besides the fit and the bounds on shape and life.
struct LifeOptions {
  // Two-sided level C of every two-sided bound; a lower end alone is a
  // one-sided bound at (1 + C) / 2.
  reliability::Level level;
  // B-lives wanted, percents 0 < P < 100; any other value gets an empty life.
  std::vector<double> b_percents{1.0, 10.0};
  // Mission times as read (the offset included), > 0; any other value gets
  // an empty reliability.
  std::vector<double> missions;
};

// The age by which `percent` % of the items fail, offset included.
struct BLife {
  double percent = 0.0;
  std::optional<double> value;
  std::optional<double> lo, hi;        // Fisher: the delta method on ln(age - offset)
  std::optional<double> lr_lo, lr_hi;  // likelihood ratio: the profile log-likelihood over the age
};

// The probability of surviving to `time` (as read, offset included).
struct MissionReliability {
  double time = 0.0;
  std::optional<double> value;
  std::optional<double> lo, hi;  // likelihood ratio: the profile log-likelihood over the reliability
};

// Every figure is empty where it does not exist. Names are those of the
// results table's columns.
struct LifeBounds {
  NoMaximum no_maximum = NoMaximum::none;  // why the likelihood has no maximum, when it has none
  std::optional<double> fit_beta;  // maximum-likelihood shape
  std::optional<double> fit_eta;   // maximum-likelihood characteristic life (above the offset)
  // Fisher bounds, on the log scale: beta * exp(-+z se(ln beta)), likewise
  // eta, z the normal quantile at (1 + C) / 2.
  std::optional<double> fisher_beta_lo, fisher_beta_hi;
  std::optional<double> fisher_eta_lo, fisher_eta_hi;
  // Likelihood-ratio bounds: twice the drop of the profile log-likelihood is
  // the quantile at C of chi-square with one degree of freedom.
  std::optional<double> lr_beta_lo, lr_beta_hi;
  std::optional<double> lr_eta_lo, lr_eta_hi;
  // Standard errors of ln(beta-hat) and ln(eta-hat) and their correlation,
  // from the inverse of the observed information.
  std::optional<double> se_log_beta, se_log_eta, corr_log;
  // The maximum of the log-likelihood: count * ln f(x) summed over the
  // failures and count * ln S(x) over the suspensions, x the time above the
  // offset in the input's unit.
  std::optional<double> loglik;
  std::vector<BLife> b_lives;                // one per LifeOptions::b_percents, in order
  std::vector<MissionReliability> missions;  // one per LifeOptions::missions, in order
};

// Fits the entries above `offset` (each time as read) and derives every
// figure. The entries that carry information, and when the likelihood has
// no maximum, are those of weibull_sample(): a failure at or below the
// offset leaves no fit. Without a fit, or when the search for the maximum
// does not settle, every figure is empty (b_lives and missions still hold
// one empty element per request); otherwise a figure that cannot be found
// or leaves the double range is empty on its own.
// `offset` is added to the B-lives and taken off the mission times;
// `start_shape` starts the search for the shape (any positive value works;
// the closer, the fewer passes).
LifeBounds life_bounds(std::span<const LifeEntry> entries, double offset, double start_shape,
                       const LifeOptions& options);

// The maximum alone, as life_bounds finds it at offset 0: the shape and the
// characteristic life; nothing where life_bounds has no fit.
struct LifeFit {
  double beta, eta;
};
std::optional<LifeFit> life_fit(std::span<const LifeEntry> entries, double start_shape);

}  // namespace estimation
