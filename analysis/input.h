// The input data file: reading one data set (header in its three- or
// six-value form, title line, entry values, occurrence counts), the options
// carried by the signs of the header values, the stable sort on the absolute
// value and the echo of the sorted data set to the report file and the screen.
#pragma once

#include <span>

#include "analysis/run.h"

namespace velmora {

// Reads the next data set from the input unit into run.header, run.fit.time
// and run.est.count. Returns false when the input is exhausted where a header
// should begin: at the end of the file, or at a header that reads in neither
// form with nothing readable as a number from its line on (a trailer line of
// text). A header that reads in neither form with numbers after it, and any
// failure after the header, is a fatal error.
bool read_data_set(Run& run);

// Orders entries 1..nl by |value|, equal magnitudes keeping file order, each
// count moving with its value.
void sort_entries(Run& run);

// Writes the echo of the sorted data set: separator, title, value listing,
// the coloured screen title and, when counts were read, the count listing.
void echo_data_set(Run& run);

// Orders `values` by magnitude, equal magnitudes (x and -x, 0.0 and -0.0
// among them) keeping their order, counts[i] moving with values[i]. Both
// spans have the same length, at most estimation::kCapacity; the values are
// not NaN.
void stable_sort_by_magnitude(std::span<float> values, std::span<float> counts);

}  // namespace velmora
