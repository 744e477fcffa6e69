#include "analysis/csv_input.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "analysis/errors.h"
#include "format/free_reader.h"

namespace velmora {

namespace {

constexpr std::array<std::string_view, kCsvColumns> kColumnNames = {
    "set", "title", "time", "state", "lower", "upper", "count", "model", "n", "offset", "negative_offset"};

constexpr std::size_t kTitleLine = 80;  // the seed form's title line, its carriage-control blank included
constexpr std::size_t kPlotTitle = 78;  // the plot data file's share of it

std::string_view name_of(CsvColumn column) { return kColumnNames[static_cast<std::size_t>(column)]; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Blanks and tabs off both ends; cheap, as it runs several times a cell.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == y;
         });
}

std::optional<CsvColumn> column_named(std::string_view name) {
  for (std::size_t i = 0; i < kCsvColumns; ++i)
    if (same_word(trimmed(name), kColumnNames[i])) return static_cast<CsvColumn>(i);
  return std::nullopt;
}

// A cell that reads whole as a number.
bool is_number(std::string_view cell) {
  cell = trimmed(cell);
  if (cell.empty()) return false;
  const std::string text(cell);
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// A header names a time column and holds no number: a seed-form header line
// that starts with a word (`TIME,5,0,2,1.5,0,0`, read from after the word)
// stays the seed form's.
bool is_csv_header(const std::vector<std::string>& cells) {
  const bool names_time = std::any_of(cells.begin(), cells.end(), [](const std::string& c) {
    const auto column = column_named(c);
    return column == CsvColumn::time || column == CsvColumn::lower;
  });
  return names_time && std::none_of(cells.begin(), cells.end(), [](const std::string& c) { return is_number(c); });
}

// Control characters of a cell are shown as '?' in a message, and a long
// cell is cut, as the seed form's reader shows a token.
std::string shown(std::string_view cell) {
  std::string s(cell.substr(0, 40));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

// A cell shown in a message, in double quotes.
std::string in_quotes(std::string_view cell) {
  std::string q(1, '"');
  q.append(shown(cell));
  q.push_back('"');
  return q;
}

// Where a cut of UTF-8 text at `at` bytes falls back to so that it splits
// no character: before the continuation bytes at the cut.
std::size_t character_boundary(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// A row's state word: true for a failure.
std::optional<bool> failed_state(std::string_view word) {
  word = trimmed(word);
  for (const std::string_view f : {"f", "failed", "1"})
    if (same_word(word, f)) return true;
  for (const std::string_view s : {"s", "suspended", "0"})
    if (same_word(word, s)) return false;
  return std::nullopt;
}

}  // namespace

std::optional<char> csv_separator(std::string_view line) {
  for (const char separator : {';', ','}) {
    if (line.find(separator) == std::string_view::npos && separator == ';') continue;
    if (is_csv_header(format::split_csv_line(line, separator))) return separator;
  }
  return std::nullopt;
}

namespace {

class CellError {
 public:
  CellError(const std::string& file, int line) : file_(file), line_(line) {}
  [[noreturn]] void fail(std::string_view column, const std::string& what) const {
    std::string where = "line " + std::to_string(line_);
    if (!column.empty()) where += ", column \"" + std::string(column) + "\"";
    throw FatalError(ErrorNumber::bad_value, Statement::read, file_, where + ": " + what);
  }

 private:
  const std::string& file_;
  int line_;
};

// A number of a cell: the float the seed form's reader takes from the same
// digits, and their double.
struct Number {
  float single = 0.0f;
  double value = 0.0;
};

enum class NumberRead : unsigned char { ok, not_a_number, beyond_float };

// Reads a number as the seed form writes one (decimal point, exponent); in a
// file separated by semicolons the decimal point is a comma.
NumberRead read_number(std::string_view cell, char separator, Number& out) {
  std::string_view t = trimmed(cell);
  // Up to seven digits (a count, a whole time): the same value either way,
  // exact in float, without the general readers.
  if (!t.empty() && t.size() <= 7 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::int32_t whole = 0;
    for (const char c : t) whole = whole * 10 + (c - '0');
    out.single = static_cast<float>(whole);
    out.value = whole;
    return NumberRead::ok;
  }
  std::string with_point;
  if (separator == ';' && t.find(',') != std::string_view::npos) {
    with_point.assign(t);
    std::replace(with_point.begin(), with_point.end(), ',', '.');
    t = with_point;
  }
  const std::string_view unsigned_part = !t.empty() && t[0] == '+' ? t.substr(1) : t;
  const auto [end, ec] = std::from_chars(unsigned_part.data(), unsigned_part.data() + unsigned_part.size(), out.value);
  const bool whole = end == unsigned_part.data() + unsigned_part.size();
  if (!format::real_from_text(t, out.single)) {
    return ec == std::errc() && whole && std::isfinite(out.value) ? NumberRead::beyond_float : NumberRead::not_a_number;
  }
  if (ec == std::errc::result_out_of_range) out.value = out.single;  // below the smallest double: 0
  return NumberRead::ok;
}

}  // namespace

CsvDataSets::CsvDataSets(format::CsvReader reader, char separator, std::string file)
    : reader_(std::move(reader)), separator_(separator), file_(std::move(file)) {
  index_.fill(-1);
}

void CsvDataSets::read_header() {
  header_read_ = true;
  if (!next_row()) return;
  header_end_ = reader_.offset();
  const CellError error(file_, line_);
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const auto column = column_named(cells_[i]);
    if (!column) {
      std::string known;
      for (const std::string_view name : kColumnNames) known += (known.empty() ? "" : ", ") + std::string(name);
      error.fail(shown(trimmed(cells_[i])), "no such column; the columns are " + known);
    }
    int& index = index_[static_cast<std::size_t>(*column)];
    if (index >= 0) error.fail(name_of(*column), "the column is named twice");
    index = static_cast<int>(i);
  }
  header_ = cells_;
  const bool times = has(CsvColumn::time) || has(CsvColumn::state);
  const bool bounds = has(CsvColumn::lower) || has(CsvColumn::upper);
  if (times && !(has(CsvColumn::time) && has(CsvColumn::state)))
    error.fail({}, "a column \"time\" needs a column \"state\" beside it, and \"state\" one \"time\"");
  if (bounds && !(has(CsvColumn::lower) && has(CsvColumn::upper)))
    error.fail({}, "a column \"lower\" needs a column \"upper\" beside it, and \"upper\" one \"lower\"");
  if (!times && !bounds) error.fail({}, "no column \"time\" (with \"state\") or \"lower\" (with \"upper\")");
  pending_ = next_row();
}

bool CsvDataSets::next_row() {
  for (;;) {
    switch (reader_.next(cells_)) {
      case format::CsvReader::Status::end: return false;
      case format::CsvReader::Status::unterminated_quote:
        throw FatalError(ErrorNumber::end_of_file, Statement::read, file_,
                         "line " + std::to_string(reader_.line()) +
                             ": the file ends inside the quoted cell begun on this line");
      case format::CsvReader::Status::read_error:
        throw FatalError(ErrorNumber::read_failed, Statement::read, file_,
                         "line " + std::to_string(reader_.line()) + ": " + std::strerror(reader_.error_number()));
      case format::CsvReader::Status::record: break;
    }
    line_ = reader_.line();
    if (std::all_of(cells_.begin(), cells_.end(), [](const std::string& c) { return trimmed(c).empty(); })) continue;
    if (header_read_ && !header_.empty()) check_cells();
    return true;
  }
}

// A row of another width than the header: most often a number with a
// decimal comma in a file separated by commas.
void CsvDataSets::check_cells() const {
  if (cells_.size() == header_.size()) return;
  std::string what = std::to_string(cells_.size()) + " cells where the header has " + std::to_string(header_.size());
  const auto digits = [](const std::string& c) {
    const std::string_view t = trimmed(c);
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  };
  bool split = false;
  for (std::size_t i = 1; i < cells_.size() && separator_ == ','; ++i) split = split || (digits(cells_[i - 1]) && digits(cells_[i]));
  if (cells_.size() > header_.size() && split)
    what += " (a decimal comma? A file whose numbers have decimal commas separates its cells by semicolons, "
            "its header too)";
  CellError(file_, line_).fail({}, what);
}

std::string_view CsvDataSets::cell(CsvColumn column) const {
  const int i = index_[static_cast<std::size_t>(column)];
  return i < 0 ? std::string_view() : std::string_view(cells_[static_cast<std::size_t>(i)]);
}

bool CsvDataSets::next(InputDataSet& set) {
  if (!header_read_) read_header();
  if (!pending_) return false;
  begin_set(set);
  add_row(set);
  for (;;) {
    pending_ = next_row();
    if (!pending_ || cell(CsvColumn::set) != set.set_name) break;
    add_row(set);
  }
  finish_set(set);
  return true;
}

namespace {

constexpr std::array<CsvColumn, 4> kSettings = {CsvColumn::model, CsvColumn::n, CsvColumn::offset,
                                                CsvColumn::negative_offset};

std::int32_t whole_number(const CellError& error, CsvColumn column, std::string_view text) {
  std::int32_t value = 0;
  if (!format::integer_from_text(trimmed(text), value))
    error.fail(name_of(column), in_quotes(text) + " is not a whole number");
  return value;
}

}  // namespace

// The set's name and the values of its first row; a name seen before
// another set's rows is an error.
void CsvDataSets::begin_set(InputDataSet& set) {
  const CellError error(file_, line_);
  set.set_name.assign(cell(CsvColumn::set));
  if (has(CsvColumn::set)) {
    if (const auto seen = last_seen_.find(set.set_name); seen != last_seen_.end()) {
      error.fail(name_of(CsvColumn::set), "the data set \"" + shown(set.set_name) + "\" comes back after another (its rows end on line " +
                                              std::to_string(seen->second) + "); a data set's rows stand together");
    }
  }
  for (std::size_t i = 0; i < kSettings.size(); ++i) settings_[i].assign(trimmed(cell(kSettings[i])));
  estimation::DataSet& d = set.data;
  const std::int32_t model = settings_[0].empty() ? 2 : whole_number(error, CsvColumn::model, settings_[0]);
  d.midpoint = model < 0;
  d.model = model < 0 ? (model == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -model) : model;
  n_.reset();
  if (!settings_[1].empty()) n_ = whole_number(error, CsvColumn::n, settings_[1]);
  Number offset;
  if (!settings_[2].empty() && read_number(settings_[2], separator_, offset) != NumberRead::ok)
    error.fail(name_of(CsvColumn::offset), in_quotes(settings_[2]) + " is not a number");
  d.initial_offset = offset.single;
  const std::int32_t negative = settings_[3].empty() ? 0 : whole_number(error, CsvColumn::negative_offset, settings_[3]);
  if (negative != 0 && negative != 1) error.fail(name_of(CsvColumn::negative_offset), in_quotes(settings_[3]) + " is neither 0 nor 1");
  d.allow_negative_offset = negative == 1;
  d.times.clear();
  d.counts.clear();
  d.exact_times.clear();
  set.full_title.clear();
  set.intervals.clear();
  rows_.clear();
  count_sum_ = 0.0;
  counts_all_one_ = true;
  has_intervals_ = false;
}

namespace {

// A time of a row: a number from 0 to the largest float.
double time_value(const CellError& error, CsvColumn column, std::string_view text, char separator, float& single) {
  if (!trimmed(text).empty() && trimmed(text)[0] == '-')
    error.fail(name_of(column), in_quotes(text) + " is below 0 (a unit still running has its age and state S)");
  Number number;
  switch (read_number(text, separator, number)) {
    case NumberRead::ok: break;
    case NumberRead::not_a_number: error.fail(name_of(column), in_quotes(text) + " is not a number");
    case NumberRead::beyond_float:
      error.fail(name_of(column), in_quotes(text) + " is beyond the largest time, about 3.4E38");
  }
  single = number.single;
  return number.value;
}

}  // namespace

// One row: its entry (time and state, or its interval) and its count.
void CsvDataSets::add_row(InputDataSet& set) {
  const CellError error(file_, line_);
  set_line_ = line_;
  if (set.full_title.empty()) set.full_title.assign(cell(CsvColumn::title));
  for (std::size_t i = 0; i < kSettings.size(); ++i) {
    const std::string_view given = trimmed(cell(kSettings[i]));
    if (!given.empty() && given != settings_[i])
      error.fail(name_of(kSettings[i]), in_quotes(given) + " differs from the data set's first row; it is a value of the whole set");
  }
  const bool by_time = !trimmed(cell(CsvColumn::time)).empty() || !trimmed(cell(CsvColumn::state)).empty();
  const bool by_bounds = !trimmed(cell(CsvColumn::lower)).empty() || !trimmed(cell(CsvColumn::upper)).empty();
  if (by_time && by_bounds) error.fail({}, "the row fills both \"time\"/\"state\" and \"lower\"/\"upper\"; one pair is its entry");
  if (!by_time && !by_bounds) error.fail({}, "the row has no entry: fill \"time\" and \"state\", or \"lower\" and \"upper\"");

  Number count{1.0f, 1.0};
  if (const std::string_view c = cell(CsvColumn::count); !trimmed(c).empty() && read_number(c, separator_, count) != NumberRead::ok)
    error.fail(name_of(CsvColumn::count), in_quotes(c) + " is not a number");

  float single = 0.0f;
  IntervalRow row{0.0, 0.0, count.value};
  if (by_time) {
    const double t = time_value(error, CsvColumn::time, cell(CsvColumn::time), separator_, single);
    const std::optional<bool> failed = failed_state(cell(CsvColumn::state));
    if (!failed)
      error.fail(name_of(CsvColumn::state), in_quotes(cell(CsvColumn::state)) + " is not a state (F or S, failed or suspended, 1 or 0)");
    if (!*failed && t == 0.0) error.fail(name_of(CsvColumn::time), "a suspension at time 0 (a unit that never ran is no entry)");
    if (!*failed) single = -single;
    row = {t, *failed ? t : std::numeric_limits<double>::infinity(), count.value};
  } else {
    float upper_single = 0.0f;
    const bool open_lower = trimmed(cell(CsvColumn::lower)).empty();
    const bool open_upper = trimmed(cell(CsvColumn::upper)).empty();
    row.lower = open_lower ? 0.0 : time_value(error, CsvColumn::lower, cell(CsvColumn::lower), separator_, single);
    row.upper = open_upper ? std::numeric_limits<double>::infinity()
                           : time_value(error, CsvColumn::upper, cell(CsvColumn::upper), separator_, upper_single);
    if (row.upper < row.lower)
      error.fail(name_of(CsvColumn::upper), in_quotes(trimmed(cell(CsvColumn::upper))) + " is below lower \"" +
                                                shown(trimmed(cell(CsvColumn::lower))) + "\"");
    if (open_upper && row.lower == 0.0) error.fail(name_of(CsvColumn::lower), "a suspension at time 0 (a unit that never ran is no entry)");
    if (open_upper) single = -single;
    has_intervals_ = has_intervals_ || (row.lower != row.upper && !open_upper);
  }
  rows_.push_back(row);
  set.data.exact_times.push_back(std::signbit(single) ? -row.lower : row.lower);
  set.data.times.push_back(single);
  set.data.counts.push_back(count.single);
  count_sum_ += count.value;
  counts_all_one_ = counts_all_one_ && count.single == 1.0f;
}

// The title line, the declared sample size and the counts as the seed form
// would have them.
namespace {

// A data set beyond the report's capacity as its distinct entries: rows of
// the same time and state as one entry, in the order of their first row,
// with the counts summed. True when any rows were merged.
bool merge_equal_entries(estimation::DataSet& d) {
  std::unordered_map<std::uint64_t, std::size_t> first;  // the bits of time and exact time: the entry
  std::size_t kept = 0;
  for (std::size_t i = 0; i < d.times.size(); ++i) {
    const std::uint64_t key = std::bit_cast<std::uint64_t>(d.exact_times[i]) ^
                              (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(d.times[i])) << 1);
    const auto [at, fresh] = first.try_emplace(key, kept);
    if (!fresh && d.times[at->second] == d.times[i] && d.exact_times[at->second] == d.exact_times[i]) {
      d.counts[at->second] += d.counts[i];
      continue;
    }
    if (!fresh) at->second = kept;  // a clash of keys: the later entry stands for the key from now on
    d.times[kept] = d.times[i], d.exact_times[kept] = d.exact_times[i], d.counts[kept] = d.counts[i];
    ++kept;
  }
  const bool merged = kept < d.times.size();
  d.times.resize(kept), d.exact_times.resize(kept), d.counts.resize(kept);
  return merged;
}

}  // namespace

void CsvDataSets::finish_set(InputDataSet& set) {
  if (has(CsvColumn::set)) last_seen_[set.set_name] = set_line_;
  if (set.full_title.empty()) set.full_title = set.set_name;
  const std::string_view title(set.full_title);
  const std::size_t kept = character_boundary(title, kTitleLine - 1);
  set.title.fill(' ');
  for (std::size_t i = 0; i < kept; ++i) {
    const char c = title[i];
    set.title[i + 1] = static_cast<unsigned char>(c) < 0x20 ? ' ' : c;  // a line end in a quoted title
  }
  set.plot_title_bytes = 1 + character_boundary(title, kPlotTitle - 1);
  if (set.plot_title_bytes > kPlotTitle) set.plot_title_bytes = kPlotTitle;

  estimation::DataSet& d = set.data;
  if (!has_intervals_ && d.times.size() > static_cast<std::size_t>(estimation::kCapacity) && merge_equal_entries(d))
    counts_all_one_ = false;
  const auto entries = static_cast<std::int32_t>(std::min<std::size_t>(d.times.size(), std::numeric_limits<std::int32_t>::max()));
  set.unit_counts = counts_all_one_ && (!n_ || *n_ == 0 || *n_ == entries);
  if (set.unit_counts) {
    d.n = entries;
  } else if (n_ && *n_ != 0) {
    d.n = *n_;
  } else {
    const double sum = std::nearbyint(count_sum_);
    d.n = sum >= static_cast<double>(std::numeric_limits<std::int32_t>::max()) ? std::numeric_limits<std::int32_t>::max()
          : sum <= static_cast<double>(std::numeric_limits<std::int32_t>::min()) ? std::numeric_limits<std::int32_t>::min()
                                                                                 : static_cast<std::int32_t>(sum);
  }
  if (has_intervals_) {
    set.intervals = rows_;
    d.times.clear();
    d.counts.clear();
    d.exact_times.clear();
  }
}

}  // namespace velmora
