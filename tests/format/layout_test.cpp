#include "format/layout.h"

#include <gtest/gtest.h>

#include "tests/format/exact_room.h"

#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <initializer_list>
#include <vector>

namespace {

using format::Layout;
using format::Value;
using format::write_lines;
using Lines = std::vector<std::string>;

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// One field, one value, the whole field as expected.
struct FieldCase {
  const char* layout;
  Value value;
  const char* expected;
};

void check_fields(const std::vector<FieldCase>& cases) {
  for (const FieldCase& c : cases) {
    const Lines lines = write_lines(Layout::parse(c.layout), {c.value});
    ASSERT_EQ(lines.size(), 1u) << c.layout;
    EXPECT_EQ(lines[0], c.expected) << c.layout;
  }
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(LayoutWriter, FixedField) {
  check_fields({
      {"F12.4", 0.0345f, "       .0345"},  // no zero before the point
      {"F5.3", 0.98765f, " .988"},         // correlation coefficient in its report field
      {"F7.4", 1.5f, " 1.5000"},
      {"F7.4", 2.0f, " 2.0000"},
      {"F7.3", 1.3333f, "  1.333"},
      {"F10.1", 100.25f, "     100.2"},  // exact tie rounds to even
      {"F10.1", 100.75f, "     100.8"},  // exact tie rounds to even, upwards
      {"F5.2", 0.125f, "  .12"},         // exact tie below 1
      {"F5.0", 2.5f, "   2."},           // tie, no decimals
      {"F5.0", 3.5f, "   4."},
      {"F4.1", 0.05f, "  .1"},   // 0.05f is slightly above 0.05: no tie
      {"F4.1", 0.35f, "  .3"},   // 0.35f is slightly below 0.35
      {"F5.2", 0.0f, "  .00"},   // zero: the decimals are digits enough
      {"F3.0", 0.0f, " 0."},     // ... unless there are none
      {"F3.0", 0.4f, " 0."},
      {"F7.2", -0.001f, "   -.00"},  // negative rounding to zero keeps its sign
      {"F7.2", -0.0f, "    .00"},    // -0.0 has none
      {"F4.0", -0.4f, " -0."},
      {"F6.1", -12.34f, " -12.3"},
      {"F10.1", 1234.56f, "    1234.6"},
      {"F6.1", 12, "  12.0"},  // an integer value in a real field
      {"F4.1", 123.4f, "****"},  // too wide
      {"F4.2", -0.5f, "-.50"},   // exactly fits with the sign
      {"F3.2", -0.5f, "***"},
      {"F5.2", kNaN, "*****"},
      {"F5.2", -kInf, "*****"},
      {"F45.1", 3.4028235e38f, "    340282346638528859811704183484516925440.0"},  // exact binary value
  });
}

TEST(LayoutWriter, ExponentField) {
  check_fields({
      {"E10.3", 1234.5f, "  .123E+04"},
      {"E10.3", 1235.0f, "  .124E+04"},  // exact tie to even
      {"E10.3", 1245.0f, "  .124E+04"},
      {"E11.5", 0.05f, " .50000E-01"},
      {"E10.3", 0.0f, "  .000E+00"},
      {"E10.3", -0.0f, "  .000E+00"},
      {"E9.3", -1234.5f, "-.123E+04"},
      {"E8.3", -1234.5f, "********"},
      {"E10.3", 9999.6f, "  .100E+05"},  // rounding carries into the exponent
      {"E10.3", 3.4028235e38f, "  .340E+39"},
      {"E10.3", 1e-45f, "  .140E-44"},  // smallest subnormal
      {"E10.3", 5, "  .500E+01"},
      {"E10.3", kInf, "**********"},
  });
}

TEST(LayoutWriter, GeneralField) {
  check_fields({
      // Worked examples of the report layouts.
      {"G11.5", 1234.5f, " 1234.5    "},
      {"G11.5", 0.05f, " .50000E-01"},
      {"G13.6", 0.05f, "  .500000E-01"},
      {"G13.6", 12.0f, "  12.0000    "},
      {"G13.6", 1.0f, "  1.00000    "},
      {"G13.6", -200.0f, " -200.000    "},
      {"G11.5", 1000.0f, " 1000.0    "},
      {"G11.5", 50.0f, " 50.000    "},
      {"G11.5", 936.23f, " 936.23    "},
      {"G12.4", 761.02f, "   761.0    "},
      {"G12.4", 1314.2f, "   1314.    "},
      // Zero has no exponent k: exponent form.
      {"G11.5", 0.0f, " .00000E+00"},
      {"G12.5", 0.0f, "  .00000E+00"},
      {"G12.5", -0.0f, "  .00000E+00"},
      // The range is decided on the value rounded once to d digits.
      {"G11.5", 99999.0f, " 99999.    "},  // k = d: no decimals
      {"G11.5", 99999.6f, " .10000E+06"},  // rounds to k = 6 > d
      {"G11.5", 100000.0f, " .10000E+06"},
      {"G11.5", 0.1f, " .10000    "},       // k = 0: d decimals
      {"G11.5", 0.099999f, " .99999E-01"},  // k = -1
      {"G11.5", 0.0999995f, " .10000    "},  // rounds up to k = 0
      // gfortran rounds twice here and writes 1.000: the float is 0.99994999...
      {"G12.4", 0.99995f, "   .9999    "},
      {"G12.4", 0.99996f, "   1.000    "},
      // More of the same found in a cross-check: gfortran writes 1.0000,
      // 100.00 and 1000.0; the floats lie below the rounding points.
      {"G11.5", 0.999995f, " .99999    "},  // 0.99999499...
      {"G11.5", 99.9995f, " 99.999    "},   // 99.999496...
      {"G11.5", 999.995f, " 999.99    "},   // 999.994995...
      {"G11.5", -1234.5f, "-1234.5    "},
      {"G10.5", -1234.5f, "**********"},  // the fixed form does not fit in w - 4
      {"G11.5", -0.05f, "-.50000E-01"},
      {"G10.5", -0.05f, "**********"},
      {"G11.5", 25, " 25.000    "},
      {"G11.5", kNaN, "***********"},
  });
}

TEST(LayoutWriter, IntegerAndTextFields) {
  check_fields({
      {"I6", 25, "    25"},
      {"I1", 0, "0"},
      {"I3", -99, "-99"},
      {"I2", -99, "**"},
      {"I3", 1234, "***"},
      {"I11", std::numeric_limits<std::int32_t>::min(), "-2147483648"},
      {"I5", 1.5f, "*****"},  // a real in an integer field
      {"A1", 'X', "X"},
      {"A3", 'X', "  X"},
      {"A5", "ABC", "  ABC"},  // a short text is right-justified
      {"A2", "ABC", "AB"},     // a long one cut to its first characters
      {"A", "ABC", "ABC"},     // A alone takes the text's length
      {"A", "", ""},           // ... none for an empty text, first in a new record
      {"A3", 7, "***"},
      {"F5.1", "x", "*****"},
  });
}

TEST(LayoutWriter, RunOutAndReuse) {
  struct Case {
    const char* layout;
    std::vector<Value> values;
    Lines expected;
  };
  const std::vector<Case> cases = {
      // The data-set separator: stops at A1, its blank dropped: one empty line.
      {"1X, A1, /, /", {}, {""}},
      // Entry listing: five to a line, each line opening with 10 blanks.
      {"10X, 5G13.6",
       {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f},
       {blanks(10) + "  1.00000      2.00000      3.00000      4.00000      5.00000    ",
        blanks(10) + "  6.00000      7.00000    "}},
      {"10X, 5G13.6", {}, {""}},  // no entries: one empty line
      {R"(10X, "--OCCURRENCES--")", {}, {blanks(10) + "--OCCURRENCES--"}},
      // Text before the field where the values run out is written, blanks are not.
      {R"(I3, "AB", 2X, I3)", {1}, {"  1AB"}},
      {R"(I3, 2X, "AB", I3)", {1}, {"  1  AB"}},
      // ':' ends the output when no value is left, blanks before it included...
      {R"(I3, 2X, :, "AB", I3)", {1}, {"  1"}},
      // ... and does nothing while values are left.
      {R"(I3, 2X, :, "AB", I3)", {1, 2}, {"  1  AB  2"}},
      // Reuse from the beginning on a new line.
      {R"("A", I2)", {1, 2, 3}, {"A 1", "A 2", "A 3"}},
      {"I2, /", {1, 2}, {" 1", "", " 2", ""}},
      // Leading and trailing '/'.
      {R"(/, "X")", {}, {"", "X"}},
      {R"("X", /)", {}, {"X", ""}},
      {"/", {}, {"", ""}},
      {"", {}, {""}},
      // A layout with no value fields is written once, whatever the values.
      {R"("X")", {1, 2}, {"X"}},
      // Trailing blanks are written when the layout completes.
      {"I2, 3X", {1}, {" 1   "}},
      // Runs of A1 fields take characters in a row; a value of another kind
      // inside the run is written as that field alone, values that run out
      // stop the record inside the run, more values reuse the layout.
      {R"(2X, 4A1, "|")", {'a', 'b', 'c', 'd'}, {"  abcd|"}},
      {R"(2X, 4A1, "|")", {'a', Value("xyz"), 1.5f, 'd'}, {"  ax*d|"}},
      {R"(2X, 4A1, "|")", {'a', 'b'}, {"  ab"}},
      {R"(2X, 4A1, "|")", {'a', 'b', 'c', 'd', 'e'}, {"  abcd|", "  e"}},
      {R"(3A1, I2, 2A1)", {'a', 'b', 'c', 7, 'd', 'e', 'f'}, {"abc 7de", "f"}},
  };
  for (const Case& c : cases) {
    format::Records records;
    format::write(Layout::parse(c.layout), c.values, records);
    EXPECT_EQ(records.lines(), c.expected) << c.layout;
  }
}

TEST(LayoutWriter, AppendsToRecords) {
  format::Records records;
  const Layout layout = Layout::parse(R"(" N =", I3)");
  const Value first[] = {Value(1)};
  const Value second[] = {Value(2), Value(3)};
  format::write(layout, first, records);
  format::write(layout, second, records);
  EXPECT_EQ(records.lines(), (Lines{" N =  1", " N =  2", " N =  3"}));
  records.clear();
  EXPECT_TRUE(records.empty());
}

// A list of reals written without Value records comes out as the same list
// of Values: also where the values run out, the layout is reused, a real
// meets an I or A field, or a real is not finite.
TEST(LayoutWriter, RealsWithoutValueRecords) {
  const std::vector<float> reals = {1.0f,    -2.5f,   123456.7f, 0.0f,  -0.0f, 1e-7f, 3.4e38f, kInf, kNaN,
                                    0.99995f, 9999.5f, 1e6f,     -1e-3f, 2e9f,  1e20f, 7.0f};
  const char* layouts[] = {"10X, 5G13.6", "2X, F10.1, F12.4, F12.4, F12.4", "E12.4, G12.4, F3.0",
                           "I5, F7.3, A3, A, G11.5", R"("X", F5.1, :, "Y", 2X, G12.5, /)", "F40.8, G25.8"};
  for (const char* text : layouts) {
    const Layout layout = Layout::parse(text);
    for (std::size_t n : {std::size_t{0}, std::size_t{3}, reals.size()}) {
      const std::span<const float> some(reals.data(), n);
      const std::vector<Value> values(some.begin(), some.end());
      format::Records from_values, from_reals;
      format::write(layout, values, from_values);
      format::write_reals(layout, some, from_reals);
      EXPECT_EQ(from_reals.lines(), from_values.lines()) << text << " with " << n << " values";
    }
  }
}

// The writer stores some texts in pieces of a fixed size (a field's blanks,
// a G field's 8-byte digit stores, a short literal, a fill), relying on the
// room it reserved for them. Written into a destination that gives exactly
// the room asked for, every record must come out as in Records, with no
// store past that room: for every field kind at widths around those pieces.
TEST(LayoutWriter, StaysInsideTheRoomItReserves) {
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about
  // literal + std::string chains here.
  auto cat = [](std::initializer_list<std::string_view> parts) {
    std::string s;
    for (const std::string_view p : parts) s.append(p);
    return s;
  };
  std::vector<std::string> layouts;
  for (int w = 1; w <= 40; ++w) {
    const std::string width = std::to_string(w);
    layouts.insert(layouts.end(), {cat({"I", width}), cat({"A", width}), cat({width, "X, I1"}),
                                   cat({"I1, ", width, "X, I1"})});
    for (int d = 0; d <= 10; ++d) {
      const std::string decimals = cat({".", std::to_string(d)});
      layouts.push_back(cat({"F", width, decimals}));
      if (d == 0) continue;
      layouts.insert(layouts.end(),
                     {cat({"E", width, decimals}), cat({"G", width, decimals}), cat({"I1, G", width, decimals})});
    }
  }
  for (std::size_t n = 0; n <= 70; ++n) layouts.push_back(cat({"I1, '", std::string(n, 'x'), "', I1"}));
  layouts.insert(layouts.end(), {"80A1", "A", "10X, 5G13.6"});
  const std::string long_text(50, 't');
  const std::vector<Value> values = {
      0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 9.9999995f, 0.099999f, 12345.678f, -1234567.9f, 99999.95f, 1e-7f, -1e-30f,
      3.4028235e38f, 1e-45f, kInf, kNaN, 0, -1, 123456, std::numeric_limits<std::int32_t>::min(), 'c',
      Value(std::string_view(long_text))};
  for (const std::string& text : layouts) {
    const Layout layout = Layout::parse(text);
    for (const Value& value : values) {
      const Value both[] = {value, value};
      format_test::ExactRoom exact;
      format::Records records;
      format::write(layout, both, exact);
      format::write(layout, both, records);
      EXPECT_FALSE(exact.overran()) << text;
      EXPECT_EQ(exact.records, records.lines()) << text;
    }
  }
}

TEST(LayoutWriter, FreeTextLine) {
  EXPECT_EQ(format::free_text_line("          --BLOCK VALUES--"), blanks(11) + "--BLOCK VALUES--");
}

// Report layouts as the analysis program writes them, with their worked examples.
TEST(LayoutWriter, ReportBlocks) {
  const Layout estimates = Layout::parse(
      R"(/, 10X, " ESTIMATES OF WEIBULL CURVE ARE:  TOTAL POINTS =", I6, /, )"
      R"(12X, "CHAR LIFE =", G11.5, 3X, "BETA =", F7.4, :, 3X, "OFFSET =", G11.5)");
  const std::string estimates_head = blanks(10) + " ESTIMATES OF WEIBULL CURVE ARE:  TOTAL POINTS =    25";
  const std::string life_beta = blanks(12) + "CHAR LIFE = 1234.5       BETA = 1.5000";
  EXPECT_EQ(write_lines(estimates, {25, 1234.5f, 1.5f, 0.05f}),
            (Lines{"", estimates_head, life_beta + "   OFFSET = .50000E-01"}));
  EXPECT_EQ(write_lines(estimates, {25, 1234.5f, 1.5f}), (Lines{"", estimates_head, life_beta}));

  const Layout statistics = Layout::parse(
      R"(12X, "MEAN =", G11.5, 3X, "MODE =", G11.5, :, 3X, "AVE =", G11.5, /, )"
      R"L(12X, "NUM of FAILURES (BLOCKS)=", I5, " (", I4, ")", 3X, "CORR COEFF =", F5.3)L");
  EXPECT_EQ(write_lines(statistics, {936.23f, 757.11f}),
            (Lines{blanks(12) + "MEAN = 936.23       MODE = 757.11    "}));
  EXPECT_EQ(write_lines(statistics, {936.23f, 757.11f, 1.25f, 9, 8, 0.98765f}),
            (Lines{blanks(12) + "MEAN = 936.23       MODE = 757.11       AVE = 1.2500    ",
                   blanks(12) + "NUM of FAILURES (BLOCKS)=    9 (   8)   CORR COEFF = .988"}));

  const Layout heading = Layout::parse(R"(/, 11X, "MAXIMUM LIKELIHOOD ESTIMATES OF WEIBULL CURVE ARE:")");
  EXPECT_EQ(write_lines(heading, {}), (Lines{"", blanks(11) + "MAXIMUM LIKELIHOOD ESTIMATES OF WEIBULL CURVE ARE:"}));
  const Layout life_line =
      Layout::parse(R"(12X, "CHAR LIFE =", G11.5, 3X, "BETA =", F7.4, :, 3X, "OFFSET =", G11.5)");
  EXPECT_EQ(write_lines(life_line, {1000.0f, 2.0f, 50.0f}),
            (Lines{blanks(12) + "CHAR LIFE = 1000.0       BETA = 2.0000   OFFSET = 50.000    "}));
  const Layout bounds =
      Layout::parse(R"(12X, "90% CONFIDENCE BOUNDS:", /, 12X, " BETA:", 2F7.3, " CHAR LIFE:", 2G12.4)");
  EXPECT_EQ(write_lines(bounds, {1.3333f, 3.0008f, 761.02f, 1314.2f}),
            (Lines{blanks(12) + "90% CONFIDENCE BOUNDS:",
                   blanks(13) + "BETA:  1.333  3.001 CHAR LIFE:   761.0       1314.    "}));

  const Layout outlier = Layout::parse(
      R"(/, 12X, "K-S 90% OUTLINER: No.", I5, /, 12X, G11.5, " (", G11.5, ") AT PROB =", F7.5, " K-S =", F5.3)");
  EXPECT_EQ(write_lines(outlier, {3, 12.5f, 62.5f, 0.25f, 0.4f}),
            (Lines{"", blanks(12) + "K-S 90% OUTLINER: No.    3",
                   blanks(12) + " 12.500     ( 62.500    ) AT PROB = .25000 K-S = .400"}));

  // Title block: two empty lines, 10 blanks and the 80 characters, one empty line.
  const Layout title = Layout::parse(R"(/, /, 10X, 80A1, /)");
  const std::string text = "TEN CHARS." + blanks(70);
  std::vector<Value> characters(text.begin(), text.end());
  format::Records records;
  format::write(title, characters, records);
  EXPECT_EQ(records.lines(), (Lines{"", "", blanks(10) + text, ""}));

  // Plot data file header line: 65 characters.
  const Layout plot_header =
      Layout::parse(R"(1X, "ITEMS =", I5, "  BETA =", F7.3, "  CL =", G12.5, "  DIF =", G12.5)");
  const Lines header = write_lines(plot_header, {10, 1.5f, 1234.5f, 0.0f});
  ASSERT_EQ(header.size(), 1u);
  EXPECT_EQ(header[0], " ITEMS =   10  BETA =  1.500  CL =  1234.5      DIF =  .00000E+00");
  EXPECT_EQ(header[0].size(), 65u);
  EXPECT_EQ(write_lines(Layout::parse("2X, F10.1, F12.4, F12.4, F12.4"), {12.34f, 0.5f, 1.0913f, -0.3665f}),
            (Lines{"        12.3       .5000      1.0913      -.3665"}));
}

TEST(LayoutParser, Notation) {
  const Layout layout = Layout::parse(R"(( 2(i2, 1x), 'it''s', "say ""hi""", 3/ : a, e9.2 ))");
  const auto f = layout.fields();
  using K = format::Field::Kind;
  ASSERT_EQ(f.size(), 12u);
  EXPECT_EQ(f[0].kind, K::integer);
  EXPECT_EQ(f[1].kind, K::blanks);
  EXPECT_EQ(f[2].kind, K::integer);
  EXPECT_EQ(layout.literal(f[4]), "it's");
  EXPECT_EQ(layout.literal(f[5]), R"(say "hi")");
  EXPECT_EQ(f[6].kind, K::end_of_line);
  EXPECT_EQ(f[8].kind, K::end_of_line);
  EXPECT_EQ(f[9].kind, K::stop_if_done);
  EXPECT_EQ(f[10].kind, K::text);
  EXPECT_EQ(f[10].width, 0);
  EXPECT_EQ(Layout::parse("80A1").fields().size(), 80u);
  EXPECT_TRUE(Layout::parse("3X, I2").takes_values());
  EXPECT_FALSE(Layout::parse(R"(3X, "A", /)").takes_values());
}

TEST(LayoutParser, ErrorsNameTheLayoutAndColumn) {
  const struct {
    const char* layout;
    const char* column;  // the position the message names
  } cases[] = {
      {"I", "column 2"},        {"F7", "column 3"},        {"F7.", "column 4"},
      {"Q5", "column 1"},       {"I5 I5", "column 4"},     {"I5,,I5", "column 4"},
      {"I5,", "column 4"},      {R"("abc)", "column 5"},   {"0X", "column 1"},
      {"X", "column 1"},        {"E10.0", "column 6"},     {"G9.0", "column 5"},
      {R"(2"a")", "column 2"},  {"I99999", "column 5"},    {"(I5", "column 4"},
      {"I5)", "column 3"},      {"I0", "column 3"},        {"2()", "column 4"},
      {"99999I2", "column 5"},
  };
  for (const auto& c : cases) {
    try {
      Layout::parse(c.layout);
      ADD_FAILURE() << c.layout << " was accepted";
    } catch (const std::invalid_argument& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(std::string("\"") + c.layout + "\""), std::string::npos) << message;
      EXPECT_NE(message.find(c.column), std::string::npos) << message;
    }
  }
}

// A copied or moved layout keeps its literals, also when the one it came
// from is gone (short literals live inside the string object).
TEST(LayoutParser, CopiesAndMovesKeepTheirLiterals) {
  auto make = [] { return Layout::parse(R"("A", I2, "BC")"); };
  Layout copy;
  {
    const Layout original = make();
    copy = original;
  }
  Layout moved = make();
  Layout target(std::move(moved));
  Layout assigned;
  assigned = make();
  for (const Layout* l : {&copy, &target, &assigned})
    EXPECT_EQ(write_lines(*l, {7}), (Lines{"A 7BC"}));
}

}  // namespace
