// The plot data file read into data sets, and the chart geometry of a data
// set on a 640 x 480 screen: axis range, caption, the fitted line's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "geometry.h"
#include "plotdata.h"
#include "viewer_support.h"

namespace {

using namespace zolva_test;
using zolva::NotDrawn;
using zolva::PlotDataSet;

// Lines joined with CR LF, as the analysis program writes them.
std::string crlf(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

const std::string kColumns = "         X           PF       LOG(X)      PLOT(Y)";

std::string header(int items, const std::string& beta = "  1.500", const std::string& cl = "  100.00    ",
                   const std::string& dif = "  .00000    ") {
  char h[120];
  std::snprintf(h, sizeof h, " ITEMS =%5d  BETA =%s  CL =%s  DIF =%s", items, beta.c_str(),
                cl.c_str(), dif.c_str());
  return h;
}

using Read = std::variant<PlotDataSet, NotDrawn>;

// Every data set of a plot data file, in order.
std::vector<Read> read_all(const fs::path& path) {
  zolva::PlotFile file;
  std::vector<Read> sets;
  if (!file.open(path.c_str())) return sets;
  zolva::PlotReader reader(file);
  while (auto read = reader.next()) sets.push_back(*read);
  return sets;
}

class Reader : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<Read> read_text(const std::string& text) {
    write_file(dir.path() / "plot.dat", text);
    return read_all(dir.path() / "plot.dat");
  }
};

const PlotDataSet& drawn(const Read& r) {
  static const PlotDataSet none;
  const PlotDataSet* set = std::get_if<PlotDataSet>(&r);
  EXPECT_NE(set, nullptr) << "not drawn: " << std::get<NotDrawn>(r).reason;
  return set != nullptr ? *set : none;
}

std::string reason(const Read& r) {
  const NotDrawn* n = std::get_if<NotDrawn>(&r);
  return n != nullptr ? n->reason : "drawn";
}

const zolva::Size kScreen = {640, 480};

TEST_F(Reader, WholeDataSetFromTheAnalysisProgram) {
  const std::vector<Read> sets = read_all(fixture("one.dat"));
  ASSERT_EQ(sets.size(), 1u);
  const PlotDataSet& s = drawn(sets[0]);
  // The whole 78-character title line, without its CR; the caption takes
  // its first 41 characters.
  EXPECT_EQ(s.title, std::string("PUMP SEAL FAILURES - TEST RIG B (HOURS)") + std::string(39, ' '));
  EXPECT_TRUE(s.titled);
  EXPECT_EQ(s.points(), 8);
  EXPECT_FLOAT_EQ(s.beta, 1.852f);
  EXPECT_FLOAT_EQ(s.chlife, 1234.5f);
  EXPECT_FLOAT_EQ(s.tzero, 100.0f);
  EXPECT_FLOAT_EQ(s.x[0], 350.1f);
  EXPECT_FLOAT_EQ(s.y[0], -2.4417f);  // "    -2.4417"
  // The axis range: 0.9 and 1.1 times the first and last X, 1.1 times a
  // negative first PLOT(Y), 1.1 times a positive last one.
  EXPECT_FLOAT_EQ(s.x_range.low, static_cast<float>(0.9 * 350.1f));
  EXPECT_FLOAT_EQ(s.x_range.high, static_cast<float>(1.1 * static_cast<double>(s.x[7])));
  EXPECT_FLOAT_EQ(s.y_range.low, static_cast<float>(1.1 * -2.4417f));
  EXPECT_FLOAT_EQ(s.y_range.high, static_cast<float>(1.1 * static_cast<double>(s.y[7])));

  EXPECT_EQ(zolva::caption(s),
            " PUMP SEAL FAILURES - TEST RIG B (HOURS)  \n  Num = 8\n  BETA =  1.852\n"
            "  CHAR LIFE = 1234.5\n  MIN TIME = 100");
}

TEST_F(Reader, LeadingBlanksOfLaterTitlesAreLost) {
  const auto sets = read_text(crlf({"   FIRST", header(1), kColumns, "        10.0       .5000      1.0000      -.3665",
                                    "   SECOND", header(1), kColumns, "        20.0       .5000      1.3010      -.3665"}));
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(drawn(sets[0]).title, "   FIRST");
  EXPECT_EQ(drawn(sets[1]).title, "SECOND");
  EXPECT_FLOAT_EQ(drawn(sets[1]).x[0], 20.0f);
}

TEST_F(Reader, AnyWordsStandInFrontOfClAndDif) {
  auto sets = read_text(crlf({"T", " ITEMS =    1  BETA =  2.000  LIFE =  .50000E-01  OFFSET_OF_TIMES =  1.5",
                              kColumns, "        10.0       .5000      1.0000      -.3665"}));
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_FLOAT_EQ(drawn(sets[0]).chlife, 0.05f);
  EXPECT_FLOAT_EQ(drawn(sets[0]).tzero, 1.5f);
  // "LIFE=" is one word and the '=' after it is missing.
  sets = read_text(crlf({"T", " ITEMS =    1  BETA =  2.000  LIFE=  50.000      OFFSET_OF_TIMES =  1.5",
                         kColumns, "        10.0       .5000      1.0000      -.3665"}));
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(reason(sets[0]), "its ITEMS line cannot be read: \"50.000\" in place of the \"=\" before CL");
}

// Where X is not a number above 0 and LOG(X) is, the point's time is
// 10^LOG(X): the analysis program writes ".0" below 0.05 and asterisks from
// 1E8 on. The default chart keeps a usable X; the paper's time is X from
// about 434 on and 10^LOG(X) below, whichever has the smaller rounding error.
TEST_F(Reader, TimeFromXOrFromLogX) {
  struct Case {
    const char* x;
    const char* logx;
    float chart_x;
    double time;
    const char* why;
  };
  const Case cases[] = {
      {".0", "-1.5229", static_cast<float>(std::pow(10.0, -1.5229)), std::pow(10.0, -1.5229), "0.03 written as .0"},
      {".1", "-1.2218", 0.1f, std::pow(10.0, -1.2218), "0.06: the chart keeps X, the paper takes LOG(X)"},
      {"-4.0", "1.0000", 10.0f, 10.0, "negative X"},
      {"400.0", "2.6021", 400.0f, std::pow(10.0, 2.6021), "below 434: LOG(X)"},
      {"500.0", "2.6990", 500.0f, 500.0, "above 434: X"},
      {"**********", "8.0000", 1e8f, 1e8, "1E8"},
      {"**********", "8.9542", static_cast<float>(std::pow(10.0, 8.9542)), std::pow(10.0, 8.9542), "9E8"},
      {"12.5", "************", 12.5f, 12.5, "LOG(X) unreadable: X"},
      {"12.5", "xyz", 12.5f, 12.5, "LOG(X) not a number: X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    char row[120];
    std::snprintf(row, sizeof row, "  %10s      .5000  %10s     -.3665", c.x, c.logx);
    const auto sets = read_text(crlf({"T", header(1), kColumns, row}));
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(reason(sets[0]), "drawn");
    EXPECT_EQ(drawn(sets[0]).x[0], c.chart_x);
    EXPECT_NEAR(drawn(sets[0]).time[0], c.time, 1e-12 * c.time);
    EXPECT_FLOAT_EQ(drawn(sets[0]).x_range.low, static_cast<float>(0.9 * static_cast<double>(c.chart_x)));
  }
}

// A data set is read whole by its ITEMS count or not drawn, named by the
// line where that shows; the next data set begins at the line before the
// next header line and takes nothing from the one before.
TEST_F(Reader, DataSetsThatCannotBeRead) {
  const std::string good = crlf({"GOOD", header(1, "  2.000", "  40.000    "), kColumns,
                                 "        10.0       .5000      1.0000      -.3665"});
  const std::string after = crlf({"AFTER", header(2, "  3.000"), kColumns,
                                  "        30.0       .2929      1.4771      -1.0647",
                                  "        40.0       .7071      1.6021       .2032"});
  struct Case {
    std::string broken;  // between good (lines 1-4) and after
    const char* reason;
    long line;
    const char* why;
  };
  const std::string row = "        20.0       .5000      1.3010      -.3665";
  const Case cases[] = {
      {crlf({"BAD", header(3), kColumns, row}), "the block ends after 1 of its 3 rows", 9,
       "fewer rows: the next title is taken for row 2 and is no row"},
      {crlf({"BAD", header(3), kColumns, row, row}), "the block ends after 2 of its 3 rows", 10,
       "the next title in place of the last row"},
      {crlf({"BAD", header(2), kColumns, row}) + crlf({header(1), kColumns, row}), "the block ends after 1 of its 2 rows", 9,
       "a header line in place of a row"},
      {crlf({"BAD", header(1, "*******"), kColumns, row}), "its ITEMS line cannot be read: \"*******\" in place of BETA", 6,
       "BETA of asterisks"},
      {crlf({"BAD", " ITEMS =*****  BETA =  1.000  CL =  1.0  DIF = 0", kColumns, row}),
       "its ITEMS line cannot be read: \"*****\" in place of ITEMS", 6, "ITEMS of asterisks"},
      {crlf({"BAD", " ITEMS =    2  BETA =  1.000", kColumns, row, row}), "its ITEMS line ends before the word before CL", 6,
       "header cut short"},
      {crlf({"BAD", header(0), kColumns}), "its ITEMS, 0, is below 1", 6, "ITEMS of 0"},
      {crlf({"BAD", header(-3), kColumns, row}), "its ITEMS, -3, is below 1", 6, "negative ITEMS"},
      {crlf({"BAD", header(1)}), "the block ends after its ITEMS line", 7, "the next title after the header"},
      {crlf({"BAD", header(2), kColumns, row, "          .0       .5000   *******        -.3665"}),
       "row 2 of 2 has neither a usable X nor LOG(X)", 9, "X .0 and LOG(X) unreadable"},
      {crlf({"BAD", header(1), kColumns, "         1.0       .5000      0.0000         .x5"}),
       "row 1 of 1 has no PLOT(Y) that is a number", 8, "PLOT(Y) not a number"},
      {crlf({"BAD", header(1), kColumns, row + "  7.0"}), "row 1 of 1 holds more than four fields", 8, "a fifth field"},
      {crlf({"STRAY TITLE"}), "no block follows the title", 5, "a title with no block"},
      {crlf({"STRAY TITLE", "ANOTHER LINE"}), "no block follows the title", 5,
       "two lines: reading goes on at the line before the next header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto sets = read_text(good + c.broken + after);
    ASSERT_GE(sets.size(), 3u);
    EXPECT_EQ(drawn(sets[0]).title, "GOOD");
    const NotDrawn* broken = std::get_if<NotDrawn>(&sets[1]);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->reason, c.reason);
    EXPECT_EQ(broken->line, c.line);
    EXPECT_TRUE(broken->titled);
    EXPECT_EQ(broken->title, c.broken.substr(0, c.broken.find('\r')));
    // The data set after is read whole, from its own lines only.
    const PlotDataSet& next = drawn(sets.back());
    EXPECT_EQ(next.title, "AFTER");
    EXPECT_FLOAT_EQ(next.beta, 3.0f);
    ASSERT_EQ(next.points(), 2);
    EXPECT_FLOAT_EQ(next.x[0], 30.0f);
    EXPECT_FLOAT_EQ(next.y[1], 0.2032f);
  }
  // A block without a title line (here after the good one) is drawn
  // without a title, not under the one before.
  const auto sets = read_text(good + crlf({header(1, "  5.000"), kColumns, row}));
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_FALSE(drawn(sets[1]).titled);
  EXPECT_EQ(drawn(sets[1]).title, "");
  EXPECT_FLOAT_EQ(drawn(sets[1]).beta, 5.0f);
}

// The plot data file a full disk or an interruption leaves: three.dat cut
// after every byte. Each data set drawn is the one of the whole file; only
// the last one read may be not drawn, and only when the cut falls inside it.
TEST_F(Reader, CutPlotDataFileDrawsOnlyWholeDataSets) {
  const std::string whole = read_file(fixture("three.dat"));
  const std::vector<Read> full = read_all(fixture("three.dat"));
  ASSERT_EQ(full.size(), 3u);
  // Where each data set ends: at the next one's title, and at the end.
  const std::vector<std::size_t> ends = {whole.find("BEARING LIFE"), whole.find("VALVE ACTUATOR"), whole.size()};
  for (std::size_t size = 0; size <= whole.size(); ++size) {
    SCOPED_TRACE("cut after byte " + std::to_string(size));
    const auto sets = read_text(whole.substr(0, size));
    const std::size_t complete = static_cast<std::size_t>(std::count_if(ends.begin(), ends.end(), [&](std::size_t e) {
      return e <= size;
    }));
    ASSERT_GE(sets.size(), complete);
    ASSERT_LE(sets.size(), complete + 1);
    for (std::size_t k = 0; k < complete; ++k) {
      const PlotDataSet& got = drawn(sets[k]);
      const PlotDataSet& want = drawn(full[k]);
      EXPECT_EQ(got.title, want.title);
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
      EXPECT_EQ(got.beta, want.beta);
    }
    if (sets.size() > complete) {
      EXPECT_NE(std::get_if<NotDrawn>(&sets.back()), nullptr);
    }
  }
  // head -c 1500: the third data set stops inside a row.
  const auto sets = read_text(whole.substr(0, 1500));
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(std::get<NotDrawn>(sets[2]).reason, "the file ends inside row 5 of 12");
  EXPECT_EQ(std::get<NotDrawn>(sets[2]).line, 28);
  // A title line after the last block is a data set of its own, not drawn.
  const auto stray = read_text(whole + "STRAY TITLE\r\n");
  ASSERT_EQ(stray.size(), 4u);
  EXPECT_EQ(std::get<NotDrawn>(stray[3]).reason, "no block follows the title");
  EXPECT_EQ(std::get<NotDrawn>(stray[3]).line, 36);
}

// Every row counts, however many: no point is left out.
TEST_F(Reader, EveryPointIsRead) {
  std::string text = crlf({"BIG", header(2500), kColumns});
  for (int k = 1; k <= 2500; ++k) {
    char row[80];
    std::snprintf(row, sizeof row, "  %10.1f%12.4f%12.4f%12.4f\r\n", k * 1.0, 0.5, std::log10(k * 1.0), -3.0 + k * 0.001);
    text += row;
  }
  text += crlf({"NEXT", header(1), kColumns, "        77.0       .5000      1.8865      -.3665"});
  const auto sets = read_text(text);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(drawn(sets[0]).points(), 2500);
  EXPECT_FLOAT_EQ(drawn(sets[0]).x[2499], 2500.0f);
  EXPECT_FLOAT_EQ(drawn(sets[0]).y[2499], -0.5f);
  EXPECT_FLOAT_EQ(drawn(sets[0]).x_range.high, static_cast<float>(1.1 * 2500.0));
  EXPECT_EQ(drawn(sets[1]).title, "NEXT");
  EXPECT_EQ(drawn(sets[1]).points(), 1);
  EXPECT_FLOAT_EQ(drawn(sets[1]).x[0], 77.0f);
}

TEST_F(Reader, OverlongTitlesWordsAndLinesAreCut) {
  const std::string word(700, 'W');
  const auto sets = read_text(crlf({std::string(300, 'T'), " ITEMS =    1  BETA =  2.000  " + word + " =  5.0  D = 1",
                                    std::string(9, ' ') + std::string(800, 'C'),
                                    "        10.0       .5000      1.0000      -.3665"}));
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(drawn(sets[0]).title, std::string(zolva::kTitleChars, 'T'));
  EXPECT_EQ(drawn(sets[0]).caption_title(), std::string(zolva::kCaptionTitleChars, 'T'));
  EXPECT_FLOAT_EQ(drawn(sets[0]).chlife, 5.0f);
  EXPECT_FLOAT_EQ(drawn(sets[0]).x[0], 10.0f);
}

TEST_F(Reader, MissingFileReadsAsEnded) {
  zolva::PlotFile file;
  EXPECT_FALSE(file.open((dir.path() / "nothing.dat").c_str()));
  EXPECT_TRUE(file.ended());
  EXPECT_EQ(file.error(), ENOENT);
  EXPECT_FALSE(zolva::PlotReader(file).next().has_value());
}

// The look for text before the first read leaves the file at its start:
// the first title keeps its leading blanks.
TEST_F(Reader, LookingForTextTakesNothing) {
  write_file(dir.path() / "plot.dat",
             crlf({"   FIRST", header(1), kColumns, "        10.0       .5000      1.0000      -.3665"}));
  zolva::PlotFile file;
  ASSERT_TRUE(file.open((dir.path() / "plot.dat").c_str()));
  EXPECT_TRUE(file.holds_text());
  auto read = zolva::PlotReader(file).next();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(drawn(*read).title, "   FIRST");
  write_file(dir.path() / "blank.dat", "  \r\n\t\r\n\f");
  ASSERT_TRUE(file.open((dir.path() / "blank.dat").c_str()));
  EXPECT_FALSE(file.holds_text());
  EXPECT_EQ(file.error(), 0);
  std::string line;
  EXPECT_TRUE(file.read_line(line));
  EXPECT_EQ(line, "  ");
  // White space alone is no data set.
  EXPECT_FALSE(zolva::PlotReader(file).next().has_value());
}

// Y range: 1.1 x a negative first PLOT(Y), 0.9 x a positive one, -0.1 for
// 0; a data set without a usable range is not charted, and says why.
TEST_F(Reader, AxisRangeAndDataSetsWithoutAChart) {
  struct Case {
    int items;
    const char* row;
    const char* reason;  // null: drawn
    float ylo, yhi;
    const char* why;
  };
  const Case cases[] = {
      {1, "        10.0       .5000      1.0000      -.3665", nullptr, static_cast<float>(1.1 * -.3665f),
       static_cast<float>(0.9 * -.3665f), "one point, negative PLOT(Y)"},
      {1, "        10.0       .8000      1.0000       .4759", nullptr, static_cast<float>(0.9 * .4759f),
       static_cast<float>(1.1 * .4759f), "first PLOT(Y) positive: low end below it"},
      {1, "        10.0       .6321      1.0000       .0000", nullptr, -0.1f, 0.0f,
       "PLOT(Y) of 0: low end -0.1, high end 0"},
      {1, "  3.2E+38       .5000      1.0000      -.3665", zolva::kRangeUnusable, 0, 0,
       "X range past 32-bit reals"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto sets = read_text(crlf({"T", header(c.items), kColumns, c.row}));
    ASSERT_GE(sets.size(), 1u);
    EXPECT_EQ(reason(sets[0]), c.reason != nullptr ? c.reason : "drawn");
    if (c.reason == nullptr) {
      EXPECT_FLOAT_EQ(drawn(sets[0]).y_range.low, c.ylo);
      EXPECT_FLOAT_EQ(drawn(sets[0]).y_range.high, c.yhi);
      EXPECT_TRUE(zolva::chart_geometry(drawn(sets[0]), kScreen).has_value());
    }
  }
}

// The scale factors need a Y range of some width and more than the
// plotting area's margins of screen.
TEST(Geometry, ScaleFactorsWithoutAFinitePositiveValue) {
  PlotDataSet set;
  set.chlife = 1.0f;
  set.x = {10.0f};
  set.y = {0.0f};
  set.x_range = {9.0f, 11.0f};
  set.y_range = {-1.0f, 1.0f};
  EXPECT_TRUE(zolva::chart_geometry(set, kScreen).has_value());
  EXPECT_FALSE(zolva::chart_geometry(set, {34, 480}).has_value());  // no columns left
  EXPECT_FALSE(zolva::chart_geometry(set, {640, 20}).has_value());  // nor rows
  set.y_range = {1.0f, 1.0f};
  EXPECT_FALSE(zolva::chart_geometry(set, kScreen).has_value());
}

// Ends of the fitted line on a 640 x 480 screen, from the fixtures:
// `flat` has both ends on the chart, `steep` a low end moved to the bottom.
TEST(Geometry, FittedLinePixelsAreTruncated) {
  struct Case {
    const char* file;
    short px0, py0, px1, py1;
    const char* why;
  };
  const Case cases[] = {
      // columns 9 .. 615; row of the high end 87.58
      {"flat.dat", 9, 364, 615, 87, "neither end moved, rows truncated"},
      // 32-bit facx rounds down: the high end lies on 614.99998
      {"one.dat", 9, 436, 614, -3, "32-bit scale factor"},
      // low end crosses the bottom (row 455) at column 76.66
      {"steep.dat", 76, 455, 614, -66, "low end moved, column truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto sets = read_all(fixture(c.file));
    ASSERT_EQ(sets.size(), 1u);
    const auto g = zolva::chart_geometry(drawn(sets[0]), kScreen);
    ASSERT_TRUE(g.has_value() && g->line.has_value());
    const auto& [low, high] = *g->line;
    EXPECT_EQ(low.pixel.col, c.px0);
    EXPECT_EQ(low.pixel.row, c.py0);
    EXPECT_EQ(high.pixel.col, c.px1);
    EXPECT_EQ(high.pixel.row, c.py1);
  }

  // The geometry follows the screen it is given: on 640 x 350 steep.dat's
  // moved low end sits on the bottom row of the plotting area, 350 - 25,
  // and the X scale is that of 640 x 480.
  const PlotDataSet steep_set = drawn(read_all(fixture("steep.dat")).at(0));
  const auto short_screen = zolva::chart_geometry(steep_set, {640, 350});
  ASSERT_TRUE(short_screen.has_value() && short_screen->line.has_value());
  EXPECT_EQ(short_screen->line->at(0).pixel.col, 76);
  EXPECT_EQ(short_screen->line->at(0).pixel.row, 325);
  EXPECT_FLOAT_EQ(short_screen->facx, zolva::chart_geometry(steep_set, kScreen)->facx);

  PlotDataSet steep = drawn(read_all(fixture("steep.dat")).at(0));
  // The moved end lies on the line at the bottom of the Y range.
  EXPECT_FLOAT_EQ(zolva::chart_geometry(steep, kScreen)->line->at(0).y, steep.y_range.low);
  // A BETA of 0 gives the level line PLOT(Y) = 0 across the chart (the low
  // end of steep.dat's Y range is below 0, so neither end moves).
  steep.beta = 0.0f;
  const auto level = zolva::chart_geometry(steep, kScreen)->line;
  ASSERT_TRUE(level.has_value());
  EXPECT_EQ(level->at(0).pixel.col, 9);
  EXPECT_EQ(level->at(0).pixel.row, level->at(1).pixel.row);
  EXPECT_FLOAT_EQ(level->at(1).y, 0.0f);
  // A CL of 0 has no line; the chart is still drawn.
  steep.chlife = 0.0f;
  const auto no_line = zolva::chart_geometry(steep, kScreen);
  ASSERT_TRUE(no_line.has_value());
  EXPECT_FALSE(no_line->line.has_value());
}

// ---------------------------------------------------------------- ZOLVA run

// How many markers a default chart's SVG holds: each is one path in the
// marker colour.
std::size_t markers(const std::string& svg) {
  std::size_t n = 0;
  for (std::size_t at = svg.find("fill:rgb(13%,38%,75%)"); at != std::string::npos;
       at = svg.find("fill:rgb(13%,38%,75%)", at + 1)) {
    ++n;
  }
  return n;
}

// ZOLVA in export mode on plot data files that hold a data set it cannot
// draw: one line on standard error names it by position and line, the
// others are drawn under their own numbers, and the status is 1.
TEST(Drawing, DataSetsNotDrawnAreNamedAndTheOthersKeepTheirNumbers) {
  const std::string three = read_file(fixture("three.dat"));
  std::string broken = three;  // row 2 of the second data set has neither X nor LOG(X)
  const std::string row = "        33.3       .2656      1.5219     -1.1753";
  ASSERT_NE(broken.find(row), std::string::npos);
  broken.replace(broken.find(row), row.size(), "          .0       .2656 ***********     -1.1753");
  std::string big = three.substr(0, three.find("BEARING LIFE"));  // times of 1E8 and more as asterisks
  big += crlf({"BEARING LIFE IN REVOLUTIONS", header(3, "  1.200", "  .50000E+09"), kColumns,
               "  **********       .2063      8.1761     -1.4674", "  **********       .5000      8.6990      -.3665",
               "  **********       .7937      9.0414       .4577"});
  const char* kWhy = "ZOLVA: cannot draw data set ";
  const struct {
    const char* why;
    std::string plot;
    int status;
    std::string err;
    std::vector<int> charts;  // the chart numbers written
  } cases[] = {
      {"a broken data set between two good ones", broken, 1,
       std::string(kWhy) + "2 of \"ZOLVA.DAT\" (line 16): \"BEARING LIFE - LOT 7\": row 2 of 6 has neither a usable X "
                           "nor LOG(X)\n",
       {1, 3}},
      {"head -c 1500", three.substr(0, 1500), 1,
       std::string(kWhy) + "3 of \"ZOLVA.DAT\" (line 28): \"VALVE ACTUATOR CYCLES x 1000\": the file ends inside row 5 "
                           "of 12\n",
       {1, 2}},
      {"a title line after the last block", three + "STRAY TITLE\r\n", 1,
       std::string(kWhy) + "4 of \"ZOLVA.DAT\" (line 36): \"STRAY TITLE\": no block follows the title\n", {1, 2, 3}},
      {"times from 1E8 to 1.1E9", big, 0, "", {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    write_file(dir.path() / "ZOLVA.DAT", c.plot);
    const Outcome r = zolva_test::zolva(dir.path(), "-u ZOLVA_EXPORT", "--export charts");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    for (int n = 1; n <= 4; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "chart-%03d.png", n);
      const bool wanted = std::find(c.charts.begin(), c.charts.end(), n) != c.charts.end();
      EXPECT_EQ(fs::exists(dir.path() / "charts" / name), wanted) << name;
    }
  }
  // The third data set keeps its chart whatever happens to the second: the
  // same picture as from the whole file.
  TempDir whole, with_broken;
  write_file(whole.path() / "ZOLVA.DAT", three);
  write_file(with_broken.path() / "ZOLVA.DAT", broken);
  ASSERT_EQ(zolva_test::zolva(whole.path(), "ZOLVA_EXPORT=charts").status, 0);
  ASSERT_EQ(zolva_test::zolva(with_broken.path(), "ZOLVA_EXPORT=charts").status, 1);
  EXPECT_TRUE(read_file(with_broken.path() / "charts" / "chart-003.png") == read_file(whole.path() / "charts" / "chart-003.png"));
}

TEST(Drawing, EveryPointGetsItsMarker) {
  TempDir dir;
  std::string text = crlf({"BIG", header(2500), kColumns});
  for (int k = 1; k <= 2500; ++k) {
    char row[80];
    const double pf = (k - 0.3) / 2500.4;
    std::snprintf(row, sizeof row, "  %10.1f%12.4f%12.4f%12.4f\r\n", 10.0 * k, pf, std::log10(10.0 * k),
                  std::log(std::log(1.0 / (1.0 - pf))));
    text += row;
  }
  // one.dat's eight points after it show what the count counts.
  write_file(dir.path() / "ZOLVA.DAT", text + read_file(fixture("one.dat")));
  const Outcome r = zolva_test::zolva(dir.path(), "ZOLVA_EXPORT=charts");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(markers(read_file(dir.path() / "charts" / "chart-001.svg")), 2500u);
  EXPECT_EQ(markers(read_file(dir.path() / "charts" / "chart-002.svg")), 8u);
}

}  // namespace
