// --jobs N: the whole numbers from 1 to 1024 and nothing else, for both
// programs; the ends of the range are rows of their own.
#include <gtest/gtest.h>

#include <string>

#include "cli/jobs.h"

namespace cli {
namespace {

TEST(Jobs, AWholeNumberFromOneTo1024) {
  const struct {
    const char* text;
    int jobs;  // 0: refused
  } cases[] = {
      {"1", 1},       // the range's start
      {"1024", 1024}, // its end (a mutant that refused it passed before)
      {"7", 7},
      {"0012", 12},   // leading zeros are digits too
      {"0", 0},
      {"1025", 0},
      {"9999", 0},
      {"10240", 0},   // five digits
      {"", 0},
      {"-3", 0},
      {"+5", 0},
      {" 5", 0},
      {"5 ", 0},
      {"1e3", 0},
      {"x", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int jobs = -1;
    EXPECT_EQ(read_jobs(c.text, jobs), c.jobs != 0);
    EXPECT_EQ(jobs, c.jobs != 0 ? c.jobs : -1);  // untouched when refused
  }
  EXPECT_EQ(kMaxJobs, 1024);
  EXPECT_EQ(jobs_fault("0"), "option '--jobs' needs a whole number from 1 to 1024, not \"0\"");
}

TEST(Jobs, TheDefaultIsWithinTheRange) {
  const int n = available_processors();
  EXPECT_GE(n, 1);
  EXPECT_LE(n, kMaxJobs);
}

}  // namespace
}  // namespace cli
