#include "analysis/estimation/turnbull.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace estimation {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kIterations = 100000;
constexpr double kChange = 1e-12;  // the iteration ends once no mass moves by more
// The most terms (an observation's share of an innermost interval) all
// iterations together may take: a second or two. An estimate that has not
// settled by then gives no points rather than a run that seems to hang.
constexpr double kWork = 1e9;

// One end of an observation. At one value, an end that holds the value
// (an exact time's left end) comes before the right ends, and a left end
// that does not hold it (an interval's open left end) after them.
struct End {
  double value;
  int order;  // 0 closed left, 1 right, 2 open left
  std::size_t observation;
  bool operator<(const End& o) const { return value != o.value ? value < o.value : order < o.order; }
};

struct Observation {
  double lower, upper, w;
  bool closed;  // holds its lower end (an exact time)
};

Observation observation_of(const LifeEntry& e) {
  switch (e.kind) {
    case EntryKind::failure: return {e.time, e.time, e.count, true};
    case EntryKind::suspension: return {e.time, kInfinity, e.count, false};
    case EntryKind::left: return {0.0, e.upper, e.count, false};
    case EntryKind::interval: return {e.time, e.upper, e.count, false};
  }
  return {0.0, kInfinity, e.count, false};
}

}  // namespace

std::vector<TurnbullPoint> turnbull(std::span<const LifeEntry> entries) {
  std::vector<Observation> obs;
  std::vector<End> ends;
  for (const LifeEntry& e : entries) {
    if (!(e.count > 0.0)) continue;
    obs.push_back(observation_of(e));
    const Observation& o = obs.back();
    ends.push_back({o.lower, o.closed ? 0 : 2, obs.size() - 1});
    ends.push_back({o.upper, 1, obs.size() - 1});
  }
  std::sort(ends.begin(), ends.end());
  // Each observation's span in the sorted ends, and the innermost intervals:
  // a left end followed at once by a right end.
  std::vector<std::size_t> first(obs.size()), last(obs.size());
  std::vector<std::size_t> inner;  // index of each innermost interval's left end
  for (std::size_t i = 0; i < ends.size(); ++i) {
    (ends[i].order == 1 ? last : first)[ends[i].observation] = i;
    if (ends[i].order != 1 && i + 1 < ends.size() && ends[i + 1].order == 1) inner.push_back(i);
  }
  if (inner.empty() || inner.size() > kTurnbullIntervals) return {};
  // The innermost intervals each observation holds: a run [from, to) of them.
  std::vector<std::size_t> from(obs.size()), to(obs.size());
  double total = 0.0, terms = 0.0;
  for (std::size_t k = 0; k < obs.size(); ++k) {
    from[k] = static_cast<std::size_t>(std::lower_bound(inner.begin(), inner.end(), first[k]) - inner.begin());
    to[k] = static_cast<std::size_t>(std::upper_bound(inner.begin(), inner.end(), last[k] - 1) - inner.begin());
    total += obs[k].w;
    terms += static_cast<double>(to[k] - from[k]);
  }
  const int iterations = static_cast<int>(std::min<double>(kIterations, kWork / std::max(1.0, 2.0 * terms)));
  bool settled = false;
  std::vector<double> mass(inner.size(), 1.0 / static_cast<double>(inner.size())), next(inner.size());
  for (int it = 0; it < iterations && !settled; ++it) {
    std::fill(next.begin(), next.end(), 0.0);
    for (std::size_t k = 0; k < obs.size(); ++k) {
      double held = 0.0;
      for (std::size_t j = from[k]; j < to[k]; ++j) held += mass[j];
      if (!(held > 0.0)) continue;
      for (std::size_t j = from[k]; j < to[k]; ++j) next[j] += obs[k].w * mass[j] / held;
    }
    double change = 0.0;
    for (std::size_t j = 0; j < mass.size(); ++j) {
      next[j] /= total;
      change = std::max(change, std::fabs(next[j] - mass[j]));
    }
    mass.swap(next);
    settled = change <= kChange;
  }
  if (!settled) return {};
  std::vector<TurnbullPoint> points;
  double f = 0.0;
  for (std::size_t j = 0; j < inner.size(); ++j) {
    f += mass[j];
    const double right = ends[inner[j] + 1].value;
    if (mass[j] > kChange && f > kChange && f < 1.0 - kChange && std::isfinite(right)) points.push_back({right, f});
  }
  return points;
}

}  // namespace estimation
