// Stubs of the analysis phases: the estimation code replaces each body.
#include "analysis/phases.h"

namespace velmora {

void regression_fit(Run&) {}
void distribution_statistics(Run&) {}
void regression_report(Run&) {}
void plot_point_table(Run&) {}
void goodness_of_fit(Run&) {}
void maximum_likelihood(Run&) {}

}  // namespace velmora
