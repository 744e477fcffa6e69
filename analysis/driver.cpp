#include "analysis/driver.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "analysis/errors.h"
#include "analysis/files.h"
#include "analysis/input.h"
#include "analysis/options.h"
#include "analysis/parallel.h"
#include "cli/jobs.h"
#include "analysis/results.h"
#include "analysis/results_table.h"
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

// A file name from the command line as the run uses it: cut to its first
// 80 characters, blanks trimmed.
std::string command_line_name(std::string_view arg) {
  if (arg.size() > kNameLength) arg = arg.substr(0, kNameLength);
  return std::string(trim_blanks(arg));
}

// Writes a message line; an interruption of a write that waits gives up.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR && !interruption::pending()) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A file name in double quotes for a message; control characters show as
// '?', so that a name cannot carry terminal control sequences.
std::string quoted(std::string_view name) {
  std::string q = "\"";
  for (const char c : name) q += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  return q + "\"";
}

class Driver {
 public:
  Driver(Run& run, std::vector<std::string> names, std::string table, TableOptions table_options, bool replace,
         unsigned jobs, const Io& io)
      : run_(run),
        names_(std::move(names)),
        table_name_(std::move(table)),
        table_options_(std::move(table_options)),
        fit_request_(fit_request(table_options_)),
        replace_(replace),
        jobs_(jobs),
        error_fd_(io.error_fd),
        keyboard_(io.keyboard_fd, interruption::pending) {}

  int main() {
    run_.console().show_title_screen();
    open_plot_file();
    int input_error = 0;
    std::string input_name;
    if (!open_input_file(input_name, input_error)) {
      // A record of its own: the carriage-control blank, then the message
      // with its leading blank shown, as every free-format message line.
      run_.screen_record("  FILE DOES NOT EXIST");
      stop(kNormalStop, /*remove_empty_files=*/true);
      error_line("cannot open input file " + quoted(input_name) + ": " + std::strerror(input_error));
      return 1;
    }
    if (!table_name_.empty()) open_table_file();
    // QUIT: nothing is written, and a plot data file this run made goes.
    if (!open_report_file()) return stop(kOutputFileStop, /*remove_empty_files=*/true);
    if (jobs_ > 1) {
      analyse_in_parallel();
    } else {
      for (;;) {
        interruption::check();
        std::optional<InputDataSet> set = read_data_set(run_.input(), run_.input_name(), run_.input_header());
        if (!set) break;
        const estimation::DataSetAnalysis analysis = analyse_and_write(run_, *set, table_request());
        write_table_row(*set, analysis);
        run_.data_set_done();
      }
    }
    return stop(kNormalStop);
  }

 private:
  // One data set's part of the run after it was read: sorted, echoed,
  // analysed (with the censored fit of the table when `request` is given)
  // and its results written to `out`.
  static estimation::DataSetAnalysis analyse_and_write(Output& out, InputDataSet& set,
                                                       const estimation::FitRequest* request) {
    sort_entries(set.data);
    echo_data_set(out, set);
    estimation::DataSetAnalysis analysis = estimation::analyse(set.data, request);
    write_results(out, set, analysis.outcome);
    return analysis;
  }

  // The censored fit only for a table: a run without one computes what the report shows.
  const estimation::FitRequest* table_request() const {
    return run_.table_file().is_open() ? &fit_request_ : nullptr;
  }

  // The same loop with the reading, the analysis and the formatting on
  // threads of their own (see DataSetPipeline): the data sets are written
  // here, in input order. A fatal error while reading data set k comes
  // after data sets 1 to k-1 are written, as in the plain loop.
  void analyse_in_parallel() {
    const estimation::FitRequest* request = table_request();
    DataSetPipeline pipeline(
        jobs_, [this](InputDataSet& set) { return read_data_set(run_.input(), run_.input_name(), set, run_.input_header()); },
        [this, request](InputDataSet& set, std::size_t number, RecordedOutput& out) {
          const estimation::DataSetAnalysis analysis = analyse_and_write(out, set, request);
          if (request != nullptr) out.table_row = table_row(number, set, analysis, table_options_);
        },
        [this](const RecordedOutput& out) {
          interruption::check();
          if (!out.table_row.empty() && ++table_rows_ == 1) run_.table_file().write(table_header(table_options_));
          out.replay(run_);
          run_.data_set_done();
        });
    pipeline.run();
  }

  // The name of a file opened with a blank name: the next command-line
  // file name, else a name typed at the file-name prompt for `unit`.
  std::string blank_name(std::int32_t unit) {
    if (cursor_ < names_.size()) return command_line_name(names_[cursor_++]);
    Console& console = run_.console();
    console.end_pending_line();
    const std::string prompt =
        "File name missing or blank - please enter file name\r\nUNIT " + std::to_string(unit) + "? ";
    for (;;) {
      console.raw(prompt);
      console.flush();
      interruption::check();
      std::array<char, kReplyLength> reply{};
      const format::ReadStop stop = keyboard_.read_line(reply);
      interruption::check();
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
    bool created = false;
    const int fd = open_for_writing(kPlotFileName, OpenStatus::either, &created, /*follow_links=*/false);
    if (fd < 0 && errno == ELOOP) refuse_plot_link();
    if (fd < 0) throw FatalError(ErrorNumber::cannot_open, Statement::open, kPlotFileName, std::strerror(errno));
    run_.plot_file().attach(fd, kPlotFileName, created);
  }

  // The plot data file has a fixed name in the working directory: a link
  // planted there would have the run overwrite or create whatever it
  // points to.
  [[noreturn]] static void refuse_plot_link() {
    throw RefusedFile(std::string("velmora: plot data file ") + quoted(kPlotFileName) +
                      " is a symbolic link; remove it or run elsewhere");
  }

 public:
  // Refuses a plot data file that is a symbolic link before anything is
  // written, the title screen too; the opening refuses one planted since.
  static void check_plot_name() {
    struct stat st {};
    if (::lstat(kPlotFileName, &st) == 0 && S_ISLNK(st.st_mode)) refuse_plot_link();
  }

 private:
  // Opens the input data file; false with the name and errno when it cannot
  // be opened.
  bool open_input_file(std::string& name, int& error_number) {
    name = blank_name(channel::input);
    const int fd = open_for_reading(name);
    if (fd < 0) {
      error_number = errno;
      interruption::check();
      return false;
    }
    if (same_file(fd, run_.plot_file().fd())) {
      ::close(fd);
      throw FatalError(ErrorNumber::cannot_open, Statement::open, name,
                       std::string("the input data file is the plot data file ") + kPlotFileName +
                           ", which this run rewrites");
    }
    run_.attach_input(fd, name);
    return true;
  }

  // Opens the results table: an existing file is replaced only when its
  // first row is written, and one this run creates is removed again if the
  // run ends before that. The command line's input name and ZOLVA.DAT were
  // compared with it before the run; an input name typed at the prompt, or
  // a file that became one of them since, is met here.
  void open_table_file() {
    bool created = false;
    const int fd = open_for_writing(table_name_, OpenStatus::either, &created);
    if (fd < 0) throw FatalError(ErrorNumber::cannot_open, Statement::open, table_name_, std::strerror(errno));
    const char* clash = same_file(fd, run_.input_fd())         ? "the results table is the input data file"
                        : same_file(fd, run_.plot_file().fd()) ? "the results table is the plot data file"
                                                               : nullptr;
    if (clash != nullptr) {
      ::close(fd);
      throw FatalError(ErrorNumber::cannot_open, Statement::open, table_name_, clash);
    }
    run_.table_file().attach(fd, table_name_, created);
  }

  // The header row goes out with the first data set's row.
  void write_table_row(const InputDataSet& set, const estimation::DataSetAnalysis& analysis) {
    OutFile& table = run_.table_file();
    if (!table.is_open()) return;
    interruption::check();
    if (++table_rows_ == 1) table.write(table_header(table_options_));
    table.write(table_row(table_rows_, set, analysis, table_options_));
  }

  // Opens the report file as new; an existing one only through the dialogue.
  // Returns false when the user chose to quit. A name that cannot be opened
  // for another reason than an existing file also leads to the dialogue; the
  // reason goes to the error stream first.
  bool open_report_file() {
    for (;;) {
      std::string name = blank_name(channel::report);
      int fd = open_for_writing(name, OpenStatus::new_file);
      if (fd >= 0) {
        run_.report_file().attach(fd, std::move(name), /*created=*/true);
        return true;
      }
      const int error_number = errno;
      interruption::check();
      if (replace_) return replace_report_file(std::move(name), error_number);
      const std::string reason = creation_failure(name, error_number);
      if (!reason.empty()) error_line("cannot create report file " + quoted(name) + ": " + reason);
      for (;;) {
        const std::int32_t choice = ask_existing_file_choice();
        if (choice == 2) break;  // try again with a new name
        if (choice == 0) return false;
        name = blank_name(channel::report);
        fd = open_for_writing(name, OpenStatus::old_file);
        if (fd < 0) {
          const int reopen_error = errno;
          interruption::check();
          error_line("cannot open report file " + quoted(name) + ": " + std::strerror(reopen_error));
        }
        if (fd >= 0 && in_use(fd)) {
          // Replacing the input being read or the plot data file would lose
          // data: this opening counts as failed, and the question comes back.
          ::close(fd);
          fd = -1;
          run_.screen_record("  FILE IS IN USE BY THIS RUN");
        }
        if (fd >= 0) {
          run_.report_file().attach(fd, std::move(name), /*created=*/false);
          return true;
        }
      }
    }
  }

  // --replace: the report name that could not be created new is opened as
  // reply 1 with the same name would open it (replaced from the first report
  // line on). A name that cannot be opened so, or a file this run reads or
  // writes already, ends the run: there is no question to come back to.
  bool replace_report_file(std::string name, int creation_error) {
    const int fd = open_for_writing(name, OpenStatus::old_file);
    if (fd < 0) {
      const int reopen_error = errno;
      interruption::check();
      std::string reason = creation_failure(name, creation_error);
      if (reason.empty()) reason = std::strerror(reopen_error);
      throw FatalError(ErrorNumber::cannot_open, Statement::open, name, reason);
    }
    if (const char* use = use_in_run(fd); use != nullptr) {
      ::close(fd);
      throw FatalError(ErrorNumber::cannot_open, Statement::open, name,
                       std::string("the file is in use by this run as ") + use);
    }
    run_.report_file().attach(fd, std::move(name), /*created=*/false);
    return true;
  }

  // What of this run's files `fd` is, or nullptr.
  const char* use_in_run(int fd) {
    if (same_file(fd, run_.input_fd())) return "the input data file";
    if (same_file(fd, run_.plot_file().fd())) return "the plot data file";
    if (same_file(fd, run_.table_file().fd())) return "the results table";
    return nullptr;
  }
  bool in_use(int fd) { return use_in_run(fd) != nullptr; }

  std::int32_t ask_existing_file_choice() {
    Console& console = run_.console();
    console.show_existing_file_prompt();
    console.begin_keyboard_read();
    interruption::check();
    std::int32_t& choice = existing_file_choice_;
    const format::Target target[] = {&choice};
    const format::ReadStop stop = keyboard_.read(target);
    interruption::check();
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
  // own screen line and the files closed. With `remove_empty_files` a file
  // that this run created and left empty is removed.
  int stop(std::string_view message, bool remove_empty_files = false) {
    interruption::check();
    run_.report_file().flush();
    run_.plot_file().flush();
    run_.table_file().flush();
    Console& console = run_.console();
    console.stop_line(message);
    console.flush();
    run_.report_file().close(remove_empty_files);
    run_.plot_file().close(remove_empty_files);
    // A table without rows is no table: one this run created goes again.
    run_.table_file().close(/*remove_if_empty=*/true);
    run_.close_input();
    return 0;
  }

  // One line on the error stream, after the screen has ended its line.
  void error_line(const std::string& text) {
    run_.console().end_line_for_error_stream();
    write_all(error_fd_, "velmora: " + text + "\n");
  }

  Run& run_;
  std::vector<std::string> names_;  // the command line's file names, in order
  std::size_t cursor_ = 0;          // next of them not yet used
  std::string table_name_;          // the results table's name; empty without --csv
  TableOptions table_options_;      // the table's columns
  estimation::FitRequest fit_request_;  // what the analysis computes for the table
  bool replace_;                    // --replace: an existing report is replaced without the question
  unsigned jobs_;                   // workers of the data-set loop; 1 for the plain loop
  std::size_t table_rows_ = 0;      // data-set rows given to the table
  int error_fd_;
  format::FreeReader keyboard_;
  std::int32_t existing_file_choice_ = 0;  // last reply to the existing-file dialogue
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
         (error.statement() == Statement::open ? "an " : "a ") + statement + " statement on file " +
         quoted(error.file()) + ": " + error.what();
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

namespace {

// The signal handler of the run: it records the signal and nothing else
// (async-signal-safe); the run looks at the record where it waits or loops.
void record_interruption(int signal_number) {
  if (interruption::signal_number == 0) interruption::signal_number = signal_number;
}

// Catches SIGINT, SIGTERM, SIGHUP and SIGPIPE for the time of a run,
// without SA_RESTART, so that a blocked keyboard read or write returns with
// EINTR (and a write to a closed pipe with EPIPE);
// a signal that is ignored stays ignored (a background job). The former
// actions come back at the end, and the record of a signal is cleared:
// outside a run it means nothing.
class InterruptionHandlers {
 public:
  InterruptionHandlers() {
    interruption::signal_number = 0;
    struct sigaction action {};
    action.sa_handler = record_interruption;
    sigemptyset(&action.sa_mask);
    for (const int s : kSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = 0;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      struct sigaction old {};
      if (::sigaction(kSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      if (::sigaction(kSignals[i], &action, &former_[i]) == 0) installed_[i] = true;
    }
  }
  ~InterruptionHandlers() {
    for (std::size_t i = 0; i < kSignals.size(); ++i)
      if (installed_[i]) ::sigaction(kSignals[i], &former_[i], nullptr);
    interruption::signal_number = 0;
  }
  InterruptionHandlers(const InterruptionHandlers&) = delete;
  InterruptionHandlers& operator=(const InterruptionHandlers&) = delete;

 private:
  static constexpr std::array<int, 4> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  std::array<struct sigaction, 4> former_{};
  std::array<bool, 4> installed_{};
};

// The results table may be neither the input file nor the plot data file,
// which the run reads and rewrites, nor the report named beside it: a usage
// error, found before anything is opened. Returns the message, or nothing.
std::string table_clash(const CommandLine& line) {
  if (line.table.empty()) return {};
  std::string message = "velmora: the results table ";
  message.append(quoted(line.table));
  if (same_named_file(line.table, kPlotFileName)) {
    message.append(" is the plot data file ");
    message.append(kPlotFileName);
    return message;
  }
  if (!line.names.empty()) {
    const std::string input = command_line_name(line.names.front());
    struct stat st {};
    if (!input.empty() && ::stat(input.c_str(), &st) == 0 && same_named_file(line.table, input)) {
      message.append(" is the input file ");
      message.append(quoted(input));
      return message;
    }
  }
  // The report named on the command line would otherwise meet the table,
  // made a moment before, as an old file of its own.
  if (line.names.size() >= 2) {
    const std::string report = command_line_name(line.names[1]);
    if (!report.empty() && same_named_file(line.table, report)) {
      message.append(" is the report file ");
      message.append(quoted(report));
      return message;
    }
  }
  return {};
}

}  // namespace

Exit run(int argc, const char* const* argv, const Io& io) {
  CommandLine line = parse_command_line(argc, argv);
  if (line.action == CommandLine::Action::run) {
    if (std::string clash = table_clash(line); !clash.empty()) {
      line.action = CommandLine::Action::usage_error;
      line.message = std::move(clash);
    }
  }
  if (line.action != CommandLine::Action::run) return Exit{answer(line, io.screen_fd, io.error_fd), 0};
  hold_closed_descriptors(io);
  const InterruptionHandlers handlers;
  std::unique_ptr<Run> state;
  // A failure while a signal is pending is most likely its effect (a read
  // or write broken off): it is reported as the interruption.
  // A closed pipe ends the run without a message, like the signal's
  // default action; the message of the others must not wait for a reader.
  auto interrupted = [&](int signal_number) {
    if (state) state->roll_back();
    if (signal_number != SIGPIPE) write_when_ready(io.error_fd, "velmora: interrupted\n");
    return Exit{128 + signal_number, signal_number};
  };
  // The same roll-back after a fatal error: the files end with the same
  // whole data sets as after an interruption.
  auto fatal = [&](const std::string& report) {
    if (interruption::pending()) return interrupted(interruption::signal_number);
    if (state) state->roll_back();
    write_all(io.error_fd, report + "\n");
    return Exit{1, 0};
  };
  try {
    Driver::check_plot_name();
    state = std::make_unique<Run>(io.screen_fd, io.box);
    const unsigned jobs = line.jobs > 0 ? line.jobs : static_cast<unsigned>(cli::available_processors());
    Driver driver(*state, std::move(line.names), std::move(line.table), std::move(line.table_options), line.replace,
                  jobs, io);
    return Exit{driver.main(), 0};
  } catch (const interruption::Interrupted& signal) {
    return interrupted(signal.signal_number);
  } catch (const FatalError& error) {
    return fatal(describe(error));
  } catch (const RefusedFile& refusal) {
    return fatal(refusal.what());
  } catch (const std::bad_alloc&) {
    return fatal("velmora: run-time error: out of memory");
  } catch (const std::system_error& error) {
    // A thread of the data-set loop that could not be started, and
    // whatever else the system refuses outside a file: the run ends as
    // after any fatal error, never by an uncaught exception.
    return fatal(std::string("velmora: run-time error: ") + error.what());
  }
}

}  // namespace velmora
