/* Preloaded into a program under test: makes the writes to one file fail
 * as a full disk or a failing device would.
 *   FAULT_FILE         the file's name (its last path component); a name
 *                      ending in '*' stands for every name it begins
 *   FAULT_ERRNO        the error number of the failing writes (default ENOSPC)
 *   FAULT_AFTER_BYTES  the file takes this many bytes in all: the write that
 *                      reaches the limit is short, every later one fails
 *   FAULT_AT_WRITE     the Nth write to the file (from 1) and every later
 *                      one fail, taking nothing
 * Other descriptors, and every write without FAULT_FILE, pass through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static long long taken;
static long long writes;

static int is_faulty(int fd, const char* name) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return 0;
  path[n] = '\0';
  const char* last = strrchr(path, '/');
  const char* base = last != NULL ? last + 1 : path;
  const size_t size = strlen(name);
  if (size > 0 && name[size - 1] == '*') return strncmp(base, name, size - 1) == 0;
  return strcmp(base, name) == 0;
}

ssize_t write(int fd, const void* bytes, size_t count) {
  static ssize_t (*real_write)(int, const void*, size_t);
  if (real_write == NULL) real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  const char* name = getenv("FAULT_FILE");
  if (name == NULL || count == 0 || !is_faulty(fd, name)) return real_write(fd, bytes, count);
  const char* error_number = getenv("FAULT_ERRNO");
  const int fault = error_number != NULL ? atoi(error_number) : ENOSPC;
  ++writes;
  const char* at_write = getenv("FAULT_AT_WRITE");
  if (at_write != NULL && writes >= atoll(at_write)) {
    errno = fault;
    return -1;
  }
  const char* limit = getenv("FAULT_AFTER_BYTES");
  if (limit != NULL) {
    const long long room = atoll(limit) - taken;
    if (room <= 0) {
      errno = fault;
      return -1;
    }
    if ((long long)count > room) count = (size_t)room;
  }
  const ssize_t n = real_write(fd, bytes, count);
  if (n > 0) taken += n;
  return n;
}
