// End-to-end export rate and peak memory of ZOLVA on plot data files that
// velmora writes from generated input: charts per second for the default
// chart and the paper, as PNG, SVG and PDF, with one job and with every
// processor, and the peak memory of exports of 100 and 1,000 charts in
// each format, and the pages per second and peak memory of --report at
// 100 and 1,000 data sets. With --base, another build of ZOLVA (say the one before a
// change) is measured in the same run, side by side.
//
//   zolva-e2e [--repeat N] [--sets N] [--work DIR] [--zolva PATH] [--velmora PATH] [--base PATH]
//
// Rates are from wall time (the jobs run at the same time), the best of N
// runs; a table by jobs adds the user and system time of all of ZOLVA's
// processes. Peak memory is the maximum resident set of the export with one
// job (getrusage of the child); with more jobs the workers' resident sets
// are summed with the run's, sampled every 5 ms, at 1, 4 and 15 jobs for
// the default paper and an 8192 x 8192 picture. Exit status 0 when the
// figures were measured, 2 when a run failed.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/generate.h"

namespace {

namespace fs = std::filesystem;

struct ChildRun {
  double wall = 0.0;
  double user = 0.0, system = 0.0;  // seconds of the program and every process it waited for
  long max_rss_kb = 0;
  long summed_rss_kb = 0;  // the most the program and its children held together (with `sample`)
  int status = -1;
};

// The resident set of a process and of all its descendants, in kB.
long tree_rss_kb(pid_t pid) {
  long kb = 0;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) kb = std::atol(line.c_str() + 6);
  }
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child = 0; children >> child;) kb += tree_rss_kb(child);
  return kb;
}

// Runs program with args in dir, standard output and error to /dev/null;
// with `sample`, the summed resident set of its processes is looked at
// every 5 ms.
ChildRun run(const std::string& program, const fs::path& dir, const std::vector<std::string>& args,
             bool sample = false) {
  ChildRun result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(126);
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("ZOLVA_EXPORT");
    std::vector<std::string> text{program};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (pid < 0) return result;
  int status = 0;
  rusage usage{};
  while (sample && ::wait4(pid, &status, WNOHANG, &usage) == 0) {
    result.summed_rss_kb = std::max(result.summed_rss_kb, tree_rss_kb(pid));
    ::usleep(5000);
  }
  if (!sample) ::wait4(pid, &status, 0, &usage);
  result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.max_rss_kb = usage.ru_maxrss;
  result.user = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
  result.system = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// A folder holding the ZOLVA.DAT of `sets` generated data sets and the
// results table t.csv of the same run.
bool make_plot_file(const std::string& velmora, const fs::path& dir, int sets) {
  fs::create_directories(dir);
  bench::GenerateOptions o;
  o.data_sets = sets;
  if (!bench::write_input((dir / "in.dat").string(), o)) return false;
  fs::remove(dir / "report.txt");
  return run(velmora, dir, {"--csv", "t.csv", "in.dat", "report.txt"}).status == 0 && fs::exists(dir / "ZOLVA.DAT");
}

// ZOLVA --report of every data set of dir's plot data file: the best of
// repeat runs.
ChildRun report_run(const std::string& zolva, const fs::path& dir, int repeat) {
  ChildRun best;
  for (int k = 0; k < repeat; ++k) {
    const ChildRun r = run(zolva, dir, {"--paper", "--results", "t.csv", "--report", "report.pdf"});
    if (r.status != 0) return r;
    if (k == 0 || r.wall < best.wall) best = r;
  }
  fs::remove(dir / "report.pdf");
  return best;
}

// Pages per second of the report and its peak memory at 100 and 1,000 data
// sets; the report is one process drawing its pages in turn, so one core
// and all give the same rate. False when a run failed.
bool report_figures(const std::string& zolva, const fs::path& small_dir, const fs::path& large_dir, int repeat) {
  const ChildRun small = report_run(zolva, small_dir, repeat);
  const ChildRun large = report_run(zolva, large_dir, repeat);
  if (small.status != 0 || large.status != 0) return false;
  std::printf("\nZOLVA --report (one process: one core and all alike), best of %d\n", repeat);
  std::printf("%-12s %14s %12s\n", "data sets", "pages/s", "peak MB");
  // A page per data set and a summary page for every 44 rows of the table.
  const auto pages = [](int sets) { return sets + (sets + 43) / 44; };
  std::printf("%-12d %14.1f %12.1f\n", 100, pages(100) / small.wall, small.max_rss_kb / 1024.0);
  std::printf("%-12d %14.1f %12.1f\n", 1000, pages(1000) / large.wall, large.max_rss_kb / 1024.0);
  std::printf("peak memory at 1,000 over that at 100: %.2f\n",
              static_cast<double>(large.max_rss_kb) / static_cast<double>(small.max_rss_kb));
  return true;
}

struct Build {
  std::string label;
  std::string zolva;
  bool has_jobs;  // knows --jobs
};

// One export of every data set of dir's plot data file; the best of repeat
// runs (the export folder emptied before each).
ChildRun export_run(const Build& b, const fs::path& dir, bool paper, const char* format, int jobs, int repeat,
                    const std::vector<std::string>& more = {}, bool sample = false) {
  ChildRun best;
  for (int k = 0; k < repeat; ++k) {
    fs::remove_all(dir / "charts");
    std::vector<std::string> args;
    if (paper) args.push_back("--paper");
    args.insert(args.end(), {"--export", "charts", "--format", format});
    if (b.has_jobs) args.insert(args.end(), {"--jobs", std::to_string(jobs)});
    args.insert(args.end(), more.begin(), more.end());
    const ChildRun r = run(b.zolva, dir, args, sample);
    if (r.status != 0) return r;
    if (k == 0 || r.wall < best.wall) best = r;
  }
  fs::remove_all(dir / "charts");
  return best;
}

int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// Charts per second of each chart and format, with one job and every job
// (and the base build's with one); false when a run failed.
bool rates_table(const std::vector<Build>& builds, const fs::path& rate_dir, int sets, int repeat, int all) {
  const std::string& zolva = builds[0].zolva;
  const bool has_base = builds.size() > 1;
  std::printf("Charts per second, %d data sets of 10 to 100 entries (wall time, best of %d)\n", sets, repeat);
  std::printf("%-8s %-6s %14s %14s", "chart", "format", "1 job", (std::to_string(all) + " jobs").c_str());
  if (has_base) std::printf(" %14s %9s %9s", "base build", "x 1 job", "x all");
  std::printf("\n");
  for (const bool paper : {false, true}) {
    for (const char* format : {"png", "svg", "pdf"}) {
      const ChildRun one = export_run(builds[0], rate_dir, paper, format, 1, repeat);
      const ChildRun every = export_run(builds[0], rate_dir, paper, format, all, repeat);
      if (one.status != 0 || every.status != 0) {
        std::fprintf(stderr, "zolva-e2e: %s failed (status %d)\n", zolva.c_str(), std::max(one.status, every.status));
        return false;
      }
      std::printf("%-8s %-6s %14.1f %14.1f", paper ? "paper" : "default", format, sets / one.wall, sets / every.wall);
      if (has_base) {
        const ChildRun b = export_run(builds[1], rate_dir, paper, format, 1, 1);
        if (b.status != 0) {
          std::fprintf(stderr, "zolva-e2e: %s failed (status %d)\n", builds[1].zolva.c_str(), b.status);
          return false;
        }
        std::printf(" %14.1f %9.2f %9.2f", sets / b.wall, b.wall / one.wall, b.wall / every.wall);
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }

  return true;
}

// The paper as PNG with 1, 3 and every job: the time, the speed-up over one
// job, and the user and system time of all of ZOLVA's processes (the
// workers' time is what the system spends on them: forks, pipes, pages).
bool jobs_table(const Build& b, const fs::path& dir, int sets, int repeat, int all) {
  std::printf("\nThe paper as PNG, %d charts, by jobs (wall time best of %d; user and system time of every process)\n",
              sets, repeat);
  std::printf("%6s %9s %9s %9s %9s %11s\n", "jobs", "wall s", "user s", "system s", "x 1 job", "system/user");
  double one = 0.0;
  for (const int jobs : {1, 3, all}) {
    const ChildRun r = export_run(b, dir, true, "png", jobs, repeat);
    if (r.status != 0) return false;
    if (jobs == 1) one = r.wall;
    std::printf("%6d %9.2f %9.2f %9.2f %9.2f %11.3f\n", jobs, r.wall, r.user, r.system, one / r.wall,
                r.user > 0.0 ? r.system / r.user : 0.0);
    std::fflush(stdout);
  }
  return true;
}

// The most ZOLVA's processes hold together (the run and its workers, their
// resident sets summed, shared pages counted in each) at 1, 4 and 15 jobs,
// for the paper at its default size and at 8192 x 8192 pixels.
bool summed_memory_table(const Build& b, const fs::path& dir) {
  std::printf("\nSummed resident memory (MB) of ZOLVA's processes, 12 paper PNG charts\n");
  std::printf("%-12s %9s %9s %9s\n", "size", "1 job", "4 jobs", "15 jobs");
  for (const char* size : {"", "8192x8192"}) {
    std::printf("%-12s", *size != '\0' ? size : "1260x945");
    for (const int jobs : {1, 4, 15}) {
      std::vector<std::string> more;
      if (*size != '\0') more = {"--size", size};
      const ChildRun r = export_run(b, dir, true, "png", jobs, 1, more, true);
      if (r.status != 0) return false;
      std::printf(" %9.1f", r.summed_rss_kb / 1024.0);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  int sets = 500;
  std::string work = "zolva-e2e-work";
  std::string zolva = ZOLVA_PATH;
  std::string velmora = VELMORA_PATH;
  std::string base;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    else if (opt == "--sets") sets = std::max(1, std::atoi(argv[i + 1]));
    else if (opt == "--work") work = argv[i + 1];
    else if (opt == "--zolva") zolva = argv[i + 1];
    else if (opt == "--velmora") velmora = argv[i + 1];
    else if (opt == "--base") base = argv[i + 1];
  }
  const int all = processors();
  std::vector<Build> builds{{"this build", zolva, true}};
  if (!base.empty()) builds.push_back({"base build", base, false});

  const fs::path rate_dir = fs::path(work) / std::to_string(sets);
  const fs::path small_dir = fs::path(work) / "100";
  const fs::path large_dir = fs::path(work) / "1000";
  if (!make_plot_file(velmora, rate_dir, sets) || !make_plot_file(velmora, small_dir, 100) ||
      !make_plot_file(velmora, large_dir, 1000) || !make_plot_file(velmora, fs::path(work) / "12", 12)) {
    std::fprintf(stderr, "zolva-e2e: cannot make the plot data files with %s\n", velmora.c_str());
    return 2;
  }

  if (!rates_table(builds, rate_dir, sets, repeat, all)) return 2;
  if (!jobs_table(builds[0], rate_dir, sets, repeat, all) || !summed_memory_table(builds[0], fs::path(work) / "12")) {
    std::fprintf(stderr, "zolva-e2e: %s failed\n", zolva.c_str());
    return 2;
  }

  std::printf("\nPeak memory (MB) of an export of 100 and of 1,000 charts, one job\n");
  std::printf("%-8s %-6s", "chart", "format");
  for (const Build& b : builds) std::printf(" %26s", (b.label + ": 100 / 1000 / ratio").c_str());
  std::printf("\n");
  for (const bool paper : {false, true}) {
    for (const char* format : {"png", "svg", "pdf"}) {
      std::printf("%-8s %-6s", paper ? "paper" : "default", format);
      for (const Build& b : builds) {
        const ChildRun small = export_run(b, small_dir, paper, format, 1, 1);
        const ChildRun large = export_run(b, large_dir, paper, format, 1, 1);
        if (small.status != 0 || large.status != 0) {
          std::fprintf(stderr, "zolva-e2e: %s failed\n", b.zolva.c_str());
          return 2;
        }
        std::printf("   %7.1f / %7.1f / %5.2f", small.max_rss_kb / 1024.0, large.max_rss_kb / 1024.0,
                    static_cast<double>(large.max_rss_kb) / static_cast<double>(small.max_rss_kb));
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  if (!report_figures(zolva, small_dir, large_dir, repeat)) {
    std::fprintf(stderr, "zolva-e2e: %s --report failed\n", zolva.c_str());
    return 2;
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
