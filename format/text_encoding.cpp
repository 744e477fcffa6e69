/*
 * Decides the encoding for a title as a whole: one malformed sequence anywhere sends all its bytes
 * through the single-byte table, including those that formed valid UTF-8. Each byte then becomes
 * one code point, which is encoded as one to three bytes. No state is kept between calls.
 */
#include "format/text_encoding.h"

#include <array>
#include <cstdint>

namespace format {

namespace {

// Windows-1252's bytes 0x80 to 0x9F; 0 marks the five it leaves undefined.
constexpr std::array<std::uint16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

constexpr char32_t kReplacement = 0xFFFD;

// Has no four-byte form, so c must stay below 0x10000; the table and kReplacement do. For example
// 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

char32_t windows1252(unsigned char byte) {
  // Outside 0x80 to 0x9F the byte value is already the code point.
  if (byte < 0x80 || byte > 0x9F) return byte;
  const std::uint16_t c = kWindows1252High[byte - 0x80];
  return c == 0 ? kReplacement : c;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    int more = 0;
    char32_t c = 0;
    char32_t smallest = 0;
    if ((b0 & 0xE0) == 0xC0) {
      more = 1, c = b0 & 0x1F, smallest = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      more = 2, c = b0 & 0x0F, smallest = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      more = 3, c = b0 & 0x07, smallest = 0x10000;
    } else {
      // A continuation byte (0x80 to 0xBF) cannot start a sequence, nor can 0xF8 and above.
      return false;
    }
    // Checked before the loop reads ahead: a sequence cut off by the end of the title is invalid.
    if (bytes.size() - i <= static_cast<std::size_t>(more)) return false;
    for (int k = 1; k <= more; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if ((b & 0xC0) != 0x80) return false;
      c = (c << 6) | (b & 0x3F);
    }
    // The bit patterns alone admit too much: C0 80 decodes to 0, below its smallest 0x80, and F4
    // 90 80 80 gives 0x110000.
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

std::string title_to_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // An estimate, not a bound: a byte such as 0x80 takes three, and the string then grows by
  // itself.
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) append_utf8(out, windows1252(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace format
