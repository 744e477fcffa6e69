// Fuzz target of a whole velmora run, in-process: the input is the input
// data file. Each run happens in this process's own scratch folder, with
// the keyboard at end of input, the screen to /dev/null and the error
// stream captured. A run must end with status 0, or 1 and a report that
// names a file; it must close every descriptor it opened, write a plot data
// file made of whole blocks and no "nan" or "inf" in its report, and give
// the same files when it is run a second time (no state survives a run).
//
// Then the echo and the result writers run once more on the same input,
// through the functions the run driver calls, into a destination that
// checks every value they hand over: a real that is not finite is a
// finding, since it would only show as asterisks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/driver.h"
#include "analysis/errors.h"
#include "analysis/estimation/analyse.h"
#include "analysis/input.h"
#include "analysis/results.h"
#include "format/free_reader.h"
#include "format/layout.h"

namespace {

[[noreturn]] void finding(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "run_fuzz: %s: [", what);
  std::fwrite(detail.data(), 1, detail.size(), stderr);
  std::fprintf(stderr, "]\n");
  std::abort();
}

constexpr const char* kInput = "in.dat";
constexpr const char* kReport = "report.out";
constexpr const char* kPlot = "ZOLVA.DAT";

// The scratch folder, made once per process and entered.
void enter_scratch_folder() {
  static bool done = false;
  if (done) return;
  done = true;
  char dir[] = "/tmp/velmora-run-fuzz-XXXXXX";
  if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) finding("no scratch folder");
  static std::string path = dir;
  std::atexit([] {
    ::unlink(kInput);
    ::unlink(kReport);
    ::unlink(kPlot);
    if (::chdir("/") == 0) ::rmdir(path.c_str());
  });
}

int open_descriptors() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n - 1;  // the one opendir holds
}

std::string read_file(const char* name) {
  std::string s;
  const int fd = ::open(name, O_RDONLY);
  if (fd < 0) return s;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return s;
}

void write_file(const char* name, std::string_view bytes) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) finding("cannot write the input file");
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) finding("cannot write the input file");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

std::vector<std::string_view> file_lines(std::string_view text, const char* which) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) finding("a file line without CR LF", which);
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return lines;
}

bool has_bad_word(std::string_view s) {
  for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
    char w[3];
    for (std::size_t k = 0; k < 3; ++k) w[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + k])));
    if ((w[0] == 'n' && w[1] == 'a' && w[2] == 'n') || (w[0] == 'i' && w[1] == 'n' && w[2] == 'f')) return true;
  }
  return false;
}

// Report lines other than the echoed titles hold no "nan" or "inf". A
// title is the text of an input line with its carriage returns taken out.
void check_report(std::string_view report, std::string_view raw_input) {
  std::string input(raw_input);
  std::erase(input, '\r');
  for (std::string_view line : file_lines(report, kReport)) {
    if (!has_bad_word(line)) continue;
    std::string_view rest = line.size() > 10 ? line.substr(10) : std::string_view();
    rest = rest.substr(0, rest.find_last_not_of(' ') + 1);
    const bool title = line.substr(0, 10) == "          " && !rest.empty() && input.find(rest) != std::string::npos;
    if (!title) finding("nan or inf in the report", line);
  }
}

// The plot data file is a run of whole blocks: title, header, column titles
// and ITEMS rows of fixed width.
void check_plot_file(std::string_view plot) {
  static constexpr std::string_view kColumns = "         X           PF       LOG(X)      PLOT(Y)";
  const std::vector<std::string_view> lines = file_lines(plot, kPlot);
  std::size_t k = 0;
  while (k < lines.size()) {
    if (lines[k].size() != 78) finding("a plot title line not 78 characters wide", lines[k]);
    if (k + 2 >= lines.size()) finding("a plot block cut short", lines[k]);
    const std::string_view header = lines[k + 1];
    if (header.size() != 65 || header.substr(0, 8) != " ITEMS =" || has_bad_word(header))
      finding("a bad plot header line", header);
    if (lines[k + 2] != kColumns) finding("a bad plot column-title line", lines[k + 2]);
    const std::string items_text(header.substr(8, 5));
    char* end = nullptr;
    const long items = std::strtol(items_text.c_str(), &end, 10);
    if (*end != '\0' || items < 1 || items > 2500) finding("a bad ITEMS count", header);
    k += 3;
    for (long r = 0; r < items; ++r, ++k) {
      if (k >= lines.size()) finding("fewer point rows than ITEMS", header);
      if (lines[k].size() != 48 || has_bad_word(lines[k])) finding("a bad point row", lines[k]);
    }
  }
}

struct Result {
  int status = -1;
  std::string errors, report, plot;
};

Result run_once(std::string_view input) {
  ::unlink(kReport);
  ::unlink(kPlot);
  write_file(kInput, input);
  const int keyboard = ::open("/dev/null", O_RDONLY);
  const int screen = ::open("/dev/null", O_WRONLY);
  const int errors = ::memfd_create("velmora-errors", 0);
  if (keyboard < 0 || screen < 0 || errors < 0) finding("cannot open the run's descriptors");

  const int before = open_descriptors();
  velmora::Io io;
  io.keyboard_fd = keyboard;
  io.screen_fd = screen;
  io.error_fd = errors;
  // Most inputs go through the plain loop, which keeps the fuzzer fast;
  // every fourth (by its length) through two workers, whose output must be
  // the same.
  const char* jobs = input.size() % 4 == 0 ? "2" : "1";
  const char* const argv[] = {"velmora", "--jobs", jobs, kInput, kReport, nullptr};
  Result r;
  r.status = velmora::run(5, argv, io).status;
  if (open_descriptors() != before) finding("the run left a descriptor open (or closed one of ours)");

  ::lseek(errors, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = ::read(errors, buf, sizeof buf)) > 0;) r.errors.append(buf, static_cast<std::size_t>(n));
  ::close(keyboard);
  ::close(screen);
  ::close(errors);
  r.report = read_file(kReport);
  r.plot = read_file(kPlot);
  return r;
}

// Checks every value the echo and the result writers hand over, and writes
// nothing.
class CheckingOutput final : public velmora::Output {
 public:
  void report_block(const format::Layout& l, std::span<const format::Value> v) override { check(l, v); }
  void report_only(const format::Layout& l, std::span<const format::Value> v) override { check(l, v); }
  void screen_block(const format::Layout& l, std::span<const format::Value> v) override { check(l, v); }
  void plot_block(const format::Layout& l, std::span<const format::Value> v) override { check(l, v); }
  void report_reals(const format::Layout& l, std::span<const float> v) override { check(l, v); }
  void plot_reals(const format::Layout& l, std::span<const float> v) override { check(l, v); }
  void report_line(std::string_view) override {}
  void screen_record(std::string_view) override {}
  void screen_title(std::string_view) override {}

 private:
  static void check(const format::Layout& layout, std::span<const format::Value> values) {
    for (const format::Value& v : values)
      if (v.kind == format::Value::Kind::real && !std::isfinite(v.real)) not_finite(layout);
  }
  static void check(const format::Layout& layout, std::span<const float> values) {
    for (const float v : values)
      if (!std::isfinite(v)) not_finite(layout);
  }
  [[noreturn]] static void not_finite(const format::Layout& layout) {
    finding("a value that is not finite was handed to the writer, layout", layout.source());
  }
};

// The data-set loop of the run driver on the input in memory, into the
// checking destination. A fatal error ends it as it ends the run.
void check_written_values(std::string_view input) {
  format::FreeReader in(input);
  CheckingOutput out;
  try {
    while (std::optional<velmora::InputDataSet> set = velmora::read_data_set(in, kInput)) {
      velmora::sort_entries(set->data);
      velmora::echo_data_set(out, *set);
      velmora::write_results(out, *set, estimation::analyse(set->data));
    }
  } catch (const velmora::FatalError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  enter_scratch_folder();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Result first = run_once(input);

  if (first.status == 0) {
    if (!first.errors.empty()) finding("an orderly stop wrote to the error stream", first.errors);
  } else if (first.status == 1) {
    const bool names_file = first.errors.find("\"in.dat\"") != std::string::npos ||
                            first.errors.find("\"ZOLVA.DAT\"") != std::string::npos ||
                            first.errors.find("\"report.out\"") != std::string::npos;
    if (first.errors.rfind("velmora: run-time error ", 0) != 0 || !names_file)
      finding("a fatal end without a report naming the file", first.errors);
  } else {
    finding("an exit status other than 0 and 1");
  }
  check_report(first.report, input);
  check_plot_file(first.plot);

  const Result second = run_once(input);
  if (second.status != first.status || second.errors != first.errors || second.report != first.report ||
      second.plot != first.plot)
    finding("a second run of the same input gave other results");
  check_written_values(input);
  return 0;
}
