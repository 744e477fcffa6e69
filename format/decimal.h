// Exact decimal digits of the values a real field takes.
//
// A field's digits are those of the value's exact binary value times a power
// of ten, rounded once to an integer with ties to even: the correct rounding
// that std::to_chars with a precision gives too. Every such value (a float,
// or a 32-bit integer in a real field) is m x 2^e with m below 2^32, so that
// x x 10^s = m x 5^s x 2^(e+s) is one product with a power of five and one
// shift in 64 bits for the values a report holds, and a product or a
// division in 128 bits for most others. Where the result would not fit 63
// bits even so, these functions say so and the field writer takes
// std::to_chars (the *_by_to_chars functions at the end).
//
// The functions on the path of every number are defined here, so that they
// are inlined into the field writers.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace format::decimal {

// 10^0 .. 10^19: every power of ten below 2^64.
inline constexpr int kPowersOfTen = 20;
inline constexpr std::array<std::uint64_t, kPowersOfTen> kPow10 = [] {
  std::array<std::uint64_t, kPowersOfTen> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// 5^0 .. 5^27: every power of five below 2^63. The exact arithmetic takes
// scales s from -kMaxScale to kMaxScale.
inline constexpr int kMaxScale = 27;
inline constexpr std::array<std::uint64_t, kMaxScale + 1> kPow5 = [] {
  std::array<std::uint64_t, kMaxScale + 1> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 5;
  return p;
}();
static_assert(kPow5[kMaxScale] < (std::uint64_t{1} << 63) && kPow5[kMaxScale] > (std::uint64_t{1} << 63) / 5);

// Significant digits the exact path gives (Ew.d and Gw.d with d up to
// this): the scaled value, below 2^63, is checked against 10^d.
inline constexpr int kMaxDigits = 17;
static_assert(kMaxDigits < kPowersOfTen && kPow10[kMaxDigits] < (std::uint64_t{1} << 63));

// The magnitude of a finite value as m x 2^e.
struct Binary {
  std::uint64_t m;  // below 2^32
  int e;
};

// Of a float's magnitude (its sign is ignored).
inline Binary binary(float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  const auto biased = static_cast<int>(bits >> 23) & 0xff;
  const std::uint64_t fraction = bits & 0x7fffffu;
  if (biased == 0) return {fraction, -149};  // zero or subnormal
  return {fraction | 0x800000u, biased - 150};
}

// Of a whole number's magnitude.
inline Binary binary(std::uint32_t n) { return {n, 0}; }

// The integer part of a scaled value and where the rest lies against one half.
struct Scaled {
  std::uint64_t whole;  // below 2^63, so that rounding it up cannot overflow
  bool above_half;      // the rest is more than one half
  bool half;            // the rest is exactly one half
};

// Rounded once to an integer, ties to even (without a branch: the rest is
// a coin toss for the branch predictor).
inline std::uint64_t rounded(Scaled x) {
  return x.whole + static_cast<std::uint64_t>(x.above_half | (x.half & ((x.whole & 1) != 0)));
}

// Bits of n up to its highest set one (0 for 0), also for 128-bit n.
template <typename U>
int width_of(U n) {
  if constexpr (sizeof(U) > sizeof(std::uint64_t)) {
    const auto high = static_cast<std::uint64_t>(n >> 64);
    if (high != 0) return 128 - std::countl_zero(high);
  }
  return static_cast<int>(std::bit_width(static_cast<std::uint64_t>(n)));
}

// n x 2^b split (n of 64 or 128 bits); false when the integer part does not
// fit 63 bits.
template <typename U>
bool split_binary(U n, int b, Scaled& out) {
  constexpr int kBits = 8 * static_cast<int>(sizeof(U));
  constexpr U kOne = 1;
  if (b >= 0) {
    if (width_of(n) + b > 63) return false;
    out = {static_cast<std::uint64_t>(n << b), false, false};
  } else if (b > -kBits) {
    const U whole = n >> -b;
    const U rest = n & ((kOne << -b) - 1);
    const U half = kOne << (-b - 1);
    if constexpr (kBits > 64) {  // (a 64-bit n shifted is below 2^63 already)
      if (width_of(whole) > 63) return false;
    }
    out = {static_cast<std::uint64_t>(whole), rest > half, rest == half};
  } else {
    const U half = kOne << (kBits - 1);  // one half when b = -kBits
    out = {0, b == -kBits && n > half, b == -kBits && n == half};
  }
  return true;
}

// The rest of scale(): a negative s or a product past 64 bits, in 128 bits.
bool scale_wide(const Binary& x, int s, Scaled& out);

// x x 10^s split into its integer part and the rest; false when that does
// not fit or |s| is beyond kMaxScale.
inline bool scale(const Binary& x, int s, Scaled& out) {
  if (s >= 0 && s <= kMaxScale) {
    const std::uint64_t p5 = kPow5[static_cast<std::size_t>(s)];
    if (std::bit_width(x.m) + std::bit_width(p5) <= 64) return split_binary(x.m * p5, x.e + s, out);
  }
  return scale_wide(x, s, out);
}

// The d significant digits of a positive x (1 <= d <= kMaxDigits), rounded
// once, as the integer q (10^(d-1) <= q < 10^d) and the decimal exponent k
// of the rounded value: it is 0.q x 10^k. False when the scaling cannot say
// (or d is out of range).
inline bool significant(const Binary& x, int d, std::uint64_t& q, int& k) {
  if (d < 1 || d > kMaxDigits) return false;
  // x lies in [2^(e2-1), 2^e2). The lower end has the decimal exponent
  // floor((e2 - 1) log10 2) + 1, which 78913 / 2^18 for log10 2 gives
  // exactly for |e2| < 300 (every float and integer); x is below twice that
  // power of ten, so its own exponent is the same or one more.
  const int e2 = static_cast<int>(std::bit_width(x.m)) + x.e;
  k = (((e2 - 1) * 78913) >> 18) + 1;
  const std::uint64_t top = kPow10[static_cast<std::size_t>(d)];
  const std::uint64_t bottom = kPow10[static_cast<std::size_t>(d - 1)];
  Scaled s{};
  if (!scale(x, d - k, s)) return false;
  if (s.whole >= top) {  // one more
    ++k;
    if (!scale(x, d - k, s)) return false;
  }
  if (s.whole < bottom || s.whole >= top) return false;  // cannot be, by the above; std::to_chars would say
  q = rounded(s);
  if (q == top) {  // the rounding carried into a new digit: 9.99.. became 10.0..
    q = bottom;
    ++k;
  }
  return true;
}

// The value as a double (exact: m has at most 32 bits, and every float and
// integer lies in the range of normal doubles), for std::to_chars.
inline double to_double(const Binary& x) { return std::ldexp(static_cast<double>(x.m), x.e); }

// ---- digit text

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the `count` lowest decimal digits of q so that they end at `end`,
// two at a time; returns where they begin and leaves the higher digits in q.
// (The digit functions are inlined into every field writer: they run for
// most numbers of a report, where a call costs about as much as the digits.)
[[gnu::always_inline]] inline char* low_digits(char* end, std::uint64_t& q, int count) {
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

// All decimal digits of q (at least one) so that they end at `end`.
[[gnu::always_inline]] inline char* all_digits(char* end, std::uint64_t q) {
  while (q >= 100) end = low_digits(end, q, 2);
  if (q >= 10) return low_digits(end, q, 2);
  *--end = static_cast<char>('0' + q);
  return end;
}

// Decimal digits of q (1 for 0): from the bit width, then one comparison.
inline int digit_count(std::uint64_t q) {
  if (q < 10) return 1;
  // floor(bits x log10 2), with 1233 / 2^12 for log10 2, is the digit count or one less.
  const int guess = (static_cast<int>(std::bit_width(q)) * 1233) >> 12;
  return guess + (q >= kPow10[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// The eight decimal digits of v < 10^8 (leading zeros included) as byte
// values 0..9 of one word, the first digit in the lowest byte: the halves,
// quarters and eighths of the number are split in parallel lanes.
inline std::uint64_t eight_digits(std::uint32_t v) {
  std::uint64_t x = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);  // 4 + 4 digits
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007FULL;      // lane / 100
  x = hundreds | ((x - hundreds * 100) << 16);                                     // 2 + 2 + 2 + 2
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000FULL;            // lane / 10
  return tens | ((x - tens * 10) << 8);                                            // 8 x 1
}

// ---- std::to_chars, for what the exact path does not take

// Decimals a field has at most (Layout::kMaxWidth, checked where both are
// seen) and integer digits of the largest value (a float, below 10^39).
inline constexpr int kMaxDecimals = 1000;
inline constexpr int kMaxIntegerDigits = std::numeric_limits<float>::max_exponent10 + 1;
static_assert(kMaxIntegerDigits >= std::numeric_limits<std::int32_t>::digits10 + 1);

// The text std::to_chars writes for the magnitude with `decimals` decimals
// ("0.125", "12") at `out`, which has room for kFixedTextRoom characters;
// returns its end.
inline constexpr std::size_t kFixedTextRoom = kMaxIntegerDigits + 1 + kMaxDecimals;
char* fixed_text_by_to_chars(char* out, double magnitude, int decimals);

// The d significant digits of a positive magnitude, rounded once, at
// `digits`, and the decimal exponent k: the value is 0.d1d2...dd x 10^k.
int significant_by_to_chars(double magnitude, int d, char* digits);

}  // namespace format::decimal
