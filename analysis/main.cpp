// velmora: Weibull analysis of life data, interactive console program.
#include <clocale>
#include <csignal>

#include "analysis/console.h"
#include "analysis/driver.h"

int main(int argc, char** argv) {
  // The title box is drawn in the character set of the terminal's locale.
  std::setlocale(LC_CTYPE, "");
  velmora::Io io;
  io.box = velmora::box_charset_from_locale();
  const velmora::Exit end = velmora::run(argc, argv, io);
  if (end.signal != 0) {
    // Interrupted: end by the same signal, so that the shell sees it.
    std::signal(end.signal, SIG_DFL);
    std::raise(end.signal);
  }
  return end.status;
}
