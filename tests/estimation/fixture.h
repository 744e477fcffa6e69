// Data sets for the estimation tests, built as the input reader builds them,
// and their regression through the analysis's own steps.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/estimation/analyse.h"

// The tests name only the fields of Entries that matter to them; the rest
// keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace estimation::testing {

struct Entries {
  std::vector<float> times;   // sorted by magnitude, negative = suspended
  std::vector<float> counts;  // empty: 1.0 each
  std::int32_t n = 0;         // declared sample size; 0: the entry count
  std::int32_t model = 3;     // 2 or 3
  bool midpoint = false;
  bool allow_negative = false;
  float offset = 0.0f;        // initial offset
};

// The data set the input reader makes of these entries.
inline DataSet data_set(const Entries& e) {
  DataSet d;
  d.n = e.n == 0 ? static_cast<std::int32_t>(e.times.size()) : e.n;
  d.model = e.model;
  d.midpoint = e.midpoint;
  d.allow_negative_offset = e.allow_negative;
  d.initial_offset = e.offset;
  d.times = e.times;
  d.counts = e.counts.empty() ? std::vector<float>(e.times.size(), 1.0f) : e.counts;
  return d;
}

struct Regression {
  Ranks ranks;
  LineFit fit;
};

// The rank pass and the regression line, as the analysis makes them.
inline Regression regress(const DataSet& d) {
  Regression r{rank_pass(d), {}};
  r.fit = regression_line(d, r.ranks);
  return r;
}
inline Regression regress(const Entries& e) { return regress(data_set(e)); }

// Times of fifteen failures (N = 15) placed exactly on a Weibull curve:
// t_i = t0 + eta * (-ln(1 - F_i))^(1/beta) with the median ranks
// F_i = (i - 0.3)/15.4.
inline std::vector<float> on_weibull_curve(double beta, double eta, double t0) {
  std::vector<float> t;
  for (int i = 1; i <= 15; ++i) {
    const double f = (i - 0.3) / 15.4;
    t.push_back(static_cast<float>(t0 + eta * std::pow(-std::log(1.0 - f), 1.0 / beta)));
  }
  return t;
}

}  // namespace estimation::testing
