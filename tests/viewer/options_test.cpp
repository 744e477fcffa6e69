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

}  // namespace
