// Fuzz target of the plot viewer's data-set reader: the input is the plot
// data file. Every data set that reads as chartable is laid out and drawn as
// ZOLVA draws it (chart, caption, fitted line), and as the probability paper
// of --paper, onto the picture of an export-mode screen that is never
// written out. Nothing read may index past the bounds, every point is finite
// and its values come from the lines of its own data set (the data sets'
// lines follow one another without overlap), the paper's layout holds only
// finite numbers with its line inside the plotting area, and the reader must
// reach the end of the file.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// The lines of the input as the viewer sees them (CR LF as one line end),
// from line 1 at index 1.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines{{}};
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Every X and PLOT(Y) of a data set is a number written on one of its own
// lines, an X possibly as its logarithm: no value of another data set.
void check_own_values(const zolva::PlotDataSet& set, const std::vector<std::string_view>& lines) {
  if (set.first_line < 1 || set.last_line < set.first_line || set.last_line >= static_cast<long>(lines.size())) {
    finding("a data set's lines outside the file");
  }
  std::set<float> written, powers;
  for (long n = set.first_line; n <= set.last_line; ++n) {
    std::string_view line = lines[static_cast<std::size_t>(n)];
    while (!line.empty()) {
      const std::size_t start = line.find_first_not_of(" \t\r\v\f");
      if (start == std::string_view::npos) break;
      line.remove_prefix(start);
      const std::string_view token = line.substr(0, line.find_first_of(" \t\r\v\f"));
      line.remove_prefix(token.size());
      float single = 0.0f;
      double exact = 0.0;
      if (!zolva::read_real(token, single, exact)) continue;
      written.insert(single);
      powers.insert(static_cast<float>(std::pow(10.0, exact)));
    }
  }
  for (std::size_t k = 0; k < set.x.size(); ++k) {
    if (written.count(set.y[k]) == 0) finding("a PLOT(Y) that its data set's lines do not hold");
    if (written.count(set.x[k]) == 0 && powers.count(set.x[k]) == 0) finding("an X that its data set's lines do not hold");
  }
}

void check_finite(const zolva::PlotDataSet& set) {
  for (std::size_t k = 0; k < set.x.size(); ++k) {
    if (!(std::isfinite(set.x[k]) && set.x[k] > 0.0f && std::isfinite(set.y[k]) && std::isfinite(set.time[k]) &&
          set.time[k] > 0.0)) {
      finding("a point that is not finite, or a time not above 0");
    }
  }
  for (const zolva::Range& r : {set.x_range, set.y_range}) {
    if (!std::isfinite(r.low) || !std::isfinite(r.high) || !(r.high > r.low)) finding("an axis range without a width");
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
  const std::vector<std::string_view> lines = lines_of({reinterpret_cast<const char*>(data), size});
  // Each data set takes at least one character, so the file ends within
  // size + 1 data sets.
  std::size_t sets = 0;
  // The first line the next data set may begin on: one after the last line
  // of a data set drawn, the line named for one not drawn (whose fault may
  // be the title of the next).
  long floor = 1;
  while (auto read = reader.next()) {
    if (++sets > size + 2) finding("the reader does not reach the end of the file");
    if (const auto* not_drawn = std::get_if<zolva::NotDrawn>(&*read)) {
      if (not_drawn->line < floor || not_drawn->line >= static_cast<long>(lines.size())) {
        finding("a data set not drawn named at a line outside its own");
      }
      floor = not_drawn->line;
      continue;
    }
    const auto* set = std::get_if<zolva::PlotDataSet>(&*read);
    if (set->points() < 1 || set->y.size() != set->x.size() || set->time.size() != set->x.size()) {
      finding("a chartable data set with a bad point count");
    }
    if (set->first_line < floor) finding("a data set that begins on a line of the one before");
    floor = set->last_line + 1;
    check_finite(*set);
    check_own_values(*set, lines);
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
