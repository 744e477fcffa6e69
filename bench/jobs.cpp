// Wall time of velmora --jobs N on generated input files of 20,000 and
// 100,000 data sets, at 1, 2, 4, 8 and every processor, with and without
// the results table; the speed-up over --jobs 1, the peak memory, and the
// serial share that bounds the speed-up: the CPU time of the run's thread,
// which writes every file and the screen ("writing"), and of the reader
// thread ("reading"), beside that of all workers together. The wall time of
// --jobs N is at least the larger of the first two.
//
//   velmora-jobs [--repeat N] [--large N] [--work DIR] [--velmora PATH]
//
// --large sets the data sets of the large file (default 100,000; 0 skips
// it); --repeat the runs of which the best counts (default 3 for the small
// file, 5 for the large one). Exit status 0 when the figures were
// measured, 2 when a run failed.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/generate.h"

namespace {

struct ChildRun {
  double wall = 0.0;
  long max_rss_kb = 0;
  int status = -1;
  // CPU time of the run's own thread (writing), of the reader thread and of
  // all workers: the first two are the serial share, which bounds the
  // speed-up from below whatever the number of workers.
  double run_thread = 0.0;
  double reader = 0.0;
  double workers = 0.0;
};

// The CPU time of every thread of `pid` so far, by thread id, with its
// name: /proc/PID/task/TID/schedstat gives it in nanoseconds.
struct ThreadTime {
  std::string name;
  double seconds = 0.0;
};
void sample_threads(pid_t pid, std::map<long, ThreadTime>& seen) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string task = tasks + "/" + entry->d_name;
    std::FILE* stat = std::fopen((task + "/schedstat").c_str(), "r");
    if (stat == nullptr) continue;
    unsigned long long ns = 0;
    const bool read = std::fscanf(stat, "%llu", &ns) == 1;
    std::fclose(stat);
    if (!read) continue;
    ThreadTime& t = seen[std::atol(entry->d_name)];
    // Read again each time: a thread takes its name a moment after it starts.
    if (std::FILE* comm = std::fopen((task + "/comm").c_str(), "r")) {
      char name[64] = {};
      if (std::fgets(name, sizeof name, comm) != nullptr) t.name = name;
      std::fclose(comm);
      while (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
    }
    t.seconds = std::max(t.seconds, static_cast<double>(ns) * 1e-9);
  }
  ::closedir(dir);
}

// velmora [--jobs N] [--csv table.csv] INPUT report.txt in `dir`, the screen
// to /dev/null; the report and the table are removed first.
ChildRun run_velmora(const std::string& program, const std::string& dir, const std::string& input,
                     const std::vector<std::string>& options) {
  for (const char* name : {"/report.txt", "/table.csv"}) ::unlink((dir + name).c_str());
  std::vector<std::string> args = {program};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {input, "report.txt"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ChildRun result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(126);
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) _exit(126);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (pid < 0) return result;
  int status = 0;
  rusage usage{};
  // The threads' times are sampled until the run ends: a thread's last
  // few milliseconds may be missed.
  std::map<long, ThreadTime> threads;
  for (;;) {
    const pid_t ended = ::wait4(pid, &status, WNOHANG, &usage);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) return result;
    sample_threads(pid, threads);
    ::usleep(2000);
  }
  result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const auto& [tid, t] : threads) {
    if (tid == pid) {
      result.run_thread = t.seconds;
    } else if (t.name == "velmora-read") {
      result.reader += t.seconds;
    } else if (t.name == "velmora-work") {
      result.workers += t.seconds;
    }
  }
  result.max_rss_kb = usage.ru_maxrss;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "velmora-jobs: %s\n", message.c_str());
  std::exit(2);
}

// The best wall time of `repeat` runs, and the largest peak memory.
ChildRun best_of(int repeat, const std::string& program, const std::string& dir, const std::string& input,
                 const std::vector<std::string>& options) {
  ChildRun best;
  best.wall = 1e300;
  for (int i = 0; i < repeat; ++i) {
    const ChildRun r = run_velmora(program, dir, input, options);
    if (r.status != 0) die(program + " ended with status " + std::to_string(r.status) + " on " + input);
    const long peak = std::max(best.max_rss_kb, r.max_rss_kb);
    if (r.wall < best.wall) best = r;
    best.max_rss_kb = peak;
    best.status = 0;
  }
  return best;
}

unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

void measure(const std::string& program, const std::string& dir, const std::string& input, const char* what,
             int repeat) {
  std::vector<unsigned> jobs = {1, 2, 4, 8};
  const unsigned all = processors();
  if (std::find(jobs.begin(), jobs.end(), all) == jobs.end()) jobs.push_back(all);
  std::sort(jobs.begin(), jobs.end());
  jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [all](unsigned j) { return j > all; }), jobs.end());
  for (const bool table : {false, true}) {
    std::printf("\n%s%s\n", what, table ? ", with --csv" : "");
    std::printf("  %-6s %10s %9s %10s %13s %11s %12s %8s\n", "jobs", "wall (s)", "speed-up", "peak (MB)",
                "writing (s)", "reading (s)", "workers (s)", "serial");
    double one = 0.0;
    for (const unsigned j : jobs) {
      std::vector<std::string> options = {"--jobs", std::to_string(j)};
      if (table) options.insert(options.end(), {"--csv", "table.csv"});
      const ChildRun r = best_of(repeat, program, dir, input, options);
      if (j == 1) one = r.wall;
      if (j == 1) {
        std::printf("  %-6u %10.3f %8.2fx %10.1f\n", j, r.wall, one / r.wall,
                    static_cast<double>(r.max_rss_kb) / 1024.0);
      } else {
        // The serial share: the CPU of the threads that are not workers, of
        // the run's whole CPU (target: at most 1/16).
        const double serial = r.run_thread + r.reader;
        std::printf("  %-6u %10.3f %8.2fx %10.1f %13.3f %11.3f %12.3f %8.3f\n", j, r.wall, one / r.wall,
                    static_cast<double>(r.max_rss_kb) / 1024.0, r.run_thread, r.reader, r.workers,
                    serial / (serial + r.workers));
      }
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 0;  // 0: the defaults below
  int large = 100000;
  std::string work = "/tmp/velmora-jobs";
#ifdef VELMORA_PATH
  std::string program = VELMORA_PATH;
#else
  std::string program = "velmora";
#endif
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--repeat") {
      repeat = std::max(1, std::atoi(argv[i + 1]));
    } else if (flag == "--large") {
      large = std::max(0, std::atoi(argv[i + 1]));
    } else if (flag == "--work") {
      work = argv[i + 1];
    } else if (flag == "--velmora") {
      program = argv[i + 1];
    } else {
      die("unknown option " + flag);
    }
  }
  if (::mkdir(work.c_str(), 0755) != 0 && errno != EEXIST) die("cannot make " + work + ": " + std::strerror(errno));

  std::printf("velmora --jobs N: best wall time of %s runs, screen to /dev/null, files on %s\n",
              repeat > 0 ? std::to_string(repeat).c_str() : "3 (20,000 data sets) and 5 (the large file)", work.c_str());
  std::printf("aimed at: with every processor at least 0.55 times their number over --jobs 1, a serial share "
              "of at most 1/16 = 0.0625\n");
  const std::string small_input = work + "/sets-20000.dat";
  if (!bench::write_input(small_input, bench::GenerateOptions{})) die("cannot write " + small_input);
  measure(program, work, small_input, "20,000 data sets", repeat > 0 ? repeat : 3);

  if (large > 0) {
    bench::GenerateOptions options;
    options.data_sets = large;
    const std::string large_input = work + "/sets-large.dat";
    if (!bench::write_input(large_input, options)) die("cannot write " + large_input);
    measure(program, work, large_input, (std::to_string(large) + " data sets").c_str(), repeat > 0 ? repeat : 5);
    ::unlink(large_input.c_str());
  }
  for (const char* name : {"/report.txt", "/table.csv", "/ZOLVA.DAT"}) ::unlink((work + name).c_str());
  ::unlink(small_input.c_str());
  return 0;
}
