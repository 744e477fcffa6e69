#include "analysis/openings.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "analysis/errors.h"
#include "analysis/files.h"

namespace velmora {

namespace {

// The plot data file has a fixed name in the working directory: a link
// planted there would have the run overwrite or create whatever it
// points to.
[[noreturn]] void refuse_plot_link(const std::string& name) {
  throw RefusedFile(std::string("velmora: plot data file ") + quoted(name) +
                    " is a symbolic link; remove it or run elsewhere");
}

}  // namespace

void check_plot_name(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) refuse_plot_link(name);
}

void Openings::open_plot_file(const std::string& name) {
  bool created = false;
  const int fd = open_for_writing(name, OpenStatus::either, &created, /*follow_links=*/false);
  if (fd < 0 && errno == ELOOP) refuse_plot_link(name);
  if (fd < 0) throw FatalError(ErrorNumber::cannot_open, Statement::open, name, std::strerror(errno));
  run_.plot_file().attach(fd, name, created);
}

bool Openings::open_input_file(std::string& name, int& error_number) {
  name = dialogue_.file_name(channel::input);
  const int fd = open_for_reading(name);
  if (fd < 0) {
    error_number = errno;
    interruption::check();
    return false;
  }
  if (same_file(fd, run_.plot_file().fd())) {
    ::close(fd);
    throw FatalError(ErrorNumber::cannot_open, Statement::open, name,
                     "the input data file is the plot data file " + run_.plot_file().name() +
                         ", which this run rewrites");
  }
  run_.attach_input(fd, name);
  return true;
}

void Openings::open_side_file(OutFile& file, const std::string& name, std::string_view what) {
  bool created = false;
  const int fd = open_for_writing(name, OpenStatus::either, &created);
  if (fd < 0) throw FatalError(ErrorNumber::cannot_open, Statement::open, name, open_failure(name, errno));
  // The files already open that it must not be: the input, the plot data
  // file, and for the bands file the results table.
  const char* clash = same_file(fd, run_.input_fd())                             ? "the input data file"
                      : same_file(fd, run_.plot_file().fd())                     ? "the plot data file"
                      : &file != &run_.table_file() && same_file(fd, run_.table_file().fd()) ? "the results table"
                                                                                 : nullptr;
  if (clash != nullptr) {
    ::close(fd);
    throw FatalError(ErrorNumber::cannot_open, Statement::open, name, std::string(what) + " is " + clash);
  }
  file.attach(fd, name, created);
}

void Openings::open_table_file(const std::string& name) { open_side_file(run_.table_file(), name, "the results table"); }

void Openings::open_bands_file(const std::string& name) { open_side_file(run_.bands_file(), name, "the bands file"); }

bool Openings::open_report_file(bool replace) {
  for (;;) {
    std::string name = dialogue_.file_name(channel::report);
    const int fd = open_for_writing(name, OpenStatus::new_file);
    if (fd >= 0) {
      run_.report_file().attach(fd, std::move(name), /*created=*/true);
      return true;
    }
    const int error_number = errno;
    interruption::check();
    if (replace) return replace_report_file(std::move(name), error_number);
    const std::string reason = creation_failure(name, error_number);
    if (!dialogue_.asks()) refuse_without_question(name, reason);
    if (!reason.empty()) errors_.line("cannot create report file " + quoted(name) + ": " + reason);
    const DialogueEnd end = ask_for_report();
    if (end != DialogueEnd::new_name) return end == DialogueEnd::opened;
  }
}

Openings::DialogueEnd Openings::ask_for_report() {
  for (;;) {
    const std::int32_t choice = dialogue_.existing_file_choice();
    if (choice == 2) return DialogueEnd::new_name;  // try again with a new name
    if (choice == 0) return DialogueEnd::quit;
    std::string name = dialogue_.file_name(channel::report);
    int fd = open_for_writing(name, OpenStatus::old_file);
    if (fd < 0) {
      const int reopen_error = errno;
      interruption::check();
      errors_.line("cannot open report file " + quoted(name) + ": " + open_failure(name, reopen_error));
    }
    if (fd >= 0 && use_in_run(fd) != nullptr) {
      // Replacing the input being read or the plot data file would lose
      // data: this opening counts as failed, and the question comes back.
      ::close(fd);
      fd = -1;
      run_.screen_record("  FILE IS IN USE BY THIS RUN");
    }
    if (fd >= 0) {
      run_.report_file().attach(fd, std::move(name), /*created=*/false);
      return DialogueEnd::opened;
    }
  }
}

// --quiet without --replace: an existing report is a usage error, one that
// cannot be created for another reason a fatal error, as with --replace.
void Openings::refuse_without_question(const std::string& name, const std::string& reason) {
  if (!reason.empty()) throw FatalError(ErrorNumber::cannot_open, Statement::open, name, reason);
  throw RunUsageError("report file " + quoted(name) + " exists; with '--quiet' only '--replace' replaces it");
}

// --replace: the report name that could not be created new is opened as
// reply 1 with the same name would open it (replaced from the first report
// line on). A name that cannot be opened so, or a file this run reads or
// writes already, ends the run: there is no question to come back to.
bool Openings::replace_report_file(std::string name, int creation_error) {
  const int fd = open_for_writing(name, OpenStatus::old_file);
  if (fd < 0) {
    const int reopen_error = errno;
    interruption::check();
    std::string reason = creation_failure(name, creation_error);
    if (reason.empty()) reason = open_failure(name, reopen_error);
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

const char* Openings::use_in_run(int fd) {
  if (same_file(fd, run_.input_fd())) return "the input data file";
  if (same_file(fd, run_.plot_file().fd())) return "the plot data file";
  if (same_file(fd, run_.table_file().fd())) return "the results table";
  if (same_file(fd, run_.bands_file().fd())) return "the bands file";
  return nullptr;
}

}  // namespace velmora
