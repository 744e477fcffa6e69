// The CSV form of the input data file: its reader in-process (cells, rows,
// data sets and every fault with its line and column), and through the
// real binary the promise that a data set of exact failures and
// suspensions gives byte for byte the outputs of the same data set in the
// seed form (the files written by --write-csv).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "analysis/csv_input.h"
#include "analysis/errors.h"
#include "bench/generate.h"
#include "format/csv.h"
#include "format/free_reader.h"
#include "support.h"

namespace {

using testing_support::run_velmora;
using testing_support::TempDir;

// The data sets of CSV `text`, read in-process as a file named in.csv.
std::vector<velmora::InputDataSet> read_csv(const std::string& text) {
  const auto separator = velmora::csv_separator(text.substr(0, text.find_first_of("\r\n")));
  velmora::CsvDataSets sets(format::CsvReader(text, separator.value_or(',')), separator.value_or(','), "in.csv");
  std::vector<velmora::InputDataSet> all;
  for (velmora::InputDataSet set; sets.next(set);) all.push_back(set);
  return all;
}

// The message of the fatal error that reading `text` ends with.
std::string fault_of(const std::string& text) {
  try {
    read_csv(text);
  } catch (const velmora::FatalError& error) {
    return velmora::describe(error);
  }
  return "(no error)";
}

std::string title_line(const velmora::InputDataSet& set) { return std::string(set.title.data(), set.title.size()); }

TEST(CsvReader, CellsAsASpreadsheetWritesThem) {
  // Byte-order mark, CR LF, quoted cells with separators, quotes and a line
  // end, an empty last line, a lone CR ending a line.
  format::CsvReader reader("\xEF\xBB\xBF" "a,\"b,c\",\"say \"\"hi\"\"\"\r\n\"two\nlines\",,x\rlast\r\n\r\n", ',');
  std::vector<std::string> cells;
  ASSERT_EQ(reader.next(cells), format::CsvReader::Status::record);
  EXPECT_EQ(cells, (std::vector<std::string>{"a", "b,c", "say \"hi\""}));
  ASSERT_EQ(reader.next(cells), format::CsvReader::Status::record);
  EXPECT_EQ(cells, (std::vector<std::string>{"two\nlines", "", "x"}));
  EXPECT_EQ(reader.line(), 2);
  ASSERT_EQ(reader.next(cells), format::CsvReader::Status::record);
  EXPECT_EQ(cells, (std::vector<std::string>{"last"}));
  EXPECT_EQ(reader.line(), 4);
  ASSERT_EQ(reader.next(cells), format::CsvReader::Status::record);  // the empty last line
  EXPECT_EQ(cells, (std::vector<std::string>{""}));
  EXPECT_EQ(reader.next(cells), format::CsvReader::Status::end);

  format::CsvReader open_quote("a,\"b\r\n", ',');
  EXPECT_EQ(open_quote.next(cells), format::CsvReader::Status::unterminated_quote);
}

TEST(CsvInput, TheFormIsTheHeaders) {
  EXPECT_EQ(velmora::csv_separator("set,time,state,count"), ',');
  EXPECT_EQ(velmora::csv_separator("Lower;Upper;Count"), ';');
  EXPECT_EQ(velmora::csv_separator(" TIME , State"), ',');
  EXPECT_EQ(velmora::csv_separator("\"time\",state"), ',');
  EXPECT_EQ(velmora::csv_separator("set;time;state;note,with comma"), ';');
  EXPECT_EQ(velmora::csv_separator("5 5 2"), std::nullopt);
  EXPECT_EQ(velmora::csv_separator("timer,state"), std::nullopt);
  // A seed-form header after a word, as files of earlier versions have it.
  EXPECT_EQ(velmora::csv_separator("TIME,5,0,2,1.5,0,0"), std::nullopt);
  EXPECT_EQ(velmora::csv_separator("lower;5;0;2"), std::nullopt);
  EXPECT_EQ(velmora::csv_separator(""), std::nullopt);
}

TEST(CsvInput, RowsBecomeTheSeedFormsDataSet) {
  const auto sets = read_csv(
      "Set,STATE,Time,count,title\r\n"
      "a,F,100,,\r\n"
      "a,suspended,0.1,1,Pumps\r\n"
      "a,1,86400001,1,later title\r\n"
      "b,s,5,3,\r\n"
      "b,Failed,7,2,\r\n");
  ASSERT_EQ(sets.size(), 2u);
  const velmora::InputDataSet& a = sets[0];
  EXPECT_EQ(a.set_name, "a");
  EXPECT_EQ(title_line(a), " Pumps" + std::string(74, ' '));  // the first title given, after the blank
  EXPECT_EQ(a.data.times, (std::vector<float>{100.0f, -0.1f, 86400001.0f}));  // 0.1 and 86400001 as the seed reads them
  EXPECT_EQ(a.data.exact_times, (std::vector<double>{100.0, -0.1, 86400001.0}));  // the table's, as written
  EXPECT_TRUE(a.unit_counts);
  EXPECT_EQ(a.data.n, 3);
  EXPECT_EQ(a.data.model, 2);
  EXPECT_FALSE(a.data.midpoint);
  const velmora::InputDataSet& b = sets[1];
  EXPECT_EQ(title_line(b), " b" + std::string(78, ' '));  // no title: the name
  EXPECT_EQ(b.data.times, (std::vector<float>{-5.0f, 7.0f}));
  EXPECT_EQ(b.data.counts, (std::vector<float>{3.0f, 2.0f}));
  EXPECT_FALSE(b.unit_counts);
  EXPECT_EQ(b.data.n, 5);  // the counts' sum
}

// The seed form's reader keeps the times as written too, and the sort
// carries them with their entries.
TEST(CsvInput, BothFormsKeepTheTimesAsWritten) {
  format::FreeReader in("4 0 2\n TITLE\n86400009 -86400001 2*+1.5\n");
  velmora::InputDataSet set;
  velmora::HeaderValues held;
  ASSERT_TRUE(velmora::read_data_set(in, std::string("in.dat"), set, held));
  EXPECT_EQ(set.data.exact_times, (std::vector<double>{86400009.0, -86400001.0, 1.5, 1.5}));
  velmora::sort_entries(set.data);
  // Sorted on the floats: -86400000 before 86400008.
  EXPECT_EQ(set.data.times, (std::vector<float>{1.5f, 1.5f, -86400000.0f, 86400008.0f}));
  EXPECT_EQ(set.data.exact_times, (std::vector<double>{1.5, 1.5, -86400001.0, 86400009.0}));
}

TEST(CsvInput, SetValuesDecimalCommasAndBounds) {
  const auto sets = read_csv(
      "time;state;model;n;offset;negative_offset;lower;upper\n"
      "12,5;F;-3;40;1,5e2;1;;\n"
      ";;;;;;20;20\n"    // lower = upper: a failure at 20
      ";;;;;;30;\n"      // no upper: running at 30
      ";;;;;;0;0\n");    // 0 and 0: a failure at 0
  ASSERT_EQ(sets.size(), 1u);
  const estimation::DataSet& d = sets[0].data;
  EXPECT_EQ(d.times, (std::vector<float>{12.5f, 20.0f, -30.0f, 0.0f}));
  EXPECT_EQ(d.model, 3);
  EXPECT_TRUE(d.midpoint);
  EXPECT_EQ(d.n, 40);
  EXPECT_FALSE(sets[0].unit_counts);
  EXPECT_EQ(d.initial_offset, 150.0f);
  EXPECT_TRUE(d.allow_negative_offset);
  EXPECT_TRUE(sets[0].intervals.empty());

  const auto inspected = read_csv("lower,upper,count\n0,100,2\n100,200,1\n200,,5\n");
  ASSERT_EQ(inspected.size(), 1u);
  ASSERT_EQ(inspected[0].intervals.size(), 3u);
  EXPECT_TRUE(inspected[0].data.times.empty());
  EXPECT_EQ(inspected[0].intervals[0].upper, 100.0);
  EXPECT_EQ(inspected[0].intervals[0].count, 2.0);
  EXPECT_EQ(inspected[0].intervals[2].upper, std::numeric_limits<double>::infinity());
}

TEST(CsvInput, LongTitlesAreCutAtACharacter) {
  // 300 bytes of two-byte characters: the title line holds 39 of them and
  // ends in a blank; the plot data file's 78 bytes hold 38.
  std::string title;
  for (int i = 0; i < 150; ++i) title += "\xC3\xA9";
  const auto sets = read_csv("title,time,state\n" + title + ",5,F\n");
  ASSERT_EQ(sets.size(), 1u);
  std::string expected(80, ' ');
  expected.replace(1, 78, title, 0, 78);
  EXPECT_EQ(title_line(sets[0]), expected);
  EXPECT_EQ(sets[0].plot_title_bytes, 77u);
  EXPECT_EQ(sets[0].full_title, title);  // the table's
}

TEST(CsvInput, FaultsNameTheLineAndColumn) {
  const std::string kPrefix = "velmora: run-time error 2002 in a read statement on file \"in.csv\": ";
  struct Case {
    const char* text;
    const char* message;  // after the prefix
  };
  const Case kCases[] = {
      {"time,state\n5,F\n12.5h,F\n", "line 3, column \"time\": \"12.5h\" is not a number"},
      {"time,state\n5,X\n", "line 2, column \"state\": \"X\" is not a state (F or S, failed or suspended, 1 or 0)"},
      {"time,state,tme\n", "line 1, column \"tme\": no such column; the columns are set, title, time, state, lower, "
                           "upper, count, model, n, offset, negative_offset"},
      {"time,state,TIME\n", "line 1, column \"time\": the column is named twice"},
      {"time,count\n", "line 1: a column \"time\" needs a column \"state\" beside it, and \"state\" one \"time\""},
      {"lower,upper\n5,3\n", "line 2, column \"upper\": \"3\" is below lower \"5\""},
      {"time,state\n5,F,1\n", "line 2: 3 cells where the header has 2"},
      {"time,state,count\n12,5,F,1\n",
       "line 2: 4 cells where the header has 3 (a decimal comma? A file whose numbers have decimal commas "
       "separates its cells by semicolons, its header too)"},
      {"time,state\n0,S\n", "line 2, column \"time\": a suspension at time 0 (a unit that never ran is no entry)"},
      {"time,state\n-5,F\n", "line 2, column \"time\": \"-5\" is below 0 (a unit still running has its age and state S)"},
      {"time,state\n1e39,F\n", "line 2, column \"time\": \"1e39\" is beyond the largest time, about 3.4E38"},
      {"time,state,lower,upper\n5,F,5,5\n",
       "line 2: the row fills both \"time\"/\"state\" and \"lower\"/\"upper\"; one pair is its entry"},
      {"time,state,count\n,,3\n", "line 2: the row has no entry: fill \"time\" and \"state\", or \"lower\" and \"upper\""},
      {"set,time,state\na,1,F\nb,2,F\n\na,3,F\n",
       "line 5, column \"set\": the data set \"a\" comes back after another (its rows end on line 2); a data set's "
       "rows stand together"},
      {"time,state,model\n5,F,2\n6,F,3\n",
       "line 3, column \"model\": \"3\" differs from the data set's first row; it is a value of the whole set"},
      {"time,state,count\n5,F,two\n", "line 2, column \"count\": \"two\" is not a number"},
      {"time,state,n\n5,F,4.5\n", "line 2, column \"n\": \"4.5\" is not a whole number"},
  };
  for (const Case& c : kCases) EXPECT_EQ(fault_of(c.text), kPrefix + c.message) << c.text;
  EXPECT_EQ(fault_of("time,state\n5,\"F\n"),
            "velmora: run-time error 2001 in a read statement on file \"in.csv\": line 2: the file ends inside the "
            "quoted cell begun on this line");
}

// --- Both forms through the binary -------------------------------------

// The table's rows with the named columns left out.
std::string table_without(const std::string& table, const std::vector<std::string>& dropped) {
  format::CsvReader reader(table, ',');
  std::vector<std::string> header, cells;
  if (reader.next(header) != format::CsvReader::Status::record) return table;
  std::vector<bool> keep(header.size(), true);
  for (std::size_t i = 0; i < header.size(); ++i)
    for (const std::string& d : dropped) keep[i] = keep[i] && header[i] != d;
  std::string out;
  for (cells = header; !cells.empty(); reader.next(cells)) {
    for (std::size_t i = 0; i < cells.size(); ++i)
      if (i < keep.size() && keep[i]) out += cells[i] + '\x1f';
    out += '\n';
    cells.clear();
  }
  return out;
}

struct Outputs {
  int status = -1;
  std::string report, screen, plot, table, errors;
};

Outputs analyse(const std::string& input, const std::vector<std::string>& options = {}) {
  TempDir dir;
  dir.write("in", input);
  std::vector<std::string> args = {"--csv", "table.csv"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"in", "report"});
  const auto outcome = run_velmora(dir, args, "");
  Outputs out{outcome.status, dir.read("report"), outcome.screen, dir.read("ZOLVA.DAT"),
              dir.exists("table.csv") ? dir.read("table.csv") : "", outcome.errors};
  return out;
}

std::string converted(const std::string& seed) {
  TempDir dir;
  dir.write("in.dat", seed);
  const auto outcome = run_velmora(dir, {"--write-csv", "out.csv", "in.dat"}, "");
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  return dir.exists("out.csv") ? dir.read("out.csv") : "";
}

void expect_same_outputs(const std::string& seed, const std::string& name,
                         const std::vector<std::string>& options = {}) {
  const std::string csv = converted(seed);
  const Outputs a = analyse(seed, options);
  const Outputs b = analyse(csv, options);
  EXPECT_EQ(a.status, 0) << name << a.errors;
  EXPECT_EQ(b.status, 0) << name << b.errors;
  EXPECT_TRUE(a.report == b.report) << name << ": report";
  EXPECT_TRUE(a.screen == b.screen) << name << ": screen";
  EXPECT_TRUE(a.plot == b.plot) << name << ": plot data file";
  const std::vector<std::string> identity = {"set_name", "input_file"};
  EXPECT_TRUE(table_without(a.table, identity) == table_without(b.table, identity)) << name << ": table";
}

TEST(CsvInput, EveryExampleGivesTheSameOutputsInBothForms) {
  for (const char* example : {"bearings_complete", "breakers_grouped", "pumps_censored", "springs_three_parameter"}) {
    TempDir dir;
    const auto source = std::filesystem::path(std::getenv("TEST_SOURCE_DIR")) / "examples" / (std::string(example) + ".dat");
    std::ifstream in(source, std::ios::binary);
    const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(seed.empty()) << source;
    expect_same_outputs(seed, example, {"--compare", "--mission", "100", "--weibayes-shape", "2"});
  }
}

// The value of a table's column of the last row.
double table_number(const std::string& table, const std::string& column) {
  format::CsvReader reader(table, ',');
  std::vector<std::string> header, cells, row;
  reader.next(header);
  while (reader.next(cells) == format::CsvReader::Status::record) row = cells;
  for (std::size_t i = 0; i < header.size() && i < row.size(); ++i)
    if (header[i] == column) return std::stod(row[i]);
  return 0.0;
}

// Five failures a second apart at a day's seconds: in single precision
// they are one time. The table fits the digits as written, in both forms.
// R 4.2: coef <- survreg(Surv(t) ~ 1, dist = "weibull",
//                        data = data.frame(t = 86400001 + 2 * (0:4)))
//        1 / coef$scale = 34105627.6, exp(coef$coefficients) = 86400006.4
TEST(CsvInput, TheTableFitsTheTimesAsWritten) {
  const std::string seed = "5 0 2\r\n CLUSTER\r\n86400001 86400003 86400005 86400007 86400009\r\n";
  for (const std::string& input : {seed, converted(seed)}) {
    const Outputs out = analyse(input);
    EXPECT_NEAR(table_number(out.table, "fit_beta") / 34105627.6, 1.0, 1e-8);
    EXPECT_NEAR(table_number(out.table, "fit_eta") / 86400006.4, 1.0, 1e-9);
  }
}

// A data set of inspections: the report has its title and the line that
// the table fits it; ZOLVA.DAT the fit's BETA with the nonparametric
// estimate's points; the table the fit, plotted. One of more entries than
// the report holds is fitted in the table alone, without a block.
TEST(CsvInput, WhatTheReportCannotTakeTheTableFits) {
  const Outputs inspected = analyse(
      "set,title,lower,upper,count\r\nvalves,VALVES,0,500,3\r\nvalves,,500,1000,5\r\nvalves,,1000,1500,4\r\n"
      "valves,,1500,2000,2\r\nvalves,,2000,,6\r\n");
  EXPECT_EQ(inspected.status, 0) << inspected.errors;
  EXPECT_NE(inspected.report.find(" VALVES"), std::string::npos);
  EXPECT_NE(inspected.report.find(" DATA SET IS CENSORED BY INTERVALS - FITTED IN THE RESULTS TABLE ONLY\r\n"),
            std::string::npos);
  EXPECT_NE(inspected.plot.find("ITEMS =    4  BETA =  1.376"), std::string::npos) << inspected.plot;
  EXPECT_NE(inspected.plot.find("       500.0       .1500"), std::string::npos) << inspected.plot;
  EXPECT_EQ(table_number(inspected.table, "plotted"), 1.0);
  EXPECT_NEAR(table_number(inspected.table, "fit_beta"), 1.37602336, 1e-8);
  EXPECT_EQ(table_number(inspected.table, "failures"), 14.0);
  EXPECT_EQ(table_number(inspected.table, "suspensions"), 6.0);

  std::string many = "time,state\r\n";
  for (int i = 1; i <= 3000; ++i) many += std::to_string(i) + (i % 3 == 0 ? ",S\r\n" : ",F\r\n");
  const Outputs big = analyse(many);
  EXPECT_EQ(big.status, 0) << big.errors;
  EXPECT_NE(big.report.find(" DATA SET HAS MORE THAN 2500 ENTRIES - NOT ANALYSED\r\n"), std::string::npos);
  EXPECT_LT(big.report.size(), 1000u) << "no listing of the entries";
  EXPECT_TRUE(big.plot.empty());
  EXPECT_GT(table_number(big.table, "fit_beta"), 0.0);
  EXPECT_EQ(table_number(big.table, "plotted"), 0.0);

  // 3,000 rows of 30 distinct entries: the report takes those, with counts.
  std::string repeated = "time,state\r\n";
  for (int i = 0; i < 3000; ++i) repeated += std::to_string(100 + 10 * (i % 30)) + (i % 30 < 20 ? ",F\r\n" : ",S\r\n");
  const Outputs merged = analyse(repeated);
  EXPECT_EQ(merged.status, 0) << merged.errors;
  EXPECT_NE(merged.report.find("TOTAL POINTS =  3000"), std::string::npos) << merged.report.substr(0, 2000);
  EXPECT_EQ(table_number(merged.table, "entries"), 30.0);
  EXPECT_EQ(table_number(merged.table, "failures"), 2000.0);
  EXPECT_EQ(table_number(merged.table, "plotted"), 1.0);
}

// A spreadsheet's file as it stands: a byte-order mark, CR LF, a quoted
// title holding a comma and quotes, an empty last line; named .dat, as the
// form is the first line's and not the name's.
TEST(CsvInput, ASpreadsheetsFileWhateverItsName) {
  const Outputs out = analyse(
      "\xEF\xBB\xBF" "Set,Title,Time,State,Count\r\n"
      "p,\"PUMPS, \"\"FIELD\"\"\",100,F,1\r\np,,200,F,1\r\np,,300,F,1\r\np,,400,S,2\r\n\r\n");
  EXPECT_EQ(out.status, 0) << out.errors;
  EXPECT_NE(out.report.find("           PUMPS, \"FIELD\"   "), std::string::npos) << out.report.substr(0, 300);
  EXPECT_EQ(table_number(out.table, "suspensions"), 2.0);
}

// A bad cell ends the run as a bad value of the seed form does: exit 1,
// the message with the line and the column, and the files of the whole
// data sets before it, as a run of those alone writes them.
TEST(CsvInput, AFaultKeepsTheWholeDataSetsBeforeIt) {
  const std::string good = "set,time,state\r\na,100,F\r\na,200,F\r\na,300,F\r\na,400,S\r\n";
  const Outputs before = analyse(good);
  const Outputs cut = analyse(good + "b,100,F\r\nb,12.5h,F\r\n");
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.errors,
            "velmora: run-time error 2002 in a read statement on file \"in\": line 7, column \"time\": \"12.5h\" is "
            "not a number\n");
  EXPECT_TRUE(cut.report == before.report);
  EXPECT_TRUE(cut.plot == before.plot);
  EXPECT_TRUE(cut.table == before.table);
}

TEST(CsvInput, GeneratedDataSetsGiveTheSameOutputsInBothForms) {
  TempDir dir;
  bench::GenerateOptions options;
  options.data_sets = 3000;
  options.min_entries = 2;
  options.max_entries = 60;
  ASSERT_TRUE(bench::write_input((dir / "gen.dat").string(), options));
  expect_same_outputs(dir.read("gen.dat"), "3,000 generated data sets");
}

}  // namespace
