// The process-wide set-up of a run: the standard descriptors held open and
// the signal handlers that turn SIGINT, SIGTERM, SIGHUP and SIGPIPE into
// an orderly interruption (analysis/errors.h).
#pragma once

#include <array>
#include <csignal>

namespace velmora {

// A keyboard, screen or error descriptor that is closed at start-up would be
// reused by the first file this run opens, and screen text or the error
// report would then land in that file: such a descriptor is held on
// /dev/null for the run instead (the keyboard then reads as ended).
void hold_closed_descriptors(int keyboard_fd, int screen_fd, int error_fd);

// Catches SIGINT, SIGTERM, SIGHUP and SIGPIPE for the time of a run,
// without SA_RESTART, so that a blocked keyboard read or write returns with
// EINTR (and a write to a closed pipe with EPIPE);
// a signal that is ignored stays ignored (a background job). The former
// actions come back at the end, and the record of a signal is cleared:
// outside a run it means nothing.
class InterruptionHandlers {
 public:
  InterruptionHandlers();
  ~InterruptionHandlers();
  InterruptionHandlers(const InterruptionHandlers&) = delete;
  InterruptionHandlers& operator=(const InterruptionHandlers&) = delete;

 private:
  static constexpr std::array<int, 4> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  std::array<struct sigaction, 4> former_{};
  std::array<bool, 4> installed_{};
};

}  // namespace velmora
