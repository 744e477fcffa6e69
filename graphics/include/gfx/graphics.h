// Graphics and chart component of the plot viewer: a video mode with a
// character grid, text and line drawing over the picture, a key wait, and a
// scatter chart on a logarithmic or linear X axis.
//
// Pictures are drawn with cairo. A graphics mode is shown in an SDL window
// when a display is reachable, or, in export mode, written to the export
// directory as chart-NNN.png, .svg and .pdf each time the viewer waits for a
// key. The chart (chart.cpp) draws on the picture without knowing where it
// goes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;
typedef struct _cairo_font_face cairo_font_face_t;

namespace gfx {

// Video configuration of the mode in force (all sizes in pixels or cells).
struct videoconfig {
  short numxpixels;     // width of the screen
  short numypixels;     // height of the screen
  short numtextcols;    // character cells per row
  short numtextrows;    // character rows
  short numcolors;      // 16 or 2
  short bitsperpixel;   // 4 or 1
  short numvideopages;  // always 1
  short mode;           // the mode number set by _setvideomode
  short adapter;        // 0: this component has a single kind of adapter
  short monitor;        // 0
  short memory;         // kilobytes of picture memory the mode needs
};

// A window inside the screen, in pixels; x2 and y2 are included.
struct windowtype {
  short x1, y1, x2, y2;
  short border;       // 1: draw a frame around the window
  short background;   // palette index of the fill
  short borderstyle;  // line style of the frame
  short bordercolor;  // palette index of the frame
};

// A title of at most 69 characters and a terminator.
struct titletype {
  char title[70];
  short titlecolor;  // palette index
  short justify;     // 1 left, 2 centre, 3 right
};

struct axistype {
  short grid;          // 1: grid lines at the tick marks
  short gridstyle;
  titletype axistitle;
  short axiscolor;     // palette index of axis line and ticks
  short labeled;       // 1: tick labels shown
  short rangetype;     // 1 linear, 2 logarithmic
  float logbase;       // base of the logarithmic axis
  short autoscale;     // 1: range taken from the data
  float scalemin;      // low end of the range (an exponent on a log axis)
  float scalemax;      // high end of the range
  float scalefactor;   // values are divided by this before labelling
  titletype scaletitle;
  float ticinterval;   // tick spacing (in exponents on a log axis)
  short ticformat;     // 1 fixed point, 2 exponent form
  short ticdecimals;   // decimals of the labels
};

struct legendtype {
  short legend;  // 1: legend shown
  short place;
  short textcolor;
  short autosize;
  windowtype legendwindow;
};

// Chart environment: everything _pg_chartscatter needs besides the data.
struct chartenv {
  short charttype;   // 4: scatter chart
  short chartstyle;  // 1 points joined by lines, 2 points only
  windowtype chartwindow;
  windowtype datawindow;
  titletype maintitle;
  titletype subtitle;
  axistype xaxis;
  axistype yaxis;
  legendtype legend;
};

// Mode numbers of the table of graphics modes.
inline constexpr short kResolutionMode = 18;  // 640 x 480, 16 colours
inline constexpr short kTextMode = 7;         // the text display itself
inline constexpr short kDefaultMode = -1;     // the mode in force at start-up
inline constexpr short kCustomMode = 19;      // the size given to set_custom_size, 16 colours

// Bounds of a custom size, either way, in pixels.
inline constexpr int kMinCustomSize = 160;
inline constexpr int kMaxCustomSize = 8192;

// Formats of the exported pictures, or-ed together.
inline constexpr unsigned kExportPng = 1;
inline constexpr unsigned kExportSvg = 2;
inline constexpr unsigned kExportPdf = 4;  // text kept as text
inline constexpr unsigned kDefaultExportFormats = kExportPng | kExportSvg;

// The picture number of waitkey that exports a sheet of several data sets
// as overlay.png, .svg and .pdf.
inline constexpr int kOverlayNumber = 0;

// What waitkey returns besides a key code.
inline constexpr int kWindowClosed = -1;
inline constexpr int kExportFailed = -2;

// DejaVu Sans and DejaVu Sans Mono, resolved through fontconfig once per
// process (another font of the system when they are missing).
cairo_font_face_t* sans_face();
cairo_font_face_t* mono_face();

class ExportFiles;
namespace detail {
struct ScreenState;
ExportFiles write_export(ScreenState& s, int number, int job);
}

// The files of one exported picture, each written whole under a temporary
// name of its own in the export directory. commit() renames them over their
// final names (a symbolic link there is replaced, not followed); whatever
// is not committed is removed when the value ends or is discarded.
class ExportFiles {
 public:
  ExportFiles() = default;
  ExportFiles(ExportFiles&& other) noexcept;
  ExportFiles& operator=(ExportFiles&& other) noexcept;
  ExportFiles(const ExportFiles&) = delete;
  ExportFiles& operator=(const ExportFiles&) = delete;
  ~ExportFiles();

  // False when a file could not be written; error() then says which and
  // why ("cannot write DIR/chart-001.png: No space left on device").
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Puts the files in place together: every final name is checked first
  // (a directory there fails the picture before anything of it is
  // renamed), and an older file of a name is kept aside until all of the
  // new ones are in place, so that a failure leaves the picture's older
  // files, or none where there were none, never a mix. False, with error()
  // set and every temporary file removed, when a file cannot be put in
  // place or was not written.
  bool commit();
  void discard();

  // The value as bytes for another process, which takes it over with
  // take_over(); this one then holds no file.
  std::string hand_over();
  static ExportFiles take_over(std::string_view bytes);

 private:
  friend ExportFiles detail::write_export(detail::ScreenState&, int, int);
  struct File {
    std::string temporary, final_name;
  };
  std::vector<File> files_;  // written, not yet renamed
  std::string error_;
};

// Makes every export write that has not ended fail as interrupted, in all
// threads, and ends a wait for a key as a closed window does; safe in a
// signal handler. The interrupted files are removed by their ExportFiles.
void interrupt_exports();

// The screen of one program run: the picture of the graphics mode in force,
// and where it goes each time the program waits for a key, a window or the
// export directory. Nothing of it is shared between two Screens, except the
// font face and SDL's video subsystem, which are the process's.
class Screen {
 public:
  // A non-empty export_dir is the export directory (created when missing
  // at the first graphics mode) and formats the files written per picture;
  // an empty one shows the pictures in a window.
  Screen(const char* export_dir, unsigned formats);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // The size of kCustomMode, clamped to kMinCustomSize .. kMaxCustomSize;
  // its character cells are those of mode 18. In a window the window opens
  // at that size, made smaller with its proportions kept when the display
  // is smaller.
  void set_custom_size(int width, int height);
  // The page of an exported PDF or SVG in points, the picture scaled to
  // fill it; 0 x 0 (the default): one point a pixel.
  void set_page_size(double width, double height);

  short displaycursor(short on);
  // Nonzero when the mode is now set: a graphics mode, or kTextMode and
  // kDefaultMode, which give up the graphics mode.
  short setvideomode(short mode);
  videoconfig getvideoconfig() const;
  void clearscreen(short area);
  void settextwindow(short row1, short col1, short row2, short col2);
  void outtext(const char* text);
  void moveto(short col, short row);
  short lineto(short col, short row);

  short pg_initchart();
  short pg_defaultchart(chartenv* env, short charttype, short chartstyle) const;
  // One marker for each of the n points, however many: the points are
  // the caller's arrays, and the component keeps none of its own.
  short pg_chartscatter(chartenv* env, const float* xvalues, const float* yvalues, int n);

  // Waits for one key press without echo. Returns the key code, or
  // kWindowClosed when the user closed the window instead (or the wait was
  // interrupted: interrupt_exports). In export mode
  // it writes the picture to the export directory as chart-NNN with NNN
  // the given number (three digits at least) and returns at once, or, when
  // a file cannot be written, names it and the reason on standard error,
  // leaves the graphics mode and returns kExportFailed.
  // The number kOverlayNumber names the picture overlay instead.
  int waitkey(int number);
  // The same, for a picture laid out for its size: while the window shows
  // kCustomMode at another size than the picture's (it was fitted to the
  // display, or the user resized it), the custom size becomes the window's
  // and relayout(width, height) draws the picture again at that size.
  // Export mode writes the picture as it is.
  int waitkey(int number, const std::function<void(int, int)>& relayout);

  // Export mode: the picture's files as chart-NNN, written under temporary
  // names unique to the process and job (the caller's number for a writer
  // of its own, from 0) and not yet committed. Screens of one export
  // directory may write their pictures at the same time in separate
  // processes (cairo 1.16's font caches are not safe for threads drawing
  // at the same time).
  ExportFiles write_export(int number, int job);
  // Frees the image the PNGs are rendered into until the next PNG: a
  // process that hands its exports to others keeps no picture's memory.
  void release_export_image();

  // Drawing context of the picture since the last clear, one unit to a
  // pixel, for a layout of the caller's own; null without a graphics mode.
  cairo_t* canvas() const;

  // The picture drawn since the last clear, as a cairo recording surface;
  // null without a graphics mode.
  cairo_surface_t* picture() const;

 private:
  std::unique_ptr<detail::ScreenState> s_;
};

}  // namespace gfx
