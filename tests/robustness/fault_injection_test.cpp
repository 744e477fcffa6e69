// Hostile files and refusing devices through the real programs: every case
// ends with the defined exit status and, for a fatal end, a message naming
// the file; never a crash, a hang, or NaN or Inf in a report.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

using namespace testing_support;

const std::string kGoodSet =
    "10 0 3\r\nBEARING FATIGUE TEST\r\n 89.2 134.5 157.0 182.4 207.8\r\n 231.6 266.3 298.1 340.9 412.7\r\n";

// An empty keyboard string gives a standard input that ends at once, while nullopt starts the
// program with standard input closed. With the default, a run that asks an unexpected question
// meets the end of input and does not wait.
Outcome velmora(const TempDir& dir, std::vector<std::string> args, std::optional<std::string> keyboard = "") {
  Launch l;
  l.args = std::move(args);
  l.keyboard = std::move(keyboard);
  return run(velmora_path(), dir.work(), l);
}

// What every run must satisfy whatever its end.
void expect_sound(const Outcome& c) {
  EXPECT_FALSE(c.timed_out);
  EXPECT_TRUE(c.status == 0 || c.status == 1) << "status " << c.status << "\n" << c.errors;
  // Sanitizer reports go to standard error, so in an instrumented build a finding fails the test
  // even when the exit status is the expected one. The program's own messages say "run-time error"
  // with a hyphen and do not match the second search.
  EXPECT_EQ(c.errors.find("Sanitizer"), std::string::npos) << c.errors;
  EXPECT_EQ(c.errors.find("runtime error:"), std::string::npos) << c.errors;
}

// Adds to expect_sound that the run failed with status 1 and that its message holds the file name
// in double quotes. The quotes keep a name that is merely part of a longer one from matching.
void expect_fatal(const Outcome& c, const std::string& file) {
  expect_sound(c);
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.errors.find("velmora: run-time error"), std::string::npos) << c.errors;
  EXPECT_NE(c.errors.find("\"" + file + "\""), std::string::npos) << c.errors;
}

void expect_clean_report(const std::string& report) {
  // Checked line by line so that a failure prints the offending line and not the whole report.
  for (const std::string& line : lines(report)) EXPECT_FALSE(has_nan_or_inf(line)) << line;
}

// ---------------------------------------------------------------- refusing devices

TEST(RefusedWrites, ReportOnDevFullIsFatalAndNamesIt) {
  TempDir dir;
  dir.write("in.dat", kGoodSet);
  // /dev/full exists, so the report needs the dialogue: reply 1 reopens it.
  const Outcome c = velmora(dir, {"in.dat", "/dev/full", "/dev/full"}, "1\n");
  // Opening /dev/full succeeds and writing to it fails for lack of space, so the message must
  // speak of a write, as the next check requires.
  expect_fatal(c, "/dev/full");
  EXPECT_NE(c.errors.find("write"), std::string::npos) << c.errors;
}

// ZOLVA.DAT has a fixed name: a link planted there is refused before
// anything is written, the screen included, whatever it points to.
TEST(PlotFileLinks, AreRefusedBeforeAnythingIsWritten) {
  // The targets are relative to the folder of the link. The loop creates victim.cfg each time but
  // never made.cfg, so the second link dangles, and a program that opened it for writing would
  // create the target.
  const struct {
    const char* what;
    const char* target;
  } cases[] = {
      {"a link to a file", "victim.cfg"},
      {"a dangling link", "made.cfg"},
      {"a link to a device", "/dev/full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("in.dat", kGoodSet);
    dir.write("victim.cfg", "KEEP\n");
    fs::create_symlink(c.target, dir / "ZOLVA.DAT");
    const Outcome r = velmora(dir, {"--csv", "t.csv", "in.dat", "report.out"});
    expect_sound(r);
    EXPECT_EQ(r.status, 1);
    // Compared whole, so no second message may follow the refusal.
    EXPECT_EQ(r.errors,
              "velmora: plot data file \"ZOLVA.DAT\" is a symbolic link; remove it or run elsewhere\n");
    // From here on the checks prove that nothing happened before the refusal: no screen text, the
    // target unchanged, no new target, and neither the report nor the CSV file created.
    EXPECT_EQ(r.screen, "");
    EXPECT_EQ(dir.read("victim.cfg"), "KEEP\n");
    EXPECT_FALSE(dir.exists("made.cfg"));
    EXPECT_FALSE(dir.exists("report.out"));
    EXPECT_FALSE(dir.exists("t.csv"));
    // The program leaves the link in place, since the message asks the user to remove it.
    EXPECT_TRUE(fs::is_symlink(dir / "ZOLVA.DAT"));
  }
}

// A table or report named by a link to a missing file is taken as the name
// of that file: made at the opening, kept or removed as a plain name's file
// (after QUIT, a fatal error in the first data set, the keyboard's end), and
// the link stays. Each case runs once with a plain name and once with the
// link, and the file must end the same.
TEST(Links, ALinkToAMissingFileEndsAsAPlainName) {
  const std::string bad_first = "3 0 2\r\nBAD\r\n 1 X 3\r\n";
  struct Case {
    const char* what;
    bool table;  // the link is the table's name, else the report's
    std::string input;
    const char* keyboard;
    bool old_report;  // the report exists: the existing-file question comes
  };
  const Case cases[] = {
      {"table, a whole run", true, kGoodSet, "", false},
      {"table, QUIT at the question", true, kGoodSet, "0\n", true},
      {"table, the keyboard ends at the question", true, kGoodSet, "", true},
      {"table, a fatal error in the first data set", true, bad_first, "", false},
      {"report, a whole run", false, kGoodSet, "", false},
      {"report, a fatal error in the first data set", false, bad_first, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcomes[2];
    std::optional<std::string> files[2];
    for (const bool link : {false, true}) {
      TempDir dir;
      dir.write("in.dat", c.input);
      if (c.old_report) dir.write("rep.txt", "OLD");
      std::string named = c.table ? "t.csv" : "rep.txt";
      if (link) {
        fs::create_symlink("made.out", dir / "link");
        named = "link";
      }
      const std::string table = c.table ? named : "t.csv";
      const std::string report = c.table ? "rep.txt" : named;
      outcomes[link] = velmora(dir, {"--csv", table, "in.dat", report}, c.keyboard);
      expect_sound(outcomes[link]);
      const std::string file = link ? "made.out" : named;
      if (dir.exists(file)) files[link] = dir.read(file);
      EXPECT_TRUE(!link || fs::is_symlink(dir / "link"));
    }
    EXPECT_EQ(outcomes[1].status, outcomes[0].status);
    EXPECT_EQ(files[1].has_value(), files[0].has_value());
    EXPECT_EQ(files[1], files[0]);
  }
  // A link that cannot be followed says what it is.
  TempDir dir;
  dir.write("in.dat", kGoodSet);
  fs::create_symlink("nowhere/made.out", dir / "link");
  const Outcome r = velmora(dir, {"--csv", "link", "in.dat", "rep.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("\"link\": a symbolic link to \"nowhere/made.out\", in a folder that does not exist"),
            std::string::npos)
      << r.errors;
}

// ---------------------------------------------------------------- every named file, every kind

// The far end of a FIFO: a writer of the input that gives it `bytes`, or a
// reader of an output that takes all it is given.
class FifoPeer {
 public:
  FifoPeer(const fs::path& path, std::optional<std::string> bytes) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
    peer_ = std::thread([path, bytes] {
      const int fd = ::open(path.c_str(), bytes ? O_WRONLY : O_RDONLY);
      if (fd < 0) return;
      if (bytes) {
        (void)!::write(fd, bytes->data(), bytes->size());
      } else {
        char b[4096];
        while (::read(fd, b, sizeof b) > 0) {
        }
      }
      ::close(fd);
    });
  }
  ~FifoPeer() { peer_.join(); }

 private:
  std::thread peer_;
};

// Each file velmora names (input, report, ZOLVA.DAT in the working folder,
// --csv table, --write-csv file) as a folder, a name in a missing folder, a file it may not
// read or write, a FIFO with a peer and /dev/full: the run works, or ends
// with status 1 and one message naming the file; never an abort. The report
// is opened with --replace, so that no question comes in between.
TEST(NamedFiles, EveryKindWorksOrGivesOneMessageNamingIt) {
  enum class Role { input, report, plot, table, write_csv };
  enum class Kind { folder, missing_folder, no_access, fifo, dev_full };
  // root reads and writes a file of mode 000: the run then works.
  const int no_access = ::geteuid() == 0 ? 0 : 1;
  struct Case {
    Role role;
    Kind kind;
    int status;
  };
  const Case cases[] = {
      {Role::input, Kind::folder, 1},         {Role::input, Kind::missing_folder, 1},
      {Role::input, Kind::no_access, no_access}, {Role::input, Kind::fifo, 0},
      {Role::report, Kind::folder, 1},        {Role::report, Kind::missing_folder, 1},
      {Role::report, Kind::no_access, no_access}, {Role::report, Kind::fifo, 0},
      {Role::report, Kind::dev_full, 1},      {Role::plot, Kind::folder, 1},
      {Role::plot, Kind::no_access, no_access}, {Role::plot, Kind::fifo, 0},
      {Role::plot, Kind::dev_full, 1},  // a link, refused
      {Role::table, Kind::folder, 1},         {Role::table, Kind::missing_folder, 1},
      {Role::table, Kind::no_access, no_access}, {Role::table, Kind::fifo, 0},
      {Role::table, Kind::dev_full, 1},
      {Role::write_csv, Kind::folder, 1},     {Role::write_csv, Kind::missing_folder, 1},
      {Role::write_csv, Kind::fifo, 0},       {Role::write_csv, Kind::dev_full, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("role " + std::to_string(static_cast<int>(c.role)) + ", kind " +
                 std::to_string(static_cast<int>(c.kind)));
    TempDir dir;
    dir.write("in.dat", kGoodSet);
    std::vector<std::string> names = {"in.dat", "rep.txt", "ZOLVA.DAT", "t.csv", "out.csv"};
    std::string& name = names[static_cast<std::size_t>(c.role)];
    if (c.role == Role::input) name = "data";
    std::optional<FifoPeer> peer;
    switch (c.kind) {
      case Kind::folder: fs::create_directory(dir / name); break;
      case Kind::missing_folder: name = "missing/" + name; break;
      case Kind::no_access:
        dir.write(name, c.role == Role::input ? kGoodSet : "old");
        ::chmod((dir / name).c_str(), 0);
        break;
      case Kind::fifo:
        peer.emplace(dir / name, c.role == Role::input ? std::optional<std::string>(kGoodSet) : std::nullopt);
        break;
      case Kind::dev_full:
        if (c.role == Role::plot) {
          fs::create_symlink("/dev/full", dir / name);
        } else {
          name = "/dev/full";
        }
        break;
    }
    const Outcome r = c.role == Role::write_csv ? velmora(dir, {"--write-csv", names[4], names[0]})
                                                : velmora(dir, {"--replace", "--csv", names[3], names[0], names[1]});
    expect_sound(r);
    EXPECT_EQ(r.status, c.status) << r.errors;
    if (r.status == 0) {
      EXPECT_EQ(r.errors, "");
    } else {
      EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
      EXPECT_NE(r.errors.find("\"" + name + "\""), std::string::npos) << r.errors;
    }
  }
}

// ---------------------------------------------------------------- file names that are folders

TEST(Folders, InputThatIsAFolderDoesNotExist) {
  TempDir dir;
  fs::create_directory(dir / "data");
  const Outcome c = velmora(dir, {"data", "report.out"});
  expect_sound(c);
  EXPECT_EQ(c.status, 1);
  // The reason goes to standard error, while the screen shows the plain FILE DOES NOT EXIST. Both
  // are checked because they are separate outputs.
  EXPECT_EQ(c.errors, "velmora: cannot open input file \"data\": Is a directory\n");
  EXPECT_NE(c.screen.find("\r\n FILE DOES NOT EXIST\r\n"), std::string::npos) << c.screen;
  EXPECT_NE(c.screen.find("Stop - Program terminated."), std::string::npos);
  // The input is refused before the report is opened, so not even an empty report may remain.
  EXPECT_FALSE(fs::exists(dir / "report.out"));
}

TEST(Folders, ReportThatIsAFolderGoesThroughTheDialogue) {
  TempDir dir;
  dir.write("in.dat", kGoodSet);
  fs::create_directory(dir / "out");
  // Reply 1 tries the folder again as an old file, which fails: the
  // question comes back, and 0 quits.
  const Outcome quit = velmora(dir, {"in.dat", "out", "out"}, "1\n0\n");
  expect_sound(quit);
  // Quitting by reply 0 is a normal end with status 0, unlike running out of replies, which
  // KeyboardEnds expects to be fatal.
  EXPECT_EQ(quit.status, 0);
  EXPECT_NE(quit.screen.find("ERROR IN OUTPUT FILE"), std::string::npos);
  // The folder must survive the first run, also because the second run needs it to bring the
  // question up again.
  EXPECT_TRUE(fs::is_directory(dir / "out"));
  // Reply 2 and a good name: the run goes on.
  const Outcome retry = velmora(dir, {"in.dat", "out", "report.out"}, "2\n");
  expect_sound(retry);
  EXPECT_EQ(retry.status, 0);
  EXPECT_NE(dir.read("report.out").find("BEARING FATIGUE TEST"), std::string::npos);
}

// ---------------------------------------------------------------- the keyboard ends

TEST(KeyboardEnds, AtEveryPromptTheRunEndsNamingStandardInput) {
  // One folder serves all the runs. This works because each of them must leave old.out as it was,
  // which the last check in the loop confirms.
  TempDir dir;
  dir.write("in.dat", kGoodSet);
  dir.write("old.out", "KEEP ME\r\n");
  // The arguments and replies bring each run to the prompt it is named after, and there the input
  // ends. For example, with old.out given twice, reply 2 moves on to the second name, which also
  // exists, so the question is asked again and finds no reply.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string keyboard;
  } cases[] = {
      {"input-name prompt", {}, ""},
      {"input-name prompt, blank replies", {}, "   \n\t\n"},
      {"report-name prompt", {"in.dat"}, ""},
      {"existing-file question", {"in.dat", "old.out"}, ""},
      {"report-name prompt after reply 1", {"in.dat", "old.out"}, "1\n"},
      {"existing-file question after reply 2", {"in.dat", "old.out", "old.out"}, "2\n"},
      {"reply that is not a number", {"in.dat", "old.out"}, "yes\n"},
      {"reply 1E3", {"in.dat", "old.out"}, "1E3\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    for (bool closed : {false, true}) {
      // A closed standard input cannot deliver replies, so only the three cases without keyboard
      // text run both ways; the other five run once, which makes eleven runs.
      if (closed && !k.keyboard.empty()) continue;
      const Outcome c = velmora(dir, k.args, closed ? std::nullopt : std::optional<std::string>(k.keyboard));
      expect_fatal(c, "standard input");
      EXPECT_EQ(dir.read("old.out"), "KEEP ME\r\n");
    }
  }
}

// Standard output or error closed at the start: the files opened later
// must not take their descriptors and receive screen text or messages.
TEST(ClosedDescriptors, ScreenAndErrorsNeverLandInTheFiles) {
  // The values are the descriptor numbers of standard output and standard error. A newly opened
  // file gets the lowest free number, so without a guard it would take the closed one.
  for (int which : {1, 2}) {
    SCOPED_TRACE(which == 1 ? "standard output closed" : "standard error closed");
    TempDir dir;
    // The second set announces three entries but holds two, so the run prints screen text and also
    // ends with an error message. Both kinds of output thus have a chance to land in the wrong
    // file.
    dir.write("in.dat", kGoodSet + "3 0 3\r\nCUT\r\n1 2\r\n");
    Launch l;
    l.args = {"in.dat", "report.out"};
    l.close_stdout = which == 1;
    l.close_stderr = which == 2;
    const Outcome c = run(velmora_path(), dir.work(), l);
    // Only the time limit and the status are checked on the outcome, because with standard error
    // closed there is no message to look for.
    EXPECT_FALSE(c.timed_out);
    EXPECT_EQ(c.status, 1);
    const std::string plot = dir.read("ZOLVA.DAT"), report = dir.read("report.out");
    // The three searches cover screen control sequences, the error message and the closing screen
    // line.
    for (const std::string* f : {&plot, &report}) {
      EXPECT_EQ(f->find("\x1b["), std::string::npos);
      EXPECT_EQ(f->find("run-time error"), std::string::npos);
      EXPECT_EQ(f->find("Stop - Program"), std::string::npos);
    }
    // rfind with position 0 matches only at the start, so this demands that the title be the very
    // first bytes of the plot file, with nothing written ahead of it.
    EXPECT_EQ(plot.rfind("BEARING FATIGUE TEST", 0), 0u);
  }
}

// ---------------------------------------------------------------- hostile input data files

struct InputCase {
  const char* name;
  std::string input;
  int status;
  const char* message;  // in the error report (status 1) or the screen (status 0)
};

TEST(HostileInput, EachEndsAsDefined) {
  // Holds the values 100 to 2599, ten to a line. 2500 entries are accepted and 2501 are refused,
  // so this is the largest set that has to run through.
  const std::string entries2500 = [] {
    std::string s = "2500 0 3\r\nTWENTY-FIVE HUNDRED\r\n";
    for (int k = 0; k < 2500; ++k) s += std::to_string(100 + k) + (k % 10 == 9 ? "\r\n" : " ");
    return s;
  }();
  // The same 2500 values, each followed by 400 blanks on a single line, so that the length of the
  // line is tested and not the number of entries.
  const std::string megabyte_line = [] {
    std::string s = "2500 0 3\r\nONE LONG LINE\r\n";
    for (int k = 0; k < 2500; ++k) s += std::to_string(100 + k) + std::string(400, ' ');
    return s;  // about 1 MB, no line end at all
  }();
  const InputCase cases[] = {
      {"2500 entries", entries2500, 0, "Stop - Program terminated."},
      {"2501 entries", "2501 0 3\r\nONE TOO MANY\r\n2501*100\r\n", 1, "2501"},
      {"-2501 entries", "-2501 0 3\r\nONE TOO MANY\r\n2501*100\r\n", 1, "2501"},
      {"entry count of the 32-bit edge", "-2147483648 0 3\r\nEDGE\r\n1\r\n", 1, "of -2147483648 entries"},
      {"1 MB line without line end", megabyte_line, 0, "Stop - Program terminated."},
      {"1 MB title", "10 0 3\r\n" + std::string(1 << 20, 'T') + "\r\n 1 2 3 4 5 6 7 8 9 10\r\n", 0,
       "Stop - Program terminated."},
      {"1 MB token", "10 0 3\r\nT\r\n" + std::string(1 << 20, '7') + "\r\n", 1, "in.dat"},
      {"NUL in a value", std::string("5 0 3\r\nT\r\n1 2\0 3 4 5\r\n", 22), 1, "line 7, column 3: \"2?\""},
      {"NUL in the title", std::string("5 0 3\r\nT\0T\r\n11 22 33 44 55\r\n", 27), 0, "Stop - Program terminated."},
      // A header that reads in neither form with numbers after it is a typo.
      {"NUL in the header", std::string("5\0 0 3\r\nT\r\n1 2 3 4 5\r\n", 21), 1,
       "line 5, column 1: \"5?\" cannot be read, reading a data-set header"},
      {"1E39", "5 0 3\r\nT\r\n1 2 1E39 4 5\r\n", 1, "1E39"},
      {"-0, 1E-45 and 3*", "6 0 3\r\nEDGES\r\n-0 1E-45 3* 50\r\n", 0, "Stop - Program terminated."},
      {"3* with values after", "7 0 3\r\nNULLS\r\n3* 40 50 60 70\r\n", 0, "Stop - Program terminated."},
      {"largest float times", "5 0 3\r\nHUGE\r\n3.4028235E38 3.4E38 3.3E38 3.2E38 3.1E38\r\n", 0,
       "Stop - Program terminated."},
      {"subnormal times", "5 0 3\r\nTINY\r\n1E-45 2E-45 3E-45 4E-45 5E-45\r\n", 0, "Stop - Program terminated."},
      {"end inside the counts", "4 20 3\r\nCUT\r\n1 2 3 4\r\n1 1\r\n", 1, "in.dat"},
      {"end before the title", "4 0 3\r\n", 1, "in.dat"},
      {"six-value header with 1E39", "X 5 0 3 1E39 0 0\r\nT\r\n1 2 3 4 5\r\n", 1,
       "line 5, column 9: \"1E39\" cannot be read, reading a data-set header"},
  };
  for (const InputCase& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    dir.write("in.dat", kGoodSet + k.input);
    const Outcome c = velmora(dir, {"in.dat", "report.out"});
    expect_sound(c);
    EXPECT_EQ(c.status, k.status) << c.errors;
    // A fatal case is recognised by its error text, a normal one by the closing line on the
    // screen.
    EXPECT_NE((k.status == 1 ? c.errors : c.screen).find(k.message), std::string::npos) << c.errors;
    if (k.status == 1) expect_fatal(c, "in.dat");
    const std::string report = dir.read("report.out");
    // The good data set before the hostile one is always reported whole.
    EXPECT_NE(report.find("BEARING FATIGUE TEST"), std::string::npos);
    // The plot data of the good set must also be there when a later set is fatal.
    EXPECT_EQ(dir.read("ZOLVA.DAT").rfind("BEARING FATIGUE TEST", 0), 0u);
    expect_clean_report(report);
  }
}

// ---------------------------------------------------------------- hostile plot data files for ZOLVA

std::string plot_header(const std::string& items, const std::string& beta = "  1.852") {
  // The two values are passed as text so that a case can insert what a number could not give, such
  // as asterisks for an overflowed field. The caller pads them: five characters for ITEMS and
  // seven for BETA match the regular layout.
  return "PUMP SEAL FAILURES" + std::string(60, ' ') + "\r\n ITEMS =" + items + "  BETA =" + beta +
         "  CL =  1234.5      DIF =  100.00    \r\n         X           PF       LOG(X)      PLOT(Y)\r\n";
}

// Each row is 50 characters long, line end included. The cases rely on this: substr(50) drops the
// first row, and substr(0, 70) stops 20 characters into the second.
const std::string kRows =
    "       350.1       .0833      2.5442     -2.4417\r\n"
    "       514.5       .2024      2.7113     -1.4867\r\n"
    "       769.8       .3214      2.8864      -.9474\r\n";

// ZOLVA ends in time and draws what it can; each data set it cannot draw,
// and a file without any, is named on stderr and gives status 1.
TEST(HostilePlotFile, ZolvaDrawsWhatItCanAndNamesTheRest) {
  if (zolva_path().empty()) GTEST_SKIP() << "no viewer in this build";
  // In the case with X of zero, LOG(X) 2.5442 still gives the time, 10^2.5442 = 350.1, so the
  // chart is drawn with status 0. With LOG(X) of asterisks as well there is no time left and the
  // status is 1.
  const struct {
    const char* name;
    std::string file;
    // A lower bound only: a case with 0 here does not forbid a chart from a good set that follows
    // the bad one.
    int charts_at_least;
    // Failure is the default, so just the two cases that must end normally give a status.
    int status = 1;
  } cases[] = {
      {"ITEMS 32767 with three rows", plot_header("32767") + kRows, 0},
      {"ITEMS 99999", plot_header("99999") + kRows, 0},
      // A text line among the rows ends the data set; it must not be tried
      // again for each of the 999999999.
      {"ITEMS of nine digits, then text", plot_header("999999999") + kRows + "NOT A ROW\r\n" + kRows, 0},
      {"negative ITEMS", plot_header("   -3") + kRows + plot_header("    3") + kRows, 1},
      {"ITEMS 0", plot_header("    0") + kRows, 0},
      {"asterisk BETA", plot_header("    3", "*******") + kRows + plot_header("    3") + kRows, 0},
      {"asterisk X", plot_header("    3") + "  **********       .0833      2.5442     -2.4417\r\n" + kRows, 0},
      {"asterisk ITEMS", plot_header("*****") + kRows, 0},
      {"cut inside a row", plot_header("    3") + kRows.substr(0, 70), 0},
      // The time then comes from LOG(X).
      {"X of zero", plot_header("    3") + "          .0       .0833      2.5442     -2.4417\r\n" + kRows.substr(50), 1, 0},
      {"X of zero, LOG(X) of asterisks",
       plot_header("    3") + "          .0       .0833 ***********     -2.4417\r\n" + kRows.substr(50), 0},
      {"2000 rows, all drawn", plot_header(" 2000") + [] {
         std::string s;
         // PLOT(Y) rises from -3.0 by 0.003 a row to 2.997. Cutting to six characters keeps the
         // width equal on both sides of zero: -3.000 and 2.9970.
         for (int k = 0; k < 2000; ++k) s += "       " + std::to_string(100 + k) + ".0       .5000      2.0000      " +
                                              std::to_string(-3.0 + k * 0.003).substr(0, 6) + "\r\n";
         return s;
       }(), 1, 0},
      {"only blanks", std::string(5000, ' '), 0},
      {"binary", std::string("\x00\xff\r\n ITEMS =\x00", 12), 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    dir.write("ZOLVA.DAT", k.file);
    Launch l;
    l.env = zolva_env(dir / "charts");
    // Runs with standard input closed, so the viewer has to end without any reply.
    l.keyboard = std::nullopt;
    const Outcome c = run(zolva_path(), dir.work(), l);
    EXPECT_FALSE(c.timed_out);
    EXPECT_EQ(c.status, k.status) << c.errors;
    EXPECT_EQ(c.errors.find("Sanitizer"), std::string::npos) << c.errors;
    EXPECT_EQ(c.errors.find("runtime error:"), std::string::npos) << c.errors;
    if (k.status != 0) {
      // The message must open the error output, so nothing may be printed before it.
      EXPECT_EQ(c.errors.rfind("ZOLVA: ", 0), 0u) << c.errors;
    }
    int charts = 0;
    // The folder may be missing when nothing was drawn, and directory_iterator would throw on it,
    // so its absence counts as zero charts.
    if (fs::exists(dir / "charts"))
      for (const auto& e : fs::directory_iterator(dir / "charts")) charts += e.path().extension() == ".png";
    EXPECT_GE(charts, k.charts_at_least);
  }
}

TEST(HostilePlotFile, FolderOrNoFileIsNamed) {
  if (zolva_path().empty()) GTEST_SKIP() << "no viewer in this build";
  // Without the folder, ZOLVA.DAT does not exist at all. Both runs must give the same message, and
  // only its start is compared because the cause differs.
  for (bool folder : {false, true}) {
    TempDir dir;
    if (folder) fs::create_directory(dir / "ZOLVA.DAT");
    Launch l;
    l.env = zolva_env(dir / "charts");
    const Outcome c = run(zolva_path(), dir.work(), l);
    EXPECT_FALSE(c.timed_out);
    EXPECT_EQ(c.status, 1) << c.errors;
    EXPECT_EQ(c.errors.rfind("ZOLVA: cannot open plot data file \"ZOLVA.DAT\"", 0), 0u) << c.errors;
  }
}

}  // namespace
