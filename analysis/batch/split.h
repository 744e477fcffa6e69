// velmora --split N DIR INPUT-FILE: the input cut between data sets into at
// most N parts of about even size, DIR/part-K.dat, each a copy of a range
// of the input's bytes (a CSV input's header line first in each), and the
// manifest DIR/manifest that --part and --merge read.
//
// The cuts come from the analysis's own reader: the whole input is read
// with it first, as a run reads it, and a read error refuses the split
// before anything is written. Each cut is the first data-set start at or
// after an even cut (size * i / N), so within one data set's bytes of it;
// several even cuts inside one data set make one cut, and N above the
// number of data sets gives one part per data set. Memory stays bounded by
// N, not by the input: the cuts are found while reading, then the bytes
// are copied in one more pass in large blocks.
#pragma once

#include <string>
#include <vector>

#include "analysis/batch/manifest.h"

namespace velmora::batch {

struct SplitRequest {
  unsigned parts = 1;                        // N
  std::string folder;                        // DIR
  std::string input;                         // INPUT-FILE
  std::vector<std::string> table_arguments;  // the table options as written
};

// Finds the cuts of `request.input` (a regular file): the manifest of the
// split, its checksum not yet known. A data set whose header takes an item
// from the data set before (InputDataSet::header_from_before) is never the
// first of a part. Read errors are FatalErrors naming
// the place; other failures BatchErrors.
Manifest plan_split(const SplitRequest& request);

// Writes the parts and then the manifest (an earlier manifest in the
// folder is removed first, so a split broken off leaves no manifest).
// Returns the number of parts.
std::size_t write_split(const SplitRequest& request, Manifest manifest);

}  // namespace velmora::batch
