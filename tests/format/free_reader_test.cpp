#include "format/free_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using format::FreeReader;
using format::ReadStatus;
using format::ReadStop;
using format::Target;

// Reads n reals; unset ones stay at -1.
std::vector<float> reals(FreeReader& reader, std::size_t n, ReadStop* stop = nullptr) {
  std::vector<float> v(n, -1.0f);
  const ReadStop s = reader.read_reals(v);
  if (stop != nullptr) *stop = s;
  else EXPECT_TRUE(s.ok()) << s.line << ":" << s.column << " " << s.token;
  return v;
}

TEST(FreeReader, SeparatorsAndLineSkipping) {
  // Blanks, tabs, commas and line ends separate; a read spans lines; after
  // its last value the rest of that line is skipped.
  FreeReader reader("1 2,3\t4\r\n\n  5 6 7\n8\n");
  EXPECT_EQ(reals(reader, 5), (std::vector<float>{1, 2, 3, 4, 5}));
  EXPECT_EQ(reader.line(), 4);
  EXPECT_EQ(reals(reader, 1), (std::vector<float>{8}));
  ReadStop stop;
  reals(reader, 1, &stop);
  EXPECT_EQ(stop.status, ReadStatus::end_of_file_before_value);
}

TEST(FreeReader, RepeatCountsNullValuesAndSlash) {
  const struct {
    const char* text;
    std::vector<float> expected;  // -1: left unchanged
  } cases[] = {
      {"5 3*100 -20", {5, 100, 100, 100, -20}},
      {"2* 7 8 9", {-1, -1, 7, 8, 9}},  // r* gives r null values
      {"1,,3,4,5", {1, -1, 3, 4, 5}},   // empty value between commas
      {"1, ,3,,5", {1, -1, 3, -1, 5}},
      {", 4 5 6 7 8", {4, 5, 6, 7, 8}},  // a comma opening the read is a separator
      {"\n\n,,4 5 6 7", {-1, 4, 5, 6, 7}},
      {"1,\n,3 4 5", {1, -1, 3, 4, 5}},  // a line end is a blank: the second comma is a null
      {"1 2\n3 4 5 6", {1, 2, 3, 4, 5}},  // 6 goes with the rest of its line
      {"1 2 / 3 4 5", {1, 2, -1, -1, -1}},  // slash ends the read
      {"1 2/3", {1, 2, -1, -1, -1}},
      {"/", {-1, -1, -1, -1, -1}},
      {"9*1", {1, 1, 1, 1, 1}},  // copies beyond the read go with the line
  };
  for (const auto& c : cases) {
    const std::string text = std::string(c.text) + "\n42\n";
    FreeReader reader(text);
    EXPECT_EQ(reals(reader, 5), c.expected) << c.text;
    EXPECT_EQ(reals(reader, 1), (std::vector<float>{42})) << c.text;  // next read on the next line
  }
}

TEST(FreeReader, IntegerAndRealTokens) {
  const struct {
    const char* token;
    bool integer_ok;
    std::int32_t integer;
    bool real_ok;
    float real;
  } cases[] = {
      {"17", true, 17, true, 17.0f},
      {"+7", true, 7, true, 7.0f},
      {"-2147483648", true, INT32_MIN, true, -2147483648.0f},
      {"2147483647", true, INT32_MAX, true, 2147483648.0f},
      {"2147483648", false, 0, true, 2147483648.0f},  // beyond 32 bits
      {"3.5", false, 0, true, 3.5f},                  // a point makes it a real
      {"1E3", false, 0, true, 1000.0f},
      {"1.", false, 0, true, 1.0f},
      {".5", false, 0, true, 0.5f},
      {"-.5E+2", false, 0, true, -50.0f},
      {"1e-3", false, 0, true, 0.001f},
      {"1E-45", false, 0, true, 1e-45f},           // smallest subnormal
      {"1E-50", false, 0, true, 0.0f},             // below it: rounds to zero
      {"3.4028235E38", false, 0, true, 3.4028235e38f},
      {"3.5E38", false, 0, false, 0},              // beyond the float range
      {"1E99999999999", false, 0, false, 0},
      {"1D3", false, 0, false, 0},
      {"1e", false, 0, false, 0},
      {".", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {"e5", false, 0, false, 0},
      {"inf", false, 0, false, 0},
      {"nan", false, 0, false, 0},
      {"0x10", false, 0, false, 0},
      {"1.5.2", false, 0, false, 0},
      {"1+3", false, 0, false, 0},
      {"X", false, 0, false, 0},
      {"0*5", false, 0, false, 0},   // repeat counts are positive...
      {"-2*5", false, 0, false, 0},  // ... and unsigned
      {"*5", false, 0, false, 0},
      {"2**5", false, 0, false, 0},
  };
  for (const auto& c : cases) {
    std::int32_t i = -1;
    float f = -1.0f;
    const Target as_integer[] = {&i};
    const Target as_real[] = {&f};
    FreeReader a(c.token);
    const ReadStop si = a.read(as_integer);
    EXPECT_EQ(si.ok(), c.integer_ok) << c.token;
    if (c.integer_ok) EXPECT_EQ(i, c.integer) << c.token;
    else EXPECT_EQ(si.status, ReadStatus::unreadable_value) << c.token;
    FreeReader b(c.token);
    const ReadStop sr = b.read(as_real);
    EXPECT_EQ(sr.ok(), c.real_ok) << c.token;
    if (c.real_ok) EXPECT_EQ(f, c.real) << c.token;
    else EXPECT_EQ(sr.status, ReadStatus::unreadable_value) << c.token;
  }
  float negative_tiny = 1.0f;
  FreeReader r("-1E-50");
  ASSERT_TRUE(r.read_reals({&negative_tiny, 1}).ok());
  EXPECT_TRUE(negative_tiny == 0.0f && std::signbit(negative_tiny));
}

TEST(FreeReader, MixedTargetsShareARepeatedValue) {
  std::int32_t a = 0, b = 0;
  float x = 0;
  const Target items[] = {&a, &b, &x};
  FreeReader reader("3*5");
  ASSERT_TRUE(reader.read(items).ok());
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(x, 5.0f);
  FreeReader bad("2*2.5");  // fine for the real, not for the integers
  const ReadStop stop = bad.read(items);
  EXPECT_EQ(stop.status, ReadStatus::unreadable_value);
  EXPECT_EQ(stop.token, "2*2.5");
}

// Reals are read by an exact float shortcut when the digits fit below 2^24
// and the power of ten is at most 10^10, else by std::from_chars; their
// exact values likewise in double below 2^53 and 10^22. The oracle below is
// the plain from_chars reading, with the reader's syntax and its
// handling of values beyond the float range; every token must give the same
// bits, or be unreadable for both.
std::optional<std::uint32_t> from_chars_bits(std::string_view t) {
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const std::size_t begin = i;
  std::size_t digits = 0;
  long long int_digits = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) ++digits, ++int_digits;
  if (i < t.size() && t[i] == '.')
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) ++digits;
  if (digits == 0) return std::nullopt;
  const std::size_t mantissa_end = i;
  long long exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
    if (i == t.size() || t[i] < '0' || t[i] > '9') return std::nullopt;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
      exponent = exponent < 100000 ? exponent * 10 + (t[i] - '0') : exponent;
    if (exp_negative) exponent = -exponent;
  }
  if (i != t.size()) return std::nullopt;
  float value = 0.0f;
  const auto r = std::from_chars(t.data() + begin, t.data() + t.size(), value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    long long first = int_digits;  // decimal exponent of the first non-zero digit, plus one
    for (std::size_t j = begin; j < mantissa_end && (t[j] == '0' || t[j] == '.'); ++j)
      if (t[j] == '0') --first;
    if (first - 1 + exponent >= 0) return std::nullopt;  // overflow
    value = 0.0f;
  } else if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
    return std::nullopt;
  }
  if (negative) value = -value;
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The double a read of reals with exact values gives a token the float
// reading took: from_chars in double precision, or the float's value where
// that fails (beyond the double range).
std::uint64_t from_chars_double_bits(std::string_view t, float as_float) {
  const std::string_view digits = t.front() == '+' ? t.substr(1) : t;
  double value = 0.0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (r.ec != std::errc()) value = as_float;
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Reads the tokens, one a line, as reals alone and as reals with exact
// values, and reports each one that differs.
void expect_as_from_chars(const std::vector<std::string>& tokens) {
  std::string text;
  for (const std::string& t : tokens) text += t + "\n";
  FreeReader reader(text);
  FreeReader exact_reader(text);
  int differing = 0;
  for (const std::string& t : tokens) {
    float v = -1.0f;
    float w = -1.0f;
    double exact = -1.0;
    const ReadStop stop = reader.read_reals({&v, 1});
    const ReadStop exact_stop = exact_reader.read_reals({&w, 1}, {&exact, 1});
    ASSERT_EQ(stop.status, exact_stop.status) << t;
    std::optional<std::uint32_t> got;
    if (stop.ok()) {
      std::uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      got = bits;
      std::uint32_t with_exact;
      std::memcpy(&with_exact, &w, sizeof with_exact);
      std::uint64_t exact_bits;
      std::memcpy(&exact_bits, &exact, sizeof exact_bits);
      const std::uint64_t want_exact = from_chars_double_bits(t, v);
      if ((with_exact != bits || exact_bits != want_exact) && ++differing <= 20)
        ADD_FAILURE() << t << ": with exact values read " << w << " and " << exact << ", from_chars "
                      << std::bit_cast<double>(want_exact);
    } else {
      ASSERT_EQ(stop.status, ReadStatus::unreadable_value) << t;
    }
    const std::optional<std::uint32_t> want = from_chars_bits(t);
    if (got != want && ++differing <= 20)
      ADD_FAILURE() << t << ": read " << (got ? std::to_string(*got) : "unreadable") << ", from_chars "
                    << (want ? std::to_string(*want) : "unreadable");
  }
  EXPECT_EQ(differing, 0);
}

TEST(FreeReader, RealsAtTheEdgesOfTheExactShortcut) {
  expect_as_from_chars({
      // digits around 2^24: the last below it, 2^24 itself, and one above (a tie)
      "16777215", "16777216", "16777217", "16777219", "-16777217", "1677721.5", "1677721.7", "16777.217E3",
      "0.16777215", "167772150", "1677721500000", "16777215E10", "16777215E11", "16777217E-10",
      // powers of ten at the edge of the table
      "1E10", "1E11", "1E-10", "1E-11", "3E10", "7E-10", "7E-11", "12345E10", "12345E-11", "99999999E-10",
      "0.0000000001", "0.00000000001", "10000000000", "100000000000", "0.1", "0.3", "0.7", "2.675",
      // leading and trailing zeros, shortened forms, signs
      "000123.4500", "0000000000000000000001", "1.50000000000", "1.5000000000000000000000000000000", "1500000000000E-12",
      ".5", "5.", "+.5E+3", "-.5e-3", "+5.E0", "5.e1", "-0", "+0", "0.000", "-0.000", "-.0", "0E99", "-0E-99",
      "0E999999999999", "-00.00E-999999999",
      // many digits: from_chars' own rounding
      "3.14159265358979323846", "1.00000005960464477539", "1.000000059604644775390625", "0.1000000000000000055511",
      "123456789012345678901234567890", "8388608.5", "8388609.5", "33554433", "33554435",
      "9999999999999999999", "18446744073709551621", "1844674407370955161.6E-9",  // 2^64 + 5 and 2^64
      // the exact double shortcut: digits around 2^53, powers of ten around 10^22
      "9007199254740991", "9007199254740992", "9007199254740993", "-9007199254740995", "900719925474099.3",
      "90071992547409930", "9007199254740993E-22", "1E22", "1E23", "1E-22", "1E-23", "4503599627370497E22",
      "123456789012345E-22", "0.0000000000000000000001", "2.2250738585072014E-308", "4.9E-324", "2E-324",
      // the float range: overflow is unreadable, underflow is zero of its sign
      "3.4028235E38", "3.40282357E38", "3.4028236E38", "1E39", "1E999999999999", "-1E999999999999",
      "0.0001E42", "1E-38", "1.17549435E-38", "1E-45", "7E-46", "1E-46", "1E-999999999", "-1E-999999999",
      "100000E-50", "0.000001E-40",
      // not numbers
      "1D3", "1e", "1e+", "E5", ".", "-", "+", "1..2", "1.2.3", "inf", "nan", "0x1p3", "1E3E3", "--1", "1E3.5",
  });
}

// Random tokens of many shapes, weighted to the edges of the shortcut: digit
// strings near 2^24, points anywhere, leading and trailing zeros, exponents
// around 10 and beyond, and now and then a broken token.
TEST(FreeReader, RandomRealsReadAsFromChars) {
  std::mt19937_64 random(20240611);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<std::string> tokens;
  for (int k = 0; k < 300000; ++k) {
    std::string digits;
    switch (pick(4)) {
      case 0: digits = std::to_string(16777216 + pick(2001) - 1000); break;
      case 1: digits = std::to_string(random() % 100000000); break;
      case 2:
        for (int n = 1 + pick(25); n > 0; --n) digits += static_cast<char>('0' + pick(10));
        break;
      default: digits = std::to_string(random() % 10000); break;
    }
    if (pick(4) == 0) digits.insert(0, static_cast<std::size_t>(pick(6)), '0');
    if (pick(4) == 0) digits.append(static_cast<std::size_t>(pick(12)), '0');
    std::string t = pick(3) == 0 ? (pick(2) ? "-" : "+") : "";
    if (pick(5) != 0) {
      const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(digits.size()) + 1));
      digits.insert(at, 1, '.');  // a char, not ".": GCC 12 -O3 false -Wrestrict
    }
    t += digits;
    if (pick(2) == 0) {
      t += pick(2) ? "E" : "e";
      const int sign = pick(3);
      if (sign != 0) t += sign == 1 ? "-" : "+";
      const int magnitude = pick(8) == 0 ? pick(60) : pick(16);
      t += std::to_string(magnitude);
    }
    if (pick(50) == 0) t[static_cast<std::size_t>(pick(static_cast<int>(t.size())))] = ".eE+-D5"[pick(7)];
    tokens.push_back(std::move(t));
  }
  expect_as_from_chars(tokens);
}

// The header logic: three integers, and on an unreadable value six values
// from directly after the separator that ended it.
TEST(FreeReader, UnreadableValueAndWhereTheNextReadStarts) {
  std::int32_t n = 0, size = 0, model = 0;
  float offset = -1, r1 = -1, r2 = -1;
  const Target three[] = {&n, &size, &model};
  const Target six[] = {&n, &size, &model, &offset, &r1, &r2};

  FreeReader second_form("X 10 0 3 150.0 0 0\nTITLE\n");
  ReadStop stop = second_form.read(three);
  EXPECT_EQ(stop.status, ReadStatus::unreadable_value);
  EXPECT_EQ(stop.line, 1);
  EXPECT_EQ(stop.column, 1);
  EXPECT_EQ(stop.token, "X");
  ASSERT_TRUE(second_form.read(six).ok());
  EXPECT_EQ(n, 10);
  EXPECT_EQ(model, 3);
  EXPECT_EQ(offset, 150.0f);
  char title[8];
  ASSERT_TRUE(second_form.read_line(title).ok());
  EXPECT_EQ(std::string(title, 8), "TITLE   ");

  // 3.5 ends its line: the second read starts on the next line, at 150.0.
  FreeReader exhausted("  10 0 3.5\r\n150.0 0 0 0 0 0\n");
  stop = exhausted.read(three);
  EXPECT_EQ(stop.status, ReadStatus::unreadable_value);
  EXPECT_EQ(stop.line, 1);
  EXPECT_EQ(stop.column, 8);
  EXPECT_EQ(stop.token, "3.5");
  stop = exhausted.read(six);
  EXPECT_EQ(stop.status, ReadStatus::unreadable_value);
  EXPECT_EQ(stop.line, 2);
  EXPECT_EQ(stop.column, 1);
  EXPECT_EQ(stop.token, "150.0");

  // One separator only: after "X," the next read starts at the second comma,
  // which then opens the read as a separator.
  FreeReader commas("X,,7\n");
  EXPECT_EQ(commas.read(three).status, ReadStatus::unreadable_value);
  n = -1;
  const Target one[] = {&n};
  ASSERT_TRUE(commas.read(one).ok());
  EXPECT_EQ(n, 7);
}

// What tells a mistyped header from a trailer of text: the line of a
// read's first value, whether a token of the read reads as a real, and the
// scan on for the next token that does.
TEST(FreeReader, FirstLineRealTokensAndTheScanForTheNextReal) {
  std::int32_t a = 0, b = 0, c = 0;
  const Target three[] = {&a, &b, &c};
  const struct {
    const char* text;
    ReadStatus status;
    int first_line;
    bool real_seen;
  } reads[] = {
      {"\n\n  X 10 0\n", ReadStatus::unreadable_value, 3, false},  // the failing token comes first
      {"16 O 2\n", ReadStatus::unreadable_value, 1, true},          // 16 was read
      {"3.5 0 0\n", ReadStatus::unreadable_value, 1, true},         // no integer, but a real
      {"2*1.5 0\n", ReadStatus::unreadable_value, 1, true},         // the same with a repeat count
      {", 2* END\n", ReadStatus::unreadable_value, 1, false},       // null values give no value
      {"\n7 8", ReadStatus::end_of_file_inside_read, 2, true},
      {"\n\n", ReadStatus::end_of_file_before_value, 3, false},
  };
  for (const auto& r : reads) {
    FreeReader reader(r.text);
    const ReadStop stop = reader.read(three);
    EXPECT_EQ(stop.status, r.status) << r.text;
    EXPECT_EQ(stop.first_line, r.first_line) << r.text;
    EXPECT_EQ(stop.real_seen, r.real_seen) << r.text;
  }

  // Words, separators, null values, a bad repeat count and a real beyond the
  // float range are passed over.
  FreeReader text("END OF DATA, / 3* 0*5 -x 1E39\n\n  2*1.5 9\nEND\n");
  ReadStop stop = text.find_real();
  ASSERT_TRUE(stop.ok());
  EXPECT_EQ(stop.line, 3);
  EXPECT_EQ(stop.column, 3);
  EXPECT_EQ(stop.token, "2*1.5");
  stop = text.find_real();
  ASSERT_TRUE(stop.ok());
  EXPECT_EQ(stop.token, "9");
  EXPECT_EQ(text.find_real().status, ReadStatus::end_of_file_before_value);

  // Through a descriptor: a token of a megabyte of digits is no real, and the
  // real after it straddles two 64 KiB blocks.
  char path[] = "/tmp/free_reader_testXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string file = "TRAILER\n" + std::string(1 << 20, '7') + "\n";
  file += std::string(65536 * 18 - 2 - file.size(), ' ') + "123.5\n";
  ASSERT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  FreeReader from_file(fd);
  stop = from_file.find_real();
  ASSERT_TRUE(stop.ok());
  EXPECT_EQ(stop.token, "123.5");
  EXPECT_EQ(stop.line, 3);
  EXPECT_EQ(from_file.find_real().status, ReadStatus::end_of_file_before_value);
  close(fd);
  unlink(path);
}

TEST(FreeReader, EndOfFileKinds) {
  ReadStop stop;
  FreeReader empty("");
  reals(empty, 3, &stop);
  EXPECT_EQ(stop.status, ReadStatus::end_of_file_before_value);
  FreeReader blank_lines("\n   \r\n\t\n");
  reals(blank_lines, 3, &stop);
  EXPECT_EQ(stop.status, ReadStatus::end_of_file_before_value);
  EXPECT_EQ(stop.line, 4);
  FreeReader short_read("1 2\n\n3");
  const std::vector<float> v = reals(short_read, 5, &stop);
  EXPECT_EQ(stop.status, ReadStatus::end_of_file_inside_read);
  EXPECT_EQ(stop.line, 3);
  EXPECT_EQ(v, (std::vector<float>{1, 2, 3, -1, -1}));
  FreeReader last_line_without_end("1 2 3");
  EXPECT_EQ(reals(last_line_without_end, 3), (std::vector<float>{1, 2, 3}));
  // A read of no items takes one line; with none left it meets the end.
  FreeReader none("skipped\n5\n");
  EXPECT_TRUE(none.read_reals({}).ok());
  EXPECT_EQ(reals(none, 1), (std::vector<float>{5}));
  EXPECT_EQ(none.read_reals({}).status, ReadStatus::end_of_file_before_value);
}

TEST(FreeReader, ReadLine) {
  const std::string text = "SHORT\r\n" + std::string(90, 'L') + "\nlast\rline";
  FreeReader reader(text);
  char line[80];
  ASSERT_TRUE(reader.read_line(line).ok());
  EXPECT_EQ(std::string(line, 80), "SHORT" + std::string(75, ' '));  // padded, no CR
  ASSERT_TRUE(reader.read_line(line).ok());
  EXPECT_EQ(std::string(line, 80), std::string(80, 'L'));  // the rest is dropped
  EXPECT_EQ(reader.line(), 3);
  ASSERT_TRUE(reader.read_line(line).ok());  // a last line without line end
  EXPECT_EQ(std::string(line, 8), "lastline");
  EXPECT_EQ(reader.read_line(line).status, ReadStatus::end_of_file_before_value);

  // From a pipe that delivers the line in two pieces, cut after a CR inside
  // it and before the CR of its line end.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "TI\r", 3), 3);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(write(fds[1], "TLE\r\n7\n", 8), 8);
    close(fds[1]);
  });
  FreeReader from_pipe(fds[0]);
  ASSERT_TRUE(from_pipe.read_line(line).ok());
  writer.join();
  EXPECT_EQ(std::string(line, 80), "TITLE" + std::string(75, ' '));
  EXPECT_EQ(reals(from_pipe, 1), (std::vector<float>{7}));
  close(fds[0]);
}

TEST(FreeReader, TokenInMessagesIsCutAndShowsNoControlCharacters) {
  const std::string control = "\x1b[2J " + std::string(100, 'Z');
  FreeReader reader(control);
  std::int32_t a = 0, b = 0;
  const Target items[] = {&a, &b};
  ReadStop stop = reader.read(items);
  EXPECT_EQ(stop.token, "?[2J");
  const std::string z(100, 'Z');
  FreeReader long_token(z);
  stop = long_token.read(items);
  EXPECT_EQ(stop.token, std::string(40, 'Z'));
}

// Descriptor input: a pipe that delivers in pieces, tokens across the 64 KiB
// blocks, a very long line, and the same values as the memory reader.
std::string numbers_text() {
  std::string text;
  for (int i = 0; i < 40000; ++i) {
    text += std::to_string(i * 7 % 1000) + "." + std::to_string(i % 10);
    text += (i % 13 == 12) ? "\r\n" : (i % 5 == 4 ? ",\t" : " ");
  }
  return text + "\n";
}

std::vector<float> read_all(FreeReader& reader) {
  std::vector<float> v(40000, -1.0f);
  const ReadStop stop = reader.read_reals(v);
  EXPECT_TRUE(stop.ok()) << stop.line << ":" << stop.column << " " << stop.token;
  return v;
}

// Writes `text` to the pipe's end `fd` in odd-sized pieces, so that tokens
// straddle the reader's blocks, and closes it.
std::thread feed_in_pieces(const std::string& text, int fd) {
  return std::thread([&text, fd] {
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t n = std::min<std::size_t>(7919, text.size() - at);
      if (write(fd, text.data() + at, n) != static_cast<ssize_t>(n)) break;
      at += n;
    }
    close(fd);
  });
}

TEST(FreeReader, PipeGivesTheSameValuesAsMemory) {
  const std::string text = numbers_text();
  ASSERT_GT(text.size(), 3u * 65536u);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer = feed_in_pieces(text, fds[1]);
  FreeReader from_pipe(fds[0]);
  FreeReader from_memory(text);
  const std::vector<float> a = read_all(from_pipe);
  writer.join();
  EXPECT_EQ(a, read_all(from_memory));
  EXPECT_EQ(from_pipe.line(), from_memory.line());
  ReadStop stop;
  reals(from_pipe, 1, &stop);
  EXPECT_EQ(stop.status, ReadStatus::end_of_file_before_value);
  close(fds[0]);
}

TEST(FreeReader, LongLinesFromAFile) {
  char path[] = "/tmp/free_reader_testXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // A 1 MB line of blanks between two values, a 1 MB title line, then a
  // value that straddles a block boundary and ends the file without line end.
  // Appended, not "5" + std::string(...): GCC 12 -O3 false -Wrestrict.
  std::string text(1, '5');
  text.append(1 << 20, ' ');
  text += "7\n";
  text += std::string(1 << 20, 'T') + "\n";
  text += std::string(65536 * 3 - 3 - text.size() % 65536, '\n') + "123.25";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  FreeReader reader(fd);
  EXPECT_EQ(reals(reader, 2), (std::vector<float>{5, 7}));
  char title[80];
  ASSERT_TRUE(reader.read_line(title).ok());
  EXPECT_EQ(std::string(title, 80), std::string(80, 'T'));
  EXPECT_EQ(reals(reader, 1), (std::vector<float>{123.25f}));
  close(fd);
  unlink(path);
}

TEST(FreeReader, OperatingSystemErrorIsReported) {
  const int fd = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  FreeReader reader(fd);
  ReadStop stop;
  reals(reader, 1, &stop);
  EXPECT_EQ(stop.status, ReadStatus::read_error);
  EXPECT_EQ(stop.error_number, EISDIR);
  char line[4];
  EXPECT_EQ(reader.read_line(line).status, ReadStatus::read_error);
  close(fd);
}

// A text of readable tokens in every form a read of reals takes: plain
// values, r*v, r* and empty values, slashes, blanks, tabs, CR LF, blank
// lines and lines long enough to straddle a 64 KiB block.
std::string random_readable_text(std::mt19937& g) {
  const char* const values[] = {"1", "-2.5", "3E2", "+.5", "0.000", "17.25e-1", "123456789"};
  std::string text;
  while (text.size() < 300000) {
    const unsigned pick = g() % 100;
    if (pick < 55) {
      text += values[g() % 7];
    } else if (pick < 60) {
      text += std::to_string(1 + g() % 4) + "*" + values[g() % 7];
    } else if (pick < 63) {
      text += std::to_string(1 + g() % 4) + "*";
    } else if (pick < 70) {
      text += ",";
    } else if (pick < 72) {
      text += "/";
    } else if (pick < 80) {
      text += g() % 2 ? "\r\n" : "\n";
    } else if (pick < 81) {
      text += "\n\n   \n";
    } else if (pick < 82) {
      text.append(g() % 9000, ' ');
    } else {
      text += g() % 5 == 0 ? "\t" : " ";
    }
    if (pick < 63) text += g() % 3 == 0 ? "\n" : " ";
  }
  return text;
}

// Skipping the values consumes exactly what reading them does, from memory
// and from a pipe in odd pieces: the same status, the same null values and
// slashes, the same place in the input after each read, up to the end of
// the input inside a read.
TEST(FreeReader, SkippingValuesConsumesWhatReadingThemDoes) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 g(seed);
    const std::string text = random_readable_text(g);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer = feed_in_pieces(text, fds[1]);
    FreeReader reading(text);
    FreeReader skipping_memory(text);
    FreeReader skipping_pipe(fds[0]);
    for (int read = 0;; ++read) {
      const std::size_t count = 1 + g() % (read % 10 == 0 ? 3000 : 60);
      std::vector<float> values(count);
      const ReadStop a = reading.read_reals(values);
      for (FreeReader* skipping : {&skipping_memory, &skipping_pipe}) {
        const ReadStop b = skipping->skip_reals(count);
        ASSERT_EQ(b.status, a.status) << "read " << read;
        EXPECT_EQ(b.item_left, a.item_left) << "read " << read;
        EXPECT_EQ(skipping->offset(), reading.offset()) << "read " << read;
        EXPECT_EQ(skipping->line(), reading.line()) << "read " << read;
        if (!a.ok()) {
          EXPECT_EQ(b.column, a.column);
        }
      }
      if (!a.ok()) {
        EXPECT_EQ(reading.offset(), static_cast<long long>(text.size()));
        break;
      }
    }
    writer.join();
    close(fds[0]);
  }
}

// What a skipping read does with tokens that do not read: a plain one, also
// one too long for a number, is taken for a value (the conversion finds it
// later); a repeat count that does not read stops it as the converting read
// stops.
TEST(FreeReader, SkippingPassesOverUnreadableValuesButNotBadRepeatCounts) {
  struct Case {
    const char* text;
    std::size_t count;
    ReadStatus status;
    long long offset;  // after the skipping read
  };
  const std::string long_token(2000, '7');
  const std::string long_text = "1 " + long_token + " 3\n";
  const Case cases[] = {
      {"1 x 3\n4\n", 3, ReadStatus::ok, 6},
      {"1 x 3 4 5\n6\n", 3, ReadStatus::ok, 10},
      {"1 x\n", 3, ReadStatus::end_of_file_inside_read, 4},
      {"1 0*5 3\n", 3, ReadStatus::unreadable_value, 6},
      {"1 y*5 3\n", 3, ReadStatus::unreadable_value, 6},
      {long_text.c_str(), 3, ReadStatus::ok, 2005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text).substr(0, 20));
    FreeReader skipping{std::string_view(c.text)};
    const ReadStop stop = skipping.skip_reals(c.count);
    EXPECT_EQ(stop.status, c.status);
    EXPECT_EQ(skipping.offset(), c.offset);
  }
}

}  // namespace
