// The layout writer: the field writers (Iw, Fw.d, Ew.d, Gw.d, Aw) and the
// loop that fills a layout's fields with values, record after record.
//
// The digits of a real field come from decimal.h: the correct rounding of
// the exact binary value to the field's digits, ties to even (what
// std::to_chars with a precision writes), from integer arithmetic for the
// values a report holds and from std::to_chars itself for the others.
// Each field's text is written straight into the record after the field's
// blanks (RecordWriter::blank_field), from the right.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <type_traits>

#include "format/decimal.h"
#include "format/layout.h"

namespace format {

namespace {

using decimal::Binary;

static_assert(RecordWriter::kLiteralPiece <= Layout::kLiteralPadding,
              "a literal copied in one piece must not read past the layout's literal storage");
static_assert(decimal::kMaxDecimals >= Layout::kMaxWidth, "the std::to_chars buffers hold the most decimals a field has");

void asterisks(RecordWriter& out, int width) { out.fill('*', static_cast<std::size_t>(width > 0 ? width : 0)); }

// A finite real value of a field: its magnitude and whether a minus sign is
// written. A minus sign is written for every negative value, also one that
// rounds to zero; -0.0 has none.
struct Number {
  Binary magnitude;
  bool minus;
};

Number number(float x) { return {decimal::binary(x), std::signbit(x) && x != 0.0f}; }

Number number(std::int32_t n) {
  const bool minus = n < 0;
  const auto bits = static_cast<std::uint32_t>(n);
  return {decimal::binary(minus ? 0u - bits : bits), minus};
}

// Gw.d uses fixed form when the decimal exponent k of the value, taken after
// rounding to d significant digits, satisfies 0 <= k <= d.
constexpr bool general_uses_fixed(int k, int d) { return 0 <= k && k <= d; }

// ---------------------------------------------------------------- Fw.d

// Fw.d from q, the magnitude x 10^d rounded to an integer: decimals, point,
// integer digits and sign, written from the right. The integer part 0 has
// no digit unless there are no decimals (0.5 in F4.1 is "  .5", 0.4 in F3.0
// is " 0.").
[[gnu::always_inline]] inline void write_fixed_digits(RecordWriter& out, int width, int decimals, bool minus,
                                                       std::uint64_t q) {
  // The text fits when the integer part has no more digits than the columns
  // left for it, and at least one column when there are no decimals.
  const int room = width - (minus ? 1 : 0) - 1 - decimals;
  const int most = decimals + room;  // q must be below 10^most
  if (room < (decimals == 0 ? 1 : 0) ||
      (most < decimal::kPowersOfTen && q >= decimal::kPow10[static_cast<std::size_t>(most)])) {
    asterisks(out, width);
    return;
  }
  char* p = decimal::low_digits(out.blank_field(static_cast<std::size_t>(width)) + width, q, decimals);
  *--p = '.';
  if (q != 0 || decimals == 0) p = decimal::all_digits(p, q);
  if (minus) *--p = '-';
}

// Fw.d of a magnitude the exact path does not take, from std::to_chars.
void write_fixed_by_to_chars(RecordWriter& out, int width, int decimals, bool minus, double magnitude) {
  char text[1 + decimal::kFixedTextRoom + 1];  // sign, text, a point after a text without decimals
  char* p = text;
  if (minus) *p++ = '-';
  char* end = decimal::fixed_text_by_to_chars(p, magnitude, decimals);
  if (decimals == 0) *end++ = '.';
  if (decimals > 0 && p[0] == '0') {  // "0.ddd": the same rule as above
    std::memmove(p, p + 1, static_cast<std::size_t>(end - p - 1));
    --end;
  }
  const auto size = static_cast<std::size_t>(end - text);
  if (size > static_cast<std::size_t>(width)) {
    asterisks(out, width);
    return;
  }
  std::memcpy(out.blank_field(static_cast<std::size_t>(width)) + (static_cast<std::size_t>(width) - size), text, size);
}

void write_fixed(RecordWriter& out, int width, int decimals, const Number& x) {
  decimal::Scaled scaled{};
  if (decimal::scale(x.magnitude, decimals, scaled))
    write_fixed_digits(out, width, decimals, x.minus, decimal::rounded(scaled));
  else
    write_fixed_by_to_chars(out, width, decimals, x.minus, decimal::to_double(x.magnitude));
}

// ---------------------------------------------------------------- Ew.d

// Ew.d from the d significant digits and the exponent k: [-].d1...ddE+kk,
// or [-].d1...dd+kkk beyond an exponent of 99.
void write_exponent_digits(RecordWriter& out, int width, int decimals, bool minus, const char* digits, int k) {
  const int magnitude = k < 0 ? -k : k;
  const int size = (minus ? 1 : 0) + 1 + decimals + 4;  // sign, point, digits, exponent
  if (magnitude > 999 || size > width) {
    asterisks(out, width);
    return;
  }
  char* p = out.blank_field(static_cast<std::size_t>(width)) + (width - size);
  if (minus) *p++ = '-';
  *p++ = '.';
  std::memcpy(p, digits, static_cast<std::size_t>(decimals));
  p += decimals;
  if (magnitude <= 99) *p++ = 'E';
  *p++ = k < 0 ? '-' : '+';
  if (magnitude > 99) *p++ = static_cast<char>('0' + magnitude / 100);
  *p++ = static_cast<char>('0' + magnitude / 10 % 10);
  *p = static_cast<char>('0' + magnitude % 10);
}

// The digits of q (which has d of them) for write_exponent_digits.
void write_exponent_of(RecordWriter& out, int width, int decimals, bool minus, std::uint64_t q, int k) {
  char digits[decimal::kMaxDigits];
  decimal::low_digits(digits + decimals, q, decimals);
  write_exponent_digits(out, width, decimals, minus, digits, k);
}

// The significant digits of x at `digits` and the exponent, for a value the
// exact path does not take. Zero has d zeros and the exponent 0.
int significant_by_to_chars(const Number& x, int decimals, char* digits) {
  if (x.magnitude.m == 0) {
    std::memset(digits, '0', static_cast<std::size_t>(decimals));
    return 0;
  }
  return decimal::significant_by_to_chars(decimal::to_double(x.magnitude), decimals, digits);
}

void write_exponent(RecordWriter& out, int width, int decimals, const Number& x) {
  std::uint64_t q = 0;
  int k = 0;
  if (x.magnitude.m != 0 && decimal::significant(x.magnitude, decimals, q, k)) {
    write_exponent_of(out, width, decimals, x.minus, q, k);
    return;
  }
  char digits[Layout::kMaxWidth];
  k = significant_by_to_chars(x, decimals, digits);
  write_exponent_digits(out, width, decimals, x.minus, digits, k);
}

// ---------------------------------------------------------------- Gw.d

// The fixed form of a G field is the d significant digits with d - k
// decimals, right-justified in w - 4 columns, and 4 blanks: an Fw-4.d-k
// field of the value, which rounds it the same way.
//
// Where the point falls varies from one value to the next, so digit loops
// that stop at it are mispredicted about once a field. For d <= 8 the
// digits are instead converted in the bytes of one 64-bit word and stored
// with two 8-byte stores. Both begin inside the field, so neither reaches
// 8 characters past its end; that stays inside the room blank_field()
// reserves (one piece) as long as the field is at most kWordFieldWidth wide.
constexpr int kWordDigits = 8;
constexpr int kWordFieldWidth = 24;
static_assert(kWordFieldWidth + kWordDigits <= static_cast<int>(RecordWriter::kPiece),
              "the 8-byte stores of the word form must stay inside the room of one piece");

// The text [-]d1..dk.dk+1..dd of the d digits of q (10^(d-1) <= q < 10^d,
// d <= kWordDigits), right-justified in a field of w <= kWordFieldWidth
// columns that it fits.
[[gnu::always_inline]] inline void write_general_word(RecordWriter& out, int width, int d, int k, bool minus,
                                                       std::uint64_t q) {
  constexpr std::uint64_t kAsciiZeros = 0x3030303030303030ULL;
  const std::uint64_t word = decimal::eight_digits(static_cast<std::uint32_t>(q));  // d1 in byte 8 - d
  const int size = (minus ? 1 : 0) + d + 1;
  char* p = out.blank_field(static_cast<std::size_t>(width)) + (width - size);
  *p = '-';  // overwritten by d1 when there is no sign
  p += minus ? 1 : 0;
  // d1..dd in a row; the point then goes over dk+1, and dk+1..dd follow it.
  const std::uint64_t all = (word >> (8 * (kWordDigits - d))) + kAsciiZeros;
  std::memcpy(p, &all, 8);
  p += k;
  *p++ = '.';
  const int decimals = d - k;
  if (decimals > 0) {
    const std::uint64_t tail = (word >> (8 * (kWordDigits - decimals))) + kAsciiZeros;
    std::memcpy(p, &tail, 8);
  }
}

// Gw.d: the fixed form for 0 <= k <= d, else Ew.d. Zero has no exponent k
// and takes the exponent form.
void write_general(RecordWriter& out, int width, int decimals, const Number& x) {
  std::uint64_t q = 0;
  int k = 0;
  const bool exact = x.magnitude.m != 0 && decimal::significant(x.magnitude, decimals, q, k);
  char digits[Layout::kMaxWidth];  // when they come from std::to_chars
  if (!exact) k = significant_by_to_chars(x, decimals, digits);
  if (x.magnitude.m == 0 || !general_uses_fixed(k, decimals)) {
    if (exact)
      write_exponent_of(out, width, decimals, x.minus, q, k);
    else
      write_exponent_digits(out, width, decimals, x.minus, digits, k);
    return;
  }
  // The d digits, the point and the sign: they fit or not whatever the value.
  const int fixed_width = width - 4;
  if ((x.minus ? 1 : 0) + decimals + 1 > fixed_width) {
    asterisks(out, width);
    return;
  }
  if (!exact)
    write_fixed(out, fixed_width, decimals - k, x);
  else if (decimals <= kWordDigits && fixed_width <= kWordFieldWidth)
    write_general_word(out, fixed_width, decimals, k, x.minus, q);
  else
    write_fixed_digits(out, fixed_width, decimals - k, x.minus, q);
  out.fill(' ', 4);
}

// ---------------------------------------------------------------- Iw, Aw

void write_integer(RecordWriter& out, int width, std::int32_t v) {
  const bool minus = v < 0;
  const auto bits = static_cast<std::uint32_t>(v);
  const std::uint64_t magnitude = minus ? 0u - bits : bits;
  const int size = (minus ? 1 : 0) + decimal::digit_count(magnitude);
  if (size > width) {
    asterisks(out, width);
    return;
  }
  char* p = decimal::all_digits(out.blank_field(static_cast<std::size_t>(width)) + width, magnitude);
  if (minus) *--p = '-';
}

// Aw: a shorter text is right-justified, a longer one cut to its first w
// characters. A without a width takes the text's own length.
void write_text(RecordWriter& out, int width, std::string_view text) {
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

// ---------------------------------------------------------------- one field

// A number in a real field; asterisks for a value that is not finite.
template <typename T>
void write_number(RecordWriter& out, const Field& field, T value) {
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(value)) {
      asterisks(out, field.width);
      return;
    }
  }
  const Number x = number(value);
  switch (field.kind) {
    case Field::Kind::fixed: write_fixed(out, field.width, field.decimals, x); break;
    case Field::Kind::exponent: write_exponent(out, field.width, field.decimals, x); break;
    default: write_general(out, field.width, field.decimals, x); break;
  }
}

// A real value in any field: asterisks in an Iw or Aw field.
void write_real_field(RecordWriter& out, const Field& field, float real) {
  switch (field.kind) {
    case Field::Kind::text: asterisks(out, field.width == 0 ? 1 : field.width); return;
    case Field::Kind::integer: asterisks(out, field.width); return;
    default: write_number(out, field, real); return;
  }
}

void write_field(RecordWriter& out, const Field& field, const Value& value) {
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
  if (value.kind != Value::Kind::integer) {
    asterisks(out, w);
    return;
  }
  if (field.kind == Field::Kind::integer)
    write_integer(out, w, value.integer);
  else
    write_number(out, field, value.integer);
}

// ---------------------------------------------------------------- the loop

// The values of a write, as the loop takes them: a list of Values of any
// kind, or a list of reals, for which the compiler specialises the loop.
struct ValueSource {
  std::span<const Value> values;
  std::size_t size() const { return values.size(); }
  // Writes value i into the field.
  void write(RecordWriter& out, const Field& field, std::size_t i) const { write_field(out, field, values[i]); }
  // Characters from value i on into the run of A1 fields that starts with
  // `field`, as long as the values are characters; returns how many. (A
  // title's 80A1 takes its 80 characters in one go.)
  std::size_t write_characters(RecordWriter& out, const Field& field, std::size_t i) const {
    const std::size_t most = std::min(static_cast<std::size_t>(field.a1_run), values.size() - i);
    char* p = out.reserve(most);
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
  void write(RecordWriter& out, const Field& field, std::size_t i) const { write_real_field(out, field, values[i]); }
  std::size_t write_characters(RecordWriter&, const Field&, std::size_t) const { return 0; }
};

// The value `next` in the field, or, in a run of A1 fields, as many
// characters as there are in a row; returns how many fields it filled.
template <class Source>
std::size_t write_value(RecordWriter& out, const Field& field, const Source& values, std::size_t& next) {
  if (field.a1_run > 1) {
    const std::size_t n = values.write_characters(out, field, next);
    next += n;
    if (n != 0) return n;
  }
  values.write(out, field, next++);
  return 1;
}

template <class Source>
void write_from(const Layout& layout, const Source& values, Records& records) {
  RecordWriter out(records);
  std::size_t next = 0;     // next value to write
  std::size_t pending = 0;  // blanks of nX fields not yet written
  const auto flush_blanks = [&] {
    if (pending == 0) return;
    out.fill(' ', pending);
    pending = 0;
  };
  const std::span<const Field> fields = layout.fields();
  for (;;) {
    for (std::size_t f = 0; f < fields.size(); ++f) {
      const Field& field = fields[f];
      switch (field.kind) {
        case Field::Kind::blanks: pending += static_cast<std::size_t>(field.width); break;
        case Field::Kind::literal:
          flush_blanks();
          out.put_padded(layout.literal(field));
          break;
        case Field::Kind::end_of_line:
          flush_blanks();
          out.end_record();
          break;
        case Field::Kind::stop_if_done:
          if (next == values.size()) {  // blanks in front of the ':' are dropped
            out.end_record();
            return;
          }
          break;
        default:
          if (next == values.size()) {  // run out: stop in front of this field
            out.end_record();
            return;
          }
          flush_blanks();
          f += write_value(out, field, values, next) - 1;
          break;
      }
    }
    flush_blanks();
    // Fields used up with values left: a new line and the layout again.
    if (next == values.size() || !layout.takes_values()) break;
    out.end_record();
  }
  out.end_record();
}

}  // namespace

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
