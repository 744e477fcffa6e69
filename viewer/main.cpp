/*
 * Turns the command line into options, answers help, version or faults, else runs the viewer.
 */
#include <cstdlib>

#include "options.h"
#include "zolva.h"

int main(int argc, char* argv[]) {
  const zolva::Options options = zolva::parse_options(argc, argv, std::getenv("ZOLVA_EXPORT"));
  const int status = zolva::act_on_options(options);
  if (status >= 0) return status;
  return zolva::Viewer(options).run();
}
