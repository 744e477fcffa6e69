// A destination of formatted writes that gives the writer exactly the room
// it asks for and no more: each make_room(n) moves the open record into a
// new allocation with n characters of room after it, followed by guard
// bytes. A store past the room the writer reserved (and relied on) lands in
// the guard, which is checked at every make_room() and by overran().
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/layout.h"

namespace format_test {

class ExactRoom final : public format::Records {
 public:
  std::vector<std::string> records;

  // True when a store went past the room given (now or at an earlier
  // make_room()).
  bool overran() {
    check_guard();
    return overran_;
  }

 private:
  static constexpr std::size_t kGuard = 64;
  static constexpr unsigned char kGuardByte = 0xA5;

  void make_room(std::size_t n) override {
    check_guard();
    const auto open = static_cast<std::size_t>(written_end() - open_start_);
    auto buffer = std::make_unique<char[]>(open + n + kGuard);
    if (open != 0) std::memcpy(buffer.get(), open_start_, open);
    guard_ = buffer.get() + open + n;
    std::memset(guard_, kGuardByte, kGuard);
    open_start_ = buffer.get();
    buffer_ = std::move(buffer);
    set_room(open_start_ + open, guard_);
  }

  void end_record() override {
    if (open_start_ == nullptr) {  // no room asked for yet: an empty record
      records.emplace_back();
      return;
    }
    records.emplace_back(open_start_, static_cast<std::size_t>(written_end() - open_start_));
    open_start_ = written_end();
  }

  void check_guard() {
    if (guard_ == nullptr) return;
    for (std::size_t i = 0; i < kGuard; ++i)
      if (static_cast<unsigned char>(guard_[i]) != kGuardByte) overran_ = true;
  }

  std::unique_ptr<char[]> buffer_;
  char* open_start_ = nullptr;  // where the open record begins
  char* guard_ = nullptr;       // the end of the room, where the guard bytes begin
  bool overran_ = false;
};

}  // namespace format_test
