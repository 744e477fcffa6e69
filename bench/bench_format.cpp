// Layout writer (report lines per second) and free-format reader (values
// per second).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "analysis/report_layouts.h"
#include "format/free_reader.h"
#include "format/layout.h"

namespace {

namespace report = velmora::report;

// Every block of one analysed data set's report, with typical values.
void BM_LayoutWriter_ReportBlocks(benchmark::State& state) {
  format::Records records;
  const format::Value estimates[] = {std::int32_t{37}, 2310.47f, 1.5234f, 412.6f};
  const format::Value statistics[] = {2491.3f, 2051.7f, 2466.1f, std::int32_t{28}, std::int32_t{28}, 0.9871f};
  const format::Value spread[] = {1402.9f, 0.5631f};
  const format::Value bound[] = {0.214f};
  const format::Value ml[] = {2288.1f, 1.6012f, 412.6f};
  const format::Value mean_mode[] = {2432.8f, 2097.4f};
  const format::Value bounds[] = {1.1907f, 2.1532f, 1801.4f, 2906.2f};
  std::size_t lines = 0;
  for (auto _ : state) {
    records.clear();
    format::write(report::estimates(), estimates, records);
    format::write(report::statistics(), statistics, records);
    format::write(report::spread(), spread, records);
    format::write(report::line_bound(), bound, records);
    format::write(report::likelihood_heading(), {}, records);
    format::write(report::likelihood_estimates(), ml, records);
    format::write(report::statistics(), mean_mode, records);
    format::write(report::likelihood_bounds(), bounds, records);
    lines += records.size();
    benchmark::DoNotOptimize(records);
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayoutWriter_ReportBlocks);

// The entry listing (10X, 5G13.6) and the plot data file rows (2X, 4 F fields).
void BM_LayoutWriter_Listing(benchmark::State& state) {
  const format::Layout listing = format::Layout::parse("10X, 5G13.6");
  std::mt19937 random(3);
  std::vector<float> values;
  // Enough values that the branch predictor cannot learn their digits, as in a real run.
  for (int i = 0; i < 5000; ++i) values.push_back(static_cast<float>(random() % 2000000) / 100.0f - 5000.0f);
  format::Records records;
  std::size_t lines = 0;
  for (auto _ : state) {
    records.clear();
    format::write_reals(listing, values, records);
    lines += records.size();
    benchmark::DoNotOptimize(records);
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_LayoutWriter_Listing);

void BM_LayoutWriter_PlotRows(benchmark::State& state) {
  std::mt19937 random(4);
  std::vector<float> rows;  // four values a row, written in one call as velmora does
  for (int i = 0; i < 2500; ++i) {
    const float x = static_cast<float>(random() % 1000000) / 10.0f + 1.0f;
    rows.insert(rows.end(), {x, static_cast<float>(i + 1) / 2502.0f, std::log10(x),
                             -8.0f + 10.0f * static_cast<float>(random() % 100000) / 1e5f});
  }
  format::Records records;
  std::size_t lines = 0;
  for (auto _ : state) {
    records.clear();
    format::write_reals(report::plot_row(), rows, records);
    lines += records.size();
    benchmark::DoNotOptimize(records);
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayoutWriter_PlotRows);

// Entry values as a data file holds them: eight to a line, with signs,
// decimals and an exponent now and then.
std::string value_text(int count) {
  std::mt19937 random(5);
  std::string text;
  char buffer[32];
  for (int i = 0; i < count; ++i) {
    const double v = (random() % 4 == 0 ? -1.0 : 1.0) * static_cast<double>(random() % 10000000) / 100.0;
    std::snprintf(buffer, sizeof buffer, i % 50 == 0 ? "%.3E" : "%.6g", v);
    text += buffer;
    text += (i % 8 == 7) ? "\r\n" : " ";
  }
  text += "\r\n";
  return text;
}

void BM_FreeReader_Values(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string text = value_text(count);
  std::vector<float> values(static_cast<std::size_t>(count));
  for (auto _ : state) {
    format::FreeReader reader{std::string_view(text)};
    const format::ReadStop stop = reader.read_reals(values);
    if (!stop.ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FreeReader_Values)->Arg(100)->Arg(2500);

}  // namespace

BENCHMARK_MAIN();
