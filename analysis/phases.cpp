// The analysis phases of one data set. The computing phases run first and
// write nothing but a not-analysed line, so that a data set whose results
// include a value that is not a finite number gets that one line instead of
// a report that breaks off; then the report phases write the results.
#include "analysis/phases.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "analysis/estimation/checks.h"
#include "analysis/estimation/maxlikelihood.h"
#include "analysis/estimation/plot_points.h"
#include "analysis/estimation/rank.h"
#include "analysis/estimation/statistics.h"
#include "analysis/estimation/validate.h"
#include "analysis/estimation/weibullfit.h"
#include "analysis/report_layouts.h"

namespace velmora {
namespace {

using estimation::DataSetProblem;

// One message line, report file then screen; the later phases write nothing
// for this data set.
void not_analysed(Run& run, DataSetProblem problem) {
  run.phase.skipped = true;
  const std::string_view text = report::problem_message(problem, run.header.model);
  std::array<char, 128> line{};
  line[0] = ' ';
  const std::size_t length = std::min(text.size(), line.size() - 1);
  std::copy_n(text.data(), length, line.data() + 1);
  const std::string_view record(line.data(), length + 1);
  run.report_line(record);
  run.screen_record(record);
}

// The plot-point pass runs before anything of the data set is written; its
// rows stay in the blocks and plot_point_table writes them afterwards.
class NoRows final : public estimation::PlotRowSink {
 public:
  void row(float, float, float, float) override {}
};

bool all_finite(std::initializer_list<float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

void regression_fit(Run& run) {
  PhaseState& s = run.phase;
  s.skipped = false;
  const DataSetProblem problem = estimation::check_data_set(run.header, run.fit, run.blocks, run.est, s.totals);
  if (problem != DataSetProblem::none) {
    not_analysed(run, problem);
    return;
  }
  std::int32_t npts = s.totals.npts;
  s.offset = run.header.initial_offset;
  const estimation::FitOutcome outcome =
      estimation::weibullfit(run.fit, s.fit_work, npts, run.header.fit_model, s.coef, s.offset);
  s.beta = s.coef[2];
  s.eta = std::exp(-s.coef[1] / s.coef[2]);
  if (!outcome.fitted) not_analysed(run, DataSetProblem::estimates_out_of_range);
}

void distribution_statistics(Run& run) {
  PhaseState& s = run.phase;
  if (s.skipped) return;
  s.stats = estimation::regression_statistics(s.eta, s.beta, s.offset);
  const DataSetProblem problem =
      estimation::check_regression_results(s.totals, s.beta, s.eta, s.offset, run.fit.corr, s.stats);
  if (problem != DataSetProblem::none) {
    not_analysed(run, problem);
    return;
  }
  s.ks = estimation::ks_bound(s.totals.npts);
}

void plot_point_pass(Run& run) {
  PhaseState& s = run.phase;
  if (s.skipped) return;
  NoRows rows;
  estimation::plot_point_pass({.npts = s.totals.npts, .beta = s.beta, .eta = s.eta, .offset = s.offset}, run.fit,
                              run.blocks, run.est, s.checks, rows);
}

void goodness_of_fit(Run& run) {
  PhaseState& s = run.phase;
  if (s.skipped) return;
  s.outlier = estimation::outlier_check(s.checks, run.fit, run.blocks, s.ks, s.offset);
  s.lognormal = estimation::lognormal_comparison(s.checks, run.fit, run.blocks, s.totals.npts, s.totals.nf);
  run.est.mean_log = s.checks.log_sum;
}

void maximum_likelihood(Run& run) {
  PhaseState& s = run.phase;
  if (s.skipped) return;
  run.est.shape = s.beta;
  s.likelihood = estimation::maxlikelihood(run.est, s.likelihood_work, s.likelihood_iterations);
  const float beta = run.est.shape;
  const float eta = run.est.char_life;
  float g1 = 0.0f;
  s.likelihood_mean = estimation::weibullmean(eta, beta, s.offset, g1);
  s.likelihood_mode = estimation::weibullmode(eta, beta, s.offset);
  const estimation::LikelihoodBounds k = estimation::likelihood_bounds(s.totals.npts, beta);
  s.bounds = {beta / k.kb, beta * k.kb, eta / k.ke, eta * k.ke};
  // A shape small enough to take the gamma function to its cap gives a mean,
  // and then perhaps a bound, beyond the single-precision range.
  if (!all_finite({eta, beta, s.likelihood_mean, s.likelihood_mode, s.bounds[0], s.bounds[1], s.bounds[2],
                   s.bounds[3]})) {
    not_analysed(run, DataSetProblem::estimates_out_of_range);
  }
}

void regression_report(Run& run) {
  PhaseState& s = run.phase;
  if (s.skipped) return;
  std::vector<format::Value>& estimates = run.values();
  estimates.emplace_back(run.header.n);
  estimates.emplace_back(s.eta);
  estimates.emplace_back(s.beta);
  if (run.header.model == 3) estimates.emplace_back(s.offset);
  run.report_block(report::estimates(), estimates);

  std::vector<format::Value>& statistics = run.values();
  statistics.emplace_back(s.stats.mean);
  statistics.emplace_back(s.stats.mode);
  statistics.emplace_back(s.totals.ave);
  statistics.emplace_back(s.totals.nf);
  statistics.emplace_back(s.totals.npts);
  statistics.emplace_back(run.fit.corr);
  run.report_block(report::statistics(), statistics);

  const format::Value spread[] = {s.stats.standard_deviation, s.stats.variation};
  run.report_block(report::spread(), spread);

  const format::Value bound[] = {s.ks};
  run.report_block(report::line_bound(), bound);
}

void plot_point_table(Run& run) {
  PhaseState& s = run.phase;
  if (s.skipped) return;
  std::vector<format::Value>& title = run.values();
  for (std::size_t i = 0; i < 78; ++i) title.emplace_back(run.header.title[i]);
  run.plot_block(report::plot_title(), title);

  const format::Value header[] = {s.totals.npts, s.beta, s.eta, s.offset};
  run.plot_block(report::plot_header(), header);

  // All rows in one write: the layout starts a new row for each four values.
  std::vector<float>& rows = run.reals();
  for (int i = 1; i <= s.totals.npts; ++i) {
    rows.push_back(run.fit.time[i]);
    rows.push_back(run.blocks.position[i]);
    rows.push_back(run.blocks.log_x[i]);
    rows.push_back(run.fit.prob[i]);
  }
  run.plot_reals(report::plot_row(), rows);
}

void checks_report(Run& run) {
  PhaseState& s = run.phase;
  if (s.skipped) return;
  const estimation::Outlier& o = s.outlier;
  if (o.found) {
    const format::Value values[] = {o.index, o.x, o.x_read, o.position, o.dmax};
    run.screen_block(report::outlier(), values);
    run.report_only(report::outlier(), values);
  }
  const estimation::LogNormal& ln = s.lognormal;
  if (ln.rejected) {
    const format::Value values[] = {ln.mean, ln.deviation, ln.w, ln.wa};
    run.report_block(report::lognormal(), values);
  }
}

void likelihood_report(Run& run) {
  PhaseState& s = run.phase;
  if (s.skipped) return;
  if (s.likelihood.failed()) {
    // In the report too, so that it never presents a failed estimate as a good one.
    run.report_line(report::kLikelihoodFailureRecord);
    run.screen_record(report::kLikelihoodFailureRecord);
  }
  run.report_block(report::likelihood_heading(), {});

  const format::Value estimates[] = {run.est.char_life, run.est.shape, s.offset};
  run.report_block(report::likelihood_estimates(), estimates);

  const format::Value mean_mode[] = {s.likelihood_mean, s.likelihood_mode};
  run.report_block(report::statistics(), mean_mode);

  const format::Value bounds[] = {s.bounds[0], s.bounds[1], s.bounds[2], s.bounds[3]};
  run.report_block(report::likelihood_bounds(), bounds);
}

void analyse_data_set(Run& run) {
  regression_fit(run);
  distribution_statistics(run);
  plot_point_pass(run);
  goodness_of_fit(run);
  maximum_likelihood(run);
  regression_report(run);
  plot_point_table(run);
  checks_report(run);
  likelihood_report(run);
}

}  // namespace velmora
