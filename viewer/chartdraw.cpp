// The chart component draws the points on the settings below; the viewer
// relies on its plotting area lying on the rectangle of the geometry, so
// that the fitted line falls on the chart's scales.
#include "chartdraw.h"

#include "gfx/graphics.h"

namespace zolva {

void draw_chart(gfx::Screen& screen, const PlotDataSet& set, const ChartGeometry& geometry) {
  screen.clearscreen(0);

  gfx::chartenv env;
  screen.pg_initchart();
  screen.pg_defaultchart(&env, 4, 2);  // scatter chart, points only
  env.xaxis.rangetype = 2;            // logarithmic
  env.xaxis.logbase = 10.0f;
  env.xaxis.labeled = 1;
  env.xaxis.autoscale = 0;
  env.xaxis.scalemin = geometry.x_low_exponent;
  env.xaxis.scalemax = geometry.x_high_exponent;
  env.xaxis.scalefactor = 1.0f;
  env.xaxis.ticinterval = 0.1f;  // a tenth of a decade
  env.xaxis.ticformat = 1;       // fixed point
  env.xaxis.ticdecimals = 1;
  env.yaxis.autoscale = 0;
  env.yaxis.scalemin = set.y_range.low;
  env.yaxis.scalemax = set.y_range.high;
  env.yaxis.scalefactor = 1.0f;
  env.yaxis.ticinterval = 1.0f;
  env.yaxis.ticformat = 1;
  env.yaxis.ticdecimals = 1;
  env.yaxis.labeled = 0;
  env.chartwindow.border = 0;
  screen.pg_chartscatter(&env, set.x.data(), set.y.data(), set.points());

  screen.settextwindow(kCaptionWindow.row1, kCaptionWindow.col1, kCaptionWindow.row2, kCaptionWindow.col2);
  screen.outtext(geometry.caption.c_str());

  if (geometry.line) {
    const auto& [from, to] = *geometry.line;
    screen.moveto(from.pixel.col, from.pixel.row);
    screen.lineto(to.pixel.col, to.pixel.row);
  }
}

}  // namespace zolva
