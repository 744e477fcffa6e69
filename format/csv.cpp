// CSV record reader: a small state machine over the characters of the
// input, which it takes from memory or from 64 KiB blocks of read(2).
#include "format/csv.h"
#include "format/block_read.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace format {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

}  // namespace

struct CsvReader::Impl {
  const char* cur = nullptr;
  const char* end = nullptr;
  const char* block = nullptr;  // start of the characters at hand
  long long block_offset = 0;   // offset in the input of `block`
  long long record_offset = 0;  // offset of the last record's first character
  int fd = -1;
  bool (*interrupted)() = nullptr;
  std::string first;                // the bytes read before the reader (descriptor input)
  std::unique_ptr<char[]> buffer;   // the block of descriptor input
  char separator = ',';
  std::array<bool, 256> stops{};  // the characters that end an unquoted stretch
  void set_separator(char c) {
    separator = c;
    for (const char s : {c, '\n', '\r', '"'}) stops[static_cast<unsigned char>(s)] = true;
  }
  int line = 1;         // line of the next character
  int record_line = 0;  // line on which the last record began
  int error_number = 0;
  bool started = false;  // the byte-order mark has been looked for

  bool refill() {
    if (cur < end) return true;
    if (fd < 0 || error_number != 0) return false;
    const ssize_t n = read_block(fd, buffer.get(), kBlockSize, interrupted, error_number);
    if (n <= 0) return false;
    block_offset += end - block;
    block = cur = buffer.get();
    end = cur + n;
    return true;
  }
  int peek() { return (cur < end || refill()) ? static_cast<unsigned char>(*cur) : -1; }
  long long offset() const { return block_offset + (cur - block); }
  void new_line() { line = line == INT_MAX ? line : line + 1; }

  // After a CR: an LF right after it belongs to the same line end.
  void finish_carriage_return() {
    if (peek() == '\n') ++cur;
    new_line();
  }

  void skip_byte_order_mark() {
    started = true;
    for (const char c : kByteOrderMark) {
      if (peek() != static_cast<unsigned char>(c)) return;  // only at the very start: no partial mark is kept
      ++cur;
    }
  }

  // The rest of a quoted cell, after its opening quote. False when the
  // input ends first.
  bool quoted(std::string& cell) {
    for (;;) {
      const int c = peek();
      if (c < 0) return false;
      ++cur;
      if (c == '"') {
        if (peek() != '"') return true;
        ++cur;
      } else if (c == '\n') {
        new_line();
      } else if (c == '\r' && peek() != '\n') {
        new_line();
      }
      cell += static_cast<char>(c);
    }
  }

  // The characters of an unquoted stretch up to a separator, a quote or a
  // line end, in runs of the block at hand.
  void plain(std::string& cell) {
    while (cur < end || refill()) {
      const char* start = cur;
      while (cur < end && !stops[static_cast<unsigned char>(*cur)]) ++cur;
      cell.append(start, static_cast<std::size_t>(cur - start));
      if (cur < end) return;
    }
  }

  // The next cell of the record in `cells`, emptied: the strings of the
  // record before are reused, so that a row costs no allocation.
  static std::string& next_cell(std::vector<std::string>& cells, std::size_t& used) {
    if (used == cells.size()) cells.emplace_back();
    std::string& cell = cells[used++];
    cell.clear();
    return cell;
  }

  Status next(std::vector<std::string>& cells) {
    if (!started) skip_byte_order_mark();
    std::size_t used = 0;
    const Status status = record(cells, used);
    cells.resize(used);
    return status;
  }

  Status record(std::vector<std::string>& cells, std::size_t& used) {
    if (peek() < 0) return error_number != 0 ? Status::read_error : Status::end;
    record_line = line;
    record_offset = offset();
    std::string* cell = &next_cell(cells, used);
    for (;;) {
      plain(*cell);
      const int c = peek();
      if (c < 0) return error_number != 0 ? Status::read_error : Status::record;
      ++cur;
      if (c == separator) {
        cell = &next_cell(cells, used);
      } else if (c == '"') {
        // A quote opens a quoted stretch anywhere; RFC 4180 has it only at
        // the start of a cell, and a spreadsheet writes it nowhere else.
        if (!quoted(*cell)) return error_number != 0 ? Status::read_error : Status::unterminated_quote;
      } else {
        if (c == '\r') finish_carriage_return();
        else new_line();
        return Status::record;
      }
    }
  }
};

CsvReader::CsvReader(std::string_view text, char separator) : impl_(std::make_unique<Impl>()) {
  impl_->block = impl_->cur = text.data();
  impl_->end = text.data() + text.size();
  impl_->set_separator(separator);
}

CsvReader::CsvReader(int fd, std::string already_read, char separator, bool (*interrupted)())
    : impl_(std::make_unique<Impl>()) {
  impl_->fd = fd;
  impl_->interrupted = interrupted;
  impl_->set_separator(separator);
  impl_->buffer = std::make_unique<char[]>(kBlockSize);
  impl_->first = std::move(already_read);
  impl_->block = impl_->cur = impl_->first.data();
  impl_->end = impl_->first.data() + impl_->first.size();
}

CsvReader::~CsvReader() = default;
CsvReader::CsvReader(CsvReader&&) noexcept = default;
CsvReader& CsvReader::operator=(CsvReader&&) noexcept = default;

CsvReader::Status CsvReader::next(std::vector<std::string>& cells) { return impl_->next(cells); }
int CsvReader::line() const { return impl_->record_line; }
long long CsvReader::record_offset() const { return impl_->record_offset; }
long long CsvReader::offset() const { return impl_->offset(); }
int CsvReader::error_number() const { return impl_->error_number; }

std::vector<std::string> split_csv_line(std::string_view line, char separator) {
  std::vector<std::string> cells;
  CsvReader reader(line, separator);
  reader.next(cells);
  if (cells.empty()) cells.emplace_back();
  return cells;
}

}  // namespace format
