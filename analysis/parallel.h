// The data-set loop on several cores. A data set's analysis depends on
// nothing but its own entries, so its echo, results and table row can be
// formatted apart from the run, into buffers of its own, while the run reads
// the next data sets; the run then writes each data set's bytes in input
// order, exactly as the plain loop would have written them.
//
//   reader thread      read data set k, hand it to a worker
//   workers            sort, echo, analyse, format into a RecordedOutput
//   the run's thread   data sets in input order: report, screen, plot data
//                      file, table row, then the data set is done
//   workers, again     the files' full buffers, posted by the run's thread
//                      (OutFile::write_behind), before any batch
//
// The workers never touch the screen, a pipe or a FIFO and have the run's
// signals blocked; the run's thread writes those, as in the plain loop, and
// takes the signals, so a write blocked on a FIFO ends at once. A regular
// file's buffer that a worker writes at its offset cannot block for long.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/input.h"
#include "analysis/run.h"

namespace velmora {

// Everything the echo and the result writers of one data set hand over, as
// bytes: the report file's lines (CR LF included), the screen's records and
// titles in their order, the plot data file's lines, and the table row.
class RecordedOutput final : public Output {
 public:
  // The buffers that the data sets of one batch, formatted one after
  // another, share: each data set's bytes are a stretch of them, so a batch
  // holds about the bytes it formatted however its data sets vary.
  struct Buffers {
    std::string report;
    std::string plot;
    std::string screen;
    std::string screen_bytes;
    format::Records scratch;
    void clear();
    std::size_t capacity() const;
  };

  // Into buffers of its own.
  RecordedOutput();
  // Into `shared`, after what earlier data sets put there; `shared` must
  // outlive it.
  explicit RecordedOutput(Buffers& shared);
  RecordedOutput(const RecordedOutput&) = delete;
  RecordedOutput& operator=(const RecordedOutput&) = delete;

  void report_block(const format::Layout& layout, std::span<const format::Value> values) override;
  void report_only(const format::Layout& layout, std::span<const format::Value> values) override;
  void screen_block(const format::Layout& layout, std::span<const format::Value> values) override;
  void plot_block(const format::Layout& layout, std::span<const format::Value> values) override;
  void report_reals(const format::Layout& layout, std::span<const float> values) override;
  void plot_reals(const format::Layout& layout, std::span<const float> values) override;
  void report_line(std::string_view record) override;
  void screen_record(std::string_view record) override;
  void screen_title(std::string_view title) override;

  // The data set's table row (CR LF included), empty without a table.
  std::string table_row;
  std::string bands_rows;  // of the bands file, when the run has one

  // For a run without a screen (--quiet): the screen's records are not
  // kept, and replay writes the files alone.
  void set_screen(bool shown) { screen_shown_ = shown; }

  // Writes everything to the run, in the order the plain loop writes it
  // to each destination.
  void replay(Run& run) const;

  // Empties it for the next data set, which begins where the shared
  // buffers end (buffers of its own are emptied, kept unless they grew
  // large, so that a reused one allocates nothing).
  void clear();
  // The data set's bytes end here: a later data set may add to the shared
  // buffers.
  void close();

  // The screen's line at the start of a data set in the loop: the title
  // screen or the data set before wrote a record, nothing else is pending.
  // The screen bytes are laid out from there; a screen found elsewhere gets
  // the records one by one.
  static constexpr ScreenLine kScreenAtStart{/*open=*/true, /*no_line_break=*/false, /*break_written=*/false};

  // The bytes held (of shared buffers, none), for the bound on the
  // buffers a reused batch keeps.
  std::size_t capacity() const;

 private:
  struct ScreenItem {
    bool title;       // a coloured title, else a screen record
    std::size_t end;  // where its text ends in the screen buffer
  };
  // Where this data set's bytes lie in each buffer.
  struct Stretch {
    std::size_t begin = 0;
    std::size_t end = std::string::npos;  // open: to the buffer's end
    std::string_view of(const std::string& buffer) const {
      return std::string_view(buffer).substr(begin, std::min(end, buffer.size()) - begin);
    }
  };
  void to_report(const format::Records& records, bool to_screen);
  void to_screen(std::string_view text, bool title);

  std::unique_ptr<Buffers> own_;
  Buffers& bytes_;
  Stretch report_, plot_, screen_, screen_bytes_;
  std::vector<ScreenItem> screen_items_;
  ScreenLine screen_end_ = kScreenAtStart;  // where the screen bytes leave the screen's line
  bool screen_shown_ = true;
};

// The threads of one run's data-set loop. `read` runs on a reader thread
// and reads the data sets in input order, each into a set whose buffers it
// reuses (false at the end of the input);
// `work` runs on a worker and fills the data set's RecordedOutput; `write`
// runs on the run's thread for each data set in input order. A failure of
// `read` or `work` is raised on the run's thread at its data set's turn,
// after every data set before it was written.
//
// The data sets read ahead and their output wait in a window whose bound is
// in bytes, whatever the number of jobs. A worker that cannot be started is
// done without (with none, the run's thread formats); a reader thread that
// cannot be started ends the construction with its std::system_error, the
// workers stopped and joined first.
class DataSetPipeline {
 public:
  using Read = std::function<bool(InputDataSet& set)>;
  using Work = std::function<void(InputDataSet& set, std::size_t number, RecordedOutput& out)>;
  using Write = std::function<void(const RecordedOutput& out)>;
  // Starts one of the pipeline's threads (the workers, then the reader);
  // a test gives one that fails.
  using StartThread = std::function<std::thread(std::function<void()> body)>;

  DataSetPipeline(unsigned jobs, Read read, Work work, Write write, StartThread start = {});
  ~DataSetPipeline();
  DataSetPipeline(const DataSetPipeline&) = delete;
  DataSetPipeline& operator=(const DataSetPipeline&) = delete;

  // Writes every data set of the input, in input order.
  void run();

  // Whether workers run (none could be started: the run's thread formats).
  bool has_workers() const;
  // Runs `task` on a worker, before any batch waiting: the files' writes
  // that the run's thread hands over (OutFile::write_behind). Only while
  // has_workers(); every task posted runs before the pipeline ends.
  void post(std::function<void()> task);

 private:
  struct Batch;
  class Shared;
  std::unique_ptr<Shared> shared_;
  Write write_;
};

}  // namespace velmora
