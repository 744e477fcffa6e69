// The analysis phases of one data set, called by the run driver in this
// order after the data set has been read, sorted and echoed:
//
//   regression_fit           median-rank regression: ranks, offset search, line fit
//   distribution_statistics  mean, mode, spread of the fitted distribution
//   regression_report        estimates, statistics and the 90% line bound
//   plot_point_table         plot data file block and the per-point check sums
//   goodness_of_fit          outlier check and log-normal comparison (report only when they fail)
//   maximum_likelihood       maximum-likelihood estimates and their report
//
// Hand-over to the estimation code: these functions and phases.cpp belong to
// the estimation side, which fills them in place of the stubs. Each phase gets
// the Run (analysis/run.h), which holds
//   - the program-wide blocks: run.fit (sorted signed times in fit.time[1..nl],
//     allow_negative_offset), run.est (occurrence counts in est.count[1..nl];
//     est.value, est.nl and est.nf are for the phases to fill), run.blocks,
//     and run.header (nl, n, model, fit_model, midpoint, unit_counts,
//     initial_offset, title);
//   - the output operations: run.report_block(layout, values) writes to the
//     report file and the screen, run.report_only / run.screen_block /
//     run.plot_block to one of them, run.screen_record(text) writes one screen
//     record, run.plot_line(text) one plot data file line; run.values() hands
//     out a cleared, pre-reserved value list.
// A write failure inside these operations unwinds by exception to the driver;
// the phases need no error handling of their own.
#pragma once

#include "analysis/run.h"

namespace velmora {

void regression_fit(Run& run);
void distribution_statistics(Run& run);
void regression_report(Run& run);
void plot_point_table(Run& run);
void goodness_of_fit(Run& run);
void maximum_likelihood(Run& run);

}  // namespace velmora
