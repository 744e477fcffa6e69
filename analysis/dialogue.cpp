/*
 * Supplies the run's file names and its answer about an existing file, from the command line or
 * the keyboard. Names given on the command line are handed out first, one per call, and the prompt
 * comes only once they are used up. Both questions share one keyboard reader, and both turn a
 * failed or ended read into a FatalError. With asks_ false, a question throws before anything is
 * shown or read.
 */
#include "analysis/dialogue.h"

#include <array>
#include <cstring>

#include "analysis/errors.h"

namespace velmora {

namespace {

constexpr const char* kKeyboardName = "standard input";
constexpr std::size_t kNameLength = 80;   // a command-line name is cut to this
constexpr std::size_t kReplyLength = 79;  // longest file name typed at the prompt

// The result is a view into `s`, so a caller copies it before that text goes away; text of blanks
// alone gives an empty view.
std::string_view trim_blanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

}  // namespace

std::string command_line_name(std::string_view arg) {
  // The cut comes before the trim, so leading blanks count towards the 80: three blanks and an
  // 80-character name leave its first 77 characters.
  if (arg.size() > kNameLength) arg = arg.substr(0, kNameLength);
  return std::string(trim_blanks(arg));
}

Dialogue::Dialogue(Console& console, std::vector<std::string> names, int keyboard_fd, bool asks)
    : console_(console), names_(std::move(names)), keyboard_(keyboard_fd, interruption::pending), asks_(asks) {}

std::string Dialogue::file_name(std::int32_t unit) {
  if (cursor_ < names_.size()) return command_line_name(names_[cursor_++]);
  if (!asks_) throw RunUsageError("option '--quiet' asks no question: the file name for unit " + std::to_string(unit) +
                                  " must be on the command line");
  console_.end_pending_line();
  const std::string prompt =
      "File name missing or blank - please enter file name\r\nUNIT " + std::to_string(unit) + "? ";
  // A blank reply asks again; a name, an interruption or a failed read ends the loop.
  for (;;) {
    console_.raw(prompt);
    console_.flush();
    interruption::check();
    std::array<char, kReplyLength> reply{};
    const format::ReadStop stop = keyboard_.read_line(reply);
    // Checked before the status, so that a signal that broke off the read ends the run as an
    // interruption and not as a read error.
    interruption::check();
    if (stop.status == format::ReadStatus::read_error) {
      throw FatalError(ErrorNumber::read_failed, Statement::read, kKeyboardName, std::strerror(stop.error_number));
    }
    if (!stop.ok()) {
      throw FatalError(ErrorNumber::keyboard_ended, Statement::read, kKeyboardName,
                       "the input ended while the file name for unit " + std::to_string(unit) +
                           " was asked for");
    }
    const std::string_view name = trim_blanks(std::string_view(reply.data(), reply.size()));
    if (!name.empty()) return std::string(name);
  }
}

std::int32_t Dialogue::existing_file_choice() {
  if (!asks_) throw RunUsageError("option '--quiet' asks no question: the existing-file question needs the keyboard");
  console_.show_existing_file_prompt();
  console_.begin_keyboard_read();
  interruption::check();
  // The read stores into the member, which holds the previous reply, 0 at first, until a new value
  // replaces it.
  std::int32_t& choice = existing_file_choice_;
  const format::Target target[] = {&choice};
  const format::ReadStop stop = keyboard_.read(target);
  interruption::check();
  console_.end_keyboard_read();
  switch (stop.status) {
    case format::ReadStatus::ok: break;
    case format::ReadStatus::unreadable_value:
      throw FatalError(ErrorNumber::bad_value, Statement::read, kKeyboardName,
                       "the reply \"" + stop.token + "\" to the existing-file question is not a whole number");
    case format::ReadStatus::read_error:
      throw FatalError(ErrorNumber::read_failed, Statement::read, kKeyboardName, std::strerror(stop.error_number));
    // Every status not named above counts as ended input.
    default:
      throw FatalError(ErrorNumber::keyboard_ended, Statement::read, kKeyboardName,
                       "the input ended before the reply to the existing-file question");
  }
  console_.reset_attributes();
  return choice;
}

}  // namespace velmora
