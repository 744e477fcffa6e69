// The rank pass: Johnson's adjusted ranks over failures and suspensions,
// plotting positions and probability coordinates of the failure blocks.
#include "analysis/estimation/rank.h"

namespace estimation {

RankTotals rank_pass(const DataSetHeader& header, FitData& fit, FailureBlocks& blocks,
                     EstimationBlock& est) {
  RankTotals totals;
  float rank = 0.0f;
  float items_before = 0.0f;
  float time_sum = 0.0f;
  const std::int32_t n_plus_1 = header.n + 1;
  est.nl = header.nl;
  for (int i = 1; i <= header.nl; ++i) {
    const float t = fit.time[i];
    const float c = est.count[i];
    const float inc = rank_increment(n_plus_1, rank, items_before, c);
    items_before += c;
    est.value[i] = t;
    if (t < 0.0f) continue;  // a suspended item only raises later increments
    totals.nf = static_cast<std::int32_t>(c + static_cast<float>(totals.nf));
    time_sum += t * c;
    const int j = ++totals.npts;
    rank += inc;
    const float f = plotting_position(rank, header.n, header.midpoint != 0);
    blocks.position[j] = f;
    fit.prob[j] = probability_coordinate(f);
    blocks.count[j] = c;
    if (j != i) fit.time[j] = t;
  }
  est.nf = totals.nf;
  // No failures: nothing to average (the data-set check rejects such data first).
  totals.ave = totals.nf > 0 ? time_sum / static_cast<float>(totals.nf) : 0.0f;
  return totals;
}

}  // namespace estimation
