// The run driver through the real binary: title screen, file-name prompts,
// the existing-file dialogue, the stops and their exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "process.h"

namespace {

using testing_support::run_velmora;
using testing_support::TempDir;
using testing_support::title_screen;

const std::string kPrompt2 = "\r\nFile name missing or blank - please enter file name\r\nUNIT 2? ";
const std::string kPrompt3 = "\r\nFile name missing or blank - please enter file name\r\nUNIT 3? ";
const std::string kStop = "\r\nStop - Program terminated.\r\n";
// The existing-file question, its reverse-video field, and the reset written
// after the reply (no advance: the reply's Enter ended the line).
const std::string kDialogue = "\r\nOld File Exists. TRY AGAIN (2), DELETE (1) or QUIT (0):\x1b[7m  \x1b[2D\x1b[0m";
const std::string kOldReport = "OLD REPORT\r\nKEEP ME\r\n";
// Model code 9: the data set is echoed and then rejected with one line.
const std::string kOneDataSet = "2 0 9\r\n TITLE\r\n7 3\r\n";

TEST(Driver, TitleScreenInBothCharsetsAndNoPromptWithTwoNames) {
  for (const bool utf8 : {false, true}) {
    TempDir dir;
    dir.write("in.dat", "");
    const auto r = run_velmora(dir, {"in.dat", "rep.txt"}, "", {utf8 ? "LC_ALL=C.UTF-8" : "LC_ALL=C"});
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.screen, title_screen(utf8) + kStop) << "utf8=" << utf8;
    EXPECT_EQ(r.errors, "");
    // An input without data sets: the report is created and stays empty,
    // and so does a plot data file that did not exist.
    EXPECT_TRUE(dir.exists("rep.txt"));
    EXPECT_EQ(dir.read("rep.txt"), "");
    EXPECT_TRUE(dir.exists("ZOLVA.DAT"));
    EXPECT_EQ(dir.read("ZOLVA.DAT"), "");
  }
}

TEST(Driver, PromptsAskForWhatTheCommandLineDoesNotGive) {
  struct Case {
    std::vector<std::string> args;
    std::string keyboard;
    std::string screen_after_title;
  } cases[] = {
      // No names: both prompts, each reply typed on its "UNIT n? " line;
      // the line break left open by a reply puts an empty line before the next output.
      {{}, "in.dat\nrep.txt\n", kPrompt2 + kPrompt3 + kStop},
      {{"in.dat"}, "rep.txt\n", kPrompt3 + kStop},
      // Blank replies repeat both prompt lines; blanks around a name are removed.
      {{},
       "\n   \n  in.dat  \nrep.txt\n",
       kPrompt2 + "File name missing or blank - please enter file name\r\nUNIT 2? " +
           "File name missing or blank - please enter file name\r\nUNIT 2? " + kPrompt3 + kStop},
      // Command-line names are trimmed too.
      {{"  in.dat ", " rep.txt"}, "", kStop},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.dat", "");
    const auto r = run_velmora(dir, c.args, c.keyboard);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.screen, title_screen() + c.screen_after_title) << c.keyboard;
    EXPECT_TRUE(dir.exists("rep.txt")) << c.keyboard;
  }
}

TEST(Driver, MissingInputFileStopsNormally) {
  TempDir dir;
  dir.write("ZOLVA.DAT", "EARLIER PLOT\r\n");
  const auto r = run_velmora(dir, {"nothing.dat", "rep.txt"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.screen, title_screen() + "\r\n FILE DOES NOT EXIST" + kStop);
  EXPECT_FALSE(dir.exists("rep.txt"));
  EXPECT_EQ(dir.read("ZOLVA.DAT"), "EARLIER PLOT\r\n");  // opened, never written: unchanged
}

TEST(Driver, ExistingFileDialogue) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string keyboard;
    std::string screen_after_title;
    std::string old_report_after;  // contents of old.txt after the run
    bool new_report;               // new.txt holds the report
  } cases[] = {
      {"quit", {"in.dat", "old.txt"}, "0\n", kDialogue + "\r\nERROR IN OUTPUT FILE\r\n", kOldReport, false},
      {"quit, reply after blank lines and with trailing text",
       {"in.dat", "old.txt"}, "\n  0 junk\n", kDialogue + "\r\nERROR IN OUTPUT FILE\r\n", kOldReport, false},
      {"try again, next name from the command line",
       {"in.dat", "old.txt", "new.txt"}, "2\n", kDialogue, kOldReport, true},
      {"try again, name typed", {"in.dat", "old.txt"}, "2\nnew.txt\n", kDialogue + kPrompt3, kOldReport, true},
      {"delete, same name from the command line", {"in.dat", "old.txt", "old.txt"}, "1\n", kDialogue, "", false},
      {"delete, same name typed", {"in.dat", "old.txt"}, "1\nold.txt\n", kDialogue + kPrompt3, "", false},
      {"other value acts as delete", {"in.dat", "old.txt"}, "-1\nold.txt\n", kDialogue + kPrompt3, "", false},
      {"delete, missing name asks again",
       {"in.dat", "old.txt"}, "5\nmissing.txt\n0\n",
       kDialogue + kPrompt3 + kDialogue + "\r\nERROR IN OUTPUT FILE\r\n", kOldReport, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.dat", kOneDataSet);
    dir.write("old.txt", kOldReport);
    const auto r = run_velmora(dir, c.args, c.keyboard);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.errors;
    std::string expected = title_screen() + c.screen_after_title;
    const bool analysed = c.screen_after_title.find("ERROR IN OUTPUT FILE") == std::string::npos;
    if (analysed) {
      expected += "\r\n\x1b[33;40m\r\nTITLE" + std::string(74, ' ') + "\r\n\x1b[0m" +
                  "\r\nMODEL CODE IS NOT 2 OR 3 - DATA SET NOT ANALYSED" + kStop;
    }
    EXPECT_EQ(r.screen, expected) << c.what;
    const std::string old_after = dir.read("old.txt");
    if (c.old_report_after.empty()) {
      // Replaced completely by this run's report.
      EXPECT_EQ(old_after.substr(0, 5), "\r\n\r\n\r") << c.what;
      EXPECT_EQ(old_after.find("OLD REPORT"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(old_after, c.old_report_after) << c.what;
    }
    EXPECT_EQ(dir.exists("new.txt"), c.new_report) << c.what;
    if (c.new_report) {
      EXPECT_NE(dir.read("new.txt").find("TITLE"), std::string::npos) << c.what;
    }
    EXPECT_FALSE(dir.exists("missing.txt")) << c.what;
  }
}

TEST(Driver, DeleteKeepsTheOldReportUntilTheRunWritesToIt) {
  TempDir dir;
  dir.write("in.dat", "\r\n\r\n");  // blank lines only: no data set
  dir.write("old.txt", kOldReport);
  const auto r = run_velmora(dir, {"in.dat", "old.txt", "old.txt"}, "1\n");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(dir.read("old.txt"), kOldReport);
}

TEST(Driver, FilesInUseAreNeverReplaced) {
  {
    // DELETE naming the input data file: the opening counts as failed.
    TempDir dir;
    dir.write("in.dat", kOneDataSet);
    const auto r = run_velmora(dir, {"in.dat", "in.dat", "in.dat", "ZOLVA.DAT"}, "1\n1\n0\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::string in_use = "\r\n FILE IS IN USE BY THIS RUN";
    EXPECT_EQ(r.screen, title_screen() + kDialogue + in_use + kDialogue + in_use + kDialogue +
                            "\r\nERROR IN OUTPUT FILE\r\n");
    EXPECT_EQ(dir.read("in.dat"), kOneDataSet);
  }
  {
    // The plot data file as input: the first plot line would cut it.
    TempDir dir;
    dir.write("ZOLVA.DAT", kOneDataSet);
    const auto r = run_velmora(dir, {"ZOLVA.DAT", "rep.txt"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("in an open statement on file \"ZOLVA.DAT\""), std::string::npos) << r.errors;
    EXPECT_EQ(dir.read("ZOLVA.DAT"), kOneDataSet);
  }
}

TEST(Driver, KeyboardFailuresAreFatal) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string keyboard;
    const char* message_part;
  } cases[] = {
      {"non-integer reply", {"in.dat", "old.txt"}, "x\n", "\"x\""},
      {"real reply", {"in.dat", "old.txt"}, "1.5\n", "\"1.5\""},
      {"input ends at the dialogue", {"in.dat", "old.txt"}, "", "existing-file question"},
      {"input ends at the unit 2 prompt", {}, "", "unit 2"},
      {"input ends after blank replies", {"in.dat"}, "\n \n", "unit 3"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.dat", kOneDataSet);
    dir.write("old.txt", kOldReport);
    const auto r = run_velmora(dir, c.args, c.keyboard);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.errors.find("run-time error 200"), std::string::npos) << c.what << ": " << r.errors;
    EXPECT_NE(r.errors.find("read statement on file \"standard input\""), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find(c.message_part), std::string::npos) << c.what << ": " << r.errors;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
    EXPECT_EQ(dir.read("old.txt"), kOldReport) << c.what;
  }
}

TEST(Driver, UnwritableFilesAreFatal) {
  {
    // A report on a full device: the error shows at the final flush.
    TempDir dir;
    dir.write("in.dat", kOneDataSet);
    const auto r = run_velmora(dir, {"in.dat", "/dev/full", "/dev/full"}, "1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("run-time error 3001 in a write statement on file \"/dev/full\""), std::string::npos)
        << r.errors;
    EXPECT_EQ(r.screen.find("Stop - Program terminated."), std::string::npos);
  }
  {
    // The plot data file cannot be opened.
    TempDir dir;
    std::filesystem::create_directory(dir.work() / "ZOLVA.DAT");
    dir.write("in.dat", kOneDataSet);
    const auto r = run_velmora(dir, {"in.dat", "rep.txt"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("run-time error 1001 in an open statement on file \"ZOLVA.DAT\""), std::string::npos)
        << r.errors;
    EXPECT_FALSE(dir.exists("rep.txt"));
  }
}

}  // namespace
