/*
 * Runs the velmora binary as a child process in a temporary folder and collects its exit status
 * and output. With start_velmora and run_velmora the child writes its screen and error stream to
 * files in the folder, which finish_velmora reads after the child has ended; both use the same two
 * file names, so a folder serves one such run at a time. run_in_terminal uses a pseudo-terminal
 * instead and gathers the output itself. Each route forks, arranges descriptors 0 to 2 and then
 * goes through exec_velmora.
 */
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace fs = std::filesystem;

// mkdtemp replaces the X's in place, which is why the template is a mutable string and root_ is
// taken from it afterwards.
TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = templ;
  fs::create_directory(work());
}

// The error_code form of remove_all reports failure without throwing, so a folder that cannot be
// removed does not end the test program.
TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void TempDir::write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(work() / name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string; exists() tells the two apart.
std::string TempDir::read(const std::string& name) const {
  std::ifstream in(work() / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string& name) const { return fs::exists(work() / name); }

namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The child side of a start: into the working folder, the signals that
// interrupt velmora back at their default actions (a test runner may ignore
// some), the time limit, then the program.
[[noreturn]] void exec_velmora(const TempDir& dir, const std::vector<std::string>& args,
                               const std::vector<std::string>& env) {
  // argv_text owns the words, and the pointers are taken once it is complete. The folder is
  // changed before the exec, so a relative VELMORA_PATH would be looked up from the work folder.
  std::vector<std::string> argv_text{VELMORA_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // This is the child's whole environment; nothing is inherited from the test runner.
  std::vector<std::string> env_text = env;
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Status 126 means the set-up failed, 127 that the program could not be started. _exit keeps the
  // forked copy from running the test program's exit handlers or flushing its buffers.
  if (::chdir(dir.work().c_str()) != 0) ::_exit(126);
  // An ignored signal stays ignored across exec, and run_velmora itself ignores SIGPIPE in the
  // parent.
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
  ::alarm(20);  // survives exec: a hanging run is killed
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

int wait_status(int pid) {
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is reported as a shell does: SIGINT (2) gives 130, and the time limit's
  // SIGALRM (14) gives 142.
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

}  // namespace

// Returns while the child is running; the caller passes the pid to finish_velmora. keyboard_fd is
// duplicated in the child alone, so the caller still has to close its own.
int start_velmora(const TempDir& dir, const std::vector<std::string>& args, int keyboard_fd) {
  const std::string out_path = (dir.path() / "screen.out").string();
  const std::string err_path = (dir.path() / "errors.out").string();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) ::_exit(126);
    ::dup2(keyboard_fd, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    exec_velmora(dir, args, {"LC_ALL=C"});
  }
  return pid;
}

Outcome finish_velmora(const TempDir& dir, int pid) {
  Outcome outcome;
  // Waiting comes first, since the two files are complete only once the child has ended.
  outcome.status = wait_status(pid);
  outcome.screen = slurp(dir.path() / "screen.out");
  outcome.errors = slurp(dir.path() / "errors.out");
  return outcome;
}

Outcome run_velmora(const TempDir& dir, const std::vector<std::string>& args, std::string_view keyboard,
                    const std::vector<std::string>& env) {
  // With output going to files, the child cannot block on a full output pipe while the parent is
  // still feeding it input.
  const std::string out_path = (dir.path() / "screen.out").string();
  const std::string err_path = (dir.path() / "errors.out").string();
  int in_pipe[2];
  if (::pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  // The child closes both pipe ends after the dup2: with a write end of its own left open, it
  // would never see the end of its input.
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) ::_exit(126);
    ::dup2(in_pipe[0], 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    exec_velmora(dir, args, env);
  }
  ::close(in_pipe[0]);
  // The child may stop reading early: a broken pipe is not a test failure.
  std::signal(SIGPIPE, SIG_IGN);
  std::string_view rest = keyboard;
  // A write may take just part of the text, so the rest is offered again. An error such as EPIPE
  // ends the feeding, not the test.
  while (!rest.empty()) {
    const ssize_t n = ::write(in_pipe[1], rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(in_pipe[1]);
  return finish_velmora(dir, pid);
}

// Plays the steps in order: wait for a text on the screen, then type the keys. The error stream
// goes to the same terminal, so its text lands in screen and errors stays empty.
Outcome run_in_terminal(const TempDir& dir, const std::vector<std::string>& args, const std::vector<Keys>& steps) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
  const std::string slave_name = ::ptsname(master);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A session of its own with the terminal as its controlling terminal:
    // the child is the foreground process group that ^C signals.
    if (::setsid() < 0) ::_exit(126);
    const int slave = ::open(slave_name.c_str(), O_RDWR);
    if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(126);
    // Output bytes reach the terminal unchanged (no LF to CR LF mapping),
    // so that the test sees the program's own line ends.
    termios modes{};
    if (::tcgetattr(slave, &modes) == 0) {
      modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
      ::tcsetattr(slave, TCSANOW, &modes);
    }
    for (const int fd : {0, 1, 2}) ::dup2(slave, fd);
    // If the terminal was opened as 0, 1 or 2, closing it would take away a standard stream just
    // set up.
    if (slave > 2) ::close(slave);
    exec_velmora(dir, args, {"LC_ALL=C"});
  }
  Outcome outcome;
  // Reads what the terminal shows until `text` appears after `from`, or the
  // child ends (the terminal then reads as EIO) or 10 seconds pass.
  auto read_until = [&](const std::string& text, std::size_t& from) {
    // Only silent polls of 100 ms add to the count, so a child that keeps writing is not cut off.
    for (int waited = 0; waited < 10000;) {
      if (!text.empty()) {
        // The search covers the gathered text from `from` on, so a text split over two reads is
        // found. Moving `from` past the match keeps one prompt from satisfying two steps.
        const std::size_t at = outcome.screen.find(text, from);
        if (at != std::string::npos) {
          from = at + text.size();
          return true;
        }
      }
      pollfd p{master, POLLIN, 0};
      const int ready = ::poll(&p, 1, 100);
      if (ready == 0) {
        waited += 100;
        continue;
      }
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      outcome.screen.append(buf, static_cast<std::size_t>(n));
    }
    return false;
  };
  std::size_t from = 0;
  for (const Keys& step : steps) {
    // If the text does not come, the remaining keys are dropped, but output and status are still
    // collected below.
    if (!read_until(step.wait_for, from)) break;
    if (::write(master, step.keys.data(), step.keys.size()) < 0) break;
  }
  // An empty text matches nothing, so this reads until the terminal closes or the silence limit is
  // reached.
  read_until("", from);  // the rest, up to the child's end
  outcome.status = wait_status(pid);
  ::close(master);
  return outcome;
}

// Builds the expected title bytes, with the box drawn in UTF-8 or in single code page 437 bytes.
std::string title_screen(bool utf8) {
  const std::string tl = utf8 ? "\u2554" : "\xc9", h = utf8 ? "\u2550" : "\xcd", tr = utf8 ? "\u2557" : "\xbb",
                    v = utf8 ? "\u2551" : "\xba", bl = utf8 ? "\u255a" : "\xc8", br = utf8 ? "\u255d" : "\xbc";
  std::string border;
  // Appended in a loop because one line character is a single byte in one form and three in the
  // other.
  for (int i = 0; i < 34; ++i) border += h;
  std::string s = "\x1b<\x1b[2J\x1b[H";
  s += "\r\n\x1b[33;40m" + tl + border + tr;
  // The box is drawn blank first; the texts, each 34 columns wide, are then placed inside it at
  // rows 3 to 5 from column 2, just right of the left border.
  for (int i = 0; i < 3; ++i) s += "\r\n" + v + std::string(34, ' ') + v;
  s += "\r\n" + bl + border + br;
  s += "\r\n\x1b[0;34;43m";
  s += "\r\n\x1b[3;2H  WEIBULL DISTRIBUTION ANALYSIS   ";
  s += "\r\n\x1b[4;2H         Version 4.0              ";
  s += "\r\n\x1b[5;2H   Life data: times and failures  ";
  s += "\r\n\x1b[0m";
  return s;
}

}  // namespace testing_support
