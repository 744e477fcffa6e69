// The data-set pipeline under faults, driven directly with a reading, a
// formatting and a writing of the test's own: a worker's failure comes at
// its data set's turn, threads that cannot be started end or slow the run
// but never abort it, and the data sets read ahead stay within the window's
// bytes whatever the number of jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/parallel.h"

namespace {

using velmora::DataSetPipeline;
using velmora::InputDataSet;
using velmora::RecordedOutput;

// A reading of `count` data sets of a few entries each.
DataSetPipeline::Read sets_of(std::size_t count, std::atomic<std::size_t>* read = nullptr) {
  return [count, read, n = std::size_t{0}](InputDataSet& set) mutable {
    if (n == count) return false;
    ++n;
    set.data.times.assign(3, static_cast<float>(n));
    set.data.counts.assign(3, 1.0f);
    if (read != nullptr) ++*read;
    return true;
  };
}

// The formatting: the data set's number as its table row.
void numbered(InputDataSet&, std::size_t number, RecordedOutput& out) { out.table_row = std::to_string(number); }

// A thread start that fails at the given calls (from 1: the first worker is
// started first, the reader second, the other workers as they are needed).
DataSetPipeline::StartThread failing_at(std::vector<int> calls) {
  return [calls, n = 0](std::function<void()> body) mutable {
    ++n;
    for (const int c : calls)
      if (c == n || c < 0) throw std::system_error(EAGAIN, std::generic_category(), "thread");
    return std::thread(std::move(body));
  };
}

// Numbers of the data sets written, in the order written.
struct Written {
  std::vector<std::size_t> numbers;
  DataSetPipeline::Write write() {
    return [this](const RecordedOutput& out) { numbers.push_back(std::stoul(out.table_row)); };
  }
  bool in_order_up_to(std::size_t last) const {
    if (numbers.size() != last) return false;
    for (std::size_t i = 0; i < last; ++i)
      if (numbers[i] != i + 1) return false;
    return true;
  }
};

TEST(Pipeline, AWorkersFailureComesAfterEveryDataSetBeforeIt) {
  struct Case {
    unsigned jobs;
    std::size_t failing;  // the data set whose formatting throws
  };
  const Case cases[] = {
      {1, 1},     // before anything is written
      {2, 33},    // the first data set of the second batch
      {8, 500},   // deep in the input, many batches formatted after it
      {64, 999},  // the last data set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("jobs " + std::to_string(c.jobs) + ", failing at " + std::to_string(c.failing));
    Written written;
    DataSetPipeline pipeline(
        c.jobs, sets_of(999),
        [&c](InputDataSet& set, std::size_t number, RecordedOutput& out) {
          if (number == c.failing) throw std::runtime_error("data set " + std::to_string(number));
          numbered(set, number, out);
        },
        written.write());
    try {
      pipeline.run();
      ADD_FAILURE() << "the failure did not come";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "data set " + std::to_string(c.failing));
    }
    EXPECT_TRUE(written.in_order_up_to(c.failing - 1)) << written.numbers.size() << " written";
  }
}

TEST(Pipeline, ThreadsThatCannotBeStarted) {
  // No reader: the construction fails with the system's error, the worker
  // started before it stopped and joined (a joinable one would abort).
  for (const unsigned jobs : {1u, 4u}) {
    EXPECT_THROW(DataSetPipeline(jobs, sets_of(100), numbered, [](const RecordedOutput&) {}, failing_at({2})),
                 std::system_error);
  }
  // No worker, or only the first: the run goes on with what it has.
  struct Case {
    const char* what;
    std::vector<int> failing;
  };
  const Case cases[] = {
      {"no worker at all: the run's thread formats", {1}},
      {"only the first worker", {3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Written written;
    DataSetPipeline pipeline(8, sets_of(1000), numbered, written.write(), failing_at(c.failing));
    pipeline.run();
    EXPECT_TRUE(written.in_order_up_to(1000));
  }
}

// Data sets of 256 KB of output each: the window's bound in bytes (8 MB,
// some 32 of them, with a batch being read into and one being written)
// holds the reader back whatever the jobs, where a bound in batches per job
// would let it read 3 x 64 batches ahead.
TEST(Pipeline, TheWindowIsBoundedInBytesWhateverTheJobs) {
  constexpr std::size_t kSets = 1500;
  constexpr std::size_t kOutputBytes = 256 * 1024;
  constexpr std::size_t kMostAhead = (16u << 20) / kOutputBytes + 2 * 4;
  for (const unsigned jobs : {4u, 64u}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    std::atomic<std::size_t> read{0};
    std::size_t written = 0;
    std::size_t most_ahead = 0;
    const std::string line(kOutputBytes - 2, 'x');
    DataSetPipeline pipeline(
        jobs, sets_of(kSets, &read),
        [&line](InputDataSet& set, std::size_t number, RecordedOutput& out) {
          out.report_line(line);
          numbered(set, number, out);
        },
        [&](const RecordedOutput&) {
          // Slower than the workers, so that the reader would run ahead.
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          ++written;
          most_ahead = std::max(most_ahead, read - written);
        });
    pipeline.run();
    EXPECT_EQ(written, kSets);
    EXPECT_LE(most_ahead, kMostAhead);
  }
}

}  // namespace
