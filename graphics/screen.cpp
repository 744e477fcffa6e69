// The screen: video modes, the picture of the mode in force with its
// character grid, text and lines, and the hand-over of the picture to the
// window (window.cpp) or the export (export.cpp) when a key is waited for.
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "gfx/graphics.h"
#include "screen_state.h"

namespace gfx {
namespace {

using detail::ModeInfo;
using detail::Palette;
using detail::ScreenState;

// The graphics modes of the table; modes 12 to 9 and below 6 do not exist.
constexpr ModeInfo kModes[] = {
    {18, 640, 480, 8, 16, 16}, {17, 640, 480, 8, 16, 2}, {16, 640, 350, 8, 14, 16},
    {15, 640, 350, 8, 14, 2},  {14, 640, 200, 8, 8, 16}, {13, 320, 200, 8, 8, 16},
    {8, 720, 348, 9, 14, 2},   {6, 640, 200, 8, 8, 2},
};

constexpr Palette kColourPalette = {
    {1.0, 1.0, 1.0},    {0.62, 0.65, 0.70}, {0.20, 0.22, 0.26}, {0.15, 0.16, 0.20},
    {0.13, 0.38, 0.75}, {0.05, 0.17, 0.42}, {0.0, 0.0, 0.0},    {0.80, 0.10, 0.10},
};
constexpr Palette kMonoPalette = {
    {1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0},
    {1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0},
};

void drop_picture(ScreenState& s) {
  if (s.cr != nullptr) cairo_destroy(s.cr);
  // Finished first: an SVG surface the recording was replayed into leaves
  // a snapshot on it that holds a reference back, and without the finish
  // each exported picture would stay in memory to the end of the run.
  if (s.record != nullptr) cairo_surface_finish(s.record);
  if (s.record != nullptr) cairo_surface_destroy(s.record);
  s.cr = nullptr;
  s.record = nullptr;
}

void new_picture(ScreenState& s) {
  drop_picture(s);
  cairo_rectangle_t extents = {0, 0, static_cast<double>(s.mode->width),
                               static_cast<double>(s.mode->height)};
  s.record = cairo_recording_surface_create(CAIRO_CONTENT_COLOR, &extents);
  s.cr = cairo_create(s.record);
  detail::set_colour(s.cr, s.palette.background);
  cairo_paint(s.cr);
}

// Releases everything that outlives a picture, so that the end of the
// screen leaves nothing behind (the font face is the process's).
void release_all(ScreenState& s) {
  drop_picture(s);
  if (s.export_image != nullptr) cairo_surface_destroy(s.export_image);
  s.export_image = nullptr;
  detail::close_window(s);
  s.mode = nullptr;
}

// One glyph as UTF-8; the bytes of a title are taken as Latin-1, control
// characters show as blanks.
int glyph_utf8(unsigned char c, char out[3]) {
  if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) return 0;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    out[1] = '\0';
    return 1;
  }
  out[0] = static_cast<char>(0xc0 | (c >> 6));
  out[1] = static_cast<char>(0x80 | (c & 0x3f));
  out[2] = '\0';
  return 2;
}

}  // namespace

namespace detail {

// Replays the picture into an image of the given size, scaled with its
// aspect ratio kept and centred on a dark surround.
cairo_surface_t* render(const ScreenState& s, int width, int height) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  render_into(s, image);
  return image;
}

void render_into(const ScreenState& s, cairo_surface_t* image) {
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  cairo_t* cr = cairo_create(image);
  cairo_set_source_rgb(cr, 0.16, 0.17, 0.19);
  cairo_paint(cr);
  const double scale = std::min(static_cast<double>(width) / s.mode->width,
                                static_cast<double>(height) / s.mode->height);
  cairo_translate(cr, (width - scale * s.mode->width) / 2, (height - scale * s.mode->height) / 2);
  cairo_scale(cr, scale, scale);
  cairo_rectangle(cr, 0, 0, s.mode->width, s.mode->height);
  cairo_clip(cr);
  cairo_set_source_surface(cr, s.record, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(image);
}

void reset_palette(ScreenState& s) {
  s.palette = (s.mode != nullptr && s.mode->colors == 2) ? kMonoPalette : kColourPalette;
}

}  // namespace detail

namespace {

// A font face of fontconfig's match for name; cairo's font caches refer to
// the face until the end of the process.
cairo_font_face_t* face_for(const char* name, const char* fallback_family) {
  FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>(name));
  FcConfigSubstitute(nullptr, want, FcMatchPattern);
  FcDefaultSubstitute(want);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, want, &result);
  cairo_font_face_t* face = nullptr;
  if (found != nullptr) {
    face = cairo_ft_font_face_create_for_pattern(found);
    FcPatternDestroy(found);
  } else {
    face = cairo_toy_font_face_create(fallback_family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  }
  FcPatternDestroy(want);
  return face;
}

}  // namespace

cairo_font_face_t* mono_face() {
  static cairo_font_face_t* const face = face_for("DejaVu Sans Mono:style=Book", "monospace");
  return face;
}

cairo_font_face_t* sans_face() {
  static cairo_font_face_t* const face = face_for("DejaVu Sans:style=Book", "sans-serif");
  return face;
}


Screen::Screen(const char* export_dir, unsigned formats) : s_(std::make_unique<ScreenState>()) {
  s_->export_dir = export_dir != nullptr ? export_dir : "";
  s_->export_formats = formats;
  detail::reset_palette(*s_);
}

Screen::~Screen() { release_all(*s_); }

cairo_surface_t* Screen::picture() const { return s_->record; }

cairo_t* Screen::canvas() const { return s_->cr; }

ExportFiles Screen::write_export(int number, int job) { return detail::write_export(*s_, number, job); }

void Screen::release_export_image() {
  if (s_->export_image != nullptr) cairo_surface_destroy(s_->export_image);
  s_->export_image = nullptr;
}

void Screen::set_page_size(double width, double height) {
  s_->page_width = width;
  s_->page_height = height;
}

void Screen::set_custom_size(int width, int height) {
  s_->custom.width = std::clamp(width, kMinCustomSize, kMaxCustomSize);
  s_->custom.height = std::clamp(height, kMinCustomSize, kMaxCustomSize);
}

short Screen::displaycursor(short on) {
  ScreenState& s = *s_;
  // The text cursor belongs to the text display, which the picture never
  // covers; only its state is kept.
  const short was = s.cursor_shown ? 1 : 0;
  s.cursor_shown = on != 0;
  return was;
}

short Screen::setvideomode(short mode) {
  ScreenState& s = *s_;
  if (mode == kDefaultMode || mode == kTextMode) {
    release_all(s);
    return 25;
  }
  const ModeInfo* found = mode == kCustomMode ? &s.custom : nullptr;
  for (const ModeInfo& m : kModes) {
    if (m.mode == mode) found = &m;
  }
  if (found == nullptr) return 0;
  if (!s.export_dir.empty()) {
    if (!detail::prepare_export(s)) return 0;
  } else if (!detail::display_available(s) || !detail::open_window(s, *found)) {
    return 0;
  }
  s.mode = found;
  detail::reset_palette(s);
  new_picture(s);
  settextwindow(1, 1, static_cast<short>(found->height / found->cellh),
                 static_cast<short>(found->width / found->cellw));
  return static_cast<short>(found->height / found->cellh);
}

videoconfig Screen::getvideoconfig() const {
  const ModeInfo* m = s_->mode;
  videoconfig vc{};
  if (m == nullptr) {
    vc.numtextcols = 80;
    vc.numtextrows = 25;
    vc.numcolors = 2;
    vc.mode = kTextMode;
    return vc;
  }
  vc.numxpixels = static_cast<short>(m->width);
  vc.numypixels = static_cast<short>(m->height);
  vc.numtextcols = static_cast<short>(m->width / m->cellw);
  vc.numtextrows = static_cast<short>(m->height / m->cellh);
  vc.numcolors = static_cast<short>(m->colors);
  vc.bitsperpixel = m->colors == 16 ? 4 : 1;
  vc.numvideopages = 1;
  vc.mode = m->mode;
  vc.memory = static_cast<short>(m->width * m->height * vc.bitsperpixel / 8 / 1024);
  return vc;
}

void Screen::clearscreen(short /*area: the whole screen in every case*/) {
  ScreenState& s = *s_;
  if (s.mode != nullptr) new_picture(s);
}

void Screen::settextwindow(short row1, short col1, short row2, short col2) {
  ScreenState& s = *s_;
  if (s.mode == nullptr) return;
  const int rows = s.mode->height / s.mode->cellh;
  const int cols = s.mode->width / s.mode->cellw;
  s.win_r1 = std::clamp<int>(std::min(row1, row2), 1, rows);
  s.win_r2 = std::clamp<int>(std::max(row1, row2), 1, rows);
  s.win_c1 = std::clamp<int>(std::min(col1, col2), 1, cols);
  s.win_c2 = std::clamp<int>(std::max(col1, col2), 1, cols);
  s.text_row = s.win_r1;
  s.text_col = s.win_c1;
}

// Each character fills its cell with the background and draws its glyph;
// a line end or the right edge of the window moves to the next row. Text
// below the last row of the window is not shown.
void Screen::outtext(const char* text) {
  ScreenState& s = *s_;
  if (s.cr == nullptr || text == nullptr) return;
  cairo_t* cr = s.cr;
  const ModeInfo& m = *s.mode;
  cairo_save(cr);
  cairo_set_font_face(cr, detail::mono_face());
  // Largest size whose advance and line height fit the cell; measured at a
  // large size, where hinting does not round the metrics.
  constexpr double kProbe = 100.0;
  cairo_set_font_size(cr, kProbe);
  cairo_font_extents_t probe;
  cairo_font_extents(cr, &probe);
  const double size =
      kProbe * std::min(m.cellw / probe.max_x_advance, m.cellh / (probe.ascent + probe.descent));
  cairo_set_font_size(cr, size);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  const double baseline = (m.cellh - fe.ascent - fe.descent) / 2 + fe.ascent;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') {
      s.text_col = s.win_c1;
      ++s.text_row;
      continue;
    }
    if (s.text_row > s.win_r2) continue;
    const double left = (s.text_col - 1) * m.cellw;
    const double top = (s.text_row - 1) * m.cellh;
    detail::set_colour(cr, s.palette.background);
    cairo_rectangle(cr, left, top, m.cellw, m.cellh);
    cairo_fill(cr);
    char glyph[3];
    if (glyph_utf8(static_cast<unsigned char>(*p), glyph) > 0) {
      detail::set_colour(cr, s.palette.text);
      cairo_move_to(cr, left, top + baseline);
      cairo_show_text(cr, glyph);
    }
    if (++s.text_col > s.win_c2) {
      s.text_col = s.win_c1;
      ++s.text_row;
    }
  }
  cairo_restore(cr);
}

void Screen::moveto(short col, short row) {
  ScreenState& s = *s_;
  s.pen_col = col;
  s.pen_row = row;
}

// A one-pixel line from the centre of the current pixel to the centre of
// the given one, both end pixels included, without smoothing: the pixels
// the caller computed are the pixels that light up.
short Screen::lineto(short col, short row) {
  ScreenState& s = *s_;
  if (s.cr == nullptr) return 0;
  cairo_t* cr = s.cr;
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  detail::set_colour(cr, s.palette.line);
  cairo_move_to(cr, s.pen_col + 0.5, s.pen_row + 0.5);
  cairo_line_to(cr, col + 0.5, row + 0.5);
  cairo_stroke(cr);
  cairo_restore(cr);
  s.pen_col = col;
  s.pen_row = row;
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? 1 : 0;
}

int Screen::waitkey(int number) { return waitkey(number, {}); }

int Screen::waitkey(int number, const std::function<void(int, int)>& relayout) {
  ScreenState& s = *s_;
  if (s.mode == nullptr) return 0;
  if (!s.export_dir.empty()) {
    ExportFiles files = detail::write_export(s, number, 0);
    if (files.commit()) return 0;
    std::fprintf(stderr, "ZOLVA: %s\n", files.error().c_str());
    release_all(s);
    return kExportFailed;
  }
  if (s.window == nullptr) return 0;
  detail::Fit fit;
  if (relayout && s.mode == &s.custom) {
    fit = [this, &relayout](int width, int height) {
      // A window smaller than the smallest custom size shows that size
      // scaled down, laid out once.
      ScreenState& st = *s_;
      const int w = std::clamp(width, kMinCustomSize, kMaxCustomSize);
      const int h = std::clamp(height, kMinCustomSize, kMaxCustomSize);
      if (w == st.custom.width && h == st.custom.height) return;
      set_custom_size(w, h);
      relayout(w, h);
    };
  }
  return detail::wait_for_key(s, fit);
}

}  // namespace gfx
