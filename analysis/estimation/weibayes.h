// weibayes: the characteristic life of a Weibull distribution whose shape
// is taken as known, from r failures and the suspensions (a zero-failure
// test included): eta-hat = (T / r)^(1/beta), T = sum count * x^beta over
// every entry, and the one-sided lower bound at level C, the demonstration
// statement "with confidence C, eta is at least ...":
// (2 T / chi2(C; 2 r + 2))^(1/beta), which for r = 0 is
// (T / -ln(1 - C))^(1/beta). Double precision.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "analysis/estimation/life_bounds.h"

namespace estimation {

struct Weibayes {
  std::optional<double> eta;     // (T / r)^(1/beta), above the offset; empty for r = 0
  std::optional<double> eta_lo;  // one-sided lower bound at level C, above the offset
  // Lower bounds on the B-lives at level C, one per requested percent, offset
  // included: offset + eta_lo * (-ln(1 - P/100))^(1/beta).
  std::vector<std::optional<double>> b_lo;
};

// The entries' times as read; x = t - offset. A failure at or below the
// offset counts among the r failures with x^beta = 0 (the assumed shape
// leaves nothing to fit, so it takes no logarithm); a suspension there,
// and an entry with a count of 0, is left out. Everything is empty when
// the shape is not positive and finite, the entries are not usable(), or T
// is 0; a figure leaving the double range, or a percent outside (0, 100),
// is empty on its own. b_lo always holds one element per percent.
Weibayes weibayes(std::span<const LifeEntry> entries, double offset, double shape, const reliability::Level& level,
                  std::span<const double> b_percents);

}  // namespace estimation
