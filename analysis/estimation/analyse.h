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
#pragma once

#include <array>
#include <variant>

#include "analysis/estimation/checks.h"
#include "analysis/estimation/data_set.h"
#include "analysis/estimation/maxlikelihood.h"
#include "analysis/estimation/plot_points.h"
#include "analysis/estimation/rank.h"
#include "analysis/estimation/statistics.h"
#include "analysis/estimation/validate.h"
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

// The regression line of a data set through its failure blocks.
LineFit regression_line(const DataSet& data, const Ranks& ranks);

// At most `likelihood_iterations` secant steps in the likelihood iteration.
Outcome analyse(const DataSet& data, int likelihood_iterations = kLikelihoodIterations);

}  // namespace estimation
