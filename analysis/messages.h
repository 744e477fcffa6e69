// The run's lines on the error stream: a file name quoted safely for a
// message, a write that an interruption breaks off, and the one-line
// messages that first end the screen's open line.
#pragma once

#include <string>
#include <string_view>

#include "analysis/console.h"

namespace velmora {

// A file name in double quotes for a message; control characters show as
// '?', so that a name cannot carry terminal control sequences.
std::string quoted(std::string_view name);

// Writes all of `bytes`; an interruption of a write that waits gives up.
// False when not every byte was written.
bool write_all(int fd, std::string_view bytes);

// The error stream of a run, which shares the terminal with the screen.
class ErrorStream {
 public:
  ErrorStream(Console& console, int fd) : console_(console), fd_(fd) {}

  // One line "velmora: <text>", after the screen has ended its line.
  void line(const std::string& text) {
    console_.end_line_for_error_stream();
    write_all(fd_, "velmora: " + text + "\n");
  }

 private:
  Console& console_;
  int fd_;
};

}  // namespace velmora
