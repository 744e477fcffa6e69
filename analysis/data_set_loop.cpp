#include "analysis/data_set_loop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <tuple>
#include <optional>
#include <vector>

#include "analysis/errors.h"
#include "analysis/input.h"
#include "analysis/parallel.h"
#include "analysis/results.h"
#include "analysis/results_table.h"

namespace velmora {

namespace {

// One data set's part of the run after it was read: sorted, echoed,
// analysed (with the censored fit of the table when `request` is given)
// and its results written to `out`.
// The rows of a data set with inspection intervals as the likelihood takes
// them, equal rows as one entry with their counts summed: inspection data
// repeat a few intervals over and over, and each pass of the fit costs one
// term per entry.
std::vector<estimation::LifeEntry> interval_entries(const InputDataSet& set) {
  using estimation::EntryKind;
  std::vector<estimation::LifeEntry> entries;
  entries.reserve(set.intervals.size());
  for (const IntervalRow& r : set.intervals) {
    const EntryKind kind = r.lower == r.upper ? EntryKind::failure
                           : std::isinf(r.upper) ? EntryKind::suspension
                           : r.lower == 0.0      ? EntryKind::left
                                                 : EntryKind::interval;
    entries.push_back({.time = r.lower, .count = r.count, .kind = kind, .upper = r.upper});
  }
  const auto key = [](const estimation::LifeEntry& e) { return std::tuple(e.kind, e.time, e.upper); };
  std::stable_sort(entries.begin(), entries.end(), [&](const auto& x, const auto& y) { return key(x) < key(y); });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (kept > 0 && key(entries[kept - 1]) == key(entries[i])) {
      entries[kept - 1].count += entries[i].count;
    } else {
      entries[kept++] = entries[i];
    }
  }
  entries.resize(kept);
  return entries;
}

// A data set with inspection intervals: its title, the line that the table
// fits it, and the plot block of that fit (computed for it also without a
// table) with the nonparametric estimate's points.
estimation::DataSetAnalysis analyse_intervals(Output& out, const InputDataSet& set,
                                              const estimation::FitRequest* request) {
  echo_data_set(out, set);
  const std::vector<estimation::LifeEntry> entries = interval_entries(set);
  static const estimation::FitRequest kPlotOnly;
  estimation::CensoredFit fit =
      estimation::interval_censored_fit(entries, set.data.model, request != nullptr ? *request : kPlotOnly);
  const std::vector<estimation::TurnbullPoint> points =
      fit.bounds.fit_beta ? estimation::turnbull(entries) : std::vector<estimation::TurnbullPoint>();
  write_interval_results(out, set, fit, points);
  estimation::DataSetAnalysis analysis{.outcome = estimation::NotAnalysed{estimation::DataSetProblem::interval_censored},
                                       .fit = std::nullopt};
  if (request != nullptr) analysis.fit = std::move(fit);
  return analysis;
}

estimation::DataSetAnalysis analyse_and_write(Output& out, InputDataSet& set, const estimation::FitRequest* request) {
  if (!set.intervals.empty()) return analyse_intervals(out, set, request);
  sort_entries(set.data);
  echo_data_set(out, set);
  estimation::DataSetAnalysis analysis = estimation::analyse(set.data, request);
  write_results(out, set, analysis.outcome);
  return analysis;
}

// The run's files written behind on the pipeline's workers while it runs
// (OutFile::write_behind): the run's thread only copies the data sets'
// bytes into the files' buffers. Each file is back to writing on this
// thread, every buffer handed over written, before the pipeline's workers
// stop: after a failure quietly, for the roll-back.
class WriteBehind {
 public:
  WriteBehind(Run& run, DataSetPipeline& pipeline) : files_{&run.report_file(), &run.plot_file(), &run.table_file(), &run.bands_file()} {
    if (!pipeline.has_workers()) return;
    for (OutFile* f : files_) f->write_behind([&pipeline](std::function<void()> task) { pipeline.post(std::move(task)); });
  }
  ~WriteBehind() {
    for (OutFile* f : files_) f->end_write_behind(/*quietly=*/true);
  }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // At the end of the input: a write that failed is fatal here.
  void finish() {
    for (OutFile* f : files_) f->end_write_behind(/*quietly=*/false);
  }

 private:
  std::array<OutFile*, 4> files_;
};

}  // namespace

DataSetLoop::DataSetLoop(Run& run, const TableOptions& table_options, unsigned jobs)
    : run_(run),
      table_options_(table_options),
      fit_request_(fit_request(table_options)),
      table_layout_(table_layout(table_options)),
      jobs_(jobs) {}

void DataSetLoop::run() {
  if (jobs_ > 1) {
    run_in_parallel();
  } else {
    run_in_turn();
  }
}

void DataSetLoop::run_in_turn() {
  for (;;) {
    interruption::check();
    std::optional<InputDataSet> set(std::in_place);
    if (!run_.input().next(*set)) set.reset();
    if (!set) break;
    const estimation::DataSetAnalysis analysis = analyse_and_write(run_, *set, table_request());
    write_table_row(*set, analysis);
    run_.data_set_done();
  }
}

void DataSetLoop::run_in_parallel() {
  const estimation::FitRequest* request = table_request();
  // The reader only finds where each data set ends; the workers convert
  // the numbers.
  run_.input().defer_values();
  DataSetPipeline pipeline(
      jobs_, [this](InputDataSet& set) { return run_.input().next(set); },
      [this, request, screen = run_.has_screen()](InputDataSet& set, std::size_t number, RecordedOutput& out) {
        out.set_screen(screen);
        convert_pending_values(set, set.input_file);
        const estimation::DataSetAnalysis analysis = analyse_and_write(out, set, request);
        if (request != nullptr) out.table_row = table_row(number, set, analysis, table_options_, table_layout_);
        if (table_options_.bands) out.bands_rows = bands_rows(number, set, analysis);
      },
      [this](const RecordedOutput& out) {
        interruption::check();
        if (!out.table_row.empty() && ++table_rows_ == 1) run_.table_file().write(table_header(table_options_));
        if (!out.bands_rows.empty() && !bands_started_) start_bands();
        out.replay(run_);
        run_.data_set_done();
      });
  WriteBehind behind(run_, pipeline);
  pipeline.run();
  behind.finish();
}

const estimation::FitRequest* DataSetLoop::table_request() const {
  return run_.table_file().is_open() ? &fit_request_ : nullptr;
}

void DataSetLoop::write_table_row(const InputDataSet& set, const estimation::DataSetAnalysis& analysis) {
  OutFile& table = run_.table_file();
  if (!table.is_open()) return;
  interruption::check();
  if (++table_rows_ == 1) table.write(table_header(table_options_));
  table.write(table_row(table_rows_, set, analysis, table_options_, table_layout_));
  if (!run_.bands_file().is_open()) return;
  const std::string rows = bands_rows(table_rows_, set, analysis);
  if (rows.empty()) return;
  if (!bands_started_) start_bands();
  run_.bands_file().write(rows);
}

void DataSetLoop::start_bands() {
  bands_started_ = true;
  run_.bands_file().write(bands_header());
}

}  // namespace velmora
