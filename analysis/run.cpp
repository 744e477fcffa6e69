/*
 * Lays out records for the report, the plot data file and the screen, and keeps the run's files in
 * step at data set boundaries. The writers check for an interruption before they produce anything.
 * data_set_done marks a boundary in each open file, and roll_back later cuts the files to the last
 * boundary that the regular ones share. attach_input must come before input(), which dereferences
 * the pointer set there.
 */
#include "analysis/run.h"

#include <algorithm>
#include <initializer_list>
#include <unistd.h>

namespace velmora {

Run::Run(int screen_fd, BoxCharset box) : console_(screen_fd, box), screen_(screen_fd >= 0) {}

void Run::attach_input(int fd, std::string name) {
  input_fd_ = fd;
  input_name_ = std::move(name);
  // Passes the member, because name has already been moved from.
  input_ = std::make_unique<InputSource>(fd, input_name_, interruption::pending);
}

// The result refers to the shared records_ buffer, so the next call overwrites it.
const format::Records& Run::format_records(const format::Layout& layout,
                                           std::span<const format::Value> values) {
  records_.clear();
  format::write(layout, values, records_);
  return records_;
}

void Run::report_block(const format::Layout& layout, std::span<const format::Value> values) {
  interruption::check();
  format::write(layout, values, report_.lines(screen_ ? &screen_copy_ : nullptr));
}

void Run::report_only(const format::Layout& layout, std::span<const format::Value> values) {
  interruption::check();
  format::write(layout, values, report_.lines());
}

void Run::screen_block(const format::Layout& layout, std::span<const format::Value> values) {
  interruption::check();
  if (!screen_) return;
  const format::Records& records = format_records(layout, values);
  for (std::size_t i = 0; i < records.size(); ++i) console_.record(records[i]);
}

void Run::plot_block(const format::Layout& layout, std::span<const format::Value> values) {
  interruption::check();
  format::write(layout, values, plot_.lines());
}

void Run::report_reals(const format::Layout& layout, std::span<const float> values) {
  interruption::check();
  format::write_reals(layout, values, report_.lines());
}

void Run::plot_reals(const format::Layout& layout, std::span<const float> values) {
  interruption::check();
  format::write_reals(layout, values, plot_.lines());
}

namespace {

// The smallest number of data sets whole in a regular file among `files`
// (`marked` when none is regular).
std::size_t sets_in_every_file(std::initializer_list<OutFile*> files, std::size_t marked) {
  // Starting from `marked`, closed and non-regular files never lower the count: with 5 marked, 4
  // on disk for the report and 3 for the plot, k is 3.
  std::size_t k = marked;
  for (const OutFile* f : files)
    if (f->is_open() && f->regular()) k = std::min(k, f->sets_on_disk());
  return k;
}

}  // namespace

void Run::data_set_done() {
  ++data_sets_;
  for (OutFile* f : {&report_, &plot_, &table_, &bands_})
    if (f->is_open()) f->mark();
  // Counted after the marks, so the set just completed can be included.
  const std::size_t k = sets_in_every_file({&report_, &plot_, &table_, &bands_}, data_sets_);
  for (OutFile* f : {&report_, &plot_, &table_, &bands_}) f->forget_through(k);
}

void Run::roll_back() {
  console_.end_for_error_report();
  // Finishing comes before the count, so that k is taken from the files' final state.
  for (OutFile* f : {&report_, &plot_, &table_, &bands_}) f->finish_quietly();
  const std::size_t k = sets_in_every_file({&report_, &plot_, &table_, &bands_}, data_sets_);
  for (OutFile* f : {&report_, &plot_, &table_, &bands_}) f->cut_back(k);
  close_input();
}

void Run::close_input() {
  // The source was built on this descriptor, so it goes before the close; the -1 makes a repeated
  // call harmless.
  input_.reset();
  if (input_fd_ >= 0) {
    ::close(input_fd_);
    input_fd_ = -1;
  }
}

}  // namespace velmora
