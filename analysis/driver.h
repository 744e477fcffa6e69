// The run driver of the analysis program: start-up, title screen, opening of
// the plot data file, the input data file and the report file (with the
// existing-file dialogue), the data-set loop and the stops. The driver alone
// holds what lives for the whole run (the files, the screen, the dialogue's
// reply). Each turn of the data-set loop reads a data set as a value
// (analysis/input.h), sorts and echoes it, analyses it with
// estimation::analyse and hands the result to the writers
// (analysis/results.h).
#pragma once

#include "analysis/console.h"
#include "analysis/options.h"

namespace velmora {

// Where the run talks to: the keyboard, the screen and the error stream as
// descriptors, and the character set of the title box.
struct Io {
  int keyboard_fd = 0;
  int screen_fd = 1;
  int error_fd = 2;
  BoxCharset box = BoxCharset::cp437;
};

// How a run ended.
struct Exit {
  // 0: the input was analysed to its end, or the user chose QUIT;
  // 1: a fatal error or a missing input file (reported on io.error_fd);
  // 2: a usage error (options, analysis/options.h);
  // 128 + signal: interrupted.
  int status = 0;
  // The signal (SIGINT, SIGTERM, SIGHUP) that interrupted the run, else 0.
  // The run has caught it; a program that wants the shell to see it raises
  // it again with its default action.
  int signal = 0;
};

// Runs the whole program with the command line argv[1..argc-1]: options
// (analysis/options.h) and the file names.
// While it runs, SIGINT, SIGTERM and SIGHUP interrupt it (unless they are
// ignored); their former actions are restored before it returns. Never
// calls exit() and never ends the process.
Exit run(int argc, const char* const* argv, const Io& io);

// The analysis of a command line whose action is `run`, as run() carries
// it out (a part of a split runs it too).
Exit run_analysis(CommandLine line, const Io& io);

}  // namespace velmora
