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

CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "velmora");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return velmora::parse_command_line(static_cast<int>(args.size()), argv.data());
}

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
    EXPECT_EQ(line.action, Action::usage_error) << c.args.back();
    EXPECT_EQ(line.message, c.message);
  }
}

TEST(CommandLine, HelpAndVersionThroughTheProgram) {
  for (const std::string option : {"--help", "-h", "--version", "-V"}) {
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
      EXPECT_EQ(r.screen.substr(0, r.screen.find('\n')), "velmora " WB_VERSION);
    }
  }
  const std::string help = velmora::help_text();
  for (const char* part : {"Usage: velmora", "-h, --help", "-V, --version", "Exit status:", "velmora(1)"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

TEST(CommandLine, UsageErrorThroughTheProgram) {
  TempDir dir;
  dir.write("in.dat", "");
  const auto r = run_velmora(dir, {"in.dat", "rep.txt", "--no-such"}, "");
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
  const auto r = run_velmora(dir, {"--", "-in.dat", "-rep.txt"}, "");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_TRUE(dir.exists("-rep.txt"));
  EXPECT_TRUE(dir.exists("ZOLVA.DAT"));
}

TEST(CommandLine, HelpThatCannotBeWrittenIsAnError) {
  const int full = ::open("/dev/full", O_WRONLY);
  const int errors = ::memfd_create("options-test-errors", 0);
  ASSERT_GE(full, 0);
  ASSERT_GE(errors, 0);
  CommandLine help;
  help.action = Action::help;
  EXPECT_EQ(velmora::answer(help, full, errors), 1);
  char text[200] = {};
  ASSERT_GT(::pread(errors, text, sizeof text - 1, 0), 0);
  EXPECT_EQ(std::string(text), "velmora: cannot write the help: " + std::string(std::strerror(ENOSPC)) + "\n");
  ::close(full);
  ::close(errors);
}

}  // namespace
