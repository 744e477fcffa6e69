// How often the comparison of life distributions names the distribution a
// sample was drawn from: samples of 50 items from a two- and a
// three-parameter Weibull, a log-normal and an exponential distribution, a
// quarter of them (12, chosen at random) suspended at a uniform fraction
// between 0.2 and 1 of their life, each sample fitted by compare_models and
// the model of lowest AICc counted.
//
//   velmora-model-choice [SAMPLES]      (default 2000 per distribution)
//
// A fixed seed, so that every run prints the same figures.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "analysis/estimation/compare.h"

namespace {

using estimation::LifeEntry;
using estimation::LifeModel;

constexpr int kItems = 50;
constexpr int kSuspended = 12;

// Uniform numbers in (0, 1) from the 64-bit Mersenne Twister, whose output
// is the same with every standard library; normals by Box and Muller.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  double uniform() { return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1.0p-53; }
  double normal() {
    return std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * std::numbers::pi * uniform());
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(uniform() * static_cast<double>(n)); }

 private:
  std::mt19937_64 engine_;
};

struct Source {
  const char* label;
  LifeModel model;
  double a, b, t0;  // Weibull: shape, life; log-normal: mu, sigma; exponential: mean
};

double draw(const Source& s, Random& r) {
  switch (s.model) {
    case LifeModel::weibull2:
    case LifeModel::weibull3: return s.t0 + s.b * std::pow(-std::log(r.uniform()), 1.0 / s.a);
    case LifeModel::lognormal: return std::exp(s.a + s.b * r.normal());
    case LifeModel::exponential: return -s.a * std::log(r.uniform());
  }
  return 0.0;
}

std::vector<LifeEntry> sample(const Source& s, Random& r) {
  std::vector<LifeEntry> entries(kItems);
  for (LifeEntry& e : entries) e = {draw(s, r), 1.0, estimation::EntryKind::failure};
  // Suspend kSuspended items chosen at random (a partial shuffle).
  std::vector<std::size_t> order(kItems);
  std::iota(order.begin(), order.end(), std::size_t{0});
  for (std::size_t k = 0; k < kSuspended; ++k) {
    std::swap(order[k], order[k + r.below(order.size() - k)]);
    LifeEntry& e = entries[order[k]];
    e.kind = estimation::EntryKind::suspension;
    e.time *= 0.2 + 0.8 * r.uniform();
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (samples <= 0) {
    std::fprintf(stderr, "usage: velmora-model-choice [SAMPLES]\n");
    return 2;
  }
  const Source sources[] = {
      {"weibull2    beta 0.8, eta 1000", LifeModel::weibull2, 0.8, 1000.0, 0.0},
      {"weibull2    beta 2, eta 1000", LifeModel::weibull2, 2.0, 1000.0, 0.0},
      {"weibull2    beta 4, eta 1000", LifeModel::weibull2, 4.0, 1000.0, 0.0},
      {"weibull3    beta 1.5, eta 1000, t0 500", LifeModel::weibull3, 1.5, 1000.0, 500.0},
      {"weibull3    beta 3, eta 1000, t0 1000", LifeModel::weibull3, 3.0, 1000.0, 1000.0},
      {"lognormal   mu 7, sigma 0.5", LifeModel::lognormal, 7.0, 0.5, 0.0},
      {"lognormal   mu 7, sigma 1", LifeModel::lognormal, 7.0, 1.0, 0.0},
      {"exponential mean 1000", LifeModel::exponential, 1000.0, 0.0, 0.0},
  };
  const reliability::Level level;  // 0.90
  Random random(20261226);
  std::printf("%d samples of %d items (%d suspended) from each; share named best by AICc\n", samples, kItems,
              kSuspended);
  std::printf("%-40s %9s %9s %9s %12s %7s   %s\n", "drawn from", "weibull2", "weibull3", "lognormal", "exponential",
              "none", "right");
  for (const Source& s : sources) {
    std::array<int, 5> named{};
    for (int k = 0; k < samples; ++k) {
      const estimation::ModelComparison c = estimation::compare_models(sample(s, random), level);
      ++named[c.best ? static_cast<std::size_t>(*c.best) : 4];
    }
    const auto share = [&](int count) { return 100.0 * count / samples; };
    std::printf("%-40s %8.1f%% %8.1f%% %8.1f%% %11.1f%% %6.1f%%   %5.1f%%\n", s.label, share(named[0]),
                share(named[1]), share(named[2]), share(named[3]), share(named[4]),
                share(named[static_cast<std::size_t>(s.model)]));
  }
  return 0;
}
