// weibullfit: normal equations in double precision solved by Gauss-Jordan
// elimination (the compact form that rotates the pivot row to the bottom),
// a secant search on the quadratic coefficient for the offset, and the
// correlation coefficient of the final straight line.
#include "analysis/estimation/weibullfit.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace estimation {
namespace {

constexpr int kPassLimit = 20;
constexpr float kTolerance = 1.0e-5f;  // on |c3| and on the step of the offset

// The least-squares fits of one call on its points: the design matrix, one
// row per point (1.0, x = ln(t - t0), x * x), and the augmented normal
// matrix, M rows by M + 1 columns (M = 2 or 3), 1-based.
class Fitter {
 public:
  explicit Fitter(const FitInput& input)
      : time_(input.time), prob_(input.prob), design_(input.time.size(), {1.0, 0.0, 0.0}) {}

  // Columns 2 and 3 of the design matrix at the given offset; the logarithm
  // of the time above the offset is taken in double precision.
  void fill_log_columns(float offset) {
    for (std::size_t i = 0; i < design_.size(); ++i) {
      const double x = std::log(static_cast<double>(time_[i]) - static_cast<double>(offset));
      design_[i][1] = x;
      design_[i][2] = x * x;
    }
  }

  // Least squares with m coefficients: normal equations accumulated in the
  // order of the points, then Gauss-Jordan elimination without row
  // exchanges. Each step divides the pivot row by its pivot, moves it to the
  // bottom and shifts the reduced rows up; column p itself is left as it
  // is. Returns false when a pivot is zero or a coefficient does not come
  // out finite; coef[0..m) receives the coefficients.
  bool least_squares(int m, std::array<float, 3>& coef) {
    auto& a = normal_;
    if (m == 2)
      normal_sums<2>();
    else
      normal_sums<3>();
    for (int p = 1; p <= m; ++p) {
      if (a[1][p] == 0.0) return false;
      for (int q = p + 1; q <= m + 1; ++q) {
        const double ratio = a[1][q] / a[1][p];
        for (int k = 2; k <= m; ++k) a[k - 1][q] = a[k][q] - ratio * a[k][p];
        a[m][q] = ratio;
      }
    }
    for (int j = 1; j <= m; ++j) {
      const double c = a[j][m + 1];
      if (!std::isfinite(c) || std::fabs(c) > static_cast<double>(FLT_MAX)) return false;
      coef[static_cast<std::size_t>(j - 1)] = static_cast<float>(c);
    }
    return true;
  }

  // Correlation coefficient of the straight line Y = a + b x. The sums are
  // kept in single precision; q is (n - 1)/(n - 2) in integer arithmetic.
  // An adjusted rho squared below zero (possible only for three points) has
  // no square root: the coefficient is then kUndefinedCorrelation.
  float correlation(const std::array<float, 3>& coef) const {
    const double a = static_cast<double>(coef[0]);
    const float b = coef[1];
    float sse = 0.0f;
    float sy = 0.0f;
    float syy = 0.0f;
    for (std::size_t i = 0; i < design_.size(); ++i) {
      const float y = prob_[i];
      const double residual = static_cast<double>(y) - design_[i][1] * static_cast<double>(b) - a;
      sse = static_cast<float>(static_cast<double>(sse) + residual * residual);
      sy += y;
      syy += y * y;
    }
    const int n = static_cast<int>(design_.size());
    const int q = (n - 1) / (n - 2);
    const float spread = syy - sy * sy / static_cast<float>(n);
    if (!(spread > 0.0f)) return 0.0f;
    const float rho2 = 1.0f - static_cast<float>(q) * sse / spread;
    return rho2 >= 0.0f ? std::sqrt(rho2) : kUndefinedCorrelation;
  }

 private:
  // The sums of the normal equations for M coefficients, all in one pass
  // over the points: each sum still adds its terms in the order of the
  // points, so it is the same number as a loop of its own would give.
  template <int M>
  void normal_sums() {
    double cross[M][M] = {};  // sum of D(i, j) D(i, k), k >= j
    double right[M] = {};     // sum of Y(i) D(i, j)
    for (std::size_t i = 0; i < design_.size(); ++i) {
      const auto& row = design_[i];
      const double y = static_cast<double>(prob_[i]);
      for (int j = 0; j < M; ++j) {
        for (int k = j; k < M; ++k) cross[j][k] += row[static_cast<std::size_t>(j)] * row[static_cast<std::size_t>(k)];
        right[j] += y * row[static_cast<std::size_t>(j)];
      }
    }
    auto& a = normal_;
    for (int j = 1; j <= M; ++j) {
      for (int k = j; k <= M; ++k) a[j][k] = a[k][j] = cross[j - 1][k - 1];
      a[j][M + 1] = right[j - 1];
    }
  }

  std::span<const float> time_;
  std::span<const float> prob_;
  std::vector<std::array<double, 3>> design_;
  std::array<std::array<double, 5>, 4> normal_{};
};

// An offset the next pass can use: finite and below the smallest failure time.
bool usable_offset(double offset, float smallest_time) {
  return std::isfinite(offset) && std::fabs(offset) <= static_cast<double>(FLT_MAX) &&
         offset < static_cast<double>(smallest_time);
}

// Where the offset search of a model-3 fit stopped.
struct Search {
  SearchEnd end = SearchEnd::straight_line;
  int passes = 0;
  float offset = 0.0f;    // the offset the search arrived at
  float built_at = 0.0f;  // the offset columns 2 and 3 were last built at
  bool converged = false;
  std::array<float, 3> coef{};  // the coefficients of the last quadratic fit
};

// The search for the offset at which the quadratic fit has no curvature:
// secant steps on the quadratic coefficient c3, from a first guess of three
// quarters of the smallest failure time.
Search search_offset(Fitter& fitter, const FitInput& input) {
  const float tolerance = kTolerance;
  const float time1 = input.time[0];
  Search search;
  std::array<float, 3>& coef = search.coef;
  float offset = input.initial_offset;
  float latest = 0.0f;
  float older = 0.0f;
  double c3 = 0.0;
  double c3_previous = 0.0;

  for (int pass = 1;; ++pass) {
    search.passes = pass;
    c3_previous = c3;
    fitter.fill_log_columns(offset);
    search.built_at = offset;
    if (!fitter.least_squares(3, coef)) {
      search.end = SearchEnd::offset_unusable;
      break;
    }
    c3 = static_cast<double>(coef[2]);
    if (std::fabs(c3) < static_cast<double>(tolerance)) {
      search.end = SearchEnd::flat;
      break;
    }
    if (pass == 1) {
      // First guess: three quarters of the smallest failure time, towards
      // the side that straightens the bend.
      const float guess = std::fabs(0.75f * time1);
      const float next = c3 < 0.0 ? guess : -guess;
      if (!input.allow_negative_offset && c3 >= -static_cast<double>(tolerance)) {
        offset = 0.0f;
        search.end = SearchEnd::bends_upward;
        break;
      }
      if (!usable_offset(static_cast<double>(next), time1)) {
        search.end = SearchEnd::offset_unusable;
        break;
      }
      offset = next;
      continue;
    }
    if (c3 == c3_previous) {  // the secant step would divide by zero
      search.end = SearchEnd::equal_curvature;
      break;
    }
    older = latest;
    latest = offset;
    double next = static_cast<double>(older) -
                  static_cast<double>(latest - older) * c3_previous / (c3 - c3_previous);
    if (std::isfinite(next) && std::fabs(next) <= static_cast<double>(FLT_MAX)) {
      float stored = static_cast<float>(next);
      if (stored > time1) stored = 0.998f * time1;
      next = static_cast<double>(stored);
    }
    if (!usable_offset(next, time1)) {
      search.end = SearchEnd::offset_unusable;
      break;
    }
    offset = static_cast<float>(next);
    if (std::fabs(offset - latest) < tolerance) {
      search.end = SearchEnd::converged;
      search.converged = true;
      break;
    }
    if (pass == kPassLimit) {
      search.end = SearchEnd::pass_limit;
      break;
    }
  }
  search.offset = offset;
  return search;
}

// The straight line on the design matrix as it is built, and its correlation.
void fit_line(Fitter& fitter, LineFit& fit) {
  fit.outcome.fitted = fitter.least_squares(2, fit.coef);
  fit.corr = fit.outcome.fitted ? fitter.correlation(fit.coef) : 0.0f;
}

}  // namespace

LineFit weibullfit(const FitInput& input) {
  Fitter fitter(input);
  LineFit fit;
  if (input.model == 2) {
    fit.outcome.passes = 1;
    fit.offset = input.initial_offset;
    fitter.fill_log_columns(fit.offset);
    fit_line(fitter, fit);
    return fit;
  }

  const Search search = search_offset(fitter, input);
  fit.outcome.end = search.end;
  fit.outcome.passes = search.passes;
  fit.coef = search.coef;
  // Finish: the straight line at the final offset.
  float offset = search.end == SearchEnd::offset_unusable ? search.built_at : search.offset;
  bool reset_negative = false;
  if (!input.allow_negative_offset && offset < 0.0f) {
    offset = 0.0f;
    reset_negative = true;
  }
  // A converged search fits the line on the columns of its last pass (the
  // final offset is within the tolerance of that pass). In every other case
  // the columns are rebuilt when the offset has moved since they were built,
  // so that the line belongs to the offset that is reported.
  if (!(search.converged && !reset_negative) && offset != search.built_at) {
    fitter.fill_log_columns(offset);
    fit.outcome.rebuilt = true;
  }
  fit.offset = offset;
  fit_line(fitter, fit);
  return fit;
}

}  // namespace estimation
