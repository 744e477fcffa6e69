// velmora --jobs N: the data sets analysed by N workers and written in input
// order give the bytes of the plain loop (--jobs 1) in every file, on the
// screen, on the error stream and in the exit status, also when the run ends
// in a fatal error part-way or is interrupted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace {

using testing_support::drain;
using testing_support::finish_velmora;
using testing_support::large_data_sets;
using testing_support::run_velmora;
using testing_support::start_velmora;
using testing_support::TempDir;

// A small generator of its own, so the input does not depend on the bench's.
class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : state_(seed) {}
  double uniform() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }
  int below(int n) { return static_cast<int>(uniform() * n); }

 private:
  std::uint64_t state_;
};

// Data sets of every kind the run meets: complete and censored ones, counts
// with survivors beyond the last time, offsets searched and fixed, negative
// offsets allowed, mid-point positions, data sets that are not analysed
// (too few failures, every item suspended) and likelihood failures, with a
// 2500-entry data set among them.
std::string mixed_input(int sets, std::uint64_t seed) {
  Lcg r(seed);
  std::string text;
  const std::string golden_dir = std::string(std::getenv("TEST_SOURCE_DIR")) + "/tests/golden/";
  for (int k = 0; k < sets; ++k) {
    const int kind = r.below(8);
    if (kind == 0) {
      // Too few failures: not analysed.
      text += "3 0 2\n NOT ENOUGH FAILURES " + std::to_string(k) + "\n100 -200 -300\n";
      continue;
    }
    if (kind == 1) {
      text += "4 0 3\n ALL SUSPENDED " + std::to_string(k) + "\n-100 -200 -300 -400\n";
      continue;
    }
    const int n = k == sets / 2 ? 2500 : 5 + r.below(40);
    const bool counts = kind == 2;
    const int model = kind == 3 ? -3 : (kind == 4 ? 2 : 3);
    const int entries = kind == 5 ? -n : n;
    const int sample = counts ? n * 3 : 0;
    text += std::to_string(entries) + " " + std::to_string(sample) + " " + std::to_string(model) + "\n";
    text += " MIXED SET " + std::to_string(k) + " KIND " + std::to_string(kind) + "\n";
    const double shape = 0.6 + 3.0 * r.uniform(), life = 100.0 + 5000.0 * r.uniform();
    const double offset = kind == 6 ? 300.0 : 0.0;
    for (int i = 0; i < n; ++i) {
      const double u = 1.0 - r.uniform();
      double t = offset + life * std::pow(-std::log(u), 1.0 / shape);
      if (i > 2 && r.uniform() < 0.25) t = -t;
      text += std::to_string(t) + (i % 8 == 7 ? "\n" : " ");
    }
    text += "\n";
    if (counts) {
      for (int i = 0; i < n; ++i) text += std::to_string(1 + r.below(2)) + (i % 20 == 19 ? "\n" : " ");
      text += "\n";
    }
  }
  return text;
}

struct RunBytes {
  int status;
  std::string screen, errors, report, plot, table;
};

RunBytes run_with_jobs(const std::string& input, const std::string& jobs, bool table) {
  TempDir dir;
  dir.write("in.dat", input);
  std::vector<std::string> args = {"--jobs", jobs};
  if (table) args.insert(args.end(), {"--csv", "t.csv"});
  args.insert(args.end(), {"in.dat", "r.txt"});
  const auto r = run_velmora(dir, args, "");
  EXPECT_FALSE(r.timed_out);
  return RunBytes{r.status,
                  r.screen,
                  r.errors,
                  dir.exists("r.txt") ? dir.read("r.txt") : "(none)",
                  dir.exists("ZOLVA.DAT") ? dir.read("ZOLVA.DAT") : "(none)",
                  dir.exists("t.csv") ? dir.read("t.csv") : "(none)"};
}

void expect_same(const RunBytes& plain, const RunBytes& parallel) {
  EXPECT_EQ(plain.status, parallel.status);
  EXPECT_TRUE(plain.screen == parallel.screen) << "screen of " << parallel.screen.size() << " bytes";
  EXPECT_EQ(plain.errors, parallel.errors);
  EXPECT_TRUE(plain.report == parallel.report) << "report of " << parallel.report.size() << " bytes";
  EXPECT_TRUE(plain.plot == parallel.plot) << "plot data of " << parallel.plot.size() << " bytes";
  EXPECT_TRUE(plain.table == parallel.table) << "table of " << parallel.table.size() << " bytes";
}

TEST(Jobs, EveryWorkerCountGivesThePlainLoopsBytes) {
  const std::string input = mixed_input(300, 7);
  for (const bool table : {false, true}) {
    SCOPED_TRACE(table ? "with --csv" : "without --csv");
    const RunBytes plain = run_with_jobs(input, "1", table);
    ASSERT_EQ(plain.status, 0) << plain.errors;
    ASSERT_NE(plain.report.find("NOT ANALYSED"), std::string::npos);
    for (const char* jobs : {"2", "7", "15"}) {
      SCOPED_TRACE(jobs);
      expect_same(plain, run_with_jobs(input, jobs, table));
    }
  }
}

// A bad value in data set 150 of 300: the data sets before it are in every
// file, nothing after, and the error line is the same.
TEST(Jobs, AFatalErrorPartWayLeavesTheSameFiles) {
  std::string input = mixed_input(149, 11);
  input += "5 0 2\n BROKEN SET\n100 200 x 400 500\n";
  input += mixed_input(150, 12);
  for (const bool table : {false, true}) {
    SCOPED_TRACE(table ? "with --csv" : "without --csv");
    const RunBytes plain = run_with_jobs(input, "1", table);
    ASSERT_EQ(plain.status, 1);
    ASSERT_NE(plain.errors.find("run-time error 2002"), std::string::npos) << plain.errors;
    for (const char* jobs : {"2", "7", "15"}) {
      SCOPED_TRACE(jobs);
      expect_same(plain, run_with_jobs(input, jobs, table));
    }
  }
}

// With several workers the reader only finds where each data set of a
// file ends and the workers convert its numbers: every way a data set's
// values can fail to read gives the plain loop's files, message and status,
// also where the reader, not knowing of the failure, runs on into bytes
// that the plain loop never reads.
TEST(Jobs, ValuesThatDoNotReadGiveThePlainLoopsEnd) {
  struct Case {
    const char* what;
    std::string broken;  // after 40 good data sets; more follow unless `last`
    bool last;
  };
  // A value whose token straddles the reader's 64 KiB blocks: its first
  // character is the last of a block.
  const std::string before = mixed_input(40, 21);
  const std::size_t token_at = before.size() + std::string_view("5 0 2\n SET\n100").size();
  const std::string pad(65536 + (65535 - token_at % 65536), ' ');
  const Case cases[] = {
      {"a bad entry value", "5 0 2\n BAD\n100 200 x 400 500\n", false},
      {"a bad occurrence count", "3 9 2\n BAD COUNT\n100 200 300\n1 ? 1\n", false},
      {"a bad value, then the end inside the values", "6 0 2\n BAD\n100 x 300\n", true},
      {"the end inside the values", "6 0 2\n SHORT\n100 200 300\n", true},
      {"the end inside the counts", "3 9 2\n SHORT COUNTS\n100 200 300\n1 1\n", true},
      {"a bad value before a bad repeat count", "4 0 2\n BAD\n100 x 0*3 400\n", false},
      {"a bad value among null values and a slash", "6 0 2\n BAD\n100,,x 2*300 /\n", false},
      {"a bad value, then a data set too large", "3 0 2\n BAD\n1 2 q\n999999 0 2\n BIG\n", false},
      {"a bad value, then values read as a header", "3 0 2\n BAD\n1 2 q\n4 5\n6 7 8 9\n", false},
      {"a bad value straddling a block", "5 0 2\n SET\n100" + pad + "2x0 300 400 500\n", false},
      {"a good value straddling a block", "5 0 2\n SET\n100" + pad + "250 300 400 500\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = before + c.broken + (c.last ? "" : mixed_input(40, 22));
    const RunBytes plain = run_with_jobs(input, "1", true);
    expect_same(plain, run_with_jobs(input, "4", true));
  }
}

TEST(Jobs, GoldenInputsGiveThePlainLoopsBytes) {
  const std::filesystem::path golden = std::filesystem::path(std::getenv("TEST_SOURCE_DIR")) / "tests/golden";
  for (const auto& entry : std::filesystem::directory_iterator(golden)) {
    if (!entry.is_directory()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    TempDir source;
    const std::filesystem::path input = entry.path() / "input.dat";
    if (!std::filesystem::exists(input)) continue;
    std::ifstream in(input, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    expect_same(run_with_jobs(text, "1", true), run_with_jobs(text, "7", true));
  }
}

// An interruption with several workers: the plot data file is a FIFO that
// nobody reads for the moment; the signal comes while the seventh data set's
// block is being written. Every file then ends with the sixth data set, as
// with the plain loop, and one signal ends the run.
TEST(Jobs, AnInterruptionKeepsTheCompletedDataSets) {
  TempDir reference;
  reference.write("in.dat", large_data_sets(6));
  ASSERT_EQ(run_velmora(reference, {"--jobs", "1", "--csv", "t.csv", "in.dat", "rep.txt"}, "").status, 0);
  const std::string report6 = reference.read("rep.txt"), plot6 = reference.read("ZOLVA.DAT"),
                    table6 = reference.read("t.csv");
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    dir.write("in.dat", large_data_sets(12));
    const std::string fifo_path = (dir.work() / "ZOLVA.DAT").string();
    ASSERT_EQ(::mkfifo(fifo_path.c_str(), 0644), 0);
    const int fifo = ::open(fifo_path.c_str(), O_RDONLY | O_NONBLOCK);
    const int keyboard = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fifo, 0);
    const int pid = start_velmora(dir, {"--jobs", "4", "--csv", "t.csv", "in.dat", "rep.txt"}, keyboard);
    ::close(keyboard);
    std::string plot;
    const bool reached = drain(fifo, plot, 600000);
    ::kill(pid, signal_number);
    drain(fifo, plot, 0);
    ::close(fifo);
    const auto r = finish_velmora(dir, pid);
    ASSERT_TRUE(reached);
    EXPECT_EQ(r.status, 128 + signal_number);
    EXPECT_EQ(r.errors, "velmora: interrupted\n");
    EXPECT_TRUE(dir.read("rep.txt") == report6) << "report of " << dir.read("rep.txt").size() << " bytes";
    EXPECT_TRUE(plot == plot6) << "plot data of " << plot.size() << " bytes";
    EXPECT_TRUE(dir.read("t.csv") == table6) << "table of " << dir.read("t.csv").size() << " bytes";
  }
}

}  // namespace
