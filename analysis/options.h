// The command line of the analysis program: GNU-style options (-h/--help,
// -V/--version, --csv FILE, --replace) anywhere among the arguments until "--", and every other
// argument a file name, kept in its order for the file openings of the run.
#pragma once

#include <string>
#include <vector>

namespace velmora {

struct CommandLine {
  enum class Action {
    run,          // analyse: `names` are the file names in command-line order
    help,         // help_text() on standard output, exit status 0
    version,      // version_text() on standard output, exit status 0
    usage_error,  // `message` and usage_text() on standard error, exit status 2
  };
  Action action = Action::run;
  std::vector<std::string> names;
  std::string table;    // --csv FILE: the results table's file name; empty without the option
  bool replace = false;  // --replace: an existing report file is replaced without the question
  unsigned jobs = 0;    // --jobs N: workers of the data-set loop; 0 without the option (every processor)
  std::string message;  // what was wrong, for a usage error: "velmora: unrecognized option '--x'"
};

// Exit status of a usage error, as for every command-line tool.
constexpr int kUsageStatus = 2;

// Reads argv[1..argc-1]. The arguments themselves are left unchanged (the
// permutation of getopt_long works on a copy of the pointers), and the parser
// starts afresh on every call, so one process may run the program many times.
CommandLine parse_command_line(int argc, const char* const* argv);

// Carries out an action other than `run`: the help or the version on
// out_fd, or the message and the usage on error_fd. Returns the exit status:
// 0, kUsageStatus, or 1 when the help or the version could not be written.
int answer(const CommandLine& line, int out_fd, int error_fd);

std::string help_text();     // usage, one line per option, exit statuses, where to read more
std::string version_text();  // "velmora 4.1.0" and a line saying what it is
std::string usage_text();    // the line after a usage error: "Try 'velmora --help' for more information."

}  // namespace velmora
