// Reading the plot data file: a text source that takes CR LF as one line
// end, and a scanner of the four record patterns with bounded text fields.
#pragma once

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace zolva {

// Buffered characters of a file read as text: the pair CR LF comes out as
// one '\n'. ended() tells whether a read has met the end of the file; a
// file that could not be opened counts as ended from the start, and so
// does the rest of a file whose reading failed.
class PlotFile {
 public:
  PlotFile() = default;
  PlotFile(const PlotFile&) = delete;
  PlotFile& operator=(const PlotFile&) = delete;
  ~PlotFile() { close(); }

  // False when the file cannot be opened or is a directory; error() then
  // tells why.
  bool open(const char* path);
  void close();
  bool ended() const { return ended_; }
  // The errno of a failed open or read, 0 while there was none.
  int error() const { return error_; }
  // Whether the file holds a character other than white space. A regular
  // file is read ahead and taken back to its start; any other kind (a
  // pipe, say) cannot be looked into without taking its characters and
  // counts as holding text. False also when the read ahead fails (error()).
  bool holds_text();

  int peek();  // next character or EOF, not taken
  int get();   // next character or EOF, taken
  // Characters taken since the file was opened: a read that takes none
  // leaves the file where it was, so repeating it cannot get further.
  unsigned long taken() const { return taken_; }
  // Of those, the characters other than white space.
  unsigned long text_taken() const { return text_taken_; }

 private:
  static constexpr int kNone = -2;  // no character looked at yet
  std::FILE* file_ = nullptr;       // buffered by stdio
  int ahead_ = kNone;               // the character peek() looked at
  bool ended_ = true;
  int error_ = 0;
  unsigned long taken_ = 0;
  unsigned long text_taken_ = 0;
};

// Where one converted item of a pattern goes.
struct Target {
  enum class Kind { integer, real, text } kind;
  long* integer = nullptr;
  float* real = nullptr;
  char* text = nullptr;
  std::size_t capacity = 0;  // of text, terminator included
};
inline Target into(long& v) { return {Target::Kind::integer, &v, nullptr, nullptr, 0}; }
inline Target into(float& v) { return {Target::Kind::real, nullptr, &v, nullptr, 0}; }
template <std::size_t N>
Target into(char (&text)[N]) {
  return {Target::Kind::text, nullptr, nullptr, text, N};
}

// Reads with a pattern of formatted input: a blank or '\n' skips any run of
// white space; "%d" an optionally signed whole number (held at 999999999);
// "%f" a real in fixed or exponent form; "%s" a word; "%[^\n]" the rest of
// the line, at least one character; any other character must come next.
// Text longer than its target is read whole and cut to fit. A real that
// does not fit a 32-bit real counts as unreadable. The scan ends at the
// first item that does not match; targets after it keep their values.
// Returns the number of items converted.
int scan(PlotFile& in, std::string_view pattern, std::initializer_list<Target> targets);

}  // namespace zolva
