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
  int a1_run = 0;            // A1 fields in a row from this one on (0 for other fields)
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

  static Layout parse(std::string_view source);

  Layout() = default;
  Layout(const Layout& other);
  Layout(Layout&& other) noexcept;
  Layout& operator=(const Layout& other);
  Layout& operator=(Layout&& other) noexcept;
  ~Layout() = default;

  std::span<const Field> fields() const { return fields_; }
  std::string_view source() const { return source_; }
  // True when at least one field takes a value (Iw, Fw.d, Ew.d, Gw.d, Aw).
  bool takes_values() const { return takes_values_; }

 private:
  // Points the literal fields into this object's literals_, which held the
  // same text at `old_base` (copying or moving a short string moves its
  // characters).
  void rebase_literals(const char* old_base);

  std::string source_;    // the layout text as given
  std::string literals_;  // storage behind Field::literal, all literals in a row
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

// Where a formatted write puts its records (lines, without line ends). This
// class keeps them in one buffer: a Records object that is reused allocates
// nothing once it has grown to the size of its largest write. A derived
// destination (a file, say) may instead take each record as it is closed.
//
// The writer puts the characters of the open record at `cursor`, never past
// `limit`; make_room() gives it more room, end_record() closes the record
// that ends at `cursor`.
class Records {
 public:
  Records() = default;
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;
  virtual ~Records() = default;

  void clear() {
    ends_.clear();
    cursor = text_.data();
    limit = cursor + text_.size();
  }
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  std::vector<std::string> lines() const;  // copies, for tests

  // Used by the writer. make_room leaves at least n characters between the
  // (possibly moved) cursor and limit and keeps the open record's characters
  // in front of the cursor.
  virtual void make_room(std::size_t n);
  virtual void end_record();
  char* cursor = nullptr;
  char* limit = nullptr;

 private:
  std::string text_;  // the records one after another; only its first ends_.back() characters are records
  std::vector<std::size_t> ends_;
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
