// The viewer's command line read in-process: what each option sets, the
// environment against the option, and parsing again in the same process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/graphics.h"
#include "options.h"

namespace {

using zolva::Options;

Options parse(std::vector<std::string> args, const char* export_env = nullptr) {
  args.insert(args.begin(), "ZOLVA");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return zolva::parse_options(static_cast<int>(args.size()), argv.data(), export_env);
}

TEST(Options, WhatEachCommandLineSets) {
  using A = Options::Action;
  constexpr unsigned kPng = gfx::kExportPng, kSvg = gfx::kExportSvg, kPdf = gfx::kExportPdf;
  const struct {
    std::vector<std::string> args;
    const char* env;
    A action;
    const char* dir;
    unsigned formats;
  } cases[] = {
      {{}, nullptr, A::run, "", kPng | kSvg},
      {{}, "", A::run, "", kPng | kSvg},
      {{}, "env", A::run, "env", kPng | kSvg},
      {{"--export", "opt"}, "env", A::run, "opt", kPng | kSvg},
      {{"--export=opt"}, nullptr, A::run, "opt", kPng | kSvg},
      {{"--format", "pdf"}, "env", A::run, "env", kPdf},
      // options after their use, the last --format and --export counting
      {{"--format", "svg", "--format=pdf,png,pdf", "--export", "a", "--export", "b"}, nullptr, A::run, "b",
       kPdf | kPng},
      {{"--format", "pdf"}, nullptr, A::usage, "", 0},
      {{"--format", "pdf"}, "", A::usage, "", 0},
      {{"-h"}, nullptr, A::help, "", 0},
      {{"--export", "d", "--version"}, nullptr, A::version, "", 0},
      // --help takes effect where it stands, an error before it too
      {{"--help", "--bogus"}, nullptr, A::help, "", 0},
      {{"--bogus", "--help"}, nullptr, A::usage, "", 0},
      {{"-Vh"}, nullptr, A::version, "", 0},
      {{"-hx"}, nullptr, A::help, "", 0},
      {{"-xh"}, nullptr, A::usage, "", 0},
      {{"name", "--help"}, nullptr, A::help, "", 0},
      {{"--export", "d", "name"}, nullptr, A::usage, "", 0},
      {{"--"}, nullptr, A::run, "", kPng | kSvg},
  };
  // One process, one parse after the other: each must start afresh.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      std::string line;
      for (const std::string& a : c.args) line += a + " ";
      SCOPED_TRACE(line + (c.env != nullptr ? std::string("ZOLVA_EXPORT=") + c.env : ""));
      const Options o = parse(c.args, c.env);
      EXPECT_EQ(o.action, c.action) << o.error;
      if (c.action == A::run) {
        EXPECT_EQ(o.export_dir, c.dir);
        EXPECT_EQ(o.formats, c.formats);
      }
      EXPECT_EQ(o.error.empty(), c.action != A::usage) << o.error;
    }
  }
}

TEST(Options, PaperAndSize) {
  const struct {
    std::vector<std::string> args;
    bool paper;
    int width, height;  // -1: a usage error
  } cases[] = {
      {{}, false, 0, 0},
      {{"--paper"}, true, 1200, 900},
      {{"--paper", "--size", "800x600"}, true, 800, 600},
      {{"--size=2000X1500", "--paper"}, true, 2000, 1500},
      // without --paper: the size of the default chart
      {{"--size", "1280x960"}, false, 1280, 960},
      {{"--size", "160x8192"}, false, 160, 8192},
      {{"--size", "159x600"}, false, -1, -1},
      {{"--size", "800x8193"}, false, -1, -1},
      {{"--size", "800"}, false, -1, -1},
      {{"--size", "800x"}, false, -1, -1},
      {{"--size", "x600"}, false, -1, -1},
      {{"--size", "+800x600"}, false, -1, -1},
      {{"--size", "800x600x2"}, false, -1, -1},
      {{"--size", "0800x0600"}, false, 800, 600},
      {{"--paper=yes"}, false, -1, -1},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Options o = parse(c.args);
    if (c.width < 0) {
      EXPECT_EQ(o.action, Options::Action::usage);
      continue;
    }
    EXPECT_EQ(o.action, Options::Action::run) << o.error;
    EXPECT_EQ(o.paper, c.paper);
    EXPECT_EQ(o.width, c.width);
    EXPECT_EQ(o.height, c.height);
  }
  EXPECT_EQ(parse({"--size", "12x34"}).error,
            "option '--size' needs WIDTHxHEIGHT in pixels, each 160 to 8192 (such as 1200x900), not \"12x34\"");
  EXPECT_EQ(parse({"--paper=1"}).error, "option '--paper' doesn't allow an argument");
}

}  // namespace
