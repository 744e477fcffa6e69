// --quiet through the real binary: the same files, standard error and exit
// status as a run with the screen, nothing on standard output, and every
// question the run would ask at the keyboard a usage error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

using testing_support::run_velmora;
using testing_support::TempDir;

// Every golden case's input in one file: data sets of each model, counts,
// suspensions, and data sets that cannot be analysed among good ones.
std::string golden_inputs() {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(GOLDEN_SOURCE_DIR)) {
    const auto input = entry.path() / "input.dat";
    if (!std::filesystem::exists(input)) continue;
    std::ifstream in(input, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    all += bytes.str();
  }
  return all;
}

TEST(Quiet, SameFilesAsWithTheScreenAndNothingOnStandardOutput) {
  const std::string input = golden_inputs() + testing_support::large_data_sets(3);
  for (const char* jobs : {"1", "4"}) {
    TempDir loud;
    TempDir quiet;
    loud.write("in.dat", input);
    quiet.write("in.dat", input);
    const auto with_screen = run_velmora(loud, {"--jobs", jobs, "--csv", "t.csv", "in.dat", "rep.txt"}, "");
    const auto without = run_velmora(quiet, {"--quiet", "--jobs", jobs, "--csv", "t.csv", "in.dat", "rep.txt"}, "");
    EXPECT_EQ(without.status, with_screen.status) << jobs;
    EXPECT_EQ(without.errors, with_screen.errors) << jobs;
    EXPECT_EQ(without.screen, "") << jobs;
    EXPECT_GT(with_screen.screen.size(), 1000u) << jobs;
    for (const char* file : {"rep.txt", "ZOLVA.DAT", "t.csv"}) {
      EXPECT_TRUE(quiet.read(file) == loud.read(file)) << file << " with --jobs " << jobs;
    }
  }
}

// The stops keep their exit statuses and messages without the screen.
TEST(Quiet, MissingInputAndReadErrorAsWithTheScreen) {
  struct Case {
    const char* what;
    const char* input;  // nullptr: no input file
    int status;
  } cases[] = {
      {"no such input file", nullptr, 1},
      {"a read error", "2 0 2\r\nTITLE\r\n7 x\r\n", 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.input != nullptr) dir.write("in.dat", c.input);
    const auto loud = run_velmora(dir, {"in.dat", "rep.txt"}, "");
    std::filesystem::remove(dir / "rep.txt");
    const auto r = run_velmora(dir, {"--quiet", "in.dat", "rep.txt"}, "");
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.screen, "") << c.what;
    EXPECT_EQ(r.errors, loud.errors) << c.what;
  }
}

// A question the run would ask is a usage error, whatever the keyboard
// holds: nothing is written, and nothing this run created is left.
TEST(Quiet, AQuestionIsAUsageError) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"no names", {"--quiet"}, "velmora: option '--quiet' asks no question: give INPUT-FILE and REPORT-FILE"},
      {"no report name", {"--quiet", "in.dat"}, "give INPUT-FILE and REPORT-FILE on the command line"},
      {"an existing report", {"--quiet", "in.dat", "old.txt"},
       "velmora: report file \"old.txt\" exists; with '--quiet' only '--replace' replaces it\n"
       "Try 'velmora --help' for more information.\n"},
      {"an existing report and the names that would answer the question", {"--quiet", "in.dat", "old.txt", "new.txt"},
       "report file \"old.txt\" exists"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.dat", "2 0 2\r\nTITLE\r\n7 3\r\n");
    dir.write("old.txt", "OLD REPORT\r\n");
    const auto r = run_velmora(dir, c.args, "1\nold.txt\n");
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.screen, "") << c.what;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.what << ": " << r.errors;
    EXPECT_EQ(dir.read("old.txt"), "OLD REPORT\r\n") << c.what;
    EXPECT_FALSE(dir.exists("ZOLVA.DAT")) << c.what;
    EXPECT_FALSE(dir.exists("new.txt")) << c.what;
  }
}

TEST(Quiet, ReplaceTakesAnExistingReport) {
  TempDir dir;
  dir.write("in.dat", "2 0 2\r\nTITLE\r\n7 3\r\n");
  dir.write("old.txt", "OLD REPORT\r\n");
  const auto r = run_velmora(dir, {"--quiet", "--replace", "in.dat", "old.txt"}, "");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.screen, "");
  EXPECT_EQ(dir.read("old.txt").find("OLD REPORT"), std::string::npos);
  EXPECT_NE(dir.read("old.txt").find("TITLE"), std::string::npos);
}

}  // namespace
