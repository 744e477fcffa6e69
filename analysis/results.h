// The writers of one data set: the echo of its sorted entries, and the
// report (file and screen) and the plot data file block of its analysis,
// each from the value estimation::analyse gave.
// Writing computes nothing; a write failure unwinds by exception to the
// driver.
#pragma once

#include "analysis/estimation/analyse.h"
#include "analysis/estimation/turnbull.h"
#include "analysis/input.h"
#include "analysis/run.h"

namespace velmora {

// Writes the echo of the sorted data set: separator, title, value listing,
// the coloured screen title and, when counts were read, the count listing.
void echo_data_set(Output& out, const InputDataSet& set);

// Everything a data set's analysis writes, after its echo: for a data set
// that is not analysed its one message line; otherwise the regression
// report, the plot data file block, the checks that failed and the
// likelihood report.
void write_results(Output& out, const InputDataSet& set, const estimation::Outcome& outcome);
// The same for a data set with inspection intervals: the line that the
// results table fits it, and, with a fit, the plot block of the nonparametric
// estimate's points under the fit's BETA and CHAR LIFE (offset 0).
void write_interval_results(Output& out, const InputDataSet& set, const estimation::CensoredFit& fit,
                            std::span<const estimation::TurnbullPoint> points);

// The parts of write_results, in the order it writes them.
void write_not_analysed(Output& out, estimation::DataSetProblem problem, int model);
void write_regression_report(Output& out, const estimation::DataSet& data, const estimation::Analysis& a);
void write_plot_block(Output& out, const InputDataSet& set, const estimation::Analysis& a);
void write_checks_report(Output& out, const estimation::Analysis& a);
void write_likelihood_report(Output& out, const estimation::Analysis& a);

}  // namespace velmora
