// The usage errors of both programs against the C library: for every fault
// getopt_long can report, the message we word with its own messages turned
// off is the one it prints itself when they are on.
#include <gtest/gtest.h>

#include <cstdio>
#include <getopt.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "cli/usage_errors.h"

namespace {

constexpr int kCsv = 0x100, kCompare = 0x101, kPaper = 0x102;
// Two options that share a prefix ("--c" is ambiguous), short options with
// and without an argument, and long-only options with and without one.
const option kLong[] = {
    {"csv", required_argument, nullptr, kCsv},
    {"compare", required_argument, nullptr, kCompare},
    {"help", no_argument, nullptr, 'h'},
    {"paper", no_argument, nullptr, kPaper},
    {"size", required_argument, nullptr, 's'},
    {nullptr, 0, nullptr, 0},
};
constexpr const char* kShort = ":hs:V";

struct Parse {
  int fault = 0;        // '?' or ':' where getopt_long stopped, else 0
  std::string ours;     // our message for it
  std::string printed;  // what getopt_long printed, without "velmora: " and the line end
};

// Runs getopt_long over `args` until its first fault, with its messages
// on (written to a memory file in place of standard error) or off. A
// leading ':' in the short options, which the programs use to tell a
// missing argument from the other faults, turns the messages off too.
Parse parse(const std::vector<std::string>& args, bool messages) {
  std::vector<std::string> copy = args;
  copy.insert(copy.begin(), "velmora");
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int saved = ::dup(STDERR_FILENO);
  const int capture = ::memfd_create("getopt-messages", 0);
  std::fflush(stderr);
  ::dup2(capture, STDERR_FILENO);
  optind = 0;
  opterr = messages ? 1 : 0;
  Parse p;
  for (;;) {
    const int c = getopt_long(static_cast<int>(copy.size()), argv.data(), messages ? kShort + 1 : kShort, kLong,
                              nullptr);
    if (c == -1) break;
    if (c == '?' || c == ':') {
      p.fault = c;
      p.ours = cli::getopt_fault(c, argv.data(), kLong);
      break;
    }
  }
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  char text[512] = {};
  const ssize_t n = ::pread(capture, text, sizeof text - 1, 0);
  ::close(capture);
  p.printed = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : "";
  const std::string prefix = "velmora: ";
  if (p.printed.starts_with(prefix) && p.printed.ends_with("\n")) {
    p.printed = p.printed.substr(prefix.size(), p.printed.size() - prefix.size() - 1);
  }
  return p;
}

TEST(UsageErrors, InGetoptLongsOwnWords) {
  const std::vector<std::vector<std::string>> cases = {
      {"--x"},                      // unrecognized
      {"in.dat", "--x=1"},          // unrecognized, its value shown
      {"--c"},                      // ambiguous, with the possibilities
      {"--c=t.csv"},
      {"--help=yes"},               // no argument allowed
      {"--pa=1"},                   // ... named in full when abbreviated
      {"in.dat", "--csv"},          // argument missing
      {"--comp"},                   // ... abbreviated
      {"--size"},                   // ... a long option that has a short form
      {"-s"},                       // short option, argument missing
      {"-x"},                       // invalid short option
      {"-hx"},                      // ... after a valid one in a cluster
      {"--csv=t.csv", "-xh"},       // ... in a cluster after a long option
      {"--paper", "-q"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    const Parse quiet = parse(args, false);
    const Parse loud = parse(args, true);
    ASSERT_NE(quiet.fault, 0) << shown;
    EXPECT_EQ(quiet.ours, loud.printed) << shown;
  }
}

TEST(UsageErrors, OurOwnChecksAndThePointerToHelp) {
  EXPECT_EQ(cli::option_fault("csv", "needs a file name"), "option '--csv' needs a file name");
  EXPECT_EQ(cli::usage_error_text("ZOLVA", "unrecognized option '--x'"),
            "ZOLVA: unrecognized option '--x'\nTry 'ZOLVA --help' for more information.\n");
}

}  // namespace
