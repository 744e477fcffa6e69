// ZOLVA --results and --overlay: the results table read as CSV, each row
// checked against its data set before its figures go on the paper, the
// confidence bands from the standard errors, and the runs of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "paper.h"
#include "results.h"
#include "viewer_support.h"

namespace {

using namespace zolva;
using zolva_test::fs::exists;
using zolva_test::TempDir;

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
  std::size_t pos = 0;
  bool broken = false;
  csv_record("1,\"open", pos, broken);
  EXPECT_TRUE(broken);
}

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

ResultRow row(const std::string& title, double blocks, double beta) {
  ResultRow r;
  r.set = 1;
  r.title = title;
  r.failure_blocks = blocks;
  r.rr_beta = beta;
  return r;
}

TEST(ResultsMatch, TitlePointsAndBetaMustAgree) {
  const PlotDataSet set = data_set(" PUMP SEALS", 5, 2.345f);
  EXPECT_EQ(mismatch(row("PUMP SEALS", 5, 2.34512), set), "");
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
  r.b10 = 100.0 + 1200.0 * std::pow(-std::log(0.9), 1 / 2.1);
  r.b10_lo = r.b10.value() * 0.6;
  r.b10_hi = r.b10.value() * 1.5;
  r.b10_lr_lo = r.b10.value() * 0.7;
  r.b10_lr_hi = r.b10.value() * 1.9;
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
  const std::string b10 = format("%.5G", r.b10.value()), lo = format("%.5G", r.b10_lo.value()),
                    hi = format("%.5G", r.b10_hi.value()), b10_less = format("%.5G", r.b10.value() - 100.0);
  EXPECT_EQ(added_rows(c, legend_before),
            (std::vector<std::string>{
                "N = 20000: 15 failed, 50 suspended, 19935 running",
                "CORR COEFF = 0.9877",
                "Likelihood: BETA = 2.100, CHAR LIFE = 1300 (t \u2212 t0 = 1200); 95% two-sided Fisher (Wald): 1100 "
                "to 1540, extrapolated beyond the last failure",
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
  EXPECT_NEAR(c.notes[0].at.time, r.b10.value() - 100.0, 1e-9);
  EXPECT_NEAR(c.notes[0].at.y, std::log(-std::log(0.9)), 1e-12);
  EXPECT_NEAR(c.notes[0].low.value(), r.b10_lo.value() - 100.0, 1e-9);
  EXPECT_EQ(c.notes[0].text, "B10");
  const auto eta = time_bounds(r, 0.0);
  ASSERT_TRUE(eta);
  for (double t : {r.b10_lo.value() - 100.0, r.b10_hi.value() - 100.0, eta->low, eta->high}) {
    EXPECT_NE(std::find_if(c.reach.begin(), c.reach.end(), [&](double v) { return std::fabs(v - t) < 1e-9; }),
              c.reach.end())
        << t;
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

double fixed_width(const std::string& text, double size) { return 0.6 * size * static_cast<double>(text.size()); }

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
    if (far) r.b10_hi = 100.0 + 1e7;
    PaperContent c = paper_content(data_set(" PUMP SEALS", 5, 2.345f));
    add_results(c, r);
    const std::optional<PaperGeometry> g = paper_layout(c, {kPaperWidth, kPaperHeight}, fixed_width);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->notes.size(), 1u);
    const auto& note = g->notes[0];
    const double span = std::log10(g->time_high / g->time_low);
    EXPECT_NEAR(std::log10(read_time(*g, note.bar_left) / (r.b10_lo.value() - 100.0)), 0.0, 1e-9 * span);
    EXPECT_FALSE(note.left_arrow);
    EXPECT_EQ(note.right_arrow, far);
    if (!far) {
      EXPECT_NEAR(std::log10(read_time(*g, note.bar_right) / (r.b10_hi.value() - 100.0)), 0.0, 1e-9 * span);
      EXPECT_TRUE(note.values.empty());
      // The bands cross 63.2% inside the scale.
      const auto eta = time_bounds(r, 0.0);
      EXPECT_LE(g->time_low, eta->low);
      EXPECT_GE(g->time_high, eta->high);
    } else {
      EXPECT_DOUBLE_EQ(note.bar_right, g->plot.right);
      ASSERT_EQ(note.values.size(), 1u);
      EXPECT_EQ(note.values[0].text, format("%.5G", r.b10_hi.value()));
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

  r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--paper --results nosuch.csv --export none");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\"nosuch.csv\""), std::string::npos) << r.err;
  EXPECT_FALSE(exists(dir.work() / "none/chart-001.png"));
}

TEST(ResultsRun, OverlayIsOneSheetOfAtMostTwelve) {
  TempDir dir;
  analyse(dir);
  auto r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--paper --overlay --results t.csv --export ov --format png,svg");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists(dir.work() / "ov/overlay.png"));
  EXPECT_TRUE(exists(dir.work() / "ov/overlay.svg"));
  EXPECT_FALSE(exists(dir.work() / "ov/chart-001.png"));

  r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--overlay --export ov2");
  EXPECT_EQ(r.status, 2) << "--overlay needs --paper";
  r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--results t.csv --export ov2");
  EXPECT_EQ(r.status, 2) << "--results needs --paper";

  // Fourteen data sets: the first twelve on the sheet, one line for the rest.
  std::string plot = dir.read("ZOLVA.DAT"), many;
  for (int i = 0; i < 7; ++i) many += plot;
  dir.write("ZOLVA.DAT", many);
  r = zolva_test::zolva(dir.work(), "-u DISPLAY", "--paper --overlay --export ov3 --format png");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("first 12 data sets"), std::string::npos) << r.err;
  EXPECT_TRUE(exists(dir.work() / "ov3/overlay.png"));
}

}  // namespace
