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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "gfx/graphics.h"
#include "paper.h"
#include "paperdraw.h"
#include "results.h"
#include "viewer_support.h"

// The font and glyph caches of the graphics libraries, which this test
// process fills when it draws a paper itself, live until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libcairo.so\n";
}

namespace {

using namespace zolva_test;

// A pixel differs when a channel differs by more than this; a picture
// matches when at most kAllowedShare of its pixels differ.
constexpr int kChannelTolerance = 16;
constexpr double kAllowedShare = 0.001;


// The pixels per metre across and down that a PNG's pHYs chunk gives; 0
// without one.
std::pair<long, long> png_density(const fs::path& png) {
  const std::string bytes = read_file(png);
  const std::size_t at = bytes.find("pHYs");
  if (at == std::string::npos || at + 13 > bytes.size() || bytes[at + 12] != 1) return {0, 0};
  const auto get = [&](std::size_t from) {
    long v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = v * 256 + static_cast<unsigned char>(bytes[from + k]);
    return v;
  };
  return {get(at + 4), get(at + 8)};
}

fs::path reference(const std::string& name) { return fixture("../reference") / (name + ".png"); }

// The paper of the data sets of a fixture, exported with the given options.
fs::path export_paper(const TempDir& dir, const std::string& plotfile, const std::string& options) {
  fs::copy_file(fixture(plotfile), dir.path() / "ZOLVA.DAT", fs::copy_options::overwrite_existing);
  std::string args = "--paper --export charts ";
  args += options;
  const Outcome r = zolva_test::zolva(dir.path(), "-u ZOLVA_EXPORT", args);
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
// the top and the bottom, and the smaller fonts of the smallest pages.
TEST(PaperExport, PicturesMatchTheReferences) {
  const struct {
    const char* plotfile;
    const char* options;
    const char* chart;
    const char* name;
  } cases[] = {
      {"three.dat", "--size 960x720", "chart-001.png", "paper-three-1"},
      {"narrow.dat", "--size 900x675", "chart-001.png", "paper-narrow"},
      {"steep.dat", "--size 1050x700", "chart-001.png", "paper-steep"},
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

std::string pdf_text(const TempDir& dir, const fs::path& pdf, const std::string& options = "") {
  const fs::path out = dir.path() / "text.txt";
  EXPECT_EQ(run("pdftotext " + options + " '" + pdf.string() + "' '" + out.string() + "'"), 0);
  return read_file(out);
}

TEST(PaperExport, PdfTextHoldsTitleAxisTitlesPercentLabelsAndBeta) {
  if (run("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs pdftotext (poppler-utils)";
  TempDir dir;
  const fs::path charts = export_paper(dir, "narrow.dat", "--format pdf,png,svg");
  const std::string text = normalised(pdf_text(dir, charts / "chart-001.pdf"));
  for (const char* phrase : {"ACCELERATED LIFE TEST OF HYDRAULIC ACTUATOR SEALS AT 80 C, BATCH 2026-11, RIG",
                             "Percent failed", "Time", "Median-rank regression: BETA = 21.480", "CHAR LIFE = 248600",
                             "Points plotted: 5"}) {
    EXPECT_NE(text.find(phrase), std::string::npos) << phrase << "\nin: " << text;
  }
  std::set<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.insert(w);
  for (const char* label : {"10", "20", "30", "40", "50", "63.2", "70", "80", "90", "235000", "245000", "255000"}) {
    EXPECT_TRUE(words.count(label)) << label << "\nin: " << text;
  }
  // The same picture in all three formats: 160 x 120 mm, the PNG at 200
  // dots an inch.
  Png png(charts / "chart-001.png");
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png.width(), 1260);
  EXPECT_EQ(png.height(), 945);
  EXPECT_NE(read_file(charts / "chart-001.pdf").find("/MediaBox [ 0 0 453.543307 340.15748 ]"), std::string::npos);
  const std::string svg = read_file(charts / "chart-001.svg");
  EXPECT_NE(svg.find("width=\"453.543307pt\" height=\"340.15748pt\""), std::string::npos);
}

// Printed at its default size the paper's text is large enough to read:
// poppler's word boxes, a font's ascent and descent high (1.164 of its size
// in DejaVu Sans), give at least 8 pt for labels and legend, 6 pt for the
// exponent of a power of ten and 10 pt for the title. A page given in mm
// is that page.
TEST(PaperExport, PrintSizeOfTheTextAndThePage) {
  if (run("command -v pdftotext >/dev/null 2>&1 && command -v pdfinfo >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs pdftotext and pdfinfo (poppler-utils)";
  }
  constexpr double kBoxOverSize = 1.164;
  TempDir dir;
  const fs::path charts = export_paper(dir, "wide.dat", "--format pdf,png");
  // The PNG says its 200 dots an inch: 1260 pixels on 0.16 m.
  EXPECT_EQ(png_density(charts / "chart-001.png"), (std::pair<long, long>{7875, 7875}));
  const std::string boxes = pdf_text(dir, charts / "chart-001.pdf", "-bbox");
  double smallest = 1e9, smallest_exponent = 1e9, title = 0.0;
  std::size_t exponents = 0;
  for (std::size_t at = boxes.find("<word "); at != std::string::npos; at = boxes.find("<word ", at + 1)) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    char word[128] = {};
    ASSERT_EQ(std::sscanf(boxes.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%127[^<]",
                          &x0, &y0, &x1, &y1, word),
              5);
    const std::string w = word;
    // The rotated title of the percent scale is measured across.
    const bool rotated = w == "Percent" || w == "failed";
    const double size = (rotated ? x1 - x0 : y1 - y0) / kBoxOverSize;
    if (w == "SEVEN") title = size;
    // Exponents: the small digits beside each "10".
    if (size < 7.5) {
      ++exponents;
      smallest_exponent = std::min(smallest_exponent, size);
    } else {
      smallest = std::min(smallest, size);
    }
  }
  EXPECT_GE(exponents, 8u);
  EXPECT_GE(smallest_exponent, 6.0);
  EXPECT_GE(smallest, 8.0);
  EXPECT_GE(title, 10.0);
  const std::string info = output_of("pdfinfo '" + (charts / "chart-001.pdf").string() + "'");
  EXPECT_NE(info.find("Page size:       453.543 x 340.157 pts"), std::string::npos) << info;

  TempDir other;
  const fs::path page = export_paper(other, "wide.dat", "--format pdf,png --size 120x90mm");
  EXPECT_NE(output_of("pdfinfo '" + (page / "chart-001.pdf").string() + "'").find("Page size:       340.157 x 255.118 pts"),
            std::string::npos);
  Png png(page / "chart-001.png");
  EXPECT_EQ(png.width(), 945);
  EXPECT_EQ(png.height(), 709);
  EXPECT_EQ(png_density(page / "chart-001.png"), (std::pair<long, long>{7875, 7878}));
}

// The fitted line is drawn over the markers: where 400 points lie on it,
// the centre of each shows the line's red, not a marker's blue.
TEST(PaperDrawing, LineOverTheMarkers) {
  zolva::PlotDataSet set;
  set.title = "ON THE LINE";
  set.beta = 2.0f;
  set.chlife = 1000.0f;
  for (int k = 0; k < 400; ++k) {
    const double f = (k + 0.7) / 400.4;
    set.x.push_back(static_cast<float>(1000.0 * std::sqrt(-std::log(1.0 - f))));
    set.y.push_back(static_cast<float>(std::log(-std::log(1.0 - f))));
  }
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, zolva::kPaperWidth, zolva::kPaperHeight);
  cairo_t* cr = cairo_create(image);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const zolva::TextWidth width = zolva::cairo_text_width(cr);
  const auto g = zolva::paper_geometry(set, {zolva::kPaperWidth, zolva::kPaperHeight}, width);
  ASSERT_TRUE(g);
  zolva::draw_paper(cr, *g);
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  int red = 0, seen = 0;
  for (const zolva::Point& p : g->markers[0].centres) {
    if (g->legend.holds(p, g->marker_radius)) continue;
    std::uint32_t v = 0;
    std::memcpy(&v, data + static_cast<int>(p.row) * stride + static_cast<int>(p.col) * 4, 4);
    const int r = (v >> 16) & 0xff, b = v & 0xff;
    red += r > 150 && b < 100 ? 1 : 0;
    ++seen;
  }
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  EXPECT_GT(seen, 300);
  EXPECT_GE(red, seen * 95 / 100);
}

// Twelve data sets on one sheet, printed in grey: each set keeps its own
// marker shape and dash, so the picture still tells them apart (checked
// by eye on the reference, tests/viewer/reference/paper-overlay-grey.png).
TEST(PaperDrawing, OverlayOfTwelveInGrey) {
  std::vector<zolva::PlotDataSet> sets(12);
  for (int i = 0; i < 12; ++i) {
    zolva::PlotDataSet& set = sets[static_cast<std::size_t>(i)];
    set.title = "BATCH " + std::to_string(i + 1) + " OF THE INSULATING FLUID, TIME TO BREAKDOWN AT 34 KV (MINUTES)";
    set.beta = 1.5f + 0.1f * static_cast<float>(i);
    set.chlife = 100.0f * std::pow(1.35f, static_cast<float>(i));
    for (int k = 0; k < 6; ++k) {
      const double f = (k + 0.7) / 6.4;
      set.x.push_back(static_cast<float>(set.chlife * std::pow(-std::log(1.0 - f), 1.0 / set.beta)));
      set.y.push_back(static_cast<float>(std::log(-std::log(1.0 - f))));
    }
  }
  std::vector<const zolva::PlotDataSet*> pointers;
  for (const auto& s : sets) pointers.push_back(&s);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, zolva::kPaperWidth, zolva::kPaperHeight);
  cairo_t* cr = cairo_create(image);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const zolva::TextWidth width = zolva::cairo_text_width(cr);
  const auto g = zolva::paper_layout(zolva::overlay_content(pointers, {}), {zolva::kPaperWidth, zolva::kPaperHeight}, width);
  ASSERT_TRUE(g);
  zolva::draw_paper(cr, *g);
  cairo_surface_flush(image);
  // Each pixel to its luminance.
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int r = 0; r < zolva::kPaperHeight; ++r) {
    for (int c = 0; c < zolva::kPaperWidth; ++c) {
      std::uint32_t v = 0;
      std::memcpy(&v, data + r * stride + c * 4, 4);
      const auto y = static_cast<std::uint32_t>(std::lround(0.299 * ((v >> 16) & 0xff) + 0.587 * ((v >> 8) & 0xff) +
                                                            0.114 * (v & 0xff)));
      v = y << 16 | y << 8 | y;
      std::memcpy(data + r * stride + c * 4, &v, 4);
    }
  }
  cairo_surface_mark_dirty(image);
  TempDir dir;
  const fs::path drawn = dir.path() / "grey.png";
  cairo_surface_write_to_png(image, drawn.c_str());
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  expect_matches_reference(drawn, "paper-overlay-grey");
}

// --size without --paper: the default chart laid out at that size, its
// fitted line on the pixels its geometry gives there (columns 9 to
// width - 25).
TEST(PaperExport, SizeAloneSetsTheSizeOfTheDefaultChart) {
  TempDir dir;
  fs::copy_file(fixture("flat.dat"), dir.path() / "ZOLVA.DAT");
  const Outcome r = zolva_test::zolva(dir.path(), "-u ZOLVA_EXPORT", "--size 800x600 --export charts");
  ASSERT_EQ(r.status, 0) << r.err;
  Png png(dir.path() / "charts" / "chart-001.png");
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png.width(), 800);
  EXPECT_EQ(png.height(), 600);
  EXPECT_EQ(png_density(dir.path() / "charts" / "chart-001.png"), (std::pair<long, long>{0, 0}));  // no page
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
