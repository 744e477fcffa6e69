// velmora: Weibull analysis of life data, interactive console program.
#include <clocale>

#include "analysis/console.h"
#include "analysis/driver.h"

int main(int argc, char** argv) {
  // The title box is drawn in the character set of the terminal's locale.
  std::setlocale(LC_CTYPE, "");
  velmora::Io io;
  io.box = velmora::box_charset_from_locale();
  return velmora::run(argc, argv, io);
}
