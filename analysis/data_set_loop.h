// The data-set loop of a run: each data set read as a value, sorted,
// echoed, analysed with estimation::analyse and its results handed to the
// writers, with the results table's row when the run has a table. One
// worker reads, analyses and writes in turn; more run the same steps on a
// pipeline of threads (analysis/parallel.h), written in input order.
#pragma once

#include <cstddef>

#include "analysis/options.h"
#include "analysis/run.h"
#include "analysis/estimation/analyse.h"
#include "analysis/input.h"
#include "table/schema.h"

namespace velmora {

class DataSetLoop {
 public:
  // `jobs`: workers of the loop; 1 for the plain loop.
  DataSetLoop(Run& run, const TableOptions& table_options, unsigned jobs);

  // Analyses every data set of the run's input to its end.
  void run();

 private:
  void run_in_turn();
  // The same loop with the reading, the analysis and the formatting on
  // threads of their own (see DataSetPipeline): the data sets are written
  // here, in input order. A fatal error while reading data set k comes
  // after data sets 1 to k-1 are written, as in the plain loop.
  void run_in_parallel();
  // The censored fit only for a table: a run without one computes what the report shows.
  const estimation::FitRequest* table_request() const;
  // The header row goes out with the first data set's row.
  void write_table_row(const InputDataSet& set, const estimation::DataSetAnalysis& analysis);

  Run& run_;
  const TableOptions& table_options_;   // the table's columns
  estimation::FitRequest fit_request_;  // what the analysis computes for the table
  table::Layout table_layout_;          // the table's columns, made once for every row
  unsigned jobs_;
  std::size_t table_rows_ = 0;  // data-set rows given to the table
  // The bands file's header goes out with the first rows of a fitted data set.
  void start_bands();
  bool bands_started_ = false;
};

}  // namespace velmora
