// Soak run: velmora over a generated input data file of many data sets
// (mixed sizes up to 2500 entries, suspensions, occurrence counts, both
// header forms, some that cannot be analysed), then ZOLVA in export mode
// over the plot data file it wrote. Every data set must have its block in
// the report, every analysed one its block in the plot data file, both in
// input order, and ZOLVA must draw a chart for every block it can place on
// its axes, numbered by the block's position. ROBUSTNESS_SOAK_SETS sets the number of data sets (400 in the
// test run; scripts/fuzz.sh soak runs 10,000).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace testing_support;

// A small generator with a fixed seed, the same on every platform.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

 private:
  std::uint64_t s_;
};

enum class Kind { plain, counts, six_value_header, midpoint, bad_model, no_failures, no_entries };

struct DataSet {
  std::string title;
  Kind kind;
  bool analysable_by_design;
};

std::string number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

// The input data file and what each data set is.
std::string generate(int sets, std::vector<DataSet>& out) {
  Rng rng(20240611);
  std::string text;
  for (int s = 0; s < sets; ++s) {
    const int pick = rng.below(20);
    const Kind kind = pick == 0   ? Kind::bad_model
                      : pick == 1 ? Kind::no_failures
                      : pick == 2 ? Kind::no_entries
                      : pick <= 5 ? Kind::counts
                      : pick <= 7 ? Kind::six_value_header
                      : pick == 8 ? Kind::midpoint
                                  : Kind::plain;
    char title[64];
    std::snprintf(title, sizeof title, "SOAK SET %05d KIND %d", s + 1, static_cast<int>(kind));
    out.push_back({title, kind, kind != Kind::bad_model && kind != Kind::no_failures && kind != Kind::no_entries});

    // Mostly small sets; one in forty between 500 and 2500 entries.
    const int nl = kind == Kind::no_entries ? 0 : rng.below(40) == 0 ? 500 + rng.below(2001) : 5 + rng.below(56);
    const double scale = 50.0 + rng.unit() * 5000.0, shape = 0.8 + rng.unit() * 3.0;
    const double offset = kind == Kind::six_value_header ? 10.0 + rng.unit() * 40.0 : 0.0;
    std::vector<std::string> values, counts;
    int failures = 0;
    double count_sum = 0;
    for (int k = 0; k < nl; ++k) {
      // Weibull times above the offset; about a fifth suspended.
      double t = offset + 60.0 + scale * std::pow(-std::log(1.0 - rng.unit() * 0.999), 1.0 / shape);
      const bool suspended = kind == Kind::no_failures || (failures >= 5 && rng.below(5) == 0);
      failures += suspended ? 0 : 1;
      values.push_back(number(suspended ? -t : t));
      const int c = 1 + rng.below(4);
      counts.push_back(std::to_string(c));
      count_sum += c;
    }
    const int model = kind == Kind::bad_model ? 7 : (rng.below(3) == 0 ? 2 : 3);
    switch (kind) {
      case Kind::counts:
        text += std::to_string(nl) + " " + std::to_string(static_cast<int>(count_sum) + rng.below(5) + 1) + " " +
                std::to_string(model) + "\r\n";
        break;
      case Kind::six_value_header:
        text += "X " + std::to_string(nl) + " 0 " + std::to_string(model) + " " + number(offset) + " 0 0\r\n";
        break;
      case Kind::midpoint: text += std::to_string(nl) + " 0 -" + std::to_string(model) + "\r\n"; break;
      default: text += std::to_string(nl) + " " + (rng.below(2) ? "0" : std::to_string(nl)) + " " + std::to_string(model) + "\r\n";
    }
    text += std::string(title) + "\r\n";
    auto put = [&](const std::vector<std::string>& list) {
      const int per_line = 1 + rng.below(12);
      for (std::size_t k = 0; k < list.size(); ++k) text += list[k] + ((k + 1) % per_line == 0 ? "\r\n" : " ");
      text += "\r\n";
    };
    put(values);
    if (kind == Kind::counts) put(counts);
  }
  return text;
}

int soak_sets() {
  const char* v = std::getenv("ROBUSTNESS_SOAK_SETS");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 400;
}

struct PlotBlock {
  std::string title;
  bool placeable = true;  // every X above 0, so ZOLVA can chart it
};

std::vector<PlotBlock> plot_blocks(const std::string& plot) {
  const std::vector<std::string> l = lines(plot);
  std::vector<PlotBlock> blocks;
  for (std::size_t k = 0; k < l.size();) {
    EXPECT_EQ(l[k].size(), 78u) << "line " << k + 1;
    EXPECT_LT(k + 2, l.size());
    if (k + 2 >= l.size()) break;
    PlotBlock b{l[k].substr(0, l[k].find_last_not_of(' ') + 1)};
    const int items = std::atoi(l[k + 1].substr(8, 5).c_str());
    EXPECT_GE(items, 1) << l[k + 1];
    k += 3;
    for (int r = 0; r < items && k < l.size(); ++r, ++k) {
      EXPECT_EQ(l[k].size(), 48u) << l[k];
      b.placeable = b.placeable && std::atof(l[k].substr(2, 10).c_str()) > 0.0;
      EXPECT_FALSE(has_nan_or_inf(l[k])) << l[k];
    }
    blocks.push_back(b);
  }
  return blocks;
}

TEST(Soak, EveryDataSetHasItsBlocksInInputOrder) {
  const int sets = soak_sets();
  TempDir dir;
  std::vector<DataSet> design;
  dir.write("soak.dat", generate(sets, design));

  Launch l;
  l.args = {"soak.dat", "soak.out"};
  l.seconds = 60 + sets / 4;
  const Outcome v = run(velmora_path(), dir.work(), l);
  ASSERT_FALSE(v.timed_out);
  ASSERT_EQ(v.status, 0) << v.errors;
  ASSERT_EQ(v.screen.substr(v.screen.size() - 28), "Stop - Program terminated.\r\n");

  // The report: each data set's title in order, each block telling whether
  // it was analysed.
  const std::string report = dir.read("soak.out");
  for (const std::string& line : lines(report)) {
    const bool title = line.rfind("          SOAK SET ", 0) == 0;
    if (!title) {
      ASSERT_FALSE(has_nan_or_inf(line)) << line;
    }
  }
  std::vector<bool> analysed(design.size());
  std::size_t at = 0;
  for (std::size_t s = 0; s < design.size(); ++s) {
    const std::size_t begin = report.find("\r\n\r\n\r\n          " + design[s].title, at);
    ASSERT_NE(begin, std::string::npos) << design[s].title;
    const std::size_t end = s + 1 < design.size() ? report.find("          SOAK SET ", begin + 20) : report.size();
    const std::string block = report.substr(begin, end - begin);
    analysed[s] = block.find("NOT ANALYSED") == std::string::npos;
    if (!design[s].analysable_by_design) {
      EXPECT_FALSE(analysed[s]) << block;
    }
    at = begin + 1;
  }

  // The plot data file: exactly the analysed data sets, in input order.
  const std::vector<PlotBlock> blocks = plot_blocks(dir.read("ZOLVA.DAT"));
  std::size_t b = 0, good = 0, placeable = 0;
  for (std::size_t s = 0; s < design.size(); ++s) {
    if (!analysed[s]) continue;
    ++good;
    ASSERT_LT(b, blocks.size()) << design[s].title;
    EXPECT_EQ(blocks[b].title, design[s].title);
    placeable += blocks[b].placeable;
    ++b;
  }
  EXPECT_EQ(b, blocks.size());
  // Nearly all data sets that are sound by design are analysed.
  std::size_t by_design = 0;
  for (const DataSet& d : design) by_design += d.analysable_by_design;
  EXPECT_GE(good * 10, by_design * 9) << good << " of " << by_design;

  // ZOLVA draws one chart for every block it can place on its axes.
  if (zolva_path().empty()) GTEST_SKIP() << "no viewer in this build";
  Launch z;
  z.env = zolva_env(dir / "charts");
  z.seconds = 60 + sets / 2;
  const Outcome c = run(zolva_path(), dir.work(), z);
  ASSERT_FALSE(c.timed_out);
  // A block it cannot place is named on stderr and makes the status 1.
  EXPECT_EQ(c.status, placeable == blocks.size() ? 0 : 1) << c.errors;
  std::size_t charts = 0;
  if (fs::exists(dir / "charts"))
    for (const auto& e : fs::directory_iterator(dir / "charts")) charts += e.path().extension() == ".png";
  EXPECT_EQ(charts, placeable);
  // Each chart is numbered by its block's position in the file.
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "chart-%03zu.png", k + 1);
    EXPECT_EQ(fs::exists(dir / "charts" / name), blocks[k].placeable) << name;
  }
  std::printf("soak: %d data sets, %zu analysed, %zu charts\n", sets, good, charts);
}

}  // namespace
