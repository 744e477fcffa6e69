// ZOLVA --results FILE: the results table velmora --csv wrote in the same
// run beside the plot data file. Its analysed rows stand, in order, for the
// data sets of the plot data file; each is checked against its data set by
// title, points plotted and BETA before its figures go on the paper: the
// sample (N, failures, suspensions, CORR COEFF), the maximum-likelihood line
// with its two-sided confidence bands on time at the table's level, and the
// B10 life (else the table's first B-life) with its bounds. A data set
// never gets another's figures.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "paper.h"
#include "plotdata.h"

namespace zolva {

// The figures of one analysed row that the paper uses; a field that is
// empty in the table is nullopt.
struct ResultRow {
  long set = 0;       // the data set's number in the input file
  std::string title;  // UTF-8, as the table holds it
  std::optional<double> failure_blocks, rr_beta, offset, corr;
  std::optional<double> sample_size, failures, suspensions, confidence;
  std::optional<double> fit_beta, fit_eta, fit_offset, se_log_beta, se_log_eta, corr_log;
  // The B-life the paper marks: b10, else the table's first ("B5"); no
  // name when the table has no B-life.
  std::string b_name;
  double b_percent = 0.0;
  std::optional<double> b_life, b_life_lo, b_life_hi, b_life_lr_lo, b_life_lr_hi;
  std::optional<double> implied_survivors, fisher_eta_lo, fisher_eta_hi, lr_eta_lo, lr_eta_hi;
  std::string fit_note;  // why there is no fit; empty with one
  // The likelihood-ratio bands of velmora --bands, when given: a point a
  // percent, ascending, times with the offset included.
  struct BandPoint {
    double percent = 0.0, time = 0.0, low = 0.0, high = 0.0;
  };
  std::vector<BandPoint> lr_band;
  std::string unit;  // the unit of the times, empty when the table names none
};

// The analysed rows of a results table, in table order, and what a user
// is told once about the table as a whole (it has no B-life to mark).
struct ResultsTable {
  std::vector<ResultRow> rows;
  std::string note;
};

// The rows of a results table that have a block in the plot data file (its
// column plotted; a table without that column: the analysed rows), in
// table order, read through the
// table's schema, or why the file cannot be used (it cannot be read, it is
// no table of velmora's, a record does not parse, a value the paper uses
// cannot be right: a shape, life or standard error that is not a finite
// number above 0, a correlation beyond 1 in size, a level outside 0.5 to
// below 1), the file named in the message, and the data set, the column
// and the value of a bad one.
std::variant<ResultsTable, std::string> read_results(const std::string& path);

// The fields of one CSV record (RFC 4180) of `text` from `pos`, which moves
// past the record's line end; nullopt at the end of the text. `broken` is
// set when a quoted field does not end.
std::optional<std::vector<std::string>> csv_record(const std::string& text, std::size_t& pos, bool& broken);

// Reads the bands file of velmora --bands at path and gives each row the
// likelihood-ratio band of its data set (by the set column); the message
// naming the file, the record and the value when it cannot be used, else
// empty.
std::string read_bands(const std::string& path, std::vector<ResultRow>& rows);

// Why `row` is not the row of `set`, in words; empty when it is. The title,
// the points plotted and BETA (to the plot data file's three decimals)
// must agree.
std::string mismatch(const ResultRow& row, const PlotDataSet& set);

// A data set's paper with the table's figures: the sample and the level in
// the legend, the likelihood line dashed, its confidence bands and the
// marked B-life with its bounds.
void add_results(PaperContent& content, const ResultRow& row);

// The paper's time axis title with the unit of the times: "Time (hours)"
// for "Time"; unchanged when the unit is empty.
void name_time_unit(PaperContent& content, const std::string& unit);

// The level as a percentage: "90%" for 0.9, "95.5%" for 0.955.
std::string level_text(double confidence);

// The bounds on the time t_p at which a fraction p has failed, as times
// less the offset, at the probability coordinate w of p: the Fisher bounds
// of reliability/quantile_bounds, which velmora's B-lives take too, from
// the table's standard errors of ln beta and ln eta and their correlation
// at its level. Nothing when a figure is missing.
struct TimeBounds {
  double low = 0.0, high = 0.0;
};
std::optional<TimeBounds> time_bounds(const ResultRow& row, double w);

// The most data sets one overlay sheet shows: one ink and marker shape each.
inline constexpr std::size_t kOverlaySets = static_cast<std::size_t>(ink::kSeriesInks);

// Several data sets on one sheet, each with its own ink and marker shape,
// its regression line (with its row, the likelihood line instead) and a
// legend row (title, BETA, CHAR LIFE, t0 when not 0). `rows` is empty or
// holds one entry, maybe null, per data set.
PaperContent overlay_content(const std::vector<const PlotDataSet*>& sets,
                             const std::vector<const ResultRow*>& rows);

}  // namespace zolva
