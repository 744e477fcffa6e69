// ZOLVA --report: the PDF of a run of the examples as a reader gets it
// through poppler's tools: its text holds every value of the summary table
// as the table writes it (rounded as printed), it has a page for the
// summary and one per data set, its fonts are embedded, and two runs with
// SOURCE_DATE_EPOCH give the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "report.h"
#include "results.h"
#include "viewer_support.h"

namespace {

using namespace zolva_test;


// A value of the table as the summary prints it: whole numbers whole, the
// others to five significant digits.
std::string printed(const std::string& field) {
  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
  if (field.empty() || ec != std::errc() || ptr != field.data() + field.size()) return field;
  char text[64];
  std::snprintf(text, sizeof text, v == std::floor(v) ? "%.0f" : "%.5G", v);
  return text;
}

// The examples through velmora (with --compare) into dir.
void analyse_examples(const TempDir& dir) {
  std::string input;
  for (const char* name : {"bearings_complete.dat", "breakers_grouped.dat", "pumps_censored.dat",
                           "springs_three_parameter.dat"}) {
    input += read_file(fixture("../../../examples") / name);
  }
  dir.write("in.dat", input);
  const auto r = testing_support::run_velmora(dir, {"--csv", "t.csv", "--compare", "in.dat", "r.txt"}, "");
  ASSERT_EQ(r.status, 0) << r.errors;
}

TEST(Report, SummaryValuesPagesFontsAndTheSameBytes) {
  if (run("command -v pdftotext >/dev/null 2>&1 && command -v pdffonts >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs poppler-utils";
  TempDir dir;
  analyse_examples(dir);
  auto r = zolva_test::zolva(dir.work(), "-u DISPLAY SOURCE_DATE_EPOCH=1", "--paper --results t.csv --report a.pdf");
  ASSERT_EQ(r.status, 0) << r.err;
  r = zolva_test::zolva(dir.work(), "-u DISPLAY SOURCE_DATE_EPOCH=1", "--paper --results t.csv --report b.pdf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("a.pdf"), dir.read("b.pdf"));
  const std::string a = (dir / "a.pdf").string();
  EXPECT_NE(output_of("pdfinfo '" + a + "'").find("Pages:           5"), std::string::npos);
  const std::string fonts = output_of("pdffonts '" + a + "'");
  std::istringstream lines(fonts);
  int listed = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("TrueType") == std::string::npos && line.find("Type") == std::string::npos) continue;
    if (line.rfind("name", 0) == 0 || line.rfind("---", 0) == 0) continue;
    ++listed;
    EXPECT_NE(line.find(" yes yes "), std::string::npos) << "not embedded: " << line;
  }
  EXPECT_GE(listed, 1);
  // Every value of the summary as the table writes it, rounded as printed.
  const std::string text = output_of("pdftotext -layout -f 1 -l 1 '" + a + "' -");
  std::size_t pos = 0;
  bool broken = false;
  const std::string table = dir.read("t.csv");
  const auto header = zolva::csv_record(table, pos, broken);
  ASSERT_TRUE(header);
  const auto column = [&](const std::vector<std::string>& record, const std::string& name) {
    for (std::size_t k = 0; k < header->size(); ++k)
      if ((*header)[k] == name) return record[k];
    ADD_FAILURE() << "no column " << name;
    return std::string();
  };
  int rows = 0;
  while (const auto record = zolva::csv_record(table, pos, broken)) {
    ++rows;
    for (const char* name : {"set", "sample_size", "failures", "suspensions", "implied_survivors", "fit_beta", "fit_eta",
                             "b10", "best"}) {
      EXPECT_NE(text.find(printed(column(*record, name))), std::string::npos) << name << " " << column(*record, name);
    }
    EXPECT_NE(text.find(printed(column(*record, "b10_lr_lo")) + " to " + printed(column(*record, "b10_lr_hi"))),
              std::string::npos);
  }
  EXPECT_EQ(rows, 4);
  // The breakers' and the pumps' lives lie beyond their last failure, which
  // only the plot data file knows.
  std::size_t extrapolated = 0;
  for (std::size_t at = text.find("extrapolated"); at != std::string::npos; at = text.find("extrapolated", at + 1)) {
    ++extrapolated;
  }
  EXPECT_EQ(extrapolated, 2u);
  EXPECT_EQ(text.find("2027-"), std::string::npos) << "no date with SOURCE_DATE_EPOCH";
  // Without it, the date of the day on every page's foot.
  r = zolva_test::zolva(dir.work(), "-u DISPLAY -u SOURCE_DATE_EPOCH", "--paper --results t.csv --report c.pdf --page letter");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string c = (dir / "c.pdf").string();
  EXPECT_NE(output_of("pdfinfo -f 2 -l 2 '" + c + "'").find("612 x 792 pts (letter)"), std::string::npos);
  const std::string dated = output_of("pdftotext '" + c + "' -");
  std::size_t feet = 0;
  for (std::size_t at = dated.find("ZOLVA 4.2.0"); at != std::string::npos; at = dated.find("ZOLVA 4.2.0", at + 1)) ++feet;
  EXPECT_EQ(feet, 5u);
}

// The results block gives the pivotal bounds beside the others where the
// table has them (velmora --pivotal), and says nothing of them where not.
TEST(Report, ResultsBlockWithAndWithoutThePivotalColumns) {
  zolva::TableText t;
  t.header = {"set", "status", "confidence", "fit_beta", "fit_eta", "lr_beta_lo", "lr_beta_hi", "lr_eta_lo",
              "lr_eta_hi", "b10", "b10_lr_lo", "b10_lr_hi", "rel_500", "rel_500_lo", "rel_500_hi"};
  t.records = {{"1", "analysed", "0.9", "2.7", "1047", "1.38", "4.54", "741", "1449", "456", "171", "732", "0.87",
                "0.60", "0.98"}};
  const std::vector<std::string> plain = zolva::results_block(t, t.records[0]);
  for (const std::string& line : plain) EXPECT_EQ(line.find("pivotal"), std::string::npos) << line;
  for (const char* c : {"pv_beta_lo", "pv_beta_hi", "pv_eta_lo", "pv_eta_hi", "fit_beta_rba", "b10_pv_lo", "b10_pv_hi",
                        "rel_500_pv_lo", "rel_500_pv_hi"})
    t.header.push_back(c);
  for (const char* v : {"0.95", "3.96", "697", "1652", "2.18", "87.4", "694", "0.52", "0.97"}) t.records[0].push_back(v);
  const std::vector<std::string> lines = zolva::results_block(t, t.records[0]);
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  for (const char* want : {"BETA = 2.7; likelihood-ratio 1.38 to 4.54; pivotal 0.95 to 3.96\n",
                           "CHAR LIFE = 1047; likelihood-ratio 741 to 1449; pivotal 697 to 1652\n",
                           "Median-unbiased BETA = 2.18\n", "; pivotal 87.4 to 694\n", "; pivotal 0.52 to 0.97\n"})
    EXPECT_NE(all.find(want), std::string::npos) << want << " in\n" << all;
  EXPECT_EQ(lines.size(), plain.size() + 1);  // the median-unbiased shape's line
}

TEST(Report, UsageAndMessages) {
  TempDir dir;
  analyse_examples(dir);
  const struct {
    const char* args;
    int status;
    const char* message;
  } cases[] = {
      {"--paper --report x.pdf", 2, "option '--report' needs --paper and --results FILE"},
      {"--results t.csv --report x.pdf", 2, "--results"},
      {"--paper --results t.csv --report x.pdf --page a5", 2, "option '--page' needs a4 or letter, not \"a5\""},
      {"--paper --results t.csv --page letter", 2, "option '--page' needs --report FILE"},
      {"--paper --results t.csv --report x.pdf --export charts", 2, "a mode of its own"},
      {"--paper --results t.csv --report nosuchdir/x.pdf", 1, "cannot write the report \"nosuchdir/x.pdf\""},
  };
  for (const auto& c : cases) {
    const Outcome r = zolva_test::zolva(dir.work(), "-u DISPLAY", c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "x.pdf"));
}

// A report named by a symbolic link goes into the file the link names, the
// link kept; one named by something that is not a file (a FIFO here, a
// device such as /dev/full alike) is written in place, never replaced by a
// file of its own name.
TEST(Report, ALinkIsFollowedAndAFifoIsWrittenInPlace) {
  TempDir dir;
  analyse_examples(dir);
  fs::create_symlink("made.pdf", dir / "link.pdf");
  Outcome r = zolva_test::zolva(dir.work(), "-u DISPLAY SOURCE_DATE_EPOCH=1", "--paper --results t.csv --report link.pdf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.pdf"));
  EXPECT_EQ(dir.read("made.pdf").rfind("%PDF", 0), 0u);

  const fs::path fifo = dir / "fifo.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), {});
  });
  r = zolva_test::zolva(dir.work(), "-u DISPLAY SOURCE_DATE_EPOCH=1", "--paper --results t.csv --report fifo.pdf");
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(received, dir.read("made.pdf"));
}

}  // namespace
