// The whole analysis of one data set, as a value: the checks, the rank
// pass, the regression line with its statistics and 90% bound, the plot
// points, the goodness-of-fit checks and the maximum-likelihood estimates,
// or the reason the data set is not analysed.
//
// Each step is a function from values to a small result:
//
//   check_data_set     DataSet                      -> problem
//   rank_pass          DataSet                      -> Ranks (positions, coordinates, totals)
//   check_positions    Ranks                        -> problem
//   weibullfit         failure times, coordinates   -> LineFit (coefficients, offset, correlation)
//   regression_statistics, check_regression_results, ks_bound
//   plot_point_pass    line, Ranks                  -> PlotPoints (x, LOG(X), densities, sums)
//   outlier_check, lognormal_comparison             -> Outlier, LogNormal
//   maxlikelihood      entries above the offset     -> LikelihoodOutcome
//
// Everything is computed before anything is written, so a result that is
// not a finite number (a likelihood mean beyond the single-precision range,
// say) makes the data set not analysed instead of breaking off its report.
//
// When the run asks for it (a results table), the analysis value also holds
// the censored fit of life_bounds with what derives from it, for analysed
// data sets and for the others whose likelihood has a maximum alike.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "analysis/estimation/checks.h"
#include "analysis/estimation/compare.h"
#include "analysis/estimation/interval_fit.h"
#include "analysis/estimation/data_set.h"
#include "analysis/estimation/life_bounds.h"
#include "analysis/estimation/maxlikelihood.h"
#include "analysis/estimation/pivotal.h"
#include "analysis/estimation/plot_points.h"
#include "analysis/estimation/rank.h"
#include "analysis/estimation/statistics.h"
#include "analysis/estimation/validate.h"
#include "analysis/estimation/weibayes.h"
#include "analysis/estimation/weibullfit.h"

namespace estimation {

struct LikelihoodEstimates {
  LikelihoodOutcome outcome;   // shape, life and how the iteration ended
  float mean = 0.0f;           // MEAN and MODE of the likelihood estimates
  float mode = 0.0f;
  std::array<float, 4> bounds{};  // 90% bounds: shape lower, upper; life lower, upper
};

struct Analysis {
  Ranks ranks;                   // failure blocks; ranks.totals holds NPTS, NF, AVE
  LineFit fit;                   // the regression line and its offset
  float beta = 0.0f;             // BETA, the slope of the line
  float eta = 0.0f;              // CHAR LIFE
  RegressionStatistics stats;    // MEAN, MODE, STANDARD DEV, COEFF of VARIATION
  float ks = 0.0f;               // 90% bound on the line, critical value of the outlier check
  PlotPoints points;             // plot points and the sums of the checks
  Outlier outlier;               // reported when found
  LogNormal lognormal;           // reported when rejected
  LikelihoodEstimates likelihood;
};

struct NotAnalysed {
  DataSetProblem problem = DataSetProblem::none;
};

using Outcome = std::variant<Analysis, NotAnalysed>;

// What a run asks of the censored fit besides the fit itself.
struct FitRequest {
  LifeOptions life;                      // the level, the B-life percents, the mission times
  std::optional<double> weibayes_shape;  // Weibayes only with an assumed shape
  // The comparison of life distributions (at the level of `life`), only when asked for.
  bool compare = false;
  // The pivotal bounds, only when asked for: the run's designs, shared by
  // every data set (and every worker) of the run.
  std::shared_ptr<PivotalCache> pivotal;
  // The percents of the bands file: B-lives with both kinds of bounds at
  // each, computed after those of `life`; empty without the file.
  std::vector<double> band_percents;
};

// The censored fit of a data set: the likelihood of its entries above the
// offset, the implied survivors (N less the sum of the counts) counted as
// suspensions at the data set's largest time.
struct CensoredFit {
  // The entries passed their own checks (a valid model code, a finite time
  // and a whole count of 1 or more each): the item counts exist, and so
  // may a fit and Weibayes.
  bool entries_checked = false;
  double offset = 0.0;     // the regression's offset when analysed, else the header's
  std::string_view note;   // empty when fitted, else the reason there is no fit
  LifeBounds bounds;       // without a fit every figure is empty and the lists may be too
  std::optional<Weibayes> weibayes;  // with an assumed shape, whenever the entries passed their checks
  // When asked for, for every data set whose entries passed their checks:
  // the four models fitted to the times as read (before any offset), the
  // implied survivors included.
  std::optional<ModelComparison> comparison;
  // When asked for, for a data set with a fit whose simulation gives bounds.
  std::optional<PivotalBounds> pivotal;
  // When asked for, for a data set with a fit: one B-life per percent of
  // FitRequest::band_percents, in order.
  std::vector<BLife> band;

  bool fitted() const { return note.empty(); }
};

// The analysis of a data set as the run uses it.
struct DataSetAnalysis {
  Outcome outcome;                 // the report's: the analysis, or why the data set is not analysed
  std::optional<CensoredFit> fit;  // only when asked for
};

// The regression line of a data set through its failure blocks.
LineFit regression_line(const DataSet& data, const Ranks& ranks);

// At most `likelihood_iterations` secant steps in the likelihood iteration.
Outcome analyse(const DataSet& data, int likelihood_iterations = kLikelihoodIterations);

// The report's analysis and, with a request, the censored fit.
DataSetAnalysis analyse(const DataSet& data, const FitRequest* request,
                        int likelihood_iterations = kLikelihoodIterations);

// The censored fit of a data set whose report outcome is `outcome`.
CensoredFit censored_fit(const DataSet& data, const Outcome& outcome, const FitRequest& request);

// The censored fit of a data set with inspection intervals, `entries` of
// every kind (a CSV file's), by interval_bounds at offset 0 (also for model
// code 3, which fit_note then names). No Weibayes and no comparison.
CensoredFit interval_censored_fit(std::span<const LifeEntry> entries, int model, const FitRequest& request);

// The entries as the likelihoods take them: each time as read, a
// suspension by its magnitude, with its count; then the implied survivors,
// when N exceeds the sum of the counts, as one suspension at the largest
// time.
std::vector<LifeEntry> life_entries(const DataSet& data);

}  // namespace estimation
