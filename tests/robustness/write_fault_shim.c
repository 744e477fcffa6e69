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

/* The fault of one write to a faulty file: -1 with errno set when it
 * takes nothing, else how many of `count` bytes it may take. Counted
 * atomically: the workers of a run write behind on threads of their own. */
static ssize_t allowed(size_t count) {
  const char* error_number = getenv("FAULT_ERRNO");
  const int fault = error_number != NULL ? atoi(error_number) : ENOSPC;
  const long long n = __atomic_add_fetch(&writes, 1, __ATOMIC_SEQ_CST);
  const char* at_write = getenv("FAULT_AT_WRITE");
  if (at_write != NULL && n >= atoll(at_write)) {
    errno = fault;
    return -1;
  }
  const char* limit = getenv("FAULT_AFTER_BYTES");
  if (limit == NULL) return (ssize_t)count;
  /* Take the bytes first, so that two threads never both pass the limit. */
  const long long before = __atomic_fetch_add(&taken, (long long)count, __ATOMIC_SEQ_CST);
  const long long room = atoll(limit) - before;
  if (room <= 0) {
    errno = fault;
    return -1;
  }
  return (long long)count > room ? (ssize_t)room : (ssize_t)count;
}

ssize_t write(int fd, const void* bytes, size_t count) {
  static ssize_t (*real_write)(int, const void*, size_t);
  if (real_write == NULL) real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  const char* name = getenv("FAULT_FILE");
  if (name == NULL || count == 0 || !is_faulty(fd, name)) return real_write(fd, bytes, count);
  const ssize_t take = allowed(count);
  return take < 0 ? -1 : real_write(fd, bytes, (size_t)take);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
  if (real_pwrite == NULL) real_pwrite = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
  const char* name = getenv("FAULT_FILE");
  if (name == NULL || count == 0 || !is_faulty(fd, name)) return real_pwrite(fd, bytes, count, offset);
  const ssize_t take = allowed(count);
  return take < 0 ? -1 : real_pwrite(fd, bytes, (size_t)take, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t offset) { return pwrite(fd, bytes, count, offset); }
