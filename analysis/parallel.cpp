#include "analysis/parallel.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>

#include "analysis/errors.h"

namespace velmora {

void RecordedOutput::Buffers::clear() {
  // A buffer much larger than a batch's usual share goes: memory stays
  // bounded by what is in flight, not by the largest batch seen.
  constexpr std::size_t kKeep = 1024 * 1024;
  for (std::string* s : {&report, &plot, &screen, &screen_bytes}) {
    if (s->capacity() > kKeep) {
      std::string().swap(*s);
    } else {
      s->clear();
    }
  }
}

std::size_t RecordedOutput::Buffers::capacity() const {
  return report.capacity() + plot.capacity() + screen.capacity() + screen_bytes.capacity();
}

RecordedOutput::RecordedOutput() : own_(std::make_unique<Buffers>()), bytes_(*own_) {}

RecordedOutput::RecordedOutput(Buffers& shared) : bytes_(shared) { clear(); }

void RecordedOutput::to_report(const format::Records& records, bool to_screen_too) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    bytes_.report.append(records[i]);
    bytes_.report.append("\r\n");
    if (to_screen_too) to_screen(records[i], /*title=*/false);
  }
}

void RecordedOutput::to_screen(std::string_view text, bool title) {
  if (!screen_shown_) return;
  bytes_.screen.append(text);
  screen_items_.push_back(ScreenItem{title, bytes_.screen.size()});
  if (title) {
    render_title(screen_end_, text, bytes_.screen_bytes);
  } else {
    render_record(screen_end_, text, /*keep_line=*/false, bytes_.screen_bytes);
  }
}

void RecordedOutput::report_block(const format::Layout& layout, std::span<const format::Value> values) {
  format::Records& scratch = bytes_.scratch;
  scratch.clear();
  format::write(layout, values, scratch);
  to_report(scratch, /*to_screen_too=*/true);
}

void RecordedOutput::report_only(const format::Layout& layout, std::span<const format::Value> values) {
  format::Records& scratch = bytes_.scratch;
  scratch.clear();
  format::write(layout, values, scratch);
  to_report(scratch, /*to_screen_too=*/false);
}

void RecordedOutput::screen_block(const format::Layout& layout, std::span<const format::Value> values) {
  format::Records& scratch = bytes_.scratch;
  scratch.clear();
  format::write(layout, values, scratch);
  for (std::size_t i = 0; i < scratch.size(); ++i) to_screen(scratch[i], /*title=*/false);
}

void RecordedOutput::plot_block(const format::Layout& layout, std::span<const format::Value> values) {
  format::Records& scratch = bytes_.scratch;
  scratch.clear();
  format::write(layout, values, scratch);
  for (std::size_t i = 0; i < scratch.size(); ++i) {
    bytes_.plot.append(scratch[i]);
    bytes_.plot.append("\r\n");
  }
}

void RecordedOutput::report_reals(const format::Layout& layout, std::span<const float> values) {
  format::Records& scratch = bytes_.scratch;
  scratch.clear();
  format::write_reals(layout, values, scratch);
  to_report(scratch, /*to_screen_too=*/false);
}

void RecordedOutput::plot_reals(const format::Layout& layout, std::span<const float> values) {
  format::Records& scratch = bytes_.scratch;
  scratch.clear();
  format::write_reals(layout, values, scratch);
  for (std::size_t i = 0; i < scratch.size(); ++i) {
    bytes_.plot.append(scratch[i]);
    bytes_.plot.append("\r\n");
  }
}

void RecordedOutput::report_line(std::string_view record) {
  bytes_.report.append(record);
  bytes_.report.append("\r\n");
}

void RecordedOutput::screen_record(std::string_view record) { to_screen(record, /*title=*/false); }

void RecordedOutput::screen_title(std::string_view title) { to_screen(title, /*title=*/true); }

void RecordedOutput::clear() {
  if (own_) own_->clear();
  report_ = Stretch{bytes_.report.size()};
  plot_ = Stretch{bytes_.plot.size()};
  screen_ = Stretch{bytes_.screen.size()};
  screen_bytes_ = Stretch{bytes_.screen_bytes.size()};
  for (std::string* s : {&table_row, &bands_rows}) {
    if (s->capacity() > 64 * 1024) {
      std::string().swap(*s);
    } else {
      s->clear();
    }
  }
  if (screen_items_.capacity() > 4096) {
    std::vector<ScreenItem>().swap(screen_items_);
  } else {
    screen_items_.clear();
  }
  screen_end_ = kScreenAtStart;
}

void RecordedOutput::close() {
  report_.end = bytes_.report.size();
  plot_.end = bytes_.plot.size();
  screen_.end = bytes_.screen.size();
  screen_bytes_.end = bytes_.screen_bytes.size();
}

std::size_t RecordedOutput::capacity() const {
  return (own_ ? own_->capacity() : 0) + table_row.capacity() + bands_rows.capacity() +
         screen_items_.capacity() * sizeof(ScreenItem);
}

void RecordedOutput::replay(Run& run) const {
  interruption::check();
  const std::string_view report = report_.of(bytes_.report);
  const std::string_view plot = plot_.of(bytes_.plot);
  if (!report.empty()) run.report_file().write(report);
  if (screen_shown_ && !run.console().rendered(screen_bytes_.of(bytes_.screen_bytes), kScreenAtStart, screen_end_)) {
    const std::string_view screen = screen_.of(bytes_.screen);
    std::size_t begin = 0;
    for (const ScreenItem& item : screen_items_) {
      const std::size_t end = item.end - screen_.begin;
      const std::string_view text = screen.substr(begin, end - begin);
      begin = end;
      if (item.title) {
        run.screen_title(text);
      } else {
        run.screen_record(text);
      }
    }
  }
  if (!plot.empty()) run.plot_file().write(plot);
  if (!table_row.empty()) run.table_file().write(table_row);
  if (!bands_rows.empty()) run.bands_file().write(bands_rows);
}


namespace {

// The reader hands the data sets over in batches, so that the threads meet
// once for many small data sets: a batch closes at kBatchSets data sets,
// kBatchEntries entries or the output of kBatchBytes counted ahead (see
// kFirstOutputGuess), whichever comes first.
constexpr std::size_t kBatchSets = 32;
constexpr std::size_t kBatchEntries = 8192;

// Batches in flight per worker: enough that a worker finds the next one
// waiting while the run writes.
constexpr std::size_t kWindowPerJob = 8;

// The bytes of the batches in flight (their data sets and their output), at
// most, whatever the number of jobs: the reader stops at kWindowBytes and
// reads on once they are down to kWindowLowBytes. A batch larger than the
// whole window (one very large data set) still goes, alone.
constexpr std::size_t kWindowBytes = 16 * 1024 * 1024;
constexpr std::size_t kWindowLowBytes = kWindowBytes / 3 * 2;
constexpr std::size_t kBatchBytes = 1024 * 1024;

// The output of a data set not yet formatted is counted ahead as what each
// data set of the batch formatted last gave, and as this much for the first
// batch (more than most data sets give: one of some 50 entries gives about
// 7 KB), which is alone in the window until it is formatted.
constexpr std::size_t kFirstOutputGuess = 64 * 1024;

// The buffers a written batch keeps for its next use, at most: a usual
// batch (32 data sets of some 7 KB of output each) keeps all of them; one
// whose buffers grew larger (large data sets) gives them up, so that memory
// stays bounded by what is in flight.
constexpr std::size_t kBatchKeep = 1024 * 1024;

// How often a thread waiting for another looks at the interruption record:
// the signal handler cannot wake a thread waiting on a condition.
constexpr auto kInterruptionPoll = std::chrono::milliseconds(10);

// The run's signals, blocked in the workers.
sigset_t run_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&set, s);
  return set;
}

}  // namespace

// Consecutive data sets of the input, formatted by one worker. The batch
// that ends the input holds the reading's failure, if any, after its data
// sets.
struct DataSetPipeline::Batch {
  std::vector<InputDataSet> sets;  // the first `size` of them; the others wait to be read into
  std::size_t size = 0;
  std::size_t first_number = 0;  // the first data set's number, from 1
  std::deque<RecordedOutput> out;  // (a deque: a RecordedOutput does not move)
  RecordedOutput::Buffers bytes;   // the outputs' bytes, one data set after another
  std::exception_ptr error;  // a worker's failure, at data set `error_at`
  std::size_t error_at = 0;
  bool last = false;                // the input ends after this batch
  std::exception_ptr read_error;    // why the reading ended, when it failed
  bool done = false;                // formatted; guarded by Shared::mutex_
  std::size_t counted = 0;          // its bytes in the window; guarded by Shared::mutex_

  // The bytes its data sets hold.
  std::size_t input_bytes() const {
    std::size_t held = sets.capacity() * sizeof(InputDataSet);
    for (const InputDataSet& s : sets) {
      held += (s.data.times.capacity() + s.data.counts.capacity()) * sizeof(float) +
              s.data.exact_times.capacity() * sizeof(double) + s.pending.text.capacity();
    }
    return held;
  }
  // The bytes its output holds.
  std::size_t output_bytes() const {
    std::size_t held = 0;
    for (const RecordedOutput& o : out) held += o.capacity() + sizeof(RecordedOutput);
    return held + bytes.capacity();
  }

  // Ready for the data sets after `number`: the data sets and the outputs
  // stay, to be read and formatted into again, unless their buffers hold
  // more than kBatchKeep bytes.
  void reuse(std::size_t number) {
    size = 0;
    first_number = number + 1;
    if (input_bytes() + output_bytes() > kBatchKeep) {
      out.clear();
      sets.clear();
    }
    bytes.clear();
    error = nullptr;
    error_at = 0;
    last = false;
    read_error = nullptr;
    done = false;
    counted = 0;
  }
};

// The threads of a pipeline and what they share. A reader thread reads the
// data sets and hands them over; the workers format them; the run's thread
// writes them in input order, so reading and writing overlap. The run's
// thread, which takes the run's signals as in the plain loop, is the one
// that may block in a write (a FIFO nobody reads) and is woken from it at
// once by the signal itself. Reading has no effect on any output, so the
// reader may be woken late: the run's thread sends it the same signal once
// it has met an interruption (the handler only records it).
class DataSetPipeline::Shared {
 public:
  Shared(unsigned jobs, Read read, Work work, StartThread start)
      : read_(std::move(read)), work_(std::move(work)), start_(std::move(start)), jobs_(jobs),
        window_(kWindowPerJob * jobs), low_water_(window_ - (window_ + 2) / 3), writer_(pthread_self()) {
    {
      // The first worker now, so that the run's thread knows whether it
      // formats itself; the others as the batches need them.
      const std::lock_guard lock(mutex_);
      workers_.reserve(jobs_);  // a started thread is never dropped for want of room
      if (jobs_ > 0) start_worker();
    }
    formats_itself_ = workers_.empty();
    try {
      reader_ = start_([this] {
        ::pthread_setname_np(::pthread_self(), "velmora-read");
        read_ahead();
      });
    } catch (const std::system_error&) {
      // No reader, no run: the workers stop first, as no destructor will
      // stop them.
      stop_workers();
      throw;
    }
  }

  ~Shared() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    room_.notify_all();
    // The reader stops after the data set it is reading; a read that waits
    // for input (a FIFO) ends at once only after an interruption.
    for (;;) {
      if (const int signal = interruption::signal_number; signal != 0) ::pthread_kill(reader_.native_handle(), signal);
      std::unique_lock lock(mutex_);
      if (formatted_.wait_for(lock, kInterruptionPoll, [this] { return reader_done_; })) break;
    }
    reader_.join();
    for (std::thread& t : workers_) t.join();
  }

  bool has_workers() const { return !formats_itself_; }

  void post(std::function<void()> task) {
    bool wake = false;
    {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      // A worker that is busy takes the task when it next looks for work,
      // before any batch: waking an idle one costs this thread a system
      // call, which it spares while any worker is at work.
      wake = idle_ == workers_.size();
    }
    if (wake) work_ready_.notify_one();
  }

  // A batch written: the reader takes it back for the data sets to come,
  // off the run's thread, which would otherwise spend a good part of its
  // time in free().
  void discard(std::unique_ptr<Batch> batch) {
    const std::lock_guard lock(mutex_);
    written_.push_back(std::move(batch));
  }

  // On the run's thread: the oldest batch once it is formatted.
  std::unique_ptr<Batch> next() {
    std::unique_ptr<Batch> batch;
    bool wake_reader = false;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        interruption::check();
        if (!in_flight_.empty() && (in_flight_.front()->done || formats_itself_)) break;
        formatted_.wait_for(lock, kInterruptionPoll);
      }
      batch = std::move(in_flight_.front());
      in_flight_.pop_front();
      bytes_in_flight_ -= batch->counted;
      wake_reader = window_drained();
    }
    if (wake_reader) room_.notify_one();
    if (formats_itself_) format(*batch);
    return batch;
  }

 private:
  // Starts a worker when a batch waits and every worker started is busy, up
  // to the jobs asked for: the workers are as many as the window keeps
  // busy, and each one's stack (the analysis keeps its arrays there) counts
  // only when it is needed. Called by the constructor and by the reader
  // alone, with mutex_ held. The workers inherit the signal mask of the
  // thread that starts them; it is the run's signals blocked.
  void start_worker_if_needed() {
    if (todo_.size() > idle_ && workers_.size() < jobs_) start_worker();
  }
  void start_worker() {
    const sigset_t blocked = run_signals();
    sigset_t former;
    ::pthread_sigmask(SIG_BLOCK, &blocked, &former);
    try {
      workers_.push_back(start_([this] {
        // Named for a profile and for the bench, which times each kind.
        ::pthread_setname_np(::pthread_self(), "velmora-work");
        serve();
      }));
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the ones started do the work, and
      // with none the run's thread formats each batch itself.
      jobs_ = workers_.size();
    }
    ::pthread_sigmask(SIG_SETMASK, &former, nullptr);
  }

  void stop_workers() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  // The window is full: the reader waits. Until a batch is formatted, the
  // output of one is not known, and one batch is the window.
  bool window_full() const {
    return !in_flight_.empty() &&
           (!measured_ || in_flight_.size() >= window_ || bytes_in_flight_ >= kWindowBytes);
  }
  // A full window is down to where the reader reads on in one go, instead of
  // waking for every batch.
  bool window_drained() const {
    return in_flight_.empty() ||
           (measured_ && in_flight_.size() <= low_water_ && bytes_in_flight_ <= kWindowLowBytes);
  }

  void format(Batch& batch) {
    for (std::size_t i = 0; i < batch.size; ++i) {
      try {
        RecordedOutput& out = i < batch.out.size() ? batch.out[i] : batch.out.emplace_back(batch.bytes);
        out.clear();
        work_(batch.sets[i], batch.first_number + i, out);
        out.close();
      } catch (...) {
        batch.error = std::current_exception();
        batch.error_at = i;
        return;
      }
    }
  }

  void serve() {
    for (;;) {
      Batch* batch = nullptr;
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        work_ready_.wait(lock, [this] { return stopping_ || !todo_.empty() || !tasks_.empty(); });
        --idle_;
        if (!tasks_.empty()) {
          task = std::move(tasks_.front());
          tasks_.pop_front();
        } else if (stopping_) {
          return;
        } else {
          batch = todo_.front();
          todo_.pop_front();
        }
      }
      if (task) {
        task();
        continue;
      }
      format(*batch);
      const std::size_t output = batch->output_bytes();
      const std::size_t bytes = batch->input_bytes() + output;
      bool oldest = false;
      bool first_measure = false;
      {
        const std::lock_guard lock(mutex_);
        first_measure = !measured_;
        measured_ = true;
        batch->done = true;
        // The window counts what the batch holds now, in place of the guess.
        bytes_in_flight_ += bytes - batch->counted;
        batch->counted = bytes;
        if (batch->size > 0) output_per_set_ = output / batch->size;
        oldest = in_flight_.front().get() == batch;
      }
      // The run's thread waits for the oldest batch only: waking it for
      // another would cost it a switch for nothing.
      if (oldest) formatted_.notify_one();
      if (first_measure) room_.notify_one();
    }
  }

  // Hands a batch over to the workers (and to the run's thread).
  void hand_over(std::unique_ptr<Batch> batch) {
    Batch* handed = batch.get();
    const bool empty = batch->size == 0;
    const std::size_t input = batch->input_bytes();
    {
      const std::lock_guard lock(mutex_);
      if (empty) batch->done = true;
      batch->counted = input + batch->size * output_per_set_;
      bytes_in_flight_ += batch->counted;
      in_flight_.push_back(std::move(batch));
      if (!empty && !formats_itself_) {
        todo_.push_back(handed);
        start_worker_if_needed();
      }
    }
    if (!empty && !formats_itself_) work_ready_.notify_one();
    // The run's thread waits for a worker's batch to be done; for one that
    // is done already, or that it formats itself, it waits for this.
    if (empty || formats_itself_) formatted_.notify_one();
  }

  // The reader thread: batches of data sets in input order while the window
  // has room, the last one marked as the end of the input and holding the
  // failure that ended the reading, if one did.
  void read_ahead() {
    std::size_t number = 0;
    std::vector<std::unique_ptr<Batch>> spare;  // written batches, to be filled again
    auto next_batch = [&] {
      if (spare.empty()) {
        auto fresh = std::make_unique<Batch>();
        fresh->first_number = number + 1;
        return fresh;
      }
      std::unique_ptr<Batch> reused = std::move(spare.back());
      spare.pop_back();
      reused->reuse(number);
      return reused;
    };
    std::unique_ptr<Batch> batch = next_batch();
    std::size_t entries = 0;
    std::size_t per_set = 0;  // the output of a data set, as counted ahead
    try {
      for (;;) {
        {
          std::unique_lock lock(mutex_);
          // A signal may come to this thread while the run's thread is
          // blocked in a write that keeps the window full: the reader then
          // stops, and wakes that thread with the signal on its way out.
          if (window_full()) {
            while (!stopping_ && !window_drained() && !interruption::pending()) room_.wait_for(lock, kInterruptionPoll);
          }
          if (stopping_ || interruption::pending()) break;
          per_set = output_per_set_;
          for (std::unique_ptr<Batch>& b : written_) spare.push_back(std::move(b));
          written_.clear();
        }
        if (batch->size == batch->sets.size()) batch->sets.emplace_back();
        InputDataSet& set = batch->sets[batch->size];
        if (!read_(set)) break;
        ++batch->size;
        ++number;
        entries += set.entry_count();
        if (batch->size == kBatchSets || entries >= kBatchEntries || batch->size * per_set >= kBatchBytes) {
          hand_over(std::move(batch));
          batch = next_batch();
          entries = 0;
        }
      }
    } catch (...) {
      batch->read_error = std::current_exception();
    }
    batch->last = true;
    hand_over(std::move(batch));
    {
      const std::lock_guard lock(mutex_);
      reader_done_ = true;
    }
    formatted_.notify_all();
    // The run's thread may be blocked in a write that only a signal ends,
    // if the signal came to this thread.
    if (const int signal = interruption::signal_number; signal != 0) ::pthread_kill(writer_, signal);
  }

  Read read_;
  Work work_;
  StartThread start_;
  std::size_t jobs_;       // workers that may be started
  std::size_t window_;     // batches in flight, at most
  std::size_t low_water_;  // in flight when the reader, stopped by a full window, reads on
  pthread_t writer_;  // the run's thread
  std::mutex mutex_;
  std::condition_variable work_ready_;  // for the workers: a batch handed over, or stop
  std::condition_variable formatted_;   // for the run's thread: a batch formatted or handed over
  std::condition_variable room_;        // for the reader: a batch written, or stop
  std::deque<std::unique_ptr<Batch>> in_flight_;  // read, not yet written, in input order
  std::size_t bytes_in_flight_ = 0;               // the sum of their `counted` bytes
  std::size_t output_per_set_ = kFirstOutputGuess;  // output of a data set, as the batch formatted last gave it
  bool measured_ = false;                         // a worker has formatted a batch: output_per_set_ is measured
  std::deque<Batch*> todo_;                       // read, not yet taken by a worker
  std::deque<std::function<void()>> tasks_;       // posted, not yet taken by a worker (before any batch)
  std::size_t idle_ = 0;                          // workers waiting for a batch
  std::vector<std::unique_ptr<Batch>> written_;   // written, for the reader to free
  bool formats_itself_ = false;                   // no worker could be started: the run's thread formats
  bool stopping_ = false;
  bool reader_done_ = false;
  std::thread reader_;
  std::vector<std::thread> workers_;
};

namespace {

std::thread start_thread(std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace

DataSetPipeline::DataSetPipeline(unsigned jobs, Read read, Work work, Write write, StartThread start)
    : shared_(std::make_unique<Shared>(jobs, std::move(read), std::move(work), start ? std::move(start) : start_thread)),
      write_(std::move(write)) {}

DataSetPipeline::~DataSetPipeline() = default;

bool DataSetPipeline::has_workers() const { return shared_->has_workers(); }

void DataSetPipeline::post(std::function<void()> task) { shared_->post(std::move(task)); }

void DataSetPipeline::run() {
  for (;;) {
    std::unique_ptr<Batch> batch = shared_->next();
    for (std::size_t i = 0; i < batch->size; ++i) {
      if (batch->error && i == batch->error_at) std::rethrow_exception(batch->error);
      write_(batch->out[i]);
    }
    if (batch->read_error) std::rethrow_exception(batch->read_error);
    if (batch->last) return;
    shared_->discard(std::move(batch));
  }
}

}  // namespace velmora
