// The likelihood report of a whole data set, in-process, with the bound on
// the secant steps lowered: the failure line goes to the report file and the
// screen, and the shape reported is the best one the cut-off iteration saw.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/estimation/analyse.h"
#include "analysis/input.h"
#include "analysis/results.h"
#include "analysis/run.h"
#include "support.h"

namespace {

using testing_support::TempDir;

const std::string kFailureLine = "  MAXIMUM LIKELIHOOD Routine Failure...Continue\r\n";
const std::string kHeading = "\r\n           MAXIMUM LIKELIHOOD ESTIMATES OF WEIBULL CURVE ARE:\r\n";

struct Written {
  std::string report;
  std::string screen;
};

// Reads, echoes and analyses the one data set of `input` with at most
// `bound` secant steps in the likelihood iteration.
Written analyse(const std::string& input, int bound) {
  TempDir dir;
  dir.write("in.dat", input);
  const std::string work = dir.work().string() + "/";
  const int screen_fd = ::open((work + "screen.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  {
    auto run = std::make_unique<velmora::Run>(screen_fd, velmora::BoxCharset::cp437);
    run->attach_input(::open((work + "in.dat").c_str(), O_RDONLY), "in.dat");
    run->report_file().attach(::open((work + "rep.txt").c_str(), O_WRONLY | O_CREAT, 0644), "rep.txt", /*created=*/true);
    run->plot_file().attach(::open((work + "ZOLVA.DAT").c_str(), O_WRONLY | O_CREAT, 0644), "ZOLVA.DAT", /*created=*/true);
    std::optional<velmora::InputDataSet> set(std::in_place);
    if (!run->input().next(*set)) set.reset();
    EXPECT_TRUE(set);
    if (set) {
      // The driver's steps for one data set, with the bound given.
      velmora::sort_entries(set->data);
      velmora::echo_data_set(*run, *set);
      velmora::write_results(*run, *set, estimation::analyse(set->data, bound));
    }
    run->report_file().close();
    run->plot_file().close();
    run->console().flush();
  }
  ::close(screen_fd);
  return {dir.read("rep.txt"), dir.read("screen.txt")};
}

// The number after `label` in the first line of `report` after `from`.
float value_after(const std::string& report, const std::string& label, std::size_t from) {
  const std::size_t at = report.find(label, from);
  EXPECT_NE(at, std::string::npos) << label;
  return at == std::string::npos ? 0.0f : std::strtof(report.c_str() + at + label.size(), nullptr);
}

TEST(LikelihoodReport, CutOffIterationWritesTheFailureLineBeforeTheHeading) {
  const std::string input = "8 0 2\r\nCOMPLETE DATA\r\n42 67 88 105 121 140 163 198\r\n";
  const Written converged = analyse(input, estimation::kLikelihoodIterations);
  const Written cut = analyse(input, 1);  // needs four steps to converge
  EXPECT_EQ(converged.report.find("Routine Failure"), std::string::npos);
  const std::size_t failure = cut.report.find(kFailureLine + kHeading);
  ASSERT_NE(failure, std::string::npos) << cut.report;
  // Nothing else moves: the report up to the likelihood block is the same.
  EXPECT_EQ(cut.report.substr(0, failure), converged.report.substr(0, converged.report.find(kHeading)));
  // On the screen the carriage-control column is not shown.
  EXPECT_NE(cut.screen.find("\r\n MAXIMUM LIKELIHOOD Routine Failure...Continue\r\n\r\n"
                            "          MAXIMUM LIKELIHOOD ESTIMATES OF WEIBULL CURVE ARE:"),
            std::string::npos);
  EXPECT_EQ(converged.screen.find("Routine Failure"), std::string::npos);
  // One step from the regression shape 2.1707 toward the root 2.6425.
  const float shape = value_after(cut.report, "BETA =", failure);
  EXPECT_GT(shape, 2.1707f);
  EXPECT_LT(shape, 2.6425f);
}

TEST(LikelihoodReport, CutOffIterationReportsTheBestShapeNotTheLast) {
  // Three close failures and a survivor: the regression shape 92.18 lies far
  // above the root (about 20), and the first secant step falls to the 0.01
  // floor, the shape at the bound of one step. The best shape seen is the
  // start, and the life reported is the one that belongs to it.
  const std::vector<float> times = {162.0f, 163.766f, 165.028f, -184.0f};
  const Written cut = analyse("4 0 2\r\nCLOSE FAILURES, ONE SURVIVOR\r\n162 163.766 165.028 -184\r\n", 1);
  const std::size_t failure = cut.report.find(kFailureLine + kHeading);
  ASSERT_NE(failure, std::string::npos) << cut.report;
  const float regression = value_after(cut.report, "BETA =", 0);
  const float shape = value_after(cut.report, "BETA =", failure);
  EXPECT_EQ(regression, 92.1801f);
  EXPECT_EQ(shape, regression);
  long double sum = 0.0L;
  for (const float t : times) sum += std::pow(std::fabs(static_cast<long double>(t)), static_cast<long double>(shape));
  const long double life = std::pow(sum / 3.0L, 1.0L / shape);
  EXPECT_NEAR(value_after(cut.report, "CHAR LIFE =", failure), static_cast<float>(life), 0.01f);
}

}  // namespace
