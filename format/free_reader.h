// Free-format (list-directed) reader of numbers: separators are blanks, tabs,
// commas and line ends; r*v repeat counts; an empty value between two commas
// leaves its item unchanged; a slash ends the read. Each read starts on a new
// line: after its last value the rest of that line is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace format {

enum class ReadStatus : unsigned char {
  ok,
  end_of_file_before_value,  // the input ended before the first value of this read
  end_of_file_inside_read,   // the input ended after some but not all values
  unreadable_value,          // a token that is not a number of the item's kind
  read_error                 // the operating system refused the read (errno in ReadStop)
};

// Where and why a read stopped. line and column (both from 1) locate the
// first character of `token` for an unreadable value, else the position the
// reader had reached.
struct ReadStop {
  ReadStatus status = ReadStatus::ok;
  int line = 0;
  int column = 0;
  std::string token;  // the unreadable token (cut to 40 characters)
  int error_number = 0;  // errno of a read_error
  // Set by read() only, so that a caller can tell a mistyped line of numbers
  // from a line of text: the line of the read's first value (where the input
  // ended, when there is none), and whether a token of the read, the
  // unreadable one included, is one that a read of reals takes a value from.
  int first_line = 0;
  bool real_seen = false;
  // The read left an item as it was: a null value (",,", r*) or a slash
  // before its last item.
  bool item_left = false;
  bool ok() const { return status == ReadStatus::ok; }
};

// One item to read into: a 32-bit integer (no decimal point or exponent
// allowed, 32-bit range) or a 32-bit real (any usual decimal form, float range).
struct Target {
  enum class Kind : unsigned char { integer, real };
  Kind kind;
  void* place;
  constexpr Target(std::int32_t* p) : kind(Kind::integer), place(p) {}
  constexpr Target(float* p) : kind(Kind::real), place(p) {}
};

class FreeReader {
 public:
  // Reads from memory (tests, fuzzing). The text must outlive the reader.
  explicit FreeReader(std::string_view text);
  // Reads the open file descriptor in blocks with read(2), so that a terminal
  // or a pipe delivers what it has; the descriptor is not closed. A read(2)
  // that a signal interrupts is repeated, unless `interrupted` is given and
  // returns true then: the read ends as a read_error with EINTR, so that a
  // program can stop while it waits for a keyboard or a pipe. `interrupted`
  // is asked before every block too, so that input that never waits
  // (/dev/zero, a FIFO fed without end, a huge file) ends the same way.
  explicit FreeReader(int fd, bool (*interrupted)() = nullptr);
  // The same after `already_read` (at most 64 KiB), the first bytes of the
  // input that a caller took from the descriptor to look at: the reading
  // starts with them, then goes on with the descriptor.
  FreeReader(int fd, std::string_view already_read, bool (*interrupted)());
  ~FreeReader();
  FreeReader(const FreeReader&) = delete;
  FreeReader& operator=(const FreeReader&) = delete;

  // One free-format read of the items in order. After an unreadable value
  // the next read starts right after the separator that ended it.
  ReadStop read(std::span<const Target> items);
  // The same for an array of reals (fast path for the entry values).
  ReadStop read_reals(std::span<float> values);
  // The same, each value's digits also read in double precision into
  // exact[i] (exact has the size of values; an item left unchanged keeps
  // both its values).
  ReadStop read_reals(std::span<float> values, std::span<double> exact);

  // Consumes what read_reals with `count` values would, without converting
  // them: for a reader that leaves the conversion to another thread, which
  // reads the bytes between offset() before and after again with read_reals
  // (a FreeReader over them, whose line 1 is the line this read started
  // on). Every token is taken for a value, whatever it holds, so a value
  // that is not a number shows only then. The status is read_reals'
  // otherwise, except that the read may stop early as unreadable_value at
  // an r*v whose repeat count does not read (or, in a line with a comma, a
  // slash or a star, at a token too long for a number), possibly after an
  // earlier token that does not read either. The line and column of an ok
  // stop are not set.
  ReadStop skip_reals(std::size_t count);

  // Reads the next line whole into `line`, blank-padded to its size;
  // characters beyond it are dropped, and the line end (CR LF or LF) is never
  // part of it. end_of_file_before_value when no line is left.
  ReadStop read_line(std::span<char> line);

  // Scans on from where the last read stopped, across line ends, for the
  // next token that a read of reals takes a value from (a real, or r*v with
  // v a real; r* and unreadable tokens are passed over). Consumes the input
  // up to and including that token. ok with its line, column and text when
  // there is one; end_of_file_before_value when the input ends first, after
  // consuming all of it; read_error when the system refuses a read. Memory
  // stays bounded on descriptor input as in every read.
  ReadStop find_real();

  // Line number (from 1) on which the next read starts.
  int line() const;
  // Byte offset in the input (from 0) of the next character to be read:
  // after a complete read, the start of the line after its last line.
  long long offset() const;

 private:
  struct Impl;
  Impl* impl_;
};

// A whole token read as a read of reals or of integers takes it: the value
// correctly rounded to float (false beyond the float range), or a 32-bit
// integer with no decimal point or exponent. For readers of other forms
// that must agree with this one on every value.
bool real_from_text(std::string_view token, float& out);
bool integer_from_text(std::string_view token, std::int32_t& out);

}  // namespace format
