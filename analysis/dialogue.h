// The run's questions on the keyboard: the name of a file opened with a
// blank name (the next command-line name, else a name typed at the
// file-name prompt) and the reply to the existing-file question.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/console.h"
#include "format/free_reader.h"

namespace velmora {

// A file name from the command line as the run uses it: cut to its first
// 80 characters, blanks trimmed.
std::string command_line_name(std::string_view arg);

class Dialogue {
 public:
  // `names`: the command line's file names, in order. With `asks` false
  // (--quiet) the keyboard is never read: a question is a RunUsageError.
  Dialogue(Console& console, std::vector<std::string> names, int keyboard_fd, bool asks);

  bool asks() const { return asks_; }

  // The name of a file opened with a blank name for channel `unit`: the
  // next command-line file name, else one typed at the file-name prompt.
  std::string file_name(std::int32_t unit);

  // Asks the existing-file question and returns the reply (0 quit, 1 replace,
  // 2 another name, as the prompt says); a reply that is no whole number or
  // an ended keyboard is a fatal error.
  std::int32_t existing_file_choice();

 private:
  Console& console_;
  std::vector<std::string> names_;  // the command line's file names, in order
  std::size_t cursor_ = 0;          // next of them not yet used
  format::FreeReader keyboard_;
  bool asks_;
  std::int32_t existing_file_choice_ = 0;  // last reply to the existing-file dialogue
};

}  // namespace velmora
