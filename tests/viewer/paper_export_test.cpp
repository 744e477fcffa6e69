// ZOLVA --paper run headless: its pictures against reference images, the
// text of its PDF, the sizes of the three formats, and --size for the
// default chart.
//
// A reference image matches when every pixel but a few lies within a small
// difference of each colour channel (the practice of cairo's own tests:
// another build of cairo or FreeType may place an edge a little
// differently). On a mismatch the picture drawn and an image of the
// differing pixels are left in the build tree, NAME.out.png and
// NAME.diff.png under paper-failures/. ZOLVA_UPDATE_REFERENCES=1 writes the
// pictures drawn as the new references instead. The text is set in the
// DejaVu fonts of the Debian package fonts-dejavu-core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "viewer_support.h"

namespace {

using namespace zolva_test;

// A pixel differs when a channel differs by more than this; a picture
// matches when at most kAllowedShare of its pixels differ.
constexpr int kChannelTolerance = 16;
constexpr double kAllowedShare = 0.001;

fs::path reference(const std::string& name) { return fixture("../reference") / (name + ".png"); }

// The paper of the data sets of a fixture, exported with the given options.
fs::path export_paper(const TempDir& dir, const std::string& plotfile, const std::string& options) {
  fs::copy_file(fixture(plotfile), dir.path() / "ZOLVA.DAT", fs::copy_options::overwrite_existing);
  std::string args = "--paper --export charts ";
  args += options;
  const Outcome r = zolva(dir.path(), "-u ZOLVA_EXPORT", args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return dir.path() / "charts";
}

// The share of differing pixels; writes the diff image (differing pixels
// red, the rest a faint copy of the reference) to diff_path.
double compare(const fs::path& drawn, const fs::path& expected, const fs::path& diff_path) {
  Png a(drawn), b(expected);
  if (!a.ok() || !b.ok() || a.width() != b.width() || a.height() != b.height()) return 1.0;
  cairo_surface_t* diff = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width(), a.height());
  unsigned char* data = cairo_image_surface_get_data(diff);
  const int stride = cairo_image_surface_get_stride(diff);
  long differing = 0;
  for (int r = 0; r < a.height(); ++r) {
    for (int c = 0; c < a.width(); ++c) {
      const Rgb p = a.at(c, r), q = b.at(c, r);
      const bool differs = std::abs(p.r - q.r) > kChannelTolerance || std::abs(p.g - q.g) > kChannelTolerance ||
                           std::abs(p.b - q.b) > kChannelTolerance;
      differing += differs ? 1 : 0;
      const auto faint = [](int v) { return static_cast<unsigned>(192 + v / 4); };
      const unsigned v = differs ? 0xff0000u : (faint(q.r) << 16 | faint(q.g) << 8 | faint(q.b));
      std::memcpy(data + r * stride + c * 4, &v, 4);
    }
  }
  cairo_surface_mark_dirty(diff);
  if (differing > 0) cairo_surface_write_to_png(diff, diff_path.c_str());
  cairo_surface_destroy(diff);
  return static_cast<double>(differing) / (static_cast<double>(a.width()) * a.height());
}

void expect_matches_reference(const fs::path& drawn, const std::string& name) {
  if (const char* update = std::getenv("ZOLVA_UPDATE_REFERENCES"); update != nullptr && update[0] == '1') {
    fs::copy_file(drawn, reference(name), fs::copy_options::overwrite_existing);
    return;
  }
  const fs::path failures = fs::path(ARTIFACT_DIR) / "paper-failures";
  fs::create_directories(failures);
  const fs::path out = failures / (name + ".out.png"), diff = failures / (name + ".diff.png");
  fs::remove(out);
  fs::remove(diff);
  const double share = compare(drawn, reference(name), diff);
  if (share > kAllowedShare) fs::copy_file(drawn, out, fs::copy_options::overwrite_existing);
  EXPECT_LE(share, kAllowedShare) << name << ": " << share * 100 << "% of the pixels differ from "
                                  << reference(name) << "; see " << out << " and " << diff;
}

// Three pictures that between them show an offset in the time title, a
// wrapped 78-character title over a narrow time range, a line clipped at
// the top and the bottom, and the smaller fonts of a small picture.
TEST(PaperExport, PicturesMatchTheReferences) {
  const struct {
    const char* plotfile;
    const char* options;
    const char* chart;
    const char* name;
  } cases[] = {
      {"three.dat", "--size 800x600", "chart-001.png", "paper-three-1"},
      {"narrow.dat", "--size 640x480", "chart-001.png", "paper-narrow"},
      {"steep.dat", "--size 900x600", "chart-001.png", "paper-steep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    expect_matches_reference(export_paper(dir, c.plotfile, c.options) / c.chart, c.name);
  }
}

// The words of a text, white space normalised.
std::string normalised(const std::string& text) {
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

TEST(PaperExport, PdfTextHoldsTitleAxisTitlesPercentLabelsAndBeta) {
  if (run("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs pdftotext (poppler-utils)";
  TempDir dir;
  const fs::path charts = export_paper(dir, "narrow.dat", "--format pdf,png,svg");
  std::string command = "pdftotext '";
  command += (charts / "chart-001.pdf").string();
  command += "' '";
  command += (dir.path() / "text.txt").string();
  command += "'";
  ASSERT_EQ(run(command), 0);
  const std::string text = normalised(read_file(dir.path() / "text.txt"));
  for (const char* phrase : {"ACCELERATED LIFE TEST OF HYDRAULIC ACTUATOR SEALS AT 80 C, BATCH 2026-11, RIG",
                             "Percent failed", "Time", "BETA = 21.480", "CHAR LIFE = 248600", "Points plotted: 5",
                             "Line: median-rank regression fit"}) {
    EXPECT_NE(text.find(phrase), std::string::npos) << phrase << "\nin: " << text;
  }
  std::set<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.insert(w);
  for (const char* label : {"10", "20", "30", "50", "63.2", "70", "80", "90", "200000", "240000", "280000"}) {
    EXPECT_TRUE(words.count(label)) << label << "\nin: " << text;
  }
  // The same picture in all three formats: the default paper size.
  Png png(charts / "chart-001.png");
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png.width(), 1200);
  EXPECT_EQ(png.height(), 900);
  EXPECT_NE(read_file(charts / "chart-001.pdf").find("/MediaBox [ 0 0 1200 900 ]"), std::string::npos);
  EXPECT_NE(read_file(charts / "chart-001.svg").find("viewBox=\"0 0 1200 900\""), std::string::npos);
}

// --size without --paper: the default chart laid out at that size, its
// fitted line on the pixels its geometry gives there (columns 9 to
// width - 25).
TEST(PaperExport, SizeAloneSetsTheSizeOfTheDefaultChart) {
  TempDir dir;
  fs::copy_file(fixture("flat.dat"), dir.path() / "ZOLVA.DAT");
  const Outcome r = zolva(dir.path(), "-u ZOLVA_EXPORT", "--size 800x600 --export charts");
  ASSERT_EQ(r.status, 0) << r.err;
  Png png(dir.path() / "charts" / "chart-001.png");
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png.width(), 800);
  EXPECT_EQ(png.height(), 600);
  const auto line_in_column = [&](int col) {
    for (int row = 0; row < png.height(); ++row) {
      if (is_line(png.at(col, row))) return true;
    }
    return false;
  };
  EXPECT_TRUE(line_in_column(9));
  EXPECT_FALSE(line_in_column(8));
  EXPECT_TRUE(line_in_column(775));
  EXPECT_FALSE(line_in_column(776));
}

}  // namespace
