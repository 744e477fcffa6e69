// Fuzz target of a whole velmora run, in-process: the input is the input
// data file, with the results table (--csv) always asked for. An input
// whose first line starts with "#!" gives the rest of that line, split at
// blanks, as further options (the table's options, --jobs, ...), and the
// input data file is what follows that line. Only the table's options and
// --jobs (1 to 4) are taken from it. Each run happens in this
// process's own scratch folder, with the keyboard at end of input, the
// screen to /dev/null and the error stream captured. A run must end with
// status 0, or 1 and a report that names a file, or 2 for options it
// refuses (then nothing is written); it must close every descriptor it
// opened, write a plot data file made of whole blocks, a table of whole rows
// (a header and one row of as many fields per data set of the report) and
// no "nan" or "inf" in its report, and give the same files when it is run a
// second time (no state survives a run) with the other of one and two
// workers (the plain loop and the pipeline, whose workers convert the
// numbers that its reader only counts, agree to the byte).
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
constexpr const char* kTable = "table.csv";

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
    ::unlink(kTable);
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

// Text compared as titles: without blanks and control characters, which
// a title may show otherwise than the input has them (a CSV title gets a
// leading blank and shows a control character or a line end in a quoted
// cell as a blank; the seed form drops carriage returns).
std::string as_title_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text)
    if (static_cast<unsigned char>(c) > 0x20) out.push_back(c);
  return out;
}

// Report lines other than the echoed titles hold no "nan" or "inf". A
// title is the text of an input line (or of a CSV cell, its doubled quotes
// single), compared as as_title_text gives both.
void check_report(std::string_view report, std::string_view raw_input) {
  const std::string input = as_title_text(raw_input);
  std::string unquoted = input;
  for (std::size_t at = 0; (at = unquoted.find("\"\"", at)) != std::string::npos; ++at) unquoted.erase(at, 1);
  for (std::string_view line : file_lines(report, kReport)) {
    if (!has_bad_word(line)) continue;
    const std::string rest = as_title_text(line.size() > 10 ? line.substr(10) : std::string_view());
    const bool title = line.substr(0, 10) == "          " && !rest.empty() &&
                       (input.find(rest) != std::string::npos || unquoted.find(rest) != std::string::npos);
    if (!title) finding("nan or inf in the report", line);
  }
}

// The plot data file is a run of whole blocks: title, header, column titles
// and ITEMS rows of fixed width.
std::size_t check_plot_file(std::string_view plot) {
  static constexpr std::string_view kColumns = "         X           PF       LOG(X)      PLOT(Y)";
  const std::vector<std::string_view> lines = file_lines(plot, kPlot);
  std::size_t k = 0, blocks = 0;
  while (k < lines.size()) {
    ++blocks;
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
  return blocks;
}

// The fields of each row of a results table (RFC 4180: quoted fields may
// hold commas, quotes doubled, line ends), every row ended by CR LF.
std::vector<std::size_t> table_row_widths(std::string_view table) {
  std::vector<std::size_t> widths;
  std::size_t fields = 1;
  bool quoted = false;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const char c = table[i];
    if (quoted) {
      if (c == '"' && i + 1 < table.size() && table[i + 1] == '"') ++i;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      ++fields;
    } else if (c == '\r') {
      if (i + 1 >= table.size() || table[i + 1] != '\n') finding("a table row without CR LF", table.substr(i));
      widths.push_back(fields);
      fields = 1;
      ++i;
    }
  }
  if (quoted || (!table.empty() && table.back() != '\n')) finding("a table cut inside a row");
  return widths;
}

// Whole rows of one width, and a row for every data set that has a plot
// block (a data set that is not analysed has a row and no block).
void check_table(std::string_view table, std::size_t plot_blocks) {
  if (table.empty()) {
    if (plot_blocks != 0) finding("plot blocks without a table");
    return;
  }
  const std::vector<std::size_t> widths = table_row_widths(table);
  if (widths.size() < 2) finding("a table without a data-set row");
  for (const std::size_t w : widths)
    if (w != widths.front()) finding("a table row with another number of fields than its header");
  if (plot_blocks > widths.size() - 1) finding("more plot blocks than table rows");
}

struct Result {
  int status = -1;
  std::string errors, report, plot, table;
};

// The options of an input's "#!" line, and the input data file after it.
struct Request {
  std::vector<std::string> options;
  std::string_view data;
};

// Only the options that change what the run computes or how: no file
// names (a run must write nowhere but the scratch folder), and at most four
// workers.
bool value_option(std::string_view word) {
  for (const std::string_view name : {"--confidence", "--b-lives", "--mission", "--weibayes-shape"})
    if (word == name || word.starts_with(std::string(name) + "=")) return true;
  return false;
}
bool few_jobs(std::string_view value) { return value.size() == 1 && value[0] >= '1' && value[0] <= '4'; }

Request split_request(std::string_view input) {
  Request r{{}, input};
  if (!input.starts_with("#!")) return r;
  const std::size_t end = input.find('\n');
  std::string_view line = input.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
  r.data = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const std::size_t stop = line.find_first_of(" \t\r");
    words.push_back(line.substr(0, stop));
    line.remove_prefix(stop == std::string_view::npos ? line.size() : stop);
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    const bool has_next = i + 1 < words.size();
    if (value_option(w)) {
      r.options.emplace_back(w);
      if (w.find('=') == std::string_view::npos && has_next) r.options.emplace_back(words[++i]);
    } else if (w.starts_with("--jobs=") && few_jobs(w.substr(7))) {
      r.options.emplace_back(w);
    } else if (w == "--jobs" && has_next && few_jobs(words[i + 1])) {
      r.options.emplace_back(w);
      r.options.emplace_back(words[++i]);
    }
  }
  return r;
}

Result run_once(const Request& request, bool other_jobs = false) {
  ::unlink(kReport);
  ::unlink(kPlot);
  ::unlink(kTable);
  write_file(kInput, request.data);
  const int keyboard = ::open("/dev/null", O_RDONLY);
  const int screen = ::open("/dev/null", O_WRONLY);
  const int errors = ::memfd_create("velmora-errors", 0);
  if (keyboard < 0 || screen < 0 || errors < 0) finding("cannot open the run's descriptors");

  const int before = open_descriptors();
  velmora::Io io;
  io.keyboard_fd = keyboard;
  io.screen_fd = screen;
  io.error_fd = errors;
  // The first run of most inputs goes through the plain loop, of every
  // fourth (by its length) through two workers, and the second the other
  // way: the output must be the same. Options of the request come after,
  // so a --jobs among them wins (both runs alike then).
  const char* jobs = (request.data.size() % 4 == 0) != other_jobs ? "2" : "1";
  std::vector<const char*> argv = {"velmora", "--jobs", jobs, "--csv", kTable};
  for (const std::string& option : request.options) argv.push_back(option.c_str());
  argv.push_back("--");
  argv.push_back(kInput);
  argv.push_back(kReport);
  argv.push_back(nullptr);
  Result r;
  r.status = velmora::run(static_cast<int>(argv.size() - 1), argv.data(), io).status;
  if (open_descriptors() != before) finding("the run left a descriptor open (or closed one of ours)");

  ::lseek(errors, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = ::read(errors, buf, sizeof buf)) > 0;) r.errors.append(buf, static_cast<std::size_t>(n));
  ::close(keyboard);
  ::close(screen);
  ::close(errors);
  r.report = read_file(kReport);
  r.plot = read_file(kPlot);
  r.table = read_file(kTable);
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
  velmora::HeaderValues held;
  try {
    while (std::optional<velmora::InputDataSet> set = velmora::read_data_set(in, kInput, held)) {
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
  const Request request = split_request(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view input = request.data;
  const Result first = run_once(request);

  if (first.status == 0) {
    if (!first.errors.empty()) finding("an orderly stop wrote to the error stream", first.errors);
  } else if (first.status == 1) {
    const bool names_file = first.errors.find("\"in.dat\"") != std::string::npos ||
                            first.errors.find("\"ZOLVA.DAT\"") != std::string::npos ||
                            first.errors.find("\"report.out\"") != std::string::npos ||
                            first.errors.find("\"table.csv\"") != std::string::npos;
    if (first.errors.rfind("velmora: run-time error ", 0) != 0 || !names_file)
      finding("a fatal end without a report naming the file", first.errors);
  } else if (first.status == 2) {
    if (request.options.empty()) finding("a usage error without options", first.errors);
    if (!first.report.empty() || !first.plot.empty() || !first.table.empty())
      finding("a usage error that wrote a file");
    return 0;
  } else {
    finding("an exit status other than 0, 1 and 2");
  }
  check_report(first.report, input);
  check_table(first.table, check_plot_file(first.plot));

  const Result second = run_once(request, /*other_jobs=*/true);
  if (second.status != first.status || second.errors != first.errors || second.report != first.report ||
      second.plot != first.plot || second.table != first.table)
    finding("a second run of the same input, with the other of one and two workers, gave other results");
  check_written_values(input);
  return 0;
}
