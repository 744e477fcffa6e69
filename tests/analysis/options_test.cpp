// The command line: options anywhere until "--", file names in their order,
// and what --help, --version and a usage error do through the real binary.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "analysis/options.h"
#include "support.h"

namespace {

using testing_support::run_velmora;
using testing_support::TempDir;
using velmora::CommandLine;
using Action = CommandLine::Action;

// Turns a plain list into the argc and argv that main would get, so a test can call the parser
// without starting a process. The strings die when this returns, so anything the result keeps must
// be its own copy.
CommandLine parse(std::vector<std::string> args) {
  // The program name has to go in before any pointer is taken: inserting at the front moves the
  // strings, and pointers from an earlier c_str() would dangle.
  args.insert(args.begin(), "velmora");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  // argv ends with a null pointer that argc does not count. For {"-x"} argc is 2 and argv holds
  // three entries.
  argv.push_back(nullptr);
  return velmora::parse_command_line(static_cast<int>(args.size()), argv.data());
}

// Each row gives the arguments, the action they must lead to and the names left over. Wherever the
// action is not run, the expected names are empty, even in the rows that do give names.
TEST(CommandLine, OptionsAnywhereNamesInOrder) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::vector<std::string> names;
  } cases[] = {
      {{}, Action::run, {}},
      {{"data.dat", "report.txt", "again.txt"}, Action::run, {"data.dat", "report.txt", "again.txt"}},
      // An option after the names still counts: getopt_long permutes.
      {{"data.dat", "report.txt", "--help"}, Action::help, {}},
      {{"data.dat", "-V", "report.txt"}, Action::version, {}},
      {{"--vers"}, Action::version, {}},  // an unambiguous abbreviation
      // The first of them acts; what follows it is not read.
      {{"-hV"}, Action::help, {}},
      {{"--version", "--help", "--no-such"}, Action::version, {}},
      // "--" ends the options: names that start with '-' follow it, in order.
      {{"--", "-data.dat", "--help"}, Action::run, {"-data.dat", "--help"}},
      {{"data.dat", "--", "-report.txt"}, Action::run, {"data.dat", "-report.txt"}},
      {{"./-data.dat", "-", "r"}, Action::run, {"./-data.dat", "-", "r"}},  // "-" alone is a name
      // Blanks are the driver's business: the name reaches it unchanged.
      {{"  data.dat "}, Action::run, {"  data.dat "}},
      {{"-x"}, Action::usage_error, {}},
      {{"data.dat", "--no-such", "--help"}, Action::usage_error, {}},
  };
  // Every parse in this one process starts afresh (getopt_long keeps its
  // state in globals between calls).
  for (const auto& c : cases) {
    // Brackets keep blanks and argument borders visible in a failure: the name with blanks shows
    // as [  data.dat ], and two arguments cannot be read as one.
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.names, c.names) << shown;
  }
}

// getopt_long's own words, as GNU tools print them (cli/usage_errors), and
// our own checks in the same form.
TEST(CommandLine, UsageErrorMessagesNameTheOption) {
  // These messages are whole, with the program name, unlike the tables of the later tests, which
  // add it when comparing. An abbreviated option is reported under its full name: --repl=yes is
  // answered with '--replace'. The empty value of --csv= does count as an argument for
  // getopt_long, so refusing it takes a check of the program's own.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-x"}, "velmora: invalid option -- 'x'"},
      {{"in.dat", "--colour=never"}, "velmora: unrecognized option '--colour=never'"},
      {{"--help=yes"}, "velmora: option '--help' doesn't allow an argument"},
      {{"--repl=yes"}, "velmora: option '--replace' doesn't allow an argument"},
      {{"in.dat", "rep.txt", "-q"}, "velmora: invalid option -- 'q'"},
      {{"in.dat", "--csv"}, "velmora: option '--csv' requires an argument"},
      {{"--csv=", "in.dat"}, "velmora: option '--csv' needs a file name"},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.args);
    // The last argument labels the failure, so a row added here needs at least one argument:
    // back() on an empty list is undefined.
    EXPECT_EQ(line.action, Action::usage_error) << c.args.back();
    EXPECT_EQ(line.message, c.message);
  }
}

// The results table's options: values as a user writes them, lists in the
// order given, the last of several counting; a bad value, and a table
// option without --csv, is a usage error naming what was wrong.
TEST(CommandLine, TableOptions) {
  using List = std::vector<std::pair<double, std::string>>;
  // Turns the parsed list into pairs that EXPECT_EQ can compare with the table. Both halves
  // matter: 1.5e3 must give the number 1500 and still keep the text "1.5e3" as it was typed.
  auto list = [](const std::vector<velmora::ListValue>& values) {
    List l;
    for (const auto& v : values) l.emplace_back(v.value, v.text);
    return l;
  };
  // Rows that must be accepted. A row states every value, so one that sets a single option also
  // checks that the others stay at their defaults: level 0.90, B lives 1 and 10, no missions, no
  // shape.
  const struct {
    std::vector<std::string> args;  // after --csv t.csv
    double confidence;
    List b_lives, missions;
    // Zero can mark "none" because the parser refuses 0 as a shape, as a row of the invalid table
    // checks; no accepted row can mean it literally.
    double shape;  // 0: none
  } valid[] = {
      {{}, 0.90, {{1, "1"}, {10, "10"}}, {}, 0},
      {{"--confidence", "0.95"}, 0.95, {{1, "1"}, {10, "10"}}, {}, 0},
      {{"--confidence=.5"}, 0.5, {{1, "1"}, {10, "10"}}, {}, 0},
      {{"--confidence", "0.999999"}, 0.999999, {{1, "1"}, {10, "10"}}, {}, 0},
      {{"--b-lives", "0.1,5,50"}, 0.90, {{0.1, "0.1"}, {5, "5"}, {50, "50"}}, {}, 0},
      {{"--b-lives=10", "--b-lives", "2.5"}, 0.90, {{2.5, "2.5"}}, {}, 0},
      {{"--mission", "100,1.5e3,250."}, 0.90, {{1, "1"}, {10, "10"}}, {{100, "100"}, {1500, "1.5e3"}, {250, "250."}}, 0},
      {{"--weibayes-shape", "2"}, 0.90, {{1, "1"}, {10, "10"}}, {}, 2},
      {{"--weibayes-shape=0.5", "--confidence", "0.6"}, 0.6, {{1, "1"}, {10, "10"}}, {}, 0.5},
  };
  for (const auto& c : valid) {
    // Table options are refused without --csv, so each row gets it in front. It also means that
    // args.back() below has something to show for the row without options.
    std::vector<std::string> args = {"--csv", "t.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandLine line = parse(args);
    SCOPED_TRACE(args.back());
    // An assertion rather than an expectation: after a usage error the values below would mean
    // nothing, so the test stops here and shows the parser's message.
    ASSERT_EQ(line.action, Action::run) << line.message;
    // Compared exactly, without a tolerance: the text 0.95 must give the same double as the
    // literal 0.95 in the table.
    EXPECT_EQ(line.table_options.level.confidence(), c.confidence);
    EXPECT_EQ(list(line.table_options.b_lives), c.b_lives);
    EXPECT_EQ(list(line.table_options.missions), c.missions);
    EXPECT_EQ(line.table_options.weibayes_shape.value_or(0.0), c.shape);
    EXPECT_FALSE(line.table_options.compare);
  }
  // Here --compare comes before --csv and is still accepted, so whether --csv is missing can only
  // be decided once all options are read.
  EXPECT_TRUE(parse({"--compare", "in.dat", "--csv", "t.csv"}).table_options.compare);
  EXPECT_EQ(parse({"--csv", "t.csv", "--unit", "hours"}).table_options.unit, "hours");
  // --write-csv takes the output file as its own argument, so only in.dat remains as a name. It is
  // an action of its own and needs no --csv.
  const CommandLine convert = parse({"--write-csv", "out.csv", "in.dat"});
  EXPECT_EQ(convert.action, Action::write_csv);
  EXPECT_EQ(convert.write_csv, "out.csv");
  EXPECT_EQ(convert.names, std::vector<std::string>{"in.dat"});
  EXPECT_FALSE(parse({"--csv", "t.csv"}).table_options.pivotal);
  // Only the first element names its type; the bare braces after it take theirs from it. The
  // samples may come before or after --pivotal, and 1000 and 1000000 are the two ends of the
  // accepted range. Their neighbours 999 and 1000001 are refused further down.
  for (const auto& [args, samples] : {std::pair<std::vector<std::string>, int>{{"--pivotal"}, 200000},
                                      {{"--pivotal-samples", "1000", "--pivotal"}, 1000},
                                      {{"--pivotal", "--pivotal-samples=1000000"}, 1000000}}) {
    std::vector<std::string> all = {"--csv", "t.csv"};
    all.insert(all.end(), args.begin(), args.end());
    const CommandLine line = parse(all);
    ASSERT_EQ(line.action, Action::run) << line.message;
    EXPECT_TRUE(line.table_options.pivotal);
    // Without --pivotal-samples the optional may be empty, and then the library's constant stands
    // in. The first row thus also pins that constant to 200000.
    EXPECT_EQ(line.table_options.pivotal_samples.value_or(estimation::kPivotalSamples), samples);
  }

  // In a list, the message quotes the one bad item, not the whole argument. Empty items count as
  // bad: "1,,10" has one in the middle and "100," has one at the end. Duplicates are found by
  // value, so 10.0 repeats 10 although the texts differ.
  const struct {
    std::vector<std::string> args;
    std::string message;  // after "velmora: "
  } invalid[] = {
      {{"--csv", "t", "--confidence", "1"},
       "invalid argument '1' for '--confidence': the level must be at least 0.5 and below 1"},
      // The largest double below 1: its normal quantile is infinite.
      {{"--csv", "t", "--confidence", "0.99999999999999989"},
       "invalid argument '0.99999999999999989' for '--confidence': the level must be at least 0.5 and below 1"},
      {{"--csv", "t", "--confidence", "0.4999"},
       "invalid argument '0.4999' for '--confidence': the level must be at least 0.5 and below 1"},
      {{"--csv", "t", "--confidence", "90%"},
       "invalid argument '90%' for '--confidence': the level must be at least 0.5 and below 1"},
      {{"--csv", "t", "--confidence", "nan"},
       "invalid argument 'nan' for '--confidence': the level must be at least 0.5 and below 1"},
      {{"--csv", "t", "--confidence="},
       "invalid argument '' for '--confidence': the level must be at least 0.5 and below 1"},
      {{"--csv", "t", "--b-lives", "0,10"}, "invalid percent '0' in '--b-lives': each must lie above 0 and below 100"},
      {{"--csv", "t", "--b-lives", "10,100"},
       "invalid percent '100' in '--b-lives': each must lie above 0 and below 100"},
      {{"--csv", "t", "--b-lives", "1,,10"}, "invalid percent '' in '--b-lives': each must lie above 0 and below 100"},
      {{"--csv", "t", "--b-lives", "-1"}, "invalid percent '-1' in '--b-lives': each must lie above 0 and below 100"},
      {{"--csv", "t", "--b-lives", "10,10.0"}, "percent '10.0' in '--b-lives' is the same as '10'"},
      {{"--csv", "t", "--mission", "0"}, "invalid time '0' in '--mission': each must be a number above 0"},
      {{"--csv", "t", "--mission", "100,"}, "invalid time '' in '--mission': each must be a number above 0"},
      {{"--csv", "t", "--mission", "1e999"}, "invalid time '1e999' in '--mission': each must be a number above 0"},
      {{"--csv", "t", "--mission", "0x10"}, "invalid time '0x10' in '--mission': each must be a number above 0"},
      {{"--csv", "t", "--weibayes-shape", "0"},
       "invalid argument '0' for '--weibayes-shape': the shape must be a number above 0"},
      {{"--csv", "t", "--weibayes-shape", "inf"},
       "invalid argument 'inf' for '--weibayes-shape': the shape must be a number above 0"},
      {{"--mission", "100", "in.dat"}, "option '--mission' needs --csv FILE: it shapes the results table"},
      {{"--confidence", "0.95", "--b-lives", "5"},
       "option '--confidence' needs --csv FILE: it shapes the results table"},
      {{"--csv", "t", "--weibayes-shape"}, "option '--weibayes-shape' requires an argument"},
      {{"in.dat", "--compare"}, "option '--compare' needs --csv FILE: it shapes the results table"},
      {{"--unit", "hours", "in.dat"}, "option '--unit' needs --csv FILE: it shapes the results table"},
      {{"--write-csv", "out.csv"}, "option '--write-csv' converts one input file: give its name"},
      {{"--write-csv", "out.csv", "a.dat", "b.dat"}, "option '--write-csv' converts one input file: give its name"},
      {{"--csv", "t", "--compare=yes"}, "option '--compare' doesn't allow an argument"},
      {{"in.dat", "--pivotal"}, "option '--pivotal' needs --csv FILE: it shapes the results table"},
      {{"--csv", "t", "--pivotal-samples", "5000"},
       "option '--pivotal-samples' needs --pivotal: it sets the pivotal bounds' simulation"},
      {{"--csv", "t", "--pivotal", "--pivotal-samples", "999"},
       "invalid argument '999' for '--pivotal-samples': the replicates must be a whole number from 1000 to 1000000"},
      {{"--csv", "t", "--pivotal", "--pivotal-samples", "1000001"},
       "invalid argument '1000001' for '--pivotal-samples': the replicates must be a whole number from 1000 to 1000000"},
      {{"--csv", "t", "--pivotal", "--pivotal-samples", "2e5"},
       "invalid argument '2e5' for '--pivotal-samples': the replicates must be a whole number from 1000 to 1000000"},
      {{"--csv", "t", "--pivotal", "--pivotal-samples", "+5000"},
       "invalid argument '+5000' for '--pivotal-samples': the replicates must be a whole number from 1000 to 1000000"},
  };
  for (const auto& c : invalid) {
    const CommandLine line = parse(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(line.action, Action::usage_error);
    EXPECT_EQ(line.message, "velmora: " + c.message);
  }

  // Through the program: exit status 2, nothing opened.
  TempDir dir;
  // The input exists, so a missing file cannot be what makes this run fail.
  dir.write("in.dat", "");
  const auto r = run_velmora(dir, {"in.dat", "rep.txt", "--b-lives", "1,10"}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.screen, "");
  EXPECT_EQ(r.errors, "velmora: option '--b-lives' needs --csv FILE: it shapes the results table\n" +
                          velmora::usage_text());
  // A run that goes ahead creates ZOLVA.DAT as well as the report, as the test of names with a
  // dash shows. Neither may appear here, so the error has to come before the outputs are opened.
  EXPECT_FALSE(dir.exists("ZOLVA.DAT"));
  EXPECT_FALSE(dir.exists("rep.txt"));
}

// --split, --part and --merge: their numbers and names, the table options
// recorded as written for the split, and none where they would do nothing.
TEST(CommandLine, SplitPartAndMerge) {
  // The names of a split are the directory first, then the input file.
  const CommandLine split = parse({"--confidence", "0.95", "--compare", "--split", "4", "parts", "in.dat"});
  EXPECT_EQ(split.action, Action::split);
  // The same field carries both numbers: the 4 of --split here and the 12 of --part below.
  EXPECT_EQ(split.parts, 4u);
  // The extra parentheses are needed because the preprocessor would take the comma between the
  // braces as the start of another macro argument.
  EXPECT_EQ(split.names, (std::vector<std::string>{"parts", "in.dat"}));
  // Each option is recorded as one string: "--confidence" and "0.95" become "--confidence=0.95",
  // while --compare, having no value, stays bare. The order is kept, and --split and the names are
  // left out.
  EXPECT_EQ(split.table_arguments, (std::vector<std::string>{"--confidence=0.95", "--compare"}));
  const CommandLine part = parse({"--part=12", "--jobs", "1", "parts"});
  EXPECT_EQ(part.action, Action::part);
  EXPECT_EQ(part.parts, 12u);
  EXPECT_EQ(part.jobs, 1u);
  EXPECT_EQ(parse({"--merge", "parts", "out"}).action, Action::merge);

  // Numbers are refused both for their range (0) and for their form (+2, with its sign). The other
  // rows give too few or too many names, or options that do not go together.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } invalid[] = {
      {{"--split", "0", "parts", "in.dat"}, "option '--split' needs a whole number from 1 to 1000000, not \"0\""},
      {{"--part", "+2", "parts"}, "option '--part' needs a whole number from 1 to 1000000, not \"+2\""},
      {{"--split", "4", "parts"}, "option '--split' needs DIR and INPUT-FILE"},
      {{"--part", "2", "parts", "more"}, "option '--part' needs DIR"},
      {{"--merge", "parts"}, "option '--merge' needs DIR and OUT-DIR"},
      {{"--part", "2", "--compare", "parts"}, "option '--compare' is given at the split: '--part' takes the manifest's"},
      {{"--split", "2", "--csv", "t.csv", "parts", "in.dat"},
       "option '--split' writes its own files: it takes no --csv, --replace or --write-csv"},
      {{"--split", "2", "--merge", "parts", "in.dat"}, "options '--split' and '--merge' do not go together"},
  };
  for (const auto& c : invalid) {
    const CommandLine line = parse(c.args);
    // Traced by message, since several rows end in the same argument and the last one would not
    // tell them apart.
    SCOPED_TRACE(c.message);
    EXPECT_EQ(line.action, Action::usage_error);
    EXPECT_EQ(line.message, "velmora: " + c.message);
  }
}

TEST(CommandLine, HelpAndVersionThroughTheProgram) {
  // The loop variable is a std::string, so the comparisons with "--help" and "-h" below compare
  // text; with const char* they would compare addresses.
  for (const std::string option : {"--help", "-h", "--version", "-V"}) {
    // A fresh directory for each option, so a file left by one run cannot be blamed on the next.
    TempDir dir;
    dir.write("in.dat", "");
    // Names around the option: no file is opened, none is created.
    const auto r = run_velmora(dir, {"in.dat", option, "rep.txt"}, "");
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.errors, "") << option;
    EXPECT_EQ(r.screen.find('\x1b'), std::string::npos) << option << ": no screen codes";
    EXPECT_FALSE(dir.exists("ZOLVA.DAT")) << option;
    EXPECT_FALSE(dir.exists("rep.txt")) << option;
    if (option == "--help" || option == "-h") {
      EXPECT_EQ(r.screen, velmora::help_text());
    } else {
      // Only the first line is fixed. WB_VERSION must be a string literal, as it is joined to
      // "velmora " at compile time.
      EXPECT_EQ(r.screen.substr(0, r.screen.find('\n')), "velmora " WB_VERSION);
    }
  }
  const std::string help = velmora::help_text();
  // The comparison above takes its expected text from help_text() itself, so it would pass even if
  // a section were lost. These fragments check the content.
  for (const char* part : {"Usage: velmora", "-h, --help", "-V, --version", "Exit status:", "velmora(1)"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

TEST(CommandLine, UsageErrorThroughTheProgram) {
  TempDir dir;
  dir.write("in.dat", "");
  const auto r = run_velmora(dir, {"in.dat", "rep.txt", "--no-such"}, "");
  // Status 2 marks a usage error; a failure while doing the work gives 1, as the unwritable help
  // below does.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.screen, "");  // the screen is not erased
  // The message and the pointer to --help; no usage text.
  EXPECT_EQ(r.errors, "velmora: unrecognized option '--no-such'\nTry 'velmora --help' for more information.\n");
  EXPECT_FALSE(dir.exists("ZOLVA.DAT"));
  EXPECT_FALSE(dir.exists("rep.txt"));
}

TEST(CommandLine, NamesStartingWithADashAfterTheEndOfOptions) {
  TempDir dir;
  dir.write("-in.dat", "");
  // Without the "--", -in.dat would be read as a group of short options. With it both names reach
  // the run, which succeeds on an empty input.
  const auto r = run_velmora(dir, {"--", "-in.dat", "-rep.txt"}, "");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_TRUE(dir.exists("-rep.txt"));
  EXPECT_TRUE(dir.exists("ZOLVA.DAT"));
}

TEST(CommandLine, HelpThatCannotBeWrittenIsAnError) {
  // Linux's /dev/full opens normally but fails each write with ENOSPC, which gives a full disk on
  // demand.
  const int full = ::open("/dev/full", O_WRONLY);
  // A file in memory catches the error text, so this test needs no directory and no child process.
  const int errors = ::memfd_create("options-test-errors", 0);
  ASSERT_GE(full, 0);
  ASSERT_GE(errors, 0);
  CommandLine help;
  help.action = Action::help;
  // answer() takes the descriptors for output and errors and returns the exit status, so it can be
  // called in this process with a command line filled in by hand.
  EXPECT_EQ(velmora::answer(help, full, errors), 1);
  char text[200] = {};
  // Reading from offset 0 leaves the file position out of it: after the write it stands at the
  // end, where a plain read would return nothing. One byte is held back so that the zeroed buffer
  // stays terminated.
  ASSERT_GT(::pread(errors, text, sizeof text - 1, 0), 0);
  EXPECT_EQ(std::string(text), "velmora: cannot write the help: " + std::string(std::strerror(ENOSPC)) + "\n");
  ::close(full);
  ::close(errors);
}

}  // namespace
