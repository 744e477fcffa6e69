// The CSV input against the seed's form: the CPU time of velmora --jobs 1 on
// the benchmark's 20,000 data sets written both ways (the CSV by
// --write-csv), whose ratio must stay at most 1.2; and the time to fit one
// data set of 1,000,000 inspection rows, beside R's survreg on the same rows
// when Rscript is installed.
//
//   velmora-csv-bench [--repeat N] [--work DIR]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/generate.h"

extern char** environ;

namespace {

constexpr double kLimit = 1.2;  // CSV over the seed's form, CPU

struct Timing {
  int status = -1;
  double cpu = 0.0, wall = 0.0;
};

// `args` run in `dir` with standard input and output on /dev/null.
Timing run(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  Timing t;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) == pid) {
      t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      t.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    }
  }
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return t;
}

// The least CPU time of `repeat` analyses of `input` (a fresh report each).
double least_cpu(const std::string& velmora, const std::string& dir, const std::string& input, int repeat,
                 const std::vector<std::string>& options = {}) {
  double best = HUGE_VAL;
  for (int i = 0; i < repeat; ++i) {
    ::unlink((dir + "/report.txt").c_str());
    std::vector<std::string> args = {velmora, "--jobs", "1"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {input, "report.txt"});
    const Timing t = run(dir, args);
    if (t.status != 0) {
      std::fprintf(stderr, "velmora-csv-bench: velmora on %s ended with status %d\n", input.c_str(), t.status);
      std::exit(2);
    }
    best = std::min(best, t.cpu);
  }
  return best;
}

// 1,000,000 units inspected every 100 hours up to 1,000 (Weibull, shape 1.5,
// life 2,000 hours): each found failed is an interval row, left censored
// before the first inspection; the others run on past the last.
void write_inspections(const std::string& path) {
  std::mt19937_64 random(20270104);
  std::weibull_distribution<double> life(1.5, 2000.0);
  std::ofstream out(path, std::ios::binary);
  out << "lower,upper\r\n";
  for (int i = 0; i < 1000000; ++i) {
    const double t = life(random);
    if (t > 1000.0) {
      out << "1000,\r\n";
    } else {
      const int k = static_cast<int>(t / 100.0);
      out << (k == 0 ? std::string() : std::to_string(k * 100)) << ',' << (k + 1) * 100 << "\r\n";
    }
  }
}

bool have(const char* program) {
  const std::string probe = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  std::string work = "/tmp/velmora-csv-bench";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--work") work = argv[i + 1];
  }
  const std::string velmora = VELMORA_PATH;
  ::mkdir(work.c_str(), 0755);
  if (!bench::write_input(work + "/sets.dat", bench::GenerateOptions{})) return 2;
  if (run(work, {velmora, "--write-csv", "sets.csv", "sets.dat"}).status != 0) return 2;

  const double seed = least_cpu(velmora, work, "sets.dat", repeat);
  const double csv = least_cpu(velmora, work, "sets.csv", repeat);
  std::printf("20,000 data sets, --jobs 1, least CPU of %d runs: seed form %.3f s, CSV %.3f s, ratio %.3f (at most %.1f)\n",
              repeat, seed, csv, csv / seed, kLimit);

  write_inspections(work + "/inspections.csv");
  const double fit = least_cpu(velmora, work, "inspections.csv", 1, {"--csv", "table.csv"});
  std::printf("one data set of 1,000,000 inspection rows, read and fitted with its bounds: %.2f s CPU\n", fit);
  if (have("Rscript")) {
    const Timing r = run(work, {"Rscript", "-e",
                                "library(survival); d <- read.csv('inspections.csv'); "
                                "invisible(survreg(Surv(lower, upper, type = 'interval2') ~ 1, data = d, "
                                "dist = 'weibull'))"});
    std::printf("R's survreg on the same rows (read.csv included): %.2f s CPU%s\n", r.cpu,
                r.status == 0 ? "" : " (failed: is r-cran-survival installed?)");
  }
  return csv / seed <= kLimit ? 0 : 1;
}
