#include "bench/generate.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace bench {
namespace {

// Uniform numbers from the 64-bit Mersenne Twister, whose output sequence
// is the same with every standard library (the distributions are not).
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // In (0, 1).
  double uniform() { return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1.0p-53; }
  double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // Both ends can come up: integer(1, 4) with a uniform number of 0.9 gives 1 + int(3.6) = 4.
  int integer(int lo, int hi) { return lo + static_cast<int>(uniform() * (hi - lo + 1)); }
  bool chance(double p) { return uniform() < p; }

 private:
  std::mt19937_64 engine_;
};

void append(std::string& out, const char* text) { out += text; }

void append_value(std::string& out, double v, int& on_line) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, on_line == 0 ? "%.6g" : " %.6g", v);
  out += buffer;
  if (++on_line == 8) {
    out += "\r\n";
    on_line = 0;
  }
}

// Ends a part-filled line; after a full eighth value append_value has already done so, and another
// line end would leave a blank line.
void end_values(std::string& out, int& on_line) {
  if (on_line != 0) out += "\r\n";
  on_line = 0;
}

void data_set(std::string& out, Random& r, const GenerateOptions& o, int number) {
  const int n = r.integer(o.min_entries, o.max_entries);
  const double beta = r.between(0.7, 4.0);
  const double eta = r.between(50.0, 20000.0);
  const bool offset_data = r.chance(0.4);
  const double t0 = offset_data ? r.between(0.05, 0.6) * eta : 0.0;

  int model = 3;
  bool midpoint = false, negative_offset = false, counts = false;
  if (o.mixed) {
    model = r.chance(0.35) ? 2 : 3;
    midpoint = r.chance(0.1);
    negative_offset = r.chance(0.05);
    counts = r.chance(0.15);
  }

  std::vector<double> times(static_cast<std::size_t>(n));
  std::vector<int> count(static_cast<std::size_t>(n), 1);
  int count_sum = 0;
  for (int i = 0; i < n; ++i) {
    const double life = eta * std::pow(-std::log(r.uniform()), 1.0 / beta);
    // The first three entries always fail, so that every data set can be fitted.
    const bool suspended = i >= 3 && r.chance(o.suspended);
    times[static_cast<std::size_t>(i)] = suspended ? -(t0 + life * r.between(0.2, 1.0)) : t0 + life;
    if (counts) count[static_cast<std::size_t>(i)] = i == 0 ? 2 : r.integer(1, 4);
    count_sum += count[static_cast<std::size_t>(i)];
  }

  char line[160];
  std::snprintf(line, sizeof line, "%d %d %d\r\n", negative_offset ? -n : n, counts ? count_sum : 0,
                midpoint ? -model : model);
  append(out, line);
  // The title line begins with the carriage-control blank, as a user's does.
  std::snprintf(line, sizeof line, " GENERATED DATA SET %05d  ENTRIES %4d  BETA %.2f  ETA %.0f  OFFSET %.0f\r\n",
                number, n, beta, eta, t0);
  append(out, line);
  int on_line = 0;
  for (double t : times) append_value(out, t, on_line);
  end_values(out, on_line);
  if (counts) {
    for (int c : count) append_value(out, c, on_line);
    end_values(out, on_line);
  }
}

}  // namespace

bool write_input(const std::string& path, const GenerateOptions& options) {
  // Written one data set at a time, so that a large file never sits in memory.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  Random r(options.seed);
  std::string text;
  bool ok = true;
  for (int k = 1; k <= options.data_sets && ok; ++k) {
    text.clear();
    data_set(text, r, options, k);
    ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  }
  // fclose stands first so that the file is closed even after a short write; its flush can fail
  // too, which also returns false.
  return std::fclose(f) == 0 && ok;
}

}  // namespace bench
