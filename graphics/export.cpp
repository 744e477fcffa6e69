// The export mode of a screen: each picture written into the export
// directory as chart-NNN.png, .svg and .pdf, the vector pages one pixel to
// one point or of the size the screen was given.
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "screen_state.h"

namespace gfx::detail {

bool prepare_export(ScreenState& s) {
  if (!s.export_prepared) {
    s.export_prepared = true;
    {
      const char* dir = s.export_dir.c_str();
      std::string path;
      int err = 0;
      for (size_t at = 0; at != std::string::npos && err == 0;) {
        at = s.export_dir.find('/', at + 1);
        path = s.export_dir.substr(0, at);
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) err = errno;
      }
      struct stat st {};
      if (err == 0 && ::stat(s.export_dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) err = ENOTDIR;
      if (err == 0 && ::access(s.export_dir.c_str(), W_OK | X_OK) != 0) err = errno;
      if (err != 0) {
        std::fprintf(stderr, "ZOLVA: export directory %s cannot be written: %s\n", dir,
                     std::strerror(err));
        s.export_unusable = true;
      }
    }
  }
  return !s.export_unusable;
}

namespace {

// A picture that cannot be written is named on standard error.
bool export_failed(const std::string& path, const char* why) {
  std::fprintf(stderr, "ZOLVA: cannot write %s: %s\n", path.c_str(), why);
  return false;
}

// The picture replayed into a vector surface of cairo's (SVG or PDF), on
// the page size of the screen or one pixel to one point.
using VectorSurface = cairo_surface_t* (*)(const char*, double, double);
bool export_vector(const ScreenState& s, const std::string& path, VectorSurface create) {
  const bool page = s.page_width > 0.0 && s.page_height > 0.0;
  const double width = page ? s.page_width : s.mode->width, height = page ? s.page_height : s.mode->height;
  cairo_surface_t* surface = create(path.c_str(), width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, width / s.mode->width, height / s.mode->height);
  cairo_set_source_surface(cr, s.record, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return export_failed(path, cairo_status_to_string(status));
  return true;
}

}  // namespace

bool export_picture(const ScreenState& s, int number) {
  char name[32];
  if (number == kOverlayNumber) {
    std::snprintf(name, sizeof name, "/overlay");
  } else {
    std::snprintf(name, sizeof name, "/chart-%03d", number);
  }
  const std::string base = s.export_dir + name;

  if ((s.export_formats & kExportPng) != 0) {
    cairo_surface_t* image = render(s, s.mode->width, s.mode->height);
    const cairo_status_t png = cairo_surface_write_to_png(image, (base + ".png").c_str());
    cairo_surface_destroy(image);
    if (png != CAIRO_STATUS_SUCCESS) return export_failed(base + ".png", cairo_status_to_string(png));
  }
  if ((s.export_formats & kExportSvg) != 0 && !export_vector(s, base + ".svg", cairo_svg_surface_create)) {
    return false;
  }
  // PDF text stays text: cairo embeds the font and writes the glyphs as
  // text, so a reader can search and copy the caption.
  return (s.export_formats & kExportPdf) == 0 || export_vector(s, base + ".pdf", cairo_pdf_surface_create);
}


}  // namespace gfx::detail
