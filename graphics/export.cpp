// The export mode of a screen: each picture written into the export
// directory as chart-NNN.png, .svg and .pdf (or overlay.png, ... for a
// sheet of several data sets), the vector pages one pixel to one point or
// of the size the screen was given.
//
// Every file is written whole under a temporary name of its own in the
// export directory and renamed over its final name only once complete, so
// that a failed or interrupted export never leaves a part of a chart, an
// older chart of the name stays as it was until the new one replaces it,
// and a symbolic link planted at the final name is replaced, not written
// through. The files' bytes depend on the picture alone: no date, no
// process-wide counter.
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "screen_state.h"

namespace gfx {

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Why a write stopped when the export was interrupted, in the words of a
// message.
constexpr const char* kInterrupted = "interrupted";

}  // namespace

void interrupt_exports() { g_interrupted.store(true); }

bool detail::interrupted() { return g_interrupted.load(std::memory_order_relaxed); }

ExportFiles::ExportFiles(ExportFiles&& other) noexcept
    : files_(std::move(other.files_)), error_(std::move(other.error_)) {
  other.files_.clear();
}

ExportFiles& ExportFiles::operator=(ExportFiles&& other) noexcept {
  if (this != &other) {
    discard();
    files_ = std::move(other.files_);
    error_ = std::move(other.error_);
    other.files_.clear();
  }
  return *this;
}

ExportFiles::~ExportFiles() { discard(); }

void ExportFiles::discard() {
  for (const File& f : files_) ::unlink(f.temporary.c_str());
  files_.clear();
}

namespace {

// The name an older file is kept under while a picture is put in place: its
// temporary file's, with "old" for the temporary's last part, so that the
// clean-up of a later export knows it by the same pattern.
std::string aside_name(const std::string& temporary) {
  return temporary.substr(0, temporary.size() - 4) + "-old.tmp";
}

// Why nothing can be put at final_name, or empty: a directory stands there.
std::string unplaceable(const std::string& final_name) {
  struct stat st {};
  if (::lstat(final_name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  return {};
}

}  // namespace

bool ExportFiles::commit() {
  if (!ok()) {
    discard();
    return false;
  }
  for (const File& f : files_) {
    if (const std::string why = unplaceable(f.final_name); !why.empty()) {
      error_ = "cannot write " + f.final_name + ": " + why;
      discard();
      return false;
    }
  }
  // Each older file gets a second name (a hard link: the final name never
  // stands empty) before the new one is renamed over it.
  std::vector<std::string> asides(files_.size());  // empty: no older file
  std::size_t placed = 0;
  for (; placed < files_.size(); ++placed) {
    const File& f = files_[placed];
    std::string& aside = asides[placed];
    struct stat st {};
    if (::lstat(f.final_name.c_str(), &st) == 0) {
      aside = aside_name(f.temporary);
      if (::link(f.final_name.c_str(), aside.c_str()) != 0 && ::rename(f.final_name.c_str(), aside.c_str()) != 0) {
        error_ = "cannot write " + f.final_name + ": " + std::strerror(errno);
        aside.clear();
        break;
      }
    }
    if (::rename(f.temporary.c_str(), f.final_name.c_str()) != 0) {
      error_ = "cannot write " + f.final_name + ": " + std::strerror(errno);
      ++placed;  // its older file, set aside, goes back too
      break;
    }
  }
  const bool all = error_.empty();
  for (std::size_t k = 0; k < placed; ++k) {
    const std::string& final_name = files_[k].final_name;
    if (all) {
      if (!asides[k].empty()) ::unlink(asides[k].c_str());
    } else if (!asides[k].empty()) {
      ::rename(asides[k].c_str(), final_name.c_str());
    } else {
      ::unlink(final_name.c_str());
    }
  }
  if (all) {
    files_.clear();
  } else {
    discard();
  }
  return all;
}

// The error, then each file's two names, each ended by a NUL (no name
// holds one).
std::string ExportFiles::hand_over() {
  std::string bytes = error_;
  bytes += '\0';
  for (const File& f : files_) {
    bytes.append(f.temporary).append(1, '\0').append(f.final_name).append(1, '\0');
  }
  files_.clear();
  return bytes;
}

ExportFiles ExportFiles::take_over(std::string_view bytes) {
  ExportFiles files;
  const auto next = [&bytes] {
    const std::size_t end = bytes.find('\0');
    const std::string_view part = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    return std::string(part);
  };
  files.error_ = next();
  while (!bytes.empty()) {
    std::string temporary = next();
    files.files_.push_back({std::move(temporary), next()});
  }
  return files;
}

namespace {

// The process whose export left the file name in the export directory: a
// temporary of a chart or of the overlay (".chart-001.png.4242-0.tmp", with
// "-1" and so on after the job when that name was taken, and "-old" for an
// older chart kept aside); 0 for any other name.
long temporary_owner(std::string_view name) {
  const auto take_suffix = [&name](std::string_view tail) {
    if (!name.ends_with(tail)) return false;
    name.remove_suffix(tail.size());
    return true;
  };
  if (!name.starts_with('.') || !take_suffix(".tmp")) return 0;
  take_suffix("-old");
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return 0;
  const std::string_view tag = name.substr(dot + 1);  // PID-JOB[-ATTEMPT]
  name = name.substr(1, dot - 1);
  if (!(name.starts_with("chart-") || name.starts_with("overlay.")) ||
      !(name.ends_with(".png") || name.ends_with(".svg") || name.ends_with(".pdf"))) {
    return 0;
  }
  if (tag.find_first_not_of("0123456789-") != std::string_view::npos) return 0;
  const std::size_t dash = tag.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return 0;
  return std::stol(std::string(tag.substr(0, dash)));
}

// Removes the temporary files of earlier exports into dir whose process no
// longer exists (an export killed outright leaves them).
void remove_stale_temporaries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* entry = ::readdir(d)) {
    const long owner = temporary_owner(entry->d_name);
    // EPERM: the process exists, though another user's.
    if (owner <= 0 || ::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(d), entry->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace

namespace detail {

bool prepare_export(ScreenState& s) {
  if (!s.export_prepared) {
    s.export_prepared = true;
    {
      const char* dir = s.export_dir.c_str();
      std::string path;
      int err = 0;
      for (size_t at = 0; at != std::string::npos && err == 0;) {
        at = s.export_dir.find('/', at + 1);
        path = s.export_dir.substr(0, at);
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) err = errno;
      }
      struct stat st {};
      if (err == 0 && ::stat(s.export_dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) err = ENOTDIR;
      if (err == 0 && ::access(s.export_dir.c_str(), W_OK | X_OK) != 0) err = errno;
      if (err != 0) {
        std::fprintf(stderr, "ZOLVA: export directory %s cannot be written: %s\n", dir,
                     std::strerror(err));
        s.export_unusable = true;
      } else {
        remove_stale_temporaries(s.export_dir);
      }
    }
  }
  return !s.export_unusable;
}

namespace {

// A file being written under its temporary name, through a buffer (cairo's
// vector surfaces write a few bytes at a time): every write whole or the
// reason it stopped, the system's or the interruption's.
class Sink {
 public:
  explicit Sink(int fd) : fd_(fd) { buffer_.reserve(kBuffer); }
  bool write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    if (buffer_.size() + size > kBuffer && !flush()) return false;
    if (size >= kBuffer) return put(p, size);
    buffer_.insert(buffer_.end(), p, p + size);
    return true;
  }
  // Closes the file; false when it or an earlier write failed.
  bool close() {
    flush();
    if (::close(fd_) != 0 && why_ == nullptr) why_ = std::strerror(errno);
    fd_ = -1;
    return why_ == nullptr;
  }
  const char* why() const { return why_; }
  void fail(const char* why) {
    if (why_ == nullptr) why_ = why;
  }

  static cairo_status_t write_for_cairo(void* sink, const unsigned char* data, unsigned int size) {
    return static_cast<Sink*>(sink)->write(data, size) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  }

 private:
  static constexpr std::size_t kBuffer = 1 << 16;

  bool flush() {
    const bool ok = put(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
  }
  bool put(const char* p, std::size_t size) {
    while (size > 0 && why_ == nullptr) {
      if (g_interrupted.load(std::memory_order_relaxed)) {
        why_ = kInterrupted;
        break;
      }
      const ssize_t n = ::write(fd_, p, size);
      if (n < 0) {
        if (errno != EINTR) why_ = std::strerror(errno);
        continue;
      }
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return why_ == nullptr;
  }

  int fd_;
  std::vector<char> buffer_;
  const char* why_ = nullptr;  // null while every write went through
};

// PNG as a plain encoder writes it: 8-bit RGB rows without a filter,
// deflated at zlib's level 1. On the charts (large plain areas, thin lines,
// text) that costs a fifth of the time of the adaptive filters at level 6
// for files about a quarter larger; the levels above 3 cost twice the time
// for a tenth less.
constexpr int kPngLevel = 1;

void put32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

bool png_chunk(Sink& out, const char type[4], const unsigned char* data, std::size_t size) {
  unsigned char head[8];
  put32(head, static_cast<std::uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0L, head + 4, 4);
  if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
  unsigned char tail[4];
  put32(tail, static_cast<std::uint32_t>(crc));
  return out.write(head, sizeof head) && (size == 0 || out.write(data, size)) && out.write(tail, sizeof tail);
}

// The image (cairo's RGB24: a pixel is 0xXXRRGGBB in native order) as a
// PNG; with a page size the picture's pixels per metre across and down,
// so that a document places it at the size of the page.
bool write_png(cairo_surface_t* image, Sink& out, double page_width, double page_height) {
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* pixels = cairo_image_surface_get_data(image);

  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  unsigned char ihdr[13];
  put32(ihdr, static_cast<std::uint32_t>(width));
  put32(ihdr + 4, static_cast<std::uint32_t>(height));
  ihdr[8] = 8;   // bits per sample
  ihdr[9] = 2;   // RGB
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // the adaptive filter method (each row says its filter: none)
  ihdr[12] = 0;  // not interlaced
  if (!out.write(kSignature, sizeof kSignature) || !png_chunk(out, "IHDR", ihdr, sizeof ihdr)) return false;
  if (page_width > 0.0 && page_height > 0.0) {
    constexpr double kMetresPerPoint = 0.0254 / 72.0;
    unsigned char phys[9];
    put32(phys, static_cast<std::uint32_t>(std::lround(width / (page_width * kMetresPerPoint))));
    put32(phys + 4, static_cast<std::uint32_t>(std::lround(height / (page_height * kMetresPerPoint))));
    phys[8] = 1;  // the unit is the metre
    if (!png_chunk(out, "pHYs", phys, sizeof phys)) return false;
  }

  z_stream z{};
  if (deflateInit(&z, kPngLevel) != Z_OK) {
    out.fail("out of memory");
    return false;
  }
  std::vector<unsigned char> row(1 + 3 * static_cast<std::size_t>(width));
  std::vector<unsigned char> idat(1 << 16);
  bool ok = true;
  // Z_BUF_ERROR only says that a call could make no progress, which the
  // next one with more room or input does; any other result but these is
  // a fault of the stream.
  const auto drain = [&](int flush) {
    int result = Z_OK;
    do {
      z.next_out = idat.data();
      z.avail_out = static_cast<uInt>(idat.size());
      result = deflate(&z, flush);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        out.fail(z.msg != nullptr ? z.msg : "the compression failed");
        return false;
      }
      const std::size_t produced = idat.size() - z.avail_out;
      if (produced > 0 && !png_chunk(out, "IDAT", idat.data(), produced)) return false;
    } while (z.avail_out == 0);
    if (flush == Z_FINISH && result != Z_STREAM_END) {
      out.fail("the compression did not end");
      return false;
    }
    return true;
  };
  row[0] = 0;  // filter type: none
  for (int y = 0; y < height && ok; ++y) {
    const unsigned char* src = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    unsigned char* dst = row.data() + 1;
    for (int x = 0; x < width; ++x, dst += 3) {
      std::uint32_t v;
      std::memcpy(&v, src + 4 * x, 4);
      dst[0] = static_cast<unsigned char>(v >> 16);
      dst[1] = static_cast<unsigned char>(v >> 8);
      dst[2] = static_cast<unsigned char>(v);
    }
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    ok = drain(Z_NO_FLUSH);
  }
  if (ok) ok = drain(Z_FINISH);
  deflateEnd(&z);
  return ok && png_chunk(out, "IEND", nullptr, 0);
}

// cairo names the groups of an SVG "surfaceN" after a counter of the whole
// process, so the same picture would get other names after other pictures
// or in another process. The names are numbered again from 1 in the order
// they first appear. Nothing else of the file has "surface" and digits
// after a quote or a '#': text is written as glyphs.
std::string renumber_svg_surfaces(const std::string& svg) {
  static constexpr std::string_view kName = "surface";
  std::string out;
  out.reserve(svg.size());
  std::map<std::string_view, int> numbers;
  std::size_t done = 0;
  for (std::size_t at = svg.find(kName); at != std::string::npos; at = svg.find(kName, at + kName.size())) {
    const std::size_t digits = at + kName.size();
    std::size_t end = digits;
    while (end < svg.size() && svg[end] >= '0' && svg[end] <= '9') ++end;
    if (end == digits || at == 0 || (svg[at - 1] != '"' && svg[at - 1] != '#')) continue;
    const auto [it, added] =
        numbers.emplace(std::string_view(svg).substr(digits, end - digits), static_cast<int>(numbers.size()) + 1);
    out.append(svg, done, digits - done);
    out += std::to_string(it->second);
    done = end;
  }
  out.append(svg, done, std::string::npos);
  return out;
}

cairo_status_t append_to_string(void* text, const unsigned char* data, unsigned int size) {
  static_cast<std::string*>(text)->append(reinterpret_cast<const char*>(data), size);
  return CAIRO_STATUS_SUCCESS;
}

// The picture replayed into a vector surface of cairo's (SVG or PDF) on
// the sink, on the page size of the screen or one pixel to one point; an
// SVG is held whole to number its groups.
bool write_vector(const ScreenState& s, unsigned format, Sink& out) {
  const bool page = s.page_width > 0.0 && s.page_height > 0.0;
  const double w = page ? s.page_width : s.mode->width, h = page ? s.page_height : s.mode->height;
  std::string svg;
  cairo_surface_t* surface = format == kExportSvg ? cairo_svg_surface_create_for_stream(append_to_string, &svg, w, h)
                                                  : cairo_pdf_surface_create_for_stream(Sink::write_for_cairo, &out, w, h);
  if (format == kExportPdf) {
    // No creation date: the same picture gives the same bytes.
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "");
  }
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, w / s.mode->width, h / s.mode->height);
  cairo_set_source_surface(cr, s.record, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    out.fail(cairo_status_to_string(status));
  } else if (format == kExportSvg) {
    const std::string numbered = renumber_svg_surfaces(svg);
    out.write(numbered.data(), numbered.size());
  }
  return out.why() == nullptr;
}

// Creates the temporary file of final_name for job with the permissions of
// a plain create, under a name of its own: the final name's, hidden, with
// the process and the job; a file of that name left by an earlier process
// is passed over.
int create_temporary(const std::string& dir, const char* name, int job, std::string& temporary) {
  for (int attempt = 0;; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld-%d%s%.0d.tmp", static_cast<long>(::getpid()), job,
                  attempt > 0 ? "-" : "", attempt);
    temporary = dir + "/." + name + suffix;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST || attempt == 99) return fd;
  }
}

}  // namespace

ExportFiles write_export(ScreenState& s, int number, int job) {
  ExportFiles files;
  if (s.mode == nullptr || s.export_dir.empty() || s.export_unusable) {
    files.error_ = "cannot write chart " + std::to_string(number) + ": no export mode set";
    return files;
  }
  constexpr struct {
    unsigned format;
    const char* extension;
  } kFormats[] = {{kExportPng, ".png"}, {kExportSvg, ".svg"}, {kExportPdf, ".pdf"}};
  for (const auto& f : kFormats) {
    if ((s.export_formats & f.format) == 0) continue;
    char name[32];
    if (number == kOverlayNumber) {
      std::snprintf(name, sizeof name, "overlay%s", f.extension);
    } else {
      std::snprintf(name, sizeof name, "chart-%03d%s", number, f.extension);
    }
    const std::string final_name = s.export_dir + "/" + name;
    std::string temporary;
    const int fd = create_temporary(s.export_dir, name, job, temporary);
    if (fd < 0) {
      files.error_ = "cannot write " + final_name + ": " + std::strerror(errno);
      break;
    }
    files.files_.push_back({temporary, final_name});
    Sink out(fd);
    if (f.format == kExportPng) {
      cairo_surface_t*& image = s.export_image;
      if (image != nullptr && (cairo_image_surface_get_width(image) != s.mode->width ||
                               cairo_image_surface_get_height(image) != s.mode->height)) {
        cairo_surface_destroy(image);
        image = nullptr;
      }
      if (image == nullptr) image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, s.mode->width, s.mode->height);
      if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        out.fail(cairo_status_to_string(cairo_surface_status(image)));
      } else {
        render_into(s, image);
        write_png(image, out, s.page_width, s.page_height);
      }
    } else {
      write_vector(s, f.format, out);
    }
    if (!out.close()) {
      files.error_ = "cannot write " + final_name + ": " + out.why();
      break;
    }
  }
  if (!files.ok()) files.discard();
  return files;
}

}  // namespace detail

}  // namespace gfx
