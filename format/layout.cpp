#include "format/layout.h"

#include <stdexcept>

namespace format {

Layout Layout::parse(std::string_view source) {
  Layout layout;
  layout.source_ = std::string(source);
  return layout;
}

std::vector<std::string> Records::lines() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
  return out;
}

void write(const Layout&, std::span<const Value>, Records&) {}

std::vector<std::string> write_lines(const Layout& layout, std::initializer_list<Value> values) {
  Records records;
  write(layout, std::span<const Value>(values.begin(), values.size()), records);
  return records.lines();
}

std::string free_text_line(std::string_view text) {
  std::string line = " ";
  line += text;
  return line;
}

}  // namespace format
