// The echo of a data set, and the report, screen and plot data file blocks
// of its analysis.
#include "analysis/results.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/report_layouts.h"

namespace velmora {

// Turns one data set and its finished analysis into records for the report, the screen and the
// plot data file, all sent through the Output passed in. The echo needs only the input;
// write_results then chooses between a single message line and four writers run in a fixed order,
// and a set with inspection intervals goes through write_interval_results instead. Figures are
// packed into arrays by position, so their order has to agree with the layout named in the same
// call.
void echo_data_set(Output& out, const InputDataSet& set) {
  const std::string_view title(set.title.data(), set.title.size());

  out.report_only(report::echo_separator(), {});

  out.report_only(report::echo_title(), set.title_values<80>());

  // A data set beyond the report's capacity, or with inspection intervals
  // (a CSV file's), has its title and the line that says so.
  const bool listed =
      set.intervals.empty() && set.data.times.size() <= static_cast<std::size_t>(estimation::kCapacity);
  static const std::string block_values_heading = format::free_text_line("          --BLOCK VALUES--");
  // The count listing further down has this same condition, so the heading appears only when
  // counts follow.
  if (!set.unit_counts && listed) out.report_line(block_values_heading);

  if (listed) out.report_reals(report::echo_listing(), set.data.times);

  out.screen_title(title);

  if (!set.unit_counts && listed) {
    out.report_only(report::echo_occurrences_heading(), {});
    out.report_reals(report::echo_listing(), set.data.counts);
  }
}

void write_not_analysed(Output& out, estimation::DataSetProblem problem, int model) {
  const std::string_view text = report::problem_message(problem, model);
  std::array<char, 128> line{};
  line[0] = ' ';
  // One byte is taken by the leading blank, so at most 127 bytes of message fit: a 130-byte text
  // loses its last 3 and the record is 128 long.
  const std::size_t length = std::min(text.size(), line.size() - 1);
  std::copy_n(text.data(), length, line.data() + 1);
  const std::string_view record(line.data(), length + 1);
  out.report_line(record);
  out.screen_record(record);
}

void write_regression_report(Output& out, const estimation::DataSet& data, const estimation::Analysis& a) {
  const estimation::RankTotals& t = a.ranks.totals;
  // The offset only for model code 3.
  const format::Value estimates[] = {data.n, a.eta, a.beta, a.fit.offset};
  // Models other than 3 pass three values, which keeps the unused offset out of the report.
  out.report_block(report::estimates(), std::span(estimates).first(data.model == 3 ? 4 : 3));

  const format::Value statistics[] = {a.stats.mean, a.stats.mode, t.ave, t.nf, t.npts, a.fit.corr};
  out.report_block(report::statistics(), statistics);

  const format::Value spread[] = {a.stats.standard_deviation, a.stats.variation};
  out.report_block(report::spread(), spread);

  const format::Value bound[] = {a.ks};
  out.report_block(report::line_bound(), bound);
}

void write_plot_block(Output& out, const InputDataSet& set, const estimation::Analysis& a) {
  out.plot_block(report::plot_title(), set.plot_title_values());

  // Beta comes before eta here, the reverse of the report's estimates.
  const format::Value header[] = {a.ranks.totals.npts, a.beta, a.eta, a.fit.offset};
  out.plot_block(report::plot_header(), header);

  // All rows in one write: the layout starts a new row for each four values.
  const std::size_t npts = a.points.x.size();
  std::vector<float> rows;
  rows.reserve(4 * npts);
  // The x list sets the row count, so position, log_x and prob must be at least as long. Three
  // points give 12 floats, in four rows' worth of columns per point.
  for (std::size_t i = 0; i < npts; ++i) {
    rows.push_back(a.points.x[i]);
    rows.push_back(a.ranks.position[i]);
    rows.push_back(a.points.log_x[i]);
    rows.push_back(a.ranks.prob[i]);
  }
  out.plot_reals(report::plot_row(), rows);
}

void write_checks_report(Output& out, const estimation::Analysis& a) {
  const estimation::Outlier& o = a.outlier;
  if (o.found) {
    const format::Value values[] = {o.index, o.x, o.x_read, o.position, o.dmax};
    out.screen_block(report::outlier(), values);
    out.report_only(report::outlier(), values);
  }
  const estimation::LogNormal& ln = a.lognormal;
  if (ln.rejected) {
    const format::Value values[] = {ln.mean, ln.deviation, ln.w, ln.wa};
    out.report_block(report::lognormal(), values);
  }
}

void write_likelihood_report(Output& out, const estimation::Analysis& a) {
  const estimation::LikelihoodEstimates& e = a.likelihood;
  if (e.outcome.failed()) {
    // In the report too, so that it never presents a failed estimate as a good one.
    out.report_line(report::kLikelihoodFailureRecord);
    out.screen_record(report::kLikelihoodFailureRecord);
  }
  out.report_block(report::likelihood_heading(), {});

  // The offset is the regression fit's; only the other two figures come from the likelihood
  // estimate.
  const format::Value estimates[] = {e.outcome.char_life, e.outcome.shape, a.fit.offset};
  out.report_block(report::likelihood_estimates(), estimates);

  // This shares the layout of the regression statistics but supplies only the mean and mode.
  const format::Value mean_mode[] = {e.mean, e.mode};
  out.report_block(report::statistics(), mean_mode);

  const format::Value bounds[] = {e.bounds[0], e.bounds[1], e.bounds[2], e.bounds[3]};
  out.report_block(report::likelihood_bounds(), bounds);
}

void write_interval_results(Output& out, const InputDataSet& set, const estimation::CensoredFit& fit,
                            std::span<const estimation::TurnbullPoint> points) {
  write_not_analysed(out, estimation::DataSetProblem::interval_censored, set.data.model);
  // The header below dereferences both optionals, so a set lacking either estimate gets the
  // message line alone.
  if (!fit.bounds.fit_beta || !fit.bounds.fit_eta) return;
  out.plot_block(report::plot_title(), set.plot_title_values());
  const format::Value header[] = {static_cast<std::int32_t>(points.size()), static_cast<float>(*fit.bounds.fit_beta),
                                  static_cast<float>(*fit.bounds.fit_eta), 0.0f};
  out.plot_block(report::plot_header(), header);
  std::vector<float> rows;
  rows.reserve(4 * points.size());
  for (const estimation::TurnbullPoint& p : points) {
    const double log_time = std::log10(p.time);
    // Weibull plot ordinate ln(-ln(1 - F)), where log1p keeps precision for small F. F = 0.5 gives
    // ln(0.6931), about -0.3665; F of 0 or 1 has no finite ordinate.
    const double y = std::log(-std::log1p(-p.f));
    for (const double v : {p.time, p.f, log_time, y}) rows.push_back(static_cast<float>(v));
  }
  out.plot_reals(report::plot_row(), rows);
}

void write_results(Output& out, const InputDataSet& set, const estimation::Outcome& outcome) {
  if (const auto* not_analysed = std::get_if<estimation::NotAnalysed>(&outcome)) {
    write_not_analysed(out, not_analysed->problem, set.data.model);
    return;
  }
  // With NotAnalysed handled above, the outcome must hold an Analysis; std::get throws
  // std::bad_variant_access otherwise.
  const auto& a = std::get<estimation::Analysis>(outcome);
  write_regression_report(out, set.data, a);
  write_plot_block(out, set, a);
  write_checks_report(out, a);
  write_likelihood_report(out, a);
}

}  // namespace velmora
