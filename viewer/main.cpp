#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "options.h"
#include "zolva.h"

int main(int argc, char* argv[]) {
  const zolva::Options options = zolva::parse_options(argc, argv, std::getenv("ZOLVA_EXPORT"));
  const int status = zolva::act_on_options(options);
  if (status >= 0) return status;
  // Each file's own fault is named where it is met; what is left to get
  // here (memory, say) ends the run with one message, never an abort.
  try {
    return zolva::Viewer(options).run();
  } catch (const std::bad_alloc&) {
    std::fputs("ZOLVA: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ZOLVA: %s\n", e.what());
  }
  return zolva::kStatusFailed;
}
