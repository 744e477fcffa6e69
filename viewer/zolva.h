// The plot viewer: one Weibull probability chart per data set of the plot
// data file, a key at a time, or each written as files in export mode.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "geometry.h"
#include "gfx/graphics.h"
#include "options.h"
#include "plotdata.h"
#include "plotscan.h"

namespace zolva {

inline constexpr const char* kPlotFileName = "ZOLVA.DAT";

// A run of the viewer: it owns the plot data file and the graphics mode
// (a window, or the export of the options) for as long as it runs.
class Viewer {
 public:
  explicit Viewer(const Options& options)
      : screen_(options.export_dir.c_str(), options.formats),
        export_dir_(options.export_dir),
        formats_(options.formats),
        paper_(options.paper),
        jobs_(options.jobs),
        requested_{options.width, options.height} {}
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Checks the plot data file, sets the graphics mode, then one chart per
  // data set; a data set that cannot be drawn is named on standard error
  // and passed over. Returns the exit status: kStatusShown when the file
  // held data sets and every one was drawn, else kStatusFailed. In export
  // mode the charts are drawn and written by the jobs of the options at a
  // time, and messages, status and files are those of one job: each
  // chart's files are committed, and its messages given, in data-set order,
  // and the export stops at the first chart whose files cannot be written.
  // SIGINT, SIGTERM and SIGHUP during the export remove every file not yet
  // committed; the signal then ends the program as it would have.
  int run();

 private:
  struct Exported;  // one data set's chart files or messages, in order

  bool open_plot_file();
  bool set_screen(gfx::Screen& screen);
  // Draws the chart of set on screen; false when it cannot be drawn.
  bool draw(gfx::Screen& screen, const PlotDataSet& set) const;
  // Draws the chart of set and waits for a key; false when it cannot be
  // drawn. key is the waitkey result.
  bool show(const PlotDataSet& set, int& key);
  std::string not_drawn(const NotDrawn& set, int position) const;
  int finish();
  int run_window();
  int run_export();
  Exported export_one(gfx::Screen& screen, int job, int position, const PlotDataSet& set) const;

  gfx::Screen screen_;  // the window, or the export of the options
  std::string export_dir_;
  unsigned formats_;
  bool paper_;          // probability paper instead of the default chart
  int jobs_;            // charts exported at a time
  struct {
    int width, height;  // 0: the best mode of the mode table
  } requested_;
  PlotFile file_;
  Size size_;           // of the graphics mode in pixels
  int position_ = 0;  // of the current data set in the file, from 1
  int undrawn_ = 0;   // data sets that could not be drawn
};

}  // namespace zolva
