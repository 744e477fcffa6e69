#include "analysis/run.h"

#include <unistd.h>

namespace velmora {

Run::Run(int screen_fd, BoxCharset box) : console_(screen_fd, box) {}

void Run::attach_input(int fd, std::string name) {
  input_fd_ = fd;
  input_name_ = std::move(name);
  input_ = std::make_unique<format::FreeReader>(fd, interruption::pending);
}

const format::Records& Run::format_records(const format::Layout& layout,
                                           std::span<const format::Value> values) {
  records_.clear();
  format::write(layout, values, records_);
  return records_;
}

void Run::report_block(const format::Layout& layout, std::span<const format::Value> values) {
  interruption::check();
  format::write(layout, values, report_.lines(&screen_copy_));
}

void Run::report_only(const format::Layout& layout, std::span<const format::Value> values) {
  interruption::check();
  format::write(layout, values, report_.lines());
}

void Run::screen_block(const format::Layout& layout, std::span<const format::Value> values) {
  interruption::check();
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

void Run::data_set_done() {
  report_.mark();
  plot_.mark();
  table_.mark();
}

void Run::abandon() {
  console_.end_for_error_report();
  report_.abandon();
  plot_.abandon();
  table_.abandon();
  close_input();
}

void Run::roll_back() {
  console_.end_for_error_report();
  report_.roll_back();
  plot_.roll_back();
  table_.roll_back();
  close_input();
}

void Run::close_input() {
  input_.reset();
  if (input_fd_ >= 0) {
    ::close(input_fd_);
    input_fd_ = -1;
  }
}

}  // namespace velmora
