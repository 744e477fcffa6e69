// The record buffer of a formatted write: Records, where the records go, and
// RecordWriter, the writer's window on it while one write runs. The writer
// asks for room with reserve() and hands back what it wrote with commit(),
// both private to the two classes; a derived destination gives room only
// through make_room() and set_room().
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace format {

// Where a formatted write puts its records (lines, without line ends). This
// class keeps them in one buffer: a Records object that is reused allocates
// nothing once it has grown to the size of its largest write.
//
// A derived destination (a file, say) keeps the characters in a buffer of
// its own and takes each record as it is closed: it hands the writer its
// room with set_room() and overrides make_room() and end_record().
class Records {
 public:
  Records() = default;
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;
  virtual ~Records() = default;

  void clear();
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  std::vector<std::string> lines() const;  // copies, for tests

 protected:
  // The end of the characters written so far: the open record ends here.
  char* written_end() const { return next_; }
  // The writer's next characters go at `next`, none at or past `limit`.
  void set_room(char* next, char* limit) {
    next_ = next;
    limit_ = limit;
  }
  // Leaves room for at least n characters after the open record (with
  // set_room()); the open record's characters stay in front of written_end(),
  // though they may move.
  virtual void make_room(std::size_t n);
  // Closes the record that ends at written_end().
  virtual void end_record();

 private:
  friend class RecordWriter;

  // The writer's side. reserve(n) returns the room after the open record,
  // at least n characters; commit(end) takes the characters in front of
  // `end` (inside that room) into the open record.
  std::span<char> reserve(std::size_t n) {
    if (next_ == nullptr || static_cast<std::size_t>(limit_ - next_) < n) make_room(n);
    return {next_, limit_};
  }
  void commit(char* end) { next_ = end; }
  // The room as it is (empty before the first reserve()).
  std::span<char> room() const { return {next_, limit_}; }

  char* next_ = nullptr;   // where the next character goes
  char* limit_ = nullptr;  // end of the room
  std::string text_;       // the records one after another; only its first ends_.back() characters are records
  std::vector<std::size_t> ends_;
};

// The writer's window on a Records destination during one write. The
// cursor (where the next character goes) and the end of the room are kept in
// this object, which lives on the writer's stack, rather than read from the
// destination after every store: a store of a character may alias anything,
// so the compiler would reload them each time. They go back with commit() at
// the end of each record and of the write.
//
// reserve(n) returns the cursor with room for n characters after it; the
// caller stores there and moves the cursor past what belongs to the record
// with advance(). Stores past that but inside the n reserved characters are
// allowed: they lie outside the record, and what follows overwrites them.
// The fixed-size pieces below rely on that.
class RecordWriter {
 public:
  // Fields and fills up to this width are written with stores of exactly
  // this many characters, whose size the compiler knows: cheaper than a
  // store of a variable size.
  static constexpr std::size_t kPiece = 32;
  // The same for texts whose storage may be read this far (a layout's
  // literals, see put_padded()).
  static constexpr std::size_t kLiteralPiece = 64;

  explicit RecordWriter(Records& out) : out_(out) { take_room(out_.room()); }
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;
  ~RecordWriter() { out_.commit(next_); }

  char* reserve(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - next_) < n) grow(n);
    return next_;
  }
  void advance(char* end) { next_ = end; }

  void put(const char* p, std::size_t n) {
    if (n == 0) return;  // (an empty text may have no storage, nor the room yet)
    std::memcpy(reserve(n), p, n);
    next_ += n;
  }
  void put(std::string_view s) { put(s.data(), s.size()); }
  void fill(char c, std::size_t n) {
    if (n <= kPiece) {
      char* p = reserve(kPiece);
      std::memset(p, c, kPiece);
      next_ = p + n;
      return;
    }
    std::memset(reserve(n), c, n);
    next_ += n;
  }
  // A text of which kLiteralPiece characters from its start may be read
  // (the storage of a layout's literals is padded so): up to that length it
  // goes as one piece of that size.
  void put_padded(std::string_view s) {
    if (s.size() <= kLiteralPiece) {
      char* p = reserve(kLiteralPiece);
      std::memcpy(p, s.data(), kLiteralPiece);
      next_ = p + s.size();
      return;
    }
    put(s);
  }
  // A field of w blanks, the cursor moved past it; returns its start. The
  // caller writes the field's text into it, ending at the start plus w.
  // A field up to kPiece wide has kPiece characters of room from its start.
  char* blank_field(std::size_t w) {
    char* p;
    if (w <= kPiece) {
      p = reserve(kPiece);
      std::memset(p, ' ', kPiece);
    } else {
      p = reserve(w);
      std::memset(p, ' ', w);
    }
    next_ = p + w;
    return p;
  }
  // Closes the record that ends at the cursor.
  void end_record();

 private:
  void grow(std::size_t n);
  void take_room(std::span<char> room) {
    next_ = room.data();
    limit_ = room.data() + room.size();
  }

  Records& out_;
  char* next_ = nullptr;   // where the next character goes
  char* limit_ = nullptr;  // end of the room
};

}  // namespace format
