// The data sets of the plot data file, read with the four record patterns
// of the file: title line, header line, column-title line, one row per
// point. Reals are 32-bit; the axis range is computed in double precision
// and stored as 32-bit reals.
#include "plotdata.h"

#include <cmath>
#include <cstdio>

namespace zolva {

namespace {

// A 32-bit real widened for a double-precision step.
constexpr double wide(float v) { return static_cast<double>(v); }

// Low end of the Y range: below the first point's PLOT(Y) whatever its
// sign (1.1 times a negative one, 0.9 times a positive one, -0.1 for 0),
// so that no point falls under the plotting area.
float lowend(float first) {
  if (first < 0.0f) return static_cast<float>(1.1 * wide(first));
  if (first > 0.0f) return static_cast<float>(0.9 * wide(first));
  return -0.1f;
}

}  // namespace

std::optional<std::variant<PlotDataSet, NotDrawn>> PlotReader::next() {
  for (;;) {
    if (file_.ended()) return std::nullopt;
    const unsigned long text_before = file_.text_taken();
    // The title read takes the rest of the line, if there is any; else the
    // title of the data set before stays.
    const bool titled = file_.peek() != '\n' && file_.peek() != EOF;
    std::variant<PlotDataSet, NotDrawn> read = read_one(titled);
    // Nothing but white space was left (the read met the end of the file):
    // no data set, and no chart of values left from the one before.
    if (file_.text_taken() != text_before) return read;
  }
}

// Rows beyond kMaxPoints are read and dropped, so that the next data set
// starts where it should. PF and LOG(X) are read and not used.
int PlotReader::read_rows(long items) {
  const int num = static_cast<int>(items < kMaxPoints ? items : kMaxPoints);
  points_ = num;
  float pf = 0.0f, logx = 0.0f;
  for (int k = 0; k < num; ++k) {
    scan(file_, "%f %f %f %f\n", {into(x_[k]), into(pf), into(logx), into(y_[k])});
  }
  // A row that converts nothing and takes no character leaves the file as
  // it was, and so would every row after it: stop there rather than repeat
  // it up to an ITEMS of 999999999.
  float skipped = 0.0f;
  for (long extra = items - num; extra > 0 && !file_.ended(); --extra) {
    const unsigned long before = file_.taken();
    if (scan(file_, "%f %f %f %f\n", {into(skipped), into(pf), into(logx), into(skipped)}) == 0 &&
        file_.taken() == before) {
      break;
    }
  }
  return num;
}

// The axis range into the two slots after the last point: 0.9 times the
// first X to 1.1 times the last, and PLOT(Y) from below the first point to
// above the last whatever their signs. The analysis program writes the
// rows sorted, so the first and the last point are taken as the ends.
void PlotReader::fill_range(int num) {
  x_[num] = static_cast<float>(0.9 * wide(x_[0]));
  x_[num + 1] = static_cast<float>(1.1 * wide(x_[num - 1]));
  y_[num] = lowend(y_[0]);
  y_[num + 1] = y_[num - 1] <= 0.0f ? static_cast<float>(0.9 * wide(y_[num - 1]))
                                    : static_cast<float>(1.1 * wide(y_[num - 1]));
}

std::variant<PlotDataSet, NotDrawn> PlotReader::read_one(bool titled) {
  // The words in front of CL and DIF and the column-title line are read
  // and not used; text longer than this is read whole and cut.
  char unused[500] = {};
  long items = points_;  // kept when the header cannot be read
  scan(file_, "%[^\n] ", {into(title_)});
  scan(file_, " ITEMS = %d BETA =  %f %s = %f %s = %f\n\n",
       {into(items), into(beta_), into(unused), into(chlife_), into(unused), into(tzero_)});
  scan(file_, "%[^\n]", {into(unused)});
  NotDrawn not_drawn{title_, titled, ""};
  if (items < 1) {
    not_drawn.reason = "its ITEMS is below 1 or cannot be read";
    return not_drawn;
  }

  const int num = read_rows(items);
  fill_range(num);

  for (int k = 0; k < num; ++k) {
    if (!(x_[k] > 0.0f)) {
      not_drawn.reason = "an X of 0 or below has no place on the logarithmic axis";
      return not_drawn;
    }
  }
  if (!(std::isfinite(x_[num + 1]) && x_[num] > 0.0f && x_[num + 1] > x_[num] &&
        std::isfinite(y_[num]) && std::isfinite(y_[num + 1]) && y_[num + 1] > y_[num])) {
    not_drawn.reason = kRangeUnusable;
    return not_drawn;
  }
  PlotDataSet set;
  set.title = title_;
  set.titled = titled;
  set.beta = beta_;
  set.chlife = chlife_;
  set.tzero = tzero_;
  set.x.assign(x_.begin(), x_.begin() + num);
  set.y.assign(y_.begin(), y_.begin() + num);
  set.x_range = {x_[num], x_[num + 1]};
  set.y_range = {y_[num], y_[num + 1]};
  return set;
}

}  // namespace zolva
