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

// The percent of the B-life the paper marks.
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

// An overlay's legend row shows this much of a title, so that the legend of
// twelve data sets still leaves room for the points.
constexpr std::size_t kOverlayTitleChars = 40;

// The first `chars` characters of a UTF-8 text, with an ellipsis when it
// is longer.
std::string shortened(const std::string& text, std::size_t chars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (count++ == chars) return text.substr(0, text.find_last_not_of(' ', i - 1) + 1) + "\u2026";
  }
  return text;
}

}  // namespace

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
  }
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

// The marked B-life with its bounds, on the paper's scale of times less the
// offset, and its legend row.
void add_b_life(PaperContent& c, const ResultRow& row) {
  const double t0 = row.offset.value_or(0.0);
  if (!(row.b_life && *row.b_life - t0 > 0.0)) return;
  LifeNote note;
  note.at = {*row.b_life - t0, probability_coordinate(row.b_percent / 100.0)};
  note.text = row.b_name;
  note.ink = ink::likelihood;
  if (row.b_life_lo && row.b_life_hi && *row.b_life_lo - t0 > 0.0) {
    note.low = *row.b_life_lo - t0;
    note.high = *row.b_life_hi - t0;
  }
  c.notes.push_back(note);
  std::string text = row.b_name + format(" = %.5G", *row.b_life);
  if (row.b_life_lo && row.b_life_hi) text += format(" (%.5G", *row.b_life_lo) + format(" to %.5G)", *row.b_life_hi);
  c.legend.push_back({text});
}

}  // namespace

void add_results(PaperContent& c, const ResultRow& row) {
  if (row.sample_size) {
    std::string sample = "N = " + whole(*row.sample_size);
    if (row.failures && row.suspensions) {
      sample += ": " + whole(*row.failures) + " failed, " + whole(*row.suspensions) + " suspended";
    }
    c.legend.push_back({sample});
  }
  if (row.corr) c.legend.push_back({format("CORR COEFF = %.4f", *row.corr)});
  if (!(row.fit_beta && row.fit_eta)) return;
  // The likelihood fit is at the regression's offset for an analysed data
  // set, so its times less the offset are those of the paper's scale.
  CurveData likelihood;
  likelihood.beta = *row.fit_beta;
  likelihood.life = *row.fit_eta;
  likelihood.ink = ink::likelihood;
  likelihood.dash = Dash::dashed;
  c.curves.push_back(likelihood);
  c.legend.push_back({"Likelihood: BETA = " + shape_text(*row.fit_beta) + format(", CHAR LIFE = %.5G", *row.fit_eta),
                      LegendRow::Key::line, ink::likelihood, MarkerShape::circle, Dash::dashed});
  // The bands: the bounds of t_p over the whole percent range of the
  // paper's values.
  CurveData low, high;
  low.weibull = high.weibull = false;
  low.ink = high.ink = ink::band;
  low.dash = high.dash = Dash::dotted;
  const double w_low = probability_coordinate(kPercentValues[0]);
  const double w_high = probability_coordinate(kPercentValues[std::size(kPercentValues) - 1]);
  for (int k = 0; k <= kBandPoints; ++k) {
    const double w = w_low + (w_high - w_low) * k / kBandPoints;
    if (const auto b = time_bounds(row, w)) {
      low.path.push_back({b->low, w});
      high.path.push_back({b->high, w});
    }
  }
  if (low.path.size() >= 2 && row.confidence) {
    c.curves.push_back(std::move(low));
    c.curves.push_back(std::move(high));
    c.legend.push_back({level_text(*row.confidence) + " confidence bands", LegendRow::Key::line, ink::band,
                        MarkerShape::circle, Dash::dotted});
  }
  add_b_life(c, row);
}

PaperContent overlay_content(const std::vector<const PlotDataSet*>& sets,
                             const std::vector<const ResultRow*>& rows) {
  static constexpr MarkerShape kShapes[] = {MarkerShape::circle,   MarkerShape::square,
                                            MarkerShape::triangle, MarkerShape::diamond,
                                            MarkerShape::inverted_triangle, MarkerShape::cross};
  PaperContent c;
  c.title = "Weibull probability paper: " + std::to_string(sets.size()) + " data sets";
  c.time_title = "Time less the offset of each data set";
  bool any_offset = false;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const PlotDataSet& set = *sets[i];
    const ResultRow* row = i < rows.size() ? rows[i] : nullptr;
    const int series_ink = ink::series + static_cast<int>(i % static_cast<std::size_t>(ink::kSeriesInks));
    const MarkerShape shape = kShapes[i % std::size(kShapes)];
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
    if (row && row->fit_beta && row->fit_eta) {
      line.beta = *row->fit_beta;
      line.life = *row->fit_eta;
      line.dash = Dash::dashed;
    }
    c.curves.push_back(line);
    if (line.life > 0.0 && std::isfinite(line.life)) c.lives.push_back(line.life);
    std::string title = shortened(title_text(set.title), kOverlayTitleChars);
    if (title.empty()) title = "Data set " + std::to_string(i + 1);
    std::string figures = "BETA = " + shape_text(line.beta) + format(", CHAR LIFE = %G", line.life);
    if (set.tzero != 0.0f) {
      figures += format(", t0 = %G", static_cast<double>(set.tzero));
      any_offset = true;
    }
    c.legend.push_back({title, LegendRow::Key::marker, series_ink, shape});
    c.legend.push_back({figures});
  }
  if (!any_offset) c.time_title = "Time";
  c.legend.push_back({rows.empty() ? "Lines: median-rank regression fits"
                                   : "Dashed lines: maximum likelihood fits"});
  return c;
}

}  // namespace zolva
