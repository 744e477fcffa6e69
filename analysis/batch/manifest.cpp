/*
 * Turns a Manifest into lines of text and back, and builds the checksum, part names and done mark
 * that tie a split's files together. manifest_text() writes a fixed first line, then one "key
 * value" line per item, with names and options escaped. parse_manifest() takes the lines in turn
 * through Lines and hands each to manifest_line(), which fills the Manifest or refuses the line.
 * The count in the "parts" line must come before the part lines, and these must follow in order.
 */
#include "analysis/batch/manifest.h"

#include <charconv>
#include <cstdio>

namespace velmora::batch {

namespace {

constexpr std::string_view kFirstLine = "velmora split manifest";

// A name or an option on one line of the manifest: '%', control bytes and
// DEL as %XX.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Escaping '%' itself makes the text reversible, and escaping line ends keeps a value on one
    // line: "a%b" becomes "a%25b". Blanks stay as they are, because Lines cuts only at the first
    // one.
    if (c == '%' || u < 0x20 || u == 0x7f) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    // Two digits must follow the '%'. In "a%4" the sign is at i = 1 and 1 + 2 reaches the size 3,
    // so the text is refused instead of being read past its end.
    if (i + 2 >= text.size()) return std::nullopt;
    const auto r = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    if (r.ec != std::errc() || r.ptr != text.data() + i + 3) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

std::optional<std::uint64_t> number(std::string_view text, int base = 10) {
  std::uint64_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text has to be the number: an empty text, a sign, a trailing character or a value
  // above 64 bits gives nothing.
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string hex(std::uint64_t value) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The manifest's lines in turn: "key value".
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool next(std::string_view& key, std::string_view& value) {
    if (text_.empty()) return false;
    // A last line without a line end is still returned. A line without a blank gives an empty
    // value.
    const std::size_t end = text_.find('\n');
    std::string_view line = text_.substr(0, end);
    text_ = end == std::string_view::npos ? std::string_view() : text_.substr(end + 1);
    const std::size_t blank = line.find(' ');
    key = line.substr(0, blank);
    value = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    return true;
  }

 private:
  std::string_view text_;
};

// "part K first F sets S bytes B E"
std::optional<PartRange> part_line(std::string_view value, std::size_t k) {
  char name[8];
  unsigned long long part = 0, first = 0, sets = 0, begin = 0, end = 0;
  const std::string line(value);
  int used = 0;
  // %7s leaves room in name for the closing zero byte. %n is not counted among the six items; it
  // stores how far the scan came, so anything after the last number makes the line invalid.
  if (std::sscanf(line.c_str(), "%llu %7s %llu sets %llu bytes %llu %llu%n", &part, name, &first, &sets, &begin, &end,
                  &used) != 6 ||
      static_cast<std::size_t>(used) != line.size() || std::string_view(name) != "first" || part != k || sets == 0 ||
      begin > end)
    return std::nullopt;
  return PartRange{begin, end, first, sets};
}

// One line after the first into `m`; false for a line that is not one.
// `parts` is the count once its line was met; the part lines follow it.
bool manifest_line(std::string_view key, std::string_view value, std::optional<std::uint64_t>& parts, Manifest& m) {
  // A bad escape leaves this empty, and a text key then falls through to the final refusal. The
  // numeric keys read `value` itself.
  std::optional<std::string> text = unescaped(value);
  std::optional<std::uint64_t> n;
  if (key == "version" && text) {
    m.version = std::move(*text);
  } else if (key == "input" && text) {
    m.input = std::move(*text);
  } else if (key == "size" && (n = number(value))) {
    m.size = *n;
  } else if (key == "checksum" && (n = number(value, 16))) {
    m.checksum = *n;
  } else if (key == "header" && (n = number(value))) {
    m.header = *n;
  } else if (key == "option" && text && !parts) {
    m.table_arguments.push_back(std::move(*text));
  } else if (key == "parts" && !parts && (n = number(value)) && *n > 0) {
    parts = n;
  } else if (key == "part" && parts && m.parts.size() < *parts) {
    // The expected number is one more than the parts held so far, so a skipped, repeated or
    // misplaced part line is refused.
    const std::optional<PartRange> p = part_line(value, m.parts.size() + 1);
    if (!p) return false;
    m.parts.push_back(*p);
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::uint64_t content_checksum(std::string_view bytes, std::uint64_t hash) {
  for (const char c : bytes) {
    // The exclusive or comes before the multiplication, which wraps modulo 2^64. Since the state
    // is just `hash`, feeding a file block by block gives the same result as feeding it whole.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string part_stem(std::size_t k, std::size_t parts) {
  const std::string number = std::to_string(k);
  // Padding to the width of the count makes the names sort in part order: part 3 of 120 is
  // "part-003".
  const std::size_t width = std::to_string(parts).size();
  return "part-" + std::string(width > number.size() ? width - number.size() : 0, '0') + number;
}

std::string done_text(std::size_t k, std::uint64_t manifest_checksum) {
  // The merge compares this text as a whole and also searches it for the " by velmora VERSION"
  // ending to tell why a mark differs, so both places must change together.
  return "done part " + std::to_string(k) + " of split " + hex(manifest_checksum) + " by velmora " + WB_VERSION + "\n";
}

std::string manifest_text(const Manifest& m) {
  std::string text = std::string(kFirstLine) + "\n";
  text += "version " + escaped(m.version) + "\n";
  text += "input " + escaped(m.input) + "\n";
  text += "size " + std::to_string(m.size) + "\n";
  text += "checksum " + hex(m.checksum) + "\n";
  text += "header " + std::to_string(m.header) + "\n";
  for (const std::string& a : m.table_arguments) text += "option " + escaped(a) + "\n";
  text += "parts " + std::to_string(m.parts.size()) + "\n";
  for (std::size_t k = 0; k < m.parts.size(); ++k) {
    const PartRange& p = m.parts[k];
    text += "part " + std::to_string(k + 1) + " first " + std::to_string(p.first_set) + " sets " +
            std::to_string(p.sets) + " bytes " + std::to_string(p.begin) + " " + std::to_string(p.end) + "\n";
  }
  return text;
}

std::optional<Manifest> parse_manifest(std::string_view text, std::string& fault) {
  Manifest m;
  Lines lines(text);
  std::string_view key, value;
  // Lines has cut the first line at its first blank, so the two pieces are joined again for the
  // comparison.
  if (!lines.next(key, value) || std::string(key) + " " + std::string(value) != kFirstLine) {
    fault = "it is not a split manifest";
    return std::nullopt;
  }
  std::optional<std::uint64_t> parts;
  while (lines.next(key, value)) {
    if (!manifest_line(key, value, parts, m)) {
      fault = "the line \"" + escaped(key) + " " + escaped(value) + "\" is not a manifest line";
      return std::nullopt;
    }
  }
  // Fewer part lines than announced means a lost tail. More cannot occur here, as manifest_line()
  // refuses them.
  if (!parts || m.parts.size() != *parts || m.version.empty()) {
    fault = "it is cut short";
    return std::nullopt;
  }
  return m;
}

}  // namespace velmora::batch
