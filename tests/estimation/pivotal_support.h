// Simulated life tests for the pivotal method's tests: Weibull samples of a
// true shape and life drawn one unit at a time from the 64-bit Mersenne
// Twister (another generator and another way of drawing than the method's
// own), sorted, and censored by failure count or at a fixed time.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "analysis/estimation/life_bounds.h"

namespace pivotal_test {

class Sampler {
 public:
  explicit Sampler(std::uint64_t seed) : engine_(seed) {}

  double weibull(double shape, double life) {
    const double u = (static_cast<double>(engine_() >> 11) + 0.5) * 0x1.0p-53;
    return life * std::pow(-std::log(u), 1.0 / shape);
  }

  // n units, the first r failures observed, the others suspended at the r-th.
  std::vector<estimation::LifeEntry> type2(int n, int r, double shape, double life) {
    std::vector<double> t(static_cast<std::size_t>(n));
    for (double& x : t) x = weibull(shape, life);
    std::sort(t.begin(), t.end());
    std::vector<estimation::LifeEntry> e;
    for (int i = 0; i < n; ++i)
      e.push_back({.time = t[static_cast<std::size_t>(std::min(i, r - 1))], .count = 1.0,
                   .kind = i < r ? estimation::EntryKind::failure : estimation::EntryKind::suspension});
    return e;
  }

  // n units on test until `end`: those still running are suspended there.
  std::vector<estimation::LifeEntry> type1(int n, double end, double shape, double life) {
    std::vector<estimation::LifeEntry> e;
    for (int i = 0; i < n; ++i) {
      const double x = weibull(shape, life);
      e.push_back({.time = std::min(x, end), .count = 1.0,
                   .kind = x <= end ? estimation::EntryKind::failure : estimation::EntryKind::suspension});
    }
    return e;
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace pivotal_test
