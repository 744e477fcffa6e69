// A data set held in the program-wide blocks, for the estimation tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/estimation/blocks.h"
#include "analysis/estimation/rank.h"
#include "analysis/estimation/weibullfit.h"

// The tests name only the fields of Entries that matter to them; the rest
// keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace estimation::testing {

struct Blocks {
  DataSetHeader header;
  FitData fit;
  FailureBlocks blocks;
  EstimationBlock est;
  FitWorkspace work;
};

struct Entries {
  std::vector<float> times;   // sorted by magnitude, negative = suspended
  std::vector<float> counts;  // empty: 1.0 each
  std::int32_t n = 0;         // declared sample size; 0: the entry count
  std::int32_t model = 3;     // 2 or 3
  bool midpoint = false;
  bool allow_negative = false;
  float offset = 0.0f;        // initial offset
};

// The blocks as the input reader leaves them for these entries (the blocks
// are large, so they live on the heap).
inline std::unique_ptr<Blocks> load(const Entries& e) {
  auto b = std::make_unique<Blocks>();
  const int nl = static_cast<int>(e.times.size());
  b->header.nl = nl;
  b->header.n = e.n == 0 ? nl : e.n;
  b->header.model = e.model;
  b->header.fit_model = e.model;
  b->header.midpoint = e.midpoint ? 1 : 0;
  b->header.unit_counts = e.counts.empty() ? 1 : 0;
  b->header.initial_offset = e.offset;
  b->fit.allow_negative_offset = e.allow_negative;
  for (int i = 1; i <= nl; ++i) {
    b->fit.time[i] = e.times[static_cast<std::size_t>(i - 1)];
    b->est.count[i] = e.counts.empty() ? 1.0f : e.counts[static_cast<std::size_t>(i - 1)];
  }
  return b;
}

struct Regression {
  RankTotals totals;
  FitOutcome outcome;
  OneBased<float, 3> coef;
  float offset = 0.0f;
  float beta = 0.0f;
  float eta = 0.0f;
  float corr = 0.0f;
};

// weibullfit and the shape and characteristic life after the rank pass
// (whose totals are `totals`), as the run driver does them.
inline Regression fit_ranked(Blocks& b, const RankTotals& totals) {
  Regression r;
  r.totals = totals;
  std::int32_t npts = r.totals.npts;
  std::int32_t model = b.header.fit_model;
  r.offset = b.header.initial_offset;
  r.outcome = weibullfit(b.fit, b.work, npts, model, r.coef, r.offset);
  r.beta = r.coef[2];
  r.eta = std::exp(-r.coef[1] / r.coef[2]);
  r.corr = b.fit.corr;
  return r;
}

// Rank pass, then the fit.
inline Regression regress(Blocks& b) { return fit_ranked(b, rank_pass(b.header, b.fit, b.blocks, b.est)); }

// Times of fifteen failures (N = 15) placed exactly on a Weibull curve:
// t_i = t0 + eta * (-ln(1 - F_i))^(1/beta) with the median ranks
// F_i = (i - 0.3)/15.4.
inline std::vector<float> on_weibull_curve(double beta, double eta, double t0) {
  std::vector<float> t;
  for (int i = 1; i <= 15; ++i) {
    const double f = (i - 0.3) / 15.4;
    t.push_back(static_cast<float>(t0 + eta * std::pow(-std::log(1.0 - f), 1.0 / beta)));
  }
  return t;
}

}  // namespace estimation::testing
