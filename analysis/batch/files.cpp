/*
 * Wraps POSIX file calls for the batch commands and turns their failures into BatchError.
 * OutputFile gathers bytes in a buffer, writes them out in blocks and keeps the file only after
 * commit(); otherwise its destructor unlinks it. InputFile hands out one reused block at a time,
 * and read_small_file() joins such blocks into a string.
 */
#include "analysis/batch/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "analysis/errors.h"

namespace velmora::batch {

namespace {

constexpr std::size_t kBlock = 1 << 20;  // large blocks: the split and the merge copy at disk speed

[[noreturn]] void fail(const std::string& what, const std::string& name, int error_number) {
  throw BatchError("cannot " + what + " " + quoted(name) + ": " + std::strerror(error_number));
}

}  // namespace

OutputFile::OutputFile(std::string name, bool temporary)
    : name_(std::move(name)), path_(temporary ? name_ + ".tmp" : name_) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd_ < 0) fail("create", path_, errno);
  buffer_.reserve(kBlock);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(path_.c_str());
}

void OutputFile::write(std::string_view bytes) {
  // Emptying the buffer first keeps the bytes in order, since a piece of a block or more is then
  // written at once instead of being gathered.
  if (buffer_.size() + bytes.size() > kBlock) write_out();
  if (bytes.size() >= kBlock) {
    buffer_ = bytes;
    write_out();
    buffer_.reserve(kBlock);
    return;
  }
  buffer_.append(bytes);
}

void OutputFile::write_out() {
  std::string_view rest(buffer_);
  while (!rest.empty()) {
    interruption::check();
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno and would repeat forever, so it is reported as EIO. A
    // short write only drops the written prefix and goes round again.
    if (n <= 0) fail("write", path_, n == 0 ? EIO : errno);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  buffer_.clear();
}

void OutputFile::commit() {
  write_out();
  // The descriptor is given up before close(), so that the destructor does not close it again when
  // close() fails. committed_ is then still false, and the file is removed.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail("write", path_, errno);
  if (path_ != name_ && ::rename(path_.c_str(), name_.c_str()) != 0) fail("rename to " + quoted(name_), path_, errno);
  committed_ = true;
}

InputFile::InputFile(std::string name) : name_(std::move(name)) {
  fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) fail("open", name_, errno);
  block_.resize(kBlock);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The view points into block_, so the next call overwrites it.
std::string_view InputFile::next() {
  for (;;) {
    interruption::check();
    const ssize_t n = ::read(fd_, block_.data(), block_.size());
    if (n >= 0) return std::string_view(block_.data(), static_cast<std::size_t>(n));
    if (errno != EINTR) fail("read", name_, errno);
  }
}

std::optional<std::string> read_small_file(const std::string& name) {
  // This first open tells a file that does not exist from other failures, which InputFile would
  // all throw.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  if (fd < 0) fail("open", name, errno);
  ::close(fd);
  InputFile in(name);
  std::string text;
  for (std::string_view block = in.next(); !block.empty(); block = in.next()) text += block;
  return text;
}

void make_folder(const std::string& name) {
  if (::mkdir(name.c_str(), 0777) == 0) return;
  // The stat() below may change errno, so it is kept first. A name taken by something other than a
  // folder is reported as ENOTDIR.
  const int error_number = errno;
  struct stat st {};
  if (error_number == EEXIST && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  fail("make the folder", name, error_number == EEXIST ? ENOTDIR : error_number);
}

void remove_file(const std::string& name) {
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) fail("remove", name, errno);
}

}  // namespace velmora::batch
