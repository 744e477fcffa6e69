// The run driver of the analysis program: start-up, title screen, opening of
// the plot data file, the input data file and the report file (with the
// existing-file dialogue), the data-set loop and the stops.
#pragma once

#include "analysis/console.h"

namespace velmora {

// Where the run talks to: the keyboard, the screen and the error stream as
// descriptors, and the character set of the title box.
struct Io {
  int keyboard_fd = 0;
  int screen_fd = 1;
  int error_fd = 2;
  BoxCharset box = BoxCharset::cp437;
};

// Runs the whole program with the command line argv[1..argc-1]: options
// (analysis/options.h) and the file names. Returns the exit status: 0 for the
// orderly stops, 1 after a fatal error (reported on io.error_fd), 2 for a
// usage error. Never calls exit().
int run(int argc, const char* const* argv, const Io& io);

}  // namespace velmora
