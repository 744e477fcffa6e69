// Layout of the Weibull probability paper. Positions are doubles in pixels
// of the picture; the sizes of fonts, margins and markers grow with the
// picture, from those of a 1200 x 900 page.
#include "paper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zolva {

namespace {

constexpr double wide(float v) { return static_cast<double>(v); }

// Sizes at 1200 x 900, in pixels.
constexpr double kPageWidth = 1200.0, kPageHeight = 900.0;
constexpr double kTitleFont = 26.0, kLabelFont = 16.0, kAxisTitleFont = 18.0, kLegendFont = 16.0;
constexpr double kMinFont = 8.0;
constexpr double kMargin = 24.0, kTick = 7.0, kMarkerRadius = 5.0;
constexpr double kLineSpacing = 1.3;  // line height over font size

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// A round value as a label: no exponent below 10^12, no trailing zeros.
std::string round_text(double value) { return format("%.12G", value); }

// The first byte of each UTF-8 character: where a word may be broken.
bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }

// The time labels: decades with 2 and 5 in each, or, when fewer than two of
// those lie in [low, high], the multiples of the first step of 5, 2, 1
// times the next smaller powers of ten of which two do. With `widen`, low
// and high are moved outward to the nearest label values first.
struct TimeScale {
  bool decades = true;
  double step = 0.0;  // of the multiples

  static constexpr double kMantissas[] = {1.0, 2.0, 5.0};

  // The label values in [low, high], each with a rank: lower ranks are
  // placed first when labels crowd.
  std::vector<std::pair<double, int>> values(double low, double high) const {
    std::vector<std::pair<double, int>> out;
    if (decades) {
      const int k0 = static_cast<int>(std::floor(std::log10(low))) - 1;
      const int k1 = static_cast<int>(std::ceil(std::log10(high))) + 1;
      for (int k = k0; k <= k1; ++k) {
        for (int m = 0; m < 3; ++m) {
          const double v = kMantissas[m] * std::pow(10.0, k);
          if (v >= low * (1 - 1e-12) && v <= high * (1 + 1e-12)) out.emplace_back(v, m == 0 ? 0 : 3 - m);
        }
      }
      std::sort(out.begin(), out.end());
    } else {
      const double n0 = std::ceil(low / step - 1e-9), n1 = std::floor(high / step + 1e-9);
      for (double n = n0; n <= n1 && n < n0 + 1000; n += 1) out.emplace_back(n * step, 0);
    }
    return out;
  }

  // The nearest label value at or below v (nullopt when there is none
  // above 0), and at or above it.
  std::optional<double> below(double v) const {
    if (decades) {
      const double p = std::pow(10.0, std::floor(std::log10(v)));
      for (int m = 2; m >= 0; --m) {
        if (kMantissas[m] * p <= v * (1 + 1e-12)) return kMantissas[m] * p;
      }
      return p;
    }
    const double n = std::floor(v / step + 1e-9);
    if (n < 1) return std::nullopt;
    return n * step;
  }
  double above(double v) const {
    if (decades) {
      const double p = std::pow(10.0, std::floor(std::log10(v)));
      for (int m = 0; m < 3; ++m) {
        if (kMantissas[m] * p >= v * (1 - 1e-12)) return kMantissas[m] * p;
      }
      return 10 * p;
    }
    return std::ceil(v / step - 1e-9) * step;
  }
};

TimeScale time_scale(double low, double high) {
  TimeScale s;
  if (s.values(low, high).size() >= 2) return s;
  s.decades = false;
  const int top = static_cast<int>(std::floor(std::log10(high)));
  // The range spans at least a tenth of high, so steps below a hundredth
  // of the decade of high always give two multiples.
  for (int p = top - 1; p >= top - 4; --p) {
    for (double m : {5.0, 2.0, 1.0}) {
      s.step = m * std::pow(10.0, p);
      if (s.values(low, high).size() >= 2) return s;
    }
  }
  return s;
}

// Marks as shown the graduations, in the order of their ranks, whose label
// keeps a gap to every label shown before it. extent gives a label's span
// along the scale.
template <typename Extent>
void place_labels(std::vector<Graduation>& marks, const std::vector<int>& ranks, double gap, Extent extent) {
  std::vector<std::size_t> order(marks.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
  std::vector<std::pair<double, double>> taken;
  for (std::size_t k : order) {
    const std::pair<double, double> span = extent(marks[k]);
    const bool crowded = std::any_of(taken.begin(), taken.end(), [&](const auto& t) {
      return span.first < t.second + gap && span.second > t.first - gap;
    });
    marks[k].shown = !crowded;
    if (!crowded) taken.push_back(span);
  }
}

// The segment from a to b clipped to the box (Liang-Barsky); nullopt when
// no part of it lies inside.
std::optional<std::array<Point, 2>> clip(Point a, Point b, const Box& box) {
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
  return std::array<Point, 2>{Point{a.col + t0 * dc, a.row + t0 * dr}, Point{a.col + t1 * dc, a.row + t1 * dr}};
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

std::string title_text(const std::string& title) {
  std::string out;
  for (char ch : title) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
      out += ' ';
    } else if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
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

std::optional<PaperGeometry> paper_geometry(const PlotDataSet& set, Size size, const TextWidth& width) {
  const double x_low = wide(set.x_range.low), x_high = wide(set.x_range.high);
  const double y_low = wide(set.y_range.low), y_high = wide(set.y_range.high);
  if (!(std::isfinite(x_low) && std::isfinite(x_high) && std::isfinite(y_low) && std::isfinite(y_high) &&
        x_low > 0.0 && x_high > x_low && y_high > y_low) ||
      !std::isfinite(std::log10(x_high / x_low)) || size.width <= 0 || size.height <= 0) {
    return std::nullopt;
  }

  PaperGeometry g;
  g.width = size.width;
  g.height = size.height;
  const double k = std::min(g.width / kPageWidth, g.height / kPageHeight);
  // Text shrinks less than the picture, so that it stays readable in a
  // small window.
  const double kt = k < 1.0 ? std::sqrt(k) : k;
  g.fonts = {std::max(kMinFont, kTitleFont * kt), std::max(kMinFont, kLabelFont * kt),
             std::max(kMinFont, kAxisTitleFont * kt), std::max(kMinFont, kLegendFont * kt)};
  g.margin = std::max(6.0, kMargin * k);
  g.tick = std::max(3.0, kTick * k);
  g.marker_radius = std::max(2.5, kMarkerRadius * k);

  // Ranges widened outward to the next label value.
  const TimeScale ts = time_scale(x_low, x_high);
  g.time_low = ts.below(x_low).value_or(x_low);
  g.time_high = ts.above(x_high);
  g.y_low = y_low;
  g.y_high = y_high;
  for (double f : kPercentValues) {
    const double y = probability_coordinate(f);
    if (y <= y_low) g.y_low = y;
  }
  for (auto it = std::rbegin(kPercentValues); it != std::rend(kPercentValues); ++it) {
    const double y = probability_coordinate(*it);
    if (y >= y_high) g.y_high = y;
  }

  // Title at the top, as many lines as it needs.
  g.title_lines = wrap_text(title_text(set.title), g.width - 2 * g.margin, g.fonts.title, width);
  g.title_line_height = kLineSpacing * g.fonts.title;
  g.title_top = g.margin;

  // Labels of both scales, then the plotting area that leaves room for them.
  std::vector<int> time_ranks;
  for (const auto& [value, rank] : ts.values(g.time_low, g.time_high)) {
    g.time.push_back({value, 0.0, round_text(value), true, false});
    time_ranks.push_back(rank);
  }
  std::vector<int> percent_ranks;
  for (double f : kPercentValues) {
    const double y = probability_coordinate(f);
    if (y < g.y_low - 1e-9 || y > g.y_high + 1e-9) continue;
    g.percent.push_back({f, 0.0, round_text(100 * f), true, f == 0.632});
    // The 63.2% label goes first, then the round ones.
    percent_ranks.push_back(f == 0.632 ? 0 : (f == 0.01 || f == 0.1 || f == 0.5 || f == 0.9 || f == 0.99) ? 1 : 2);
  }
  double percent_label_width = 0.0;
  for (const Graduation& p : g.percent) percent_label_width = std::max(percent_label_width, width(p.text, g.fonts.label));
  const double last_time_label = g.time.empty() ? 0.0 : width(g.time.back().text, g.fonts.label);

  const double label_height = kLineSpacing * g.fonts.label;
  const double axis_title_height = kLineSpacing * g.fonts.axis_title;
  g.plot.top = g.title_top + static_cast<double>(g.title_lines.size()) * g.title_line_height + g.margin;
  g.plot.left = g.margin + axis_title_height + g.margin / 2 + percent_label_width + g.tick + g.fonts.label / 3;
  g.plot.right = g.width - g.margin - std::max(g.margin, last_time_label / 2);
  g.plot.bottom = g.height - g.margin - axis_title_height - g.margin / 3 - label_height - g.tick;
  // A picture too small for its labels still gets a plotting area.
  g.plot.right = std::max(g.plot.right, g.plot.left + 1.0);
  g.plot.bottom = std::max(g.plot.bottom, g.plot.top + 1.0);

  for (Graduation& t : g.time) t.pixel = g.col(t.value);
  for (Graduation& p : g.percent) p.pixel = g.row(probability_coordinate(p.value));
  const double label_gap = g.fonts.label * 0.8;
  place_labels(g.time, time_ranks, label_gap, [&](const Graduation& t) {
    const double w = width(t.text, g.fonts.label);
    return std::pair{t.pixel - w / 2, t.pixel + w / 2};
  });
  place_labels(g.percent, percent_ranks, g.fonts.label * 0.15, [&](const Graduation& p) {
    return std::pair{p.pixel - g.fonts.label / 2, p.pixel + g.fonts.label / 2};
  });

  g.percent_title = "Percent failed";
  g.time_title = "Time";
  if (set.tzero != 0.0f) g.time_title += format(" less the offset (t0 = %G)", wide(set.tzero));
  g.time_title_row = g.height - g.margin - g.fonts.axis_title * 0.3;
  g.percent_title_col = g.margin + axis_title_height / 2;

  // Points, the line clipped to the plotting area, where it crosses 63.2%.
  for (std::size_t n = 0; n < set.x.size(); ++n) {
    const double x = wide(set.x[n]), y = wide(set.y[n]);
    if (x > 0.0 && std::isfinite(x) && std::isfinite(y)) g.points.push_back({g.col(x), g.row(y)});
  }
  const double beta = wide(set.beta), life = wide(set.chlife);
  if (life > 0.0 && std::isfinite(life) && std::isfinite(beta)) {
    const auto on_line = [&](double x) { return Point{g.col(x), g.row(beta * std::log(x / life))}; };
    const Point a = on_line(g.time_low), b = on_line(g.time_high);
    if (std::isfinite(a.row) && std::isfinite(b.row)) g.line = clip(a, b, g.plot);
    const Point crossing{g.col(life), g.row(0.0)};
    if (g.line && g.plot.holds(crossing, 1e-9)) g.characteristic_life = crossing;
  }

  // Legend in the corner of the plotting area that covers the fewest points.
  std::string plotted = "Points plotted: ";
  plotted += std::to_string(set.points());
  g.legend_lines = {
      plotted,
      format("BETA = %.3f", beta),
      format("CHAR LIFE = %G", life),
      format("Offset t0 = %G", wide(set.tzero)),
      "Line: median-rank regression fit",
  };
  g.legend_line_height = kLineSpacing * g.fonts.legend;
  g.legend_padding = 0.6 * g.fonts.legend;
  double legend_width = 0.0;
  for (const std::string& l : g.legend_lines) legend_width = std::max(legend_width, width(l, g.fonts.legend));
  legend_width += 2 * g.legend_padding;
  const double legend_height = static_cast<double>(g.legend_lines.size()) * g.legend_line_height + 2 * g.legend_padding;
  const double inset = g.margin / 2;
  int fewest = -1;
  for (const Corner corner : {Corner::top_left, Corner::bottom_right, Corner::top_right, Corner::bottom_left}) {
    const bool left = corner == Corner::top_left || corner == Corner::bottom_left;
    const bool top = corner == Corner::top_left || corner == Corner::top_right;
    Box box;
    box.left = left ? g.plot.left + inset : g.plot.right - inset - legend_width;
    box.right = box.left + legend_width;
    box.top = top ? g.plot.top + inset : g.plot.bottom - inset - legend_height;
    box.bottom = box.top + legend_height;
    const int covered = static_cast<int>(std::count_if(g.points.begin(), g.points.end(),
                                                       [&](const Point& p) { return box.holds(p, g.marker_radius); }));
    if (fewest < 0 || covered < fewest) {
      fewest = covered;
      g.legend_corner = corner;
      g.legend = box;
    }
  }
  return g;
}

}  // namespace zolva
