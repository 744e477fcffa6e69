/*
 * Loops over read(2), polling the caller's optional stop callback before each attempt, retries
 * included.
 */
#include "format/block_read.h"

#include <cerrno>
#include <unistd.h>

namespace format {

ssize_t read_block(int fd, char* buffer, std::size_t size, bool (*interrupted)(), int& error_number) {
  for (;;) {
    if (interrupted != nullptr && interrupted()) {
      error_number = EINTR;
      return -1;
    }
    const ssize_t n = ::read(fd, buffer, size);
    // A short count or 0 returns at once and leaves `error_number` untouched.
    if (n >= 0) return n;
    if (errno != EINTR) {
      error_number = errno;
      return -1;
    }
  }
}

}  // namespace format
