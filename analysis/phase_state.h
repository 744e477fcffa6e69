// What the analysis phases of one data set hand to each other, and the
// working storage of the fit and the likelihood. The Run holds one for the
// whole run, like the program-wide blocks: nothing is allocated per data set.
#pragma once

#include <array>

#include "analysis/estimation/checks.h"
#include "analysis/estimation/maxlikelihood.h"
#include "analysis/estimation/rank.h"
#include "analysis/estimation/statistics.h"
#include "analysis/estimation/weibullfit.h"

namespace velmora {

struct PhaseState {
  estimation::FitWorkspace fit_work;                // design and normal matrices of weibullfit
  estimation::LikelihoodWorkspace likelihood_work;  // log table of maxlikelihood
  int likelihood_iterations = estimation::kLikelihoodIterations;  // bound on its secant steps (tests lower it)
  bool skipped = false;                             // this data set is not analysed
  estimation::RankTotals totals;                    // NPTS, NF, AVE
  estimation::OneBased<float, 3> coef;              // intercept, slope, quadratic coefficient
  float offset = 0.0f;                              // final offset t0
  float beta = 0.0f;                                // BETA, the slope of the line
  float eta = 0.0f;                                 // CHAR LIFE
  estimation::RegressionStatistics stats;           // MEAN, MODE, STANDARD DEV, COEFF of VARIATION
  float ks = 0.0f;                                  // 90% bound on the line, critical value of the outlier check
  estimation::FitChecks checks;                     // sums of the per-point steps
  estimation::Outlier outlier;                      // outlier check: reported when found
  estimation::LogNormal lognormal;                  // log-normal comparison: reported when rejected
  estimation::LikelihoodOutcome likelihood;         // how the likelihood iteration ended
  float likelihood_mean = 0.0f;                     // MEAN and MODE of the likelihood estimates
  float likelihood_mode = 0.0f;
  std::array<float, 4> bounds{};                    // 90% bounds: shape lower, upper; life lower, upper
};

}  // namespace velmora
