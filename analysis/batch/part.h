// velmora --part K DIR: part K of the split in DIR analysed as a run with
// the manifest's table options would analyse it, without a screen, into
// DIR/part-K/ (report.txt, ZOLVA.DAT, table.csv). What an earlier try left
// there goes first, its done mark before anything else, and the done mark
// is written last, once the run ended with exit status 0: a part broken
// off or failed is never taken as done.
#pragma once

#include <string>

#include "analysis/batch/manifest.h"
#include "analysis/driver.h"
#include "analysis/options.h"

namespace velmora::batch {

// The split's manifest in `folder` and its text's checksum; a missing,
// unreadable or foreign manifest is a BatchError.
struct SplitFolder {
  Manifest manifest;
  std::uint64_t manifest_checksum = 0;
};
SplitFolder read_split_folder(const std::string& folder);

// The part folder DIR/part-K of part k (from 1).
std::string part_folder(const std::string& folder, const Manifest& m, std::size_t k);

// Runs part `line.parts` of the split in `line.names[0]` with `line.jobs`
// workers.
Exit run_part(const CommandLine& line, const Io& io);

}  // namespace velmora::batch
