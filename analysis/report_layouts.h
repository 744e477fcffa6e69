// Layouts of the report blocks of one data set (the echo of the data set,
// regression estimates, checks, maximum-likelihood estimates), of the plot
// data file records and the one-line messages for a data set that cannot be
// analysed. Each layout
// is parsed once, on first use.
#pragma once

#include <array>
#include <string_view>

#include "analysis/estimation/validate.h"
#include "format/layout.h"

namespace velmora::report {

// Echo: the separator before every data set (output stops at the A1 field,
// so one empty line).
inline const format::Layout& echo_separator() {
  static const format::Layout l = format::Layout::parse("1X, A1, /, /");
  return l;
}

// Echo: two empty lines, the title after 10 blanks, one empty line.
inline const format::Layout& echo_title() {
  static const format::Layout l = format::Layout::parse("/, /, 10X, 80A1, /");
  return l;
}

// Echo: entry values and occurrence counts, five to a line after 10 blanks.
inline const format::Layout& echo_listing() {
  static const format::Layout l = format::Layout::parse("10X, 5G13.6");
  return l;
}

inline const format::Layout& echo_occurrences_heading() {
  static const format::Layout l = format::Layout::parse(R"(10X, "--OCCURRENCES--")");
  return l;
}

// Regression estimates: N, CHAR LIFE, BETA and, for model code 3 only,
// OFFSET (the ':' ends the third line when no value is left).
inline const format::Layout& estimates() {
  static const format::Layout l = format::Layout::parse(
      R"~(/, 10X, " ESTIMATES OF WEIBULL CURVE ARE:  TOTAL POINTS =", I6, /, )~"
      R"~(12X, "CHAR LIFE =", G11.5, 3X, "BETA =", F7.4, :, 3X, "OFFSET =", G11.5)~");
  return l;
}

// MEAN, MODE, AVE, then NF, NPTS and the correlation coefficient. With two
// values only (the likelihood's mean and mode) the line ends after MODE.
inline const format::Layout& statistics() {
  static const format::Layout l = format::Layout::parse(
      R"~(12X, "MEAN =", G11.5, 3X, "MODE =", G11.5, :, 3X, "AVE =", G11.5, /, )~"
      R"~(12X, "NUM of FAILURES (BLOCKS)=", I5, " (", I4, ")", 3X, "CORR COEFF =", F5.3)~");
  return l;
}

// Standard deviation and coefficient of variation of the regression fit.
inline const format::Layout& spread() {
  static const format::Layout l =
      format::Layout::parse(R"~(12X, "STANDARD DEV =", G11.5, 5X, "COEFF of VARIATION =", F8.4)~");
  return l;
}

// Half-width of the 90% band on the fitted line.
inline const format::Layout& line_bound() {
  static const format::Layout l = format::Layout::parse(R"~(12X, "90% CONFIDENCE BOUNDS ON WEIBULL LINE =", F5.3)~");
  return l;
}

// Outlier: failure block number, its time above the offset, its time as
// read, its plotting position and the deviation.
inline const format::Layout& outlier() {
  static const format::Layout l = format::Layout::parse(
      R"~(/, 12X, "K-S 90% OUTLINER: No.", I5, /, )~"
      R"~(12X, G11.5, " (", G11.5, ") AT PROB =", F7.5, " K-S =", F5.3)~");
  return l;
}

// Log-normal warning: log mean, log deviation, W and Wa.
inline const format::Layout& lognormal() {
  static const format::Layout l = format::Layout::parse(
      R"~(/, 12X, "WEIBULL IS REJECTED IN FAVOR OF LOG NORMAL (90% CONF)", /, )~"
      R"~(12X, "MEAN =", F7.4, 3X, "STD DEV =", F7.4, 4X, "W vs Wa =", 2F7.4, /)~");
  return l;
}

// Heading of the maximum-likelihood block.
inline const format::Layout& likelihood_heading() {
  static const format::Layout l =
      format::Layout::parse(R"~(/, 11X, "MAXIMUM LIKELIHOOD ESTIMATES OF WEIBULL CURVE ARE:")~");
  return l;
}

// Maximum-likelihood CHAR LIFE, BETA and the regression offset (always).
inline const format::Layout& likelihood_estimates() {
  static const format::Layout l = format::Layout::parse(
      R"~(12X, "CHAR LIFE =", G11.5, 3X, "BETA =", F7.4, :, 3X, "OFFSET =", G11.5)~");
  return l;
}

// 90% bounds: shape lower and upper, characteristic life lower and upper.
inline const format::Layout& likelihood_bounds() {
  static const format::Layout l = format::Layout::parse(
      R"~(12X, "90% CONFIDENCE BOUNDS:", /, 12X, " BETA:", 2F7.3, " CHAR LIFE:", 2G12.4)~");
  return l;
}

// When the likelihood iteration gave up, before the likelihood heading: the
// free-format line (one blank, then the text " MAXIMUM ..."), written as it
// is to the report file; the screen shows the text with its own leading
// blank after the carriage-control column.
inline constexpr std::string_view kLikelihoodFailureRecord = "  MAXIMUM LIKELIHOOD Routine Failure...Continue";

// Plot data file: the title (78 of its 80 characters, no blank column).
inline const format::Layout& plot_title() {
  static const format::Layout l = format::Layout::parse("78A1");
  return l;
}

// Plot data file: the parameter line and, after a record break, the column
// titles, in one write.
inline const format::Layout& plot_header() {
  static const format::Layout l = format::Layout::parse(
      R"~(1X, "ITEMS =", I5, "  BETA =", F7.3, "  CL =", G12.5, "  DIF =", G12.5, /, )~"
      R"~(9X, "X", 11X, "PF", 7X, "LOG(X)", 6X, "PLOT(Y)")~");
  return l;
}

// Plot data file: one point, X = t - t0, PF, LOG(X), PLOT(Y).
inline const format::Layout& plot_row() {
  static const format::Layout l = format::Layout::parse("2X, F10.1, F12.4, F12.4, F12.4");
  return l;
}

// Every layout of this file, for the test that parses them all.
inline std::array<const format::Layout*, 16> all_layouts() {
  return {&echo_separator(),  &echo_title(),         &echo_listing(),       &echo_occurrences_heading(),
          &estimates(),       &statistics(),         &spread(),             &line_bound(),
          &outlier(),         &lognormal(),          &likelihood_heading(), &likelihood_estimates(),
          &likelihood_bounds(), &plot_title(),       &plot_header(),        &plot_row()};
}

// The message for a data set that is not analysed, without the blank that
// opens its free-format line; it goes to the report file and the screen.
inline std::string_view problem_message(estimation::DataSetProblem problem, int model) {
  using P = estimation::DataSetProblem;
  switch (problem) {
    case P::none: break;
    case P::bad_model_code: return "MODEL CODE IS NOT 2 OR 3 - DATA SET NOT ANALYSED";
    case P::no_entries: return "DATA SET HAS NO ENTRIES - NOT ANALYSED";
    case P::time_not_finite: return "DATA SET HAS A TIME TOO LARGE TO ANALYSE - NOT ANALYSED";
    case P::count_not_whole: return "DATA SET HAS AN OCCURRENCE COUNT THAT IS NOT A WHOLE NUMBER - NOT ANALYSED";
    case P::count_below_one: return "DATA SET HAS AN OCCURRENCE COUNT BELOW 1 - NOT ANALYSED";
    case P::sample_size_too_large: return "DECLARED SAMPLE SIZE IS ABOVE 16777216 - DATA SET NOT ANALYSED";
    case P::sample_size_below_counts:
      return "DECLARED SAMPLE SIZE IS BELOW THE SUM OF THE COUNTS - DATA SET NOT ANALYSED";
    case P::no_failures: return "DATA SET HAS NO FAILURES - NOT ANALYSED";
    case P::failure_not_above_offset: return "DATA SET HAS A FAILURE TIME NOT ABOVE THE OFFSET - NOT ANALYSED";
    case P::too_few_failures: return "DATA SET HAS FEWER THAN THREE FAILURE TIMES - NOT ANALYSED";
    case P::too_few_distinct_times:
      return model == 3 ? "DATA SET HAS FEWER THAN THREE DIFFERENT FAILURE TIMES - NOT ANALYSED"
                        : "DATA SET HAS FEWER THAN TWO DIFFERENT FAILURE TIMES - NOT ANALYSED";
    case P::position_out_of_range:
      return "DATA SET GIVES A PLOTTING POSITION AT OR OUTSIDE 0 AND 1 - NOT ANALYSED";
    case P::correlation_undefined:
      return "THREE POINTS TOO SCATTERED FOR A CORRELATION COEFFICIENT - NOT ANALYSED";
    case P::estimates_out_of_range: return "ESTIMATES OF DATA SET ARE OUT OF RANGE - NOT ANALYSED";
    case P::too_many_entries: return "DATA SET HAS MORE THAN 2500 ENTRIES - NOT ANALYSED";
    case P::interval_censored: return "DATA SET IS CENSORED BY INTERVALS - FITTED IN THE RESULTS TABLE ONLY";
  }
  return "";
}

}  // namespace velmora::report
