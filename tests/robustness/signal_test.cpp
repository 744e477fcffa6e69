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
#include <filesystem>
#include <fstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

enum class Input { dev_zero, endless_fifo, sparse_file, long_analysis };

// One data set of 2000 entries, whose --pivotal simulation takes seconds.
std::string long_data_set() {
  std::string text = "2000 0 2\r\nLONG\r\n";
  for (int i = 1; i <= 2000; ++i) {
    text.push_back(' ');
    text.append(std::to_string(100 + (i * 7919) % 5000));
    if (i % 10 == 0) text.append("\r\n");
  }
  return text;
}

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
    case Input::long_analysis: dir.write(name, long_data_set()); break;
  }
  std::vector<std::string> args = {"--jobs", jobs, "--csv", "t.csv", name, "rep.txt"};
  if (input == Input::long_analysis) args.insert(args.begin(), "--pivotal");
  const int keyboard = ::open("/dev/null", O_RDONLY);
  const int pid = start_velmora(dir, args, keyboard);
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
      {"a --pivotal simulation of seconds", Input::long_analysis, SIGINT},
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
      const bool endless = c.input == Input::endless_fifo || c.input == Input::sparse_file;
      const bool all = endless && !report.empty();
      EXPECT_EQ(report, all ? reference.read("rep.txt") : "");
      EXPECT_EQ(read_or_empty(dir, "t.csv"), all ? reference.read("t.csv") : "");
      if (all) {
        EXPECT_EQ(dir.read("ZOLVA.DAT"), reference.read("ZOLVA.DAT"));
      }
      if (endless && std::string(jobs) == "1") {
        EXPECT_TRUE(all) << "the plain loop wrote them";
      }
    }
  }
}

// The thread of velmora's process named `name`, or 0.
int thread_named(int pid, const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return std::stoi(task.path().filename().string());
  }
  return 0;
}

// The signal may come to the pipeline's reader thread while the run's
// thread is blocked in a write to a FIFO nobody reads and the window is
// full: the reader wakes the run's thread, and the run ends.
TEST(Signals, ToTheReaderWhileTheRunIsBlockedOnAFifo) {
  TempDir dir;
  dir.write("in.dat", large_data_sets(200));
  const std::string fifo_path = (dir / "rep.txt").string();
  ASSERT_EQ(::mkfifo(fifo_path.c_str(), 0644), 0);
  const int fifo = ::open(fifo_path.c_str(), O_RDONLY | O_NONBLOCK);  // a reader that never reads
  ASSERT_GE(fifo, 0);
  const int keyboard = ::open("/dev/null", O_RDONLY);
  const int pid = start_velmora(dir, {"--jobs", "4", "--replace", "in.dat", "rep.txt"}, keyboard);
  ::close(keyboard);
  int queued = 0;
  for (int tries = 0; tries < 1000 && queued < 65536; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::ioctl(fifo, FIONREAD, &queued);
  }
  ASSERT_GE(queued, 65536);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the window fills
  const int reader = thread_named(pid, "velmora-read");
  ASSERT_NE(reader, 0);
  const auto sent = std::chrono::steady_clock::now();
  ::syscall(SYS_tgkill, pid, reader, SIGINT);
  const Outcome r = finish_velmora(dir, pid);
  const auto after_signal = std::chrono::steady_clock::now() - sent;
  ::close(fifo);
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_EQ(r.errors, "velmora: interrupted\n");
  EXPECT_LT(after_signal, kAllowed);
}

}  // namespace
