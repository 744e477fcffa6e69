// The writers of one data set's analysis: the report (file and screen) and
// the plot data file block, each from the value estimation::analyse gave.
// Writing computes nothing; a write failure unwinds by exception to the
// driver.
#pragma once

#include "analysis/estimation/analyse.h"
#include "analysis/input.h"
#include "analysis/run.h"

namespace velmora {

// Everything a data set's analysis writes, after its echo: for a data set
// that is not analysed its one message line; otherwise the regression
// report, the plot data file block, the checks that failed and the
// likelihood report.
void write_results(Output& out, const InputDataSet& set, const estimation::Outcome& outcome);

// The parts of write_results, in the order it writes them.
void write_not_analysed(Output& out, estimation::DataSetProblem problem, int model);
void write_regression_report(Output& out, const estimation::DataSet& data, const estimation::Analysis& a);
void write_plot_block(Output& out, const InputDataSet& set, const estimation::Analysis& a);
void write_checks_report(Output& out, const estimation::Analysis& a);
void write_likelihood_report(Output& out, const estimation::Analysis& a);

}  // namespace velmora
