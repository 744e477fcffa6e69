// The layout of the probability paper as numbers: scales, ranges, where
// points and the fitted line land, the title and the legend. Text is
// measured with a fixed advance of 0.6 of the font size a character, so
// that the layout does not depend on a font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "paper.h"
#include "plotdata.h"

namespace {

using namespace zolva;

double fixed_width(const std::string& text, double size) { return 0.6 * size * static_cast<double>(text.size()); }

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

PaperGeometry layout(const PlotDataSet& s, Size size = {1200, 900}) {
  const std::optional<PaperGeometry> g = paper_geometry(s, size, fixed_width);
  EXPECT_TRUE(g.has_value());
  return g.value_or(PaperGeometry{});
}

std::vector<std::string> shown_texts(const std::vector<Graduation>& marks) {
  std::vector<std::string> out;
  for (const Graduation& m : marks) {
    if (m.shown) out.push_back(m.text);
  }
  return out;
}

const Graduation* find(const std::vector<Graduation>& marks, const std::string& text) {
  for (const Graduation& m : marks) {
    if (m.text == text) return &m;
  }
  return nullptr;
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
  ASSERT_EQ(g.points.size(), 3u);
  EXPECT_NEAR(g.points[0].row, ten->pixel, 0.01);
  EXPECT_NEAR(g.points[1].row, characteristic->pixel, 1e-9);
  EXPECT_NEAR(g.points[2].row, ninety->pixel, 0.01);
  // The point at CL lies on the time grid line of 1000.
  const Graduation* thousand = find(g.time, "1000");
  ASSERT_NE(thousand, nullptr);
  EXPECT_NEAR(g.points[1].col, thousand->pixel, 1e-9);
  // The line crosses the 63.2% line at CL, and runs through the other two
  // points: the distance of each from the line is below a pixel.
  ASSERT_TRUE(g.characteristic_life && g.line);
  EXPECT_NEAR(g.characteristic_life->col, thousand->pixel, 1e-9);
  EXPECT_NEAR(g.characteristic_life->row, characteristic->pixel, 1e-9);
  const auto [a, b] = *g.line;
  for (const Point& p : g.points) {
    const double cross = (b.col - a.col) * (p.row - a.row) - (b.row - a.row) * (p.col - a.col);
    EXPECT_LT(std::fabs(cross) / std::hypot(b.col - a.col, b.row - a.row), 0.05);
  }
  // The percent scale runs upwards in the order of the values.
  for (std::size_t k = 1; k < g.percent.size(); ++k) EXPECT_LT(g.percent[k].pixel, g.percent[k - 1].pixel);
}

TEST(PaperScales, RangesWidenedToLabelValues) {
  const PaperGeometry g = layout(on_the_line());
  // X: 0.9 x 324.6 = 292.1 to 1.1 x 1517.4 = 1669.1, widened to 200 .. 2000.
  EXPECT_DOUBLE_EQ(g.time_low, 200.0);
  EXPECT_DOUBLE_EQ(g.time_high, 2000.0);
  EXPECT_EQ(shown_texts(g.time), (std::vector<std::string>{"200", "500", "1000", "2000"}));
  EXPECT_DOUBLE_EQ(g.time.front().pixel, g.plot.left);
  EXPECT_DOUBLE_EQ(g.time.back().pixel, g.plot.right);
  // Y: 1.1 x PLOT(Y) of 10% to 1.1 x that of 90%, widened to 5% and 95%.
  EXPECT_EQ(g.percent.front().text, "5");
  EXPECT_EQ(g.percent.back().text, "95");
  EXPECT_DOUBLE_EQ(g.percent.front().pixel, g.plot.bottom);
  EXPECT_DOUBLE_EQ(g.percent.back().pixel, g.plot.top);
  EXPECT_EQ(g.percent_title, "Percent failed");
  EXPECT_EQ(g.time_title, "Time");
}

TEST(PaperScales, TimeLabelsOfNarrowAndWideRanges) {
  const struct {
    float first, last;  // X of the first and last point
    std::vector<std::string> labels;
  } cases[] = {
      // 215,550 to 279,400: no 1-2-5 value inside but 250,000, so steps of
      // 20,000, widened to 200,000 .. 280,000.
      {239500.0f, 254000.0f, {"200000", "220000", "240000", "260000", "280000"}},
      // 1.35 to 1.98 inside a decade: steps of 0.2.
      {1.5f, 1.8f, {"1.2", "1.4", "1.6", "1.8", "2"}},
      // Over seven decades: the decades, then the 5s and 2s where they fit
      // between the labels already placed.
      {0.02f, 1.5e5f,
       {"0.01", "0.1", "0.2", "0.5", "1", "2", "5", "10", "20", "50", "100", "200", "1000", "10000", "100000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const PaperGeometry g = layout(data_set({c.first, c.last}, {-1.0f, 0.5f}, 1.0f, c.first));
    const std::vector<std::string> shown = shown_texts(g.time);
    EXPECT_GE(shown.size(), 2u);
    EXPECT_EQ(shown, c.labels);
    EXPECT_DOUBLE_EQ(g.time_low, g.time.front().value);
    EXPECT_DOUBLE_EQ(g.time_high, g.time.back().value);
    // Shown labels keep apart: no two overlap.
    double right = -1e9;
    for (const Graduation& t : g.time) {
      if (!t.shown) continue;
      const double w = fixed_width(t.text, g.fonts.label);
      EXPECT_GT(t.pixel - w / 2, right);
      right = t.pixel + w / 2;
    }
  }
}

TEST(PaperScales, OffsetInTheTimeTitleAndUnusableRanges) {
  EXPECT_EQ(layout(data_set({10.0f, 20.0f}, {-1.0f, 0.5f}, 1.5f, 15.0f, 2276.6f)).time_title,
            "Time less the offset (t0 = 2276.6)");
  EXPECT_EQ(layout(data_set({10.0f, 20.0f}, {-1.0f, 0.5f}, 1.5f, 15.0f, -1.5e-7f)).time_title,
            "Time less the offset (t0 = -1.5E-07)");
  PlotDataSet zero = data_set({10.0f, 20.0f}, {-1.0f, 0.5f}, 1.5f, 15.0f);
  zero.x_range.low = 0.0f;
  EXPECT_FALSE(paper_geometry(zero, {1200, 900}, fixed_width));
  PlotDataSet flat = zero;
  flat.x_range.low = 9.0f;
  flat.y_range = {0.0f, 0.0f};
  EXPECT_FALSE(paper_geometry(flat, {1200, 900}, fixed_width));
}

TEST(PaperLine, ClippedToThePlottingAreaAndAbsentWithoutCl) {
  // BETA 8: the line leaves through the top and the bottom of the area.
  const PaperGeometry g = layout(data_set({800.0f, 1000.0f, 1200.0f}, {-1.5f, 0.0f, 1.2f}, 8.0f, 1000.0f));
  ASSERT_TRUE(g.line);
  const auto [a, b] = *g.line;
  EXPECT_NEAR(a.row, g.plot.bottom, 1e-6);
  EXPECT_NEAR(b.row, g.plot.top, 1e-6);
  for (const Point& p : {a, b}) EXPECT_TRUE(g.plot.holds(p, 1e-6));
  EXPECT_GT(a.col, g.plot.left);
  EXPECT_LT(b.col, g.plot.right);
  // No CL, no line and no crossing; the points are still there.
  const PaperGeometry none = layout(data_set({800.0f, 1200.0f}, {-1.5f, 1.2f}, 8.0f, 0.0f));
  EXPECT_FALSE(none.line);
  EXPECT_FALSE(none.characteristic_life);
  EXPECT_EQ(none.points.size(), 2u);
}

TEST(PaperLegend, CornerWithTheFewestPoints) {
  // Points rising to the top-left: the legend moves to the bottom right.
  const PaperGeometry steep = layout(data_set({10.0f, 10.5f, 11.0f, 11.5f, 12.0f, 13.0f, 1000.0f},
                                              {-4.0f, 0.9f, 1.0f, 1.1f, 1.2f, 1.3f, 1.4f}, 1.0f, 50.0f));
  EXPECT_EQ(steep.legend_corner, Corner::bottom_right);
  // The usual rise from bottom left to top right leaves the top left free.
  const PaperGeometry usual = layout(on_the_line());
  EXPECT_EQ(usual.legend_corner, Corner::top_left);
  for (const Point& p : usual.points) EXPECT_FALSE(usual.legend.holds(p, usual.marker_radius));
  EXPECT_TRUE(usual.plot.holds({usual.legend.left, usual.legend.top}));
  EXPECT_TRUE(usual.plot.holds({usual.legend.right, usual.legend.bottom}));
  EXPECT_EQ(usual.legend_lines,
            (std::vector<std::string>{"Points plotted: 3", "BETA = 2.000", "CHAR LIFE = 1000", "Offset t0 = 0",
                                      "Line: median-rank regression fit"}));
}

TEST(PaperTitle, WholeTitleWrappedAtBlanks) {
  PlotDataSet s = on_the_line();
  s.title = "  ACCELERATED LIFE TEST OF HYDRAULIC ACTUATOR SEALS AT 80 C, BATCH 2026-11, RIG 4      ";
  // 400 pixels: 1200 x 900 fonts are 26 pixels, 15.6 a character at most.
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

TEST(PaperTitle, WordsWiderThanTheLineAreBrokenAndLatin1IsUtf8) {
  // Ten characters to a line of 60 at a size of 10.
  EXPECT_EQ(wrap_text("AB CDEFGHIJKLMNOPQRSTUVWXYZ  DE", 60.0, 10.0, fixed_width),
            (std::vector<std::string>{"AB", "CDEFGHIJKL", "MNOPQRSTUV", "WXYZ  DE"}));
  EXPECT_EQ(wrap_text("", 60.0, 10.0, fixed_width), std::vector<std::string>{});
  EXPECT_EQ(title_text(" M\xfc" "LLER\tA \x01 "), "M\xc3\xbcLLER A");
  // A broken word is not split inside a UTF-8 character.
  for (const std::string& line : wrap_text(title_text("\xe9\xe9\xe9\xe9\xe9\xe9\xe9"), 12.0, 10.0, fixed_width)) {
    EXPECT_EQ(line, "\xc3\xa9");
  }
}

}  // namespace
