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
#include "results.h"

namespace zolva {

inline constexpr const char* kPlotFileName = "ZOLVA.DAT";

// The worker processes an export of pictures of the given size runs with
// `jobs`: as many as fit together in the smaller of 1 GiB and half of the
// memory available now, at most jobs and at least one.
int export_workers(int jobs, Size picture);

// A run of the viewer: it owns the plot data file and the graphics mode
// (a window, or the export of the options) for as long as it runs.
class Viewer {
 public:
  explicit Viewer(const Options& options)
      : screen_(options.export_dir.c_str(), options.formats),
        export_dir_(options.export_dir),
        paper_(options.paper),
        overlay_(options.overlay),
        jobs_(options.jobs),
        results_path_(options.results),
        bands_path_(options.bands),
        report_path_(options.report),
        report_page_(options.page),
        unit_(options.unit),
        requested_{options.width, options.height},
        page_{options.page_width, options.page_height} {
    screen_.set_page_size(page_.width, page_.height);
  }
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
  // SIGINT, SIGTERM and SIGHUP, once the screen is set, stop the run at its
  // next look (interrupt.h); an export first removes every file not yet
  // committed; the signal then ends the program as it would have.
  int run();

  struct Exported;  // one data set's chart files or messages, in order

 private:
  friend class ExportRun;  // export_run.cpp

  bool open_plot_file();
  bool set_screen(gfx::Screen& screen);
  // Draws the chart of set (with the figures of row, when not null) on
  // screen; false when it cannot be drawn.
  bool draw(gfx::Screen& screen, const PlotDataSet& set, const ResultRow* row) const;
  // Draws the chart of set and waits for a key; false when it cannot be
  // drawn. key is the waitkey result.
  bool show(const PlotDataSet& set, const ResultRow* row, int& key);
  bool load_results();
  // The paper of set, with the figures of row when not null, its time axis
  // in the unit of --unit or else of the row.
  PaperContent paper_of(const PlotDataSet& set, const ResultRow* row) const;
  // The row of the results table for the data set at position, or null
  // when there is no table. An empty result: the row matches, or there is
  // no table; else the message that the data set is not drawn.
  std::string match_row(const PlotDataSet& set, int position, const ResultRow*& row) const;
  int run_overlay(PlotReader& reader);
  // The message line of a data set not drawn.
  std::string not_drawn(const NotDrawn& set, int position) const;
  int finish();
  int run_window(PlotReader& reader);
  int run_export(PlotReader& reader);
  // --report: the PDF document of the run (report_run.cpp).
  int run_report(PlotReader& reader);
  std::vector<long> extrapolated_sets() const;
  Exported export_one(gfx::Screen& screen, int job, int position, const PlotDataSet& set, const ResultRow* row) const;

  gfx::Screen screen_;  // the window, or the export of the options
  std::string export_dir_;
  bool paper_;          // probability paper instead of the default chart
  bool overlay_;        // every data set on one sheet of paper
  int jobs_;            // charts exported at a time
  std::string results_path_;     // --results FILE; empty without
  std::string bands_path_;       // --bands FILE; empty without
  std::string report_path_;      // --report FILE; empty without
  std::string report_page_;      // --page
  std::string unit_;             // --unit NAME; empty: the table's unit
  std::vector<ResultRow> rows_;  // its analysed rows, one per data set of the plot data file
  struct {
    int width, height;  // 0: the best mode of the mode table
  } requested_;
  struct {
    double width, height;  // points of an exported PDF or SVG page; 0: a point a pixel
  } page_;
  PlotFile file_;
  Size size_;           // of the graphics mode in pixels
  int position_ = 0;  // of the current data set in the file, from 1
  int undrawn_ = 0;   // data sets that could not be drawn
};

}  // namespace zolva
