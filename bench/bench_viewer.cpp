// The viewer's chart of one data set in export mode: drawing and rendering
// the picture alone, and with the files of each format written, for the
// default chart and the paper (the export rates of whole runs, with their
// jobs, are zolva-e2e's).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "chartdraw.h"
#include "options.h"
#include "paperdraw.h"
#include "geometry.h"
#include "gfx/graphics.h"
#include "plotdata.h"

namespace {

// A plot data file with one data set of `points` rows, in the layouts the
// analysis writes.
std::string plot_file_text(int points) {
  std::string text = "GENERATED DATA SET FOR THE CHART BENCHMARK";
  text.resize(78, ' ');
  text += "\r\n";
  char line[160];
  std::snprintf(line, sizeof line, " ITEMS =%5d  BETA =%7.3f  CL =%12.5G  DIF =%12.5G\r\n", points, 1.8, 1000.0, 150.0);
  text += line;
  text += "         X           PF       LOG(X)      PLOT(Y)\r\n";
  for (int i = 1; i <= points; ++i) {
    const double f = (i - 0.3) / (points + 0.4);
    const double y = std::log(std::log(1.0 / (1.0 - f)));
    const double x = 1000.0 * std::exp(y / 1.8);
    std::snprintf(line, sizeof line, "  %10.1f%12.4f%12.4f%12.4f\r\n", x, f, std::log10(x), y);
    text += line;
  }
  return text;
}

struct Setup {
  std::filesystem::path dir;
  std::string plot;
  zolva::Size size;
  std::unique_ptr<gfx::Screen> screen;
  Setup() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/zolva-bench.XXXXXX";
    dir = ::mkdtemp(pattern.data());
    plot = (dir / "ZOLVA.DAT").string();
    std::FILE* f = std::fopen(plot.c_str(), "wb");
    const std::string text = plot_file_text(50);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    screen = std::make_unique<gfx::Screen>((dir / "charts").c_str(), gfx::kDefaultExportFormats);
    if (screen->setvideomode(gfx::kResolutionMode) == 0) std::abort();
    const gfx::videoconfig vc = screen->getvideoconfig();
    size = {vc.numxpixels, vc.numypixels};
  }
  ~Setup() {
    screen.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// One chart as the viewer draws it: read, laid out, drawn.
void draw_chart() {
  zolva::PlotFile file;
  file.open(setup().plot.c_str());
  auto read = zolva::PlotReader(file).next();
  const auto* set = read ? std::get_if<zolva::PlotDataSet>(&*read) : nullptr;
  if (set == nullptr) std::abort();
  const auto geometry = zolva::chart_geometry(*set, setup().size);
  if (!geometry) std::abort();
  zolva::draw_chart(*setup().screen, *set, *geometry);
}

// Drawing plus rasterising the picture into a 640 x 480 image, no file.
void BM_Chart_Render(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    draw_chart();
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, setup().size.width, setup().size.height);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_surface(cr, setup().screen->picture(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(image));
    cairo_surface_destroy(image);
  }
  state.counters["charts/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Chart_Render);

// Drawing plus the export the viewer does in place of waiting for a key:
// the PNG and the SVG written to the export folder.
void BM_Chart_ExportFiles(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    draw_chart();
    setup().screen->waitkey(1);
  }
  state.counters["charts/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Chart_ExportFiles);

// One chart drawn and its file of one format written and committed: the
// default chart or the paper (its default size), PNG, SVG or PDF.
void BM_Export(benchmark::State& state) {
  const bool paper = state.range(0) != 0;
  const auto format = static_cast<unsigned>(state.range(1));
  gfx::Screen screen((setup().dir / "formats").c_str(), format);
  if (paper) screen.set_custom_size(zolva::kPaperWidth, zolva::kPaperHeight);
  if (screen.setvideomode(paper ? gfx::kCustomMode : gfx::kResolutionMode) == 0) std::abort();
  const gfx::videoconfig vc = screen.getvideoconfig();
  zolva::PlotFile file;
  file.open(setup().plot.c_str());
  auto read = zolva::PlotReader(file).next();
  const auto* set = read ? std::get_if<zolva::PlotDataSet>(&*read) : nullptr;
  if (set == nullptr) std::abort();
  for (auto _ : state) {
    if (paper) {
      zolva::draw_paper(screen, *set);
    } else {
      zolva::draw_chart(screen, *set, *zolva::chart_geometry(*set, {vc.numxpixels, vc.numypixels}));
    }
    if (!screen.write_export(1, 0).commit()) std::abort();
  }
  state.SetLabel(std::string(paper ? "paper " : "default ") +
                 (format == gfx::kExportPng ? "png" : format == gfx::kExportSvg ? "svg" : "pdf"));
  state.counters["charts/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Export)->ArgsProduct({{0, 1}, {gfx::kExportPng, gfx::kExportSvg, gfx::kExportPdf}});

}  // namespace

BENCHMARK_MAIN();
