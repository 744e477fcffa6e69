// offset_grid: the grid on which the three-parameter Weibull fits search
// the profile log-likelihood over the offset t0, for exact data and for
// inspection data alike, and the notes that say where its maximum lies.
#pragma once

#include <cmath>
#include <string_view>

namespace estimation {

// The profile is searched in s = ln d, d = (bound - t0) / bound, from
// t0 = 0 (s = 0) toward the bound t0 must stay below: three grid points
// where the profile changes slowly, then steps of a factor 8 in d, where it
// changes with ln d, to d = 2^-28. (Steps of 16 miss a maximum and the
// minimum after it in about one data set in 400 of the benchmark's, as in a
// case of the comparison's tests.)
inline constexpr int kGridPoints = 12;
inline double grid_log_d(int k) {
  constexpr double kFirst[3] = {1.0, 0.75, 0.5};
  if (k < 3) return std::log(kFirst[k]);
  return std::log(0.5) - (k - 2) * std::log(8.0);
}

// w3_note's words.
inline constexpr std::string_view kAtZeroNote = "t0 at 0";
inline constexpr std::string_view kUnboundedNote = "unbounded";
inline constexpr std::string_view kRisesNote = "also rises toward the smallest failure";

}  // namespace estimation
