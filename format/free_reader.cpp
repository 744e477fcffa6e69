// Free-format number reader. The input is scanned in place, from memory or
// from a 64 KiB block filled by read(2); only a token that straddles two
// blocks is copied, into a fixed buffer. Nothing is allocated per value or
// per line.
#include "format/free_reader.h"
#include "format/block_read.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>

namespace format {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
// Longest token read as a number; a longer one is unreadable. Far beyond any
// number a person writes, and the same for memory and descriptor input.
constexpr std::size_t kMaxToken = 1024;
constexpr std::size_t kShownToken = 40;  // characters of a token kept for messages

enum CharClass : unsigned char { kOther, kBlank, kLineEnd, kComma, kSlash };

// Blank, tab and CR separate like a blank (CR LF ends a line through its LF).
constexpr CharClass class_of(unsigned char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\r': return kBlank;
    case '\n': return kLineEnd;
    case ',': return kComma;
    case '/': return kSlash;
    default: return kOther;
  }
}

// class_of for every byte, looked up in the scanning loops.
constexpr auto kClassOf = [] {
  std::array<CharClass, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) table[c] = class_of(static_cast<unsigned char>(c));
  return table;
}();
CharClass class_at(const char* p) { return kClassOf[static_cast<unsigned char>(*p)]; }

// For counting the values of a line without reading them: bit 0 for a
// character of a token, bit 1 for one the token loop must see (a comma, a
// slash, the star of a repeat count).
constexpr auto kCountClass = [] {
  std::array<unsigned char, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    const CharClass k = class_of(static_cast<unsigned char>(c));
    table[c] = static_cast<unsigned char>((k == kOther ? 1 : 0) | (k == kComma || k == kSlash || c == '*' ? 2 : 0));
  }
  return table;
}();

// The tokens of [p, e), a stretch of one line without its line end that
// does not begin inside a token; false when the stretch holds a comma, a
// slash or a star. One pass without branches on the characters: this is
// all a skipping read does with most lines.
bool count_plain_tokens(const char* p, const char* e, std::size_t& tokens) {
  unsigned seen = 0;
  unsigned before = 0;  // the character before is a token's
  std::size_t n = 0;
  for (; p < e; ++p) {
    const unsigned k = kCountClass[static_cast<unsigned char>(*p)];
    const unsigned in_token = k & 1u;
    n += in_token & ~before;
    before = in_token;
    seen |= k;
  }
  tokens = n;
  return (seen & 2u) == 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign and digits only, in the 32-bit range.
bool parse_integer(std::string_view t, std::int32_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return false;
  for (std::size_t j = i; j < t.size(); ++j)
    if (!is_digit(t[j])) return false;
  // Accumulate negatively so that -2147483648 is in range.
  std::int64_t value = 0;
  for (; i < t.size(); ++i) {
    value = value * 10 - (t[i] - '0');
    if (value < INT32_MIN) return false;
  }
  if (!negative) {
    if (value < -static_cast<std::int64_t>(INT32_MAX)) return false;
    value = -value;
  }
  out = static_cast<std::int32_t>(value);
  return true;
}

// Exact powers of ten in float: 10^10 = 2^10 * 5^10 with 5^10 < 2^24 is the
// largest one (5^11 needs 26 bits).
constexpr float kPow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr int kMaxExactPow10 = 10;
constexpr std::uint32_t kExactMantissa = std::uint32_t{1} << 24;  // every integer below it is a float
constexpr std::size_t kMaxGathered = 19;  // significant digits that always fit in 64 bits

// A token in one of the usual decimal forms: [sign] digits [. [digits]]
// [exponent] or [sign] . digits [exponent], exponent = (E|e) [sign] digits.
struct Decimal {
  bool negative = false;
  std::size_t mantissa_begin = 0, mantissa_end = 0;  // the digits and the point, without the sign
  std::size_t int_digits = 0, frac_digits = 0;
  // The digits gathered as an integer for the exact paths below; leading
  // zeros add nothing. Past kMaxGathered significant digits m wraps and is
  // of no use.
  std::uint64_t m = 0;
  std::size_t significant = 0;  // digits from the first non-zero one
  // Held below a million: with tokens of at most kMaxToken characters that
  // is far beyond the range of a float or a double either way.
  long long exponent = 0;
};

bool scan_decimal(std::string_view t, Decimal& d) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) d.negative = t[i++] == '-';
  d.mantissa_begin = i;
  for (; i < t.size() && is_digit(t[i]); ++i, ++d.int_digits) {
    const unsigned digit = static_cast<unsigned>(t[i] - '0');
    d.significant += d.m != 0 || digit != 0;  // not m after the digit: that may wrap to 0
    d.m = d.m * 10 + digit;
  }
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && is_digit(t[i]); ++i, ++d.frac_digits) {
      const unsigned digit = static_cast<unsigned>(t[i] - '0');
      d.significant += d.m != 0 || digit != 0;
      d.m = d.m * 10 + digit;
    }
  }
  if (d.int_digits + d.frac_digits == 0) return false;
  d.mantissa_end = i;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
    if (i == t.size() || !is_digit(t[i])) return false;
    for (; i < t.size() && is_digit(t[i]); ++i)
      d.exponent = d.exponent < 100000 ? d.exponent * 10 + (t[i] - '0') : d.exponent;
    if (exp_negative) d.exponent = -d.exponent;
  }
  return i == t.size();
}

// The value of a scanned token correctly rounded to float. Beyond the float
// range is unreadable; a value too small for the smallest subnormal reads as
// zero of its sign, the correctly rounded value.
bool float_of(std::string_view t, const Decimal& d, float& out) {
  if (d.significant == 0) {  // all digits zero, whatever the exponent
    out = d.negative ? -0.0f : 0.0f;
    return true;
  }
  // value = m * 10^p. With m below 2^24 and |p| at most 10, both m and 10^|p|
  // are exact in float, and one float multiplication or division rounds once,
  // to the correctly rounded value. Trailing zeros ("1.50000000000") are
  // taken off m first.
  if (d.significant <= kMaxGathered) {
    std::uint64_t m = d.m;
    long long p = d.exponent - static_cast<long long>(d.frac_digits);
    while (m >= kExactMantissa && m % 10 == 0) m /= 10, ++p;
    if (m < kExactMantissa && p >= -kMaxExactPow10 && p <= kMaxExactPow10) {
      const float f = static_cast<float>(m);
      const float value = p >= 0 ? f * kPow10f[p] : f / kPow10f[-p];
      out = d.negative ? -value : value;
      return true;
    }
  }

  // std::from_chars takes no '+'; the sign is put back afterwards.
  float value = 0.0f;
  const auto r = std::from_chars(t.data() + d.mantissa_begin, t.data() + t.size(), value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: the decimal exponent of the first non-zero digit
    // tells which. (A zero mantissa never gets here.)
    std::size_t j = d.mantissa_begin;
    long long int_left = static_cast<long long>(d.int_digits);
    while (j < d.mantissa_end && (t[j] == '0' || t[j] == '.')) {
      if (t[j] == '0') --int_left;
      ++j;
    }
    const long long position = int_left - 1;  // exponent of the first non-zero digit, before the E part
    if (position + d.exponent >= 0) return false;  // overflow
    value = 0.0f;
  } else if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
    return false;
  }
  out = d.negative ? -value : value;
  return true;
}

bool parse_real(std::string_view t, float& out) {
  Decimal d;
  return scan_decimal(t, d) && float_of(t, d, out);
}

// Exact powers of ten in double: 10^22 = 2^22 * 5^22 with 5^22 < 2^53.
constexpr double kPow10d[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPow10d = 22;
constexpr std::uint64_t kExactMantissaD = std::uint64_t{1} << 53;

// The value of a token that float_of read as `value`, correctly rounded to
// double: as std::from_chars gives it, by one exact double operation where
// m and 10^|p| are both exact (as in float_of), else by from_chars itself.
// A token beyond the double range (underflow only: the float range holds
// the value) keeps the float's value.
double double_of(std::string_view t, const Decimal& d, float value) {
  if (d.significant == 0) return d.negative ? -0.0 : 0.0;
  if (d.significant <= kMaxGathered) {
    std::uint64_t m = d.m;
    long long p = d.exponent - static_cast<long long>(d.frac_digits);
    while (m >= kExactMantissaD && m % 10 == 0) m /= 10, ++p;
    if (m < kExactMantissaD && p >= -kMaxExactPow10d && p <= kMaxExactPow10d) {
      const double f = static_cast<double>(m);
      const double v = p >= 0 ? f * kPow10d[p] : f / kPow10d[-p];
      return d.negative ? -v : v;
    }
  }
  const std::string_view digits = t.front() == '+' ? t.substr(1) : t;  // from_chars takes no '+'
  double exact = 0.0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), exact);
  return result.ec == std::errc() ? exact : static_cast<double>(value);
}

// A real token read both as a float and as a double, the digits scanned once.
bool parse_real_exact(std::string_view t, float& out, double& exact) {
  Decimal d;
  if (!scan_decimal(t, d) || !float_of(t, d, out)) return false;
  exact = double_of(t, d, out);
  return true;
}

// The repeat count r of r*value: digits only, no sign, at least 1.
bool parse_repeat(std::string_view r, std::int32_t& repeat) {
  return !r.empty() && r[0] != '+' && r[0] != '-' && parse_integer(r, repeat) && repeat > 0;
}

// Control characters of a token are shown as '?', so that a message cannot
// carry terminal control sequences.
std::string shown_token(std::string_view t) {
  std::string s(t.substr(0, kShownToken));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

}  // namespace

struct FreeReader::Impl {
  const char* cur = nullptr;    // next character
  const char* end = nullptr;    // end of the characters at hand
  const char* block = nullptr;  // start of the characters at hand
  long long block_offset = 0;   // offset in the input of `block`
  long long line_start = 0;     // offset in the input of the current line's first character
  int line = 1;                 // current line, from 1
  int fd = -1;                  // descriptor, or -1 for memory input
  int error_number = 0;         // errno of a failed read(2), 0 if none
  bool (*interrupted)() = nullptr;  // says whether an interrupted read(2) ends the reading
  std::unique_ptr<char[]> buffer;  // the block buffer of descriptor input
  char token[kMaxToken];        // a token that straddles two blocks
  std::size_t token_size = 0;
  bool token_too_long = false;

  long long offset() const { return block_offset + (cur - block); }
  int column_of(long long at) const {
    const long long c = at - line_start + 1;
    return c > INT_MAX ? INT_MAX : static_cast<int>(c);
  }
  void new_line() {
    line = line == INT_MAX ? line : line + 1;
    line_start = offset();
  }

  // Makes characters available; false at the end of the input or on error.
  bool refill() {
    if (cur < end) return true;
    if (fd < 0 || error_number != 0) return false;
    const ssize_t n = read_block(fd, buffer.get(), kBlockSize, interrupted, error_number);
    if (n <= 0) return false;
    block_offset += end - block;
    block = cur = buffer.get();
    end = block + n;
    return true;
  }

  // Next character without consuming it, -1 at the end.
  int peek() { return (cur < end || refill()) ? static_cast<unsigned char>(*cur) : -1; }

  // Skips blanks and line ends; returns the next other character or -1.
  int skip_separators() {
    for (;;) {
      if (cur == end && !refill()) return -1;
      const char c = *cur;
      const CharClass k = class_at(cur);
      if (k == kBlank) {
        ++cur;
      } else if (k == kLineEnd) {
        ++cur;
        new_line();
      } else {
        return static_cast<unsigned char>(c);
      }
    }
  }

  // Skips the rest of the current line, its line end included. False when
  // the input ended first (also on a line without line end).
  bool skip_line() {
    for (;;) {
      if (cur == end && !refill()) return false;
      const void* nl = std::memchr(cur, '\n', static_cast<std::size_t>(end - cur));
      if (nl != nullptr) {
        cur = static_cast<const char*>(nl) + 1;
        new_line();
        return true;
      }
      cur = end;
    }
  }

  // Scans a token starting at cur, up to the next separator; the separator
  // is not consumed. The view stays valid until the next refill.
  std::string_view scan_token() {
    const char* start = cur;
    while (cur < end && class_at(cur) == kOther) ++cur;
    if (cur < end || fd < 0) return std::string_view(start, static_cast<std::size_t>(cur - start));
    // The block ended inside the token: collect it in the token buffer.
    token_size = 0;
    token_too_long = false;
    append_token(start, cur);
    while (refill()) {
      start = cur;
      while (cur < end && class_at(cur) == kOther) ++cur;
      append_token(start, cur);
      if (cur < end) break;
    }
    return std::string_view(token, token_size);
  }

  void append_token(const char* from, const char* to) {
    std::size_t n = static_cast<std::size_t>(to - from);
    if (token_size + n > kMaxToken) {
      token_too_long = true;
      n = kMaxToken - token_size;
    }
    std::memcpy(token + token_size, from, n);
    token_size += n;
  }

  // Consumes the one separator character that ended an unreadable token
  // (CR LF counts as one line end).
  void skip_one_separator() {
    const int c = peek();
    if (c < 0) return;
    ++cur;
    if (c == '\n') {
      new_line();
    } else if (c == '\r' && peek() == '\n') {
      ++cur;
      new_line();
    }
  }

  ReadStop stop_here(ReadStatus status) {
    ReadStop s;
    s.status = error_number != 0 && status != ReadStatus::ok ? ReadStatus::read_error : status;
    s.error_number = error_number;
    s.line = line;
    s.column = column_of(offset());
    return s;
  }

  // For a skipping read (`Skip`): takes the rest of the current line at
  // once when it lies in the block at hand and holds no comma, slash or
  // star, counting its tokens as values; false when the token loop must
  // take it. A line that completes the read is left at its line end, which
  // the read's end skips with the rest of the line.
  bool skip_plain_line(std::size_t& i, std::size_t count, bool& comma_seen) {
    const void* found = std::memchr(cur, '\n', static_cast<std::size_t>(end - cur));
    if (found == nullptr) return false;
    const char* line_end = static_cast<const char*>(found);
    std::size_t tokens = 0;
    if (!count_plain_tokens(cur, line_end, tokens)) return false;
    if (tokens > 0) comma_seen = false;
    if (tokens >= count - i) {
      i = count;
      cur = line_end;
      return true;
    }
    i += tokens;
    cur = line_end + 1;
    new_line();
    return true;
  }

  // One free-format read of `count` items; assign(i, token) stores item i
  // and returns false when the token is not readable as that item. With
  // `Skip` the lines that hold plain tokens only are counted, not scanned
  // token by token (assign then stores nothing).
  template <bool Skip = false, class Assign>
  ReadStop read_items(std::size_t count, Assign assign) {
    // A read of no items still takes one line.
    if (count == 0 && peek() < 0) return stop_here(ReadStatus::end_of_file_before_value);
    std::size_t i = 0;
    bool comma_seen = false;  // a comma ended the previous value: another one is a null value
    bool item_left = false;
    int token_loop_line = 0;  // a line the token loop takes to its end
    while (i < count) {
      if constexpr (Skip) {
        if (line != token_loop_line && cur < end) {
          if (skip_plain_line(i, count, comma_seen)) continue;
          token_loop_line = line;
        }
      }
      const int c = skip_separators();
      if (c < 0) return stop_here(i == 0 ? ReadStatus::end_of_file_before_value : ReadStatus::end_of_file_inside_read);
      if (c == ',') {
        ++cur;
        if (comma_seen) ++i, item_left = true;  // null value: the item keeps its value
        comma_seen = true;
        continue;
      }
      if (c == '/') {
        item_left = true;  // before the last item: the loop would have ended after it
        break;
      }
      const int token_line = line;
      const int token_column = column_of(offset());
      const std::string_view token = scan_token();
      comma_seen = false;
      if (!assign_token(token, i, count, assign, item_left)) {
        ReadStop s;
        s.status = ReadStatus::unreadable_value;
        s.line = token_line;
        s.column = token_column;
        s.token = shown_token(token);
        skip_one_separator();
        return s;
      }
    }
    // The read is complete (or ended by a slash): the rest of the line goes.
    ReadStop s = stop_here(ReadStatus::ok);
    s.item_left = item_left;
    skip_line();
    if (error_number != 0) return stop_here(ReadStatus::read_error);
    return s;
  }

  // A value, r*value (r copies) or r* (r null values).
  template <class Assign>
  bool assign_token(std::string_view token, std::size_t& i, std::size_t count, Assign& assign, bool& item_left) {
    const bool too_long = token.data() == this->token ? token_too_long : token.size() > kMaxToken;
    if (too_long) return false;
    const std::size_t star = token.find('*');
    if (star == std::string_view::npos) return assign(i++, token);
    std::int32_t repeat = 0;
    if (!parse_repeat(token.substr(0, star), repeat)) return false;
    const std::string_view value = token.substr(star + 1);
    const std::size_t copies = static_cast<std::size_t>(repeat);
    if (value.empty()) {
      item_left = true;
      i += copies < count - i ? copies : count - i;
      return true;
    }
    // Copies beyond the items of this read are dropped with the rest of the line.
    for (std::size_t k = 0; k < copies && i < count; ++k)
      if (!assign(i++, value)) return false;
    return true;
  }

  // Whether a read of reals takes a value from `token` (as assign_token
  // with a real item would).
  bool gives_real(std::string_view token) const {
    const bool too_long = token.data() == this->token ? token_too_long : token.size() > kMaxToken;
    if (too_long) return false;
    float v = 0.0f;
    const std::size_t star = token.find('*');
    if (star == std::string_view::npos) return parse_real(token, v);
    std::int32_t repeat = 0;
    const std::string_view value = token.substr(star + 1);
    return parse_repeat(token.substr(0, star), repeat) && !value.empty() && parse_real(value, v);
  }

  ReadStop find_real() {
    for (;;) {
      const int c = skip_separators();
      if (c < 0) return stop_here(ReadStatus::end_of_file_before_value);
      if (c == ',' || c == '/') {
        ++cur;
        continue;
      }
      const int token_line = line;
      const int token_column = column_of(offset());
      const std::string_view token = scan_token();
      if (gives_real(token)) {
        ReadStop s;
        s.line = token_line;
        s.column = token_column;
        s.token = shown_token(token);
        return s;
      }
    }
  }
};

FreeReader::FreeReader(std::string_view text) : impl_(new Impl) {
  impl_->block = impl_->cur = text.data();
  impl_->end = text.data() + text.size();
}

FreeReader::FreeReader(int fd, bool (*interrupted)()) : impl_(new Impl) {
  impl_->fd = fd;
  impl_->interrupted = interrupted;
  impl_->buffer = std::make_unique<char[]>(kBlockSize);
  impl_->block = impl_->cur = impl_->end = impl_->buffer.get();
}

FreeReader::FreeReader(int fd, std::string_view already_read, bool (*interrupted)()) : FreeReader(fd, interrupted) {
  const std::size_t n = std::min(already_read.size(), kBlockSize);
  std::memcpy(impl_->buffer.get(), already_read.data(), n);
  impl_->end = impl_->buffer.get() + n;
}

FreeReader::~FreeReader() { delete impl_; }

ReadStop FreeReader::read(std::span<const Target> items) {
  // The read skips the blanks and line ends before its first value anyway;
  // skipping them here first tells on which line that value stands.
  if (!items.empty()) impl_->skip_separators();
  const int first_line = impl_->line;
  bool real_seen = false;
  ReadStop stop = impl_->read_items(items.size(), [items, &real_seen](std::size_t i, std::string_view token) {
    const Target& t = items[i];
    if (t.kind == Target::Kind::integer) {
      std::int32_t v;
      if (!parse_integer(token, v)) {
        float r;
        real_seen = real_seen || parse_real(token, r);
        return false;
      }
      *static_cast<std::int32_t*>(t.place) = v;
    } else {
      float v;
      if (!parse_real(token, v)) return false;
      *static_cast<float*>(t.place) = v;
    }
    real_seen = true;  // an integer token reads as a real too
    return true;
  });
  stop.first_line = first_line;
  stop.real_seen = real_seen;
  return stop;
}

ReadStop FreeReader::read_reals(std::span<float> values) {
  return impl_->read_items(values.size(),
                           [values](std::size_t i, std::string_view token) { return parse_real(token, values[i]); });
}

ReadStop FreeReader::read_reals(std::span<float> values, std::span<double> exact) {
  return impl_->read_items(values.size(), [values, exact](std::size_t i, std::string_view token) {
    return parse_real_exact(token, values[i], exact[i]);
  });
}

ReadStop FreeReader::skip_reals(std::size_t count) {
  return impl_->read_items<true>(count, [](std::size_t, std::string_view) { return true; });
}

ReadStop FreeReader::read_line(std::span<char> line) {
  Impl& r = *impl_;
  if (r.peek() < 0) {
    std::fill(line.begin(), line.end(), ' ');
    return r.stop_here(ReadStatus::end_of_file_before_value);
  }
  // The line's characters block by block up to its LF; a CR is never part
  // of the line, wherever it stands.
  std::size_t n = 0;
  while (r.cur < r.end || r.refill()) {
    const void* nl = std::memchr(r.cur, '\n', static_cast<std::size_t>(r.end - r.cur));
    const char* stop = nl != nullptr ? static_cast<const char*>(nl) : r.end;
    for (const char* p = r.cur; p < stop && n < line.size(); ++p)
      if (*p != '\r') line[n++] = *p;
    r.cur = stop;
    if (nl != nullptr) {
      ++r.cur;
      r.new_line();
      break;
    }
  }
  std::fill(line.begin() + static_cast<std::ptrdiff_t>(n), line.end(), ' ');
  if (r.error_number != 0) return r.stop_here(ReadStatus::read_error);
  return r.stop_here(ReadStatus::ok);
}

ReadStop FreeReader::find_real() { return impl_->find_real(); }

int FreeReader::line() const { return impl_->line; }

long long FreeReader::offset() const { return impl_->offset(); }

bool real_from_text(std::string_view token, float& out) { return parse_real(token, out); }
bool integer_from_text(std::string_view token, std::int32_t& out) { return parse_integer(token, out); }

}  // namespace format
