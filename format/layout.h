// Layout field notation: fixed layouts such as
//   /, 10X, " ESTIMATES OF WEIBULL CURVE ARE:  TOTAL POINTS =", I6
// parsed once and then filled from left to right with a list of values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  int width = 0;             // w of Iw, Fw.d, Ew.d, Gw.d, Aw; n of nX
  int decimals = 0;          // d of Fw.d, Ew.d, Gw.d
  std::string_view literal;  // text of a literal field, quotes removed
};

// A parsed layout. parse() throws std::invalid_argument naming the layout and
// the offending position when the text is not a valid layout.
class Layout {
 public:
  static Layout parse(std::string_view source);

  std::span<const Field> fields() const { return fields_; }
  std::string_view source() const { return source_; }

 private:
  std::string source_;          // the layout text as given
  std::vector<std::string> literals_;  // storage behind Field::literal
  std::vector<Field> fields_;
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

// The records (lines) one formatted write produced, without line ends, kept
// in one buffer: a Records object that is reused allocates nothing once it
// has grown to the size of its largest write.
class Records {
 public:
  void clear() {
    text_.clear();
    ends_.clear();
  }
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  std::vector<std::string> lines() const;  // copies, for tests

  // Used by the writer: characters go to the open record, end_record() closes it.
  std::string& open_record_text() { return text_; }
  void end_record() { ends_.push_back(text_.size()); }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

// Writes the values through the layout and appends the records to `out`
// (it does not clear `out`).
void write(const Layout& layout, std::span<const Value> values, Records& out);

// Convenience for tests and one-off writes.
std::vector<std::string> write_lines(const Layout& layout, std::initializer_list<Value> values);

// A free-format text line: one blank followed by the text.
std::string free_text_line(std::string_view text);

}  // namespace format
