// Counting hook of the counting build of velmora (velmora-count). The link
// of that build renames every call of the analysis code to log, pow, ...
// into a call of __wrap_log, __wrap_pow, ... (ld --wrap), which counts it,
// keeps an evenly spread sample of its arguments and calls the real
// function. The normal velmora is linked without this file and without the
// renaming: it is not changed or slowed in any way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/math_count.h"

extern "C" {
double __real_log(double);
float __real_logf(float);
double __real_log10(double);
float __real_log10f(float);
double __real_exp(double);
float __real_expf(float);
double __real_pow(double, double);
float __real_powf(float, float);
}

namespace {

constexpr int kSampleRoom = 4096;

// Plain zero-initialised storage: usable before any constructor has run.
struct Record {
  std::uint64_t calls;
  std::uint64_t stride;  // every stride-th call is sampled
  int samples;
  double args[kSampleRoom][2];
};
Record records[bench::kMathFunctions];

void note(bench::MathFunction f, double a, double b) {
  Record& r = records[static_cast<int>(f)];
  if (r.stride == 0) r.stride = 1;
  if (r.calls++ % r.stride != 0) return;
  if (r.samples == kSampleRoom) {
    // Full: keep every second sample and sample half as often from now on.
    for (int i = 0; i < kSampleRoom / 2; ++i) {
      r.args[i][0] = r.args[2 * i][0];
      r.args[i][1] = r.args[2 * i][1];
    }
    r.samples = kSampleRoom / 2;
    r.stride *= 2;
    if ((r.calls - 1) % r.stride != 0) return;
  }
  r.args[r.samples][0] = a;
  r.args[r.samples][1] = b;
  ++r.samples;
}

// Writes the counts when the program ends.
struct Writer {
  ~Writer() {
    const char* path = std::getenv(bench::kMathCountsVariable);
    if (path == nullptr || path[0] == '\0') return;
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return;
    for (int k = 0; k < bench::kMathFunctions; ++k) {
      const Record& r = records[k];
      std::fprintf(f, "%s %llu %d\n", bench::kMathNames[static_cast<std::size_t>(k)],
                   static_cast<unsigned long long>(r.calls), r.samples);
      for (int i = 0; i < r.samples; ++i) std::fprintf(f, "%a %a\n", r.args[i][0], r.args[i][1]);
    }
    std::fclose(f);
  }
} writer;

}  // namespace

extern "C" {
double __wrap_log(double x) {
  note(bench::MathFunction::log, x, 0.0);
  return __real_log(x);
}
float __wrap_logf(float x) {
  note(bench::MathFunction::logf, static_cast<double>(x), 0.0);
  return __real_logf(x);
}
double __wrap_log10(double x) {
  note(bench::MathFunction::log10, x, 0.0);
  return __real_log10(x);
}
float __wrap_log10f(float x) {
  note(bench::MathFunction::log10f, static_cast<double>(x), 0.0);
  return __real_log10f(x);
}
double __wrap_exp(double x) {
  note(bench::MathFunction::exp, x, 0.0);
  return __real_exp(x);
}
float __wrap_expf(float x) {
  note(bench::MathFunction::expf, static_cast<double>(x), 0.0);
  return __real_expf(x);
}
double __wrap_pow(double x, double y) {
  note(bench::MathFunction::pow, x, y);
  return __real_pow(x, y);
}
float __wrap_powf(float x, float y) {
  note(bench::MathFunction::powf, static_cast<double>(x), static_cast<double>(y));
  return __real_powf(x, y);
}
}
