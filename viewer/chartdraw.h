// Drawing the Weibull probability chart of a data set onto the picture of
// the graphics mode in force, from its geometry.
#pragma once

#include "geometry.h"
#include "plotdata.h"

namespace zolva {

// Cleared screen, chart, caption and fitted line, in that order: the
// caption over the chart, the line over both.
void draw_chart(const PlotDataSet& set, const ChartGeometry& geometry);

}  // namespace zolva
