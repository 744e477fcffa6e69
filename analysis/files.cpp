#include "analysis/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "analysis/errors.h"

namespace velmora {

int open_for_writing(const std::string& name, OpenStatus status) {
  int flags = O_WRONLY | O_CLOEXEC;
  switch (status) {
    case OpenStatus::old_file: break;
    case OpenStatus::new_file: flags |= O_CREAT | O_EXCL; break;
    case OpenStatus::either: flags |= O_CREAT; break;
  }
  int fd;
  do {
    fd = ::open(name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int open_for_reading(const std::string& name) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

bool same_file(int fd_a, int fd_b) {
  struct stat a {}, b {};
  if (fd_a < 0 || fd_b < 0 || ::fstat(fd_a, &a) != 0 || ::fstat(fd_b, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

OutFile::~OutFile() { abandon(); }

void OutFile::attach(int fd, std::string name) {
  fd_ = fd;
  written_ = false;
  name_ = std::move(name);
  buffer_.clear();
  buffer_.reserve(kBufferSize);
}

void OutFile::fail_write(int error_number) {
  const std::string detail = std::strerror(error_number);
  buffer_.clear();
  throw FatalError(ErrorNumber::write_failed, Statement::write, name_, detail);
}

void OutFile::write(std::string_view bytes) {
  if (!written_) {
    written_ = true;
    // Cut the old contents only now that this run writes: a file opened and
    // never written keeps what it held. Devices and pipes cannot be cut.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0) fail_write(errno);
  }
  while (!bytes.empty()) {
    const std::size_t room = kBufferSize - buffer_.size();
    const std::size_t take = bytes.size() < room ? bytes.size() : room;
    buffer_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (buffer_.size() == kBufferSize) flush();
  }
}

void OutFile::write_line(std::string_view record) {
  write(record);
  write("\r\n");
}

void OutFile::flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_write(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void OutFile::close() {
  if (fd_ < 0) return;
  flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) fail_write(errno);
}

void OutFile::abandon() {
  if (fd_ < 0) return;
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  ::close(fd_);
  fd_ = -1;
}

}  // namespace velmora
