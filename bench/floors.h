// The two floors the end-to-end time of velmora is measured against: what
// reading the numbers costs at the least, and what the logarithms and powers
// of the analysis cost at the least.
#pragma once

#include <cstdint>
#include <string>

#include "bench/math_count.h"

namespace bench {

struct FloorResult {
  double seconds = 0.0;      // CPU time of the pass
  std::uint64_t items = 0;   // numbers read, or calls made
  double checksum = 0.0;     // keeps the work from being optimised away
};

// Reads the file with read(2) in 64 KiB blocks and turns every token between
// blanks, tabs, commas and line ends into a float with std::from_chars.
// Tokens that are not numbers (the title words) are scanned and dropped.
FloorResult read_floor(const std::string& path);

// Calls every function exactly as often as `counts` says, in the same
// precision, cycling through the recorded arguments.
FloorResult math_floor(const MathCounts& counts);

// Writes files of the given sizes into `dir` with write(2) in 256 KiB blocks,
// as velmora writes its report and plot data file, and removes them again:
// what storing the output costs the kernel, before any of it is formatted.
// Not one of the floors of the ratio; printed beside it.
FloorResult write_floor(const std::string& dir, const long* sizes, int files);

// CPU time of this thread, in seconds.
double thread_cpu_seconds();

}  // namespace bench
