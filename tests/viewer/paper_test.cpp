// The layout of the probability paper as numbers: scales, ranges, where
// points and the fitted line land, the labels, the title and the legend.
// Text is measured with a fixed advance of 0.6 of the font size a
// character, so that the layout does not depend on a font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "paper.h"
#include "plotdata.h"
#include "paper_checks.h"
#include "viewer_support.h"

namespace {

using namespace zolva;
using zolva_test::expect_nothing_hidden;
using zolva_test::fixed_width;
using zolva_test::text_boxes;


// A data set with the reader's ranges: X from 0.9 times the first point to
// 1.1 times the last, PLOT(Y) from 1.1 times the first to 1.1 (or 0.9)
// times the last.
PlotDataSet data_set(std::vector<float> x, std::vector<float> y, float beta, float life, float offset = 0.0f) {
  PlotDataSet s;
  s.title = "TEST SET";
  s.titled = true;
  s.beta = beta;
  s.chlife = life;
  s.tzero = offset;
  s.x = std::move(x);
  s.y = std::move(y);
  s.x_range = {static_cast<float>(0.9 * static_cast<double>(s.x.front())),
               static_cast<float>(1.1 * static_cast<double>(s.x.back()))};
  const double last = static_cast<double>(s.y.back());
  s.y_range = {static_cast<float>(1.1 * static_cast<double>(s.y.front())),
               static_cast<float>(last <= 0 ? 0.9 * last : 1.1 * last)};
  return s;
}

float plot_y(double fraction) { return static_cast<float>(std::log(std::log(1.0 / (1.0 - fraction)))); }

// n points from first to last, evenly apart on the logarithm, at median
// ranks of n.
PlotDataSet spread(double first, double last, int n, float beta, float life) {
  std::vector<float> x, y;
  for (int k = 0; k < n; ++k) {
    x.push_back(static_cast<float>(first * std::pow(last / first, k / (n - 1.0))));
    y.push_back(plot_y((k + 0.7) / (n + 0.4)));
  }
  return data_set(x, y, beta, life);
}

PaperGeometry layout(const PlotDataSet& s, Size size = {kPaperWidth, kPaperHeight}) {
  const std::optional<PaperGeometry> g = paper_geometry(s, size, fixed_width);
  EXPECT_TRUE(g.has_value());
  if (g) expect_nothing_hidden(*g);
  return g.value_or(PaperGeometry{});
}

std::vector<std::string> shown_texts(const std::vector<Graduation>& marks) {
  std::vector<std::string> out;
  for (const Graduation& m : marks) {
    if (m.shown) out.push_back(m.exponent.empty() ? m.text : m.text + "^" + m.exponent);
  }
  return out;
}

const Graduation* find(const std::vector<Graduation>& marks, const std::string& text) {
  for (const Graduation& m : marks) {
    if (m.text == text && m.exponent.empty()) return &m;
  }
  return nullptr;
}

// The value a reader takes from a label: "250", "10" with exponent "−3",
// "2.5×10" with exponent "7".
double label_value(const Graduation& m) {
  if (m.exponent.empty()) return std::stod(m.text);
  const std::string times = "\u00d710", minus = "\u2212";
  const double mantissa = m.text == "10" ? 1.0 : std::stod(m.text.substr(0, m.text.size() - times.size()));
  EXPECT_TRUE(m.text == "10" || m.text.ends_with(times)) << m.text;
  std::string e = m.exponent;
  if (e.starts_with(minus)) e = "-" + e.substr(minus.size());
  return mantissa * std::pow(10.0, std::stoi(e));
}

// Three points at 10%, 63.2% and 90% failed on the line of BETA 2 and CL
// 1000, so that the line runs through each of them.
PlotDataSet on_the_line() {
  const auto time_at = [](double f) { return static_cast<float>(1000.0 * std::pow(-std::log(1.0 - f), 0.5)); };
  return data_set({time_at(0.1), 1000.0f, time_at(0.9)}, {plot_y(0.1), 0.0f, plot_y(0.9)}, 2.0f, 1000.0f);
}

TEST(PaperScales, PointsAndLineLandOnTheGridLinesOfTheirValues) {
  const PaperGeometry g = layout(on_the_line());
  const Graduation* characteristic = find(g.percent, "63.2");
  const Graduation* ten = find(g.percent, "10");
  const Graduation* ninety = find(g.percent, "90");
  ASSERT_TRUE(characteristic && ten && ninety);
  EXPECT_TRUE(characteristic->characteristic);
  EXPECT_TRUE(characteristic->shown);
  // Each point on the grid line of its fraction failed, to a hundredth of a
  // pixel (the file's four decimals of PLOT(Y)).
  ASSERT_EQ(g.markers.size(), 1u);
  const std::vector<Point>& points = g.markers[0].centres;
  ASSERT_EQ(points.size(), 3u);
  EXPECT_NEAR(points[0].row, ten->pixel, 0.01);
  EXPECT_NEAR(points[1].row, characteristic->pixel, 1e-9);
  EXPECT_NEAR(points[2].row, ninety->pixel, 0.01);
  // The point at CL lies on the time grid line of 1000.
  const Graduation* thousand = find(g.time, "1000");
  ASSERT_NE(thousand, nullptr);
  EXPECT_NEAR(points[1].col, thousand->pixel, 1e-9);
  // The line crosses the 63.2% line at CL, and runs through the other two
  // points: the distance of each from the line is below a pixel.
  ASSERT_EQ(g.lines.size(), 1u);
  ASSERT_EQ(g.life_marks.size(), 1u);
  EXPECT_NEAR(g.life_marks[0].col, thousand->pixel, 1e-9);
  EXPECT_NEAR(g.life_marks[0].row, characteristic->pixel, 1e-9);
  ASSERT_EQ(g.lines[0].pieces.size(), 1u);
  const Point a = g.lines[0].pieces[0].front(), b = g.lines[0].pieces[0].back();
  for (const Point& p : points) {
    const double cross = (b.col - a.col) * (p.row - a.row) - (b.row - a.row) * (p.col - a.col);
    EXPECT_LT(std::fabs(cross) / std::hypot(b.col - a.col, b.row - a.row), 0.05);
  }
  // The percent scale runs upwards in the order of the values; every value
  // of standard paper in the range has its line.
  for (std::size_t k = 1; k < g.percent.size(); ++k) EXPECT_LT(g.percent[k].pixel, g.percent[k - 1].pixel);
  std::vector<std::string> lines;
  for (const Graduation& p : g.percent) lines.push_back(p.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"5", "10", "20", "30", "40", "50", "60", "63.2", "70", "80", "90", "95"}));
  EXPECT_DOUBLE_EQ(g.percent.front().pixel, g.plot.bottom);
  EXPECT_DOUBLE_EQ(g.percent.back().pixel, g.plot.top);
  EXPECT_EQ(g.percent_title, "Percent failed");
  EXPECT_EQ(g.time_title, "Time");
}

// The time scale of a chart: which labels it shows (a power of ten as
// "10^k"), one style for all of them, and the share of its width the data
// take.
TEST(PaperScales, TimeLabelsAndTheShareOfTheData) {
  const struct {
    PlotDataSet set;
    std::vector<std::string> labels;
  } cases[] = {
      // 300 to 1700 h: decades with 1-2-5 and 3, minor lines at 2 to 9.
      {spread(324.6, 1517.4, 3, 2.0f, 1000.0f), {"200", "300", "500", "1000", "2000"}},
      // Narrow data, 1000.2 to 1009.1 h: steps of 5.
      {spread(1000.2, 1009.1, 6, 90.0f, 1005.0f), {"995", "1000", "1005", "1010"}},
      // 239,500 to 254,000: steps of 5000, six digits still plain.
      {spread(239500, 254000, 5, 21.48f, 248600.0f), {"235000", "240000", "245000", "250000", "255000"}},
      // 1.5 to 1.8 inside a decade: steps of 0.2.
      {spread(1.5, 1.8, 4, 9.0f, 1.7f), {"1.4", "1.6", "1.8", "2"}},
      // 0.06 to 5E9: powers of ten throughout, the decades that fit.
      // Twelve decades: every power of ten has its line, labels where they fit.
      {spread(0.06, 5e9, 40, 0.2f, 1e6f), {"10^\u22122", "10^0", "10^2", "10^5", "10^8", "10^10"}},
      // 2.2E7 to 5.7E7: powers of ten with a mantissa.
      {spread(2.2e7, 5.7e7, 4, 3.0f, 4e7f), {"2\u00d710^7", "3\u00d710^7", "5\u00d710^7", "10^8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.labels.front());
    const PaperGeometry g = layout(c.set);
    EXPECT_EQ(shown_texts(g.time), c.labels);
    // One style: all labels plain or all powers of ten.
    const auto powers = std::count_if(g.time.begin(), g.time.end(), [](const Graduation& t) { return !t.exponent.empty(); });
    const auto labelled = std::count_if(g.time.begin(), g.time.end(), [](const Graduation& t) { return !t.minor; });
    EXPECT_TRUE(powers == 0 || powers == labelled);
    // The data take at least half of the width.
    const std::vector<Point>& p = g.markers[0].centres;
    EXPECT_GE(p.back().col - p.front().col, 0.5 * (g.plot.right - g.plot.left));
    // The ends of the scale are grid lines.
    EXPECT_DOUBLE_EQ(g.time.front().pixel, g.plot.left);
    EXPECT_NEAR(g.time.back().pixel, g.plot.right, 1e-9);
    // Shown labels keep apart: no two overlap.
    double right = -1e9;
    for (const Graduation& t : g.time) {
      if (!t.shown) continue;
      const double w = fixed_width(t.text, g.fonts.label) + fixed_width(t.exponent, g.fonts.exponent);
      EXPECT_GT(t.pixel - w / 2, right) << t.text;
      right = t.pixel + w / 2;
    }
  }
}

// A reader of the chart takes a point's time from its place between two
// labels: over ten decades every point comes back to its time within half
// a pixel, and every label reads as its own value.
TEST(PaperScales, EveryPointReadsBackThroughTheLabels) {
  const PlotDataSet s = spread(0.06, 5e9, 60, 0.2f, 1e6f);
  const PaperGeometry g = layout(s);
  std::vector<const Graduation*> labels;
  for (const Graduation& t : g.time) {
    if (!t.shown) continue;
    EXPECT_NEAR(label_value(t), t.value, 1e-9 * t.value) << t.text << " " << t.exponent;
    labels.push_back(&t);
  }
  ASSERT_GE(labels.size(), 2u);
  const Graduation& a = *labels.front();
  const Graduation& b = *labels.back();
  const double pixels_per_decade = (b.pixel - a.pixel) / std::log10(label_value(b) / label_value(a));
  ASSERT_EQ(g.markers[0].centres.size(), s.x.size());
  for (std::size_t k = 0; k < s.x.size(); ++k) {
    const double col = g.markers[0].centres[k].col;
    const double read = label_value(a) * std::pow(10.0, (col - a.pixel) / pixels_per_decade);
    EXPECT_LT(std::fabs(std::log10(read / static_cast<double>(s.x[k]))) * pixels_per_decade, 0.5) << s.x[k];
  }
}

// The same through the plot data file velmora writes for times from 0.06
// to 5E9: X holds .1 for the first three and asterisks from 1E8 on, so the
// paper takes each time from the more exact of X and LOG(X).
TEST(PaperScales, EveryPointOfAPlotFileReadsBackToItsTime) {
  PlotFile file;
  ASSERT_TRUE(file.open(zolva_test::fixture("decades.dat").c_str()));
  PlotReader reader(file);
  const auto read = reader.next();
  ASSERT_TRUE(read);
  const PlotDataSet* s = std::get_if<PlotDataSet>(&*read);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->points(), 30);
  const PaperGeometry g = layout(*s);
  std::vector<const Graduation*> labels;
  for (const Graduation& t : g.time) {
    if (t.shown) labels.push_back(&t);
  }
  ASSERT_GE(labels.size(), 2u);
  const Graduation& a = *labels.front();
  const Graduation& b = *labels.back();
  const double pixels_per_decade = (b.pixel - a.pixel) / std::log10(label_value(b) / label_value(a));
  for (int k = 0; k < 30; ++k) {
    // The times of the input file, as velmora's generator wrote them.
    const double time = k == 1 ? 0.14 : k == 2 ? 0.149 : 0.06 * std::pow(5e9 / 0.06, k / 29.0);
    const double col = g.markers[0].centres[static_cast<std::size_t>(k)].col;
    const double read_back = label_value(a) * std::pow(10.0, (col - a.pixel) / pixels_per_decade);
    EXPECT_LT(std::fabs(std::log10(read_back / time)) * pixels_per_decade, 0.5) << time;
  }
}

// The ranges reach the 63.2% line and CHAR LIFE also when the points end
// far below them, as they do for a data set with many suspensions.
TEST(PaperScales, CensoredDataSetShowsCharLifeAndTheCharacteristicLine) {
  // Six failures from 300 to 3000 h, the highest at 20% failed; CL 19,468.
  const PlotDataSet s = data_set({300.0f, 650.0f, 900.0f, 1400.0f, 2100.0f, 3000.0f},
                                 {plot_y(0.03), plot_y(0.05), plot_y(0.08), plot_y(0.11), plot_y(0.15), plot_y(0.2)},
                                 1.3f, 19468.0f);
  const PaperGeometry g = layout(s);
  EXPECT_LE(g.time_low, 300.0);
  EXPECT_GE(g.time_high, 19468.0);
  EXPECT_GE(g.y_high, 0.0);
  const Graduation* characteristic = find(g.percent, "63.2");
  ASSERT_NE(characteristic, nullptr);
  EXPECT_TRUE(characteristic->shown);
  ASSERT_EQ(g.life_marks.size(), 1u);
  EXPECT_NEAR(g.life_marks[0].col, g.col(19468.0), 1e-9);
  EXPECT_TRUE(g.plot.holds(g.life_marks[0]));
}

// Labels of the percent scale over its whole range: the 63.2% label always,
// the others where they keep apart, on a small picture too.
TEST(PaperScales, PercentLabelsNeverOverlap) {
  for (const Size size : {Size{kPaperWidth, kPaperHeight}, Size{400, 300}}) {
    const PaperGeometry g = layout(spread(1.0, 1e4, 30, 0.5f, 3000.0f), size);
    const PlotDataSet wide = data_set({1.0f, 10.0f, 1e4f}, {plot_y(0.00015), 0.0f, plot_y(0.99985)}, 0.5f, 10.0f);
    for (const PaperGeometry& p : {g, layout(wide, size)}) {
      const Graduation* characteristic = find(p.percent, "63.2");
      ASSERT_NE(characteristic, nullptr);
      EXPECT_TRUE(characteristic->shown);
      double above = 1e9;
      for (const Graduation& m : p.percent) {
        if (!m.shown) continue;
        EXPECT_LT(m.pixel + p.fonts.label / 2, above) << m.text;
        above = m.pixel - p.fonts.label / 2;
      }
    }
    const std::vector<std::string> shown = shown_texts(layout(wide, size).percent);
    if (size.width == kPaperWidth) {
      // 50 and 70 stand too close to 63.2 on so long a scale.
      EXPECT_EQ(shown, (std::vector<std::string>{"0.01", "0.02", "0.05", "0.1", "0.2", "0.5", "1", "2", "5", "10",
                                                 "20", "30", "63.2", "90", "99", "99.99"}));
    }
  }
}

TEST(PaperScales, OffsetInTheTimeTitleAndUnusableData) {
  EXPECT_EQ(layout(data_set({10.0f, 20.0f}, {-1.0f, 0.5f}, 1.5f, 15.0f, 2276.6f)).time_title,
            "Time less the offset (t0 = 2276.6)");
  EXPECT_EQ(layout(data_set({10.0f, 20.0f}, {-1.0f, 0.5f}, 1.5f, 15.0f, -1.5e-7f)).time_title,
            "Time less the offset (t0 = -1.5E-07)");
  // No point with a time above 0: no paper.
  EXPECT_FALSE(paper_geometry(data_set({0.0f}, {-1.0f}, 1.5f, 15.0f), {kPaperWidth, kPaperHeight}, fixed_width));
  // One point, on the 63.2% line at CL: scales around it.
  const PaperGeometry one = layout(data_set({10.0f}, {0.0f}, 1.5f, 10.0f));
  EXPECT_LT(one.time_low, 10.0);
  EXPECT_GT(one.time_high, 10.0);
  EXPECT_LT(one.y_low, 0.0);
  EXPECT_GT(one.y_high, 0.0);
}

TEST(PaperLine, ClippedToThePlottingAreaAndAbsentWithoutCl) {
  // BETA 8: the line leaves through the top and the bottom of the area.
  const PaperGeometry g = layout(data_set({800.0f, 1000.0f, 1200.0f}, {-1.5f, 0.0f, 1.2f}, 8.0f, 1000.0f));
  ASSERT_EQ(g.lines.size(), 1u);
  const Point a = g.lines[0].pieces[0].front(), b = g.lines[0].pieces[0].back();
  EXPECT_NEAR(a.row, g.plot.bottom, 1e-6);
  EXPECT_NEAR(b.row, g.plot.top, 1e-6);
  for (const Point& p : {a, b}) EXPECT_TRUE(g.plot.holds(p, 1e-6));
  EXPECT_GT(a.col, g.plot.left);
  EXPECT_LT(b.col, g.plot.right);
  // No CL, no line and no crossing; the points are still there.
  const PaperGeometry none = layout(data_set({800.0f, 1200.0f}, {-1.5f, 1.2f}, 8.0f, 0.0f));
  EXPECT_TRUE(none.lines.empty());
  EXPECT_TRUE(none.life_marks.empty());
  EXPECT_EQ(none.markers[0].centres.size(), 2u);
}

// The first of the legend's row texts, in order.
std::vector<std::string> legend_texts(const PaperGeometry& g) {
  std::vector<std::string> rows;
  for (const LegendRow& r : g.legend_rows) rows.push_back(r.text);
  return rows;
}

// The legend stands outside the plotting area, beside it at a width set by
// the picture or below it when it is too long; the plotting area has one
// place for every sheet of a size, however its points lie and whatever its
// labels.
TEST(PaperLegend, OutsideThePlotWhichKeepsItsPlace) {
  const PlotDataSet usual = on_the_line();
  const PlotDataSet steep = data_set({10.0f, 10.5f, 11.0f, 11.5f, 12.0f, 13.0f, 1000.0f},
                                     {-4.0f, 0.9f, 1.0f, 1.1f, 1.2f, 1.3f, 1.4f}, 1.0f, 50.0f);
  std::vector<float> x, y;
  for (float t : {10.0f, 100.0f, 1000.0f}) {
    for (double f : {0.0002, 0.05, 0.1, 0.2, 0.4, 0.6, 0.75, 0.85, 0.93, 0.97, 0.9998}) {
      x.push_back(t);
      y.push_back(plot_y(f));
    }
  }
  const PlotDataSet corners = data_set(x, y, 1.0f, 100.0f);
  const PlotDataSet powers = spread(0.06, 5e9, 40, 0.2f, 1e6f);
  PlotDataSet long_title = spread(100.0, 1e4, 200, 1.2f, 1500.0f);
  long_title.title = "ACCELERATED LIFE TEST OF HYDRAULIC ACTUATOR SEALS AT 80 C, BATCH 2026-11, RIG 4";
  for (const Size size : {Size{kPaperWidth, kPaperHeight}, Size{2000, 1000}}) {
    const PaperGeometry first = layout(usual, size);
    for (const PlotDataSet* s : std::vector<const PlotDataSet*>{&usual, &steep, &corners, &powers, &long_title}) {
      const PaperGeometry g = layout(*s, size);
      EXPECT_EQ(g.legend_place, PaperGeometry::LegendPlace::beside);
      EXPECT_GT(g.legend.left, g.plot.right + g.marker_radius);
      EXPECT_DOUBLE_EQ(g.plot.left, first.plot.left);
      EXPECT_DOUBLE_EQ(g.plot.right, first.plot.right);
      EXPECT_DOUBLE_EQ(g.plot.top, first.plot.top);
      EXPECT_DOUBLE_EQ(g.plot.bottom, first.plot.bottom);
      EXPECT_DOUBLE_EQ(g.legend.right - g.legend.left, first.legend.right - first.legend.left);
      EXPECT_DOUBLE_EQ(g.fonts.legend, first.fonts.legend);
    }
  }
  const PaperGeometry g = layout(usual);
  EXPECT_EQ(legend_texts(g), (std::vector<std::string>{"Points plotted: 3",
                                                       "Median-rank regression: BETA = 2.000, CHAR LIFE = 1000",
                                                       "Offset t0 = 0"}));
  EXPECT_EQ(g.legend_rows[0].key, LegendRow::Key::marker);
  EXPECT_EQ(g.legend_rows[1].key, LegendRow::Key::line);
}

// A legend too long for the height goes below the plotting area in as
// many columns as fit; a row is wrapped, never split between columns, and
// one with max_lines is cut with an ellipsis.
TEST(PaperLegend, LongLegendBelowInColumnsAndRowsWrapped) {
  PaperContent c = paper_content(on_the_line());
  c.legend.clear();
  for (int k = 0; k < 12; ++k) {
    c.legend.push_back({"DATA SET " + std::to_string(k) + " WITH A TITLE LONG ENOUGH TO NEED A THIRD LINE AT LEAST",
                        LegendRow::Key::marker, ink::series, MarkerShape::square, Dash::solid, 2});
    c.legend.push_back({"BETA = 1.000, CHAR LIFE = 1000"});
  }
  c.legend[0].text = std::string(400, 'W');
  c.legend[0].max_lines = 2;
  const std::optional<PaperGeometry> g = paper_layout(c, {kPaperWidth, kPaperHeight}, fixed_width);
  ASSERT_TRUE(g);
  expect_nothing_hidden(*g);
  EXPECT_EQ(g->legend_place, PaperGeometry::LegendPlace::below);
  EXPECT_GT(g->legend.top, g->time_title_row);
  std::set<double> columns;
  for (const auto& line : g->legend_lines) columns.insert(line.left - (line.key ? 0.0 : 0.8 * g->fonts.legend));
  EXPECT_GE(columns.size(), 2u);
  // The first row: two lines, the second ending in an ellipsis.
  ASSERT_GE(g->legend_lines.size(), 3u);
  EXPECT_EQ(g->legend_lines[1].row, 0u);
  EXPECT_NE(g->legend_lines[2].row, 0u);
  EXPECT_TRUE(g->legend_lines[1].text.ends_with("\u2026"));
  // The lines of a row stay in one column, one below the other.
  for (std::size_t k = 1; k < g->legend_lines.size(); ++k) {
    const auto& a = g->legend_lines[k - 1];
    const auto& b = g->legend_lines[k];
    if (a.row == b.row) {
      EXPECT_NEAR(b.top - a.top, g->legend_line_height, 1e-9);
    }
  }
}

// Text, markers and lines in proportion to the picture: the default page
// has its text sizes in points at 200 dots an inch; twice the size has
// twice of everything.
TEST(PaperSizes, TextAndLinesAtPrintSizeAndScaledTogether) {
  const double point = kPaperDpi / 72.0;  // pixels of a point
  const PaperGeometry g = layout(on_the_line());
  EXPECT_GE(g.fonts.label, 8.0 * point);
  EXPECT_GE(g.fonts.legend, 8.0 * point);
  EXPECT_GE(g.fonts.exponent, 6.0 * point);
  EXPECT_GE(g.fonts.title, 10.0 * point);
  for (double pen : {g.pens.grid, g.pens.frame, g.pens.characteristic, g.pens.fit, g.pens.marker_edge,
                     g.pens.legend_frame}) {
    EXPECT_GE(pen, 0.5 * point);
  }
  const PaperGeometry twice = layout(on_the_line(), {2 * kPaperWidth, 2 * kPaperHeight});
  EXPECT_DOUBLE_EQ(twice.fonts.label, 2 * g.fonts.label);
  EXPECT_DOUBLE_EQ(twice.pens.fit, 2 * g.pens.fit);
  EXPECT_DOUBLE_EQ(twice.marker_radius, 2 * g.marker_radius);
  EXPECT_NEAR(twice.plot.left, 2 * g.plot.left, 1e-6);
  EXPECT_NEAR(twice.plot.bottom, 2 * g.plot.bottom, 1e-6);
}

// Text of the printed paper: the smallest at the default page is 8.5 pt;
// under 6 pt the page is refused, and the smallest page allowed is just
// at 6 pt.
TEST(PaperSizes, SmallestPageKeepsTextAtSixPoints) {
  EXPECT_DOUBLE_EQ(paper_text_points({kPaperWidth, kPaperHeight}), 8.5);
  const Size least = smallest_paper_size();
  EXPECT_GE(paper_text_points(least), kSmallestTextPoints);
  EXPECT_LT(paper_text_points({static_cast<short>(least.width - 2), static_cast<short>(least.height - 2)}),
            kSmallestTextPoints);
  // 50 x 30 mm at 200 dots an inch: 4.3 pt.
  EXPECT_LT(paper_text_points({394, 236}), kSmallestTextPoints);
  EXPECT_NEAR(least.width, 890, 2);
  EXPECT_NEAR(least.height, 668, 2);
  // Down to it the page is the default page made smaller: the same layout
  // in proportion, so that a legend beside the plot at the default page
  // stays beside it.
  const PaperGeometry big = layout(on_the_line()), small = layout(on_the_line(), least);
  const double k = static_cast<double>(least.width) / kPaperWidth;
  EXPECT_NEAR(small.fonts.legend, k * big.fonts.legend, 0.01 * big.fonts.legend);
  EXPECT_NEAR(small.plot.right / least.width, big.plot.right / kPaperWidth, 0.01);
  EXPECT_EQ(small.legend_place, big.legend_place);
}

TEST(PaperTitle, WholeTitleWrappedAtBlanks) {
  PlotDataSet s = on_the_line();
  s.title = "  ACCELERATED LIFE TEST OF HYDRAULIC ACTUATOR SEALS AT 80 C, BATCH 2026-11, RIG 4      ";
  const PaperGeometry g = layout(s, {400, 300});
  ASSERT_GE(g.title_lines.size(), 2u);
  std::string joined;
  for (const std::string& line : g.title_lines) {
    EXPECT_LE(fixed_width(line, g.fonts.title), g.width - 2 * g.margin) << line;
    EXPECT_NE(line.front(), ' ');
    EXPECT_NE(line.back(), ' ');
    if (!joined.empty()) joined += ' ';
    joined += line;
  }
  EXPECT_EQ(joined, "ACCELERATED LIFE TEST OF HYDRAULIC ACTUATOR SEALS AT 80 C, BATCH 2026-11, RIG 4");
  // The plotting area starts below the last title line.
  EXPECT_GE(g.plot.top, g.title_top + static_cast<double>(g.title_lines.size()) * g.title_line_height);
  // A short title stays one line.
  EXPECT_EQ(layout(on_the_line(), {400, 300}).title_lines, std::vector<std::string>{"TEST SET"});
}

TEST(PaperTitle, WordsWiderThanTheLineAreBrokenAndTitlesAreUtf8) {
  // Ten characters to a line of 60 at a size of 10.
  EXPECT_EQ(wrap_text("AB CDEFGHIJKLMNOPQRSTUVWXYZ  DE", 60.0, 10.0, fixed_width),
            (std::vector<std::string>{"AB", "CDEFGHIJKL", "MNOPQRSTUV", "WXYZ  DE"}));
  EXPECT_EQ(wrap_text("", 60.0, 10.0, fixed_width), std::vector<std::string>{});
  // A byte that is not UTF-8 is read as Windows-1252; control characters
  // become blanks.
  EXPECT_EQ(title_text(" M\xfc" "LLER\tA \x01 "), "M\xc3\xbcLLER A");
  EXPECT_EQ(title_text(" M\xc3\xbcLLER "), "M\xc3\xbcLLER");
  // A broken word is not split inside a UTF-8 character.
  for (const std::string& line : wrap_text(title_text("\xe9\xe9\xe9\xe9\xe9\xe9\xe9"), 12.0, 10.0, fixed_width)) {
    EXPECT_EQ(line, "\xc3\xa9");
  }
}

}  // namespace
