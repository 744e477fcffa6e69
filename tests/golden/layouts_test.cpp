// The report and plot data file layouts: all of them parse, and the worked
// report lines come out column for column.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "analysis/estimation/maxlikelihood.h"
#include "analysis/estimation/statistics.h"
#include "analysis/report_layouts.h"

namespace {

using format::write_lines;
using Lines = std::vector<std::string>;
namespace report = velmora::report;

TEST(ReportLayouts, AllParse) {
  // A layout passes if it takes values or, taking none, still has a field; one with neither fails.
  for (const format::Layout* l : report::all_layouts()) EXPECT_TRUE(l->takes_values() || !l->fields().empty());
}

// Output stops at the first field left without a value, and the text before that field goes too:
// with three values, "OFFSET =" is missing as well as its number. Index 2 is the values line,
// after the empty line and the heading.
TEST(ReportLayouts, RegressionEstimatesWithAndWithoutTheOffset) {
  const std::string third = std::string(12, ' ') + "CHAR LIFE = 1234.5       BETA = 1.5000";
  // Model code 3: OFFSET 0.05 in G11.5 takes the exponent form.
  EXPECT_EQ(write_lines(report::estimates(), {25, 1234.5f, 1.5f, 0.05f}),
            (Lines{"", std::string(10, ' ') + " ESTIMATES OF WEIBULL CURVE ARE:  TOTAL POINTS =    25",
                   third + "   OFFSET = .50000E-01"}));
  // Any other model code: three values, the line ends after BETA.
  EXPECT_EQ(write_lines(report::estimates(), {25, 1234.5f, 1.5f})[2], third);
  // CORR COEFF .98765 in F5.3.
  EXPECT_EQ(write_lines(report::statistics(), {1.0f, 2.0f, 3.0f, 7, 5, 0.98765f})[1],
            std::string(12, ' ') + "NUM of FAILURES (BLOCKS)=    7 (   5)   CORR COEFF = .988");
}

TEST(ReportLayouts, MaximumLikelihoodBlock) {
  // CHAR LIFE 1000, BETA 2, OFFSET 50, NPTS 10.
  const float eta = 1000.0f, beta = 2.0f, t0 = 50.0f;
  // The offset is added to both: the mean is 50 + 1000 * gamma(1.5) = 936.23, the mode 50 + 1000 *
  // sqrt(1/2) = 757.11.
  const float mean = estimation::weibullmean(eta, beta, t0);
  const float mode = estimation::weibullmode(eta, beta, t0);
  // One factor gives both limits, by division and multiplication: kb near 1.5 turns BETA 2 into
  // 1.333 and 3.001, ke near 1.314 turns 1000 into 761.0 and 1314.
  const estimation::LikelihoodBounds k = estimation::likelihood_bounds(10, beta);
  Lines lines = write_lines(report::likelihood_heading(), {});
  // The statistics layout gets only two values here, so it ends after MODE and its line of
  // failures and CORR COEFF does not appear.
  for (const Lines& more : {write_lines(report::likelihood_estimates(), {eta, beta, t0}),
                            write_lines(report::statistics(), {mean, mode}),
                            write_lines(report::likelihood_bounds(),
                                        {beta / k.kb, beta * k.kb, eta / k.ke, eta * k.ke})})
    lines.insert(lines.end(), more.begin(), more.end());
  const std::string b12(12, ' ');
  // The blanks at the line ends count: a G field in fixed form leaves four where the exponent
  // would stand.
  EXPECT_EQ(lines, (Lines{"", std::string(11, ' ') + "MAXIMUM LIKELIHOOD ESTIMATES OF WEIBULL CURVE ARE:",
                          b12 + "CHAR LIFE = 1000.0       BETA = 2.0000   OFFSET = 50.000    ",
                          b12 + "MEAN = 936.23       MODE = 757.11    ", b12 + "90% CONFIDENCE BOUNDS:",
                          b12 + " BETA:  1.333  3.001 CHAR LIFE:   761.0       1314.    "}));
}

TEST(ReportLayouts, PlotDataFileRecords) {
  EXPECT_EQ(write_lines(report::plot_header(), {10, 2.0659f, 236.49f, 25.369f}),
            (Lines{" ITEMS =   10  BETA =  2.066  CL =  236.49      DIF =  25.369    ",
                   "         X           PF       LOG(X)      PLOT(Y)"}));
  // The values belong together for the first of 10 points: PF is 0.7 / 10.4, LOG(X) is to base 10,
  // and PLOT(Y) is ln(-ln(1 - PF)).
  EXPECT_EQ(write_lines(report::plot_row(), {63.831f, 0.0673077f, 1.80503f, -2.66384f}),
            (Lines{"        63.8       .0673      1.8050     -2.6638"}));
}

TEST(ReportLayouts, EveryProblemHasAMessageLine) {
  using P = estimation::DataSetProblem;
  // Walks the enumerators by number, so these two must stay the ends of a range without gaps; a
  // problem added after interval_censored needs a new upper limit.
  for (int p = static_cast<int>(P::bad_model_code); p <= static_cast<int>(P::interval_censored); ++p) {
    for (int model : {2, 3}) {
      const std::string_view text = report::problem_message(static_cast<P>(p), model);
      EXPECT_FALSE(text.empty()) << p;
      EXPECT_LE(text.size(), 78u) << text;  // one screen line after the carriage-control blank
      // The cast is needed because islower is undefined for a negative char. Digits and
      // punctuation pass; only small letters fail.
      for (char c : text) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << text;
    }
  }
}

}  // namespace
