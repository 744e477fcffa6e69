// Data sets the estimation cannot handle are recognised before it starts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis/estimation/validate.h"
#include "tests/estimation/fixture.h"

namespace estimation {
namespace {

using testing::data_set;
using testing::Entries;

// The checks the analysis makes before the fit, rank pass included.
DataSetProblem check(const Entries& e) {
  // The data set is built once, so the entry checks and the rank pass see the same times, counts
  // and sample size.
  const DataSet d = data_set(e);
  const DataSetProblem problem = check_data_set(d);
  // A problem found in the entries is returned at once, and the rank pass runs only on entries
  // that passed. Position problems can therefore appear only for data sets that are sound in every
  // earlier respect, which the expected values of the table rely on.
  return problem != DataSetProblem::none ? problem : check_positions(rank_pass(d));
}

// Each row goes through both stages of check() and names the one problem that must come back. Rows
// with several faults pin the order of the checks, so reordering them breaks this test even if
// each check still works alone.
TEST(DataSetCheck, RecognisesEveryDataSetTheArithmeticCannotHandle) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    Entries entries;
    DataSetProblem expected;
  };
  // A negative time is a suspension and the sample size may exceed the sum of the counts: 2 + 1 +
  // 1 + 3 = 7 items with N = 12 leave 5 survivors. Equal failure times count once as distinct,
  // even with suspensions between them: 20, -20, 20, -20, 20, 30 has four failures but two
  // distinct times. In the last two rows the median rank 0.7/(N + 0.4) is about 4.2E-8, above half
  // the float spacing below 1 (3.0E-8), so 1 - F stays below 1, while 0.5/N is an exact tie that
  // rounds to 1.
  const Case cases[] = {
      {"plain complete data", {.times = {10, 20, 30}}, DataSetProblem::none},
      {"suspensions, counts and survivors", {.times = {10, -15, 20, 30}, .counts = {2, 1, 1, 3}, .n = 12},
       DataSetProblem::none},
      {"model code 1", {.times = {10, 20, 30}, .model = 1}, DataSetProblem::bad_model_code},
      {"model code 4", {.times = {10, 20, 30}, .model = 4}, DataSetProblem::bad_model_code},
      {"no entries", {.times = {}}, DataSetProblem::no_entries},
      {"a time beyond single precision", {.times = {10, 20, inf}}, DataSetProblem::time_not_finite},
      {"fractional count", {.times = {10, 20, 30}, .counts = {1, 2.5f, 1}, .n = 10}, DataSetProblem::count_not_whole},
      {"zero count", {.times = {10, 20, 30}, .counts = {1, 0, 1}, .n = 10}, DataSetProblem::count_below_one},
      {"negative count", {.times = {10, 20, 30}, .counts = {1, -2, 1}, .n = 10}, DataSetProblem::count_below_one},
      {"sample size above 2^24", {.times = {10, 20, 30}, .counts = {1, 1, 1}, .n = 16777217},
       DataSetProblem::sample_size_too_large},
      {"sample size below the counts", {.times = {10, 20, 30}, .counts = {1, 3, 1}, .n = 4},
       DataSetProblem::sample_size_below_counts},
      {"negative sample size", {.times = {10, 20, 30}, .counts = {1, 1, 1}, .n = -3},
       DataSetProblem::sample_size_below_counts},
      {"every item suspended", {.times = {-10, -20, -30}}, DataSetProblem::no_failures},
      {"failure at time 0 with offset 0", {.times = {0, 20, 30}}, DataSetProblem::failure_not_above_offset},
      {"failure below the initial offset", {.times = {10, 20, 30}, .offset = 15.0f},
       DataSetProblem::failure_not_above_offset},
      {"two failures", {.times = {10, -15, 20}}, DataSetProblem::too_few_failures},
      {"two distinct times for the quadratic search", {.times = {10, 20, -20, 20}}, DataSetProblem::too_few_distinct_times},
      {"two distinct times suffice for a straight line", {.times = {10, 20, 20}, .model = 2}, DataSetProblem::none},
      {"one distinct time for a straight line", {.times = {20, 20, 20}, .model = 2}, DataSetProblem::too_few_distinct_times},
      // With several problems the first check that fails names the data set,
      // and among the entries the first entry with a problem.
      {"a zero count before an infinite time", {.times = {10, 20, inf}, .counts = {1, 0, 1}, .n = 10},
       DataSetProblem::count_below_one},
      {"a fractional count beside a failure at the offset", {.times = {0, 20, 30}, .counts = {1, 1, 2.5f}, .n = 10},
       DataSetProblem::count_not_whole},
      {"counts too many beside a failure at the offset", {.times = {0, 20, 30}, .counts = {1, 3, 1}, .n = 4},
       DataSetProblem::sample_size_below_counts},
      {"two failures, one at the offset", {.times = {0, -15, 20}}, DataSetProblem::failure_not_above_offset},
      {"a failure at -0.0 is at the offset", {.times = {-0.0f, 20, 30}}, DataSetProblem::failure_not_above_offset},
      {"a failure at -0.0 below a negative offset", {.times = {-0.0f, 20, 30}, .offset = -1.0f}, DataSetProblem::none},
      {"two distinct times among suspensions", {.times = {-5, 20, -20, 20, -20, 20, 30, -30}},
       DataSetProblem::too_few_distinct_times},
      {"three distinct times among suspensions", {.times = {-5, 10, -10, 20, -20, 20, 30, -30}},
       DataSetProblem::none},
      // N = 2^24 with mid-point ranks: the first position 0.5/N is half the
      // float spacing below 1, so 1 - F rounds to 1 and ln(ln(1/(1 - F)))
      // would be ln 0.
      {"plotting position rounds to 0",
       {.times = {10, 20, 30}, .counts = {1, 1, 1}, .n = 16777216, .midpoint = true},
       DataSetProblem::position_out_of_range},
      {"the same with median ranks", {.times = {10, 20, 30}, .counts = {1, 1, 1}, .n = 16777216},
       DataSetProblem::none},
  };
  for (const Case& c : cases) {
    // A mismatch does not stop the loop, so one run shows every row that disagrees, each by its
    // description.
    EXPECT_EQ(check(c.entries), c.expected) << c.what;
  }
}

TEST(DataSetCheck, AcceptedDataSetsGiveFiniteResults) {
  // Widely spread times with a small shape, and nearly equal times with a
  // very large one: the checks pass and every regression result is finite.
  const Entries cases[] = {
      {.times = {1e-3f, 5.0f, 2e4f, 3e7f}, .model = 3},
      {.times = {1000.0f, 1000.01f, 1000.02f, 1000.03f}, .model = 2},
  };
  // The second case has steps of 0.01 at 1000, far wider than the float spacing there (about
  // 6E-5), so its four times stay distinct although their logarithms span only about 3E-5.
  for (const Entries& e : cases) {
    // A rejected data set must not reach the fit, so a failure here ends the test.
    ASSERT_EQ(check(e), DataSetProblem::none);
    const auto r = testing::regress(e);
    const float beta = r.fit.shape(), eta = r.fit.char_life(), offset = r.fit.offset;
    // The statistics are computed from the same shape, life and offset as the fit, so a mean or
    // deviation out of range fails here too. A small shape is the risk: Gamma(1 + 2/beta) reaches
    // its cap once the argument passes 34.5, that is for beta below about 0.06.
    EXPECT_EQ(check_regression_results(r.ranks.totals, beta, eta, offset, r.fit.corr,
                                       regression_statistics(eta, beta, offset)),
              DataSetProblem::none)
        << "beta " << beta << " eta " << eta << " offset " << offset;
  }
}

}  // namespace
}  // namespace estimation
