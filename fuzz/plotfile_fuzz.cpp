// Fuzz target of the plot viewer's data-set reader: the input is the plot
// data file. Every data set that reads as chartable is laid out and drawn as
// ZOLVA draws it (chart, caption, fitted line), and as the probability paper
// of --paper, onto the picture of an export-mode screen that is never
// written out. Nothing read may index past the bounds, the paper's layout
// holds only finite numbers with its line inside the plotting area, and the
// reader must reach the end of the file.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "chartdraw.h"
#include "geometry.h"
#include "gfx/graphics.h"
#include "paper.h"
#include "paperdraw.h"
#include "plotdata.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "plotfile_fuzz: %s\n", what);
  std::abort();
}

std::string& file_path() {
  static std::string path;
  return path;
}

// The screen, once per process: an export-mode graphics mode whose pictures
// stay in memory (no key is ever waited for, so nothing is written).
gfx::Screen& screen() {
  static gfx::Screen* screen = [] {
    char dir[] = "/tmp/zolva-fuzz-XXXXXX";
    if (::mkdtemp(dir) == nullptr) finding("no scratch folder");
    static std::string folder = dir;
    file_path() = folder + "/zolva.dat";
    std::atexit([] {
      ::unlink(file_path().c_str());
      ::rmdir(folder.c_str());
    });
    auto* s = new gfx::Screen(folder.c_str(), gfx::kDefaultExportFormats);
    if (s->setvideomode(gfx::kResolutionMode) == 0) finding("no export-mode screen");
    return s;
  }();
  return *screen;
}

// The paper of a data set the default chart can draw: finite numbers, the
// line and the legend inside the plotting area.
void check_paper(const zolva::PaperGeometry& g) {
  const auto finite = [](const zolva::Point& p) { return std::isfinite(p.col) && std::isfinite(p.row); };
  if (!finite({g.plot.left, g.plot.top}) || !finite({g.plot.right, g.plot.bottom}) ||
      !(g.plot.right > g.plot.left && g.plot.bottom > g.plot.top)) {
    finding("a paper without a finite plotting area");
  }
  for (const zolva::MarkerSeries& m : g.markers) {
    for (const zolva::Point& p : m.centres) {
      if (!finite(p)) finding("a paper point that is not finite");
    }
  }
  for (const auto* scale : {&g.percent, &g.time}) {
    for (const zolva::Graduation& m : *scale) {
      if (!std::isfinite(m.pixel)) finding("a paper graduation that is not finite");
    }
  }
  for (const zolva::LineSeries& line : g.lines) {
    for (const auto& piece : line.pieces) {
      for (const zolva::Point& p : piece) {
        if (!finite(p) || !g.plot.holds(p, 1e-6 * (g.width + g.height))) finding("a paper line outside its area");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gfx::Screen& chart_screen = screen();
  const gfx::videoconfig vc = chart_screen.getvideoconfig();
  const zolva::Size screen_size = {vc.numxpixels, vc.numypixels};
  {
    const int fd = ::open(file_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) finding("cannot write the plot data file");
    ::close(fd);
  }
  zolva::PlotFile file;
  file.open(file_path().c_str());
  zolva::PlotReader reader(file);
  // Each data set takes at least one character, so the file ends within
  // size + 1 data sets.
  std::size_t sets = 0;
  while (auto read = reader.next()) {
    if (++sets > size + 2) finding("the reader does not reach the end of the file");
    const auto* set = std::get_if<zolva::PlotDataSet>(&*read);
    if (set == nullptr) continue;
    if (set->points() < 1 || set->points() > zolva::kMaxPoints || set->y.size() != set->x.size()) {
      finding("a chartable data set with a bad point count");
    }
    if (set->title.size() > zolva::kTitleChars) finding("a title past its bound");
    const auto geometry = zolva::chart_geometry(*set, screen_size);
    if (!geometry) continue;
    zolva::draw_chart(chart_screen, *set, *geometry);
    const auto paper = zolva::paper_geometry(*set, screen_size, zolva::paper_text_width(chart_screen));
    if (!paper) finding("a data set the default chart draws has no paper");
    check_paper(*paper);
    if (!zolva::draw_paper(chart_screen, *set)) finding("the paper was not drawn");
  }
  return 0;
}
