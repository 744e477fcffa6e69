#include "workers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "interrupt.h"

namespace zolva {

namespace {

// A frame on a pipe: the tag and the length, four bytes each in the
// machine's order (both ends are one program), then the bytes.
constexpr std::size_t kHead = 8;

std::string frame(int tag, std::string_view bytes) {
  std::string out(kHead, '\0');
  const std::uint32_t head[2] = {static_cast<std::uint32_t>(tag), static_cast<std::uint32_t>(bytes.size())};
  std::memcpy(out.data(), head, kHead);
  out.append(bytes);
  return out;
}

// The first whole frame of got, taken off it; false while it has none.
bool take_frame(std::string& got, int& tag, std::string& bytes) {
  if (got.size() < kHead) return false;
  std::uint32_t head[2];
  std::memcpy(head, got.data(), kHead);
  if (got.size() - kHead < head[1]) return false;
  tag = static_cast<int>(head[0]);
  bytes = got.substr(kHead, head[1]);
  got.erase(0, kHead + head[1]);
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads exactly size bytes; false at the end of the pipe or on an error.
bool read_all(int fd, char* to, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, to, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    to += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Nothing may leave a worker but its results: an exception unwinding into
// the run's frames of this process would end the run's other workers and
// remove the run's files; the worker ends with status 1 instead.
void WorkerPool::serve(int number, int tasks, int results) {
  default_interrupt_actions();
  try {
    for (;;) {
      std::uint32_t head[2];
      if (!read_all(tasks, reinterpret_cast<char*>(head), kHead)) ::_exit(0);
      std::string task(head[1], '\0');
      if (!read_all(tasks, task.data(), task.size())) ::_exit(1);
      const std::string result = work_(number, task);
      if (!write_all(results, frame(static_cast<int>(head[0]), result))) ::_exit(1);
    }
  } catch (...) {
  }
  ::_exit(1);
}

bool WorkerPool::add() {
  int tasks[2], results[2];
  if (::pipe2(tasks, O_CLOEXEC) != 0) return false;
  if (::pipe2(results, O_CLOEXEC) != 0) {
    ::close(tasks[0]);
    ::close(tasks[1]);
    return false;
  }
  const int number = next_number_;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The other workers' pipes stay theirs: a pipe is seen to close only
    // once every process holding its end has closed it.
    for (const Worker& w : workers_) {
      ::close(w.tasks);
      ::close(w.results);
    }
    ::close(tasks[1]);
    ::close(results[0]);
    serve(number, tasks[0], results[1]);
  }
  ::close(tasks[0]);
  ::close(results[1]);
  if (pid < 0) {
    ::close(tasks[1]);
    ::close(results[0]);
    return false;
  }
  ++next_number_;
  workers_.push_back({pid, tasks[1], results[0], number, -1, {}});
  return true;
}

bool WorkerPool::any_busy() const {
  for (const Worker& w : workers_) {
    if (w.tag >= 0) return true;
  }
  return false;
}

bool WorkerPool::give(int tag, std::string_view task) {
  for (Worker& w : workers_) {
    if (w.tag >= 0) continue;
    w.tag = tag;
    // A worker that has gone fails the write (SIGPIPE is ignored while the
    // export runs); its end, with this task, is then reported by wait().
    write_all(w.tasks, frame(tag, task));
    return true;
  }
  return false;
}

bool WorkerPool::read_from(Worker& w, std::vector<Event>& events) {
  char chunk[4096];
  const ssize_t n = ::read(w.results, chunk, sizeof chunk);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  w.got.append(chunk, static_cast<std::size_t>(n));
  int tag = 0;
  std::string bytes;
  while (take_frame(w.got, tag, bytes)) {
    events.push_back({tag, true, std::move(bytes), 0, w.pid});
    w.tag = -1;
  }
  return true;
}

void WorkerPool::reap(std::size_t k, std::vector<Event>& events) {
  Worker& w = workers_[k];
  ::close(w.tasks);
  ::close(w.results);
  int status = 0;
  while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
  }
  events.push_back({w.tag, false, {}, status, w.pid});
  workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(k));
}

std::vector<WorkerPool::Event> WorkerPool::wait(int timeout_ms) {
  std::vector<Event> events;
  std::vector<pollfd> fds;
  for (const Worker& w : workers_) fds.push_back({w.results, POLLIN, 0});
  if (fds.empty() || ::poll(fds.data(), fds.size(), timeout_ms) <= 0) return events;
  // From the back, so that a worker reaped leaves the indices before it.
  for (std::size_t k = fds.size(); k-- > 0;) {
    if ((fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    if (!read_from(workers_[k], events)) reap(k, events);
  }
  return events;
}

void WorkerPool::stop(bool kill, std::vector<pid_t>* ended) {
  for (const Worker& w : workers_) {
    if (kill) ::kill(w.pid, SIGKILL);
    ::close(w.tasks);
  }
  for (const Worker& w : workers_) {
    ::close(w.results);
    while (::waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (ended != nullptr && w.tag >= 0) ended->push_back(w.pid);
  }
  workers_.clear();
}

}  // namespace zolva
