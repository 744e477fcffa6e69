// Data-set checks before the estimation and the check of its results.
#include "analysis/estimation/validate.h"

#include <cmath>

#include "analysis/estimation/weibullfit.h"

namespace estimation {
namespace {

// Distinct failure times among the sorted entries (equal failure times are
// neighbours, apart from suspensions of the same magnitude between them).
int distinct_failure_times(const FitData& fit, int nl) {
  int distinct = 0;
  bool seen = false;
  float last = 0.0f;
  for (int i = 1; i <= nl; ++i) {
    const float t = fit.time[i];
    if (t < 0.0f) continue;
    if (!seen || t != last) ++distinct;
    seen = true;
    last = t;
  }
  return distinct;
}

// Runs the rank arithmetic of the rank pass without storing anything and
// checks that every plotting position lies strictly between 0 and 1 with a
// finite probability coordinate.
bool positions_in_range(const DataSetHeader& header, const FitData& fit, const EstimationBlock& est) {
  float rank = 0.0f;
  float items_before = 0.0f;
  const std::int32_t n_plus_1 = header.n + 1;
  for (int i = 1; i <= header.nl; ++i) {
    const float c = est.count[i];
    const float inc = rank_increment(n_plus_1, rank, items_before, c);
    items_before += c;
    if (fit.time[i] < 0.0f) continue;
    rank += inc;
    const float f = plotting_position(rank, header.n, header.midpoint != 0);
    if (!(f > 0.0f && f < 1.0f) || !std::isfinite(probability_coordinate(f))) return false;
  }
  return true;
}

bool finite(float x) { return std::isfinite(x); }

}  // namespace

DataSetProblem check_entries(const DataSetHeader& header, const FitData& fit, const EstimationBlock& est) {
  if (header.model != 2 && header.model != 3) return DataSetProblem::bad_model_code;
  if (header.nl < 1) return DataSetProblem::no_entries;
  double count_sum = 0.0;
  int failures = 0;
  for (int i = 1; i <= header.nl; ++i) {
    if (!finite(fit.time[i])) return DataSetProblem::time_not_finite;
    const float c = est.count[i];
    if (!(c == std::trunc(c))) return DataSetProblem::count_not_whole;
    if (c < 1.0f) return DataSetProblem::count_below_one;
    count_sum += static_cast<double>(c);
    if (fit.time[i] >= 0.0f) ++failures;
  }
  if (header.n > kLargestSampleSize) return DataSetProblem::sample_size_too_large;
  if (static_cast<double>(header.n) < count_sum) return DataSetProblem::sample_size_below_counts;
  if (failures == 0) return DataSetProblem::no_failures;
  for (int i = 1; i <= header.nl; ++i)
    if (fit.time[i] >= 0.0f && !(fit.time[i] > header.initial_offset))
      return DataSetProblem::failure_not_above_offset;
  if (failures < 3) return DataSetProblem::too_few_failures;
  if (distinct_failure_times(fit, header.nl) < header.model) return DataSetProblem::too_few_distinct_times;
  return DataSetProblem::none;
}

DataSetProblem check_positions(const FailureBlocks& blocks, const FitData& fit, std::int32_t npts) {
  for (int j = 1; j <= npts; ++j) {
    const float f = blocks.position[j];
    if (!(f > 0.0f && f < 1.0f) || !std::isfinite(fit.prob[j])) return DataSetProblem::position_out_of_range;
  }
  return DataSetProblem::none;
}

DataSetProblem check_data_set(const DataSetHeader& header, const FitData& fit, const EstimationBlock& est) {
  const DataSetProblem problem = check_entries(header, fit, est);
  if (problem != DataSetProblem::none) return problem;
  if (!positions_in_range(header, fit, est)) return DataSetProblem::position_out_of_range;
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
