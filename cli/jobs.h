// The --jobs N option of both programs: one definition of what N may be,
// of its default and of the message for a bad value.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// More workers than this only cost memory.
inline constexpr int kMaxJobs = 1024;

// N of --jobs: a whole number from 1 to kMaxJobs, digits only; false for
// anything else (0, a sign, a blank, a number too large).
bool read_jobs(std::string_view text, int& jobs);

// The default N: the processors this process may run on (its CPU
// affinity, as nproc counts them), from 1 to kMaxJobs.
int available_processors();

// The usage error for a bad N: "option '--jobs' needs a whole number from
// 1 to 1024, not "x"".
std::string jobs_fault(std::string_view text);

}  // namespace cli
