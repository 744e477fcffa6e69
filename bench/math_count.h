// The logarithm and power functions the analysis calls, and the file in
// which the counting build of velmora records how often it called each one
// and a sample of the arguments it called them with.
//
// File format (text): one block per function,
//   <name> <calls> <samples>
// followed by <samples> lines of two hexadecimal floating-point arguments
// (the second is 0 for one-argument functions).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class MathFunction : int { log, logf, log10, log10f, exp, expf, pow, powf };
inline constexpr int kMathFunctions = 8;
inline constexpr std::array<const char*, kMathFunctions> kMathNames = {"log",  "logf", "log10", "log10f",
                                                                       "exp",  "expf", "pow",   "powf"};

// Environment variable naming the file the counting build writes at exit.
inline constexpr const char* kMathCountsVariable = "VELMORA_MATH_COUNTS";

struct MathCalls {
  std::uint64_t calls = 0;
  std::vector<std::array<double, 2>> samples;
};

using MathCounts = std::array<MathCalls, kMathFunctions>;

// Reads a file written by the counting build; false when it is missing or malformed.
bool read_math_counts(const std::string& path, MathCounts& counts);

}  // namespace bench
