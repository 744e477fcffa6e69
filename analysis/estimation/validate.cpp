// Data-set checks before the estimation and the check of its results.
#include "analysis/estimation/validate.h"

#include <cmath>
#include <limits>

#include "analysis/estimation/weibullfit.h"

namespace estimation {
namespace {

bool finite(float x) { return std::isfinite(x); }

}  // namespace

// The header values and the entries, in one loop.
// The first entry with a problem of its own (a time that is not finite, a
// count with a fractional part or below 1) decides at once; the checks on
// the totals follow the loop, in their order.
DataSetProblem check_data_set(const DataSet& data) {
  if (data.model != 2 && data.model != 3) return DataSetProblem::bad_model_code;
  if (data.times.empty()) return DataSetProblem::no_entries;
  double count_sum = 0.0;
  int failures = 0;
  int distinct = 0;
  bool not_above_offset = false;
  float last = std::numeric_limits<float>::quiet_NaN();  // the last failure time; unequal to the first
  for (std::size_t i = 0; i < data.times.size(); ++i) {
    const float t = data.times[i];
    const float c = data.counts[i];
    if (!finite(t)) return DataSetProblem::time_not_finite;
    if (!(c == std::trunc(c))) return DataSetProblem::count_not_whole;
    if (c < 1.0f) return DataSetProblem::count_below_one;
    count_sum += static_cast<double>(c);
    if (t < 0.0f) continue;  // suspended
    ++failures;
    if (!(t > data.initial_offset)) not_above_offset = true;
    if (t != last) ++distinct;
    last = t;
  }
  // The seed form refuses such a data set as it reads it; a CSV file's
  // is fitted in the results table alone.
  if (data.times.size() > static_cast<std::size_t>(kCapacity)) return DataSetProblem::too_many_entries;
  if (data.n > kLargestSampleSize) return DataSetProblem::sample_size_too_large;
  if (static_cast<double>(data.n) < count_sum) return DataSetProblem::sample_size_below_counts;
  if (failures == 0) return DataSetProblem::no_failures;
  if (not_above_offset) return DataSetProblem::failure_not_above_offset;
  if (failures < 3) return DataSetProblem::too_few_failures;
  if (distinct < data.model) return DataSetProblem::too_few_distinct_times;
  return DataSetProblem::none;
}

DataSetProblem check_positions(const Ranks& ranks) {
  for (std::size_t j = 0; j < ranks.position.size(); ++j) {
    const float f = ranks.position[j];
    if (!(f > 0.0f && f < 1.0f) || !std::isfinite(ranks.prob[j])) return DataSetProblem::position_out_of_range;
  }
  return DataSetProblem::none;
}

DataSetProblem check_regression_results(const RankTotals& totals, float beta, float eta, float offset,
                                        float corr, const RegressionStatistics& stats) {
  if (corr == kUndefinedCorrelation) return DataSetProblem::correlation_undefined;
  const bool ok = finite(totals.ave) && finite(beta) && beta > 0.0f && finite(eta) && finite(offset) &&
                  finite(corr) && finite(stats.mean) && finite(stats.mode) &&
                  finite(stats.standard_deviation) && finite(stats.variation);
  return ok ? DataSetProblem::none : DataSetProblem::estimates_out_of_range;
}

}  // namespace estimation
