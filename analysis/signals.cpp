/*
 * Keeps the standard descriptors occupied and turns signals into a recorded number that the run
 * polls. The handlers last as long as the InterruptionHandlers object, whose constructor and
 * destructor both clear that number.
 */
#include "analysis/signals.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "analysis/errors.h"

namespace velmora {

namespace {

// The signal handler of the run: it records the signal and nothing else
// (async-signal-safe); the run looks at the record where it waits or loops.
void record_interruption(int signal_number) {
  // The first signal wins; later ones leave the record unchanged.
  if (interruption::signal_number == 0) interruption::signal_number = signal_number;
}

}  // namespace

void hold_closed_descriptors(int keyboard_fd, int screen_fd, int error_fd) {
  for (const int fd : {keyboard_fd, screen_fd, error_fd}) {
    if (fd < 0 || ::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open returns the lowest free number, which may already be fd; otherwise dup2 puts it there
    // and the spare is closed.
    const int held = ::open("/dev/null", (fd == keyboard_fd ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

InterruptionHandlers::InterruptionHandlers() {
  interruption::signal_number = 0;
  struct sigaction action {};
  action.sa_handler = record_interruption;
  sigemptyset(&action.sa_mask);
  // Blocking all four during the handler keeps its test and assignment from being interleaved by
  // another of them.
  for (const int s : kSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = 0;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction old {};
    if (::sigaction(kSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    if (::sigaction(kSignals[i], &action, &former_[i]) == 0) installed_[i] = true;
  }
}

InterruptionHandlers::~InterruptionHandlers() {
  // Only signals whose handler was installed are restored; former_ holds nothing for the others.
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    if (installed_[i]) ::sigaction(kSignals[i], &former_[i], nullptr);
  interruption::signal_number = 0;
}

}  // namespace velmora
