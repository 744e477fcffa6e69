#include "results.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>

#include "reliability/level.h"
#include "reliability/quantile_bounds.h"
#include "table/schema.h"

namespace zolva {

namespace {

// The percent of the B-life the paper marks when the table has it.
constexpr double kMarkedPercent = 10.0;
// Points of each confidence band: enough that the curved band looks smooth
// at any size of the picture.
constexpr int kBandPoints = 96;
// BETA of the plot data file has three decimals (F7.3).
constexpr double kBetaHalfUnit = 0.0005;

// Numbers of any size as the paper's labels write them: plainly while they
// are of a size the table's figures have, else in the exponent form of
// %G, so that a value of 1e300 does not run 300 digits across the legend.
constexpr double kPlainShape = 1e6;    // a shape of 1e6 or more is %G
constexpr double kPlainCount = 1e15;   // a count is written whole below this

std::string whole(double v) { return std::fabs(v) < kPlainCount ? format("%.0f", v) : format("%G", v); }

// BETA to three decimals, as the plot data file and the paper write it.
std::string shape_text(double beta) {
  return std::fabs(beta) < kPlainShape ? format("%.3f", beta) : format("%G", beta);
}

}  // namespace

// Takes one record starting at pos and leaves pos after its line end, so repeated calls walk
// through the text; nullopt comes only at the end. Inside quotes, commas and line breaks belong to
// the field and a doubled quote stands for one: a,"b ""c"", d" gives the two fields a and b "c",
// d. An empty line is a record of one empty field.
std::optional<std::vector<std::string>> csv_record(const std::string& text, std::size_t& pos, bool& broken) {
  broken = false;
  if (pos >= text.size()) return std::nullopt;
  std::vector<std::string> fields(1);
  bool quoted = false;
  while (pos < text.size()) {
    const char c = text[pos++];
    if (quoted) {
      if (c != '"') {
        fields.back().push_back(c);
      } else if (pos < text.size() && text[pos] == '"') {
        fields.back().push_back('"');
        ++pos;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\n') {
      // A line feed that ends the text closes its record here, so no empty record follows it.
      return fields;
    } else if (c == '\r' && pos < text.size() && text[pos] == '\n') {
      ++pos;
      return fields;
    } else {
      fields.back().push_back(c);
    }
  }
  if (quoted) broken = true;
  return fields;
}

namespace {

// The whole of the file at path into text; else why not, in words after
// the file's name. A table of velmora --csv holds no NUL byte: the first
// one ends the read, so that a device of endless zeros (/dev/zero,
// /dev/full) is refused at once.
std::string read_whole(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::strerror(EISDIR);
  }
  std::string why;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = std::strerror(errno);
    if (n <= 0) break;
    const std::string_view got(chunk, static_cast<std::size_t>(n));
    if (got.find('\0') != std::string_view::npos) {
      why = "it holds a NUL byte: it is no table of velmora --csv";
      break;
    }
    text.append(got);
  }
  ::close(fd);
  return why;
}

namespace col = table::columns;

// What a value of the table must be for the paper to use it.
enum class Rule {
  finite,       // any finite number: offsets and B-lives
  positive,     // finite and above 0: shapes, lives and standard errors
  count,        // finite and 0 or more: the item counts
  set_number,   // a whole number from 1
  correlation,  // finite, -1 to 1
  level,        // a two-sided confidence level, 0.5 <= C < 1
};

bool meets(double v, Rule rule) {
  switch (rule) {
    case Rule::finite:
      return std::isfinite(v);
    case Rule::positive:
      return std::isfinite(v) && v > 0.0;
    case Rule::count:
      return std::isfinite(v) && v >= 0.0;
    case Rule::set_number:
      return std::isfinite(v) && v >= 1.0 && v == std::floor(v);
    case Rule::correlation:
      return std::fabs(v) <= 1.0;
    case Rule::level:
      return reliability::Level::valid(v);
  }
  return false;
}

const char* what_is_expected(Rule rule) {
  switch (rule) {
    case Rule::finite:
      return "a finite number";
    case Rule::positive:
      return "a finite number above 0";
    case Rule::count:
      return "a finite number of 0 or more";
    case Rule::set_number:
      return "a whole number from 1";
    case Rule::correlation:
      return "a correlation from -1 to 1";
    case Rule::level:
      return "a level of at least 0.5 and below 1";
  }
  return "";
}

// The fields of one record, read through the header. The first value that
// breaks its rule is kept, with the column it stands in, for the message.
class RecordReader {
 public:
  RecordReader(const table::Header& header, const std::vector<std::string>& fields)
      : header_(header), fields_(fields) {}

  std::string text(const table::Column& c) const {
    const auto at = header_.find(c);
    return at ? fields_[*at] : std::string();
  }
  // The value of column `c` (for `value` of its list); nothing when its
  // field is empty or the table has no such column.
  std::optional<double> number(const table::Column& c, Rule rule, std::string_view value = {}) {
    const auto at = header_.find(c, value);
    if (!at || fields_[*at].empty()) return std::nullopt;
    const std::string& field = fields_[*at];
    double v = 0.0;
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, v);
    if (ec != std::errc() || ptr != end || !meets(v, rule)) {
      if (bad_.empty())
        bad_ = "column " + table::column_name(c, value) + " holds \"" + field + "\", not " + what_is_expected(rule);
      return std::nullopt;
    }
    return v;
  }
  // Why a value cannot be used; empty when every one read can.
  const std::string& bad() const { return bad_; }

 private:
  const table::Header& header_;
  const std::vector<std::string>& fields_;
  std::string bad_;
};

// The B-life the paper marks: b10, else the table's first; nothing when the
// table has none.
std::optional<std::string> marked_b_life(const table::Header& header) {
  const std::vector<std::string> lives = header.values(table::group(table::GroupId::b_lives));
  for (const std::string& value : lives)
    if (table::listed_number(value) == kMarkedPercent) return value;
  if (lives.empty() || !table::listed_number(lives.front())) return std::nullopt;
  return lives.front();
}

// The figures of one analysed record.
ResultRow result_row(RecordReader& r, const std::optional<std::string>& b_life) {
  ResultRow row;
  row.set = static_cast<long>(r.number(col::set, Rule::set_number).value_or(0.0));
  row.title = r.text(col::title);
  row.failure_blocks = r.number(col::failure_blocks, Rule::count);
  row.rr_beta = r.number(col::rr_beta, Rule::positive);
  row.offset = r.number(col::offset, Rule::finite);
  row.corr = r.number(col::corr, Rule::correlation);
  row.sample_size = r.number(col::sample_size, Rule::count);
  row.failures = r.number(col::failures, Rule::count);
  row.suspensions = r.number(col::suspensions, Rule::count);
  row.confidence = r.number(col::confidence, Rule::level);
  row.fit_beta = r.number(col::fit_beta, Rule::positive);
  row.fit_eta = r.number(col::fit_eta, Rule::positive);
  row.fit_offset = r.number(col::fit_offset, Rule::finite);
  row.se_log_beta = r.number(col::fit_se_log_beta, Rule::positive);
  row.se_log_eta = r.number(col::fit_se_log_eta, Rule::positive);
  row.corr_log = r.number(col::fit_corr_log, Rule::correlation);
  row.unit = r.text(col::unit);
  if (b_life) {
    std::string shown = *b_life;
    std::replace(shown.begin(), shown.end(), '_', '.');
    row.b_name = "B" + shown;
    row.b_percent = table::listed_number(*b_life).value_or(0.0);
    row.b_life = r.number(col::b_life, Rule::finite, *b_life);
    row.b_life_lo = r.number(col::b_life_lo, Rule::finite, *b_life);
    row.b_life_hi = r.number(col::b_life_hi, Rule::finite, *b_life);
    row.b_life_lr_lo = r.number(col::b_life_lr_lo, Rule::finite, *b_life);
    row.b_life_lr_hi = r.number(col::b_life_lr_hi, Rule::finite, *b_life);
  }
  row.implied_survivors = r.number(col::implied_survivors, Rule::count);
  row.fisher_eta_lo = r.number(col::fisher_eta_lo, Rule::positive);
  row.fisher_eta_hi = r.number(col::fisher_eta_hi, Rule::positive);
  row.lr_eta_lo = r.number(col::lr_eta_lo, Rule::positive);
  row.lr_eta_hi = r.number(col::lr_eta_hi, Rule::positive);
  row.fit_note = r.text(col::fit_note);
  return row;
}

}  // namespace

std::variant<ResultsTable, std::string> read_results(const std::string& path) {
  const std::string name = "\"" + path + "\"";
  std::string text;
  if (const std::string why = read_whole(path, text); !why.empty()) {
    return "cannot read the results table " + name + ": " + why;
  }
  std::size_t pos = 0;
  bool broken = false;
  const auto header = csv_record(text, pos, broken);
  const table::Header columns(header ? *header : std::vector<std::string>());
  for (const table::Column* needed : {&col::set, &col::title, &col::status, &col::failure_blocks, &col::rr_beta}) {
    if (!columns.find(*needed))
      return "the results table " + name + " has no column \"" + std::string(needed->name) +
             "\": it is no table of velmora --csv";
  }
  ResultsTable table;
  const std::optional<std::string> b_life = marked_b_life(columns);
  if (!b_life) table.note = "the results table " + name + " has no B-life: the paper marks none";
  long record = 1;
  while (const auto fields = csv_record(text, pos, broken)) {
    ++record;
    if (broken) return "the results table " + name + ": record " + std::to_string(record) + " ends inside quotes";
    if (fields->size() != header->size()) {
      return "the results table " + name + ": record " + std::to_string(record) + " has " +
             std::to_string(fields->size()) + " fields, the header " + std::to_string(header->size());
    }
    RecordReader reader(columns, *fields);
    // Tables before the column plotted have a block for each analysed row.
    if (columns.find(col::plotted) ? reader.text(col::plotted) != "1" : reader.text(col::status) != "analysed") continue;
    ResultRow row = result_row(reader, b_life);
    if (!reader.bad().empty()) {
      return "the results table " + name + ": data set " + reader.text(col::set) + " (\"" +
             title_text(row.title) + "\"): " + reader.bad();
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

namespace {

// The columns of the bands file the paper reads, in the file's order.
constexpr const char* kBandColumns[] = {"set", "set_name", "percent", "time", "fisher_lo", "fisher_hi", "lr_lo", "lr_hi"};

// One point of a record of the bands file: its set and point, or why not.
std::string band_point(const std::vector<std::string>& fields, long& set, ResultRow::BandPoint& p, bool& has_lr) {
  double v[8] = {};
  for (const std::size_t k : {0u, 2u, 3u, 6u, 7u}) {
    const std::string& f = fields[k];
    if (f.empty() && k >= 6) continue;
    const char* end = f.data() + f.size();
    const auto [ptr, ec] = std::from_chars(f.data(), end, v[k]);
    const bool whole = k != 0 || v[k] == std::floor(v[k]);
    const bool in_range = k == 2 ? v[k] > 0.0 && v[k] < 100.0 : v[k] > 0.0;
    if (f.empty() || ec != std::errc() || ptr != end || !std::isfinite(v[k]) || !whole || !in_range) {
      return std::string("column ") + kBandColumns[k] + " holds \"" + f + "\", not " +
             (k == 0 ? "a whole number from 1" : k == 2 ? "a percent above 0 and below 100" : "a finite number above 0");
    }
  }
  has_lr = !fields[6].empty() && !fields[7].empty();
  if (has_lr && v[6] > v[7]) return "the bounds " + fields[6] + " and " + fields[7] + " are the wrong way round";
  set = static_cast<long>(v[0]);
  p = {v[2], v[3], v[6], v[7]};
  return {};
}

}  // namespace

std::string read_bands(const std::string& path, std::vector<ResultRow>& rows) {
  const std::string name = "\"" + path + "\"";
  std::string text;
  if (const std::string why = read_whole(path, text); !why.empty()) return "cannot read the bands file " + name + ": " + why;
  std::size_t pos = 0;
  bool broken = false;
  const auto header = csv_record(text, pos, broken);
  if (!header || !std::equal(std::begin(kBandColumns), std::end(kBandColumns), header->begin(), header->end())) {
    return "the bands file " + name + " does not begin with the header of velmora --bands";
  }
  long record = 1;
  while (const auto fields = csv_record(text, pos, broken)) {
    ++record;
    const std::string where = "the bands file " + name + ": record " + std::to_string(record);
    if (broken) return where + " ends inside quotes";
    if (fields->size() != header->size()) return where + " has " + std::to_string(fields->size()) + " fields, the header 8";
    long set = 0;
    ResultRow::BandPoint p;
    bool has_lr = false;
    if (const std::string why = band_point(*fields, set, p, has_lr); !why.empty()) return where + ": " + why;
    if (!has_lr) continue;
    for (ResultRow& row : rows) {
      if (row.set != set) continue;
      if (!row.lr_band.empty() && row.lr_band.back().percent >= p.percent) {
        return where + ": the percents of data set " + std::to_string(set) + " do not rise";
      }
      row.lr_band.push_back(p);
    }
  }
  return {};
}

std::string mismatch(const ResultRow& row, const PlotDataSet& set) {
  // The plot data file keeps 78 characters of the title: the table's may
  // go on after them.
  const std::string plot_title = title_text(set.title);
  // The table's title is UTF-8 already: the paper's own title_text only
  // blanks its control characters and trims it, as it does the plot file's.
  const std::string table_title = title_text(row.title);
  if (table_title.compare(0, plot_title.size(), plot_title) != 0 ||
      (plot_title.size() < table_title.size() && set.title.size() < kTitleChars)) {
    return "the title is \"" + plot_title + "\" there, \"" + table_title + "\" in the table";
  }
  if (!row.failure_blocks || *row.failure_blocks != static_cast<double>(set.points())) {
    return "the points plotted are " + std::to_string(set.points()) + " there, " +
           (row.failure_blocks ? whole(*row.failure_blocks) : std::string("none")) + " in the table";
  }
  // A block of a data set the regression does not fit (inspection
  // intervals) has the likelihood fit's BETA.
  const std::optional<double> beta = row.rr_beta ? row.rr_beta : row.fit_beta;
  if (!beta || std::fabs(*beta - static_cast<double>(set.beta)) > kBetaHalfUnit * (1.0 + 1e-6)) {
    return format("BETA is %.3f there, ", static_cast<double>(set.beta)) +
           (beta ? format("%.9g", *beta) : std::string("none")) + " in the table";
  }
  return "";
}

void name_time_unit(PaperContent& content, const std::string& unit) {
  constexpr std::string_view kTime = "Time";
  if (unit.empty() || !content.time_title.starts_with(kTime)) return;
  content.time_title.insert(kTime.size(), " (" + unit + ")");
}

// Ten significant digits hide the binary residue of the product: 0.9 gives "90%" and 0.995 gives
// "99.5%".
std::string level_text(double confidence) { return format("%.10g", 100.0 * confidence) + "%"; }

std::optional<TimeBounds> time_bounds(const ResultRow& row, double w) {
  if (!(row.fit_beta && row.fit_eta && row.se_log_beta && row.se_log_eta && row.corr_log && row.confidence))
    return std::nullopt;
  const std::optional<reliability::Level> level = reliability::Level::of(*row.confidence);
  if (!(*row.fit_beta > 0.0 && *row.fit_eta > 0.0 && level)) return std::nullopt;
  // The same bounds as the table's B-lives, from the table's errors.
  const reliability::LogQuantile q = reliability::log_quantile_bounds(
      std::log(*row.fit_eta), *row.fit_beta,
      reliability::LogCovariance::of_errors(*row.se_log_beta, *row.se_log_eta, *row.corr_log), w, level->z());
  if (!q.low || !q.high) return std::nullopt;
  const TimeBounds b{std::exp(*q.low), std::exp(*q.high)};
  if (!(std::isfinite(b.low) && std::isfinite(b.high) && b.low > 0.0)) return std::nullopt;
  return b;
}

namespace {

// The name of a set of bounds as the legend gives it: the level, two-sided,
// and the method.
std::string bounds_name(double confidence, bool likelihood_ratio) {
  return level_text(confidence) + " two-sided " + (likelihood_ratio ? "likelihood-ratio" : "Fisher (Wald)");
}

// The largest time of the points on the sheet, less the offset: a life
// beyond it is an extrapolation of the failures.
double last_failure(const PaperContent& c) {
  double last = 0.0;
  for (const MarkerData& m : c.markers) {
    for (const DataPoint& p : m.points) {
      if (std::isfinite(p.time)) last = std::max(last, p.time);
    }
  }
  return last;
}

// True when a time less the offset lies beyond the points of the sheet.
bool beyond_the_data(const PaperContent& c, double t) {
  const double last = last_failure(c);
  return last > 0.0 && t > last;
}

constexpr const char* kExtrapolated = ", extrapolated";

// "N = 20000: 15 failed, 50 suspended, 19935 running": the units the fit
// counts as still running are those the entries do not list.
void add_sample(PaperContent& c, const ResultRow& row) {
  if (!row.sample_size) return;
  std::string sample = "N = " + whole(*row.sample_size);
  if (row.failures && row.suspensions) {
    sample += ": " + whole(*row.failures) + " failed, " + whole(*row.suspensions) + " suspended";
    if (row.implied_survivors && *row.implied_survivors > 0.0) sample += ", " + whole(*row.implied_survivors) + " running";
  }
  c.legend.push_back({sample});
}

// The bands of t_p over the paper's percent range: the likelihood-ratio
// ones of the bands file when the row has them, else Fisher's from the
// standard errors. Times less the offset t0.
bool add_bands(PaperContent& c, const ResultRow& row, double t0) {
  CurveData low, high;
  low.weibull = high.weibull = false;
  low.ink = high.ink = ink::band;
  low.dash = high.dash = Dash::dotted;
  if (!row.lr_band.empty()) {
    for (const ResultRow::BandPoint& p : row.lr_band) {
      const double w = probability_coordinate(p.percent / 100.0);
      if (p.low - t0 > 0.0 && p.high >= p.low) {
        low.path.push_back({p.low - t0, w});
        high.path.push_back({p.high - t0, w});
      }
    }
  } else {
    const double w_low = probability_coordinate(kPercentValues[0]);
    const double w_high = probability_coordinate(kPercentValues[std::size(kPercentValues) - 1]);
    for (int k = 0; k <= kBandPoints; ++k) {
      const double w = w_low + (w_high - w_low) * k / kBandPoints;
      if (const auto b = time_bounds(row, w)) {
        low.path.push_back({b->low, w});
        high.path.push_back({b->high, w});
      }
    }
  }
  if (low.path.size() < 2 || !row.confidence) return false;
  c.curves.push_back(std::move(low));
  c.curves.push_back(std::move(high));
  c.legend.push_back({bounds_name(*row.confidence, !row.lr_band.empty()) + " bands", LegendRow::Key::line, ink::band,
                      MarkerShape::circle, Dash::dotted});
  return true;
}

// The times where the bands cross 63.2%, less the offset: among the times
// the scale reaches.
void reach_band_crossing(PaperContent& c, const ResultRow& row, bool lr) {
  if (lr && row.lr_eta_lo && row.lr_eta_hi) {
    c.reach.push_back(*row.lr_eta_lo);
    c.reach.push_back(*row.lr_eta_hi);
  } else if (const auto b = time_bounds(row, 0.0)) {
    c.reach.push_back(b->low);
    c.reach.push_back(b->high);
  }
}

// A time of the legend, with its place on the time scale when the scale is
// of times less the offset.
std::string time_text(double t, double t0) {
  std::string text = format("%.5G", t);
  if (t0 != 0.0) text += " (t \u2212 t0 = " + format("%.5G", t - t0) + ")";
  return text;
}

// The marked B-life with its bounds, at the B-life less the offset on the
// scale; the likelihood-ratio bounds with the bands of the bands file, else
// Fisher's.
void add_b_life(PaperContent& c, const ResultRow& row, double t0, bool lr) {
  if (!(row.b_life && *row.b_life - t0 > 0.0)) return;
  const std::optional<double> lo = lr ? row.b_life_lr_lo : row.b_life_lo;
  const std::optional<double> hi = lr ? row.b_life_lr_hi : row.b_life_hi;
  LifeNote note;
  note.at = {*row.b_life - t0, probability_coordinate(row.b_percent / 100.0)};
  note.text = row.b_name;
  note.ink = ink::likelihood;
  std::string text = row.b_name + " = " + time_text(*row.b_life, t0);
  if (lo && hi && *lo - t0 > 0.0) {
    note.low = *lo - t0;
    note.high = *hi - t0;
    note.low_text = format("%.5G", *lo);
    note.high_text = format("%.5G", *hi);
    c.reach.push_back(*note.low);
    c.reach.push_back(*note.high);
  }
  if (lo && hi && row.confidence) {
    text += "; " + bounds_name(*row.confidence, lr) + ": " + format("%.5G", *lo) + format(" to %.5G", *hi);
  }
  if (beyond_the_data(c, *row.b_life - t0)) text += kExtrapolated;
  c.notes.push_back(note);
  c.legend.push_back({text});
}

}  // namespace

void add_results(PaperContent& c, const ResultRow& row) {
  add_sample(c, row);
  if (row.corr) c.legend.push_back({format("CORR COEFF = %.4f", *row.corr)});
  if (!(row.fit_beta && row.fit_eta)) {
    c.legend.push_back({"No likelihood fit: " + (row.fit_note.empty() ? std::string("the table has none") : row.fit_note)});
    return;
  }
  const bool lr = !row.lr_band.empty();
  const double t0 = row.fit_offset.value_or(row.offset.value_or(0.0));
  // The likelihood fit is at the regression's offset for an analysed data
  // set, so its times less the offset are those of the paper's scale. Its
  // characteristic life is the one the drop marks; the regression's line
  // stays, without a drop.
  for (CurveData& curve : c.curves) curve.marks_life = false;
  // A data set the regression does not fit (inspection intervals): the
  // block's line is the likelihood fit itself, drawn and named below.
  if (!row.rr_beta) {
    c.curves.clear();
    std::erase_if(c.legend, [](const LegendRow& r) { return r.key == LegendRow::Key::line; });
  }
  CurveData likelihood;
  likelihood.beta = *row.fit_beta;
  likelihood.life = *row.fit_eta;
  likelihood.ink = ink::likelihood;
  likelihood.dash = Dash::dashed;
  likelihood.marks_life = true;
  c.curves.push_back(likelihood);
  c.lives.push_back(*row.fit_eta);
  std::string text = "Likelihood: BETA = " + shape_text(*row.fit_beta) + ", CHAR LIFE = " + time_text(*row.fit_eta + t0, t0);
  const std::optional<double> eta_lo = lr ? row.lr_eta_lo : row.fisher_eta_lo;
  const std::optional<double> eta_hi = lr ? row.lr_eta_hi : row.fisher_eta_hi;
  if (eta_lo && eta_hi && row.confidence) {
    text += "; " + bounds_name(*row.confidence, lr) + ": " + format("%.5G", *eta_lo + t0) + format(" to %.5G", *eta_hi + t0);
  }
  if (beyond_the_data(c, *row.fit_eta)) text += kExtrapolated;
  c.legend.push_back({text, LegendRow::Key::line, ink::likelihood, MarkerShape::circle, Dash::dashed});
  if (add_bands(c, row, t0)) reach_band_crossing(c, row, lr);
  add_b_life(c, row, t0, lr);
}

PaperContent overlay_content(const std::vector<const PlotDataSet*>& sets,
                             const std::vector<const ResultRow*>& rows) {
  PaperContent c;
  c.title = "Weibull probability paper: " + std::to_string(sets.size()) + " data sets";
  c.time_title = "Time less the offset of each data set";
  bool any_offset = false;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const PlotDataSet& set = *sets[i];
    const ResultRow* row = i < rows.size() ? rows[i] : nullptr;
    // Set i has ink, marker shape and dash i: twelve sets, twelve of each.
    const int k = static_cast<int>(i % kOverlaySets);
    const int series_ink = ink::series + k;
    const auto shape = static_cast<MarkerShape>(k % kShapeCount);
    const auto dash = static_cast<Dash>(k % kDashCount);
    PaperContent one = paper_content(set);
    if (!one.markers.empty()) {
      MarkerData m = std::move(one.markers.front());
      m.ink = series_ink;
      m.shape = shape;
      c.markers.push_back(std::move(m));
    }
    CurveData line;
    line.beta = static_cast<double>(set.beta);
    line.life = static_cast<double>(set.chlife);
    line.ink = series_ink;
    line.dash = dash;
    if (row && row->fit_beta && row->fit_eta) {
      line.beta = *row->fit_beta;
      line.life = *row->fit_eta;
    }
    c.curves.push_back(line);
    if (line.life > 0.0 && std::isfinite(line.life)) c.lives.push_back(line.life);
    std::string title = title_text(set.title);
    if (title.empty()) title = "Data set " + std::to_string(i + 1);
    std::string figures = "BETA = " + shape_text(line.beta) + format(", CHAR LIFE = %G", line.life);
    if (set.tzero != 0.0f) {
      figures += format(", t0 = %G", static_cast<double>(set.tzero));
      any_offset = true;
    }
    // The title on two lines at most; the figures beside a sample of the
    // set's line.
    c.legend.push_back({title, LegendRow::Key::marker, series_ink, shape, dash, 2});
    c.legend.push_back({figures, LegendRow::Key::line, series_ink, shape, dash});
  }
  if (!any_offset) c.time_title = "Time";
  c.legend.push_back({rows.empty() ? "Lines: median-rank regression fits" : "Lines: maximum likelihood fits"});
  return c;
}

}  // namespace zolva
