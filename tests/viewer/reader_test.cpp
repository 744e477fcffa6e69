// The plot data file read into data sets, and the chart geometry of a data
// set on a 640 x 480 screen: axis range, caption, the fitted line's pixels.
#include <gtest/gtest.h>

#include <cerrno>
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
  // "LIFE=" is one word and the '=' after it is missing: the header read
  // stops there and the rows start at the column titles, so X stays 0.
  auto sets = read_text(crlf({"T", " ITEMS =    1  BETA =  2.000  LIFE=  50.000      OFFSET_OF_TIMES =  1.5",
                              kColumns, "        10.0       .5000      1.0000      -.3665"}));
  ASSERT_GE(sets.size(), 1u);
  EXPECT_EQ(reason(sets[0]), "an X of 0 or below has no place on the logarithmic axis");
  sets = read_text(crlf({"T", " ITEMS =    1  BETA =  2.000  LIFE =  .50000E-01  OFFSET_OF_TIMES =  1.5",
                         kColumns, "        10.0       .5000      1.0000      -.3665"}));
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_FLOAT_EQ(drawn(sets[0]).chlife, 0.05f);
  EXPECT_FLOAT_EQ(drawn(sets[0]).tzero, 1.5f);
}

// What a read does not convert keeps the value of the data set before,
// the axis range it left in the slots after its points included.
TEST_F(Reader, FileCutShortKeepsTheValuesOfThePreviousDataSet) {
  const auto sets = read_text(crlf({"FULL", header(3, "  1.000", "  40.000    ", "  2.0000    "), kColumns,
                                    "        10.0       .2059      1.0000     -1.4674",
                                    "        20.0       .5000      1.3010      -.3665",
                                    "        30.0       .7941      1.4771       .4577",
                                    "CUT", header(5, "  3.000"), kColumns,
                                    "        11.0       .2059      1.0414     -1.4674"}));
  ASSERT_EQ(sets.size(), 2u);
  const PlotDataSet& cut = drawn(sets[1]);
  EXPECT_EQ(cut.title, "CUT");
  EXPECT_FLOAT_EQ(cut.beta, 3.0f);
  ASSERT_EQ(cut.points(), 5);
  EXPECT_FLOAT_EQ(cut.x[0], 11.0f);
  EXPECT_FLOAT_EQ(cut.x[1], 20.0f);  // rows 2 and 3 never came
  EXPECT_FLOAT_EQ(cut.x[2], 30.0f);
  EXPECT_FLOAT_EQ(cut.x[3], drawn(sets[0]).x_range.low);  // the first data set's range
  EXPECT_FLOAT_EQ(cut.x[4], drawn(sets[0]).x_range.high);
  EXPECT_FLOAT_EQ(cut.y[4], drawn(sets[0]).y_range.high);
}

TEST_F(Reader, BetaOfAsterisksPutsTheRestOfTheDataSetOutOfStep) {
  const auto sets = read_text(crlf({"GOOD", header(1, "  2.000", "  40.000    "), kColumns,
                                    "        10.0       .5000      1.0000      -.3665",
                                    "BAD", header(1, "*******", "  99.000    "), kColumns,
                                    "        55.0       .5000      1.7404      -.3665"}));
  ASSERT_GE(sets.size(), 3u);
  const PlotDataSet& bad = drawn(sets[1]);
  EXPECT_EQ(bad.title, "BAD");
  EXPECT_EQ(bad.points(), 1);
  EXPECT_FLOAT_EQ(bad.beta, 2.0f);     // the read stopped at the asterisks
  EXPECT_FLOAT_EQ(bad.chlife, 40.0f);  // and CL was never reached
  EXPECT_FLOAT_EQ(bad.x[0], 10.0f);    // the row read met "X" of the column titles
  // The next data set begins at the unread column-title line.
  EXPECT_EQ(std::visit([](const auto& set) { return set.title; }, sets[2]),
            "X           PF       LOG(X)      PLOT(Y)");
}

TEST_F(Reader, MoreThan1998PointsAreReadAndDropped) {
  std::string text = crlf({"BIG", header(2000), kColumns});
  for (int k = 1; k <= 2000; ++k) {
    char row[80];
    std::snprintf(row, sizeof row, "  %10.1f%12.4f%12.4f%12.4f\r\n", k * 1.0, 0.5, 0.0, -3.0 + k * 0.001);
    text += row;
  }
  text += crlf({"NEXT", header(1), kColumns, "        77.0       .5000      1.8865      -.3665"});
  const auto sets = read_text(text);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(drawn(sets[0]).points(), zolva::kMaxPoints);
  EXPECT_FLOAT_EQ(drawn(sets[0]).x[1997], 1998.0f);
  EXPECT_FLOAT_EQ(drawn(sets[0]).x_range.high, static_cast<float>(1.1 * 1998.0));  // not row 2000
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
  EXPECT_EQ(file.peek(), ' ');
  // White space alone is no data set.
  EXPECT_FALSE(zolva::PlotReader(file).next().has_value());
}

// Y range: 1.1 x a negative first PLOT(Y), 0.9 x a positive one, -0.1 for
// 0; data sets without a usable range are not charted, and say why.
TEST_F(Reader, AxisRangeAndDataSetsWithoutAChart) {
  struct Case {
    int items;
    const char* row;
    const char* reason;  // null: drawn
    float ylo, yhi;
    const char* why;
  };
  const char* kItems = "its ITEMS is below 1 or cannot be read";
  const char* kZeroX = "an X of 0 or below has no place on the logarithmic axis";
  const Case cases[] = {
      {1, "        10.0       .5000      1.0000      -.3665", nullptr, static_cast<float>(1.1 * -.3665f),
       static_cast<float>(0.9 * -.3665f), "one point, negative PLOT(Y)"},
      {1, "        10.0       .8000      1.0000       .4759", nullptr, static_cast<float>(0.9 * .4759f),
       static_cast<float>(1.1 * .4759f), "first PLOT(Y) positive: low end below it"},
      {1, "        10.0       .6321      1.0000       .0000", nullptr, -0.1f, 0.0f,
       "PLOT(Y) of 0: low end -0.1, high end 0"},
      {0, nullptr, kItems, 0, 0, "ITEMS of 0"},
      {-3, nullptr, kItems, 0, 0, "negative ITEMS"},
      {1, "          .0       .5000      1.0000      -.3665", kZeroX, 0, 0, "X written as zero"},
      {1, "       -10.0       .5000      1.0000      -.3665", kZeroX, 0, 0, "negative X"},
      {1, "  3.2E+38       .5000      1.0000      -.3665", zolva::kRangeUnusable, 0, 0,
       "X range past 32-bit reals"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string text = crlf({"T", header(c.items), kColumns});
    if (c.row != nullptr) text += crlf({c.row});
    const auto sets = read_text(text);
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

}  // namespace
