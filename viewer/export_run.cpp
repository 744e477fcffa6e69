// The export of a run: the data sets read a few ahead, each chart drawn
// and written as one unit of work (by the run itself with one job, else by
// long-lived worker processes, workers.h), and the charts committed in
// data-set order, so that files, messages and status are those of one job.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <type_traits>

#include "interrupt.h"
#include "message.h"
#include "workers.h"
#include "zolva.h"

namespace zolva {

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

// ---- A data set and a chart's result as bytes between the processes

class Packer {
 public:
  template <typename T>
  void put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  template <typename T>
  void put(const std::vector<T>& v) {
    put(v.size());
    bytes_.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
  }
  void put(const std::string& s) {
    put(s.size());
    bytes_.append(s);
  }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Reads what a Packer wrote, in the same order (both ends are one program).
class Unpacker {
 public:
  explicit Unpacker(std::string_view bytes) : bytes_(bytes) {}
  template <typename T>
  void get(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(&v, take(sizeof v), sizeof v);
  }
  template <typename T>
  void get(std::vector<T>& v) {
    std::size_t n = 0;
    get(n);
    v.resize(n);
    std::memcpy(v.data(), take(n * sizeof(T)), n * sizeof(T));
  }
  void get(std::string& s) {
    std::size_t n = 0;
    get(n);
    s.assign(take(n), n);
  }

 private:
  const char* take(std::size_t n) {
    const char* at = bytes_.data();
    bytes_.remove_prefix(std::min(n, bytes_.size()));
    return at;
  }
  std::string_view bytes_;
};

// A task of a worker: the data set's position, its row of the results
// table (-1: none) and the data set.
std::string pack_task(int position, long row, const PlotDataSet& s) {
  Packer p;
  p.put(position);
  p.put(row);
  p.put(s.title);
  p.put(s.titled);
  p.put(s.beta);
  p.put(s.chlife);
  p.put(s.tzero);
  p.put(s.x);
  p.put(s.y);
  p.put(s.time);
  p.put(s.x_range);
  p.put(s.y_range);
  p.put(s.first_line);
  p.put(s.last_line);
  return p.take();
}

void unpack_task(std::string_view bytes, int& position, long& row, PlotDataSet& s) {
  Unpacker u(bytes);
  u.get(position);
  u.get(row);
  u.get(s.title);
  u.get(s.titled);
  u.get(s.beta);
  u.get(s.chlife);
  u.get(s.tzero);
  u.get(s.x);
  u.get(s.y);
  u.get(s.time);
  u.get(s.x_range);
  u.get(s.y_range);
  u.get(s.first_line);
  u.get(s.last_line);
}

// What a worker hands over: the message of a data set not drawn, a NUL,
// then the chart's files (ExportFiles::hand_over).
std::string hand_over(Viewer::Exported& e) {
  std::string bytes = e.not_drawn;
  bytes += '\0';
  bytes += e.files.hand_over();
  return bytes;
}

Viewer::Exported take_over(std::string_view bytes) {
  Viewer::Exported done;
  const std::size_t nul = bytes.find('\0');
  done.not_drawn = std::string(bytes.substr(0, nul));
  done.files = gfx::ExportFiles::take_over(nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1));
  return done;
}

// Removes the temporary files a worker that ended abnormally may have left
// (their names hold its process id).
void remove_temporaries_of(const std::string& dir, pid_t pid) {
  char mark[32];
  std::snprintf(mark, sizeof mark, ".%ld-", static_cast<long>(pid));
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with('.') && name.find(mark) != std::string_view::npos && name.ends_with(".tmp")) {
      ::unlinkat(::dirfd(d), entry->d_name, 0);
    }
  }
  ::closedir(d);
}

// ---- How many workers the memory allows

constexpr double kMiB = 1024.0 * 1024.0;
// The most the workers may take together, whatever the machine.
constexpr double kWorkersMemoryCap = 1024.0 * kMiB;
// What a worker takes besides its picture (the program, its libraries and
// the fonts, as measured), and for each pixel of the picture: the image the
// PNG is rendered into (4 bytes), cairo's and the vector writers' work.
constexpr double kWorkerBase = 24.0 * kMiB;
constexpr double kWorkerBytesPerPixel = 4.5;

// Half of the memory the system has available now (MemAvailable), or the
// cap when that cannot be read.
double memory_for_workers() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  double kib = 0.0;
  while (meminfo >> key >> kib) {
    if (key == "MemAvailable:") return std::min(kWorkersMemoryCap, kib * 1024.0 / 2.0);
    meminfo.ignore(64, '\n');
  }
  return kWorkersMemoryCap;
}

}  // namespace

int export_workers(int jobs, Size picture) {
  const double each = kWorkerBase + kWorkerBytesPerPixel * picture.width * static_cast<double>(picture.height);
  const double fit = memory_for_workers() / each;
  return std::max(1, static_cast<int>(std::min<double>(jobs, fit)));
}

// ---- The export

class ExportRun {
 public:
  ExportRun(Viewer& viewer, PlotReader& reader)
      : v_(viewer), reader_(reader), pool_([this](int worker, std::string_view task) { return work(worker, task); }) {
    workers_ = v_.jobs_ > 1 ? export_workers(v_.jobs_, v_.size_) : 1;
    parallel_ = workers_ > 1;
  }
  int run();

 private:
  struct Drawable {
    PlotDataSet set;
    const ResultRow* row;  // of the results table, or null
  };
  std::string work(int worker, std::string_view task);
  void read_ahead();
  void start_workers();
  void schedule();
  void collect(int timeout_ms);
  void worker_lost(const WorkerPool::Event& e);
  std::optional<int> commit_ready();
  bool commit(int position, Viewer::Exported& done);
  Viewer::Exported draw_here(int position);
  void go_serial();
  [[noreturn]] void interrupted(int sig);
  void check_interruption() {
    if (const int sig = interruption(); sig != 0) interrupted(sig);
  }

  Viewer& v_;
  PlotReader& reader_;
  WorkerPool pool_;
  int workers_;                              // the workers the export may have
  bool parallel_;                            // the charts go to workers
  bool warmed_ = false;                      // the run has drawn a chart itself
  bool read_all_ = false;
  int committed_ = 0;                        // data sets whose turn has come
  std::map<int, Drawable> sets_;             // read, drawable and not yet committed, by position
  std::deque<int> work_;                     // positions waiting for a worker
  std::map<int, Viewer::Exported> results_;  // by position: drawn and written, or the message
};

// In a worker process: the task's chart drawn and written with the run's
// screen (the worker's copy of it), not committed.
std::string ExportRun::work(int worker, std::string_view task) {
  int position = 0;
  long row = -1;
  PlotDataSet set;
  unpack_task(task, position, row, set);
  const ResultRow* r = row >= 0 ? &v_.rows_[static_cast<std::size_t>(row)] : nullptr;
  Viewer::Exported done = v_.export_one(v_.screen_, worker, position, set, r);
  return hand_over(done);
}

// Reads data sets while fewer than a window of them wait for their turn.
void ExportRun::read_ahead() {
  const int window = parallel_ ? 2 * workers_ : 1;
  while (!read_all_ && v_.position_ - committed_ < window) {
    auto read = reader_.next();
    check_interruption();
    if (!read) {
      read_all_ = true;
      return;
    }
    const int position = ++v_.position_;
    if (auto* not_read = std::get_if<NotDrawn>(&*read)) {
      results_.emplace(position, Viewer::Exported{v_.not_drawn(*not_read, position), {}});
      continue;
    }
    PlotDataSet& set = std::get<PlotDataSet>(*read);
    const ResultRow* row = nullptr;
    if (std::string why = v_.match_row(set, position, row); !why.empty()) {
      results_.emplace(position, Viewer::Exported{std::move(why), {}});
      continue;
    }
    sets_.emplace(position, Drawable{std::move(set), row});
    if (parallel_ && warmed_) work_.push_back(position);
  }
}

// After the first chart, drawn by the run itself with the fonts it loads:
// the workers, forked with those fonts in hand; the run's own picture memory
// is given back. No worker to be had: one job from here on.
void ExportRun::start_workers() {
  v_.screen_.release_export_image();
  // A file read to its end with the first chart needs no more workers than
  // it has charts left.
  const int wanted = read_all_ ? std::min(workers_, static_cast<int>(work_.size())) : workers_;
  for (int k = 0; k < wanted; ++k) {
    if (!pool_.add()) break;
  }
  if (pool_.size() == 0) go_serial();
}

void ExportRun::schedule() {
  while (parallel_ && !work_.empty()) {
    const int position = work_.front();
    const Drawable& d = sets_.at(position);
    const long row = d.row != nullptr ? static_cast<long>(d.row - v_.rows_.data()) : -1;
    if (!pool_.give(position, pack_task(position, row, d.set))) break;
    work_.pop_front();
  }
}

// A worker that ended before its chart was done is said once with the
// chart; its files are removed and the chart goes back to be drawn again,
// by a worker started in its place or, with none left, by the run.
void ExportRun::worker_lost(const WorkerPool::Event& e) {
  if (e.tag < 0) {
    // It had no chart: only its place is taken.
    if (!pool_.add() && pool_.size() == 0) go_serial();
    return;
  }
  remove_temporaries_of(v_.export_dir_, e.pid);
  if (WIFSIGNALED(e.status)) {
    complain(message("the worker drawing chart %d ended with signal %d (%s); the chart is drawn again", e.tag,
                     WTERMSIG(e.status), strsignal(WTERMSIG(e.status))));
  } else {
    complain(message("the worker drawing chart %d ended with status %d; the chart is drawn again", e.tag,
                     WIFEXITED(e.status) ? WEXITSTATUS(e.status) : -1));
  }
  work_.push_front(e.tag);
  if (!pool_.add() && pool_.size() == 0) go_serial();
}

void ExportRun::collect(int timeout_ms) {
  std::vector<WorkerPool::Event> events = pool_.wait(timeout_ms);
  // The charts handed over are the run's to remove, should it be
  // interrupted now.
  for (WorkerPool::Event& e : events) {
    if (e.done) results_.insert_or_assign(e.tag, take_over(e.result));
  }
  check_interruption();
  for (WorkerPool::Event& e : events) {
    if (!e.done) worker_lost(e);
  }
}

// Ends the workers (their files removed) and goes on with one job, drawing
// every chart not committed again; the messages of the data sets not drawn
// stay for their turn.
void ExportRun::go_serial() {
  std::vector<pid_t> ended;
  pool_.stop(true, &ended);
  for (const pid_t pid : ended) remove_temporaries_of(v_.export_dir_, pid);
  parallel_ = false;
  work_.clear();
  std::erase_if(results_, [](const auto& r) { return r.second.not_drawn.empty(); });
}

void ExportRun::interrupted(int sig) {
  go_serial();
  results_.clear();
  InterruptGuard::raise_again(sig);
}

Viewer::Exported ExportRun::draw_here(int position) {
  const Drawable& d = sets_.at(position);
  return v_.export_one(v_.screen_, 0, position, d.set, d.row);
}

// Commits one chart; false, with the message given, when its files cannot
// be written. A chart whose files cannot be written while others are being
// written may have failed for want of the room their temporary files take:
// the export then goes on with one job from that chart on, drawing it
// again, so that a full disk stops it at the chart where one job would.
bool ExportRun::commit(int position, Viewer::Exported& done) {
  // An interrupted chart is no failure of its own.
  if (const int sig = interruption(); sig != 0) {
    done.files.discard();
    interrupted(sig);
  }
  if (!done.not_drawn.empty()) {
    ++v_.undrawn_;
    complain(done.not_drawn);
    return true;
  }
  if (done.files.commit()) return true;
  if (parallel_) {
    go_serial();
    done = draw_here(position);
    if (done.files.commit()) return true;
  }
  if (const int sig = interruption(); sig != 0) {
    done.files.discard();
    interrupted(sig);
  }
  complain(message("%s", done.files.error().c_str()));
  return false;
}

// Commits in order what is ready; with one job, or for the first chart,
// the run draws and writes it first. A status when the export ends.
std::optional<int> ExportRun::commit_ready() {
  for (;;) {
    const int position = committed_ + 1;
    Viewer::Exported done;
    if (auto ready = results_.find(position); ready != results_.end()) {
      done = std::move(ready->second);
      results_.erase(ready);
    } else if ((!parallel_ || !warmed_) && sets_.count(position) > 0) {
      done = draw_here(position);
      if (!warmed_ && parallel_) {
        warmed_ = true;
        for (const auto& [later, unused] : sets_) {
          if (later > position) work_.push_back(later);
        }
        start_workers();
      }
    } else {
      break;
    }
    if (!commit(position, done)) {
      go_serial();
      return kStatusFailed;
    }
    sets_.erase(position);
    ++committed_;
  }
  if (read_all_ && committed_ == v_.position_) {
    pool_.stop(false);
    return v_.finish();
  }
  return std::nullopt;
}

int ExportRun::run() {
  for (;;) {
    check_interruption();
    read_ahead();
    schedule();
    if (const std::optional<int> status = commit_ready()) return *status;
    schedule();
    // A signal's handler cannot wake the wait: it is looked at every 50 ms.
    if (pool_.any_busy()) collect(50);
  }
}

// A worker's pipe that closes while a task is handed to it must fail the
// write, not end the run: SIGPIPE is ignored for as long as the export runs.
int Viewer::run_export(PlotReader& reader) {
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old);
  ExportRun run(*this, reader);
  const int status = run.run();
  sigaction(SIGPIPE, &old, nullptr);
  return status;
}

}  // namespace zolva
