// The results table of velmora --csv FILE: its fields and rows in process,
// its agreement with the report over the golden inputs, and the rules for
// creating, replacing and rolling back the file through the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    "lr_beta_lo,lr_beta_hi,lr_eta_lo,lr_eta_hi,"
    "b1,b1_lo,b1_hi,b1_lr_lo,b1_lr_hi,b10,b10_lo,b10_hi,b10_lr_lo,b10_lr_hi,"
    "fit_offset,fit_note,confidence,fit_se_log_beta,fit_se_log_eta,fit_corr_log,loglik,"
    "set_name,input_file,unit,plotted\r\n";
constexpr std::size_t kColumns = 68;
const velmora::TableOptions kDefaults;

velmora::TableOptions options_of(std::vector<std::string> args) {
  args.insert(args.begin(), {"velmora", "--csv", "t.csv"});
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  const velmora::CommandLine line = velmora::parse_command_line(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(line.action, velmora::CommandLine::Action::run) << line.message;
  return line.table_options;
}

// The B-life and mission groups follow the options: a decimal point in a
// value as written becomes '_'; the Weibayes columns come only with a shape.
TEST(ResultsTable, ColumnsFollowTheOptions) {
  EXPECT_EQ(velmora::table_header(kDefaults), kHeader);
  EXPECT_EQ(velmora::table_columns(kDefaults).size(), kColumns);

  const auto names = velmora::table_columns(
      options_of({"--b-lives", "0.1,50", "--mission", "250.5,1e3", "--weibayes-shape", "2", "--confidence", "0.95"}));
  const std::vector<std::string> tail(names.begin() + 47, names.end());
  const std::vector<std::string> expected = {
      "b0_1",       "b0_1_lo",      "b0_1_hi",      "b0_1_lr_lo",     "b0_1_lr_hi",     "b50",
      "b50_lo",     "b50_hi",       "b50_lr_lo",    "b50_lr_hi",      "fit_offset",     "fit_note",
      "confidence", "fit_se_log_beta", "fit_se_log_eta", "fit_corr_log", "loglik",       "rel_250_5",
      "rel_250_5_lo", "rel_250_5_hi", "rel_1e3",    "rel_1e3_lo",     "rel_1e3_hi",     "weibayes_eta",
      "weibayes_eta_lo", "weibayes_b0_1_lo", "weibayes_b50_lo", "set_name", "input_file", "unit", "plotted"};
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(names[46], "lr_eta_hi");
}

TEST(ResultsTable, FieldsAreQuotedAsRfc4180AndWrittenInUtf8) {
  const struct {
    std::string bytes, field;
  } cases[] = {
      {"PUMP SEALS", "PUMP SEALS"},
      {"", ""},
      {"7 FAILURES, 5 RUNNING", "\"7 FAILURES, 5 RUNNING\""},
      {"THE \"B\" LINE", "\"THE \"\"B\"\" LINE\""},
      {"\"", "\"\"\"\""},
      {"A\rB", "\"A\rB\""},
      {"A\nB", "\"A\nB\""},
      // Valid UTF-8 stays as it is.
      {"L\xc3\xa4ufer 220\xc2\xb0" "C, \xe2\x82\xac", "\"L\xc3\xa4ufer 220\xc2\xb0" "C, \xe2\x82\xac\""},
      // Anything else is Windows-1252: 0xA0-0xFF as Latin-1, 0x80-0x9F its
      // own signs, the undefined bytes U+FFFD.
      {"L\xe4ufer \xb0" "C", "L\xc3\xa4ufer \xc2\xb0" "C"},
      {"\x80\x93\xff", "\xe2\x82\xac\xe2\x80\x9c\xc3\xbf"},  // € “ ÿ
      {"\x81", "\xef\xbf\xbd"},
      {"\xe9, \"x\"", "\"\xc3\xa9, \"\"x\"\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(velmora::csv_field(c.bytes), c.field) << c.bytes;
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

// The fast %.9g (from the shortest digits) against printf on values that
// take each of its ways: nine digits or fewer, rounding up and down at the
// tenth, a carry into a new digit, a tenth digit of 5 (the exact value on
// either side of it, or a true tie: 12345678.5), both forms of %g and their
// edges, and a million random doubles of every exponent.
TEST(ResultsTable, NinedigitNumbersMatchPrintfOnEveryPath) {
  std::vector<double> values = {999999999.5, 9999999995.0, 0.99999999951, 12345678.5, 12345678.25, 1234567895.0,
                                0.0001, 0.00009999999995, 1e-4, 999999999.0, 1e9 - 0.5, 1e9, 4.9e-324, 2.2250738585072014e-308, 2.225073858507201e-308,
                                1.7976931348623157e308, 0.1, 0.3, 1e21, 123456789012345678.0, 5e-5, 0.000123456789,
                                // a tenth digit of 5 that is no exact half, either side, at every scale
                                1234567.855, 0.1234567895, 987654321.5e10, 1.000000005e-19, 1.000000005e35,
                                999999999.6, 9.9999999951e-7};
  for (int e = -30; e <= 30; ++e) {
    const double p = std::pow(10.0, e);
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL), 9.999999995 * p,
                                 1.0000000005 * p, 5.5555555555 * p});
  }
  std::uint64_t state = 88172645463325252ull;
  for (int i = 0; i < 1000000; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;  // xorshift64
    double v = 0.0;
    std::memcpy(&v, &state, sizeof v);
    if (std::isfinite(v)) values.push_back(i % 2 == 0 ? v : std::ldexp(static_cast<double>(state >> 11), -40 - i % 60));
  }
  int wrong = 0;
  for (const double v : values) {
    char expected[40];
    std::snprintf(expected, sizeof expected, "%.9g", v);
    if (velmora::csv_number(v) != expected && ++wrong <= 5) ADD_FAILURE() << expected << " became " << velmora::csv_number(v);
  }
  EXPECT_EQ(wrong, 0);
}

// The level reads back as given: at nine digits 0.9999999999 would be 1,
// which is no level.
TEST(ResultsTable, TheLevelInTheShortestFormThatReadsBack) {
  for (const double v : {0.9, 0.95, 0.9999999999, 0.99999999999999989, 0.5, 1e-7, 0.123456789012}) {
    const std::string text = velmora::csv_exact_number(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
  EXPECT_EQ(velmora::csv_exact_number(0.9), "0.9");
  EXPECT_EQ(velmora::csv_exact_number(0.9999999999), "0.9999999999");
  EXPECT_EQ(velmora::csv_exact_number(std::numeric_limits<double>::quiet_NaN()), "");
  // Through the program: the column holds the level given.
  testing_support::TempDir dir;
  dir.write("in.dat", "5 0 2\r\nLEVEL\r\n 100 200 300 400 500\r\n");
  ASSERT_EQ(testing_support::run_velmora(dir, {"--confidence", "0.9999999999", "--csv", "t.csv", "in.dat", "r.txt"}, "")
                .status,
            0);
  const std::string table = dir.read("t.csv");
  const std::string header = table.substr(0, table.find("\r\n"));
  const auto column = std::count(header.begin(), header.begin() + static_cast<long>(header.find("confidence")), ',');
  std::string row = table.substr(header.size() + 2);
  for (long i = 0; i < column; ++i) row = row.substr(row.find(',') + 1);
  EXPECT_EQ(row.substr(0, row.find(',')), "0.9999999999");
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

// The data set with the initial offset of a six-value header.
velmora::InputDataSet six_value(velmora::InputDataSet set, float offset) {
  set.data.initial_offset = offset;
  return set;
}

// One row of a table with `options`, field by column name.
class Fields {
 public:
  Fields(std::vector<std::string> names, Row values) : names_(std::move(names)), values_(std::move(values)) {
    EXPECT_EQ(values_.size(), names_.size());
  }
  const std::string& operator[](std::string_view name) const {
    static const std::string none;
    const auto at = std::find(names_.begin(), names_.end(), name);
    const auto i = static_cast<std::size_t>(at - names_.begin());
    if (at == names_.end() || i >= values_.size()) {
      ADD_FAILURE() << "no column " << name;
      return none;
    }
    return values_[i];
  }
  double number(std::string_view name) const {
    const std::string& field = (*this)[name];
    EXPECT_FALSE(field.empty()) << name;
    return std::strtod(field.c_str(), nullptr);
  }
  const Row& values() const { return values_; }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  Row values_;
};

Fields fields_of(std::size_t number, const velmora::InputDataSet& set, const velmora::TableOptions& options = kDefaults) {
  const estimation::FitRequest request = velmora::fit_request(options);
  const std::string text = velmora::table_row(number, set, estimation::analyse(set.data, &request), options);
  std::vector<Row> rows = parse_csv(text);
  EXPECT_EQ(rows.size(), 1u) << text;
  return Fields(velmora::table_columns(options), rows.empty() ? Row() : std::move(rows[0]));
}

// A data set that is not analysed has a row of its own: the report's
// columns empty, the item counts where its entries passed their own checks
// (the problems found after the loop over them), and the reason for a
// missing fit; `confidence` on every row.
TEST(ResultsTable, RowsOfDataSetsThatAreNotAnalysed) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    velmora::InputDataSet set;
    Row counts;        // failures, suspensions, failure_blocks, implied_survivors
    const char* note;  // fit_note
  } cases[] = {
      {"model code", data_set("BAD MODEL", 9, 3, {7, 3, 5}), {"", "", "", ""}, "model code not 2 or 3"},
      {"no entries", data_set("NONE", 2, 0, {}), {"", "", "", ""}, "no entries"},
      {"time not finite", data_set("HUGE", 2, 0, {1, inf, 3}), {"", "", "", ""}, "an entry is not usable"},
      {"count not whole", data_set("HALF", 2, 10, {1, 2, 3}, {1, 2.5f, 1}), {"", "", "", ""},
       "an entry is not usable"},
      {"count below one", data_set("NIL", 2, 10, {1, 2, 3}, {1, 0, 1}), {"", "", "", ""}, "an entry is not usable"},
      {"sample size too large", data_set("MANY", 2, 16777217, {1, 2, 3}, {1, 1, 1}), {"3", "0", "3", "16777214"},
       ""},
      {"sample size below the counts", data_set("SHORT", 2, 4, {1, 2, -3}, {2, 1, 2}), {"3", "2", "2", "-1"}, ""},
      {"no failures", data_set("ALL RUNNING", 2, 7, {-1, -2}, {3, 1}), {"0", "4", "0", "3"}, "no failures"},
      {"a failure at 0", data_set("AT ZERO", 2, 0, {0, 100, 200, 300}), {"4", "0", "4", "0"},
       "a failure not above the offset"},
      // -0 is a failure at 0, not a suspension.
      {"a failure at -0", data_set("MINUS ZERO", 2, 0, {-0.0f, 100, 200, 300}), {"4", "0", "4", "0"},
       "a failure not above the offset"},
      {"two failures", data_set("TWO", 3, 0, {1, -2, 3}), {"2", "1", "2", "0"}, ""},
      {"one failure time", data_set("SAME", 2, 0, {5, 5, 5}), {"3", "0", "3", "0"},
       "no failure below the largest time"},
      // A maximum in theory, but its life is beyond the double range: the
      // shape is tiny with a million units running at 1e30.
      {"a life beyond the double range", data_set("FAR", 2, 1000002, {1e-30f, 1e30f}), {"2", "0", "2", "1000000"},
       "no maximum found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Fields f = fields_of(4, c.set);
    ASSERT_EQ(f.values().size(), kColumns);
    const estimation::Outcome outcome = estimation::analyse(c.set.data);
    ASSERT_TRUE(std::holds_alternative<estimation::NotAnalysed>(outcome));
    const auto problem = std::get<estimation::NotAnalysed>(outcome).problem;
    EXPECT_EQ(f["set"], "4");
    EXPECT_EQ(f["status"], velmora::report::problem_message(problem, c.set.data.model));
    EXPECT_EQ(f["model"], std::to_string(c.set.data.model));
    EXPECT_EQ(f["entries"], std::to_string(c.set.data.times.size()));
    EXPECT_EQ(f["sample_size"], std::to_string(c.set.data.n));
    const Row counts = {f["failures"], f["suspensions"], f["failure_blocks"], f["implied_survivors"]};
    EXPECT_EQ(counts, c.counts);
    for (std::size_t i = 10; i < 37; ++i) EXPECT_EQ(f.values()[i], "") << f.names()[i];
    EXPECT_EQ(f["fit_note"], c.note);
    EXPECT_EQ(f["fit_beta"].empty(), *c.note != '\0');
    EXPECT_EQ(f["fit_offset"], *c.note != '\0' ? "" : "0");
    EXPECT_EQ(f["confidence"], "0.9");
  }
}

TEST(ResultsTable, TitleTrimmedQuotedAndInUtf8) {
  const Fields f = fields_of(1, data_set("   PUMP \"A\", BAY 3 \xb0" "C   ", 2, 0, {120, 190, 260, 340, 450}));
  EXPECT_EQ(f["title"], "PUMP \"A\", BAY 3 \xc2\xb0" "C");
  EXPECT_EQ(f["status"], "analysed");
  const std::string text = velmora::table_row(1, data_set("A, B", 2, 0, {120, 190, 260}),
                                              estimation::DataSetAnalysis{estimation::NotAnalysed{}, std::nullopt},
                                              kDefaults);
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

// --- The censored fit in the table, against a reference -----------------
//
// The reference is the likelihood written out in long double, with the
// entries the test builds itself: each time above the offset and, for the
// implied survivors, one suspension at the largest time.

using Real = long double;

struct RefEntry {
  Real x;       // time above the offset
  Real count;
  bool failed;
};

struct RefFit {
  Real beta = 0, eta = 0, loglik = 0;
};

// The maximum: for a shape beta the best eta is (S / r)^(1/beta) with
// S = sum w x^beta, and the score of the profile, r / beta - r S1 / S + sum
// over the failures of w ln x (S1 = sum w x^beta ln x), falls with beta: its
// root by bisection.
RefFit reference_fit(const std::vector<RefEntry>& d) {
  Real r = 0, lf = 0;
  for (const RefEntry& e : d)
    if (e.failed) r += e.count, lf += e.count * std::log(e.x);
  auto sums = [&d](Real beta, Real& s, Real& s1) {
    s = s1 = 0;
    for (const RefEntry& e : d) {
      if (!(e.x > 0)) continue;
      const Real p = e.count * std::pow(e.x, beta);
      s += p;
      s1 += p * std::log(e.x);
    }
  };
  auto score = [&](Real beta) {
    Real s, s1;
    sums(beta, s, s1);
    return r / beta - r * s1 / s + lf;
  };
  Real lo = 1e-3L, hi = 1e3L;
  for (int k = 0; k < 200; ++k) {
    const Real mid = std::sqrt(lo * hi);
    (score(mid) > 0 ? lo : hi) = mid;
  }
  RefFit f;
  f.beta = std::sqrt(lo * hi);
  Real s, s1;
  sums(f.beta, s, s1);
  f.eta = std::pow(s / r, 1 / f.beta);
  for (const RefEntry& e : d) {
    if (!(e.x > 0)) continue;
    if (e.failed) f.loglik += e.count * (std::log(f.beta / f.eta) + (f.beta - 1) * std::log(e.x / f.eta));
    f.loglik -= e.count * std::pow(e.x / f.eta, f.beta);
  }
  return f;
}

// The standard normal quantile by bisection on erfc.
Real normal_quantile(Real p) {
  Real lo = -10, hi = 10;
  for (int k = 0; k < 200; ++k) {
    const Real mid = (lo + hi) / 2;
    (0.5L * std::erfc(-mid / std::sqrt(2.0L)) < p ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

// The quantile at p of chi-square with 4 degrees of freedom, whose
// distribution function is 1 - exp(-x/2) (1 + x/2).
Real chi_square4_quantile(Real p) {
  Real lo = 0, hi = 100;
  for (int k = 0; k < 200; ++k) {
    const Real mid = (lo + hi) / 2;
    (1 - std::exp(-mid / 2) * (1 + mid / 2) < p ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

// The table prints nine digits (a relative rounding of up to 5e-9); the fit
// is well conditioned in these cases.
constexpr double kFitTolerance = 1e-8;
// A figure computed in the test from printed ones: two roundings.
constexpr double kFromPrinted = 2e-8;

void expect_relative(double got, Real want, double tolerance, const char* what) {
  EXPECT_NEAR(got / static_cast<double>(want), 1.0, tolerance) << what << ": " << got << " vs " << static_cast<double>(want);
}

// The fit counts the implied survivors, fits data sets the report does not
// analyse at the header's offset, and leaves out suspensions at or before
// the offset; status keeps the report's verdict.
TEST(ResultsTable, TheFitCountsTheImpliedSurvivorsAndNeedsOnlyAMaximum) {
  const struct {
    const char* what;
    velmora::InputDataSet set;
    const char* status;            // start of the status
    std::vector<RefEntry> entries;  // as the reference takes them
    double beta, eta;              // a published fit of the same data, to its printed digits (0: none)
  } cases[] = {
      // Three failures of 200 units: the 197 still running count at 300.
      {"survivors", data_set("SURVIVORS", 2, 200, {100, 200, 300}, {1, 1, 1}), "analysed",
       {{100, 1, true}, {200, 1, true}, {300, 1, true}, {300, 197, false}}, 2.00, 2439},
      {"one failure below later suspensions", data_set("ONE", 2, 0, {100, -150, -200, -250, -300, -350}),
       "DATA SET HAS FEWER THAN THREE FAILURE TIMES",
       {{100, 1, true}, {150, 1, false}, {200, 1, false}, {250, 1, false}, {300, 1, false}, {350, 1, false}}, 1.110,
       1139.6},
      // Five motors failed at two temperatures' times: too few failure times for the report.
      {"five failures at two times", data_set("MOTORS", 2, 10, {500, 600, -700}, {2, 3, 5}),
       "DATA SET HAS FEWER THAN THREE FAILURE TIMES",
       {{500, 2, true}, {600, 3, true}, {700, 5, false}}, 0, 0},
      // The six-value header's offset: times above it, the suspension at it left out.
      {"header offset", six_value(data_set("OFFSET", 2, 8, {-50, 80, 120, -160}, {1, 1, 1, 2}), 50.0f),
       "DATA SET HAS FEWER THAN THREE FAILURE TIMES",
       {{30, 1, true}, {70, 1, true}, {110, 2, false}, {110, 3, false}}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Fields f = fields_of(1, c.set);
    EXPECT_EQ(f["status"].rfind(c.status, 0), 0u) << f["status"];
    ASSERT_EQ(f["fit_note"], "");
    EXPECT_EQ(f.number("fit_offset"), static_cast<double>(c.set.data.initial_offset));
    const RefFit ref = reference_fit(c.entries);
    expect_relative(f.number("fit_beta"), ref.beta, kFitTolerance, "fit_beta");
    expect_relative(f.number("fit_eta"), ref.eta, kFitTolerance, "fit_eta");
    expect_relative(f.number("loglik"), ref.loglik, kFitTolerance, "loglik");
    if (c.beta > 0) {
      EXPECT_NEAR(f.number("fit_beta"), c.beta, 0.0005 * c.beta);
      EXPECT_NEAR(f.number("fit_eta"), c.eta, 0.00005 * c.eta);
    }
  }
}

// The level reaches every bound: the Fisher bounds are the estimate times
// exp(-+z se) with z the normal quantile of the level itself (1.64485...
// at 0.90, not a rounded 1.6449), and a higher level widens every bound.
TEST(ResultsTable, BoundsAtTheRunsLevel) {
  const velmora::InputDataSet set = data_set("PUMPS", 2, 12, {120, 190, 260, 340, 450, -500}, {1, 1, 1, 1, 1, 7});
  const Fields at90 = fields_of(1, set);
  const Fields at95 = fields_of(1, set, options_of({"--confidence", "0.95"}));
  for (const auto& [f, level] : {std::pair{&at90, 0.90L}, std::pair{&at95, 0.95L}}) {
    SCOPED_TRACE(static_cast<double>(level));
    EXPECT_EQ(f->number("confidence"), static_cast<double>(level));
    const Real z = normal_quantile((1 + level) / 2);
    for (const char* p : {"beta", "eta"}) {
      const std::string name(p);
      const Real centre = f->number("fit_" + name);
      const Real se = f->number("fit_se_log_" + name);
      expect_relative(f->number("fisher_" + name + "_lo"), centre * std::exp(-z * se), kFromPrinted, "lower");
      expect_relative(f->number("fisher_" + name + "_hi"), centre * std::exp(z * se), kFromPrinted, "upper");
    }
  }
  for (const char* name : {"fisher_beta_lo", "fisher_eta_lo", "lr_beta_lo", "lr_eta_lo", "b10_lo", "b10_lr_lo"})
    EXPECT_LT(at95.number(name), at90.number(name)) << name;
  for (const char* name : {"fisher_beta_hi", "fisher_eta_hi", "lr_beta_hi", "lr_eta_hi", "b10_hi", "b10_lr_hi"})
    EXPECT_GT(at95.number(name), at90.number(name)) << name;
  EXPECT_EQ(at95["fit_beta"], at90["fit_beta"]);
}

// B-lives and mission reliabilities of a data set with an offset: the age
// includes the offset, the mission time has it taken off, and a time at or
// below it survives for certain.
velmora::InputDataSet offset_data_set() {
  return data_set("OFFSET", 3, 0, {2500, 2620, 2780, 2900, 3100, 3350, 3600, 4000, 4500, 5200});
}
const char* const kLivesAndMissions[] = {"--b-lives", "0.5,10,63.2", "--mission", "1000,3000"};
constexpr std::pair<const char*, Real> kLives[] = {{"b0_5", 0.005L}, {"b10", 0.10L}, {"b63_2", 0.632L}};

TEST(ResultsTable, BLivesAndMissionsOfADataSetWithAnOffset) {
  const Fields f = fields_of(1, offset_data_set(),
                             options_of(std::vector<std::string>(std::begin(kLivesAndMissions), std::end(kLivesAndMissions))));
  ASSERT_EQ(f["status"], "analysed");
  const double t0 = f.number("offset");
  ASSERT_GT(t0, 1000.0);
  EXPECT_EQ(f.number("fit_offset"), t0);
  const Real beta = f.number("fit_beta"), eta = f.number("fit_eta");
  for (const auto& [name, p] : kLives) {
    SCOPED_TRACE(name);
    const std::string b(name);
    expect_relative(f.number(b), t0 + eta * std::pow(-std::log1p(-p), 1 / beta), kFromPrinted, "age");
    EXPECT_GT(f.number(b + "_lo"), t0);
    EXPECT_LT(f.number(b + "_lo"), f.number(b));
    EXPECT_GT(f.number(b + "_hi"), f.number(b));
  }
  EXPECT_EQ(f["rel_1000"], "1");
  EXPECT_EQ(f["rel_1000_lo"], "");
  EXPECT_EQ(f["rel_1000_hi"], "");
  expect_relative(f.number("rel_3000"), std::exp(-std::pow((3000 - t0) / eta, beta)), kFromPrinted, "rel_3000");
}

TEST(ResultsTable, LikelihoodRatioBoundsOfLivesAndMissions) {
  const Fields f = fields_of(1, offset_data_set(),
                             options_of(std::vector<std::string>(std::begin(kLivesAndMissions), std::end(kLivesAndMissions))));
  const double t0 = f.number("offset");
  for (const auto& [name, p] : kLives) {
    SCOPED_TRACE(name);
    const std::string b(name);
    EXPECT_GT(f.number(b + "_lr_lo"), t0);
    EXPECT_LT(f.number(b + "_lr_lo"), f.number(b));
    EXPECT_GT(f.number(b + "_lr_hi"), f.number(b));
  }
  EXPECT_LT(f.number("rel_3000_lo"), f.number("rel_3000"));
  EXPECT_GT(f.number("rel_3000_hi"), f.number("rel_3000"));
}

// Weibayes with the closed form: T sums (t - t0)^beta over every item, the
// implied survivors included; a zero-failure test worked by hand: 10 units
// to 500 h at shape 2 and level 0.9 show eta at least 500 sqrt(10 / ln 10)
// = 1,042 h.
TEST(ResultsTable, WeibayesForEveryDataSetWhoseEntriesPassedTheirChecks) {
  const velmora::TableOptions options = options_of({"--weibayes-shape", "2", "--b-lives", "10,1"});
  const Real beta = 2, c = 0.9L;
  const struct {
    const char* what;
    velmora::InputDataSet set;
    Real t;  // T
    int r;   // failures
  } cases[] = {
      {"ten units to 500 h", data_set("ZERO", 2, 10, {-500}, {10}), 10 * 500.0L * 500, 0},
      {"eight of them implied", data_set("ZERO", 2, 10, {-500}, {2}), 10 * 500.0L * 500, 0},
      {"one failure", data_set("ONE", 2, 10, {300, -500}, {1, 2}), 300.0L * 300 + 9 * 500.0L * 500, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const Fields f = fields_of(1, k.set, options);
    const Real lo = k.r == 0 ? std::sqrt(k.t / -std::log(1 - c)) : std::sqrt(2 * k.t / chi_square4_quantile(c));
    expect_relative(f.number("weibayes_eta_lo"), lo, kFitTolerance, "weibayes_eta_lo");
    expect_relative(f.number("weibayes_b10_lo"), lo * std::pow(-std::log(0.9L), 1 / beta), kFitTolerance, "weibayes_b10_lo");
    expect_relative(f.number("weibayes_b1_lo"), lo * std::pow(-std::log(0.99L), 1 / beta), kFitTolerance, "weibayes_b1_lo");
    if (k.r == 0) {
      EXPECT_EQ(f["weibayes_eta"], "");
      EXPECT_EQ(f["fit_note"], "no failures");
      EXPECT_EQ(std::round(f.number("weibayes_eta_lo")), 1042.0);
    } else {
      expect_relative(f.number("weibayes_eta"), std::sqrt(k.t / k.r), kFitTolerance, "weibayes_eta");
    }
  }
  // Entries that did not pass their checks give no Weibayes.
  const Fields bad = fields_of(1, data_set("HALF", 2, 10, {1, 2, 3}, {1, 2.5f, 1}), options);
  EXPECT_EQ(bad["weibayes_eta_lo"], "");
}

// --compare adds its columns after all others and leaves every other field
// as it was. Its fits are of the times as read, the implied survivors
// included: the exponential's mean life is the total time on test over the
// failures, and the two-parameter Weibull is the table's fit where that is
// at offset 0.
TEST(ResultsTable, CompareColumnsAfterAllOthersOnTheTimesAsRead) {
  const velmora::TableOptions plain = options_of({"--weibayes-shape", "2", "--mission", "100"});
  const velmora::TableOptions compare = options_of({"--weibayes-shape", "2", "--mission", "100", "--compare"});
  const std::vector<std::string> names = velmora::table_columns(compare);
  std::vector<std::string> head = velmora::table_columns(plain);
  const std::vector<std::string> tail = {
      "w2_beta",  "w2_eta",   "w2_loglik", "w2_aicc",  "w3_beta",  "w3_eta",   "w3_t0",       "w3_loglik",
      "w3_aicc",  "w3_note",  "ln_mu",     "ln_sigma", "ln_loglik", "ln_aicc", "ln_mu_lo",    "ln_mu_hi",
      "ln_sigma_lo", "ln_sigma_hi", "exp_eta", "exp_loglik", "exp_aicc", "exp_eta_lo", "exp_eta_hi",
      "best",     "best_margin", "compare_note"};
  head.insert(head.end() - 4, tail.begin(), tail.end());  // before the identity group
  EXPECT_EQ(names, head);

  const struct {
    const char* what;
    velmora::InputDataSet set;
    double exp_eta;    // 0: entries not usable, so no comparison
    const char* note;  // compare_note
  } cases[] = {
      // 197 units still running at 300: (100 + 200 + 300 + 197 * 300) / 3.
      {"survivors", data_set("SURVIVORS", 2, 200, {100, 200, 300}, {1, 1, 1}), 19900, "weibull3: no maximum"},
      {"not analysed, fitted", data_set("ONE", 2, 0, {100, -150, -200, -250, -300, -350}), 1350, "weibull3: no maximum"},
      // The header's offset 50 is not taken off, and the suspension at it
      // and the 3 implied survivors at 160 count: (50 + 80 + 120 + 5 * 160) / 2.
      {"header offset", six_value(data_set("OFFSET", 2, 8, {-50, 80, 120, -160}, {1, 1, 1, 2}), 50.0f), 525, "?"},
      {"regression offset", data_set("SPRINGS", 3, 0, {2651, 2684, 3067, 3489, 4176, 4398, 4536}),
       (2651.0 + 2684 + 3067 + 3489 + 4176 + 4398 + 4536) / 7, "?"},
      // Without a Weibull fit the models that have a maximum still get one
      // (there was no comparison at all).
      {"no Weibull fit, an exponential one", data_set("SAME", 2, 0, {100, 100, 100}), 100,
       "weibull2, weibull3, lognormal: no maximum"},
      {"entries not checked", data_set("CODE", 4, 0, {100, 200, 300}), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const estimation::FitRequest request = velmora::fit_request(compare);
    const estimation::DataSetAnalysis analysis = estimation::analyse(c.set.data, &request);
    std::string with = velmora::table_row(3, c.set, analysis, compare);
    std::string without = velmora::table_row(3, c.set, analysis, plain);
    without.resize(without.size() - 2);  // CR LF
    for (int i = 0; i < 4; ++i) without.resize(without.rfind(','));  // the identity, after the comparison
    EXPECT_EQ(with.substr(0, without.size() + 1), without + ",");
    const Fields f = fields_of(3, c.set, compare);
    if (c.exp_eta == 0) {
      for (const std::string& name : tail) EXPECT_EQ(f[name], "") << name;
      continue;
    }
    expect_relative(f.number("exp_eta"), c.exp_eta, 1e-8, "exp_eta");
    EXPECT_NE(f["best"], "");
    if (std::string(c.note) != "?") {
      EXPECT_EQ(f["compare_note"], c.note);
    }
    if (f["fit_offset"] == "0") {
      // The fit itself, as printed.
      for (const auto& [w2, fit] : {std::pair{"w2_beta", "fit_beta"}, {"w2_eta", "fit_eta"}, {"w2_loglik", "loglik"}})
        EXPECT_EQ(f[w2], f[fit]) << w2;
    } else if (f["fit_beta"] != "") {
      EXPECT_NE(f["w2_beta"], f["fit_beta"]);
    }
  }
}

// --pivotal's groups come after every other; a row of a complete
// five-unit test has them all, ordered lo < value < hi around the fit, and
// the same design in hours or minutes gives the same pivots scaled; the
// columns are empty without a fit and where too many replicates have no
// maximum.
TEST(ResultsTable, PivotalColumnsAfterAllOthers) {
  const velmora::TableOptions plain = options_of({"--mission", "500", "--compare"});
  const velmora::TableOptions pivotal =
      options_of({"--mission", "500", "--compare", "--pivotal", "--pivotal-samples", "20000"});
  std::vector<std::string> names = velmora::table_columns(plain);
  const std::vector<std::string> tail = {"pv_beta_lo", "pv_beta_hi", "pv_eta_lo",  "pv_eta_hi",
                                         "fit_beta_rba", "b1_pv_lo",  "b1_pv_hi",  "b10_pv_lo",
                                         "b10_pv_hi",  "rel_500_pv_lo", "rel_500_pv_hi"};
  names.insert(names.end(), tail.begin(), tail.end());
  EXPECT_EQ(velmora::table_columns(pivotal), names);

  const velmora::InputDataSet hours = data_set("FIVE", 2, 0, {420, 690, 880, 1130, 1520});
  const Fields f = fields_of(1, hours, pivotal);
  EXPECT_LT(f.number("pv_beta_lo"), f.number("fit_beta_rba"));
  EXPECT_LT(f.number("fit_beta_rba"), f.number("fit_beta"));  // the likelihood's shape is biased upwards
  EXPECT_LT(f.number("fit_beta"), f.number("pv_beta_hi"));
  EXPECT_LT(f.number("pv_eta_lo"), f.number("fit_eta"));
  EXPECT_LT(f.number("fit_eta"), f.number("pv_eta_hi"));
  EXPECT_LT(f.number("b10_pv_lo"), f.number("b10"));
  EXPECT_LT(f.number("b10"), f.number("b10_pv_hi"));
  EXPECT_LT(f.number("rel_500_pv_lo"), f.number("rel_500"));
  EXPECT_LT(f.number("rel_500"), f.number("rel_500_pv_hi"));
  // Small samples: the pivotal bounds are wider than the likelihood ratio's.
  EXPECT_LT(f.number("pv_beta_lo"), f.number("lr_beta_lo"));
  EXPECT_LT(f.number("b10_pv_lo"), f.number("b10_lr_lo"));

  const Fields minutes = fields_of(1, data_set("FIVE", 2, 0, {25200, 41400, 52800, 67800, 91200}), pivotal);
  for (const char* name : {"pv_eta_lo", "pv_eta_hi", "b10_pv_lo", "b1_pv_hi"})
    expect_relative(minutes.number(name), 60.0 * f.number(name), 1e-8, name);
  expect_relative(minutes.number("pv_beta_lo"), f.number("pv_beta_lo"), 1e-8, "pv_beta_lo");

  const struct {
    const char* what;
    velmora::InputDataSet set;
  } empty[] = {
      {"no fit", data_set("SAME", 2, 0, {5, 5, 5})},
      // One failure among nine units suspended soon after: a third of the
      // replicates have no failure.
      {"no maximum in the replicates", data_set("ONE", 2, 10, {100, -150}, {1, 9})},
  };
  for (const auto& c : empty) {
    SCOPED_TRACE(c.what);
    const Fields e = fields_of(2, c.set, pivotal);
    for (const std::string& name : tail) EXPECT_EQ(e[name], "") << name;
  }
  EXPECT_NE(fields_of(2, empty[1].set, pivotal)["fit_beta"], "");

  // Inspection data (a CSV input's intervals) have a fit but no pivotal
  // design; the exact times beside them in the same file keep theirs.
  TempDir dir;
  dir.write("in.csv", "set,lower,upper\r\nA,100,250\r\nA,300,420\r\nA,500,500\r\nA,610,\r\n"
                      "B,420,420\r\nB,690,690\r\nB,880,880\r\nB,1130,1130\r\nB,1520,1520\r\n");
  const auto r = run_velmora(dir, {"--csv", "t.csv", "--pivotal", "--pivotal-samples", "2000", "in.csv", "r.txt"}, "");
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::vector<Row> rows = parse_csv(dir.read("t.csv"));
  ASSERT_EQ(rows.size(), 3u);
  const Fields inspected(rows[0], rows[1]), exact(rows[0], rows[2]);
  EXPECT_NE(inspected["fit_beta"], "");
  for (const char* name : {"pv_beta_lo", "pv_eta_hi", "fit_beta_rba", "b10_pv_lo"}) {
    EXPECT_EQ(inspected[name], "") << name;
    EXPECT_NE(exact[name], "") << name;
  }
}

// W and Wa stand whenever the comparison was made, also when the Weibull is
// not rejected: W from the fitted densities at the points, Wa from the
// number of failure blocks. With three blocks or fewer there is no
// comparison, and both stay empty (a mutant that wrote 0 and 0 there passed).
TEST(ResultsTable, LognormalTestValuesWhereverTheComparisonWasMade) {
  const struct {
    const char* what;
    std::vector<float> times;
    bool compared;
  } cases[] = {
      {"five blocks, not rejected", {120, 190, 260, 340, 450}, true},
      {"four blocks", {120, 190, 260, 340}, true},
      {"three blocks", {120, 190, 260}, false},
      {"three blocks among suspensions", {120, -150, 190, -200, 260}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Fields f = fields_of(1, data_set("PUMPS", 2, 0, c.times));
    ASSERT_EQ(f["status"], "analysed");
    ASSERT_EQ(f["lognormal_rejected"], "0");
    if (!c.compared) {
      EXPECT_EQ(f["lognormal_w"], "");
      EXPECT_EQ(f["lognormal_wa"], "");
      continue;
    }
    const double beta = f.number("rr_beta"), eta = f.number("rr_eta");
    double n = 0, log_product = 0, sum = 0, square_sum = 0;
    for (const float t : c.times) {
      if (t < 0) continue;
      const double x = t, u = x / eta;
      n += 1;
      log_product += std::log(x * beta / eta * std::pow(u, beta - 1) * std::exp(-std::pow(u, beta)));
      sum += std::log10(x);
      square_sum += std::log10(x) * std::log10(x);
    }
    const double deviation = std::sqrt((square_sum - sum * sum / n) / (n - 1));
    const double w = std::exp(-0.5) / std::sqrt(2 * M_PI) / (std::exp(log_product / n) * deviation * std::log(10.0));
    const double wa = std::pow(1.0004, n) * std::pow(n, -0.0624) * 1.245;
    EXPECT_NEAR(f.number("lognormal_w"), w, 1e-4 * w);
    EXPECT_NEAR(f.number("lognormal_wa"), wa, 1e-5 * wa);
    EXPECT_LT(f.number("lognormal_w"), f.number("lognormal_wa"));
  }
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
  const std::vector<std::string> names = velmora::table_columns(kDefaults);
  auto col = [&names](std::string_view name) -> Column {
    const auto at = std::find(names.begin(), names.end(), name);
    EXPECT_NE(at, names.end()) << name;
    return static_cast<Column>(at - names.begin());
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
        EXPECT_EQ(f[col("ml_eta_hi")], "");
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
      // no suspension lies at or before the offset, no implied survivor
      // beyond the last time (the report's likelihood leaves them out) and
      // the report's iteration converged; every bound on its side of the
      // estimate.
      ASSERT_FALSE(f[col("fit_beta")].empty());
      EXPECT_EQ(f[col("fit_offset")], f[col("offset")]);
      EXPECT_EQ(f[col("fit_note")], "");
      // (The report's iteration stops within its tolerance, so a figure next
      // to a rounding boundary may print one unit apart.)
      if (f[col("ml_converged")] == "1" && (v("offset") == 0.0f || i("suspensions") == 0) &&
          i("implied_survivors") == 0) {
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

// The table's options reach the table through the program, in the plain
// loop and with workers alike, and change nothing of the report.
TEST(ResultsTable, OptionsThroughTheProgramInBothLoops) {
  const std::string input = large_data_sets(12) + kGood;
  const std::vector<std::string> options = {"--csv",          "t.csv",      "--confidence", "0.8",
                                            "--b-lives",      "5,0.5",      "--mission",    "300",
                                            "--weibayes-shape", "1.5", "--pivotal", "--pivotal-samples", "2000"};
  std::string tables[2], reports[2];
  for (const int jobs : {1, 3}) {
    TempDir dir;
    dir.write("in.dat", input);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--jobs", std::to_string(jobs), "in.dat", "rep.txt"});
    const auto r = run_velmora(dir, args, "");
    ASSERT_EQ(r.status, 0) << r.errors;
    tables[jobs == 3] = dir.read("t.csv");
    reports[jobs == 3] = dir.read("rep.txt");
  }
  EXPECT_EQ(tables[0], tables[1]);
  EXPECT_EQ(reports[0], reports[1]);
  const std::vector<Row> rows = parse_csv(tables[0]);
  ASSERT_EQ(rows.size(), 14u);
  const velmora::TableOptions parsed = options_of(std::vector<std::string>(options.begin() + 2, options.end()));
  EXPECT_EQ(rows[0], velmora::table_columns(parsed));
  const Fields last(rows[0], rows[13]);
  EXPECT_EQ(last["confidence"], "0.8");
  EXPECT_FALSE(last["b0_5_lo"].empty());
  EXPECT_FALSE(last["rel_300"].empty());
  EXPECT_FALSE(last["weibayes_b5_lo"].empty());
  EXPECT_FALSE(last["b5_pv_lo"].empty());

  TempDir plain;
  plain.write("in.dat", input);
  ASSERT_EQ(run_velmora(plain, {"in.dat", "rep.txt"}, "").status, 0);
  EXPECT_EQ(plain.read("rep.txt"), reports[0]);
}

// --bands: a row per fitted data set and percent of standard paper, whose
// bounds are those of the table's B-life at the same percent (the same
// profile), the same with workers; the table and the report stay as they
// are without it; a data set without a fit has no rows.
TEST(ResultsTable, BandsFileHoldsTheTablesBoundsAtEveryPercent) {
  const std::string input = kGood + "3 0 2\r\nNO FIT\r\n-100 -200 300\r\n" + large_data_sets(3);
  const std::vector<std::string> percents = {"0.1", "0.2", "0.5", "1", "2",  "3",  "5",  "10", "20", "30",
                                             "40",  "50",  "60",  "63.2", "70", "80", "90", "95", "99", "99.9"};
  std::string lives;
  for (const std::string& p : percents) lives += (lives.empty() ? "" : ",") + p;
  std::string bands[2];
  for (const int jobs : {1, 4}) {
    TempDir dir;
    dir.write("in.dat", input);
    auto r = run_velmora(dir, {"--jobs", std::to_string(jobs), "--csv", "t.csv", "--confidence", "0.95", "--bands",
                               "b.csv", "in.dat", "rep.txt"}, "");
    ASSERT_EQ(r.status, 0) << r.errors;
    bands[jobs == 4] = dir.read("b.csv");
    // The same run without --bands: the same table and report.
    r = run_velmora(dir, {"--jobs", std::to_string(jobs), "--csv", "t2.csv", "--confidence", "0.95", "in.dat",
                          "rep2.txt"}, "");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(dir.read("t.csv"), dir.read("t2.csv"));
    EXPECT_EQ(dir.read("rep.txt"), dir.read("rep2.txt"));
    if (jobs != 1) continue;
    // The table's own B-lives at the bands' percents.
    r = run_velmora(dir, {"--csv", "lives.csv", "--confidence", "0.95", "--b-lives", lives, "in.dat", "rep3.txt"}, "");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::vector<Row> table = parse_csv(dir.read("lives.csv"));
    const std::vector<Row> rows = parse_csv(bands[0]);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (Row{"set", "set_name", "percent", "time", "fisher_lo", "fisher_hi", "lr_lo", "lr_hi"}));
    std::size_t at = 1, unfitted = 0;
    for (std::size_t k = 1; k < table.size(); ++k) {
      const Fields t(table[0], table[k]);
      if (!t["fit_note"].empty()) {
        ++unfitted;  // no fit: no rows
        continue;
      }
      for (const std::string& p : percents) {
        ASSERT_LT(at, rows.size());
        const Row& b = rows[at++];
        std::string name = "b" + p;
        std::replace(name.begin(), name.end(), '.', '_');
        EXPECT_EQ(b[0], t["set"]);
        EXPECT_EQ(b[2], p);
        EXPECT_EQ(b[3], t[name]) << name;
        EXPECT_EQ(b[4], t[name + "_lo"]) << name;
        EXPECT_EQ(b[5], t[name + "_hi"]) << name;
        EXPECT_NEAR(std::stod(b[6]), std::stod(t[name + "_lr_lo"]), 1e-7 * std::stod(b[6])) << name;
        EXPECT_NEAR(std::stod(b[7]), std::stod(t[name + "_lr_hi"]), 1e-7 * std::stod(b[7])) << name;
      }
    }
    EXPECT_EQ(at, rows.size());
    EXPECT_EQ(unfitted, 1u) << "the second data set has no fit";
  }
  EXPECT_EQ(bands[0], bands[1]);
  TempDir dir;
  dir.write("in.dat", input);
  const auto r = run_velmora(dir, {"--bands", "b.csv", "in.dat", "rep.txt"}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.errors.find("option '--bands' needs --csv FILE"), std::string::npos) << r.errors;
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
      {"the report, both new", {"--csv", "r.txt", "in.dat", "r.txt"}, false, "is the report file \"r.txt\""},
      {"the report by another path", {"--csv", "./r.txt", "in.dat", "r.txt"}, false, "is the report file"},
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
    // A report name given at the existing-file question that is the table:
    // refused as the input is.
    SCOPED_TRACE(old ? "old table" : "new table");
    TempDir dir;
    dir.write("in.dat", kGood);
    dir.write("old.txt", kOldTable);
    if (old) dir.write("t.csv", kOldTable);
    const auto r = run_velmora(dir, {"--csv", "t.csv", "in.dat", "old.txt", "t.csv"}, "1\n0\n");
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
