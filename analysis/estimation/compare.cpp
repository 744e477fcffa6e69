// compare: the two- and three-parameter Weibull, log-normal and exponential
// fits by maximum likelihood on censored data, and their ranking by AICc.
//
// The Weibull fits are the one Weibull likelihood's (weibull_likelihood):
// its maximum over the shape at a fixed origin, the characteristic life in
// closed form for each shape; at origin 0 that is the censored fit itself. The three-parameter fit maximises that
// profile's own profile over t0: its slope in t0 is the partial derivative
// of the likelihood at the fitted shape and life (the envelope theorem), and
// its curvature follows from the same sums, so the maxima are found where
// that slope changes sign on a grid and each is refined by bracketed Newton
// steps on it. The log-normal fit takes Newton
// steps in Olsen's parameters (alpha = mu / sigma, gamma = 1 / sigma), in
// which the censored normal log-likelihood is concave; the exponential fit
// is closed form, its likelihood-ratio bounds the two roots of a convex
// equation in one variable.
#include "analysis/estimation/compare.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "analysis/estimation/offset_grid.h"


namespace estimation {
namespace {

constexpr double kHalfLog2Pi = 0.91893853320467274178;  // ln(2 pi) / 2
// Newton steps on the Weibull shape equation, in ln(beta), end at a step of
// at most this; the error left is of the order of its square. Reported
// fits take the fine step; the points of the profile over t0 that only
// steer the search for its maxima take the coarse one, as their values and
// slopes come with errors of the order of the step's square or cube.
constexpr double kShapeStep = 1e-8;
constexpr double kCoarseShapeStep = 3e-3;
// The search for a maximum of the profile over t0 ends with a step in
// ln(smallest failure - t0) of at most this.
constexpr double kOffsetStep = 1e-9;
// The log-normal Newton steps end with a full step when the squared Newton
// decrement (twice the gain the step promises) is below this times the
// items and the log-likelihood's size: a step far below the standard
// errors, whose error after it is of the order of its square, and a gain
// the log-likelihood's rounding (a sum over all items) could no longer show.
constexpr double kDecrement = 1e-14;
constexpr int kNewtonPasses = 100;

// The entries that carry information, with the totals every fit needs.
struct Data {
  std::vector<LifeEntry> items;  // count > 0 and, for a suspension, a time > 0
  double n = 0.0;                // every item
  double r = 0.0;                // failed items
  double t_max = 0.0;            // largest time
  double t_min_failure = HUGE_VAL;
  double t_max_failure = 0.0;
  bool failure_at_zero = false;
};

std::optional<Data> prepare(std::span<const LifeEntry> entries) {
  if (!usable(entries)) return std::nullopt;
  Data d;
  for (const LifeEntry& e : entries) {
    if (e.time < 0.0) return std::nullopt;
    d.n += e.count;
    // A suspension at time 0 survives with certainty under every model.
    if (e.count == 0.0 || (!e.failed() && e.time == 0.0)) continue;
    d.items.push_back(e);
    d.t_max = std::max(d.t_max, e.time);
    if (e.failed()) {
      d.r += e.count;
      d.t_min_failure = std::min(d.t_min_failure, e.time);
      d.t_max_failure = std::max(d.t_max_failure, e.time);
      if (e.time == 0.0) d.failure_at_zero = true;
    }
  }
  return d;
}

std::optional<double> aicc(double loglik, double k, double n) {
  if (!(n > k + 1.0)) return std::nullopt;
  return -2.0 * loglik + 2.0 * k + 2.0 * k * (k + 1.0) / (n - k - 1.0);
}

std::optional<double> finite(double v) {
  if (std::isfinite(v)) return v;
  return std::nullopt;
}

// Why a model has no fit.
enum class Missing { none, failure_at_zero, no_maximum, no_convergence };

// ---- Weibull with a known origin t0

struct WeibullFit {
  double beta = 0.0, eta = 0.0;  // eta above t0
  double loglik = 0.0;
  // The first and second derivatives in t0 of the profile log-likelihood
  // (the maximum over shape and life at each t0). The first is that of the
  // log-likelihood itself at the fit (the envelope theorem); the second its
  // second derivative less what the shape's following t0 takes away.
  double slope_t0 = 0.0, curvature_t0 = 0.0;
  double shape_rate_t0 = 0.0;  // d ln(beta-hat) / d t0
  // What the last step changed slope_t0 by: the error left is far smaller
  // (of the order of this times the step), so a slope larger than it has
  // its sign for certain.
  double slope_change = 0.0;
};

// A point of the profile over t0 from the maximum at that origin: the
// pass's last Newton step is taken to second order in the log-likelihood
// and to first order in ln(eta) and the slope in t0.
std::optional<WeibullFit> profile_fit(const WeibullSample& s, const Maximum& m) {
  const AtShape& p = m.pass;
  const OffsetSums& o = m.offset_sums;
  const double beta = p.beta, f = p.equation(), f_b = p.equation_slope();
  const double step = std::isfinite(m.step) ? m.step : 0.0;
  WeibullFit fit;
  fit.beta = std::exp(p.b + step);
  fit.loglik = s.loglik(p.value) + 0.5 * s.r * beta * f * f / f_b;
  fit.eta = std::exp(s.log_scale + p.y / beta + (p.mean - p.y / beta) * step);
  // Derivatives in y = t0 / x_max (h_b* in b): the slope g_y and the
  // second derivatives h_yy, h_by, h_bb of the profile over eta.
  const double ratio = o.v0 / p.s0;
  const double g_y = s.r * beta * ratio - (beta - 1.0) * o.failed_inv_u;
  const double h_by = beta * (s.r * (ratio + beta * (o.v1 / p.s0 - ratio * p.mean)) - o.failed_inv_u);
  const double h_yy = -s.r * beta * (beta - 1.0) * o.v00 / p.s0 + s.r * beta * beta * ratio * ratio -
                      (beta - 1.0) * o.failed_inv_u2;
  const double h_bb = -s.r * beta * f_b;
  fit.slope_t0 = (g_y + h_by * step) / s.x_max;
  fit.slope_change = std::fabs(h_by * step) / s.x_max;
  fit.curvature_t0 = (h_yy - h_by * h_by / h_bb) / (s.x_max * s.x_max);
  fit.shape_rate_t0 = -h_by / h_bb / s.x_max;
  if (!std::isfinite(fit.eta) || !(fit.eta > 0.0) || !std::isfinite(fit.beta) || !std::isfinite(fit.loglik) ||
      !std::isfinite(fit.slope_t0) || !std::isfinite(fit.curvature_t0) || !std::isfinite(fit.shape_rate_t0))
    return std::nullopt;
  return fit;
}

// The profile point at origin t0, the search ending on a step of at most
// `last_step`; `work` holds the sample.
std::optional<WeibullFit> weibull_at(const Data& d, double t0, double start_beta, double last_step,
                                     WeibullSample& work) {
  weibull_sample(d.items, t0, work);
  const std::optional<Maximum> m = maximum(work, start_beta, last_step, true);
  if (!m) return std::nullopt;
  return profile_fit(work, *m);
}

// Why the Weibull fits are missing when the likelihood at origin 0 has no
// maximum; a failure below the largest time keeps one at every origin
// below the smallest failure.
Missing weibull_missing(NoMaximum problem) {
  switch (problem) {
    case NoMaximum::none: return Missing::no_convergence;  // when no fit is found after all
    case NoMaximum::failure_not_above_offset: return Missing::failure_at_zero;
    default: return Missing::no_maximum;
  }
}

// ---- Three-parameter Weibull: the profile over t0

struct ProfilePoint {
  double log_d;  // s = ln d
  WeibullFit fit;
  bool fine = false;  // the fit ended with a step of at most kShapeStep
};

struct ThreeParameter {
  Missing missing = Missing::none;
  std::optional<WeibullFit> fit;  // at t0
  double t0 = 0.0;
  bool at_zero = false;  // the profile is highest at t0 = 0: the fit is the two-parameter one
  std::string note;
};

class Profile {
 public:
  Profile(const Data& d, WeibullSample& work) : d_(d), work_(work) {}

  double t0(double log_d) const { return log_d == 0.0 ? 0.0 : d_.t_min_failure * -std::expm1(log_d); }

  std::optional<ProfilePoint> at(double log_d, double start_beta, double last_step) const {
    const std::optional<WeibullFit> f = weibull_at(d_, t0(log_d), start_beta, last_step, work_);
    if (!f) return std::nullopt;
    return ProfilePoint{log_d, *f, last_step <= kShapeStep};
  }

  // The slope of the profile in s and its derivative: t0 = t_min (1 - e^s).
  struct Slope {
    double value, rate;
  };
  Slope slope(const ProfilePoint& p) const {
    const double dt0 = -d_.t_min_failure * std::exp(p.log_d);  // d t0 / d s
    return {dt0 * p.fit.slope_t0, dt0 * p.fit.slope_t0 + dt0 * dt0 * p.fit.curvature_t0};
  }

  // The maximum between grid points a and b, where the slope in t0 turns
  // from rising to falling: Newton steps in s on the profile's slope, each
  // point's shape started from the last one's by its rate in t0, kept inside
  // the bracket and bisecting it where a step leaves it or fails to halve
  // the one before. Nothing when the search does not settle.
  std::optional<ProfilePoint> maximum(const ProfilePoint& a, const ProfilePoint& b) const {
    // In s the slope is negative toward t0 = 0 and positive toward the failure.
    double lo = b.log_d, hi = a.log_d;  // slope(lo) > 0 > slope(hi)
    ProfilePoint p = a;
    Slope v = slope(p);
    double last = hi - lo;
    for (int k = 0; k < kNewtonPasses; ++k) {
      const double newton = p.log_d - v.value / v.rate;
      const bool inside = newton > lo && newton < hi && std::fabs(newton - p.log_d) <= 0.5 * last;
      const double next = inside ? newton : 0.5 * (lo + hi);
      last = std::fabs(next - p.log_d);
      if (last <= kOffsetStep) return p;
      const double dt0 = t0(next) - t0(p.log_d);
      const double start = p.fit.beta * std::exp(std::clamp(p.fit.shape_rate_t0 * dt0, -1.0, 1.0));
      const std::optional<ProfilePoint> q = at(next, start, kShapeStep);
      if (!q) return std::nullopt;
      p = *q;
      v = slope(p);
      if (v.value > 0.0) {
        lo = p.log_d;
      } else if (v.value < 0.0) {
        hi = p.log_d;
      } else {
        return p;
      }
    }
    return std::nullopt;
  }

 private:
  const Data& d_;
  WeibullSample& work_;
};

// The grid of profile points from t0 = 0 toward the smallest failure, each
// shape started from the last point's, with its rate in t0 and the
// curvature the point before gives: quadratic in s. Nothing when a point
// has no fit.
std::optional<std::vector<ProfilePoint>> profile_grid(const Data& d, const WeibullFit& at_zero,
                                                      const Profile& profile) {
  std::vector<ProfilePoint> grid;
  grid.push_back({0.0, at_zero, true});
  for (int k = 1; k < kGridPoints; ++k) {
    const double log_d = grid_log_d(k);
    const ProfilePoint& q = grid.back();
    const double h = log_d - q.log_d;
    const double rate = q.fit.shape_rate_t0 * -d.t_min_failure * std::exp(q.log_d);  // d ln(beta) / d s
    double change = rate * h;
    if (k >= 2) {
      const ProfilePoint& p = grid[grid.size() - 2];
      const double g = p.log_d - q.log_d;
      const double curvature = (std::log(p.fit.beta / q.fit.beta) - rate * g) / (g * g);
      change += curvature * h * h;
    }
    const double start = q.fit.beta * std::exp(std::clamp(change, -1.0, 1.0));
    const std::optional<ProfilePoint> f = profile.at(log_d, start, kCoarseShapeStep);
    if (!f) return std::nullopt;
    grid.push_back(*f);
  }
  return grid;
}

// Makes the signs that decide certain: a coarse fit's slope may be smaller
// than its error where a maximum lies next to a grid point, and is then
// taken again with the fine step. False when such a fit fails.
bool settle_signs(std::vector<ProfilePoint>& grid, const Profile& profile) {
  const auto certain = [](const ProfilePoint& p) {
    return p.fine || std::fabs(p.fit.slope_t0) > 4.0 * p.fit.slope_change;
  };
  const auto refine = [&](ProfilePoint& p) {
    const std::optional<ProfilePoint> f = profile.at(p.log_d, p.fit.beta, kShapeStep);
    if (f) p = *f;
    return f.has_value();
  };
  bool settled = certain(grid.back()) || refine(grid.back());
  for (bool changed = true; settled && changed;) {
    changed = false;
    for (std::size_t k = 0; k + 1 < grid.size() && settled; ++k) {
      if ((grid[k].fit.slope_t0 > 0.0) == (grid[k + 1].fit.slope_t0 > 0.0)) continue;
      for (ProfilePoint* p : {&grid[k], &grid[k + 1]}) {
        if (certain(*p)) continue;
        settled = refine(*p);
        changed = true;
      }
    }
  }
  return settled;
}

// The highest of the profile's maxima on a settled grid: t0 = 0 where the
// profile falls from it, and every grid step over which the slope turns
// from rising to falling, refined.
struct Highest {
  std::optional<ProfilePoint> point;  // none: the profile only rises
  bool at_zero = false;
  bool failed = false;  // a refinement did not settle
};

Highest highest_maximum(const std::vector<ProfilePoint>& grid, const Profile& profile) {
  Highest top;
  if (grid.front().fit.slope_t0 <= 0.0) {
    top.point = grid.front();
    top.at_zero = true;
  }
  for (std::size_t k = 0; k + 1 < grid.size(); ++k) {
    if (!(grid[k].fit.slope_t0 > 0.0 && grid[k + 1].fit.slope_t0 <= 0.0)) continue;
    const std::optional<ProfilePoint> p = profile.maximum(grid[k], grid[k + 1]);
    if (!p) {
      top.failed = true;
      return top;
    }
    if (!top.point || p->fit.loglik > top.point->fit.loglik) {
      top.point = p;
      top.at_zero = false;
    }
  }
  return top;
}

ThreeParameter weibull3(const Data& d, const WeibullFit& at_zero, WeibullSample& work) {
  ThreeParameter out;
  const Profile profile(d, work);
  std::optional<std::vector<ProfilePoint>> grid = profile_grid(d, at_zero, profile);
  if (!grid || !settle_signs(*grid, profile)) {
    out.missing = Missing::no_convergence;
    return out;
  }
  const bool rises = grid->back().fit.slope_t0 > 0.0;
  const Highest top = highest_maximum(*grid, profile);
  if (top.failed) {
    out.missing = Missing::no_convergence;
    return out;
  }
  if (!top.point) {
    out.missing = Missing::no_maximum;
    out.note = kUnboundedNote;
    return out;
  }
  out.fit = top.point->fit;
  out.t0 = profile.t0(top.point->log_d);
  out.at_zero = top.at_zero;
  if (top.at_zero) out.note = kAtZeroNote;
  if (rises) out.note = out.note.empty() ? std::string(kRisesNote) : out.note + "; " + std::string(kRisesNote);
  return out;
}

// ---- Log-normal

// ln Q(z) and the hazard phi(z) / Q(z) of the standard normal, Q = 1 - Phi.
struct NormalTail {
  double log_q, hazard;
};

NormalTail normal_tail(double z) {
  if (z < 8.0) {
    const double q = 0.5 * std::erfc(z / std::numbers::sqrt2);
    const double phi = std::exp(-0.5 * z * z - kHalfLog2Pi);
    return {std::log(q), phi / q};
  }
  // Laplace's continued fraction of the Mills ratio Q / phi,
  // 1 / (z + 1 / (z + 2 / (z + 3 / (z + ...)))), evaluated from the inside;
  // from z = 8 on, 40 terms give it to the last digit.
  double t = z;
  for (int k = 40; k >= 1; --k) t = z + k / t;
  return {-0.5 * z * z - kHalfLog2Pi - std::log(t), t};
}

struct LogNormalFit {
  Missing missing = Missing::none;
  double mu = 0.0, sigma = 0.0, loglik = 0.0;
  double se_mu = 0.0, se_log_sigma = 0.0;
};

// The log-likelihood in Olsen's parameters of v = (ln t - c) / k, with
// its gradient and Hessian; z = gamma v - alpha, constants left out.
struct Olsen {
  double l = 0.0;
  double g_a = 0.0, g_g = 0.0;
  double h_aa = 0.0, h_ag = 0.0, h_gg = 0.0;
};

Olsen olsen(const std::vector<double>& v, const std::vector<LifeEntry>& items, double alpha, double gamma) {
  Olsen o;
  const double log_gamma = std::log(gamma);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double w = items[i].count;
    const double z = gamma * v[i] - alpha;
    if (items[i].failed()) {
      o.l += w * (log_gamma - 0.5 * z * z);
      o.g_a += w * z;
      o.g_g += w * (1.0 / gamma - z * v[i]);
      o.h_aa -= w;
      o.h_ag += w * v[i];
      o.h_gg -= w * (1.0 / (gamma * gamma) + v[i] * v[i]);
    } else {
      const NormalTail tail = normal_tail(z);
      const double h = tail.hazard;
      const double a = w * h * (h - z);
      o.l += w * tail.log_q;
      o.g_a += w * h;
      o.g_g -= w * h * v[i];
      o.h_aa -= a;
      o.h_ag += a * v[i];
      o.h_gg -= a * v[i] * v[i];
    }
  }
  return o;
}

// Why the log-normal likelihood has no maximum, if it has none: a failure
// at time 0 has no logarithm, and with every failure at one time and no
// suspension above it sigma -> 0 raises it for ever.
Missing lognormal_missing(const Data& d) {
  if (d.failure_at_zero) return Missing::failure_at_zero;
  if (!(d.r > 0.0) || !(d.t_max_failure > d.t_min_failure || d.t_max > d.t_max_failure)) return Missing::no_maximum;
  return Missing::none;
}

// The logs of the times centred and scaled by the failures' mean c and
// spread k, v = (ln t - c) / k, so that alpha = 0, gamma = 1 starts near the
// answer and the steps are well conditioned.
struct Scaled {
  std::vector<double> v;
  double c = 0.0, k = 1.0;
};

Scaled scaled_logs(const Data& d) {
  double sum = 0.0, sum2 = 0.0;
  for (const LifeEntry& it : d.items) {
    if (!it.failed()) continue;
    const double y = std::log(it.time);
    sum += it.count * y;
    sum2 += it.count * y * y;
  }
  Scaled out;
  out.c = sum / d.r;
  out.k = std::sqrt(std::max(0.0, sum2 / d.r - out.c * out.c));
  if (!(out.k > 1e-6 * (1.0 + std::fabs(out.c)))) out.k = std::max(std::log(d.t_max) - out.c, 1e-3);
  out.v.resize(d.items.size());
  for (std::size_t i = 0; i < out.v.size(); ++i) out.v[i] = (std::log(d.items[i].time) - out.c) / out.k;
  return out;
}

// The maximum in Olsen's parameters (alpha, gamma) by Newton steps, each
// halved until it keeps gamma positive and raises the likelihood; ends with
// a full step once the squared decrement is below kDecrement times the
// items and the log-likelihood's size. Nothing when it does not settle.
std::optional<std::pair<double, double>> olsen_maximum(const Data& d, const Scaled& x) {
  double alpha = 0.0, gamma = 1.0;
  Olsen at = olsen(x.v, d.items, alpha, gamma);
  for (int pass = 0; pass < kNewtonPasses; ++pass) {
    // Newton direction: solve (-H) step = gradient.
    const double a = -at.h_aa, b = -at.h_ag, e = -at.h_gg;
    const double det = a * e - b * b;
    if (!(a > 0.0) || !(det > 0.0)) return std::nullopt;
    const double step_a = (e * at.g_a - b * at.g_g) / det;
    const double step_g = (a * at.g_g - b * at.g_a) / det;
    const double decrement = step_a * at.g_a + step_g * at.g_g;
    if (!std::isfinite(decrement)) return std::nullopt;
    if (decrement <= kDecrement * (d.n + std::fabs(at.l))) {
      if (!(gamma + step_g > 0.0)) return std::nullopt;
      return std::pair{alpha + step_a, gamma + step_g};
    }
    double lambda = 1.0;
    for (; lambda > 1e-12; lambda *= 0.5) {
      const double ng = gamma + lambda * step_g;
      if (!(ng > 0.0)) continue;
      const Olsen next = olsen(x.v, d.items, alpha + lambda * step_a, ng);
      if (next.l >= at.l) {
        alpha += lambda * step_a;
        gamma = ng;
        at = next;
        break;
      }
    }
    if (!(lambda > 1e-12)) return std::nullopt;  // no step gains: not near a maximum
  }
  return std::nullopt;
}

// The log-likelihood in the unit of t at (mu, sigma) and the standard
// errors of mu and ln sigma from the observed information in them.
void lognormal_information(const Data& d, LogNormalFit& out) {
  double l = 0.0, i_mm = 0.0, i_ms = 0.0, i_ss = 0.0;
  const double log_sigma = std::log(out.sigma);
  for (const LifeEntry& it : d.items) {
    const double y = std::log(it.time);
    const double z = (y - out.mu) / out.sigma;
    if (it.failed()) {
      l += it.count * (-log_sigma - kHalfLog2Pi - 0.5 * z * z - y);
      i_mm += it.count / (out.sigma * out.sigma);
      i_ms += it.count * 2.0 * z / out.sigma;
      i_ss += it.count * 2.0 * z * z;
    } else {
      const NormalTail tail = normal_tail(z);
      const double h = tail.hazard;
      const double a = h * (h - z);
      l += it.count * tail.log_q;
      i_mm += it.count * a / (out.sigma * out.sigma);
      i_ms += it.count * (a * z + h) / out.sigma;
      i_ss += it.count * (a * z * z + h * z);
    }
  }
  const double det = i_mm * i_ss - i_ms * i_ms;
  out.loglik = l;
  out.se_mu = std::sqrt(i_ss / det);
  out.se_log_sigma = std::sqrt(i_mm / det);
}

LogNormalFit lognormal(const Data& d) {
  LogNormalFit out;
  out.missing = lognormal_missing(d);
  if (out.missing != Missing::none) return out;
  const Scaled x = scaled_logs(d);
  const std::optional<std::pair<double, double>> top = olsen_maximum(d, x);
  if (!top) {
    out.missing = Missing::no_convergence;
    return out;
  }
  const auto [alpha, gamma] = *top;
  out.mu = x.c + x.k * alpha / gamma;
  out.sigma = x.k / gamma;
  lognormal_information(d, out);
  if (!std::isfinite(out.mu) || !std::isfinite(out.sigma) || !(out.sigma > 0.0) || !std::isfinite(out.loglik)) {
    out.missing = Missing::no_convergence;
  }
  return out;
}

// ---- Exponential

// The root v of expm1(v) - v = a (a > 0) on the side of 0 that `side`
// names, by Newton steps from +-sqrt(2 a), where the function is convex.
double drop_root(double a, double side) {
  double v = side * std::sqrt(2.0 * a);
  for (int k = 0; k < kNewtonPasses; ++k) {
    const double step = (std::expm1(v) - v - a) / std::expm1(v);
    v -= step;
    if (std::fabs(step) <= 1e-15 * std::max(1.0, std::fabs(v))) break;
  }
  return v;
}

struct ExponentialFit {
  Missing missing = Missing::none;
  double eta = 0.0, loglik = 0.0;
  std::optional<double> lo, hi;
};

// eta = T / r with T the total time on test; ln L(eta) drops by q / 2 where
// r (ln(eta / eta-hat) + eta-hat / eta - 1) = q / 2, that is at
// eta = eta-hat exp(-v) for the two roots v of expm1(v) - v = q / (2 r).
ExponentialFit exponential(const Data& d, const reliability::Level& level) {
  ExponentialFit out;
  double total = 0.0;
  for (const LifeEntry& it : d.items) total += it.count * it.time;
  if (!(d.r > 0.0) || !(total > 0.0)) {
    out.missing = Missing::no_maximum;
    return out;
  }
  out.eta = total / d.r;
  out.loglik = -d.r * std::log(out.eta) - d.r;
  const double a = 0.5 * level.chi_square() / d.r;
  if (a > 0.0 && std::isfinite(a)) {
    const auto bound = [&](double v) -> std::optional<double> {
      const double e = out.eta * std::exp(-v);
      if (std::isfinite(e) && e > 0.0) return e;
      return std::nullopt;
    };
    out.lo = bound(drop_root(a, 1.0));
    out.hi = bound(drop_root(a, -1.0));
  }
  return out;
}

// ---- The comparison

void note_missing(std::string& note, const std::array<Missing, 4>& missing) {
  constexpr std::array<std::pair<Missing, std::string_view>, 3> kReasons = {{
      {Missing::failure_at_zero, "a failure at time 0"},
      {Missing::no_maximum, "no maximum"},
      {Missing::no_convergence, "no convergence"},
  }};
  for (const auto& [reason, text] : kReasons) {
    std::string models;
    for (std::size_t m = 0; m < missing.size(); ++m) {
      if (missing[m] != reason) continue;
      if (!models.empty()) models += ", ";
      models += model_name(static_cast<LifeModel>(m));
    }
    if (models.empty()) continue;
    if (!note.empty()) note += "; ";
    note += models + ": " + std::string(text);
  }
}

void rank(ModelComparison& c) {
  const std::array<std::optional<double>, 4> scores = {c.w2_aicc, c.w3_aicc, c.ln_aicc, c.exp_aicc};
  std::optional<std::size_t> first, second;
  for (std::size_t m = 0; m < scores.size(); ++m) {
    if (!scores[m]) continue;
    if (!first || *scores[m] < *scores[*first]) {
      second = first;
      first = m;
    } else if (!second || *scores[m] < *scores[*second]) {
      second = m;
    }
  }
  if (!first) return;
  c.best = static_cast<LifeModel>(*first);
  if (second) c.best_margin = *scores[*second] - *scores[*first];
}

// The Weibull fits, two and three parameters, into c; their reasons into
// missing[0] and missing[1]. The two-parameter fit is the censored fit's
// own maximum, at origin 0.
void weibull_models(const Data& d, double start_shape, ModelComparison& c, std::array<Missing, 4>& missing) {
  WeibullSample work;
  weibull_sample(d.items, 0.0, work);
  const std::optional<Maximum> w2 = maximum(work, start_shape, kFitStep, true);
  const std::optional<WeibullFit> at_zero = w2 ? profile_fit(work, *w2) : std::nullopt;
  const std::optional<double> w2_eta = w2 ? finite(std::exp(work.log_scale + w2->e)) : std::nullopt;
  if (!(at_zero && w2_eta && *w2_eta > 0.0)) {
    missing[0] = missing[1] = weibull_missing(work.problem);
    return;
  }
  c.w2_beta = w2->beta;
  c.w2_eta = w2_eta;
  c.w2_loglik = work.loglik(w2->l);
  c.w2_aicc = aicc(*c.w2_loglik, 2.0, d.n);
  ThreeParameter w3 = weibull3(d, *at_zero, work);
  missing[1] = w3.missing;
  c.w3_note = std::move(w3.note);
  if (!w3.fit) return;
  if (w3.at_zero) {
    c.w3_beta = c.w2_beta;
    c.w3_eta = c.w2_eta;
    c.w3_t0 = 0.0;
    c.w3_loglik = c.w2_loglik;
  } else {
    c.w3_beta = w3.fit->beta;
    c.w3_eta = w3.fit->eta;
    c.w3_t0 = w3.t0;
    c.w3_loglik = w3.fit->loglik;
  }
  c.w3_aicc = aicc(*c.w3_loglik, 3.0, d.n);
}

}  // namespace

std::string_view model_name(LifeModel model) {
  switch (model) {
    case LifeModel::weibull2: return "weibull2";
    case LifeModel::weibull3: return "weibull3";
    case LifeModel::lognormal: return "lognormal";
    case LifeModel::exponential: return "exponential";
  }
  return {};
}

ModelComparison compare_models(std::span<const LifeEntry> entries, const reliability::Level& level, double start_shape) {
  ModelComparison c;
  const std::optional<Data> prepared = prepare(entries);
  if (!prepared) return c;
  const Data& d = *prepared;
  std::array<Missing, 4> missing{};
  weibull_models(d, start_shape, c, missing);

  const LogNormalFit ln = lognormal(d);
  missing[2] = ln.missing;
  if (ln.missing == Missing::none) {
    c.ln_mu = ln.mu;
    c.ln_sigma = ln.sigma;
    c.ln_loglik = ln.loglik;
    c.ln_aicc = aicc(ln.loglik, 2.0, d.n);
    const double z = level.z();
    c.ln_mu_lo = finite(ln.mu - z * ln.se_mu);
    c.ln_mu_hi = finite(ln.mu + z * ln.se_mu);
    c.ln_sigma_lo = finite(ln.sigma * std::exp(-z * ln.se_log_sigma));
    c.ln_sigma_hi = finite(ln.sigma * std::exp(z * ln.se_log_sigma));
  }

  const ExponentialFit ex = exponential(d, level);
  missing[3] = ex.missing;
  if (ex.missing == Missing::none) {
    c.exp_eta = ex.eta;
    c.exp_loglik = ex.loglik;
    c.exp_aicc = aicc(ex.loglik, 1.0, d.n);
    c.exp_eta_lo = ex.lo;
    c.exp_eta_hi = ex.hi;
  }

  note_missing(c.compare_note, missing);
  rank(c);
  return c;
}

}  // namespace estimation
