// Checks that the layout writer's real fields hold exactly the digits of
// std::to_chars with a precision (the correctly rounded decimal of the
// binary value, exact ties to even), on floats spread over the whole range,
// on the ranges report values live in, on exact ties and on whole numbers.
//
//   format-exactness [STRIDE]   every STRIDE-th float bit pattern (default 4099);
//                               a STRIDE of 65536 or more also thins the
//                               random, tie and whole-number cases (the test
//                               suite's quick run)
//   format-exactness --all LAYOUT FIRST LAST
//                               every float with bit patterns FIRST..LAST-1
//
// Exit status 0 when every field agrees, 1 at the first difference (shown).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <bit>
#include <random>
#include <string>
#include <string_view>

#include "format/layout.h"

namespace reference {

// The field writers as they were before the exact fast path: every digit
// straight from std::to_chars.
constexpr std::size_t kDigitRoom = 2 * static_cast<std::size_t>(format::Layout::kMaxWidth) + 64;

void asterisks(std::string& out, int width) { out.append(static_cast<std::size_t>(width), '*'); }

void right_justified(std::string& out, int width, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(width)) {
    asterisks(out, width);
    return;
  }
  out.append(static_cast<std::size_t>(width) - text.size(), ' ');
  out.append(text);
}

// A minus sign is written for every negative value, also one that rounds to
// zero; -0.0 has none.
bool takes_minus(double v) { return std::signbit(v) && v != 0.0; }

// Gw.d uses fixed form when the decimal exponent k of the value, taken after
// rounding to d significant digits, satisfies 0 <= k <= d.
constexpr bool general_uses_fixed(int k, int d) { return 0 <= k && k <= d; }

// The digits d1..dd of |v| rounded once to d significant digits and the
// exponent k with |v| = 0.d1d2...dd x 10^k. Zero gives d zeros and k = 0.
int significant_digits(double v, int d, char* digits) {
  const double magnitude = std::fabs(v);
  if (magnitude == 0.0) {
    std::memset(digits, '0', static_cast<std::size_t>(d));
    return 0;
  }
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

// Fw.d: the leading zero of a magnitude below 1 is dropped unless it is the
// only digit (0.0 in F3.0 is " 0.").
void write_fixed(std::string& out, int width, int decimals, double v) {
  char buffer[kDigitRoom];
  char* p = buffer;
  if (takes_minus(v)) *p++ = '-';
  const auto r = std::to_chars(p, buffer + sizeof buffer - 1, std::fabs(v), std::chars_format::fixed, decimals);
  char* end = r.ptr;
  if (decimals == 0) *end++ = '.';
  if (decimals > 0 && p[0] == '0') {  // "0.ddd": drop the zero
    std::memmove(p, p + 1, static_cast<std::size_t>(end - p - 1));
    --end;
  }
  right_justified(out, width, std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

// Ew.d: [-].d1...ddE+kk, or [-].d1...dd+kkk beyond an exponent of 99.
void write_exponent(std::string& out, int width, int decimals, double v) {
  char buffer[kDigitRoom];
  char* p = buffer;
  if (takes_minus(v)) *p++ = '-';
  *p++ = '.';
  const int k = significant_digits(v, decimals, p);
  p += decimals;
  const int magnitude = k < 0 ? -k : k;
  if (magnitude > 999) {
    asterisks(out, width);
    return;
  }
  if (magnitude <= 99) *p++ = 'E';
  *p++ = k < 0 ? '-' : '+';
  if (magnitude > 99) *p++ = static_cast<char>('0' + magnitude / 100);
  *p++ = static_cast<char>('0' + magnitude / 10 % 10);
  *p++ = static_cast<char>('0' + magnitude % 10);
  right_justified(out, width, std::string_view(buffer, static_cast<std::size_t>(p - buffer)));
}

// Gw.d: fixed form with d - k decimals in w - 4 columns and 4 blanks after,
// else Ew.d. Zero has no exponent k and takes the exponent form.
void write_general(std::string& out, int width, int decimals, double v) {
  if (v == 0.0) {
    write_exponent(out, width, decimals, v);
    return;
  }
  char digits[kDigitRoom];
  const int k = significant_digits(v, decimals, digits);
  if (!general_uses_fixed(k, decimals)) {
    write_exponent(out, width, decimals, v);
    return;
  }
  if (width < 4) {
    asterisks(out, width);
    return;
  }
  char buffer[kDigitRoom];
  char* p = buffer;
  if (takes_minus(v)) *p++ = '-';
  std::memcpy(p, digits, static_cast<std::size_t>(k));
  p += k;
  *p++ = '.';
  std::memcpy(p, digits + k, static_cast<std::size_t>(decimals - k));
  p += decimals - k;
  const std::string_view text(buffer, static_cast<std::size_t>(p - buffer));
  if (text.size() > static_cast<std::size_t>(width - 4)) {
    asterisks(out, width);
    return;
  }
  right_justified(out, width - 4, text);
  out.append(4, ' ');
}


// The text of one real field with the layout's kind, width and decimals.
std::string field(const format::Field& f, double v) {
  std::string out;
  if (!std::isfinite(v)) {
    asterisks(out, f.width);
    return out;
  }
  switch (f.kind) {
    case format::Field::Kind::fixed: write_fixed(out, f.width, f.decimals, v); break;
    case format::Field::Kind::exponent: write_exponent(out, f.width, f.decimals, v); break;
    default: write_general(out, f.width, f.decimals, v); break;
  }
  return out;
}

}  // namespace reference

namespace {

const char* kLayouts[] = {"F10.1", "F12.4", "F7.4", "F5.3", "F8.4", "F7.5", "F7.3", "F3.0", "F30.20", "F24.8", "F9.8", "F2.0", "F25.8",
                          "G13.6", "G11.5", "G12.5", "G12.4", "G13.1", "G30.17", "G40.20", "G24.8", "G12.8", "G5.1", "G25.8",
                          "G28.8", "G29.8", "G15.9",
                          "E12.4", "E13.6", "E30.18"};

struct Checker {
  format::Layout layout;
  format::Field field;
  format::Records records;
  unsigned long long checked = 0;

  explicit Checker(const char* text) : layout(format::Layout::parse(text)), field(layout.fields()[0]) {}

  bool check(format::Value value) {
    records.clear();
    const format::Value values[] = {value};
    format::write(layout, values, records);
    const double v = value.kind == format::Value::Kind::real ? static_cast<double>(value.real)
                                                              : static_cast<double>(value.integer);
    const std::string want = reference::field(field, v);
    ++checked;
    if (records[0] == want) return true;
    std::printf("DIFFERENT  %s  value %.9g (%a): writer \"%.*s\", to_chars \"%s\"\n",
                std::string(layout.source()).c_str(), v, v, static_cast<int>(records[0].size()),
                records[0].data(), want.c_str());
    return false;
  }
  bool check_float(float f) { return check(format::Value(f)) && check(format::Value(-f)); }
};

bool run_all(const char* layout, std::uint64_t first, std::uint64_t last) {
  Checker c(layout);
  for (std::uint64_t bits = first; bits < last; ++bits) {
    const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    if (!c.check(format::Value(f))) return false;
  }
  std::printf("%s: %llu values, all the same\n", layout, c.checked);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--all") == 0)
    return run_all(argv[2], std::strtoull(argv[3], nullptr, 0), std::strtoull(argv[4], nullptr, 0)) ? 0 : 1;
  const std::uint32_t stride = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 0)) : 4099;
  const bool quick = stride >= 65536;
  const int randoms = quick ? 20000 : 300000;
  const std::uint32_t tie_mantissas = quick ? 256 : 4096;
  std::mt19937_64 random(7);
  unsigned long long total = 0;
  for (const char* text : kLayouts) {
    Checker c(text);
    bool ok = true;
    // Bit patterns over the whole float range (NaN and infinity included).
    for (std::uint64_t bits = 0; ok && bits < 0x80000000ULL; bits += stride)
      ok = c.check_float(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    // The ranges of times, positions, logarithms and counts.
    for (int i = 0; ok && i < randoms; ++i) {
      const double magnitude = std::ldexp(1.0, static_cast<int>(random() % 40) - 20);
      ok = c.check_float(static_cast<float>(magnitude * static_cast<double>(random() % 1000000) / 1e6));
    }
    // Exact ties and near-ties: few significant bits, so that the decimal
    // expansion ends right at the rounding digit.
    for (std::uint32_t m = 1; ok && m < tie_mantissas; ++m)
      for (int e = -14; ok && e <= 12; ++e) {
        const auto f = static_cast<float>(std::ldexp(static_cast<double>(m), e));
        ok = c.check_float(f) && c.check_float(std::nextafter(f, 0.0f)) &&
             c.check_float(std::nextafter(f, 1e30f));
      }
    // Whole numbers in a real field.
    for (std::int32_t n : {0, 1, -1, 5, 99999, 100000, 999999, 1000000, 123456789, 2147483647, -2147483647 - 1})
      ok = ok && c.check(format::Value(n));
    for (int i = 0; ok && i < randoms / 3; ++i) ok = c.check(format::Value(static_cast<std::int32_t>(random())));
    if (!ok) return 1;
    total += c.checked;
  }
  std::printf("format exactness: %llu real fields in %zu layouts, all the same as std::to_chars\n", total,
              std::size(kLayouts));
  return 0;
}
