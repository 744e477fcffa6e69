// Checks of a laid-out paper as numbers, for every test that lays one
// out: nothing of the sheet hides another. Text is measured with a fixed
// advance of 0.6 of the font size a character, so that the layout does not
// depend on a font.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paper.h"

namespace zolva_test {

using zolva::Box;
using zolva::Graduation;
using zolva::MarkerSeries;
using zolva::PaperGeometry;
using zolva::Point;

inline double fixed_width(const std::string& text, double size) {
  return 0.6 * size * static_cast<double>(text.size());
}

// The boxes of what a sheet writes outside the plotting area: the title
// lines, the shown labels of both scales, the axis titles.
inline std::vector<Box> text_boxes(const PaperGeometry& g) {
  std::vector<Box> boxes;
  double top = g.title_top;
  for (const std::string& line : g.title_lines) {
    const double w = fixed_width(line, g.fonts.title);
    boxes.push_back({g.width / 2 - w / 2, top, g.width / 2 + w / 2, top + g.title_line_height});
    top += g.title_line_height;
  }
  for (const Graduation& t : g.time) {
    if (!t.shown) continue;
    const double w = fixed_width(t.text, g.fonts.label) + fixed_width(t.exponent, g.fonts.exponent);
    boxes.push_back({t.pixel - w / 2, g.time_label_row - 1.4 * g.fonts.label, t.pixel + w / 2, g.time_label_row});
  }
  for (const Graduation& p : g.percent) {
    if (!p.shown) continue;
    boxes.push_back({g.percent_label_col - fixed_width(p.text, g.fonts.label), p.pixel - g.fonts.label / 2,
                     g.percent_label_col, p.pixel + g.fonts.label / 2});
  }
  const double w = fixed_width(g.time_title, g.fonts.axis_title);
  const double middle = (g.plot.left + g.plot.right) / 2;
  boxes.push_back({middle - w / 2, g.time_title_row - g.fonts.axis_title, middle + w / 2, g.time_title_row});
  return boxes;
}

// Nothing of a sheet hides another: the legend stands outside the
// plotting area and clear of every text; each row's lines fit it; a label
// inside the plotting area covers no marker, no mark and no other label.
inline void expect_nothing_hidden(const PaperGeometry& g) {
  const Box& legend = g.legend;
  if (!g.legend_rows.empty()) {
    const Box frame{g.plot.left - g.marker_radius, g.plot.top - g.marker_radius, g.plot.right + g.marker_radius,
                    g.plot.bottom + g.marker_radius};
    EXPECT_FALSE(legend.meets(frame));
    EXPECT_GE(legend.left, 0.0);
    EXPECT_LE(legend.right, g.width);
    EXPECT_LE(legend.bottom, g.height);
    for (const Box& b : text_boxes(g)) EXPECT_FALSE(legend.meets(b)) << b.left << " " << b.top;
    for (const auto& line : g.legend_lines) {
      EXPECT_LE(line.left + g.legend_key_width + fixed_width(line.text, g.fonts.legend), legend.right + 1e-9)
          << line.text;
      EXPECT_LE(line.top + g.legend_line_height, legend.bottom + 1e-9) << line.text;
    }
  }
  std::vector<Box> labels;
  for (const auto& note : g.notes) {
    labels.push_back(note.label.box);
    for (const auto& v : note.values) labels.push_back(v.box);
  }
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const Box& b = labels[k];
    EXPECT_TRUE(g.plot.holds({b.left, b.top}, 1e-9) && g.plot.holds({b.right, b.bottom}, 1e-9));
    for (const MarkerSeries& m : g.markers) {
      for (const Point& p : m.centres) EXPECT_FALSE(b.holds(p, g.marker_radius)) << p.col << " " << p.row;
    }
    for (const auto& note : g.notes) EXPECT_FALSE(b.holds(note.at, g.marker_radius));
    for (std::size_t j = 0; j < k; ++j) EXPECT_FALSE(b.meets(labels[j]));
  }
}

}  // namespace zolva_test
