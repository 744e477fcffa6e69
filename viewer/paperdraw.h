// Drawing Weibull probability paper (paper.h) onto the picture of a
// screen, with the cairo context and fonts of the graphics component.
#pragma once

#include <optional>

#include "gfx/graphics.h"
#include "paper.h"
#include "plotdata.h"

namespace zolva {

// The text width of the paper's font, measured on the screen's picture
// (which must exist while the result is used).
TextWidth paper_text_width(const gfx::Screen& screen);

// The text width of the paper's font on a cairo context (which must exist
// while the result is used).
TextWidth cairo_text_width(cairo_t* cr);

// Paints a laid-out paper onto a cairo context whose unit is a pixel of it.
void draw_paper(cairo_t* cr, const PaperGeometry& g);

// Clears the screen and draws the layout of a sheet at the screen's size;
// false (and nothing drawn but the cleared screen) when it has no layout.
bool draw_paper(gfx::Screen& screen, const PaperContent& content);

// Clears the screen and draws the paper of set at the screen's size; false
// (and nothing drawn but the cleared screen) when its ranges give no scale.
bool draw_paper(gfx::Screen& screen, const PlotDataSet& set);

}  // namespace zolva
