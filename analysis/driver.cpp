#include "analysis/driver.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "analysis/errors.h"
#include "analysis/files.h"
#include "analysis/input.h"
#include "analysis/options.h"
#include "analysis/phases.h"
#include "analysis/run.h"
#include "format/free_reader.h"

namespace velmora {

namespace {

constexpr std::string_view kNormalStop = "Stop - Program terminated.";
constexpr std::string_view kOutputFileStop = "ERROR IN OUTPUT FILE";
constexpr const char* kKeyboardName = "standard input";
constexpr std::size_t kNameLength = 80;   // a command-line name is cut to this
constexpr std::size_t kReplyLength = 79;  // longest file name typed at the prompt

std::string_view trim_blanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

class Driver {
 public:
  Driver(Run& run, std::vector<std::string> names, int keyboard_fd)
      : run_(run), names_(std::move(names)), keyboard_(keyboard_fd) {}

  int main() {
    run_.header.unit_counts = 0;
    run_.console().show_title_screen();
    open_plot_file();
    if (!open_input_file()) {
      // A record of its own: the carriage-control blank, then the message
      // with its leading blank shown, as every free-format message line.
      run_.screen_record("  FILE DOES NOT EXIST");
      return stop(kNormalStop);
    }
    if (!open_report_file()) return stop(kOutputFileStop);
    while (read_data_set(run_)) {
      sort_entries(run_);
      echo_data_set(run_);
      analyse_data_set(run_);
    }
    return stop(kNormalStop);
  }

 private:
  // The name of a file opened with a blank name: the next command-line
  // file name, else a name typed at the file-name prompt for `unit`.
  std::string blank_name(std::int32_t unit) {
    if (cursor_ < names_.size()) {
      std::string_view arg = names_[cursor_++];
      if (arg.size() > kNameLength) arg = arg.substr(0, kNameLength);
      return std::string(trim_blanks(arg));
    }
    Console& console = run_.console();
    console.end_pending_line();
    const std::string prompt =
        "File name missing or blank - please enter file name\r\nUNIT " + std::to_string(unit) + "? ";
    for (;;) {
      console.raw(prompt);
      console.flush();
      std::array<char, kReplyLength> reply{};
      const format::ReadStop stop = keyboard_.read_line(reply);
      if (stop.status == format::ReadStatus::read_error) {
        throw FatalError(ErrorNumber::read_failed, Statement::read, kKeyboardName,
                         std::strerror(stop.error_number));
      }
      if (!stop.ok()) {
        throw FatalError(ErrorNumber::keyboard_ended, Statement::read, kKeyboardName,
                         "the input ended while the file name for unit " + std::to_string(unit) +
                             " was asked for");
      }
      const std::string_view name = trim_blanks(std::string_view(reply.data(), reply.size()));
      if (!name.empty()) return std::string(name);
    }
  }

  void open_plot_file() {
    const int fd = open_for_writing(kPlotFileName, OpenStatus::either);
    if (fd < 0) throw FatalError(ErrorNumber::cannot_open, Statement::open, kPlotFileName, std::strerror(errno));
    run_.plot_file().attach(fd, kPlotFileName);
  }

  bool open_input_file() {
    std::string name = blank_name(channel::input);
    const int fd = open_for_reading(name);
    if (fd < 0) return false;
    if (same_file(fd, run_.plot_file().fd())) {
      ::close(fd);
      throw FatalError(ErrorNumber::cannot_open, Statement::open, name,
                       std::string("the input data file is the plot data file ") + kPlotFileName +
                           ", which this run rewrites");
    }
    run_.attach_input(fd, std::move(name));
    return true;
  }

  // Opens the report file as new; an existing one only through the dialogue.
  // Returns false when the user chose to quit.
  bool open_report_file() {
    for (;;) {
      std::string name = blank_name(channel::report);
      int fd = open_for_writing(name, OpenStatus::new_file);
      if (fd >= 0) {
        run_.report_file().attach(fd, std::move(name));
        return true;
      }
      for (;;) {
        const std::int32_t choice = ask_existing_file_choice();
        if (choice == 2) break;  // try again with a new name
        if (choice == 0) return false;
        name = blank_name(channel::report);
        fd = open_for_writing(name, OpenStatus::old_file);
        if (fd >= 0 && in_use(fd)) {
          // Replacing the input being read or the plot data file would lose
          // data: this opening counts as failed, and the question comes back.
          ::close(fd);
          fd = -1;
          run_.screen_record("  FILE IS IN USE BY THIS RUN");
        }
        if (fd >= 0) {
          run_.report_file().attach(fd, std::move(name));
          return true;
        }
      }
    }
  }

  bool in_use(int fd) { return same_file(fd, run_.input_fd()) || same_file(fd, run_.plot_file().fd()); }

  std::int32_t ask_existing_file_choice() {
    Console& console = run_.console();
    console.show_existing_file_prompt();
    console.begin_keyboard_read();
    std::int32_t& choice = run_.existing_file_choice;
    const format::Target target[] = {&choice};
    const format::ReadStop stop = keyboard_.read(target);
    console.end_keyboard_read();
    switch (stop.status) {
      case format::ReadStatus::ok: break;
      case format::ReadStatus::unreadable_value:
        throw FatalError(ErrorNumber::bad_value, Statement::read, kKeyboardName,
                         "the reply \"" + stop.token + "\" to the existing-file question is not a whole number");
      case format::ReadStatus::read_error:
        throw FatalError(ErrorNumber::read_failed, Statement::read, kKeyboardName,
                         std::strerror(stop.error_number));
      default:
        throw FatalError(ErrorNumber::keyboard_ended, Statement::read, kKeyboardName,
                         "the input ended before the reply to the existing-file question");
    }
    console.reset_attributes();
    return choice;
  }

  // An orderly stop: everything written reaches its file first, so a failed
  // write is reported instead of the stop message; then the message on its
  // own screen line and the files closed.
  int stop(std::string_view message) {
    run_.report_file().flush();
    run_.plot_file().flush();
    Console& console = run_.console();
    console.end_pending_line();
    console.raw(message);
    console.raw("\r\n");
    console.flush();
    run_.report_file().close();
    run_.plot_file().close();
    run_.close_input();
    return 0;
  }

  Run& run_;
  std::vector<std::string> names_;  // the command line's file names, in order
  std::size_t cursor_ = 0;          // next of them not yet used
  format::FreeReader keyboard_;
};

}  // namespace

std::string describe(const FatalError& error) {
  const char* statement = "read";
  switch (error.statement()) {
    case Statement::open: statement = "open"; break;
    case Statement::read: statement = "read"; break;
    case Statement::write: statement = "write"; break;
  }
  return "velmora: run-time error " + std::to_string(static_cast<int>(error.number())) + " in " +
         (error.statement() == Statement::open ? "an " : "a ") + statement + " statement on file \"" +
         error.file() + "\": " + error.what();
}

// A keyboard, screen or error descriptor that is closed at start-up would be
// reused by the first file this run opens, and screen text or the error
// report would then land in that file: such a descriptor is held on
// /dev/null for the run instead (the keyboard then reads as ended).
static void hold_closed_descriptors(const Io& io) {
  for (const int fd : {io.keyboard_fd, io.screen_fd, io.error_fd}) {
    if (fd < 0 || ::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int held = ::open("/dev/null", (fd == io.keyboard_fd ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

int run(int argc, const char* const* argv, const Io& io) {
  CommandLine line = parse_command_line(argc, argv);
  if (line.action != CommandLine::Action::run) return answer(line, io.screen_fd, io.error_fd);
  hold_closed_descriptors(io);
  std::unique_ptr<Run> state;
  try {
    state = std::make_unique<Run>(io.screen_fd, io.box);
    Driver driver(*state, std::move(line.names), io.keyboard_fd);
    return driver.main();
  } catch (const FatalError& error) {
    if (state) state->abandon();
    write_all(io.error_fd, describe(error) + "\n");
  } catch (const std::bad_alloc&) {
    if (state) state->abandon();
    write_all(io.error_fd, "velmora: run-time error: out of memory\n");
  }
  return 1;
}

}  // namespace velmora
