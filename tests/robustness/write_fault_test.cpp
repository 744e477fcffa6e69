// Writes that fail in the middle of a run: a full disk or a failing device
// under the report, the plot data file or the results table, a FIFO nobody
// reads, a screen that cannot be written and a screen whose reader goes
// away. Whatever stops the run, the three files must each be the file a run
// of the first k data sets writes, for one k shared by all three.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support.h"

namespace {

using namespace testing_support;

constexpr int kSets = 500;

// `count` data sets: mostly 5 to 40 entries, one in 50 of 300 to 600 (so that
// the file buffers go out in the middle of a data set), one in 12 that is
// not analysed (a table row, but no plot block).
std::vector<std::string> data_sets(int count) {
  std::vector<std::string> sets;
  unsigned state = 12345;
  auto next = [&state](unsigned n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  for (int s = 1; s <= count; ++s) {
    const unsigned entries = next(50) == 0 ? 300 + next(301) : 5 + next(36);
    const bool analysed = next(12) != 0;
    char head[96];
    std::snprintf(head, sizeof head, "%u 0 %d\r\n FAULT CASE DATA SET %05d\r\n", entries, analysed ? 3 : 7, s);
    std::string text = head;
    for (unsigned e = 0; e < entries; ++e) {
      const double t = 50.0 + static_cast<double>(next(100000)) / 10.0;
      char v[32];
      std::snprintf(v, sizeof v, "%s%.1f%s", e % 7 == 6 ? "-" : "", t, e % 8 == 7 ? "\r\n" : " ");
      text += v;
    }
    sets.push_back(text + "\r\n");
  }
  return sets;
}

// The sets of the soak (WRITE_FAULT_SOAK_SETS), else the 500 of the tests.
int soak_sets() {
  const char* v = std::getenv("WRITE_FAULT_SOAK_SETS");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 0;
}

const std::vector<std::string>& input_sets() {
  static const std::vector<std::string> sets = data_sets(soak_sets() > 0 ? soak_sets() : kSets);
  return sets;
}

std::string first_sets(int k) {
  std::string text;
  for (int s = 0; s < k; ++s) text += input_sets()[static_cast<std::size_t>(s)];
  return text;
}

// The three files of a run; a missing file reads as empty.
struct Files {
  std::string report, plot, table;
};

std::string read_or_empty(const fs::path& p) {
  if (!fs::exists(p)) return {};
  std::FILE* f = std::fopen(p.c_str(), "rb");
  std::string s;
  char b[65536];
  for (std::size_t n; f != nullptr && (n = std::fread(b, 1, sizeof b, f)) > 0;) s.append(b, n);
  if (f != nullptr) std::fclose(f);
  return s;
}

Files run_of_first(int k) {
  TempDir dir;
  dir.write("in.dat", first_sets(k));
  const Outcome r = run_velmora(dir, {"--csv", "t.csv", "in.dat", "rep.txt"}, "");
  EXPECT_EQ(r.status, 0) << r.errors;
  return Files{read_or_empty(dir / "rep.txt"), read_or_empty(dir / "ZOLVA.DAT"), read_or_empty(dir / "t.csv")};
}

// The files of a successful run over all the data sets.
const Files& full_run() {
  static const Files all = run_of_first(static_cast<int>(input_sets().size()));
  return all;
}

// The files of a successful run over the first k data sets: the first
// bytes of the full run's files (checked once for each k, so that only
// their lengths are kept).
struct Lengths {
  std::size_t report, plot, table;
};
Lengths lengths_of_first(int k) {
  static std::map<int, Lengths> made;
  if (auto it = made.find(k); it != made.end()) return it->second;
  const Files part = run_of_first(k);
  const Files& all = full_run();
  EXPECT_EQ(all.report.compare(0, part.report.size(), part.report), 0) << k;
  EXPECT_EQ(all.plot.compare(0, part.plot.size(), part.plot), 0) << k;
  EXPECT_EQ(all.table.compare(0, part.table.size(), part.table), 0) << k;
  return made[k] = Lengths{part.report.size(), part.plot.size(), part.table.size()};
}

// How many of the three files differ from those of the run of the first k
// data sets.
int files_not_of_first(const Files& got, int k) {
  const Lengths n = lengths_of_first(k);
  const Files& all = full_run();
  auto same = [](const std::string& file, const std::string& whole, std::size_t length) {
    return file.size() == length && whole.compare(0, length, file) == 0;
  };
  return !same(got.report, all.report, n.report) + !same(got.plot, all.plot, n.plot) +
         !same(got.table, all.table, n.table);
}

// The data-set rows of a results table.
int table_rows(const std::string& table) {
  int lines = 0;
  for (std::size_t at = 0; (at = table.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  return lines > 0 ? lines - 1 : 0;
}

// Each file is that of the run of the first k data sets, k taken from the
// table; returns k.
// A run in the folder of its own disk reads ../in.dat, which the table's
// input_file column names as given: as in.dat it is the other runs' table.
std::string as_in_dat(std::string table) {
  for (std::size_t at = 0; (at = table.find(",../in.dat,", at)) != std::string::npos;) table.erase(at + 1, 3);
  return table;
}

int expect_whole(const fs::path& report, const fs::path& plot, const fs::path& table, const std::string& what) {
  const Files got{read_or_empty(report), read_or_empty(plot), as_in_dat(read_or_empty(table))};
  const int k = table_rows(got.table);
  const Lengths want = lengths_of_first(k);
  EXPECT_EQ(files_not_of_first(got, k), 0)
      << what << ": " << k << " table rows; report of " << got.report.size() << " bytes (" << want.report
      << " for " << k << " data sets), plot data of " << got.plot.size() << " (" << want.plot << "), table of "
      << got.table.size() << " (" << want.table << ")";
  return k;
}

// Every other case runs the data-set loop on three workers (--jobs 3),
// whose files must end the same way.
std::vector<std::string> with_jobs(std::vector<std::string> args, int point) {
  if (point % 2 == 0) args.insert(args.begin(), {"--jobs", "3"});
  return args;
}

std::vector<std::string> env_with(std::vector<std::string> extra) {
  std::vector<std::string> env = base_env();
  for (std::string& e : env)
    if (e.rfind("ASAN_OPTIONS=", 0) == 0) e += ":verify_asan_link_order=0";
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Where each file of a fault case lies, relative to the run's folder.
struct Place {
  const char* name;        // the file that fails, as the message names it
  const char* shim_name;   // its last path component
  fs::path cwd;            // the run's folder, below the test folder
  std::vector<std::string> args;
  fs::path report, plot, table;  // relative to the test folder's work()
};

Place place_of(const std::string& file, bool on_own_disk) {
  if (!on_own_disk) {
    const char* name = file == "report" ? "rep.txt" : file == "plot" ? "ZOLVA.DAT" : "t.csv";
    return {name, name, ".", {"--csv", "t.csv", "in.dat", "rep.txt"}, "rep.txt", "ZOLVA.DAT", "t.csv"};
  }
  if (file == "report")
    return {"disk/rep.txt", "rep.txt", ".", {"--csv", "t.csv", "in.dat", "disk/rep.txt"}, "disk/rep.txt",
            "ZOLVA.DAT", "t.csv"};
  if (file == "table")
    return {"disk/t.csv", "t.csv", ".", {"--csv", "disk/t.csv", "in.dat", "rep.txt"}, "rep.txt", "ZOLVA.DAT",
            "disk/t.csv"};
  return {"ZOLVA.DAT", "ZOLVA.DAT", "disk", {"--csv", "../t.csv", "../in.dat", "../rep.txt"}, "rep.txt",
          "disk/ZOLVA.DAT", "t.csv"};
}

// A small tmpfs of its own, unmounted at the end.
class Disk {
 public:
  Disk(const fs::path& at, std::size_t bytes) : at_(at) {
    fs::create_directory(at);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    error_ = errno;
  }
  ~Disk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  int error() const { return error_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  int error_ = 0;
};

struct Fault {
  std::string file;  // report, plot or table
  int point;         // 1..30 of 31 parts of the file's full size
};

std::vector<Fault> thirty_points(const std::string& file) {
  std::vector<Fault> faults;
  for (int i = 1; i <= 30; ++i) faults.push_back({file, i});
  return faults;
}

std::size_t full_size(const std::string& file) {
  const Files& all = full_run();
  return (file == "report" ? all.report : file == "plot" ? all.plot : all.table).size();
}

void expect_write_error(const Outcome& r, const std::string& file, const char* reason, const std::string& what) {
  EXPECT_FALSE(r.timed_out) << what;
  EXPECT_EQ(r.status, 1) << what;
  EXPECT_EQ(r.errors, "velmora: run-time error 3001 in a write statement on file \"" + file + "\": " + reason + "\n")
      << what;
  EXPECT_EQ(r.screen.find("Stop - Program terminated."), std::string::npos) << what;
}

// A full disk at 30 points of each file (the shim's byte limit: the write
// or pwrite that reaches it is short, the rest fail), and a failing device
// at each of the file's first writes.
void injected_faults(const std::string& file) {
  const std::size_t size = full_size(file);
  for (const Fault& f : thirty_points(file)) {
    // On one thread and on three workers, which write the full buffers at
    // their offsets: the write cut short keeps the data sets it holds whole
    // either way, so both keep the same data sets.
    int kept[2] = {};
    for (const int jobs : {1, 3}) {
      const std::string what =
          file + " full after " + std::to_string(f.point) + "/31 of it, --jobs " + std::to_string(jobs);
      TempDir dir;
      dir.write("in.dat", first_sets(kSets));
      const Place p = place_of(file, false);
      Launch l;
      l.args = p.args;
      l.args.insert(l.args.begin(), {"--jobs", std::to_string(jobs)});
      l.env = env_with({"LD_PRELOAD=" WRITE_FAULT_SHIM, std::string("FAULT_FILE=") + p.shim_name,
                        "FAULT_AFTER_BYTES=" + std::to_string(size * static_cast<std::size_t>(f.point) / 31)});
      const Outcome r = run(velmora_path(), dir.work(), l);
      expect_write_error(r, p.name, std::strerror(ENOSPC), what);
      kept[jobs == 3] = expect_whole(dir / p.report.string(), dir / p.plot.string(), dir / p.table.string(), what);
    }
    EXPECT_EQ(kept[1], kept[0]) << file << " full after " << f.point << "/31 of it: data sets kept on 3 workers";
  }
  const std::size_t writes = (size + 262143) / 262144;
  for (std::size_t n = 1; n <= writes; ++n) {
    const std::string what = file + ": write " + std::to_string(n) + " fails";
    TempDir dir;
    dir.write("in.dat", first_sets(kSets));
    const Place p = place_of(file, false);
    Launch l;
    l.args = with_jobs(p.args, static_cast<int>(n));
    l.env = env_with({"LD_PRELOAD=" WRITE_FAULT_SHIM, std::string("FAULT_FILE=") + p.shim_name,
                      "FAULT_ERRNO=" + std::to_string(EIO), "FAULT_AT_WRITE=" + std::to_string(n)});
    const Outcome r = run(velmora_path(), dir.work(), l);
    expect_write_error(r, p.name, std::strerror(EIO), what);
    expect_whole(dir / p.report.string(), dir / p.plot.string(), dir / p.table.string(), what);
  }
}

TEST(WriteFaults, ReportFailsAtThirtyPoints) { injected_faults("report"); }
TEST(WriteFaults, PlotDataFileFailsAtThirtyPoints) { injected_faults("plot"); }
TEST(WriteFaults, TableFailsAtThirtyPoints) { injected_faults("table"); }

// The same with each file alone on a small tmpfs that fills up, where this
// machine lets the test mount one.
void full_disks(const std::string& file) {
  const std::size_t size = full_size(file);
  for (const Fault& f : thirty_points(file)) {
    const std::string what = file + " on a disk of " + std::to_string(f.point) + "/31 of it";
    TempDir dir;
    dir.write("in.dat", first_sets(kSets));
    const std::size_t bytes = (size * static_cast<std::size_t>(f.point) / 31 + 4095) / 4096 * 4096;
    const Disk disk(dir / "disk", bytes);
    if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(disk.error()) << ")";
    const Place p = place_of(file, true);
    Launch l;
    l.args = with_jobs(p.args, f.point);
    const Outcome r = run(velmora_path(), dir.work() / p.cwd, l);
    expect_write_error(r, p.name, std::strerror(ENOSPC), what);
    expect_whole(dir / p.report.string(), dir / p.plot.string(), dir / p.table.string(), what);
  }
}

TEST(FullDisk, UnderTheReport) { full_disks("report"); }
TEST(FullDisk, UnderThePlotDataFile) { full_disks("plot"); }
TEST(FullDisk, UnderTheTable) { full_disks("table"); }

// A run whose three files share one small tmpfs of `bytes`, run in the
// disk's folder on ../in.dat, as the soak's full-disk runs are. The table's
// input_file column then reads ../in.dat: it is compared as the table of a
// run on in.dat.
struct SharedDiskRun {
  bool mounted = false;
  int mount_error = 0;
  Outcome outcome{};
  int k = 0;          // the table's rows
  int not_whole = 0;  // the files that are not those of the run of the first k
};

SharedDiskRun run_on_shared_disk(const std::string& input, std::size_t bytes, std::vector<std::string> jobs) {
  TempDir dir;
  dir.write("in.dat", input);
  const Disk disk(dir / "disk", bytes);
  SharedDiskRun result;
  result.mounted = disk.mounted();
  result.mount_error = disk.error();
  if (!result.mounted) return result;
  Launch l;
  l.args = std::move(jobs);
  l.args.insert(l.args.end(), {"--csv", "t.csv", "../in.dat", "rep.txt"});
  result.outcome = run(velmora_path(), dir / "disk", l);
  const Files got{read_or_empty(dir / "disk/rep.txt"), read_or_empty(dir / "disk/ZOLVA.DAT"),
                  as_in_dat(read_or_empty(dir / "disk/t.csv"))};
  result.k = table_rows(got.table);
  result.not_whole = files_not_of_first(got, result.k);
  if (result.not_whole != 0) {
    const Lengths want = lengths_of_first(result.k);
    ADD_FAILURE() << "shared disk of " << bytes << " bytes: " << result.k << " table rows; report of "
                  << got.report.size() << " bytes (" << want.report << "), plot data of " << got.plot.size() << " ("
                  << want.plot << "), table of " << got.table.size() << " (" << want.table << ")";
  }
  return result;
}

// All three files on one tmpfs that fills up, on one thread and on three:
// whichever file meets the full disk first, each is cut back to the same
// whole data sets, and the workers' writes keep at least as many as the
// run's own thread does (a buffer the full disk cut short keeps the data
// sets it holds whole; which write meets the full disk first may leave the
// table a little more room). The table goes out last (its buffer holds most of it), so
// the disks that keep data sets lie above about 70% of the whole run's
// bytes; the smaller ones keep none.
TEST(FullDisk, UnderAllThreeFilesTogether) {
  const Files& all = full_run();
  const std::size_t total = all.report.size() + all.plot.size() + all.table.size();
  int kept = 0;
  for (const double share : {0.1, 0.4, 0.6, 0.65, 0.7, 0.75, 0.8, 0.84, 0.88, 0.92, 0.95, 0.98}) {
    std::map<std::string, int> k_of;
    for (const char* jobs : {"1", "3"}) {
      const std::size_t bytes = (static_cast<std::size_t>(static_cast<double>(total) * share) + 4095) / 4096 * 4096;
      const std::string what = "shared disk of " + std::to_string(bytes) + " bytes, --jobs " + jobs;
      const SharedDiskRun r = run_on_shared_disk(first_sets(kSets), bytes, {"--jobs", jobs});
      if (!r.mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(r.mount_error) << ")";
      EXPECT_FALSE(r.outcome.timed_out) << what;
      EXPECT_EQ(r.outcome.status, 1) << what;
      EXPECT_NE(r.outcome.errors.find(std::string("\": ") + std::strerror(ENOSPC) + "\n"), std::string::npos)
          << what << ": " << r.outcome.errors;
      EXPECT_EQ(r.not_whole, 0) << what;
      EXPECT_LT(r.k, kSets) << what;
      k_of[jobs] = r.k;
    }
    EXPECT_GE(k_of["3"], k_of["1"]) << "data sets kept on a shared disk of " << share << " of the run's bytes";
    kept += k_of["1"] > 0;
  }
  EXPECT_GE(kept, 6);
}

// A table on a FIFO that is never read: the run blocks on it at its end,
// and one Ctrl-C ends the run. The regular files keep every data set. The
// run is of the first 300 data sets, whose table (about 160 KB) fills the
// pipe but not the file buffer: the table goes out only at the end.
TEST(BlockedOutput, OneInterruptionEndsARunBlockedOnAFifo) {
  constexpr int kFifoSets = 300;
  TempDir dir;
  dir.write("in.dat", first_sets(kFifoSets));
  const std::string fifo_path = (dir / "t.csv").string();
  ASSERT_EQ(::mkfifo(fifo_path.c_str(), 0644), 0);
  const int fifo = ::open(fifo_path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  const int keyboard = ::open("/dev/null", O_RDONLY);
  const int pid = start_velmora(dir, {"--csv", "t.csv", "in.dat", "rep.txt"}, keyboard);
  ::close(keyboard);
  // Wait until the pipe is full: velmora's write now waits for a reader.
  int queued = 0;
  for (int tries = 0; tries < 1000 && queued < 65536; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::ioctl(fifo, FIONREAD, &queued);
  }
  ASSERT_GE(queued, 65536);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(pid, SIGINT);
  const Outcome r = finish_velmora(dir, pid);
  ::close(fifo);
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_EQ(r.errors, "velmora: interrupted\n");
  const Files want = run_of_first(kFifoSets);
  EXPECT_TRUE(read_or_empty(dir / "rep.txt") == want.report);
  EXPECT_TRUE(read_or_empty(dir / "ZOLVA.DAT") == want.plot);
}

// A screen that cannot be written is a fatal error with the system's
// reason; a screen whose reader has gone (a pipe into `head`) ends the run
// as SIGPIPE would, without a message. Either way the files hold whole
// data sets only.
TEST(Screen, FullDeviceIsFatalAndAClosedPipeEndsTheRunBySigpipe) {
  const std::string velmora = velmora_path();
  const struct {
    const char* what;
    std::string command;
    int status;
    std::string errors;
  } cases[] = {
      {"/dev/full", "exec " + velmora + " --csv t.csv in.dat rep.txt > /dev/full", 1,
       "velmora: run-time error 3001 in a write statement on file \"standard output\": No space left on device\n"},
      {"| head -c 100", velmora + " --csv t.csv in.dat rep.txt | head -c 100 > /dev/null; exit ${PIPESTATUS[0]}",
       128 + SIGPIPE, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.dat", first_sets(kSets));
    Launch l;
    l.args = {"-c", c.command};
    const Outcome r = run("/bin/bash", dir.work(), l);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.errors, c.errors) << c.what;
    const int k = expect_whole(dir / "rep.txt", dir / "ZOLVA.DAT", dir / "t.csv", c.what);
    EXPECT_LT(k, kSets) << c.what;
  }
}

// The soak, for the record rather than the test run (it skips unless
// WRITE_FAULT_SOAK_SETS is set; scripts/soak-interrupt.sh runs it): a run of
// that many data sets killed by each interrupting signal at
// WRITE_FAULT_SOAK_MOMENTS random moments, and the same number of runs whose
// three files share one tmpfs of a random size. It counts the files that
// are not those of a run of the first k data sets (k from the table), and
// the runs that end with another status than their cause gives.
TEST(Soak, KilledAndFullDiskRunsLeaveOnlyWholeDataSets) {
  if (soak_sets() == 0) GTEST_SKIP() << "WRITE_FAULT_SOAK_SETS is not set";
  const char* m = std::getenv("WRITE_FAULT_SOAK_MOMENTS");
  const int moments = m != nullptr && std::atoi(m) > 0 ? std::atoi(m) : 100;
  const int sets = soak_sets();
  const std::string input = first_sets(sets);
  std::mt19937_64 rng(20261226);

  // The moments lie within the time of a whole run (the fastest of three),
  // and a little after it.
  double full_seconds = 1e9;
  for (int i = 0; i < 3; ++i) {
    TempDir timing;
    timing.write("in.dat", input);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run_velmora(timing, {"--csv", "t.csv", "in.dat", "rep.txt"}, "").status, 0);
    full_seconds = std::min(full_seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  const Files& all = full_run();
  const std::size_t total = all.report.size() + all.plot.size() + all.table.size();

  struct Tally {
    int runs = 0, finished = 0, not_whole = 0, bad_status = 0;
  };
  auto count = [&](Tally& t, int k, int not_whole) {
    t.not_whole += not_whole;
    if (k == sets) ++t.finished;
    ++t.runs;
  };

  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    Tally t;
    std::uniform_real_distribution<double> when(0.0, full_seconds * 1.1);
    for (int i = 0; i < moments; ++i) {
      TempDir dir;
      dir.write("in.dat", input);
      const int keyboard = ::open("/dev/null", O_RDONLY);
      const int pid = start_velmora(dir, {"--csv", "t.csv", "in.dat", "rep.txt"}, keyboard);
      ::close(keyboard);
      std::this_thread::sleep_for(std::chrono::duration<double>(when(rng)));
      ::kill(pid, signal_number);
      const Outcome r = finish_velmora(dir, pid);
      if (r.status != 128 + signal_number && r.status != 0) ++t.bad_status;
      const Files got{read_or_empty(dir / "rep.txt"), read_or_empty(dir / "ZOLVA.DAT"), read_or_empty(dir / "t.csv")};
      count(t, table_rows(got.table), files_not_of_first(got, table_rows(got.table)));
    }
    std::printf("signal %2d: %d runs (%d with every data set), %d files not whole, %d other statuses\n",
                signal_number, t.runs, t.finished, t.not_whole, t.bad_status);
    EXPECT_EQ(t.not_whole, 0);
    EXPECT_EQ(t.bad_status, 0);
  }

  // Every other full-disk run on one thread, the others on the processors'
  // number of workers.
  Tally t;
  std::uniform_int_distribution<std::size_t> size(1, total / 4096 + 1);
  for (int i = 0; i < moments; ++i) {
    const SharedDiskRun r =
        run_on_shared_disk(input, size(rng) * 4096, i % 2 == 0 ? std::vector<std::string>{"--jobs", "1"}
                                                               : std::vector<std::string>{});
    if (!r.mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(r.mount_error) << ")";
    if (r.outcome.status != 1 && r.outcome.status != 0) ++t.bad_status;
    count(t, r.k, r.not_whole);
  }
  std::printf("full disk: %d runs (%d with every data set), %d files not whole, %d other statuses\n", t.runs,
              t.finished, t.not_whole, t.bad_status);
  EXPECT_EQ(t.not_whole, 0);
  EXPECT_EQ(t.bad_status, 0);
}

}  // namespace
