// Helpers of the viewer tests: scratch folders, running ZOLVA, reading PNGs.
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

namespace zolva_test {

namespace fs = std::filesystem;

inline fs::path fixture(const std::string& name) {
  const char* top = std::getenv("TEST_SOURCE_DIR");
  return fs::path(top != nullptr ? top : ".") / "tests/viewer/data" / name;
}

// A fresh folder under the temporary directory, removed at the end.
struct ScratchDir {
  fs::path path;
  explicit ScratchDir(const std::string& tag) {
    path = fs::temp_directory_path() /
           ("zolva-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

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

#ifdef ZOLVA_PATH
struct Outcome {
  int status;
  std::string out, err;
};

// Runs ZOLVA in `dir` with the given environment settings in front and the
// given arguments, with no display, at most 60 seconds. Standard output and
// error are kept in the files out.txt and err.txt of `dir`.
inline Outcome zolva(const fs::path& dir, const std::string& env, const std::string& args = "") {
  const std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " + env + " " +
                          lsan_env() + " timeout 60 '" ZOLVA_PATH "' " + args + " </dev/null >out.txt 2>err.txt";
  Outcome r{run(cmd), "", ""};
  r.out = read_file(dir / "out.txt");
  r.err = read_file(dir / "err.txt");
  return r;
}
#endif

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
