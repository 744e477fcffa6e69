// Reading the plot data file: a text source that hands out lines (CR LF
// taken as one line end), and the pieces a line of the file is read with.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace zolva {

// Characters of a line kept by read_line; the rest of a longer line is read
// and dropped. The analysis program's lines hold at most 78.
inline constexpr std::size_t kLineChars = 4096;

// The longest line a plot data file may hold: a file with a longer one (a
// device of endless zeros, say) is no plot data file, and its reading fails
// there.
inline constexpr std::size_t kLongestLine = std::size_t{1} << 20;

// Buffered lines of a file read as text. ended() tells whether a read has
// met the end of the file; a file that could not be opened counts as ended
// from the start, and so does the rest of a file whose reading failed.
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
  // The errno of a failed open or read, 0 while there was none; kOverlong
  // for a line longer than kLongestLine.
  int error() const { return error_; }
  static constexpr int kOverlong = -1;
  // The error in words.
  std::string why() const;
  // Whether the file holds a character other than white space. A regular
  // file is read ahead and taken back to its start; any other kind (a
  // pipe, say) cannot be looked into without taking its characters and
  // counts as holding text. False also when the read ahead fails (error()).
  bool holds_text();

  // The next line without its line end, cut to kLineChars; false when the
  // file has no character left, or once the run is interrupted (the read
  // then counts as failed with EINTR). A last line without a line end counts, and
  // line_ended() tells it apart: a file cut short ends so.
  bool read_line(std::string& line);
  bool line_ended() const { return line_ended_; }
  // The number of the line read last, from 1; 0 before the first.
  long line_number() const { return lines_; }

 private:
  int peek();  // next character or EOF, not taken
  int get();   // next character or EOF, taken
  bool stopped();  // the run is interrupted: the file ends here

  static constexpr int kNone = -2;  // no character looked at yet
  std::FILE* file_ = nullptr;       // buffered by stdio
  int ahead_ = kNone;               // the character peek() looked at
  bool ended_ = true;
  int error_ = 0;
  long lines_ = 0;
  bool line_ended_ = false;  // of the line read last
};

bool is_space(int c);

// A line that holds nothing but white space.
bool is_blank(std::string_view line);

// A header line: after any white space, the word ITEMS and an equals sign,
// white space between them allowed.
bool is_header_line(std::string_view line);

// A real in fixed or exponent form, the whole of token: an optional sign,
// digits with an optional decimal point (at least one digit), an optional
// exponent. False also when it does not fit a 32-bit real. single is the
// token read as a 32-bit real, exact as a double (each from the text).
bool read_real(std::string_view token, float& single, double& exact);

// A cursor over one line for the free-format reads of the header line. Each
// read skips white space first; a word is a run of other characters.
class LineScan {
 public:
  explicit LineScan(std::string_view line) : rest_(line) {}
  // The characters of text, one after the other.
  bool literal(std::string_view text);
  // An optionally signed whole number, held at 999999999 either way; the
  // digits end it, whatever follows them.
  bool integer(long& out);
  // The longest run of real-number characters, read as read_real reads it.
  bool real(float& out);
  bool word();
  bool at_end();
  // The word the next read would meet, for a message; empty at the end.
  std::string_view next_word();

 private:
  void skip_space();
  std::string_view rest_;
};

}  // namespace zolva
