// The paper drawn in layers: title, grid, the 63.2% line, frame and tick
// marks, labels and axis titles, the markers, the lines over them, the
// marks of the lives, the legend. Text is drawn as text, so that a PDF of
// it can be searched.
#include "paperdraw.h"

#include <cairo.h>

#include <cmath>
#include <vector>

namespace zolva {

namespace {

// Red, green and blue as cairo takes them, each from 0 to 1.
struct Colour {
  double r, g, b;
};
constexpr Colour kInk = {0.10, 0.11, 0.14};             // text, frame
constexpr Colour kGrid = {0.80, 0.82, 0.86};            // grid lines with a label
constexpr Colour kMinorGrid = {0.90, 0.91, 0.93};       // the others
constexpr Colour kCharacteristic = {0.85, 0.45, 0.05};  // the 63.2% line
constexpr Colour kLegendFrame = {0.55, 0.58, 0.63};

// The inks of paper.h: fill and rim of a marker, colour of a line.
struct InkColours {
  // draw_markers paints the inside with fill and the rim with edge; draw_line and draw_note use
  // edge alone.
  Colour fill, edge;
};
// An ink number is a position in this table: 0 to 3 are the named inks, 4 to 15 the twelve for
// several data sets. A new entry in the middle would recolour the inks after it.
constexpr InkColours kInks[] = {
    {{0.13, 0.38, 0.75}, {0.05, 0.17, 0.42}},  // points
    {{0.80, 0.10, 0.10}, {0.80, 0.10, 0.10}},  // fit
    {{0.10, 0.45, 0.20}, {0.10, 0.45, 0.20}},  // likelihood
    {{0.55, 0.30, 0.65}, {0.55, 0.30, 0.65}},  // band
    // Several data sets on one sheet: twelve colours of different lightness.
    {{0.00, 0.27, 0.60}, {0.00, 0.17, 0.40}},
    {{0.85, 0.37, 0.01}, {0.55, 0.22, 0.00}},
    {{0.10, 0.55, 0.25}, {0.05, 0.35, 0.15}},
    {{0.75, 0.10, 0.45}, {0.45, 0.05, 0.25}},
    {{0.35, 0.35, 0.35}, {0.10, 0.10, 0.10}},
    {{0.55, 0.75, 0.95}, {0.20, 0.40, 0.60}},
    {{0.95, 0.75, 0.20}, {0.60, 0.45, 0.05}},
    {{0.45, 0.20, 0.05}, {0.25, 0.10, 0.02}},
    {{0.60, 0.85, 0.45}, {0.30, 0.50, 0.20}},
    {{0.40, 0.10, 0.60}, {0.20, 0.05, 0.35}},
    {{0.00, 0.55, 0.55}, {0.00, 0.30, 0.30}},
    {{0.95, 0.55, 0.65}, {0.60, 0.25, 0.35}},
};

// A number outside the table falls back to ink 0, so -1 and 16 both give the colours of points and
// the table is not read beyond its ends.
const InkColours& ink_colours(int ink) {
  constexpr int n = static_cast<int>(sizeof kInks / sizeof kInks[0]);
  return kInks[ink >= 0 && ink < n ? ink : 0];
}

void colour(cairo_t* cr, const Colour& c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// The face and size stay set on the context, and advance, text and digit_middle use whatever was
// set last. Call this before measuring or drawing.
void font(cairo_t* cr, double size) {
  cairo_set_font_face(cr, gfx::sans_face());
  cairo_set_font_size(cr, size);
}

// The advance, not the width of the inked shape: it counts the space around the glyphs too, so a
// second piece of text can start exactly where the first one ends.
double advance(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t te;
  cairo_text_extents(cr, text.c_str(), &te);
  return te.x_advance;
}

// Text with its left end at x (align 0), its centre (0.5) or its right end
// (1) and its baseline at y.
void text(cairo_t* cr, const std::string& s, double x, double y, double align) {
  // Text 40 wide at x = 100 starts at 100 for align 0, at 80 for 0.5 and at 60 for 1.
  cairo_move_to(cr, x - align * advance(cr, s), y);
  cairo_show_text(cr, s.c_str());
}

// A label, with the exponent of a power of ten raised and smaller.
void label(cairo_t* cr, const PaperGeometry& g, const Graduation& m, double x, double y, double align) {
  font(cr, g.fonts.label);
  // Both parts are measured, each in its own font, before either is drawn, because the alignment
  // applies to their joint width. With a base of 20, an exponent of 6 and align 0.5 at x = 100,
  // the base starts at 87 and the exponent at 107.
  const double base = advance(cr, m.text);
  double exponent = 0.0;
  if (!m.exponent.empty()) {
    font(cr, g.fonts.exponent);
    exponent = advance(cr, m.exponent);
  }
  const double left = x - align * (base + exponent);
  // Measuring the exponent may have left the smaller font set.
  font(cr, g.fonts.label);
  text(cr, m.text, left, y, 0.0);
  if (!m.exponent.empty()) {
    font(cr, g.fonts.exponent);
    text(cr, m.exponent, left + base, y - 0.45 * g.fonts.label, 0.0);
  }
}

// Vertical centre of digits above the baseline.
double digit_middle(cairo_t* cr) {
  cairo_text_extents_t te;
  cairo_text_extents(cr, "0", &te);
  // y_bearing runs from the baseline to the top of the digit and is negative above it: a bearing
  // of -8 and a height of 8 give 4. Adding the result to a row gives the baseline that centres
  // digits on that row.
  return -(te.y_bearing + te.height / 2);
}

// Sets the dash pattern, its lengths scaled by unit. It stays on the context, so whoever sets a
// broken pattern goes back to Dash::solid after stroking.
void dash(cairo_t* cr, Dash d, double unit) {
  std::vector<double> pattern = dash_pattern(d);
  for (double& length : pattern) length *= unit;
  // A count of 0 turns dashing off, which is how an empty pattern gives a solid line. Cairo keeps
  // its own copy of the lengths, so the local vector may go.
  cairo_set_dash(cr, pattern.empty() ? nullptr : pattern.data(), static_cast<int>(pattern.size()), 0.0);
}

void draw_title(cairo_t* cr, const PaperGeometry& g) {
  font(cr, g.fonts.title);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  colour(cr, kInk);
  double top = g.title_top;
  for (const std::string& line : g.title_lines) {
    // Centres the font's ascent and descent in the line: with a line height of 20, an ascent of 11
    // and a descent of 3, the baseline lies 3 + 11 = 14 below top.
    text(cr, line, g.width / 2, top + (g.title_line_height - fe.ascent - fe.descent) / 2 + fe.ascent, 0.5);
    top += g.title_line_height;
  }
}

void draw_grid(cairo_t* cr, const PaperGeometry& g) {
  cairo_set_line_width(cr, g.pens.grid);
  // The paler lines go first, so that the labelled ones run unbroken over them where they cross.
  for (const bool minor : {true, false}) {
    colour(cr, minor ? kMinorGrid : kGrid);
    for (const Graduation& t : g.time) {
      // A time line without a label counts as minor even when it is not flagged so.
      if ((t.minor || !t.shown) != minor) continue;
      cairo_move_to(cr, t.pixel, g.plot.top);
      cairo_line_to(cr, t.pixel, g.plot.bottom);
    }
    for (const Graduation& p : g.percent) {
      // Reads as (!p.shown) != minor: unlabelled lines belong to the first pass, labelled ones to
      // the second. The characteristic line is left out of both and drawn below in its own pen.
      if (p.characteristic || !p.shown != minor) continue;
      cairo_move_to(cr, g.plot.left, p.pixel);
      cairo_line_to(cr, g.plot.right, p.pixel);
    }
    cairo_stroke(cr);
  }

  // The 63.2% line, dashed.
  dash(cr, Dash::dashed, g.unit);
  cairo_set_line_width(cr, g.pens.characteristic);
  colour(cr, kCharacteristic);
  for (const Graduation& p : g.percent) {
    if (!p.characteristic) continue;
    cairo_move_to(cr, g.plot.left, p.pixel);
    cairo_line_to(cr, g.plot.right, p.pixel);
  }
  cairo_stroke(cr);
  // Without this the frame and the tick marks, stroked next, would be dashed too.
  dash(cr, Dash::solid, g.unit);
}

void draw_frame_and_scales(cairo_t* cr, const PaperGeometry& g) {
  cairo_set_line_width(cr, g.pens.frame);
  colour(cr, kInk);
  // Frame and ticks form one path under a single stroke. The ticks point outwards from the plot,
  // at full length with a label and half length without.
  cairo_rectangle(cr, g.plot.left, g.plot.top, g.plot.right - g.plot.left, g.plot.bottom - g.plot.top);
  for (const Graduation& t : g.time) {
    cairo_move_to(cr, t.pixel, g.plot.bottom);
    cairo_line_to(cr, t.pixel, g.plot.bottom + (t.shown ? g.tick : g.tick / 2));
  }
  for (const Graduation& p : g.percent) {
    cairo_move_to(cr, g.plot.left, p.pixel);
    cairo_line_to(cr, g.plot.left - (p.shown ? g.tick : g.tick / 2), p.pixel);
  }
  cairo_stroke(cr);

  for (const Graduation& t : g.time) {
    if (t.shown) label(cr, g, t, t.pixel, g.time_label_row, 0.5);
  }
  // The font must be set before digit_middle measures: the time labels may have left the
  // exponent's font on the context, or the title's if there were none.
  font(cr, g.fonts.label);
  const double middle = digit_middle(cr);
  for (const Graduation& p : g.percent) {
    if (!p.shown) continue;
    colour(cr, p.characteristic ? kCharacteristic : kInk);
    label(cr, g, p, g.percent_label_col, p.pixel + middle, 1.0);
  }

  // The percent labels may have ended on the colour of the 63.2% line.
  colour(cr, kInk);
  font(cr, g.fonts.axis_title);
  text(cr, g.time_title, (g.plot.left + g.plot.right) / 2, g.time_title_row, 0.5);
  cairo_save(cr);
  // The origin moves to the middle of the axis before the quarter turn, so the title is centred at
  // 0 and reads upwards. The restore undoes both for what is drawn later.
  cairo_translate(cr, g.percent_title_col, (g.plot.top + g.plot.bottom) / 2);
  cairo_rotate(cr, -M_PI / 2);
  text(cr, g.percent_title, 0.0, digit_middle(cr), 0.5);
  cairo_restore(cr);
}

// The outline of a marker of radius r at p, as a path.
void marker_path(cairo_t* cr, MarkerShape shape, Point p, double r) {
  // Drops the current point; otherwise cairo_arc would join the circle to it with a straight line.
  cairo_new_sub_path(cr);
  switch (shape) {
    case MarkerShape::circle:
      cairo_arc(cr, p.col, p.row, r, 0, 2 * M_PI);
      return;
    case MarkerShape::square:
      // The side of 1.76 r gives an area of about 3.10 r², close to the 3.14 r² of the circle, so
      // the two look equally large.
      cairo_rectangle(cr, p.col - 0.88 * r, p.row - 0.88 * r, 1.76 * r, 1.76 * r);
      return;
    case MarkerShape::diamond:
      cairo_move_to(cr, p.col, p.row - 1.2 * r);
      cairo_line_to(cr, p.col + 1.2 * r, p.row);
      cairo_line_to(cr, p.col, p.row + 1.2 * r);
      cairo_line_to(cr, p.col - 1.2 * r, p.row);
      break;
    case MarkerShape::triangle:
    case MarkerShape::inverted_triangle: {
      // Rows grow downwards, so s = 1 puts the tip above the centre and s = -1 mirrors the shape.
      const double s = shape == MarkerShape::triangle ? 1.0 : -1.0;
      cairo_move_to(cr, p.col, p.row - s * 1.25 * r);
      cairo_line_to(cr, p.col + 1.1 * r, p.row + s * 0.7 * r);
      cairo_line_to(cr, p.col - 1.1 * r, p.row + s * 0.7 * r);
      break;
    }
    case MarkerShape::left_triangle:
    case MarkerShape::right_triangle: {
      const double s = shape == MarkerShape::right_triangle ? 1.0 : -1.0;
      cairo_move_to(cr, p.col + s * 1.25 * r, p.row);
      cairo_line_to(cr, p.col - s * 0.7 * r, p.row + 1.1 * r);
      cairo_line_to(cr, p.col - s * 0.7 * r, p.row - 1.1 * r);
      break;
    }
    case MarkerShape::cross:
    case MarkerShape::saltire: {
      // a is half the width of an arm and b its reach from the centre; the twelve corners follow
      // the outline once round.
      const double a = 0.35 * r, b = 1.1 * r;
      const double xs[] = {-a, a, a, b, b, a, a, -a, -a, -b, -b, -a};
      const double ys[] = {-b, -b, -a, -a, a, a, b, b, a, a, -a, -a};
      // The saltire is the cross turned by 45 degrees.
      const double turn = shape == MarkerShape::saltire ? M_PI / 4 : 0.0;
      const double c = std::cos(turn), sn = std::sin(turn);
      for (int k = 0; k < 12; ++k) {
        const double x = p.col + c * xs[k] - sn * ys[k], y = p.row + sn * xs[k] + c * ys[k];
        if (k == 0) {
          cairo_move_to(cr, x, y);
        } else {
          cairo_line_to(cr, x, y);
        }
      }
      break;
    }
    case MarkerShape::star:
    case MarkerShape::pentagon:
    case MarkerShape::hexagon: {
      // A regular polygon, or a five-pointed star of alternating radii.
      const int corners = shape == MarkerShape::star ? 10 : shape == MarkerShape::pentagon ? 5 : 6;
      for (int k = 0; k < corners; ++k) {
        // For the star, even corners are tips and odd ones the notches between them; the polygons
        // keep one radius throughout.
        const double radius = shape == MarkerShape::star && k % 2 == 1 ? 0.55 * r : 1.25 * r;
        // The first corner points straight up and the others follow clockwise: for the pentagon at
        // -90, -18, 54 degrees and so on.
        const double angle = -M_PI / 2 + 2 * M_PI * k / corners;
        const double x = p.col + radius * std::cos(angle), y = p.row + radius * std::sin(angle);
        if (k == 0) {
          cairo_move_to(cr, x, y);
        } else {
          cairo_line_to(cr, x, y);
        }
      }
      break;
    }
  }
  // Joins the last corner to the first. Circle and square have returned by now, being closed
  // already.
  cairo_close_path(cr);
}

// Half-transparent fills and solid rims: points that overlap stay visible
// as separate rings.
void draw_markers(cairo_t* cr, const PaperGeometry& g, const MarkerSeries& m) {
  const InkColours& c = ink_colours(m.ink);
  cairo_set_line_width(cr, g.pens.marker_edge);
  for (const Point& p : m.centres) {
    marker_path(cr, m.shape, p, g.marker_radius);
    colour(cr, c.fill, 0.45);
    // Keeps the path, so that the rim is stroked on the same outline. Each marker is finished
    // before the next, which lets a later rim show over an earlier fill.
    cairo_fill_preserve(cr);
    colour(cr, c.edge);
    cairo_stroke(cr);
  }
}

void draw_line(cairo_t* cr, const PaperGeometry& g, const LineSeries& line) {
  cairo_set_line_width(cr, g.pens.fit);
  colour(cr, ink_colours(line.ink).edge);
  dash(cr, line.dash, g.unit);
  for (const auto& piece : line.pieces) {
    // Each piece starts with its own move, so gaps between pieces stay open. A piece must hold at
    // least one point.
    cairo_move_to(cr, piece.front().col, piece.front().row);
    for (std::size_t k = 1; k < piece.size(); ++k) cairo_line_to(cr, piece[k].col, piece[k].row);
  }
  cairo_stroke(cr);
  dash(cr, Dash::solid, g.unit);
}

// A label inside the plotting area, on its white background box.
void draw_label(cairo_t* cr, const PaperGeometry& g, const PaperGeometry::Label& l, const Colour& ink) {
  cairo_rectangle(cr, l.box.left, l.box.top, l.box.right - l.box.left, l.box.bottom - l.box.top);
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_fill(cr);
  font(cr, g.note_font);
  colour(cr, ink);
  text(cr, l.text, l.left, l.baseline, 0.0);
}

// An end of the bar of the bounds: a tick across it where the bound lies,
// or an arrow pointing out of the frame when the bound lies beyond it.
void bar_end(cairo_t* cr, const PaperGeometry& g, double col, double row, bool arrow, double outward) {
  // outward is -1 at the left end and 1 at the right. The arrow's tip lies at col and its body
  // reaches back along the bar: with r = 5, col = 200 and outward = 1, its base is at 189.
  const double r = g.marker_radius;
  if (!arrow) {
    cairo_move_to(cr, col, row - r);
    cairo_line_to(cr, col, row + r);
    cairo_stroke(cr);
    return;
  }
  cairo_move_to(cr, col, row);
  cairo_line_to(cr, col - outward * 2.2 * r, row - 1.2 * r);
  cairo_line_to(cr, col - outward * 2.2 * r, row + 1.2 * r);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// A marked life: the bar of its bounds with its ends, a cross at the life,
// and the labels of the life and of the bounds beyond the frame.
void draw_note(cairo_t* cr, const PaperGeometry& g, const PaperGeometry::Note& note) {
  const double r = g.marker_radius;
  const Colour& ink = ink_colours(note.ink).edge;
  colour(cr, ink);
  cairo_set_line_width(cr, g.pens.fit);
  // Without a bar of positive length neither the bar nor its ends are drawn, only the cross and
  // the labels.
  if (note.bar_right > note.bar_left) {
    cairo_move_to(cr, note.bar_left, note.at.row);
    cairo_line_to(cr, note.bar_right, note.at.row);
    cairo_stroke(cr);
    bar_end(cr, g, note.bar_left, note.at.row, note.left_arrow, -1.0);
    bar_end(cr, g, note.bar_right, note.at.row, note.right_arrow, 1.0);
  }
  marker_path(cr, MarkerShape::cross, note.at, 1.4 * r);
  cairo_stroke(cr);
  draw_label(cr, g, note.label, ink);
  for (const PaperGeometry::Label& value : note.values) draw_label(cr, g, value, ink);
}

void draw_series(cairo_t* cr, const PaperGeometry& g) {
  // Markers are drawn before the clip is set, so one on the edge of the plot stays whole; the
  // fitted lines are cut at the frame.
  for (const MarkerSeries& m : g.markers) draw_markers(cr, g, m);
  cairo_save(cr);
  cairo_rectangle(cr, g.plot.left, g.plot.top, g.plot.right - g.plot.left, g.plot.bottom - g.plot.top);
  cairo_clip(cr);
  for (const LineSeries& line : g.lines) draw_line(cr, g, line);
  cairo_restore(cr);
  // The drop from where a line crosses 63.2% to the time scale: its life.
  cairo_set_line_width(cr, g.pens.characteristic);
  colour(cr, kCharacteristic);
  dash(cr, Dash::dashed, g.unit);
  for (const Point& p : g.life_marks) {
    cairo_move_to(cr, p.col, p.row);
    cairo_line_to(cr, p.col, g.plot.bottom);
  }
  cairo_stroke(cr);
  dash(cr, Dash::solid, g.unit);
  // Notes come after the clip is lifted, so their arrows and labels are not cut, and they lie over
  // markers and lines.
  for (const PaperGeometry::Note& note : g.notes) draw_note(cr, g, note);
}

void draw_legend(cairo_t* cr, const PaperGeometry& g) {
  if (g.legend_rows.empty()) return;
  const Box& b = g.legend;
  cairo_rectangle(cr, b.left, b.top, b.right - b.left, b.bottom - b.top);
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, g.pens.legend_frame);
  colour(cr, kLegendFrame);
  cairo_stroke(cr);
  font(cr, g.fonts.legend);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  // A legend line finds its row by index, and only a line with key set gets a sample; the text
  // starts at the same column either way.
  for (const PaperGeometry::LegendLine& line : g.legend_lines) {
    const LegendRow& row = g.legend_rows[line.row];
    const double middle = line.top + g.legend_line_height / 2;
    // A line sample spans 0.4 ± 0.35 of the key's width: for a width of 40 it runs from 2 to 30,
    // and the text starts at 40.
    const Point key{line.left + 0.4 * g.legend_key_width, middle};
    if (line.key && row.key == LegendRow::Key::marker) {
      draw_markers(cr, g, MarkerSeries{{key}, row.ink, row.shape});
    } else if (line.key && row.key == LegendRow::Key::line) {
      const double half = 0.35 * g.legend_key_width;
      draw_line(cr, g, LineSeries{{{{key.col - half, middle}, {key.col + half, middle}}}, row.ink, row.dash});
    }
    font(cr, g.fonts.legend);
    // The sample has left its own ink as the source colour.
    colour(cr, kInk);
    text(cr, line.text, line.left + g.legend_key_width,
         line.top + (g.legend_line_height - fe.ascent - fe.descent) / 2 + fe.ascent, 0.0);
  }
}

}  // namespace

// Without a context each width is 0. Measuring happens between save and restore, so the caller's
// font is left as it was.
TextWidth cairo_text_width(cairo_t* cr) {
  return [cr](const std::string& s, double size) {
    if (cr == nullptr) return 0.0;
    cairo_save(cr);
    font(cr, size);
    const double w = advance(cr, s);
    cairo_restore(cr);
    return w;
  };
}

TextWidth paper_text_width(const gfx::Screen& screen) { return cairo_text_width(screen.canvas()); }

// The order is the stacking: each step paints over those before it, and the legend's white box
// hides whatever lies beneath it.
void draw_paper(cairo_t* cr, const PaperGeometry& g) {
  cairo_save(cr);
  draw_title(cr, g);
  draw_grid(cr, g);
  draw_frame_and_scales(cr, g);
  draw_series(cr, g);
  draw_legend(cr, g);
  cairo_restore(cr);
}

bool draw_paper(gfx::Screen& screen, const PaperContent& content) {
  screen.clearscreen(0);
  cairo_t* cr = screen.canvas();
  if (cr == nullptr) return false;
  const gfx::videoconfig vc = screen.getvideoconfig();
  // The layout measures text with the same font and advance functions that draw it, so the
  // positions it computes match the drawn text.
  const std::optional<PaperGeometry> g = paper_layout(content, {vc.numxpixels, vc.numypixels}, paper_text_width(screen));
  if (!g) return false;
  draw_paper(cr, *g);
  return true;
}

bool draw_paper(gfx::Screen& screen, const PlotDataSet& set) { return draw_paper(screen, paper_content(set)); }

}  // namespace zolva
