#include "analysis/console.h"

#include <cerrno>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

#include "analysis/errors.h"
#include "analysis/files.h"

namespace velmora {

namespace {

constexpr std::size_t kScreenBuffer = 16 * 1024;
constexpr const char* kScreenName = "standard output";

constexpr std::string_view kYellowOnBlack = "\x1b[33;40m";
constexpr std::string_view kBlueOnYellow = "\x1b[0;34;43m";
constexpr std::string_view kNormal = "\x1b[0m";
constexpr std::string_view kReverse = "\x1b[7m";

// The records around a data set's title: yellow on black, then normal text.
constexpr std::string_view kTitleColours = " \x1b[33;40m";
constexpr std::string_view kNormalColours = " \x1b[0m";

// The most bytes a record's carriage control writes in front of its text.
constexpr std::size_t kLongestAdvance = 6;

// The six box characters: top left, horizontal, top right, vertical,
// bottom left, bottom right.
struct BoxChars {
  std::string_view top_left, horizontal, top_right, vertical, bottom_left, bottom_right;
};
constexpr BoxChars kUtf8Box{"\u2554", "\u2550", "\u2557", "\u2551", "\u255a", "\u255d"};
constexpr BoxChars kCp437Box{"\xc9", "\xcd", "\xbb", "\xba", "\xc8", "\xbc"};

constexpr int kBoxInside = 34;  // columns between the two vertical bars

// The three lines inside the box, 34 characters each.
constexpr std::string_view kTitleLines[3] = {
    "  WEIBULL DISTRIBUTION ANALYSIS   ",
    "         Version 4.0              ",
    "   Life data: times and failures  ",
};
static_assert(kTitleLines[0].size() == kBoxInside && kTitleLines[1].size() == kBoxInside &&
              kTitleLines[2].size() == kBoxInside);

}  // namespace

BoxCharset box_charset_from_locale() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr) return BoxCharset::cp437;
  return (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0) ? BoxCharset::utf8
                                                                                     : BoxCharset::cp437;
}

Console::Console(int fd, BoxCharset box) : fd_(fd), box_(box) { buffer_.reserve(kScreenBuffer); }

Console::~Console() { write_quietly(); }

void Console::put(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kScreenBuffer) flush();
  if (bytes.size() > kScreenBuffer) {
    buffer_.append(bytes);
    flush();
    return;
  }
  buffer_.append(bytes);
}

void Console::flush() {
  // Once the run is interrupted only the report of it writes the screen: a
  // screen that blocked must not block the run again before that.
  if (interruption::pending()) return;
  write_buffer();
}

void Console::write_buffer() {
  if (fd_ < 0) {
    buffer_.clear();
    return;
  }
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EPIPE) {
      buffer_.clear();
      interruption::raise_pipe();
    } else if (n == 0 || errno != EINTR) {
      const int error_number = n == 0 ? EIO : errno;
      buffer_.clear();
      throw FatalError(ErrorNumber::write_failed, Statement::write, kScreenName, std::strerror(error_number));
    }
    // A screen that is not read (a full pipe, a stopped terminal) blocks
    // the write until a signal comes: on the run's interruption the rest
    // waits for the report of it.
    if (done < buffer_.size() && interruption::pending()) {
      buffer_.erase(0, done);
      return;
    }
  }
  buffer_.clear();
}

void Console::write_quietly() {
  if (fd_ >= 0) write_when_ready(fd_, buffer_);
  buffer_.clear();
}

void render_record(ScreenLine& line, std::string_view record, bool keep_line, std::string& out) {
  if (line.no_line_break) {
    out.append(record);
  } else {
    // The advance without the line break that went out early, if one did.
    const std::string_view pending = line.break_written ? "" : "\r\n";
    const char c = record.empty() ? ' ' : record.front();
    switch (c) {
      case '0':
        if (line.open) out.append(pending);
        out.append("\r\n");
        break;
      case '1':
        out.append(pending);
        out.append("\f\b \r");
        break;
      case '+': out.append("\r"); break;
      default:
        if (line.open) out.append(pending);
        break;
    }
    if (!record.empty()) out.append(record.substr(1));
  }
  line.open = true;
  line.break_written = false;
  if (keep_line) line.no_line_break = true;
}

void render_title(ScreenLine& line, std::string_view title80, std::string& out) {
  render_record(line, kTitleColours, /*keep_line=*/false, out);
  render_record(line, title80, /*keep_line=*/false, out);
  // The screen shows no control character of a title: a title must not
  // move the cursor or change the terminal. The first character only
  // chooses the advance and is never shown; the rest ends `out` now.
  if (title80.size() > 1) {
    for (auto c = out.end() - static_cast<std::ptrdiff_t>(title80.size() - 1); c != out.end(); ++c) {
      const auto u = static_cast<unsigned char>(*c);
      if (u < 0x20 || u == 0x7f) *c = '?';
    }
  }
  render_record(line, kNormalColours, /*keep_line=*/false, out);
}

void Console::room_for(std::size_t n) {
  if (buffer_.size() + n > kScreenBuffer) flush();
}

void Console::put_done() {
  if (buffer_.size() > kScreenBuffer) flush();
}

void Console::record(std::string_view record, bool keep_line) {
  room_for(record.size() + kLongestAdvance);
  render_record(line_, record, keep_line, buffer_);
  put_done();
}

bool Console::rendered(std::string_view bytes, const ScreenLine& from, const ScreenLine& to) {
  if (line_ != from) return false;
  put(bytes);
  line_ = to;
  return true;
}

void Console::end_pending_line() {
  if (line_.open && !line_.break_written) put("\r\n");
  line_.break_written = false;
}

void Console::raw(std::string_view bytes) {
  put(bytes);
  line_.break_written = false;
}

void Console::stop_line(std::string_view text) {
  end_pending_line();
  put(text);
  put("\r\n");
  line_.open = false;
}

void Console::end_line_for_error_stream() {
  if (line_.open && !line_.no_line_break && !line_.break_written) {
    put("\r\n");
    line_.break_written = true;
  }
  flush();
}

void Console::end_for_error_report() {
  write_quietly();
  buffer_.append(kNormal);
  buffer_.append("\r\n");
  write_quietly();
  line_.open = false;
  line_.no_line_break = false;
  line_.break_written = false;
}

void Console::begin_keyboard_read() {
  if (line_.open && !line_.no_line_break && !line_.break_written) put("\r\n");
  line_.no_line_break = false;
  line_.break_written = false;
  flush();
}

void Console::end_keyboard_read() { line_.open = false; }

void Console::show_title_screen() {
  const BoxChars& b = box_ == BoxCharset::utf8 ? kUtf8Box : kCp437Box;
  std::string line;
  // Erase, then home the cursor: a VT100 erase leaves the cursor where it
  // was, and the box must start on row 2 whatever was on the screen before.
  record(" \x1b<\x1b[2J\x1b[H");
  // assign() rather than `line = " "`: g++ 12 at -O3 reports a false
  // -Wrestrict overlap for the assignment of a literal to a string.
  line.assign(1, ' ');
  line += kYellowOnBlack;
  line += b.top_left;
  for (int i = 0; i < kBoxInside; ++i) line += b.horizontal;
  line += b.top_right;
  record(line);
  for (int row = 0; row < 3; ++row) {
    line.assign(1, ' ');
    line += b.vertical;
    line.append(kBoxInside, ' ');
    line += b.vertical;
    record(line);
  }
  line.assign(1, ' ');
  line += b.bottom_left;
  for (int i = 0; i < kBoxInside; ++i) line += b.horizontal;
  line += b.bottom_right;
  record(line);
  line.assign(1, ' ');
  line += kBlueOnYellow;
  record(line);
  for (int row = 0; row < 3; ++row) {
    line.assign(" \x1b[", 3);
    line += static_cast<char>('3' + row);
    line += ";2H";
    line += kTitleLines[row];
    record(line);
  }
  line.assign(1, ' ');
  line += kNormal;
  record(line);
}

void Console::show_existing_file_prompt() {
  std::string line = " Old File Exists. TRY AGAIN (2), DELETE (1) or QUIT (0):";
  line += kReverse;
  line += "  \x1b[2D";
  record(line, /*keep_line=*/true);
}

void Console::reset_attributes() { record(kNormalColours); }

void Console::show_title(std::string_view title80) {
  room_for(title80.size() + kTitleColours.size() + kNormalColours.size() + 3 * kLongestAdvance);
  render_title(line_, title80, buffer_);
  put_done();
}

}  // namespace velmora
