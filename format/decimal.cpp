// Exact decimal digits: the 128-bit scaling and the std::to_chars forms,
// off the path of the usual values.
#include "format/decimal.h"

#include <charconv>

namespace format::decimal {

bool scale_wide(const Binary& x, int s, Scaled& out) {
  using Wide = unsigned __int128;
  if (s < -kMaxScale || s > kMaxScale) return false;
  const int b = x.e + s;
  if (s >= 0) return split_binary(Wide{x.m} * kPow5[static_cast<std::size_t>(s)], b, out);
  // x x 10^s = m x 2^b / 5^-s: the quotient and the rest of num / den.
  Wide num = x.m;
  Wide den = kPow5[static_cast<std::size_t>(-s)];
  if (b >= 0) {
    if (width_of(num) + b > 126) return false;
    num <<= b;
  } else if (width_of(den) - b > 126) {  // den past 2^126 against num below 2^32
    out = {0, false, false};
    return true;
  } else {
    den <<= -b;
  }
  const Wide whole = num / den;
  const Wide twice_rest = (num - whole * den) << 1;
  if (width_of(whole) > 63) return false;
  out = {static_cast<std::uint64_t>(whole), twice_rest > den, twice_rest == den};
  return true;
}

char* fixed_text_by_to_chars(char* out, double magnitude, int decimals) {
  return std::to_chars(out, out + kFixedTextRoom, magnitude, std::chars_format::fixed, decimals).ptr;
}

int significant_by_to_chars(double magnitude, int d, char* digits) {
  // "D.DDDDe+XX" (no point when d == 1): d digits, the point, the 'e', the
  // exponent's sign and up to three digits.
  char text[kMaxDecimals + 6];
  const auto end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, d - 1).ptr;
  int n = 0;
  const char* p = text;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int exponent = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
  return exponent + 1;
}

}  // namespace format::decimal
