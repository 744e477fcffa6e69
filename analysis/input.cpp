#include "analysis/input.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "analysis/errors.h"

namespace velmora {

namespace {

using estimation::kCapacity;


// Negation that cannot overflow: the most negative integer becomes the most
// positive one.
std::int32_t negated(std::int32_t v) {
  return v == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -v;
}

std::string position(const format::ReadStop& stop) {
  std::string where = "line " + std::to_string(stop.line);
  if (stop.column > 0) where += ", column " + std::to_string(stop.column);
  return where;
}

// The last line that exists when the reader met the end of the file: it
// stands past the end of that line, or at the start of a line after it.
int last_line(const format::ReadStop& stop) { return stop.column > 1 ? stop.line : stop.line - 1; }

[[noreturn]] void fail_read_error(const std::string& file, const format::ReadStop& stop, const char* what) {
  throw FatalError(ErrorNumber::read_failed, Statement::read, file,
                   position(stop) + ": " + std::strerror(stop.error_number) + ", reading " + what);
}

// Turns a read that stopped early inside a data set into the fatal error.
[[noreturn]] void fail_inside_data_set(const std::string& file, const format::ReadStop& stop, const char* what) {
  switch (stop.status) {
    case format::ReadStatus::unreadable_value:
      throw FatalError(ErrorNumber::bad_value, Statement::read, file,
                       position(stop) + ": \"" + stop.token + "\" is not a number, reading " + what);
    case format::ReadStatus::read_error: fail_read_error(file, stop, what);
    default:
      throw FatalError(ErrorNumber::end_of_file, Statement::read, file,
                       "the file ends after line " + std::to_string(last_line(stop)) +
                           ", inside the data set, reading " + what);
  }
}

// The fatal error of a data-set header that cannot be read in either form
// although numbers follow it.
[[noreturn]] void fail_at_header(const std::string& file, const format::ReadStop& stop) {
  if (stop.status == format::ReadStatus::unreadable_value) {
    throw FatalError(ErrorNumber::bad_value, Statement::read, file,
                     position(stop) + ": \"" + stop.token + "\" cannot be read, reading a data-set header");
  }
  throw FatalError(ErrorNumber::end_of_file, Statement::read, file,
                   "the file ends after line " + std::to_string(last_line(stop)) + ", reading a data-set header");
}

// A header whose three-value read failed (`first`: an unreadable value or
// the end of the file after some values) and, after an unreadable value,
// whose six-value read failed too (`second`, else nullptr). When nothing
// from the header's line on reads as a real, this is a line of text after
// the last data set (a trailer such as END OF DATA): the input ends there.
// Otherwise it is a mistyped header with data after it, and the error names
// the second read's failure when it lies on the header's own line (the
// six-value form was meant), else the first read's.
void end_at_header(format::FreeReader& in, const std::string& file, const format::ReadStop& first,
                   const format::ReadStop* second) {
  bool real_follows = first.real_seen || (second != nullptr && second->real_seen);
  if (!real_follows) {
    const format::ReadStop scan = in.find_real();
    if (scan.status == format::ReadStatus::read_error) fail_read_error(file, scan, "the data-set header");
    real_follows = scan.ok();
  }
  if (!real_follows) return;
  fail_at_header(file, second != nullptr && second->line == first.first_line ? *second : first);
}

void check(const std::string& file, const format::ReadStop& stop, const char* what) {
  if (!stop.ok()) fail_inside_data_set(file, stop, what);
}

// Reads values.size() reals; a read of no values still takes one line, as
// every read starts on a new line.
void read_reals(format::FreeReader& in, const std::string& file, std::span<float> values, const char* what,
                std::span<double> exact = {}) {
  if (values.empty()) {
    check(file, in.read_line(std::span<char>()), what);
    return;
  }
  check(file, exact.empty() ? in.read_reals(values) : in.read_reals(values, exact), what);
}

// The pending values' bytes, read from the file again into p.text; false
// with errno when the system refuses. A file cut meanwhile gives fewer
// bytes, whose reading then ends early.
bool fetch_pending(PendingValues& p) {
  p.text.resize(p.size);
  std::size_t done = 0;
  while (done < p.size) {
    const ssize_t n = ::pread(p.source.fd, p.text.data() + done, p.size - done,
                              static_cast<off_t>(p.source.base + p.offset + static_cast<long long>(done)));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return false;
    }
  }
  p.text.resize(done);
  return true;
}

// Reads the pending values again, converting, into the data set's arrays.
// Returns the first read that stops short, with its place in the input
// data file and what it was reading; ok when both reads complete.
format::ReadStop read_pending(InputDataSet& set, const char*& what) {
  PendingValues& p = set.pending;
  estimation::DataSet& d = set.data;
  what = "the entry values";
  if (!fetch_pending(p)) {
    format::ReadStop failed;
    failed.status = format::ReadStatus::read_error;
    failed.error_number = errno;
    failed.line = p.first_line;
    return failed;
  }
  d.times.assign(p.entries, 0.0f);
  d.exact_times.assign(p.entries, 0.0);
  format::FreeReader again(p.text);
  format::ReadStop stop = again.read_reals(d.times, d.exact_times);
  if (stop.ok() && !set.unit_counts) {
    what = "the occurrence counts";
    d.counts.assign(p.entries, 0.0f);
    stop = again.read_reals(d.counts);
  }
  if (stop.ok() && set.unit_counts) d.counts.assign(p.entries, 1.0f);
  if (stop.ok()) return stop;
  // Line 1 of the bytes is the file's line first_line.
  const long long line = static_cast<long long>(stop.line) + p.first_line - 1;
  stop.line = line > INT_MAX ? INT_MAX : static_cast<int>(line);
  return stop;
}

// The entry values and counts of a data set, converted, or (`defer`) only
// counted, their place kept for convert_pending_values. A skipping read
// that stops short fails as the converting read would have: at an earlier
// value that is not a number, if there is one, else where it stopped.
void read_values(format::FreeReader& in, const std::string& file, InputDataSet& set, std::size_t entries,
                 const ValuesSource* defer) {
  estimation::DataSet& d = set.data;
  PendingValues& p = set.pending;
  p.pending = defer != nullptr && entries > 0;
  if (!p.pending) {
    // Zeros first, also in a reused set: a null value or a slash leaves an
    // item as it is.
    d.times.assign(entries, 0.0f);
    d.exact_times.assign(entries, 0.0);
    read_reals(in, file, d.times, "the entry values", d.exact_times);
    if (set.unit_counts) {
      d.counts.assign(entries, 1.0f);
    } else {
      d.counts.assign(entries, 0.0f);
      read_reals(in, file, d.counts, "the occurrence counts");
    }
    return;
  }
  p.source = *defer;
  p.offset = in.offset();
  p.first_line = in.line();
  p.entries = entries;
  const auto skip = [&](const char* what) {
    const format::ReadStop stop = in.skip_reals(entries);
    p.size = static_cast<std::size_t>(in.offset() - p.offset);
    if (stop.ok()) return;
    const char* reread_what = nullptr;
    const format::ReadStop reread = read_pending(set, reread_what);
    if (reread.status == format::ReadStatus::unreadable_value) fail_inside_data_set(file, reread, reread_what);
    fail_inside_data_set(file, stop, what);
  };
  skip("the entry values");
  if (!set.unit_counts) skip("the occurrence counts");
}

}  // namespace

void convert_pending_values(InputDataSet& set, const std::string& file) {
  if (!set.pending.pending) return;
  const char* what = nullptr;
  const format::ReadStop stop = read_pending(set, what);
  set.pending.pending = false;
  check(file, stop, what);
}

bool read_data_set(format::FreeReader& in, const std::string& file, InputDataSet& set, HeaderValues& held,
                   const ValuesSource* defer) {
  // The header values as the file gives them: the entry count and the model
  // code with their signs, the six-value form's two further reals unused.
  // The integers a null value or a slash leaves are the data set before's.
  std::int32_t nl = held.entries;
  std::int32_t n = held.sample_size;
  std::int32_t model = held.model;
  float initial_offset = 0.0f;
  float extra1 = 0.0f;
  float extra2 = 0.0f;

  const format::Target three[] = {&nl, &n, &model};
  const format::ReadStop first = in.read(three);
  // The read that gave the header; items it left may be the data set before's.
  bool item_left = first.item_left;
  if (first.status == format::ReadStatus::read_error) fail_read_error(file, first, "the data-set header");
  if (first.status == format::ReadStatus::end_of_file_before_value) return false;  // the normal end
  if (first.status == format::ReadStatus::end_of_file_inside_read) {
    end_at_header(in, file, first, nullptr);
    return false;
  }
  if (first.status == format::ReadStatus::unreadable_value) {
    // Second form: three integers and three reals, starting after the value
    // that failed.
    const format::Target six[] = {&nl, &n, &model, &initial_offset, &extra1, &extra2};
    const format::ReadStop second = in.read(six);
    if (second.status == format::ReadStatus::read_error) fail_read_error(file, second, "the data-set header");
    if (!second.ok()) {
      end_at_header(in, file, first, &second);
      return false;
    }
    item_left = second.item_left;
  }
  set.header_from_before = item_left;

  const int header_line = in.line() - 1;  // the header's read skipped the rest of its last line
  check(file, in.read_line(set.title), "the title line");

  estimation::DataSet& d = set.data;
  d.initial_offset = initial_offset;
  d.midpoint = model < 0;
  d.model = model < 0 ? negated(model) : model;
  d.allow_negative_offset = nl < 0;
  const std::int32_t nl_read = nl;  // the message names the count as read
  if (nl < 0) nl = negated(nl);
  if (nl > kCapacity) {
    throw FatalError(ErrorNumber::too_many_entries, Statement::read, file,
                     "line " + std::to_string(header_line) + ": a data set of " + std::to_string(nl_read) +
                         " entries; at most " + std::to_string(kCapacity) + " can be analysed");
  }

  held = HeaderValues{nl, n == 0 || n == nl ? nl : n, d.model};
  set.unit_counts = n == 0 || n == nl;
  d.n = set.unit_counts ? nl : n;
  read_values(in, file, set, static_cast<std::size_t>(nl), defer);
  return true;
}

std::optional<InputDataSet> read_data_set(format::FreeReader& in, const std::string& file, HeaderValues& held) {
  InputDataSet set;
  if (!read_data_set(in, file, set, held)) return std::nullopt;
  return set;
}

namespace {

// The sort key of an entry: the bits of |value| above, the entry's index
// and then its sign bit below. For finite values (and infinities) the bits
// of a float without its sign order like the magnitudes, -0.0 and +0.0
// alike; with the index below, every key is unique and orders the entries
// exactly as the stable sort must, so a plain sort of the keys is the stable
// sort of the entries. The value itself comes back from its key; the count
// travels beside it.
std::uint64_t sort_key(float value, std::size_t index) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  return static_cast<std::uint64_t>(bits & 0x7fffffffu) << 32 | index << 1 | bits >> 31;
}
float value_of(std::uint64_t key) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(key >> 32) | static_cast<std::uint32_t>(key & 1u) << 31);
}

}  // namespace

void stable_sort_by_magnitude(std::span<float> values, std::span<float> counts, std::span<double> exact) {
  struct Entry {
    std::uint64_t key;
    float count;
    bool operator<(const Entry& other) const { return key < other.key; }
  };
  std::vector<Entry> entries(values.size());
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = {sort_key(values[i], i), counts[i]};
  std::sort(entries.begin(), entries.end());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    values[i] = value_of(entries[i].key);
    counts[i] = entries[i].count;
  }
  if (exact.size() != values.size()) return;
  // Each key holds its entry's index in the file, above the sign bit.
  std::vector<double> in_file_order(exact.begin(), exact.end());
  for (std::size_t i = 0; i < entries.size(); ++i) exact[i] = in_file_order[(entries[i].key & 0xffffffffu) >> 1];
}

void sort_entries(estimation::DataSet& data) {
  stable_sort_by_magnitude(data.times, data.counts, data.exact_times);
}

}  // namespace velmora
