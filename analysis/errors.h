// Fatal run-time errors and interruptions of the analysis program. Both
// unwind by exception to run(): a fatal error is reported on the standard
// error stream and ends the run with exit status 1; an interruption by a
// signal ends it with that signal.
#pragma once

#include <atomic>
#include <csignal>
#include <stdexcept>
#include <string>

namespace velmora {

// The kind of statement that failed, as the error report names it.
enum class Statement : unsigned char { open, read, write };

// Error numbers of the report: one per cause, stable across versions so a
// user can look them up.
enum class ErrorNumber : int {
  cannot_open = 1001,          // a file that must be opened could not be
  end_of_file = 2001,          // the input ended inside a read that needed more
  bad_value = 2002,            // a token that is not a number of the wanted kind
  read_failed = 2003,          // the operating system refused a read
  too_many_entries = 2004,     // a data set larger than the arrays hold
  keyboard_ended = 2005,       // standard input ended while a reply was needed
  write_failed = 3001,         // the operating system refused a write or close
};

class FatalError : public std::runtime_error {
 public:
  FatalError(ErrorNumber number, Statement statement, std::string file, const std::string& detail)
      : std::runtime_error(detail), number_(number), statement_(statement), file_(std::move(file)) {}

  ErrorNumber number() const { return number_; }
  Statement statement() const { return statement_; }
  const std::string& file() const { return file_; }

 private:
  ErrorNumber number_;
  Statement statement_;
  std::string file_;
};

// A usage error met only once the run has begun (--quiet, which asks no
// question, and a file name the dialogue would have to ask for): its message
// and the usage line on standard error, exit status 2, and whatever the run
// created removed again.
class RunUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A fatal error whose one-line report is its message alone (a file the run
// refuses to write through), with exit status 1.
class RefusedFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An interruption by SIGINT, SIGTERM, SIGHUP or SIGPIPE. The signal handler
// of the run only records the signal; the places where the run waits or
// loops long (keyboard and file reads, writes, every output operation of
// Run, the data-set loop) look at the record and throw Interrupted.
namespace interruption {

// The signal that interrupted the run, 0 while none has come. Written by the
// signal handler and by run(), which clears it at its start and its end;
// read by every thread of the run that waits or writes. A lock-free atomic
// is safe to write from a signal handler.
inline std::atomic<int> signal_number{0};
static_assert(std::atomic<int>::is_always_lock_free);

inline bool pending() { return signal_number != 0; }

struct Interrupted {
  int signal_number;
};

inline void check() {
  if (const int n = signal_number; n != 0) throw Interrupted{n};
}

// A write met a closed pipe (EPIPE): the run ends as if SIGPIPE had
// interrupted it, unless another signal came first.
[[noreturn]] inline void raise_pipe() {
  if (signal_number == 0) signal_number = SIGPIPE;
  throw Interrupted{signal_number};
}

}  // namespace interruption

// The one-line report written to standard error, without the line end:
//   velmora: run-time error 2002 in a read statement on file "data.dat": line 7, column 3: ...
std::string describe(const FatalError& error);

}  // namespace velmora
