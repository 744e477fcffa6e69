/*
 * Keeps the first interrupting signal in one lock-free atomic, which the handler sets and the run
 * polls. The guard installs the handler, and its destructor puts the old actions back. After
 * clean-up, raise_again ends the process by the signal itself.
 */
#include "interrupt.h"

#include <atomic>
#include <cstdlib>
#include <iterator>

#include "gfx/graphics.h"

namespace zolva {

namespace {

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

constexpr int kInterrupting[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void on_interrupt(int sig) {
  int none = 0;
  // Stored only while the value is still 0, so a later signal does not replace the first.
  g_signal.compare_exchange_strong(none, sig);
  gfx::interrupt_exports();
}

}  // namespace

int interruption() { return g_signal.load(std::memory_order_relaxed); }

InterruptGuard::InterruptGuard() {
  static_assert(std::size(kInterrupting) == kSignals);
  for (std::size_t k = 0; k < kSignals; ++k) {
    struct sigaction act {};
    act.sa_handler = on_interrupt;
    sigemptyset(&act.sa_mask);
    // No SA_RESTART: a read of a pipe that waits for its writer returns
    // with EINTR, and the reader stops there.
    sigaction(kInterrupting[k], nullptr, &old_[k]);
    if (old_[k].sa_handler != SIG_IGN) sigaction(kInterrupting[k], &act, nullptr);
  }
}

InterruptGuard::~InterruptGuard() {
  for (std::size_t k = 0; k < kSignals; ++k) sigaction(kInterrupting[k], &old_[k], nullptr);
}

void InterruptGuard::raise_again(int sig) {
  struct sigaction act {};
  act.sa_handler = SIG_DFL;
  sigemptyset(&act.sa_mask);
  sigaction(sig, &act, nullptr);
  ::raise(sig);
  // Reached only if the raise did not end the process, as with a blocked signal; SIGINT (2) then
  // gives status 130.
  std::_Exit(128 + sig);
}

void default_interrupt_actions() {
  for (const int sig : kInterrupting) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = SIG_DFL;
    sigemptyset(&act.sa_mask);
    sigaction(sig, &act, nullptr);
  }
}

}  // namespace zolva
