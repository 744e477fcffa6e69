#include "analysis/input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <string>

#include "analysis/errors.h"

namespace velmora {

namespace {

using estimation::kCapacity;

namespace layouts {
// Separator before every data set: output stops at the A1 field, so one empty line.
const format::Layout& separator() {
  static const format::Layout l = format::Layout::parse("1X, A1, /, /");
  return l;
}
// Title block: two empty lines, the title after 10 blanks, one empty line.
const format::Layout& title() {
  static const format::Layout l = format::Layout::parse("/, /, 10X, 80A1, /");
  return l;
}
// Entry values and occurrence counts: five to a line after 10 blanks.
const format::Layout& listing() {
  static const format::Layout l = format::Layout::parse("10X, 5G13.6");
  return l;
}
const format::Layout& occurrences_heading() {
  static const format::Layout l = format::Layout::parse(R"(10X, "--OCCURRENCES--")");
  return l;
}
}  // namespace layouts

// Negation that cannot overflow: the most negative integer becomes the most
// positive one.
std::int32_t negated(std::int32_t v) {
  return v == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -v;
}

// Turns a read that stopped early inside a data set into the fatal error.
[[noreturn]] void fail_inside_data_set(const Run& run, const format::ReadStop& stop, const char* what) {
  std::string where = "line " + std::to_string(stop.line);
  if (stop.column > 0) where += ", column " + std::to_string(stop.column);
  switch (stop.status) {
    case format::ReadStatus::unreadable_value:
      throw FatalError(ErrorNumber::bad_value, Statement::read, run.input_name(),
                       where + ": \"" + stop.token + "\" is not a number, reading " + what);
    case format::ReadStatus::read_error:
      throw FatalError(ErrorNumber::read_failed, Statement::read, run.input_name(),
                       where + ": " + std::strerror(stop.error_number) + ", reading " + what);
    default:
      // The reader stands past the last line: name the last line that exists.
      throw FatalError(ErrorNumber::end_of_file, Statement::read, run.input_name(),
                       "the file ends after line " + std::to_string(stop.column > 1 ? stop.line : stop.line - 1) +
                           ", inside the data set, reading " + what);
  }
}

void check(const Run& run, const format::ReadStop& stop, const char* what) {
  if (!stop.ok()) fail_inside_data_set(run, stop, what);
}

// Reads `count` reals; a read of no values still takes one line, as every
// read starts on a new line.
void read_reals(Run& run, float* first, std::int32_t count, const char* what) {
  if (count == 0) {
    check(run, run.input().read_line(std::span<char>()), what);
    return;
  }
  check(run, run.input().read_reals(std::span<float>(first, static_cast<std::size_t>(count))), what);
}

}  // namespace

bool read_data_set(Run& run) {
  estimation::DataSetHeader& h = run.header;
  format::FreeReader& in = run.input();
  h.initial_offset = 0.0f;

  const format::Target three[] = {&h.nl, &h.n, &h.model};
  format::ReadStop stop = in.read(three);
  if (stop.status == format::ReadStatus::read_error) fail_inside_data_set(run, stop, "the data-set header");
  if (stop.status == format::ReadStatus::unreadable_value) {
    // Second form: three integers and three reals, starting after the value
    // that failed. Anything short of six good values ends the input.
    const format::Target six[] = {&h.nl, &h.n, &h.model, &h.initial_offset, &h.extra1, &h.extra2};
    stop = in.read(six);
    if (stop.status == format::ReadStatus::read_error) fail_inside_data_set(run, stop, "the data-set header");
    if (!stop.ok()) return false;
  } else if (!stop.ok()) {
    return false;  // end of file where a header should be
  } else {
    h.extra1 = 0.0f;
    h.extra2 = 0.0f;
  }

  const int header_line = in.line() - 1;  // the header's read skipped the rest of its last line
  check(run, in.read_line(h.title), "the title line");

  h.midpoint = 0;
  if (h.model < 0) {
    h.model = negated(h.model);
    h.midpoint = 1;
  }
  h.fit_model = h.model;

  run.fit.allow_negative_offset = false;
  if (h.nl < 0) {
    run.fit.allow_negative_offset = true;
    h.nl = negated(h.nl);
  }
  if (h.nl > kCapacity) {
    throw FatalError(ErrorNumber::too_many_entries, Statement::read, run.input_name(),
                     "line " + std::to_string(header_line) + ": a data set of " + std::to_string(h.nl) +
                         " entries; at most " + std::to_string(kCapacity) + " can be analysed");
  }

  read_reals(run, run.fit.time.data(), h.nl, "the entry values");
  if (h.n == 0 || h.n == h.nl) {
    h.n = h.nl;
    for (int i = 1; i <= h.nl; ++i) run.est.count[i] = 1.0f;
    h.unit_counts = 1;
  } else {
    read_reals(run, run.est.count.data(), h.nl, "the occurrence counts");
    h.unit_counts = 0;
  }
  return true;
}

void stable_sort_by_magnitude(std::span<SortEntry> entries, std::span<SortEntry> scratch) {
  const std::size_t n = entries.size();
  SortEntry* from = entries.data();
  SortEntry* to = scratch.data();
  // Runs of kRun entries by insertion (stable: an entry moves left only past
  // strictly larger magnitudes), then bottom-up merges of the runs.
  constexpr std::size_t kRun = 8;
  for (std::size_t lo = 0; lo < n; lo += kRun) {
    const std::size_t hi = lo + kRun < n ? lo + kRun : n;
    for (std::size_t i = lo + 1; i < hi; ++i) {
      const SortEntry e = from[i];
      const float key = std::fabs(e.value);
      std::size_t j = i;
      for (; j > lo && key < std::fabs(from[j - 1].value); --j) from[j] = from[j - 1];
      from[j] = e;
    }
  }
  for (std::size_t width = kRun; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = lo + width < n ? lo + width : n;
      const std::size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      std::size_t i = lo, j = mid, k = lo;
      // Take from the right run only when strictly smaller: equal magnitudes keep file order.
      while (i < mid && j < hi) {
        const bool right = std::fabs(from[j].value) < std::fabs(from[i].value);
        to[k++] = right ? from[j] : from[i];
        j += right ? 1 : 0;
        i += right ? 0 : 1;
      }
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    std::swap(from, to);
  }
  if (from != entries.data()) std::copy(from, from + n, entries.data());
}

void sort_entries(Run& run) {
  const int nl = run.header.nl;
  for (int i = 1; i <= nl; ++i) run.sort_entries[static_cast<std::size_t>(i - 1)] = {run.fit.time[i], run.est.count[i]};
  const auto count = static_cast<std::size_t>(nl);
  stable_sort_by_magnitude(std::span(run.sort_entries).first(count), std::span(run.sort_scratch).first(count));
  for (int i = 1; i <= nl; ++i) {
    run.fit.time[i] = run.sort_entries[static_cast<std::size_t>(i - 1)].value;
    run.est.count[i] = run.sort_entries[static_cast<std::size_t>(i - 1)].count;
  }
}

void echo_data_set(Run& run) {
  const estimation::DataSetHeader& h = run.header;
  const std::string_view title(h.title.data(), h.title.size());

  run.report_only(layouts::separator(), {});

  std::vector<format::Value>& chars = run.values();
  for (char c : title) chars.emplace_back(c);
  run.report_only(layouts::title(), chars);

  static const std::string block_values_heading = format::free_text_line("          --BLOCK VALUES--");
  if (h.unit_counts == 0) run.report_line(block_values_heading);

  std::vector<format::Value>& times = run.values();
  for (int i = 1; i <= h.nl; ++i) times.emplace_back(run.fit.time[i]);
  run.report_only(layouts::listing(), times);

  run.console().show_title(title);

  if (h.unit_counts == 0) {
    run.report_only(layouts::occurrences_heading(), {});
    std::vector<format::Value>& counts = run.values();
    for (int i = 1; i <= h.nl; ++i) counts.emplace_back(run.est.count[i]);
    run.report_only(layouts::listing(), counts);
  }
}

}  // namespace velmora
