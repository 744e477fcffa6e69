/*
 * Starts a program on three pipes and serves them all from one poll loop, so neither side can
 * block the other while input and output cross. The argument and environment arrays are built
 * before the fork, and the child only rearranges descriptors and executes. The parent then feeds
 * the keyboard bytes, collects both streams until they close or the deadline passes, and finally
 * reaps the child to fold its exit or signal into one number. The remaining functions prepare
 * scratch files and environments for such runs and pick apart the text that comes back.
 */
#include "runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace robustness {

Scratch::Scratch() {
  // mkdtemp replaces the six X's in this string in place, so it holds the real folder name only
  // after the call.
  std::string templ = (fs::temp_directory_path() / "robustness-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = templ;
}

Scratch::~Scratch() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void Scratch::write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(root_ / name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string.
std::string Scratch::read(const std::string& name) const {
  std::ifstream in(root_ / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

Child run(const std::string& program, const fs::path& folder, const Launch& launch) {
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  // These pointers refer into argv_text, which must not grow or go away before execve; envp
  // depends on env_text in the same way.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = launch.env;
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // _exit skips the exit handlers and stdio buffers copied from the parent. Status 126 means the
    // folder could not be entered, 127 that the program could not be executed.
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // If the child kept in[1], it would hold a writer on its own standard input and never see end
    // of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    if (!launch.keyboard) ::close(0);
    if (launch.close_stdout) ::close(1);
    if (launch.close_stderr) ::close(2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::signal(SIGPIPE, SIG_IGN);  // the child may stop reading early
  // Only the parent's ends change; the child still sees ordinary blocking pipes.
  set_nonblocking(in[1]);
  set_nonblocking(out[0]);
  set_nonblocking(err[0]);

  Child child;
  std::string_view keyboard = launch.keyboard ? std::string_view(*launch.keyboard) : std::string_view();
  int to_child = in[1];
  // Empty input closes the pipe at once, so the child reads end of file, whereas nullopt left it
  // with no descriptor 0.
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
    // poll skips negative descriptors and leaves their revents at 0, which is how finished streams
    // drop out.
    pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0},
                     {to_child, POLLOUT, 0}};
    if (::poll(fds, 3, static_cast<int>(left.count() < 200 ? left.count() : 200)) < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      // A hang-up also sets revents, and the read that follows then returns 0 and closes the
      // stream.
      if (fds[k].revents == 0) continue;
      const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        (k == 0 ? child.out : child.err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        (k == 0 ? out_open : err_open) = false;
      }
    }
    if (to_child >= 0 && fds[2].revents != 0) {
      const ssize_t n = ::write(to_child, keyboard.data(), keyboard.size());
      // A pipe may take only part: if 65536 of 150000 bytes go, 84464 wait for the next round.
      if (n > 0) keyboard.remove_prefix(static_cast<std::size_t>(n));
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || keyboard.empty()) {
        ::close(to_child);
        to_child = -1;
      }
    }
  }
  if (to_child >= 0) ::close(to_child);
  ::close(out[0]);
  ::close(err[0]);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A child killed at the deadline by SIGKILL (9) gives 137.
  child.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return child;
}

std::string velmora_path() { return VELMORA_PATH; }
std::string zolva_path() { return ZOLVA_PATH; }

std::vector<std::string> base_env() {
  return {"LC_ALL=C", "ASAN_OPTIONS=exitcode=86:detect_leaks=1", "UBSAN_OPTIONS=halt_on_error=1:exitcode=87:print_stacktrace=1"};
}

std::vector<std::string> zolva_env(const fs::path& charts) {
  const char* top = std::getenv("TEST_SOURCE_DIR");
  const fs::path supp = fs::path(top != nullptr ? top : ".") / "tests/viewer/lsan.supp";
  std::vector<std::string> env = base_env();
  env.push_back("ZOLVA_EXPORT=" + charts.string());
  env.push_back("LSAN_OPTIONS=suppressions=" + supp.string() + ":fast_unwind_on_malloc=0:print_suppressions=0");
  return env;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  // A closing CR LF adds no empty last line, but one in the middle does: "a\r\n\r\nb" gives "a",
  // "" and "b".
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

bool has_nan_or_inf(std::string_view s) {
  // Adding 3 to i, rather than subtracting it from the unsigned size, keeps texts under three
  // characters from wrapping.
  for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
    std::string w(s.substr(i, 3));
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (w == "nan" || w == "inf") return true;
  }
  return false;
}

}  // namespace robustness
