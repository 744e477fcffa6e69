/*
 * Checks the decoding of title bytes to UTF-8 as a table of cases. Input that is valid UTF-8 as a
 * whole comes back unchanged; otherwise each byte is read as Windows-1252, so one bad sequence
 * changes the reading of the entire title. Each case is run through the conversion and compared
 * byte for byte, then the result goes through the validity check.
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
  // Some literals are split, as in "\xB0" "C", because a hex escape takes in every hex digit after
  // it: unsplit, the C would join the escape.
  const EncodingCase cases[] = {
      {" PUMP SEALS", " PUMP SEALS", "plain ASCII"},
      {"Lager \xC3\xB6l 220\xC2\xB0" "C", "Lager \xC3\xB6l 220\xC2\xB0" "C", "valid UTF-8 kept"},
      {"\xE2\x82\xAC 5", "\xE2\x82\xAC 5", "three-byte UTF-8 kept"},
      {"220\xB0" "C", "220\xC2\xB0" "C", "Latin-1 degree sign"},
      {"\x80 \x91x\x92 \x93y\x94", "\xE2\x82\xAC \xE2\x80\x98x\xE2\x80\x99 \xE2\x80\x9Cy\xE2\x80\x9D",
       "euro and curly quotes of 0x80-0x9F"},
      // Every defined byte of 0x80-0x9F, the expected text from another
      // implementation's cp1252 table.
      {"\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F",
       "\xE2\x82\xAC\xE2\x80\x9A\xC6\x92\xE2\x80\x9E\xE2\x80\xA6\xE2\x80\xA0\xE2\x80\xA1\xCB\x86\xE2\x80\xB0"
       "\xC5\xA0\xE2\x80\xB9\xC5\x92\xC5\xBD\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\xA2"
       "\xE2\x80\x93\xE2\x80\x94\xCB\x9C\xE2\x84\xA2\xC5\xA1\xE2\x80\xBA\xC5\x93\xC5\xBE\xC5\xB8",
       "the whole block 0x80-0x9F"},
      // The block's last byte: Y with diaeresis U+0178, not the control
      // U+009F (a mutant that gave U+009F passed before).
      {"\x9F" "BER", "\xC5\xB8" "BER", "0x9F is U+0178"},
      {"a\x81" "b\x8D\x8F\x90\x9D", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "the five undefined bytes"},
      {"\xC0\xAF", "\xC3\x80\xC2\xAF", "overlong form is not UTF-8"},
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC", "surrogate is not UTF-8"},
      {"ok \xC3", "ok \xC3\x83", "cut sequence at the end"},
      {"\xF4\x90\x80\x80", "\xC3\xB4\xEF\xBF\xBD\xE2\x82\xAC\xE2\x82\xAC", "above U+10FFFF; 0x90 undefined"},
  };
  for (const EncodingCase& c : cases) {
    EXPECT_EQ(format::title_to_utf8(c.bytes), c.utf8) << c.what;
    // Checked apart from the table, so an expected text that is itself malformed fails here.
    EXPECT_TRUE(format::is_valid_utf8(format::title_to_utf8(c.bytes))) << c.what;
  }
}

}  // namespace
