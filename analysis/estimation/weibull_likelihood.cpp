// weibull_likelihood: the sample above an offset, the likelihood at a shape
// and the maximum.
#include "analysis/estimation/weibull_likelihood.h"

#include <algorithm>
#include <limits>

namespace estimation {
namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// Why no maximum exists above the offset, found from the entries alone, in
// the order the table's note names them.
NoMaximum problem(std::span<const LifeEntry> entries, double offset, double largest) {
  if (!usable(entries)) return NoMaximum::unusable_entry;
  double failures = 0.0;
  bool below = false;
  for (const LifeEntry& e : entries) {
    if (!e.failed() || e.count == 0.0) continue;
    const double x = e.time - offset;
    if (!(x > 0.0)) return NoMaximum::failure_not_above_offset;
    failures += e.count;
    below = below || x < largest;
  }
  if (!(failures > 0.0)) return NoMaximum::no_failures;
  if (!below) return NoMaximum::no_failure_below_largest;
  return NoMaximum::none;
}

template <bool kOffsetSums>
AtShape at_shape_with(const WeibullSample& s, double b, OffsetSums* o) {
  AtShape a;
  a.b = b;
  a.beta = std::exp(b);
  double s0 = 0.0, s1 = 0.0, s2 = 0.0;  // sum w u^beta (ln u)^k, k = 0, 1, 2
  for (const WeibullSample::Term& t : s.terms) {
    const double p = t.w * std::exp(a.beta * t.log_u);
    s0 += p;
    s1 += p * t.log_u;
    s2 += p * t.log_u * t.log_u;
    if constexpr (kOffsetSums) {
      const double q = p * t.inv_u;
      o->v0 += q;
      o->v1 += q * t.log_u;
      o->v00 += q * t.inv_u;
      if (t.kind == EntryKind::failure) {
        o->failed_inv_u += t.w * t.inv_u;
        o->failed_inv_u2 += t.w * t.inv_u * t.inv_u;
      }
    }
  }
  a.s0 = s0;
  a.mean = s1 / s0;
  a.var = s2 / s0 - a.mean * a.mean;
  a.lf_over_r = s.lf / s.r;
  const double slope_part = a.beta * (s.lf - s.r * a.mean);
  a.y = std::log(s0 / s.r);
  a.value = s.r * b + a.beta * s.lf - s.r * a.y - s.r;
  a.slope = s.r + slope_part;
  a.curvature = slope_part - a.beta * a.beta * s.r * a.var;
  a.dy = a.beta * a.mean;
  a.d2y = a.beta * a.mean + a.beta * a.beta * a.var;
  return a;
}

}  // namespace

bool usable(std::span<const LifeEntry> entries) {
  return std::all_of(entries.begin(), entries.end(), [](const LifeEntry& e) {
    return std::isfinite(e.time) && std::isfinite(e.count) && e.count >= 0.0 &&
           (!e.inspected() || (std::isfinite(e.upper) && e.upper > e.time));
  });
}

namespace {

// z = (x / eta)^beta and its logarithm s = beta (ln x - a), whose
// derivatives are ds/db = s and ds/da = -beta.
struct Power {
  double s, z;
  Power(double x, double beta, double a) : s(beta * (std::log(x) - a)), z(std::exp(s)) {}
};

}  // namespace

double log_likelihood(std::span<const LifeEntry> entries, double b, double a, double gradient[2]) {
  const double beta = std::exp(b);
  double value = 0.0, gb = 0.0, ga = 0.0;
  // d term / dz at z, for a z of an entry's time; the gradient of z is z (s, -beta).
  const auto add = [&](double dterm_dz, const Power& p, double w) {
    gb += w * dterm_dz * p.z * p.s;
    ga -= w * dterm_dz * p.z * beta;
  };
  for (const LifeEntry& e : entries) {
    const double w = e.count;
    if (w == 0.0) continue;
    switch (e.kind) {
      case EntryKind::failure: {
        const Power p(e.time, beta, a);
        value += w * (b - std::log(e.time) + p.s - p.z);
        gb += w * (1.0 + p.s);
        ga -= w * beta;
        add(-1.0, p, w);
        break;
      }
      case EntryKind::suspension: {
        const Power p(e.time, beta, a);
        value -= w * p.z;
        add(-1.0, p, w);
        break;
      }
      case EntryKind::left: {
        const Power u(e.upper, beta, a);
        value += w * std::log(-std::expm1(-u.z));
        add(1.0 / std::expm1(u.z), u, w);
        break;
      }
      case EntryKind::interval: {
        const Power l(e.time, beta, a), u(e.upper, beta, a);
        const double gap = u.z - l.z;
        value += w * (-l.z + std::log(-std::expm1(-gap)));
        add(1.0 / std::expm1(gap), u, w);
        add(-1.0 - 1.0 / std::expm1(gap), l, w);
        break;
      }
    }
  }
  gradient[0] = gb;
  gradient[1] = ga;
  return value;
}

void weibull_sample(std::span<const LifeEntry> entries, double offset, WeibullSample& s) {
  s.terms.clear();
  s.offset = offset;
  s.r = s.lf = s.log_scale = s.x_max = 0.0;
  double largest = 0.0;
  for (const LifeEntry& e : entries)
    if (e.count > 0.0 && e.time - offset > 0.0) largest = std::max(largest, e.time - offset);
  s.problem = problem(entries, offset, largest);
  if (s.problem != NoMaximum::none) return;
  s.x_max = largest;
  s.log_scale = std::log(largest);
  s.terms.reserve(entries.size());
  for (const LifeEntry& e : entries) {
    const double x = e.time - offset;
    if (!(x > 0.0) || e.count == 0.0) continue;  // a suspension at or before the offset: no information
    const WeibullSample::Term t{std::log(x) - s.log_scale, largest / x, e.count, e.kind};
    s.terms.push_back(t);
    if (e.failed()) {
      s.r += t.w;
      s.lf += t.w * t.log_u;
    }
  }
  // A failure below the largest time in the input may still round to it
  // here; the search would then walk to the end of the range.
  if (!(s.lf < 0.0)) s.problem = NoMaximum::no_failure_below_largest;
}

WeibullSample weibull_sample(std::span<const LifeEntry> entries, double offset) {
  WeibullSample s;
  weibull_sample(entries, offset, s);
  return s;
}

AtShape at_shape(const WeibullSample& s, double b) { return at_shape_with<false>(s, b, nullptr); }

AtShape at_shape(const WeibullSample& s, double b, OffsetSums& offset_sums) {
  offset_sums = {};
  return at_shape_with<true>(s, b, &offset_sums);
}

std::optional<Maximum> maximum(const WeibullSample& s, double start_shape, double last_step, bool offset_sums) {
  if (s.problem != NoMaximum::none) return std::nullopt;
  double b0 = start_shape > 0.0 && std::isfinite(start_shape) ? std::log(start_shape) : 0.0;
  b0 = std::clamp(b0, -kLogRange / 2, kLogRange / 2);
  Maximum m{};
  const auto equation = [&](double b) {
    m.pass = offset_sums ? at_shape(s, b, m.offset_sums) : at_shape(s, b);
    const double f = m.pass.equation();
    const double slope = m.pass.equation_slope();
    m.step = -f / slope;
    if (!std::isfinite(f) || !(slope > 0.0)) return Probe{kNotANumber, kNotANumber};
    return Probe{f, m.step};
  };
  if (!root(equation, b0, -HUGE_VAL, HUGE_VAL, [&](double step, double) { return step <= last_step; }))
    return std::nullopt;
  // Observed information in (b, e) at the pass point, with q = beta (ln u -
  // e_best), z1 = sum w z q = beta r (mean - e_best), z2 = sum w z q^2:
  //   [ r + z2        -beta z1 ]
  //   [ -beta z1      beta^2 r ]
  const AtShape& last = m.pass;
  const double beta = last.beta;
  const double e_best = last.y / beta;
  const double z1 = beta * s.r * (last.mean - e_best);
  const double z2 = beta * beta * s.r * (last.var + (last.mean - e_best) * (last.mean - e_best));
  const double jbb = s.r + z2;
  const double det = s.r * jbb - z1 * z1;  // determinant / beta^2
  m.b = last.b;
  m.beta = beta;
  m.e = e_best;
  m.l = s.r * m.b + m.beta * (s.lf - s.r * m.e) - s.r;
  m.v_bb = s.r / det;
  m.v_be = z1 / (beta * det);
  m.v_ee = jbb / (beta * beta * det);
  if (!(jbb > 0.0) || !(det > 0.0) || !std::isfinite(m.v_ee) || !std::isfinite(m.v_bb) || !std::isfinite(m.l) ||
      !std::isfinite(m.e) || !(m.beta > 0.0) || !std::isfinite(m.beta))
    return std::nullopt;
  return m;
}

}  // namespace estimation
