// The pivotal method: its pivots against a plain Monte Carlo written here
// (Weibull samples of a true shape and life drawn and sorted one by one,
// from another generator), the inversion of the B-life bounds into
// reliability bounds, the designs and their seeds, the cache under threads,
// and the cases without a bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <thread>
#include <vector>

#include "analysis/estimation/life_bounds.h"
#include "analysis/estimation/pivotal.h"
#include "tests/estimation/pivotal_support.h"

namespace estimation {
namespace {

using pivotal_test::Sampler;

// A quantile of a sorted sample, linear between order statistics.
double quantile_of_sorted(const std::vector<double>& v, double q) {
  const double h = q * static_cast<double>(v.size() - 1);
  const auto i = static_cast<std::size_t>(h);
  return i + 1 < v.size() ? v[i] + (h - static_cast<double>(i)) * (v[i + 1] - v[i]) : v[i];
}

// The standard error of a sample quantile: sqrt(q (1 - q) / n) over the
// density there, the density from the sample's own spread around q.
double quantile_error(const std::vector<double>& sorted, double q) {
  const double d = 0.01;
  const double density = 2.0 * d / (quantile_of_sorted(sorted, q + d) - quantile_of_sorted(sorted, q - d));
  return std::sqrt(q * (1.0 - q) / static_cast<double>(sorted.size())) / density;
}

struct PlainCase {
  const char* name;
  int units;
  int failures;         // Type II: failures observed; 0 for Type I
  double type1_time;    // Type I: the test's end in hours (true life 1,000 h)
};

// Type II and complete samples are exact; for Type I, the approximate
// form's pattern taken at the true shape and life is exact as well.
const PlainCase kPlainCases[] = {
    {"complete_5", 5, 5, 0.0},
    {"type2_5_of_10", 10, 5, 0.0},
    {"type1_12_at_800h", 12, 0, 800.0},
};

// The case's name in the test list and in a failure's report.
void PrintTo(const PlainCase& c, std::ostream* out) { *out << c.name; }

class PivotsAgainstPlainMonteCarlo : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PivotsAgainstPlainMonteCarlo, QuantilesAgreeWithinTheSimulationsError) {
  const PlainCase& c = GetParam();
  constexpr double kShape = 2.0, kLife = 1000.0;
  constexpr int kSamples = 40000;
  Sampler sampler(20270104);
  std::vector<double> z1, z2, h10;
  const double k10 = std::log(-std::log(0.9));
  for (int i = 0; i < kSamples; ++i) {
    const std::vector<LifeEntry> entries =
        c.failures > 0 ? sampler.type2(c.units, c.failures, kShape, kLife) : sampler.type1(c.units, c.type1_time, kShape, kLife);
    const std::optional<LifeFit> b = life_fit(entries, kShape);
    if (!b) continue;
    const double s = b->beta / kShape, l = b->beta * std::log(b->eta / kLife);
    z1.push_back(s);
    z2.push_back(l);
    h10.push_back(l - k10 * s);
  }
  PivotalDesign design;
  design.units = c.units;
  if (c.failures > 0) {
    design.failures = c.failures;
  } else {
    design.method = PivotalMethod::approximate;
    design.failures = 1;
    design.groups = {{std::pow(c.type1_time / kLife, kShape), c.units}};
  }
  const Pivots p = simulate_pivots(design, kSamples, 99);
  std::vector<double> s1 = p.shape, s2 = p.life, s3;
  for (std::size_t i = 0; i < p.shape.size(); ++i) s3.push_back(p.life[i] - k10 * p.shape[i]);
  for (std::vector<double>* v : {&z1, &z2, &h10, &s1, &s2, &s3}) std::sort(v->begin(), v->end());
  const std::pair<std::vector<double>*, std::vector<double>*> pairs[] = {{&z1, &s1}, {&z2, &s2}, {&h10, &s3}};
  const char* names[] = {"Z1", "Z2", "H_B10"};
  for (std::size_t j = 0; j < 3; ++j) {
    for (const double q : {0.025, 0.05, 0.5, 0.95, 0.975}) {
      const auto& [plain, ours] = pairs[j];
      const double tolerance = 4.0 * std::hypot(quantile_error(*plain, q), quantile_error(*ours, q));
      EXPECT_NEAR(quantile_of_sorted(*ours, q), quantile_of_sorted(*plain, q), tolerance)
          << names[j] << " at " << q;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Designs, PivotsAgainstPlainMonteCarlo, ::testing::ValuesIn(kPlainCases),
                         [](const auto& info) { return std::string(info.param.name); });

PivotalRequest request_at(double confidence, int samples = 20000) {
  PivotalRequest r;
  r.confidence = confidence;
  r.b_percents = {10.0, 50.0};
  r.samples = samples;
  r.missions = true;
  return r;
}

std::vector<LifeEntry> entries_of(std::initializer_list<double> times) {
  std::vector<LifeEntry> e;
  for (const double t : times) e.push_back({.time = std::fabs(t), .count = 1.0, .kind = t > 0.0 ? EntryKind::failure : EntryKind::suspension});
  return e;
}

TEST(PivotalBounds, ReliabilityBoundsInvertTheBLifeBounds) {
  // At T equal to a B-life bound, the reliability bound on that side is
  // 1 - P: the two are one statement.
  const std::vector<LifeEntry> entries = entries_of({420.0, 690.0, 880.0, 1130.0, 1520.0});
  PivotalCache cache(request_at(0.90));
  const std::optional<LifeFit> fit = life_fit(entries, 2.0);
  ASSERT_TRUE(fit);
  const auto first = pivotal_bounds(entries, 0.0, fit->beta, fit->eta, {}, cache);
  ASSERT_TRUE(first && first->b_lives[0].lo && first->b_lives[1].hi);
  const double missions[] = {*first->b_lives[0].lo, *first->b_lives[1].hi, 1e-9, 1e9};
  const auto b = pivotal_bounds(entries, 0.0, fit->beta, fit->eta, missions, cache);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->method, PivotalMethod::exact);
  EXPECT_NEAR(*b->missions[0].lo, 0.90, 1e-9);
  EXPECT_NEAR(*b->missions[1].hi, 0.50, 1e-9);
  EXPECT_LT(*b->missions[0].lo, *b->missions[0].hi);
  EXPECT_GT(*b->missions[2].lo, 1.0 - 1e-9);  // far below every B-life
  EXPECT_LE(*b->missions[2].hi, 1.0);
  EXPECT_FALSE(b->missions[3].lo);     // far above: below the double range
  EXPECT_EQ(cache.simulations(), 1);   // one design, simulated once
}

TEST(PivotalBounds, OffsetMovesBLivesAndMissionsOnly) {
  // The same times above an offset of 100: the shape and life bounds are
  // those of the plain times, the B-lives move by the offset, and a
  // mission is taken above it. The offset makes the design approximate.
  const std::vector<LifeEntry> entries = entries_of({420.0, 690.0, 880.0, 1130.0, 1520.0});
  const auto q = std::make_shared<PivotQuantiles>(
      pivot_quantiles(simulate_pivots(PivotalDesign{.method = PivotalMethod::exact, .units = 5, .failures = 5, .groups = {}},
                                      20000, 5),
                      request_at(0.9)));
  const double missions[] = {600.0};
  const double shifted[] = {700.0};
  const PivotalBounds plain = bounds_from(*q, 0.0, 2.5, 1000.0, missions, 0.9);
  const PivotalBounds moved = bounds_from(*q, 100.0, 2.5, 1000.0, shifted, 0.9);
  EXPECT_EQ(plain.beta_lo, moved.beta_lo);
  EXPECT_EQ(plain.eta_hi, moved.eta_hi);
  EXPECT_DOUBLE_EQ(*plain.b_lives[0].lo + 100.0, *moved.b_lives[0].lo);
  EXPECT_DOUBLE_EQ(*plain.missions[0].lo, *moved.missions[0].lo);
  EXPECT_EQ(pivotal_design(entries, 100.0, 2.5, 1000.0)->method, PivotalMethod::approximate);
}

TEST(PivotalDesigns, ExactOnlyWhenFailureCensoredWithoutOffsetOrTies) {
  const auto design = [](std::vector<LifeEntry> e, double offset = 0.0) { return pivotal_design(e, offset, 2.0, 1000.0); };
  const auto complete = design(entries_of({100, 200, 300, 400, 500}));
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->method, PivotalMethod::exact);
  EXPECT_EQ(complete->units, 5);
  EXPECT_EQ(complete->failures, 5);
  // Five suspended at the last failure (entered, or implied as a count).
  std::vector<LifeEntry> type2 = entries_of({100, 200, 300});
  type2.push_back({.time = 300.0, .count = 5.0, .kind = EntryKind::suspension});
  EXPECT_EQ(design(type2)->method, PivotalMethod::exact);
  EXPECT_EQ(design(type2)->units, 8);
  EXPECT_EQ(design_seed(*design(type2)), design_seed(PivotalDesign{.method = PivotalMethod::exact, .units = 8, .failures = 3, .groups = {}}));
  EXPECT_NE(design_seed(*design(type2)), design_seed(*complete));
  // Suspensions elsewhere, a tie, an offset: approximate, with the pattern
  // on the standard scale ((x / eta)^beta; failures at the largest time).
  const auto type1 = design(entries_of({100, 200, -600, -600}));
  ASSERT_TRUE(type1);
  EXPECT_EQ(type1->method, PivotalMethod::approximate);
  ASSERT_EQ(type1->groups.size(), 1u);
  EXPECT_DOUBLE_EQ(type1->groups[0].time, 0.36);
  EXPECT_EQ(type1->groups[0].units, 4);
  std::vector<LifeEntry> tie = entries_of({100, 200, 300});
  tie[1].count = 2.0;
  EXPECT_EQ(design(tie)->method, PivotalMethod::approximate);
  EXPECT_EQ(design(entries_of({100, 200, 300}), 50.0)->method, PivotalMethod::approximate);
  // A suspension at the offset carries nothing, as in the likelihood.
  EXPECT_EQ(design(entries_of({100, 200, 300, -0.0}))->units, 3);
  EXPECT_FALSE(design(entries_of({-100, -200})));  // no failure
}

TEST(PivotalBounds, NoBoundWhenReplicatesLackAMaximum) {
  // One failure with the rest suspended at it: no replicate has a maximum.
  PivotalCache cache(request_at(0.9, 2000));
  const auto q = cache.quantiles(PivotalDesign{.method = PivotalMethod::exact, .units = 4, .failures = 1, .groups = {}});
  EXPECT_FALSE(q->usable);
  // Units censored so early that a replicate often has no failure below
  // its largest time.
  const auto early = cache.quantiles(
      PivotalDesign{.method = PivotalMethod::approximate, .units = 5, .failures = 1, .groups = {{0.2, 5}}});
  EXPECT_FALSE(early->usable);
  const auto fine = cache.quantiles(PivotalDesign{.method = PivotalMethod::exact, .units = 5, .failures = 5, .groups = {}});
  EXPECT_TRUE(fine->usable);
  EXPECT_EQ(bounds_from(*q, 0.0, 2.0, 1000.0, {}, 0.9).beta_lo, std::nullopt);
}

TEST(PivotalCacheTest, SameBytesFromManyThreadsAndAfterEviction) {
  // Every thread asks for the designs in its own order; each design is
  // simulated once while it stays in the cache, and the figures are those
  // of a simulation made alone.
  // More designs than the cache keeps (64 exact ones without missions).
  PivotalRequest request = request_at(0.9, 1000);
  request.missions = false;
  std::vector<PivotalDesign> designs;
  for (int n = 3; n < 83; ++n) designs.push_back({.method = PivotalMethod::exact, .units = n, .failures = 3, .groups = {}});
  PivotalCache cache(request);
  std::vector<std::vector<double>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < designs.size(); ++i) {
        const PivotalDesign& d = designs[(i + 3 * t) % designs.size()];
        seen[t].push_back(cache.quantiles(d)->h_hi[1] + 1000.0 * static_cast<double>(d.units));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::vector<double> alone;
  for (const PivotalDesign& d : designs)
    alone.push_back(pivot_quantiles(simulate_pivots(d, request.samples, design_seed(d)), request).h_hi[1] +
                    1000.0 * static_cast<double>(d.units));
  std::sort(alone.begin(), alone.end());
  for (std::vector<double>& s : seen) {
    std::sort(s.begin(), s.end());
    EXPECT_EQ(s, alone);
  }
}

}  // namespace
}  // namespace estimation
