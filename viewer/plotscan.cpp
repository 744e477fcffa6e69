#include "plotscan.h"

#include <sys/stat.h>

#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace zolva {

namespace {

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The errno of a read that has just failed; EIO should the library not
// have set one.
int read_error() { return errno != 0 ? errno : EIO; }

}  // namespace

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
  taken_ = 0;
  text_taken_ = 0;
}

bool PlotFile::holds_text() {
  assert(taken_ == 0 && ahead_ == kNone);
  if (file_ == nullptr) return false;
  struct stat st {};
  if (::fstat(::fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  int c = EOF;
  do {
    c = std::getc(file_);
  } while (c != EOF && is_space(c));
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
  if (c != EOF) {
    ahead_ = kNone;
    ++taken_;
    if (!is_space(c)) ++text_taken_;
  }
  return c;
}

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

void skip_space(PlotFile& in) {
  while (is_space(in.peek())) in.get();
}

// Copies characters while keep(c) into text, cut at capacity - 1; the rest
// is read and dropped. Returns the number of characters read.
template <class Keep>
std::size_t take_text(PlotFile& in, char* text, std::size_t capacity, Keep keep) {
  std::size_t n = 0;
  for (int c = in.peek(); c != EOF && keep(c); c = in.peek()) {
    in.get();
    if (n + 1 < capacity) text[n] = static_cast<char>(c);
    ++n;
  }
  if (n > 0) text[n + 1 < capacity ? n : capacity - 1] = '\0';
  return n;
}

bool read_integer(PlotFile& in, long& out) {
  skip_space(in);
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') negative = in.get() == '-';
  if (!is_digit(in.peek())) return false;
  long v = 0;
  while (is_digit(in.peek())) {
    const int d = in.get() - '0';
    v = v < 99999999 ? v * 10 + d : 999999999;
  }
  out = negative ? -v : v;
  return true;
}

bool read_real(PlotFile& in, float& out) {
  skip_space(in);
  char token[72];
  std::size_t n = 0;
  bool too_long = false;
  auto take = [&] {
    const int c = in.get();
    if (n + 1 < sizeof token) {
      token[n++] = static_cast<char>(c);
    } else {
      too_long = true;
    }
  };
  if (in.peek() == '+' || in.peek() == '-') take();
  int digits = 0;
  while (is_digit(in.peek())) take(), ++digits;
  if (in.peek() == '.') {
    take();
    while (is_digit(in.peek())) take(), ++digits;
  }
  if (digits == 0) return false;
  if (in.peek() == 'e' || in.peek() == 'E') {
    take();
    if (in.peek() == '+' || in.peek() == '-') take();
    if (!is_digit(in.peek())) return false;
    while (is_digit(in.peek())) take();
  }
  if (too_long) return false;
  token[n] = '\0';
  const float v = std::strtof(token, nullptr);
  if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace

int scan(PlotFile& in, std::string_view pattern, std::initializer_list<Target> targets) {
  const Target* next = targets.begin();
  int converted = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    const char c = pattern[p];
    if (c == ' ' || c == '\n') {
      skip_space(in);
      continue;
    }
    if (c != '%') {
      if (in.peek() != static_cast<unsigned char>(c)) return converted;
      in.get();
      continue;
    }
    assert(next != targets.end());
    const Target& t = *next++;
    bool ok = false;
    if (pattern.substr(p, 5) == "%[^\n]") {
      assert(t.kind == Target::Kind::text);
      ok = take_text(in, t.text, t.capacity, [](int ch) { return ch != '\n'; }) > 0;
      p += 4;
    } else if (pattern.substr(p, 2) == "%s") {
      assert(t.kind == Target::Kind::text);
      skip_space(in);
      ok = take_text(in, t.text, t.capacity, [](int ch) { return !is_space(ch); }) > 0;
      p += 1;
    } else if (pattern.substr(p, 2) == "%d") {
      assert(t.kind == Target::Kind::integer);
      ok = read_integer(in, *t.integer);
      p += 1;
    } else {
      assert(pattern.substr(p, 2) == "%f" && t.kind == Target::Kind::real);
      ok = read_real(in, *t.real);
      p += 1;
    }
    if (!ok) return converted;
    ++converted;
  }
  return converted;
}

}  // namespace zolva
