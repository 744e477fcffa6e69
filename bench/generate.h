// Input data files for the benchmarks: Weibull samples with suspensions,
// counts and both model codes, from a fixed seed so that every run of the
// benchmarks analyses the same file.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct GenerateOptions {
  int data_sets = 20000;
  int min_entries = 10;      // entry count of each data set, uniform in
  int max_entries = 100;     // min_entries .. max_entries
  double suspended = 0.25;   // share of entries that did not fail
  bool mixed = true;         // false: model code 3, no counts, no options
  std::uint64_t seed = 20240611;
};

// Writes the input data file (CR LF line ends) to `path`; false when it
// cannot be written.
bool write_input(const std::string& path, const GenerateOptions& options);

}  // namespace bench
