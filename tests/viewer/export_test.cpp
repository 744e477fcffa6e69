// ZOLVA run headless: the charts it writes in export mode, checked pixel by
// pixel, its options, and how it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "viewer_support.h"

namespace {

using namespace zolva_test;

std::size_t line_count(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

Outcome export_charts(const fs::path& dir, const std::string& plotfile) {
  if (!plotfile.empty()) fs::copy_file(fixture(plotfile), dir / "ZOLVA.DAT");
  return zolva(dir, "ZOLVA_EXPORT='" + (dir / "charts").string() + "'");
}

TEST(Export, OneChartPerDataSetInFileOrder) {
  TempDir dir;
  const Outcome r = export_charts(dir.path(), "three.dat");
  EXPECT_EQ(r.status, 0) << r.err;
  // The left end of each chart's fitted line tells the data sets apart:
  // column 9 for the first and third, the bottom edge at column 30 for the
  // second (its line passes below the chart there).
  const struct {
    const char* name;
    int col, row;
  } charts[] = {{"chart-001", 9, 436}, {"chart-002", 30, 455}, {"chart-003", 9, 426}};
  for (const auto& c : charts) {
    EXPECT_TRUE(fs::exists(dir.path() / "charts" / (std::string(c.name) + ".svg"))) << c.name;
    EXPECT_NE(read_file(dir.path() / "charts" / (std::string(c.name) + ".svg")).find("<svg"),
              std::string::npos);
    Png png(dir.path() / "charts" / (std::string(c.name) + ".png"));
    ASSERT_TRUE(png.ok()) << c.name;
    EXPECT_EQ(png.width(), 640);
    EXPECT_EQ(png.height(), 480);
    EXPECT_TRUE(is_line(png.at(c.col, c.row))) << c.name;
    EXPECT_FALSE(is_line(png.at(c.col - 1, c.row))) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "charts" / "chart-004.png"));
}

TEST(Export, FittedLineEndsOnTheComputedPixels) {
  TempDir dir;
  ASSERT_EQ(export_charts(dir.path(), "flat.dat").status, 0);
  Png png(dir.path() / "charts" / "chart-001.png");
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
  TempDir dir;
  ASSERT_EQ(export_charts(dir.path(), "steep.dat").status, 0);
  Png png(dir.path() / "charts" / "chart-001.png");
  ASSERT_TRUE(png.ok());
  // The line crosses the bottom of the Y range (row 455) at column 76.66:
  // it starts on column 76, not 77.
  EXPECT_TRUE(is_line(png.at(76, 455)));
  EXPECT_FALSE(is_line(png.at(77, 455)));
  EXPECT_FALSE(is_line(png.at(75, 455)));
  for (int row = 456; row < 480; ++row) EXPECT_FALSE(is_line(png.at(76, row))) << row;
}

TEST(Export, EndingsWithoutCharts) {
  {  // an export directory that cannot be made: status 1 and one line
    TempDir dir;
    fs::copy_file(fixture("one.dat"), dir.path() / "ZOLVA.DAT");
    write_file(dir.path() / "plain", "a file, not a folder");
    const Outcome r = zolva(dir.path(), "ZOLVA_EXPORT='" + (dir.path() / "plain" / "charts").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("plain/charts"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  {  // neither a display nor the export mode: no graphics mode, status 1,
     // and one line that tells how to get the charts as files; nothing of
     // the Wayland library SDL would probe without a Wayland display
    TempDir dir;
    fs::copy_file(fixture("one.dat"), dir.path() / "ZOLVA.DAT");
    const Outcome r = zolva(dir.path(), "-u ZOLVA_EXPORT -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("ZOLVA: no display found", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("ZOLVA_EXPORT=DIR"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--export DIR"), std::string::npos) << r.err;
  }
}

// A plot data file with nothing to draw ends the run before any screen is
// set: one line naming the file and what is wrong, status 1, no export
// folder made; in the window mode no display is looked for, so the line is
// about the file and not about the missing display.
TEST(Export, NoPlotDataToDraw) {
  const struct {
    const char* name;
    const char* content;  // null: no file; "/": a folder
    const char* says;
  } cases[] = {
      {"no file", nullptr, "cannot open plot data file \"ZOLVA.DAT\": No such file or directory"},
      {"a folder", "/", "cannot open plot data file \"ZOLVA.DAT\": Is a directory"},
      {"empty", "", "plot data file \"ZOLVA.DAT\" holds no data set"},
      {"only white space", "   \r\n\r\n\t \r\n", "plot data file \"ZOLVA.DAT\" holds no data set"},
  };
  for (const auto& c : cases) {
    for (const bool export_mode : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (export_mode ? ", export mode" : ", window"));
      TempDir dir;
      if (c.content != nullptr && std::string(c.content) == "/") {
        fs::create_directory(dir.path() / "ZOLVA.DAT");
      } else if (c.content != nullptr) {
        write_file(dir.path() / "ZOLVA.DAT", c.content);
      }
      const Outcome r = export_mode ? zolva(dir.path(), "-u ZOLVA_EXPORT", "--export charts")
                                    : zolva(dir.path(), "-u ZOLVA_EXPORT -u SDL_VIDEODRIVER");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string("ZOLVA: ") + c.says + "\n");
      EXPECT_FALSE(fs::exists(dir.path() / "charts"));
    }
  }
}

// A data set that cannot be drawn is named by its position and title; the
// others are drawn, each export file numbered by its data set's position,
// and the status is 1.
TEST(Export, DataSetThatCannotBeDrawn) {
  TempDir dir;
  // The second data set of three.dat with its first X written as zero and
  // its LOG(X) as asterisks.
  std::string plot = read_file(fixture("three.dat"));
  const std::size_t at = plot.find("        23.3       .1094      1.3681");
  ASSERT_NE(at, std::string::npos);
  plot.replace(at, 36, "          .0       .1094    ********");
  write_file(dir.path() / "ZOLVA.DAT", plot);
  const Outcome r = zolva(dir.path(), "ZOLVA_EXPORT=charts");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "ZOLVA: cannot draw data set 2 of \"ZOLVA.DAT\" (line 15): \"BEARING LIFE - LOT 7\": row 1 of 6 has "
            "neither a usable X nor LOG(X)\n");
  EXPECT_TRUE(fs::exists(dir.path() / "charts" / "chart-001.png"));
  EXPECT_FALSE(fs::exists(dir.path() / "charts" / "chart-002.png"));
  EXPECT_FALSE(fs::exists(dir.path() / "charts" / "chart-002.svg"));
  // chart-003 is the third data set: its line starts at column 9, row 426.
  Png third(dir.path() / "charts" / "chart-003.png");
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(is_line(third.at(9, 426)));
}

// White space after a data set that stops at its column titles (ITEMS of 0)
// is no further data set, and in particular no second chart of the values
// the first data set left behind.
TEST(Export, WhiteSpaceAfterTheLastDataSetIsNoDataSet) {
  TempDir dir;
  const std::string one = read_file(fixture("one.dat"));
  write_file(dir.path() / "ZOLVA.DAT",
             one + "EMPTY SET\r\n ITEMS =    0  BETA =  1.000  CL =  10.000      DIF =  .00000    \r\n"
                   "         X           PF       LOG(X)      PLOT(Y)\r\n\r\n  \r\n");
  const Outcome r = zolva(dir.path(), "ZOLVA_EXPORT=charts");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "ZOLVA: cannot draw data set 2 of \"ZOLVA.DAT\" (line 13): \"EMPTY SET\": its ITEMS, 0, is below 1\n");
  EXPECT_TRUE(fs::exists(dir.path() / "charts" / "chart-001.png"));
  EXPECT_FALSE(fs::exists(dir.path() / "charts" / "chart-002.png"));
  EXPECT_FALSE(fs::exists(dir.path() / "charts" / "chart-003.png"));
}

// ---------------------------------------------------------------- jobs and whole files

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> folder_files(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

// The names of a folder's files that are no chart: temporary files left
// behind.
std::vector<std::string> strays(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("chart-", 0) != 0) out.push_back(name);
  }
  return out;
}

// A chart file as the export writes it whole: a PNG up to its IEND chunk,
// an SVG to its closing tag, a PDF to its end-of-file mark.
bool whole_chart(const std::string& name, const std::string& bytes) {
  const auto ends_with = [&](const std::string& tail) {
    return bytes.size() >= tail.size() && bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (name.ends_with(".png")) {
    return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0 &&
           ends_with(std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
  }
  if (name.ends_with(".svg")) return bytes.rfind("<?xml", 0) == 0 && ends_with("</svg>\n");
  if (name.ends_with(".pdf")) return bytes.rfind("%PDF-", 0) == 0 && ends_with("%%EOF\n");
  return false;
}

// three.dat twice, the second data set of each with a row that has no
// usable time, so that it cannot be drawn: six data sets, 2 and 5 not drawn.
std::string six_with_two_undrawn() {
  std::string plot = read_file(fixture("three.dat"));
  const std::size_t at = plot.find("        23.3       .1094      1.3681");
  plot.replace(at, 36, "          .0       .1094    ********");
  return plot + plot;
}

// The files, the messages and the status do not depend on the number of
// jobs, nor a chart's bytes on the other formats written with it (cairo
// numbers the groups of an SVG by a counter of the process).
TEST(ExportJobs, FilesMessagesAndStatusTheSameForEveryNumberOfJobs) {
  for (const char* mode : {"", "--paper --size 900x675"}) {
    SCOPED_TRACE(*mode != '\0' ? mode : "default chart");
    TempDir dir;
    write_file(dir.path() / "ZOLVA.DAT", six_with_two_undrawn());
    const std::string all = std::string(mode) + " --format png,svg,pdf --export ";
    const Outcome one = zolva(dir.path(), "-u ZOLVA_EXPORT", all + "one --jobs 1");
    const Outcome four = zolva(dir.path(), "-u ZOLVA_EXPORT", all + "four --jobs 4");
    const Outcome svg = zolva(dir.path(), "-u ZOLVA_EXPORT", std::string(mode) + " --format svg --export svg --jobs 3");
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(four.status, 1);
    EXPECT_EQ(four.err, one.err);
    EXPECT_EQ(svg.err, one.err);
    EXPECT_EQ(one.err.find("data set 2 of"), one.err.rfind("data set 2 of")) << one.err;
    EXPECT_LT(one.err.find("data set 2 of"), one.err.find("data set 5 of")) << one.err;
    const auto files = folder_files(dir.path() / "one");
    EXPECT_EQ(files.size(), 12u);
    EXPECT_TRUE(folder_files(dir.path() / "four") == files);
    for (const auto& [name, bytes] : folder_files(dir.path() / "svg")) EXPECT_EQ(bytes, files.at(name)) << name;
    EXPECT_FALSE(fs::exists(dir.path() / "four" / "chart-005.png"));
    // The same data set at positions 1 and 4: the same picture.
    EXPECT_EQ(files.at("chart-001.svg"), files.at("chart-004.svg"));
    EXPECT_EQ(files.at("chart-003.pdf"), files.at("chart-006.pdf"));
  }
}

// A chart replaces whatever stands at its name (a link to a file, a
// dangling link, an older chart of other permissions) by a file of its
// own, with the permissions a plain create gives under the umask.
TEST(WholeFiles, ReplaceLinksAndTakeThePermissionsOfAPlainCreate) {
  TempDir dir;
  fs::copy_file(fixture("three.dat"), dir.path() / "ZOLVA.DAT");
  fs::create_directory(dir.path() / "charts");
  write_file(dir.path() / "victim.txt", "not a chart");
  fs::create_symlink("../victim.txt", dir.path() / "charts" / "chart-001.svg");
  fs::create_symlink("../nowhere.txt", dir.path() / "charts" / "chart-002.svg");
  write_file(dir.path() / "charts" / "chart-003.png", "an older chart");
  fs::permissions(dir.path() / "charts" / "chart-003.png", fs::perms::owner_read);
  for (const mode_t mask : {mode_t{027}, mode_t{002}}) {
    SCOPED_TRACE(mask);
    const mode_t old = ::umask(mask);
    const Outcome r = zolva(dir.path(), "-u ZOLVA_EXPORT", "--export charts --jobs 2");
    ::umask(old);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.path() / "victim.txt"), "not a chart");
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere.txt"));
    for (const char* name : {"chart-001.svg", "chart-002.svg", "chart-003.png", "chart-003.svg"}) {
      const fs::path p = dir.path() / "charts" / name;
      EXPECT_FALSE(fs::is_symlink(p)) << name;
      EXPECT_TRUE(whole_chart(name, read_file(p))) << name;
      struct stat st {};
      ASSERT_EQ(::stat(p.c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << name;
    }
    EXPECT_TRUE(strays(dir.path() / "charts").empty());
  }
}

// A small file system of its own under the export folder, unmounted at the
// end; mounting needs root (and a system that lets it).
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, const char* size) : at_(at) {
    fs::create_directories(at);
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount(at_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// Export onto a file system that fills: the charts before the one that
// does not fit are whole, the older charts from it on are as they were, no
// temporary file is left, and the one message names the file and the
// system's reason, whatever the number of jobs.
TEST(WholeFiles, AFullFileSystemKeepsTheOlderChartsAndNamesTheReason) {
  std::string first_err;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir;
    const fs::path charts = dir.path() / "charts";
    SmallFileSystem small(charts, "240k");
    if (!small.mounted()) GTEST_SKIP() << "no tmpfs could be mounted here (needs root): " << std::strerror(errno);
    std::string plot;
    for (int k = 0; k < 4; ++k) plot += read_file(fixture("three.dat"));
    write_file(dir.path() / "ZOLVA.DAT", plot);
    for (int n = 1; n <= 12; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "chart-%03d.png", n);
      write_file(charts / name, "older chart " + std::to_string(n));
    }
    const Outcome r = zolva(dir.path(), "-u ZOLVA_EXPORT", std::string("--paper --format png --export charts --jobs ") + jobs);
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(line_count(r.err), 1u) << r.err;
    const std::size_t at = r.err.find("ZOLVA: cannot write charts/chart-");
    ASSERT_EQ(at, 0u) << r.err;
    EXPECT_NE(r.err.find(".png: No space left on device\n"), std::string::npos) << r.err;
    const int failed = std::stoi(r.err.substr(std::string("ZOLVA: cannot write charts/chart-").size(), 3));
    EXPECT_GT(failed, 1);
    for (int n = 1; n <= 12; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "chart-%03d.png", n);
      const std::string bytes = read_file(charts / name);
      if (n < failed) {
        EXPECT_TRUE(whole_chart(name, bytes)) << name;
      } else {
        EXPECT_EQ(bytes, "older chart " + std::to_string(n)) << name;
      }
    }
    EXPECT_TRUE(strays(charts).empty());
    if (first_err.empty()) first_err = r.err;
    EXPECT_EQ(r.err, first_err);
  }
}

// A failing device under one chart's temporary file (the write-fault shim
// preloaded): the charts before it are whole, it and the later ones keep
// their older files, and the one message names the chart's file and the
// system's reason, whatever the number of jobs. Needs no root, unlike the
// full file system above.
TEST(WholeFiles, AFailingWriteKeepsTheOlderChartsAndNamesTheReason) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir;
    fs::copy_file(fixture("three.dat"), dir.path() / "ZOLVA.DAT");
    const fs::path charts = dir.path() / "charts";
    fs::create_directory(charts);
    for (const char* name : {"chart-002.png", "chart-003.png"}) write_file(charts / name, std::string("older ") + name);
    testing_support::Launch launch;
    launch.args = {"--format", "png", "--export", "charts", "--jobs", jobs};
    // A sanitizer's runtime would want to come first among the preloaded.
    for (std::string& e : launch.env) {
      if (e.rfind("ASAN_OPTIONS=", 0) == 0) e += ":verify_asan_link_order=0";
    }
    launch.env.insert(launch.env.end(), {lsan_env(), "LD_PRELOAD=" WRITE_FAULT_SHIM, "FAULT_FILE=.chart-002.png.*",
                                         "FAULT_ERRNO=5", "FAULT_AT_WRITE=1"});
    const testing_support::Outcome r = testing_support::run(testing_support::zolva_path(), dir.path(), launch);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "ZOLVA: cannot write charts/chart-002.png: Input/output error\n");
    EXPECT_TRUE(whole_chart("chart-001.png", read_file(charts / "chart-001.png")));
    EXPECT_TRUE(read_file(charts / "chart-002.png") == "older chart-002.png");
    EXPECT_TRUE(read_file(charts / "chart-003.png") == "older chart-003.png");
    EXPECT_TRUE(strays(charts).empty());
  }
}

// ZOLVA started in the background; its status as the support library's
// runs give it (128 + the signal that ended it).
int start_zolva(const fs::path& dir, const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  std::vector<std::string> env = testing_support::base_env();
  env.push_back(lsan_env());
  std::vector<std::string> argv_text{testing_support::zolva_path()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (::chdir(dir.c_str()) != 0) ::_exit(126);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::alarm(60);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

int wait_for(int pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Interrupted at moments inside the export: the signal ends ZOLVA as it
// would end any program, no temporary file is left, and every chart file is
// either whole or the older chart of its name.
TEST(WholeFiles, AnInterruptedExportLeavesNoTemporaryFileAndTheOlderChartsWhole) {
  std::string plot;
  for (int k = 0; k < 40; ++k) plot += read_file(fixture("three.dat"));
  const struct {
    int sig;
    int delay_ms;  // after the second chart is there
    const char* jobs;
  } cases[] = {{SIGINT, 0, "3"}, {SIGTERM, 3, "3"}, {SIGHUP, 11, "3"}, {SIGINT, 5, "1"}, {SIGTERM, 0, "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("signal " + std::to_string(c.sig) + " after " + std::to_string(c.delay_ms) + " ms, --jobs " + c.jobs);
    TempDir dir;
    write_file(dir.path() / "ZOLVA.DAT", plot);
    const fs::path charts = dir.path() / "charts";
    fs::create_directory(charts);
    for (int n = 1; n <= 120; ++n) {
      for (const char* ext : {".png", ".svg"}) {
        char name[32];
        std::snprintf(name, sizeof name, "chart-%03d%s", n, ext);
        write_file(charts / name, std::string("older ") + name);
      }
    }
    const int pid = start_zolva(dir.path(), {"--paper", "--export", "charts", "--jobs", c.jobs});
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read_file(charts / "chart-002.svg").rfind("older", 0) == 0 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
    ::kill(pid, c.sig);
    EXPECT_EQ(wait_for(pid), 128 + c.sig);
    int whole = 0;
    for (const auto& [name, bytes] : folder_files(charts)) {
      if (bytes == "older " + name) continue;
      EXPECT_TRUE(whole_chart(name, bytes)) << name;
      ++whole;
    }
    EXPECT_GE(whole, 2);
    EXPECT_LT(whole, 240);
    EXPECT_TRUE(strays(charts).empty()) << strays(charts).front();
  }
}

// ---------------------------------------------------------------- options

TEST(Options, HelpAndVersionOnStandardOutput) {
  TempDir dir;
  // Neither needs a plot data file, and neither sets a screen: the export
  // folder of ZOLVA_EXPORT is not made.
  for (const char* opt : {"-h", "--help", "--export x --help"}) {
    SCOPED_TRACE(opt);
    const Outcome r = zolva(dir.path(), "ZOLVA_EXPORT=charts", opt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: ZOLVA [OPTION]...\n", 0), 0u) << r.out;
    for (const char* item : {"-h, --help", "-V, --version", "--export DIR", "--format LIST", "png", "svg",
                             "pdf", "--paper", "--size WxH", "ZOLVA_EXPORT", "Exit status:", "  0  ", "  1  ", "  2  usage error",
                             "See ZOLVA(1)."}) {
      EXPECT_NE(r.out.find(item), std::string::npos) << item;
    }
  }
  for (const char* opt : {"-V", "--version"}) {
    SCOPED_TRACE(opt);
    const Outcome r = zolva(dir.path(), "ZOLVA_EXPORT=charts", opt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "ZOLVA " WB_VERSION "\n");
  }
  EXPECT_EQ(std::string(WB_VERSION), "4.2.0");
  EXPECT_FALSE(fs::exists(dir.path() / "charts"));
}

TEST(Options, UsageErrors) {
  const struct {
    const char* args;
    const char* first_line;
  } cases[] = {
      {"--bogus", "ZOLVA: unrecognized option '--bogus'"},
      {"-x", "ZOLVA: invalid option -- 'x'"},
      {"--export", "ZOLVA: option '--export' requires an argument"},
      {"--export charts --format", "ZOLVA: option '--format' requires an argument"},
      {"--version=2", "ZOLVA: option '--version' doesn't allow an argument"},
      {"ZOLVA.DAT", "ZOLVA: extra operand 'ZOLVA.DAT': the plot data file is always ZOLVA.DAT of "
                    "the working directory"},
      {"-- -h", "ZOLVA: extra operand '-h': the plot data file is always ZOLVA.DAT of the "
                "working directory"},
      {"--format pdf", "ZOLVA: option '--format' needs export mode: --export DIR or ZOLVA_EXPORT=DIR"},
      {"--export charts --format png,gif",
       "ZOLVA: option '--format' has an unknown format \"gif\": the formats are png, svg and pdf"},
      {"--export charts --format png,",
       "ZOLVA: option '--format' has an unknown format \"\": the formats are png, svg and pdf"},
      {"--export ''", "ZOLVA: option '--export' needs a directory name"},
      {"--jobs 2", "ZOLVA: option '--jobs' needs export mode: --export DIR or ZOLVA_EXPORT=DIR"},
      {"--export c --jobs", "ZOLVA: option '--jobs' requires an argument"},
      {"--export c --jobs 0", "ZOLVA: option '--jobs' needs a whole number from 1 to 1024, not \"0\""},
      {"--export c --jobs=x", "ZOLVA: option '--jobs' needs a whole number from 1 to 1024, not \"x\""},
      {"--export c --jobs 1025", "ZOLVA: option '--jobs' needs a whole number from 1 to 1024, not \"1025\""},
      {"--export c --jobs -3", "ZOLVA: option '--jobs' needs a whole number from 1 to 1024, not \"-3\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir dir;
    fs::copy_file(fixture("one.dat"), dir.path() / "ZOLVA.DAT");
    const Outcome r = zolva(dir.path(), "-u ZOLVA_EXPORT", c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The message and the pointer to --help; no usage text.
    EXPECT_EQ(r.err, std::string(c.first_line) + "\nTry 'ZOLVA --help' for more information.\n");
    EXPECT_FALSE(fs::exists(dir.path() / "charts"));
  }
}

TEST(Options, ExportOptionWinsOverTheEnvironment) {
  TempDir dir;
  fs::copy_file(fixture("three.dat"), dir.path() / "ZOLVA.DAT");
  // Options stand anywhere; the charts are the same as those of ZOLVA_EXPORT.
  const Outcome r = zolva(dir.path(), "ZOLVA_EXPORT=from-env", "--export=from-option");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "from-env"));
  for (const char* name : {"chart-001", "chart-002", "chart-003"}) {
    for (const char* ext : {".png", ".svg"}) {
      EXPECT_TRUE(fs::exists(dir.path() / "from-option" / (std::string(name) + ext))) << name << ext;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "from-option" / (std::string(name) + ".pdf"))) << name;
  }
  TempDir plain;
  fs::copy_file(fixture("three.dat"), plain.path() / "ZOLVA.DAT");
  ASSERT_EQ(zolva(plain.path(), "ZOLVA_EXPORT=charts").status, 0);
  for (const char* name : {"chart-001.png", "chart-002.png", "chart-003.png"}) {
    EXPECT_EQ(read_file(dir.path() / "from-option" / name), read_file(plain.path() / "charts" / name)) << name;
  }
}

// The streams of a PDF file inflated, each as text.
std::vector<std::string> pdf_streams(const std::string& pdf) {
  std::vector<std::string> out;
  for (std::size_t at = pdf.find("stream"); at != std::string::npos; at = pdf.find("stream", at + 1)) {
    std::size_t begin = at + 6;
    if (pdf.compare(at > 3 ? at - 3 : 0, 3, "end") == 0) continue;
    if (pdf.compare(begin, 2, "\r\n") == 0) begin += 2;
    else if (pdf.compare(begin, 1, "\n") == 0) begin += 1;
    else continue;
    const std::size_t end = pdf.find("endstream", begin);
    if (end == std::string::npos) break;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) continue;
    std::string text;
    char chunk[4096];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.data() + begin));
    z.avail_in = static_cast<uInt>(end - begin);
    int status = Z_OK;
    while (status == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(chunk);
      z.avail_out = sizeof chunk;
      status = inflate(&z, Z_NO_FLUSH);
      text.append(chunk, sizeof chunk - z.avail_out);
    }
    inflateEnd(&z);
    out.push_back(text);
  }
  return out;
}

TEST(Options, FormatListChoosesTheFilesAndPdfKeepsTheTextAsText) {
  TempDir dir;
  fs::copy_file(fixture("one.dat"), dir.path() / "ZOLVA.DAT");
  ASSERT_EQ(zolva(dir.path(), "-u ZOLVA_EXPORT", "--format pdf --export only-pdf").status, 0);
  EXPECT_FALSE(fs::exists(dir.path() / "only-pdf" / "chart-001.png"));
  EXPECT_FALSE(fs::exists(dir.path() / "only-pdf" / "chart-001.svg"));
  const std::string pdf = read_file(dir.path() / "only-pdf" / "chart-001.pdf");
  ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_NE(pdf.find("/MediaBox [ 0 0 640 480 ]"), std::string::npos);
  // The caption's font is embedded and a content stream shows text with it:
  // text, not outlines.
  EXPECT_NE(pdf.find("DejaVuSansMono"), std::string::npos);
  EXPECT_NE(pdf.find("/FontFile"), std::string::npos);
  bool shows_text = false;
  for (const std::string& s : pdf_streams(pdf)) {
    shows_text = shows_text || (s.find("BT") != std::string::npos && s.find("TJ") != std::string::npos);
  }
  EXPECT_TRUE(shows_text);

  // All three, with ZOLVA_EXPORT as the export mode.
  ASSERT_EQ(zolva(dir.path(), "ZOLVA_EXPORT=all", "--format svg,pdf,png").status, 0);
  for (const char* ext : {".png", ".svg", ".pdf"}) {
    EXPECT_TRUE(fs::exists(dir.path() / "all" / (std::string("chart-001") + ext))) << ext;
  }
}

}  // namespace
