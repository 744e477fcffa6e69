// Chart geometry of one data set. Reals are 32-bit and the arithmetic
// between them double precision, each result stored as a 32-bit real;
// pixel positions are truncated toward zero. The order of the steps is the
// one that gives these pixels: change none of them.
#include "geometry.h"

#include <cmath>
#include <cstdio>

namespace zolva {

namespace {

// A 32-bit real widened for a double-precision step.
constexpr double wide(float v) { return static_cast<double>(v); }

// A pixel position truncated toward zero, held inside the 16-bit range;
// false for a value that is not a number.
bool pixel(double v, short& out) {
  if (std::isnan(v)) return false;
  out = static_cast<short>(std::trunc(std::fmax(-32768.0, std::fmin(32767.0, v))));
  return true;
}

// The fitted line PLOT(Y) = BETA x ln(X / CL) across the X range. A CL of 0
// or below has no logarithm of X / CL; any BETA gives a line (a BETA of 0 a
// level one at PLOT(Y) = 0), unless an end comes out infinite.
std::optional<std::array<LineEnd, 2>> fitted_line(const PlotDataSet& set, const ChartGeometry& g,
                                                  Size screen) {
  if (!(set.chlife > 0.0f)) return std::nullopt;
  const float ends[2] = {set.x_range.low, set.x_range.high};
  const float bottom = set.y_range.low;
  std::array<LineEnd, 2> line;
  for (int k = 0; k < 2; ++k) {
    LineEnd& e = line[static_cast<std::size_t>(k)];
    e.y = static_cast<float>(std::log(std::pow(wide(ends[k]) / wide(set.chlife), wide(set.beta))));
    if (e.y < bottom) {
      // Below the chart at that X: move the end along the line to where it
      // crosses the bottom edge.
      e.y = bottom;
      e.x = static_cast<float>(wide(set.chlife) * std::pow(std::exp(wide(e.y)), 1.0 / wide(set.beta)));
    } else {
      e.x = ends[k];
    }
    if (!std::isfinite(e.x) || !std::isfinite(e.y)) return std::nullopt;
    if (!pixel(wide(g.facx) * std::log10(wide(e.x) / wide(set.x_range.low)) + kPlotLeft, e.pixel.col) ||
        !pixel(static_cast<double>(screen.height) - (wide(e.y) - wide(bottom)) * wide(g.facy) - kPlotBottom,
               e.pixel.row)) {
      return std::nullopt;
    }
  }
  return line;
}

}  // namespace

std::optional<ChartGeometry> chart_geometry(const PlotDataSet& set, Size screen) {
  ChartGeometry g;
  g.facx = static_cast<float>((static_cast<double>(screen.width) - kPlotMargin) /
                              std::log10(wide(set.x_range.high) / wide(set.x_range.low)));
  g.facy = static_cast<float>((static_cast<double>(screen.height) - kPlotMargin) /
                              (wide(set.y_range.high) - wide(set.y_range.low)));
  if (!(std::isfinite(g.facx) && std::isfinite(g.facy) && g.facx > 0.0f && g.facy > 0.0f)) {
    return std::nullopt;
  }
  g.x_low_exponent = static_cast<float>(std::log10(wide(set.x_range.low)));
  g.x_high_exponent = static_cast<float>(std::log10(wide(set.x_range.high)));
  g.line = fitted_line(set, g, screen);
  g.caption = caption(set);
  return g;
}

std::string caption(const PlotDataSet& set) {
  // The longest caption: a 41-character title, a five-digit count, a BETA
  // of 39 digits and two %G values; the buffer holds it with room to spare.
  char text[500];
  int c = std::snprintf(text, sizeof text, " %s\n", set.caption_title().c_str());
  c += std::snprintf(text + c, sizeof text - static_cast<std::size_t>(c), "  Num = %d\n", set.points());
  std::snprintf(text + c, sizeof text - static_cast<std::size_t>(c),
                "  BETA = %6.3f\n  CHAR LIFE = %G\n  MIN TIME = %G", wide(set.beta), wide(set.chlife),
                wide(set.tzero));
  return text;
}

}  // namespace zolva
