// ZOLVA under hostile files and signals, run as a program: every file it is
// given (a directory, a missing or unreadable one, a FIFO, a device) works
// or gives one message naming it and status 1; a data set beyond what the
// paper can place is refused by its number; one signal ends every run
// within a bound, whatever the input does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "viewer_support.h"
#include "zolva.h"

namespace {

using namespace zolva_test;
using namespace std::chrono_literals;

std::size_t line_count(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Writes `text` into the FIFO at path from a thread of its own, once a
// reader opens it; with `endless` the text is written again and again
// until stop() or the reader goes (an empty text: the FIFO held open and
// nothing sent).
class FifoWriter {
 public:
  FifoWriter(const fs::path& path, std::string text, bool endless = false) {
    ::signal(SIGPIPE, SIG_IGN);  // the reader may go first
    ::mkfifo(path.c_str(), 0644);
    thread_ = std::thread([this, path, text = std::move(text), endless] {
      const int fd = ::open(path.c_str(), O_WRONLY);
      if (fd < 0) return;
      do {
        if (text.empty()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else if (::write(fd, text.data(), text.size()) < 0) {
          break;
        }
      } while (endless && !stop_);
      ::close(fd);
    });
  }
  ~FifoWriter() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Every file ZOLVA is given tried as each kind of thing: the run works, or
// ends with status 1 and one line that names the file. The charts folder
// and the plot data file are set up as each case needs.
TEST(FileArguments, EachKindOfFileWorksOrGivesOneMessageNamingIt) {
  const bool root = ::geteuid() == 0;  // root reads a file of mode 000
  const std::string table = "set,title,status,failure_blocks,rr_beta\n";
  struct Case {
    const char* what;
    const char* args;      // after --paper
    const char* kind;      // what stands at the name: dir, missing, unreadable, fifo, link to a device
    const char* name;      // the name set up, relative to the run's folder
    int status;
    const char* named;     // the file the message names
  };
  const Case cases[] = {
      {"a directory as the table", "--results charts --export out", "dir", "charts", 1, "charts"},
      {"a missing table", "--results none.csv --export out", "missing", "none.csv", 1, "none.csv"},
      {"an unreadable table", "--results t.csv --export out", "unreadable", "t.csv", 1, "t.csv"},
      {"/dev/full as the table", "--results /dev/full --export out", "", "", 1, "/dev/full"},
      {"/dev/zero as the table", "--results /dev/zero --export out", "", "", 1, "/dev/zero"},
      {"a table through a FIFO", "--results t.csv --export out", "fifo", "t.csv", 1, "t.csv"},
      {"/dev/full as the export folder", "--export /dev/full", "", "", 1, "/dev/full"},
      {"a file as the export folder", "--export ZOLVA.DAT", "", "", 1, "ZOLVA.DAT"},
      {"a missing export folder is made", "--export new/charts", "", "", 0, ""},
      {"an unwritable export folder", "--export out", "unwritable", "out", 1, "out"},
      {"a directory as the plot data file", "--export out", "dir", "ZOLVA.DAT", 1, "ZOLVA.DAT"},
      {"a missing plot data file", "--export out", "missing", "ZOLVA.DAT", 1, "ZOLVA.DAT"},
      {"an unreadable plot data file", "--export out", "unreadable", "ZOLVA.DAT", 1, "ZOLVA.DAT"},
      {"the plot data file through a FIFO", "--export out", "fifo", "ZOLVA.DAT", 0, ""},
      {"the plot data file a link to /dev/full", "--export out", "/dev/full", "ZOLVA.DAT", 1, "ZOLVA.DAT"},
      {"the plot data file a link to /dev/zero", "--export out", "/dev/zero", "ZOLVA.DAT", 1, "ZOLVA.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string kind = c.kind;
    if (root && (kind == "unreadable" || kind == "unwritable")) continue;
    TempDir dir;
    const fs::path at = dir.path() / c.name;
    write_file(dir.path() / "ZOLVA.DAT", read_file(fixture("two.dat")));
    const bool plot_file = std::string(c.name) == "ZOLVA.DAT";
    if (plot_file && kind != "unreadable") fs::remove(at);
    std::unique_ptr<FifoWriter> writer;
    if (kind == "dir" || kind == "unwritable") {
      fs::create_directories(at);
      if (kind == "unwritable") fs::permissions(at, fs::perms::owner_read | fs::perms::owner_exec);
    } else if (kind == "unreadable") {
      if (!fs::exists(at)) write_file(at, table);
      fs::permissions(at, fs::perms::none);
    } else if (kind == "fifo") {
      writer = std::make_unique<FifoWriter>(at, plot_file ? read_file(fixture("two.dat")) : "a,b\n1,2\n");
    } else if (kind.rfind("/dev/", 0) == 0) {
      fs::create_symlink(kind, at);
    }
    const Outcome r = zolva_test::zolva(dir.path(), "-u ZOLVA_EXPORT", std::string("--paper ") + c.args);
    if (writer) writer->stop();
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(line_count(r.err), 1u) << r.err;
      EXPECT_EQ(r.err.rfind("ZOLVA: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    if (kind == "unreadable" || kind == "unwritable") fs::permissions(at, fs::perms::owner_all);
  }
}

// A data set whose values are beyond what the paper can place is refused by
// its number and title, the others drawn, status 1; the 45-byte file a
// fuzzer found (a NUL byte in the header, a BETA of 6E11) too.
TEST(ExtremeValues, ADataSetBeyondThePaperIsRefusedByItsNumber) {
  const std::string good = read_file(fixture("one.dat"));
  const std::string steep =
      "STEEP\n ITEMS =    2  BETA = 6.0E11  CL =  100.0  DIF =  .00000\n X PF LOG(X) PLOT(Y)\n"
      "  90.0 .2 1.9542 -1.4999\n 110.0 .8 2.0414 .4759\n";
  const std::string found("ITEMS=1BETA=632767327670\0 =500F =0\n.\nA P 2 9\n", 45);
  for (const std::string& bad : {steep, found}) {
    TempDir dir;
    write_file(dir.path() / "ZOLVA.DAT", good + bad + good);
    for (const char* mode : {"--paper ", ""}) {
      const Outcome r = zolva_test::zolva(dir.path(), "-u ZOLVA_EXPORT", std::string(mode) + "--format png --export out");
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(line_count(r.err), 1u) << r.err;
      EXPECT_NE(r.err.find("cannot draw data set 2 of \"ZOLVA.DAT\""), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("its BETA, 6"), std::string::npos) << r.err;
      EXPECT_TRUE(fs::exists(dir.path() / "out" / "chart-001.png"));
      EXPECT_FALSE(fs::exists(dir.path() / "out" / "chart-002.png"));
      EXPECT_TRUE(fs::exists(dir.path() / "out" / "chart-003.png"));
    }
  }
}

// ZOLVA started in `dir` with the interrupting signals at their default
// actions and standard error into err.txt.
pid_t start_zolva(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> env = testing_support::base_env();
  env.push_back(lsan_env());
  std::vector<std::string> words{testing_support::zolva_path()};
  words.insert(words.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  std::vector<char*> argv, envp;
  for (auto& a : words) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (::chdir(dir.c_str()) != 0) ::_exit(126);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
  const int null = ::open("/dev/null", O_RDWR);
  const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(err, 2);
  ::alarm(60);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

// The status of pid (128 + the signal that ended it) and how long after
// `from` it ended; -1 when it had not ended within the limit (it is then
// killed).
int wait_until(pid_t pid, std::chrono::steady_clock::time_point from, std::chrono::milliseconds limit,
               std::chrono::milliseconds& took) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (took > limit) break;
    std::this_thread::sleep_for(2ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// One SIGINT ends the run within a second (a sanitizer build is slow; an
// optimised build ends within 0.2 s) by the signal, with no file of the
// export left behind, whatever the input does: an endless run of blank
// lines, a writer that sends nothing, charts being drawn and written.
TEST(Signals, OneSigintEndsEveryRunWithinASecond) {
  std::string many;
  for (int k = 0; k < 200; ++k) many += read_file(fixture("three.dat"));
  struct Case {
    const char* what;
    const char* input;  // blanks: endless blank lines through a FIFO; silent: a FIFO that sends nothing
    std::vector<std::string> args;
  } const cases[] = {
      {"endless blank lines", "blanks", {"--export", "charts"}},
      {"a writer that sends nothing", "silent", {"--export", "charts"}},
      {"endless blank lines, overlay", "blanks", {"--paper", "--overlay", "--export", "charts"}},
      {"drawing and writing charts, 1 job", "many", {"--paper", "--export", "charts", "--jobs", "1"}},
      {"drawing and writing charts, 4 jobs", "many", {"--paper", "--export", "charts", "--jobs", "4"}},
      {"large pictures, 2 jobs", "many", {"--size", "4096x4096", "--export", "charts", "--jobs", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string input = c.input;
    std::unique_ptr<FifoWriter> writer;
    if (input == "many") {
      write_file(dir.path() / "ZOLVA.DAT", many);
    } else {
      writer = std::make_unique<FifoWriter>(dir.path() / "ZOLVA.DAT", input == "blanks" ? std::string(4096, '\n') : "",
                                            true);
    }
    const pid_t pid = start_zolva(dir.path(), c.args);
    // Charts are being drawn once the second is there.
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (input == "many" && !fs::exists(dir.path() / "charts" / "chart-002.png") &&
           std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(input == "many" ? 20ms : 300ms);
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, SIGINT);
    std::chrono::milliseconds took{};
    EXPECT_EQ(wait_until(pid, sent, 5s, took), 128 + SIGINT) << read_file(dir.path() / "err.txt");
    EXPECT_LT(took.count(), 1000);
    if (writer) writer->stop();
    if (fs::exists(dir.path() / "charts")) {
      for (const auto& entry : fs::directory_iterator(dir.path() / "charts")) {
        EXPECT_EQ(entry.path().filename().string().rfind("chart-", 0), 0u) << entry.path();
      }
    }
  }
}

// The export's workers fit in memory: never more than the jobs, never
// none, and at 8192 x 8192 (a quarter of a GiB a picture) at most three
// within the 1 GiB they may take together, whatever the jobs.
TEST(ExportMemory, FewerWorkersForLargerPicturesAndAtLeastOne) {
  EXPECT_EQ(zolva::export_workers(1, {1260, 945}), 1);
  EXPECT_LE(zolva::export_workers(4, {1260, 945}), 4);
  EXPECT_GE(zolva::export_workers(1024, {1260, 945}), zolva::export_workers(1024, {4096, 4096}));
  EXPECT_GE(zolva::export_workers(1024, {4096, 4096}), zolva::export_workers(1024, {8192, 8192}));
  EXPECT_LE(zolva::export_workers(1024, {8192, 8192}), 3);
  EXPECT_GE(zolva::export_workers(1024, {8192, 8192}), 1);
}

// ---------------------------------------------------------------- export faults

// A chart file as the export writes it whole: a PNG up to its IEND chunk,
// an SVG to its closing tag, a PDF to its end-of-file mark.
bool whole_chart(const std::string& name, const std::string& bytes) {
  const auto ends_with = [&](const std::string& tail) {
    return bytes.size() >= tail.size() && bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (name.ends_with(".png")) return bytes.rfind("\x89PNG", 0) == 0 && ends_with(std::string("IEND\xae\x42\x60\x82"));
  if (name.ends_with(".svg")) return bytes.rfind("<?xml", 0) == 0 && ends_with("</svg>\n");
  if (name.ends_with(".pdf")) return bytes.rfind("%PDF-", 0) == 0 && ends_with("%%EOF\n");
  return false;
}

// The hidden files of a folder: temporary files left behind.
std::vector<std::string> hidden(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.')) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string chart_name(int n, const char* ext) {
  char name[32];
  std::snprintf(name, sizeof name, "chart-%03d%s", n, ext);
  return name;
}

// Older files of charts 1 to 3 in every format.
void older_charts(const fs::path& charts) {
  fs::create_directories(charts);
  for (int n = 1; n <= 3; ++n) {
    for (const char* ext : {".png", ".svg", ".pdf"}) write_file(charts / chart_name(n, ext), "older " + chart_name(n, ext));
  }
}

// A chart whose formats cannot all be put in place keeps every older file
// of it, never a mix of new and old: a directory at one final name fails
// the chart before anything of it is renamed, and a write that fails (the
// write-fault shim) does as well; the charts before it are new and whole,
// those after it untouched, one message, status 1, whatever the jobs.
TEST(ExportFaults, AChartThatCannotBeCommittedKeepsAllItsOlderFiles) {
  struct Case {
    const char* what;
    const char* directory;  // a final name made a directory, or null
    const char* fault;      // the shim's FAULT_FILE, or null
    const char* message;
  } const cases[] = {
      {"a directory at chart-002.svg", "chart-002.svg", nullptr,
       "ZOLVA: cannot write charts/chart-002.svg: Is a directory\n"},
      {"the PDF of chart 2 fails", nullptr, ".chart-002.pdf.*",
       "ZOLVA: cannot write charts/chart-002.pdf: Input/output error\n"},
  };
  for (const Case& c : cases) {
    for (const char* jobs : {"1", "3"}) {
      SCOPED_TRACE(std::string(c.what) + ", --jobs " + jobs);
      TempDir dir;
      fs::copy_file(fixture("three.dat"), dir.path() / "ZOLVA.DAT");
      const fs::path charts = dir.path() / "charts";
      older_charts(charts);
      if (c.directory != nullptr) {
        fs::remove(charts / c.directory);
        fs::create_directory(charts / c.directory);
      }
      testing_support::Launch launch;
      launch.args = {"--format", "png,svg,pdf", "--export", "charts", "--jobs", jobs};
      launch.env.push_back(lsan_env());
      if (c.fault != nullptr) {
        for (std::string& e : launch.env) {
          if (e.rfind("ASAN_OPTIONS=", 0) == 0) e += ":verify_asan_link_order=0";
        }
        launch.env.insert(launch.env.end(), {"LD_PRELOAD=" WRITE_FAULT_SHIM, std::string("FAULT_FILE=") + c.fault,
                                             "FAULT_ERRNO=5", "FAULT_AT_WRITE=1"});
      }
      const testing_support::Outcome r = testing_support::run(testing_support::zolva_path(), dir.path(), launch);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.errors, c.message);
      for (const char* ext : {".png", ".svg", ".pdf"}) {
        const std::string first = chart_name(1, ext);
        EXPECT_TRUE(whole_chart(first, read_file(charts / first))) << first;
        for (int n = 2; n <= 3; ++n) {
          const std::string name = chart_name(n, ext);
          if (c.directory != nullptr && name == c.directory) continue;
          EXPECT_EQ(read_file(charts / name), "older " + name);
        }
      }
      EXPECT_TRUE(hidden(charts).empty()) << hidden(charts).front();
    }
  }
}

// The id of a process that has ended.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// An export first removes the temporary files of its own naming pattern
// that an export killed outright left, those whose process no longer
// exists; a live process's and any other hidden file stay.
TEST(ExportFaults, StaleTemporaryFilesOfEndedExportsAreRemoved) {
  TempDir dir;
  fs::copy_file(fixture("one.dat"), dir.path() / "ZOLVA.DAT");
  const fs::path charts = dir.path() / "charts";
  fs::create_directory(charts);
  const std::string dead = std::to_string(ended_process());
  const std::string live = std::to_string(::getpid());
  const std::vector<std::string> stale = {".chart-071.pdf." + dead + "-6.tmp", ".chart-001.png." + dead + "-0-3.tmp",
                                          ".overlay.svg." + dead + "-0.tmp", ".chart-002.svg." + dead + "-1-old.tmp"};
  std::vector<std::string> kept = {".chart-001.png." + live + "-0.tmp", ".notes." + dead + "-0.tmp",
                                   ".chart-001.txt." + dead + "-0.tmp", ".chart-001.png.x" + dead + "-0.tmp"};
  for (const auto& name : stale) write_file(charts / name, "left");
  for (const auto& name : kept) write_file(charts / name, "kept");
  const Outcome r = zolva_test::zolva(dir.path(), "-u ZOLVA_EXPORT", "--export charts --jobs 2");
  EXPECT_EQ(r.status, 0) << r.err;
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(hidden(charts), kept);
}

// The workers of ZOLVA (its children) once it has some.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child = 0; in >> child;) out.push_back(child);
  return out;
}

// A worker killed while it draws: said once on standard error with the
// chart it was drawing, the chart drawn again, every chart whole, status 0.
TEST(ExportFaults, AWorkerKilledWhileDrawingIsSaidOnceAndItsChartDrawnAgain) {
  TempDir dir;
  std::string plot;
  for (int k = 0; k < 100; ++k) plot += read_file(fixture("three.dat"));
  write_file(dir.path() / "ZOLVA.DAT", plot);
  const fs::path charts = dir.path() / "charts";
  const pid_t pid = start_zolva(dir.path(), {"--paper", "--format", "png", "--export", "charts", "--jobs", "3"});
  std::vector<pid_t> workers;
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(charts / "chart-010.png") && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(1ms);
  }
  workers = children_of(pid);
  ASSERT_FALSE(workers.empty());
  ::kill(workers.front(), SIGKILL);
  std::chrono::milliseconds took{};
  EXPECT_EQ(wait_until(pid, std::chrono::steady_clock::now(), 30s, took), 0);
  const std::string err = read_file(dir.path() / "err.txt");
  EXPECT_EQ(line_count(err), 1u) << err;
  EXPECT_EQ(err.rfind("ZOLVA: the worker drawing chart ", 0), 0u) << err;
  EXPECT_NE(err.find(" ended with signal 9 (Killed); the chart is drawn again\n"), std::string::npos) << err;
  for (int n = 1; n <= 300; ++n) {
    const std::string name = chart_name(n, ".png");
    EXPECT_TRUE(whole_chart(name, read_file(charts / name))) << name;
  }
  EXPECT_TRUE(hidden(charts).empty());
}

}  // namespace
