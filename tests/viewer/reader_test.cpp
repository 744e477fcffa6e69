// Reading plot data files into the viewer's globals, the axis range, the
// caption and the fitted line's pixels, without a screen.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support.h"
#include "zolva.h"

namespace {

using namespace zolva_test;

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

class Reader : public ::testing::Test {
 protected:
  ScratchDir dir{"reader"};
  void SetUp() override {
    std::memset(zolva::x, 0, sizeof zolva::x);
    std::memset(zolva::y, 0, sizeof zolva::y);
    std::memset(zolva::titl1, 0, sizeof zolva::titl1);
    zolva::num = 0;
    zolva::beta = zolva::chlife = zolva::tzero = 0.0f;
    zolva::vcx = 640.0f;
    zolva::vcy = 480.0f;
  }
  void TearDown() override { zolva::ftable.close(); }
  void open_text(const std::string& text) {
    write_file(dir.path / "plot.dat", text);
    ASSERT_TRUE(zolva::ftable.open((dir.path / "plot.dat").c_str()));
  }
};

TEST_F(Reader, WholeDataSetFromTheAnalysisProgram) {
  ASSERT_TRUE(zolva::ftable.open(fixture("one.dat").c_str()));
  ASSERT_TRUE(zolva::readset());
  // The 78-character title keeps its first 41 characters, and no CR.
  EXPECT_STREQ(zolva::titl1, "PUMP SEAL FAILURES - TEST RIG B (HOURS)  ");
  EXPECT_EQ(zolva::num, 8);
  EXPECT_FLOAT_EQ(zolva::beta, 1.852f);
  EXPECT_FLOAT_EQ(zolva::chlife, 1234.5f);
  EXPECT_FLOAT_EQ(zolva::tzero, 100.0f);
  EXPECT_STREQ(zolva::buf, "X           PF       LOG(X)      PLOT(Y)");
  EXPECT_FLOAT_EQ(zolva::x[0], 350.1f);
  EXPECT_FLOAT_EQ(zolva::y[0], -2.4417f);   // "    -2.4417"
  EXPECT_FLOAT_EQ(zolva::dum, .9167f);      // PF of the last row, ".9167"
  // Axis range in the two slots after the points.
  EXPECT_FLOAT_EQ(zolva::x[8], static_cast<float>(0.9 * 350.1f));
  EXPECT_FLOAT_EQ(zolva::x[9], static_cast<float>(1.1 * static_cast<double>(zolva::x[7])));
  EXPECT_FLOAT_EQ(zolva::y[8], static_cast<float>(1.1 * -2.4417f));
  EXPECT_FLOAT_EQ(zolva::y[9], static_cast<float>(1.1 * static_cast<double>(zolva::y[7])));
  // The trailing white space skip meets the end of the file.
  EXPECT_TRUE(zolva::ftable.ended());

  zolva::caption();
  EXPECT_STREQ(zolva::buf,
               " PUMP SEAL FAILURES - TEST RIG B (HOURS)  \n  Num = 8\n  BETA =  1.852\n"
               "  CHAR LIFE = 1234.5\n  MIN TIME = 100");
}

TEST_F(Reader, LeadingBlanksOfLaterTitlesAreLost) {
  open_text(crlf({"   FIRST", header(1), kColumns, "        10.0       .5000      1.0000      -.3665",
                  "   SECOND", header(1), kColumns, "        20.0       .5000      1.3010      -.3665"}));
  ASSERT_TRUE(zolva::readset());
  EXPECT_STREQ(zolva::titl1, "   FIRST");
  ASSERT_TRUE(zolva::readset());
  EXPECT_STREQ(zolva::titl1, "SECOND");
  EXPECT_FLOAT_EQ(zolva::x[0], 20.0f);
}

TEST_F(Reader, AnyWordsStandInFrontOfClAndDif) {
  open_text(crlf({"T", " ITEMS =    1  BETA =  2.000  LIFE=  50.000      OFFSET_OF_TIMES =  1.5",
                  kColumns, "        10.0       .5000      1.0000      -.3665"}));
  // "LIFE=" is one word and the '=' after it is missing: the header read
  // stops there and the rows start at the column titles, so X stays 0.
  EXPECT_FALSE(zolva::readset());
  EXPECT_FLOAT_EQ(zolva::chlife, 0.0f);
  open_text(crlf({"T", " ITEMS =    1  BETA =  2.000  LIFE =  .50000E-01  OFFSET_OF_TIMES =  1.5",
                  kColumns, "        10.0       .5000      1.0000      -.3665"}));
  ASSERT_TRUE(zolva::readset());
  EXPECT_FLOAT_EQ(zolva::chlife, 0.05f);
  EXPECT_FLOAT_EQ(zolva::tzero, 1.5f);
}

TEST_F(Reader, FileCutShortKeepsTheValuesOfThePreviousDataSet) {
  open_text(crlf({"FULL", header(3, "  1.000", "  40.000    ", "  2.0000    "), kColumns,
                  "        10.0       .2059      1.0000     -1.4674",
                  "        20.0       .5000      1.3010      -.3665",
                  "        30.0       .7941      1.4771       .4577",
                  "CUT", header(3, "  3.000"), kColumns,
                  "        11.0       .2059      1.0414     -1.4674"}));
  ASSERT_TRUE(zolva::readset());
  EXPECT_FALSE(zolva::ftable.ended());
  ASSERT_TRUE(zolva::readset());
  EXPECT_TRUE(zolva::ftable.ended());
  EXPECT_STREQ(zolva::titl1, "CUT");
  EXPECT_FLOAT_EQ(zolva::beta, 3.0f);
  EXPECT_FLOAT_EQ(zolva::x[0], 11.0f);
  EXPECT_FLOAT_EQ(zolva::x[1], 20.0f);  // rows 2 and 3 never came
  EXPECT_FLOAT_EQ(zolva::x[2], 30.0f);
}

TEST_F(Reader, BetaOfAsterisksPutsTheRestOfTheDataSetOutOfStep) {
  open_text(crlf({"GOOD", header(1, "  2.000", "  40.000    "), kColumns,
                  "        10.0       .5000      1.0000      -.3665",
                  "BAD", header(1, "*******", "  99.000    "), kColumns,
                  "        55.0       .5000      1.7404      -.3665"}));
  ASSERT_TRUE(zolva::readset());
  zolva::readset();
  EXPECT_EQ(zolva::num, 1);
  EXPECT_FLOAT_EQ(zolva::beta, 2.0f);     // the read stopped at the asterisks
  EXPECT_FLOAT_EQ(zolva::chlife, 40.0f);  // and CL was never reached
  EXPECT_FLOAT_EQ(zolva::x[0], 10.0f);    // the row read met "X" of the column titles
  // The next data set begins at the unread column-title line.
  zolva::readset();
  EXPECT_STREQ(zolva::titl1, "X           PF       LOG(X)      PLOT(Y)");
}

TEST_F(Reader, MoreThan1998PointsAreReadAndDropped) {
  std::string text = crlf({"BIG", header(2000), kColumns});
  for (int k = 1; k <= 2000; ++k) {
    char row[80];
    std::snprintf(row, sizeof row, "  %10.1f%12.4f%12.4f%12.4f\r\n", k * 1.0, 0.5, 0.0,
                  -3.0 + k * 0.001);
    text += row;
  }
  text += crlf({"NEXT", header(1), kColumns, "        77.0       .5000      1.8865      -.3665"});
  open_text(text);
  ASSERT_TRUE(zolva::readset());
  EXPECT_EQ(zolva::num, 1998);
  EXPECT_FLOAT_EQ(zolva::x[1997], 1998.0f);
  EXPECT_FLOAT_EQ(zolva::x[1998], static_cast<float>(0.9 * 1.0));  // range, not row 1999
  ASSERT_TRUE(zolva::readset());
  EXPECT_STREQ(zolva::titl1, "NEXT");
  EXPECT_EQ(zolva::num, 1);
  EXPECT_FLOAT_EQ(zolva::x[0], 77.0f);
}

TEST_F(Reader, OverlongWordsAndLinesAreCut) {
  const std::string word(700, 'W');
  open_text(crlf({std::string(300, 'T'), " ITEMS =    1  BETA =  2.000  " + word + " =  5.0  D = 1",
                  std::string(9, ' ') + std::string(800, 'C'),
                  "        10.0       .5000      1.0000      -.3665"}));
  ASSERT_TRUE(zolva::readset());
  EXPECT_EQ(std::strlen(zolva::titl1), 41u);
  EXPECT_EQ(std::strlen(zolva::buf), 499u);
  EXPECT_FLOAT_EQ(zolva::chlife, 5.0f);
  EXPECT_FLOAT_EQ(zolva::x[0], 10.0f);
}

TEST_F(Reader, MissingFileReadsAsEnded) {
  EXPECT_FALSE(zolva::ftable.open((dir.path / "nothing.dat").c_str()));
  EXPECT_TRUE(zolva::ftable.ended());
  EXPECT_EQ(zolva::ftable.error(), ENOENT);
}

// The look for text before the first read leaves the file at its start:
// the first title keeps its leading blanks.
TEST_F(Reader, LookingForTextTakesNothing) {
  open_text(crlf({"   FIRST", header(1), kColumns, "        10.0       .5000      1.0000      -.3665"}));
  EXPECT_TRUE(zolva::ftable.holds_text());
  ASSERT_TRUE(zolva::readset());
  EXPECT_STREQ(zolva::titl1, "   FIRST");
  EXPECT_FLOAT_EQ(zolva::x[0], 10.0f);
  open_text("  \r\n\t\r\n\f");
  EXPECT_FALSE(zolva::ftable.holds_text());
  EXPECT_EQ(zolva::ftable.error(), 0);
  EXPECT_EQ(zolva::ftable.peek(), ' ');
}

// Y range: 1.1 x a negative first PLOT(Y), 0.9 x a positive one, -0.1 for
// 0; data sets without a usable range are not charted.
TEST_F(Reader, AxisRangeAndDataSetsWithoutAChart) {
  struct Case {
    int items;
    const char* row;
    bool charted;
    float ylo, yhi;
    const char* why;
  };
  const Case cases[] = {
      {1, "        10.0       .5000      1.0000      -.3665", true, static_cast<float>(1.1 * -.3665f),
       static_cast<float>(0.9 * -.3665f), "one point, negative PLOT(Y)"},
      {1, "        10.0       .8000      1.0000       .4759", true, static_cast<float>(0.9 * .4759f),
       static_cast<float>(1.1 * .4759f), "first PLOT(Y) positive: low end below it"},
      {1, "        10.0       .6321      1.0000       .0000", true, -0.1f, 0.0f,
       "PLOT(Y) of 0: low end -0.1, high end 0"},
      {0, nullptr, false, 0, 0, "ITEMS of 0"},
      {-3, nullptr, false, 0, 0, "negative ITEMS"},
      {1, "          .0       .5000      1.0000      -.3665", false, 0, 0, "X written as zero"},
      {1, "       -10.0       .5000      1.0000      -.3665", false, 0, 0, "negative X"},
      {1, "  3.2E+38       .5000      1.0000      -.3665", false, 0, 0, "X range past 32-bit reals"},
  };
  for (const Case& c : cases) {
    SetUp();
    std::string text = crlf({"T", header(c.items), kColumns});
    if (c.row != nullptr) text += crlf({c.row});
    open_text(text);
    EXPECT_EQ(zolva::readset(), c.charted) << c.why;
    if (c.charted) {
      EXPECT_FLOAT_EQ(zolva::y[1], c.ylo) << c.why;
      EXPECT_FLOAT_EQ(zolva::y[2], c.yhi) << c.why;
    }
  }
}

// Ends of the fitted line on a 640 x 480 screen, from the fixtures:
// `flat` has both ends on the chart, `steep` a low end moved to the bottom.
TEST_F(Reader, FittedLinePixelsAreTruncated) {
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
    ASSERT_TRUE(zolva::ftable.open(fixture(c.file).c_str()));
    ASSERT_TRUE(zolva::readset()) << c.file;
    float facx = 0.0f, facy = 0.0f;
    ASSERT_TRUE(zolva::scalefactors(facx, facy));
    ASSERT_TRUE(zolva::fitline(facx, facy, 9, 25));
    EXPECT_EQ(zolva::px[0], c.px0) << c.why;
    EXPECT_EQ(zolva::py[0], c.py0) << c.why;
    EXPECT_EQ(zolva::px[1], c.px1) << c.why;
    EXPECT_EQ(zolva::py[1], c.py1) << c.why;
  }
  // The moved end lies on the line at the bottom of the Y range.
  EXPECT_FLOAT_EQ(zolva::ly[0], zolva::y[zolva::num]);
  // A BETA of 0 gives the level line PLOT(Y) = 0 across the chart (the low
  // end of steep.dat's Y range is below 0, so neither end moves).
  float facx = 0.0f, facy = 0.0f;
  ASSERT_TRUE(zolva::scalefactors(facx, facy));
  zolva::beta = 0.0f;
  ASSERT_TRUE(zolva::fitline(facx, facy, 9, 25));
  EXPECT_EQ(zolva::px[0], 9);
  EXPECT_EQ(zolva::py[0], zolva::py[1]);
  EXPECT_FLOAT_EQ(zolva::ly[1], 0.0f);
  // A CL of 0 has no line.
  zolva::chlife = 0.0f;
  EXPECT_FALSE(zolva::fitline(facx, facy, 9, 25));
}

}  // namespace
