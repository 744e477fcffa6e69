#include "analysis/driver.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "analysis/batch/files.h"
#include "analysis/batch/merge.h"
#include "analysis/batch/part.h"
#include "analysis/batch/split.h"
#include "analysis/data_set_loop.h"
#include "analysis/dialogue.h"
#include "analysis/csv_writer.h"
#include "analysis/errors.h"
#include "analysis/estimation/pivotal.h"
#include "analysis/files.h"
#include "analysis/messages.h"
#include "analysis/openings.h"
#include "analysis/options.h"
#include "analysis/run.h"
#include "analysis/signals.h"
#include "cli/jobs.h"

namespace velmora {

namespace {

constexpr std::string_view kNormalStop = "Stop - Program terminated.";
constexpr std::string_view kOutputFileStop = "ERROR IN OUTPUT FILE";

// The course of a run: the title screen, the files opened in their order,
// the data-set loop and the stop. What lives for the whole run is held in
// pieces of its own: the files and the screen in the Run, the questions in
// the Dialogue, the openings and the loop.
class Driver {
 public:
  Driver(Run& run, CommandLine line, unsigned jobs, const Io& io)
      : run_(run),
        dialogue_(run.console(), std::move(line.names), io.keyboard_fd, /*asks=*/!line.quiet),
        errors_(run.console(), io.error_fd),
        openings_(run, dialogue_, errors_),
        plot_name_(line.plot_file.empty() ? kPlotFileName : std::move(line.plot_file)),
        table_name_(std::move(line.table)),
        bands_name_(std::move(line.bands)),
        table_options_(std::move(line.table_options)),
        replace_(line.replace),
        jobs_(jobs) {}

  int main() {
    run_.console().show_title_screen();
    openings_.open_plot_file(plot_name_);
    int input_error = 0;
    std::string input_name;
    if (!openings_.open_input_file(input_name, input_error)) {
      // A record of its own: the carriage-control blank, then the message
      // with its leading blank shown, as every free-format message line.
      run_.screen_record("  FILE DOES NOT EXIST");
      stop(kNormalStop, /*remove_empty_files=*/true);
      errors_.line("cannot open input file " + quoted(input_name) + ": " + std::strerror(input_error));
      return 1;
    }
    if (!table_name_.empty()) openings_.open_table_file(table_name_);
    if (!bands_name_.empty()) openings_.open_bands_file(bands_name_);
    // QUIT: nothing is written, and a plot data file this run made goes.
    if (!openings_.open_report_file(replace_)) return stop(kOutputFileStop, /*remove_empty_files=*/true);
    DataSetLoop(run_, table_options_, jobs_).run();
    return stop(kNormalStop);
  }

 private:
  // An orderly stop: everything written reaches its file first, so a failed
  // write is reported instead of the stop message; then the message on its
  // own screen line and the files closed. With `remove_empty_files` a file
  // that this run created and left empty is removed.
  int stop(std::string_view message, bool remove_empty_files = false) {
    interruption::check();
    run_.report_file().flush();
    run_.plot_file().flush();
    run_.table_file().flush();
    run_.bands_file().flush();
    Console& console = run_.console();
    console.stop_line(message);
    console.flush();
    run_.report_file().close(remove_empty_files);
    run_.plot_file().close(remove_empty_files);
    // A table without rows is no table: one this run created goes again.
    run_.table_file().close(/*remove_if_empty=*/true);
    run_.bands_file().close(/*remove_if_empty=*/true);
    run_.close_input();
    return 0;
  }

  Run& run_;
  Dialogue dialogue_;
  ErrorStream errors_;
  Openings openings_;
  std::string plot_name_;       // the plot data file: ZOLVA.DAT in the working directory, but for a part
  std::string table_name_;      // the results table's name; empty without --csv
  std::string bands_name_;      // the bands file's name; empty without --bands
  TableOptions table_options_;  // the table's columns
  bool replace_;                // --replace: an existing report is replaced without the question
  unsigned jobs_;               // workers of the data-set loop; 1 for the plain loop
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

namespace {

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

Exit run_analysis(CommandLine line, const Io& io) {
  hold_closed_descriptors(io.keyboard_fd, io.screen_fd, io.error_fd);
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
  auto fatal = [&](const std::string& report, int status = 1) {
    if (interruption::pending()) return interrupted(interruption::signal_number);
    if (state) state->roll_back();
    write_all(io.error_fd, report + "\n");
    return Exit{status, 0};
  };
  try {
    check_plot_name(line.plot_file.empty() ? kPlotFileName : line.plot_file);
    state = std::make_unique<Run>(line.quiet ? -1 : io.screen_fd, io.box);
    const unsigned jobs = line.jobs > 0 ? line.jobs : static_cast<unsigned>(cli::available_processors());
    Driver driver(*state, std::move(line), jobs, io);
    return Exit{driver.main(), 0};
  } catch (const interruption::Interrupted& signal) {
    return interrupted(signal.signal_number);
  } catch (const FatalError& error) {
    return fatal(describe(error));
  } catch (const RefusedFile& refusal) {
    return fatal(refusal.what());
  } catch (const RunUsageError& error) {
    std::string usage = usage_text();
    if (!usage.empty() && usage.back() == '\n') usage.pop_back();  // fatal() ends the report's line
    return fatal(std::string("velmora: ") + error.what() + "\n" + usage, kUsageStatus);
  } catch (const std::bad_alloc&) {
    return fatal("velmora: run-time error: out of memory");
  } catch (const estimation::PivotalStopped&) {
    return interrupted(interruption::signal_number);
  } catch (const std::system_error& error) {
    // A thread of the data-set loop that could not be started, and
    // whatever else the system refuses outside a file: the run ends as
    // after any fatal error, never by an uncaught exception.
    return fatal(std::string("velmora: run-time error: ") + error.what());
  }
}

namespace {

// --split, --part and --merge: a failure is one line on standard error and
// exit status 1, a signal ends them as it ends a run.
Exit run_batch(const CommandLine& line, const Io& io) {
  hold_closed_descriptors(io.keyboard_fd, io.screen_fd, io.error_fd);
  const InterruptionHandlers handlers;
  auto fatal = [&](const std::string& report) {
    if (interruption::pending()) {
      write_when_ready(io.error_fd, "velmora: interrupted\n");
      return Exit{128 + interruption::signal_number, interruption::signal_number};
    }
    write_all(io.error_fd, report + "\n");
    return Exit{1, 0};
  };
  try {
    switch (line.action) {
      case CommandLine::Action::part: return batch::run_part(line, io);
      case CommandLine::Action::merge: batch::merge_parts(line.names[0], line.names[1]); return Exit{0, 0};
      default: {
        const batch::SplitRequest request{line.parts, line.names[0], line.names[1], line.table_arguments};
        const std::size_t parts = batch::write_split(request, batch::plan_split(request));
        if (!line.quiet) write_all(io.screen_fd, std::to_string(parts) + "\n");
        return Exit{0, 0};
      }
    }
  } catch (const interruption::Interrupted& signal) {
    if (signal.signal_number != SIGPIPE) write_when_ready(io.error_fd, "velmora: interrupted\n");
    return Exit{128 + signal.signal_number, signal.signal_number};
  } catch (const batch::BatchError& error) {
    return fatal(std::string("velmora: ") + error.what());
  } catch (const FatalError& error) {
    return fatal(describe(error));
  } catch (const std::bad_alloc&) {
    return fatal("velmora: run-time error: out of memory");
  }
}

}  // namespace

Exit run(int argc, const char* const* argv, const Io& io) {
  CommandLine line = parse_command_line(argc, argv);
  switch (line.action) {
    case CommandLine::Action::run:
      if (std::string clash = table_clash(line); !clash.empty()) {
        line.action = CommandLine::Action::usage_error;
        line.message = std::move(clash);
        break;
      }
      return run_analysis(std::move(line), io);
    case CommandLine::Action::write_csv:
      return Exit{write_csv_file(line.names.front(), line.write_csv, io.error_fd), 0};
    case CommandLine::Action::split:
    case CommandLine::Action::part:
    case CommandLine::Action::merge: return run_batch(line, io);
    default: break;
  }
  return Exit{answer(line, io.screen_fd, io.error_fd), 0};
}

}  // namespace velmora
