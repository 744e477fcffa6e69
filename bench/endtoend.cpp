// End-to-end timing of velmora against its two floors on one generated
// input file, the growth of the cost per data set with the entry count, and
// the peak memory of velmora.
//
//   velmora-e2e [--repeat N] [--sets N] [--work DIR] [--velmora PATH] [--counter PATH]
//
// Exit status 0 when the figures were measured (met or not), 2 when a run
// of velmora failed or a file could not be written.
//
// Times are CPU times (user + system), the smallest of N runs, so that other
// work on the machine disturbs them as little as possible; wall times are
// shown beside them.
#include <fcntl.h>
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
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/floors.h"
#include "bench/generate.h"
#include "bench/math_count.h"

namespace {

constexpr long kMemoryLimitKb = 16 * 1024;
constexpr long kJobsMemoryLimitKb = 64 * 1024;  // at any --jobs
constexpr int kJobsMemorySets = 200000;
constexpr double kRatioTarget = 1.5;
constexpr double kLinearTarget = 1.5;
constexpr double kTableTarget = 1.8;
constexpr int kTablePairs = 9;  // pairs of runs for the table's one-core ratio  // a run with --csv and the table's defaults against one without
constexpr double kCompareTarget = 2.0;  // --csv --compare against --csv, both with --jobs 1

struct ChildRun {
  double cpu = 0.0;
  double wall = 0.0;
  long max_rss_kb = 0;
  int status = -1;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }

// Runs `program input report` in `dir` with the screen to /dev/null and the
// error stream to dir/stderr.txt; with `options`, `program options... input
// report`. The report must not exist yet (it is removed first), so that no
// dialogue asks about it.
ChildRun run_velmora(const std::string& program, const std::string& dir, const std::string& input,
                     const std::string& env_name = "", const std::string& env_value = "",
                     const std::vector<std::string>& options = {}) {
  std::vector<char*> args = {const_cast<char*>(program.c_str())};
  for (const std::string& o : options) args.push_back(const_cast<char*>(o.c_str()));
  args.push_back(const_cast<char*>(input.c_str()));
  args.push_back(const_cast<char*>("report.txt"));
  args.push_back(nullptr);
  const std::string report = dir + "/report.txt";
  ::unlink(report.c_str());
  ChildRun result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(126);
    const int null_fd = ::open("/dev/null", O_RDWR);
    const int err_fd = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null_fd < 0 || err_fd < 0) _exit(126);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(err_fd, 2);
    if (!env_name.empty()) ::setenv(env_name.c_str(), env_value.c_str(), 1);
    ::execv(program.c_str(), args.data());
    _exit(127);
  }
  if (pid < 0) return result;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return result;
  result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  result.max_rss_kb = usage.ru_maxrss;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The files are compared and searched in blocks: this process stays small,
// so that the peak memory wait4 reports for its children (which counts the
// pages of this process they start with) is velmora's own.
bool same_files(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
    if (fa.gcount() == 0) return true;
  }
}

std::size_t lines_containing(const std::string& path, const char* what) {
  std::ifstream f(path, std::ios::binary);
  std::size_t n = 0;
  for (std::string line; std::getline(f, line);)
    if (line.find(what) != std::string::npos) ++n;
  return n;
}

// Resident memory of this process, in KB.
long own_rss_kb() {
  std::ifstream f("/proc/self/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

long file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

bool make_dir(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "velmora-e2e: %s\n", message.c_str());
  std::exit(2);
}

void check_run(const ChildRun& r, const std::string& program, const std::string& dir) {
  if (r.status != 0)
    die(program + " ended with status " + std::to_string(r.status) + " in " + dir + ": " + slurp(dir + "/stderr.txt"));
}

// Smallest CPU time of `repeat` runs, with `options` before the file
// names; the peak memory is the largest seen.
ChildRun best_of(int repeat, const std::string& program, const std::string& dir, const std::string& input,
                 const std::vector<std::string>& options = {}) {
  ChildRun best;
  for (int i = 0; i < repeat; ++i) {
    const ChildRun r = run_velmora(program, dir, input, "", "", options);
    check_run(r, program, dir);
    const long rss = std::max(best.max_rss_kb, r.max_rss_kb);
    if (i == 0 || r.cpu < best.cpu) best = r;
    best.max_rss_kb = rss;
  }
  return best;
}

const char* verdict(bool ok) { return ok ? "PASS" : "MISS"; }

}  // namespace

// The table on one core: nine pairs of runs with --jobs 1, without and
// with the table one after the other (a pair sees the same load of the
// machine), and the median of their CPU ratios.
double table_one_core_ratio(const std::string& velmora, const std::string& run_dir, const std::string& input) {
  std::vector<double> pair_ratios;
  for (int i = 0; i < kTablePairs; ++i) {
    const ChildRun without = run_velmora(velmora, run_dir, input, "", "", {"--jobs", "1"});
    check_run(without, velmora, run_dir);
    const ChildRun with = run_velmora(velmora, run_dir, input, "", "", {"--jobs", "1", "--csv", "table.csv"});
    check_run(with, velmora, run_dir);
    pair_ratios.push_back(with.cpu / without.cpu);
  }
  std::sort(pair_ratios.begin(), pair_ratios.end());
  return pair_ratios[pair_ratios.size() / 2];
}

int main(int argc, char** argv) {
  int repeat = 3;
  int sets = 20000;
  std::string work;
  std::string velmora = VELMORA_PATH;
  std::string counter = VELMORA_COUNT_PATH;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    else if (opt == "--sets") sets = std::max(1, std::atoi(argv[i + 1]));
    else if (opt == "--work") work = argv[i + 1];
    else if (opt == "--velmora") velmora = argv[i + 1];
    else if (opt == "--counter") counter = argv[i + 1];
    else die("unknown option " + opt);
  }
  if (work.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/velmora-bench.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) die("cannot make a temporary folder");
    work = pattern;
  } else if (!make_dir(work)) {
    die("cannot make " + work);
  }
  bool all_met = true;

  // ---- the 20,000-set file: velmora against the floors
  bench::GenerateOptions options;
  options.data_sets = sets;
  const std::string input = work + "/sets.dat";
  if (!bench::write_input(input, options)) die("cannot write " + input);
  const std::string run_dir = work + "/run", count_dir = work + "/count";
  if (!make_dir(run_dir) || !make_dir(count_dir)) die("cannot make the run folders");

  const std::string counts_path = work + "/math-counts.txt";
  // The floors are the work of one core: velmora is timed with --jobs 1
  // against them (the default run's workers add time of their own).
  const std::vector<std::string> one_core = {"--jobs", "1"};
  const ChildRun counted = run_velmora(counter, count_dir, input, bench::kMathCountsVariable, counts_path, one_core);
  check_run(counted, counter, count_dir);
  bench::MathCounts counts;
  if (!bench::read_math_counts(counts_path, counts)) die("cannot read " + counts_path);

  ChildRun best_run;
  bench::FloorResult best_read, best_math;
  for (int i = 0; i < repeat; ++i) {
    const ChildRun r = run_velmora(velmora, run_dir, input, "", "", one_core);
    check_run(r, velmora, run_dir);
    const bench::FloorResult fr = bench::read_floor(input);
    const bench::FloorResult fm = bench::math_floor(counts);
    const long rss = std::max(best_run.max_rss_kb, r.max_rss_kb);
    if (i == 0 || r.cpu < best_run.cpu) best_run = r;
    best_run.max_rss_kb = rss;
    if (i == 0 || fr.seconds < best_read.seconds) best_read = fr;
    if (i == 0 || fm.seconds < best_math.seconds) best_math = fm;
  }

  const std::string report = run_dir + "/report.txt";
  // Storing velmora's output, for comparison: the same byte counts written
  // into the same folder, best of the same number of runs.
  const long output_sizes[] = {file_size(report), file_size(run_dir + "/ZOLVA.DAT")};
  bench::FloorResult best_write;
  for (int i = 0; i < repeat; ++i) {
    const bench::FloorResult fw = bench::write_floor(run_dir, output_sizes, 2);
    if (i == 0 || fw.seconds < best_write.seconds) best_write = fw;
  }
  const bool same_report = same_files(report, count_dir + "/report.txt") &&
                           same_files(run_dir + "/ZOLVA.DAT", count_dir + "/ZOLVA.DAT");
  const std::size_t analysed = lines_containing(report, "MAXIMUM LIKELIHOOD ESTIMATES");

  std::printf("End to end: %d data sets of 10 to 100 entries with suspensions (%.1f MB, %llu numbers)\n", sets,
              static_cast<double>(file_size(input)) / 1e6, static_cast<unsigned long long>(best_read.items));
  std::printf("  data sets analysed:            %zu of %d; report %.1f MB, plot data file %.1f MB\n", analysed, sets,
              static_cast<double>(file_size(report)) / 1e6,
              static_cast<double>(file_size(run_dir + "/ZOLVA.DAT")) / 1e6);
  std::printf("  counting build, same report:   %s\n", same_report ? "yes" : "NO");
  std::printf("  velmora --jobs 1               %7.3f s  (wall %.3f s)\n", best_run.cpu, best_run.wall);
  std::printf("  floor: read + from_chars       %7.3f s\n", best_read.seconds);
  std::printf("  floor: logarithms and powers   %7.3f s  (%llu calls:", best_math.seconds,
              static_cast<unsigned long long>(best_math.items));
  for (int k = 0; k < bench::kMathFunctions; ++k)
    if (counts[static_cast<std::size_t>(k)].calls != 0)
      std::printf(" %s %llu", bench::kMathNames[static_cast<std::size_t>(k)],
                  static_cast<unsigned long long>(counts[static_cast<std::size_t>(k)].calls));
  std::printf(")\n");
  const double floors = best_read.seconds + best_math.seconds;
  const double ratio = best_run.cpu / floors;
  std::printf("  ratio velmora / sum of floors  %7.2f   target <= %.1f   %s\n", ratio, kRatioTarget,
              verdict(ratio <= kRatioTarget));
  all_met = all_met && ratio <= kRatioTarget && same_report;
  std::printf("  beside the floors: storing the output unformatted %.3f s (%.1f MB in 256 KiB writes),\n"
              "    so floors + storing alone give a ratio of %.2f\n",
              best_write.seconds, static_cast<double>(best_write.items) / 1e6, (floors + best_write.seconds) / floors);
  long peak_kb = best_run.max_rss_kb;

  // The run with every default (all processors), the base of the table's
  // ratio; its memory is that of the data sets in flight, beside the
  // one-core figure below.
  const ChildRun best_default = best_of(repeat, velmora, run_dir, input, {});
  std::printf("  velmora (default --jobs)       %7.3f s  (wall %.3f s, peak %.1f MB)\n", best_default.cpu,
              best_default.wall, static_cast<double>(best_default.max_rss_kb) / 1024.0);

  // ---- the same file with the results table: its defaults, then the cost
  // of three mission times and of five B-lives on top of them
  struct TableRun {
    const char* what;
    std::vector<std::string> options;
  };
  const TableRun table_runs[] = {
      {"velmora --csv (table defaults) ", {"--csv", "table.csv"}},
      {"  --mission with three times   ", {"--csv", "table.csv", "--mission", "100,1000,10000"}},
      {"  --b-lives with five percents ", {"--csv", "table.csv", "--b-lives", "0.1,1,5,10,50"}},
  };
  double table_cpu[std::size(table_runs)] = {};
  for (std::size_t k = 0; k < std::size(table_runs); ++k) {
    ChildRun best_table;
    for (int i = 0; i < repeat; ++i) {
      const ChildRun r = run_velmora(velmora, run_dir, input, "", "", table_runs[k].options);
      check_run(r, velmora, run_dir);
      const long rss = std::max(best_table.max_rss_kb, r.max_rss_kb);
      if (i == 0 || r.cpu < best_table.cpu) best_table = r;
      best_table.max_rss_kb = rss;
    }
    table_cpu[k] = best_table.cpu;
    const bool same_with_table = same_files(report, count_dir + "/report.txt") &&
                                 same_files(run_dir + "/ZOLVA.DAT", count_dir + "/ZOLVA.DAT");
    std::printf("  %s %7.3f s  (wall %.3f s; table %.1f MB; same report: %s)\n", table_runs[k].what,
                best_table.cpu, best_table.wall, static_cast<double>(file_size(run_dir + "/table.csv")) / 1e6,
                same_with_table ? "yes" : "NO");
    all_met = all_met && same_with_table;
  }
  const double table_ratio = table_cpu[0] / best_default.cpu;
  std::printf("  ratio with / without --csv     %7.2f   target <= %.1f   %s\n", table_ratio, kTableTarget,
              verdict(table_ratio <= kTableTarget));
  const double table_one_core = table_one_core_ratio(velmora, run_dir, input);
  std::printf("  table on one core (--jobs 1)   %7.2f   target <= %.1f   %s  (median of %d CPU pairs)\n",
              table_one_core, kTableTarget, verdict(table_one_core <= kTableTarget), kTablePairs);
  std::printf("  cost over the defaults: --mission (3 times) %+.3f s (%+.0f%%), --b-lives (5) %+.3f s (%+.0f%%)\n",
              table_cpu[1] - table_cpu[0], 100.0 * (table_cpu[1] / table_cpu[0] - 1.0), table_cpu[2] - table_cpu[0],
              100.0 * (table_cpu[2] / table_cpu[0] - 1.0));
  all_met = all_met && table_ratio <= kTableTarget;

  // ---- the comparison of life distributions against the table alone, both
  // on one core (--jobs 1)
  const ChildRun alone = best_of(repeat, velmora, run_dir, input, {"--jobs", "1", "--csv", "table.csv"});
  const ChildRun compared = best_of(repeat, velmora, run_dir, input, {"--jobs", "1", "--csv", "table.csv", "--compare"});
  peak_kb = std::max({peak_kb, alone.max_rss_kb, compared.max_rss_kb});
  const bool same_with_compare = same_files(report, count_dir + "/report.txt") &&
                                 same_files(run_dir + "/ZOLVA.DAT", count_dir + "/ZOLVA.DAT");
  const double compare_ratio = compared.cpu / alone.cpu;
  std::printf("  --jobs 1 --csv                 %7.3f s  (wall %.3f s)\n", alone.cpu, alone.wall);
  std::printf("  --jobs 1 --csv --compare       %7.3f s  (wall %.3f s; table %.1f MB; same report: %s)\n",
              compared.cpu, compared.wall, static_cast<double>(file_size(run_dir + "/table.csv")) / 1e6,
              same_with_compare ? "yes" : "NO");
  std::printf("  ratio with / without --compare %7.2f   target <= %.1f   %s\n", compare_ratio, kCompareTarget,
              verdict(compare_ratio <= kCompareTarget));
  all_met = all_met && compare_ratio <= kCompareTarget && same_with_compare;
  // The table's cost on one core too, beside the target (which is that of
  // the default run): the workers add time of their own to the run without it.
  const ChildRun plain_one = best_of(repeat, velmora, run_dir, input, {"--jobs", "1"});
  std::printf("  --jobs 1 (no table)            %7.3f s; on one core, with / without --csv %.2f\n", plain_one.cpu,
              alone.cpu / plain_one.cpu);
  if (best_read.checksum + best_math.checksum == 1.0) std::printf("\n");  // keeps the floors' results alive

  // ---- growth with the entry count: the same number of entries in every file
  constexpr int kEntries = 250000;
  const int sizes[] = {100, 1000, 2500};
  double per_set[3] = {};
  std::printf("Growth with the entry count (%d entries per file, model codes, counts and options mixed):\n",
              kEntries);
  for (int k = 0; k < 3; ++k) {
    bench::GenerateOptions o;
    o.min_entries = o.max_entries = sizes[k];
    o.data_sets = kEntries / sizes[k];
    o.seed = options.seed + static_cast<std::uint64_t>(sizes[k]);
    const std::string path = work + "/entries-" + std::to_string(sizes[k]) + ".dat";
    if (!bench::write_input(path, o)) die("cannot write " + path);
    const ChildRun r = best_of(repeat, velmora, run_dir, path, one_core);
    per_set[k] = r.cpu / o.data_sets;
    peak_kb = std::max(peak_kb, r.max_rss_kb);
    std::printf("  %4d entries: %5d data sets  %7.3f s   %9.1f us per data set  %6.3f us per entry  peak %ld KB\n",
                sizes[k], o.data_sets, r.cpu, 1e6 * per_set[k], 1e6 * per_set[k] / sizes[k], r.max_rss_kb);
  }
  const double growth = (per_set[2] / per_set[0]) / (2500.0 / 100.0);
  std::printf("  cost per data set 2500 vs 100 entries, over linear  %5.2f   target <= %.1f   %s\n", growth,
              kLinearTarget, verdict(growth <= kLinearTarget));
  all_met = all_met && growth <= kLinearTarget;

  // ---- peak memory
  std::printf("Peak memory of velmora --jobs 1 (largest resident set of those runs)  %.1f MB   target < 16 MB   %s\n",
              static_cast<double>(peak_kb) / 1024.0, verdict(peak_kb < kMemoryLimitKb));
  // wait4 counts the pages a child shares with this process before it
  // starts velmora, so the figure is an upper bound of velmora's own.
  std::printf("  (an upper bound: it includes what the child held from this %.1f MB process before exec)\n",
              static_cast<double>(own_rss_kb()) / 1024.0);
  all_met = all_met && peak_kb < kMemoryLimitKb;

  // ---- peak memory by the number of jobs: the window of data sets in
  // flight has one bound in bytes, whatever --jobs
  {
    bench::GenerateOptions o;
    o.data_sets = kJobsMemorySets;
    o.seed = options.seed + 7;
    const std::string path = work + "/jobs-memory.dat";
    if (!bench::write_input(path, o)) die("cannot write " + path);
    std::printf("Peak memory by --jobs, %d data sets with --csv:\n", kJobsMemorySets);
    for (const char* jobs : {"1", "15", "1024"}) {
      const ChildRun r = run_velmora(velmora, run_dir, path, "", "", {"--jobs", jobs, "--csv", "table.csv"});
      if (r.status != 0) die(std::string("velmora --jobs ") + jobs + " failed");
      std::printf("  --jobs %-5s %7.1f MB   target < 64 MB   %s\n", jobs, static_cast<double>(r.max_rss_kb) / 1024.0,
                  verdict(r.max_rss_kb < kJobsMemoryLimitKb));
      all_met = all_met && r.max_rss_kb < kJobsMemoryLimitKb;
    }
  }

  std::printf("Targets: %s\n", all_met ? "all met" : "NOT all met (see MISS above)");
  std::printf("Work folder: %s\n", work.c_str());
  // A missed target is a figure to look at, not a failed command.
  return 0;
}
