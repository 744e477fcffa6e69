/*
 * Runs a table of byte strings through title_to_utf8 and checks that valid UTF-8 comes back
 * unchanged, while bytes that do not form valid UTF-8 are read one by one as Windows-1252. Each
 * result must also pass is_valid_utf8.
 */
#include "format/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EncodingCase {
  std::string bytes;
  std::string utf8;
  const char* what;
};

TEST(TitleToUtf8, ValidUtf8StaysAndOtherBytesAreWindows1252) {
  // Literals such as "\xB0" "C" are split because a hex escape takes every hex digit that follows;
  // joined, they would form one escape too large for a char.
  const EncodingCase cases[] = {
      {" PUMP SEALS", " PUMP SEALS", "plain ASCII"},
      {"Lager \xC3\xB6l 220\xC2\xB0" "C", "Lager \xC3\xB6l 220\xC2\xB0" "C", "valid UTF-8 kept"},
      {"\xE2\x82\xAC 5", "\xE2\x82\xAC 5", "three-byte UTF-8 kept"},
      {"220\xB0" "C", "220\xC2\xB0" "C", "Latin-1 degree sign"},
      {"\x80 \x91x\x92 \x93y\x94", "\xE2\x82\xAC \xE2\x80\x98x\xE2\x80\x99 \xE2\x80\x9Cy\xE2\x80\x9D",
       "euro and curly quotes of 0x80-0x9F"},
      {"a\x81" "b\x8D\x8F\x90\x9D", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "the five undefined bytes"},
      {"\xC0\xAF", "\xC3\x80\xC2\xAF", "overlong form is not UTF-8"},
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC", "surrogate is not UTF-8"},
      {"ok \xC3", "ok \xC3\x83", "cut sequence at the end"},
      {"\xF4\x90\x80\x80", "\xC3\xB4\xEF\xBF\xBD\xE2\x82\xAC\xE2\x82\xAC", "above U+10FFFF; 0x90 undefined"},
  };
  for (const EncodingCase& c : cases) {
    EXPECT_EQ(format::title_to_utf8(c.bytes), c.utf8) << c.what;
    EXPECT_TRUE(format::is_valid_utf8(format::title_to_utf8(c.bytes))) << c.what;
  }
}

}  // namespace
