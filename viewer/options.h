// The command line of the plot viewer: GNU-style options, no file names.
#pragma once

#include <cstdio>
#include <string>

namespace zolva {

// Exit statuses of the viewer.
inline constexpr int kStatusShown = 0;     // every chart shown or exported
inline constexpr int kStatusFailed = 1;    // no display, no plot data, a data set not drawn
inline constexpr int kStatusUsage = 2;     // a usage error

struct Options {
  enum class Action { run, help, version, usage };
  Action action = Action::run;
  std::string error;       // for Action::usage: what is wrong, one line
  std::string export_dir;  // --export DIR, else ZOLVA_EXPORT; empty: the window
  unsigned formats = 0;    // gfx::kExport... bits of --format, else the default
  bool paper = false;      // --paper: probability paper with labelled scales
  std::string results;     // --results FILE: the results table of the same run; empty without
  bool overlay = false;    // --overlay: every data set on one sheet of paper
  std::string report;      // --report FILE: the PDF report of the run; empty without
  std::string page = "a4";  // --page a4|letter: the report's page
  std::string bands;       // --bands FILE: the bands file velmora --bands wrote; empty without
  std::string unit;        // --unit NAME: the paper's time axis "Time (NAME)"; else the table's unit
  // --size WxH, else kPaperWidth x kPaperHeight with --paper; 0 x 0: the
  // best mode of the mode table.
  int width = 0;
  int height = 0;
  // The page of a PDF or SVG in points: the picture at kPaperDpi with
  // --paper or a size in mm or in; 0 x 0: one point a pixel.
  double page_width = 0.0;
  double page_height = 0.0;
  // --jobs N in export mode, else default_jobs(): charts drawn and written
  // at a time.
  int jobs = 1;
};

// The page of the paper without --size: 160 x 120 mm.
inline constexpr double kPaperPageWidthMm = 160.0;
inline constexpr double kPaperPageHeightMm = 120.0;

// --jobs N: N jobs at a time (cli/jobs.h: a whole number from 1 to
// cli::kMaxJobs); without the option, default_jobs(), the processors this
// process may run on.
int default_jobs();


// Reads argv with getopt_long (its permutation: options anywhere until
// "--"); export_env is the value of ZOLVA_EXPORT or null. --help and
// --version take effect where they stand: an error after them is not
// looked at. Can be called more than once in a process.
Options parse_options(int argc, char* argv[], const char* export_env);

void print_help(std::FILE* out);
void print_version(std::FILE* out);
// The error line, then the pointer to --help.
void print_usage_error(std::FILE* out, const std::string& error);

// What the options say to do before any chart: prints the help, the
// version or the usage error and returns its exit status, or returns -1
// when the viewer is to run.
int act_on_options(const Options& options);

}  // namespace zolva
