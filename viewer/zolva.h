// The plot viewer: one Weibull probability chart per data set of the plot
// data file, a key at a time, or each written as files in export mode.
#pragma once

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
        paper_(options.paper),
        requested_{options.width, options.height} {
    screen_.set_page_size(options.page_width, options.page_height);
  }
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Checks the plot data file, sets the graphics mode, then one chart per
  // data set; a data set that cannot be drawn is named on standard error
  // and passed over. Returns the exit status: kStatusShown when the file
  // held data sets and every one was drawn, else kStatusFailed.
  int run();

 private:
  bool open_plot_file();
  bool set_screen();
  // Draws the chart of set and waits for a key; false when it cannot be
  // drawn. key is the waitkey result.
  bool show(const PlotDataSet& set, int& key);
  void report(const NotDrawn& set) const;
  int finish();

  gfx::Screen screen_;  // the window, or the export of the options
  bool paper_;          // probability paper instead of the default chart
  struct {
    int width, height;  // 0: the best mode of the mode table
  } requested_;
  PlotFile file_;
  Size size_;           // of the graphics mode in pixels
  int position_ = 0;  // of the current data set in the file, from 1
  int undrawn_ = 0;   // data sets that could not be drawn
};

}  // namespace zolva
