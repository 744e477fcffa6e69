// The viewer's messages on standard error, one line each.
#pragma once

#include <string>

namespace zolva {

// A one-line message as standard error shows it: "ZOLVA: ", the text, a
// line end.
[[gnu::format(printf, 1, 2)]] std::string message(const char* format, ...);

void complain(const std::string& line);

}  // namespace zolva
