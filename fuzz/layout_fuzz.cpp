// Fuzz target of the layout writer. The first byte picks a mode:
//  - a layout of the report, the screen echo or the plot data file, with
//    values built from the input (reals of every kind: extremes, subnormals,
//    -0, NaN, Inf);
//  - a layout text taken from the input (parse errors are fine);
//  - one numeric field Iw, Fw.d, Ew.d or Gw.d with one value, whose text
//    must read back as the value to within half a unit of its last digit.
// In the first two modes every record must be as wide as with plain values
// of the same kinds (the values never change the widths the layout fixes),
// and no "nan" or "inf" may appear beyond the layout's own text. In every
// mode the records must come out the same when the destination gives the
// writer exactly the room it asks for, with no store past that room.
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "analysis/report_layouts.h"
#include "format/layout.h"
#include "tests/format/exact_room.h"

namespace {

[[noreturn]] void finding(const char* what, std::string_view detail) {
  std::fprintf(stderr, "layout_fuzz: %s: [%.*s]\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t word() {
    std::uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w = (w << 8) | byte();
    return w;
  }
  std::string_view rest_until_nul() {
    const std::size_t begin = at_;
    while (at_ < size_ && data_[at_] != 0) ++at_;
    const std::string_view s(reinterpret_cast<const char*>(data_) + begin, at_ - begin);
    if (at_ < size_) ++at_;
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A real of any kind: raw bits half of the time, else one of the edges.
float any_real(Bytes& in) {
  const std::uint8_t pick = in.byte();
  const std::uint32_t bits = in.word();
  switch (pick % 16) {
    case 0: return std::numeric_limits<float>::max();
    case 1: return -std::numeric_limits<float>::max();
    case 2: return std::numeric_limits<float>::min();
    case 3: return std::numeric_limits<float>::denorm_min();
    case 4: return -0.0f;
    case 5: return std::numeric_limits<float>::quiet_NaN();
    case 6: return -std::numeric_limits<float>::infinity();
    case 7: return std::numeric_limits<float>::infinity();
    case 8: {  // decimal edges: 9.9999995, 0.99995 and their relatives, times a power of ten
      static constexpr float kEdges[] = {9.9999995f, .99995f, .999995f, 99999.95f, .0499999f, 999.99995f, 1e8f, 1e-5f};
      return kEdges[bits % 8] * std::pow(10.0f, static_cast<float>(static_cast<int>((bits >> 8) % 21) - 10));
    }
    default: {
      float v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
  }
}

// Text values are runs of one character from a set without letters of
// "nan" and "inf", so that such words can only come from a number.
std::string any_text(Bytes& in) {
  static constexpr char kChars[] = " #A*-.0E+";
  const std::size_t length = in.byte() % 90;
  return std::string(length, kChars[in.byte() % (sizeof kChars - 1)]);
}

struct ValueList {
  std::vector<format::Value> values;
  std::vector<format::Value> plain;  // same kinds and text lengths, plain contents
  std::vector<std::string> texts;    // storage behind the text values
};

ValueList any_values(Bytes& in, std::size_t count) {
  ValueList list;
  list.texts.reserve(count * 2);
  for (std::size_t k = 0; k < count; ++k) {
    switch (in.byte() % 8) {
      case 0:
      case 1: {
        const auto v = static_cast<std::int32_t>(in.word());
        list.values.emplace_back(v);
        list.plain.emplace_back(std::int32_t{1});
        break;
      }
      case 2: list.values.emplace_back(static_cast<char>(in.byte() % 2 ? '#' : ' ')); list.plain.emplace_back('x'); break;
      case 3: {
        list.texts.push_back(any_text(in));
        list.texts.push_back(std::string(list.texts.back().size(), 'x'));
        list.values.emplace_back(std::string_view(list.texts[list.texts.size() - 2]));
        list.plain.emplace_back(std::string_view(list.texts.back()));
        break;
      }
      default: list.values.emplace_back(any_real(in)); list.plain.emplace_back(1.0f); break;
    }
  }
  return list;
}

// Occurrences of "nan" and "inf" in any letter case.
std::size_t bad_words(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
    char w[3];
    for (int k = 0; k < 3; ++k) w[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)])));
    if ((w[0] == 'n' && w[1] == 'a' && w[2] == 'n') || (w[0] == 'i' && w[1] == 'n' && w[2] == 'f')) ++n;
  }
  return n;
}

// The same write into a destination with exactly the room asked for.
template <typename T>
void check_exact_room(const format::Layout& layout, std::span<const T> values, const format::Records& records) {
  format_test::ExactRoom exact;
  if constexpr (std::is_same_v<T, float>)
    format::write_reals(layout, values, exact);
  else
    format::write(layout, values, exact);
  if (exact.overran()) finding("a store went past the room the writer reserved", layout.source());
  if (exact.records != records.lines()) finding("records written into exactly the room asked for came out otherwise", layout.source());
}

// The reals of the list written without Value records: the same records as
// the same reals as Values.
void check_reals(const format::Layout& layout, const ValueList& list) {
  std::vector<float> reals;
  std::vector<format::Value> values;
  for (const format::Value& v : list.values)
    if (v.kind == format::Value::Kind::real) {
      reals.push_back(v.real);
      values.emplace_back(v.real);
    }
  format::Records from_values, from_reals;
  format::write(layout, values, from_values);
  format::write_reals(layout, reals, from_reals);
  if (from_values.lines() != from_reals.lines()) finding("reals written without Values came out otherwise", layout.source());
  check_exact_room(layout, std::span<const float>(reals), from_reals);
}

void check_against_plain(const format::Layout& layout, const ValueList& list) {
  check_reals(layout, list);
  format::Records got, plain;
  format::write(layout, list.values, got);
  format::write(layout, list.plain, plain);
  check_exact_room(layout, std::span<const format::Value>(list.values), got);
  if (got.size() != plain.size()) finding("the values changed the number of records", layout.source());
  for (std::size_t r = 0; r < got.size(); ++r) {
    if (got[r].size() != plain[r].size()) finding("the values changed the width of a record", got[r]);
    if (bad_words(got[r]) != bad_words(plain[r])) finding("a number was written as nan or inf", got[r]);
  }
}

const format::Layout& fixed_layout(std::uint8_t pick) {
  static const std::array<format::Layout, 5> echo = {
      format::Layout::parse("10X, 5G13.6"), format::Layout::parse("1X, A1, /, /"),
      format::Layout::parse("/, /, 10X, 80A1, /"), format::Layout::parse("5G13.6"),
      format::Layout::parse("E12.4, 1X, E8.1, 1X, G7.1, F3.1, I2")};
  const auto report = velmora::report::all_layouts();
  const std::size_t k = pick % (report.size() + echo.size());
  return k < report.size() ? *report[k] : echo[k - report.size()];
}

// Reads the text of a numeric field back as a number; false for asterisks.
bool read_back(std::string_view field, double& out) {
  std::string s;
  for (char c : field)
    if (c != ' ') s += c;
  if (s.empty() || s.find('*') != std::string::npos) return false;
  // An exponent beyond 99 is written without its letter: ".12345+100".
  if (s.find('E') == std::string::npos) {
    const std::size_t sign = s.find_first_of("+-", 1);
    if (sign != std::string::npos) s.insert(sign, 1, 'E');  // a char, not "E": GCC 12 -O3 false -Wrestrict
  }
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) finding("a numeric field does not read back as a number", field);
  return true;
}

void check_single_exact_room(const format::Layout& layout, format::Value value, const std::vector<std::string>& lines) {
  format_test::ExactRoom exact;
  const format::Value values[] = {value};
  format::write(layout, values, exact);
  if (exact.overran()) finding("a store went past the room the writer reserved", layout.source());
  if (exact.records != lines) finding("a field written into exactly the room asked for came out otherwise", layout.source());
}

void check_single_field(Bytes& in) {
  static constexpr char kKinds[] = "IFEG";
  const char kind = kKinds[in.byte() % 4];
  const int w = 1 + in.byte() % 40;
  const int d = (kind == 'F' ? 0 : 1) + in.byte() % 12;
  // Built by appending: GCC 12 at -O3 gives a false -Wrestrict for a
  // literal put in front of a string ("I" + s) or inserted into one.
  std::string source(1, kind);
  source += std::to_string(w);
  if (kind != 'I') {
    source += '.';
    source += std::to_string(d);
  }
  format::Layout layout;
  try {
    layout = format::Layout::parse(source);
  } catch (const std::invalid_argument&) {
    return;
  }
  if (kind == 'I') {
    const auto v = static_cast<std::int32_t>(in.word());
    const auto lines = format::write_lines(layout, {v});
    check_single_exact_room(layout, v, lines);
    if (lines.size() != 1 || static_cast<int>(lines[0].size()) != w) finding("an I field of the wrong width", lines.at(0));
    double back = 0.0;
    if (read_back(lines[0], back) && back != static_cast<double>(v)) finding("an I field with another value", lines[0]);
    return;
  }
  const float v = any_real(in);
  const auto lines = format::write_lines(layout, {v});
  check_single_exact_room(layout, v, lines);
  if (lines.size() != 1 || static_cast<int>(lines[0].size()) != w) finding("a real field of the wrong width", lines.at(0));
  if (bad_words(lines[0]) != 0) finding("a number was written as nan or inf", lines[0]);
  double back = 0.0;
  if (!std::isfinite(v)) {
    if (lines[0] != std::string(static_cast<std::size_t>(w), '*')) finding("NaN or Inf not written as asterisks", lines[0]);
    return;
  }
  if (!read_back(lines[0], back)) return;
  const double exact = static_cast<double>(v);
  double unit;  // one unit in the last written digit
  if (lines[0].find_first_of("E+-", 1) != std::string::npos && (kind != 'F') &&
      lines[0].find_last_of("E+-") > lines[0].find('.')) {
    const double big = std::fmax(std::fabs(exact), std::fabs(back));
    const int k = big == 0.0 ? 0 : static_cast<int>(std::floor(std::log10(big))) + 1;
    unit = std::pow(10.0, k - d);
  } else {
    const std::size_t point = lines[0].find('.');
    const std::size_t last = lines[0].find_last_not_of(' ');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(last - point);
    unit = std::pow(10.0, -decimals);
  }
  // The slack covers the rounding of strtod and pow, not of the writer.
  const double slack = 1e-15 * std::fmax(std::fabs(exact), std::fabs(back)) + 1e-9 * unit;
  if (std::fabs(back - exact) > 0.5 * unit + slack)
    finding("a real field does not read back within half a unit", lines[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const std::uint8_t mode = in.byte();
  switch (mode % 3) {
    case 0: {
      const format::Layout& layout = fixed_layout(in.byte());
      const std::size_t count = in.byte() % 100;
      check_against_plain(layout, any_values(in, count));
      break;
    }
    case 1: {
      const std::string_view text = in.rest_until_nul();
      format::Layout layout;
      try {
        layout = format::Layout::parse(text);
      } catch (const std::invalid_argument&) {
        return 0;
      }
      // A layout without value fields writes its text once; with a long
      // literal repeated it can be big, but never values-dependent.
      const std::size_t count = in.byte() % 40;
      check_against_plain(layout, any_values(in, count));
      break;
    }
    default: check_single_field(in); break;
  }
  return 0;
}
