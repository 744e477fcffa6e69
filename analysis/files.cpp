#include "analysis/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include "analysis/errors.h"
#include "analysis/messages.h"

namespace velmora {

namespace {

// open(2), repeated when a signal interrupts it, unless the run is being
// interrupted (a FIFO waits in open for its other end).
int open_file(const std::string& name, int flags) {
  int fd;
  do {
    fd = ::open(name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR && !interruption::pending());
  return fd;
}

bool is_link(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A name that is a symbolic link to nothing (the last file of its chain of
// links is missing, or a folder on the way to it).
bool is_dangling_link(const std::string& name) {
  struct stat st {};
  return is_link(name) && ::stat(name.c_str(), &st) != 0 && errno == ENOENT;
}

// A new file created where the dangling link `name` points: the link stays
// as it was, and the file made is this run's (see link_end).
int create_link_target(const std::string& name, int flags) {
  const std::optional<std::string> end = link_end(name);
  if (!end) {
    errno = ELOOP;
    return -1;
  }
  return open_file(*end, flags | O_CREAT | O_EXCL);
}

// How long a write after a failure waits for a slow reader.
constexpr int kReadyWaitMs = 200;

}  // namespace

bool write_when_ready(int fd, std::string_view bytes) {
  // Small pieces, each only when the descriptor takes it within a moment:
  // a pipe takes a piece of PIPE_BUF bytes whole when it polls writable, so
  // no write can block here.
  while (!bytes.empty()) {
    struct pollfd p {fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, kReadyWaitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1 || (p.revents & POLLOUT) == 0) return false;
    const std::size_t piece = bytes.size() < PIPE_BUF ? bytes.size() : PIPE_BUF;
    const ssize_t n = ::write(fd, bytes.data(), piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int open_for_writing(const std::string& name, OpenStatus status, bool* created, bool follow_links) {
  const int flags = O_WRONLY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
  bool made = false;
  int fd = -1;
  switch (status) {
    case OpenStatus::old_file: fd = open_file(name, flags); break;
    case OpenStatus::new_file:
      fd = open_file(name, flags | O_CREAT | O_EXCL);
      // O_EXCL never follows a link: one to nothing is followed here.
      if (fd < 0 && errno == EEXIST && follow_links && is_dangling_link(name)) fd = create_link_target(name, flags);
      made = fd >= 0;
      break;
    case OpenStatus::either:
      // First as an existing file, so that a file made here is known as
      // this run's. A name that exists by the second try (a link to nowhere,
      // or a file made in between) is opened as anyone's.
      fd = open_file(name, flags);
      if (fd < 0 && errno == ENOENT) {
        fd = open_file(name, flags | O_CREAT | O_EXCL);
        if (fd < 0 && errno == EEXIST && follow_links && is_dangling_link(name)) fd = create_link_target(name, flags);
        made = fd >= 0;
        if (fd < 0 && errno == EEXIST) fd = open_file(name, flags | O_CREAT);
      }
      break;
  }
  if (created != nullptr) *created = made;
  return fd;
}

std::string creation_failure(const std::string& name, int error_number) {
  if (error_number == EEXIST) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    error_number = EISDIR;
  }
  return open_failure(name, error_number);
}

std::optional<std::string> link_end(const std::string& name) {
  constexpr int kMostLinks = 40;  // as the system's own limit (ELOOP)
  std::string path = name;
  for (int i = 0; i < kMostLinks; ++i) {
    if (!is_link(path)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    const std::string::size_type slash = path.rfind('/');
    path = target.starts_with('/') || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  return std::nullopt;
}

std::string open_failure(const std::string& name, int error_number) {
  if (!is_link(name)) return std::strerror(error_number);
  const std::optional<std::string> end = link_end(name);
  if (!end) return "a symbolic link in a loop of links";
  std::string what = "a symbolic link to " + velmora::quoted(*end);
  const std::string::size_type slash = end->rfind('/');
  struct stat st {};
  if (error_number == ENOENT && slash != std::string::npos && slash > 0 &&
      ::stat(end->substr(0, slash).c_str(), &st) != 0) {
    return what + ", in a folder that does not exist";
  }
  return what + ": " + std::strerror(error_number);
}

int open_for_reading(const std::string& name) {
  const int fd = open_file(name, O_RDONLY | O_CLOEXEC);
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

bool same_named_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  const bool a_exists = ::stat(a.c_str(), &sa) == 0;
  const bool b_exists = ::stat(b.c_str(), &sb) == 0;
  if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (a_exists || b_exists) return false;
  // Made absolute first: weakly_canonical leaves a relative path of which
  // nothing exists relative, so "ZOLVA.DAT" and "./ZOLVA.DAT" would differ.
  auto full_path = [](const std::string& name, std::error_code& error) {
    const std::filesystem::path absolute = std::filesystem::absolute(name, error);
    return error ? absolute : std::filesystem::weakly_canonical(absolute, error);
  };
  std::error_code error_a, error_b;
  const std::filesystem::path path_a = full_path(a, error_a);
  const std::filesystem::path path_b = full_path(b, error_b);
  return !error_a && !error_b && path_a == path_b;
}

OutFile::~OutFile() {
  end_write_behind(/*quietly=*/true);
  abandon();
}

void OutFile::attach(int fd, std::string name, bool created) {
  fd_ = fd;
  written_ = false;
  cut_ = false;
  created_ = created;
  on_disk_ = 0;
  flushed_ = 0;
  ends_.clear();
  forgotten_ = 0;
  forgotten_end_ = 0;
  failed_ = false;
  struct stat st {};
  regular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  name_ = std::move(name);
  buffer_.assign(kBufferSize, '\0');
  set_used(0);
}

void OutFile::fail_write(int error_number) {
  failed_ = true;
  // A reader that went away: the run ends as if by the signal the system
  // sends for it.
  if (error_number == EPIPE) interruption::raise_pipe();
  throw FatalError(ErrorNumber::write_failed, Statement::write, name_, std::strerror(error_number));
}

void OutFile::begin_writing() { written_ = true; }

bool OutFile::cut_before_first_bytes() {
  if (cut_ || !written_) return true;
  cut_ = true;
  // Cut the old contents only now that this run's bytes go out: a file
  // opened and never written keeps what it held, and so does one whose run
  // is interrupted before anything of it was written. Devices and pipes
  // cannot be cut. An empty file is not cut: cutting a file to nothing
  // makes some file systems (ext4) write all of its new bytes out at its
  // close, which the run would then wait for.
  if (!regular_) return true;
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && st.st_size == 0) return true;
  emptied_ = true;
  return ::ftruncate(fd_, 0) == 0;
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
  if (behind_) {
    hand_over(record_start_);  // the open record goes on at the front of a fresh buffer
    record_start_ = 0;
    if (buffer_.size() - open < n) buffer_.resize(open + n);
    set_used(open);
    return;
  }
  write_out(buffer_.data(), record_start_);
  flushed_ += record_start_;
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
  // A signal that came since the last look: a write that blocks now would
  // wait for no further signal.
  interruption::check();
  if (!cut_before_first_bytes()) fail_write(errno);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      on_disk_ += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      fail_write(errno);
    }
    // A pipe or a FIFO that is not read blocks the write until a signal
    // comes: the run's interruption ends the writing.
    if (done < size) interruption::check();
  }
}

void OutFile::flush() {
  if (behind_) {
    hand_over(used());
    record_start_ = 0;
    return;
  }
  write_out(buffer_.data(), used());
  flushed_ += used();
  set_used(0);
  record_start_ = 0;
}

void OutFile::close(bool remove_if_empty) {
  if (fd_ < 0) return;
  flush();
  if (remove_if_empty) remove_if_created_and_empty();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) fail_write(errno);
}

void OutFile::write_out_quietly(std::size_t end) {
  std::size_t at = on_disk_ - flushed_;
  if (failed_ || at >= end || !cut_before_first_bytes()) return;
  // One more try after a signal: the run is ending, and a reader that has
  // gone away must not hold it.
  bool interrupted = false;
  while (at < end) {
    const ssize_t n = ::write(fd_, buffer_.data() + at, end - at);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
      on_disk_ += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR || interrupted) {
      failed_ = true;
      break;
    } else {
      interrupted = true;
    }
  }
}

void OutFile::abandon() {
  if (fd_ < 0) return;
  if (regular_) write_out_quietly(used());
  set_used(0);
  remove_if_created_and_empty();
  close_descriptor();
}

void OutFile::mark() { ends_.push_back(flushed_ + used()); }

std::size_t OutFile::disk_end() const { return behind_ ? behind_->on_disk.load() : on_disk_; }

std::size_t OutFile::sets_on_disk() const {
  // The ends grow in input order; the run asks after every data set, while
  // a small file (the table) holds hundreds of them in its buffer.
  const auto first_beyond = std::upper_bound(ends_.begin(), ends_.end(), disk_end());
  return forgotten_ + static_cast<std::size_t>(first_beyond - ends_.begin());
}

void OutFile::forget_through(std::size_t k) {
  while (forgotten_ < k && !ends_.empty()) {
    forgotten_end_ = ends_.front();
    ends_.pop_front();
    ++forgotten_;
  }
}

void OutFile::finish_quietly() {
  if (fd_ < 0 || failed_ || ends_.empty() || ends_.back() <= on_disk_) return;
  if (regular_) {
    write_out_quietly(ends_.back() - flushed_);
  } else if (cut_before_first_bytes()) {
    // A pipe or a device gets the completed data sets only as far as its
    // reader takes them at once.
    const std::size_t at = on_disk_ - flushed_, end = ends_.back() - flushed_;
    if (write_when_ready(fd_, std::string_view(buffer_.data() + at, end - at))) on_disk_ += end - at;
    else failed_ = true;
  }
}

void OutFile::cut_back(std::size_t k) {
  if (fd_ < 0) return;
  if (regular_ && cut_) {
    const std::size_t keep = k <= forgotten_ ? forgotten_end_ : ends_[k - forgotten_ - 1];
    // Only bytes beyond the end of data set k go: a file that never held
    // more keeps its length. (Bytes may lie beyond on_disk_ when a buffer
    // written behind failed and later ones did not.)
    struct stat st {};
    const bool longer = ::fstat(fd_, &st) == 0 && static_cast<std::size_t>(st.st_size) > keep;
    if ((keep < on_disk_ || longer) && ::ftruncate(fd_, static_cast<off_t>(keep)) != 0) {
      // nothing more to try: the run is ending
    }
  }
  set_used(0);
  remove_if_created_and_empty();
  close_descriptor();
}

void OutFile::roll_back() {
  finish_quietly();
  cut_back(sets_on_disk());
}

void OutFile::remove_if_created_and_empty() {
  if (!created_) return;
  // Only the file this descriptor holds, and only when it is still there
  // under its name: a file put in its place meanwhile is someone else's.
  struct stat open_file {}, named {};
  if (::fstat(fd_, &open_file) != 0 || !S_ISREG(open_file.st_mode) || open_file.st_size != 0) return;
  if (::stat(name_.c_str(), &named) != 0 || named.st_dev != open_file.st_dev || named.st_ino != open_file.st_ino)
    return;
  // A file made where a link pointed goes, and the link stays, as before.
  const std::optional<std::string> end = link_end(name_);
  if (end) ::unlink(end->c_str());
}

void OutFile::write_behind(Post post) {
  if (fd_ < 0 || !regular_ || failed_ || on_disk_ != flushed_ || behind_) return;
  behind_ = std::make_unique<Behind>();
  behind_->post = std::move(post);
  behind_->on_disk = on_disk_;
}

void OutFile::hand_over(std::size_t size) {
  interruption::check();
  if (size == 0) return;
  if (!cut_before_first_bytes()) fail_write(errno);
  Behind& b = *behind_;
  std::vector<char> fresh;
  {
    std::unique_lock lock(b.mutex);
    while (b.in_flight >= kMostInFlight && b.error == 0) {
      b.written.wait_for(lock, std::chrono::milliseconds(10));
      if (interruption::pending()) {
        lock.unlock();
        interruption::check();
      }
    }
    if (b.error != 0) {
      const int error = b.error;
      lock.unlock();
      fail_write(error);
    }
    if (!b.spare.empty()) {
      fresh = std::move(b.spare.back());
      b.spare.pop_back();
    }
    ++b.in_flight;
  }
  const std::size_t keep = used() - size;  // the bytes after them go on in the fresh buffer
  fresh.resize(std::max(kBufferSize, keep));
  std::memcpy(fresh.data(), buffer_.data() + size, keep);
  std::vector<char> full = std::move(buffer_);
  buffer_ = std::move(fresh);
  const std::size_t offset = flushed_;
  flushed_ += size;
  set_used(keep);
  bool start = false;
  {
    const std::lock_guard lock(b.mutex);
    b.queue.push_back(Behind::Piece{std::move(full), offset, size});
    start = !b.writing;
    b.writing = true;
  }
  if (!start) return;  // the worker writing the file's queue takes it in turn
  try {
    b.post([&b, fd = fd_, emptied = emptied_] { write_queue(b, fd, emptied); });
  } catch (...) {
    // Not handed over (no memory for the task): these bytes never reach the
    // file, and the wait for the buffers in flight must not count them.
    const std::lock_guard lock(b.mutex);
    b.in_flight -= b.queue.size();
    b.queue.clear();
    b.writing = false;
    if (b.error == 0) b.error = ENOMEM;
    throw;
  }
}

// On a worker: the file's buffers handed over, one after another in file
// order until none waits, so that the system takes the file's bytes in the
// order this thread would have written them (a full disk then keeps the
// same data sets) and a file wakes one worker for a run of buffers.
void OutFile::write_queue(Behind& b, int fd, bool emptied) {
  std::unique_lock lock(b.mutex);
  for (;;) {
    if (b.queue.empty()) {
      b.writing = false;
      b.written.notify_all();
      return;
    }
    Behind::Piece piece = std::move(b.queue.front());
    b.queue.pop_front();
    // After a failed write nothing more goes out: the file ends where its
    // bytes stop being whole.
    const bool write = b.error == 0;
    lock.unlock();
    int error = 0;
    std::size_t done = 0;
    while (write && done < piece.size) {
      const ssize_t n = ::pwrite(fd, piece.bytes.data() + done, piece.size - done,
                                 static_cast<off_t>(piece.offset + done));
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        error = n == 0 ? EIO : errno;
        break;
      }
    }
    // A file emptied for this run is written out whole at its close by
    // some file systems (ext4 does, as a file replaced by truncation is
    // often a file being saved); started here, buffer by buffer, that
    // writing is off the run's thread. Only a start: nothing waits for it.
    if (emptied && done > 0)
      ::sync_file_range(fd, static_cast<off_t>(piece.offset), static_cast<off_t>(done), SYNC_FILE_RANGE_WRITE);
    lock.lock();
    --b.in_flight;
    if (error != 0 && b.error == 0) b.error = error;
    // What the system took counts, also the front of a buffer whose write
    // the full disk cut short: the data sets it holds whole are kept, as
    // after a short write on this thread.
    if (piece.offset == b.on_disk.load()) b.on_disk = piece.offset + done;
    b.spare.push_back(std::move(piece.bytes));
    b.written.notify_all();
  }
}

void OutFile::end_write_behind(bool quietly) {
  if (!behind_) return;
  int error = 0;
  {
    Behind& b = *behind_;
    std::unique_lock lock(b.mutex);
    b.written.wait(lock, [&b] { return b.in_flight == 0 && !b.writing; });
    error = b.error;
    on_disk_ = b.on_disk;
  }
  behind_.reset();
  // This thread writes on from where the bytes stop being whole; with a gap
  // nothing more goes out.
  if (on_disk_ != flushed_ || ::lseek(fd_, static_cast<off_t>(on_disk_), SEEK_SET) < 0) failed_ = true;
  if (error != 0 && !quietly) fail_write(error);
}

void OutFile::close_descriptor() {
  ::close(fd_);
  fd_ = -1;
}

}  // namespace velmora
