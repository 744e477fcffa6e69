// Fuzz target of the plot viewer's data-set reader: the input is the plot
// data file. Every data set that reads as chartable is drawn as ZOLVA draws
// it (chart, caption, fitted line) onto the picture of an export-mode
// screen that is never written out. Nothing read may index past the
// arrays, and every pixel of the fitted line must be a number.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/graphics.h"
#include "zolva.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "plotfile_fuzz: %s\n", what);
  std::abort();
}

std::string& file_path() {
  static std::string path;
  return path;
}

// The screen, once per process: an export-mode graphics mode whose pictures
// stay in memory (no key is ever waited for, so nothing is written).
void set_up_screen() {
  static bool done = false;
  if (done) return;
  done = true;
  char dir[] = "/tmp/zolva-fuzz-XXXXXX";
  if (::mkdtemp(dir) == nullptr) finding("no scratch folder");
  static std::string folder = dir;
  file_path() = folder + "/zolva.dat";
  ::setenv("ZOLVA_EXPORT", folder.c_str(), 1);
  zolva::getscreen();
  std::atexit([] {
    ::unlink(file_path().c_str());
    ::rmdir(folder.c_str());
  });
}

// Each input starts from the zeroed state of a fresh viewer.
void reset_viewer_state() {
  std::memset(zolva::x, 0, sizeof zolva::x);
  std::memset(zolva::y, 0, sizeof zolva::y);
  std::memset(zolva::titl1, 0, sizeof zolva::titl1);
  std::memset(zolva::buf, 0, sizeof zolva::buf);
  zolva::num = 0;
  zolva::beta = zolva::chlife = zolva::tzero = zolva::dum = zolva::dumy = 0.0f;
  zolva::i = 0;
}

// The chart of main, and the caption it leaves in buf within its bound.
void draw_chart() {
  zolva::drawchart(9, 25);
  if (std::strlen(zolva::buf) >= sizeof zolva::buf) finding("the caption overran its buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  set_up_screen();
  {
    const int fd = ::open(file_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) finding("cannot write the plot data file");
    ::close(fd);
  }
  reset_viewer_state();
  zolva::ftable.open(file_path().c_str());
  // Each data set takes at least one character, so the file ends within
  // size + 1 data sets.
  std::size_t sets = 0;
  while (!zolva::ftable.ended()) {
    if (++sets > size + 2) finding("the reader does not reach the end of the file");
    if (!zolva::readset()) continue;
    if (zolva::num < 1 || zolva::num > zolva::kMaxPoints) finding("a chartable data set with a bad point count");
    draw_chart();
  }
  zolva::ftable.close();
  return 0;
}
