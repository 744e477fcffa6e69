// The results table (velmora --csv FILE): one CSV row per data set of the
// input file, with the figures of its report and, beside them, the censored
// fit of the analysis value: Fisher and likelihood-ratio bounds at the
// run's level, B-lives, standard errors and the log-likelihood, and with
// the run's options the reliability at mission times and Weibayes.
// RFC 4180: comma-separated, a field holding a comma, a double quote, CR or
// LF in double quotes (quotes doubled), CR LF after each row. UTF-8: a title
// that is valid UTF-8 as it stands, any other read as Windows-1252. Numbers
// as by %.9g in the C locale, whatever the locale of the process; a value
// that does not exist is an empty field, never NaN or Inf.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/estimation/analyse.h"
#include "analysis/input.h"
#include "analysis/options.h"
#include "table/schema.h"

namespace velmora {

// The columns of a table with these options, in the schema's order of
// groups (table/schema.h): the fixed columns, a group per B-life where the
// defaults give b1 ... b10_lr_hi, the fit's further columns, a group per
// mission time, the Weibayes columns with an assumed shape and the
// comparison's with --compare.
table::Layout table_layout(const TableOptions& options);

// Their names, in the order of the fields of each row.
std::vector<std::string> table_columns(const TableOptions& options);

// What the analysis computes for a table with these options.
estimation::FitRequest fit_request(const TableOptions& options);

// The header row, CR LF included.
std::string table_header(const TableOptions& options);

// The bands file of --bands: its header, and the rows of one data set, a
// row per percent of kBandPercents for a fitted data set (none without a
// fit): set, set_name, percent, the quantile (offset included) and its
// two-sided Fisher and likelihood-ratio bounds at the table's level.
std::string bands_header();
std::string bands_rows(std::size_t number, const InputDataSet& set, const estimation::DataSetAnalysis& analysis);

// The row of data set `number` (counted from 1), CR LF included, from the
// analysis value, whose censored fit was asked for with
// fit_request(options), written group by group through the layout: a
// group written short or long throws std::logic_error (table::RowCursor: a
// programming error, never padded). For a data set that is not analysed the report's
// columns are empty; the item counts, the fit and Weibayes stand where its
// entries passed their own checks; `confidence` is on every row.
std::string table_row(std::size_t number, const InputDataSet& set, const estimation::DataSetAnalysis& analysis,
                      const TableOptions& options);
// The same through `layout`, table_layout(options) made once for a run's rows.
std::string table_row(std::size_t number, const InputDataSet& set, const estimation::DataSetAnalysis& analysis,
                      const TableOptions& options, const table::Layout& layout);

// One field as the table holds it: the bytes as UTF-8 (kept when they are
// valid UTF-8, else read as Windows-1252), in double quotes when they hold
// a comma, a quote, CR or LF.
std::string csv_field(std::string_view bytes);

// A number as %.9g in the C locale; empty when it is not finite.
std::string csv_number(double value);
// A number in the shortest form that reads back to the same double (the
// confidence level: 0.9999999999 at nine digits would read back as 1);
// empty when it is not finite.
std::string csv_exact_number(double value);

}  // namespace velmora
