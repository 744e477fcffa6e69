// Layout parser: the text of a layout to its list of fields, repeat counts
// expanded and literals gathered in the layout's own storage.
#include "format/layout.h"

#include <stdexcept>
#include <string>

namespace format {

namespace {

constexpr std::size_t kMaxRepeat = 10000;     // one repeat count
constexpr std::size_t kMaxFields = 100000;    // fields after expanding repeats
constexpr int kMaxGroupDepth = 8;             // nested parentheses

// Fields that take one value each.
bool takes_value(Field::Kind kind) {
  switch (kind) {
    case Field::Kind::integer:
    case Field::Kind::fixed:
    case Field::Kind::exponent:
    case Field::Kind::general:
    case Field::Kind::text: return true;
    default: return false;
  }
}

class Parser {
 public:
  Parser(std::string_view text, std::string& literals) : text_(text), literals_(literals) {}

  std::vector<Field> parse_all() {
    skip_blanks();
    std::vector<Field> out;
    // One pair of parentheses around the whole list is allowed.
    if (peek() == '(' && outer_parentheses_close_at_end()) {
      ++pos_;
      parse_list(out, 1);
      expect(')');
    } else {
      parse_list(out, 0);
    }
    skip_blanks();
    if (pos_ != text_.size()) fail("unexpected character");
    return out;
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    std::string message = "layout \"";
    message += text_;
    message += "\": ";
    message += what;
    message += " at column ";
    message += std::to_string(pos_ + 1);
    throw std::invalid_argument(message);
  }

  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  static char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  void skip_blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  void expect(char c) {
    skip_blanks();
    if (peek() != c) fail(c == ')' ? "missing ')'" : "unexpected character");
    ++pos_;
  }

  // True when the '(' at pos_ is closed by the last non-blank character.
  bool outer_parentheses_close_at_end() const {
    int depth = 0;
    bool in_quote = false;
    char quote = '\0';
    std::size_t last = text_.find_last_not_of(" \t");
    for (std::size_t i = pos_; i < text_.size(); ++i) {
      const char c = text_[i];
      if (in_quote) {
        if (c == quote) in_quote = false;  // a doubled quote reopens at once
        continue;
      }
      if (c == '"' || c == '\'') {
        in_quote = true;
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        return i == last;
      }
    }
    return false;
  }

  // Digits at pos_, as a number no larger than `limit`; -1 when there are none.
  long number(std::size_t limit, const char* too_large) {
    if (!is_digit(peek())) return -1;
    std::size_t value = 0;
    while (is_digit(peek())) {
      value = value * 10 + static_cast<std::size_t>(peek() - '0');
      if (value > limit) fail(too_large);
      ++pos_;
    }
    return static_cast<long>(value);
  }

  // Items separated by commas; '/' and ':' need no commas around them.
  void parse_list(std::vector<Field>& out, int depth) {
    enum { start, after_item, after_comma, after_mark } state = start;
    for (;;) {
      skip_blanks();
      const char c = peek();
      if (c == '\0' || c == ')') {
        if (state == after_comma) fail("missing field after ','");
        return;
      }
      if (c == ',') {
        if (state == start || state == after_comma) fail("missing field");
        ++pos_;
        state = after_comma;
      } else if (c == '/' || c == ':') {
        push(out, Field{c == '/' ? Field::Kind::end_of_line : Field::Kind::stop_if_done});
        ++pos_;
        state = after_mark;
      } else {
        if (state == after_item) fail("missing ',' between fields");
        parse_item(out, depth);
        state = after_item;
      }
    }
  }

  void push(std::vector<Field>& out, const Field& field) {
    if (out.size() >= kMaxFields) fail("too many fields");
    out.push_back(field);
  }

  // One item, with its repeat count: a literal, a group, r/, nX or a field
  // that takes a value.
  void parse_item(std::vector<Field>& out, int depth) {
    const std::size_t start = pos_;
    const long repeat = number(kMaxRepeat, "repeat count too large");
    skip_blanks();
    const char c = upper(peek());
    if (c == '"' || c == '\'') {
      if (repeat >= 0) fail("a literal takes no repeat count");
      parse_literal(out);
      return;
    }
    if (repeat == 0) {
      pos_ = start;
      fail("repeat count of 0");
    }
    const std::size_t times = repeat < 0 ? 1 : static_cast<std::size_t>(repeat);
    if (c == '(') {
      parse_group(out, depth, times);
    } else if (c == '/') {  // r/ : r line ends
      ++pos_;
      for (std::size_t i = 0; i < times; ++i) push(out, Field{Field::Kind::end_of_line});
    } else if (c == 'X') {
      if (repeat < 0) fail("X needs a count in front (nX)");
      if (repeat > Layout::kMaxWidth) fail("blank count too large");
      ++pos_;
      push(out, Field{Field::Kind::blanks, static_cast<int>(repeat)});
    } else {
      const Field field = parse_value_field(c);
      for (std::size_t i = 0; i < times; ++i) push(out, field);
    }
  }

  // A parenthesised group at pos_, repeated `times` times.
  void parse_group(std::vector<Field>& out, int depth, std::size_t times) {
    if (depth >= kMaxGroupDepth) fail("groups nested too deeply");
    ++pos_;
    std::vector<Field> group;
    parse_list(group, depth + 1);
    expect(')');
    if (group.empty()) fail("empty group");
    for (std::size_t i = 0; i < times; ++i)
      for (const Field& f : group) push(out, f);
  }

  // Iw, Fw.d, Ew.d, Gw.d, Aw or A at pos_, whose letter (upper case) is c.
  Field parse_value_field(char c) {
    Field field;
    switch (c) {
      case 'I': field.kind = Field::Kind::integer; break;
      case 'F': field.kind = Field::Kind::fixed; break;
      case 'E': field.kind = Field::Kind::exponent; break;
      case 'G': field.kind = Field::Kind::general; break;
      case 'A': field.kind = Field::Kind::text; break;
      default: fail(c == '\0' ? "missing field" : "unknown field");
    }
    ++pos_;
    const long width = number(Layout::kMaxWidth, "width too large");
    if (width == 0) fail("width of 0");
    if (field.kind == Field::Kind::text) {
      field.width = width < 0 ? 0 : static_cast<int>(width);  // A alone: 0, the value's own length
      return field;
    }
    if (width < 0) fail("missing width");
    field.width = static_cast<int>(width);
    if (field.kind == Field::Kind::integer) return field;
    if (peek() != '.') fail("missing '.d' after the width");
    ++pos_;
    const long decimals = number(Layout::kMaxWidth, "decimals too large");
    if (decimals < 0) fail("missing decimals");
    if (decimals == 0 && field.kind != Field::Kind::fixed) fail("E and G fields need at least one digit");
    field.decimals = static_cast<int>(decimals);
    return field;
  }

  void parse_literal(std::vector<Field>& out) {
    const char quote = peek();
    ++pos_;
    const std::size_t offset = literals_.size();
    for (;;) {
      if (pos_ >= text_.size()) fail("literal not closed");
      const char c = text_[pos_++];
      if (c == quote) {
        if (peek() != quote) break;
        ++pos_;  // a doubled quote stands for one
      }
      literals_.push_back(c);
    }
    Field field;
    field.kind = Field::Kind::literal;
    field.literal_offset = offset;
    field.literal_size = literals_.size() - offset;
    push(out, field);
  }

  std::string_view text_;
  std::string& literals_;
  std::size_t pos_ = 0;
};

}  // namespace

Layout Layout::parse(std::string_view source) {
  Layout layout;
  layout.source_ = std::string(source);
  layout.fields_ = Parser(source, layout.literals_).parse_all();
  layout.literals_.append(kLiteralPadding, ' ');
  for (const Field& f : layout.fields_)
    if (takes_value(f.kind)) layout.takes_values_ = true;
  // Runs of A1 fields (a title's 80A1), which the writer fills in one go.
  int run = 0;
  for (std::size_t i = layout.fields_.size(); i-- > 0;) {
    Field& f = layout.fields_[i];
    run = (f.kind == Field::Kind::text && f.width == 1) ? run + 1 : 0;
    f.a1_run = run;
  }
  return layout;
}

}  // namespace format
