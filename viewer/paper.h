// The layout of Weibull probability paper: a chart for a report, with a
// percent-failed scale and a logarithmic time scale that carry labels and
// grid lines, axis titles, the whole title wrapped to the width, series of
// markers and lines, and a legend. Two pure steps: what a sheet shows in
// data units (PaperContent, from a data set by paper_content), then where
// everything lands on a picture of a given size (paper_layout). The
// drawing (paperdraw.h) only carries out the result.
#pragma once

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

// The percent-failed values of standard Weibull paper, as fractions failed:
// each one inside the range gets a grid line, and a label where it does not
// crowd another. 0.632 stands for 1 - 1/e, the fraction failed at the
// characteristic life.
inline constexpr double kPercentValues[] = {0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02,
                                            0.03,   0.05,   0.1,    0.2,   0.3,   0.4,   0.5,  0.6,
                                            0.632,  0.7,    0.8,    0.9,   0.95,  0.99,  0.999, 0.9999};

// The picture of the default paper: 160 x 120 mm at 200 dots an inch.
inline constexpr double kPaperDpi = 200.0;
inline constexpr int kPaperWidth = 1260;
inline constexpr int kPaperHeight = 945;

// The Weibull probability coordinate of a fraction failed,
// ln(ln(1 / (1 - F))); exactly 0 for the 63.2% value.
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
  bool meets(const Box& b) const { return left < b.right && b.left < right && top < b.bottom && b.top < bottom; }
};

// Inks of the series, legend keys and life marks; the drawing gives each
// its colour.
namespace ink {
inline constexpr int points = 0;      // the markers of a data set
inline constexpr int fit = 1;         // the median-rank regression line
inline constexpr int likelihood = 2;  // a maximum-likelihood line
inline constexpr int band = 3;        // confidence bands
inline constexpr int series = 4;      // the first of the inks of several data sets on one sheet
inline constexpr int kSeriesInks = 12;
}  // namespace ink

// Twelve marker shapes and twelve dash patterns: on one sheet of several
// data sets each set differs from every other in both, so that a print in
// grey still tells them apart.
enum class MarkerShape {
  circle, square, diamond, triangle, inverted_triangle, cross,
  saltire, star, pentagon, hexagon, left_triangle, right_triangle
};
enum class Dash {
  solid, dashed, dotted, dash_dot, long_dash, dash_dot_dot,
  long_dot, short_dash, long_dash_dot, dash_dash_dot, sparse_dot, long_short
};
inline constexpr int kShapeCount = 12;
inline constexpr int kDashCount = 12;

// The pattern of a dash in points of the default page: lengths of ink
// and gap in turn, empty for a solid line.
std::vector<double> dash_pattern(Dash dash);

// ---- What a sheet shows, in data units ----------------------------------

// A point of the paper: time less the offset, and probability coordinate.
struct DataPoint {
  double time = 0.0;
  double y = 0.0;
};

struct MarkerData {
  std::vector<DataPoint> points;
  int ink = ink::points;
  MarkerShape shape = MarkerShape::circle;
};

// A line of the sheet: either the Weibull line y = beta ln(time / life)
// across the whole time scale (straight on the paper), or a path through
// points in data units. Neither widens the ranges; both are clipped to the
// plotting area.
struct CurveData {
  bool weibull = true;
  double beta = 0.0, life = 0.0;  // the Weibull line
  std::vector<DataPoint> path;    // otherwise
  int ink = ink::fit;
  Dash dash = Dash::solid;
  bool marks_life = false;  // a drop from its 63.2% crossing to the time scale
};

// A row of the legend: text, with a sample of a series in front of it.
// A row wider than the legend is wrapped; max_lines > 0 cuts it after that
// many lines with an ellipsis.
struct LegendRow {
  enum class Key { none, marker, line };
  std::string text;  // UTF-8
  Key key = Key::none;
  int ink = ink::points;
  MarkerShape shape = MarkerShape::circle;
  Dash dash = Dash::solid;
  int max_lines = 0;
};

// A life marked on the sheet (a B-life): a cross at its time less the
// offset and its probability coordinate, a label beside it, and its bounds
// as a bar across it when given. The mark does not widen the ranges; its
// bounds are among the times the scale reaches where it can (reach). A
// bound beyond the scale ends the bar in an arrow at the frame, with the
// bound's value written there (low_text, high_text: as the legend gives
// it, the offset included).
struct LifeNote {
  DataPoint at;
  std::optional<double> low, high;  // bounds on the time, less the offset
  std::string text;                 // UTF-8
  std::string low_text, high_text;
  int ink = ink::likelihood;
};

struct PaperContent {
  std::string title;       // UTF-8, wrapped to the width
  std::string time_title;  // the percent scale is always "Percent failed"
  std::vector<MarkerData> markers;
  std::vector<CurveData> curves;
  std::vector<double> lives;  // times the time scale reaches (each CHAR LIFE)
  // Times the time scale reaches as long as the points and lives keep a
  // third of its width (the bounds of a marked life, where a band crosses
  // 63.2%); nearer than that, the scale goes as far as it can.
  std::vector<double> reach;
  std::vector<LegendRow> legend;
  std::vector<LifeNote> notes;
};

// The sheet of one data set: its points, the regression line with its
// life mark, and a legend of its figures.
PaperContent paper_content(const PlotDataSet& set);

// ---- Where it lands on the picture --------------------------------------

// A place on a scale: a grid line, and a tick with a label when shown (a
// label that would crowd the ones already placed keeps only its grid line).
struct Graduation {
  double value = 0.0;     // fraction failed, or time
  double pixel = 0.0;     // row of the percent scale, column of the time scale
  std::string text;       // the label, or its mantissa and "10" of a power of ten
  std::string exponent;   // of a power of ten, set raised and smaller; else empty
  bool shown = false;     // the label is drawn
  bool minor = false;     // a grid line of the time scale that never has a label
  bool characteristic = false;  // the 63.2% line
};

struct PaperFonts {
  double title = 0.0, label = 0.0, exponent = 0.0, axis_title = 0.0, legend = 0.0;  // sizes in pixels
};

// Widths of the strokes in pixels.
struct PaperPens {
  double grid = 0.0, frame = 0.0, characteristic = 0.0, fit = 0.0, marker_edge = 0.0, legend_frame = 0.0;
};

struct MarkerSeries {
  std::vector<Point> centres;
  int ink = ink::points;
  MarkerShape shape = MarkerShape::circle;
};

// A line in pixels, inside the plotting area: the pieces of its path that
// lie there, each of two points or more.
struct LineSeries {
  std::vector<std::vector<Point>> pieces;
  int ink = ink::fit;
  Dash dash = Dash::solid;
};

struct PaperGeometry {
  double width = 0.0, height = 0.0;  // of the picture
  double unit = 0.0;                 // pixels of a point (1/72 in) of the default page, scaled with the picture
  double margin = 0.0;               // around the picture's contents
  double tick = 0.0;                 // length of a tick mark outside the frame
  double marker_radius = 0.0;
  PaperFonts fonts;
  PaperPens pens;

  std::vector<std::string> title_lines;  // UTF-8, wrapped to the width
  double title_line_height = 0.0;
  double title_top = 0.0;  // top of the first title line

  Box plot;  // the plotting area
  // The ranges. Time is the time less the offset, on a base-10
  // logarithmic scale; y the probability coordinate.
  double time_low = 0.0, time_high = 0.0;
  double y_low = 0.0, y_high = 0.0;
  std::vector<Graduation> percent;  // bottom to top
  std::vector<Graduation> time;     // left to right, minor grid lines among them
  std::string percent_title;        // "Percent failed"
  std::string time_title;           // "Time", or with the offset
  double time_label_row = 0.0;      // baseline of the time labels
  double time_title_row = 0.0;      // baseline
  double percent_label_col = 0.0;   // right end of the percent labels
  double percent_title_col = 0.0;   // centre of the rotated title

  // Drawn in this order: markers, then lines over them, then the marks of
  // the lives (a drop from each point to the time scale).
  std::vector<MarkerSeries> markers;
  std::vector<LineSeries> lines;
  std::vector<Point> life_marks;  // where a line that marks its life crosses the 63.2% line
  // A text inside the plotting area, on a background box of its own that
  // covers no marker: its left end and baseline, and the box.
  struct Label {
    std::string text;
    double left = 0.0, baseline = 0.0;
    Box box;
  };
  // The lives marked with a label, inside the plotting area; the bar of
  // the bounds cut at its edges, where an end beyond them is an arrow with
  // its value.
  struct Note {
    Point at;
    double bar_left = 0.0, bar_right = 0.0;  // equal when there are no bounds
    bool left_arrow = false, right_arrow = false;
    Label label;
    std::vector<Label> values;  // of the bounds cut at the frame
    int ink = ink::likelihood;
  };
  std::vector<Note> notes;
  double note_font = 0.0;  // of the labels of the notes

  // The legend stands outside the plotting area: beside it in a column
  // of a width set by the picture's size (the plotting area then has the
  // same place for every sheet of that size), or below it in as many
  // columns as fit when it is too long for one.
  enum class LegendPlace { beside, below };
  LegendPlace legend_place = LegendPlace::beside;
  Box legend;
  std::vector<LegendRow> legend_rows;
  // The rows wrapped into lines, each with the place of its text; the key
  // of its row stands in front of the first line of each row.
  struct LegendLine {
    std::string text;
    std::size_t row = 0;  // in legend_rows
    bool key = false;
    double left = 0.0, top = 0.0;  // of the line, its key's room included, and of a row's later lines indented
  };
  std::vector<LegendLine> legend_lines;
  double legend_line_height = 0.0;
  double legend_padding = 0.0;
  double legend_key_width = 0.0;  // room of a key in front of a row's text; 0 without keys

  double col(double time_value) const;  // pixel column of a time (less the offset), > 0
  double row(double y) const;           // pixel row of a probability coordinate
};

// The layout of a sheet on a picture of the given size; nullopt when it
// has no marker with a finite time above 0 and a finite coordinate.
std::optional<PaperGeometry> paper_layout(const PaperContent& content, Size size, const TextWidth& width);

// The printed size in points of the smallest text of a sheet of the given
// size (tick labels, legend, axis titles; raised exponents are smaller)
// when its picture is placed at kPaperDpi.
double paper_text_points(Size size);

// The smallest picture of the paper whose text is at least this many
// points, the aspect of the default page kept. Down to it a page is the
// default page made smaller, its layout the same; a smaller window shrinks
// its text less than itself.
inline constexpr double kSmallestTextPoints = 6.0;
Size smallest_paper_size();

// The paper of one data set: paper_layout(paper_content(set), ...).
std::optional<PaperGeometry> paper_geometry(const PlotDataSet& set, Size size, const TextWidth& width);

// Text lines of at most max_width: broken at blanks, inside a word only
// where the word alone is wider; runs of blanks at a break are dropped.
std::vector<std::string> wrap_text(const std::string& text, double max_width, double size,
                                   const TextWidth& width);

// The title as the paper shows it, UTF-8 with blanks trimmed at both ends.
std::string title_text(const std::string& title);

// One number of a legend or label as printf's pattern writes it (one
// conversion of a double, at most 63 characters).
std::string format(const char* pattern, double value);

}  // namespace zolva
