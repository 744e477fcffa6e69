/*
 * Turns a stream of characters into lines, and lines into numbers. While lines are read, each
 * character passes through one look-ahead slot, where CR LF becomes a single line end; LineScan
 * then walks a line it does not own, taking literals, integers and reals off its front. End of
 * file, a failed read, an overlong line and an interruption all leave EOF in that slot, and only
 * the error code tells them apart. The look for text in a file has to come before its first line
 * is read.
 */
#include "plotscan.h"

#include <sys/stat.h>

#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "interrupt.h"

namespace zolva {

namespace {

// The errno of a read that has just failed; EIO should the library not
// have set one.
int read_error() { return errno != 0 ? errno : EIO; }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Longest real-number prefix of text: sign, digits, point, digits, and an
// exponent when a digit follows its letter (and sign). 0 when it holds no
// digit before the exponent.
std::size_t real_prefix(std::string_view text) {
  std::size_t n = 0;
  // Past the end at() gives -1, which is neither sign, point nor digit, so the scans below need no
  // length check.
  auto at = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : -1; };
  if (at(n) == '+' || at(n) == '-') ++n;
  std::size_t digits = 0;
  for (; is_digit(at(n)); ++n) ++digits;
  if (at(n) == '.') {
    for (++n; is_digit(at(n)); ++n) ++digits;
  }
  if (digits == 0) return 0;
  if (at(n) == 'e' || at(n) == 'E') {
    std::size_t e = n + 1;
    if (at(e) == '+' || at(e) == '-') ++e;
    // The exponent counts only once a digit is found: "12e+" gives 2 and leaves "e+" unread, while
    // "12e+3" gives 5.
    if (!is_digit(at(e))) return n;
    for (; is_digit(at(e)); ++e) {
    }
    n = e;
  }
  return n;
}

}  // namespace

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool is_blank(std::string_view line) {
  for (char c : line) {
    if (!is_space(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool is_header_line(std::string_view line) {
  LineScan scan(line);
  return scan.literal("ITEMS") && scan.literal("=");
}

bool read_real(std::string_view token, float& single, double& exact) {
  // Longer tokens are no number the analysis program writes.
  constexpr std::size_t kLongest = 71;
  // The prefix test keeps out what strtof would also take, such as "inf", "nan", hexadecimal or
  // leading space; the length test keeps the copy within text.
  if (token.empty() || token.size() > kLongest || real_prefix(token) != token.size()) return false;
  char text[kLongest + 1];
  token.copy(text, token.size());
  text[token.size()] = '\0';
  const float f = std::strtof(text, nullptr);
  // strtof returns infinity on overflow, so 1e39 is refused although a double could hold it. Both
  // outputs stay untouched on failure.
  if (!std::isfinite(f)) return false;
  single = f;
  exact = std::strtod(text, nullptr);
  return true;
}

void LineScan::skip_space() {
  while (!rest_.empty() && is_space(static_cast<unsigned char>(rest_.front()))) rest_.remove_prefix(1);
}

bool LineScan::literal(std::string_view text) {
  skip_space();
  // A failed match has skipped the white space but taken nothing else, so another read can be
  // tried at the same place.
  if (rest_.substr(0, text.size()) != text) return false;
  rest_.remove_prefix(text.size());
  return true;
}

bool LineScan::integer(long& out) {
  skip_space();
  std::size_t n = 0;
  bool negative = false;
  if (!rest_.empty() && (rest_[0] == '+' || rest_[0] == '-')) negative = rest_[n++] == '-';
  if (n >= rest_.size() || !is_digit(static_cast<unsigned char>(rest_[n]))) return false;
  long v = 0;
  for (; n < rest_.size() && is_digit(static_cast<unsigned char>(rest_[n])); ++n) {
    // Below 99999999 one more digit gives at most 999999989, which fits a 32-bit long; from there
    // on any further digit gives 999999999.
    v = v < 99999999 ? v * 10 + (rest_[n] - '0') : 999999999;
  }
  rest_.remove_prefix(n);
  out = negative ? -v : v;
  return true;
}

bool LineScan::real(float& out) {
  skip_space();
  const std::size_t n = real_prefix(rest_);
  double unused = 0.0;
  if (n == 0 || !read_real(rest_.substr(0, n), out, unused)) return false;
  rest_.remove_prefix(n);
  return true;
}

bool LineScan::word() {
  const std::string_view w = next_word();
  rest_.remove_prefix(w.size());
  return !w.empty();
}

bool LineScan::at_end() {
  skip_space();
  return rest_.empty();
}

std::string_view LineScan::next_word() {
  skip_space();
  std::size_t n = 0;
  while (n < rest_.size() && !is_space(static_cast<unsigned char>(rest_[n]))) ++n;
  return rest_.substr(0, n);
}

bool PlotFile::open(const char* path) {
  close();
  file_ = std::fopen(path, "rb");
  if (file_ == nullptr) {
    error_ = errno;
    return false;
  }
  // A directory opens for reading; only its first read would fail.
  struct stat st {};
  if (::fstat(::fileno(file_), &st) == 0 && S_ISDIR(st.st_mode)) {
    // close() sets error_ to 0, so EISDIR has to be stored after it.
    close();
    error_ = EISDIR;
    return false;
  }
  ended_ = false;
  return true;
}

void PlotFile::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  ahead_ = kNone;
  ended_ = true;
  error_ = 0;
  lines_ = 0;
  line_ended_ = false;
}

bool PlotFile::holds_text() {
  assert(lines_ == 0 && ahead_ == kNone);
  if (file_ == nullptr) return false;
  struct stat st {};
  if (::fstat(::fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  int c = EOF;
  do {
    c = std::getc(file_);
  } while (c != EOF && is_space(c));
  // The error flag must be looked at before rewind, which clears it.
  if (c == EOF && std::ferror(file_)) {
    error_ = read_error();
    ended_ = true;
    return false;
  }
  std::rewind(file_);
  return c != EOF;
}

int PlotFile::peek() {
  if (ahead_ == kNone) {
    int c = file_ != nullptr ? std::getc(file_) : EOF;
    if (c == '\r') {
      // Only CR LF is folded; after a lone CR the next character goes back to the stream and the
      // CR stays part of the line.
      const int next = std::getc(file_);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file_);
      }
    }
    if (c == EOF && file_ != nullptr && error_ == 0 && std::ferror(file_)) error_ = read_error();
    ahead_ = c;
  }
  if (ahead_ == EOF) ended_ = true;
  return ahead_;
}

int PlotFile::get() {
  const int c = peek();
  // EOF is never taken out of the slot, so later reads meet it again without touching the file.
  if (c != EOF) ahead_ = kNone;
  return c;
}

std::string PlotFile::why() const {
  if (error_ != kOverlong) return std::strerror(error_);
  return "line " + std::to_string(lines_ + 1) + " holds more than " + std::to_string(kLongestLine) +
         " characters: it is no plot data file";
}

bool PlotFile::stopped() {
  if (interruption() == 0) return false;
  if (error_ == 0) error_ = EINTR;
  ahead_ = EOF;
  ended_ = true;
  return true;
}

bool PlotFile::read_line(std::string& line) {
  // A file that never ends a line (a link to /dev/zero) is looked at for an
  // interruption every kLookEvery characters.
  constexpr std::size_t kLookEvery = 1 << 16;
  line.clear();
  if (stopped() || peek() == EOF) return false;
  int c = get();
  for (std::size_t n = 1; c != EOF && c != '\n'; c = get(), ++n) {
    if (line.size() < kLineChars) line.push_back(static_cast<char>(c));
    if (n % kLookEvery == 0 && stopped()) return false;
    if (n > kLongestLine) {
      error_ = kOverlong;
      ahead_ = EOF;
      ended_ = true;
      return false;
    }
  }
  // The loop also ends at EOF, be it the end of the file or a read that failed in mid-line; the
  // characters gathered so far still count as a line.
  line_ended_ = c == '\n';
  ++lines_;
  return true;
}

}  // namespace zolva
