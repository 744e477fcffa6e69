// The plot viewer's run: the plot data file is checked before the screen is
// set, so that a run with nothing to show opens no window; then each data
// set is read (plotdata.h), laid out (geometry.h), drawn (chartdraw.h) and
// shown or exported, until the end of the file or a closed window.
#include "zolva.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chartdraw.h"
#include "gfx/graphics.h"
#include "interrupt.h"
#include "message.h"
#include "paperdraw.h"

namespace zolva {

std::string message(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return "ZOLVA: " + text + "\n";
}

void complain(const std::string& line) { std::fputs(line.c_str(), stderr); }

namespace {

// An interrupted run ends here, by its signal, once nothing of it that is
// not committed is left.
void end_if_interrupted() {
  if (const int sig = interruption(); sig != 0) InterruptGuard::raise_again(sig);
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
    complain(message("cannot open plot data file \"%s\": %s", kPlotFileName, file_.why().c_str()));
    return false;
  }
  if (!file_.holds_text()) {
    if (file_.error() != 0) {
      complain(message("cannot read plot data file \"%s\": %s", kPlotFileName, file_.why().c_str()));
    } else {
      complain(message("plot data file \"%s\" holds no data set", kPlotFileName));
    }
    return false;
  }
  return true;
}

// The size asked for, or else the best graphics mode, from mode 18 down;
// false when none is left but the text mode (the graphics component has
// said why).
bool Viewer::set_screen(gfx::Screen& screen) {
  screen.displaycursor(0);
  if (requested_.width > 0) {
    screen.set_custom_size(requested_.width, requested_.height);
    if (screen.setvideomode(gfx::kCustomMode) == 0) return false;
  } else {
    short mode = gfx::kResolutionMode;
    while (screen.setvideomode(mode) == 0) {
      if (mode == 0) return false;
      --mode;
    }
    if (mode == gfx::kTextMode) return false;
  }
  const gfx::videoconfig vc = screen.getvideoconfig();
  size_ = {vc.numxpixels, vc.numypixels};
  return true;
}

std::string Viewer::not_drawn(const NotDrawn& set, int position) const {
  std::string title;  // quoted, when the data set has one
  if (set.titled) title.append("\"").append(shown(set.title)).append("\": ");
  return message("cannot draw data set %d of \"%s\" (line %ld): %s%s", position, kPlotFileName, set.line,
                 title.c_str(), set.reason.c_str());
}

// The end of the run: text cursor on, start-up mode back.
int Viewer::finish() {
  end_if_interrupted();
  int status = undrawn_ > 0 ? kStatusFailed : kStatusShown;
  if (file_.error() != 0) {
    complain(message("cannot read plot data file \"%s\": %s", kPlotFileName, file_.why().c_str()));
    status = kStatusFailed;
  } else if (position_ == 0) {
    complain(message("plot data file \"%s\" holds no data set", kPlotFileName));
    status = kStatusFailed;
  }
  screen_.displaycursor(1);
  screen_.setvideomode(gfx::kDefaultMode);
  file_.close();
  return status;
}

// The paper is laid out for the screen's size; the default chart is
// scaled to it. A data set the default chart cannot scale has no paper
// either.
bool Viewer::draw(gfx::Screen& screen, const PlotDataSet& set, const ResultRow* row) const {
  const gfx::videoconfig vc = screen.getvideoconfig();
  const std::optional<ChartGeometry> geometry = chart_geometry(set, {vc.numxpixels, vc.numypixels});
  if (!geometry) return false;
  if (!paper_) {
    draw_chart(screen, set, *geometry);
    return true;
  }
  return draw_paper(screen, paper_of(set, row));
}

PaperContent Viewer::paper_of(const PlotDataSet& set, const ResultRow* row) const {
  PaperContent content = paper_content(set);
  if (row != nullptr) add_results(content, *row);
  name_time_unit(content, !unit_.empty() ? unit_ : row != nullptr ? row->unit : std::string());
  return content;
}

// The paper is laid out again whenever the window takes another size.
bool Viewer::show(const PlotDataSet& set, const ResultRow* row, int& key) {
  if (!draw(screen_, set, row)) return false;
  if (!paper_) {
    key = screen_.waitkey(position_);
    return true;
  }
  PaperContent content = paper_of(set, row);
  key = screen_.waitkey(position_, [this, &content](int, int) { draw_paper(screen_, content); });
  return true;
}

// The results table is read whole before the plot data file is opened: a
// table that cannot be used opens no window.
bool Viewer::load_results() {
  if (results_path_.empty()) return true;
  auto read = read_results(results_path_);
  if (const std::string* error = std::get_if<std::string>(&read)) {
    complain(message("%s", error->c_str()));
    return false;
  }
  ResultsTable& table = std::get<ResultsTable>(read);
  if (!table.note.empty()) complain(message("%s", table.note.c_str()));
  rows_ = std::move(table.rows);
  if (!bands_path_.empty()) {
    if (const std::string error = read_bands(bands_path_, rows_); !error.empty()) {
      complain(message("%s", error.c_str()));
      return false;
    }
  }
  return true;
}

std::string Viewer::match_row(const PlotDataSet& set, int position, const ResultRow*& row) const {
  row = nullptr;
  if (results_path_.empty()) return {};
  const std::size_t index = static_cast<std::size_t>(position - 1);
  std::string why;
  if (index >= rows_.size()) {
    why = "the results table \"" + results_path_ + "\" has " + std::to_string(rows_.size()) +
          " analysed rows, none for it";
  } else if (std::string differs = mismatch(rows_[index], set); !differs.empty()) {
    why = "it is not data set " + std::to_string(rows_[index].set) + " of the results table \"" + results_path_ +
          "\": " + differs;
  } else {
    row = &rows_[index];
    return {};
  }
  return message("cannot draw data set %d of \"%s\": %s", position, kPlotFileName, why.c_str());
}

// Every data set on one sheet: the data sets are read first, those that
// cannot be drawn (or whose row does not match) named and left out; the
// sheet is then shown, or exported as overlay.EXT.
int Viewer::run_overlay(PlotReader& reader) {
  std::vector<PlotDataSet> sets;
  std::vector<const ResultRow*> rows;
  int beyond = 0;
  for (;;) {
    auto read = reader.next();
    if (!read) break;
    ++position_;
    PlotDataSet* set = std::get_if<PlotDataSet>(&*read);
    if (set == nullptr || !chart_geometry(*set, size_)) {
      ++undrawn_;
      complain(not_drawn(set != nullptr ? NotDrawn{set->title, set->titled, kRangeUnusable} : std::get<NotDrawn>(*read),
                         position_));
      continue;
    }
    const ResultRow* row = nullptr;
    if (const std::string why = match_row(*set, position_, row); !why.empty()) {
      ++undrawn_;
      complain(why);
      continue;
    }
    if (sets.size() == kOverlaySets) {
      ++beyond;
      continue;
    }
    sets.push_back(std::move(*set));
    rows.push_back(row);
  }
  end_if_interrupted();
  if (beyond > 0) {
    complain(message("the overlay shows the first %zu data sets of \"%s\"; %d more are left out", kOverlaySets,
                     kPlotFileName, beyond));
    ++undrawn_;
  }
  if (!sets.empty()) {
    std::vector<const PlotDataSet*> pointers;
    for (const PlotDataSet& s : sets) pointers.push_back(&s);
    if (results_path_.empty()) rows.clear();
    PaperContent content = overlay_content(pointers, rows);
    name_time_unit(content, !unit_.empty() ? unit_ : !rows.empty() && rows.front() != nullptr ? rows.front()->unit : "");
    if (!draw_paper(screen_, content)) {
      complain(message("cannot draw the overlay of \"%s\": its ranges give no scale", kPlotFileName));
      ++undrawn_;
    } else {
      const int key = screen_.waitkey(gfx::kOverlayNumber, [this, &content](int, int) { draw_paper(screen_, content); });
      end_if_interrupted();
      if (key == gfx::kExportFailed) return kStatusFailed;
    }
  }
  return finish();
}

int Viewer::run() {
  if (!load_results() || !open_plot_file()) return kStatusFailed;
  if (!report_path_.empty()) {
    // The report needs no screen: it draws straight into its document.
    PlotReader reader(file_);
    return run_report(reader);
  }
  if (!set_screen(screen_)) return kStatusFailed;
  // Until here a signal ends the run at once: nothing has been written.
  InterruptGuard guard;
  PlotReader reader(file_);
  if (overlay_) return run_overlay(reader);
  return export_dir_.empty() ? run_window(reader) : run_export(reader);
}

int Viewer::run_window(PlotReader& reader) {
  for (;;) {
    auto read = reader.next();
    if (!read) return finish();
    ++position_;
    const PlotDataSet* set = std::get_if<PlotDataSet>(&*read);
    const ResultRow* row = nullptr;
    if (set != nullptr) {
      if (const std::string why = match_row(*set, position_, row); !why.empty()) {
        ++undrawn_;
        complain(why);
        continue;
      }
    }
    int key = 0;
    if (set == nullptr || !show(*set, row, key)) {
      ++undrawn_;
      complain(not_drawn(set != nullptr ? NotDrawn{set->title, set->titled, kRangeUnusable, set->first_line}
                                        : std::get<NotDrawn>(*read),
                         position_));
      continue;
    }
    // Closing the window ends the run as the end of the file does.
    if (key == gfx::kWindowClosed) return finish();
  }
}

}  // namespace zolva
