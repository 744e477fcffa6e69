#include "analysis/input_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "analysis/errors.h"
#include "format/csv.h"

namespace velmora {

namespace {

// The most of the input read to find its first line: the block of the
// seed form's reader, which starts with these bytes.
constexpr std::size_t kLookAhead = 64 * 1024;

}  // namespace

InputSource::InputSource(int fd, std::string name, bool (*interrupted)())
    : fd_(fd), name_(std::move(name)), interrupted_(interrupted), start_(::lseek(fd, 0, SEEK_CUR)) {}

// Reads up to the end of the first line (or kLookAhead bytes, or the end
// of the input) and hands those bytes to the reader of the form they show.
void InputSource::choose_form() {
  std::string first(kLookAhead, '\0');
  std::size_t size = 0;
  while (size < kLookAhead && std::memchr(first.data(), '\n', size) == nullptr) {
    const ssize_t n = ::read(fd_, first.data() + size, kLookAhead - size);
    if (n > 0) {
      size += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR || (interrupted_ != nullptr && interrupted_())) {
      throw FatalError(ErrorNumber::read_failed, Statement::read, name_,
                       std::string("line 1: ") + std::strerror(errno) + ", reading the first line");
    }
  }
  first.resize(size);
  std::string_view line(first);
  if (line.starts_with(format::kByteOrderMark)) line.remove_prefix(format::kByteOrderMark.size());
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (const std::optional<char> separator = csv_separator(line)) {
    csv_ = std::make_unique<CsvDataSets>(format::CsvReader(fd_, std::move(first), *separator, interrupted_), *separator,
                                         name_);
  } else {
    seed_ = std::make_unique<format::FreeReader>(fd_, first, interrupted_);
  }
}

void InputSource::defer_values() {
  struct stat st {};
  deferring_ = start_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  defer_ = ValuesSource{fd_, start_};
}

long long InputSource::next_start() const { return csv_ ? csv_->next_start() : seed_->offset(); }

bool InputSource::next(InputDataSet& set) {
  if (!seed_ && !csv_) choose_form();
  set.input_file = name_;
  set.header_from_before = false;
  set.pending.pending = false;
  if (csv_) return csv_->next(set);
  set.set_name.clear();
  set.full_title.clear();
  set.plot_title_bytes = 78;
  set.intervals.clear();
  return read_data_set(*seed_, name_, set, held_, deferring_ ? &defer_ : nullptr);
}

}  // namespace velmora
