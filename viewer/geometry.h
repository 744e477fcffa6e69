// The geometry of the Weibull probability chart of one data set on a
// screen of a given size: axis settings, scale factors, the pixels of the
// fitted line and the caption. A pure function of its two inputs; the
// drawing (chartdraw.h) only carries it out.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "plotdata.h"

namespace zolva {

// A screen in pixels.
struct Size {
  short width = 0;
  short height = 0;
};

// A pixel: column from the left edge, row from the top.
struct Pixel {
  short col = 0;
  short row = 0;
};

// The plotting area lies kPlotLeft pixels from the left edge and
// kPlotBottom from the bottom, and spans the screen less kPlotMargin pixels
// either way: columns 9 .. width - 25, rows 9 .. height - 25, the rectangle
// on which the chart component puts its plotting area.
inline constexpr short kPlotLeft = 9;
inline constexpr short kPlotBottom = 25;
inline constexpr int kPlotMargin = 34;

// The caption's text window: character rows 2 to 6, columns 3 to 45, from 1.
struct TextWindow {
  short row1, col1, row2, col2;
};
inline constexpr TextWindow kCaptionWindow = {2, 3, 6, 45};

// One end of the fitted line: where it lies in data units (X, PLOT(Y)) and
// its pixel.
struct LineEnd {
  float x = 0.0f;
  float y = 0.0f;
  Pixel pixel;
};

struct ChartGeometry {
  float facx = 0.0f;  // pixels per decade of X
  float facy = 0.0f;  // pixels per unit of PLOT(Y)
  // The X axis as base-10 exponents of the data set's X range; the Y axis
  // is its PLOT(Y) range.
  float x_low_exponent = 0.0f;
  float x_high_exponent = 0.0f;
  // Ends at the low and the high end of the X range; none when the line
  // has no value (a CL of 0 or below, or an end that is not finite).
  std::optional<std::array<LineEnd, 2>> line;
  std::string caption;  // five lines, no line end after the last
};

// The chart of set on a screen of the given size; nullopt when the scale
// factors have no finite positive value (then kRangeUnusable says why).
std::optional<ChartGeometry> chart_geometry(const PlotDataSet& set, Size screen);

// The five-line caption: title, point count, BETA, CL and DIF.
std::string caption(const PlotDataSet& set);

}  // namespace zolva
