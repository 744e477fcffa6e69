// The analysis of one data set: every step in order, each on the values the
// steps before it gave.
#include "analysis/estimation/analyse.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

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

// Whether the entries passed their own checks: every problem but these is
// found after the loop over the entries.
bool entries_checked(const Outcome& outcome) {
  const auto* not_analysed = std::get_if<NotAnalysed>(&outcome);
  if (not_analysed == nullptr) return true;
  switch (not_analysed->problem) {
    case DataSetProblem::bad_model_code:
    case DataSetProblem::no_entries:
    case DataSetProblem::time_not_finite:
    case DataSetProblem::count_not_whole:
    case DataSetProblem::count_below_one: return false;
    default: return true;
  }
}

// The table's note for a likelihood without a maximum; empty when it may have one.
std::string_view no_maximum_note(NoMaximum problem) {
  switch (problem) {
    case NoMaximum::none: return {};
    case NoMaximum::unusable_entry: return "an entry is not usable";
    case NoMaximum::failure_not_above_offset: return "a failure not above the offset";
    case NoMaximum::no_failures: return "no failures";
    case NoMaximum::no_failure_below_largest: return "no failure below the largest time";
  }
  return {};
}

}  // namespace

std::vector<LifeEntry> life_entries(const DataSet& data) {
  std::vector<LifeEntry> entries;
  entries.reserve(data.times.size() + 1);
  double items = 0.0;
  double largest = 0.0;
  // The times as the file writes them where the reader kept them.
  const bool exact = data.exact_times.size() == data.times.size();
  for (std::size_t i = 0; i < data.times.size(); ++i) {
    const float t = data.times[i];
    const bool failed = !(t < 0.0f);  // -0.0 is a failure at 0, as for the report
    const double magnitude = exact ? std::fabs(data.exact_times[i]) : static_cast<double>(failed ? t : -t);
    const double count = static_cast<double>(data.counts[i]);
    entries.push_back({.time = magnitude, .count = count, .kind = failed ? EntryKind::failure : EntryKind::suspension});
    items += count;
    largest = std::max(largest, magnitude);
  }
  // The units still running after the last entry were last known to run at
  // the largest time, the reading the regression's ranks make of them too.
  const double survivors = static_cast<double>(data.n) - items;
  if (survivors > 0.0 && !entries.empty())
    entries.push_back({.time = largest, .count = survivors, .kind = EntryKind::suspension});
  return entries;
}

CensoredFit censored_fit(const DataSet& data, const Outcome& outcome, const FitRequest& request) {
  CensoredFit fit;
  fit.entries_checked = entries_checked(outcome);
  if (!fit.entries_checked) {
    const auto problem = std::get<NotAnalysed>(outcome).problem;
    fit.note = problem == DataSetProblem::bad_model_code ? "model code not 2 or 3"
               : problem == DataSetProblem::no_entries   ? "no entries"
                                                         : "an entry is not usable";
    return fit;
  }
  const auto* a = std::get_if<Analysis>(&outcome);
  fit.offset = static_cast<double>(a != nullptr ? a->fit.offset : data.initial_offset);
  const std::vector<LifeEntry> entries = life_entries(data);
  if (request.weibayes_shape)
    fit.weibayes = weibayes(entries, fit.offset, *request.weibayes_shape, request.life.level,
                            request.life.b_percents);
  // The report's shape is a good start where there is one; any positive
  // value works. The comparison's two-parameter Weibull starts from it too,
  // and is then the fit itself where the fit's offset is 0. Each of its
  // models stands on its own likelihood, whatever the fit below finds.
  const double start = a != nullptr ? static_cast<double>(a->likelihood.outcome.shape) : 1.0;
  if (request.compare) fit.comparison = compare_models(entries, request.life.level, start);
  fit.bounds = life_bounds(entries, fit.offset, start, request.life);
  fit.note = no_maximum_note(fit.bounds.no_maximum);
  if (fit.fitted() && !fit.bounds.fit_beta) fit.note = "no maximum found";
  if (!request.band_percents.empty() && fit.bounds.fit_beta) {
    // The bands' B-lives by the same fit and profile as the table's, in a
    // call of their own so that the table's figures are those of a run
    // without them.
    LifeOptions band;
    band.level = request.life.level;
    band.b_percents = request.band_percents;
    fit.band = life_bounds(entries, fit.offset, start, band).b_lives;
  }
  if (request.pivotal && fit.bounds.fit_beta)
    fit.pivotal = pivotal_bounds(entries, fit.offset, *fit.bounds.fit_beta, *fit.bounds.fit_eta,
                                 request.life.missions, *request.pivotal);
  return fit;
}

CensoredFit interval_censored_fit(std::span<const LifeEntry> entries, int model, const FitRequest& request) {
  CensoredFit fit;
  fit.entries_checked = true;
  fit.bounds = interval_bounds(entries, request.life);
  fit.note = no_maximum_note(fit.bounds.no_maximum);
  if (fit.fitted() && !fit.bounds.fit_beta) fit.note = "no maximum found";
  if (fit.fitted() && model == 3) fit.note = "fitted at offset 0: inspection intervals leave the offset unknown";
  if (request.compare) fit.comparison = interval_comparison(entries, request.life.level, fit.bounds);
  return fit;
}

DataSetAnalysis analyse(const DataSet& data, const FitRequest* request, int likelihood_iterations) {
  DataSetAnalysis result{.outcome = analyse(data, likelihood_iterations), .fit = std::nullopt};
  if (request != nullptr) result.fit = censored_fit(data, result.outcome, *request);
  return result;
}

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
