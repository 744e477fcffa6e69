// One data set's whole analysis, as the run driver does it after reading:
// the sort, estimation::analyse (rank pass, weibullfit with the offset
// search, statistics, plot points, outlier and log-normal checks,
// maxlikelihood), then the writers of the reports and the plot data file block. The report, the plot
// data file and the screen go to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <random>
#include <variant>
#include <vector>

#include "analysis/input.h"
#include "analysis/estimation/analyse.h"
#include "analysis/results.h"
#include "analysis/run.h"

namespace {

struct DataSet {
  std::vector<float> times;  // file order, negative = suspended
};

// A Weibull sample with shape 1.8, characteristic life 1000 and offset 150;
// censored data sets have every fourth entry suspended at a random share of
// its life.
DataSet make_data_set(int n, bool censored) {
  std::mt19937_64 random(static_cast<std::uint64_t>(n) * 2 + (censored ? 1 : 0));
  const auto uniform = [&] { return (static_cast<double>(random() >> 11) + 0.5) * 0x1.0p-53; };
  DataSet d;
  for (int i = 0; i < n; ++i) {
    const double life = 150.0 + 1000.0 * std::pow(-std::log(uniform()), 1.0 / 1.8);
    const bool suspended = censored && i >= 3 && i % 4 == 0;
    d.times.push_back(static_cast<float>(suspended ? -(life * (0.2 + 0.8 * uniform())) : life));
  }
  return d;
}

class Analysis {
 public:
  Analysis() : null_(::open("/dev/null", O_WRONLY)), run_(std::make_unique<velmora::Run>(null_, velmora::BoxCharset::utf8)) {
    run_->report_file().attach(::dup(null_), "/dev/null", /*created=*/false);
    run_->plot_file().attach(::dup(null_), "/dev/null", /*created=*/false);
  }
  ~Analysis() {
    run_.reset();
    ::close(null_);
  }

  void analyse(const DataSet& d) {
    velmora::InputDataSet set;
    set.data.n = static_cast<std::int32_t>(d.times.size());
    set.data.model = 3;
    set.data.times = d.times;
    set.data.counts.assign(d.times.size(), 1.0f);
    set.title.fill(' ');
    // The run driver's sequence after reading and echoing a data set.
    velmora::sort_entries(set.data);
    const estimation::Outcome outcome = estimation::analyse(set.data);
    velmora::write_results(*run_, set, outcome);
    analysed_ = std::holds_alternative<estimation::Analysis>(outcome);
  }
  bool analysed() const { return analysed_; }

 private:
  int null_;
  std::unique_ptr<velmora::Run> run_;
  bool analysed_ = false;
};

void BM_DataSetAnalysis(benchmark::State& state, bool censored) {
  const int n = static_cast<int>(state.range(0));
  const DataSet d = make_data_set(n, censored);
  Analysis analysis;
  for (auto _ : state) analysis.analyse(d);
  if (!analysis.analysed()) state.SkipWithError("data set not analysed");
  state.SetComplexityN(n);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

void complete(benchmark::State& state) { BM_DataSetAnalysis(state, false); }
void censored(benchmark::State& state) { BM_DataSetAnalysis(state, true); }

BENCHMARK(complete)->Name("BM_DataSetAnalysis/complete")->Arg(10)->Arg(100)->Arg(1000)->Arg(2500)->Complexity(benchmark::oN);
BENCHMARK(censored)->Name("BM_DataSetAnalysis/censored")->Arg(10)->Arg(100)->Arg(1000)->Arg(2500)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
