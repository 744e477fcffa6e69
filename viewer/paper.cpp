// Layout of the Weibull probability paper. Positions are doubles in pixels
// of the picture. Sizes are given in points of the default page (160 x 120
// mm at 200 dots an inch) and grow and shrink with the picture down to the
// smallest page for print; below that (a window made small by hand) text,
// markers and lines shrink less than the picture, so that it stays
// readable.
#include "paper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "format/text_encoding.h"

namespace zolva {

namespace {

constexpr double wide(float v) { return static_cast<double>(v); }

// Sizes on the default page, in points: printed 160 mm wide, tick and
// legend text is 8.5 pt, an exponent 6.2 pt, the title 11 pt, and no line
// is thinner than 0.5 pt. The legend has one size on every sheet.
constexpr double kTitleFont = 11.0, kLabelFont = 8.5, kExponentFont = 6.2, kAxisTitleFont = 9.0,
                 kLegendFont = 8.5;
constexpr double kMargin = 9.0, kTick = 3.0, kMarkerRadius = 2.0;
constexpr PaperPens kPens = {0.5, 0.7, 0.8, 1.2, 0.5, 0.5};
constexpr double kMinFontPixels = 8.0;  // the smallest text a window shows
constexpr double kLineSpacing = 1.3;    // line height over font size

// The legend's column beside the plotting area: this share of the width.
constexpr double kLegendShare = 0.34;
// Line height of the legend over its font size: a little closer than the
// title's, so that a long legend still fits beside the plot.
constexpr double kLegendLineSpacing = 1.2;
// Lines of the title the plotting area always leaves room for, so that it
// keeps its place on every sheet whose title takes no more.
constexpr std::size_t kTitleRoom = 2;
// Room for half a time label beyond the right end of the frame, in label
// font sizes: half of "250000" or of "5×10¹⁰".
constexpr double kLabelOverhang = 2.4;

// The data take at least this share of the time scale (on the logarithm)
// when a scale of decades or steps is chosen for them.
constexpr double kDataShare = 0.5;
// The points and lives keep at least this share of the width when the
// scale is widened to reach the bounds of a marked life and the bands.
constexpr double kReachShare = 1.0 / 3.0;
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

// The share of the default page down to which a page is the default page
// made smaller, text and all, so that its layout is the default page's:
// its smallest text (8.5 pt) is then 6 pt.
constexpr double kPrintShare = kSmallestTextPoints / kLabelFont;

// How much of the default page's sizes a picture of `share` of it (the
// smaller of its two ratios) has: the share itself from kPrintShare up,
// below it (a window made small by hand) less and less, so that its text
// stays readable.
double size_share(double share) {
  if (share >= kPrintShare) return share;
  return kPrintShare * std::sqrt(share / kPrintShare);
}

// Sizes of the picture: fonts, pens, margins.
void size_everything(PaperGeometry& g) {
  const double k = std::min(g.width / kPaperWidth, g.height / kPaperHeight);
  const double scale = size_share(k);
  g.unit = kPaperDpi / 72.0 * scale;
  const auto font = [&](double points) { return std::max(kMinFontPixels, points * g.unit); };
  g.fonts = {font(kTitleFont), font(kLabelFont), font(kExponentFont), font(kAxisTitleFont), font(kLegendFont)};
  const auto pen = [&](double points) { return std::max(1.0, points * g.unit); };
  g.pens = {pen(kPens.grid),        pen(kPens.frame),       pen(kPens.characteristic),
            pen(kPens.fit),         pen(kPens.marker_edge), pen(kPens.legend_frame)};
  g.margin = std::max(6.0, kMargin * g.unit);
  g.tick = std::max(3.0, kTick * g.unit);
  g.marker_radius = std::max(2.5, kMarkerRadius * g.unit);
  g.note_font = g.fonts.legend;
}

// The time range from low to high widened to label values, and further
// out to the times to reach: each side as far as it wants while the data
// (of the given span) keep kReachShare of the width, the room left over by
// one side given to the other.
void reach_out(PaperGeometry& g, const std::vector<double>& reach, const TimeScale& scale, double low,
               double high, double span) {
  double want_low = 0.0, want_high = 0.0;  // decades beyond low and high
  for (double t : reach) {
    if (!(t > 0.0 && std::isfinite(t))) continue;
    want_low = std::max(want_low, std::log10(low / t));
    want_high = std::max(want_high, std::log10(t / high));
  }
  const auto range = [&](double below, double above) {
    g.time_low = scale.below(low / std::pow(10.0, below));
    g.time_high = scale.above(high * std::pow(10.0, above));
    if (!(g.time_low > 0.0)) g.time_low = low / std::pow(10.0, below);
    return span >= kReachShare * std::log10(g.time_high / g.time_low) - 1e-9;
  };
  // Either side gets half the room the data leave, and what the other
  // does not use; then the range is narrowed until the data keep their share.
  const double room = std::max(0.0, span / kReachShare - std::log10(high / low));
  double below = std::min(want_low, std::max(room / 2, room - want_high));
  double above = std::min(want_high, std::max(room / 2, room - want_low));
  for (int k = 0; k < 60 && !range(below, above); ++k) {
    below *= 0.9;
    above *= 0.9;
  }
  if (!range(below, above)) range(0.0, 0.0);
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
  reach_out(g, c.reach, scale, low, high, span);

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
  // 0.55 of the width beside the legend) keep only the lines of the powers of ten.
  const double decade_pixels = 0.55 * g.width / std::log10(g.time_high / g.time_low);
  if (scale.decades && decade_pixels < 2.5 * g.fonts.label) {
    // The scale then ends at powers of ten, so that its ends are lines.
    g.time_low = std::pow(10.0, decade_of(g.time_low));
    g.time_high = std::pow(10.0, std::ceil(std::log10(g.time_high) - 1e-12));
    lines = scale.lines(g.time_low, g.time_high);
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

// The widest label of the percent scale over all its values: the
// plotting area leaves room for it whatever the range.
double widest_percent_label(const PaperGeometry& g, const TextWidth& width) {
  double widest = 0.0;
  for (double f : kPercentValues) widest = std::max(widest, width(plain_text(100 * f), g.fonts.label));
  return widest;
}

// The plotting area that leaves room for the title, the labels, the axis
// titles and the legend (beside it, legend_width wide; or below it,
// legend_height high); then the pixels and shown labels of both scales.
// The room depends on the picture's size and the legend's place alone, not
// on the labels a sheet has, so that sheets of one size share one frame.
void frame(PaperGeometry& g, const std::vector<int>& time_ranks, const std::vector<int>& percent_ranks,
           double legend_width, double legend_height, const TextWidth& width) {
  const double label_height = 1.35 * kLineSpacing * g.fonts.label;  // with room for an exponent
  const double axis_title_height = kLineSpacing * g.fonts.axis_title;
  const double title_lines = static_cast<double>(std::max(g.title_lines.size(), kTitleRoom));
  const bool beside = g.legend_place == PaperGeometry::LegendPlace::beside;
  const double overhang = std::max(g.margin, kLabelOverhang * g.fonts.label);
  const double bottom = beside ? g.height - g.margin : g.height - g.margin - legend_height - g.margin;
  g.plot.top = g.title_top + title_lines * g.title_line_height + g.margin;
  g.plot.left = g.margin + axis_title_height + g.margin / 2 + widest_percent_label(g, width) + g.tick +
                g.fonts.label / 3;
  g.plot.right = g.width - g.margin - overhang - (beside && legend_width > 0.0 ? legend_width : 0.0);
  g.plot.bottom = bottom - axis_title_height - g.margin / 3 - label_height - g.tick;
  // A picture too small for its labels still gets a plotting area.
  g.plot.right = std::max(g.plot.right, g.plot.left + 1.0);
  g.plot.bottom = std::max(g.plot.bottom, g.plot.top + 1.0);

  const bool powers = std::any_of(g.time.begin(), g.time.end(), [](const Graduation& t) { return !t.exponent.empty(); });
  g.time_label_row = g.plot.bottom + g.tick + g.fonts.label * 0.15 + (powers ? 0.35 * g.fonts.label : 0.0) +
                     0.95 * g.fonts.label;
  g.time_title_row = bottom - g.fonts.axis_title * 0.3;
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


// ---- Labels inside the plotting area --------------------------------------

// What a label inside the plotting area keeps clear of: every marker (with
// its radius), the crosses and bars of the marked lives, and the labels
// placed before it.
struct Clearance {
  std::vector<Box> taken;
  bool free(const PaperGeometry& g, const Box& box) const {
    if (box.left < g.plot.left || box.right > g.plot.right || box.top < g.plot.top || box.bottom > g.plot.bottom) {
      return false;
    }
    for (const MarkerSeries& m : g.markers) {
      for (const Point& p : m.centres) {
        if (box.holds(p, g.marker_radius)) return false;
      }
    }
    return std::none_of(taken.begin(), taken.end(), [&](const Box& b) { return box.meets(b); });
  }
};

// The box of a label of the given size centred at c.
Box centred(Point c, double w, double h) { return {c.col - w / 2, c.row - h / 2, c.col + w / 2, c.row + h / 2}; }

// A label of the note font placed at the nearest free place around the
// anchor: above, below, right and left of it, then the corners, in rings
// further and further out; of the free places of a ring the one that
// hides the least of the lines. The least bad place when none is free.
PaperGeometry::Label place_label(const PaperGeometry& g, Clearance& clear, const std::string& text, Point anchor,
                                 double gap, const TextWidth& width) {
  const double font = g.note_font, pad = 0.25 * font;
  const double w = width(text, font) + 2 * pad, h = 1.25 * font;
  std::optional<Box> best;
  for (int ring = 0; ring < 40 && !best; ++ring) {
    const double dy = gap + ring * 0.6 * h + h / 2, dx = gap + ring * 0.5 * w + w / 2;
    const Point around[] = {{anchor.col, anchor.row - dy},      {anchor.col, anchor.row + dy},
                            {anchor.col + dx, anchor.row},      {anchor.col - dx, anchor.row},
                            {anchor.col + dx, anchor.row - dy}, {anchor.col - dx, anchor.row - dy},
                            {anchor.col + dx, anchor.row + dy}, {anchor.col - dx, anchor.row + dy}};
    double least = std::numeric_limits<double>::infinity();
    for (const Point& c : around) {
      const Box box = centred(c, w, h);
      if (!clear.free(g, box)) continue;
      const double hidden = hidden_line(g, box);
      if (hidden < least - 1e-9) {
        least = hidden;
        best = box;
      }
    }
  }
  // Nowhere free: above the anchor, kept inside the frame.
  Box box = best ? *best : centred({anchor.col, anchor.row - gap - h / 2}, w, h);
  const double shift_col = std::clamp(box.left, g.plot.left, std::max(g.plot.left, g.plot.right - w)) - box.left;
  const double shift_row = std::clamp(box.top, g.plot.top, std::max(g.plot.top, g.plot.bottom - h)) - box.top;
  box = {box.left + shift_col, box.top + shift_row, box.right + shift_col, box.bottom + shift_row};
  clear.taken.push_back(box);
  return {text, box.left + pad, box.bottom - 0.3 * font, box};
}

// The marks of the lives: each bar cut at the frame, an arrow where a bound
// lies beyond it, and the labels of the marks and of those bounds.
void place_notes(PaperGeometry& g, const PaperContent& c, const TextWidth& width) {
  g.notes.clear();
  const double r = g.marker_radius;
  Clearance clear;
  std::vector<const LifeNote*> shown;
  for (const LifeNote& note : c.notes) {
    if (!usable(note.at)) continue;
    const Point at{g.col(note.at.time), g.row(note.at.y)};
    if (!g.plot.holds(at, 1e-9)) continue;
    PaperGeometry::Note placed;
    placed.at = at;
    placed.bar_left = placed.bar_right = at.col;
    placed.ink = note.ink;
    if (note.low && note.high && *note.low > 0.0 && *note.high >= *note.low) {
      const double left = g.col(*note.low), right = g.col(*note.high);
      placed.left_arrow = left < g.plot.left - 1e-9;
      placed.right_arrow = right > g.plot.right + 1e-9;
      placed.bar_left = std::clamp(left, g.plot.left, g.plot.right);
      placed.bar_right = std::clamp(right, g.plot.left, g.plot.right);
    }
    clear.taken.push_back({at.col - 1.6 * r, at.row - 1.6 * r, at.col + 1.6 * r, at.row + 1.6 * r});
    clear.taken.push_back({placed.bar_left, at.row - r, placed.bar_right, at.row + r});
    g.notes.push_back(std::move(placed));
    shown.push_back(&note);
  }
  for (std::size_t k = 0; k < g.notes.size(); ++k) {
    PaperGeometry::Note& n = g.notes[k];
    n.label = place_label(g, clear, shown[k]->text, n.at, 1.8 * r, width);
    // The value of a bound beyond the frame stands next to its arrow.
    const double inset = 2.5 * r + 0.6 * g.note_font * 2;
    if (n.left_arrow && !shown[k]->low_text.empty()) {
      n.values.push_back(place_label(g, clear, shown[k]->low_text, {g.plot.left + inset, n.at.row}, 1.5 * r, width));
    }
    if (n.right_arrow && !shown[k]->high_text.empty()) {
      n.values.push_back(
          place_label(g, clear, shown[k]->high_text, {g.plot.right - inset, n.at.row}, 1.5 * r, width));
    }
  }
}

// ---- Legend ---------------------------------------------------------------

// A legend row is not broken at the blanks around " = ", so that a name
// and its value stay on one line: they are glued while it is wrapped.
constexpr char kGlue = '\x01';
std::string glued(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    const bool around = text[k] == ' ' && ((k + 1 < text.size() && text[k + 1] == '=') || (k > 0 && text[k - 1] == '='));
    out.push_back(around ? kGlue : text[k]);
  }
  // Names of more than one word, too.
  for (const std::string_view name : {"CHAR LIFE", "Fisher (Wald)", "t \u2212 t0", "(t \u2212"}) {
    std::string joined(name);
    std::replace(joined.begin(), joined.end(), ' ', kGlue);
    for (std::size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + joined.size())) {
      out.replace(at, name.size(), joined);
    }
  }
  return out;
}

// The legend's rows as lines of at most column_text, with the sizes of its
// font; the lines of a row cut at its max_lines, ended with an ellipsis.
void wrap_legend(PaperGeometry& g, double column_text, const TextWidth& width) {
  g.legend_lines.clear();
  const TextWidth glued_width = [&width](const std::string& text, double size) {
    std::string plain = text;
    std::replace(plain.begin(), plain.end(), kGlue, ' ');
    return width(plain, size);
  };
  // The lines after a row's first stand indented, so that they read as
  // one row.
  const double indent = 0.8 * g.fonts.legend, text_width = column_text - indent;
  for (std::size_t k = 0; k < g.legend_rows.size(); ++k) {
    const LegendRow& row = g.legend_rows[k];
    std::vector<std::string> lines = wrap_text(glued(row.text), text_width, g.fonts.legend, glued_width);
    for (std::string& line : lines) std::replace(line.begin(), line.end(), kGlue, ' ');
    if (lines.empty()) lines.emplace_back();
    if (row.max_lines > 0 && lines.size() > static_cast<std::size_t>(row.max_lines)) {
      lines.resize(static_cast<std::size_t>(row.max_lines));
      std::string& last = lines.back();
      while (!last.empty() && width(last + "\u2026", g.fonts.legend) > text_width) {
        std::size_t cut = last.size() - 1;
        while (cut > 0 && !starts_character(last[cut])) --cut;
        last.erase(cut);
      }
      while (!last.empty() && last.back() == ' ') last.pop_back();
      last += "\u2026";
    }
    for (std::size_t n = 0; n < lines.size(); ++n) {
      g.legend_lines.push_back({lines[n], k, n == 0, n == 0 ? 0.0 : indent, 0.0});
    }
  }
}

// The legend's sizes: its font, line height, padding and the room of a
// key in front of a row's text.
void size_legend(PaperGeometry& g) {
  const double font = g.fonts.legend;
  g.legend_line_height = kLegendLineSpacing * font;
  g.legend_padding = 0.6 * font;
  const bool keys = std::any_of(g.legend_rows.begin(), g.legend_rows.end(),
                                [](const LegendRow& r) { return r.key != LegendRow::Key::none; });
  g.legend_key_width = keys ? 2.2 * font : 0.0;
}

// Lines of each column when the legend's lines are put in `columns`
// columns, a row's lines never split between two.
std::vector<std::size_t> column_breaks(const PaperGeometry& g, std::size_t columns) {
  const std::size_t total = g.legend_lines.size();
  const std::size_t target = (total + columns - 1) / columns;
  std::vector<std::size_t> starts{0};
  std::size_t in_column = 0;
  for (std::size_t k = 0; k < total; ++k) {
    const bool row_start = g.legend_lines[k].key || k == 0 || g.legend_lines[k].row != g.legend_lines[k - 1].row;
    if (row_start && in_column >= target && starts.size() < columns) {
      starts.push_back(k);
      in_column = 0;
    }
    ++in_column;
  }
  return starts;
}

// The legend outside the plotting area: beside it in a column of a fixed
// share of the width when its lines fit the height there, else below it
// in as many columns of that width as fit across. Lays out the frame and
// the series for the place chosen.
void place_legend(PaperGeometry& g, const PaperContent& content, const std::vector<int>& time_ranks,
                  const std::vector<int>& percent_ranks, const TextWidth& width) {
  size_legend(g);
  // The column has a share of the default page, grown with its text, and
  // at most nearly half the width of a small picture.
  double column = std::floor(std::min(0.45 * g.width, kLegendShare * kPaperWidth * g.unit / (kPaperDpi / 72.0)));
  wrap_legend(g, column - 2 * g.legend_padding - g.legend_key_width, width);
  const double lines = static_cast<double>(g.legend_lines.size());
  const double top = g.title_top + static_cast<double>(std::max(g.title_lines.size(), kTitleRoom)) *
                                       g.title_line_height + g.margin;
  const double beside_height = lines * g.legend_line_height + 2 * g.legend_padding;
  std::vector<std::size_t> starts{0};
  double legend_height = beside_height;
  if (beside_height > g.height - g.margin - top) {
    // Below: as many columns as fit across, each at least nearly as wide as
    // the one beside, sharing the width.
    g.legend_place = PaperGeometry::LegendPlace::below;
    const double gap = g.margin, across = g.width - 2 * g.margin;
    const double fit = std::max(1.0, std::floor((across + gap) / (0.9 * column + gap)));
    column = std::floor((across + gap) / fit - gap);
    wrap_legend(g, column - 2 * g.legend_padding - g.legend_key_width, width);
    starts = column_breaks(g, static_cast<std::size_t>(fit));
    std::size_t longest = 0;
    for (std::size_t k = 0; k < starts.size(); ++k) {
      const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : g.legend_lines.size();
      longest = std::max(longest, end - starts[k]);
    }
    legend_height = static_cast<double>(longest) * g.legend_line_height + 2 * g.legend_padding;
  }
  frame(g, time_ranks, percent_ranks, column, legend_height, width);
  place_series(g, content);
  const bool beside = g.legend_place == PaperGeometry::LegendPlace::beside;
  const double left = beside ? g.width - g.margin - column : g.margin;
  const double box_top = beside ? g.plot.top : g.height - g.margin - legend_height;
  const double columns = static_cast<double>(starts.size());
  g.legend = {left, box_top, left + columns * column + (columns - 1) * g.margin, box_top + legend_height};
  for (std::size_t c = 0, k = 0; k < g.legend_lines.size(); ++k) {
    if (c + 1 < starts.size() && k == starts[c + 1]) ++c;
    const std::size_t in_column = k - starts[c];
    g.legend_lines[k].left += left + static_cast<double>(c) * (column + g.margin) + g.legend_padding;
    g.legend_lines[k].top = box_top + g.legend_padding + static_cast<double>(in_column) * g.legend_line_height;
  }
}

}  // namespace

std::vector<double> dash_pattern(Dash dash) {
  switch (dash) {
    case Dash::solid: return {};
    case Dash::dashed: return {4.0, 2.5};
    case Dash::dotted: return {1.0, 1.8};
    case Dash::dash_dot: return {4.0, 1.5, 1.0, 1.5};
    case Dash::long_dash: return {8.0, 2.5};
    case Dash::dash_dot_dot: return {4.0, 1.5, 1.0, 1.5, 1.0, 1.5};
    case Dash::long_dot: return {8.0, 2.0, 1.0, 2.0};
    case Dash::short_dash: return {2.0, 1.5};
    case Dash::long_dash_dot: return {10.0, 2.0, 1.0, 2.0, 1.0, 2.0};
    case Dash::dash_dash_dot: return {4.0, 1.5, 4.0, 1.5, 1.0, 1.5};
    case Dash::sparse_dot: return {1.0, 4.0};
    case Dash::long_short: return {8.0, 2.0, 3.0, 2.0};
  }
  return {};
}

double paper_text_points(Size size) {
  PaperGeometry g;
  g.width = size.width;
  g.height = size.height;
  size_everything(g);
  const double smallest = std::min({g.fonts.label, g.fonts.legend, g.fonts.axis_title});
  return smallest / (kPaperDpi / 72.0);
}

Size smallest_paper_size() {
  // The text shrinks with the picture down to kPrintShare of the default
  // page, where it reaches the limit.
  const double share = kPrintShare;
  Size s{static_cast<short>(std::ceil(kPaperWidth * share)), static_cast<short>(std::ceil(kPaperHeight * share))};
  while (paper_text_points(s) < kSmallestTextPoints) {
    ++s.width;
    s.height = static_cast<short>(std::ceil(s.width * static_cast<double>(kPaperHeight) / kPaperWidth));
  }
  return s;
}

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
      {format("Median-rank regression: BETA = %.3f", beta) + format(", CHAR LIFE = %G", life), LegendRow::Key::line,
       ink::fit},
      {format("Offset t0 = %G", wide(set.tzero))},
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

  g.legend_rows = content.legend;
  if (g.legend_rows.empty()) {
    frame(g, time_ranks, percent_ranks, 0.0, 0.0, width);
    place_series(g, content);
  } else {
    place_legend(g, content, time_ranks, percent_ranks, width);
  }
  place_notes(g, content, width);
  return g;
}

std::optional<PaperGeometry> paper_geometry(const PlotDataSet& set, Size size, const TextWidth& width) {
  return paper_layout(paper_content(set), size, width);
}

}  // namespace zolva
