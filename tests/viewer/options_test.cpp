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

// --unit names the paper's time axis; without --paper there is no axis title.
TEST(Options, UnitGoesWithThePaper) {
  EXPECT_EQ(parse({"--paper", "--unit", "hours"}).unit, "hours");
  EXPECT_EQ(parse({"--paper", "--unit=cycles"}).unit, "cycles");
  EXPECT_EQ(parse({"--paper"}).unit, "");
  const Options alone = parse({"--unit", "hours"});
  EXPECT_EQ(alone.action, Options::Action::usage);
  EXPECT_NE(alone.error.find("needs --paper"), std::string::npos) << alone.error;
  EXPECT_EQ(parse({"--paper", "--unit="}).action, Options::Action::usage);
}

// --size in pixels or as a page; the page of a PDF or SVG in points (0: a
// point a pixel, as the default chart has always had).
TEST(Options, PaperAndSize) {
  const struct {
    std::vector<std::string> args;
    bool paper;
    int width, height;  // -1: a usage error
    double page_width, page_height;
  } cases[] = {
      {{}, false, 0, 0, 0, 0},
      // 160 x 120 mm at 200 dots an inch
      {{"--paper"}, true, 1260, 945, 453.543307, 340.157480},
      {{"--paper", "--size", "800x600"}, true, 800, 600, 288, 216},
      {{"--size=2000X1500", "--paper"}, true, 2000, 1500, 720, 540},
      {{"--paper", "--size", "80x60mm"}, true, 630, 472, 226.771654, 170.078740},
      {{"--paper", "--size", "6.5x4.25in"}, true, 1300, 850, 468, 306},
      // without --paper: the size of the default chart, a point a pixel
      {{"--size", "1280x960"}, false, 1280, 960, 0, 0},
      {{"--size", "160x8192"}, false, 160, 8192, 0, 0},
      {{"--size", "4x3in"}, false, 800, 600, 288, 216},
      {{"--size", "159x600"}, false, -1, -1, 0, 0},
      {{"--size", "800x8193"}, false, -1, -1, 0, 0},
      {{"--size", "20x100mm"}, false, -1, -1, 0, 0},  // 157 pixels wide
      {{"--size", "800.5x600"}, false, -1, -1, 0, 0},  // pixels are whole
      {{"--size", "800x600cm"}, false, -1, -1, 0, 0},
      {{"--size", "800"}, false, -1, -1, 0, 0},
      {{"--size", "800x"}, false, -1, -1, 0, 0},
      {{"--size", "x600"}, false, -1, -1, 0, 0},
      {{"--size", "mm"}, false, -1, -1, 0, 0},
      {{"--size", "+800x600"}, false, -1, -1, 0, 0},
      {{"--size", "800x600x2"}, false, -1, -1, 0, 0},
      {{"--size", "0800x0600"}, false, 800, 600, 0, 0},
      {{"--paper=yes"}, false, -1, -1, 0, 0},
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
    EXPECT_NEAR(o.page_width, c.page_width, 1e-6);
    EXPECT_NEAR(o.page_height, c.page_height, 1e-6);
  }
  EXPECT_EQ(parse({"--size", "12x34"}).error,
            "option '--size' needs WIDTHxHEIGHT in pixels, each 160 to 8192 (such as 1260x945), or a page in mm or "
            "in (160x120mm, 6.3x4.7in), not \"12x34\"");
  EXPECT_EQ(parse({"--paper=1"}).error, "option '--paper' doesn't allow an argument");
  // A page whose text would print under 6 pt is refused for export, and
  // the message names the smallest; the window may still be made small.
  EXPECT_EQ(parse({"--paper", "--size", "50x30mm", "--export", "out"}).error,
            "option '--size' gives the paper text under 6 pt at 394x236 pixels; the smallest paper is 890x668 "
            "(114x85mm)");
  EXPECT_EQ(parse({"--paper", "--size", "114x85mm", "--export", "out"}).action, Options::Action::run);
  EXPECT_EQ(parse({"--paper", "--size", "80x60mm", "--export", "out"}).action, Options::Action::usage);
  EXPECT_EQ(parse({"--paper", "--size", "889x667"}, "out").action, Options::Action::usage);
  EXPECT_EQ(parse({"--paper", "--size", "400x300"}).action, Options::Action::run);
  EXPECT_EQ(parse({"--size", "400x300", "--export", "out"}).action, Options::Action::run);
}

}  // namespace
