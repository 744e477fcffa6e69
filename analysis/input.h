// The input data file: reading one data set (header in its three- or
// six-value form, title line, entry values, occurrence counts), the options
// carried by the signs of the header values and the stable sort on the
// absolute value. The echo of the sorted data set is a writer
// (analysis/results.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/estimation/data_set.h"
#include "format/free_reader.h"
#include "format/layout.h"

namespace velmora {

// A row of a CSV data set with inspection intervals: the unit failed after
// `lower` and at or before `upper` (equal: at that time; lower 0: before
// upper, left censored; upper infinite: still running at lower).
struct IntervalRow {
  double lower = 0.0;
  double upper = 0.0;
  double count = 1.0;
};

// Where a reading that leaves the values unconverted finds their bytes
// again: the input data file's descriptor, a regular file read with pread,
// and the file offset at which the reader's offset 0 lies.
struct ValuesSource {
  int fd = -1;
  long long base = 0;
};

// The entry values and occurrence counts of a data set whose reading left
// their conversion to the thread that analyses it (a pipeline's worker):
// where the bytes of those reads lie in the file, from the start of the
// line of the first value, line `first_line`, to the end of the last read's
// last line.
struct PendingValues {
  ValuesSource source;
  long long offset = 0;
  std::size_t size = 0;
  int first_line = 0;
  std::size_t entries = 0;
  bool pending = false;  // the data set's values are in the file, not yet in its arrays
  std::string text;      // the bytes, once read again
};

// One data set as read: what the analysis takes, and what only the echo and
// the plot data file show.
struct InputDataSet {
  estimation::DataSet data;
  std::array<char, 80> title{};  // the title line, blank-padded
  bool unit_counts = true;       // no counts were read: every count is 1.0
  // A null value or a slash in the header left one of its items as the data
  // set before had it (see HeaderValues): the data set reads alike only
  // after that one (a split never begins a part with it). Never for CSV.
  bool header_from_before = false;
  // What a CSV input file adds (analysis/csv_input.h); empty, and 78, for
  // the seed form.
  std::string set_name;          // the rows' set name
  std::string input_file;        // the input data file's name as given (both forms)
  std::string full_title;        // the title whole, when the title line holds it cut
  std::size_t plot_title_bytes = 78;  // bytes of `title` in the plot data file's 78, the rest blanks
  // Every row, in order, of a data set with interval or left censored rows,
  // which the report does not analyse (data.times is empty then); else empty.
  std::vector<IntervalRow> intervals;
  PendingValues pending;  // see read_data_set's `defer`

  // The entries read, converted or not.
  std::size_t entry_count() const { return pending.pending ? pending.entries : data.times.size(); }

  // The first N characters of the title as character values of a write.
  template <std::size_t N>
  std::array<format::Value, N> title_values() const {
    static_assert(N <= 80);
    return [this]<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<format::Value, N>{format::Value(title[I])...};
    }(std::make_index_sequence<N>());
  }
  // The plot data file's 78 bytes of the title line: a title cut for it
  // at a character boundary ends in blanks.
  std::array<format::Value, 78> plot_title_values() const {
    std::array<format::Value, 78> values = title_values<78>();
    for (std::size_t i = plot_title_bytes; i < values.size(); ++i) values[i] = format::Value(' ');
    return values;
  }
};

// What one data-set header leaves to the next: its three integers as the
// reader holds them once the header is read (the entry count and the model
// code without their signs, the declared sample size replaced by the entry
// count when it was 0 or equal to it). A null value or a slash in the next
// header leaves these items as they are; before the first data set they
// are 0 (a model code of 0 is not analysed).
struct HeaderValues {
  std::int32_t entries = 0;
  std::int32_t sample_size = 0;
  std::int32_t model = 0;
};

// Reads the next data set from `in`, the input data file `file`, after the
// data sets whose header left `held` (updated for the next). Returns
// nothing when the input is exhausted where a header should begin: at the
// end of the file, or at a header that reads in neither form with nothing
// readable as a number from its line on (a trailer line of text). A header
// that reads in neither form with numbers after it, and any failure after
// the header, is a fatal error.
std::optional<InputDataSet> read_data_set(format::FreeReader& in, const std::string& file, HeaderValues& held);
// The same into `set`, whose buffers are reused; every field is set anew.
// False at the normal end of the input. With `defer` (the reader's file)
// the entry values and counts are only counted, their place in the file
// kept in set.pending for convert_pending_values; a read that stops short
// is still the reading's fatal error, the same as without `defer`.
bool read_data_set(format::FreeReader& in, const std::string& file, InputDataSet& set, HeaderValues& held,
                   const ValuesSource* defer = nullptr);

// Reads the pending values of a data set read with `defer` from the file
// again and converts them into its arrays, as the reading without `defer`
// would have: a value that is not a number is the same fatal error, naming
// its place in the file `file`. Nothing to do for a data set without
// pending values.
void convert_pending_values(InputDataSet& set, const std::string& file);

// Orders the entries by |value|, equal magnitudes keeping file order, each
// count moving with its value.
void sort_entries(estimation::DataSet& data);

// Orders `values` by magnitude, equal magnitudes (x and -x, 0.0 and -0.0
// among them) keeping their order, counts[i] and exact[i] (when `exact`
// has their length) moving with values[i]. `counts` has the length of
// `values`; the values are not NaN.
void stable_sort_by_magnitude(std::span<float> values, std::span<float> counts, std::span<double> exact = {});

}  // namespace velmora
