// Long-lived worker processes: each is forked from the run with everything
// the run holds (fonts loaded, the results table read) and does one task
// after another, handed to it through a pipe, until its task pipe closes.
// A process, unlike a thread, shares no font cache with the others (cairo's
// is not safe for threads drawing at the same time).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zolva {

class WorkerPool {
 public:
  // What a worker does with a task's bytes: the bytes of its result. It
  // runs in the worker process; the worker's number is given, from 0.
  using Work = std::function<std::string(int worker, std::string_view task)>;

  explicit WorkerPool(Work work) : work_(std::move(work)) {}
  ~WorkerPool() { stop(true); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts one more worker; false when a pipe or the process is refused.
  bool add();
  std::size_t size() const { return workers_.size(); }
  bool any_busy() const;
  // Hands the task with its tag to a worker without one; false when every
  // worker has one. A worker that has gone takes it too: wait() then tells
  // of its end with the task.
  bool give(int tag, std::string_view task);

  // The end of a task: its result, or the end of the worker that had it
  // (status as waitpid gives it; its temporary files are the caller's to
  // remove, by its process id). A worker that ends without a task gives
  // an end with the tag -1.
  struct Event {
    int tag;
    bool done;           // false: the worker ended before the task was done
    std::string result;  // when done
    int status = 0;      // when not done
    pid_t pid = 0;
  };
  // Waits at most timeout_ms (-1: without end) for tasks to end.
  std::vector<Event> wait(int timeout_ms);

  // Ends every worker (killed, with `kill`, else when its task pipe closes
  // after the task it has) and waits for each; the pids of those that had a
  // task go to `ended`.
  void stop(bool kill, std::vector<pid_t>* ended = nullptr);

 private:
  struct Worker {
    pid_t pid;
    int tasks;             // write end of its task pipe
    int results;           // read end of its result pipe
    int number;            // given to the work, from 0
    int tag = -1;          // of the task it has; -1: none
    std::string got;       // of its result, read so far
  };
  [[noreturn]] void serve(int number, int tasks, int results);
  // Reads what the worker has sent; false once its pipe is closed.
  bool read_from(Worker& w, std::vector<Event>& events);
  void reap(std::size_t k, std::vector<Event>& events);

  Work work_;
  std::vector<Worker> workers_;
  int next_number_ = 0;
};

}  // namespace zolva
