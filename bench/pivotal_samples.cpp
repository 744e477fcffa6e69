// How many replicates the pivotal bounds need: the 90% bounds on beta, eta
// and B10 of a complete five-unit test (beta-hat 2, eta-hat 1,000) from
// simulations of several sizes against one of 1,000,000 replicates, with
// the largest relative difference of any of the six bounds; for the
// design's own stream (the one velmora uses) and for other streams, whose
// largest difference shows the simulation error rather than one stream's
// luck. Also the cost of one simulation.
//
//   velmora-pivotal-samples [STREAMS]     (default 10 other streams)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "analysis/estimation/pivotal.h"

namespace {

using namespace estimation;

constexpr double kBeta = 2.0, kEta = 1000.0;

std::vector<double> bounds(const PivotalDesign& design, int samples, std::uint64_t seed) {
  PivotalRequest request;
  request.confidence = 0.90;
  request.b_percents = {10.0};
  request.samples = samples;
  const PivotQuantiles q = pivot_quantiles(simulate_pivots(design, samples, seed), request);
  const PivotalBounds b = bounds_from(q, 0.0, kBeta, kEta, {}, request.confidence);
  return {b.beta_lo.value_or(0), b.beta_hi.value_or(0), b.eta_lo.value_or(0),
          b.eta_hi.value_or(0), b.b_lives[0].lo.value_or(0), b.b_lives[0].hi.value_or(0)};
}

double largest_difference(const std::vector<double>& a, const std::vector<double>& reference) {
  double d = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] / reference[i] - 1.0));
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  const int streams = argc > 1 ? std::atoi(argv[1]) : 10;
  PivotalDesign design;
  design.units = 5;
  design.failures = 5;
  const std::uint64_t own = design_seed(design);
  const std::vector<double> reference = bounds(design, 1000000, own);
  std::printf("complete five-unit test, 90%% bounds, beta-hat %g, eta-hat %g; at 1,000,000 replicates:\n", kBeta,
              kEta);
  std::printf("  beta %.5g .. %.5g   eta %.5g .. %.5g   B10 %.5g .. %.5g\n", reference[0], reference[1],
              reference[2], reference[3], reference[4], reference[5]);
  std::printf("%10s %18s %26s %14s\n", "replicates", "own stream: diff", "other streams: largest diff",
              "ms per design");
  for (const int samples : {10000, 20000, 50000, 100000, 200000, 300000, 500000}) {
    const auto start = std::chrono::steady_clock::now();
    const double mine = largest_difference(bounds(design, samples, own), reference);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    double worst = 0.0;
    for (int s = 1; s <= streams; ++s)
      worst = std::max(worst, largest_difference(bounds(design, samples, own + 7919u * s), reference));
    std::printf("%10d %17.2f%% %25.2f%% %14.1f\n", samples, 100.0 * mine, 100.0 * worst, ms);
    const std::vector<double> b = bounds(design, samples, own);
    for (std::size_t i = 0; i < b.size(); ++i) std::printf("   %.2f%%", 100.0 * (b[i] / reference[i] - 1.0));
    std::printf("\n");
  }
  return 0;
}
