// Maximum-likelihood shape and life against an independent solution of the
// likelihood equation, the starting pair, the failure ends and the bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/estimation/maxlikelihood.h"

namespace estimation {
namespace {

struct Entry {
  float x;  // time above the offset, negative for a suspended item
  float w;  // occurrence count
};

// The iteration's input as the analysis hands it over.
struct Prepared {
  std::vector<float> value, count;  // values above an offset of 0
  std::int32_t nf = 0;
  double mean_log10 = 0.0;
  float start = 0.0f;
  LikelihoodOutcome run(int bound = kLikelihoodIterations) const {
    return maxlikelihood(
        {.times = value, .offset = 0.0f, .count = count, .nf = nf, .mean_log10 = mean_log10, .start_shape = start},
        bound);
  }
};

Prepared prepare(const std::vector<Entry>& entries, float start) {
  Prepared p;
  double log_sum = 0.0;
  for (const Entry& e : entries) {
    p.value.push_back(e.x);
    p.count.push_back(e.w);
    if (e.x > 0.0f) {
      log_sum += std::log10(static_cast<double>(e.x)) * e.w;
      p.nf += static_cast<int>(e.w);
    }
  }
  p.mean_log10 = log_sum / p.nf;
  p.start = start;
  return p;
}

// Independent solution: bisection in long double on
//   sum(w x^b ln x)/sum(w x^b) - 1/b - (1/r) sum_failures(w ln x) = 0,
// which increases with b; then eta = (sum(w x^b)/r)^(1/b).
struct Solution {
  long double beta, eta, mean_ln;
};
Solution solve(const std::vector<Entry>& entries) {
  long double r = 0, mean_ln = 0;
  for (const Entry& e : entries)
    if (e.x > 0) r += e.w, mean_ln += e.w * std::log(static_cast<long double>(e.x));
  mean_ln /= r;
  auto sums = [&](long double b, long double& s, long double& sw) {
    s = sw = 0;
    for (const Entry& e : entries) {
      const long double x = std::fabs(static_cast<long double>(e.x));
      const long double t = e.w * std::pow(x, b);
      s += t * std::log(x);
      sw += t;
    }
  };
  long double lo = 1e-3L, hi = 1e3L;
  for (int k = 0; k < 200; ++k) {
    const long double mid = (lo + hi) / 2;
    long double s, sw;
    sums(mid, s, sw);
    (s / sw - 1 / mid - mean_ln > 0 ? hi : lo) = mid;
  }
  long double s, sw;
  sums(lo, s, sw);
  return {lo, std::pow(sw / r, 1 / lo), mean_ln};
}

// Agreement to 5 significant digits: within half a unit of the fifth digit.
void expect_agrees(float value, long double reference, const char* what) {
  const long double half_unit = 0.5L * std::pow(10.0L, std::floor(std::log10(reference)) - 4);
  EXPECT_LE(std::fabs(value - reference), half_unit)
      << what << ": " << value << " against " << static_cast<double>(reference);
}

TEST(MaxLikelihood, AgreesWithAnIndependentSolution) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    float start;  // a regression shape
  };
  const Case cases[] = {
      {"complete data",
       {{42, 1}, {67, 1}, {88, 1}, {105, 1}, {121, 1}, {140, 1}, {163, 1}, {198, 1}},
       2.3f},
      {"suspensions among the failures",
       {{35, 1}, {-50, 1}, {78, 1}, {-90, 1}, {112, 1}, {150, 1}, {-160, 1}, {210, 1}, {-250, 1}},
       1.7f},
      {"grouped failures and suspensions with counts",
       {{500, 3}, {-800, 10}, {1000, 5}, {1500, 4}, {-2000, 25}, {2200, 2}, {3100, 1}},
       1.2f},
      {"start far above the root: down to the 0.01 floor, then about 300 steps back",
       {{42, 1}, {67, 1}, {88, 1}, {105, 1}, {121, 1}, {140, 1}, {163, 1}, {198, 1}},
       12.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Prepared l = prepare(c.entries, c.start);
    const LikelihoodOutcome out = l.run();
    EXPECT_FALSE(out.failed());
    const Solution ref = solve(c.entries);
    expect_agrees(out.shape, ref.beta, "shape");
    expect_agrees(out.char_life, ref.eta, "characteristic life");
    EXPECT_NEAR(out.mean_ln, static_cast<double>(ref.mean_ln), 1e-9);  // in natural-log units
  }
}

TEST(MaxLikelihood, StartingPairAlreadyAtTheRoot) {
  // When the second starting value satisfies the equation no secant step is
  // taken and the result is that second value, not the start.
  const std::vector<Entry> spread = {{42, 1}, {67, 1}, {88, 1}, {105, 1}, {121, 1}, {140, 1}, {163, 1}, {198, 1}};
  const std::vector<Entry> tight = {{95, 1}, {100, 1}, {105, 1}};
  // Shape below NF: the pair is beta0 and beta0 + 0.01.
  {
    const float root = static_cast<float>(solve(spread).beta);
    const float start = root - 0.01f;
    const Prepared l = prepare(spread, start);
    const LikelihoodOutcome out = l.run();
    EXPECT_EQ(out.iterations, 0);
    EXPECT_EQ(out.shape, start + 0.01f);
  }
  // Shape of at least NF (here 3): the pair is beta0 and beta0 (1 + 1/NF).
  {
    const float root = static_cast<float>(solve(tight).beta);
    ASSERT_GT(root, 4.0f);
    const float start = root * 0.75f;
    const Prepared l = prepare(tight, start);
    const LikelihoodOutcome out = l.run();
    EXPECT_EQ(out.iterations, 0);
    EXPECT_EQ(out.shape, (1.0f / 3.0f + 1.0f) * start);
  }
}

TEST(MaxLikelihood, PowersBeyondDoublePrecisionEndInTheFailureLine) {
  // Nearly equal large times with a regression shape of 1000: |v|^beta
  // overflows. The routine fails soundly and keeps the starting shape with
  // the power mean of the times as its life.
  const std::vector<Entry> entries = {{9990, 1}, {10000, 1}, {10010, 1}, {10020, 1}};
  const Prepared l = prepare(entries, 1000.0f);
  const LikelihoodOutcome out = l.run();
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.end, LikelihoodEnd::out_of_range);
  EXPECT_EQ(out.shape, 1000.0f);
  EXPECT_TRUE(std::isfinite(out.char_life));
  EXPECT_GT(out.char_life, 10010.0f);
  EXPECT_LT(out.char_life, 10020.0f);
}

TEST(MaxLikelihood, CutOffIterationKeepsTheBestShape) {
  // Three close failures and a suspension with a regression shape of 92,
  // far above the root (about 20): the secant falls to the 0.01 floor and
  // creeps back too slowly for the bound. The result is the shape with the
  // smallest |F| seen, not the last iterate (which was 0.01, with a life of
  // 5E14 and bounds beyond single precision).
  const std::vector<Entry> entries = {{162, 1}, {163.766f, 1}, {165.028f, 1}, {-184, 1}};
  const Prepared l = prepare(entries, 92.1801f);
  const LikelihoodOutcome out = l.run();
  EXPECT_EQ(out.end, LikelihoodEnd::iteration_limit);
  EXPECT_EQ(out.iterations, kLikelihoodIterations);
  EXPECT_GT(out.shape, solve(entries).beta);
  EXPECT_LT(out.shape, 92.1801f);
  EXPECT_GT(out.char_life, 162.0f);
  EXPECT_LT(out.char_life, 184.0f);
}

// The equation value F(b) and the life (SW/NF)^(1/b) at a shape b, in long
// double, independently of the routine.
struct AtShape {
  long double f, eta;
};
AtShape at_shape(const std::vector<Entry>& entries, float shape) {
  const long double b = shape;
  long double r = 0, mean_ln = 0, s = 0, sw = 0;
  for (const Entry& e : entries) {
    const long double x = std::fabs(static_cast<long double>(e.x));
    if (e.x > 0) r += e.w, mean_ln += e.w * std::log(x);
    s += e.w * std::pow(x, b) * std::log(x);
    sw += e.w * std::pow(x, b);
  }
  return {s / sw - mean_ln / r - 1 / b, std::pow(sw / r, 1 / b)};
}

TEST(MaxLikelihood, BoundCutsTheIterationAtTheBestShapeSeen) {
  // From a start of 6 (the root is 2.6425) every third step falls to the
  // 0.01 floor, where |F| is about 100, and the two after it creep down: the
  // best shape at a bound is never the floor, whatever shape the iteration
  // stands at, and it gets no worse as the bound grows.
  const std::vector<Entry> entries = {{42, 1}, {67, 1}, {88, 1}, {105, 1}, {121, 1}, {140, 1}, {163, 1}, {198, 1}};
  const float start = 6.0f;
  long double previous_f = std::fabs(at_shape(entries, start).f);
  for (int bound = 0; bound <= 12; ++bound) {
    SCOPED_TRACE(bound);
    const Prepared l = prepare(entries, start);
    const LikelihoodOutcome out = l.run(bound);
    EXPECT_EQ(out.end, LikelihoodEnd::iteration_limit);
    EXPECT_TRUE(out.failed());
    EXPECT_EQ(out.iterations, bound);
    const AtShape at = at_shape(entries, out.shape);
    EXPECT_GT(out.shape, 2.6425f);
    EXPECT_LE(out.shape, start);
    if (bound >= 2) {
      EXPECT_LT(out.shape, start);  // the second step is the first better than the start
    }
    EXPECT_LE(std::fabs(at.f), previous_f);
    previous_f = std::fabs(at.f);
    expect_agrees(out.char_life, at.eta, "life of the shape reported");
  }
}

TEST(MaxLikelihood, BoundFactors) {
  // NPTS 10, shape 2, life 1000.
  const LikelihoodBounds k = likelihood_bounds(10, 2.0f);
  EXPECT_NEAR(k.kb, 1.50043f, 5e-6f);
  EXPECT_NEAR(k.ke, 1.31403f, 5e-6f);
  EXPECT_NEAR(2.0f / k.kb, 1.333f, 5e-4f);
  EXPECT_NEAR(2.0f * k.kb, 3.001f, 5e-4f);
  EXPECT_NEAR(1000.0f / k.ke, 761.0f, 0.05f);
  EXPECT_NEAR(1000.0f * k.ke, 1314.0f, 0.5f);
}

}  // namespace
}  // namespace estimation
