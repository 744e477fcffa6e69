// The CSV form of the input data file: a header row naming the columns, then
// one row per entry (a failure, a suspension, or an inspection interval),
// consecutive rows with the same set name forming one data set. A data set of
// exact failures and suspensions becomes the very data set the seed form
// would give for the same entries, so that everything after the reading is
// the same for both forms.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/input.h"
#include "format/csv.h"

namespace velmora {

// The separator of a CSV input file whose first line (byte-order mark
// removed, line end excluded) is `line`: ';' when the line split at
// semicolons has a cell named time or lower (a file with decimal commas),
// ',' when it has one split at commas; nothing for a file of the seed form.
std::optional<char> csv_separator(std::string_view line);

// The known columns, in the order a converted file writes them.
enum class CsvColumn : unsigned char {
  set, title, time, state, lower, upper, count, model, n, offset, negative_offset
};
inline constexpr std::size_t kCsvColumns = 11;

// Reads the data sets of a CSV input file, the header first. Every fault is
// a FatalError naming the line and the column.
class CsvDataSets {
 public:
  CsvDataSets(format::CsvReader reader, char separator, std::string file);

  // The next data set into `set`, whose buffers are reused; false at the
  // end of the file.
  bool next(InputDataSet& set);

  // Byte offsets in the file: the end of the header row (its line end
  // included), and where the data set after the last one read begins (its
  // first row; the end of the reading after the last data set).
  long long header_end() const { return header_end_; }
  long long next_start() const { return pending_ ? reader_.record_offset() : reader_.offset(); }

 private:
  void read_header();
  bool next_row();
  void check_cells() const;
  void begin_set(InputDataSet& set);
  void add_row(InputDataSet& set);
  void finish_set(InputDataSet& set);
  std::string_view cell(CsvColumn column) const;
  bool has(CsvColumn column) const { return index_[static_cast<std::size_t>(column)] >= 0; }

  format::CsvReader reader_;
  char separator_;
  std::string file_;
  std::vector<std::string> header_;
  std::vector<std::string> cells_;  // the row at hand
  int line_ = 0;                    // its line
  bool pending_ = false;            // the row at hand is the first of the next data set
  bool header_read_ = false;
  long long header_end_ = 0;
  std::array<int, kCsvColumns> index_{};  // each column's cell, -1 when the file has none
  std::unordered_map<std::string, int> last_seen_;  // set name: the line of its last row
  // The data set being read.
  int set_line_ = 0;                   // line of its last row so far
  std::array<std::string, 4> settings_;  // model, n, offset, negative_offset as its first row gives them
  std::optional<std::int32_t> n_;      // the declared sample size, when given
  double count_sum_ = 0.0;             // its counts summed
  bool counts_all_one_ = true;
  std::vector<IntervalRow> rows_;      // every row as an interval, in case one is not exact
  bool has_intervals_ = false;
};

}  // namespace velmora
