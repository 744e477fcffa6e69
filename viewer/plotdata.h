// A data set of the plot data file as a value, and the reader that takes
// the data sets from the file one after the other.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plotscan.h"

namespace zolva {

inline constexpr std::size_t kTitleChars = 78;         // the title line of the analysis program
inline constexpr std::size_t kCaptionTitleChars = 41;  // keeps the caption's first line in its window

// The two ends of an axis range, in data units.
struct Range {
  float low = 0.0f;
  float high = 0.0f;
};

// One data set as the viewer charts it: every point of its block, each
// taken from its own row.
struct PlotDataSet {
  std::string title;      // the title line, at most kTitleChars characters
  bool titled = false;    // false: the block had no title line, and title is empty
  float beta = 0.0f;      // BETA: shape of the fitted line
  float chlife = 0.0f;    // CL: characteristic life of the fitted line
  float tzero = 0.0f;     // DIF: offset taken off the times, shown only
  // X of each point as the default chart places it: the X column wherever
  // it is a number above 0, else 10^LOG(X) (X is written ".0" below 0.05
  // and as asterisks from 1E8 on).
  std::vector<float> x;
  std::vector<float> y;   // PLOT(Y) of each point
  // The time of each point for the probability paper (the paper places
  // its points by time, the default chart by x): X or 10^LOG(X),
  // whichever is the more exact for that point. X has one decimal (good to
  // 0.05), LOG(X) four (good to 0.0115% of the time): X from about 434 on,
  // LOG(X) below. In double precision, read from the text.
  std::vector<double> time;
  Range x_range;          // below the first X and above the last
  Range y_range;          // below the first PLOT(Y) and above the last
  long first_line = 0;    // the lines of the file the data set was read from
  long last_line = 0;

  int points() const { return static_cast<int>(x.size()); }
  // The title as the caption shows it: its first kCaptionTitleChars characters.
  std::string caption_title() const { return title.substr(0, kCaptionTitleChars); }
};

// A data set that cannot be charted: its title (when it had one), why in
// words, and the line of the file where that shows.
struct NotDrawn {
  std::string title;
  bool titled = false;
  std::string reason;
  long line = 0;
};

// Why a data set read whole still has no chart: its X or PLOT(Y) range
// gives no finite scale (the chart geometry tells).
inline constexpr const char* kRangeUnusable = "its X or PLOT(Y) range is empty or too wide for the chart";

// Reads the data sets of a plot data file in order. A data set is a title
// line (which may be missing), a header line beginning "ITEMS =", a
// column-title line and ITEMS rows; blank lines between them are passed
// over. A data set is read whole or not drawn: after one that cannot be
// read, reading goes on at the line before the next header line (no line
// of the broken data set is taken again), so the data sets after it keep
// their positions and never take values from it.
class PlotReader {
 public:
  explicit PlotReader(PlotFile& file) : file_(file) {}

  // The next data set, or why it cannot be charted; nullopt at the end of
  // the file. White space alone at the end is no data set.
  std::optional<std::variant<PlotDataSet, NotDrawn>> next();

 private:
  struct Line {
    std::string text;
    long number = 0;
    bool ended = true;  // false: the file ends inside it, without a line end
  };
  bool next_line(Line& line);  // the next line that is not blank
  bool begins_data_set(const Line& line);
  void resume(Line first);
  std::variant<PlotDataSet, NotDrawn> read_block(PlotDataSet& set, const Line& header);

  PlotFile& file_;
  std::deque<Line> back_;  // lines taken back by resume(), read again first
};

}  // namespace zolva
