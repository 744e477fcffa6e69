// Checks made on a data set before any estimation, so that no step divides
// by zero or takes the logarithm of a non-positive number, and the final
// check that the regression results are finite numbers. The caller turns a
// problem into its one-line message and skips the data set.
#pragma once

#include <cstdint>

#include "analysis/estimation/data_set.h"
#include "analysis/estimation/rank.h"
#include "analysis/estimation/statistics.h"

namespace estimation {

enum class DataSetProblem : unsigned char {
  none,
  bad_model_code,            // model code other than 2 or 3 (sign removed)
  no_entries,                // entry count 0
  time_not_finite,           // a time too large for single precision (or not a number)
  count_not_whole,           // an occurrence count with a fractional part
  count_below_one,           // an occurrence count of 0 or less
  sample_size_too_large,     // declared sample size above kLargestSampleSize
  sample_size_below_counts,  // declared sample size below the sum of the counts
  no_failures,               // every entry suspended
  failure_not_above_offset,  // a failure time at or below the initial offset
  too_few_failures,          // fewer than three failure entries
  too_few_distinct_times,    // fewer distinct failure times than the fit has coefficients
  position_out_of_range,     // a plotting position at or outside 0 and 1 in single precision
  correlation_undefined,     // three points so scattered that rho squared is below zero
  estimates_out_of_range,    // a result came out infinite or not a number
  // CSV input only: what the report leaves to the results table's fit.
  too_many_entries,          // more than kCapacity entries
  interval_censored,         // inspection intervals, which the regression cannot take
};

// Largest declared sample size: counts, ranks and the failure total stay
// exact whole numbers in single precision up to 2^24.
inline constexpr std::int32_t kLargestSampleSize = 16777216;

// Every check on the header values and the entries, before any estimation.
DataSetProblem check_data_set(const DataSet& data);

// The check after the rank pass: every plotting position lies strictly
// between 0 and 1 with a finite probability coordinate.
DataSetProblem check_positions(const Ranks& ranks);

// After the fit and its statistics: the correlation coefficient has a value
// and every value the regression report and the plot data file show is a
// finite number.
DataSetProblem check_regression_results(const RankTotals& totals, float beta, float eta, float offset,
                                        float corr, const RegressionStatistics& stats);

}  // namespace estimation
