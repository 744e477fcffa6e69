// Layout field notation: fixed layouts such as
//   /, 10X, " ESTIMATES OF WEIBULL CURVE ARE:  TOTAL POINTS =", I6
// parsed once (layout.cpp) and then filled from left to right with a list of
// values (fields.cpp) into Records (records.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/records.h"

namespace format {

// One field of a parsed layout. Repeat counts are expanded while parsing,
// so the writer never sees them.
struct Field {
  enum class Kind : unsigned char {
    integer,      // Iw
    fixed,        // Fw.d
    exponent,     // Ew.d
    general,      // Gw.d
    text,         // Aw
    blanks,       // nX
    literal,      // "..." (or '...')
    end_of_line,  // /
    stop_if_done  // :
  };
  Kind kind = Kind::literal;
  int width = 0;     // w of Iw, Fw.d, Ew.d, Gw.d, Aw; n of nX
  int decimals = 0;  // d of Fw.d, Ew.d, Gw.d
  int a1_run = 0;    // A1 fields in a row from this one on (0 for other fields)
  // A literal's text, quotes removed, in the layout's storage (Layout::literal()).
  std::size_t literal_offset = 0;
  std::size_t literal_size = 0;
};

// A parsed layout. parse() throws std::invalid_argument naming the layout and
// the offending position when the text is not a valid layout.
//
// The text is a comma-separated list of fields: Iw, Fw.d, Ew.d (d >= 1),
// Gw.d (d >= 1), Aw or A (A alone takes the width of its value), nX, a
// literal in double or single quotes (a doubled quote stands for one), / and
// :, the last two also without commas around them. A repeat count in front of
// a field or of a parenthesised group (2F7.3, 80A1, 2(I5, 1X)) repeats it;
// the whole list may stand in one pair of parentheses. Letters may be upper
// or lower case. Widths, decimals and n are at most kMaxWidth.
class Layout {
 public:
  static constexpr int kMaxWidth = 1000;
  // The literals are stored one after another and followed by this many
  // blanks, so that this many characters may be read from the start of any
  // literal (the writer copies a short literal in one piece of fixed size).
  static constexpr std::size_t kLiteralPadding = 64;

  static Layout parse(std::string_view source);

  std::span<const Field> fields() const { return fields_; }
  std::string_view source() const { return source_; }
  // True when at least one field takes a value (Iw, Fw.d, Ew.d, Gw.d, Aw).
  bool takes_values() const { return takes_values_; }
  // The text of a literal field of this layout.
  std::string_view literal(const Field& field) const {
    return std::string_view(literals_).substr(field.literal_offset, field.literal_size);
  }

 private:
  std::string source_;    // the layout text as given
  std::string literals_;  // the literals' texts in a row, then kLiteralPadding blanks
  std::vector<Field> fields_;
  bool takes_values_ = false;
};

// One value of a formatted write: a 32-bit integer, a 32-bit real, one
// character or a text. A text value is only referenced: it must outlive the
// write.
struct Value {
  enum class Kind : unsigned char { integer, real, character, text };
  Kind kind;
  std::int32_t integer = 0;
  float real = 0.0f;
  char character = ' ';
  std::string_view text;

  constexpr Value(std::int32_t v) : kind(Kind::integer), integer(v) {}
  constexpr Value(float v) : kind(Kind::real), real(v) {}
  constexpr Value(char c) : kind(Kind::character), character(c) {}
  constexpr Value(std::string_view s) : kind(Kind::text), text(s) {}
  constexpr Value(const char* s) : kind(Kind::text), text(s) {}
};

// Writes the values through the layout and appends the records to `out`
// (it does not clear `out`). A value that does not suit its field (a real or
// a text in an Iw field, a text in Fw.d, Ew.d or Gw.d, a number in Aw) fills
// the field with asterisks, as a value too wide for it does; an integer in a
// real field is written as that real. A layout without value fields is
// written once, whatever the values.
void write(const Layout& layout, std::span<const Value> values, Records& out);

// The same for a list of reals only, without Value records: the output is
// that of write() with each real as a Value.
void write_reals(const Layout& layout, std::span<const float> values, Records& out);

// Convenience for tests and one-off writes.
std::vector<std::string> write_lines(const Layout& layout, std::initializer_list<Value> values);

// A free-format text line: one blank followed by the text.
std::string free_text_line(std::string_view text);

}  // namespace format
