// ZOLVA run headless in export mode: the charts it writes, checked pixel by
// pixel, and how it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support.h"

namespace {

using namespace zolva_test;

struct Outcome {
  int status;
  std::string err;
};

// Runs ZOLVA in `dir` with the given environment settings in front, with
// no display, at most 60 seconds.
Outcome zolva(const fs::path& dir, const std::string& env) {
  const std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " + env + " " + lsan_env() +
                          " timeout 60 '" ZOLVA_PATH "' </dev/null >/dev/null 2>err.txt";
  Outcome r{run(cmd), ""};
  r.err = read_file(dir / "err.txt");
  return r;
}

Outcome export_charts(const fs::path& dir, const std::string& plotfile) {
  if (!plotfile.empty()) fs::copy_file(fixture(plotfile), dir / "ZOLVA.DAT");
  return zolva(dir, "ZOLVA_EXPORT='" + (dir / "charts").string() + "'");
}

TEST(Export, OneChartPerDataSetInFileOrder) {
  ScratchDir dir("export3");
  const Outcome r = export_charts(dir.path, "three.dat");
  EXPECT_EQ(r.status, 0) << r.err;
  // The left end of each chart's fitted line tells the data sets apart:
  // column 9 for the first and third, the bottom edge at column 30 for the
  // second (its line passes below the chart there).
  const struct {
    const char* name;
    int col, row;
  } charts[] = {{"chart-001", 9, 436}, {"chart-002", 30, 455}, {"chart-003", 9, 426}};
  for (const auto& c : charts) {
    EXPECT_TRUE(fs::exists(dir.path / "charts" / (std::string(c.name) + ".svg"))) << c.name;
    EXPECT_NE(read_file(dir.path / "charts" / (std::string(c.name) + ".svg")).find("<svg"),
              std::string::npos);
    Png png(dir.path / "charts" / (std::string(c.name) + ".png"));
    ASSERT_TRUE(png.ok()) << c.name;
    EXPECT_EQ(png.width(), 640);
    EXPECT_EQ(png.height(), 480);
    EXPECT_TRUE(is_line(png.at(c.col, c.row))) << c.name;
    EXPECT_FALSE(is_line(png.at(c.col - 1, c.row))) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir.path / "charts" / "chart-004.png"));
}

TEST(Export, FittedLineEndsOnTheComputedPixels) {
  ScratchDir dir("flat");
  ASSERT_EQ(export_charts(dir.path, "flat.dat").status, 0);
  Png png(dir.path / "charts" / "chart-001.png");
  ASSERT_TRUE(png.ok());
  // Columns 9 .. 615; the high end's row 87.58 is truncated to 87.
  EXPECT_TRUE(is_line(png.at(9, 364)));
  EXPECT_FALSE(is_line(png.at(8, 364)));
  EXPECT_TRUE(is_line(png.at(615, 87)));
  EXPECT_FALSE(is_line(png.at(615, 88)));
  EXPECT_FALSE(is_line(png.at(616, 87)));
  EXPECT_FALSE(is_line(png.at(616, 86)));

  // Caption in text rows 2 to 6 (pixel rows 16 to 95), from column 3: ink
  // in every row, none in row 7 below it nor above the plotting area.
  auto ink = [&](int top, int bottom, int left, int right) {
    int n = 0;
    for (int r = top; r <= bottom; ++r) {
      for (int c = left; c <= right; ++c) n += is_ink(png.at(c, r)) ? 1 : 0;
    }
    return n;
  };
  for (int row = 2; row <= 6; ++row) {
    EXPECT_GT(ink((row - 1) * 16, row * 16 - 1, 16, 359), 20) << "text row " << row;
  }
  EXPECT_EQ(ink(96, 111, 16, 359), 0);
  EXPECT_EQ(ink(0, 8, 16, 359), 0);
  // The title starts in column 4 (after the caption's blank), not column 3.
  EXPECT_EQ(ink(16, 31, 16, 23), 0);
  EXPECT_GT(ink(16, 31, 24, 31), 0);
}

TEST(Export, LowEndMovedToTheBottomEdgeAndTruncated) {
  ScratchDir dir("steep");
  ASSERT_EQ(export_charts(dir.path, "steep.dat").status, 0);
  Png png(dir.path / "charts" / "chart-001.png");
  ASSERT_TRUE(png.ok());
  // The line crosses the bottom of the Y range (row 455) at column 76.66:
  // it starts on column 76, not 77.
  EXPECT_TRUE(is_line(png.at(76, 455)));
  EXPECT_FALSE(is_line(png.at(77, 455)));
  EXPECT_FALSE(is_line(png.at(75, 455)));
  for (int row = 456; row < 480; ++row) EXPECT_FALSE(is_line(png.at(76, row))) << row;
}

TEST(Export, EndingsWithoutCharts) {
  {  // no plot data file: the end-of-file path
    ScratchDir dir("missing");
    const Outcome r = export_charts(dir.path, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir.path / "charts" / "chart-001.png"));
  }
  {  // an export directory that cannot be made: status 1 and one line
    ScratchDir dir("unwritable");
    fs::copy_file(fixture("one.dat"), dir.path / "ZOLVA.DAT");
    write_file(dir.path / "plain", "a file, not a folder");
    const Outcome r = zolva(dir.path, "ZOLVA_EXPORT='" + (dir.path / "plain" / "charts").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("plain/charts"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  {  // neither a display nor the export mode: no graphics mode, status 1
    ScratchDir dir("nodisplay");
    fs::copy_file(fixture("one.dat"), dir.path / "ZOLVA.DAT");
    EXPECT_EQ(zolva(dir.path, "-u ZOLVA_EXPORT -u SDL_VIDEODRIVER").status, 1);
  }
}

}  // namespace
