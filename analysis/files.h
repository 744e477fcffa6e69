// Files of the analysis program: opening by status (new, old, either) without
// ever shortening a file at open time, and a buffered output file whose first
// write cuts the file at its beginning, so that a written file holds exactly
// what this run wrote and an unwritten one keeps its former contents.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/layout.h"

namespace velmora {

enum class OpenStatus : unsigned char {
  old_file,  // the file must exist
  new_file,  // the file must not exist; it is created
  either,    // an existing file is used, a missing one is created
};

// Opens `name` for writing with the given status. Returns the descriptor, or
// -1 with errno set. Never truncates. `created` (when given) tells whether
// this opening created the file: always for new_file, never for old_file,
// and for either only when no file of that name was there. A name that is
// a symbolic link to a missing file is followed: new_file and either create
// the file it points to (the link stays). With `follow_links` false a name
// that is a symbolic link (also one that points nowhere) is not opened: -1
// with errno ELOOP.
int open_for_writing(const std::string& name, OpenStatus status, bool* created = nullptr, bool follow_links = true);

// Why `name` could not be created as a new file, given the errno of the
// failed opening: the system's reason, or an empty string when a file of
// that name exists (the ordinary case of the existing-file question).
// O_EXCL says "File exists" for a folder too; stat tells the two apart.
std::string creation_failure(const std::string& name, int error_number);

// Why `name` could not be opened, given the errno: the system's reason, and
// for a symbolic link what it points to (a link to a file in a folder that
// does not exist, say).
std::string open_failure(const std::string& name, int error_number);

// The path a chain of symbolic links from `name` ends at, whether that file
// exists or not (`name` itself when it is no link); nothing for a loop.
std::optional<std::string> link_end(const std::string& name);

// Opens an existing file for reading; directories count as "cannot open".
// Returns the descriptor, or -1 with errno set.
int open_for_reading(const std::string& name);

// True when both descriptors refer to the same file (device and inode).
bool same_file(int fd_a, int fd_b);

// True when the two names are one file: the same device and inode, or, when
// neither exists yet, the same path once made absolute (so that one of them
// would create the other).
bool same_named_file(const std::string& a, const std::string& b);

// Writes the bytes as far as the descriptor takes them without waiting more
// than a moment (a terminal, a file, a pipe with room); false when it
// stopped short. For what goes out after a failure, which must not wait for
// a reader that is gone.
bool write_when_ready(int fd, std::string_view bytes);

// Receives a copy of each record the formatted writer closes in an OutFile.
class RecordCopy {
 public:
  virtual void copy(std::string_view record) = 0;

 protected:
  ~RecordCopy() = default;
};

// A buffered output file on an open descriptor. Every failure of the
// operating system (also at the final flush and close) is a fatal error
// naming the file; a closed pipe (EPIPE) is an interruption by SIGPIPE.
//
// Whole data sets or none. The run's output files (report, plot data file,
// results table) end after the same input data set whatever stops the run:
// a fatal error, a full disk, a signal. Each file keeps the offset at which
// every data set ends (mark()), for the data sets that have not yet reached
// every file: the offsets count from the start of this run's bytes, buffered
// or not. A data set is whole in a file once the system has taken all its
// bytes (sets_on_disk()). After a failure the run
//   1. gives each regular file what is buffered up to its last mark, quietly
//      (finish_quietly(); a file whose write failed gets nothing more),
//   2. takes k, the smallest sets_on_disk() of the regular files, and
//   3. cuts each regular file back to the end of data set k (cut_back(k)).
// Offsets of data sets whole in every file are dropped (forget_through()).
// A pipe, a FIFO or a device cannot be cut: after a failure it gets the
// buffered data sets only as far as its reader takes them without waiting
// (a reader that went away must not hold the run), ends where its last
// write stopped and does not count in k. Data sets formatted ahead by other
// threads keep this rule as long as one thread writes each data set's bytes
// to every file and marks its end there (Run::data_set_done) in input order.
class OutFile {
 public:
  OutFile() = default;
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // `created`: this run created the file, so an empty one may be removed.
  void attach(int fd, std::string name, bool created);
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // Appends the bytes. The first write of the run cuts a regular file to
  // length 0, just before its first bytes go out (the descriptor is still at
  // offset 0 then), so an old file is replaced, never partly overwritten.
  void write(std::string_view bytes);
  // One file line: the record followed by carriage return and line feed.
  void write_line(std::string_view record);
  // The destination of a formatted write into this file: the records are
  // formatted in the file's buffer, and each one closed becomes a file line
  // (CR LF after it); each also goes to `copy` when one is given.
  format::Records& lines(RecordCopy* copy = nullptr);

  void flush();
  // Flushes and closes; a failure of either is fatal. With `remove_if_empty`
  // a file that this run created and that is still empty is removed.
  void close(bool remove_if_empty = false);
  // Best-effort close that keeps everything written (buffered bytes are
  // written out quietly): reports nothing.
  void abandon();

  // Marks the end of a completed part (a data set) at the end of the bytes
  // written so far.
  void mark();
  // A regular file: the only kind that can be cut back.
  bool regular() const { return regular_; }
  // The number of marked parts that the system has taken whole.
  std::size_t sets_on_disk() const;
  // The number of marked parts so far.
  std::size_t sets_marked() const { return forgotten_ + ends_.size(); }
  // The parts up to k (at most sets_on_disk()) are whole in every file:
  // their ends are no longer needed.
  void forget_through(std::size_t k);
  // Writes out the buffered bytes up to the last mark, quietly, for a
  // regular file whose writes have not failed.
  void finish_quietly();
  // Best-effort end after a failure: a regular file is cut to the end of
  // part k (k at least the last forgotten part), nothing after it is
  // written, a file this run created and left empty is removed, and the
  // file is closed. Reports nothing.
  void cut_back(std::size_t k);
  // Finishes quietly and cuts back to the last part on disk.
  void roll_back();

  // Write-behind, for a regular file (nothing otherwise): from now on each
  // full buffer goes to `post`, which writes it on another thread (a
  // worker of the data-set pipeline) with pwrite at its offset while this
  // thread fills the next, so that the kernel's copy of the bytes is off
  // the writing thread. The bytes, their order in the file and the marks
  // stay as they are: one worker at a time writes a file's buffers, in
  // file order, so the system takes its bytes in the order this thread
  // would have written them; nothing is written after a write that failed,
  // and that failure fails the next operation here, as a write of this
  // thread would.
  using Post = std::function<void(std::function<void()>)>;
  void write_behind(Post post);
  // Waits for every buffer handed over and returns to writing here. A
  // failed write is fatal here, unless `quietly` (after another failure,
  // before roll_back): the file then ends where its bytes stop being whole.
  void end_write_behind(bool quietly);

 private:
  void fail_write(int error_number);
  // Writes out the buffer up to `end` (an index into it) from where the
  // system stopped taking it, as far as it goes, without reporting.
  void write_out_quietly(std::size_t end);
  // Cuts the old contents before the first bytes of this run go out.
  bool cut_before_first_bytes();
  void remove_if_created_and_empty();
  void close_descriptor();

  class Lines final : public format::Records {
   public:
    explicit Lines(OutFile& file) : file_(file) {}
    using format::Records::set_room;
    using format::Records::written_end;

   private:
    void make_room(std::size_t n) override { file_.make_room(n); }
    void end_record() override { file_.end_line(); }
    OutFile& file_;
  };

  void begin_writing();
  std::size_t used() const { return static_cast<std::size_t>(lines_.written_end() - buffer_.data()); }
  // The buffered bytes end after the first n: formatted writes go on there.
  void set_used(std::size_t n) { lines_.set_room(buffer_.data() + n, buffer_.data() + buffer_.size()); }
  // Writes out what lies in front of the open record and moves the record to
  // the front; grows the buffer for a record longer than it.
  void make_room(std::size_t n);
  void end_line();
  void write_out(const char* data, std::size_t size);

  // Hands the first `size` bytes of the buffer to the write-behind, and
  // goes on in a fresh buffer with the bytes after them.
  void hand_over(std::size_t size);
  // The end of the bytes the system has taken, as a file offset.
  std::size_t disk_end() const;

  // The write-behind's state, shared with the writes in flight.
  struct Behind {
    struct Piece {
      std::vector<char> bytes;
      std::size_t offset;  // in the file
      std::size_t size;    // of bytes, to write
    };
    Post post;
    std::mutex mutex;
    std::condition_variable written;       // a buffer written (or failed), or the queue written
    std::size_t in_flight = 0;             // buffers handed over, not yet written
    std::deque<Piece> queue;               // handed over, in file order, not yet taken
    bool writing = false;                  // a worker writes the queue (write_queue)
    std::atomic<std::size_t> on_disk{0};   // every byte before it written
    int error = 0;                         // errno of the first failed write
    std::vector<std::vector<char>> spare;  // written buffers, to be filled again
  };
  static void write_queue(Behind& b, int fd, bool emptied);
  static constexpr std::size_t kMostInFlight = 4;  // buffers per file at most: memory stays bounded
  std::unique_ptr<Behind> behind_;

  static constexpr std::size_t kBufferSize = 256 * 1024;  // fewer, larger writes: measurably less time in the kernel
  int fd_ = -1;
  bool written_ = false;       // this run wrote to the file (its old contents are to go)
  bool cut_ = false;           // the old contents are cut
  bool emptied_ = false;       // the cut emptied a file that held bytes
  bool created_ = false;       // this run created the file
  bool regular_ = false;       // a regular file (it can be cut)
  bool failed_ = false;        // a write or the cut failed: nothing more goes out
  // File offsets from the cut: the system took the bytes before on_disk_;
  // the buffer holds the bytes from flushed_ on. The two differ only after a
  // write out of the buffer that an interruption broke off.
  std::size_t on_disk_ = 0;
  std::size_t flushed_ = 0;
  // Ends of the marked parts not yet forgotten, in order, as file offsets;
  // the parts before them (forgotten_ of them) end at forgotten_end_.
  std::deque<std::size_t> ends_;
  std::size_t forgotten_ = 0;
  std::size_t forgotten_end_ = 0;
  std::string name_;
  std::vector<char> buffer_;   // allocated once at attach(); grows only for a record longer than it
  Lines lines_{*this};         // its written_end() marks the end of the buffered bytes
  std::size_t record_start_ = 0;  // where the open record of a formatted write begins
  RecordCopy* copy_ = nullptr;
};

}  // namespace velmora
