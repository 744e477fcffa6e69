// Files of the analysis program: opening by status (new, old, either) without
// ever shortening a file at open time, and a buffered output file whose first
// write cuts the file at its beginning, so that a written file holds exactly
// what this run wrote and an unwritten one keeps its former contents.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "format/layout.h"

namespace velmora {

enum class OpenStatus : unsigned char {
  old_file,  // the file must exist
  new_file,  // the file must not exist; it is created
  either,    // an existing file is used, a missing one is created
};

// Opens `name` for writing with the given status. Returns the descriptor, or
// -1 with errno set. Never truncates.
int open_for_writing(const std::string& name, OpenStatus status);

// Opens an existing file for reading; directories count as "cannot open".
// Returns the descriptor, or -1 with errno set.
int open_for_reading(const std::string& name);

// True when both descriptors refer to the same file (device and inode).
bool same_file(int fd_a, int fd_b);

// Receives a copy of each record the formatted writer closes in an OutFile.
class RecordCopy {
 public:
  virtual void copy(std::string_view record) = 0;

 protected:
  ~RecordCopy() = default;
};

// A buffered output file on an open descriptor. Every failure of the
// operating system (also at the final flush and close) is a fatal error
// naming the file.
class OutFile {
 public:
  OutFile() = default;
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  void attach(int fd, std::string name);
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // Appends the bytes; the first write of the run truncates a regular file
  // to length 0 first (the descriptor is still at offset 0 then).
  void write(std::string_view bytes);
  // One file line: the record followed by carriage return and line feed.
  void write_line(std::string_view record);
  // The destination of a formatted write into this file: the records are
  // formatted in the file's buffer, and each one closed becomes a file line
  // (CR LF after it); each also goes to `copy` when one is given.
  format::Records& lines(RecordCopy* copy = nullptr);

  void flush();
  // Flushes and closes; a failure of either is fatal.
  void close();
  // Best-effort flush and close after a fatal error: reports nothing.
  void abandon();

 private:
  void fail_write(int error_number);

  class Lines final : public format::Records {
   public:
    explicit Lines(OutFile& file) : file_(file) {}
    using format::Records::set_room;
    using format::Records::written_end;

   private:
    void make_room(std::size_t n) override { file_.make_room(n); }
    void end_record() override { file_.end_line(); }
    OutFile& file_;
  };

  void begin_writing();
  std::size_t used() const { return static_cast<std::size_t>(lines_.written_end() - buffer_.data()); }
  // The buffered bytes end after the first n: formatted writes go on there.
  void set_used(std::size_t n) { lines_.set_room(buffer_.data() + n, buffer_.data() + buffer_.size()); }
  // Writes out what lies in front of the open record and moves the record to
  // the front; grows the buffer for a record longer than it.
  void make_room(std::size_t n);
  void end_line();
  void write_out(const char* data, std::size_t size);

  static constexpr std::size_t kBufferSize = 256 * 1024;  // fewer, larger writes: measurably less time in the kernel
  int fd_ = -1;
  bool written_ = false;
  std::string name_;
  std::vector<char> buffer_;   // allocated once at attach(); grows only for a record longer than it
  Lines lines_{*this};         // its written_end() marks the end of the buffered bytes
  std::size_t record_start_ = 0;  // where the open record of a formatted write begins
  RecordCopy* copy_ = nullptr;
};

}  // namespace velmora
