// pivotal: the simulation of a design's pivots, their quantiles, the cache
// of a run's designs and the bounds of a data set from them.
//
// A failure-censored standard sample is drawn as order statistics: with
// E_i independent standard exponentials, the i-th smallest of n is
//   X_(i) = X_(i-1) + E_i / (n - i + 1),
// so the first r of n cost r draws whatever n is. A group of units censored
// at one time c is drawn the same way until the next order statistic passes
// c: the failures below c and the units still running there.
#include "analysis/estimation/pivotal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "analysis/estimation/weibull_likelihood.h"

namespace estimation {
namespace {

// Designs a cache holds at most, of each method. Exact designs recur (a
// run of five-unit tests has a handful); an approximate one recurs only
// with an identical data set. With mission times each design keeps two
// doubles per replicate, and the designs kept hold at most about kCacheBytes.
constexpr std::size_t kExactDesigns = 64;
constexpr std::size_t kApproximateDesigns = 4;
constexpr double kCacheBytes = 64e6;

std::size_t cache_capacity(PivotalMethod method, const PivotalRequest& r) {
  const std::size_t most = method == PivotalMethod::exact ? kExactDesigns : kApproximateDesigns;
  if (!r.missions) return most;
  const double fit = kCacheBytes / (2.0 * sizeof(double) * std::max(1, r.samples));
  return std::clamp(static_cast<std::size_t>(fit), std::size_t{1}, most);
}

// ---- Random numbers: xoshiro256** seeded by SplitMix64, written here so
// that the stream is the same with every standard library.

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

class Random {
 public:
  explicit Random(std::uint64_t seed) {
    for (std::uint64_t& w : s_) w = splitmix(seed);
  }
  // A standard exponential: -ln U, U uniform on (0, 1) in steps of 2^-53.
  double exponential() { return -std::log((static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53); }

 private:
  std::uint64_t next() {
    const std::uint64_t result = std::rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = std::rotl(s_[3], 45);
    return result;
  }
  std::uint64_t s_[4];
};

// ---- The fit of a replicate: the table's own censored likelihood.


LifeEntry failure(double x) { return {.time = x, .count = 1.0, .kind = EntryKind::failure}; }
LifeEntry suspension(double x, std::int64_t units) {
  return {.time = x, .count = static_cast<double>(units), .kind = EntryKind::suspension};
}

// One replicate's entries into `out`.
void draw_replicate(const PivotalDesign& d, Random& random, std::vector<LifeEntry>& out) {
  out.clear();
  if (d.method == PivotalMethod::exact) {
    double x = 0.0;
    for (std::int64_t i = 0; i < d.failures; ++i) {
      x += random.exponential() / static_cast<double>(d.units - i);
      out.push_back(failure(x));
    }
    if (d.units > d.failures) out.push_back(suspension(x, d.units - d.failures));
    return;
  }
  for (const PivotalDesign::Group& g : d.groups) {
    double x = 0.0;
    std::int64_t failed = 0;
    while (failed < g.units) {
      x += random.exponential() / static_cast<double>(g.units - failed);
      if (x > g.time) break;
      out.push_back(failure(x));
      ++failed;
    }
    if (failed < g.units) out.push_back(suspension(g.time, g.units - failed));
  }
}

// ---- Bounds.

std::optional<double> positive(double v) {
  if (std::isfinite(v) && v > 0.0) return v;
  return std::nullopt;
}

// The maximum of the one Weibull likelihood, as the table's fit finds it,
// with the sample's storage reused from replicate to replicate; the true
// shape, 1, starts the search.
std::optional<LifeFit> standard_fit(std::span<const LifeEntry> entries, WeibullSample& sample) {
  weibull_sample(entries, 0.0, sample);
  const std::optional<Maximum> m = maximum(sample, 1.0);
  if (!m) return std::nullopt;
  const double eta = std::exp(sample.log_scale + m->e);
  if (!positive(eta)) return std::nullopt;
  return LifeFit{m->beta, eta};
}

// The reliability exp(-exp(k)) when it is a normal double.
std::optional<double> reliability(double k) {
  const double r = std::exp(-std::exp(k));
  if (r >= std::numeric_limits<double>::min()) return r;
  return std::nullopt;
}

// The quantile q of H_k = Z2 - k Z1 over the replicates.
double h_quantile(const Pivots& p, double k, double q, std::vector<double>& scratch) {
  scratch.resize(p.shape.size());
  for (std::size_t i = 0; i < scratch.size(); ++i) scratch[i] = p.life[i] - k * p.shape[i];
  return sample_quantile(scratch, q);
}

// Past these k = ln(-ln R) the reliability is 1 or below the double range.
constexpr double kLowestK = -60.0;
constexpr double kHighestK = 7.0;

// The k where the quantile q of H_k equals `target`. That quantile falls
// as k grows (every Z1 is positive) and is linear in k between the points
// where two replicates change places, so regula falsi with the Illinois
// halving ends in few steps. Nothing above kHighestK; kLowestK when below.
std::optional<double> solve_k(const Pivots& p, double q, double target) {
  std::vector<double> scratch;
  const auto g = [&](double k) { return h_quantile(p, k, q, scratch) - target; };
  double lo = kLowestK, hi = kHighestK;
  double g_lo = g(lo), g_hi = g(hi);
  if (!(g_lo > 0.0)) return kLowestK;
  if (g_hi > 0.0) return std::nullopt;
  int side = 0;
  for (int i = 0; i < 200 && hi - lo > 1e-13 * (1.0 + std::fabs(lo)); ++i) {
    const double k = hi - g_hi * (hi - lo) / (g_hi - g_lo);
    const double v = g(k);
    if (v == 0.0) return k;
    if (v > 0.0) {
      lo = k, g_lo = v;
      if (side == 1) g_hi *= 0.5;
      side = 1;
    } else {
      hi = k, g_hi = v;
      if (side == -1) g_lo *= 0.5;
      side = -1;
    }
  }
  return lo + 0.5 * (hi - lo);
}

// The key of a design in the cache, and the words its seed is made from.
std::vector<std::uint64_t> design_key(const PivotalDesign& d) {
  std::vector<std::uint64_t> key{static_cast<std::uint64_t>(d.method), static_cast<std::uint64_t>(d.units),
                                 static_cast<std::uint64_t>(d.failures)};
  for (const PivotalDesign::Group& g : d.groups) {
    key.push_back(std::bit_cast<std::uint64_t>(g.time));
    key.push_back(static_cast<std::uint64_t>(g.units));
  }
  return key;
}

}  // namespace

std::optional<PivotalDesign> pivotal_design(std::span<const LifeEntry> entries, double offset, double beta,
                                            double eta) {
  if (!positive(beta) || !positive(eta)) return std::nullopt;
  // An entry that is neither a failure nor a suspension at a time (one
  // known only to lie in an interval) has no place in these designs.
  if (!std::all_of(entries.begin(), entries.end(), [](const LifeEntry& e) {
        return e.kind == EntryKind::failure || e.kind == EntryKind::suspension;
      }))
    return std::nullopt;
  PivotalDesign d;
  double largest = 0.0, last_failure = 0.0;
  bool single_failures = true;
  const auto above = [offset](const LifeEntry& e) { return e.time - offset; };  // x
  for (const LifeEntry& e : entries) {
    if (!(above(e) > 0.0) || !(e.count > 0.0)) continue;  // no information: the likelihood leaves it out too
    largest = std::max(largest, above(e));
    const auto items = static_cast<std::int64_t>(std::llround(e.count));
    d.units += items;
    if (e.failed()) {
      d.failures += items;
      last_failure = std::max(last_failure, above(e));
      single_failures = single_failures && items == 1;
    }
  }
  if (d.failures == 0 || d.failures > kPivotalFailures) return std::nullopt;
  const bool failure_censored = std::all_of(entries.begin(), entries.end(), [&](const LifeEntry& e) {
    return e.failed() || !(above(e) > 0.0) || !(e.count > 0.0) || above(e) == last_failure;
  });
  if (offset == 0.0 && single_failures && failure_censored) return d;

  d.method = PivotalMethod::approximate;
  std::map<double, std::int64_t> at;
  double expected_failures = 0.0;
  for (const LifeEntry& e : entries) {
    if (!(above(e) > 0.0) || !(e.count > 0.0)) continue;
    const double c = std::exp(beta * (std::log(e.failed() ? largest : above(e)) - std::log(eta)));
    const auto items = static_cast<std::int64_t>(std::llround(e.count));
    at[c] += items;
    expected_failures += static_cast<double>(items) * -std::expm1(-c);
  }
  if (!(expected_failures <= static_cast<double>(kPivotalFailures))) return std::nullopt;
  for (const auto& [time, units] : at) d.groups.push_back({time, units});
  return d;
}

std::uint64_t design_seed(const PivotalDesign& design) {
  std::uint64_t seed = 0x5EED'0F'D351'6Eull;
  for (const std::uint64_t word : design_key(design)) {
    seed ^= word;
    seed = splitmix(seed);
  }
  return seed;
}

Pivots simulate_pivots(const PivotalDesign& design, int samples, std::uint64_t seed, bool (*stopping)()) {
  Random random(seed);
  Pivots p;
  p.shape.reserve(static_cast<std::size_t>(samples));
  p.life.reserve(static_cast<std::size_t>(samples));
  std::vector<LifeEntry> entries;
  WeibullSample sample;
  for (int i = 0; i < samples; ++i) {
    if (stopping != nullptr && i % kStoppingCheck == 0 && stopping()) throw PivotalStopped{};
    draw_replicate(design, random, entries);
    const std::optional<LifeFit> fit = standard_fit(entries, sample);
    if (!fit) {
      ++p.no_maximum;
      continue;
    }
    // The true shape and life are 1: Z1 = beta-hat, Z2 = beta-hat ln eta-hat.
    p.shape.push_back(fit->beta);
    p.life.push_back(fit->beta * std::log(fit->eta));
  }
  return p;
}

double sample_quantile(std::vector<double>& values, double q) {
  const double h = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(h);
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(below);
  std::nth_element(values.begin(), at, values.end());
  const double v = *at;
  if (below + 1 >= values.size()) return v;
  const double next = *std::min_element(at + 1, values.end());
  return v + (h - static_cast<double>(below)) * (next - v);
}

PivotQuantiles pivot_quantiles(Pivots pivots, const PivotalRequest& request) {
  PivotQuantiles q;
  const double total = static_cast<double>(pivots.shape.size()) + pivots.no_maximum;
  q.usable = pivots.shape.size() >= 2 && pivots.no_maximum <= kNoMaximumShare * total;
  if (!q.usable) return q;
  const double lo = (1.0 - request.confidence) / 2.0, hi = (1.0 + request.confidence) / 2.0;
  std::vector<double> scratch = pivots.shape;
  q.shape_lo = sample_quantile(scratch, lo);
  q.shape_hi = sample_quantile(scratch, hi);
  q.shape_median = sample_quantile(scratch, 0.5);
  q.k.push_back(0.0);
  for (const double percent : request.b_percents) q.k.push_back(std::log(-std::log1p(-percent / 100.0)));
  for (const double k : q.k) {
    q.h_lo.push_back(h_quantile(pivots, k, lo, scratch));
    q.h_hi.push_back(h_quantile(pivots, k, hi, scratch));
  }
  if (request.missions) q.pivots = std::move(pivots);
  return q;
}

PivotalCache::PivotalCache(PivotalRequest request) : request_(std::move(request)) {}

std::shared_ptr<const PivotQuantiles> PivotalCache::quantiles(const PivotalDesign& design) {
  std::vector<std::uint64_t> key = design_key(design);
  std::shared_ptr<Slot> slot;
  {
    const std::lock_guard lock(mutex_);
    std::shared_ptr<Slot>& found = slots_[key];
    if (!found) {
      found = std::make_shared<Slot>();
      slot = found;
      auto& order = order_[design.method == PivotalMethod::exact ? 0 : 1];
      order.push_back(std::move(key));
      if (order.size() > cache_capacity(design.method, request_)) {
        slots_.erase(order.front());  // a thread still simulating it keeps its slot
        order.erase(order.begin());
      }
    } else {
      slot = found;
    }
  }
  std::call_once(slot->once, [&] {
    slot->value = std::make_shared<const PivotQuantiles>(
        pivot_quantiles(simulate_pivots(design, request_.samples, design_seed(design), request_.stopping), request_));
    const std::lock_guard lock(mutex_);
    ++simulations_;
  });
  return slot->value;
}

int PivotalCache::simulations() const {
  const std::lock_guard lock(mutex_);
  return simulations_;
}

PivotalBounds bounds_from(const PivotQuantiles& q, double offset, double beta, double eta,
                          std::span<const double> missions, double confidence) {
  PivotalBounds b;
  b.b_lives.resize(q.k.empty() ? 0 : q.k.size() - 1);
  b.missions.resize(missions.size());
  if (!q.usable) return b;
  b.beta_lo = positive(beta / q.shape_hi);
  b.beta_hi = positive(beta / q.shape_lo);
  b.beta_rba = positive(beta / q.shape_median);
  const double log_eta = std::log(eta);
  // ln x_p = ln eta-hat - H_k / beta-hat: the upper quantile of H_k gives the lower bound.
  const auto age = [&](double h) -> std::optional<double> {
    const double above = std::exp(log_eta - h / beta);
    if (!positive(above) || !std::isfinite(offset + above)) return std::nullopt;
    return offset + above;
  };
  b.eta_lo = positive(eta * std::exp(-q.h_hi[0] / beta));
  b.eta_hi = positive(eta * std::exp(-q.h_lo[0] / beta));
  for (std::size_t j = 1; j < q.k.size(); ++j) b.b_lives[j - 1] = {age(q.h_hi[j]), age(q.h_lo[j])};
  const double lo = (1.0 - confidence) / 2.0, hi = (1.0 + confidence) / 2.0;
  for (std::size_t i = 0; i < missions.size(); ++i) {
    const double x = missions[i] - offset;
    if (!(x > 0.0) || !std::isfinite(x) || q.pivots.shape.empty()) continue;
    // The B-life bound equals T where the quantile of H_k is beta-hat ln(eta-hat / T).
    const double target = beta * (log_eta - std::log(x));
    if (const auto k = solve_k(q.pivots, hi, target)) b.missions[i].lo = reliability(*k);
    if (const auto k = solve_k(q.pivots, lo, target)) b.missions[i].hi = reliability(*k);
  }
  return b;
}

std::optional<PivotalBounds> pivotal_bounds(std::span<const LifeEntry> entries, double offset, double beta,
                                            double eta, std::span<const double> missions, PivotalCache& cache) {
  const std::optional<PivotalDesign> design = pivotal_design(entries, offset, beta, eta);
  if (!design) return std::nullopt;
  const std::shared_ptr<const PivotQuantiles> q = cache.quantiles(*design);
  if (!q->usable) return std::nullopt;
  PivotalBounds b = bounds_from(*q, offset, beta, eta, missions, cache.request().confidence);
  b.method = design->method;
  return b;
}

}  // namespace estimation
