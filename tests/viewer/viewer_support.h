// Helpers of the viewer tests: fixtures, running ZOLVA, reading PNGs. The
// temporary folders and the child processes are those of tests/support.
#pragma once

#include <cairo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace zolva_test {

namespace fs = std::filesystem;

inline fs::path fixture(const std::string& name) {
  const char* top = std::getenv("TEST_SOURCE_DIR");
  return fs::path(top != nullptr ? top : ".") / "tests/viewer/data" / name;
}

using testing_support::TempDir;

inline void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Environment for a ZOLVA run under LeakSanitizer: the caches of the
// graphics libraries are not our leaks.
inline std::string lsan_env() {
  return "LSAN_OPTIONS=suppressions=" + (fixture("..") / "lsan.supp").lexically_normal().string() +
         ":fast_unwind_on_malloc=0:print_suppressions=0";
}

// Exit status of a shell command, or -1 when it did not exit normally.
inline int run(const std::string& command) {
  const int st = std::system(command.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The standard output of a shell command.
inline std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
    ::pclose(p);
  }
  return out;
}

struct Outcome {
  int status;
  std::string out, err;
};

// Runs ZOLVA in `dir` with no display, at most 60 seconds. `env` holds
// settings NAME=value (a value may stand in single quotes) on top of the
// test environment, and "-u NAME" entries, which that clean environment
// needs no further; `args` are split at blanks, a word in single quotes
// losing its quotes ('' is an empty argument).
inline Outcome zolva(const fs::path& dir, const std::string& env, const std::string& args = "") {
  auto words = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
      if (w.size() >= 2 && w.front() == '\'' && w.back() == '\'') w = w.substr(1, w.size() - 2);
      out.push_back(w);
    }
    return out;
  };
  testing_support::Launch launch;
  launch.keyboard = "";
  launch.env.push_back(lsan_env());
  const std::vector<std::string> settings = words(env);
  for (std::size_t i = 0; i < settings.size(); ++i) {
    if (settings[i] == "-u") {
      ++i;
      continue;
    }
    std::string s = settings[i];
    const std::size_t eq = s.find('=');
    if (eq != std::string::npos && eq + 1 < s.size() && s[eq + 1] == '\'' && s.back() == '\'')
      s = s.substr(0, eq + 1) + s.substr(eq + 2, s.size() - eq - 3);
    launch.env.push_back(s);
  }
  launch.args = words(args);
  const testing_support::Outcome r = testing_support::run(testing_support::zolva_path(), dir, launch);
  return {r.status, r.screen, r.errors};
}

struct Rgb {
  int r, g, b;
};

// A PNG held as an image surface.
class Png {
 public:
  explicit Png(const fs::path& p) : s_(cairo_image_surface_create_from_png(p.c_str())) {}
  ~Png() { cairo_surface_destroy(s_); }
  Png(const Png&) = delete;
  Png& operator=(const Png&) = delete;
  bool ok() const { return cairo_surface_status(s_) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(s_); }
  int height() const { return cairo_image_surface_get_height(s_); }
  Rgb at(int col, int row) const {
    const unsigned char* data = cairo_image_surface_get_data(s_);
    const int stride = cairo_image_surface_get_stride(s_);
    unsigned v;
    std::memcpy(&v, data + row * stride + col * 4, 4);
    return {static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
            static_cast<int>(v & 255)};
  }

 private:
  cairo_surface_t* s_;
};

// Colour classes of the picture: the fitted line is red, text black.
inline bool is_line(Rgb c) { return c.r > 150 && c.g < 90 && c.b < 90; }
inline bool is_ink(Rgb c) { return c.r < 110 && c.g < 110 && c.b < 110; }

}  // namespace zolva_test
