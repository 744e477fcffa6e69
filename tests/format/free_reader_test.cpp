#include "format/free_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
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

TEST(FreeReader, PipeGivesTheSameValuesAsMemory) {
  const std::string text = numbers_text();
  ASSERT_GT(text.size(), 3u * 65536u);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    // Odd-sized pieces, so that tokens straddle the reader's blocks.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t n = std::min<std::size_t>(7919, text.size() - at);
      if (write(fds[1], text.data() + at, n) != static_cast<ssize_t>(n)) break;
      at += n;
    }
    close(fds[1]);
  });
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
  std::string text = "5" + std::string(1 << 20, ' ') + "7\n";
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

}  // namespace
