// Program-wide state of the analysis program: the blocks shared by the run
// driver, the input reader and the estimation routines. One owner (the run
// driver) holds them for the whole run; each data set overwrites them, and
// nothing is allocated while a run goes on.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace estimation {

// Capacity of every per-entry array: the largest data set the program takes.
inline constexpr int kCapacity = 2500;

// A fixed array indexed from 1, so the formulas keep their 1-based indices;
// an index outside 1..N trips the assertion in test builds.
template <typename T, int N>
class OneBased {
 public:
  T& operator[](int i) {
    assert(i >= 1 && i <= N);
    return data_[static_cast<std::size_t>(i - 1)];
  }
  const T& operator[](int i) const {
    assert(i >= 1 && i <= N);
    return data_[static_cast<std::size_t>(i - 1)];
  }
  static constexpr int size() { return N; }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }

 private:
  std::array<T, N> data_{};
};

// Fit data block: shared by the run driver and weibullfit.
struct FitData {
  OneBased<float, kCapacity> time;  // signed entry times as read and sorted; after the
                                    // rank pass 1..NPTS hold the failure times, and after
                                    // the plot-point pass those less the offset
  OneBased<float, kCapacity> prob;  // probability coordinate Y = ln(ln(1/(1-F))) per failure block
  float corr = 0.0f;                // correlation coefficient of the last straight-line fit
  bool allow_negative_offset = false;  // entry count was negative in the data-set header
};

// Per-failure-block arrays kept by the run driver (positions 1..NPTS).
struct FailureBlocks {
  OneBased<float, kCapacity> position;  // plotting position F (median or mid-point rank)
  OneBased<float, kCapacity> count;     // occurrence count of the block
  OneBased<float, kCapacity> log_x;     // LOG(X): log10 of the time above the offset
  OneBased<float, kCapacity> r;         // fitted reliability, then the fitted density
};

// Shared estimation block: exchanged between the run driver and maxlikelihood.
struct EstimationBlock {
  OneBased<float, kCapacity> value;  // signed entry times, later with the offset removed
  OneBased<float, kCapacity> count;  // occurrence count of every entry (1.0 when none given)
  double mean_log = 0.0;             // mean log10 of the failure times; ln units after maxlikelihood
  float shape = 0.0f;                // in: regression shape; out: maximum-likelihood shape
  float char_life = 0.0f;            // out: maximum-likelihood characteristic life
  std::int32_t nl = 0;               // entry count: failures and suspensions
  std::int32_t nf = 0;               // failure count: occurrence counts of the failure blocks
};

// One data set's header values and title, as the input reader leaves them.
struct DataSetHeader {
  std::int32_t nl = 0;           // entry count, sign removed
  std::int32_t n = 0;            // declared sample size (the entry count when the file gives 0 or nl)
  std::int32_t model = 0;        // model code, sign removed: 2 offset fixed, 3 offset searched
  std::int32_t fit_model = 0;    // copy of the model code handed to weibullfit (it changes it)
  std::int32_t midpoint = 0;     // 1 when the model code was negative: mid-point plotting positions
  std::int32_t unit_counts = 0;  // 1 when every count was set to 1.0, 0 when counts were read
  float initial_offset = 0.0f;   // six-value header form only, else 0.0
  float extra1 = 0.0f;           // the two further reals of the six-value form (unused)
  float extra2 = 0.0f;
  std::array<char, 80> title{};  // the title line, blank-padded
};

}  // namespace estimation
