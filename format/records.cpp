// The record buffer: Records keeping the records in one string, and the
// writer's window growing it.
#include "format/records.h"

namespace format {

void Records::clear() {
  ends_.clear();
  // The string keeps its length, so everything it has grown to becomes room again without
  // allocating.
  set_room(text_.data(), text_.data() + text_.size());
}

void Records::make_room(std::size_t n) {
  // Taken as an offset before resize(), which may move the storage and leave next_ dangling.
  const auto used = static_cast<std::size_t>(next_ == nullptr ? 0 : next_ - text_.data());
  std::size_t size = text_.size() * 2;
  if (size < used + n) size = used + n;
  if (size < 256) size = 256;
  text_.resize(size);
  set_room(text_.data() + used, text_.data() + text_.size());
}

void Records::end_record() {
  ends_.push_back(static_cast<std::size_t>(next_ == nullptr ? 0 : next_ - text_.data()));
}

std::vector<std::string> Records::lines() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
  return out;
}

void RecordWriter::grow(std::size_t n) {
  // Committing first tells the destination where the open record ends; make_room() keeps only what
  // lies before that point.
  out_.commit(next_);
  take_room(out_.reserve(n));
}

void RecordWriter::end_record() {
  out_.commit(next_);
  out_.end_record();
  // Closing a record may change the destination's room, so the cursor is fetched again.
  take_room(out_.room());
}

}  // namespace format
