// life_bounds: censored Weibull maximum likelihood with its Fisher and
// likelihood-ratio bounds, B-lives and mission reliabilities.
//
// The likelihood, its value at a shape and its maximum are those of
// weibull_likelihood.
//
// A likelihood-ratio bound on a figure theta(b, e) is the extreme of theta
// over the region where l is at least l-hat - chi2 / 2. The ends of that
// region in b are the bounds on the shape; between them, its edge is two
// branches e(b) above and below the maximum, and one pass over the entries
// at a shape gives both in closed form with their first two derivatives.
// So every bound on the life, a B-life or a reliability is the root of
// d theta(b, e(b)) / db on one branch, between the bounds on the shape.
//
// The cost is in the passes over the entries, one exp each per entry, so
// every search is one safeguarded Newton search (root() below) from a start
// near its answer: the report's shape for the fit, the Fisher bound for the
// bounds on the shape, and for the other bounds a Newton step from the
// nearest of the edge points that earlier passes gave (every pass gives one
// on each branch), or the extreme of the quadratic approximation of l. On
// the 20,000 data sets of the benchmark file that is about 2.4 passes for
// the fit, 2 for each bound on the shape and 2.2 to 2.7 for each other
// bound.
#include "analysis/estimation/life_bounds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "reliability/quantile_bounds.h"

namespace estimation {
namespace {

// The bounds on the shape end on a step of at most this many times the
// half-width z se(ln beta) of the region: their steps converge with the
// third power of the error.
constexpr double kShapeBoundStep = 1e-5;
// Or earlier, once the rate of the steps puts the error below this many
// times that half-width.
constexpr double kShapeBoundError = 1e-13;
// The extremes along the edge end on a step of at most this in their
// coordinate (which spans pi between the ends of the region): the value of
// a quadratic model at its extreme is off by the third power of the
// distance.
constexpr double kEdgeStep = 1e-4;
// Or earlier, once the estimated error of that value is at most this (on
// the log scale of the life or the hazard: a relative error).
constexpr double kValueError = 1e-12;
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// The critical values of the level as the bounds take them.
struct Level {
  double z;     // normal quantile at (1 + C) / 2
  double drop;  // half the chi-square (1 degree of freedom) quantile at C
  explicit Level(const reliability::Level& level) : z(level.z()), drop(level.chi_square() / 2.0) {}
};

// The value exp(y) when it is a positive double.
std::optional<double> exp_in_range(double y) {
  const double v = std::exp(y);
  if (std::isfinite(v) && v > 0.0) return v;
  return std::nullopt;
}

// ---- Likelihood-ratio bounds.

// A shape b with beta = exp(b) and exp(-b), which the figures take: each
// point of an edge computes them once for every figure and search that
// looks at it.
struct Shape {
  double b, beta, inv_beta;
  explicit Shape(double b) : Shape(b, std::exp(b)) {}
  Shape(double b, double beta) : b(b), beta(beta), inv_beta(std::exp(-b)) {}
};

// A figure theta(b, e) with its partial derivatives, as a function of b on
// an edge of the region.
struct Figure {
  virtual ~Figure() = default;
  // theta, theta_b, theta_e, theta_bb, theta_be (theta_ee is 0 for both figures).
  virtual void at(const Shape& b, double e, double out[5]) const = 0;
  virtual double sign_e() const = 0;  // the sign of theta_e, the same everywhere
};

// ln(age / largest x) of the age by which a fraction p fails:
// e + k / beta, k = ln(-ln(1 - p)); the life itself for k = 0.
struct LogAge final : Figure {
  double k;
  explicit LogAge(double k) : k(k) {}
  void at(const Shape& b, double e, double out[5]) const override {
    const double c = k * b.inv_beta;
    out[0] = e + c, out[1] = -c, out[2] = 1.0, out[3] = c, out[4] = 0.0;
  }
  double sign_e() const override { return 1.0; }
};

// ln(-ln R) of the reliability at the time x_rel (in largest x):
// beta (ln x_rel - e).
struct LogHazard final : Figure {
  double log_x;
  explicit LogHazard(double log_x) : log_x(log_x) {}
  void at(const Shape& b, double e, double out[5]) const override {
    const double beta = b.beta;
    const double v = beta * (log_x - e);
    out[0] = v, out[1] = v, out[2] = -beta, out[3] = v, out[4] = -beta;
  }
  double sign_e() const override { return -1.0; }
};

// A point of an edge branch: e and its first two derivatives in b.
struct EdgePoint {
  Shape shape{kNotANumber, kNotANumber};
  double e = kNotANumber, de = kNotANumber, d2e = kNotANumber;
  double b() const { return shape.b; }
};

// Every point of the edge that a pass has given, above and below the
// maximum, to start later searches on the same branch from.
struct Edges {
  std::vector<EdgePoint> above, below;
  std::vector<EdgePoint>& branch(double sign) { return sign > 0.0 ? above : below; }
};

// d theta / db along a branch at a point of it, and its derivative in b.
struct Stationarity {
  double g, dg;
};

// From the figure's derivatives th at the point.
Stationarity stationarity(const double th[5], const EdgePoint& p) {
  return {th[1] + th[2] * p.de, th[3] + 2.0 * th[4] * p.de + th[2] * p.d2e};
}

// The root t on the side `sign` of t + exp(-t) - 1 = d > 0, with the
// function's first and second derivatives there, 1 - exp(-t) and exp(-t).
struct EdgeOffset {
  double t, phi1, phi2;
};

std::optional<EdgeOffset> edge_offset(double d, double sign) {
  // The series t = s + s^2 / 6 + s^3 / 36 in s = +-sqrt(2 d), then Halley
  // steps, each from one expm1, until one of at most 1e-8: its cube is far
  // below the last digit, and the derivatives from before it steer the
  // searches well enough.
  const double root = sign * std::sqrt(2.0 * d);
  double t = root * (1.0 + root * (1.0 / 6.0 + root / 36.0));
  for (int j = 0; j < 50; ++j) {
    const double m = std::expm1(-t);
    const double f = t + m - d, phi1 = -m, phi2 = 1.0 + m;
    const double step = -2.0 * f * phi1 / (2.0 * phi1 * phi1 - f * phi2);
    if (!std::isfinite(step)) return std::nullopt;
    t += step;
    if (std::fabs(step) <= 1e-8 * std::max(1.0, std::fabs(t))) return EdgeOffset{t, phi1, phi2};
  }
  return std::nullopt;
}

// The point of the edge branch `branch` (+1 above the maximum) at the shape
// of a pass, for the level l-hat - drop. With y = beta e the
// log-likelihood at a shape is r b + beta Lf - r y - S exp(-y), whose best
// y is y_best = ln(S / r); the edge lies where t = y - y_best solves
//   t + exp(-t) - 1 = d,   d = (profile - level) / r.
// Nothing outside the region (d <= 0).
std::optional<EdgePoint> edge_point(const WeibullSample& s, const AtShape& p, double level, double branch) {
  const double d = (p.value - level) / s.r;
  if (!(d > 0.0)) return std::nullopt;
  const std::optional<EdgeOffset> off = edge_offset(d, branch);
  if (!off) return std::nullopt;
  const double dt = p.slope / s.r / off->phi1;
  const double d2t = (p.curvature / s.r - off->phi2 * dt * dt) / off->phi1;
  const double y = p.y + off->t, dy = p.dy + dt, d2y = p.d2y + d2t;
  // e = y exp(-b).
  const double inv_beta = 1.0 / p.beta;
  return EdgePoint{Shape(p.b, p.beta), y * inv_beta, (dy - y) * inv_beta, (d2y - 2.0 * dy + y) * inv_beta};
}

// Both edge points of a pass, kept for later searches.
void record(Edges& edges, const WeibullSample& s, const AtShape& p, double level) {
  for (const double branch : {1.0, -1.0})
    if (const auto e = edge_point(s, p, level, branch)) edges.branch(branch).push_back(*e);
}

// The coordinate of the edge searches: between the ends lo and hi of the
// region in b, b = lo + (hi - lo) (1 - cos x) / 2 for x in (0, pi). Near an
// end a branch goes as the root of the distance to it, e - e_end ~ +-c
// sqrt(b - lo), and so as x itself: the branches are smooth in x, where
// Newton steps on them converge fast up to the ends. Without both ends, x
// is b.
struct EdgeCoordinate {
  bool mapped;
  double lo, hi;  // the ends, or the bracket when not mapped
  EdgeCoordinate(double shape_lo, double shape_hi)
      : mapped(std::isfinite(shape_lo) && std::isfinite(shape_hi)),
        lo(mapped ? 0.0 : shape_lo),
        hi(mapped ? std::numbers::pi : shape_hi),
        b_lo(shape_lo),
        half(0.5 * (shape_hi - shape_lo)) {}
  // b at x, with its first and second derivatives.
  struct Point {
    double b, db, d2b;
  };
  Point at(double x) const {
    if (!mapped) return {x, 1.0, 0.0};
    const double c = std::cos(x);
    return {b_lo + half * (1.0 - c), half * std::sin(x), half * c};
  }
  double x(double b) const { return mapped ? std::acos(cosine(b)) : b; }
  // The point at b, without the trigonometric functions.
  Point at_b(double b) const {
    if (!mapped) return {b, 1.0, 0.0};
    const double c = cosine(b);
    return {b, half * std::sqrt(1.0 - c * c), half * c};
  }

 private:
  double cosine(double b) const { return std::clamp(1.0 - (b - b_lo) / half, -1.0, 1.0); }
  double b_lo, half;
};

// d theta / dx along a branch at a point of it, and its derivative in x,
// from the figure's derivatives th there.
Stationarity stationarity(const double th[5], const EdgePoint& p, const EdgeCoordinate::Point& c) {
  const Stationarity in_b = stationarity(th, p);
  return {in_b.g * c.db, in_b.dg * c.db * c.db + in_b.g * c.d2b};
}

// One likelihood-ratio bound on the shape, ln(beta) on the given side of the
// maximum: the root of sqrt(2 (l-hat - profile)) = z, which is nearly
// straight in b where the profile is nearly a parabola, by Newton steps
// corrected for its curvature (Chebyshev's method), from the Fisher bound.
std::optional<double> shape_bound(const WeibullSample& s, const Maximum& m, const Level& lv, double side, Edges& edges) {
  const auto f = [&](double x) {
    if ((x - m.b) * side <= 0.0) return Probe{-side * HUGE_VAL, kNotANumber};
    const AtShape p = at_shape(s, x);
    record(edges, s, p, m.l - lv.drop);
    const double root = std::sqrt(2.0 * std::max(0.0, m.l - p.value));
    const double g = side * (root - lv.z);  // increasing in x
    if (!std::isfinite(g)) return Probe{kNotANumber, kNotANumber};
    // The profile falls away from the centre; where it does not yet, no step.
    if (!(root > 0.0) || !(side * p.slope < 0.0)) return Probe{g, kNotANumber};
    const double slope = -p.slope / root;
    const double curvature = (-p.curvature - slope * slope) / root;
    const double d = root - lv.z;
    return Probe{g, -d / slope - 0.5 * curvature * d * d / (slope * slope * slope)};
  };
  const double half_width = lv.z * std::sqrt(m.v_bb);
  const double lo = side > 0.0 ? m.b : -HUGE_VAL, hi = side > 0.0 ? HUGE_VAL : m.b;
  // After a step d that followed one of L, the rate of the steps puts the
  // error at about d^4 / L^3.
  const auto done = [&](double step, double last) {
    return step <= kShapeBoundStep * half_width ||
           (last < HUGE_VAL && step * step * step * step <= kShapeBoundError * half_width * last * last * last);
  };
  return root(f, m.b + side * half_width, lo, hi, done);
}

// One likelihood-ratio bound on a figure: its largest (side +1) or
// smallest (side -1) value on the edge of the region, shape_lo and shape_hi
// the ends of the region in b (infinite when not found). On the branch
// where side * theta is largest, h = side * theta(b, e(b)) has its maximum
// where dh/dx = 0; dh/db runs from +infinity at shape_lo to -infinity at
// shape_hi. The value is the quadratic model's at the root. The search
// starts with a Newton step from the nearest point found before on the
// branch (the edge's own curvature there), or without one at the extreme
// of theta's linear approximation over the quadratic approximation of the
// region. The point where it ended joins `edges`.
std::optional<double> edge_bound(const WeibullSample& s, const Maximum& m, const Level& lv, const Figure& fig, double side,
                                 double shape_lo, double shape_hi, Edges& edges) {
  const double branch = side * fig.sign_e();  // +1: the edge above e-hat
  const double level = m.l - lv.drop;
  const EdgeCoordinate coord(shape_lo, shape_hi);
  // The last point, and the quadratic model of h in x there.
  EdgePoint last;
  double last_x = kNotANumber, h = kNotANumber, h1 = kNotANumber, h2 = kNotANumber;
  const auto f = [&](double x) {
    const EdgeCoordinate::Point c = coord.at(x);
    const AtShape p = at_shape(s, c.b);
    const std::optional<EdgePoint> at = edge_point(s, p, level, branch);
    if (!at) return Probe{c.b > m.b ? HUGE_VAL : -HUGE_VAL, kNotANumber};
    if (const auto other = edge_point(s, p, level, -branch)) edges.branch(-branch).push_back(*other);
    last = *at;
    last_x = x;
    double th[5];
    fig.at(last.shape, last.e, th);
    const Stationarity st = stationarity(th, last, c);
    h = side * th[0];
    h1 = side * st.g;
    h2 = side * st.dg;
    if (!std::isfinite(h) || !std::isfinite(h1)) return Probe{kNotANumber, kNotANumber};
    // The root of -h1, increasing; a Newton step only where h is concave.
    return Probe{-h1, h2 < 0.0 ? -h1 / h2 : kNotANumber};
  };
  double start = kNotANumber;
  double start_step = HUGE_VAL;
  double from = kNotANumber, step = kNotANumber;
  for (const EdgePoint& p : edges.branch(branch)) {
    double th[5];
    fig.at(p.shape, p.e, th);
    const Stationarity st = stationarity(th, p, coord.at_b(p.b()));
    const double newton = -st.g / st.dg;
    if (side * st.dg < 0.0 && std::fabs(newton) < start_step) start_step = std::fabs(newton), from = p.b(), step = newton;
  }
  if (start_step < HUGE_VAL) start = coord.x(from) + step;
  if (!(start > coord.lo && start < coord.hi)) {
    start_step = HUGE_VAL;
    double g[5];
    fig.at(Shape(m.b, m.beta), m.e, g);
    const double vg_b = m.v_bb * g[1] + m.v_be * g[2], vg_e = m.v_be * g[1] + m.v_ee * g[2];
    const double b = m.b + side * lv.z * vg_b / std::sqrt(g[1] * vg_b + g[2] * vg_e);
    start = coord.x(std::isfinite(b) ? std::clamp(b, shape_lo, shape_hi) : m.b);
  }
  const double end_step = coord.mapped ? kEdgeStep : kEdgeStep * lv.z * std::sqrt(m.v_bb);
  // After a Newton step d that followed one of L the position is off by
  // about d^3 / L^2, and the model's value by a third of its curvature times
  // d times that.
  const auto done = [&](double step, double previous) {
    return step <= end_step ||
           (previous < HUGE_VAL && std::fabs(h2) * step * step * step * step <= 3.0 * kValueError * previous * previous);
  };
  const std::optional<double> x = root(f, start, coord.lo, coord.hi, done, start_step);
  if (!x || !std::isfinite(h2)) return std::nullopt;
  edges.branch(branch).push_back(last);
  const double dx = *x - last_x;
  return side * (h + h1 * dx + 0.5 * h2 * dx * dx);
}

// ---- The figures.

// The age by which a fraction p fails, offset included, with its bounds.
void b_life(const WeibullSample& s, const Maximum& m, const Level& lv, double offset, double shape_lo, double shape_hi,
            Edges& edges, BLife& out) {
  const double k = std::log(-std::log1p(-out.percent / 100.0));
  const auto age = [&](double log_age) -> std::optional<double> {
    const auto above = exp_in_range(s.log_scale + log_age);
    if (!above || !std::isfinite(offset + *above)) return std::nullopt;
    return offset + *above;
  };
  // ln(age - offset) = e + k / beta in largest x, with its Fisher bounds.
  const reliability::LogQuantile q =
      reliability::log_quantile_bounds(m.e, m.beta, {m.v_bb, m.v_be, m.v_ee}, k, lv.z);
  out.value = age(q.centre);
  if (!q.low || !q.high) return;
  out.lo = age(*q.low);
  out.hi = age(*q.high);
  const LogAge fig(k);
  if (const auto lo = edge_bound(s, m, lv, fig, -1.0, shape_lo, shape_hi, edges)) out.lr_lo = age(*lo);
  if (const auto hi = edge_bound(s, m, lv, fig, 1.0, shape_lo, shape_hi, edges)) out.lr_hi = age(*hi);
}

// The reliability exp(-exp(v)) when it is a normal double.
std::optional<double> reliability(double log_hazard) {
  const double r = std::exp(-std::exp(log_hazard));
  if (r >= std::numeric_limits<double>::min()) return r;
  return std::nullopt;
}

void mission(const WeibullSample& s, const Maximum& m, const Level& lv, double offset, double shape_lo, double shape_hi,
             Edges& edges, MissionReliability& out) {
  const double x = out.time - offset;
  if (!(x > 0.0)) {
    out.value = 1.0;  // no item fails before the offset
    return;
  }
  const double log_x = std::log(x) - s.log_scale;
  out.value = reliability(m.beta * (log_x - m.e));
  // The upper bound on ln(-ln R) is the lower bound on R.
  const LogHazard fig(log_x);
  if (const auto v = edge_bound(s, m, lv, fig, 1.0, shape_lo, shape_hi, edges)) out.lo = reliability(*v);
  if (const auto v = edge_bound(s, m, lv, fig, -1.0, shape_lo, shape_hi, edges)) out.hi = reliability(*v);
}

}  // namespace

LifeBounds life_bounds(std::span<const LifeEntry> entries, double offset, double start_shape,
                       const LifeOptions& options) {
  LifeBounds out;
  out.b_lives.resize(options.b_percents.size());
  for (std::size_t i = 0; i < out.b_lives.size(); ++i) out.b_lives[i].percent = options.b_percents[i];
  out.missions.resize(options.missions.size());
  for (std::size_t i = 0; i < out.missions.size(); ++i) out.missions[i].time = options.missions[i];

  const WeibullSample s = weibull_sample(entries, offset);
  out.no_maximum = s.problem;
  const std::optional<Maximum> found = maximum(s, start_shape);
  if (!found) return out;
  const Maximum& m = *found;
  const std::optional<double> eta = exp_in_range(s.log_scale + m.e);
  if (!eta) return out;

  out.fit_beta = m.beta;
  out.fit_eta = eta;
  const double se_b = std::sqrt(m.v_bb), se_e = std::sqrt(m.v_ee);
  out.se_log_beta = se_b;
  out.se_log_eta = se_e;
  out.corr_log = m.v_be / (se_b * se_e);
  out.loglik = s.loglik(m.l);

  const Level lv(options.level);
  double shape_lo = -HUGE_VAL, shape_hi = HUGE_VAL;
  Edges edges;
  out.fisher_beta_lo = exp_in_range(m.b - lv.z * se_b);
  out.fisher_beta_hi = exp_in_range(m.b + lv.z * se_b);
  out.fisher_eta_lo = exp_in_range(s.log_scale + m.e - lv.z * se_e);
  out.fisher_eta_hi = exp_in_range(s.log_scale + m.e + lv.z * se_e);
  const std::optional<double> lo = shape_bound(s, m, lv, -1.0, edges), hi = shape_bound(s, m, lv, 1.0, edges);
  if (lo) shape_lo = *lo, out.lr_beta_lo = exp_in_range(*lo);
  if (hi) shape_hi = *hi, out.lr_beta_hi = exp_in_range(*hi);
  const LogAge life(0.0);
  if (const auto e = edge_bound(s, m, lv, life, -1.0, shape_lo, shape_hi, edges)) out.lr_eta_lo = exp_in_range(s.log_scale + *e);
  if (const auto e = edge_bound(s, m, lv, life, 1.0, shape_lo, shape_hi, edges)) out.lr_eta_hi = exp_in_range(s.log_scale + *e);
  for (BLife& b : out.b_lives)
    if (b.percent > 0.0 && b.percent < 100.0) b_life(s, m, lv, offset, shape_lo, shape_hi, edges, b);
  for (MissionReliability& r : out.missions)
    if (r.time > 0.0 && std::isfinite(r.time)) mission(s, m, lv, offset, shape_lo, shape_hi, edges, r);
  return out;
}

std::optional<LifeFit> life_fit(std::span<const LifeEntry> entries, double start_shape) {
  const WeibullSample sample = weibull_sample(entries, 0.0);
  const std::optional<Maximum> m = maximum(sample, start_shape);
  if (!m) return std::nullopt;
  const std::optional<double> eta = exp_in_range(sample.log_scale + m->e);
  if (!eta) return std::nullopt;
  return LifeFit{m->beta, *eta};
}

}  // namespace estimation
