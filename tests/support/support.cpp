/*
 * Starts the programs under test as child processes, gathers what they print and how they end, and
 * builds the folders, inputs and expected text that tests compare against. A start forks, arranges
 * descriptors 0 to 2 in the child and hands over to exec_child; the parent later turns the child's
 * end into one number with wait_status. run and run_in_terminal do all of this in one call.
 * start_velmora returns at once and must be paired with finish_velmora on the same folder, because
 * the output passes between them in two files there.
 */
#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

// A file that cannot be opened gives an empty string, not an error, so a test that must tell a
// missing file from an empty one asks TempDir::exists.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The child side of every start, after its descriptors are in place: into
// the folder, the signals that interrupt velmora back at their default
// actions, the time limit (an alarm survives exec, so a hanging run is
// killed), then the program.
[[noreturn]] void exec_child(const std::string& program, const fs::path& folder, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, int seconds) {
  // execve takes pointers into these strings, so each vector of strings is complete before the
  // first data() is taken: a later reallocation would leave the pointers dangling.
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Status 126 means the child could not be set up, 127 that the program could not be executed.
  // _exit skips the exit handlers and stdio buffers copied from the test process, which would
  // otherwise run or be written twice.
  if (::chdir(folder.c_str()) != 0) ::_exit(126);
  // An ignored signal stays ignored across exec, and run() itself leaves SIGPIPE ignored in the
  // test process, so later children would inherit that without this reset.
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
  ::alarm(static_cast<unsigned>(seconds));
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

// Folds both kinds of ending into one number, as a shell does: exit(3) gives 3, a child killed by
// SIGKILL (9) gives 137. It also reaps the child, so it can be called once for each pid.
int wait_status(int pid) {
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

constexpr int kVelmoraSeconds = 20;

}  // namespace

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = templ;
  fs::create_directory(work());
}

TempDir::~TempDir() {
  // A test may have taken the write permission away; give it back first.
  std::error_code ignored;
  // Errors go to `ignored` because a destructor must not throw.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

void TempDir::write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(work() / name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(const std::string& name) const { return slurp(work() / name); }

bool TempDir::exists(const std::string& name) const { return fs::exists(work() / name); }

std::vector<std::string> base_env() {
  return {"LC_ALL=C", "ASAN_OPTIONS=exitcode=86:detect_leaks=1", "UBSAN_OPTIONS=halt_on_error=1:exitcode=87:print_stacktrace=1"};
}

// Feeds the keyboard and drains both outputs in one poll loop. Writing all the input first, or
// reading one output to its end before the other, could deadlock: the child blocks on a full pipe
// while the parent waits for something else.
Outcome run(const std::string& program, const fs::path& folder, const Launch& launch) {
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The originals must go, above all in[1]: while the child itself held a write end of its own
    // input, it would never see end of file there.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    if (!launch.keyboard) ::close(0);
    if (launch.close_stdout) ::close(1);
    if (launch.close_stderr) ::close(2);
    exec_child(program, folder, launch.args, launch.env, launch.seconds);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::signal(SIGPIPE, SIG_IGN);  // the child may stop reading early
  // A blocking write of more bytes than the pipe has room for would stall the loop, and with it
  // the draining and the time limit.
  set_nonblocking(in[1]);
  set_nonblocking(out[0]);
  set_nonblocking(err[0]);

  Outcome child;
  std::string_view keyboard = launch.keyboard ? std::string_view(*launch.keyboard) : std::string_view();
  int to_child = in[1];
  // With nothing to type, closing the write end at once gives the child end of file instead of an
  // endless wait for input.
  if (keyboard.empty()) {
    ::close(to_child);
    to_child = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(launch.seconds);
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      child.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // poll skips negative descriptors and leaves their revents at 0, so a closed stream keeps its
    // slot and the indexes below stay fixed.
    pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0},
                     {to_child, POLLOUT, 0}};
    if (::poll(fds, 3, static_cast<int>(left.count() < 200 ? left.count() : 200)) < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      // A hang-up counts as well as data: read then returns what is left in the pipe and finally
      // 0, which closes the stream.
      if (fds[k].revents == 0) continue;
      const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        (k == 0 ? child.screen : child.errors).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        (k == 0 ? out_open : err_open) = false;
      }
    }
    if (to_child >= 0 && fds[2].revents != 0) {
      const ssize_t n = ::write(to_child, keyboard.data(), keyboard.size());
      // The pipe may take only part: if 65536 of 100000 bytes go in, the view shrinks to the
      // remaining 34464 for the next round.
      if (n > 0) keyboard.remove_prefix(static_cast<std::size_t>(n));
      // Closing after the last byte gives the child its end of file. A child that has stopped
      // reading shows up here as EPIPE, and the rest of the keyboard is dropped.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || keyboard.empty()) {
        ::close(to_child);
        to_child = -1;
      }
    }
  }
  if (to_child >= 0) ::close(to_child);
  ::close(out[0]);
  ::close(err[0]);
  // The outputs can close before the child ends, for instance with close_stdout and close_stderr
  // both set; the alarm set in exec_child then bounds this wait.
  child.status = wait_status(pid);
  return child;
}

std::string velmora_path() { return VELMORA_PATH; }
std::string zolva_path() { return ZOLVA_PATH; }

std::vector<std::string> zolva_env(const fs::path& charts) {
  const char* top = std::getenv("TEST_SOURCE_DIR");
  const fs::path supp = fs::path(top != nullptr ? top : ".") / "tests/viewer/lsan.supp";
  std::vector<std::string> env = base_env();
  env.push_back("ZOLVA_EXPORT=" + charts.string());
  env.push_back("LSAN_OPTIONS=suppressions=" + supp.string() + ":fast_unwind_on_malloc=0:print_suppressions=0");
  return env;
}

Outcome run_velmora(const TempDir& dir, const std::vector<std::string>& args, std::string_view keyboard,
                    const std::vector<std::string>& env) {
  Launch launch;
  launch.args = args;
  // Always set, so an empty keyboard means a standard input at end of file, not a closed one.
  launch.keyboard = std::string(keyboard);
  launch.env = env;
  launch.seconds = kVelmoraSeconds;
  return run(velmora_path(), dir.work(), launch);
}

int start_velmora(const TempDir& dir, const std::vector<std::string>& args, int keyboard_fd) {
  // Both files lie beside work(), not in it, so they do not turn up among the files velmora finds
  // or leaves in its own folder.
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
    exec_child(velmora_path(), dir.work(), args, {"LC_ALL=C"}, kVelmoraSeconds);
  }
  return pid;
}

Outcome finish_velmora(const TempDir& dir, int pid) {
  Outcome outcome;
  // The wait comes first, since the files are complete only once the child has ended.
  outcome.status = wait_status(pid);
  outcome.screen = slurp(dir.path() / "screen.out");
  outcome.errors = slurp(dir.path() / "errors.out");
  return outcome;
}

Outcome run_in_terminal(const TempDir& dir, const std::vector<std::string>& args, const std::vector<Keys>& steps) {
  // O_NOCTTY keeps the terminal from becoming the test process's own, and O_CLOEXEC keeps the
  // master side out of velmora.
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
    // The spare descriptor is closed unless it is itself one of the three standard ones.
    if (slave > 2) ::close(slave);
    exec_child(velmora_path(), dir.work(), args, {"LC_ALL=C"}, kVelmoraSeconds);
  }
  Outcome outcome;
  // Reads what the terminal shows until `text` appears after `from`, or the
  // child ends (the terminal then reads as EIO) or 10 seconds pass.
  auto read_until = [&](const std::string& text, std::size_t& from) {
    // Only silent polls count: 100 of them in a row or spread out make the 10 seconds, while time
    // spent receiving output adds nothing.
    for (int waited = 0; waited < 10000;) {
      if (!text.empty()) {
        const std::size_t at = outcome.screen.find(text, from);
        if (at != std::string::npos) {
          // The next search starts behind this match, so two steps waiting for the same prompt
          // need it to appear twice.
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
    // An empty wait_for never matches: it reads to the child's end, and the step's keys are not
    // typed.
    if (!read_until(step.wait_for, from)) break;
    if (::write(master, step.keys.data(), step.keys.size()) < 0) break;
  }
  read_until("", from);  // the rest, up to the child's end
  outcome.status = wait_status(pid);
  ::close(master);
  return outcome;
}

std::string title_screen(bool utf8) {
  const std::string tl = utf8 ? "\u2554" : "\xc9", h = utf8 ? "\u2550" : "\xcd", tr = utf8 ? "\u2557" : "\xbb",
                    v = utf8 ? "\u2551" : "\xba", bl = utf8 ? "\u255a" : "\xc8", br = utf8 ? "\u255d" : "\xbc";
  std::string border;
  // Appended as a string because a box character is one byte in the one set and three in UTF-8;
  // the border is 34 characters wide either way.
  for (int i = 0; i < 34; ++i) border += h;
  std::string s = "\x1b<\x1b[2J\x1b[H";
  s += "\r\n\x1b[33;40m" + tl + border + tr;
  for (int i = 0; i < 3; ++i) s += "\r\n" + v + std::string(34, ' ') + v;
  s += "\r\n" + bl + border + br;
  s += "\r\n\x1b[0;34;43m";
  // After the cursor goes home, the first line feed puts the frame on rows 2 to 6, so the three
  // 34-character texts at rows 3 to 5, column 2, exactly fill its inside.
  s += "\r\n\x1b[3;2H  WEIBULL DISTRIBUTION ANALYSIS   ";
  s += "\r\n\x1b[4;2H         Version 4.0              ";
  s += "\r\n\x1b[5;2H   Life data: times and failures  ";
  s += "\r\n\x1b[0m";
  return s;
}

// A final CR LF adds no empty line, but one in the middle does: "a\r\n\r\nb\r\n" gives "a", "" and
// "b". A lone LF stays inside its line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// Matches inside words too, so "information" counts as "inf"; pass it lines whose words hold
// neither.
bool has_nan_or_inf(std::string_view s) {
  for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
    std::string w(s.substr(i, 3));
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (w == "nan" || w == "inf") return true;
  }
  return false;
}

std::string large_data_sets(int count) {
  std::string text;
  char value[32];
  for (int d = 1; d <= count; ++d) {
    std::snprintf(value, sizeof value, "2500 0 2\r\nSET %02d\r\n", d);
    text += value;
    for (int k = 0; k < 2500; ++k) {
      // Ten values to a line, 250 lines a set. Set 1 runs from 101.0 to 1350.5 in steps of 0.5,
      // and each further set lies 1 higher.
      std::snprintf(value, sizeof value, "%.1f%s", 100.0 + 0.5 * k + d, k % 10 == 9 ? "\r\n" : " ");
      text += value;
    }
  }
  return text;
}

bool drain(int fifo, std::string& got, std::size_t enough) {
  for (int waited = 0; waited < 15000;) {
    // Counts the bytes `got` already held, so repeated calls name a growing total. The last read
    // may overshoot it by up to 4095 bytes.
    if (enough != 0 && got.size() >= enough) return true;
    pollfd p{fifo, POLLIN, 0};
    if (::poll(&p, 1, 100) == 0) {
      waited += 100;
      continue;
    }
    char buf[4096];
    const ssize_t n = ::read(fifo, buf, sizeof buf);
    // The writer has gone: success when that was awaited, failure when `enough` bytes had not yet
    // come.
    if (n == 0) return enough == 0;
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
  }
  return false;
}

}  // namespace testing_support
