// life_bounds: censored Weibull maximum likelihood with its Fisher and
// likelihood-ratio bounds and the B-lives.
//
// With u = x / (largest x), r the failed items and w the counts, the
// log-likelihood in b = ln(beta) and e = ln(eta / largest x) is, up to a
// constant,
//   l(b, e) = r b + beta (Lf - r e) - sum w z,   z = (u / exp(e))^beta,
// where Lf = sum over the failures of w ln u. Every u is at most 1, so u^beta
// stays in range for any shape. For a fixed shape the best e is closed form,
// exp(beta e) = sum w u^beta / r, which leaves the shape equation
//   F(beta) = sum w u^beta ln u / sum w u^beta - Lf / r - 1/beta = 0,
// increasing in beta.
//
// The cost is in the passes over the entries, one exp each per entry, so
// every search takes as few as it can: Newton steps from a start near the
// answer (the report's shape, the Fisher bounds), each pass giving the
// value and the first and second derivatives, and an end when the step
// shows the error to be far below the printed digits. Where such steps do
// not settle, bracketed searches that cannot fail to converge take over.
#include "analysis/estimation/life_bounds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace estimation {
namespace {

// Two-sided 90% points: the standard normal's 95% quantile and the 90%
// quantile of chi-square with one degree of freedom.
constexpr double kNormal95 = 1.6449;
constexpr double kChiSquare90 = 2.7055;
// The drop of the log-likelihood at a likelihood-ratio bound.
constexpr double kLikelihoodDrop = kChiSquare90 / 2.0;
// The value of a profile point that could not be found.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
// A log coordinate (ln beta, e) beyond this leaves the double range.
constexpr double kLogRange = 709.0;
// Bracketed roots in a log coordinate end at this step: far below any printed digit.
constexpr double kRootStep = 1e-13;
// Newton steps in log coordinates end once the error after a step is below
// this. The error is of the order of the square of the step; with the rate
// seen so far it is step * (step / previous step)^2.
constexpr double kNewtonError = 1e-12;
// Without a previous step, a step this small is the last one.
constexpr double kLastNewtonStep = 1e-7;
// The Newton steps on the shape equation end with a step of at most this.
constexpr double kFitStep = 1e-11;
// The likelihood-ratio bound on eta is taken from the quadratic model at the
// first point where the model's error is estimated to be at most
// kLevelError, once the model's values have come within kLevelSettled
// standard errors of ln(eta-hat) of each other.
constexpr double kLevelError = 1e-12;
constexpr double kLevelSettled = 1e-3;
// Newton searches that have not settled after this many passes give way to
// the bracketed ones.
constexpr int kNewtonPasses = 20;
// The signed root of twice the drop at a likelihood-ratio bound.
const double kRootAtBound = std::sqrt(kChiSquare90);

struct Term {
  double log_u;  // ln(x / largest x), at most 0
  double w;      // count
};

// The entries that carry information, scaled by the largest time.
struct Sample {
  std::vector<Term> terms;
  double r = 0.0;          // failed items
  double lf = 0.0;         // sum over the failures of w ln u
  double log_scale = 0.0;  // ln(largest x)
};

// Nothing when the likelihood has no maximum or a value is unusable.
std::optional<Sample> prepare(std::span<const LifeEntry> entries) {
  Sample s;
  double largest = 0.0;
  for (const LifeEntry& e : entries) {
    if (!std::isfinite(e.x) || !std::isfinite(e.count) || e.count < 0.0) return std::nullopt;
    if (e.failed && e.x <= 0.0) return std::nullopt;  // the density has no logarithm there
    if (e.x > 0.0 && e.count > 0.0) largest = std::max(largest, e.x);
  }
  if (largest == 0.0) return std::nullopt;
  s.log_scale = std::log(largest);
  for (const LifeEntry& e : entries) {
    if (e.x <= 0.0 || e.count == 0.0) continue;  // a suspension at or before the offset: no information
    const Term t{std::log(e.x) - s.log_scale, e.count};
    s.terms.push_back(t);
    if (e.failed) {
      s.r += t.w;
      s.lf += t.w * t.log_u;
    }
  }
  // Without a failure below the largest time the likelihood rises for ever
  // with the shape.
  if (!(s.r > 0.0) || !(s.lf < 0.0)) return std::nullopt;
  return s;
}

// Moments of ln u under the weights w u^beta.
struct ShapeSums {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0;  // sum w u^beta (ln u)^k, k = 0, 1, 2
};

ShapeSums shape_sums(const Sample& s, double beta) {
  ShapeSums m;
  for (const Term& t : s.terms) {
    const double p = t.w * std::exp(beta * t.log_u);
    m.s0 += p;
    m.s1 += p * t.log_u;
    m.s2 += p * t.log_u * t.log_u;
  }
  return m;
}

// A function value with its slope.
struct Slope {
  double value, slope;
};

// F(beta) at beta = exp(b), slope in b.
Slope shape_equation(const Sample& s, double b) {
  const double beta = std::exp(b);
  const ShapeSums m = shape_sums(s, beta);
  const double mean = m.s1 / m.s0;
  return {mean - s.lf / s.r - 1.0 / beta, beta * (m.s2 / m.s0 - mean * mean) + 1.0 / beta};
}

// The profile log-likelihood at beta = exp(b) (e at its best), with its
// first and second derivatives in b.
struct Curve {
  double value, slope, curvature;
};

Curve profile_curve(const Sample& s, double b, const ShapeSums& m) {
  const double beta = std::exp(b);
  const double mean = m.s1 / m.s0;
  const double var = m.s2 / m.s0 - mean * mean;
  const double slope_part = beta * (s.lf - s.r * mean);
  return {s.r * b + beta * s.lf - s.r * std::log(m.s0 / s.r) - s.r, s.r + slope_part,
          slope_part - beta * beta * s.r * var};
}

Curve profile_curve(const Sample& s, double b) { return profile_curve(s, b, shape_sums(s, std::exp(b))); }

// The profile log-likelihood at beta = exp(b) and its slope in b.
Slope profile(const Sample& s, double b) {
  const Curve c = profile_curve(s, b);
  return {c.value, c.slope};
}

// Root of an increasing f between lo and hi (f(lo) <= 0 <= f(hi)), from x:
// Newton steps while they stay inside the bracket and at least halve the
// previous step, bisection otherwise.
template <typename Fn>
std::optional<double> bracketed_root(Fn f, double lo, double hi, double x) {
  double last_step = hi - lo;
  for (int k = 0; k < 200; ++k) {
    const Slope v = f(x);
    if (v.value == 0.0) return x;
    if (v.value < 0.0) {
      lo = x;
    } else if (v.value > 0.0) {
      hi = x;
    } else {
      return std::nullopt;  // not a number
    }
    const double newton = x - v.value / v.slope;
    const bool take_newton = newton > lo && newton < hi && std::fabs(newton - x) <= 0.5 * last_step;
    const double next = take_newton ? newton : lo + 0.5 * (hi - lo);
    last_step = std::fabs(next - x);
    if (last_step <= kRootStep * (1.0 + std::fabs(x))) return next;
    x = next;
  }
  return std::nullopt;
}

// From `from`, where f < 0, steps of step, 2 step, 4 step ... until f is no
// longer negative: the last point with f < 0 and the first without.
template <typename Fn>
std::optional<std::pair<double, double>> walk_out(Fn f, double from, double step) {
  double inner = from;
  for (int k = 0; k < 64; ++k, step *= 2.0) {
    const double outer = from + step;
    if (!(std::fabs(outer) <= kLogRange)) return std::nullopt;
    const double v = f(outer).value;
    if (std::isnan(v)) return std::nullopt;
    if (v >= 0.0) return std::pair{inner, outer};
    inner = outer;
  }
  return std::nullopt;
}

Slope negated(Slope v) { return {-v.value, -v.slope}; }

// Root of a sign-increasing f (negative below the root, positive above),
// searched from `start` outwards in steps of step, 2 step, 4 step ...
template <typename Fn>
std::optional<double> root_from(Fn f, double start, double step) {
  const double f0 = f(start).value;
  if (f0 == 0.0) return start;
  if (f0 < 0.0) {
    const auto w = walk_out(f, start, step);
    if (!w) return std::nullopt;
    return bracketed_root(f, w->first, w->second, w->first);
  }
  if (!(f0 > 0.0)) return std::nullopt;
  const auto w = walk_out([&](double x) { return negated(f(x)); }, start, -step);
  if (!w) return std::nullopt;
  return bracketed_root(f, w->second, w->first, w->first);
}

// Whether a Newton step of the given size, after one of size `previous`
// (HUGE_VAL for none), leaves an error far below any printed digit.
bool last_newton_step(double step, double previous) {
  return step <= kLastNewtonStep ||
         (previous < HUGE_VAL && step * step * step <= kNewtonError * previous * previous);
}

// Newton steps from x while each is shorter than the one before; the point
// after the last one (last_newton_step). Nothing when the steps do not
// shrink, or leave the double range or the side of `centre` that `side`
// names (0: no side).
template <typename Step>
std::optional<double> newton(Step step_at, double x, double centre = 0.0, double side = 0.0) {
  double last = HUGE_VAL;
  for (int k = 0; k < kNewtonPasses; ++k) {
    const double step = step_at(x);
    if (!(std::fabs(step) < last)) return std::nullopt;  // also not a number
    x += step;
    if (!(std::fabs(x) <= kLogRange) || (side != 0.0 && !((x - centre) * side > 0.0))) return std::nullopt;
    if (last_newton_step(std::fabs(step), last)) return x;
    last = std::fabs(step);
  }
  return std::nullopt;
}

// The value exp(y) when it is a positive double.
std::optional<double> exp_in_range(double y) {
  const double v = std::exp(y);
  if (std::isfinite(v) && v > 0.0) return v;
  return std::nullopt;
}

// The log-likelihood at a point (b, e) with its first and second
// derivatives, from one pass: z = exp(q), q = beta (ln u - e).
struct Local {
  double l = 0.0;               // r b + beta (Lf - r e) - sum w z
  double g_b = 0.0, g_e = 0.0;  // dl/db, dl/de
  double h_bb = 0.0, h_be = 0.0;
  double z0 = 0.0, z1 = 0.0, z2 = 0.0;  // sum w z q^k, k = 0, 1, 2
  bool finite() const { return std::isfinite(l) && std::isfinite(g_b) && std::isfinite(h_bb) && std::isfinite(h_be); }
};

Local local(const Sample& s, double b, double e) {
  const double beta = std::exp(b);
  Local at;
  for (const Term& t : s.terms) {
    const double q = beta * (t.log_u - e);
    const double wz = t.w * std::exp(q);
    at.z0 += wz;
    at.z1 += wz * q;
    at.z2 += wz * q * q;
  }
  const double qf = beta * (s.lf - s.r * e);  // sum over the failures of w q
  at.l = s.r * b + qf - at.z0;
  at.g_b = s.r + qf - at.z1;
  at.g_e = beta * (at.z0 - s.r);
  at.h_bb = qf - at.z1 - at.z2;
  at.h_be = beta * (at.z0 - s.r + at.z1);
  return at;
}

// The maximum and what its information matrix gives.
struct Maximum {
  double b, e, beta;  // ln(beta-hat), ln(eta-hat / largest x), beta-hat
  double l;           // log-likelihood there
  double jbb;         // information on ln(beta): r + sum w z q^2
  double z1;          // sum w z q, so that the cross information is -beta z1
  double det;         // determinant / beta^2: r jbb - z1^2
  double se_b, se_e;  // standard errors of ln(beta-hat) and ln(eta-hat)
};

// The likelihood at the shape exp(b) with e at its best, from one pass at
// (b, e') for an e' near that best: the best is e' + shift / beta with
// exp(shift) = sum w z / r, and moving e there moves every q by -shift and
// divides every z by exp(shift).
struct AtShape {
  double e;          // the best e for the shape
  double z1, z2;     // sum w z q^k there, where sum w z = r
  double f, slope;   // the shape equation F and its slope in b
};

AtShape at_shape(const Sample& s, double b, double e_near) {
  const double beta = std::exp(b);
  const Local near = local(s, b, e_near);
  const double shift = std::log(near.z0 / s.r);
  const double scale = s.r / near.z0;
  AtShape a;
  a.e = e_near + shift / beta;
  a.z1 = scale * (near.z1 - shift * near.z0);
  a.z2 = scale * (near.z2 - 2.0 * shift * near.z1 + shift * shift * near.z0);
  // Under the weights w z / r, q has mean z1 / r and variance
  // z2 / r - (z1 / r)^2, and ln u = e + q / beta.
  const double mean_q = a.z1 / s.r;
  a.f = a.e + mean_q / beta - s.lf / s.r - 1.0 / beta;
  a.slope = (a.z2 / s.r - mean_q * mean_q) / beta + 1.0 / beta;
  return a;
}

// The maximum by Newton steps on the shape equation from b, each pass also
// giving the information at its point: the first point whose step is at
// most kFitStep is taken, with that step. Nothing when the steps do not
// shrink or the information is not positive definite there.
std::optional<Maximum> newton_maximum(const Sample& s, double b) {
  double e = 0.0;  // from e = 0 no z exceeds its w
  double last = HUGE_VAL;
  for (int k = 0; k < kNewtonPasses; ++k) {
    const AtShape a = at_shape(s, b, e);
    const double step = -a.f / a.slope;
    if (!(std::fabs(step) < last)) return std::nullopt;  // also not a number
    if (std::fabs(step) <= kFitStep) {
      // Observed information in (ln beta, ln eta), with z = r at the maximum:
      //   [ r + z2        -beta z1 ]
      //   [ -beta z1      beta^2 r ]
      // The last step is taken to first order: the best e moves with b at
      // the rate mean(ln u) - e = z1 / (beta r); the information stays.
      Maximum m{};
      m.b = b + step;
      m.beta = std::exp(m.b);
      m.e = a.e + a.z1 / (std::exp(b) * s.r) * step;
      m.l = s.r * m.b + m.beta * (s.lf - s.r * m.e) - s.r;
      m.jbb = s.r + a.z2;
      m.z1 = a.z1;
      m.det = s.r * m.jbb - a.z1 * a.z1;
      if (!(m.jbb > 0.0) || !(m.det > 0.0) || !std::isfinite(m.jbb) || !std::isfinite(m.det) ||
          !std::isfinite(m.l) || !std::isfinite(m.e) || !(m.beta > 0.0) || !std::isfinite(m.beta))
        return std::nullopt;
      m.se_b = std::sqrt(s.r / m.det);
      m.se_e = std::sqrt(m.jbb / m.det) / m.beta;
      return m;
    }
    b += step;
    e = a.e;
    last = std::fabs(step);
    if (!(std::fabs(b) <= kLogRange)) return std::nullopt;
  }
  return std::nullopt;
}

// The maximum, searched from the starting shape: Newton steps, which take
// two or three passes from a start near it, and where they do not settle
// the bracketed search on the shape equation, then the steps from its root.
std::optional<Maximum> maximum(const Sample& s, double start_shape) {
  double b0 = start_shape > 0.0 && std::isfinite(start_shape) ? std::log(start_shape) : 0.0;
  b0 = std::clamp(b0, -kLogRange / 2, kLogRange / 2);
  if (const std::optional<Maximum> m = newton_maximum(s, b0)) return m;
  const std::optional<double> b = root_from([&](double x) { return shape_equation(s, x); }, b0, 0.5);
  if (!b) return std::nullopt;
  return newton_maximum(s, *b);
}

// A likelihood-ratio bound on the given side of the centre (the maximum)
// for a profile log-likelihood that falls on both sides of it: where it is
// kLikelihoodDrop below its top, searched outwards from the Fisher step.
template <typename Profile>
std::optional<double> lr_bound(Profile profile, double centre, double top, double fisher_step, double side) {
  const auto drop = [&](double x) {
    const Slope p = profile(x);
    return Slope{top - kLikelihoodDrop - p.value, -p.slope};
  };
  const auto w = walk_out(drop, centre, side * fisher_step);
  if (!w) return std::nullopt;
  if (side > 0.0) return bracketed_root(drop, w->first, w->second, w->second);
  return bracketed_root([&](double x) { return negated(drop(x)); }, w->second, w->first, w->second);
}

// The best b for a fixed e (dl/db = 0, where l is concave in beta), from b.
std::optional<double> ridge(const Sample& s, double e, double b) {
  return root_from(
      [&](double x) {
        const Local at = local(s, x, e);
        return Slope{-at.g_b, -at.h_bb};
      },
      b, 0.5);
}

// The likelihood-ratio bound on eta by Newton steps on dl/db = 0 and
// l = l-hat - kLikelihoodDrop together, from the Fisher bound with b on
// the ridge there; each step is halved until it brings the residual down.
// Nothing when the steps do not settle on this side of the maximum.
std::optional<double> eta_bound_newton(const Sample& s, const Maximum& m, double side) {
  double e = m.e + side * kNormal95 * m.se_e;
  const std::optional<double> b0 = ridge(s, e, m.b);
  if (!b0) return std::nullopt;
  double b = *b0;
  const auto size = [&](const Local& at) {
    const double g2 = at.l - (m.l - kLikelihoodDrop);
    const double v = at.g_b * at.g_b / m.jbb + g2 * g2;
    return at.finite() && std::isfinite(at.g_e) ? v : HUGE_VAL;
  };
  Local at = local(s, b, e);
  double at_size = size(at);
  for (int k = 0; k < 30 && at_size < HUGE_VAL; ++k) {
    const double g2 = at.l - (m.l - kLikelihoodDrop);
    const double det = at.h_bb * at.g_e - at.h_be * at.g_b;
    const double db = (at.h_be * g2 - at.g_b * at.g_e) / det;
    const double de = (at.g_b * at.g_b - at.h_bb * g2) / det;
    if (!std::isfinite(db) || !std::isfinite(de)) return std::nullopt;
    double lambda = 1.0;
    for (; lambda > 1e-9; lambda *= 0.5) {
      const Local next = local(s, b + lambda * db, e + lambda * de);
      const double next_size = size(next);
      if (next_size <= at_size) {
        at = next;
        at_size = next_size;
        break;
      }
    }
    if (!(lambda > 1e-9)) return std::nullopt;
    b += lambda * db;
    e += lambda * de;
    if (std::max(std::fabs(lambda * db), std::fabs(lambda * de)) <= 1e-12 || at_size <= 1e-26) {
      if (!(at_size <= 1e-12) || !((e - m.e) * side > 0.0)) return std::nullopt;
      return e;
    }
  }
  return std::nullopt;
}

// The likelihood-ratio bound on eta as the extreme e = y / beta over the
// shape of the level l = l-hat - kLikelihoodDrop. With y = beta e,
//   l = r b + beta Lf - r y - S exp(-y),   S = sum w u^beta,
// whose best y is y* = ln(S / r); the level lies where t = y - y* solves
//   t + exp(-t) - 1 = d,   d = (profile(b) - level) / r,
// so one pass gives the level's point at a shape and, from the moments of
// ln u, its first and second derivatives in b. Newton steps on de/db = 0
// from the ridge of the quadratic approximation at the Fisher bound. As e is
// flat in b at its extreme, its value from the quadratic model at a point a
// distance D from the extreme is off by only a third of e's third
// derivative times D^3, that is by 2/3 e'' step eps with eps the error of
// the step, which the rate of the steps gives as in last_newton_step. That
// estimate holds once the steps are in Newton's quadratic regime, which the
// model's values coming close together shows (a first step may land next to
// an end of the level, where it meets the best e and its slope is infinite).
// Where the ridge bends sharply (small shapes among many suspensions) that
// takes a pass or two more. Nothing when the steps do not shrink or find no
// extreme on this side.
std::optional<double> eta_bound_level(const Sample& s, const Maximum& m, double side) {
  const double level = m.l - kLikelihoodDrop;
  double b = m.b + m.beta * m.z1 / m.jbb * side * kRootAtBound * m.se_e;
  double last = HUGE_VAL;
  double last_value = HUGE_VAL;
  for (int k = 0; k < kNewtonPasses && std::fabs(b) <= kLogRange; ++k) {
    const double beta = std::exp(b);
    const ShapeSums sums = shape_sums(s, beta);
    const Curve p = profile_curve(s, b, sums);
    // y* with its derivatives in b, d(ln S)/d(beta) being the mean of ln u
    // under the weights w u^beta and its derivative their variance.
    const double mean = sums.s1 / sums.s0;
    const double var = sums.s2 / sums.s0 - mean * mean;
    const double y0 = std::log(sums.s0 / s.r), dy0 = beta * mean, d2y0 = beta * mean + beta * beta * var;
    const double d = (p.value - level) / s.r;
    if (!(d > 0.0)) return std::nullopt;
    // t by Newton steps on the convex t + exp(-t) - 1 from its quadratic
    // approximation side sqrt(2 d); from there they close in on the root.
    double t = side * std::sqrt(2.0 * d);
    for (int j = 0;; ++j) {
      const double step = (t + std::expm1(-t) - d) / -std::expm1(-t);
      if (!std::isfinite(step) || j == 100) return std::nullopt;
      t -= step;
      if (std::fabs(step) <= 1e-15 * std::max(1.0, std::fabs(t))) break;
    }
    const double phi1 = -std::expm1(-t), phi2 = std::exp(-t);  // derivatives of t + exp(-t) - 1
    const double dt = p.slope / s.r / phi1;
    const double d2t = (p.curvature / s.r - phi2 * dt * dt) / phi1;
    const double y = y0 + t, dy = dy0 + dt, d2y = d2y0 + d2t;
    // e = y exp(-b): de/db = (dy - y) exp(-b), d2e/db2 = (d2y - 2 dy + y) exp(-b).
    const double curvature = d2y - 2.0 * dy + y;
    if (!(side * curvature < 0.0)) return std::nullopt;  // not the extreme on this side
    const double step = -(dy - y) / curvature;
    if (!(std::fabs(step) < last)) return std::nullopt;  // also not a number
    const double size = std::fabs(step);
    const double e = (y + 0.5 * (dy - y) * step) / beta;
    const double step_error = size * size * size / (last * last);
    if (std::fabs(e - last_value) <= kLevelSettled * m.se_e &&
        2.0 / 3.0 * std::fabs(curvature) / beta * size * step_error <= kLevelError) {
      if (!((e - m.e) * side > 0.0) || !std::isfinite(e)) return std::nullopt;
      return e;
    }
    b += step;
    last = size;
    last_value = e;
  }
  return std::nullopt;
}

// One likelihood-ratio bound on eta: the extreme of the level, which takes
// about three passes; where its steps do not settle, Newton steps on the
// drop and dl/db = 0 together from the ridge; where these do not either (a
// start far from the ridge, as with one failure among suspensions), the eta
// profile is searched itself, each of its points a one-dimensional search
// for the best b.
std::optional<double> eta_bound(const Sample& s, const Maximum& m, double side) {
  std::optional<double> e = eta_bound_level(s, m, side);
  if (!e) e = eta_bound_newton(s, m, side);
  if (!e) {
    double b = m.b;  // each ridge search starts from the last point found
    const auto profile = [&](double x) {
      const std::optional<double> best = ridge(s, x, b);
      if (!best) return Slope{kNotANumber, kNotANumber};
      b = *best;
      const Local at = local(s, b, x);
      return Slope{at.l, at.g_e};
    };
    e = lr_bound(profile, m.e, m.l, kNormal95 * m.se_e, side);
  }
  if (!e) return std::nullopt;
  return exp_in_range(s.log_scale + *e);
}

// One likelihood-ratio bound on beta: the profile has the best e in closed
// form. Steps from the Fisher bound on the root of twice the drop,
// sqrt(2 (top - profile)), which is nearly straight in b where the profile
// is nearly a parabola: Newton steps corrected for the root's curvature
// (Chebyshev's method), so that two passes usually find it; the search
// outwards where they do not settle.
std::optional<double> beta_bound(const Sample& s, const Maximum& m, double side) {
  std::optional<double> b = newton(
      [&](double x) {
        const Curve p = profile_curve(s, x);
        const double root = std::sqrt(2.0 * (m.l - p.value));
        // The profile falls away from the centre.
        if (!(root > 0.0) || !(side * p.slope < 0.0)) return kNotANumber;
        const double slope = -p.slope / root;
        const double curvature = (-p.curvature - slope * slope) / root;
        const double f = root - kRootAtBound;
        return -f / slope - 0.5 * curvature * f * f / (slope * slope * slope);
      },
      m.b + side * kRootAtBound * m.se_b, m.b, side);
  if (!b) b = lr_bound([&](double x) { return profile(s, x); }, m.b, m.l, kNormal95 * m.se_b, side);
  if (!b) return std::nullopt;
  return exp_in_range(*b);
}

// The age by which a fraction p fails, with its Fisher bounds.
struct Life {
  std::optional<double> age, lo, hi;
};

Life b_life(const Sample& s, const Maximum& m, double offset, double p) {
  // ln(age - offset) = ln eta + c / beta with c = ln(-ln(1 - p)).
  const double c = std::log(-std::log1p(-p));
  const double g = s.log_scale + m.e + c / m.beta;
  const double var = (m.jbb - 2.0 * c * m.z1 + c * c * s.r) / m.det;
  const double se = std::sqrt(var) / m.beta;
  const auto age = [&](double y) -> std::optional<double> {
    const auto above = exp_in_range(y);
    if (!above || !std::isfinite(offset + *above)) return std::nullopt;
    return offset + *above;
  };
  Life life;
  life.age = age(g);
  if (std::isfinite(se)) {
    life.lo = age(g - kNormal95 * se);
    life.hi = age(g + kNormal95 * se);
  }
  return life;
}

}  // namespace

LifeBounds life_bounds(std::span<const LifeEntry> entries, double offset, double start_shape,
                       const LifeOptions& options) {
  LifeBounds out;
  out.b_lives.resize(options.b_percents.size());
  for (std::size_t i = 0; i < out.b_lives.size(); ++i) out.b_lives[i].percent = options.b_percents[i];
  out.missions.resize(options.missions.size());
  for (std::size_t i = 0; i < out.missions.size(); ++i) out.missions[i].time = options.missions[i];
  const std::optional<Sample> sample = prepare(entries);
  if (!sample) return out;
  const Sample& s = *sample;
  const std::optional<Maximum> found = maximum(s, start_shape);
  if (!found) return out;
  const Maximum& m = *found;
  const std::optional<double> eta = exp_in_range(s.log_scale + m.e);
  if (!eta) return out;

  out.fit_beta = m.beta;
  out.fit_eta = eta;
  out.se_log_beta = m.se_b;
  out.se_log_eta = m.se_e;
  out.corr_log = m.z1 / std::sqrt(s.r * m.jbb);
  out.loglik = m.l - s.r * s.log_scale - s.lf;
  out.fisher_beta_lo = exp_in_range(m.b - kNormal95 * m.se_b);
  out.fisher_beta_hi = exp_in_range(m.b + kNormal95 * m.se_b);
  out.fisher_eta_lo = exp_in_range(s.log_scale + m.e - kNormal95 * m.se_e);
  out.fisher_eta_hi = exp_in_range(s.log_scale + m.e + kNormal95 * m.se_e);
  out.lr_beta_lo = beta_bound(s, m, -1.0);
  out.lr_beta_hi = beta_bound(s, m, 1.0);
  out.lr_eta_lo = eta_bound(s, m, -1.0);
  out.lr_eta_hi = eta_bound(s, m, 1.0);
  for (BLife& b : out.b_lives) {
    if (!(b.percent > 0.0 && b.percent < 100.0)) continue;
    const Life life = b_life(s, m, offset, b.percent / 100.0);
    b.value = life.age;
    b.lo = life.lo;
    b.hi = life.hi;
  }
  for (MissionReliability& r : out.missions) {
    if (!(r.time > 0.0) || !std::isfinite(r.time)) continue;
    const double x = r.time - offset;
    if (!(x > 0.0)) {
      r.value = 1.0;
      continue;
    }
    const double reliability = std::exp(-std::exp(m.beta * (std::log(x) - s.log_scale - m.e)));
    if (reliability >= std::numeric_limits<double>::min()) r.value = reliability;
  }
  return out;
}

}  // namespace estimation
