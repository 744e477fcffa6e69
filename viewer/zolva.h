// The plot viewer: one Weibull probability chart per data set of the plot
// data file, a key at a time.
#pragma once

#include "options.h"
#include "plotscan.h"

namespace zolva {

inline constexpr int kSlots = 2000;                // of x and y
inline constexpr short kMaxPoints = kSlots - 2;    // the last two slots hold the axis range
inline constexpr const char* kPlotFileName = "ZOLVA.DAT";

// All state of the viewer; every data set overwrites it.
extern float x[kSlots];   // X of each point, then the low and high end of the X range
extern float y[kSlots];   // PLOT(Y) of each point, then the low and high end of the Y range
extern short num;         // points of the current data set, 1 .. kMaxPoints
extern float beta;        // BETA: shape of the fitted line
extern float chlife;      // CL: characteristic life of the fitted line
extern float tzero;       // DIF: offset taken off the times, shown only
extern char titl1[42];    // title: its first 41 characters and a terminator
extern char buf[500];     // scratch while reading (499 characters kept), then the caption
extern float dum, dumy;   // PF and LOG(X) of the last row read, not used
extern short i;           // loop index of the row reading and the fitted line
extern float lx[2];       // ends of the fitted line: X
extern float ly[2];       // ends of the fitted line: PLOT(Y)
extern short px[2];       // ends of the fitted line: pixel column
extern short py[2];       // ends of the fitted line: pixel row (0 at the top)
extern float vcx, vcy;    // screen width and height in pixels
extern PlotFile ftable;   // the plot data file

// What the run has met of the plot data file so far.
struct Progress {
  int position = 0;  // of the current data set in the file, from 1
  int undrawn = 0;   // data sets that could not be drawn
};

// Checks the plot data file, sets the graphics mode (a window, or the
// export mode of the options), then one chart per data set; never returns.
[[noreturn]] void main(const Options& options);
void getscreen();             // best graphics mode and vcx, vcy; or status 1
// Next data set worth a chart, its position in run; a data set that cannot
// be drawn is named on standard error and passed over. At the end of the
// file the run ends: status 0 when every data set was drawn, else 1.
void readdata(Progress& run);

// Steps of readdata and main, each testable without a screen.

// Reads one data set (title, header, column titles, rows) into the
// globals and fills the axis range. False when the data set cannot be
// charted: ITEMS below 1, an X of 0 or below, or an empty X or Y range;
// why, when given, then gets the reason in words.
bool readset(const char** why = nullptr);
// Scale factors of main: pixels per decade of X and per unit of PLOT(Y);
// false when they have no finite value.
bool scalefactors(float& facx, float& facy);
// The five-line caption into buf.
void caption();
// Ends of the fitted line into lx, ly, px, py; false when the line has no
// value (a CL of 0 or below, or an end that is not a finite number).
bool fitline(float facx, float facy, short offx, short offy);
// The picture of one data set: cleared screen, chart, caption (left in buf)
// and fitted line, the plotting area offx pixels from the left edge and offy
// from the bottom.
void drawchart(short offx, short offy);

}  // namespace zolva
