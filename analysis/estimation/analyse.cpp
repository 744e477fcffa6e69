// The analysis of one data set: every step in order, each on the values the
// steps before it gave.
#include "analysis/estimation/analyse.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace estimation {
namespace {

bool all_finite(std::initializer_list<float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

LikelihoodEstimates likelihood(const DataSet& data, const Analysis& a, int iterations) {
  LikelihoodEstimates e;
  e.outcome = maxlikelihood({.times = data.times,
                             .offset = a.fit.offset,
                             .count = data.counts,
                             .nf = a.ranks.totals.nf,
                             .mean_log10 = a.lognormal.mean_log,
                             .start_shape = a.beta},
                            iterations);
  const float beta = e.outcome.shape;
  const float eta = e.outcome.char_life;
  e.mean = weibullmean(eta, beta, a.fit.offset);
  e.mode = weibullmode(eta, beta, a.fit.offset);
  const LikelihoodBounds k = likelihood_bounds(a.ranks.totals.npts, beta);
  e.bounds = {beta / k.kb, beta * k.kb, eta / k.ke, eta * k.ke};
  return e;
}

}  // namespace

LineFit regression_line(const DataSet& data, const Ranks& ranks) {
  return weibullfit({.time = ranks.time,
                     .prob = ranks.prob,
                     .model = data.model,
                     .initial_offset = data.initial_offset,
                     .allow_negative_offset = data.allow_negative_offset});
}

Outcome analyse(const DataSet& data, int likelihood_iterations) {
  if (const DataSetProblem p = check_data_set(data); p != DataSetProblem::none) return NotAnalysed{p};
  Analysis a;
  a.ranks = rank_pass(data);
  if (const DataSetProblem p = check_positions(a.ranks); p != DataSetProblem::none) return NotAnalysed{p};

  a.fit = regression_line(data, a.ranks);
  a.beta = a.fit.shape();
  a.eta = a.fit.char_life();
  if (!a.fit.outcome.fitted) return NotAnalysed{DataSetProblem::estimates_out_of_range};

  a.stats = regression_statistics(a.eta, a.beta, a.fit.offset);
  if (const DataSetProblem p =
          check_regression_results(a.ranks.totals, a.beta, a.eta, a.fit.offset, a.fit.corr, a.stats);
      p != DataSetProblem::none) {
    return NotAnalysed{p};
  }
  a.ks = ks_bound(a.ranks.totals.npts);

  a.points = plot_point_pass({.beta = a.beta, .eta = a.eta, .offset = a.fit.offset}, a.ranks);
  a.outlier = outlier_check(a.points, a.ranks, a.ks, a.fit.offset);
  a.lognormal = lognormal_comparison(a.points, a.ranks);

  a.likelihood = likelihood(data, a, likelihood_iterations);
  const LikelihoodEstimates& e = a.likelihood;
  // A shape small enough to take the gamma function to its cap gives a mean,
  // and then perhaps a bound, beyond the single-precision range.
  if (!all_finite({e.outcome.char_life, e.outcome.shape, e.mean, e.mode, e.bounds[0], e.bounds[1], e.bounds[2],
                   e.bounds[3]})) {
    return NotAnalysed{DataSetProblem::estimates_out_of_range};
  }
  return a;
}

}  // namespace estimation
