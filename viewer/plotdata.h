// A data set of the plot data file as a value, and the reader that takes
// the data sets from the file one after the other.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plotscan.h"

namespace zolva {

// The reader keeps a data set's points in 2000 slots and puts the axis range
// into the two after the last point; a data set cut short takes its missing
// points from what the slots held before, range included.
inline constexpr int kSlots = 2000;
inline constexpr int kMaxPoints = kSlots - 2;      // the last two slots hold the axis range
inline constexpr std::size_t kTitleChars = 78;     // the title line of the analysis program
inline constexpr std::size_t kCaptionTitleChars = 41;  // keeps the caption's first line in its window

// The two ends of an axis range, in data units.
struct Range {
  float low = 0.0f;
  float high = 0.0f;
};

// One data set as the viewer charts it.
struct PlotDataSet {
  std::string title;      // the title line, at most kTitleChars characters
  bool titled = false;    // false: the title line was empty and title is the one before
  float beta = 0.0f;      // BETA: shape of the fitted line
  float chlife = 0.0f;    // CL: characteristic life of the fitted line
  float tzero = 0.0f;     // DIF: offset taken off the times, shown only
  std::vector<float> x;   // X of each point, 1 .. kMaxPoints of them
  std::vector<float> y;   // PLOT(Y) of each point
  Range x_range;          // below the first X and above the last
  Range y_range;          // below the first PLOT(Y) and above the last

  short points() const { return static_cast<short>(x.size()); }
  // The title as the caption shows it: its first kCaptionTitleChars characters.
  std::string caption_title() const { return title.substr(0, kCaptionTitleChars); }
};

// A data set that cannot be charted: its title (as far as it was read) and
// why, in words.
struct NotDrawn {
  std::string title;
  bool titled = false;
  const char* reason = "";
};

// Why a data set read whole still has no chart: its X or PLOT(Y) range
// gives no finite scale (the chart geometry tells).
inline constexpr const char* kRangeUnusable = "its X or PLOT(Y) range is empty or too wide for the chart";

// Reads the data sets of a plot data file in order. What a read does not
// convert keeps the value of the data set before (zero before the first),
// as the record patterns of the file define; the reader holds those values.
class PlotReader {
 public:
  explicit PlotReader(PlotFile& file) : file_(file) {}

  // The next data set, or why it cannot be charted; nullopt at the end of
  // the file. White space alone at the end is no data set.
  std::optional<std::variant<PlotDataSet, NotDrawn>> next();

 private:
  std::variant<PlotDataSet, NotDrawn> read_one(bool titled);
  int read_rows(long items);  // the point count kept
  void fill_range(int num);

  PlotFile& file_;
  char title_[kTitleChars + 1] = {};
  int points_ = 0;  // points of the last data set with an ITEMS of 1 or more
  float beta_ = 0.0f, chlife_ = 0.0f, tzero_ = 0.0f;
  std::array<float, kSlots> x_ = {};
  std::array<float, kSlots> y_ = {};
};

}  // namespace zolva
