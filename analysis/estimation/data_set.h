// One data set as the estimation takes it: the header values that steer the
// analysis and the entries, sorted by magnitude. A value: the analysis reads
// it and never changes it.
#pragma once

#include <cstdint>
#include <vector>

namespace estimation {

// The largest data set the program takes.
inline constexpr int kCapacity = 2500;

struct DataSet {
  std::int32_t n = 0;           // declared sample size (the entry count when the file gives 0 or it)
  std::int32_t model = 0;       // model code, sign removed: 2 offset fixed, 3 offset searched
  bool midpoint = false;        // mid-point plotting positions (the model code was negative)
  bool allow_negative_offset = false;  // the entry count was negative
  float initial_offset = 0.0f;  // six-value header form only, else 0.0
  std::vector<float> times;     // signed entry times (negative: suspended), sorted by magnitude
  std::vector<float> counts;    // occurrence count of each entry (1.0 when none were read)
  // The times as the file writes them, in double precision, in the order of
  // `times` (the censored fit's); empty: the times themselves.
  std::vector<double> exact_times;
};

}  // namespace estimation
