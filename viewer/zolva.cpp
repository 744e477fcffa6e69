// The plot viewer: reads the data sets of the plot data file one by one and
// draws for each a Weibull probability chart: the points on a logarithmic
// X axis against PLOT(Y), a five-line caption and the fitted line
// PLOT(Y) = BETA x ln(X / CL). A key moves to the next chart.
//
// Reals are 32-bit and the arithmetic between them double precision;
// pixel positions are truncated toward zero.
#include "zolva.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/graphics.h"

namespace zolva {

float x[kSlots];
float y[kSlots];
short num = 0;
float beta = 0.0f;
float chlife = 0.0f;
float tzero = 0.0f;
char titl1[42];
char buf[500];
float dum = 0.0f, dumy = 0.0f;
short i = 0;
float lx[2];
float ly[2];
short px[2];
short py[2];
float vcx = 0.0f, vcy = 0.0f;
PlotFile ftable;

namespace {

// A 32-bit real widened for a double-precision step.
constexpr double wide(float v) { return static_cast<double>(v); }

// A one-line message on standard error.
[[gnu::format(printf, 1, 2)]] void complain(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("ZOLVA: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

// A title as a message shows it: without its trailing blanks, and with a
// question mark for every byte that is not printable ASCII, so that no
// control character reaches the terminal.
std::string shown(const char* title) {
  std::string out = title;
  out.erase(out.find_last_not_of(' ') + 1);
  for (char& c : out) {
    if (c < 0x20 || c > 0x7e) c = '?';
  }
  return out;
}

// The end of the run: text cursor on, start-up mode back; status 0 when
// the file held data sets and every one was drawn.
[[noreturn]] void finish(const Progress& run) {
  int status = run.undrawn > 0 ? kStatusFailed : kStatusShown;
  if (ftable.error() != 0) {
    complain("cannot read plot data file \"%s\": %s", kPlotFileName, std::strerror(ftable.error()));
    status = kStatusFailed;
  } else if (run.position == 0) {
    complain("plot data file \"%s\" holds no data set", kPlotFileName);
    status = kStatusFailed;
  }
  gfx::_displaycursor(1);
  gfx::_setvideomode(gfx::kDefaultMode);
  ftable.close();
  std::exit(status);
}

// Low end of the Y range: below the first point's PLOT(Y) whatever its
// sign (1.1 times a negative one, 0.9 times a positive one, -0.1 for 0),
// so that no point falls under the plotting area.
float lowend(float first) {
  if (first < 0.0f) return static_cast<float>(1.1 * wide(first));
  if (first > 0.0f) return static_cast<float>(0.9 * wide(first));
  return -0.1f;
}

// A pixel position truncated toward zero, held inside the 16-bit range;
// false for a value that is not a number.
bool pixel(double v, short& out) {
  if (std::isnan(v)) return false;
  out = static_cast<short>(std::trunc(std::fmax(-32768.0, std::fmin(32767.0, v))));
  return true;
}

}  // namespace

bool readset(const char** why) {
  const char* ignored = nullptr;
  const char*& reason = why != nullptr ? *why : ignored;
  reason = nullptr;
  long items = num;  // kept when the header cannot be read
  scan(ftable, "%[^\n] ", {into(titl1)});
  scan(ftable, " ITEMS = %d BETA =  %f %s = %f %s = %f\n\n",
       {into(items), into(beta), into(buf), into(chlife), into(buf), into(tzero)});
  scan(ftable, "%[^\n]", {into(buf)});
  if (items < 1) {
    reason = "its ITEMS is below 1 or cannot be read";
    return false;
  }

  // Rows beyond kMaxPoints are read and dropped, so that the next data set
  // starts where it should.
  num = static_cast<short>(items < kMaxPoints ? items : kMaxPoints);
  for (i = 0; i < num; ++i) {
    scan(ftable, "%f %f %f %f\n", {into(x[i]), into(dum), into(dumy), into(y[i])});
  }
  // A row that converts nothing and takes no character leaves the file as
  // it was, and so would every row after it: stop there rather than repeat
  // it up to an ITEMS of 999999999.
  float skipped = 0.0f;
  for (long extra = items - num; extra > 0 && !ftable.ended(); --extra) {
    const unsigned long before = ftable.taken();
    if (scan(ftable, "%f %f %f %f\n", {into(skipped), into(dum), into(dumy), into(skipped)}) == 0 &&
        ftable.taken() == before) {
      break;
    }
  }

  x[num] = static_cast<float>(0.9 * wide(x[0]));
  x[num + 1] = static_cast<float>(1.1 * wide(x[num - 1]));
  y[num] = lowend(y[0]);
  y[num + 1] = y[num - 1] <= 0.0f ? static_cast<float>(0.9 * wide(y[num - 1]))
                                  : static_cast<float>(1.1 * wide(y[num - 1]));

  for (short k = 0; k < num; ++k) {
    if (!(x[k] > 0.0f)) {
      reason = "an X of 0 or below has no place on the logarithmic axis";
      return false;
    }
  }
  float facx = 0.0f, facy = 0.0f;
  if (std::isfinite(x[num + 1]) && x[num] > 0.0f && x[num + 1] > x[num] &&
      std::isfinite(y[num]) && std::isfinite(y[num + 1]) && y[num + 1] > y[num] &&
      scalefactors(facx, facy)) {
    return true;
  }
  reason = "its X or PLOT(Y) range is empty or too wide for the chart";
  return false;
}

bool scalefactors(float& facx, float& facy) {
  facx = static_cast<float>((wide(vcx) - 34) / std::log10(wide(x[num + 1]) / wide(x[num])));
  facy = static_cast<float>((wide(vcy) - 34) / (wide(y[num + 1]) - wide(y[num])));
  return std::isfinite(facx) && std::isfinite(facy) && facx > 0.0f && facy > 0.0f;
}

void caption() {
  int c = std::snprintf(buf, sizeof buf, " %s\n", titl1);
  c += std::snprintf(buf + c, sizeof buf - static_cast<size_t>(c), "  Num = %d\n", num);
  std::snprintf(buf + c, sizeof buf - static_cast<size_t>(c),
                "  BETA = %6.3f\n  CHAR LIFE = %G\n  MIN TIME = %G", wide(beta),
                static_cast<double>(chlife), static_cast<double>(tzero));
}

bool fitline(float facx, float facy, short offx, short offy) {
  // CL of 0 or below has no logarithm of X / CL; any BETA gives a line (a
  // BETA of 0 a level one at PLOT(Y) = 0), unless an end comes out infinite.
  if (!(chlife > 0.0f)) return false;
  for (i = 0; i < 2; ++i) {
    ly[i] = static_cast<float>(std::log(std::pow(wide(x[num + i]) / wide(chlife), wide(beta))));
    if (ly[i] < y[num]) {
      // Below the chart at that X: move the end along the line to where it
      // crosses the bottom edge.
      ly[i] = y[num];
      lx[i] = static_cast<float>(wide(chlife) * std::pow(std::exp(wide(ly[i])), 1.0 / wide(beta)));
    } else {
      lx[i] = x[num + i];
    }
    if (!std::isfinite(lx[i]) || !std::isfinite(ly[i])) return false;
    if (!pixel(wide(facx) * std::log10(wide(lx[i]) / wide(x[num])) + offx, px[i]) ||
        !pixel(wide(vcy) - (wide(ly[i]) - wide(y[num])) * wide(facy) - offy, py[i])) {
      return false;
    }
  }
  return true;
}

void getscreen() {
  gfx::_displaycursor(0);
  short mode = gfx::kResolutionMode;
  while (gfx::_setvideomode(mode) == 0) {
    if (mode == 0) std::exit(kStatusFailed);
    --mode;
  }
  // Only the text mode was left: no graphics at all (the graphics
  // component has said why).
  if (mode == gfx::kTextMode) std::exit(kStatusFailed);
  gfx::videoconfig vc;
  gfx::_getvideoconfig(&vc);
  vcx = vc.numxpixels;
  vcy = vc.numypixels;
}

void readdata(Progress& run) {
  for (;;) {
    if (ftable.ended()) finish(run);
    const unsigned long text_before = ftable.text_taken();
    // The title read takes the rest of the line, if there is any; else
    // titl1 keeps the title of the data set before.
    const bool titled = ftable.peek() != '\n' && ftable.peek() != EOF;
    const char* why = nullptr;
    const bool charted = readset(&why);
    // Nothing but white space was left (the read met the end of the file):
    // no data set, and no chart of values left from the one before.
    if (ftable.text_taken() == text_before) continue;
    ++run.position;
    if (charted) return;
    ++run.undrawn;
    if (titled) {
      complain("cannot draw data set %d of \"%s\", \"%s\": %s", run.position, kPlotFileName,
               shown(titl1).c_str(), why);
    } else {
      complain("cannot draw data set %d of \"%s\", without a title: %s", run.position, kPlotFileName, why);
    }
  }
}

// Cleared screen, chart, caption and fitted line of the current data set,
// in that order: the caption over the chart, the line over both.
void drawchart(short offx, short offy) {
  gfx::_clearscreen(0);
  float facx = 0.0f, facy = 0.0f;
  scalefactors(facx, facy);

  gfx::chartenv env;
  gfx::_pg_initchart();
  gfx::_pg_defaultchart(&env, 4, 2);
  env.xaxis.rangetype = 2;
  env.xaxis.logbase = 10.0f;
  env.xaxis.labeled = 1;
  env.xaxis.autoscale = 0;
  env.xaxis.scalemin = static_cast<float>(std::log10(wide(x[num])));
  env.xaxis.scalemax = static_cast<float>(std::log10(wide(x[num + 1])));
  env.xaxis.scalefactor = 1.0f;
  env.xaxis.ticinterval = 0.1f;
  env.xaxis.ticformat = 1;
  env.xaxis.ticdecimals = 1;
  env.yaxis.autoscale = 0;
  env.yaxis.scalemin = y[num];
  env.yaxis.scalemax = y[num + 1];
  env.yaxis.scalefactor = 1.0f;
  env.yaxis.ticinterval = 1.0f;
  env.yaxis.ticformat = 1;
  env.yaxis.ticdecimals = 1;
  env.yaxis.labeled = 0;
  env.chartwindow.border = 0;
  gfx::_pg_chartscatter(&env, x, y, num);

  gfx::_settextwindow(2, 3, 6, 45);
  caption();
  gfx::_outtext(buf);

  if (fitline(facx, facy, offx, offy)) {
    gfx::_moveto(px[0], py[0]);
    gfx::_lineto(px[1], py[1]);
  }
}

void main(const Options& options) {
  const short offx = 9;   // plotting area: pixels from the left edge
  const short offy = 25;  // plotting area: pixels from the bottom edge
  // The file is checked before the screen, so that a run with nothing to
  // show opens no window.
  if (!ftable.open(kPlotFileName)) {
    complain("cannot open plot data file \"%s\": %s", kPlotFileName, std::strerror(ftable.error()));
    std::exit(kStatusFailed);
  }
  if (!ftable.holds_text()) {
    if (ftable.error() != 0) {
      complain("cannot read plot data file \"%s\": %s", kPlotFileName, std::strerror(ftable.error()));
    } else {
      complain("plot data file \"%s\" holds no data set", kPlotFileName);
    }
    std::exit(kStatusFailed);
  }
  gfx::setexport(options.export_dir.c_str(), options.formats);
  getscreen();
  Progress run;
  for (;;) {
    readdata(run);
    drawchart(offx, offy);
    // The export files are numbered by the data set's position. Closing
    // the window ends the run as the end of the file does.
    if (gfx::waitkey(run.position) == gfx::kWindowClosed) finish(run);
  }
}

}  // namespace zolva
