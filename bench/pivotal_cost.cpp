// What velmora --pivotal costs: the wall time of a run with the table and
// without --pivotal against one with it at the default replicates, for
//   - one complete five-unit test (one simulation: the cost of a design),
//   - 20 ten-unit Type I tests (each a design of its own) with --jobs 1,
//   - a file of 20,000 five-unit tests, complete or failure-censored after
//     2 to 4 failures (four designs shared by all), on every processor.
//
//   velmora-pivotal-cost [--work DIR] [--velmora PATH] [--repeat N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes `sets` data sets of `units` units each: Weibull (shape 2, life
// 1,000 h) times, the first `failures(i)` failed and the others suspended
// at the last failure (failure-censored) or, for `end` > 0, at `end`.
template <typename Failures>
void write_file(const std::string& path, int sets, int units, double end, Failures failures) {
  std::mt19937_64 engine(20270104);
  std::ofstream out(path, std::ios::binary);
  std::vector<double> t(static_cast<std::size_t>(units));
  for (int i = 0; i < sets; ++i) {
    for (double& x : t) x = 1000.0 * std::pow(-std::log((static_cast<double>(engine() >> 11) + 0.5) * 0x1.0p-53), 0.5);
    std::sort(t.begin(), t.end());
    const int r = failures(i);
    out << units << " 0 2\r\n TEST " << i + 1 << "\r\n";
    char buffer[32];
    for (int k = 0; k < units; ++k) {
      const double at = end > 0.0 ? std::min(t[k], end) : t[std::min(k, r - 1)];
      const bool failed = end > 0.0 ? t[k] <= end : k < r;
      std::snprintf(buffer, sizeof buffer, "%s%.1f", failed ? "" : "-", at);
      out << (k > 0 ? " " : "") << buffer;
    }
    out << "\r\n";
  }
}

double run(const std::string& velmora, const std::string& dir, const std::string& options, int repeat) {
  double best = 1e300;
  for (int i = 0; i < repeat; ++i) {
    const std::string command = "cd '" + dir + "' && rm -f ZOLVA.DAT rep.txt t.csv && '" + velmora +
                                "' --csv t.csv " + options + " in.dat rep.txt >/dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "velmora-pivotal-cost: failed: %s\n", command.c_str());
      std::exit(2);
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string work = "/tmp", velmora = VELMORA_PATH;
  int repeat = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--work") == 0) work = argv[i + 1];
    if (std::strcmp(argv[i], "--velmora") == 0) velmora = argv[i + 1];
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atoi(argv[i + 1]);
  }
  std::system(("mkdir -p '" + work + "'").c_str());
  const std::string in = work + "/in.dat";
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);

  write_file(in, 1, 5, 0.0, [](int) { return 5; });
  const double one_plain = run(velmora, work, "--jobs 1", repeat);
  const double one = run(velmora, work, "--jobs 1 --pivotal", repeat);
  std::printf("one complete five-unit test: %.3f s with --pivotal, %.3f s without: %.3f s for its design\n", one,
              one_plain, one - one_plain);

  // Type I: 10 units, the test ended at the 30% point of the life (about 70% still running).
  write_file(in, 20, 10, 1000.0 * std::sqrt(-std::log(0.7)), [](int) { return 0; });
  const double type1_plain = run(velmora, work, "--jobs 1", repeat);
  const double type1 = run(velmora, work, "--jobs 1 --pivotal", repeat);
  std::printf("20 ten-unit Type I tests, --jobs 1: %.3f s with --pivotal, %.3f s without: %.3f s per data set\n",
              type1, type1_plain, (type1 - type1_plain) / 20.0);

  write_file(in, 20000, 5, 0.0, [](int i) { return i % 2 == 0 ? 5 : 2 + (i / 2) % 3; });
  const std::string jobs = "--jobs " + std::to_string(processors);
  const double many_plain = run(velmora, work, jobs, repeat);
  const double many = run(velmora, work, jobs + " --pivotal", repeat);
  std::printf("20,000 five-unit tests (4 designs), %ld processors: %.2f s with --pivotal, %.2f s without\n",
              processors, many, many_plain);
  return 0;
}
