// The command line of the analysis program: GNU-style options (-h/--help,
// -V/--version, --csv FILE, the results table's own options, --replace)
// anywhere among the arguments until "--", and every other argument a file
// name, kept in its order for the file openings of the run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/estimation/pivotal.h"
#include "reliability/level.h"

namespace velmora {

// One value of a list option: the number, and its text as written, which
// names the value's columns in the results table.
struct ListValue {
  double value = 0.0;
  std::string text;
};

// What the results table holds beyond its fixed columns.
struct TableOptions {
  // --confidence C: the two-sided level of the table's own bounds.
  reliability::Level level;
  // --b-lives LIST: percents 0 < P < 100, in the order given.
  std::vector<ListValue> b_lives = {{1.0, "1"}, {10.0, "10"}};
  // --mission LIST: times > 0 in the input's unit, the offset included.
  std::vector<ListValue> missions;
  // --weibayes-shape BETA: the assumed shape of the Weibayes columns; none without the option.
  std::optional<double> weibayes_shape;
  // --compare: the two- and three-parameter Weibull, log-normal and
  // exponential fits of every fitted data set, ranked by AICc.
  bool compare = false;
  // --unit NAME: the unit of the input's times, for the table's unit column.
  std::string unit;
  // The table's input_file when it is not the name of the file read: the
  // whole input's name for a part of a split. No option sets it.
  std::string input_file;
  // --pivotal: Monte Carlo pivotal bounds and the median-unbiased shape.
  bool pivotal = false;
  // --pivotal-samples N: replicates of each design's simulation; without
  // the option, estimation::kPivotalSamples.
  std::optional<int> pivotal_samples;
  // --bands FILE: the fits' quantiles with their Fisher and likelihood-ratio
  // bounds at every percent of kBandPercents, for the bands file.
  bool bands = false;
};

// The percents of the bands file: those of standard Weibull paper from 0.1
// to 99.9.
inline constexpr double kBandPercents[] = {0.1, 0.2, 0.5, 1, 2, 3, 5, 10, 20, 30, 40,
                                           50, 60, 63.2, 70, 80, 90, 95, 99, 99.9};

struct CommandLine {
  enum class Action {
    run,          // analyse: `names` are the file names in command-line order
    help,         // help_text() on standard output, exit status 0
    version,      // version_text() on standard output, exit status 0
    usage_error,  // `message` and usage_text() on standard error, exit status 2
    write_csv,    // --write-csv: the data sets of names[0] to the CSV file `write_csv`, nothing else
    split,        // --split N: names[1] cut into `parts` parts in the folder names[0]
    part,         // --part K: part `parts` of the split in names[0] analysed
    merge,        // --merge: the parts of the split in names[0] made into one run's files in names[1]
  };
  Action action = Action::run;
  std::vector<std::string> names;
  std::string table;    // --csv FILE: the results table's file name; empty without the option
  TableOptions table_options;  // what the table holds; only with --csv
  bool replace = false;  // --replace: an existing report file is replaced without the question
  bool quiet = false;    // --quiet: nothing on standard output and no question at the keyboard
  unsigned jobs = 0;    // --jobs N: workers of the data-set loop; 0 without the option (every processor)
  std::string write_csv;  // --write-csv FILE: the CSV file to write
  std::string bands;      // --bands FILE: the bands file's name; empty without the option
  unsigned parts = 0;     // --split N: N; --part K: K
  std::string plot_file;  // the plot data file; empty: ZOLVA.DAT in the working directory (set for a part)
  // The table options as written ("--confidence=0.95", "--compare"), in
  // their order: a split hands them to every part.
  std::vector<std::string> table_arguments;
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
std::string version_text();  // "velmora 4.2.0" and a line saying what it is
std::string usage_text();    // the line after a usage error: "Try 'velmora --help' for more information."

}  // namespace velmora
