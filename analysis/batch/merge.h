// velmora --merge DIR OUT-DIR: the parts of the split in DIR made into the
// files of the single run over the whole input, in OUT-DIR: report.txt and
// ZOLVA.DAT the parts' files one after the other, table.csv with one header
// and the data sets numbered on across the parts. Every part is checked
// first (there, marked done, by this split and this velmora); a part that
// is not is named and nothing is written. The files appear whole: each is
// written under a temporary name and renamed once all are complete.
#pragma once

#include <string>

namespace velmora::batch {

void merge_parts(const std::string& folder, const std::string& out);

}  // namespace velmora::batch
