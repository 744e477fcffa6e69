// Drawing the Weibull probability chart of a data set onto the picture of
// a screen, from its geometry; the screen alone knows whether the picture
// goes to a window or to files.
#pragma once

#include "geometry.h"
#include "gfx/graphics.h"
#include "plotdata.h"

namespace zolva {

// Cleared screen, chart, caption and fitted line, in that order: the
// caption over the chart, the line over both.
void draw_chart(gfx::Screen& screen, const PlotDataSet& set, const ChartGeometry& geometry);

}  // namespace zolva
