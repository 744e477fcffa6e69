// The rank pass: Johnson's adjusted ranks over failures and suspensions,
// plotting positions and probability coordinates of the failure blocks.
#include "analysis/estimation/rank.h"

#include <initializer_list>

namespace estimation {

Ranks rank_pass(const DataSet& data) {
  Ranks ranks;
  RankTotals& totals = ranks.totals;
  float rank = 0.0f;
  float items_before = 0.0f;
  float time_sum = 0.0f;
  const std::int32_t n_plus_1 = data.n + 1;
  for (std::vector<float>* v : {&ranks.time, &ranks.position, &ranks.prob, &ranks.count}) v->reserve(data.times.size());
  for (std::size_t i = 0; i < data.times.size(); ++i) {
    const float t = data.times[i];
    const float c = data.counts[i];
    const float inc = rank_increment(n_plus_1, rank, items_before, c);
    items_before += c;
    if (t < 0.0f) continue;  // a suspended item only raises later increments
    totals.nf = static_cast<std::int32_t>(c + static_cast<float>(totals.nf));
    time_sum += t * c;
    ++totals.npts;
    rank += inc;
    const float f = plotting_position(rank, data.n, data.midpoint);
    ranks.time.push_back(t);
    ranks.position.push_back(f);
    ranks.prob.push_back(probability_coordinate(f));
    ranks.count.push_back(c);
  }
  // No failures: nothing to average (the data-set check rejects such data first).
  totals.ave = totals.nf > 0 ? time_sum / static_cast<float>(totals.nf) : 0.0f;
  return ranks;
}

}  // namespace estimation
