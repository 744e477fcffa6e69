// State of a screen shared by the drawing primitives and the chart.
#pragma once

#include <SDL.h>
#include <cairo.h>

#include <functional>
#include <string>

#include "gfx/graphics.h"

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
  Rgb text;        // outtext
  Rgb line;        // lineto
};

// What a mode looks like: size, character grid, colours.
struct ModeInfo {
  short mode;
  int width, height;   // pixels
  int cellw, cellh;    // pixels per character cell
  int colors;          // 16 or 2
};

// Everything drawn goes into a recording, so that the same picture can be
// replayed into the window, a PNG, an SVG and a PDF.
struct ScreenState {
  const ModeInfo* mode = nullptr;     // null: text display
  ModeInfo custom{kCustomMode, 640, 480, 8, 16, 16};  // kCustomMode
  cairo_surface_t* record = nullptr;  // the picture since the last clear
  cairo_t* cr = nullptr;              // drawing context of record
  Palette palette{};
  bool cursor_shown = true;
  // Text window (rows and columns from 1, inclusive) and text position.
  int win_r1 = 1, win_c1 = 1, win_r2 = 1, win_c2 = 1;
  int text_row = 1, text_col = 1;
  // Current graphics position in pixels.
  int pen_col = 0, pen_row = 0;
  // Export mode.
  std::string export_dir;            // empty: the window
  unsigned export_formats = kDefaultExportFormats;
  double page_width = 0.0, page_height = 0.0;  // points of a PDF or SVG page; 0: a point a pixel
  bool export_prepared = false;      // the directory made and checked
  bool export_unusable = false;
  // The image each PNG is rendered into, kept from one picture to the next
  // of the same size: a new one per picture would leave the allocator's
  // arenas growing when several screens export at the same time.
  cairo_surface_t* export_image = nullptr;
  // Window.
  bool sdl_tried = false;
  bool sdl_usable = false;
  bool window_failed = false;
  SDL_Window* window = nullptr;
};

// Palette of the mode in force.
void reset_palette(ScreenState& s);

// The monospaced font of the screen (gfx::mono_face).
inline cairo_font_face_t* mono_face() { return gfx::mono_face(); }

inline void set_colour(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// The picture replayed into an image of the given size, scaled with its
// aspect ratio kept and centred on a dark surround (screen.cpp).
cairo_surface_t* render(const ScreenState& s, int width, int height);
// The same into an image of the caller's, at the image's size.
void render_into(const ScreenState& s, cairo_surface_t* image);

// Window (window.cpp). display_available looks for a display once and
// says on standard error when there is none; open_window opens the window
// or fits it to the mode; wait_for_key shows the picture and returns a key
// code or kWindowClosed. fit, when given, is called with the window's size
// before the picture is shown; it may draw the picture again.
bool display_available(ScreenState& s);
bool open_window(ScreenState& s, const ModeInfo& m);
void close_window(ScreenState& s);
using Fit = std::function<void(int, int)>;
int wait_for_key(ScreenState& s, const Fit& fit);

// Whether interrupt_exports() has been called.
bool interrupted();

// Export (export.cpp). prepare_export makes the export directory once and
// says on standard error when it cannot be written; write_export writes
// the picture as the files of the formats under temporary names of job's.
bool prepare_export(ScreenState& s);
ExportFiles write_export(ScreenState& s, int number, int job);

}  // namespace gfx::detail
