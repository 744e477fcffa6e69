// Files of the analysis program: opening by status (new, old, either) without
// ever shortening a file at open time, and a buffered output file whose first
// write cuts the file at its beginning, so that a written file holds exactly
// what this run wrote and an unwritten one keeps its former contents.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

  void flush();
  // Flushes and closes; a failure of either is fatal.
  void close();
  // Best-effort flush and close after a fatal error: reports nothing.
  void abandon();

 private:
  void fail_write(int error_number);

  static constexpr std::size_t kBufferSize = 64 * 1024;
  int fd_ = -1;
  bool written_ = false;
  std::string name_;
  std::string buffer_;  // reserved once at attach(); never grows past kBufferSize
};

}  // namespace velmora
