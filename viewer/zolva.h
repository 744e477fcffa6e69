// The plot viewer: one Weibull probability chart per data set of the plot
// data file, a key at a time, or each written as files in export mode.
#pragma once

#include "geometry.h"
#include "gfx/graphics.h"
#include "options.h"
#include "plotdata.h"
#include "plotscan.h"
#include "results.h"

#include <string>
#include <vector>

namespace zolva {

inline constexpr const char* kPlotFileName = "ZOLVA.DAT";

// A run of the viewer: it owns the plot data file and the graphics mode
// (a window, or the export of the options) for as long as it runs.
class Viewer {
 public:
  explicit Viewer(const Options& options)
      : screen_(options.export_dir.c_str(), options.formats),
        paper_(options.paper),
        overlay_(options.overlay),
        results_path_(options.results),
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
  bool show(const PlotDataSet& set, const ResultRow* row, int& key);
  bool load_results();
  // The row of the results table for the data set at position_, or null
  // (and the data set reported as not drawn) when it has none or another's.
  bool match_row(const PlotDataSet& set, const ResultRow*& row);
  int run_overlay(PlotReader& reader);
  void report(const NotDrawn& set) const;
  int finish();

  gfx::Screen screen_;  // the window, or the export of the options
  bool paper_;          // probability paper instead of the default chart
  bool overlay_;        // every data set on one sheet of paper
  std::string results_path_;     // --results FILE; empty without
  std::vector<ResultRow> rows_;  // its analysed rows, one per data set of the plot data file
  struct {
    int width, height;  // 0: the best mode of the mode table
  } requested_;
  PlotFile file_;
  Size size_;           // of the graphics mode in pixels
  int position_ = 0;  // of the current data set in the file, from 1
  int undrawn_ = 0;   // data sets that could not be drawn
};

}  // namespace zolva
