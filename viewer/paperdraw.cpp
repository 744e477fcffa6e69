// The paper drawn in layers: title, grid, the 63.2% line, frame and tick
// marks, labels and axis titles, the fitted line, the points, the legend.
// Text is drawn as text, so that a PDF of it can be searched.
#include "paperdraw.h"

#include <cairo.h>

#include <cmath>

namespace zolva {

namespace {

struct Colour {
  double r, g, b;
};
constexpr Colour kInk = {0.10, 0.11, 0.14};          // text, frame
constexpr Colour kGrid = {0.84, 0.86, 0.89};         // grid lines
constexpr Colour kCharacteristic = {0.85, 0.45, 0.05};  // the 63.2% line
constexpr Colour kLine = {0.80, 0.10, 0.10};         // the fitted line
constexpr Colour kMarker = {0.13, 0.38, 0.75};       // point fill
constexpr Colour kMarkerEdge = {0.05, 0.17, 0.42};   // point outline
constexpr Colour kLegendFrame = {0.55, 0.58, 0.63};

void colour(cairo_t* cr, const Colour& c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// A pixel's centre, for one-pixel lines on whole pixels.
double crisp(double v) { return std::floor(v) + 0.5; }

void font(cairo_t* cr, double size) {
  cairo_set_font_face(cr, gfx::sans_face());
  cairo_set_font_size(cr, size);
}

double advance(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t te;
  cairo_text_extents(cr, text.c_str(), &te);
  return te.x_advance;
}

// Text with its left end at x (align 0), its centre (0.5) or its right end
// (1) and its baseline at y.
void text(cairo_t* cr, const std::string& s, double x, double y, double align) {
  cairo_move_to(cr, x - align * advance(cr, s), y);
  cairo_show_text(cr, s.c_str());
}

// Vertical centre of digits above the baseline.
double digit_middle(cairo_t* cr) {
  cairo_text_extents_t te;
  cairo_text_extents(cr, "0", &te);
  return -(te.y_bearing + te.height / 2);
}

void draw_title(cairo_t* cr, const PaperGeometry& g) {
  font(cr, g.fonts.title);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  colour(cr, kInk);
  double top = g.title_top;
  for (const std::string& line : g.title_lines) {
    text(cr, line, g.width / 2, top + (g.title_line_height - fe.ascent - fe.descent) / 2 + fe.ascent, 0.5);
    top += g.title_line_height;
  }
}

void draw_grid(cairo_t* cr, const PaperGeometry& g) {
  cairo_set_line_width(cr, 1.0);
  colour(cr, kGrid);
  for (const Graduation& t : g.time) {
    cairo_move_to(cr, crisp(t.pixel), g.plot.top);
    cairo_line_to(cr, crisp(t.pixel), g.plot.bottom);
  }
  for (const Graduation& p : g.percent) {
    if (p.characteristic) continue;
    cairo_move_to(cr, g.plot.left, crisp(p.pixel));
    cairo_line_to(cr, g.plot.right, crisp(p.pixel));
  }
  cairo_stroke(cr);

  // The 63.2% line, dashed, and the drop from where the fitted line
  // crosses it to the time scale: the characteristic life.
  const double dash[] = {6.0, 4.0};
  cairo_set_dash(cr, dash, 2, 0.0);
  cairo_set_line_width(cr, 1.5);
  colour(cr, kCharacteristic);
  for (const Graduation& p : g.percent) {
    if (!p.characteristic) continue;
    cairo_move_to(cr, g.plot.left, crisp(p.pixel));
    cairo_line_to(cr, g.plot.right, crisp(p.pixel));
  }
  if (g.characteristic_life) {
    cairo_move_to(cr, crisp(g.characteristic_life->col), g.characteristic_life->row);
    cairo_line_to(cr, crisp(g.characteristic_life->col), g.plot.bottom);
  }
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0.0);
}

void draw_frame_and_scales(cairo_t* cr, const PaperGeometry& g) {
  cairo_set_line_width(cr, 1.0);
  colour(cr, kInk);
  cairo_rectangle(cr, crisp(g.plot.left), crisp(g.plot.top), std::floor(g.plot.right) - std::floor(g.plot.left),
                  std::floor(g.plot.bottom) - std::floor(g.plot.top));
  for (const Graduation& t : g.time) {
    cairo_move_to(cr, crisp(t.pixel), crisp(g.plot.bottom));
    cairo_line_to(cr, crisp(t.pixel), crisp(g.plot.bottom) + (t.shown ? g.tick : g.tick / 2));
  }
  for (const Graduation& p : g.percent) {
    cairo_move_to(cr, crisp(g.plot.left), crisp(p.pixel));
    cairo_line_to(cr, crisp(g.plot.left) - (p.shown ? g.tick : g.tick / 2), crisp(p.pixel));
  }
  cairo_stroke(cr);

  font(cr, g.fonts.label);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  const double middle = digit_middle(cr);
  for (const Graduation& t : g.time) {
    if (t.shown) text(cr, t.text, t.pixel, g.plot.bottom + g.tick + g.fonts.label * 0.15 + fe.ascent, 0.5);
  }
  for (const Graduation& p : g.percent) {
    if (!p.shown) continue;
    colour(cr, p.characteristic ? kCharacteristic : kInk);
    text(cr, p.text, g.plot.left - g.tick - g.fonts.label / 3, p.pixel + middle, 1.0);
  }

  colour(cr, kInk);
  font(cr, g.fonts.axis_title);
  text(cr, g.time_title, (g.plot.left + g.plot.right) / 2, g.time_title_row, 0.5);
  cairo_save(cr);
  cairo_translate(cr, g.percent_title_col, (g.plot.top + g.plot.bottom) / 2);
  cairo_rotate(cr, -M_PI / 2);
  text(cr, g.percent_title, 0.0, digit_middle(cr), 0.5);
  cairo_restore(cr);
}

void draw_line_and_points(cairo_t* cr, const PaperGeometry& g) {
  cairo_save(cr);
  cairo_rectangle(cr, g.plot.left, g.plot.top, g.plot.right - g.plot.left, g.plot.bottom - g.plot.top);
  cairo_clip(cr);
  if (g.line) {
    cairo_set_line_width(cr, std::max(1.5, g.marker_radius * 0.4));
    colour(cr, kLine);
    cairo_move_to(cr, (*g.line)[0].col, (*g.line)[0].row);
    cairo_line_to(cr, (*g.line)[1].col, (*g.line)[1].row);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  // Half-transparent fills and solid rims: points that overlap stay
  // visible as separate rings.
  cairo_set_line_width(cr, std::max(1.0, g.marker_radius * 0.25));
  for (const Point& p : g.points) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, p.col, p.row, g.marker_radius, 0, 2 * M_PI);
    colour(cr, kMarker, 0.45);
    cairo_fill_preserve(cr);
    colour(cr, kMarkerEdge);
    cairo_stroke(cr);
  }
}

void draw_legend(cairo_t* cr, const PaperGeometry& g) {
  const Box& b = g.legend;
  cairo_rectangle(cr, crisp(b.left), crisp(b.top), std::floor(b.right - b.left), std::floor(b.bottom - b.top));
  cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.92);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1.0);
  colour(cr, kLegendFrame);
  cairo_stroke(cr);
  font(cr, g.fonts.legend);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  colour(cr, kInk);
  double top = b.top + g.legend_padding;
  for (const std::string& line : g.legend_lines) {
    text(cr, line, b.left + g.legend_padding, top + (g.legend_line_height - fe.ascent - fe.descent) / 2 + fe.ascent,
         0.0);
    top += g.legend_line_height;
  }
}

}  // namespace

TextWidth paper_text_width(const gfx::Screen& screen) {
  cairo_t* cr = screen.canvas();
  return [cr](const std::string& s, double size) {
    if (cr == nullptr) return 0.0;
    cairo_save(cr);
    font(cr, size);
    const double w = advance(cr, s);
    cairo_restore(cr);
    return w;
  };
}

bool draw_paper(gfx::Screen& screen, const PlotDataSet& set) {
  screen.clearscreen(0);
  cairo_t* cr = screen.canvas();
  if (cr == nullptr) return false;
  const gfx::videoconfig vc = screen.getvideoconfig();
  const std::optional<PaperGeometry> g = paper_geometry(set, {vc.numxpixels, vc.numypixels}, paper_text_width(screen));
  if (!g) return false;
  cairo_save(cr);
  draw_title(cr, *g);
  draw_grid(cr, *g);
  draw_frame_and_scales(cr, *g);
  draw_line_and_points(cr, *g);
  draw_legend(cr, *g);
  cairo_restore(cr);
  return true;
}

}  // namespace zolva
