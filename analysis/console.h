// The console screen: screen records with their carriage-control column and
// the pending line break, the title screen, the reply field of the
// existing-file dialogue and the coloured title of the input echo. Output
// goes to one descriptor (standard output) through a buffer that is flushed
// before every keyboard read, before every line on the error stream and at
// the end of the run. Screen writes have no error handling: a screen that
// goes away does not stop the analysis.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// The character set of the box around the title: UTF-8 for a terminal whose
// locale speaks it, else the one-byte box characters of code page 437.
enum class BoxCharset : unsigned char { utf8, cp437 };

// The box charset of the current LC_CTYPE locale (call setlocale first).
BoxCharset box_charset_from_locale();

// Where the screen's line stands between two records: the advance that a
// record's carriage control writes depends on it.
struct ScreenLine {
  bool open = false;           // a record was written and its line break is pending
  bool no_line_break = false;  // the last record asked for no line break before the next read
  bool break_written = false;  // the pending line break went out early, before an error line
  bool operator==(const ScreenLine&) const = default;
};

// The screen bytes of one record (see Console::record) written when the
// line stands at `line`, appended to `out`; `line` becomes the state after
// it. Console::record writes exactly these bytes, so a data set's screen can
// be laid out ahead of its turn and still match.
void render_record(ScreenLine& line, std::string_view record, bool keep_line, std::string& out);
// The same for a data set's coloured title (Console::show_title).
void render_title(ScreenLine& line, std::string_view title80, std::string& out);

class Console {
 public:
  // A console on no descriptor (fd < 0) shows nothing (--quiet).
  Console(int fd, BoxCharset box);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Writes one screen record. Its first character selects the advance
  // ("0" empty line, "1" new page, "+" overprint, anything else new line
  // when a line is open) and is not shown. `keep_line` marks a record
  // that leaves the cursor after it with no line break to come.
  void record(std::string_view record, bool keep_line = false);

  // Writes a line break when a line is open; the state stays "open", so the
  // next record starts with one more line break.
  void end_pending_line();

  // Raw bytes with no carriage control (the file-name prompt).
  void raw(std::string_view bytes);

  // A stop message on its own line: the pending line break, the text, and a
  // line break after it; no line is open afterwards.
  void stop_line(std::string_view text);

  // Before a line on the error stream, which shares the terminal: writes the
  // pending line break now (the next record then does not write it again,
  // so the screen bytes stay the same) and flushes.
  void end_line_for_error_stream();

  // Before the report of a fatal error or an interruption: flushes, then
  // returns to normal text (an interruption may come in the middle of a
  // coloured title or the reverse-video reply field) on a line of its own.
  void end_for_error_report();

  // Around the keyboard read of the existing-file dialogue: before it, a line
  // break if a line is open that still wants one; after it (the typed Enter
  // ended the line) no line is open.
  void begin_keyboard_read();
  void end_keyboard_read();

  void show_title_screen();
  // "Old File Exists. ..." with the two-column reverse-video reply field.
  void show_existing_file_prompt();
  // Switch back to normal text after the dialogue reply.
  void reset_attributes();
  // The 80-character title of a data set in yellow on black; its first
  // character is the carriage control; control characters show as '?'.
  void show_title(std::string_view title80);

  // Bytes laid out by render_record and render_title from the state
  // `from`, which leave the screen at `to`. Writes nothing and returns false
  // when the screen's line is not at `from`.
  bool rendered(std::string_view bytes, const ScreenLine& from, const ScreenLine& to);

  void flush();

  bool line_open() const { return line_.open; }
  bool shown() const { return fd_ >= 0; }

 private:
  void put(std::string_view bytes);
  // After bytes were appended to the buffer directly: writes it out once it
  // is full.
  void put_done();
  // Flushes first unless n more bytes fit in the buffer.
  void room_for(std::size_t n);
  // Writes the buffer out; a signal of the run's interruption breaks off.
  void write_buffer();
  // Writes the buffer as far as it goes without waiting, then drops it.
  void write_quietly();

  int fd_;
  BoxCharset box_;
  ScreenLine line_;
  std::string buffer_;          // screen bytes not yet written
};

}  // namespace velmora
