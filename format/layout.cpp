// Layout parser and writer. The digits of every real come from std::to_chars
// with an explicit precision: the correct rounding of the exact binary value,
// exact ties to even.
#include "format/layout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace format {

namespace {
// Literals up to this length are copied into a record in one piece of this
// fixed size; the literal storage of a layout ends with as many blanks.
constexpr std::size_t kLiteralSlack = 64;
}  // namespace

// ---------------------------------------------------------------- parsing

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

// A field while parsing: the literal is kept as an offset into the literal
// storage, which may still move.
struct RawField {
  Field field;
  std::size_t literal_offset = 0;
};

class Parser {
 public:
  Parser(std::string_view text, std::string& literals) : text_(text), literals_(literals) {}

  std::vector<RawField> parse_all() {
    skip_blanks();
    std::vector<RawField> out;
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
  void parse_list(std::vector<RawField>& out, int depth) {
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
        push(out, Field{c == '/' ? Field::Kind::end_of_line : Field::Kind::stop_if_done, 0, 0, {}});
        ++pos_;
        state = after_mark;
      } else {
        if (state == after_item) fail("missing ',' between fields");
        parse_item(out, depth);
        state = after_item;
      }
    }
  }

  void push(std::vector<RawField>& out, const Field& field, std::size_t literal_offset = 0) {
    if (out.size() >= kMaxFields) fail("too many fields");
    out.push_back(RawField{field, literal_offset});
  }

  void parse_item(std::vector<RawField>& out, int depth) {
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
      if (depth >= kMaxGroupDepth) fail("groups nested too deeply");
      ++pos_;
      std::vector<RawField> group;
      parse_list(group, depth + 1);
      expect(')');
      if (group.empty()) fail("empty group");
      for (std::size_t i = 0; i < times; ++i)
        for (const RawField& f : group) push(out, f.field, f.literal_offset);
      return;
    }
    if (c == '/') {  // r/ : r line ends
      ++pos_;
      for (std::size_t i = 0; i < times; ++i) push(out, Field{Field::Kind::end_of_line, 0, 0, {}});
      return;
    }
    if (c == 'X') {
      if (repeat < 0) fail("X needs a count in front (nX)");
      if (repeat > Layout::kMaxWidth) fail("blank count too large");
      ++pos_;
      push(out, Field{Field::Kind::blanks, static_cast<int>(repeat), 0, {}});
      return;
    }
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
    if (field.kind == Field::Kind::text) {
      field.width = width < 0 ? 0 : static_cast<int>(width);
      if (width == 0) fail("width of 0");
    } else {
      if (width < 0) fail("missing width");
      if (width == 0) fail("width of 0");
      field.width = static_cast<int>(width);
      const bool real = field.kind != Field::Kind::integer;
      if (real) {
        if (peek() != '.') fail("missing '.d' after the width");
        ++pos_;
        const long decimals = number(Layout::kMaxWidth, "decimals too large");
        if (decimals < 0) fail("missing decimals");
        if (decimals == 0 && field.kind != Field::Kind::fixed) fail("E and G fields need at least one digit");
        field.decimals = static_cast<int>(decimals);
      }
    }
    for (std::size_t i = 0; i < times; ++i) push(out, field);
  }

  void parse_literal(std::vector<RawField>& out) {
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
    Field field{Field::Kind::literal, 0, 0, {}};
    push(out, field, offset);
    out.back().field.width = static_cast<int>(literals_.size() - offset);
  }

  std::string_view text_;
  std::string& literals_;
  std::size_t pos_ = 0;
};

}  // namespace

Layout Layout::parse(std::string_view source) {
  Layout layout;
  layout.source_ = std::string(source);
  std::vector<RawField> raw = Parser(source, layout.literals_).parse_all();
  // Blanks after the last literal, so that the writer may copy any literal
  // in one piece of fixed size.
  layout.literals_.append(kLiteralSlack, ' ');
  layout.fields_.reserve(raw.size());
  for (const RawField& r : raw) {
    Field f = r.field;
    if (f.kind == Field::Kind::literal) {
      f.literal = std::string_view(layout.literals_).substr(r.literal_offset, static_cast<std::size_t>(f.width));
      f.width = 0;
    }
    if (takes_value(f.kind)) layout.takes_values_ = true;
    layout.fields_.push_back(f);
  }
  // Runs of A1 fields (a title's 80A1), which the writer fills in one go.
  int run = 0;
  for (std::size_t i = layout.fields_.size(); i-- > 0;) {
    Field& f = layout.fields_[i];
    run = (f.kind == Field::Kind::text && f.width == 1) ? run + 1 : 0;
    f.a1_run = run;
  }
  return layout;
}

void Layout::rebase_literals(const char* old_base) {
  for (Field& f : fields_) {
    if (f.kind != Field::Kind::literal) continue;
    const auto offset = static_cast<std::size_t>(f.literal.data() - old_base);
    f.literal = std::string_view(literals_).substr(offset, f.literal.size());
  }
}

Layout::Layout(const Layout& other)
    : source_(other.source_), literals_(other.literals_), fields_(other.fields_), takes_values_(other.takes_values_) {
  rebase_literals(other.literals_.data());
}

Layout::Layout(Layout&& other) noexcept
    : source_(std::move(other.source_)), fields_(std::move(other.fields_)), takes_values_(other.takes_values_) {
  const char* old_base = other.literals_.data();
  literals_ = std::move(other.literals_);
  rebase_literals(old_base);
}

Layout& Layout::operator=(const Layout& other) {
  if (this != &other) {
    source_ = other.source_;
    literals_ = other.literals_;
    fields_ = other.fields_;
    takes_values_ = other.takes_values_;
    rebase_literals(other.literals_.data());
  }
  return *this;
}

Layout& Layout::operator=(Layout&& other) noexcept {
  if (this != &other) {
    source_ = std::move(other.source_);
    fields_ = std::move(other.fields_);
    takes_values_ = other.takes_values_;
    const char* old_base = other.literals_.data();
    literals_ = std::move(other.literals_);
    rebase_literals(old_base);
  }
  return *this;
}

void Records::make_room(std::size_t n) {
  const auto used = static_cast<std::size_t>(cursor == nullptr ? 0 : cursor - text_.data());
  std::size_t size = text_.size() * 2;
  if (size < used + n) size = used + n;
  if (size < 256) size = 256;
  text_.resize(size);
  cursor = text_.data() + used;
  limit = text_.data() + text_.size();
}

void Records::end_record() {
  const auto used = static_cast<std::size_t>(cursor == nullptr ? 0 : cursor - text_.data());
  ends_.push_back(used);
}

std::vector<std::string> Records::lines() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
  return out;
}

// ---------------------------------------------------------------- fields

namespace {

// Room for the longest text a field can need: the 39 integer digits of the
// largest float, the point and kMaxWidth decimals, with some to spare.
constexpr std::size_t kDigitRoom = 2 * static_cast<std::size_t>(Layout::kMaxWidth) + 64;

// The characters of the open record, written straight into the
// destination's room; the cursor and limit are kept here while the writer
// runs, so that stores of characters do not make them reload.
class Sink {
 public:
  explicit Sink(Records& out) : out_(out), cursor_(out.cursor), limit_(out.limit) {
    if (cursor_ == nullptr) grow(1);
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() { out_.cursor = cursor_; }

  // Room for n more characters at the returned place; advance() moves past
  // those written.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - cursor_) < n) grow(n);
    return cursor_;
  }
  void advance(char* end) { cursor_ = end; }

  void put(const char* p, std::size_t n) {
    std::memcpy(room(n), p, n);
    cursor_ += n;
  }
  void put(std::string_view s) { put(s.data(), s.size()); }
  void put(char c) {
    *room(1) = c;
    ++cursor_;
  }
  void fill(char c, std::size_t n) {
    if (n <= kPiece) {  // one store of fixed size; what lies past n is overwritten later
      char* p = room(kPiece);
      std::memset(p, c, kPiece);
      cursor_ = p + n;
      return;
    }
    std::memset(room(n), c, n);
    cursor_ += n;
  }
  // A literal of the layout: its storage has kLiteralSlack readable
  // characters from its start on.
  void put_literal(std::string_view s) {
    if (s.size() <= kLiteralSlack) {
      char* p = room(kLiteralSlack);
      std::memcpy(p, s.data(), kLiteralSlack);
      cursor_ = p + s.size();
      return;
    }
    put(s);
  }
  // A field of w blanks; the caller writes its text so that it ends at the
  // returned place plus w. Writing the text straight into the record (not
  // building it apart and copying it) keeps each character a single store.
  char* blank_field(std::size_t w) {
    char* p;
    if (w <= kPiece) {
      p = room(kPiece);
      std::memset(p, ' ', kPiece);
    } else {
      p = room(w);
      std::memset(p, ' ', w);
    }
    cursor_ = p + w;
    return p;
  }
  static constexpr std::size_t kPiece = 32;
  // Closes the record that ends at the cursor.
  void end_record() {
    out_.cursor = cursor_;
    out_.end_record();
    cursor_ = out_.cursor;
    limit_ = out_.limit;
    if (cursor_ == nullptr) grow(1);
  }

 private:
  void grow(std::size_t n) {
    out_.cursor = cursor_;
    out_.make_room(n);
    cursor_ = out_.cursor;
    limit_ = out_.limit;
  }

  Records& out_;
  char* cursor_;
  char* limit_;
};

void asterisks(Sink& out, int width) { out.fill('*', static_cast<std::size_t>(width > 0 ? width : 0)); }

void right_justified(Sink& out, int width, const char* text, std::size_t size) {
  if (size > static_cast<std::size_t>(width)) {
    asterisks(out, width);
    return;
  }
  out.fill(' ', static_cast<std::size_t>(width) - size);
  out.put(text, size);
}


// A minus sign is written for every negative value, also one that rounds to
// zero; -0.0 has none.
bool takes_minus(double v) { return std::signbit(v) && v != 0.0; }

// Gw.d uses fixed form when the decimal exponent k of the value, taken after
// rounding to d significant digits, satisfies 0 <= k <= d.
constexpr bool general_uses_fixed(int k, int d) { return 0 <= k && k <= d; }

// ---- exact decimal scaling
//
// The digits of a field are those of |v| x 10^s rounded once to an integer,
// ties to even, for the s the field needs. For the values a report holds
// that integer is computed exactly in 64- or 128-bit integer arithmetic
// from the binary value, which gives the same digits as std::to_chars with
// a precision at a fraction of its cost; values it cannot hold take
// std::to_chars.

using Wide = unsigned __int128;

constexpr int kMaxScale = 27;  // 5^27 < 2^63
constexpr std::array<std::uint64_t, kMaxScale + 1> kPow5 = [] {
  std::array<std::uint64_t, kMaxScale + 1> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 5;
  return p;
}();

constexpr int kMaxDigits = 17;  // significant digits the fast path produces
constexpr std::array<std::uint64_t, kMaxDigits + 2> kPow10 = [] {
  std::array<std::uint64_t, kMaxDigits + 2> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

int bit_width(Wide x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  if (high != 0) return 128 - std::countl_zero(high);
  return static_cast<int>(std::bit_width(static_cast<std::uint64_t>(x)));
}

// Where the rest r of a division by d lies against one half: -1 below,
// 0 exactly half, 1 above.
template <typename T>
int against_half(T r, T d) {
  const T twice = r << 1;
  return twice < d ? -1 : (twice == d ? 0 : 1);
}

// The integer part of n x 2^b and where the rest lies against one half;
// false when the integer part does not fit 63 bits.
bool split_binary(std::uint64_t n, int b, std::uint64_t& whole, int& half) {
  if (b >= 0) {
    if (static_cast<int>(std::bit_width(n)) + b > 63) return false;
    whole = n << b;
    half = -1;
  } else if (b > -64) {
    const std::uint64_t unit = std::uint64_t{1} << -b;
    whole = n >> -b;
    half = against_half<std::uint64_t>(n & (unit - 1), unit);
  } else {
    whole = 0;
    const std::uint64_t top = std::uint64_t{1} << 63;  // one half when b = -64
    half = b < -64 || n < top ? -1 : (n == top ? 0 : 1);
  }
  return true;
}

// The integer part of a x 10^s and where the rest lies against one half,
// for a positive finite a. False when the numbers do not fit.
bool scale(double a, int s, std::uint64_t& whole, int& half) {
  if (s < -kMaxScale || s > kMaxScale) return false;
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const int biased = static_cast<int>(bits >> 52) & 0x7ff;
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  if (m == 0) return false;
  const int zeros = std::countr_zero(m);
  m >>= zeros;
  e += zeros;
  // a x 10^s = m x 5^s x 2^(e+s).
  const int b = e + s;
  if (s >= 0 && std::bit_width(m) + std::bit_width(kPow5[static_cast<std::size_t>(s)]) <= 64) {
    // The usual case (a float or an integer, a few decimals): 64 bits do.
    return split_binary(m * kPow5[static_cast<std::size_t>(s)], b, whole, half);
  }
  const Wide n = static_cast<Wide>(m) * kPow5[static_cast<std::size_t>(s > 0 ? s : 0)];
  const std::uint64_t d5 = kPow5[static_cast<std::size_t>(s < 0 ? -s : 0)];
  Wide q, r, d;
  if (d5 == 1) {
    if (b < 0) {  // a power of two below the line: a shift
      if (b < -120) return false;
      d = Wide{1} << -b;
      q = n >> -b;
      r = n & (d - 1);
    } else {  // a whole number
      if (bit_width(n) + b > 126) return false;
      d = 1;
      q = n << b;
      r = 0;
    }
  } else {
    Wide num = n;
    d = d5;
    if (b >= 0) {
      if (bit_width(n) + b > 126) return false;
      num = n << b;
    } else {
      if (bit_width(d) - b > 126) return false;
      d <<= -b;
    }
    q = num / d;
    r = num - q * d;
  }
  if ((q >> 64) != 0) return false;
  whole = static_cast<std::uint64_t>(q);
  half = against_half<Wide>(r, d);
  return true;
}

std::uint64_t rounded(std::uint64_t whole, int half) {
  return whole + ((half > 0 || (half == 0 && (whole & 1) != 0)) ? 1 : 0);
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the `count` lowest decimal digits of q so that they end at `end`,
// two at a time; returns where they begin and leaves the higher digits in q.
// In 32 bits when q fits them: the divisions by 100 are then cheaper.
template <typename U>
char* low_digits_in(char* end, U& q, int count) {
  for (; count >= 2; count -= 2) {
    const auto pair = static_cast<std::size_t>(q % 100);
    q /= 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * pair, 2);
  }
  if (count == 1) {
    *--end = static_cast<char>('0' + q % 10);
    q /= 10;
  }
  return end;
}

// The digit helpers and write_fixed_digits are inlined into every field
// writer: they run for most numbers of a report, where a call costs about as
// much as the digits.
[[gnu::always_inline]] inline char* low_digits(char* end, std::uint64_t& q, int count) {
  if (q <= UINT32_MAX) {
    auto q32 = static_cast<std::uint32_t>(q);
    end = low_digits_in(end, q32, count);
    q = q32;
    return end;
  }
  return low_digits_in(end, q, count);
}

// All decimal digits of q (at least one) so that they end at `end`.
template <typename U>
char* all_digits_in(char* end, U q) {
  while (q >= 100) end = low_digits_in(end, q, 2);
  if (q >= 10) return low_digits_in(end, q, 2);
  *--end = static_cast<char>('0' + q);
  return end;
}

[[gnu::always_inline]] inline char* all_digits(char* end, std::uint64_t q) {
  return q <= UINT32_MAX ? all_digits_in(end, static_cast<std::uint32_t>(q)) : all_digits_in(end, q);
}

// 10^0 .. 10^19, every power of ten below 2^64.
constexpr int kTenPowers = 20;
constexpr std::array<std::uint64_t, kTenPowers> kPowersOfTen = [] {
  std::array<std::uint64_t, kTenPowers> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// Decimal digits of q (1 for 0): from the bit width, then one comparison.
int digit_count(std::uint64_t q) {
  if (q < 10) return 1;
  // floor(bits x log10 2) is the digit count or one less.
  const int guess = (static_cast<int>(std::bit_width(q)) * 1233) >> 12;
  return guess + (q >= kPowersOfTen[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// Decimal exponent k of a positive finite a (10^(k-1) <= a < 10^k) and its d
// significant digits, rounded once; false when the fast path cannot say.
// Powers of ten 10^-kGuessPowers .. 10^kGuessPowers in double precision,
// which cover the exponents of every float.
constexpr int kGuessPowers = 50;
const std::array<double, 2 * kGuessPowers + 1>& guess_powers() {
  static constexpr std::array<double, 2 * kGuessPowers + 1> kPowers = [] {
    std::array<double, 2 * kGuessPowers + 1> p{};
    const auto mid = static_cast<std::size_t>(kGuessPowers);
    p[mid] = 1.0;
    for (std::size_t j = 1; j <= mid; ++j) {
      p[mid + j] = p[mid + j - 1] * 10.0;
      p[mid - j] = p[mid - j + 1] / 10.0;
    }
    return p;
  }();
  return kPowers;
}

// The d significant digits of a positive value as an integer q
// (10^(d-1) <= q < 10^d) and its exponent k: value = 0.q x 10^k after
// rounding once. `a` is the value in double precision and e2 its binary
// exponent (a in [2^(e2-1), 2^e2)); scale(s, whole, half) gives the integer
// part of value x 10^s and where its rest lies, or false when it cannot.
// False when the fast path cannot say.
template <class Scale>
bool scaled_significant(double a, int e2, int d, Scale scale, std::uint64_t& q_out, int& k_out) {
  // floor((e2 - 1) log10 2) + 1, the exponent k of 2^(e2-1); a's own is k or k + 1.
  int k = (((e2 - 1) * 78913) >> 18) + 1;
  // Which of the two it is, from a power of ten in double precision: a guess
  // only (10^k for k < 0 is rounded), which the loop below checks.
  if (k >= -kGuessPowers && k <= kGuessPowers && a >= guess_powers()[static_cast<std::size_t>(k + kGuessPowers)]) ++k;
  std::uint64_t whole = 0;
  int half = 0;
  for (int tries = 0;; ++tries) {
    if (tries == 3 || !scale(d - k, whole, half)) return false;
    if (whole >= kPow10[static_cast<std::size_t>(d)]) {
      ++k;
    } else if (whole < kPow10[static_cast<std::size_t>(d - 1)]) {
      --k;
    } else {
      break;
    }
  }
  std::uint64_t q = rounded(whole, half);
  if (q == kPow10[static_cast<std::size_t>(d)]) {  // rounding carried into a new digit: 9.99.. -> 10.0..
    q = kPow10[static_cast<std::size_t>(d - 1)];
    ++k;
  }
  q_out = q;
  k_out = k;
  return true;
}

// The same for a positive finite double.
bool fast_scaled(double a, int d, std::uint64_t& q_out, int& k_out) {
  if (d < 1 || d > kMaxDigits) return false;
  const int biased = static_cast<int>(std::bit_cast<std::uint64_t>(a) >> 52) & 0x7ff;
  if (biased == 0) return false;  // subnormal
  const auto by_double = [a](int s, std::uint64_t& whole, int& half) { return scale(a, s, whole, half); };
  return scaled_significant(a, biased - 1022, d, by_double, q_out, k_out);
}

// The same for a positive finite float, straight from its 24-bit
// significand: a x 10^s = m x 5^s x 2^(e+s) with m x 5^s below 2^64 for s
// up to 17, which covers every fixed-form G field. Other floats take the
// double form, which gives the same result.
constexpr int kFloatMaxScale = 17;
bool fast_scaled(float a, int d, std::uint64_t& q_out, int& k_out) {
  const auto bits = std::bit_cast<std::uint32_t>(a);
  const int biased = static_cast<int>(bits >> 23) & 0xff;
  const auto v = static_cast<double>(a);
  if (d < 1 || d > kMaxDigits || biased == 0) return fast_scaled(v, d, q_out, k_out);
  const std::uint64_t m = (bits & 0x7fffffu) | 0x800000u;
  const int e = biased - 150;  // a = m x 2^e
  const auto by_float = [m, e](int s, std::uint64_t& whole, int& half) {
    return s >= 0 && s <= kFloatMaxScale && split_binary(m * kPow5[static_cast<std::size_t>(s)], e + s, whole, half);
  };
  return scaled_significant(v, biased - 126, d, by_float, q_out, k_out) || fast_scaled(v, d, q_out, k_out);
}

bool fast_significant(double a, int d, char* digits, int& k_out) {
  std::uint64_t q = 0;
  if (!fast_scaled(a, d, q, k_out)) return false;
  low_digits(digits + d, q, d);
  return true;
}

// The digits d1..dd of |v| rounded once to d significant digits and the
// exponent k with |v| = 0.d1d2...dd x 10^k. Zero gives d zeros and k = 0.
int significant_digits(double v, int d, char* digits) {
  const double magnitude = std::fabs(v);
  if (magnitude == 0.0) {
    std::memset(digits, '0', static_cast<std::size_t>(d));
    return 0;
  }
  int fast_k = 0;
  if (fast_significant(magnitude, d, digits, fast_k)) return fast_k;
  char buffer[kDigitRoom];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, d - 1);
  // buffer holds "D.DDDDe+XX" (no point when d == 1).
  int n = 0;
  const char* p = buffer;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int exponent = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, exponent);
  return exponent + 1;
}

// ---- point fields without branches on the digits
//
// Where the point of a G field falls varies from one value to the next, so
// digit loops that stop at it are mispredicted about once a field. Its q
// (below 10^8) is instead converted in the bytes of one 64-bit word and the
// text stored with 8-byte stores; what such a store puts past the text lies
// in the room after the field and is overwritten by what follows. (F fields
// keep the digit loops: their point stays put, the loops are predicted, and
// the loops are quicker then.)

constexpr int kBlockDigits = 8;
constexpr int kPointFieldWidth = 24;              // widest field these stores stay inside the room of
constexpr std::uint64_t kAsciiZeros = 0x3030303030303030ULL;

// The eight decimal digits of v < 10^8 (leading zeros included) as byte
// values 0..9, the first digit in the lowest byte: the halves, quarters and
// eighths of the number are split in parallel lanes of the word.
std::uint64_t eight_digits(std::uint32_t v) {
  std::uint64_t x = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);  // 4 + 4 digits
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007FULL;      // lane / 100
  x = hundreds | ((x - hundreds * 100) << 16);                                     // 2 + 2 + 2 + 2
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000FULL;            // lane / 10
  return tens | ((x - tens * 10) << 8);                                            // 8 x 1
}

// The word moved down by n bytes (0 for n = 8).
std::uint64_t bytes_down(std::uint64_t word, int n) { return n >= 8 ? 0 : word >> (8 * n); }

// Fw.d of q < 10^8, the magnitude x 10^d rounded, d <= 8, w <= kPointFieldWidth.
[[gnu::always_inline]] inline void write_point_digits(Sink& out, int width, int decimals, bool minus,
                                                       std::uint64_t q) {
  const std::uint64_t digits = eight_digits(static_cast<std::uint32_t>(q));
  const int significant = kBlockDigits - std::countr_zero(digits) / 8;  // 0 for q = 0
  const int integer_digits = std::max(significant - decimals, decimals == 0 ? 1 : 0);
  const int size = (minus ? 1 : 0) + integer_digits + 1 + decimals;
  if (size > width) {
    asterisks(out, width);
    return;
  }
  char* p = out.blank_field(static_cast<std::size_t>(width)) + (width - size);
  *p = '-';  // overwritten by the digits when there is no sign
  p += minus ? 1 : 0;
  // The integer digits and the decimals after them; the point then goes
  // over the first decimal and the decimals follow it.
  const std::uint64_t whole_text = (digits >> (8 * (kBlockDigits - decimals - integer_digits))) + kAsciiZeros;
  std::memcpy(p, &whole_text, 8);
  p += integer_digits;
  *p++ = '.';
  const std::uint64_t fraction_text = bytes_down(digits, kBlockDigits - decimals) + kAsciiZeros;
  std::memcpy(p, &fraction_text, 8);
}

// Fw.d: the leading zero of a magnitude below 1 is dropped unless it is the
// only digit (0.0 in F3.0 is " 0.").
// Fw.d from q, the magnitude x 10^d rounded to an integer: written from the
// right, decimals, point, integer digits, sign.
[[gnu::always_inline]] inline void write_fixed_digits(Sink& out, int width, int decimals, bool minus, std::uint64_t q) {
  // The text fits when the integer part has no more digits than the columns
  // left for it, and at least one column when there are no decimals.
  const int room = width - (minus ? 1 : 0) - 1 - decimals;
  const int most = decimals + room;  // q must be below 10^most
  if (room < (decimals == 0 ? 1 : 0) || (most < kTenPowers && q >= kPowersOfTen[static_cast<std::size_t>(most)])) {
    asterisks(out, width);
    return;
  }
  char* p = low_digits(out.blank_field(static_cast<std::size_t>(width)) + width, q, decimals);
  *--p = '.';
  if (q != 0 || decimals == 0) p = all_digits(p, q);
  if (minus) *--p = '-';
}

// Fw.d of a finite float with d <= kFloatFixedDecimals, straight from its
// bits: |x| = m x 2^e with m below 2^24, so |x| x 10^d = m x 5^d x 2^(e+d)
// with m x 5^d below 2^45, and one shift gives the integer part and the rest.
// False for a magnitude whose scaled value would not fit 63 bits.
constexpr int kFloatFixedDecimals = 9;
bool write_fixed_float(Sink& out, int width, int decimals, float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  const int biased = static_cast<int>(bits >> 23) & 0xff;
  std::uint64_t m = bits & 0x7fffffu;
  int e = -149;
  if (biased != 0) {
    m |= std::uint64_t{1} << 23;
    e = biased - 150;
  }
  const std::uint64_t n = m * kPow5[static_cast<std::size_t>(decimals)];
  const int b = e + decimals;
  std::uint64_t q = 0;
  if (b >= 0) {
    if (b > 18) return false;  // n x 2^b might pass 2^63
    q = n << b;
  } else if (b > -64) {
    const std::uint64_t whole = n >> -b;
    const std::uint64_t rest = n & ((std::uint64_t{1} << -b) - 1);
    const std::uint64_t half = std::uint64_t{1} << (-b - 1);
    q = whole + ((rest > half || (rest == half && (whole & 1) != 0)) ? 1 : 0);
  }  // else below 2^-64 x 2^45: rounds to 0
  const bool minus = (bits >> 31) != 0 && (bits & 0x7fffffffu) != 0;
  write_fixed_digits(out, width, decimals, minus, q);
  return true;
}

void write_fixed(Sink& out, int width, int decimals, double v) {
  const bool minus = takes_minus(v);
  const double magnitude = std::fabs(v);
  std::uint64_t whole = 0;
  int half = -1;
  if (decimals <= kMaxScale && (magnitude == 0.0 || scale(magnitude, decimals, whole, half)) &&
      whole != UINT64_MAX) {
    write_fixed_digits(out, width, decimals, minus, rounded(whole, half));
    return;
  }
  char buffer[kDigitRoom];
  char* p = buffer;
  if (minus) *p++ = '-';
  char* end = std::to_chars(p, buffer + sizeof buffer - 1, magnitude, std::chars_format::fixed, decimals).ptr;
  if (decimals == 0) *end++ = '.';
  if (decimals > 0 && p[0] == '0') {  // "0.ddd": drop the zero
    std::memmove(p, p + 1, static_cast<std::size_t>(end - p - 1));
    --end;
  }
  right_justified(out, width, buffer, static_cast<std::size_t>(end - buffer));
}

// Ew.d from the significant digits and exponent k: [-].d1...ddE+kk, or
// [-].d1...dd+kkk beyond an exponent of 99.
void write_exponent_digits(Sink& out, int width, int decimals, bool minus, const char* digits, int k) {
  const int magnitude = k < 0 ? -k : k;
  if (magnitude > 999) {
    asterisks(out, width);
    return;
  }
  const auto write_text = [&](char* p) {
    if (minus) *p++ = '-';
    *p++ = '.';
    std::memcpy(p, digits, static_cast<std::size_t>(decimals));
    p += decimals;
    if (magnitude <= 99) *p++ = 'E';
    *p++ = k < 0 ? '-' : '+';
    if (magnitude > 99) *p++ = static_cast<char>('0' + magnitude / 100);
    *p++ = static_cast<char>('0' + magnitude / 10 % 10);
    *p++ = static_cast<char>('0' + magnitude % 10);
    return p;
  };
  const int size = (minus ? 1 : 0) + 1 + decimals + 4;  // sign, point, digits, exponent
  if (size > width) {
    asterisks(out, width);
    return;
  }
  write_text(out.blank_field(static_cast<std::size_t>(width)) + (width - size));
}

void write_exponent(Sink& out, int width, int decimals, double v) {
  char digits[kDigitRoom];
  const int k = significant_digits(v, decimals, digits);
  write_exponent_digits(out, width, decimals, takes_minus(v), digits, k);
}

// Gw.d: fixed form with d - k decimals in w - 4 columns and 4 blanks after,
// else Ew.d. Zero has no exponent k and takes the exponent form.
// T is float for a real value (whose digits come straight from its bits)
// and double for an integer one.
template <typename T>
void write_general(Sink& out, int width, int decimals, T value) {
  const auto v = static_cast<double>(value);
  const bool minus = takes_minus(v);
  std::uint64_t q = 0;
  int fast_k = 0;
  if (v != 0.0 && fast_scaled(std::fabs(value), decimals, q, fast_k)) {
    if (general_uses_fixed(fast_k, decimals)) {
      // Fixed form is the d significant digits q with d - k decimals, right
      // in w - 4 columns: an Fw-4.d-k field of q, then 4 blanks.
      if ((minus ? 1 : 0) + decimals + 1 + 4 > width) {
        asterisks(out, width);
        return;
      }
      const int fixed_width = width - 4;
      if (decimals <= kBlockDigits && fixed_width >= 1 && fixed_width <= kPointFieldWidth)
        write_point_digits(out, fixed_width, decimals - fast_k, minus, q);  // q < 10^d <= 10^8
      else
        write_fixed_digits(out, fixed_width, decimals - fast_k, minus, q);
      out.fill(' ', 4);
      return;
    }
    char digits[kMaxDigits];
    low_digits(digits + decimals, q, decimals);
    write_exponent_digits(out, width, decimals, minus, digits, fast_k);
    return;
  }
  char digits[kDigitRoom];
  const int k = significant_digits(v, decimals, digits);
  if (v == 0.0 || !general_uses_fixed(k, decimals)) {
    write_exponent_digits(out, width, decimals, minus, digits, k);
    return;
  }
  const auto write_text = [&](char* p) {
    if (minus) *p++ = '-';
    std::memcpy(p, digits, static_cast<std::size_t>(k));
    p += k;
    *p++ = '.';
    std::memcpy(p, digits + k, static_cast<std::size_t>(decimals - k));
    return p + (decimals - k);
  };
  // The text right-justified in width - 4 columns, then 4 blanks.
  const int size = (minus ? 1 : 0) + decimals + 1;
  if (size + 4 > width) {
    asterisks(out, width);
    return;
  }
  write_text(out.blank_field(static_cast<std::size_t>(width)) + (width - 4 - size));
}

void write_integer(Sink& out, int width, std::int32_t v) {
  const bool minus = v < 0;
  const std::uint64_t magnitude = minus ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(v))
                                        : static_cast<std::uint64_t>(v);
  const int size = (minus ? 1 : 0) + digit_count(magnitude);
  if (size > width) {
    asterisks(out, width);
    return;
  }
  char* p = all_digits(out.blank_field(static_cast<std::size_t>(width)) + width, magnitude);
  if (minus) *--p = '-';
}

// Aw: a shorter text is right-justified, a longer one cut to its first w
// characters. A without a width takes the text's own length.
void write_text(Sink& out, int width, std::string_view text) {
  if (width == 0) {
    out.put(text);
    return;
  }
  const auto w = static_cast<std::size_t>(width);
  if (text.size() >= w) {
    out.put(text.data(), w);
  } else {
    out.fill(' ', w - text.size());
    out.put(text);
  }
}

// A real value in any field: asterisks in an Iw or Aw field.
void write_real_field(Sink& out, const Field& field, float real) {
  const int w = field.width;
  switch (field.kind) {
    case Field::Kind::text: asterisks(out, w == 0 ? 1 : w); return;
    case Field::Kind::integer: asterisks(out, w); return;
    case Field::Kind::fixed:
      if (field.decimals <= kFloatFixedDecimals && std::isfinite(real) &&
          write_fixed_float(out, w, field.decimals, real))
        return;
      break;
    default: break;
  }
  const auto v = static_cast<double>(real);  // exact: the digits are those of the float
  if (!std::isfinite(v)) {
    asterisks(out, w);
    return;
  }
  switch (field.kind) {
    case Field::Kind::fixed: write_fixed(out, w, field.decimals, v); break;
    case Field::Kind::exponent: write_exponent(out, w, field.decimals, v); break;
    default: write_general(out, w, field.decimals, real); break;
  }
}

void write_field(Sink& out, const Field& field, const Value& value) {
  const int w = field.width;
  if (value.kind == Value::Kind::real) {
    write_real_field(out, field, value.real);
    return;
  }
  if (field.kind == Field::Kind::text) {
    if (value.kind == Value::Kind::character)
      write_text(out, w, std::string_view(&value.character, 1));
    else if (value.kind == Value::Kind::text)
      write_text(out, w, value.text);
    else
      asterisks(out, w == 0 ? 1 : w);
    return;
  }
  if (field.kind == Field::Kind::integer) {
    if (value.kind == Value::Kind::integer)
      write_integer(out, w, value.integer);
    else
      asterisks(out, w);
    return;
  }
  if (value.kind != Value::Kind::integer) {
    asterisks(out, w);
    return;
  }
  const auto v = static_cast<double>(value.integer);
  switch (field.kind) {
    case Field::Kind::fixed: write_fixed(out, w, field.decimals, v); break;
    case Field::Kind::exponent: write_exponent(out, w, field.decimals, v); break;
    default: write_general(out, w, field.decimals, v); break;
  }
}

// The values of a write, as the writer loop takes them: a list of Values of
// any kind, or a list of reals, whose fields the compiler specialises.
struct ValueSource {
  std::span<const Value> values;
  std::size_t size() const { return values.size(); }
  // Writes value i into the field.
  void write(Sink& out, const Field& field, std::size_t i) const { write_field(out, field, values[i]); }
  // Characters from value i on into the run of A1 fields that starts with
  // `field`, as long as the values are characters; returns how many.
  std::size_t write_characters(Sink& out, const Field& field, std::size_t i) const {
    const std::size_t most = std::min(static_cast<std::size_t>(field.a1_run), values.size() - i);
    char* p = out.room(most);
    std::size_t n = 0;
    while (n < most && values[i + n].kind == Value::Kind::character) {
      p[n] = values[i + n].character;
      ++n;
    }
    out.advance(p + n);
    return n;
  }
};

struct RealSource {
  std::span<const float> values;
  std::size_t size() const { return values.size(); }
  void write(Sink& out, const Field& field, std::size_t i) const { write_real_field(out, field, values[i]); }
  std::size_t write_characters(Sink&, const Field&, std::size_t) const { return 0; }
};

template <class Source>
void write_from(const Layout& layout, const Source& values, Records& out) {
  Sink text(out);
  std::size_t next = 0;     // next value to write
  std::size_t pending = 0;  // blanks of nX fields not yet written
  const auto flush_blanks = [&] {
    if (pending == 0) return;
    text.fill(' ', pending);
    pending = 0;
  };
  const auto end_record = [&] { text.end_record(); };
  const std::span<const Field> fields = layout.fields();
  for (;;) {
    for (std::size_t f = 0; f < fields.size(); ++f) {
      const Field& field = fields[f];
      switch (field.kind) {
        case Field::Kind::blanks: pending += static_cast<std::size_t>(field.width); break;
        case Field::Kind::literal:
          flush_blanks();
          text.put_literal(field.literal);
          break;
        case Field::Kind::end_of_line:
          flush_blanks();
          end_record();
          break;
        case Field::Kind::stop_if_done:
          if (next == values.size()) {  // blanks in front of the ':' are dropped
            end_record();
            return;
          }
          break;
        default:
          if (next == values.size()) {  // run out: stop in front of this field
            end_record();
            return;
          }
          flush_blanks();
          if (field.a1_run > 1) {  // a run of A1 fields: as many characters as there are in a row
            const std::size_t n = values.write_characters(text, field, next);
            if (n != 0) {
              next += n;
              f += n - 1;
              break;
            }
          }
          values.write(text, field, next++);
          break;
      }
    }
    flush_blanks();
    // Fields used up with values left: a new line and the layout again.
    if (next == values.size() || !layout.takes_values()) break;
    end_record();
  }
  end_record();
}

}  // namespace

// ---------------------------------------------------------------- writing

void write(const Layout& layout, std::span<const Value> values, Records& out) {
  write_from(layout, ValueSource{values}, out);
}

void write_reals(const Layout& layout, std::span<const float> values, Records& out) {
  write_from(layout, RealSource{values}, out);
}

std::vector<std::string> write_lines(const Layout& layout, std::initializer_list<Value> values) {
  Records records;
  write(layout, std::span<const Value>(values.begin(), values.size()), records);
  return records.lines();
}

std::string free_text_line(std::string_view text) {
  std::string line = " ";
  line += text;
  return line;
}

}  // namespace format
