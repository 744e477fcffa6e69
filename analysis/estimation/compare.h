// compare: which life distribution fits the data. Maximum-likelihood fits
// of the same failures and suspensions (with their counts) by the
// two-parameter Weibull, the three-parameter Weibull (a minimum life t0 at
// or above 0), the log-normal and the exponential distribution, all on the
// times as read, ranked by the corrected Akaike information criterion.
//
// Every log-likelihood is of the same data in the same unit: count * ln f(t)
// summed over the failures and count * ln S(t) over the suspensions, t the
// time as read. So they compare directly, and
//   AICc = -2 ln L + 2 k + 2 k (k + 1) / (n - k - 1)
// with k = 2, 3, 2, 1 parameters and n all items; lower is better. Double
// precision throughout.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analysis/estimation/weibull_likelihood.h"
#include "reliability/level.h"

namespace estimation {

enum class LifeModel { weibull2, weibull3, lognormal, exponential };

// "weibull2", "weibull3", "lognormal", "exponential".
std::string_view model_name(LifeModel model);

// Every figure is empty where it does not exist; names are those of the
// results table's columns. An AICc is empty, and its model not ranked, when
// n <= k + 1.
struct ModelComparison {
  // Two-parameter Weibull (minimum life 0).
  std::optional<double> w2_beta, w2_eta, w2_loglik, w2_aicc;
  // Three-parameter Weibull: eta above t0.
  std::optional<double> w3_beta, w3_eta, w3_t0, w3_loglik, w3_aicc;
  // Empty for an interior maximum of the profile over t0; "t0 at 0" when
  // the profile is highest at 0 (w3 is then w2); "unbounded" when it only
  // rises toward the smallest failure (w3 empty); a maximum that is
  // reported although the profile also rises toward the smallest failure
  // says so.
  std::string w3_note;
  // Log-normal: mean and standard deviation of ln t, with Fisher bounds
  // (sigma's on the log scale).
  std::optional<double> ln_mu, ln_sigma, ln_loglik, ln_aicc;
  std::optional<double> ln_mu_lo, ln_mu_hi, ln_sigma_lo, ln_sigma_hi;
  // Exponential: mean life, with likelihood-ratio bounds.
  std::optional<double> exp_eta, exp_loglik, exp_aicc, exp_eta_lo, exp_eta_hi;
  // The ranked model of lowest AICc (ties in the order of LifeModel), and
  // the AICc difference to the second (empty with one ranked model).
  std::optional<LifeModel> best;
  std::optional<double> best_margin;
  // Empty, or why a model is missing: "weibull2, lognormal: a failure at
  // time 0", "weibull3: no maximum", "lognormal: no convergence", joined by
  // "; ".
  std::string compare_note;
};

// Fits and ranks the four models. Each entry's time is as read (a
// suspension's made positive), the implied survivors of a data set being a
// suspension entry at its largest time. An entry with a count of 0 is left
// out; n is the sum of the counts. Entries that are not finite or have a
// negative count give an empty comparison. `start_shape` starts the search
// for the two-parameter Weibull's shape (any positive value works; the
// closer, the fewer passes).
ModelComparison compare_models(std::span<const LifeEntry> entries, const reliability::Level& level,
                               double start_shape = 1.0);

}  // namespace estimation
