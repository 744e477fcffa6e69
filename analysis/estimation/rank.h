// Adjusted ranks (Johnson's rule for suspended items), plotting positions
// (Benard's median ranks or mid-point ranks) and the probability coordinates
// of the failures of one data set. Single precision throughout.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/estimation/data_set.h"

namespace estimation {

// Totals of the rank pass.
struct RankTotals {
  std::int32_t npts = 0;  // failure blocks: entries with a time of 0 or more
  std::int32_t nf = 0;    // failed items: the counts of the failure blocks, summed
  float ave = 0.0f;       // count-weighted average failure time, raw times
};

// The failure blocks of a data set in ascending time order, index 0 the
// first; each vector holds NPTS values.
struct Ranks {
  RankTotals totals;
  std::vector<float> time;      // failure time as read
  std::vector<float> position;  // plotting position F
  std::vector<float> prob;      // probability coordinate Y = ln(ln(1/(1-F)))
  std::vector<float> count;     // occurrence count
};

// Rank increment of an entry with count c: the ranks still to give out,
// shared over the items not yet passed. n_plus_1 is N + 1 formed as an integer.
inline float rank_increment(std::int32_t n_plus_1, float rank, float items_before, float c) {
  return (static_cast<float>(n_plus_1) - rank) / (static_cast<float>(n_plus_1) - items_before) * c;
}

// Plotting position of the failure with adjusted rank r out of N items:
// mid-point rank (r - 0.5)/N, or Benard's median rank (r - 0.3)/(N + 0.4).
inline float plotting_position(float rank, std::int32_t n, bool midpoint) {
  if (midpoint) return (rank - 0.5f) / static_cast<float>(n);
  return (rank - 0.3f) / (static_cast<float>(n) + 0.4f);
}

// Weibull probability coordinate Y = ln(ln(1/(1 - F))).
inline float probability_coordinate(float f) { return std::log(std::log(1.0f / (1.0f - f))); }

// The pass over the sorted entries: the ranks of every entry, and the
// plotting position and probability coordinate of each failure block.
Ranks rank_pass(const DataSet& data);

}  // namespace estimation
