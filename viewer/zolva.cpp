// The plot viewer's run: the plot data file is checked before the screen is
// set, so that a run with nothing to show opens no window; then each data
// set is read (plotdata.h), laid out (geometry.h), drawn (chartdraw.h) and
// shown or exported, until the end of the file or a closed window.
#include "zolva.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "chartdraw.h"
#include "gfx/graphics.h"
#include "interrupt.h"
#include "paperdraw.h"

namespace zolva {

namespace {

// A one-line message as standard error shows it.
[[gnu::format(printf, 1, 2)]] std::string message(const char* format, ...) {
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
  if (!load_results() || !open_plot_file() || !set_screen(screen_)) return kStatusFailed;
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

// ------------------------------------------------------------------ export

// What one data set gives the export, handed over in data-set order: the
// message of a data set not drawn, or the chart's files (not yet
// committed) or why they could not be written.
struct Viewer::Exported {
  std::string not_drawn;  // the message line; empty when the chart was drawn
  gfx::ExportFiles files;
};

Viewer::Exported Viewer::export_one(gfx::Screen& screen, int job, int position, const PlotDataSet& set,
                                    const ResultRow* row) const {
  Exported out;
  if (!draw(screen, set, row)) {
    out.not_drawn = not_drawn(NotDrawn{set.title, set.titled, kRangeUnusable, set.first_line}, position);
  } else {
    out.files = screen.write_export(position, job);
  }
  return out;
}

namespace {

// A worker process: it draws and writes one chart and hands the result to
// the run through its pipe.
struct Worker {
  pid_t pid;
  int pipe;          // read end
  int position;      // of its data set
  std::string got;   // read so far
};

// What a worker hands over: the message of a data set not drawn, a NUL,
// then the chart's files (ExportFiles::hand_over).
std::string hand_over(Viewer::Exported& e) {
  std::string bytes = e.not_drawn;
  bytes += '\0';
  bytes += e.files.hand_over();
  return bytes;
}

// Removes the temporary files a worker that ended abnormally may have left
// (their names hold its process id).
void remove_temporaries_of(const std::string& dir, pid_t pid) {
  char mark[32];
  std::snprintf(mark, sizeof mark, ".%ld-", static_cast<long>(pid));
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(d)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name[0] == '.' && name.find(mark) != std::string::npos &&
          name.compare(name.size() - 4, 4, ".tmp") == 0) {
        std::string path = dir;
        path += '/';
        path += name;
        ::unlink(path.c_str());
      }
    }
    ::closedir(d);
  }
}

}  // namespace

// The run reads the data sets and commits the charts in order. With more
// than one job, each chart after the first is drawn and written by a
// process of its own, forked from the run with the data set in hand and the
// fonts already loaded (the first chart is drawn by the run itself), at
// most jobs of them at a time and a few charts ahead of the commits; a
// process, unlike a thread, shares no font cache with the others (cairo's
// is not safe for threads using it together), and its memory goes when it
// ends. With one job the run draws and writes each chart itself when its
// turn comes.
//
// A chart whose files cannot be written while others are being written may
// have failed for want of the room their temporary files take: the export
// then goes on with one job from that chart on, drawing it again, so that a
// full disk stops it at the chart where one job would have stopped.
int Viewer::run_export(PlotReader& reader) {
  bool parallel = jobs_ > 1;
  int window = parallel ? 2 * jobs_ : 1;  // data sets read and not yet committed

  struct Drawable {
    PlotDataSet set;
    const ResultRow* row;  // of the results table, or null
  };
  std::map<int, Drawable> sets;     // read, drawable and not yet committed, by position
  std::deque<int> work;             // positions of sets waiting for a worker
  std::map<int, Exported> results;  // by position: drawn and written, or the message
  std::vector<Worker> workers;
  bool warmed = false;              // the run has drawn a chart itself

  const auto start_worker = [&](int position) {
    int ends[2];
    if (::pipe(ends) != 0) return false;
    const Drawable& d = sets.at(position);
    const pid_t pid = ::fork();
    if (pid < 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      return false;
    }
    if (pid == 0) {
      ::close(ends[0]);
      for (const Worker& w : workers) ::close(w.pipe);
      Exported done = export_one(screen_, static_cast<int>(workers.size()), position, d.set, d.row);
      const std::string bytes = hand_over(done);
      std::size_t sent = 0;
      while (sent < bytes.size()) {
        const ssize_t n = ::write(ends[1], bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::_exit(sent == bytes.size() ? 0 : 1);
    }
    ::close(ends[1]);
    workers.push_back({pid, ends[0], position, {}});
    return true;
  };
  // Reads what the workers have written, waiting at most timeout_ms; a
  // worker whose pipe is closed is reaped and its result stored.
  const auto collect = [&](int timeout_ms) {
    std::vector<pollfd> fds;
    for (const Worker& w : workers) fds.push_back({w.pipe, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return;
    for (std::size_t k = 0, w = 0; k < fds.size(); ++k) {
      Worker& worker = workers[w];
      bool ended = false;
      if ((fds[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char chunk[4096];
        const ssize_t n = ::read(worker.pipe, chunk, sizeof chunk);
        if (n > 0) worker.got.append(chunk, static_cast<std::size_t>(n));
        ended = n == 0 || (n < 0 && errno != EINTR);
      }
      if (!ended) {
        ++w;
        continue;
      }
      ::close(worker.pipe);
      int status = 0;
      while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
      }
      Exported done;
      const std::size_t nul = worker.got.find('\0');
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && nul != std::string::npos) {
        done.not_drawn = worker.got.substr(0, nul);
        done.files = gfx::ExportFiles::take_over(std::string_view(worker.got).substr(nul + 1));
      } else {
        remove_temporaries_of(export_dir_, worker.pid);
        char why[160];
        std::snprintf(why, sizeof why, "cannot write chart %d: its drawing ended with %s %d", worker.position,
                      WIFSIGNALED(status) ? "signal" : "status",
                      WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        std::string bytes = why;
        bytes.push_back('\0');
        done.files = gfx::ExportFiles::take_over(bytes);
      }
      results.emplace(worker.position, std::move(done));
      workers.erase(workers.begin() + static_cast<std::ptrdiff_t>(w));
    }
  };
  // Ends the workers and removes the files of every chart not committed;
  // the messages of the data sets not drawn stay for their turn.
  const auto stop_workers = [&] {
    for (const Worker& w : workers) ::kill(w.pid, SIGTERM);
    while (!workers.empty()) collect(-1);
    work.clear();
    std::erase_if(results, [](const auto& r) { return r.second.not_drawn.empty(); });
  };
  const auto interrupted = [&](int sig) {
    stop_workers();
    results.clear();
    InterruptGuard::raise_again(sig);
  };

  int committed = 0;  // data sets whose turn has come
  bool read_all = false;
  for (;;) {
    if (const int sig = interruption(); sig != 0) interrupted(sig);
    while (!read_all && position_ - committed < window) {
      auto read = reader.next();
      if (!read) {
        read_all = true;
        break;
      }
      const int position = ++position_;
      if (auto* not_read = std::get_if<NotDrawn>(&*read)) {
        results.emplace(position, Exported{not_drawn(*not_read, position), {}});
        continue;
      }
      PlotDataSet& set = std::get<PlotDataSet>(*read);
      const ResultRow* row = nullptr;
      if (std::string why = match_row(set, position, row); !why.empty()) {
        results.emplace(position, Exported{std::move(why), {}});
        continue;
      }
      sets.emplace(position, Drawable{std::move(set), row});
      if (parallel && warmed) work.push_back(position);
    }
    while (!work.empty() && static_cast<int>(workers.size()) < jobs_) {
      if (start_worker(work.front())) {
        work.pop_front();
      } else if (workers.empty()) {
        // No process to be had (fork or pipe refused): one job from here on.
        parallel = false;
        window = 1;
        work.clear();
      } else {
        break;
      }
    }

    // Commit in order what is ready; with one job, or for the first chart,
    // draw and write it first.
    for (;;) {
      const int position = committed + 1;
      Exported done;
      if (auto ready = results.find(position); ready != results.end()) {
        done = std::move(ready->second);
        results.erase(ready);
      } else if ((!parallel || !warmed) && sets.count(position) > 0) {
        const Drawable& d = sets.at(position);
        done = export_one(screen_, 0, position, d.set, d.row);
        if (!warmed && parallel) {
          warmed = true;
          for (const auto& [later, unused] : sets) {
            if (later > position) work.push_back(later);
          }
        }
      } else {
        break;
      }
      // An interrupted chart is no failure of its own.
      if (const int sig = interruption(); sig != 0) {
        done.files.discard();
        interrupted(sig);
      }
      if (!done.not_drawn.empty()) {
        ++undrawn_;
        complain(done.not_drawn);
      } else if (!done.files.commit()) {
        if (parallel) {
          parallel = false;
          window = 1;
          stop_workers();
          const Drawable& d = sets.at(position);
          done = export_one(screen_, 0, position, d.set, d.row);
        }
        if (!done.files.commit()) {
          if (const int sig = interruption(); sig != 0) interrupted(sig);
          complain(message("%s", done.files.error().c_str()));
          stop_workers();
          return kStatusFailed;
        }
      }
      sets.erase(position);
      ++committed;
    }
    if (read_all && committed == position_) {
      stop_workers();
      return finish();
    }
    // A signal's handler cannot wake the wait: it is looked at every 50 ms.
    if (!workers.empty()) collect(50);
  }
}

}  // namespace zolva
