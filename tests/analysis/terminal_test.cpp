// velmora in a real terminal (a private tmux server): the title box lands on
// rows 2 to 6 wherever the cursor stood, the prompt follows on row 7 and the
// reply is typed on its "UNIT 2? " line.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support.h"

namespace {

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class Tmux {
 public:
  explicit Tmux(const std::string& work) : socket_("velmora-test-" + std::to_string(::getpid())) {
    const std::string shell = "env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 TERM=screen PS1='$ ' sh -i";
    ok_ = command("-f /dev/null new-session -d -x 80 -y 30 -c " + shell_quote(work) + " " + shell_quote(shell)) == 0;
  }
  ~Tmux() { command("kill-server"); }
  bool ok() const { return ok_; }

  int command(const std::string& args) {
    return std::system(("LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  void type(const std::string& text) {
    command("send-keys -t 0 -l " + shell_quote(text));
    command("send-keys -t 0 Enter");
  }
  std::vector<std::string> screen() {
    std::vector<std::string> lines;
    FILE* p = ::popen(("LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " capture-pane -p -t 0").c_str(), "r");
    if (p == nullptr) return lines;
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    ::pclose(p);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }
  // Waits until some line of the screen contains `text`.
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      for (const auto& line : screen())
        if (line.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  std::string socket_;
  bool ok_ = false;
};

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

TEST(Terminal, TitleBoxPromptAndReplyRows) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  testing_support::TempDir dir;
  dir.write("in.dat", "");
  Tmux tmux(dir.work().string());
  ASSERT_TRUE(tmux.ok());
  tmux.type("for i in 1 2 3 4 5 6 7 8 9 10 11 12; do echo earlier output $i; done");
  ASSERT_TRUE(tmux.wait_for("earlier output 12"));
  tmux.type(VELMORA_PATH);
  ASSERT_TRUE(tmux.wait_for("UNIT 2?"));
  tmux.type("in.dat");
  ASSERT_TRUE(tmux.wait_for("UNIT 3?"));

  const std::vector<std::string> rows = tmux.screen();
  ASSERT_GE(rows.size(), 11u);
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1], "\u2554" + repeat("\u2550", 34) + "\u2557");
  EXPECT_EQ(rows[2], "\u2551  WEIBULL DISTRIBUTION ANALYSIS   \u2551");
  EXPECT_EQ(rows[3], "\u2551         Version 4.0              \u2551");
  EXPECT_EQ(rows[4], "\u2551   Life data: times and failures  \u2551");
  EXPECT_EQ(rows[5], "\u255a" + repeat("\u2550", 34) + "\u255d");
  EXPECT_EQ(rows[6], "File name missing or blank - please enter file name");
  EXPECT_EQ(rows[7], "UNIT 2? in.dat");
  EXPECT_EQ(rows[8], "");  // the line left open by the reply
  EXPECT_EQ(rows[9], "File name missing or blank - please enter file name");
  EXPECT_EQ(rows[10], "UNIT 3?");

  tmux.type("rep.txt");
  EXPECT_TRUE(tmux.wait_for("Stop - Program terminated."));
  EXPECT_TRUE(dir.exists("rep.txt"));
}

}  // namespace

namespace {

using testing_support::Keys;
using testing_support::run_in_terminal;
using testing_support::TempDir;
using testing_support::title_screen;

// On a terminal the error stream shares the screen: each line on it starts
// a line of its own, after the screen's last byte, and a fatal error or an
// interruption first returns to normal text on a new line. ^C is echoed by
// the terminal as "^C".
TEST(Terminal, ErrorLinesAndInterruptionsOnTheScreen) {
  const std::string prompt2 = "\r\nFile name missing or blank - please enter file name\r\nUNIT 2? ";
  const std::string question = "\r\nOld File Exists. TRY AGAIN (2), DELETE (1) or QUIT (0):\x1b[7m  \x1b[2D";
  const std::string stop = "\r\nStop - Program terminated.\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<Keys> keys;
    std::string screen_after_title;  // every byte after the title screen
    int status;
    bool plot_left;  // ZOLVA.DAT, made by this run, is still there (never: it is empty)
  } cases[] = {
      {"^C at the file-name prompt", {}, {{"UNIT 2? ", "\x03"}},
       prompt2 + "^C\x1b[0m\r\nvelmora: interrupted\n", 128 + SIGINT, false},
      {"^C at the existing-file question", {"in.dat", "old.txt"}, {{"\x1b[2D", "\x03"}},
       question + "^C\x1b[0m\r\nvelmora: interrupted\n", 128 + SIGINT, false},
      {"a report name that is a folder", {"in.dat", "dir"}, {{"\x1b[2D", "0\n"}},
       "\r\nvelmora: cannot create report file \"dir\": Is a directory\n" + question.substr(2) +
           "0\n\x1b[0m\r\nERROR IN OUTPUT FILE\r\n",
       0, false},
      {"a missing input file", {"nosuch.dat", "rep.txt"}, {},
       "\r\n FILE DOES NOT EXIST" + stop + "velmora: cannot open input file \"nosuch.dat\": No such file or directory\n",
       1, false},
      {"a fatal error in a data set", {"bad.dat", "rep.txt"}, {},
       "\x1b[0m\r\nvelmora: run-time error 2002 in a read statement on file \"bad.dat\": line 3, column 3: ",
       1, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.dat", "");
    dir.write("old.txt", "OLD REPORT\r\n");
    dir.write("bad.dat", "3 0 2\r\nCUT\r\n1 x 3\r\n");
    std::filesystem::create_directory(dir.work() / "dir");
    const auto r = run_in_terminal(dir, c.args, c.keys);
    EXPECT_EQ(r.status, c.status) << c.what;
    const std::string expected = title_screen() + c.screen_after_title;
    if (c.status == 1 && c.args[0] == "bad.dat") {
      // The rest of the error report is the reader's wording.
      EXPECT_EQ(r.screen.substr(0, expected.size()), expected) << c.what;
      EXPECT_EQ(r.screen.back(), '\n') << c.what;
    } else {
      EXPECT_EQ(r.screen, expected) << c.what;
    }
    EXPECT_EQ(dir.exists("ZOLVA.DAT"), c.plot_left) << c.what;
    EXPECT_EQ(dir.read("old.txt"), "OLD REPORT\r\n") << c.what;
  }
}

}  // namespace
