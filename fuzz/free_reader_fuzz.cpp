// Fuzz target of the free-format reader. The first bytes are a small program
// of reads (mixed integer and real items, runs of reals, whole lines); the
// rest is the text. The program runs twice, over the text in memory and over
// a descriptor that delivers it in short pieces (so tokens straddle the
// reader's blocks), and both runs must stop in the same places with the
// same values. Every real read must be finite. A third run over the text in
// memory skips each run of reals (skip_reals) instead of reading it, and
// must stop in the same places as the first until that one meets a value
// it cannot read (which skipping passes over).
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "format/free_reader.h"

namespace {

constexpr std::size_t kProgramSize = 8;
constexpr int kMaxOperations = 4000;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "free_reader_fuzz: %s\n", what);
  std::abort();
}

// Everything one operation produced, for comparing the two runs.
struct Outcome {
  format::ReadStatus status{};
  int line = 0;
  int column = 0;
  std::string token;
  int next_line = 0;
  int first_line = 0;
  bool real_seen = false;
  std::vector<std::int32_t> integers;
  std::vector<float> reals;
  std::string text;

  bool operator==(const Outcome& o) const {
    if (status != o.status || line != o.line || column != o.column || token != o.token ||
        next_line != o.next_line || first_line != o.first_line || real_seen != o.real_seen ||
        integers != o.integers || text != o.text || reals.size() != o.reals.size())
      return false;
    // Bitwise, so that -0 and 0 count as different.
    return reals.empty() || std::memcmp(reals.data(), o.reals.data(), reals.size() * sizeof(float)) == 0;
  }
};

void check_reals(std::span<const float> reals) {
  for (float v : reals)
    if (!std::isfinite(v)) finding("a real read is not finite");
}

Outcome run_operation(format::FreeReader& reader, std::uint8_t op) {
  Outcome out;
  format::ReadStop stop;
  const unsigned arg = op >> 2;
  switch (op & 3u) {
    case 0: {  // 1..8 items, integer or real by the bits of a pattern
      const std::size_t n = (arg & 7u) + 1;
      std::array<std::int32_t, 8> ints{};
      std::array<float, 8> reals{};
      std::vector<format::Target> targets;
      for (std::size_t i = 0; i < n; ++i) {
        if ((arg >> 3) & (1u << (i % 3))) targets.emplace_back(&reals[i]);
        else targets.emplace_back(&ints[i]);
      }
      stop = reader.read(targets);
      out.integers.assign(ints.begin(), ints.begin() + static_cast<std::ptrdiff_t>(n));
      out.reals.assign(reals.begin(), reals.begin() + static_cast<std::ptrdiff_t>(n));
      break;
    }
    case 1: {  // a run of 1..64 reals
      std::vector<float> reals(arg + 1, 0.0f);
      stop = reader.read_reals(reals);
      out.reals = reals;
      break;
    }
    case 2: {  // a line into 0..63 characters
      std::vector<char> line(arg, '\0');
      stop = reader.read_line(line);
      out.text.assign(line.begin(), line.end());
      break;
    }
    default: {  // one integer; op 0xff: the scan for the next real
      if (arg == 63) {
        stop = reader.find_real();
        break;
      }
      std::int32_t v = 0;
      const format::Target t[] = {&v};
      stop = reader.read(t);
      out.integers.push_back(v);
      break;
    }
  }
  check_reals(out.reals);
  if (stop.token.size() > 40) finding("the token of a stop is longer than 40 characters");
  if (stop.status == format::ReadStatus::unreadable_value && (stop.line < 1 || stop.column < 1))
    finding("an unreadable value without a position");
  out.status = stop.status;
  out.line = stop.line;
  out.column = stop.column;
  out.token = stop.token;
  out.first_line = stop.first_line;
  out.real_seen = stop.real_seen;
  out.next_line = reader.line();
  return out;
}

// Runs the program cyclically until the input is used up.
std::vector<Outcome> run_program(format::FreeReader& reader, std::span<const std::uint8_t> program) {
  std::vector<Outcome> outcomes;
  int previous_line = reader.line();
  int ends_in_a_row = 0;
  for (int k = 0; k < kMaxOperations && ends_in_a_row < 2; ++k) {
    outcomes.push_back(run_operation(reader, program[static_cast<std::size_t>(k) % program.size()]));
    const Outcome& o = outcomes.back();
    if (o.next_line < previous_line) finding("the line number went back");
    previous_line = o.next_line;
    const bool ended = o.status == format::ReadStatus::end_of_file_before_value ||
                       o.status == format::ReadStatus::end_of_file_inside_read;
    ends_in_a_row = ended ? ends_in_a_row + 1 : 0;
  }
  return outcomes;
}

// The text through a packet socket, one packet per piece: every read(2) of
// the reader returns at most one piece, whatever its buffer size.
std::vector<Outcome> run_over_descriptor(std::string_view text, std::span<const std::uint8_t> program,
                                         unsigned piece_seed) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) finding("socketpair failed");
  std::thread writer([&] {
    std::size_t at = 0;
    unsigned seed = piece_seed;
    while (at < text.size()) {
      seed = seed * 1103515245u + 12345u;
      std::size_t piece = 1 + (seed >> 16) % 97;
      if (piece > text.size() - at) piece = text.size() - at;
      if (::write(fds[1], text.data() + at, piece) != static_cast<ssize_t>(piece)) break;
      at += piece;
    }
    ::close(fds[1]);
  });
  std::vector<Outcome> outcomes;
  {
    format::FreeReader reader(fds[0]);
    outcomes = run_program(reader, program);
  }
  // The writer may still wait on a full socket when the program stopped early.
  ::shutdown(fds[0], SHUT_RDWR);
  writer.join();
  ::close(fds[0]);
  return outcomes;
}

// The program over the text twice in step, the second reader skipping the
// runs of reals: the same status and the same place after every operation,
// up to the first value the reading one cannot read.
void check_skipping(std::string_view text, std::span<const std::uint8_t> program) {
  format::FreeReader reading(text);
  format::FreeReader skipping(text);
  int ends_in_a_row = 0;
  for (int k = 0; k < kMaxOperations && ends_in_a_row < 2; ++k) {
    const std::uint8_t op = program[static_cast<std::size_t>(k) % program.size()];
    const Outcome read = run_operation(reading, op);
    format::ReadStatus skipped = format::ReadStatus::ok;
    if ((op & 3u) == 1) {
      skipped = skipping.skip_reals((op >> 2) + 1).status;
    } else {
      skipped = run_operation(skipping, op).status;
    }
    if (read.status == format::ReadStatus::unreadable_value) return;
    if (skipped != read.status) finding("skipping the reals stopped otherwise than reading them");
    if (skipping.offset() != reading.offset() || skipping.line() != reading.line())
      finding("skipping the reals ended elsewhere than reading them");
    const bool ended = read.status == format::ReadStatus::end_of_file_before_value ||
                       read.status == format::ReadStatus::end_of_file_inside_read;
    ends_in_a_row = ended ? ends_in_a_row + 1 : 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, kProgramSize> program{0x1d, 0x02, 0x11, 0x01, 0x05, 0x03, 0xfd, 0x41};
  const std::size_t head = size < kProgramSize ? size : kProgramSize;
  std::memcpy(program.data(), data, head);
  const std::string_view text(reinterpret_cast<const char*>(data) + head, size - head);

  std::vector<Outcome> in_memory;
  {
    format::FreeReader reader(text);
    in_memory = run_program(reader, program);
  }
  const unsigned seed = size > 0 ? data[0] : 0u;
  if (run_over_descriptor(text, program, seed) != in_memory)
    finding("memory and descriptor input read differently");
  check_skipping(text, program);
  return 0;
}
