/*
 * Masks control bytes in quoted names and carries partial writes through to the end.
 */
#include "analysis/messages.h"

#include <cerrno>
#include <unistd.h>

#include "analysis/errors.h"

namespace velmora {

std::string quoted(std::string_view name) {
  std::string q = "\"";
  // Without the cast, UTF-8 bytes would be negative where char is signed, and become '?'.
  for (const char c : name) q += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  return q + "\"";
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal that leaves no interruption pending only restarts the write.
    if (n < 0 && errno == EINTR && !interruption::pending()) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace velmora
