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
  buffer_.assign(kBufferSize, '\0');
  set_used(0);
}

void OutFile::fail_write(int error_number) {
  const std::string detail = std::strerror(error_number);
  set_used(0);
  throw FatalError(ErrorNumber::write_failed, Statement::write, name_, detail);
}

void OutFile::begin_writing() {
  if (written_) return;
  written_ = true;
  // Cut the old contents only now that this run writes: a file opened and
  // never written keeps what it held. Devices and pipes cannot be cut.
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0) fail_write(errno);
}

void OutFile::write(std::string_view bytes) {
  begin_writing();
  while (!bytes.empty()) {
    const std::size_t room = buffer_.size() - used();
    if (room == 0) {
      flush();
      continue;
    }
    const std::size_t take = bytes.size() < room ? bytes.size() : room;
    std::memcpy(buffer_.data() + used(), bytes.data(), take);
    set_used(used() + take);
    bytes.remove_prefix(take);
  }
}

void OutFile::write_line(std::string_view record) {
  write(record);
  write("\r\n");
}

format::Records& OutFile::lines(RecordCopy* copy) {
  begin_writing();
  record_start_ = used();
  copy_ = copy;
  return lines_;
}

void OutFile::make_room(std::size_t n) {
  const std::size_t open = used() - record_start_;
  write_out(buffer_.data(), record_start_);
  std::memmove(buffer_.data(), buffer_.data() + record_start_, open);
  record_start_ = 0;
  if (buffer_.size() - open < n) buffer_.resize(open + n);
  set_used(open);
}

void OutFile::end_line() {
  if (copy_ != nullptr)
    copy_->copy(std::string_view(buffer_.data() + record_start_, used() - record_start_));
  if (buffer_.size() - used() < 2) make_room(2);
  std::memcpy(buffer_.data() + used(), "\r\n", 2);
  set_used(used() + 2);
  record_start_ = used();
}

void OutFile::write_out(const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_write(errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

void OutFile::flush() {
  write_out(buffer_.data(), used());
  set_used(0);
  record_start_ = 0;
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
  const std::size_t size = used();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  set_used(0);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace velmora
