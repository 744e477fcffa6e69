// The plot viewer's run: the plot data file is checked before the screen is
// set, so that a run with nothing to show opens no window; then each data
// set is read (plotdata.h), laid out (geometry.h), drawn (chartdraw.h) and
// shown or exported, until the end of the file or a closed window.
#include "zolva.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "chartdraw.h"
#include "gfx/graphics.h"
#include "paperdraw.h"

namespace zolva {

namespace {

// A one-line message on standard error.
[[gnu::format(printf, 1, 2)]] void complain(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("ZOLVA: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

// A title as a message shows it: the caption's part of it without its
// trailing blanks, and with a question mark for every byte that is not
// printable ASCII, so that no control character reaches the terminal.
std::string shown(const std::string& title) {
  std::string out = title.substr(0, kCaptionTitleChars);
  out.erase(out.find_last_not_of(' ') + 1);
  for (char& c : out) {
    if (c < 0x20 || c > 0x7e) c = '?';
  }
  return out;
}

}  // namespace

bool Viewer::open_plot_file() {
  if (!file_.open(kPlotFileName)) {
    complain("cannot open plot data file \"%s\": %s", kPlotFileName, std::strerror(file_.error()));
    return false;
  }
  if (!file_.holds_text()) {
    if (file_.error() != 0) {
      complain("cannot read plot data file \"%s\": %s", kPlotFileName, std::strerror(file_.error()));
    } else {
      complain("plot data file \"%s\" holds no data set", kPlotFileName);
    }
    return false;
  }
  return true;
}

// The size asked for, or else the best graphics mode, from mode 18 down;
// false when none is left but the text mode (the graphics component has
// said why).
bool Viewer::set_screen() {
  screen_.displaycursor(0);
  if (requested_.width > 0) {
    screen_.set_custom_size(requested_.width, requested_.height);
    if (screen_.setvideomode(gfx::kCustomMode) == 0) return false;
  } else {
    short mode = gfx::kResolutionMode;
    while (screen_.setvideomode(mode) == 0) {
      if (mode == 0) return false;
      --mode;
    }
    if (mode == gfx::kTextMode) return false;
  }
  const gfx::videoconfig vc = screen_.getvideoconfig();
  size_ = {vc.numxpixels, vc.numypixels};
  return true;
}

void Viewer::report(const NotDrawn& set) const {
  std::string title;  // quoted, when the data set has one
  if (set.titled) title.append("\"").append(shown(set.title)).append("\": ");
  complain("cannot draw data set %d of \"%s\" (line %ld): %s%s", position_, kPlotFileName, set.line,
           title.c_str(), set.reason.c_str());
}

// The end of the run: text cursor on, start-up mode back.
int Viewer::finish() {
  int status = undrawn_ > 0 ? kStatusFailed : kStatusShown;
  if (file_.error() != 0) {
    complain("cannot read plot data file \"%s\": %s", kPlotFileName, std::strerror(file_.error()));
    status = kStatusFailed;
  } else if (position_ == 0) {
    complain("plot data file \"%s\" holds no data set", kPlotFileName);
    status = kStatusFailed;
  }
  screen_.displaycursor(1);
  screen_.setvideomode(gfx::kDefaultMode);
  file_.close();
  return status;
}

// The export files are numbered by the data set's position. The paper is
// laid out again whenever the window takes another size; the default chart
// is scaled to it.
bool Viewer::show(const PlotDataSet& set, int& key) {
  // A data set the default chart cannot scale has no paper either.
  const std::optional<ChartGeometry> geometry = chart_geometry(set, size_);
  if (!geometry) return false;
  if (!paper_) {
    draw_chart(screen_, set, *geometry);
    key = screen_.waitkey(position_);
    return true;
  }
  if (!draw_paper(screen_, set)) return false;
  key = screen_.waitkey(position_, [this, &set](int, int) { draw_paper(screen_, set); });
  return true;
}

int Viewer::run() {
  if (!open_plot_file() || !set_screen()) return kStatusFailed;
  PlotReader reader(file_);
  for (;;) {
    auto read = reader.next();
    if (!read) return finish();
    ++position_;
    const PlotDataSet* set = std::get_if<PlotDataSet>(&*read);
    int key = 0;
    if (set == nullptr || !show(*set, key)) {
      ++undrawn_;
      report(set != nullptr ? NotDrawn{set->title, set->titled, kRangeUnusable, set->first_line}
                             : std::get<NotDrawn>(*read));
      continue;
    }
    // Closing the window ends the run as the end of the file does.
    if (key == gfx::kWindowClosed) return finish();
    if (key == gfx::kExportFailed) return kStatusFailed;
  }
}

}  // namespace zolva
