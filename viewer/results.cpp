#include "results.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "reliability/level.h"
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

std::optional<double> number(const std::string& field) {
  if (field.empty()) return std::nullopt;
  double value = 0.0;
  const char* end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string whole(double v) { return format("%.0f", v); }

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

std::variant<std::vector<ResultRow>, std::string> read_results(const std::string& path) {
  const std::string name = "\"" + path + "\"";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read the results table " + name + ": " + std::strerror(errno);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t pos = 0;
  bool broken = false;
  const auto header = csv_record(text, pos, broken);
  const table::Header columns(header ? *header : std::vector<std::string>());
  namespace col = table::columns;
  for (const table::Column* needed : {&col::set, &col::title, &col::status, &col::failure_blocks, &col::rr_beta}) {
    if (!columns.find(*needed))
      return "the results table " + name + " has no column \"" + std::string(needed->name) +
             "\": it is no table of velmora --csv";
  }
  std::vector<ResultRow> rows;
  long record = 1;
  while (const auto fields = csv_record(text, pos, broken)) {
    ++record;
    if (broken) return "the results table " + name + ": record " + std::to_string(record) + " ends inside quotes";
    if (fields->size() != header->size()) {
      return "the results table " + name + ": record " + std::to_string(record) + " has " +
             std::to_string(fields->size()) + " fields, the header " + std::to_string(header->size());
    }
    auto field = [&](const table::Column& c, std::string_view value = {}) -> std::string {
      const auto at = columns.find(c, value);
      return at ? (*fields)[*at] : std::string();
    };
    if (field(col::status) != "analysed") continue;
    ResultRow row;
    row.set = static_cast<long>(number(field(col::set)).value_or(0.0));
    row.title = field(col::title);
    row.failure_blocks = number(field(col::failure_blocks));
    row.rr_beta = number(field(col::rr_beta));
    row.offset = number(field(col::offset));
    row.corr = number(field(col::corr));
    row.sample_size = number(field(col::sample_size));
    row.failures = number(field(col::failures));
    row.suspensions = number(field(col::suspensions));
    row.confidence = number(field(col::confidence));
    row.fit_beta = number(field(col::fit_beta));
    row.fit_eta = number(field(col::fit_eta));
    row.fit_offset = number(field(col::fit_offset));
    row.se_log_beta = number(field(col::fit_se_log_beta));
    row.se_log_eta = number(field(col::fit_se_log_eta));
    row.corr_log = number(field(col::fit_corr_log));
    row.b10 = number(field(col::b_life, "10"));
    row.b10_lo = number(field(col::b_life_lo, "10"));
    row.b10_hi = number(field(col::b_life_hi, "10"));
    rows.push_back(std::move(row));
  }
  return rows;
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
  if (!row.rr_beta || std::fabs(*row.rr_beta - static_cast<double>(set.beta)) > kBetaHalfUnit * (1.0 + 1e-6)) {
    return format("BETA is %.3f there, ", static_cast<double>(set.beta)) +
           (row.rr_beta ? format("%.9g", *row.rr_beta) : std::string("none")) + " in the table";
  }
  return "";
}

std::string level_text(double confidence) { return format("%.10g", 100.0 * confidence) + "%"; }

std::optional<TimeBounds> time_bounds(const ResultRow& row, double w) {
  if (!(row.fit_beta && row.fit_eta && row.se_log_beta && row.se_log_eta && row.corr_log && row.confidence))
    return std::nullopt;
  const double beta = *row.fit_beta, eta = *row.fit_eta;
  const std::optional<reliability::Level> level = reliability::Level::of(*row.confidence);
  if (!(beta > 0.0 && eta > 0.0 && level)) return std::nullopt;
  // d ln t_p / d ln eta = 1, d ln t_p / d ln beta = -w / beta.
  const double a = -w / beta;
  const double var = *row.se_log_eta * *row.se_log_eta + a * a * *row.se_log_beta * *row.se_log_beta +
                     2.0 * a * *row.corr_log * *row.se_log_beta * *row.se_log_eta;
  if (!(var >= 0.0) || !std::isfinite(var)) return std::nullopt;
  const double z = level->z();
  const double centre = std::log(eta) + w / beta, half = z * std::sqrt(var);
  const TimeBounds b{std::exp(centre - half), std::exp(centre + half)};
  if (!(std::isfinite(b.low) && std::isfinite(b.high) && b.low > 0.0)) return std::nullopt;
  return b;
}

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
  c.legend.push_back({format("Likelihood: BETA = %.3f", *row.fit_beta) + format(", CHAR LIFE = %.5G", *row.fit_eta),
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
  // B10 with its bounds, on the paper's scale of times less the offset.
  const double t0 = row.offset.value_or(0.0);
  if (row.b10 && *row.b10 - t0 > 0.0) {
    const double w10 = probability_coordinate(kMarkedPercent / 100.0);
    LifeNote note;
    note.at = {*row.b10 - t0, w10};
    note.text = "B10";
    note.ink = ink::likelihood;
    if (row.b10_lo && row.b10_hi && *row.b10_lo - t0 > 0.0) {
      note.low = *row.b10_lo - t0;
      note.high = *row.b10_hi - t0;
    }
    c.notes.push_back(note);
    std::string text = format("B10 = %.5G", *row.b10);
    if (row.b10_lo && row.b10_hi) text += format(" (%.5G", *row.b10_lo) + format(" to %.5G)", *row.b10_hi);
    c.legend.push_back({text});
  }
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
    std::string figures = format("BETA = %.3f", line.beta) + format(", CHAR LIFE = %G", line.life);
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
