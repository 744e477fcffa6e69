// The results table of velmora --csv FILE: its fields and rows in process,
// its agreement with the report over the golden inputs, and the rules for
// creating, replacing and rolling back the file through the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "analysis/estimation/analyse.h"
#include "analysis/input.h"
#include "analysis/options.h"
#include "analysis/report_layouts.h"
#include "analysis/results_table.h"
#include "format/layout.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::drain;
using testing_support::large_data_sets;
using testing_support::run_velmora;
using testing_support::TempDir;

using Row = std::vector<std::string>;

// An RFC 4180 reader: every record ends in CR LF, a quoted field may hold
// commas, doubled quotes, CR and LF. A malformed table fails the test.
std::vector<Row> parse_csv(const std::string& text) {
  std::vector<Row> rows;
  Row row;
  std::string field;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) {
          ADD_FAILURE() << "unterminated quoted field";
          return rows;
        }
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        field += text[i];
      }
    } else {
      while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n' && text[i] != '"')
        field += text[i++];
    }
    row.push_back(std::move(field));
    field.clear();
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    if (text.compare(i, 2, "\r\n") != 0) {
      ADD_FAILURE() << "a record does not end in CR LF at byte " << i;
      return rows;
    }
    i += 2;
    rows.push_back(std::move(row));
    row.clear();
  }
  return rows;
}

const std::string kHeader =
    "set,title,status,model,entries,sample_size,failures,suspensions,failure_blocks,implied_survivors,"
    "rr_beta,rr_eta,offset,corr,mean,mode,ave,sd,cv,line_bound,"
    "outlier_block,outlier_time,outlier_time_read,outlier_prob,outlier_ks,"
    "lognormal_rejected,lognormal_w,lognormal_wa,"
    "ml_beta,ml_eta,ml_mean,ml_mode,ml_converged,ml_beta_lo,ml_beta_hi,ml_eta_lo,ml_eta_hi,"
    "fit_beta,fit_eta,fisher_beta_lo,fisher_beta_hi,fisher_eta_lo,fisher_eta_hi,"
    "lr_beta_lo,lr_beta_hi,lr_eta_lo,lr_eta_hi,b1,b1_lo,b1_hi,b10,b10_lo,b10_hi\r\n";
constexpr std::size_t kColumns = 53;

TEST(ResultsTable, HeaderNamesEveryColumnInOrder) {
  EXPECT_EQ(velmora::table_header(), kHeader);
  EXPECT_EQ(velmora::kTableColumns.size(), kColumns);
}

TEST(ResultsTable, FieldsAreQuotedAsRfc4180AndWrittenInUtf8) {
  const struct {
    std::string latin1, field;
  } cases[] = {
      {"PUMP SEALS", "PUMP SEALS"},
      {"", ""},
      {"7 FAILURES, 5 RUNNING", "\"7 FAILURES, 5 RUNNING\""},
      {"THE \"B\" LINE", "\"THE \"\"B\"\" LINE\""},
      {"\"", "\"\"\"\""},
      {"A\rB", "\"A\rB\""},
      {"A\nB", "\"A\nB\""},
      // Latin-1 bytes become their two-byte UTF-8 forms; no quotes for them.
      {"L\xe4ufer \xb0" "C", "L\xc3\xa4ufer \xc2\xb0" "C"},
      {"\x80\xff", "\xc2\x80\xc3\xbf"},
      {"\xe9, \"x\"", "\"\xc3\xa9, \"\"x\"\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(velmora::csv_field(c.latin1), c.field) << c.latin1;
}

TEST(ResultsTable, NumbersAsPercentNineGInTheCLocaleAndNeverNanOrInf) {
  const double values[] = {0.0,   -0.0,     1.0,       -2.5,     5134.12109375, 0.1f,   1e-5,  123456789.0,
                           1e9,   1e30,     3.4e38f,   1.4e-45f, 0.305603504,   -1e-300, 2.0 / 3.0};
  for (const double v : values) {
    char expected[40];
    std::snprintf(expected, sizeof expected, "%.9g", v);
    EXPECT_EQ(velmora::csv_number(v), expected) << expected;
  }
  for (const double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(velmora::csv_number(v), "") << v;
  }
}

velmora::InputDataSet data_set(std::string_view title, std::int32_t model, std::int32_t n, std::vector<float> times,
                               std::vector<float> counts = {}) {
  velmora::InputDataSet set;
  set.title.fill(' ');
  std::copy_n(title.data(), std::min(title.size(), set.title.size()), set.title.data());
  set.data.model = model;
  set.data.n = n == 0 ? static_cast<std::int32_t>(times.size()) : n;  // as the reader: 0 is the entry count
  if (counts.empty()) counts.assign(times.size(), 1.0f);
  set.unit_counts = false;
  set.data.times = std::move(times);
  set.data.counts = std::move(counts);
  velmora::sort_entries(set.data);
  return set;
}

Row row_of(std::size_t number, const velmora::InputDataSet& set) {
  const std::string text = velmora::table_row(number, set, estimation::analyse(set.data));
  const std::vector<Row> rows = parse_csv(text);
  EXPECT_EQ(rows.size(), 1u) << text;
  return rows.empty() ? Row() : rows[0];
}

// A data set that is not analysed has a row of its own: what was known when
// it was rejected, every later field empty.
TEST(ResultsTable, RowsOfDataSetsThatAreNotAnalysed) {
  const struct {
    const char* what;
    velmora::InputDataSet set;
    Row known;  // the fields from `failures` on that hold a value
  } cases[] = {
      {"model code", data_set("BAD MODEL", 9, 3, {7, 3, 5}), {}},
      {"count not whole", data_set("HALF", 2, 10, {1, 2, 3}, {1, 2.5f, 1}), {}},
      {"sample size below the counts", data_set("SHORT", 2, 4, {1, 2, -3}, {2, 1, 2}), {"3", "2", "2", "-1"}},
      {"no failures", data_set("ALL RUNNING", 2, 7, {-1, -2}, {3, 1}), {"0", "4", "0", "3"}},
      {"two failures", data_set("TWO", 3, 0, {1, -2, 3}), {"2", "1", "2", "0"}},
  };
  for (const auto& c : cases) {
    const Row row = row_of(4, c.set);
    ASSERT_EQ(row.size(), kColumns) << c.what;
    const estimation::Outcome outcome = estimation::analyse(c.set.data);
    ASSERT_TRUE(std::holds_alternative<estimation::NotAnalysed>(outcome)) << c.what;
    const auto problem = std::get<estimation::NotAnalysed>(outcome).problem;
    EXPECT_EQ(row[0], "4");
    EXPECT_EQ(row[2], velmora::report::problem_message(problem, c.set.data.model)) << c.what;
    EXPECT_EQ(row[3], std::to_string(c.set.data.model)) << c.what;
    EXPECT_EQ(row[4], std::to_string(c.set.data.times.size())) << c.what;
    EXPECT_EQ(row[5], std::to_string(c.set.data.n)) << c.what;
    for (std::size_t i = 6; i < kColumns; ++i) {
      const std::size_t k = i - 6;
      EXPECT_EQ(row[i], k < c.known.size() ? c.known[k] : "") << c.what << ": " << velmora::kTableColumns[i];
    }
  }
}

TEST(ResultsTable, TitleTrimmedQuotedAndInUtf8) {
  const Row row = row_of(1, data_set("   PUMP \"A\", BAY 3 \xb0" "C   ", 2, 0, {120, 190, 260, 340, 450}));
  ASSERT_EQ(row.size(), kColumns);
  EXPECT_EQ(row[1], "PUMP \"A\", BAY 3 \xc2\xb0" "C");
  EXPECT_EQ(row[2], "analysed");
  const std::string text =
      velmora::table_row(1, data_set("A, B", 2, 0, {120, 190, 260}), estimation::Outcome(estimation::NotAnalysed{}));
  EXPECT_EQ(text.substr(0, 9), "1,\"A, B\",");
}

TEST(ResultsTable, TheOptionTakesTheNextArgumentOrWhatFollowsTheEqualsSign) {
  const struct {
    std::vector<const char*> args;
    std::string table;
    std::vector<std::string> names;
  } cases[] = {
      {{"velmora", "--csv", "t.csv", "in.dat", "rep.txt"}, "t.csv", {"in.dat", "rep.txt"}},
      {{"velmora", "in.dat", "--csv=t.csv", "rep.txt"}, "t.csv", {"in.dat", "rep.txt"}},
      {{"velmora", "--csv", "--help"}, "--help", {}},  // the argument, not an option
      {{"velmora", "--csv=a.csv", "--csv", "b.csv"}, "b.csv", {}},
      {{"velmora", "--", "--csv", "t.csv"}, "", {"--csv", "t.csv"}},
      {{"velmora", "in.dat"}, "", {"in.dat"}},
  };
  for (const auto& c : cases) {
    const velmora::CommandLine line = velmora::parse_command_line(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(line.action, velmora::CommandLine::Action::run) << c.args[1];
    EXPECT_EQ(line.table, c.table) << c.args[1];
    EXPECT_EQ(line.names, c.names) << c.args[1];
  }
  EXPECT_NE(velmora::help_text().find("--csv FILE"), std::string::npos);
}

// --- Through the program ------------------------------------------------

// a followed by b, built by appending.
std::string joined(std::string a, std::string_view b) { return a.append(b); }

float real(const std::string& field) { return std::strtof(field.c_str(), nullptr); }
std::int32_t whole(const std::string& field) { return static_cast<std::int32_t>(std::stol(field)); }

// The records `layout` writes for `values`.
std::vector<std::string> records(const format::Layout& layout, std::initializer_list<format::Value> values) {
  return format::write_lines(layout, values);
}

// Finds `block` as consecutive lines of `report` from `cursor` on and moves
// the cursor past it.
bool find_block(const std::vector<std::string>& report, std::size_t& cursor, const std::vector<std::string>& block) {
  for (std::size_t i = cursor; i + block.size() <= report.size(); ++i) {
    if (std::equal(block.begin(), block.end(), report.begin() + static_cast<std::ptrdiff_t>(i))) {
      cursor = i + block.size();
      return true;
    }
  }
  return false;
}

bool find_line_with(const std::vector<std::string>& report, std::size_t& cursor, const std::string& part) {
  for (std::size_t i = cursor; i < report.size(); ++i) {
    if (report[i].find(part) != std::string::npos) {
      cursor = i + 1;
      return true;
    }
  }
  return false;
}

// Every row agrees with the report as printed: each report line of a data
// set comes back when its table fields are written with the report's own
// layouts (a float written with nine digits reads back exactly). And the
// report, the screen and the plot data file stay those of the saved run.
TEST(ResultsTable, EveryRowAgreesWithTheReportOverTheGoldenInputs) {
  using Column = std::size_t;
  auto col = [](std::string_view name) -> Column {
    const auto at = std::find(velmora::kTableColumns.begin(), velmora::kTableColumns.end(), name);
    return static_cast<Column>(at - velmora::kTableColumns.begin());
  };
  const fs::path golden = fs::path(std::getenv("TEST_SOURCE_DIR")) / "tests" / "golden";
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(golden)) {
    if (!fs::exists(entry.path() / "input.dat")) continue;
    ++cases;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    TempDir dir;
    fs::copy_file(entry.path() / "input.dat", dir / "input.dat");
    const auto run = run_velmora(dir, {"--csv", "table.csv", "input.dat", "report.txt"}, "");
    ASSERT_EQ(run.status, 0) << run.errors;
    auto saved = [&](const char* file) {
      std::ifstream in(entry.path() / file, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(dir.read("report.txt") == saved("report.save"));
    EXPECT_TRUE(dir.read("ZOLVA.DAT") == saved("plot.save"));
    EXPECT_TRUE(run.screen == saved("screen.save"));

    const std::string table = dir.read("table.csv");
    const std::vector<Row> rows = parse_csv(table);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(table.substr(0, kHeader.size()), kHeader);
    const std::vector<std::string> report = testing_support::lines(dir.read("report.txt"));
    std::size_t cursor = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      const Row& f = rows[r];
      SCOPED_TRACE(joined("set ", std::to_string(r)));
      ASSERT_EQ(f.size(), kColumns);
      EXPECT_EQ(f[col("set")], std::to_string(r));
      for (const std::string& field : f) EXPECT_FALSE(testing_support::has_nan_or_inf(field)) << field;
      if (!f[col("title")].empty()) {
        EXPECT_TRUE(find_line_with(report, cursor, f[col("title")])) << f[col("title")];
      }
      if (f[col("status")] != "analysed") {
        EXPECT_TRUE(find_block(report, cursor, {joined(" ", f[col("status")])})) << f[col("status")];
        EXPECT_EQ(f[col("rr_beta")], "");
        EXPECT_EQ(f[col("fit_beta")], "");
        continue;
      }
      auto v = [&](std::string_view column) { return real(f[col(column)]); };
      auto i = [&](std::string_view column) { return whole(f[col(column)]); };
      EXPECT_EQ(i("failures") + i("suspensions") + i("implied_survivors"), i("sample_size"));
      const std::int32_t model = i("model");
      std::vector<format::Value> estimates = {i("sample_size"), v("rr_eta"), v("rr_beta")};
      if (model == 3) estimates.emplace_back(v("offset"));
      std::vector<std::string> block;
      format::Records out;
      format::write(velmora::report::estimates(), estimates, out);
      for (std::size_t k = 0; k < out.size(); ++k) block.emplace_back(out[k]);
      EXPECT_TRUE(find_block(report, cursor, block)) << block.back();
      const auto statistics = records(velmora::report::statistics(),
                                      {v("mean"), v("mode"), v("ave"), i("failures"), i("failure_blocks"), v("corr")});
      EXPECT_TRUE(find_block(report, cursor, statistics)) << statistics.back();
      EXPECT_TRUE(find_block(report, cursor, records(velmora::report::spread(), {v("sd"), v("cv")})));
      EXPECT_TRUE(find_block(report, cursor, records(velmora::report::line_bound(), {v("line_bound")})));
      if (!f[col("outlier_block")].empty()) {
        const auto outlier = records(velmora::report::outlier(), {i("outlier_block"), v("outlier_time"),
                                                                  v("outlier_time_read"), v("outlier_prob"),
                                                                  v("outlier_ks")});
        EXPECT_TRUE(find_block(report, cursor, outlier)) << outlier.back();
      }
      if (f[col("lognormal_rejected")] == "1") {
        const auto w = records(format::Layout::parse("2F7.4"), {v("lognormal_w"), v("lognormal_wa")});
        EXPECT_TRUE(find_line_with(report, cursor, joined("W vs Wa =", w[0]))) << w[0];
      } else {
        EXPECT_EQ(f[col("lognormal_rejected")], "0");
      }
      if (f[col("ml_converged")] == "0") {
        EXPECT_TRUE(find_block(report, cursor, {std::string(velmora::report::kLikelihoodFailureRecord)}));
      } else {
        EXPECT_EQ(f[col("ml_converged")], "1");
      }
      const auto ml = records(velmora::report::likelihood_estimates(), {v("ml_eta"), v("ml_beta"), v("offset")});
      EXPECT_TRUE(find_block(report, cursor, ml)) << ml.back();
      EXPECT_TRUE(find_block(report, cursor, records(velmora::report::statistics(), {v("ml_mean"), v("ml_mode")})));
      const auto bounds = records(velmora::report::likelihood_bounds(),
                                  {v("ml_beta_lo"), v("ml_beta_hi"), v("ml_eta_lo"), v("ml_eta_hi")});
      EXPECT_TRUE(find_block(report, cursor, bounds)) << bounds.back();

      // The censored fit: the report's estimate to its printed digits when
      // no suspension lies at or before the offset and the report's
      // iteration converged; every bound on its side of the estimate.
      ASSERT_FALSE(f[col("fit_beta")].empty());
      // (The report's iteration stops within its tolerance, so a figure next
      // to a rounding boundary may print one unit apart.)
      if (f[col("ml_converged")] == "1" && (v("offset") == 0.0f || i("suspensions") == 0)) {
        EXPECT_NEAR(v("fit_beta"), v("ml_beta"), 1.0e-4f);
        EXPECT_NEAR(v("fit_eta"), v("ml_eta"), 1.0e-4f * v("ml_eta"));
      }
      const double beta = std::strtod(f[col("fit_beta")].c_str(), nullptr);
      const double eta = std::strtod(f[col("fit_eta")].c_str(), nullptr);
      const double b10 = std::strtod(f[col("b10")].c_str(), nullptr);
      for (const auto& [lo, hi, centre] : {std::tuple{"fisher_beta_lo", "fisher_beta_hi", beta},
                                           std::tuple{"lr_beta_lo", "lr_beta_hi", beta},
                                           std::tuple{"fisher_eta_lo", "fisher_eta_hi", eta},
                                           std::tuple{"lr_eta_lo", "lr_eta_hi", eta},
                                           std::tuple{"b10_lo", "b10_hi", b10}}) {
        if (f[col(lo)].empty() || f[col(hi)].empty()) continue;
        EXPECT_LT(std::strtod(f[col(lo)].c_str(), nullptr), centre) << lo;
        EXPECT_GT(std::strtod(f[col(hi)].c_str(), nullptr), centre) << hi;
      }
    }
  }
  EXPECT_GE(cases, 8);
}

const std::string kGood = "5 0 2\r\nPUMPS\r\n120 190 260 340 450\r\n";
const std::string kBad = "3 0 2\r\nCUT\r\n1 x 3\r\n";
const std::string kOldTable = "OLD TABLE\r\nKEEP ME\r\n";

// The table of one good data set, as a run writes it.
std::string table_of_good() {
  TempDir dir;
  dir.write("in.dat", kGood);
  const auto r = run_velmora(dir, {"--csv", "t.csv", "in.dat", "rep.txt"}, "");
  EXPECT_EQ(r.status, 0) << r.errors;
  return dir.read("t.csv");
}

// A run that writes no row leaves an existing table as it was and creates
// none; a run that writes rows replaces an old table whole, and after a
// fatal error the table holds the rows of the data sets completed before it.
TEST(ResultsTable, CreatedOrReplacedOnlyWithItsFirstRow) {
  const std::string good_table = table_of_good();
  ASSERT_EQ(parse_csv(good_table).size(), 2u);
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> args;  // after --csv t.csv
    std::string keyboard;
    int status;
    bool rows;  // the run writes the good data set's row
  } cases[] = {
      {"no data set", "\r\n", {"in.dat", "rep.txt"}, "", 0, false},
      {"quit at the dialogue", kGood, {"in.dat", "old.txt"}, "0\n", 0, false},
      {"no input file", kGood, {"none.dat", "rep.txt"}, "", 1, false},
      {"fatal error in the first data set", kBad, {"in.dat", "rep.txt"}, "", 1, false},
      {"one data set", kGood, {"in.dat", "rep.txt"}, "", 0, true},
      {"fatal error after a data set", kGood + kBad, {"in.dat", "rep.txt"}, "", 1, true},
  };
  for (const auto& c : cases) {
    for (const bool old : {false, true}) {
      SCOPED_TRACE(joined(c.what, old ? ", old table" : ", no table"));
      TempDir dir;
      dir.write("in.dat", c.input);
      dir.write("old.txt", "OLD REPORT\r\n");
      if (old) dir.write("t.csv", kOldTable + std::string(5000, 'x'));
      std::vector<std::string> args = {"--csv", "t.csv"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const auto r = run_velmora(dir, args, c.keyboard);
      EXPECT_EQ(r.status, c.status) << r.errors;
      if (c.rows) {
        EXPECT_EQ(dir.read("t.csv"), good_table);
      } else if (old) {
        EXPECT_EQ(dir.read("t.csv"), kOldTable + std::string(5000, 'x'));
      } else {
        EXPECT_FALSE(dir.exists("t.csv"));
      }
    }
  }
}

TEST(ResultsTable, TheInputOrThePlotDataFileIsAUsageError) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool plot_exists;
    const char* message;
  } cases[] = {
      {"the input", {"--csv", "in.dat", "in.dat", "rep.txt"}, false, "is the input file \"in.dat\""},
      {"the input by another path", {"in.dat", "--csv=./in.dat", "rep.txt"}, false, "is the input file"},
      {"the plot data file", {"--csv", "ZOLVA.DAT", "in.dat", "rep.txt"}, true, "is the plot data file ZOLVA.DAT"},
      {"the plot data file to come", {"--csv", "./ZOLVA.DAT", "in.dat", "rep.txt"}, false, "is the plot data file"},
      {"no file name", {"in.dat", "rep.txt", "--csv"}, false, "option '--csv' requires an argument"},
      {"an empty file name", {"--csv=", "in.dat", "rep.txt"}, false, "option '--csv' needs a file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("in.dat", kGood);
    if (c.plot_exists) dir.write("ZOLVA.DAT", kOldTable);
    const auto r = run_velmora(dir, c.args, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.screen, "");
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("Try 'velmora --help'"), std::string::npos) << r.errors;
    EXPECT_EQ(dir.read("in.dat"), kGood);
    EXPECT_FALSE(dir.exists("rep.txt"));
    EXPECT_EQ(dir.exists("ZOLVA.DAT"), c.plot_exists);
    if (c.plot_exists) {
      EXPECT_EQ(dir.read("ZOLVA.DAT"), kOldTable);
    }
  }
}

TEST(ResultsTable, FilesTheRunUsesAreNotReplaced) {
  for (const bool old : {false, true}) {
    // A report name that is the table: refused as the input is.
    SCOPED_TRACE(old ? "old table" : "new table");
    TempDir dir;
    dir.write("in.dat", kGood);
    if (old) dir.write("t.csv", kOldTable);
    const auto r = run_velmora(dir, {"--csv", "t.csv", "in.dat", "t.csv", "t.csv"}, "1\n0\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.screen.find("\r\n FILE IS IN USE BY THIS RUN"), std::string::npos);
    EXPECT_EQ(dir.exists("t.csv"), old);
    if (old) {
      EXPECT_EQ(dir.read("t.csv"), kOldTable);
    }
  }
  {
    // An input name typed at the prompt that is the table.
    TempDir dir;
    dir.write("t.csv", kGood);
    const auto r = run_velmora(dir, {"--csv", "t.csv"}, "t.csv\nrep.txt\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("the results table is the input data file"), std::string::npos) << r.errors;
    EXPECT_EQ(dir.read("t.csv"), kGood);
  }
}

TEST(ResultsTable, AFailedWriteIsFatal) {
  TempDir dir;
  dir.write("in.dat", kGood);
  const auto r = run_velmora(dir, {"--csv", "/dev/full", "in.dat", "rep.txt"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("in a write statement on file \"/dev/full\""), std::string::npos) << r.errors;
  EXPECT_EQ(r.screen.find("Stop - Program terminated."), std::string::npos);
}

// Interrupted while the seventh data set's plot block waits on a FIFO that
// nobody reads: the table ends with the sixth data set's row.
TEST(ResultsTable, InterruptionKeepsTheRowsOfTheCompletedDataSets) {
  TempDir reference;
  reference.write("in.dat", large_data_sets(6));
  ASSERT_EQ(run_velmora(reference, {"--csv", "t.csv", "in.dat", "rep.txt"}, "").status, 0);
  const std::string table6 = reference.read("t.csv");
  ASSERT_EQ(parse_csv(table6).size(), 7u);

  TempDir dir;
  dir.write("in.dat", large_data_sets(10));
  const std::string fifo_path = (dir.work() / "ZOLVA.DAT").string();
  ASSERT_EQ(::mkfifo(fifo_path.c_str(), 0644), 0);
  const int fifo = ::open(fifo_path.c_str(), O_RDONLY | O_NONBLOCK);
  const int keyboard = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fifo, 0);
  const int pid = testing_support::start_velmora(dir, {"--csv", "t.csv", "in.dat", "rep.txt"}, keyboard);
  ::close(keyboard);
  std::string plot;
  const bool reached = drain(fifo, plot, 600000);
  ::kill(pid, SIGINT);
  drain(fifo, plot, 0);
  ::close(fifo);
  const auto r = testing_support::finish_velmora(dir, pid);
  ASSERT_TRUE(reached);
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_EQ(dir.read("t.csv"), table6);
}

}  // namespace
