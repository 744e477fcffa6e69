// interval_fit: the maximum of the likelihood in (ln beta, ln eta) by
// damped Newton steps, the observed information from the analytic gradient
// by central differences, and each likelihood-ratio bound as the root of
// the profile log-likelihood less its drop, by regula falsi on a bracket
// that grows from the Fisher bound. The comparison's three-parameter fit
// takes such a maximum at each offset of a grid, warm started from the
// offset before, and refines each maximum of the profile by regula falsi
// on its slope in the offset.
#include "analysis/estimation/interval_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/estimation/offset_grid.h"

namespace estimation {
namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
// Central differences of the gradient over this step in both coordinates:
// the information then holds about ten digits.
constexpr double kDifferenceStep = 1e-5;
// The Newton search ends once its step is this small in both coordinates.
constexpr double kStepEnd = 1e-11;
constexpr double kStallStep = 1e-7;
// Searches of the profile end on a bracket or a step this small.
constexpr double kProfileEnd = 1e-12;
constexpr int kSteps = 200;

struct Gradient {
  double l, gb, ga;
};

// A log-likelihood in two coordinates with its gradient: the Weibull's in
// (ln beta, ln eta), or the log-normal's of the comparison in (mu, ln sigma).
using LogLikelihood = double (*)(std::span<const LifeEntry>, double, double, double[2]);

Gradient at(std::span<const LifeEntry> entries, double b, double a, LogLikelihood f = log_likelihood) {
  double g[2];
  const double l = f(entries, b, a, g);
  return {l, g[0], g[1]};
}

// The observed information (minus the Hessian) at (b, a).
struct Information {
  double bb, ba, aa;
  double det() const { return bb * aa - ba * ba; }
  bool positive() const { return bb > 0.0 && aa > 0.0 && det() > 0.0; }
};

Information information(std::span<const LifeEntry> entries, double b, double a, LogLikelihood f = log_likelihood) {
  const double h = kDifferenceStep;
  const Gradient bp = at(entries, b + h, a, f), bm = at(entries, b - h, a, f);
  const Gradient ap = at(entries, b, a + h, f), am = at(entries, b, a - h, f);
  const double cross = -0.5 * ((bp.ga - bm.ga) + (ap.gb - am.gb)) / (2.0 * h);
  return {-(bp.gb - bm.gb) / (2.0 * h), cross, -(ap.ga - am.ga) / (2.0 * h)};
}

// A start: shape 1, the life at the mean of each entry's most likely time.
double start_log_life(std::span<const LifeEntry> entries) {
  double sum = 0.0, items = 0.0;
  for (const LifeEntry& e : entries) {
    const double t = e.kind == EntryKind::interval ? 0.5 * (e.time + e.upper)
                     : e.kind == EntryKind::left   ? 0.5 * e.upper
                                                   : e.time;
    sum += e.count * t;
    items += e.count;
  }
  return std::log(sum / items);
}

struct Fit {
  double b, a, l;
  Information info;
};

// Damped Newton steps from (b, a); a step that does not raise the
// likelihood is halved, and where the information is not positive definite
// the step follows the gradient. With `stall_ends`, the search also ends
// where a Newton step below kStallStep no longer changes the likelihood:
// near the offset's bound the gradient's terms cancel and its rounding
// keeps the step above kStepEnd, the maximum being as close as the
// likelihood can tell.
std::optional<Fit> maximum_from(std::span<const LifeEntry> entries, double b, double a, LogLikelihood f,
                                bool stall_ends = false) {
  Gradient g = at(entries, b, a, f);
  for (int k = 0; k < kSteps && std::isfinite(g.l); ++k) {
    const Information info = information(entries, b, a, f);
    double db = g.gb, da = g.ga;
    if (info.positive()) {
      db = (info.aa * g.gb - info.ba * g.ga) / info.det();
      da = (info.bb * g.ga - info.ba * g.gb) / info.det();
    } else {
      const double norm = std::hypot(db, da);
      db /= norm, da /= norm;
    }
    if (std::fabs(db) <= kStepEnd && std::fabs(da) <= kStepEnd && info.positive()) return Fit{b, a, g.l, info};
    for (double t = 1.0; t > 1e-12; t *= 0.5) {
      const Gradient next = at(entries, b + t * db, a + t * da, f);
      if (stall_ends && next.l == g.l && info.positive() && std::fabs(db) <= kStallStep && std::fabs(da) <= kStallStep)
        return Fit{b, a, g.l, info};
      if (next.l >= g.l) {
        b += t * db, a += t * da, g = next;
        break;
      }
      if (t < 1e-10) return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<Fit> maximum(std::span<const LifeEntry> entries, LogLikelihood f = log_likelihood) {
  // Shape 1 for the Weibull; for the log-normal mu at the same time, sigma 1.
  const double start = start_log_life(entries);
  return f == log_likelihood ? maximum_from(entries, 0.0, start, f) : maximum_from(entries, start, 0.0, f);
}

// A figure psi(b, a) held at c while the other coordinate, u, is free: the
// point (b, a) at (u, c) and the derivative of (b, a) in u.
struct Family {
  enum class Kind { shape, life, log_age, log_hazard } kind;
  double k = 0.0;  // ln(-ln(1 - p)) of a B-life; ln(time) of a mission
  void point(double u, double c, double& b, double& a, double& db, double& da) const {
    switch (kind) {
      case Kind::shape: b = c, a = u, db = 0.0, da = 1.0; return;
      case Kind::life: b = u, a = c, db = 1.0, da = 0.0; return;
      case Kind::log_age: b = u, a = c - k * std::exp(-u), db = 1.0, da = k * std::exp(-u); return;
      case Kind::log_hazard: b = u, a = k - c * std::exp(-u), db = 1.0, da = c * std::exp(-u); return;
    }
  }
  // psi at the maximum, and its gradient in (b, a) for the delta method.
  double value(double b, double a, double& db, double& da) const {
    switch (kind) {
      case Kind::shape: db = 1.0, da = 0.0; return b;
      case Kind::life: db = 0.0, da = 1.0; return a;
      case Kind::log_age: db = -k * std::exp(-b), da = 1.0; return a + k * std::exp(-b);
      case Kind::log_hazard: db = std::exp(b) * (k - a), da = -std::exp(b); return std::exp(b) * (k - a);
    }
    return kNotANumber;
  }
  double free_start(double b, double a) const { return kind == Kind::shape ? a : b; }
};

// The root of f between lo and hi, where f has opposite signs, by regula
// falsi with the Illinois halving.
template <typename F>
std::optional<double> bracketed_root(F f, double lo, double hi) {
  double flo = f(lo), fhi = f(hi);
  if (!(flo * fhi <= 0.0)) return std::nullopt;
  int side = 0;
  for (int k = 0; k < kSteps; ++k) {
    const double x = (lo * fhi - hi * flo) / (fhi - flo);
    const double fx = f(x);
    if (!std::isfinite(fx)) return std::nullopt;
    if (fx == 0.0 || std::fabs(hi - lo) <= kProfileEnd * (1.0 + std::fabs(x))) return x;
    if ((fx < 0.0) == (flo < 0.0)) {
      lo = x, flo = fx;
      if (side == -1) fhi *= 0.5;
      side = -1;
    } else {
      hi = x, fhi = fx;
      if (side == 1) flo *= 0.5;
      side = 1;
    }
  }
  return std::nullopt;
}

// The profile log-likelihood at psi = c: the maximum over u, the root of
// dl/du found between a bracket grown around `u`, which moves to it.
double profile(std::span<const LifeEntry> entries, const Family& f, double c, double& u) {
  const auto slope = [&](double v) {
    double b = 0.0, a = 0.0, db = 0.0, da = 0.0;
    f.point(v, c, b, a, db, da);
    const Gradient g = at(entries, b, a);
    return std::isfinite(g.l) ? -(g.gb * db + g.ga * da) : kNotANumber;  // increasing in v
  };
  double lo = u - 0.5, hi = u + 0.5;
  for (int k = 0; k < 60 && !(slope(lo) < 0.0); ++k) lo -= std::ldexp(1.0, k);
  for (int k = 0; k < 60 && !(slope(hi) > 0.0); ++k) hi += std::ldexp(1.0, k);
  const std::optional<double> best = bracketed_root(slope, lo, hi);
  if (!best) return kNotANumber;
  u = *best;
  double b = 0.0, a = 0.0, db = 0.0, da = 0.0;
  f.point(u, c, b, a, db, da);
  return at(entries, b, a).l;
}

// The likelihood-ratio bounds on psi: where the profile is `drop` below the
// maximum, on each side, searched from the Fisher half-width out.
std::optional<std::pair<double, double>> lr_bounds(std::span<const LifeEntry> entries, const Fit& m, const Family& f,
                                                   double z, double drop) {
  double db = 0.0, da = 0.0;
  const double centre = f.value(m.b, m.a, db, da);
  const double var = (m.info.aa * db * db - 2.0 * m.info.ba * db * da + m.info.bb * da * da) / m.info.det();
  const double width = z * std::sqrt(var);
  if (!(width > 0.0) || !std::isfinite(width)) return std::nullopt;
  double ends[2];
  for (int i = 0; i < 2; ++i) {
    const double side = i == 0 ? -1.0 : 1.0;
    double u = f.free_start(m.b, m.a);
    const auto g = [&](double c) { return profile(entries, f, c, u) - (m.l - drop); };
    double far = centre + side * width;
    for (int k = 0; k < 60 && g(far) > 0.0; ++k) far = centre + side * width * std::ldexp(2.0, k);
    u = f.free_start(m.b, m.a);
    const std::optional<double> end = side < 0.0 ? bracketed_root(g, far, centre) : bracketed_root(g, centre, far);
    if (!end) return std::nullopt;
    ends[i] = *end;
  }
  return std::pair{ends[0], ends[1]};
}

std::optional<double> positive(double v) {
  if (std::isfinite(v) && v > 0.0) return v;
  return std::nullopt;
}

// The table's figures from the maximum.
void fill(LifeBounds& out, std::span<const LifeEntry> entries, const Fit& m, const LifeOptions& options) {
  const double z = options.level.z(), drop = options.level.chi_square() / 2.0;
  const double det = m.info.det();
  const double se_b = std::sqrt(m.info.aa / det), se_a = std::sqrt(m.info.bb / det);
  out.fit_beta = positive(std::exp(m.b));
  out.fit_eta = positive(std::exp(m.a));
  out.se_log_beta = se_b, out.se_log_eta = se_a;
  out.corr_log = -m.info.ba / det / (se_b * se_a);
  out.loglik = m.l;
  out.fisher_beta_lo = positive(std::exp(m.b - z * se_b)), out.fisher_beta_hi = positive(std::exp(m.b + z * se_b));
  out.fisher_eta_lo = positive(std::exp(m.a - z * se_a)), out.fisher_eta_hi = positive(std::exp(m.a + z * se_a));
  if (const auto lr = lr_bounds(entries, m, {Family::Kind::shape, 0.0}, z, drop))
    out.lr_beta_lo = positive(std::exp(lr->first)), out.lr_beta_hi = positive(std::exp(lr->second));
  if (const auto lr = lr_bounds(entries, m, {Family::Kind::life, 0.0}, z, drop))
    out.lr_eta_lo = positive(std::exp(lr->first)), out.lr_eta_hi = positive(std::exp(lr->second));
  for (const double p : options.b_percents) {
    BLife life;
    life.percent = p;
    if (p > 0.0 && p < 100.0) {
      const Family f{Family::Kind::log_age, std::log(-std::log1p(-p / 100.0))};
      double db = 0.0, da = 0.0;
      const double q = f.value(m.b, m.a, db, da);
      const double se = std::sqrt((m.info.aa * db * db - 2.0 * m.info.ba * db * da + m.info.bb * da * da) / det);
      life.value = positive(std::exp(q));
      life.lo = positive(std::exp(q - z * se)), life.hi = positive(std::exp(q + z * se));
      if (const auto lr = lr_bounds(entries, m, f, z, drop))
        life.lr_lo = positive(std::exp(lr->first)), life.lr_hi = positive(std::exp(lr->second));
    }
    out.b_lives.push_back(life);
  }
  for (const double t : options.missions) {
    MissionReliability r;
    r.time = t;
    if (t > 0.0 && std::isfinite(t)) {
      const Family f{Family::Kind::log_hazard, std::log(t)};
      double db = 0.0, da = 0.0;
      r.value = std::exp(-std::exp(f.value(m.b, m.a, db, da)));
      if (const auto lr = lr_bounds(entries, m, f, z, drop))
        r.lo = std::exp(-std::exp(lr->second)), r.hi = std::exp(-std::exp(lr->first));
    }
    out.missions.push_back(r);
  }
}

NoMaximum problem(std::span<const LifeEntry> entries) {
  if (!usable(entries)) return NoMaximum::unusable_entry;
  double failed = 0.0;
  for (const LifeEntry& e : entries) {
    if (e.count == 0.0 || e.kind == EntryKind::suspension) continue;
    if (e.failed() && !(e.time > 0.0)) return NoMaximum::failure_not_above_offset;
    failed += e.count;
  }
  return failed > 0.0 ? NoMaximum::none : NoMaximum::no_failures;
}

}  // namespace

LifeBounds interval_bounds(std::span<const LifeEntry> entries, const LifeOptions& options) {
  LifeBounds out;
  out.no_maximum = problem(entries);
  const std::optional<Fit> m = out.no_maximum == NoMaximum::none ? maximum(entries) : std::nullopt;
  if (m) {
    fill(out, entries, *m, options);
  } else {
    out.b_lives.resize(options.b_percents.size());
    out.missions.resize(options.missions.size());
    for (std::size_t i = 0; i < options.b_percents.size(); ++i) out.b_lives[i].percent = options.b_percents[i];
    for (std::size_t i = 0; i < options.missions.size(); ++i) out.missions[i].time = options.missions[i];
  }
  return out;
}

namespace {

// ln Phi(z) and the ratio phi(z) / Phi(z), also far in the lower tail.
double log_cdf(double z) { return std::log(0.5 * std::erfc(-z / std::numbers::sqrt2)); }
double normal_density(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2.0 * std::numbers::pi); }

// The log-normal's log-likelihood in (mu, s = ln sigma) with its gradient,
// z = (ln x - mu) / sigma; dz/dmu = -1/sigma, dz/ds = -z. The terms are
// those of the Weibull's: the density for a failure, Phi(-z) for a
// suspension, Phi(z_u) - Phi(z_l) for an interval, Phi(z_u) for a left
// censored entry.
double lognormal_log_likelihood(std::span<const LifeEntry> entries, double mu, double s, double gradient[2]) {
  const double sigma = std::exp(s);
  double value = 0.0, gm = 0.0, gs = 0.0;
  // d term / dz at z for an entry's z.
  const auto add = [&](double dterm_dz, double z, double w) {
    gm -= w * dterm_dz / sigma;
    gs -= w * dterm_dz * z;
  };
  for (const LifeEntry& e : entries) {
    const double w = e.count;
    if (w == 0.0) continue;
    const double zl = (std::log(e.time) - mu) / sigma;
    const double zu = e.inspected() ? (std::log(e.upper) - mu) / sigma : zl;
    switch (e.kind) {
      case EntryKind::failure:
        value += w * (-0.5 * zl * zl - s - std::log(e.time) - 0.5 * std::log(2.0 * std::numbers::pi));
        gm += w * zl / sigma;
        gs += w * (zl * zl - 1.0);
        break;
      case EntryKind::suspension:
        value += w * log_cdf(-zl);
        add(-normal_density(zl) / std::exp(log_cdf(-zl)), zl, w);
        break;
      case EntryKind::left:
        value += w * log_cdf(zu);
        add(normal_density(zu) / std::exp(log_cdf(zu)), zu, w);
        break;
      case EntryKind::interval: {
        const double mass = 0.5 * (std::erfc(-zu / std::numbers::sqrt2) - std::erfc(-zl / std::numbers::sqrt2));
        value += w * std::log(mass);
        add(normal_density(zu) / mass, zu, w);
        add(-normal_density(zl) / mass, zl, w);
        break;
      }
    }
  }
  gradient[0] = gm;
  gradient[1] = gs;
  return value;
}

// AICc = -2 l + 2k + 2k(k + 1)/(n - k - 1); none for n <= k + 1.
std::optional<double> corrected_aic(double loglik, double k, double n) {
  if (!(n > k + 1.0)) return std::nullopt;
  return -2.0 * loglik + 2.0 * k + 2.0 * k * (k + 1.0) / (n - k - 1.0);
}

// "; "-joined reasons for missing models, as the exact data's comparison
// gives them.
void add_note(std::string& note, std::string_view models, std::string_view why) {
  if (!note.empty()) note += "; ";
  note += models;
  note += ": ";
  note += why;
}

// The profile could not be followed to the bound: the likelihood has no
// maximum at the offsets nearest it.
constexpr std::string_view kNoFitNote = "no fit near the smallest failure";

constexpr std::string_view kEveryModel = "weibull2, weibull3, lognormal, exponential";

// The exponential: the Weibull likelihood at shape 1, its best life and
// where l(0, a) has dropped by half the chi-square point on either side.
void exponential(ModelComparison& c, std::span<const LifeEntry> entries, const reliability::Level& level, double n) {
  const Family shape_one{Family::Kind::shape, 0.0};
  double a = start_log_life(entries);
  const double top = profile(entries, shape_one, 0.0, a);
  if (!std::isfinite(top)) return;
  c.exp_eta = positive(std::exp(a));
  c.exp_loglik = top;
  c.exp_aicc = corrected_aic(top, 1.0, n);
  const double target = top - level.chi_square() / 2.0;
  const auto drop = [&](double x) { return at(entries, 0.0, x).l - target; };
  for (const double side : {-1.0, 1.0}) {
    double far = a + side;
    for (int k = 0; k < 60 && drop(far) > 0.0; ++k) far = a + side * std::ldexp(2.0, k);
    const std::optional<double> end = side < 0.0 ? bracketed_root(drop, far, a) : bracketed_root(drop, a, far);
    if (end) (side < 0.0 ? c.exp_eta_lo : c.exp_eta_hi) = positive(std::exp(*end));
  }
}

void lognormal(ModelComparison& c, std::span<const LifeEntry> entries, const reliability::Level& level, double n) {
  const std::optional<Fit> m = maximum(entries, lognormal_log_likelihood);
  if (!m) {
    add_note(c.compare_note, "lognormal", "no maximum");
    return;
  }
  const double z = level.z(), det = m->info.det();
  const double se_mu = std::sqrt(m->info.aa / det), se_s = std::sqrt(m->info.bb / det);
  c.ln_mu = m->b;
  c.ln_sigma = std::exp(m->a);
  c.ln_loglik = m->l;
  c.ln_aicc = corrected_aic(m->l, 2.0, n);
  c.ln_mu_lo = m->b - z * se_mu, c.ln_mu_hi = m->b + z * se_mu;
  c.ln_sigma_lo = std::exp(m->a - z * se_s), c.ln_sigma_hi = std::exp(m->a + z * se_s);
}


// ---- Three-parameter Weibull: the profile over the offset t0
//
// Above t0 every time is less t0, and the distribution has no mass below
// t0: an interval (l, u] with l at or below t0 is then left censored,
// F(u - t0), and a suspension at or below t0 survives with certainty and
// drops out. Every term stays finite and positive while t0 is below every
// exact failure and below every interval's and left-censored row's upper
// end: the bound is the smallest of these, the earliest time by which a
// unit is known to have failed.

double offset_bound(std::span<const LifeEntry> entries) {
  double bound = HUGE_VAL;
  for (const LifeEntry& e : entries) {
    if (e.count == 0.0 || e.kind == EntryKind::suspension) continue;
    bound = std::min(bound, e.failed() ? e.time : e.upper);
  }
  return bound;
}

// The entries above t0, into `out`.
void shift(std::span<const LifeEntry> entries, double t0, std::vector<LifeEntry>& out) {
  out.clear();
  for (const LifeEntry& e : entries) {
    if (e.count == 0.0) continue;
    LifeEntry x = e;
    x.time = e.time - t0;
    x.upper = e.upper - t0;
    if (e.kind == EntryKind::suspension && !(x.time > 0.0)) continue;
    if (e.kind == EntryKind::left || (e.kind == EntryKind::interval && !(x.time > 0.0))) {
      x.kind = EntryKind::left;
      x.time = 0.0;
    }
    out.push_back(x);
  }
}

// The slope in t0 of the log-likelihood of shifted entries at fixed shape
// and life: the profile's slope at the fit (the envelope theorem). Each x
// falls as t0 rises, and z = (x / eta)^beta with it at the rate beta z / x.
double offset_slope(std::span<const LifeEntry> x, double beta, double eta) {
  const double log_eta = std::log(eta);
  const auto fall = [&](double t, double& z) {
    z = std::exp(beta * (std::log(t) - log_eta));
    return beta * z / t;
  };
  double slope = 0.0, zl = 0.0, zu = 0.0;
  for (const LifeEntry& e : x) {
    switch (e.kind) {
      case EntryKind::failure: slope += e.count * (fall(e.time, zl) - (beta - 1.0) / e.time); break;
      case EntryKind::suspension: slope += e.count * fall(e.time, zl); break;
      case EntryKind::left: slope -= e.count * fall(e.upper, zu) / std::expm1(zu); break;
      case EntryKind::interval: {
        const double rl = fall(e.time, zl), ru = fall(e.upper, zu);
        slope += e.count * (rl + (rl - ru) / std::expm1(zu - zl));
        break;
      }
    }
  }
  return slope;
}

// A point of the profile, at s = ln d, d = (bound - t0) / bound.
struct OffsetPoint {
  double log_d = 0.0, t0 = 0.0;
  Fit fit;
  double slope = 0.0;  // in t0
};

class OffsetProfile {
 public:
  explicit OffsetProfile(std::span<const LifeEntry> entries) : entries_(entries), bound_(offset_bound(entries)) {}

  double t0(double log_d) const { return log_d == 0.0 ? 0.0 : bound_ * -std::expm1(log_d); }

  // The point at s whose fit is (b, a): the two-parameter fit at t0 = 0.
  std::optional<OffsetPoint> given(double log_d, double b, double a, double l) {
    shift(entries_, t0(log_d), work_);
    return point(log_d, Fit{b, a, l, {0.0, 0.0, 0.0}});
  }

  // The point at s, its search started from (b, a).
  std::optional<OffsetPoint> at(double log_d, double b, double a) {
    shift(entries_, t0(log_d), work_);
    const std::optional<Fit> f = maximum_from(work_, b, a, log_likelihood, true);
    if (!f) return std::nullopt;
    return point(log_d, *f);
  }

  // The point at s, its search started from the nearest of `near`'s fits
  // and, where that search fails, from each of the others.
  std::optional<OffsetPoint> at_near(double log_d, const std::vector<OffsetPoint>& near) {
    std::vector<const OffsetPoint*> order;
    for (const OffsetPoint& p : near) order.push_back(&p);
    std::stable_sort(order.begin(), order.end(), [&](const OffsetPoint* x, const OffsetPoint* y) {
      return std::fabs(x->log_d - log_d) < std::fabs(y->log_d - log_d);
    });
    for (const OffsetPoint* p : order)
      if (std::optional<OffsetPoint> r = at(log_d, p->fit.b, p->fit.a)) return r;
    return std::nullopt;
  }

  // The maximum between grid points p, where the profile rises, and q,
  // where it does not: the root of the slope in s by regula falsi, each
  // fit started from the nearest point's fit so far. Nothing when a fit
  // fails.
  std::optional<OffsetPoint> maximum(const OffsetPoint& p, const OffsetPoint& q) {
    std::vector<OffsetPoint> seen = {p, q};
    const auto slope = [&](double s) {
      if (s == p.log_d) return p.slope;
      if (s == q.log_d) return q.slope;
      const std::optional<OffsetPoint> r = at_near(s, seen);
      if (!r) return kNotANumber;
      seen.push_back(*r);
      return r->slope;
    };
    const std::optional<double> s = bracketed_root(slope, q.log_d, p.log_d);
    if (!s) return std::nullopt;
    return at_near(*s, seen);
  }

 private:
  std::optional<OffsetPoint> point(double log_d, const Fit& f) const {
    const double slope = offset_slope(work_, std::exp(f.b), std::exp(f.a));
    if (!std::isfinite(slope) || !std::isfinite(f.l)) return std::nullopt;
    return OffsetPoint{log_d, t0(log_d), f, slope};
  }

  std::span<const LifeEntry> entries_;
  double bound_;
  std::vector<LifeEntry> work_;
};

// The grid of the exact data's three-parameter fit, from the two-parameter
// fit at t0 = 0 toward the bound, each fit started from the point before's
// or, failing that, from the two-parameter fit's. Every point is a full
// fit, so the sign of its slope is settled. Near the bound the likelihood
// at a fixed t0 may have no maximum (the shape running to 0 as the life
// grows without bound): the grid ends before the first such point, and
// `cut` says so.
std::optional<std::vector<OffsetPoint>> offset_grid(OffsetProfile& profile, const ModelComparison& c, bool& cut) {
  std::vector<OffsetPoint> grid;
  const std::optional<OffsetPoint> zero = profile.given(0.0, std::log(*c.w2_beta), std::log(*c.w2_eta), *c.w2_loglik);
  if (!zero) return std::nullopt;
  grid.push_back(*zero);
  cut = false;
  for (int k = 1; k < kGridPoints && !cut; ++k) {
    const std::optional<OffsetPoint> p = profile.at_near(grid_log_d(k), {grid.back(), grid.front()});
    if (p) grid.push_back(*p);
    cut = !p;
  }
  return grid;
}

// The three-parameter Weibull into c, beside its two-parameter fit there:
// the highest of the profile's maxima, t0 = 0 where the profile falls from
// it (w3 is then w2) and every grid step over which the slope turns from
// rising to falling, refined. Why it is missing, or empty.
std::string_view weibull3(ModelComparison& c, std::span<const LifeEntry> entries, double n) {
  OffsetProfile profile(entries);
  bool cut = false;
  const std::optional<std::vector<OffsetPoint>> grid = offset_grid(profile, c, cut);
  if (!grid) return "no convergence";
  std::optional<OffsetPoint> top;
  bool at_zero = false;
  if (grid->front().slope <= 0.0) top = grid->front(), at_zero = true;
  for (std::size_t k = 0; k + 1 < grid->size(); ++k) {
    if (!((*grid)[k].slope > 0.0 && (*grid)[k + 1].slope <= 0.0)) continue;
    const std::optional<OffsetPoint> p = profile.maximum((*grid)[k], (*grid)[k + 1]);
    if (!p) return "no convergence";
    if (!top || p->fit.l > top->fit.l) top = p, at_zero = false;
  }
  if (!top) {
    c.w3_note = cut ? kNoFitNote : kUnboundedNote;
    return "no maximum";
  }
  if (at_zero) {
    c.w3_beta = c.w2_beta, c.w3_eta = c.w2_eta, c.w3_t0 = 0.0, c.w3_loglik = c.w2_loglik;
    c.w3_note = kAtZeroNote;
  } else {
    c.w3_beta = positive(std::exp(top->fit.b)), c.w3_eta = positive(std::exp(top->fit.a));
    c.w3_t0 = top->t0, c.w3_loglik = top->fit.l;
  }
  if (cut || grid->back().slope > 0.0) {
    if (!c.w3_note.empty()) c.w3_note += "; ";
    c.w3_note += cut ? kNoFitNote : kRisesNote;
  }
  c.w3_aicc = corrected_aic(*c.w3_loglik, 3.0, n);
  return {};
}

}  // namespace

ModelComparison interval_comparison(std::span<const LifeEntry> entries, const reliability::Level& level,
                                    const LifeBounds& w2) {
  ModelComparison c;
  double n = 0.0;
  for (const LifeEntry& e : entries) n += e.count;
  switch (problem(entries)) {
    case NoMaximum::none: break;
    case NoMaximum::failure_not_above_offset: add_note(c.compare_note, kEveryModel, "a failure at time 0"); return c;
    case NoMaximum::no_failures: add_note(c.compare_note, kEveryModel, "no maximum"); return c;
    default: return c;
  }
  if (w2.fit_beta && w2.fit_eta && w2.loglik) {
    c.w2_beta = w2.fit_beta, c.w2_eta = w2.fit_eta, c.w2_loglik = w2.loglik;
    c.w2_aicc = corrected_aic(*w2.loglik, 2.0, n);
    if (const std::string_view missing = weibull3(c, entries, n); !missing.empty())
      add_note(c.compare_note, "weibull3", missing);
  } else {
    add_note(c.compare_note, "weibull2, weibull3", "no convergence");
  }
  exponential(c, entries, level, n);
  lognormal(c, entries, level, n);
  const std::pair<LifeModel, std::optional<double>> ranked[] = {{LifeModel::weibull2, c.w2_aicc},
                                                                {LifeModel::weibull3, c.w3_aicc},
                                                                {LifeModel::lognormal, c.ln_aicc},
                                                                {LifeModel::exponential, c.exp_aicc}};
  std::optional<double> first, second;
  for (const auto& [model, score] : ranked) {
    if (!score) continue;
    if (!first || *score < *first) {
      second = first, first = score, c.best = model;
    } else if (!second || *score < *second) {
      second = score;
    }
  }
  if (first && second) c.best_margin = *second - *first;
  return c;
}

}  // namespace estimation
