// In-process checks of the run's ending: velmora::run() interrupted by a
// signal returns instead of ending the process, and the output files go back
// to their last mark or lose an empty file of their own.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "analysis/driver.h"
#include "analysis/files.h"
#include "analysis/parallel.h"
#include "analysis/run.h"
#include "support.h"

namespace {

using testing_support::TempDir;

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// Runs in the working folder of a test and returns to the former one.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& dir) : former_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() { std::filesystem::current_path(former_); }

 private:
  std::filesystem::path former_;
};

// SIGINT while run() waits at the file-name prompt: run() returns the
// signal, the test process lives on with its SIGINT action as before.
TEST(Run, AnInterruptionIsReturnedNotRaised) {
  TempDir dir;
  const InFolder in_folder(dir.work());
  int keyboard[2], screen[2];
  ASSERT_EQ(::pipe(keyboard), 0);  // nothing is typed: the prompt waits
  ASSERT_EQ(::pipe(screen), 0);
  const int errors = ::memfd_create("errors", 0);
  ASSERT_GE(errors, 0);

  const pthread_t runner = ::pthread_self();
  std::string shown;
  std::thread watcher([&] {
    char buf[4096];
    bool sent = false;
    for (ssize_t n; (n = ::read(screen[0], buf, sizeof buf)) > 0;) {
      shown.append(buf, static_cast<std::size_t>(n));
      if (!sent && shown.find("UNIT 2? ") != std::string::npos) {
        sent = true;
        ::pthread_kill(runner, SIGINT);
      }
    }
  });
  velmora::Io io;
  io.keyboard_fd = keyboard[0];
  io.screen_fd = screen[1];
  io.error_fd = errors;
  const char* const argv[] = {"velmora", nullptr};
  const velmora::Exit end = velmora::run(1, argv, io);
  ::close(screen[1]);
  watcher.join();

  EXPECT_EQ(end.status, 128 + SIGINT);
  EXPECT_EQ(end.signal, SIGINT);
  ASSERT_GE(shown.size(), 14u);
  EXPECT_EQ(shown.substr(shown.size() - 14), "UNIT 2? \x1b[0m\r\n");
  ::lseek(errors, 0, SEEK_SET);
  EXPECT_EQ(read_all(errors), "velmora: interrupted\n");
  EXPECT_FALSE(dir.exists("ZOLVA.DAT"));  // made by the run, left empty: removed
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  for (const int fd : {keyboard[0], keyboard[1], screen[0], errors}) ::close(fd);
}

// The two early ends of an output file: roll_back after a failure keeps
// what came before the last mark on disk; abandon (the end of a file that
// is dropped unclosed) keeps all.
// Either removes a file that the run made and left empty.
TEST(Run, OutputFileEarlyEnds) {
  const std::string a(1000, 'A'), b(1000, 'B'), large(300000, 'L');  // large: beyond the buffer
  struct Case {
    const char* what;
    bool created;              // the run made the file (else it held "OLD")
    std::string before_mark, after_mark;
    bool interrupted;          // roll_back, else abandon
    std::optional<std::string> expected;  // contents after the end; nullopt: removed
  } cases[] = {
      {"interrupted before any data set ended: the old file stays", false, "", b, true, "OLD"},
      {"interrupted: the part after the mark is dropped", false, a, b, true, a},
      {"interrupted after a write out past the mark: cut back", false, a, large, true, a},
      {"interrupted, a file of the run with nothing kept: removed", true, "", large, true, std::nullopt},
      {"interrupted, a file of the run with data: kept", true, a, b, true, a},
      {"fatal error: everything written is kept", false, a, b, false, a + b},
      {"fatal error, a file of the run left empty: removed", true, "", "", false, std::nullopt},
      {"fatal error, an old file never written: unchanged", false, "", "", false, "OLD"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string name = (dir.work() / "out.txt").string();
    if (!c.created) dir.write("out.txt", "OLD");
    bool created = false;
    const int fd = velmora::open_for_writing(name, velmora::OpenStatus::either, &created);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(created, c.created) << c.what;
    velmora::OutFile file;
    file.attach(fd, name, created);
    if (!c.before_mark.empty()) file.write(c.before_mark);
    file.mark();
    if (!c.after_mark.empty()) file.write(c.after_mark);
    if (c.interrupted) {
      file.roll_back();
    } else {
      file.abandon();
    }
    EXPECT_EQ(dir.exists("out.txt"), c.expected.has_value()) << c.what;
    if (c.expected) {
      EXPECT_TRUE(dir.read("out.txt") == *c.expected) << c.what << ": " << dir.read("out.txt").size() << " bytes";
    }
  }
}

// A data set's screen recorded by a worker and written later gives the
// bytes the console writes for the same records at once, from every state
// the screen's line can be in when the data set begins: the bytes laid out
// ahead where the line stands as at every data set's start, the records one
// by one elsewhere.
TEST(Run, ARecordedScreenGivesTheConsolesBytes) {
  const auto data_set = [](velmora::Output& out) {
    out.screen_title("1TITLE OF THE DATA SET");
    for (const char* record : {" plain", "0after an empty line", "+overprinted", "1new page", "", " last"})
      out.screen_record(record);
    out.screen_title(" second title");
  };
  const struct {
    const char* what;
    std::function<void(velmora::Console&)> before;
  } cases[] = {
      {"a line open, as after every data set", [](velmora::Console& c) { c.record(" before"); }},
      {"nothing written yet", [](velmora::Console&) {}},
      {"the line break sent before an error line", [](velmora::Console& c) {
         c.record(" before");
         c.end_line_for_error_stream();
       }},
      {"a record that keeps its line", [](velmora::Console& c) { c.record(" reply?", /*keep_line=*/true); }},
      {"after a keyboard read", [](velmora::Console& c) {
         c.record(" before");
         c.end_keyboard_read();
       }},
  };
  for (const auto& c : cases) {
    std::string screens[2];
    for (const bool recorded : {false, true}) {
      const int fd = ::memfd_create("screen", 0);
      ASSERT_GE(fd, 0);
      {
        velmora::Run run(fd, velmora::BoxCharset::utf8);
        c.before(run.console());
        if (recorded) {
          velmora::RecordedOutput out;
          data_set(out);
          out.replay(run);
        } else {
          data_set(run);
        }
        run.console().record(" after");
        run.console().flush();
      }
      ::lseek(fd, 0, SEEK_SET);
      screens[recorded] = read_all(fd);
      ::close(fd);
    }
    EXPECT_EQ(screens[1], screens[0]) << c.what;
  }
}

}  // namespace
