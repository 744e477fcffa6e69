// weibull_likelihood: the one two-parameter Weibull likelihood of censored
// life data above a known offset t0, which the censored fit with its
// bounds, the comparison's two- and three-parameter fits and Weibayes all
// take: the entries and their checks, the terms of the likelihood, its
// value and derivatives at a shape, and its maximum. Double precision.
//
// Each entry adds count * (its term) to the log-likelihood: ln f(x) for a
// failure, ln S(x) for a suspension, x = t - t0 its time above the offset.
// With u = x / (largest x), r the failed items and w the counts, the
// log-likelihood in b = ln(beta) and e = ln(eta / largest x) is, up to a
// constant,
//   l(b, e) = r b + beta (Lf - r e) - sum w z,   z = (u / exp(e))^beta,
// where Lf = sum over the failures of w ln u. Every u is at most 1, so u^beta
// stays in range for any shape. For a fixed shape the best e is closed form,
// exp(beta e) = sum w u^beta / r, which leaves the shape equation
//   F(beta) = sum w u^beta ln u / sum w u^beta - Lf / r - 1/beta = 0,
// increasing in beta.
#pragma once

#include <cmath>
#include <optional>
#include <span>
#include <vector>

namespace estimation {

// What an entry observed. Every kind adds its own term to the likelihood.
enum class EntryKind : unsigned char {
  failure,     // failed at its time
  suspension,  // still running at its time
  interval,    // failed after its time, at or before its upper time (an inspection found it failed)
  left,        // failed at or before its upper time (found failed at the first inspection); time 0
};

// One entry of a data set.
struct LifeEntry {
  double time = 0.0;   // as read, before any offset; a suspension's made positive
  double count = 1.0;  // number of items the entry stands for
  EntryKind kind = EntryKind::failure;
  double upper = 0.0;  // the end of an interval or left-censored entry's time of failure

  bool failed() const { return kind == EntryKind::failure; }
  bool inspected() const { return kind == EntryKind::interval || kind == EntryKind::left; }
};

// Whether every entry has a finite time and a finite count of 0 or more;
// no method takes entries that are not.
bool usable(std::span<const LifeEntry> entries);

// Why a Weibull likelihood above an offset has no maximum.
enum class NoMaximum {
  none,                      // it may have one
  unusable_entry,            // see usable()
  failure_not_above_offset,  // the density has no logarithm at or below the offset
  no_failures,               // it rises for ever as the life grows
  no_failure_below_largest,  // it rises for ever with the shape
};

// ---- Every kind of entry, at offset 0.
//
// With inspection entries (interval and left censored) the best life at a
// shape has no closed form, and the likelihood is taken in both
// coordinates: b = ln(beta), a = ln(eta). Each entry adds count * its term,
// z = (x / eta)^beta:
//   failure ln f(x) = ln(beta / x) + ln z - z      suspension ln S(x) = -z
//   interval ln(S(l) - S(u)) = -z_l + ln(1 - exp(-(z_u - z_l)))
//   left     ln F(u) = ln(1 - exp(-z_u))
// The value, and its gradient in (b, a) into `gradient`; NaN where a term
// has no logarithm (an interval of no width at that shape, say).
double log_likelihood(std::span<const LifeEntry> entries, double b, double a, double gradient[2]);

// The entries that carry information above an offset, scaled by the largest
// time above it; failures and suspensions only (inspection entries take
// log_likelihood above). A suspension at or below the offset, and an entry with a
// count of 0, is left out: it survives there under every Weibull
// distribution of that offset.
struct WeibullSample {
  struct Term {
    double log_u;  // ln(x / largest x), at most 0
    double inv_u;  // largest x / x, at least 1
    double w;      // count
    EntryKind kind;
  };
  NoMaximum problem = NoMaximum::none;  // the rest is only valid without one
  std::vector<Term> terms;
  double offset = 0.0;     // t0
  double r = 0.0;          // failed items
  double lf = 0.0;         // sum over the failures of w ln u
  double log_scale = 0.0;  // ln(largest x)
  double x_max = 0.0;      // largest x

  // The log-likelihood in the input's unit from the scaled form's value:
  // ln f(x) = ln(beta / x) + ln z - z with ln x = log_scale + ln u.
  double loglik(double scaled) const { return scaled - r * log_scale - lf; }
};

// The sample of `entries` above `offset`, into `out` (its storage reused).
void weibull_sample(std::span<const LifeEntry> entries, double offset, WeibullSample& out);
WeibullSample weibull_sample(std::span<const LifeEntry> entries, double offset);

// ---- The likelihood at a shape.

// The sums over w u^beta / u that the derivatives in the offset take:
// sum w u^beta / u, sum w u^beta ln u / u, sum w u^beta / u^2, and over the
// failures sum w / u, sum w / u^2.
struct OffsetSums {
  double v0 = 0.0, v1 = 0.0, v00 = 0.0;
  double failed_inv_u = 0.0, failed_inv_u2 = 0.0;
};

// The profile log-likelihood at beta = exp(b) (e at its best, e_best) with
// its first and second derivatives in b, and the best e's value and first
// two derivatives in the form y = beta e: y = ln(S / r), S = sum w u^beta,
// whose derivatives in beta are the mean and variance of ln u under the
// weights w u^beta.
struct AtShape {
  double b, beta;
  double value, slope, curvature;  // the profile (scaled form)
  double y, dy, d2y;               // beta e_best
  double mean, var;                // of ln u
  double s0;                       // S
  double lf_over_r;                // Lf / r

  // The shape equation F and its slope in b.
  double equation() const { return mean - lf_over_r - 1.0 / beta; }
  double equation_slope() const { return beta * var + 1.0 / beta; }
};

AtShape at_shape(const WeibullSample& s, double b);
// The same, with the sums of the derivatives in the offset.
AtShape at_shape(const WeibullSample& s, double b, OffsetSums& offset_sums);

// ---- The maximum at the offset.

struct Maximum {
  AtShape pass;       // the last pass of the search, where the maximum is taken
  double step;        // the Newton step in b that pass proposed (at most the stop)
  double b, e, beta;  // ln(beta-hat), ln(eta-hat / largest x), beta-hat
  double l;           // log-likelihood there, scaled form
  // Inverse of the observed information in (b, e).
  double v_bb, v_be, v_ee;
  OffsetSums offset_sums;  // at the pass, when asked for
};

// The fit ends on a Newton step of at most this in ln(beta): the point of
// the pass before the step, with its information, is then exact to about as
// many digits.
inline constexpr double kFitStep = 1e-10;

// The maximum by safeguarded Newton steps on the shape equation from
// `start_shape` (any positive value works; the closer, the fewer passes; any
// other value starts at 1), ending on a step of at most `last_step` in
// ln(beta): the point of that pass, with its information. Nothing when the
// sample has a problem, the steps do not settle or the information there is
// not positive definite. With `offset_sums`, the pass's sums of the
// derivatives in the offset too.
std::optional<Maximum> maximum(const WeibullSample& s, double start_shape, double last_step = kFitStep,
                               bool offset_sums = false);

// ---- The one search.

// A log coordinate (ln beta, e) beyond this leaves the double range.
inline constexpr double kLogRange = 709.0;
// A search ends once its bracket is this narrow, relative to 1 + |x|: far
// below any printed digit.
inline constexpr double kBracketEnd = 1e-13;

// A point of an increasing function: its value (HUGE_VAL or -HUGE_VAL
// beyond the upper or lower end of its domain, NaN where it cannot be
// evaluated) and the step its local model proposes (NaN for none).
struct Probe {
  double value, step;
};

// The root of an increasing function between lo and hi (points known to lie
// below and above it, or infinite when not known yet), from x. The model's
// steps are taken while they stay inside the bracket and at least halve the
// step before; otherwise the bracket is halved or, while one end is not
// known, a step twice the last is taken towards it. Ends on a model step
// for which done(step, previous) holds, previous being the model step
// before it (HUGE_VAL for none: `start_step`, when given, is the model step
// that led to x), or on a bracket below kBracketEnd; the point after that
// step. Nothing when the function cannot be evaluated or the search leaves
// the double range.
template <typename Fn, typename Done>
std::optional<double> root(Fn f, double x, double lo, double hi, Done done, double start_step = HUGE_VAL) {
  double last = start_step;
  double walk = 0.5;
  for (int k = 0; k < 200; ++k) {
    if (!(std::fabs(x) <= kLogRange)) return std::nullopt;
    const Probe p = f(x);
    if (std::isnan(p.value)) return std::nullopt;
    if (p.value == 0.0) return x;
    (p.value < 0.0 ? lo : hi) = x;
    double next = x + p.step;
    const bool model = next > lo && next < hi && std::fabs(p.step) <= 0.5 * last && std::fabs(next) <= kLogRange;
    if (!model) {
      if (std::isfinite(lo) && std::isfinite(hi)) {
        next = lo + 0.5 * (hi - lo);
      } else {
        next = p.value < 0.0 ? x + walk : x - walk;
        walk *= 2.0;
      }
    }
    const double step = std::fabs(next - x);
    if (model ? done(step, last) : step <= kBracketEnd * (1.0 + std::fabs(x))) return next;
    last = model ? step : HUGE_VAL;
    x = next;
  }
  return std::nullopt;
}

}  // namespace estimation
