// State of the screen shared by the drawing primitives and the chart.
#pragma once

#include <cairo.h>

namespace gfx::detail {

struct Rgb {
  double r, g, b;
};

// Colours of the picture. Two-colour modes use black on white throughout.
struct Palette {
  Rgb background;  // screen and text-cell fill
  Rgb frame;       // box around the plotting area
  Rgb axis;        // axis lines and tick marks
  Rgb label;       // tick labels
  Rgb marker;      // fill of a point marker
  Rgb marker_edge; // outline of a point marker
  Rgb text;        // _outtext
  Rgb line;        // _lineto
};

// What the current mode looks like: size, character grid, colours.
struct ModeInfo {
  short mode;
  int width, height;   // pixels
  int cellw, cellh;    // pixels per character cell
  int colors;          // 16 or 2
};

// The drawing context of the current picture, or null when no graphics
// mode is set. Everything drawn goes into a recording, so that the same
// picture can be replayed into the window, a PNG and an SVG.
cairo_t* canvas();
const ModeInfo* current_mode();
const Palette& palette();
void reset_palette();

// The monospaced font of the screen, resolved through fontconfig; the face
// is owned by the component.
cairo_font_face_t* mono_face();

inline void set_colour(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

}  // namespace gfx::detail
