// The openings of the run's files: the plot data file (never through a
// symbolic link), the input data file, the results table and the report
// file (with the existing-file dialogue, or --replace). Each opened file is
// attached to the Run; a file the run reads or writes already is never
// opened a second time as another of them.
#pragma once

#include <string>
#include <string_view>

#include "analysis/dialogue.h"
#include "analysis/messages.h"
#include "analysis/run.h"

namespace velmora {

// Refuses a plot data file that is a symbolic link before anything is
// written, the title screen too; the opening refuses one planted since.
void check_plot_name(const std::string& name);

class Openings {
 public:
  Openings(Run& run, Dialogue& dialogue, ErrorStream& errors) : run_(run), dialogue_(dialogue), errors_(errors) {}

  void open_plot_file(const std::string& name);
  // Opens the input data file; false with the name and errno when it cannot
  // be opened.
  bool open_input_file(std::string& name, int& error_number);
  // Opens the results table: an existing file is replaced only when its
  // first row is written, and one this run creates is removed again if the
  // run ends before that. The command line's input name and ZOLVA.DAT were
  // compared with it before the run; an input name typed at the prompt, or
  // a file that became one of them since, is met here.
  void open_table_file(const std::string& name);
  // Opens the bands file (--bands) as the results table, after it.
  void open_bands_file(const std::string& name);
  // Opens the report file as new; an existing one only through the dialogue,
  // or with `replace` as reply 1 would. Returns false when the user chose to
  // quit. A name that cannot be opened for another reason than an existing
  // file also leads to the dialogue; the reason goes to the error stream
  // first.
  bool open_report_file(bool replace);

 private:
  // How the existing-file dialogue ended.
  enum class DialogueEnd { opened, new_name, quit };
  // The dialogue after the report could not be created new, asked again
  // while the name replied cannot be opened as an old file: a report
  // opened, a new name to create (reply 2), or QUIT (reply 0).
  DialogueEnd ask_for_report();
  bool replace_report_file(std::string name, int creation_error);
  [[noreturn]] static void refuse_without_question(const std::string& name, const std::string& reason);
  // What of this run's files `fd` is, or nullptr.
  const char* use_in_run(int fd);
  // Opens the results table or the bands file (`what` names it in a
  // message) for writing, none of the files of the run before it.
  void open_side_file(OutFile& file, const std::string& name, std::string_view what);

  Run& run_;
  Dialogue& dialogue_;
  ErrorStream& errors_;
};

}  // namespace velmora
