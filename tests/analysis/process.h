// Runs the velmora binary as a child process in a fresh temporary directory,
// with standard input from a pipe and standard output and error captured.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string screen;
  std::string errors;
};

// A temporary directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return root_; }
  // The working directory of the program (below the root).
  std::filesystem::path work() const { return root_ / "work"; }

  void write(const std::string& name, std::string_view bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path root_;
};

// Runs velmora in dir.work() with the arguments, the keyboard bytes and the
// given environment (LC_ALL=C by default: code page 437 box characters).
// The child is killed after 20 seconds, so a hang fails instead of blocking.
Outcome run_velmora(const TempDir& dir, const std::vector<std::string>& args, std::string_view keyboard,
                    const std::vector<std::string>& env = {"LC_ALL=C"});

// Starts velmora in dir.work() with standard input from `keyboard_fd`,
// standard output and error to dir.path()/"screen.out" and "errors.out",
// LC_ALL=C, the interrupting signals at their default actions, and the same
// 20-second limit. Returns the process id.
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

}  // namespace testing_support
