// The input data file: header forms and the options of their signs (read
// in-process), the stable sort, and the echo to the report and the screen
// (through the real binary).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "analysis/input.h"
#include "format/free_reader.h"
#include "support.h"

namespace {

using testing_support::run_velmora;
using testing_support::TempDir;
using testing_support::title_screen;

const std::string kStop = "\r\nStop - Program terminated.\r\n";

// The echo fixtures use model code 9, so that the analysis after the echo
// writes only this line and the echo stands alone.
const std::string kNotAnalysedReport = " MODEL CODE IS NOT 2 OR 3 - DATA SET NOT ANALYSED\r\n";
const std::string kNotAnalysedScreen = "\r\nMODEL CODE IS NOT 2 OR 3 - DATA SET NOT ANALYSED";

// The input reader on a file holding `text`.
struct InputFixture {
  TempDir dir;
  int fd = -1;
  std::unique_ptr<format::FreeReader> in;

  explicit InputFixture(const std::string& text) {
    dir.write("in.dat", text);
    fd = ::open((dir.work() / "in.dat").c_str(), O_RDONLY);
    in = std::make_unique<format::FreeReader>(fd);
  }
  ~InputFixture() {
    in.reset();
    ::close(fd);
  }
  velmora::HeaderValues held;  // what the data sets read so far left
  std::optional<velmora::InputDataSet> read() { return velmora::read_data_set(*in, "in.dat", held); }
};

TEST(InputReader, HeaderFormsAndSignOptions) {
  struct Case {
    const char* file;
    int nl, n, model, midpoint, unit_counts;
    bool negative_offset;
    float offset;
    float last_count;  // count of the last entry in file order
  } cases[] = {
      {"10 0 3\n t\n1 2 3 4 5 6 7 8 9 10\n", 10, 10, 3, 0, 1, false, 0.0f, 1.0f},
      {"10 10 2\n t\n1 2 3 4 5 6 7 8 9 10\n", 10, 10, 2, 0, 1, false, 0.0f, 1.0f},
      {"4 20 3\n t\n1 2 3 4\n5 6 7 8\n", 4, 20, 3, 0, 0, false, 0.0f, 8.0f},
      {"-10 0 -3\n t\n1 2 3 4 5\n6 7 8 9 10\n", 10, 10, 3, 1, 1, true, 0.0f, 1.0f},
      // Values after the third on a header line that reads cleanly are ignored.
      {"10 0 3 150.0 0 0\n t\n1 2 3 4 5 6 7 8 9 10\n", 10, 10, 3, 0, 1, false, 0.0f, 1.0f},
      // An unreadable first value: the six-value form starts after it.
      {"X 10 0 3 150.0 0 0\n t\n1 2 3 4 5 6 7 8 9 10\n", 10, 10, 3, 0, 1, false, 150.0f, 1.0f},
      // A six-value read may run on into the next line; the title follows it.
      {"X 3 0\n3 150.0 0 0\n t\n1 2 3\n", 3, 3, 3, 0, 1, false, 150.0f, 1.0f},
      // Values spread over lines, one per line and with a repeat count.
      {"3,0,3\n t\n1\n2\n\n3\n", 3, 3, 3, 0, 1, false, 0.0f, 1.0f},
  };
  for (const auto& c : cases) {
    InputFixture f(c.file);
    const std::optional<velmora::InputDataSet> set = f.read();
    ASSERT_TRUE(set) << c.file;
    const estimation::DataSet& d = set->data;
    EXPECT_EQ(d.times.size(), static_cast<std::size_t>(c.nl)) << c.file;
    EXPECT_EQ(d.counts.size(), static_cast<std::size_t>(c.nl)) << c.file;
    EXPECT_EQ(d.n, c.n) << c.file;
    EXPECT_EQ(d.model, c.model) << c.file;
    EXPECT_EQ(d.midpoint, c.midpoint != 0) << c.file;
    EXPECT_EQ(set->unit_counts, c.unit_counts != 0) << c.file;
    EXPECT_EQ(d.allow_negative_offset, c.negative_offset) << c.file;
    EXPECT_EQ(d.initial_offset, c.offset) << c.file;
    EXPECT_EQ(d.times.back(), static_cast<float>(c.nl)) << c.file;
    EXPECT_EQ(d.counts.back(), c.last_count) << c.file;
    EXPECT_EQ(std::string(set->title.data(), 80), " t" + std::string(78, ' ')) << c.file;
    EXPECT_FALSE(f.read()) << c.file;  // nothing after it
  }
}

// The workers' reader reads each data set into one that held another
// before: every field is the new data set's, and the items that a null
// value or a slash leaves alone read as zero, as in a fresh one.
TEST(InputReader, ADataSetReadIntoAUsedOneHoldsNothingOfTheOld) {
  InputFixture f("X -4 8 -3 150.0 0 0\n first\n9 9 9 9\n1 2 3 4\n"
                 "3 0 2\n second\n,, 5 /\n"
                 "3 6 3\n third\n1 2 3\n1 ,, 2\n");
  velmora::InputDataSet set;
  std::vector<velmora::InputDataSet> fresh;
  while (std::optional<velmora::InputDataSet> s = f.read()) fresh.push_back(*s);
  ASSERT_EQ(fresh.size(), 3u);
  InputFixture again(f.dir.read("in.dat"));
  for (const velmora::InputDataSet& expected : fresh) {
    ASSERT_TRUE(velmora::read_data_set(*again.in, "in.dat", set, again.held));
    EXPECT_EQ(set.title, expected.title);
    EXPECT_EQ(set.unit_counts, expected.unit_counts);
    EXPECT_EQ(set.data.n, expected.data.n);
    EXPECT_EQ(set.data.model, expected.data.model);
    EXPECT_EQ(set.data.midpoint, expected.data.midpoint);
    EXPECT_EQ(set.data.allow_negative_offset, expected.data.allow_negative_offset);
    EXPECT_EQ(set.data.initial_offset, expected.data.initial_offset);
    EXPECT_EQ(set.data.times, expected.data.times);
    EXPECT_EQ(set.data.counts, expected.data.counts);
  }
  EXPECT_EQ(fresh[1].data.times, (std::vector<float>{0.0f, 5.0f, 0.0f}));
  EXPECT_EQ(fresh[2].data.counts, (std::vector<float>{1.0f, 0.0f, 2.0f}));
  EXPECT_FALSE(velmora::read_data_set(*again.in, "in.dat", set, again.held));
}

// A null value or a slash in a header leaves the entry count, declared
// sample size or model code as the data set before left it: without its
// sign, the sample size replaced by the entry count when it was 0 or equal.
// Before the first data set they are 0. The last data set's are checked.
TEST(InputReader, AHeaderKeepsWhatItDoesNotRead) {
  struct Case {
    const char* file;
    int nl, n, model, unit_counts;
  } cases[] = {
      // was "MODEL CODE IS NOT 2 OR 3": the slash left the model code 0
      {"5 0 2\n FIRST\n1 2 3 4 5\n5 0 /\n t\n1 2 3 4 5\n", 5, 5, 2, 1},
      {"5 0 2\n FIRST\n1 2 3 4 5\n5 0 1*\n t\n1 2 3 4 5\n", 5, 5, 2, 1},   // a null value
      {"4 0 3\n FIRST\n1 2 3 4\n/\n t\n1 2 3 4\n", 4, 4, 3, 1},            // the whole header
      {"4 0 3\n FIRST\n1 2 3 4\n2* 2\n t\n1 2 3 4\n", 4, 4, 2, 1},         // r* nulls
      {"3 0 2\n FIRST\n1 2 3\n1* 0 3\n t\n1 2 3\n", 3, 3, 3, 1},           // the entry count
      // The signs are options of their own data set; what is left is without them.
      {"-3 0 -3\n FIRST\n1 2 3\n/\n t\n1 2 3\n", 3, 3, 3, 1},
      // The sample size left is the one the counts were read for...
      {"3 20 3\n FIRST\n1 2 3\n1 1 1\n3,,3\n t\n1 2 3\n4 5 3\n", 3, 20, 3, 0},
      // ...or the entry count that replaced a 0.
      {"2 0 3\n FIRST\n1 2\n3 ,, 3\n t\n1 2 3\n1 1 1\n", 3, 2, 3, 0},
      // The first data set's are 0: a model code of 0 is not analysed.
      {"3 0 /\n t\n1 2 3\n", 3, 3, 0, 1},
      {"3 0 1*\n t\n1 2 3\n", 3, 3, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    InputFixture f(c.file);
    std::optional<velmora::InputDataSet> last;
    while (std::optional<velmora::InputDataSet> set = f.read()) last = std::move(set);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->data.times.size(), static_cast<std::size_t>(c.nl));
    EXPECT_EQ(last->data.n, c.n);
    EXPECT_EQ(last->data.model, c.model);
    EXPECT_EQ(last->unit_counts, c.unit_counts != 0);
    EXPECT_FALSE(last->data.midpoint);
    EXPECT_FALSE(last->data.allow_negative_offset);
    EXPECT_EQ(std::string(last->title.data(), 2), " t");
  }
}

TEST(InputReader, ExhaustedInputEndsTheRunNormally) {
  // Nothing but blank lines, or a line of text after the last data set with
  // nothing from there on that reads as a number.
  for (const char* file : {"", "\n\n  \n", "END OF DATA\n", "X\n", "END OF DATA\nNO MORE SETS, / 3*\n"}) {
    InputFixture f(file);
    EXPECT_FALSE(f.read()) << file;
  }
}

// A header that reads in neither form is a typo when numbers follow it from
// its line on: a fatal error naming the failure, with the data sets before
// it kept whole in the report and the plot data file. Only text after it,
// or nothing, ends the input normally.
TEST(InputReader, UnreadableHeaderWithNumbersAfterItIsFatal) {
  const std::string good = "10 0 3\r\nBEARINGS\r\n89.2 134.5 157.0 182.4 207.8 231.6 266.3 298.1 340.9 412.7\r\n";
  const std::string next_set = "\r\nPUMP SEALS\r\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\r\n";
  const std::string header = "2002 in a read statement on file \"in.dat\": line 4, column ";
  struct Case {
    std::string after_good;  // the header starts on line 4
    int status;
    std::string message;     // the error report after "velmora: run-time error ", for status 1
  } cases[] = {
      {"16 O 2" + next_set, 1, header + "4: \"O\" cannot be read, reading a data-set header"},
      {"1b 0 2" + next_set, 1, header + "1: \"1b\" cannot be read, reading a data-set header"},
      {"16.0 0 2" + next_set, 1, header + "1: \"16.0\" cannot be read, reading a data-set header"},
      {"16 0 Z" + next_set, 1, header + "6: \"Z\" cannot be read, reading a data-set header"},
      // The six-value read fails on the header's own line: its failure is named.
      {"X 5 0 3 1E39 0 0" + next_set, 1, header + "9: \"1E39\" cannot be read, reading a data-set header"},
      {"X 10 0 3 1S0.0 0 0" + next_set, 1, header + "10: \"1S0.0\" cannot be read, reading a data-set header"},
      // It fails on the next line (150.0 is no integer): the first failure is named.
      {"10 0 3.5\r\n150.0 0 0 0 0 0\r\n", 1, header + "6: \"3.5\" cannot be read, reading a data-set header"},
      // No number on the header's line, but one three lines further on.
      {"NOTES\r\nTHE TEST RAN IN\r\nHALL B\r\nSINCE 2019\r\n", 1,
       header + "1: \"NOTES\" cannot be read, reading a data-set header"},
      // The file ends after the header's first value.
      {"16 0", 1, "2001 in a read statement on file \"in.dat\": the file ends after line 4, reading a data-set header"},
      // A trailer of text, or blank lines: the normal end.
      {"END OF DATA\r\n", 0, ""},
      {"END OF DATA\r\nSEE THE LAB BOOK\r\n", 0, ""},
      {"\r\n   \r\n", 0, ""},
  };
  TempDir alone;
  alone.write("in.dat", good);
  ASSERT_EQ(run_velmora(alone, {"in.dat", "rep.txt"}, "").status, 0);
  const std::string good_report = alone.read("rep.txt");
  const std::string good_plot = alone.read("ZOLVA.DAT");
  ASSERT_NE(good_plot.find("BEARINGS"), std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after_good);
    TempDir dir;
    dir.write("in.dat", good + c.after_good);
    const auto r = run_velmora(dir, {"in.dat", "rep.txt"}, "");
    EXPECT_EQ(r.status, c.status);
    if (c.status == 1) {
      EXPECT_EQ(r.errors, "velmora: run-time error " + c.message + "\n");
      EXPECT_EQ(r.screen.find("Stop - Program terminated."), std::string::npos);
    } else {
      EXPECT_EQ(r.errors, "");
      EXPECT_NE(r.screen.find(kStop), std::string::npos);
    }
    EXPECT_EQ(dir.read("rep.txt"), good_report);
    EXPECT_EQ(dir.read("ZOLVA.DAT"), good_plot);
  }
}

// Sorts `values` with counts 0, 1, 2, ... (the file position of each entry).
std::vector<float> sorted_positions(std::vector<float>& values) {
  std::vector<float> counts(values.size());
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<float>(i);
  velmora::stable_sort_by_magnitude(values, counts);
  return counts;
}

TEST(InputReader, StableSortByMagnitude) {
  struct Case {
    std::vector<float> in, out;
  } cases[] = {
      {{5, 100, 100, 100, -20}, {5, -20, 100, 100, 100}},
      {{-200, 200}, {-200, 200}},
      {{200, -200}, {200, -200}},
      {{3, -2, 1, 0, -0.5f, 2, -3}, {0, -0.5f, 1, -2, 2, 3, -3}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<float> values = c.in;
    const std::vector<float> positions = sorted_positions(values);
    for (std::size_t i = 0; i < c.out.size(); ++i) {
      EXPECT_EQ(values[i], c.out[i]) << i;
      EXPECT_EQ(values[i], c.in[static_cast<std::size_t>(positions[i])]) << "count moved with value";
    }
  }
  // A large reversed input with repeated magnitudes: sorted and stable.
  std::vector<float> values;
  for (int i = 0; i < 2500; ++i) values.push_back(static_cast<float>((2500 - i) / 7) * (i % 2 ? -1.0f : 1.0f));
  const std::vector<float> positions = sorted_positions(values);
  for (std::size_t i = 1; i < values.size(); ++i) {
    const float a = std::fabs(values[i - 1]), b = std::fabs(values[i]);
    ASSERT_TRUE(a < b || (a == b && positions[i - 1] < positions[i])) << i;
  }
}

// The sort against std::stable_sort on |value|, bit for bit (so -0.0 and
// +0.0, x and -x stay told apart), over every size up to 130 and a spread
// of sizes up to the capacity, for inputs of several shapes.
TEST(InputReader, StableSortByMagnitudeMatchesStandardStableSort) {
  std::mt19937 random(20240611);
  std::vector<int> sizes;
  for (int n = 1; n <= 130; ++n) sizes.push_back(n);
  for (int n : {255, 256, 257, 511, 777, 1023, 1024, 1025, 1999, 2047, 2048, 2049, 2496, 2497, 2499, 2500})
    sizes.push_back(n);
  const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-45f, -1e-45f, 3.4e38f, -3.4e38f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  enum Shape { few_magnitudes, spread, in_order, in_order_but_one, reversed, count_of_shapes };
  for (int n : sizes) {
    for (int shape = 0; shape < count_of_shapes; ++shape) {
      std::vector<float> values(static_cast<std::size_t>(n));
      for (float& v : values) {
        const std::uint32_t r = random();
        if (shape == few_magnitudes) {
          v = static_cast<float>(r % 4) * (r & 16 ? -1.0f : 1.0f);  // ties, sign pairs, -0.0 and +0.0
        } else if (r % 8 == 0) {
          v = specials[(r >> 3) % std::size(specials)];
        } else {
          v = std::ldexp(static_cast<float>(r >> 8 & 0xffff), static_cast<int>(r >> 24) % 40 - 20) *
              (r & 1 ? -1.0f : 1.0f);
        }
      }
      const auto by_magnitude = [](float a, float b) { return std::fabs(a) < std::fabs(b); };
      if (shape == in_order || shape == in_order_but_one) std::stable_sort(values.begin(), values.end(), by_magnitude);
      if (shape == in_order_but_one && n > 1) std::swap(values[random() % values.size()], values.back());
      if (shape == reversed) std::stable_sort(values.rbegin(), values.rend(), by_magnitude);

      std::vector<std::pair<float, float>> expected;
      for (std::size_t i = 0; i < values.size(); ++i) expected.emplace_back(values[i], static_cast<float>(i));
      std::stable_sort(expected.begin(), expected.end(),
                       [&](const auto& a, const auto& b) { return by_magnitude(a.first, b.first); });
      const std::vector<float> positions = sorted_positions(values);
      for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(values[i]), std::bit_cast<std::uint32_t>(expected[i].first))
            << "n " << n << " shape " << shape << " at " << i;
        ASSERT_EQ(positions[i], expected[i].second) << "n " << n << " shape " << shape << " at " << i;
      }
    }
  }
}

// Screen bytes of the coloured title echo for an 80-character title.
std::string screen_title(const std::string& advance, const std::string& title80) {
  return "\r\n\x1b[33;40m" + advance + title80.substr(1) + "\r\n\x1b[0m";
}

std::string pad80(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

TEST(InputEcho, ReportAndScreenLayouts) {
  TempDir dir;
  // Two data sets back to back: unit counts with a repeat count and signed
  // values; then read counts (both headings) over several lines.
  dir.write("in.dat",
            "5 0 9\r\n FIRST SET\r\n5 3*100 -20\r\n"
            "7 20 9\r\n SECOND SET\r\n1 2 3\r\n4 .05 -200 12\r\n1 1 1 1 1 1 3\r\n");
  const auto r = run_velmora(dir, {"in.dat", "rep.txt"}, "");
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string ten(10, ' ');
  const std::string expected_report =
      "\r\n" "\r\n\r\n" + ten + pad80(" FIRST SET") + "\r\n\r\n" +
      ten + "  5.00000     -20.0000      100.000      100.000      100.000    \r\n" +
      kNotAnalysedReport + "\r\n" "\r\n\r\n" + ten + pad80(" SECOND SET") + "\r\n\r\n" +
      "           --BLOCK VALUES--\r\n" +
      ten + "  .500000E-01  1.00000      2.00000      3.00000      4.00000    \r\n" +
      ten + "  12.0000     -200.000    \r\n" +
      ten + "--OCCURRENCES--\r\n" +
      // Counts in sorted order: 3 moved with 12, the seventh value.
      ten + "  1.00000      1.00000      1.00000      1.00000      1.00000    \r\n" +
      ten + "  3.00000      1.00000    \r\n" + kNotAnalysedReport;
  EXPECT_EQ(dir.read("rep.txt"), expected_report);
  EXPECT_EQ(r.screen, title_screen() + screen_title("\r\n", pad80(" FIRST SET")) + kNotAnalysedScreen +
                          screen_title("\r\n", pad80(" SECOND SET")) + kNotAnalysedScreen + kStop);
}

TEST(InputEcho, TitleCarriageControl) {
  struct Case {
    const char* title;
    std::string advance;
  } cases[] = {
      {"0EMPTY LINE FIRST", "\r\n\r\n"},
      {"1NEW PAGE", "\r\n\f\b \r"},
      {"+OVERPRINT", "\r"},
      {"XPLAIN", "\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.dat", std::string("1 0 9\n") + c.title + "\n5\n");
    const auto r = run_velmora(dir, {"in.dat", "rep.txt"}, "");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.screen, title_screen() + screen_title(c.advance, pad80(c.title)) + kNotAnalysedScreen + kStop)
        << c.title;
    // The report shows the title whole, its first character included.
    EXPECT_NE(dir.read("rep.txt").find(std::string(10, ' ') + pad80(c.title) + "\r\n"), std::string::npos);
  }
}

TEST(InputEcho, LongTitleIsCutAndNoEntriesGiveAnEmptyListing) {
  TempDir dir;
  const std::string long_title = " " + std::string(79, 'A') + "BEYOND";
  // The read of zero values takes the line "9 9 9", so the next header is 1 0 3.
  dir.write("in.dat", "0 0 9\n" + long_title + "\n9 9 9\n1 0 9\n SECOND\n5\n");
  const auto r = run_velmora(dir, {"in.dat", "rep.txt"}, "");
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string ten(10, ' ');
  EXPECT_EQ(dir.read("rep.txt"), "\r\n\r\n\r\n" + ten + long_title.substr(0, 80) + "\r\n\r\n\r\n" +
                                     kNotAnalysedReport + "\r\n\r\n\r\n" + ten + pad80(" SECOND") + "\r\n\r\n" +
                                     ten + "  5.00000    \r\n" + kNotAnalysedReport);
}

TEST(InputReader, FailuresInsideADataSetAreFatal) {
  struct Case {
    const char* what;
    const char* file;
    const char* message_part;
  } cases[] = {
      {"bad value", "3 0 3\n t\n1 x 3\n", "line 3, column 3: \"x\" is not a number, reading the entry values"},
      {"bad count", "2 5 3\n t\n1 2\n1 ?\n", "\"?\" is not a number, reading the occurrence counts"},
      {"end of file in the values", "3 0 3\n t\n1 2\n", "the file ends after line 3, inside the data set, reading the entry values"},
      {"end of file in the counts", "2 5 3\n t\n1 2\n", "reading the occurrence counts"},
      {"end of file at the title", "3 0 3\n", "reading the title line"},
      {"too many entries", "2501 0 3\n t\n", "2501 entries; at most 2500"},
      {"too many, negative", "-2147483648 0 3\n t\n", "a data set of -2147483648 entries; at most 2500"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.dat", c.file);
    const auto r = run_velmora(dir, {"in.dat", "rep.txt"}, "");
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.errors.find("in a read statement on file \"in.dat\""), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find(c.message_part), std::string::npos) << c.what << ": " << r.errors;
    EXPECT_EQ(r.screen.find("Stop - Program terminated."), std::string::npos) << c.what;
  }
}

}  // namespace
