// Scatter chart: a boxed plotting area with a logarithmic or linear X axis
// and a linear Y axis, tick marks at the record's interval, tick labels on
// the X axis, and one marker per point.
//
// The plotting area is the chart window less 9 pixels at the left and top
// and 24 at the right and bottom: with the whole screen as chart window it
// spans columns 9 to width - 25 and rows 9 to height - 25, the rectangle on
// which the viewer draws its fitted line. A value at the low end of a range
// lies on the first pixel of the area, one at the high end on the last.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/graphics.h"
#include "screen_state.h"

namespace gfx {
namespace {

constexpr int kInsetLeft = 9;
constexpr int kInsetTop = 9;
constexpr int kInsetRight = 24;
constexpr int kInsetBottom = 24;
constexpr double kLabelFontSize = 10.0;
constexpr int kMinorTick = 3;
constexpr int kMajorTick = 6;
constexpr double kMarkerRadius = 2.6;
constexpr int kMaxDecades = 400;  // bound on tick loops over a log axis

// One axis mapped onto a pixel span: first and last are pixel indices,
// the value at lo lands on the centre of pixel `first`.
struct Scale {
  bool log;
  double lo, hi;         // range on the axis (exponents on a log axis)
  double first, last;    // pixel indices of lo and hi
  double at(double axis_value) const {
    return first + (axis_value - lo) / (hi - lo) * (last - first) + 0.5;
  }
  // Axis value of a data value, or NaN when it has none (log of <= 0).
  double axis_value(double v) const {
    if (!log) return v;
    return v > 0 ? std::log10(v) : std::nan("");
  }
};

struct Label {
  double centre;  // pixel
  std::string text;
};

// Fixed point with the record's decimals when that shows the value to within
// a part in a thousand and stays short; exponent form otherwise.
std::string tick_text(double v, short format, short decimals) {
  const int d = std::clamp<int>(decimals, 0, 6);
  char text[64];
  if (format != 2) {
    std::snprintf(text, sizeof text, "%.*f", d, v);
    const double shown = std::strtod(text, nullptr);
    if (std::strlen(text) <= 8 && std::fabs(shown - v) <= 1e-3 * std::fabs(v)) return text;
  }
  std::snprintf(text, sizeof text, "%.*E", std::max(d, 1), v);
  return text;
}

// Labels of a logarithmic axis: powers of ten first, then 2 and 5 times
// them, then the other whole multiples, then tenths, each level placed where
// it does not crowd the labels already there, until at least five show.
std::vector<Label> log_labels(const Scale& sc, const axistype& ax, double charw, double xmin,
                              double xmax) {
  static const std::vector<std::vector<double>> kLevels = [] {
    std::vector<std::vector<double>> levels = {{1.0}, {2.0, 5.0}, {3.0, 4.0, 6.0, 7.0, 8.0, 9.0}, {}};
    for (int m = 11; m < 100; ++m) {
      if (m % 10 != 0) levels[3].push_back(m / 10.0);
    }
    return levels;
  }();
  std::vector<Label> placed;
  std::vector<std::pair<double, double>> boxes;
  const int k0 = static_cast<int>(std::floor(sc.lo)) - 1;
  const int k1 = std::min(static_cast<int>(std::ceil(sc.hi)), k0 + kMaxDecades);
  for (const auto& level : kLevels) {
    for (int k = k0; k <= k1; ++k) {
      for (double m : level) {
        const double e = std::log10(m) + k;
        if (e < sc.lo - 1e-9 || e > sc.hi + 1e-9) continue;
        const std::string text =
            tick_text(m * std::pow(10.0, k) / ax.scalefactor, ax.ticformat, ax.ticdecimals);
        const double centre = sc.at(e);
        const double w = static_cast<double>(text.size()) * charw;
        const double left = std::clamp(centre - w / 2, xmin, xmax - w);
        const double right = left + w;
        const bool crowded = std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) {
          return left < b.second + 2 * charw && right > b.first - 2 * charw;
        });
        if (crowded) continue;
        boxes.emplace_back(left, right);
        placed.push_back({centre, text});
      }
    }
    if (placed.size() >= 5) break;
  }
  return placed;
}

std::vector<Label> linear_labels(const Scale& sc, const axistype& ax, double charw) {
  std::vector<Label> placed;
  if (!(ax.ticinterval > 0)) return placed;
  double last_right = -1e9;
  const double n0 = std::ceil(sc.lo / ax.ticinterval - 1e-9);
  for (double n = n0; n * ax.ticinterval <= sc.hi + 1e-9 && n < n0 + 1000; n += 1) {
    const double v = n * ax.ticinterval;
    const std::string text = tick_text(v / ax.scalefactor, ax.ticformat, ax.ticdecimals);
    const double w = static_cast<double>(text.size()) * charw;
    const double centre = sc.at(v);
    if (centre - w / 2 < last_right + 2 * charw) continue;
    last_right = centre + w / 2;
    placed.push_back({centre, text});
  }
  return placed;
}

// Axis positions of the tick marks: every ticinterval, on whole multiples.
std::vector<double> ticks(const Scale& sc, double interval) {
  std::vector<double> out;
  if (!(interval > 0) || (sc.hi - sc.lo) / interval > 10.0 * kMaxDecades) return out;
  for (double n = std::ceil(sc.lo / interval - 1e-9); n * interval <= sc.hi + 1e-9; n += 1) {
    out.push_back(n * interval);
  }
  return out;
}

// Range given by the record, or taken from the data with a little room.
bool axis_range(const axistype& ax, const float* v, int n, double& lo, double& hi) {
  const bool log = ax.rangetype == 2;
  if (ax.autoscale == 0) {
    lo = ax.scalemin;
    hi = ax.scalemax;
  } else {
    lo = INFINITY;
    hi = -INFINITY;
    for (int k = 0; k < n; ++k) {
      const double a = log ? (v[k] > 0 ? std::log10(static_cast<double>(v[k])) : NAN) : v[k];
      if (std::isfinite(a)) {
        lo = std::min(lo, a);
        hi = std::max(hi, a);
      }
    }
    const double room = hi > lo ? 0.05 * (hi - lo) : 0.5;
    lo -= room;
    hi += room;
  }
  return std::isfinite(lo) && std::isfinite(hi) && hi > lo;
}

void draw_marker(cairo_t* cr, const detail::Palette& pal, double cx, double cy) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, kMarkerRadius, 0, 2 * M_PI);
  detail::set_colour(cr, pal.marker);
  cairo_fill_preserve(cr);
  detail::set_colour(cr, pal.marker_edge);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
}

// The plotting area's edges on pixel centres.
struct Area {
  double left, right, top, bottom;
};

// One-pixel lines on whole pixels: a vertical one at column c, a
// horizontal one at row r, added to the current path.
void vline(cairo_t* cr, double c, double y0, double y1) {
  cairo_move_to(cr, std::round(c - 0.5) + 0.5, y0);
  cairo_line_to(cr, std::round(c - 0.5) + 0.5, y1);
}
void hline(cairo_t* cr, double r, double x0, double x1) {
  cairo_move_to(cr, x0, std::round(r - 0.5) + 0.5);
  cairo_line_to(cr, x1, std::round(r - 0.5) + 0.5);
}

// The chart window filled with the background and clipped to, framed
// when the record asks for a border.
void draw_window(cairo_t* cr, const detail::Palette& pal, const windowtype& cw) {
  cairo_rectangle(cr, cw.x1, cw.y1, cw.x2 - cw.x1 + 1, cw.y2 - cw.y1 + 1);
  cairo_clip_preserve(cr);
  detail::set_colour(cr, pal.background);
  cairo_fill(cr);
  if (cw.border != 0) {
    detail::set_colour(cr, pal.frame);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, cw.x1 + 0.5, cw.y1 + 0.5, cw.x2 - cw.x1, cw.y2 - cw.y1);
    cairo_stroke(cr);
  }
}

// Box around the plotting area, the grid where asked, then the two axes
// with their tick marks over it.
void draw_axes(cairo_t* cr, const detail::Palette& pal, const chartenv& env, const Scale& sx,
               const Scale& sy, const Area& a) {
  cairo_set_line_width(cr, 1.0);
  detail::set_colour(cr, pal.frame);
  cairo_rectangle(cr, a.left, a.top, a.right - a.left, a.bottom - a.top);
  cairo_stroke(cr);

  detail::set_colour(cr, pal.frame);
  if (env.xaxis.grid != 0) {
    for (double t : ticks(sx, env.xaxis.ticinterval)) vline(cr, sx.at(t), a.top, a.bottom);
  }
  if (env.yaxis.grid != 0) {
    for (double t : ticks(sy, env.yaxis.ticinterval)) hline(cr, sy.at(t), a.left, a.right);
  }
  cairo_stroke(cr);

  detail::set_colour(cr, pal.axis);
  hline(cr, a.bottom, a.left - 0.5, a.right + 0.5);
  vline(cr, a.left, a.top - 0.5, a.bottom + 0.5);
  for (double t : ticks(sx, env.xaxis.ticinterval)) vline(cr, sx.at(t), a.bottom, a.bottom + kMinorTick);
  for (double t : ticks(sy, env.yaxis.ticinterval)) hline(cr, sy.at(t), a.left - kMinorTick, a.left);
  cairo_stroke(cr);
}

// Labels of the X axis below the line at row pb, each on a longer tick
// mark of its own, kept inside the chart window.
void draw_labels(cairo_t* cr, const detail::Palette& pal, const axistype& xaxis, const Scale& sx,
                 const windowtype& cw, double pb) {
  cairo_set_font_face(cr, detail::mono_face());
  cairo_set_font_size(cr, kLabelFontSize);
  cairo_text_extents_t te;
  cairo_text_extents(cr, "0", &te);
  const double charw = te.x_advance;
  const std::vector<Label> labels = sx.log ? log_labels(sx, xaxis, charw, cw.x1 + 1.0, cw.x2 + 0.0)
                                           : linear_labels(sx, xaxis, charw);
  for (const Label& l : labels) vline(cr, l.centre, pb, pb + kMajorTick);
  cairo_stroke(cr);
  detail::set_colour(cr, pal.label);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  for (const Label& l : labels) {
    const double w = static_cast<double>(l.text.size()) * charw;
    const double x0 = std::clamp(l.centre - w / 2, cw.x1 + 1.0, cw.x2 - w);
    cairo_move_to(cr, x0, pb + kMajorTick + 2 + fe.ascent);
    cairo_show_text(cr, l.text.c_str());
  }
}

// Points: joined in order when asked, then one marker each; a point
// without a place on an axis is left out.
void draw_points(cairo_t* cr, const detail::Palette& pal, bool joined, const Scale& sx, const Scale& sy,
                 const float* xvalues, const float* yvalues, int n) {
  if (joined) {
    bool open = false;
    detail::set_colour(cr, pal.marker);
    for (int k = 0; k < n; ++k) {
      const double ax = sx.axis_value(xvalues[k]), ay = sy.axis_value(yvalues[k]);
      if (!std::isfinite(ax) || !std::isfinite(ay)) {
        open = false;
        continue;
      }
      if (open) {
        cairo_line_to(cr, sx.at(ax), sy.at(ay));
      } else {
        cairo_move_to(cr, sx.at(ax), sy.at(ay));
      }
      open = true;
    }
    cairo_stroke(cr);
  }
  for (int k = 0; k < n; ++k) {
    const double ax = sx.axis_value(xvalues[k]), ay = sy.axis_value(yvalues[k]);
    if (std::isfinite(ax) && std::isfinite(ay)) draw_marker(cr, pal, sx.at(ax), sy.at(ay));
  }
}

}  // namespace

short Screen::pg_initchart() {
  detail::reset_palette(*s_);
  return s_->mode != nullptr ? 0 : 1;
}

short Screen::pg_defaultchart(chartenv* env, short charttype, short chartstyle) const {
  const detail::ModeInfo* m = s_->mode;
  *env = chartenv{};
  env->charttype = charttype;
  env->chartstyle = chartstyle;
  const short w = static_cast<short>(m != nullptr ? m->width : 640);
  const short h = static_cast<short>(m != nullptr ? m->height : 480);
  env->chartwindow = windowtype{0, 0, static_cast<short>(w - 1), static_cast<short>(h - 1), 1, 0, 1, 1};
  env->datawindow = env->chartwindow;
  env->datawindow.border = 0;
  for (titletype* t : {&env->maintitle, &env->subtitle}) {
    t->titlecolor = 1;
    t->justify = 2;
  }
  for (axistype* ax : {&env->xaxis, &env->yaxis}) {
    ax->gridstyle = 1;
    ax->axiscolor = 1;
    ax->labeled = 1;
    ax->rangetype = 1;
    ax->logbase = 10.0f;
    ax->autoscale = 1;
    ax->scalefactor = 1.0f;
    ax->ticformat = 1;
    ax->axistitle.justify = ax->scaletitle.justify = 2;
  }
  env->legend.legendwindow = env->chartwindow;
  const bool known = charttype == 4 && (chartstyle == 1 || chartstyle == 2);
  return known ? 0 : 1;
}

short Screen::pg_chartscatter(chartenv* env, const float* xvalues, const float* yvalues, int n) {
  cairo_t* cr = s_->cr;
  if (cr == nullptr || env == nullptr || n < 1) return 1;
  const detail::Palette& pal = s_->palette;
  const windowtype& cw = env->chartwindow;
  const double left = cw.x1 + kInsetLeft, right = cw.x2 - kInsetRight;
  const double top = cw.y1 + kInsetTop, bottom = cw.y2 - kInsetBottom;
  if (!(right > left && bottom > top)) return 1;

  Scale sx{env->xaxis.rangetype == 2, 0, 0, left, right};
  Scale sy{env->yaxis.rangetype == 2, 0, 0, bottom, top};
  if (!axis_range(env->xaxis, xvalues, n, sx.lo, sx.hi) ||
      !axis_range(env->yaxis, yvalues, n, sy.lo, sy.hi)) {
    return 1;
  }
  if (env->xaxis.scalefactor == 0.0f || env->yaxis.scalefactor == 0.0f) return 1;

  cairo_save(cr);
  draw_window(cr, pal, cw);
  const Area area{left + 0.5, right + 0.5, top + 0.5, bottom + 0.5};
  draw_axes(cr, pal, *env, sx, sy, area);
  // The record's Y axis carries no labels (there is no room left of the area).
  if (env->xaxis.labeled != 0) draw_labels(cr, pal, env->xaxis, sx, cw, area.bottom);
  draw_points(cr, pal, env->chartstyle == 1, sx, sy, xvalues, yvalues, n);
  cairo_restore(cr);
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? 0 : 1;
}

}  // namespace gfx
