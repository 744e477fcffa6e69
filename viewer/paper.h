// The layout of Weibull probability paper for one data set: a chart for a
// report, with a percent-failed scale and a time scale that carry labels
// and grid lines, axis titles, the whole title wrapped to the width, a
// legend and the fitted line kept inside the plotting area. A pure
// function of the data set, the picture size and the width of a text; the
// drawing (paperdraw.h) only carries it out.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "geometry.h"
#include "plotdata.h"

namespace zolva {

// The width in pixels of a UTF-8 text at a font size in pixels: the
// drawing measures with the font it draws with.
using TextWidth = std::function<double(const std::string& text, double size)>;

// The percent-failed values that may carry a label, as fractions failed.
// 63.2 stands for 1 - 1/e, the fraction failed at the characteristic life.
inline constexpr double kPercentValues[] = {0.001, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.3,
                                            0.5,   0.632, 0.7,  0.8,  0.9,  0.95, 0.99, 0.999};

// The Weibull probability coordinate of a fraction failed,
// ln(ln(1 / (1 - F))); 0 for the 63.2% value.
double probability_coordinate(double fraction);

struct Point {
  double col = 0.0;  // pixels from the left edge
  double row = 0.0;  // pixels from the top edge
};

struct Box {
  double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
  bool holds(const Point& p, double room = 0.0) const {
    return p.col >= left - room && p.col <= right + room && p.row >= top - room && p.row <= bottom + room;
  }
};

// A place on a scale: a grid line, with a label when shown (a label that
// would crowd the ones already placed keeps only its grid line).
struct Graduation {
  double value = 0.0;  // fraction failed, or time
  double pixel = 0.0;  // row of the percent scale, column of the time scale
  std::string text;
  bool shown = true;
  bool characteristic = false;  // the 63.2% line
};

struct PaperFonts {
  double title = 0.0, label = 0.0, axis_title = 0.0, legend = 0.0;  // sizes in pixels
};

enum class Corner { top_left, bottom_right, top_right, bottom_left };

struct PaperGeometry {
  double width = 0.0, height = 0.0;  // of the picture
  double margin = 0.0;               // around the picture's contents
  double tick = 0.0;                 // length of a tick mark outside the frame
  double marker_radius = 0.0;
  PaperFonts fonts;

  std::vector<std::string> title_lines;  // UTF-8, wrapped to the width
  double title_line_height = 0.0;
  double title_top = 0.0;  // top of the first title line

  Box plot;  // the plotting area
  // The ranges: the default chart's widened outward to label values. Time
  // is the time less the offset, on a base-10 logarithmic scale.
  double time_low = 0.0, time_high = 0.0;
  double y_low = 0.0, y_high = 0.0;  // probability coordinates
  std::vector<Graduation> percent;  // bottom to top
  std::vector<Graduation> time;     // left to right
  std::string percent_title;        // "Percent failed"
  std::string time_title;           // "Time", or with the offset
  double time_title_row = 0.0;      // baseline
  double percent_title_col = 0.0;   // centre of the rotated title

  std::vector<Point> points;                 // centres of the markers
  std::optional<std::array<Point, 2>> line;  // the fitted line, clipped to the plotting area
  std::optional<Point> characteristic_life;  // where the line crosses the 63.2% line

  Corner legend_corner = Corner::top_left;
  Box legend;
  std::vector<std::string> legend_lines;
  double legend_line_height = 0.0;
  double legend_padding = 0.0;

  double col(double time_value) const;  // pixel column of a time (less the offset), > 0
  double row(double y) const;           // pixel row of a probability coordinate
};

// The paper of set at the given size; nullopt when its ranges give no
// scale (as for the default chart, kRangeUnusable).
std::optional<PaperGeometry> paper_geometry(const PlotDataSet& set, Size size, const TextWidth& width);

// Text lines of at most max_width: broken at blanks, inside a word only
// where the word alone is wider; runs of blanks at a break are dropped.
std::vector<std::string> wrap_text(const std::string& text, double max_width, double size,
                                   const TextWidth& width);

// The bytes of a title taken as Latin-1, as UTF-8; control characters
// become blanks, and blanks at both ends are trimmed.
std::string title_text(const std::string& title);

}  // namespace zolva
