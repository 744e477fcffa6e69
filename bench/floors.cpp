/*
 * Times the minimum work that velmora's CPU time is compared with: reading a file and converting
 * its numbers, writing a given number of bytes, and repeating a recorded mix of logarithm,
 * exponential and power calls. Each floor reads the thread's CPU clock before and after its work
 * and returns the seconds with a count of items. The mathematical floor needs the counts file
 * loaded first, since it replays the calls and sample arguments found there.
 */
#include "bench/floors.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace bench {

// Time spent waiting for the disk or used by other threads is not counted; only the difference of
// two readings on the same thread has a meaning.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

namespace {

bool separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

}  // namespace

FloorResult read_floor(const std::string& path) {
  FloorResult result;
  const double start = thread_cpu_seconds();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return result;
  constexpr std::size_t kBlock = 64 * 1024;
  constexpr std::size_t kCarry = 1024;  // room for a token cut by the block end
  // A full block read behind the longest carried piece still fits.
  auto buffer = std::make_unique<char[]>(kCarry + kBlock);
  std::size_t carried = 0;
  double sum = 0.0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get() + carried, kBlock);
    if (n < 0) break;
    const bool last = n == 0;
    const char* p = buffer.get();
    const char* end = p + carried + static_cast<std::size_t>(n);
    carried = 0;
    for (;;) {
      while (p < end && separator(*p)) ++p;
      if (p == end) break;
      const char* token = p;
      while (p < end && !separator(*p)) ++p;
      // If one block ends in "12." and the next starts with "5 ", the three characters move to the
      // front, the next read lands behind them and 12.5 is converted whole. The final empty read
      // converts a token that ends with the file.
      if (p == end && !last) {  // the token may go on in the next block
        const auto size = static_cast<std::size_t>(end - token);
        if (size <= kCarry) {
          std::memmove(buffer.get(), token, size);
          carried = size;
        }
        break;
      }
      float v = 0.0f;
      const auto r = std::from_chars(token, p, v);
      // The whole token must be a number: "12A" stops at the A and is not counted.
      if (r.ec == std::errc() && r.ptr == p) {
        sum += static_cast<double>(v);
        ++result.items;
      }
    }
    if (last) break;
  }
  ::close(fd);
  result.checksum = sum;
  result.seconds = thread_cpu_seconds() - start;
  return result;
}

FloorResult write_floor(const std::string& dir, const long* sizes, int files) {
  FloorResult result;
  constexpr std::size_t kBlock = 256 * 1024;  // velmora's file buffer
  auto block = std::make_unique<char[]>(kBlock);
  // Filled before the clock starts, as lines of 63 digits and a newline.
  for (std::size_t i = 0; i < kBlock; ++i) block[i] = (i % 64 == 63) ? '\n' : static_cast<char>('0' + i % 10);
  const double start = thread_cpu_seconds();
  for (int f = 0; f < files; ++f) {
    const std::string path = dir + "/write-floor-" + std::to_string(f) + ".txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return result;
    // With 600000 bytes the writes are 262144, 262144 and 75712; a size of -1, as for a missing
    // file, writes nothing.
    for (long left = sizes[f]; left > 0;) {
      const auto n = static_cast<std::size_t>(left < static_cast<long>(kBlock) ? left : static_cast<long>(kBlock));
      const ssize_t w = ::write(fd, block.get(), n);
      if (w <= 0) break;
      left -= w;
      result.items += static_cast<std::uint64_t>(w);
    }
    ::close(fd);
  }
  result.seconds = thread_cpu_seconds() - start;
  // Deleted after the clock is read, so the removal is not timed.
  for (int f = 0; f < files; ++f) ::unlink((dir + "/write-floor-" + std::to_string(f) + ".txt").c_str());
  return result;
}

FloorResult math_floor(const MathCounts& counts) {
  FloorResult result;
  double sum = 0.0;
  const double start = thread_cpu_seconds();
  for (int k = 0; k < kMathFunctions; ++k) {
    const MathCalls& c = counts[static_cast<std::size_t>(k)];
    if (c.calls == 0 || c.samples.empty()) continue;
    const auto* args = c.samples.data();
    const std::size_t size = c.samples.size();
    std::size_t j = 0;
    const auto f = static_cast<MathFunction>(k);
    for (std::uint64_t i = 0; i < c.calls; ++i) {
      const double a = args[j][0];
      const double b = args[j][1];
      // The samples are reused in turn: three samples and seven calls give 0, 1, 2, 0, 1, 2, 0.
      if (++j == size) j = 0;
      switch (f) {
        case MathFunction::log: sum += std::log(a); break;
        // The cast selects the float overload, so single precision is what gets timed.
        case MathFunction::logf: sum += static_cast<double>(std::log(static_cast<float>(a))); break;
        case MathFunction::log10: sum += std::log10(a); break;
        case MathFunction::log10f: sum += static_cast<double>(std::log10(static_cast<float>(a))); break;
        case MathFunction::exp: sum += std::exp(a); break;
        case MathFunction::expf: sum += static_cast<double>(std::exp(static_cast<float>(a))); break;
        case MathFunction::pow: sum += std::pow(a, b); break;
        case MathFunction::powf:
          sum += static_cast<double>(std::pow(static_cast<float>(a), static_cast<float>(b)));
          break;
      }
    }
    result.items += c.calls;
  }
  result.seconds = thread_cpu_seconds() - start;
  result.checksum = sum;
  return result;
}

// Expects one block per function in the order of kMathNames: name, calls, number of samples, then
// the argument pairs. On false, counts may be partly filled.
bool read_math_counts(const std::string& path, MathCounts& counts) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  counts = MathCounts{};
  bool ok = true;
  for (int k = 0; k < kMathFunctions && ok; ++k) {
    char name[16] = {};
    unsigned long long calls = 0;
    int samples = 0;
    if (std::fscanf(f, "%15s %llu %d", name, &calls, &samples) != 3 ||
        std::strcmp(name, kMathNames[static_cast<std::size_t>(k)]) != 0 || samples < 0) {
      ok = false;
      break;
    }
    MathCalls& c = counts[static_cast<std::size_t>(k)];
    c.calls = calls;
    c.samples.resize(static_cast<std::size_t>(samples));
    for (auto& s : c.samples) {
      if (std::fscanf(f, "%la %la", &s[0], &s[1]) != 2) {
        ok = false;
        break;
      }
    }
  }
  std::fclose(f);
  return ok;
}

}  // namespace bench
