// Layout of the Weibull probability paper. Positions are doubles in pixels
// of the picture. Sizes are given in points of the default page (160 x 120
// mm at 200 dots an inch) and grow with the picture; below that size text,
// markers and lines shrink less than the picture, so that a small window
// stays readable.
#include "paper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "format/text_encoding.h"

namespace zolva {

namespace {

constexpr double wide(float v) { return static_cast<double>(v); }

// Sizes on the default page, in points: printed 160 mm wide, tick and
// legend text is 8.5 pt, an exponent 6.2 pt, the title 11 pt, and no line
// is thinner than 0.5 pt.
constexpr double kTitleFont = 11.0, kLabelFont = 8.5, kExponentFont = 6.2, kAxisTitleFont = 9.0,
                 kLegendFont = 8.5;
constexpr double kSmallestLegendFont = 8.0;  // a legend short of room may shrink to this on a print page
constexpr double kMargin = 9.0, kTick = 3.0, kMarkerRadius = 2.0;
constexpr PaperPens kPens = {0.5, 0.7, 0.8, 1.2, 0.5, 0.5};
constexpr double kMinFontPixels = 8.0;  // the smallest text a window shows
constexpr double kLineSpacing = 1.3;    // line height over font size

// The data take at least this share of the time scale (on the logarithm).
constexpr double kDataShare = 0.5;
// Room between the outermost data and the frame, a share of their span.
constexpr double kPadShare = 0.03;

// Label values of a time scale are written plainly up to this many digits;
// a scale that needs more is written in powers of ten throughout.
constexpr int kPlainDigits = 6;

// The first byte of each UTF-8 character: where a word may be broken.
bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }

// ---- Time scale -----------------------------------------------------------

// The fewest decimals (up to 12) that write v exactly to 12 significant
// digits, in fixed form.
std::string plain_text(double v) {
  for (int d = 0; d <= 12; ++d) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", d, v);
    const double back = std::strtod(text, nullptr);
    if (std::fabs(back - v) <= 1e-11 * std::fabs(v)) return text;
  }
  return format("%.12f", v);
}

int digit_count(const std::string& text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

int decade_of(double v) {
  // Nudged so that a value a rounding below a power of ten counts in it.
  return static_cast<int>(std::floor(std::log10(v) + 1e-12));
}

// A label value as mantissa x 10^exponent: "10" and the exponent for a
// power of ten, else the mantissa and "x10".
void power_text(double v, std::string& text, std::string& exponent) {
  const int k = decade_of(v);
  const double m = v / std::pow(10.0, k);
  text = std::fabs(m - 1.0) < 1e-9 ? "10" : format("%.10G", m) + "\u00d710";
  exponent = k < 0 ? "\u2212" + std::to_string(-k) : std::to_string(k);
}

// The time scale: decades (grid lines at 1 to 9 of each, labels at 1, 5, 2
// and 3 where they fit) or, for data narrower than a decade allows,
// multiples of a step with minor grid lines at a fifth (or a quarter) of it.
struct TimeScale {
  bool decades = true;
  double step = 0.0, minor = 0.0;

  // The nearest label value at or below v, and at or above it.
  double below(double v) const {
    if (decades) {
      const double p = std::pow(10.0, decade_of(v));
      for (double m : {5.0, 2.0, 1.0}) {
        if (m * p <= v * (1 + 1e-12)) return m * p;
      }
      return p;
    }
    return std::floor(v / step + 1e-9) * step;
  }
  double above(double v) const {
    if (decades) {
      const double p = std::pow(10.0, decade_of(v));
      for (double m : {1.0, 2.0, 5.0}) {
        if (m * p >= v * (1 - 1e-12)) return m * p;
      }
      return 10 * p;
    }
    return std::ceil(v / step - 1e-9) * step;
  }

  // Grid lines in [low, high], left to right, each with the rank of its
  // label (lower ranks are placed first; -1: a minor line, no label).
  std::vector<std::pair<double, int>> lines(double low, double high) const {
    std::vector<std::pair<double, int>> out;
    const auto inside = [&](double v) { return v >= low * (1 - 1e-12) && v <= high * (1 + 1e-12); };
    if (decades) {
      // Powers of ten first, those of every tenth, fifth and second decade
      // before the others, so that a scale too long for all of them is
      // labelled at even steps; then 5, 2 and 3 of each decade.
      static constexpr int kRank[10] = {0, 0, 5, 6, -1, 4, -1, -1, -1, -1};
      for (int k = decade_of(low); k <= decade_of(high); ++k) {
        const double p = std::pow(10.0, k);
        const int decade_rank = k % 10 == 0 ? 0 : k % 5 == 0 ? 1 : k % 2 == 0 ? 2 : 3;
        for (int m = 1; m <= 9; ++m) {
          if (inside(m * p)) out.emplace_back(m * p, m == 1 ? decade_rank : kRank[m]);
        }
      }
      return out;
    }
    const double n0 = std::ceil(low / minor - 1e-9), n1 = std::floor(high / minor + 1e-9);
    const double per = std::round(step / minor);
    for (double n = n0; n <= n1 && n < n0 + 2000; n += 1) {
      const double v = n * minor;
      out.emplace_back(v, std::fmod(n, per) == 0 ? 0 : -1);
    }
    return out;
  }
};

// The coarsest scale whose widened range from low to high (the data with
// room at both ends) keeps the data, of the given span on the logarithm,
// on at least kDataShare of its width, with at least two labels for
// decades and three for steps.
TimeScale time_scale(double low, double high, double span) {
  const auto fits = [&](const TimeScale& s, std::size_t labels) {
    const double a = s.below(low), b = s.above(high);
    if (!(a > 0.0) || !(b > a)) return false;
    std::size_t n = 0;
    for (const auto& line : s.lines(a, b)) n += line.second >= 0 ? 1 : 0;
    return n >= labels && span >= kDataShare * std::log10(b / a);
  };
  TimeScale s;
  if (fits(s, 2)) return s;
  s.decades = false;
  const int top = decade_of(high);
  for (int p = top; p >= top - 12; --p) {
    for (double m : {5.0, 2.0, 1.0}) {
      s.step = m * std::pow(10.0, p);
      s.minor = s.step / (m == 2.0 ? 4.0 : 5.0);
      if (fits(s, 3)) return s;
    }
  }
  // Only a span far below a millionth of the time comes here: decades
  // still give a scale.
  return TimeScale{};
}

// ---- Labels ---------------------------------------------------------------

// Marks as shown the graduations, in the order of their ranks (ties from
// left to right), whose label keeps a gap to every label shown before it.
// extent gives a label's span along the scale.
template <typename Extent>
void place_labels(std::vector<Graduation>& marks, const std::vector<int>& ranks, double gap, Extent extent) {
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < marks.size(); ++k) {
    marks[k].shown = false;
    if (ranks[k] >= 0) order.push_back(k);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
  std::vector<std::pair<double, double>> taken;
  for (std::size_t k : order) {
    const std::pair<double, double> span = extent(marks[k]);
    const bool crowded = std::any_of(taken.begin(), taken.end(), [&](const auto& t) {
      return span.first < t.second + gap && span.second > t.first - gap;
    });
    if (crowded) continue;
    marks[k].shown = true;
    taken.push_back(span);
  }
}

// Rank of a percent label: 63.2 first, then the round ones, then the rest.
int percent_rank(double f) {
  if (f == 0.632) return 0;
  for (double v : {0.01, 0.1, 0.5, 0.9, 0.99}) {
    if (f == v) return 1;
  }
  for (double v : {0.0001, 0.001, 0.05, 0.2, 0.3, 0.7, 0.95, 0.999, 0.9999}) {
    if (f == v) return 2;
  }
  return 3;
}

// ---- Lines ----------------------------------------------------------------

// The segment from a to b clipped to the box (Liang-Barsky); nullopt when
// no part of it lies inside.
std::optional<std::pair<Point, Point>> clip(Point a, Point b, const Box& box) {
  double t0 = 0.0, t1 = 1.0;
  const double dc = b.col - a.col, dr = b.row - a.row;
  const double p[4] = {-dc, dc, -dr, dr};
  const double q[4] = {a.col - box.left, box.right - a.col, a.row - box.top, box.bottom - a.row};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0.0) {
      if (q[k] < 0.0) return std::nullopt;
      continue;
    }
    const double t = q[k] / p[k];
    if (p[k] < 0.0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
  }
  if (t0 > t1) return std::nullopt;
  return std::pair{Point{a.col + t0 * dc, a.row + t0 * dr}, Point{a.col + t1 * dc, a.row + t1 * dr}};
}

// A path in pixels cut to the pieces inside the box.
std::vector<std::vector<Point>> clip_path(const std::vector<Point>& path, const Box& box) {
  std::vector<std::vector<Point>> pieces;
  for (std::size_t k = 1; k < path.size(); ++k) {
    const auto part = clip(path[k - 1], path[k], box);
    if (!part) continue;
    const bool joined = !pieces.empty() && pieces.back().back().col == part->first.col &&
                        pieces.back().back().row == part->first.row;
    if (!joined) pieces.push_back({part->first});
    pieces.back().push_back(part->second);
  }
  return pieces;
}

bool usable(const DataPoint& p) { return p.time > 0.0 && std::isfinite(p.time) && std::isfinite(p.y); }

// ---- Frame and scales -----------------------------------------------------

// Sizes of the picture: fonts, pens, margins.
void size_everything(PaperGeometry& g) {
  const double k = std::min(g.width / kPaperWidth, g.height / kPaperHeight);
  const double scale = k < 1.0 ? std::sqrt(k) : k;
  g.unit = kPaperDpi / 72.0 * scale;
  const auto font = [&](double points) { return std::max(kMinFontPixels, points * g.unit); };
  g.fonts = {font(kTitleFont), font(kLabelFont), font(kExponentFont), font(kAxisTitleFont), font(kLegendFont)};
  const auto pen = [&](double points) { return std::max(1.0, points * g.unit); };
  g.pens = {pen(kPens.grid),        pen(kPens.frame),       pen(kPens.characteristic),
            pen(kPens.fit),         pen(kPens.marker_edge), pen(kPens.legend_frame)};
  g.margin = std::max(6.0, kMargin * g.unit);
  g.tick = std::max(3.0, kTick * g.unit);
  g.marker_radius = std::max(2.5, kMarkerRadius * g.unit);
}

// The ranges of both scales, from every marker and life: the time scale
// widened outward to label values, the percent scale to the 63.2% line and
// to the next value of standard paper.
void set_ranges(PaperGeometry& g, const PaperContent& c, TimeScale& scale) {
  double t_low = std::numeric_limits<double>::infinity(), t_high = 0.0, y_low = 0.0, y_high = 0.0;
  for (const MarkerData& m : c.markers) {
    for (const DataPoint& p : m.points) {
      if (!usable(p)) continue;
      t_low = std::min(t_low, p.time);
      t_high = std::max(t_high, p.time);
      y_low = std::min(y_low, p.y);
      y_high = std::max(y_high, p.y);
    }
  }
  for (double life : c.lives) {
    if (life > 0.0 && std::isfinite(life)) {
      t_low = std::min(t_low, life);
      t_high = std::max(t_high, life);
    }
  }
  // A single time gets a span of a tenth of it.
  double span = std::log10(t_high / t_low);
  if (!(span > 1e-6)) span = 0.04;
  const double pad = std::pow(10.0, kPadShare * span);
  const double low = t_low / pad, high = t_high * pad;
  scale = time_scale(low, high, span);
  g.time_low = scale.below(low);
  g.time_high = scale.above(high);
  if (!(g.time_low > 0.0)) g.time_low = low;

  const double y_pad = kPadShare * (y_high - y_low);
  y_low -= y_pad;
  y_high += y_pad;
  // Points on the 63.2% line alone still get a scale around it.
  if (y_high - y_low < 0.2) {
    const double middle = (y_low + y_high) / 2;
    y_low = middle - 0.1;
    y_high = middle + 0.1;
  }
  g.y_low = y_low;
  g.y_high = y_high;
  for (double f : kPercentValues) {
    if (probability_coordinate(f) <= y_low) g.y_low = probability_coordinate(f);
  }
  for (auto it = std::rbegin(kPercentValues); it != std::rend(kPercentValues); ++it) {
    if (probability_coordinate(*it) >= y_high) g.y_high = probability_coordinate(*it);
  }
}

// The graduations of both scales with their label texts, and the ranks of
// their labels.
void graduate(PaperGeometry& g, const TimeScale& scale, std::vector<int>& time_ranks, std::vector<int>& percent_ranks) {
  auto lines = scale.lines(g.time_low, g.time_high);
  // Decades too narrow for their 2 to 9 (the plotting area takes about
  // 0.85 of the width) keep only the lines of the powers of ten.
  const double decade_pixels = 0.85 * g.width / std::log10(g.time_high / g.time_low);
  if (scale.decades && decade_pixels < 2.5 * g.fonts.label) {
    std::erase_if(lines, [](const std::pair<double, int>& line) {
      const double m = line.first / std::pow(10.0, decade_of(line.first));
      return std::fabs(m - 1.0) > 1e-9;
    });
  }
  bool powers = false;
  for (const auto& [value, rank] : lines) {
    if (rank >= 0 && digit_count(plain_text(value)) > kPlainDigits) powers = true;
  }
  for (const auto& [value, rank] : lines) {
    Graduation t;
    t.value = value;
    t.minor = rank < 0;
    if (!t.minor) {
      if (powers) {
        power_text(value, t.text, t.exponent);
      } else {
        t.text = plain_text(value);
      }
    }
    g.time.push_back(t);
    time_ranks.push_back(rank);
  }
  for (double f : kPercentValues) {
    const double y = probability_coordinate(f);
    if (y < g.y_low - 1e-9 || y > g.y_high + 1e-9) continue;
    Graduation p;
    p.value = f;
    p.text = plain_text(100 * f);
    p.characteristic = f == 0.632;
    g.percent.push_back(p);
    percent_ranks.push_back(percent_rank(f));
  }
}

double label_width(const PaperGeometry& g, const Graduation& m, const TextWidth& width) {
  double w = width(m.text, g.fonts.label);
  if (!m.exponent.empty()) w += width(m.exponent, g.fonts.exponent);
  return w;
}

// The plotting area that leaves room for the title, the labels, the axis
// titles and, with room_right, a legend beside it; then the pixels and
// shown labels of both scales.
void frame(PaperGeometry& g, const std::vector<int>& time_ranks, const std::vector<int>& percent_ranks,
           double room_right, const TextWidth& width) {
  double percent_label_width = 0.0;
  for (const Graduation& p : g.percent) percent_label_width = std::max(percent_label_width, label_width(g, p, width));
  double last_time_label = 0.0;
  for (const Graduation& t : g.time) {
    if (!t.minor) last_time_label = label_width(g, t, width);
  }
  const bool powers = std::any_of(g.time.begin(), g.time.end(), [](const Graduation& t) { return !t.exponent.empty(); });
  const double label_height = kLineSpacing * g.fonts.label + (powers ? 0.35 * g.fonts.label : 0.0);
  const double axis_title_height = kLineSpacing * g.fonts.axis_title;
  g.plot.top = g.title_top + static_cast<double>(g.title_lines.size()) * g.title_line_height + g.margin;
  g.plot.left = g.margin + axis_title_height + g.margin / 2 + percent_label_width + g.tick + g.fonts.label / 3;
  g.plot.right = g.width - g.margin - std::max(g.margin, last_time_label / 2) - room_right;
  g.plot.bottom = g.height - g.margin - axis_title_height - g.margin / 3 - label_height - g.tick;
  // A picture too small for its labels still gets a plotting area.
  g.plot.right = std::max(g.plot.right, g.plot.left + 1.0);
  g.plot.bottom = std::max(g.plot.bottom, g.plot.top + 1.0);

  g.time_label_row = g.plot.bottom + g.tick + g.fonts.label * 0.15 + (powers ? 0.35 * g.fonts.label : 0.0) +
                     0.95 * g.fonts.label;
  g.time_title_row = g.height - g.margin - g.fonts.axis_title * 0.3;
  g.percent_label_col = g.plot.left - g.tick - g.fonts.label / 3;
  g.percent_title_col = g.margin + axis_title_height / 2;

  for (Graduation& t : g.time) t.pixel = g.col(t.value);
  for (Graduation& p : g.percent) p.pixel = g.row(probability_coordinate(p.value));
  place_labels(g.time, time_ranks, g.fonts.label * 0.8, [&](const Graduation& t) {
    const double w = label_width(g, t, width);
    return std::pair{t.pixel - w / 2, t.pixel + w / 2};
  });
  place_labels(g.percent, percent_ranks, g.fonts.label * 0.15, [&](const Graduation& p) {
    return std::pair{p.pixel - g.fonts.label / 2, p.pixel + g.fonts.label / 2};
  });
}

// ---- Series ---------------------------------------------------------------

void place_series(PaperGeometry& g, const PaperContent& c) {
  g.markers.clear();
  g.lines.clear();
  g.life_marks.clear();
  for (const MarkerData& m : c.markers) {
    MarkerSeries s{{}, m.ink, m.shape};
    s.centres.reserve(m.points.size());
    for (const DataPoint& p : m.points) {
      if (usable(p)) s.centres.push_back({g.col(p.time), g.row(p.y)});
    }
    g.markers.push_back(std::move(s));
  }
  for (const CurveData& curve : c.curves) {
    std::vector<Point> path;
    if (curve.weibull) {
      if (!(curve.life > 0.0 && std::isfinite(curve.life) && std::isfinite(curve.beta))) continue;
      for (double t : {g.time_low, g.time_high}) path.push_back({g.col(t), g.row(curve.beta * std::log(t / curve.life))});
    } else {
      for (const DataPoint& p : curve.path) {
        if (usable(p)) path.push_back({g.col(p.time), g.row(p.y)});
      }
    }
    const bool finite = std::all_of(path.begin(), path.end(), [](const Point& p) {
      return std::isfinite(p.col) && std::isfinite(p.row);
    });
    if (!finite) continue;
    LineSeries line{clip_path(path, g.plot), curve.ink, curve.dash};
    if (line.pieces.empty()) continue;
    g.lines.push_back(std::move(line));
    if (curve.marks_life && curve.weibull) {
      const Point crossing{g.col(curve.life), g.row(0.0)};
      if (g.plot.holds(crossing, 1e-9)) g.life_marks.push_back(crossing);
    }
  }
  g.notes.clear();
  for (const LifeNote& note : c.notes) {
    if (!usable(note.at)) continue;
    const Point at{g.col(note.at.time), g.row(note.at.y)};
    if (!g.plot.holds(at, 1e-9)) continue;
    PaperGeometry::Note placed{at, at.col, at.col, note.text, note.ink};
    if (note.low && note.high && *note.low > 0.0 && *note.high >= *note.low) {
      placed.bar_left = std::clamp(g.col(*note.low), g.plot.left, g.plot.right);
      placed.bar_right = std::clamp(g.col(*note.high), g.plot.left, g.plot.right);
    }
    g.notes.push_back(std::move(placed));
  }
}

// ---- Legend ---------------------------------------------------------------

// How much of the lines a box hides: the length of their pieces inside it.
double hidden_line(const PaperGeometry& g, const Box& box) {
  double length = 0.0;
  for (const LineSeries& line : g.lines) {
    for (const auto& piece : line.pieces) {
      for (std::size_t k = 1; k < piece.size(); ++k) {
        if (const auto part = clip(piece[k - 1], piece[k], box)) {
          length += std::hypot(part->second.col - part->first.col, part->second.row - part->first.row);
        }
      }
    }
  }
  return length;
}

struct LegendChoice {
  Box box;
  long covered = 0;  // markers under it
  double hidden = 0.0;
};

// The best place for a legend box of the given size inside the plotting
// area: clear of the 63.2% line, then under the fewest markers, then
// hiding the least of the lines and the drops of the lives, corners first;
// nullopt when no place is clear of the 63.2% line.
std::optional<LegendChoice> legend_inside(const PaperGeometry& g, double w, double h) {
  const double inset = g.margin / 2;
  const double characteristic = g.row(0.0);
  const double gap = std::max(inset, g.fonts.legend / 2);
  const double lefts[] = {g.plot.left + inset, g.plot.right - inset - w, (g.plot.left + g.plot.right - w) / 2};
  const double tops[] = {g.plot.top + inset, g.plot.bottom - inset - h, characteristic - gap - h,
                         characteristic + gap};
  // Corners first: top left, bottom right, top right, bottom left; then
  // beside the 63.2% line, then the middles of the edges.
  const std::pair<int, int> order[] = {{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3},
                                       {2, 0}, {2, 1}, {2, 2}, {2, 3}};
  std::optional<LegendChoice> best;
  for (const auto& [x, y] : order) {
    Box box{lefts[x], tops[y], lefts[x] + w, tops[y] + h};
    if (box.left < g.plot.left || box.right > g.plot.right || box.top < g.plot.top || box.bottom > g.plot.bottom) {
      continue;
    }
    if (box.top - gap / 2 < characteristic && box.bottom + gap / 2 > characteristic) continue;
    LegendChoice c{box, 0, hidden_line(g, box)};
    for (const MarkerSeries& m : g.markers) {
      c.covered += std::count_if(m.centres.begin(), m.centres.end(),
                                 [&](const Point& p) { return box.holds(p, g.marker_radius); });
    }
    // A marked life counts as a point, with room for its label.
    c.covered += std::count_if(g.notes.begin(), g.notes.end(),
                               [&](const PaperGeometry::Note& n) { return box.holds(n.at, 3 * g.marker_radius); });
    // A drop hidden counts half as much as a line.
    for (const Point& p : g.life_marks) {
      if (box.left <= p.col && p.col <= box.right) {
        c.hidden += 0.5 * std::max(0.0, std::min(box.bottom, g.plot.bottom) - std::max(box.top, p.row));
      }
    }
    if (!best || c.covered < best->covered || (c.covered == best->covered && c.hidden < best->hidden - 1e-9)) {
      best = c;
    }
  }
  return best;
}

// The legend's size at a font size: its widest row, a key in front where
// a row has one.
void size_legend(PaperGeometry& g, double font, const TextWidth& width, double& w, double& h) {
  g.fonts.legend = font;
  g.legend_line_height = kLineSpacing * font;
  g.legend_padding = 0.6 * font;
  const bool keys = std::any_of(g.legend_rows.begin(), g.legend_rows.end(),
                                [](const LegendRow& r) { return r.key != LegendRow::Key::none; });
  g.legend_key_width = keys ? 2.2 * font : 0.0;
  w = 0.0;
  for (const LegendRow& r : g.legend_rows) w = std::max(w, width(r.text, font));
  w += 2 * g.legend_padding + g.legend_key_width;
  h = static_cast<double>(g.legend_rows.size()) * g.legend_line_height + 2 * g.legend_padding;
}

// The legend in the plotting area where it hides no marker, else beside it
// when that leaves the area 40% of its width; short of room it tries a
// smaller font before it settles for the place that hides the fewest
// markers.
void place_legend(PaperGeometry& g, const PaperContent& content, const std::vector<int>& time_ranks,
                  const std::vector<int>& percent_ranks, const TextWidth& width) {
  const double full = g.fonts.legend;
  // At the default page and above the legend stays at 8 pt of the page;
  // a smaller picture, whose text is smaller anyway, may shrink it more.
  const bool print = g.width >= kPaperWidth && g.height >= kPaperHeight;
  const double smallest = std::max(kMinFontPixels, print ? kSmallestLegendFont * g.unit : 0.7 * full);
  double w = 0.0, h = 0.0;
  for (double font = full; font >= smallest - 1e-9; font -= 0.05 * full) {
    size_legend(g, std::max(font, smallest), width, w, h);
    const std::optional<LegendChoice> inside = legend_inside(g, w, h);
    if (inside && inside->covered == 0) {
      g.legend = inside->box;
      return;
    }
    const double room = w + g.margin;
    if (g.plot.right - g.plot.left - room >= 0.4 * (g.plot.right - g.plot.left) && h <= g.plot.bottom - g.plot.top) {
      frame(g, time_ranks, percent_ranks, room, width);
      place_series(g, content);
      g.legend_outside = true;
      g.legend = {g.plot.right + g.margin, g.plot.top, g.plot.right + g.margin + w, g.plot.top + h};
      return;
    }
  }
  // No better place: the least bad one inside, else the top left corner.
  size_legend(g, full, width, w, h);
  const std::optional<LegendChoice> inside = legend_inside(g, w, h);
  const double inset = g.margin / 2;
  g.legend = inside ? inside->box : Box{g.plot.left + inset, g.plot.top + inset, g.plot.left + inset + w, g.plot.top + inset + h};
}

}  // namespace

double probability_coordinate(double fraction) {
  if (fraction == 0.632) return 0.0;
  return std::log(std::log(1.0 / (1.0 - fraction)));
}

double PaperGeometry::col(double time_value) const {
  return plot.left + (std::log10(time_value) - std::log10(time_low)) /
                         (std::log10(time_high) - std::log10(time_low)) * (plot.right - plot.left);
}

double PaperGeometry::row(double y) const {
  return plot.bottom - (y - y_low) / (y_high - y_low) * (plot.bottom - plot.top);
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string title_text(const std::string& title) {
  std::string out = format::title_to_utf8(title);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) ch = ' ';
  }
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> wrap_text(const std::string& text, double max_width, double size,
                                   const TextWidth& width) {
  std::vector<std::string> lines;
  std::string current;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t word_at = text.find_first_not_of(' ', at);
    if (word_at == std::string::npos) break;
    const std::size_t word_end = std::min(text.find(' ', word_at), text.size());
    const std::string blanks = text.substr(at, word_at - at);
    std::string word = text.substr(word_at, word_end - word_at);
    at = word_end;
    if (!current.empty() && width(current + blanks + word, size) <= max_width) {
      current += blanks;
      current += word;
      continue;
    }
    if (!current.empty()) lines.push_back(current);
    current.clear();
    // A word wider than the line is broken where the line is full, at
    // least one character a line.
    while (width(word, size) > max_width) {
      std::size_t cut = 0;
      for (std::size_t k = 1; k <= word.size(); ++k) {
        if (k < word.size() && !starts_character(word[k])) continue;
        if (cut != 0 && width(word.substr(0, k), size) > max_width) break;
        cut = k;
      }
      if (cut >= word.size()) break;
      lines.push_back(word.substr(0, cut));
      word.erase(0, cut);
    }
    current = word;
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

PaperContent paper_content(const PlotDataSet& set) {
  PaperContent c;
  c.title = title_text(set.title);
  c.time_title = "Time";
  if (set.tzero != 0.0f) c.time_title += format(" less the offset (t0 = %G)", wide(set.tzero));
  MarkerData points;
  points.points.reserve(set.x.size());
  // Each point at its exact time, as the reader chose it from X and LOG(X).
  const bool exact = set.time.size() == set.x.size();
  for (std::size_t n = 0; n < set.x.size(); ++n) {
    points.points.push_back({exact ? set.time[n] : wide(set.x[n]), wide(set.y[n])});
  }
  c.markers.push_back(std::move(points));
  const double beta = wide(set.beta), life = wide(set.chlife);
  CurveData fit;
  fit.beta = beta;
  fit.life = life;
  fit.marks_life = true;
  c.curves.push_back(fit);
  if (life > 0.0 && std::isfinite(life)) c.lives.push_back(life);
  std::string plotted = "Points plotted: ";
  plotted += std::to_string(set.points());
  c.legend = {
      {plotted, LegendRow::Key::marker, ink::points},
      {format("BETA = %.3f", beta)},
      {format("CHAR LIFE = %G", life)},
      {format("Offset t0 = %G", wide(set.tzero))},
      {"Line: median-rank regression fit", LegendRow::Key::line, ink::fit},
  };
  return c;
}

std::optional<PaperGeometry> paper_layout(const PaperContent& content, Size size, const TextWidth& width) {
  const bool any = std::any_of(content.markers.begin(), content.markers.end(), [](const MarkerData& m) {
    return std::any_of(m.points.begin(), m.points.end(), usable);
  });
  if (!any || size.width <= 0 || size.height <= 0) return std::nullopt;

  PaperGeometry g;
  g.width = size.width;
  g.height = size.height;
  size_everything(g);
  TimeScale scale;
  set_ranges(g, content, scale);
  if (!(std::isfinite(std::log10(g.time_high / g.time_low)) && g.time_high > g.time_low && g.y_high > g.y_low)) {
    return std::nullopt;
  }

  g.title_lines = wrap_text(content.title, g.width - 2 * g.margin, g.fonts.title, width);
  g.title_line_height = kLineSpacing * g.fonts.title;
  g.title_top = g.margin;
  g.percent_title = "Percent failed";
  g.time_title = content.time_title;

  std::vector<int> time_ranks, percent_ranks;
  graduate(g, scale, time_ranks, percent_ranks);

  frame(g, time_ranks, percent_ranks, 0.0, width);
  place_series(g, content);
  g.legend_rows = content.legend;
  if (!g.legend_rows.empty()) place_legend(g, content, time_ranks, percent_ranks, width);
  return g;
}

std::optional<PaperGeometry> paper_geometry(const PlotDataSet& set, Size size, const TextWidth& width) {
  return paper_layout(paper_content(set), size, width);
}

}  // namespace zolva
