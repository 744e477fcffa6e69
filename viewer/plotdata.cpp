// The data sets of the plot data file, read a line at a time: title line,
// header line, column-title line, one row per point. Reals of the chart
// are 32-bit; the axis range is computed in double precision and stored as
// 32-bit reals.
#include "plotdata.h"

#include <cmath>
#include <cstdio>

namespace zolva {

namespace {

// A 32-bit real widened for a double-precision step.
constexpr double wide(float v) { return static_cast<double>(v); }

// Low end of the Y range: below the first point's PLOT(Y) whatever its
// sign (1.1 times a negative one, 0.9 times a positive one, -0.1 for 0),
// so that no point falls under the plotting area.
float lowend(float first) {
  if (first < 0.0f) return static_cast<float>(1.1 * wide(first));
  if (first > 0.0f) return static_cast<float>(0.9 * wide(first));
  return -0.1f;
}

// X is written with one decimal and LOG(X) with four, each rounded: X is
// off by up to 0.05, and 10^LOG(X) by up to this fraction of the time.
constexpr double kXError = 0.05;
const double kLogXRelativeError = std::pow(10.0, 0.00005) - 1.0;  // 1.1513e-4

// Whether X is the more exact of the two for a time of about x: from
// about 434.3 on.
bool x_is_more_exact(double x) { return kXError < x * kLogXRelativeError; }

// A word of the file as a message quotes it: at most 20 characters, a
// question mark for every byte that is not printable ASCII.
std::string quoted(std::string_view word) {
  std::string out = "\"";
  for (char c : word.substr(0, 20)) out += c >= 0x20 && c <= 0x7e ? c : '?';
  return out + (word.size() > 20 ? "...\"" : "\"");
}

std::string row_of(long k, long items) { return "row " + std::to_string(k) + " of " + std::to_string(items); }

// The largest BETA, either way, whose line the paper places to a fraction
// of a pixel: the analysis program writes BETA as F7.3, at most 999.999,
// and a line steeper by a factor of a hundred and more still crosses the
// plotting area within a few rows of one place. A BETA of 6E11 puts the
// line's ends some 1E14 pixels away, beyond what clipping in double
// precision keeps inside the area.
constexpr float kLargestBeta = 1e5f;

struct Header {
  long items = 0;
  float beta = 0.0f, chlife = 0.0f, tzero = 0.0f;
};

// The header line: "ITEMS =", ITEMS, "BETA =", BETA, a word (CL), "=", CL,
// a word (DIF), "=", DIF, as the free-format patterns of the file read it;
// what follows DIF is not looked at. An empty result when it reads whole,
// else why not.
std::string read_header(std::string_view text, Header& h) {
  LineScan scan(text);
  scan.literal("ITEMS");
  scan.literal("=");
  const char* missing = nullptr;
  if (!scan.integer(h.items)) {
    missing = "ITEMS";
  } else if (!scan.literal("BETA")) {
    missing = "the word BETA";
  } else if (!scan.literal("=")) {
    missing = "the \"=\" after BETA";
  } else if (!scan.real(h.beta)) {
    missing = "BETA";
  } else if (!scan.word()) {
    missing = "the word before CL";
  } else if (!scan.literal("=")) {
    missing = "the \"=\" before CL";
  } else if (!scan.real(h.chlife)) {
    missing = "CL";
  } else if (!scan.word()) {
    missing = "the word before DIF";
  } else if (!scan.literal("=")) {
    missing = "the \"=\" before DIF";
  } else if (!scan.real(h.tzero)) {
    missing = "DIF";
  }
  if (missing == nullptr) {
    if (h.items < 1) return "its ITEMS, " + std::to_string(h.items) + ", is below 1";
    if (!(std::fabs(h.beta) <= kLargestBeta)) {
      char why[96];
      std::snprintf(why, sizeof why, "its BETA, %.6g, is beyond what the paper can place (at most %.0f either way)",
                    static_cast<double>(h.beta), static_cast<double>(kLargestBeta));
      return why;
    }
    return "";
  }
  if (scan.at_end()) return std::string("its ITEMS line ends before ") + missing;
  return "its ITEMS line cannot be read: " + quoted(scan.next_word()) + " in place of " + missing;
}

// One point of a row, in the chart's and the paper's terms.
struct Point {
  float x = 0.0f;
  float y = 0.0f;
  double time = 0.0;
};

// A row's four fields X, PF, LOG(X), PLOT(Y), whatever each holds; PF is
// not used. The point takes its time from X where X is a number above 0
// and from LOG(X) where not; when both are, the chart keeps X and the
// paper takes the more exact. An empty result when the row gives a point,
// else what is wrong with it.
std::string read_row(std::string_view text, Point& p) {
  std::string_view field[4];
  int fields = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (is_space(static_cast<unsigned char>(text[at]))) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !is_space(static_cast<unsigned char>(text[end]))) ++end;
    if (fields == 4) return "holds more than four fields";
    field[fields++] = text.substr(at, end - at);
    at = end;
  }
  float xs = 0.0f, logs = 0.0f, ys = 0.0f;
  double xd = 0.0, logd = 0.0, yd = 0.0;
  const bool x_usable = read_real(field[0], xs, xd) && xs > 0.0f && xd > 0.0;
  double from_log = 0.0;
  float from_log_single = 0.0f;
  if (read_real(field[2], logs, logd)) {
    from_log = std::pow(10.0, logd);
    from_log_single = static_cast<float>(from_log);
  }
  const bool log_usable = std::isfinite(from_log_single) && from_log_single > 0.0f;
  if (!x_usable && !log_usable) return "has neither a usable X nor LOG(X)";
  if (!read_real(field[3], ys, yd)) return "has no PLOT(Y) that is a number";
  p.x = x_usable ? xs : from_log_single;
  p.time = x_usable && (!log_usable || x_is_more_exact(xd)) ? xd : from_log;
  p.y = ys;
  return "";
}

// The title as the caption shows it. The reads of old skipped the white
// space before every data set but the first, so later titles lose their
// leading blanks; the captions keep showing them that way.
std::string title_of(const std::string& line, long number) {
  std::size_t from = 0;
  if (number > 1) {
    while (from < line.size() && is_space(static_cast<unsigned char>(line[from]))) ++from;
  }
  return line.substr(from, kTitleChars);
}

}  // namespace

bool PlotReader::next_line(Line& line) {
  if (!back_.empty()) {
    line = std::move(back_.front());
    back_.pop_front();
    return true;
  }
  while (file_.read_line(line.text)) {
    line.number = file_.line_number();
    line.ended = file_.line_ended();
    if (!is_blank(line.text)) return true;
  }
  return false;
}

// Whether line is a header line or the title line of one: the line after
// it is looked at and left to be read again.
bool PlotReader::begins_data_set(const Line& line) {
  if (is_header_line(line.text)) return true;
  Line after;
  if (!next_line(after)) return false;
  const bool header = is_header_line(after.text);
  back_.push_front(std::move(after));
  return header;
}

// Reading goes on at the line before the next header line, from first on:
// first and the lines after it may begin the next data set, no line before.
void PlotReader::resume(Line first) {
  std::optional<Line> before;
  Line line = std::move(first);
  for (;;) {
    if (is_header_line(line.text)) {
      back_.push_front(std::move(line));
      if (before) back_.push_front(std::move(*before));
      return;
    }
    before = std::move(line);
    if (!next_line(line)) return;
  }
}

std::optional<std::variant<PlotDataSet, NotDrawn>> PlotReader::next() {
  Line line;
  if (!next_line(line)) return std::nullopt;
  PlotDataSet set;
  set.first_line = line.number;
  if (!is_header_line(line.text)) {
    set.title = title_of(line.text, line.number);
    set.titled = true;
    NotDrawn stray{set.title, true, "no block follows the title", line.number};
    if (!next_line(line)) return stray;
    if (!is_header_line(line.text)) {
      resume(std::move(line));
      return stray;
    }
  }
  return read_block(set, line);
}

std::variant<PlotDataSet, NotDrawn> PlotReader::read_block(PlotDataSet& set, const Line& header) {
  NotDrawn not_drawn{set.title, set.titled, "", header.number};
  Header h;
  not_drawn.reason = read_header(header.text, h);
  Line line;
  if (!not_drawn.reason.empty()) {
    if (next_line(line)) resume(std::move(line));
    return not_drawn;
  }
  // The column-title line, whatever it holds; but a line followed by a
  // header line is the next data set's title, not a line of this block.
  if (!next_line(line)) {
    not_drawn.reason = "the file ends after its ITEMS line";
    return not_drawn;
  }
  if (begins_data_set(line)) {
    not_drawn.reason = "the block ends after its ITEMS line";
    not_drawn.line = line.number;
    resume(std::move(line));
    return not_drawn;
  }

  // Points are taken as they come, so that an ITEMS larger than the file
  // asks for no memory it does not fill.
  for (long k = 1; k <= h.items; ++k) {
    const long last = line.number;
    if (!next_line(line)) {
      not_drawn.reason = "the file ends after " + std::to_string(k - 1) + " of its " + std::to_string(h.items) + " rows";
      not_drawn.line = last;
      return not_drawn;
    }
    // A last row without its line end may have lost digits of its last
    // number: the file was cut there.
    if (!line.ended) {
      not_drawn.reason = "the file ends inside " + row_of(k, h.items);
      not_drawn.line = line.number;
      return not_drawn;
    }
    Point p;
    const std::string fault = read_row(line.text, p);
    if (!fault.empty()) {
      not_drawn.line = line.number;
      not_drawn.reason = begins_data_set(line) ? "the block ends after " + std::to_string(k - 1) + " of its " +
                                                     std::to_string(h.items) + " rows"
                                               : row_of(k, h.items) + " " + fault;
      resume(std::move(line));
      return not_drawn;
    }
    set.x.push_back(p.x);
    set.y.push_back(p.y);
    set.time.push_back(p.time);
  }
  set.last_line = line.number;
  set.beta = h.beta;
  set.chlife = h.chlife;
  set.tzero = h.tzero;

  // The axis range: 0.9 times the first X to 1.1 times the last, and
  // PLOT(Y) from below the first point to above the last whatever their
  // signs. The analysis program writes the rows sorted, so the first and
  // the last point are taken as the ends.
  const float first_x = set.x.front(), last_x = set.x.back();
  set.x_range = {static_cast<float>(0.9 * wide(first_x)), static_cast<float>(1.1 * wide(last_x))};
  const float last_y = set.y.back();
  set.y_range = {lowend(set.y.front()), last_y <= 0.0f ? static_cast<float>(0.9 * wide(last_y))
                                                       : static_cast<float>(1.1 * wide(last_y))};
  const Range& xr = set.x_range;
  const Range& yr = set.y_range;
  if (!(std::isfinite(xr.high) && xr.low > 0.0f && xr.high > xr.low && std::isfinite(yr.low) &&
        std::isfinite(yr.high) && yr.high > yr.low)) {
    not_drawn.reason = kRangeUnusable;
    not_drawn.line = set.first_line;
    return not_drawn;
  }
  return std::variant<PlotDataSet, NotDrawn>(std::move(set));
}

}  // namespace zolva
