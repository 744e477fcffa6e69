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
    row.b10_lr_lo = number(field(col::b_life_lr_lo, "10"));
    row.b10_lr_hi = number(field(col::b_life_lr_hi, "10"));
    row.implied_survivors = number(field(col::implied_survivors));
    row.fisher_eta_lo = number(field(col::fisher_eta_lo));
    row.fisher_eta_hi = number(field(col::fisher_eta_hi));
    row.lr_eta_lo = number(field(col::lr_eta_lo));
    row.lr_eta_hi = number(field(col::lr_eta_hi));
    row.fit_note = field(col::fit_note);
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

constexpr const char* kExtrapolated = ", extrapolated beyond the last failure";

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

// The B10 mark with its bounds, at B10 less the offset on the scale; the
// likelihood-ratio bounds with the bands of the bands file, else Fisher's.
void add_b10(PaperContent& c, const ResultRow& row, double t0, bool lr) {
  if (!(row.b10 && *row.b10 - t0 > 0.0)) return;
  const std::optional<double> lo = lr ? row.b10_lr_lo : row.b10_lo, hi = lr ? row.b10_lr_hi : row.b10_hi;
  const double w10 = probability_coordinate(kMarkedPercent / 100.0);
  LifeNote note;
  note.at = {*row.b10 - t0, w10};
  note.text = "B10";
  note.ink = ink::likelihood;
  std::string text = "B10 = " + time_text(*row.b10, t0);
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
  if (*row.b10 - t0 > last_failure(c)) text += kExtrapolated;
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
  CurveData likelihood;
  likelihood.beta = *row.fit_beta;
  likelihood.life = *row.fit_eta;
  likelihood.ink = ink::likelihood;
  likelihood.dash = Dash::dashed;
  likelihood.marks_life = true;
  c.curves.push_back(likelihood);
  c.lives.push_back(*row.fit_eta);
  std::string text = format("Likelihood: BETA = %.3f", *row.fit_beta) + ", CHAR LIFE = " + time_text(*row.fit_eta + t0, t0);
  const std::optional<double> eta_lo = lr ? row.lr_eta_lo : row.fisher_eta_lo;
  const std::optional<double> eta_hi = lr ? row.lr_eta_hi : row.fisher_eta_hi;
  if (eta_lo && eta_hi && row.confidence) {
    text += "; " + bounds_name(*row.confidence, lr) + ": " + format("%.5G", *eta_lo + t0) + format(" to %.5G", *eta_hi + t0);
  }
  if (*row.fit_eta > last_failure(c)) text += kExtrapolated;
  c.legend.push_back({text, LegendRow::Key::line, ink::likelihood, MarkerShape::circle, Dash::dashed});
  if (add_bands(c, row, t0)) reach_band_crossing(c, row, lr);
  add_b10(c, row, t0, lr);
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
    std::string figures = format("BETA = %.3f", line.beta) + format(", CHAR LIFE = %G", line.life);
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
