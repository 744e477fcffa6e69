// Usage errors of both programs' command lines, worded as GNU tools word
// them: getopt_long's own messages, our own checks in the same form, and
// the pointer to --help:
//
//   velmora: unrecognized option '--x'
//   velmora: option '--csv' requires an argument
//   Try 'velmora --help' for more information.
#pragma once

#include <getopt.h>

#include <string>
#include <string_view>

namespace cli {

// What getopt_long just reported by returning '?' or ':' (with opterr 0
// it prints nothing itself), in glibc's words: "unrecognized option '--x'",
// "option '--c' is ambiguous; possibilities: '--csv' '--compare'",
// "option '--help' doesn't allow an argument", "option '--csv' requires an
// argument", "invalid option -- 'x'", "option requires an argument -- 'x'".
// `argv` and `long_options` are those getopt_long was given; optind and
// optopt are read as it left them.
std::string getopt_fault(int c, char* const* argv, const option* long_options);

// One of our own checks in the same form: "option '--csv' " + what.
std::string option_fault(std::string_view option_name, std::string_view what);

// "Try 'PROGRAM --help' for more information.", with its line end.
std::string help_pointer(std::string_view program);

// The whole text on standard error: "PROGRAM: MESSAGE", then the pointer to
// --help; no usage text.
std::string usage_error_text(std::string_view program, std::string_view message);

}  // namespace cli
