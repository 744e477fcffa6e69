// ZOLVA in a real window on a virtual X display: the chart on the screen,
// keys that step through the charts, and closing the window.
#include <gtest/gtest.h>
// After gtest: Xlib defines None, True and False as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "viewer_support.h"

extern char** environ;

namespace {

using namespace zolva_test;
using namespace std::chrono_literals;

bool have(const char* tool) { return run(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0; }

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env_add,
            const fs::path& cwd, int out_fd = -1, int err_fd = -1) {
  // env_add replaces a variable of the same name (getenv would find the
  // first); an entry "NAME=" without a value removes NAME.
  const auto key = [](const std::string& e) { return e.substr(0, e.find('=') + 1); };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& a : env_add) replaced = replaced || key(a) == key(entry);
    if (!replaced) env.push_back(entry);
  }
  for (const std::string& e : env_add) {
    if (e.back() != '=') env.push_back(e);
  }
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  // The interrupting signals at their default actions, whatever the test
  // runner ignores.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Exit status of pid within the time allowed, or -1 if it is still running.
int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  // Looked at once at least, so that a limit of 0 asks whether it has ended.
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(20ms);
  }
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// An Xvfb of its own: -displayfd lets the server pick a free display
// number and tell it.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string xvfb = run("test -x /usr/bin/Xvfb") == 0 ? "/usr/bin/Xvfb" : "Xvfb";
    pid_ = spawn({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                  "-nolisten", "tcp"},
                 {}, fs::temp_directory_path());
    close(fds[1]);
    std::string number;
    char c;
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      const ssize_t n = read(fds[0], &c, 1);
      if (n == 1 && c == '\n') break;
      if (n == 1) number += c;
      if (n == 0) break;
      if (n < 0) std::this_thread::sleep_for(10ms);
    }
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() { stop(pid_); }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Window id printed by a bounded `xdotool search --sync`.
unsigned long find_window(const std::string& display) {
  const std::string cmd = "DISPLAY=" + display +
                          " timeout 20 xdotool search --sync --onlyvisible --name '^ZOLVA$' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return 0;
  unsigned long id = 0;
  if (std::fscanf(p, "%lu", &id) != 1) id = 0;
  pclose(p);
  return id;
}

int xdo(const std::string& display, const std::string& args) {
  return run("DISPLAY=" + display + " timeout 20 xdotool " + args + " >/dev/null 2>&1");
}

// Screenshot of the window's area of the screen: counts of fitted-line
// (red) and marker (blue) pixels.
struct Seen {
  int line = 0, marker = 0;
};
Seen look(const std::string& display, unsigned long window) {
  Seen seen;
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return seen;
  XWindowAttributes wa;
  if (XGetWindowAttributes(d, window, &wa) != 0) {
    XImage* img = XGetImage(d, window, 0, 0, static_cast<unsigned>(wa.width),
                            static_cast<unsigned>(wa.height), AllPlanes, ZPixmap);
    if (img != nullptr) {
      for (int r = 0; r < wa.height; ++r) {
        for (int c = 0; c < wa.width; ++c) {
          const unsigned long v = XGetPixel(img, c, r);
          const Rgb px{static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
                       static_cast<int>(v & 255)};
          seen.line += is_line(px) ? 1 : 0;
          seen.marker += (px.b > 150 && px.r < 80) ? 1 : 0;
        }
      }
      XDestroyImage(img);
    }
  }
  XCloseDisplay(d);
  return seen;
}

// The size of a window and the colour of one of its pixels.
struct WindowPixel {
  int width = 0, height = 0;
  Rgb colour{-1, -1, -1};
};
WindowPixel window_pixel(const std::string& display, unsigned long window, double col_share, double row_share) {
  WindowPixel out;
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return out;
  XWindowAttributes wa;
  if (XGetWindowAttributes(d, window, &wa) != 0) {
    out.width = wa.width;
    out.height = wa.height;
    const int col = std::min(wa.width - 1, static_cast<int>(col_share * wa.width));
    const int row = std::min(wa.height - 1, static_cast<int>(row_share * wa.height));
    XImage* img = XGetImage(d, window, col, row, 1, 1, AllPlanes, ZPixmap);
    if (img != nullptr) {
      const unsigned long v = XGetPixel(img, 0, 0);
      out.colour = {static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)};
      XDestroyImage(img);
    }
  }
  XCloseDisplay(d);
  return out;
}

bool is_white(Rgb c) { return c.r == 255 && c.g == 255 && c.b == 255; }

// What a window manager does when the user closes a window.
void close_window(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &ev);
  XFlush(d);
  XCloseDisplay(d);
}

// A user's last moves before closing, in one burst as a window manager
// sends them: the pointer into the window, the focus away and back, then
// the close.
void move_focus_and_close(const std::string& display, unsigned long window, int col, int row) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return;
  XWarpPointer(d, 0, window, 0, 0, 0, 0, col, row);
  XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  XFlush(d);
  XCloseDisplay(d);
  close_window(display, window);
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    fs::copy_file(fixture("two.dat"), dir.path() / "ZOLVA.DAT");
    ASSERT_FALSE(screen.name().empty()) << "Xvfb did not start";
  }
  void TearDown() override { stop(viewer); }

  // With chosen_driver false, SDL_VIDEODRIVER, WAYLAND_DISPLAY and
  // XDG_RUNTIME_DIR are unset, so that the viewer picks SDL's drivers
  // itself; standard error then goes to err.txt.
  unsigned long start_viewer(bool chosen_driver = true, const std::vector<std::string>& options = {}) {
    // No leak check here: SDL's window driver keeps allocations of libraries
    // (D-Bus, X) that the sanitizer cannot attribute, and the slow unwinding
    // that suppressing them needs makes the window too slow to test. The
    // export tests check the viewer for leaks.
    std::vector<std::string> env = {"DISPLAY=" + screen.name(), "ASAN_OPTIONS=detect_leaks=0"};
    int err_fd = -1;
    if (chosen_driver) {
      env.push_back("SDL_VIDEODRIVER=x11");
    } else {
      env.insert(env.end(), {"SDL_VIDEODRIVER=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR="});
      err_fd = ::open((dir.path() / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    std::vector<std::string> args = {ZOLVA_PATH};
    args.insert(args.end(), options.begin(), options.end());
    viewer = spawn(args, env, dir.path(), -1, err_fd);
    if (err_fd >= 0) ::close(err_fd);
    if (viewer <= 0) return 0;
    const unsigned long id = find_window(screen.name());
    if (id != 0) xdo(screen.name(), "windowfocus --sync " + std::to_string(id));
    return id;
  }
  int press(unsigned long id, const std::string& key) {
    xdo(screen.name(), "windowfocus --sync " + std::to_string(id));
    return xdo(screen.name(), "key " + key);
  }
  // The chart is drawn once the window shows red and blue pixels; with
  // `before`, once its fitted line is another than that chart's, so that
  // the wait ends on the next chart and not on the one still shown.
  Seen wait_for_chart(unsigned long id, const Seen* before = nullptr) {
    const auto shown = [&](const Seen& s) {
      return s.line >= 50 && s.marker >= 20 && (before == nullptr || s.line != before->line);
    };
    Seen s;
    for (int k = 0; k < 100 && !shown(s); ++k) {
      std::this_thread::sleep_for(50ms);
      s = look(screen.name(), id);
    }
    return s;
  }

  // A viewer that did not end stays in `viewer`, so TearDown kills it:
  // left running it would hold the test's output open.
  void expect_ended_with_success() {
    const int status = wait_exit(viewer, 20s);
    if (status >= 0) viewer = -1;
    EXPECT_EQ(status, 0);
  }

  TempDir dir;
  VirtualDisplay screen;
  pid_t viewer = -1;
};

// The viewer chooses SDL's video driver itself here, without trying the
// Wayland one: the window opens on the X display with nothing on stderr.
TEST_F(Window, KeysStepThroughTheChartsAndTheSecondEndsTheRun) {
  const unsigned long id = start_viewer(false);
  ASSERT_NE(id, 0u) << "no ZOLVA window";
  const Seen first = wait_for_chart(id);
  EXPECT_GE(first.line, 50);
  EXPECT_GE(first.marker, 20);

  // Keys go through the XTEST extension to the focused window, as typed.
  ASSERT_EQ(press(id, "space"), 0);
  const Seen second = wait_for_chart(id, &first);
  EXPECT_GE(second.marker, 20);
  EXPECT_NE(second.line, first.line) << "the second chart did not replace the first";
  EXPECT_EQ(wait_exit(viewer, 0ms), -1) << "ended after the first key";

  ASSERT_EQ(press(id, "Return"), 0);
  expect_ended_with_success();
  EXPECT_EQ(read_file(dir.path() / "err.txt"), "");
}

TEST_F(Window, ClosingTheWindowEndsTheRun) {
  const unsigned long id = start_viewer();
  ASSERT_NE(id, 0u) << "no ZOLVA window";
  wait_for_chart(id);
  close_window(screen.name(), id);
  expect_ended_with_success();
}

// A close right after a mouse move and a change of focus ends the run on
// every start (it was lost about once in ten: the program sat in SDL's wait
// for an event, which now wakes every 50 ms to take what has come).
TEST_F(Window, ACloseAfterAMouseMoveAndAFocusChangeEndsEveryStart) {
  int ended = 0;
  for (int k = 0; k < 20; ++k) {
    SCOPED_TRACE("start " + std::to_string(k + 1));
    const unsigned long id = start_viewer();
    ASSERT_NE(id, 0u) << "no ZOLVA window";
    if (k % 2 == 1) wait_for_chart(id);  // half of them once the chart is up
    move_focus_and_close(screen.name(), id, 40 + 23 * k, 30 + 17 * k);
    const int status = wait_exit(viewer, 5s);
    if (status < 0) stop(viewer);  // lost: killed, and the next start tried
    viewer = -1;
    ended += status == 0 ? 1 : 0;
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(ended, 20);
}

// One SIGINT while the window waits for a key ends the program by the
// signal within a second (its handler cannot wake SDL, which is asked for
// events every few milliseconds).
TEST_F(Window, OneSigintEndsTheRunWhileItWaitsForAKey) {
  const unsigned long id = start_viewer();
  ASSERT_NE(id, 0u) << "no ZOLVA window";
  wait_for_chart(id);
  ::kill(viewer, SIGINT);
  int st = 0;
  const auto sent = std::chrono::steady_clock::now();
  pid_t done = 0;
  while ((done = waitpid(viewer, &st, WNOHANG)) == 0 && std::chrono::steady_clock::now() - sent < 5s) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(done, viewer) << "still running 5 s after SIGINT";
  viewer = -1;
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGINT) << st;
}

// The paper opens at its 1260 x 945 made smaller to fit the 1024 x 768
// display, and is laid out again at each new size of the window: the
// picture fills the window to its edges (the default chart, scaled with its
// proportions kept, would leave dark bands above and below it in a window
// taller than 4:3).
TEST_F(Window, PaperFitsTheDisplayAndIsLaidOutAgainWhenResized) {
  const unsigned long id = start_viewer(true, {"--paper"});
  ASSERT_NE(id, 0u) << "no ZOLVA window";
  const auto filled = [&] {
    return is_white(window_pixel(screen.name(), id, 0.5, 0.005).colour) &&
           is_white(window_pixel(screen.name(), id, 0.5, 0.995).colour);
  };
  Seen first;
  for (int k = 0; k < 100 && !(first.line >= 50 && filled()); ++k) {
    std::this_thread::sleep_for(50ms);
    first = look(screen.name(), id);
  }
  const WindowPixel opened = window_pixel(screen.name(), id, 0, 0);
  EXPECT_EQ(opened.width, 1024);
  EXPECT_EQ(opened.height, 768);
  EXPECT_GE(first.line, 50);
  EXPECT_TRUE(filled());

  std::string resize = "windowsize --sync ";
  resize += std::to_string(id);
  resize += " 600 700";
  ASSERT_EQ(xdo(screen.name(), resize), 0);
  Seen resized;
  WindowPixel now;
  for (int k = 0; k < 100; ++k) {
    std::this_thread::sleep_for(50ms);
    now = window_pixel(screen.name(), id, 0, 0);
    resized = look(screen.name(), id);
    if (now.width == 600 && now.height == 700 && resized.line >= 50 && filled()) break;
  }
  EXPECT_EQ(now.width, 600);
  EXPECT_EQ(now.height, 700);
  EXPECT_GE(resized.line, 50);
  EXPECT_TRUE(filled()) << "the paper was scaled, not laid out again";

  ASSERT_EQ(press(id, "space"), 0);
  EXPECT_EQ(wait_exit(viewer, 1s), -1) << "ended after the first of two charts";
  ASSERT_EQ(press(id, "space"), 0);
  expect_ended_with_success();
}

}  // namespace
