// How often the table's bounds hold their level, by design: over simulated
// life tests (true shape 2, life 1,000 h), the share of data sets whose
// two-sided bounds at 90% hold the true shape, life and B10, for the
// Fisher, likelihood-ratio and pivotal bounds, and the share whose lower
// B10 bound (one-sided 95%) lies below the true B10. Complete and Type II
// (failure-censored) designs, where the pivotal bounds are exact, and Type
// I designs (every unit still running at a fixed end of test suspended
// there), where they are approximate. Coverage counts the data sets with a
// fit (and, for the pivotal column, with pivotal bounds; the share that has
// them is shown).
//
//   velmora-pivotal-coverage [SETS [TYPE-I-SETS [TYPE-I-SAMPLES]]]
//
// Defaults: 10,000 sets per exact design (one simulation each), 2,000 per
// Type I design, each of which is a design of its own simulated with
// 20,000 replicates (the bounds' own simulation error then adds about 0.1
// point to the coverage's). Fixed seeds: every run prints the same figures.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "analysis/estimation/life_bounds.h"
#include "analysis/estimation/pivotal.h"

namespace {

using namespace estimation;

constexpr double kShape = 2.0, kLife = 1000.0, kLevel = 0.90;

struct Design {
  const char* label;
  int units;
  int failures;       // Type II: failures observed (units for complete); 0 for Type I
  double suspended;   // Type I: the expected share still running at the end
};

// The entries of data set `index` of a design, from its own stream.
std::vector<LifeEntry> draw(const Design& d, int index) {
  std::mt19937_64 engine(0xC0FFEEull * 31 + static_cast<std::uint64_t>(index) * 7919 +
                         static_cast<std::uint64_t>(d.units * 1000 + d.failures) +
                         static_cast<std::uint64_t>(d.suspended * 100));
  std::vector<double> t(static_cast<std::size_t>(d.units));
  for (double& x : t) {
    const double u = (static_cast<double>(engine() >> 11) + 0.5) * 0x1.0p-53;
    x = kLife * std::pow(-std::log(u), 1.0 / kShape);
  }
  std::sort(t.begin(), t.end());
  std::vector<LifeEntry> e;
  const double end = d.failures > 0 ? t[static_cast<std::size_t>(d.failures - 1)]
                                    : kLife * std::pow(-std::log(d.suspended), 1.0 / kShape);
  for (const double x : t) e.push_back({.time = std::min(x, end), .count = 1.0,
                 .kind = x <= end ? estimation::EntryKind::failure : estimation::EntryKind::suspension});
  return e;
}

struct Tally {
  std::atomic<int> fitted{0}, pivotal{0};
  // [method][figure]: method 0 Fisher, 1 LR, 2 pivotal; figure 0 beta, 1 eta, 2 B10, 3 lower B10.
  std::atomic<int> held[3][4] = {};
};

void count(Tally& t, int method, const std::optional<double>* b, double beta, double eta, double b10) {
  const double truth[] = {beta, eta, b10};
  for (int f = 0; f < 3; ++f)
    if (b[2 * f] && b[2 * f + 1] && *b[2 * f] <= truth[f] && truth[f] <= *b[2 * f + 1]) ++t.held[method][f];
  if (b[4] && *b[4] <= b10) ++t.held[method][3];
}

void run_set(const Design& d, int index, PivotalCache& cache, Tally& t) {
  const std::vector<LifeEntry> e = draw(d, index);
  LifeOptions options;
  options.level = *reliability::Level::of(kLevel);
  options.b_percents = {10.0};
  const LifeBounds b = life_bounds(e, 0.0, kShape, options);
  if (!b.fit_beta) return;
  ++t.fitted;
  const double b10 = kLife * std::pow(-std::log(0.9), 1.0 / kShape);
  const BLife& life = b.b_lives[0];
  const std::optional<double> fisher[] = {b.fisher_beta_lo, b.fisher_beta_hi, b.fisher_eta_lo, b.fisher_eta_hi,
                                          life.lo, life.hi};
  const std::optional<double> lr[] = {b.lr_beta_lo, b.lr_beta_hi, b.lr_eta_lo, b.lr_eta_hi, life.lr_lo, life.lr_hi};
  count(t, 0, fisher, kShape, kLife, b10);
  count(t, 1, lr, kShape, kLife, b10);
  const auto p = pivotal_bounds(e, 0.0, *b.fit_beta, *b.fit_eta, {}, cache);
  if (!p) return;
  ++t.pivotal;
  const std::optional<double> pv[] = {p->beta_lo, p->beta_hi, p->eta_lo, p->eta_hi, p->b_lives[0].lo,
                                      p->b_lives[0].hi};
  count(t, 2, pv, kShape, kLife, b10);
}

void run(const Design& d, int sets, int samples) {
  PivotalRequest request;
  request.confidence = kLevel;
  request.b_percents = {10.0};
  request.samples = samples;
  PivotalCache cache(request);
  Tally t;
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned w = 0; w < n; ++w)
    workers.emplace_back([&] {
      for (int i; (i = next++) < sets;) run_set(d, i, cache, t);
    });
  for (std::thread& w : workers) w.join();
  const auto share = [&](int method, int figure) {
    const int of = method == 2 ? t.pivotal.load() : t.fitted.load();
    return of > 0 ? static_cast<double>(t.held[method][figure]) / of : 0.0;
  };
  std::printf("| %s | %d | %.3f |", d.label, t.fitted.load(),
              t.fitted > 0 ? static_cast<double>(t.pivotal) / t.fitted : 0.0);
  for (int figure = 0; figure < 4; ++figure)
    std::printf(" %.3f / %.3f / %.3f |", share(0, figure), share(1, figure), share(2, figure));
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int sets = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int type1_sets = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int type1_samples = argc > 3 ? std::atoi(argv[3]) : 20000;
  std::printf("coverage at 90%% (true shape 2, life 1,000 h); each cell Fisher / likelihood ratio / pivotal;\n"
              "lower B10 is the one-sided 95%% lower bound; 'pivotal' the share of fitted sets with pivotal bounds\n\n");
  std::printf("| design | sets fitted | pivotal | beta | eta | B10 | lower B10 (95%%) |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  const Design exact[] = {
      {"5 units, complete (exact)", 5, 5, 0.0},
      {"10 units, complete (exact)", 10, 10, 0.0},
      {"5 of 10 failed, Type II (exact)", 10, 5, 0.0},
      {"50 units, complete (exact)", 50, 50, 0.0},
  };
  for (const Design& d : exact) run(d, sets, kPivotalSamples);
  const Design type1[] = {
      {"10 units, Type I, 30% suspended (approximate)", 10, 0, 0.3},
      {"10 units, Type I, 80% suspended (approximate)", 10, 0, 0.8},
      {"30 units, Type I, 80% suspended (approximate)", 30, 0, 0.8},
  };
  for (const Design& d : type1) run(d, type1_sets, type1_samples);
  return 0;
}
