// Plain files of --split, --part and --merge: one written whole from start
// to end (under a temporary name, renamed once complete, where a reader
// must never see half of it), one read in blocks, a small one read whole.
// Every failure is a BatchError naming the file.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/messages.h"

namespace velmora::batch {

// A failure of a split, a part or a merge: its message is the whole line
// for standard error (without "velmora: " and the line end).
class BatchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file written from its start. With `temporary` the bytes go to
// "NAME.tmp", which commit() renames to NAME; a file not committed is
// removed again when the object goes.
class OutputFile {
 public:
  OutputFile(std::string name, bool temporary);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view bytes);
  // Writes out what is buffered and closes; renames a temporary file.
  void commit();
  const std::string& name() const { return name_; }

 private:
  void write_out();
  std::string name_;
  std::string path_;  // where the bytes go
  int fd_ = -1;
  std::string buffer_;
  bool committed_ = false;
};

// A file read in blocks from its start.
class InputFile {
 public:
  explicit InputFile(std::string name);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The next block; empty at the end of the file.
  std::string_view next();
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  int fd_ = -1;
  std::vector<char> block_;
};

// A small file whole; nothing when it does not exist.
std::optional<std::string> read_small_file(const std::string& name);

// Makes the folder unless it is one already.
void make_folder(const std::string& name);

// Removes the file if it is there.
void remove_file(const std::string& name);

}  // namespace velmora::batch
