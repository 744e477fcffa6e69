// The run driver through the real binary: title screen, file-name prompts,
// the existing-file dialogue, the stops and their exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

namespace {

using testing_support::drain;
using testing_support::finish_velmora;
using testing_support::large_data_sets;
using testing_support::run_velmora;
using testing_support::start_velmora;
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

TEST(Driver, MissingInputFileStopsWithStatusOne) {
  struct Case {
    const char* what;
    bool folder;      // the input name is a folder rather than missing
    bool old_plot;    // a ZOLVA.DAT was there before the run
    const char* errors;
  } cases[] = {
      {"missing, earlier plot data file", false, true,
       "velmora: cannot open input file \"nothing.dat\": No such file or directory\n"},
      {"missing, no plot data file", false, false,
       "velmora: cannot open input file \"nothing.dat\": No such file or directory\n"},
      {"a folder", true, false, "velmora: cannot open input file \"nothing.dat\": Is a directory\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.old_plot) dir.write("ZOLVA.DAT", "EARLIER PLOT\r\n");
    if (c.folder) std::filesystem::create_directory(dir.work() / "nothing.dat");
    const auto r = run_velmora(dir, {"nothing.dat", "rep.txt"}, "");
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.screen, title_screen() + "\r\n FILE DOES NOT EXIST" + kStop) << c.what;
    EXPECT_EQ(r.errors, c.errors) << c.what;
    EXPECT_FALSE(dir.exists("rep.txt")) << c.what;
    // An earlier plot data file is opened, never written: unchanged. The
    // empty one this run made is removed again.
    EXPECT_EQ(dir.exists("ZOLVA.DAT"), c.old_plot) << c.what;
    if (c.old_plot) {
      EXPECT_EQ(dir.read("ZOLVA.DAT"), "EARLIER PLOT\r\n");
    }
  }
}

TEST(Driver, ExistingFileDialogue) {
  const std::string quit = "\r\nERROR IN OUTPUT FILE\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string keyboard;
    std::string screen_after_title;
    std::string old_report_after;  // contents of old.txt after the run
    bool new_report;               // new.txt holds the report
    std::string errors = "";       // a name that cannot be opened is named on the error stream
  } cases[] = {
      {"quit", {"in.dat", "old.txt"}, "0\n", kDialogue + quit, kOldReport, false},
      {"quit, reply after blank lines and with trailing text",
       {"in.dat", "old.txt"}, "\n  0 junk\n", kDialogue + quit, kOldReport, false},
      {"try again, next name from the command line",
       {"in.dat", "old.txt", "new.txt"}, "2\n", kDialogue, kOldReport, true},
      {"try again, name typed", {"in.dat", "old.txt"}, "2\nnew.txt\n", kDialogue + kPrompt3, kOldReport, true},
      {"delete, same name from the command line", {"in.dat", "old.txt", "old.txt"}, "1\n", kDialogue, "", false},
      {"delete, same name typed", {"in.dat", "old.txt"}, "1\nold.txt\n", kDialogue + kPrompt3, "", false},
      {"other value acts as delete", {"in.dat", "old.txt"}, "-1\nold.txt\n", kDialogue + kPrompt3, "", false},
      {"delete, missing name asks again",
       {"in.dat", "old.txt"}, "5\nmissing.txt\n0\n", kDialogue + kPrompt3 + kDialogue + quit, kOldReport, false,
       "velmora: cannot open report file \"missing.txt\": No such file or directory\n"},
      // A report name that cannot be created for another reason than an
      // existing file: the same dialogue, the reason on the error stream.
      {"a folder", {"in.dat", "dir", "new.txt"}, "2\n", kDialogue, kOldReport, true,
       "velmora: cannot create report file \"dir\": Is a directory\n"},
      {"a missing folder", {"in.dat", "nodir/rep.txt"}, "0\n", kDialogue + quit, kOldReport, false,
       "velmora: cannot create report file \"nodir/rep.txt\": No such file or directory\n"},
      {"delete, a folder and a missing folder",
       {"in.dat", "old.txt", "dir", "nodir/rep.txt"}, "1\n1\n0\n", kDialogue + kDialogue + kDialogue + quit,
       kOldReport, false,
       "velmora: cannot open report file \"dir\": Is a directory\n"
       "velmora: cannot open report file \"nodir/rep.txt\": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.dat", kOneDataSet);
    dir.write("old.txt", kOldReport);
    std::filesystem::create_directory(dir.work() / "dir");
    const auto r = run_velmora(dir, c.args, c.keyboard);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.errors;
    EXPECT_EQ(r.errors, c.errors) << c.what;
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
    EXPECT_TRUE(std::filesystem::is_directory(dir.work() / "dir")) << c.what;
  }
}

// A replaced report or plot data file holds this run's output and nothing
// of the old one, also when the old one was longer.
TEST(Driver, ALongerOldFileIsReplacedWhole) {
  const std::string data = "5 0 2\r\nPUMPS\r\n120 190 260 340 450\r\n";
  TempDir fresh;
  fresh.write("in.dat", data);
  ASSERT_EQ(run_velmora(fresh, {"in.dat", "rep.txt"}, "").status, 0);
  const std::string report = fresh.read("rep.txt"), plot = fresh.read("ZOLVA.DAT");
  ASSERT_FALSE(report.empty());
  ASSERT_FALSE(plot.empty());

  TempDir dir;
  dir.write("in.dat", data);
  const std::string stale(200000, 'S');
  dir.write("old.txt", stale);
  dir.write("ZOLVA.DAT", stale);
  const auto r = run_velmora(dir, {"in.dat", "old.txt", "old.txt"}, "1\n");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(dir.read("old.txt"), report);
  EXPECT_EQ(dir.read("ZOLVA.DAT"), plot);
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

// --replace: the report name of an existing file, from the command line or
// typed, is taken without the question, as reply 1 with the same name takes
// it: replaced whole from the first report line on, kept when nothing is
// written. The keyboard is empty, as in a script's second run.
TEST(Driver, ReplaceTakesAnExistingReportWithoutTheQuestion) {
  const std::string analysed = "\r\n\x1b[33;40m\r\nTITLE" + std::string(74, ' ') + "\r\n\x1b[0m" +
                               "\r\nMODEL CODE IS NOT 2 OR 3 - DATA SET NOT ANALYSED" + kStop;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string keyboard;
    std::string input;
    std::string screen_after_title;
    bool old_replaced;
  } cases[] = {
      {"name from the command line", {"--replace", "in.dat", "old.txt"}, "", kOneDataSet, analysed, true},
      {"option after the names", {"in.dat", "old.txt", "--replace"}, "", kOneDataSet, analysed, true},
      {"name typed", {"--replace", "in.dat"}, "old.txt\n", kOneDataSet, kPrompt3 + analysed, true},
      {"a new name is created as ever", {"--replace", "in.dat", "new.txt"}, "", kOneDataSet, analysed, false},
      {"no data set: the old report stays", {"--replace", "in.dat", "old.txt"}, "", "\r\n", kStop, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.dat", c.input);
    dir.write("old.txt", kOldReport);
    const auto r = run_velmora(dir, c.args, c.keyboard);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.errors;
    EXPECT_EQ(r.errors, "") << c.what;
    EXPECT_EQ(r.screen, title_screen() + c.screen_after_title) << c.what;
    if (c.old_replaced) {
      EXPECT_EQ(dir.read("old.txt").substr(0, 5), "\r\n\r\n\r") << c.what;
      EXPECT_EQ(dir.read("old.txt").find("OLD REPORT"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(dir.read("old.txt"), kOldReport) << c.what;
    }
  }
}

// With --replace a report name that cannot be opened, or that names a file
// the run reads or writes, ends the run with exit status 1 and one line;
// the question never comes, and nothing is cut.
TEST(Driver, ReplaceEndsTheRunOnAReportItCannotTake) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
    std::string keyboard = "1\nold.txt\n";
  } cases[] = {
      {"the input data file", {"--replace", "in.dat", "in.dat"},
       "on file \"in.dat\": the file is in use by this run as the input data file"},
      {"the plot data file", {"--replace", "in.dat", "ZOLVA.DAT"},
       "on file \"ZOLVA.DAT\": the file is in use by this run as the plot data file"},
      // (named on the command line, the two are a usage error)
      {"the results table typed at the prompt", {"--replace", "--csv", "old.txt", "in.dat"},
       "on file \"old.txt\": the file is in use by this run as the results table", "old.txt\n"},
      {"a folder", {"--replace", "in.dat", "dir"}, "on file \"dir\": Is a directory"},
      {"a missing folder", {"--replace", "in.dat", "nodir/rep.txt"},
       "on file \"nodir/rep.txt\": No such file or directory"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.dat", kOneDataSet);
    dir.write("old.txt", kOldReport);
    dir.write("ZOLVA.DAT", "EARLIER PLOT\r\n");
    std::filesystem::create_directory(dir.work() / "dir");
    const auto r = run_velmora(dir, c.args, c.keyboard);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << c.what << ": " << r.errors;
    EXPECT_NE(r.errors.find("velmora: run-time error 1001 in an open statement " + std::string(c.message)),
              std::string::npos)
        << c.what << ": " << r.errors;
    EXPECT_EQ(r.screen.find("Old File Exists"), std::string::npos) << c.what;
    EXPECT_EQ(dir.read("in.dat"), kOneDataSet) << c.what;
    EXPECT_EQ(dir.read("old.txt"), kOldReport) << c.what;
    EXPECT_EQ(dir.read("ZOLVA.DAT"), "EARLIER PLOT\r\n") << c.what;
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

// A fatal error returns the screen to normal text on a line of its own
// before the report, and removes the files this run made and left empty.
TEST(Driver, FatalErrorLeavesNoEmptyFileOfItsOwn) {
  const std::string good = "5 0 2\r\nPUMPS\r\n120 190 260 340 450\r\n";
  const std::string bad = "3 0 2\r\nCUT\r\n1 x 3\r\n";
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> args;
    std::string keyboard;
    bool old_plot;      // ZOLVA.DAT was there before the run
    bool report_kept;   // the report file exists after the run
    bool plot_kept;
  } cases[] = {
      {"error in the first data set", bad, {"in.dat", "rep.txt"}, "", false, false, false},
      {"files that were there stay", bad, {"in.dat", "old.txt", "old.txt"}, "1\n", true, true, true},
      {"files that hold data stay", good + bad, {"in.dat", "rep.txt"}, "", false, true, true},
      {"keyboard ends at the dialogue", good, {"in.dat", "old.txt"}, "", false, true, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.dat", c.input);
    dir.write("old.txt", kOldReport);
    if (c.old_plot) dir.write("ZOLVA.DAT", "EARLIER PLOT\r\n");
    const auto r = run_velmora(dir, c.args, c.keyboard);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << c.what << ": " << r.errors;
    ASSERT_GE(r.screen.size(), 6u);
    EXPECT_EQ(r.screen.substr(r.screen.size() - 6), "\x1b[0m\r\n") << c.what;
    const std::string report = c.args[1];
    EXPECT_EQ(dir.exists(report), c.report_kept) << c.what;
    EXPECT_EQ(dir.exists("ZOLVA.DAT"), c.plot_kept) << c.what;
    if (c.old_plot) {
      EXPECT_EQ(dir.read("ZOLVA.DAT"), "EARLIER PLOT\r\n") << c.what;
    }
    if (report == "old.txt") {
      EXPECT_EQ(dir.read("old.txt"), kOldReport) << c.what;
    }
    if (c.input.find("PUMPS") != std::string::npos && report == "rep.txt") {
      EXPECT_NE(dir.read("rep.txt").find("PUMPS"), std::string::npos) << c.what;
      EXPECT_NE(dir.read("ZOLVA.DAT").find("PUMPS"), std::string::npos) << c.what;
    }
  }
}

// A title's control characters would move the cursor or change the
// terminal: the screen shows them as '?', the files keep them. The first
// character is the carriage control and shows nothing either way.
TEST(Driver, TitleControlCharactersShowOnlyOnTheScreenAsQuestionMarks) {
  const std::string title = std::string(" A\x1b[31mB\x07" "C\tD\x7f" "E\x01", 15);
  TempDir dir;
  dir.write("in.dat", "5 0 2\r\n" + title + "\r\n120 190 260 340 450\r\n");
  const auto r = run_velmora(dir, {"--csv", "t.csv", "in.dat", "rep.txt"}, "");
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string shown = "A?[31mB?C?D?E?" + std::string(80 - title.size(), ' ');
  EXPECT_NE(r.screen.find("\x1b[33;40m\r\n" + shown + "\r\n\x1b[0m"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("\x1b[31m"), std::string::npos);
  EXPECT_EQ(r.screen.find('\x07'), std::string::npos);
  EXPECT_NE(dir.read("rep.txt").find(title), std::string::npos);
  EXPECT_NE(dir.read("ZOLVA.DAT").find(title), std::string::npos);
  EXPECT_NE(dir.read("t.csv").find("A\x1b[31mB\x07" "C\tD\x7f" "E\x01"), std::string::npos);
}

// An empty file that was there before the run is not this run's to remove,
// however the run ends: a missing input, a fatal error, or no data set.
TEST(Driver, EmptyFilesThatWereThereStay) {
  const struct {
    const char* what;
    const char* input;  // written to in.dat
    std::vector<std::string> args;
    std::string keyboard;
    int status;
  } cases[] = {
      {"missing input file", nullptr, {"--csv", "t.csv", "in.dat", "rep.txt"}, "", 1},
      {"fatal error in the first data set", "3 0 2\r\nCUT\r\n1 x 3\r\n", {"--csv", "t.csv", "in.dat", "old.txt", "old.txt"},
       "1\n", 1},
      {"no data set", "\r\n", {"--csv", "t.csv", "in.dat", "old.txt", "old.txt"}, "1\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.input != nullptr) dir.write("in.dat", c.input);
    for (const char* name : {"ZOLVA.DAT", "t.csv", "old.txt"}) dir.write(name, "");
    const auto r = run_velmora(dir, c.args, c.keyboard);
    EXPECT_EQ(r.status, c.status) << r.errors;
    for (const char* name : {"ZOLVA.DAT", "t.csv", "old.txt"}) EXPECT_TRUE(dir.exists(name)) << name;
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

// An interruption in the middle of a data set: velmora is stopped while it
// writes the seventh data set's block to a plot data file that is a FIFO
// nobody reads for the moment, after its report has gone partly into the
// file. The report and the plot data then end with the sixth data set.
TEST(Driver, InterruptionKeepsOnlyTheCompletedDataSets) {
  TempDir reference;
  reference.write("in.dat", large_data_sets(6));
  ASSERT_EQ(run_velmora(reference, {"in.dat", "rep.txt"}, "").status, 0);
  const std::string report6 = reference.read("rep.txt"), plot6 = reference.read("ZOLVA.DAT");

  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    dir.write("in.dat", large_data_sets(10));
    const std::string fifo_path = (dir.work() / "ZOLVA.DAT").string();
    ASSERT_EQ(::mkfifo(fifo_path.c_str(), 0644), 0);
    const int fifo = ::open(fifo_path.c_str(), O_RDONLY | O_NONBLOCK);
    const int keyboard = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fifo, 0);
    const int pid = start_velmora(dir, {"in.dat", "rep.txt"}, keyboard);
    ::close(keyboard);
    // The plot block of the seventh data set begins at byte 751188; the
    // buffer holding bytes 524288 on goes out while that block is written.
    std::string plot;
    const bool reached = drain(fifo, plot, 600000);
    // The report's full buffers are written behind by the workers, a moment
    // after the run's thread handed them over: wait for the one holding the
    // start of the seventh data set (the run's thread waits on the FIFO).
    struct stat report_now {};
    bool stat_ok = false;
    for (int waited = 0; waited < 10000; waited += 10) {
      stat_ok = ::stat((dir.work() / "rep.txt").c_str(), &report_now) == 0;
      if (stat_ok && static_cast<std::size_t>(report_now.st_size) > report6.size()) break;
      ::usleep(10000);
    }
    ::kill(pid, signal_number);
    drain(fifo, plot, 0);
    ::close(fifo);
    const auto r = finish_velmora(dir, pid);
    ASSERT_TRUE(reached);
    ASSERT_TRUE(stat_ok);
    ASSERT_GT(static_cast<std::size_t>(report_now.st_size), report6.size())
        << "the interruption must come after a part of the seventh data set's report went out";

    EXPECT_EQ(r.status, 128 + signal_number);
    EXPECT_EQ(r.errors, "velmora: interrupted\n");
    ASSERT_GE(r.screen.size(), 6u);
    EXPECT_EQ(r.screen.substr(r.screen.size() - 6), "\x1b[0m\r\n");
    EXPECT_EQ(r.screen.find("Stop - Program terminated."), std::string::npos);
    EXPECT_TRUE(dir.read("rep.txt") == report6) << "report of " << dir.read("rep.txt").size() << " bytes";
    EXPECT_TRUE(plot == plot6) << "plot data of " << plot.size() << " bytes";
  }
}

}  // namespace
