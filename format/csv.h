// Reader of the records of a CSV file (RFC 4180): cells separated by one
// separator character, records ended by CR LF, LF or a lone CR, a cell in
// double quotes holding separators, quotes (doubled) and line ends. A
// byte-order mark at the start of the input is passed over. The input is
// read in 64 KiB blocks from memory or from a descriptor; the cells of a
// record are handed over in vectors the caller reuses.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace format {

class CsvReader {
 public:
  enum class Status : unsigned char {
    record,              // `cells` holds the next record
    end,                 // no record is left
    unterminated_quote,  // the input ended inside a quoted cell
    read_error           // the operating system refused a read (error_number())
  };

  // Reads from memory (tests). The text must outlive the reader.
  CsvReader(std::string_view text, char separator);
  // Reads the descriptor after `already_read`, bytes a caller took from it
  // first. A read(2) that a signal interrupts is repeated unless
  // `interrupted` returns true then (a read_error with EINTR).
  CsvReader(int fd, std::string already_read, char separator, bool (*interrupted)());
  ~CsvReader();
  CsvReader(CsvReader&&) noexcept;
  CsvReader& operator=(CsvReader&&) noexcept;

  // The next record's cells, unquoted. A line with nothing on it is a record
  // of one empty cell.
  Status next(std::vector<std::string>& cells);
  // The line (from 1) on which the last record began.
  int line() const;
  // Byte offsets in the input (from 0): of the last record's first
  // character, and of the next character to be read.
  long long record_offset() const;
  long long offset() const;
  int error_number() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The byte-order mark of UTF-8.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The cells of one line of CSV text (no line end in it; quotes as in a
// record). For a look at a file's first line.
std::vector<std::string> split_csv_line(std::string_view line, char separator);

}  // namespace format
