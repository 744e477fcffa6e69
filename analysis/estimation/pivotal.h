// pivotal: Monte Carlo pivotal bounds on the Weibull shape, life, B-lives
// and mission reliabilities of the censored fit, and the median-unbiased
// shape, for small samples where the likelihood's own bounds do not hold
// their level.
//
// With beta-hat and eta-hat the maximum-likelihood estimates, the
// quantities
//   Z1 = beta-hat / beta,   Z2 = beta-hat ln(eta-hat / eta)
// have a distribution that depends only on the sample size and the number
// of failures when the sample is complete or failure-censored (every
// suspension at the last failure time). Simulating standard Weibull samples
// (shape 1, life 1) of that design and fitting each by the same likelihood
// gives that distribution, and so exact bounds up to the simulation's own
// error. For a B-life x_p = eta (-ln(1 - p))^(1/beta), k = ln(-ln(1 - p)),
//   H_k = Z2 - k Z1 = beta-hat (ln eta-hat - ln x_p),
// so ln x_p = ln eta-hat - H_k / beta-hat; the life is k = 0. A bound on the
// reliability at T is the percent at which the B-life bound equals T.
//
// Any other censoring (suspensions elsewhere, failures standing for more
// than one item, an offset) keeps its own pattern: each simulated unit is
// censored at its counterpart's time scaled to the standard distribution
// by the fit (a suspension at its time, a failure at the largest observed
// time). That is approximate: the pattern itself came from the estimates.
//
// Deterministic: the random stream of a design is seeded from the design
// alone, so a design gives the same bounds in every run, in every order and
// on every thread. Double precision throughout.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "analysis/estimation/life_bounds.h"

namespace estimation {

// Replicates of a simulation by default: the 90% beta, eta and B10 bounds
// of a complete five-unit test (beta-hat 2) are then within 1% of their
// values at 1,000,000 replicates; the lower B10 bound, in the long upper
// tail of its pivot, needs the most (bench/pivotal_samples.cpp measures it).
inline constexpr int kPivotalSamples = 200000;
// A simulation whose replicates lack a maximum more often than this gives
// no bound: the pivots' distribution would be cut off.
inline constexpr double kNoMaximumShare = 0.01;

enum class PivotalMethod : unsigned char {
  exact,        // complete or failure-censored: the pivots depend on units and failures alone
  approximate,  // the data set's own censoring pattern, scaled by the fit
};

// What the pivots of a data set depend on.
struct PivotalDesign {
  PivotalMethod method = PivotalMethod::exact;
  std::int64_t units = 0;     // items in the sample
  std::int64_t failures = 0;  // failed items
  // Approximate only: each distinct censoring time on the standard scale,
  // ascending, with the number of units censored there.
  struct Group {
    double time;
    std::int64_t units;
  };
  std::vector<Group> groups;
};

// The largest number of failed items a design may have: each replicate is a
// fit over them (a sample this large has bounds from its likelihood alone).
inline constexpr std::int64_t kPivotalFailures = 2500;

// The design of a data set's entries (times as read, x above the offset), given its
// fit: exact when the offset is 0, every failure is one item and every
// suspension lies at the last failure time, else approximate. Nothing when
// the entries have no failure, more than kPivotalFailures, or a figure of
// the fit is not usable.
std::optional<PivotalDesign> pivotal_design(std::span<const LifeEntry> entries, double offset, double beta,
                                            double eta);

// The seed of a design's random stream.
std::uint64_t design_seed(const PivotalDesign& design);

// The simulated pivots of a design: Z1 and Z2 of each replicate that has a
// maximum, in the order simulated, and how many had none.
struct Pivots {
  std::vector<double> shape;  // Z1 = beta-hat / beta
  std::vector<double> life;   // Z2 = beta-hat ln(eta-hat / eta)
  int no_maximum = 0;
};

// A simulation ended because the program is stopping (a signal).
struct PivotalStopped {};

// `samples` replicates of the design from the stream of `seed`. `stopping`,
// when given, is asked every kStoppingCheck replicates; when it says so the
// simulation ends with PivotalStopped, so that a signal ends a run without
// waiting for seconds of replicates.
inline constexpr int kStoppingCheck = 256;
Pivots simulate_pivots(const PivotalDesign& design, int samples, std::uint64_t seed, bool (*stopping)() = nullptr);

// The quantile q (0 < q < 1) of the values, linear between the order
// statistics at (count - 1) q; the values are reordered.
double sample_quantile(std::vector<double>& values, double q);

// What a run asks of the pivotal method.
struct PivotalRequest {
  double confidence = 0.90;         // two-sided level C, 0.5 <= C < 1
  std::vector<double> b_percents;   // B-lives, 0 < P < 100
  int samples = kPivotalSamples;    // replicates per design
  bool missions = false;            // reliabilities wanted: the pivots are kept for them
  bool (*stopping)() = nullptr;     // asked during a simulation (see simulate_pivots)
};

// The quantiles of a design's pivots at the request's level: each pair at
// (1 - C) / 2 and (1 + C) / 2. Empty (`usable` false) when too many
// replicates had no maximum.
struct PivotQuantiles {
  bool usable = false;
  double shape_lo = 0.0, shape_hi = 0.0, shape_median = 0.0;  // of Z1
  std::vector<double> k;                                      // ln(-ln(1 - P)) of each B-life, 0 first for the life
  std::vector<double> h_lo, h_hi;                             // of H_k, one per k
  Pivots pivots;  // for the reliabilities, when the request wants them
};

PivotQuantiles pivot_quantiles(Pivots pivots, const PivotalRequest& request);

// The designs' quantiles of a run: a design met again is not simulated
// again. Safe to use from several threads; a design being simulated by one
// is waited for by the others. Holds at most a bounded number of designs
// of each method (the oldest goes first), which changes the time a run
// takes, never a figure.
class PivotalCache {
 public:
  explicit PivotalCache(PivotalRequest request);
  const PivotalRequest& request() const { return request_; }
  std::shared_ptr<const PivotQuantiles> quantiles(const PivotalDesign& design);
  int simulations() const;  // designs simulated so far

 private:
  struct Slot {
    std::once_flag once;
    std::shared_ptr<const PivotQuantiles> value;
  };
  PivotalRequest request_;
  mutable std::mutex mutex_;
  std::map<std::vector<std::uint64_t>, std::shared_ptr<Slot>> slots_;
  std::vector<std::vector<std::uint64_t>> order_[2];  // keys of exact and approximate designs, oldest first
  int simulations_ = 0;
};

// The pivotal figures of a data set, named as the results table's columns.
struct PivotalBounds {
  PivotalMethod method = PivotalMethod::exact;
  std::optional<double> beta_lo, beta_hi, eta_lo, eta_hi;
  std::optional<double> beta_rba;  // beta-hat / median(Z1): median-unbiased
  struct Pair {
    std::optional<double> lo, hi;
  };
  std::vector<Pair> b_lives;   // one per request percent, offset included
  std::vector<Pair> missions;  // one per mission time
};

// The bounds of a data set whose fit above `offset` is beta, eta (the
// censored fit's), from its design's quantiles. Nothing when the data set
// has no design or its simulation gives no bound. Mission times are as
// read (offset included); one at or below the offset gets no bounds.
std::optional<PivotalBounds> pivotal_bounds(std::span<const LifeEntry> entries, double offset, double beta,
                                            double eta, std::span<const double> missions, PivotalCache& cache);

// Bounds from given quantiles (the part of pivotal_bounds after the cache).
PivotalBounds bounds_from(const PivotQuantiles& q, double offset, double beta, double eta,
                          std::span<const double> missions, double confidence);

}  // namespace estimation
