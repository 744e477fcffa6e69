// One signal ends every run at once, whatever the input does: a read that
// never waits (/dev/zero), a FIFO fed blank lines without end, a 2 GB file
// of NUL bytes, in the plain loop and in the pipeline. The files end as
// after any interruption: the whole data sets read before the endless part,
// or none of them.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support.h"

namespace {

using namespace testing_support;

// Two data sets that the endless part comes after.
const std::string kFirstSets =
    "5 0 2\r\nFIRST\r\n 100 200 300 400 500\r\n"
    "6 0 3\r\nSECOND\r\n 89.2 134.5 157.0 182.4 207.8 231.6\r\n";

// How long a signal may take to end the run: 0.2 s is the aim, this leaves
// room for a sanitizer build on a busy machine.
constexpr auto kAllowed = std::chrono::seconds(1);

enum class Input { dev_zero, endless_fifo, sparse_file };

// Feeds a FIFO the first data sets and then blank lines until velmora has
// gone (its write then fails with EPIPE; SIGPIPE is ignored in this test).
class EndlessFifo {
 public:
  explicit EndlessFifo(const std::string& path, std::string first) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
    writer_ = std::thread([path, first] {
      const int fd = ::open(path.c_str(), O_WRONLY);
      if (fd < 0) return;
      const std::string blanks(4096, ' ');
      bool ok = ::write(fd, first.data(), first.size()) == static_cast<ssize_t>(first.size());
      while (ok) ok = ::write(fd, blanks.data(), blanks.size()) > 0;
      ::close(fd);
    });
  }
  ~EndlessFifo() { writer_.join(); }

 private:
  std::thread writer_;
};

struct Ended {
  Outcome outcome;
  std::chrono::steady_clock::duration after_signal;
};

// velmora on `input` (the files of a first-data-sets run beside it), sent
// `signal_number` once it has read for a while.
Ended interrupt_run(TempDir& dir, Input input, const std::string& jobs, int signal_number) {
  std::string name = "in.dat";
  std::optional<EndlessFifo> fifo;
  switch (input) {
    case Input::dev_zero: name = "/dev/zero"; break;
    case Input::endless_fifo: fifo.emplace((dir / name).string(), kFirstSets); break;
    case Input::sparse_file:
      dir.write(name, kFirstSets);
      EXPECT_EQ(::truncate((dir / name).c_str(), 2LL << 30), 0);
      break;
  }
  const int keyboard = ::open("/dev/null", O_RDONLY);
  const int pid = start_velmora(dir, {"--jobs", jobs, "--csv", "t.csv", name, "rep.txt"}, keyboard);
  ::close(keyboard);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto sent = std::chrono::steady_clock::now();
  ::kill(pid, signal_number);
  Ended ended{finish_velmora(dir, pid), {}};
  ended.after_signal = std::chrono::steady_clock::now() - sent;
  return ended;
}

std::string read_or_empty(const TempDir& dir, const std::string& name) {
  return dir.exists(name) ? dir.read(name) : std::string();
}

TEST(Signals, EndARunWhoseInputNeverEnds) {
  ::signal(SIGPIPE, SIG_IGN);
  TempDir reference;
  reference.write("in.dat", kFirstSets);
  ASSERT_EQ(run_velmora(reference, {"--csv", "t.csv", "in.dat", "rep.txt"}, "").status, 0);
  struct Case {
    const char* what;
    Input input;
    int signal_number;
  };
  const Case cases[] = {
      {"/dev/zero", Input::dev_zero, SIGINT},
      {"/dev/zero, SIGTERM", Input::dev_zero, SIGTERM},
      {"/dev/zero, SIGHUP", Input::dev_zero, SIGHUP},
      {"a FIFO of blank lines without end", Input::endless_fifo, SIGINT},
      {"a 2 GB file of NUL bytes", Input::sparse_file, SIGINT},
  };
  for (const Case& c : cases) {
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::string(c.what) + ", --jobs " + jobs);
      TempDir dir;
      const Ended ended = interrupt_run(dir, c.input, jobs, c.signal_number);
      EXPECT_EQ(ended.outcome.status, 128 + c.signal_number);
      EXPECT_EQ(ended.outcome.errors, "velmora: interrupted\n");
      EXPECT_LT(ended.after_signal, kAllowed);
      // The data sets before the endless part, whole, or none of them (the
      // pipeline hands them over in a batch that the endless read never
      // closes); the table and the plot data file agree with the report.
      const std::string report = read_or_empty(dir, "rep.txt");
      const bool all = c.input != Input::dev_zero && !report.empty();
      EXPECT_EQ(report, all ? reference.read("rep.txt") : "");
      EXPECT_EQ(read_or_empty(dir, "t.csv"), all ? reference.read("t.csv") : "");
      if (all) {
        EXPECT_EQ(dir.read("ZOLVA.DAT"), reference.read("ZOLVA.DAT"));
      }
      if (c.input != Input::dev_zero && std::string(jobs) == "1") {
        EXPECT_TRUE(all) << "the plain loop wrote them";
      }
    }
  }
}

}  // namespace
