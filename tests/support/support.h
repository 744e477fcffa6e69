// Test support shared by the tests of the analysis program, the golden,
// robustness and viewer tests: temporary folders, and the programs run
// as child processes (with the keyboard bytes on a pipe, in the background
// on a descriptor of the test's, or on a pseudo-terminal), each with a time
// limit after which the child is killed, so a hang fails the test instead
// of blocking it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

// A temporary folder, removed with everything in it at the end of the test.
// Programs run in its work() folder; the names below are relative to it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return root_; }
  fs::path work() const { return root_ / "work"; }
  fs::path operator/(const std::string& name) const { return work() / name; }

  void write(const std::string& name, std::string_view bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  fs::path root_;
};

struct Outcome {
  int status = -1;         // exit status, or 128 + signal
  bool timed_out = false;  // killed at the time limit
  std::string screen;      // standard output (on a terminal: every byte it received)
  std::string errors;      // standard error
};

// LC_ALL=C (code page 437 box characters) and sanitizer settings that give
// a sanitizer finding its own exit status (86 or 87), never the program's 1.
std::vector<std::string> base_env();

struct Launch {
  std::vector<std::string> args;              // after the program name
  std::optional<std::string> keyboard = "";   // nullopt: standard input closed
  std::vector<std::string> env = base_env();  // the whole environment
  int seconds = 60;
  bool close_stdout = false;                  // start with descriptor 1 closed
  bool close_stderr = false;                  // start with descriptor 2 closed
};

// Runs `program` in `folder` with the interrupting signals at their default
// actions (a test runner may ignore some).
Outcome run(const std::string& program, const fs::path& folder, const Launch& launch);

// The programs under test, and the environment for a ZOLVA run (export
// mode into `charts`, no display, the graphics libraries' caches left out
// of leak reports).
std::string velmora_path();
std::string zolva_path();
std::vector<std::string> zolva_env(const fs::path& charts);

// velmora in dir.work() with the arguments, the keyboard bytes and the
// given environment, killed after 20 seconds.
Outcome run_velmora(const TempDir& dir, const std::vector<std::string>& args, std::string_view keyboard,
                    const std::vector<std::string>& env = {"LC_ALL=C"});

// Starts velmora in dir.work() with standard input from `keyboard_fd`,
// standard output and error to dir.path()/"screen.out" and "errors.out",
// LC_ALL=C and the same 20-second limit. Returns the process id.
int start_velmora(const TempDir& dir, const std::vector<std::string>& args, int keyboard_fd);
// Waits for it: the exit status, or 128 + signal; the screen and the errors.
Outcome finish_velmora(const TempDir& dir, int pid);

// One step of a terminal session: wait until the terminal shows `wait_for`
// (after what earlier steps waited for), then type `keys`.
struct Keys {
  std::string wait_for;
  std::string keys;
};

// Runs velmora on a pseudo-terminal as its controlling terminal, in the
// foreground, with standard output and error both on it, in the kernel's
// default terminal modes (echo, ^C sends SIGINT) except that output line
// feeds are not mapped to CR LF. The screen of the outcome is every byte the
// terminal received, in order; its errors stay empty.
Outcome run_in_terminal(const TempDir& dir, const std::vector<std::string>& args, const std::vector<Keys>& steps);

// The bytes of the title screen in either box character set.
std::string title_screen(bool utf8 = false);

// A file's lines split at CR LF.
std::vector<std::string> lines(const std::string& text);
// True when a report line holds "nan" or "inf" in any letter case.
bool has_nan_or_inf(std::string_view s);

// `count` data sets of 2500 entries each: every one adds 39 KB to the
// report and 125 KB to the plot data file, so the files' buffers are written
// out in the middle of data sets (for the interruption tests).
std::string large_data_sets(int count);
// Reads the FIFO until it has given `enough` bytes (or, with enough = 0,
// until its writer has gone), within 15 seconds.
bool drain(int fifo, std::string& got, std::size_t enough);

}  // namespace testing_support
