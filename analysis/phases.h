// The analysis phases of one data set, called by the run driver in this
// order after the data set has been read, sorted and echoed. The computing
// phases come first and write nothing but the one not-analysed line of a
// data set that cannot be analysed (its later phases then do nothing); the
// report phases write the results in report order:
//
//   regression_fit           data-set checks; ranks, offset search, line fit
//   distribution_statistics  mean, mode, spread of the fitted distribution; 90% line bound
//   plot_point_pass          offset removed from the times, per-point sums of the checks
//   goodness_of_fit          outlier check and log-normal comparison
//   maximum_likelihood       maximum-likelihood estimates, their mean, mode and bounds
//   regression_report        estimates, statistics and the 90% line bound
//   plot_point_table         plot data file block
//   checks_report            outlier and log-normal blocks, each only when its check fails
//   likelihood_report        failure line (when it applies) and the likelihood blocks
//
// Computing everything first means a result that is not a finite number (a
// likelihood mean beyond the single-precision range, say) is found before
// the data set's first report line, so the report never breaks off or shows
// asterisks for it. Each phase works on the Run (analysis/run.h): the
// program-wide blocks, run.phase for what the phases hand to each other, and
// the output operations (report_block, report_only, screen_block,
// plot_block, screen_record, report_line). A write failure unwinds by
// exception to the driver.
#pragma once

#include "analysis/run.h"

namespace velmora {

void regression_fit(Run& run);
void distribution_statistics(Run& run);
void plot_point_pass(Run& run);
void goodness_of_fit(Run& run);
void maximum_likelihood(Run& run);
void regression_report(Run& run);
void plot_point_table(Run& run);
void checks_report(Run& run);
void likelihood_report(Run& run);

// Steps 3 to 8 of the data-set loop for a data set that has been read,
// sorted and echoed: every phase above, in that order.
void analyse_data_set(Run& run);

}  // namespace velmora
