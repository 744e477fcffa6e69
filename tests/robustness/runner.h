// Runs velmora or ZOLVA as a child process for the robustness tests: in a
// scratch folder, with the keyboard bytes on a pipe (or standard input
// closed altogether), output and errors captured, and a time limit after
// which the child is killed, so a hang fails the test instead of blocking.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace robustness {

namespace fs = std::filesystem;

// A scratch folder, removed with everything in it at the end of the test.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return root_; }
  fs::path operator/(const std::string& name) const { return root_ / name; }
  void write(const std::string& name, std::string_view bytes) const;
  std::string read(const std::string& name) const;

 private:
  fs::path root_;
};

struct Child {
  int status = -1;        // exit status, or 128 + signal
  bool timed_out = false;
  std::string out;        // standard output
  std::string err;        // standard error
};

// LC_ALL=C and sanitizer settings that give a sanitizer finding its own
// exit status (86 or 87), never the program's 1.
std::vector<std::string> base_env();

struct Launch {
  std::vector<std::string> args;                  // after the program name
  std::optional<std::string> keyboard = "";       // nullopt: standard input closed
  std::vector<std::string> env = base_env();     // the whole environment
  int seconds = 60;
  bool close_stdout = false;                      // start with descriptor 1 closed
  bool close_stderr = false;                      // start with descriptor 2 closed
};

Child run(const std::string& program, const fs::path& folder, const Launch& launch);

// The programs under test, and the environment for a ZOLVA run (export
// mode into `charts`, no display, the graphics libraries' caches left out
// of leak reports).
std::string velmora_path();
std::string zolva_path();
std::vector<std::string> zolva_env(const fs::path& charts);

// A file's lines split at CR LF.
std::vector<std::string> lines(const std::string& text);
// True when a report line holds "nan" or "inf" in any letter case.
bool has_nan_or_inf(std::string_view s);

}  // namespace robustness
