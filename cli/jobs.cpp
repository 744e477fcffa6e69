/*
 * Turns --jobs text into a bounded worker count, with a CPU-affinity default and an error message.
 */
#include "cli/jobs.h"

#include <sched.h>

#include <algorithm>
#include <charconv>

#include "cli/usage_errors.h"

namespace cli {

bool read_jobs(std::string_view text, int& jobs) {
  // Four characters cover 1024; leading zeros count, so "0008" gives 8 but "00008" fails.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > kMaxJobs) return false;
  // Set only after every check, so a rejected text leaves the caller's value unchanged.
  jobs = n;
  return true;
}

int available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails too when the kernel's CPU mask is larger than cpu_set_t; then one worker.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::clamp(CPU_COUNT(&set), 1, kMaxJobs);
}

std::string jobs_fault(std::string_view text) {
  return option_fault("jobs", "needs a whole number from 1 to " + std::to_string(kMaxJobs) + ", not \"" +
                                  std::string(text) + "\"");
}

}  // namespace cli
