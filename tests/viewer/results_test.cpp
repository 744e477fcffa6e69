// ZOLVA --results and --overlay: the results table read as CSV, each row
// checked against its data set before its figures go on the paper, the
// confidence bands from the standard errors, and the runs of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "paper.h"
#include "results.h"
#include "paper_checks.h"
#include "viewer_support.h"

namespace {

using namespace zolva;
using zolva_test::expect_nothing_hidden;
using zolva_test::fixed_width;
using zolva_test::fs::exists;
using zolva_test::TempDir;

// csv_record is called repeatedly on the same text: pos carries the read position from one record
// to the next, and an empty result ends the loop. The broken flag is checked separately, so a
// clean end of the text is told apart from malformed input.
TEST(ResultsCsv, RecordsOfRfc4180) {
  struct Case {
    std::string text;
    std::vector<std::vector<std::string>> records;
    const char* what;
  };
  const Case cases[] = {
      {"a,b,c\r\n1,,3\r\n", {{"a", "b", "c"}, {"1", "", "3"}}, "CR LF ends, an empty field"},
      {"x,\"a, b\",\"say \"\"hi\"\"\"\n", {{"x", "a, b", "say \"hi\""}}, "quotes hold a comma and doubled quotes"},
      {"\"two\r\nlines\",2\r\n3,4", {{"two\r\nlines", "2"}, {"3", "4"}}, "a line end inside quotes; no end at the end"},
  };
  for (const Case& c : cases) {
    std::size_t pos = 0;
    bool broken = false;
    std::vector<std::vector<std::string>> got;
    while (const auto r = csv_record(c.text, pos, broken)) got.push_back(*r);
    EXPECT_FALSE(broken) << c.what;
    EXPECT_EQ(got, c.records) << c.what;
  }
  // A quote still open when the text ends has to raise the flag. The returned record is ignored
  // here, as only the flag matters.
  std::size_t pos = 0;
  bool broken = false;
  csv_record("1,\"open", pos, broken);
  EXPECT_TRUE(broken);
}

// The points are evenly spaced: five of them give x = 100 to 500 and y = -3 to -1 in steps of 0.5.
// The beta is a float here but a double in the result row, so the two can't be compared for exact
// equality.
PlotDataSet data_set(const std::string& title, int points, float beta) {
  PlotDataSet s;
  s.title = title;
  s.titled = true;
  s.beta = beta;
  s.chlife = 1000.0f;
  for (int i = 0; i < points; ++i) {
    s.x.push_back(100.0f * static_cast<float>(i + 1));
    s.y.push_back(-3.0f + 0.5f * static_cast<float>(i));
  }
  return s;
}

// Fills just the figures that mismatch is tested on; the tests of bands and paper set the fitted
// values and standard errors themselves.
ResultRow row(const std::string& title, double blocks, double beta) {
  ResultRow r;
  r.set = 1;
  r.title = title;
  r.failure_blocks = blocks;
  r.rr_beta = beta;
  return r;
}

TEST(ResultsMatch, TitlePointsAndBetaMustAgree) {
  // The leading blank is deliberate: the row's title has none, and the two must still match.
  const PlotDataSet set = data_set(" PUMP SEALS", 5, 2.345f);
  EXPECT_EQ(mismatch(row("PUMP SEALS", 5, 2.34512), set), "");
  // The difference of 0.0004 is below half a unit of the third decimal and passes; the 0.0006 of
  // the next check is above it and must be reported.
  EXPECT_EQ(mismatch(row("PUMP SEALS", 5, 2.3454), set), "") << "BETA within the file's three decimals";
  EXPECT_NE(mismatch(row("PUMP SEALS", 5, 2.3456), set).find("BETA"), std::string::npos);
  EXPECT_NE(mismatch(row("PUMP SEALS", 6, 2.345), set).find("points plotted are 5"), std::string::npos);
  EXPECT_NE(mismatch(row("GEARBOX", 5, 2.345), set).find("title"), std::string::npos);
  EXPECT_NE(mismatch(row("PUMP SEALS, RIG 2", 5, 2.345), set).find("title"), std::string::npos)
      << "a short title of the plot file is the whole title";
  // The plot data file keeps 78 characters: a longer table title matches
  // by its first 78.
  const std::string long_title(79, 'A');
  const PlotDataSet cut = data_set(long_title.substr(0, kTitleChars), 5, 2.345f);
  EXPECT_EQ(mismatch(row(long_title + "BC", 5, 2.345), cut), "");
}

// The rows go with the plot data file's blocks by the column plotted, not
// by the status: a data set fitted only by likelihood has a block too.
TEST(ResultsMatch, RowsPairWithBlocksByPlotted) {
  TempDir dir;
  dir.write("t.csv",
            "set,title,status,failure_blocks,rr_beta,fit_beta,unit,plotted\r\n"
            "1,A,analysed,5,2.5,2.4,hours,1\r\n"
            "2,B,NOT ANALYSED,,,,hours,0\r\n"
            "3,C,censored by intervals,4,,1.5,hours,1\r\n");
  const auto read = read_results((dir.work() / "t.csv").string());
  const auto* table = std::get_if<ResultsTable>(&read);
  ASSERT_NE(table, nullptr) << std::get<std::string>(read);
  const auto* rows = &table->rows;
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[1].set, 3);
  EXPECT_EQ((*rows)[1].unit, "hours");
  EXPECT_EQ(mismatch((*rows)[1], data_set(" C", 4, 1.5f)), "") << "BETA against fit_beta without a regression";

  // A CSV title of 300 bytes: ZOLVA.DAT holds it cut at a character within
  // its 78 bytes, the table whole.
  std::string e_acute_150;
  for (int i = 0; i < 150; ++i) e_acute_150 += "\xC3\xA9";
  ResultRow long_title = (*rows)[1];
  long_title.title = e_acute_150;
  EXPECT_EQ(mismatch(long_title, data_set(" " + e_acute_150.substr(0, 76) + " ", 4, 1.5f)), "");

  // Its paper has one line, the likelihood fit's, named so.
  ResultRow inspected = (*rows)[1];
  inspected.fit_eta = 1000.0;
  PaperContent paper = paper_content(data_set(" C", 4, 1.5f));
  add_results(paper, inspected);
  EXPECT_EQ(paper.curves.size(), 1u);
  for (const LegendRow& r : paper.legend) EXPECT_EQ(r.text.find("regression"), std::string::npos) << r.text;
  EXPECT_TRUE(std::any_of(paper.legend.begin(), paper.legend.end(),
                          [](const LegendRow& r) { return r.text.starts_with("Likelihood: BETA = 1.5"); }));

  PaperContent content;
  content.time_title = "Time less the offset (t0 = 5)";
  name_time_unit(content, "hours");
  EXPECT_EQ(content.time_title, "Time (hours) less the offset (t0 = 5)");
  name_time_unit(content, "");
  EXPECT_EQ(content.time_title, "Time (hours) less the offset (t0 = 5)");
}

TEST(ResultsBands, DeltaMethodOnTheLogOfTheQuantile) {
  ResultRow r = row("X", 5, 2.0);
  r.fit_beta = 2.0;
  r.fit_eta = 1000.0;
  r.se_log_beta = 0.2;
  r.se_log_eta = 0.1;
  r.corr_log = 0.3;
  r.confidence = 0.90;
  constexpr double z90 = 1.6448536269514722;  // the standard normal's 95% point, from tables
  // At the 63.2% line w = 0: only the error of ln eta counts.
  auto b = time_bounds(r, 0.0);
  ASSERT_TRUE(b);
  EXPECT_NEAR(b->low, 1000.0 * std::exp(-z90 * 0.1), 1e-9);
  EXPECT_NEAR(b->high, 1000.0 * std::exp(z90 * 0.1), 1e-9);
  // At w = -2.25 (10% failed): the gradient (1, -w/beta) = (1, 1.125) on
  // (ln eta, ln beta), through the covariance matrix written out.
  const double w = std::log(-std::log(0.9));
  const double g_eta = 1.0, g_beta = -w / 2.0;
  const double cov[2][2] = {{0.01, 0.3 * 0.2 * 0.1}, {0.3 * 0.2 * 0.1, 0.04}};
  const double var = g_eta * g_eta * cov[0][0] + 2 * g_eta * g_beta * cov[0][1] + g_beta * g_beta * cov[1][1];
  const double centre = std::log(1000.0) + w / 2.0;
  b = time_bounds(r, w);
  ASSERT_TRUE(b);
  EXPECT_NEAR(std::log(b->low), centre - z90 * std::sqrt(var), 1e-12);
  EXPECT_NEAR(std::log(b->high), centre + z90 * std::sqrt(var), 1e-12);
  r.corr_log = -5.0;  // a row not read from a table: its variance is below 0
  EXPECT_FALSE(time_bounds(r, w));
  r.corr_log = 0.3;
  r.se_log_eta.reset();
  EXPECT_FALSE(time_bounds(r, w)) << "no bands without every figure";
}

// A row of a censored data set with an offset of 100: its likelihood fit,
// standard errors and B10 with Fisher and likelihood-ratio bounds.
ResultRow censored_row() {
  ResultRow r = row("PUMP SEALS", 5, 2.345);
  r.sample_size = 20000;
  r.failures = 15;
  r.suspensions = 50;
  r.implied_survivors = 19935;
  r.corr = 0.987654;
  r.confidence = 0.95;
  r.offset = 100.0;
  r.fit_offset = 100.0;
  r.fit_beta = 2.1;
  r.fit_eta = 1200.0;
  r.fisher_eta_lo = 1000.0;
  r.fisher_eta_hi = 1440.0;
  r.lr_eta_lo = 990.0;
  r.lr_eta_hi = 1500.0;
  r.se_log_beta = 0.25;
  r.se_log_eta = 0.15;
  r.corr_log = 0.2;
  r.b_name = "B10";
  r.b_percent = 10.0;
  r.b_life = 100.0 + 1200.0 * std::pow(-std::log(0.9), 1 / 2.1);
  r.b_life_lo = r.b_life.value() * 0.6;
  r.b_life_hi = r.b_life.value() * 1.5;
  r.b_life_lr_lo = r.b_life.value() * 0.7;
  r.b_life_lr_hi = r.b_life.value() * 1.9;
  return r;
}

std::vector<std::string> added_rows(const PaperContent& c, std::size_t from) {
  std::vector<std::string> added;
  for (std::size_t i = from; i < c.legend.size(); ++i) added.push_back(c.legend[i].text);
  return added;
}

TEST(ResultsPaper, LegendNamesTheSampleTheFitAndItsBounds) {
  const ResultRow r = censored_row();
  PaperContent c = paper_content(data_set(" PUMP SEALS", 5, 2.345f));
  const std::size_t legend_before = c.legend.size(), curves_before = c.curves.size();
  add_results(c, r);
  const std::string b10 = format("%.5G", r.b_life.value()), lo = format("%.5G", r.b_life_lo.value()),
                    hi = format("%.5G", r.b_life_hi.value()), b10_less = format("%.5G", r.b_life.value() - 100.0);
  EXPECT_EQ(added_rows(c, legend_before),
            (std::vector<std::string>{
                "N = 20000: 15 failed, 50 suspended, 19935 running",
                "CORR COEFF = 0.9877",
                "Likelihood: BETA = 2.100, CHAR LIFE = 1300 (t \u2212 t0 = 1200); 95% two-sided Fisher (Wald): 1100 "
                "to 1540, extrapolated",
                "95% two-sided Fisher (Wald) bands",
                "B10 = " + b10 + " (t \u2212 t0 = " + b10_less + "); 95% two-sided Fisher (Wald): " + lo + " to " + hi,
            }));
  // One frame: the drop marks the likelihood's life, not the regression's.
  ASSERT_EQ(c.curves.size(), curves_before + 3);  // the likelihood line and two bands
  EXPECT_FALSE(c.curves.front().marks_life);
  const CurveData& line = c.curves[curves_before];
  EXPECT_TRUE(line.marks_life);
  EXPECT_EQ(line.dash, Dash::dashed);
  EXPECT_DOUBLE_EQ(line.beta, 2.1);
  // Each band point lies on its side of the likelihood line.
  const CurveData& low = c.curves[curves_before + 1];
  const CurveData& high = c.curves[curves_before + 2];
  ASSERT_EQ(low.path.size(), high.path.size());
  ASSERT_GE(low.path.size(), 50u);
  for (std::size_t k = 0; k < low.path.size(); ++k) {
    const double t_p = 1200.0 * std::exp(low.path[k].y / 2.1);
    EXPECT_LT(low.path[k].time, t_p);
    EXPECT_GT(high.path[k].time, t_p);
  }
  // The B10 mark, as a time less the offset, at 10% failed; its bounds and
  // the bands' crossing of 63.2% among the times the scale reaches.
  ASSERT_EQ(c.notes.size(), 1u);
  EXPECT_NEAR(c.notes[0].at.time, r.b_life.value() - 100.0, 1e-9);
  EXPECT_NEAR(c.notes[0].at.y, std::log(-std::log(0.9)), 1e-12);
  EXPECT_NEAR(c.notes[0].low.value(), r.b_life_lo.value() - 100.0, 1e-9);
  EXPECT_EQ(c.notes[0].text, "B10");
  const auto eta = time_bounds(r, 0.0);
  ASSERT_TRUE(eta);
  for (double t : {r.b_life_lo.value() - 100.0, r.b_life_hi.value() - 100.0, eta->low, eta->high}) {
    EXPECT_NE(std::find_if(c.reach.begin(), c.reach.end(), [&](double v) { return std::fabs(v - t) < 1e-9; }),
              c.reach.end())
        << t;
  }
}

// A window made small by hand, or a very large page: the paper with the
// table's figures still lays out, its plotting area inside the picture;
// from the smallest page allowed for export up, nothing hides another.
TEST(ResultsPaper, EverySizeLaysOut) {
  PaperContent c = paper_content(data_set(" PUMP SEALS", 5, 2.345f));
  add_results(c, censored_row());
  const Size least = smallest_paper_size();
  for (const Size size : {Size{160, 120}, Size{300, 200}, least, Size{kPaperWidth, kPaperHeight}, Size{8192, 6144},
                          Size{8192, 160}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const std::optional<PaperGeometry> g = paper_layout(c, size, fixed_width);
    ASSERT_TRUE(g);
    EXPECT_GE(g->plot.left, 0.0);
    EXPECT_LT(g->plot.left, g->plot.right);
    EXPECT_LT(g->plot.top, g->plot.bottom);
    for (const MarkerSeries& m : g->markers) {
      for (const Point& p : m.centres) EXPECT_TRUE(std::isfinite(p.col) && std::isfinite(p.row));
    }
    if (size.width >= least.width && size.height >= least.height && size.height >= 400) expect_nothing_hidden(*g);
  }
}

TEST(ResultsPaper, NoFitSaysWhyAndNothingRunningIsLeftOut) {
  ResultRow r = row("PUMP SEALS", 5, 2.345);
  r.sample_size = 3;
  r.failures = 1;
  r.suspensions = 2;
  r.implied_survivors = 0;
  r.fit_note = "no failure below the largest time";
  PaperContent c = paper_content(data_set(" PUMP SEALS", 5, 2.345f));
  const std::size_t before = c.legend.size();
  add_results(c, r);
  EXPECT_EQ(added_rows(c, before), (std::vector<std::string>{"N = 3: 1 failed, 2 suspended",
                                                              "No likelihood fit: no failure below the largest time"}));
  EXPECT_TRUE(c.curves.front().marks_life) << "the regression's life is then the one marked";
  EXPECT_TRUE(c.notes.empty());
}


// The time a reader takes from a column through the scale's labels.
double read_time(const PaperGeometry& g, double col) {
  const Graduation* a = nullptr;
  const Graduation* b = nullptr;
  for (const Graduation& t : g.time) {
    if (!t.shown) continue;
    if (!a) a = &t;
    b = &t;
  }
  EXPECT_TRUE(a && b && a != b);
  return a->value * std::pow(b->value / a->value, (col - a->pixel) / (b->pixel - a->pixel));
}

// The ends of the B10 bar read back to the table's bounds when the scale
// reaches them; a bound too far for the data to keep a third of the width
// ends the bar in an arrow at the frame, with its value written there.
TEST(ResultsPaper, B10BarEndsReadBackToTheBoundsOrEndInArrows) {
  ResultRow r = censored_row();
  for (const bool far : {false, true}) {
    SCOPED_TRACE(far);
    if (far) r.b_life_hi = 100.0 + 1e7;
    PaperContent c = paper_content(data_set(" PUMP SEALS", 5, 2.345f));
    add_results(c, r);
    const std::optional<PaperGeometry> g = paper_layout(c, {kPaperWidth, kPaperHeight}, fixed_width);
    ASSERT_TRUE(g);
    expect_nothing_hidden(*g);
    // With the table's figures the plot and the legend's text keep the
    // place and size they have without them.
    const auto plain = paper_layout(paper_content(data_set(" PUMP SEALS", 5, 2.345f)), {kPaperWidth, kPaperHeight},
                                    fixed_width);
    ASSERT_TRUE(plain);
    EXPECT_DOUBLE_EQ(g->fonts.legend, plain->fonts.legend);
    EXPECT_GE(g->fonts.legend, 8.0 * kPaperDpi / 72.0);
    EXPECT_DOUBLE_EQ(g->plot.left, plain->plot.left);
    EXPECT_DOUBLE_EQ(g->plot.right, plain->plot.right);
    EXPECT_DOUBLE_EQ(g->plot.top, plain->plot.top);
    EXPECT_DOUBLE_EQ(g->plot.bottom, plain->plot.bottom);
    ASSERT_EQ(g->notes.size(), 1u);
    const auto& note = g->notes[0];
    const double span = std::log10(g->time_high / g->time_low);
    EXPECT_NEAR(std::log10(read_time(*g, note.bar_left) / (r.b_life_lo.value() - 100.0)), 0.0, 1e-9 * span);
    EXPECT_FALSE(note.left_arrow);
    EXPECT_EQ(note.right_arrow, far);
    if (!far) {
      EXPECT_NEAR(std::log10(read_time(*g, note.bar_right) / (r.b_life_hi.value() - 100.0)), 0.0, 1e-9 * span);
      EXPECT_TRUE(note.values.empty());
      // The bands cross 63.2% inside the scale.
      const auto eta = time_bounds(r, 0.0);
      EXPECT_LE(g->time_low, eta->low);
      EXPECT_GE(g->time_high, eta->high);
    } else {
      EXPECT_DOUBLE_EQ(note.bar_right, g->plot.right);
      ASSERT_EQ(note.values.size(), 1u);
      EXPECT_EQ(note.values[0].text, format("%.5G", r.b_life_hi.value()));
      // The points and lives keep a third of the width.
      const std::vector<Point>& p = g->markers[0].centres;
      EXPECT_GE(g->col(1200.0) - p.front().col, (g->plot.right - g->plot.left) / 3 - 1e-6);
    }
    // The label and the value stand clear of every point.
    for (const Box& b : {note.label.box}) {
      for (const Point& p : g->markers[0].centres) EXPECT_FALSE(b.holds(p, g->marker_radius));
    }
  }
}

// Twelve data sets on one sheet: every two differ in marker shape and in
// dash, and each dash has its own pattern; a title is wrapped, not cut.
TEST(ResultsOverlay, TwelveSetsDifferInShapeAndDash) {
  std::vector<PlotDataSet> sets;
  for (int i = 0; i < 12; ++i) sets.push_back(data_set("INSULATING FLUID, TIME TO BREAKDOWN AT 3" + std::to_string(i) + " KV", 5, 2.0f));
  std::vector<const PlotDataSet*> pointers;
  for (const PlotDataSet& s : sets) pointers.push_back(&s);
  const PaperContent c = overlay_content(pointers, {});
  ASSERT_EQ(c.markers.size(), 12u);
  ASSERT_EQ(c.curves.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_NE(c.markers[i].shape, c.markers[j].shape) << i << " " << j;
      EXPECT_NE(c.curves[i].dash, c.curves[j].dash) << i << " " << j;
      EXPECT_NE(dash_pattern(c.curves[i].dash), dash_pattern(c.curves[j].dash)) << i << " " << j;
    }
  }
  EXPECT_EQ(c.legend[0].text, "INSULATING FLUID, TIME TO BREAKDOWN AT 30 KV");
  EXPECT_EQ(c.legend[0].max_lines, 2);
}

// ---- The table as read -------------------------------------------------------

// A table of one analysed data set whose figures the paper uses, with the
// B-lives `lives` (each with its four bounds) and `cell` set in column
// `column` (when given).
std::string one_row_table(const std::vector<std::string>& lives, const std::string& column = "",
                          const std::string& cell = "") {
  std::vector<std::pair<std::string, std::string>> fields = {
      {"set", "3"},           {"title", "PUMP SEALS"},      {"status", "analysed"},   {"sample_size", "40"},
      {"failures", "5"},      {"suspensions", "35"},        {"failure_blocks", "5"},  {"rr_beta", "2.345"},
      {"offset", "0"},        {"corr", "0.98"},             {"fit_beta", "2.1"},      {"fit_eta", "1200"},
      {"fit_offset", "0"},    {"confidence", "0.9"},        {"fit_se_log_beta", "0.2"}, {"fit_se_log_eta", "0.1"},
      {"fit_corr_log", "0.3"},
  };
  for (const std::string& p : lives)
    for (const char* suffix : {"", "_lo", "_hi", "_lr_lo", "_lr_hi"}) fields.push_back({"b" + p + suffix, "300"});
  std::string header, row;
  for (auto& [name, value] : fields) {
    if (name == column) value = cell;
    header += (header.empty() ? "" : ",") + name;
    row += (row.empty() ? "" : ",") + value;
  }
  return header + "\r\n" + row + "\r\n";
}

TEST(ResultsRead, AValueThePaperUsesThatCannotBeRightIsRefusedByName) {
  struct Case {
    const char* column;
    const char* cell;
    const char* expected;  // what the message says is expected
  };
  const Case cases[] = {
      {"fit_se_log_eta", "nan", "a finite number above 0"},  // was drawn, band and all
      {"fit_se_log_beta", "-1", "a finite number above 0"},
      {"fit_se_log_beta", "0", "a finite number above 0"},
      {"fit_corr_log", "5", "a correlation from -1 to 1"},
      {"fit_corr_log", "-1.0000001", "a correlation from -1 to 1"},
      {"corr", "1.5", "a correlation from -1 to 1"},
      {"fit_eta", "0", "a finite number above 0"},
      {"fit_eta", "-5", "a finite number above 0"},
      {"fit_beta", "inf", "a finite number above 0"},
      {"fit_beta", "2.1x", "a finite number above 0"},  // not a number at all
      {"rr_beta", "0", "a finite number above 0"},
      {"confidence", "1", "a level of at least 0.5 and below 1"},
      {"confidence", "0.49", "a level of at least 0.5 and below 1"},
      {"failures", "-1", "a finite number of 0 or more"},
      {"offset", "nan", "a finite number"},
      {"b10_hi", "inf", "a finite number"},
      {"set", "0", "a whole number from 1"},
      {"set", "1.5", "a whole number from 1"},
      {"failures", "inf", "a finite number of 0 or more"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    dir.write("t.csv", one_row_table({"1", "10"}, c.column, c.cell));
    const auto read = read_results((dir / "t.csv").string());
    const std::string* error = std::get_if<std::string>(&read);
    ASSERT_TRUE(error) << c.column << " = " << c.cell << " was taken";
    const std::string set = std::string(c.column) == "set" ? c.cell : "3";
    EXPECT_NE(error->find("data set " + set + " (\"PUMP SEALS\"): column " + c.column + " holds \"" + c.cell +
                          "\", not " + c.expected),
              std::string::npos)
        << *error;
  }
  // The edges of each rule are values it takes; an empty field is no value.
  for (const auto& [column, cell] : std::vector<std::pair<std::string, std::string>>{
           {"fit_corr_log", "-1"}, {"fit_corr_log", "1"}, {"confidence", "0.5"}, {"confidence", "0.999"},
           {"failures", "0"}, {"offset", "-50"}, {"fit_se_log_eta", ""}, {"fit_beta", "1e300"}}) {
    dir.write("t.csv", one_row_table({"10"}, column, cell));
    const auto read = read_results((dir / "t.csv").string());
    EXPECT_TRUE(std::holds_alternative<ResultsTable>(read)) << column << " = " << cell;
  }
}

TEST(ResultsRead, TheMarkedBLifeIsB10ElseTheFirstAndNoneIsSaid) {
  struct Case {
    std::vector<std::string> lives;
    const char* name;  // of the marked B-life; empty for none
    double percent;
  };
  const Case cases[] = {
      {{"1", "10"}, "B10", 10.0},   // the default list
      {{"10_0", "5"}, "B10.0", 10.0},  // 10 however written
      {{"5", "20"}, "B5", 5.0},     // no b10: the first, was no mark and no word
      {{"2_5"}, "B2.5", 2.5},       // the value's point comes back
      {{}, "", 0.0},                // none
  };
  TempDir dir;
  for (const Case& c : cases) {
    dir.write("t.csv", one_row_table(c.lives));
    const auto read = read_results((dir / "t.csv").string());
    ASSERT_TRUE(std::holds_alternative<ResultsTable>(read)) << std::get<std::string>(read);
    const ResultsTable& table = std::get<ResultsTable>(read);
    ASSERT_EQ(table.rows.size(), 1u);
    const ResultRow& row = table.rows[0];
    EXPECT_EQ(row.b_name, c.name);
    EXPECT_EQ(row.b_percent, c.percent) << c.name;
    EXPECT_EQ(row.b_life.has_value(), !c.lives.empty()) << c.name;
    EXPECT_EQ(table.note.empty(), !c.lives.empty()) << table.note;
    PaperContent content = paper_content(data_set(" PUMP SEALS", 5, 2.345f));
    add_results(content, row);
    ASSERT_EQ(content.notes.size(), c.lives.empty() ? 0u : 1u) << c.name;
    if (c.lives.empty()) continue;
    EXPECT_EQ(content.notes[0].text, c.name);
    EXPECT_NEAR(content.notes[0].at.y, std::log(-std::log(1.0 - c.percent / 100.0)), 1e-12) << c.name;
    EXPECT_EQ(content.legend.back().text, std::string(c.name) + " = 300; 90% two-sided Fisher (Wald): 300 to 300");
  }
}

TEST(ResultsPaper, NumbersOfAnySizeInTheLabelStyle) {
  ResultRow r = row("PUMP SEALS", 5, 2.345);
  r.fit_eta = 1200.0;
  r.sample_size = 1e300;
  for (const auto& [beta, shown] : std::vector<std::pair<double, std::string>>{
           {2.1, "BETA = 2.100"}, {999999.0, "BETA = 999999.000"}, {1e300, "BETA = 1E+300"}}) {
    r.fit_beta = beta;
    PaperContent c;
    add_results(c, r);
    bool found = false;
    for (const LegendRow& l : c.legend) {
      EXPECT_LT(l.text.size(), 60u) << l.text;
      if (l.text.find("Likelihood: " + shown + ",") != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << shown;
    const PlotDataSet set = data_set(" PUMP SEALS", 5, 2.345f);
    const PaperContent o = overlay_content({&set}, {&r});
    EXPECT_EQ(o.legend[1].text.rfind(shown + ",", 0), 0u) << o.legend[1].text;
  }
}

// The bands file of velmora --bands: each row's band from the records of
// its set, the likelihood-ratio band drawn at those points, the mark and
// CHAR LIFE with the likelihood-ratio bounds, and a bad file named.
TEST(ResultsBandsFile, LikelihoodRatioBandsAndBoundsFromTheFile) {
  TempDir dir;
  dir.write("b.csv",
            "set,set_name,percent,time,fisher_lo,fisher_hi,lr_lo,lr_hi\r\n"
            "1,,1,300,200,400,210,450\r\n1,,10,700,600,800,620,850\r\n1,,63.2,1300,1150,1400,1160,1500\r\n"
            "2,,10,5,4,6,,\r\n");
  std::vector<ResultRow> rows{censored_row(), censored_row()};
  rows[1].set = 2;
  ASSERT_EQ(read_bands((dir / "b.csv").string(), rows), "");
  ASSERT_EQ(rows[0].lr_band.size(), 3u);
  EXPECT_TRUE(rows[1].lr_band.empty()) << "a point without likelihood-ratio bounds is left out";
  PaperContent c = paper_content(data_set(" PUMP SEALS", 5, 2.345f));
  const std::size_t before = c.legend.size(), curves = c.curves.size();
  add_results(c, rows[0]);
  const std::vector<std::string> added = added_rows(c, before);
  ASSERT_EQ(added.size(), 5u);
  EXPECT_NE(added[2].find("; 95% two-sided likelihood-ratio: 1090 to 1600"), std::string::npos) << added[2];
  EXPECT_EQ(added[3], "95% two-sided likelihood-ratio bands");
  EXPECT_NE(added[4].find("95% two-sided likelihood-ratio: " + format("%.5G", rows[0].b_life_lr_lo.value())),
            std::string::npos)
      << added[4];
  // The band's points at the file's percents, less the offset.
  ASSERT_EQ(c.curves.size(), curves + 3);
  const CurveData& low = c.curves[curves + 1];
  const CurveData& high = c.curves[curves + 2];
  ASSERT_EQ(low.path.size(), 3u);
  const double lows[] = {210, 620, 1160}, highs[] = {450, 850, 1500}, percents[] = {1, 10, 63.2};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(low.path[k].time, lows[k] - 100.0);
    EXPECT_DOUBLE_EQ(high.path[k].time, highs[k] - 100.0);
    // 63.2% stands on the 63.2% line of the paper.
    EXPECT_NEAR(low.path[k].y, k == 2 ? 0.0 : std::log(-std::log(1.0 - percents[k] / 100.0)), 1e-12);
  }
  ASSERT_EQ(c.notes.size(), 1u);
  EXPECT_DOUBLE_EQ(c.notes[0].low.value(), rows[0].b_life_lr_lo.value() - 100.0);
  EXPECT_DOUBLE_EQ(c.notes[0].high.value(), rows[0].b_life_lr_hi.value() - 100.0);

  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"set,percent\r\n", "does not begin with the header of velmora --bands"},
      {"set,set_name,percent,time,fisher_lo,fisher_hi,lr_lo,lr_hi\r\n1,,10,700,600,800,900,850\r\n",
       "record 2: the bounds 900 and 850 are the wrong way round"},
      {"set,set_name,percent,time,fisher_lo,fisher_hi,lr_lo,lr_hi\r\n1,,100,700,600,800,620,850\r\n",
       "record 2: column percent holds \"100\""},
      {"set,set_name,percent,time,fisher_lo,fisher_hi,lr_lo,lr_hi\r\n1,,10,nan,600,800,620,850\r\n",
       "column time holds \"nan\""},
      {"set,set_name,percent,time,fisher_lo,fisher_hi,lr_lo,lr_hi\r\n1,,10,7,6,8,6,9\r\n1,,5,7,6,8,6,9\r\n",
       "record 3: the percents of data set 1 do not rise"},
  };
  for (const auto& b : bad) {
    dir.write("bad.csv", b.text);
    std::vector<ResultRow> fresh{censored_row()};
    const std::string why = read_bands((dir / "bad.csv").string(), fresh);
    EXPECT_NE(why.find(b.message), std::string::npos) << why;
    EXPECT_NE(why.find("bad.csv"), std::string::npos) << why;
  }
}

// ---- Through the program -------------------------------------------------

// Three data sets (one not analysed), ZOLVA.DAT and the table of velmora.
void analyse(const TempDir& dir) {
  dir.write("in.dat",
            "8 0 2\r\n PUMP SEALS\r\n120 340 -400 515 610 700 -800 910\r\n"
            "3 0 2\r\n TOO FEW FAILURES\r\n100 -200 -300\r\n"
            "6 0 3\r\n VALVE SPRINGS\r\n2400 2600 2900 3300 3800 4500\r\n");
  const auto r = testing_support::run_velmora(dir, {"--csv", "t.csv", "in.dat", "r.txt"}, "");
  ASSERT_EQ(r.status, 0) << r.errors;
}

// `table` with the field of `column` in its first row after the header set
// to `cell` (no field before it in that row may hold a comma).
std::string with_first_row_cell(std::string table, const std::string& column, const std::string& cell) {
  std::size_t pos = 0;
  bool broken = false;
  const std::vector<std::string> names = csv_record(table, pos, broken).value();
  const auto index = std::find(names.begin(), names.end(), column) - names.begin();
  for (std::ptrdiff_t k = 0; k < index; ++k) pos = table.find(',', pos) + 1;
  return table.replace(pos, table.find_first_of(",\r", pos) - pos, cell);
}

TEST(ResultsRun, MatchingRowsAreDrawnAndAMismatchIsNamed) {
  TempDir dir;
  analyse(dir);
  auto r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--paper --results t.csv --export charts --format png,pdf");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(exists(dir.work() / "charts/chart-001.png"));
  EXPECT_TRUE(exists(dir.work() / "charts/chart-002.pdf"));

  // The table of another run: its second analysed row has another title.
  std::string table = dir.read("t.csv");
  table.replace(table.find("VALVE SPRINGS"), 13, "VALVE SPRONGS");
  dir.write("other.csv", table);
  r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--paper --results other.csv --export other --format png");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ZOLVA: cannot draw data set 2 of \"ZOLVA.DAT\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("VALVE SPRONGS"), std::string::npos) << r.err;
  EXPECT_TRUE(exists(dir.work() / "other/chart-001.png"));
  EXPECT_FALSE(exists(dir.work() / "other/chart-002.png")) << "never a chart with another set's figures";

  // A bad cell: refused by set, column and value, before any chart.
  table = dir.read("t.csv");
  const std::size_t header_end = table.find("\r\n");
  dir.write("bad.csv", with_first_row_cell(table, "fit_corr_log", "5"));
  r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--paper --results bad.csv --export bad");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ZOLVA: the results table \"bad.csv\": data set 1 (\"PUMP SEALS\"): column fit_corr_log holds "
                   "\"5\", not a correlation from -1 to 1\n");
  EXPECT_FALSE(exists(dir.work() / "bad/chart-001.png"));

  // No B-life in the table: said once, and every chart drawn.
  std::string no_lives = table;
  for (std::size_t p; (p = no_lives.find(",b1")) < header_end;) no_lives[p + 1] = 'q';
  dir.write("nolives.csv", no_lives);
  r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--paper --results nolives.csv --export nolives --format png");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "ZOLVA: the results table \"nolives.csv\" has no B-life: the paper marks none\n");
  EXPECT_TRUE(exists(dir.work() / "nolives/chart-002.png"));

  r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--paper --results nosuch.csv --export none");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\"nosuch.csv\""), std::string::npos) << r.err;
  EXPECT_FALSE(exists(dir.work() / "none/chart-001.png"));
}

// The band at the marked B-life's probability is the table's own Fisher
// bounds on it: both come from one function, the viewer's from the
// table's nine-digit errors.
TEST(ResultsRun, TheBandAtTheMarkedBLifeIsTheTablesBound) {
  TempDir dir;
  analyse(dir);
  const auto read = read_results((dir / "t.csv").string());
  ASSERT_TRUE(std::holds_alternative<ResultsTable>(read)) << std::get<std::string>(read);
  const std::vector<ResultRow>& rows = std::get<ResultsTable>(read).rows;
  ASSERT_EQ(rows.size(), 2u);
  for (const ResultRow& r : rows) {
    ASSERT_TRUE(r.b_life_lo && r.b_life_hi && r.fit_offset) << r.title;
    const auto b = time_bounds(r, std::log(-std::log(0.9)));
    ASSERT_TRUE(b) << r.title;
    constexpr double kNineDigits = 1e-7;  // the errors and bounds as the table prints them
    EXPECT_NEAR(b->low / (*r.b_life_lo - *r.fit_offset), 1.0, kNineDigits) << r.title;
    EXPECT_NEAR(b->high / (*r.b_life_hi - *r.fit_offset), 1.0, kNineDigits) << r.title;
  }
}

TEST(ResultsRun, BandsFileOfVelmoraDrawnByZolva) {
  TempDir dir;
  dir.write("in.dat", "8 0 2\r\n PUMP SEALS\r\n120 340 -400 515 610 700 -800 910\r\n");
  auto v = testing_support::run_velmora(dir, {"--csv", "t.csv", "--bands", "b.csv", "in.dat", "r.txt"}, "");
  ASSERT_EQ(v.status, 0) << v.errors;
  auto r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--paper --results t.csv --bands b.csv --export charts --format pdf");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists(dir.work() / "charts/chart-001.pdf"));
  r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--paper --results t.csv --bands nosuch.csv --export none");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read the bands file \"nosuch.csv\""), std::string::npos) << r.err;
  r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--paper --bands b.csv --export none");
  EXPECT_EQ(r.status, 2) << "--bands needs --results";
}

TEST(ResultsRun, OverlayIsOneSheetOfAtMostTwelve) {
  TempDir dir;
  analyse(dir);
  auto r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--paper --overlay --results t.csv --export ov --format png,svg");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists(dir.work() / "ov/overlay.png"));
  EXPECT_TRUE(exists(dir.work() / "ov/overlay.svg"));
  EXPECT_FALSE(exists(dir.work() / "ov/chart-001.png"));

  // Options that don't fit together end with status 2, as against 1 when a run can't draw
  // everything asked for.
  r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--overlay --export ov2");
  EXPECT_EQ(r.status, 2) << "--overlay needs --paper";
  r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--results t.csv --export ov2");
  EXPECT_EQ(r.status, 2) << "--results needs --paper";

  // Fourteen data sets: the first twelve on the sheet, one line for the rest.
  std::string plot = dir.read("ZOLVA.DAT"), many;
  // The plot file holds two data sets, so seven copies end to end make fourteen. The run below
  // leaves out --results, so the repeated sets need no matching rows.
  for (int i = 0; i < 7; ++i) many += plot;
  dir.write("ZOLVA.DAT", many);
  r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--paper --overlay --export ov3 --format png");
  // Leaving sets out counts as an incomplete run, though the sheet is still written.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("first 12 data sets"), std::string::npos) << r.err;
  EXPECT_TRUE(exists(dir.work() / "ov3/overlay.png"));
}

}  // namespace
