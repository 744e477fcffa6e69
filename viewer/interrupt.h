// The interrupting signals of a viewer run (SIGINT, SIGTERM, SIGHUP): once
// the run is under way each is noted instead of ending the program at
// once, so that every part of the run stops at its next look (a read of the
// plot data file, a wait for a key, an export's write) and the run can
// remove what it has not committed; the signal then ends the program as it
// would have.
#pragma once

#include <csignal>
#include <cstddef>

namespace zolva {

// The interrupting signal that has arrived, 0 while none has; safe to ask
// anywhere, often.
int interruption();

// The handler of the interrupting signals for as long as it lives; a signal
// ignored when it began stays ignored.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // After every uncommitted file is gone: the signal's own action, as if it
  // had come without the run's handler.
  [[noreturn]] static void raise_again(int sig);

 private:
  static constexpr std::size_t kSignals = 3;
  struct sigaction old_[kSignals] {};
};

// In a worker process of the export: the interrupting signals end it at
// once, as they would any program (its parent removes its files).
void default_interrupt_actions();

}  // namespace zolva
