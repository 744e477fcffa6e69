#include "analysis/csv_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "analysis/errors.h"
#include "analysis/files.h"
#include "analysis/input_source.h"
#include "analysis/messages.h"
#include "format/free_reader.h"

namespace velmora {

namespace {

// A float in the fewest digits that read back as the same float.
void append_float(std::string& out, float value) {
  std::array<char, 32> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), result.ptr);
}

// A time as the file wrote it: the fewest digits of its double that read
// back as that double and, as the seed form's reader takes them, as the
// same float; the float's own digits where no such digits exist.
void append_time(std::string& out, float single, const double* exact) {
  if (exact != nullptr) {
    std::array<char, 32> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), std::fabs(*exact));
    float back = 0.0f;
    const std::string_view text(digits.data(), static_cast<std::size_t>(result.ptr - digits.data()));
    if (format::real_from_text(text, back) && back == std::fabs(single)) {
      out.append(text);
      return;
    }
  }
  append_float(out, std::fabs(single));
}

// A cell as RFC 4180 writes it; its bytes are kept as they are (a title of
// another character set than UTF-8 too), so that it reads back the same.
void append_cell(std::string& out, std::string_view bytes) {
  if (bytes.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(bytes);
    return;
  }
  out.push_back('"');
  for (const char c : bytes) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// The title of a title line: after its carriage-control blank, trailing
// blanks off. A blank title line is a title of one blank, which the reader
// takes as given (an empty one would become the set's name). A line without
// the blank keeps its first character, which the CSV form's title line then
// shows one column later.
std::string_view title_of(const InputDataSet& set) {
  std::string_view line(set.title.data(), set.title.size());
  if (line.front() == ' ') line.remove_prefix(1);
  const auto last = line.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view(" ") : line.substr(0, last + 1);
}

bool refuse(std::string& fault, std::size_t number, const std::string& why) {
  fault = "data set " + std::to_string(number) + " " + why;
  return false;
}

}  // namespace

std::string csv_input_header() { return "set,title,time,state,count,model,n,offset,negative_offset\r\n"; }

bool append_csv_rows(const InputDataSet& set, std::size_t number, std::string& out, std::string& fault) {
  const estimation::DataSet& d = set.data;
  if (!set.intervals.empty()) return refuse(fault, number, "has inspection intervals, which this converter does not write");
  if (d.times.empty()) return refuse(fault, number, "has no entries, which a CSV file cannot hold");
  const std::string name = set.set_name.empty() ? std::to_string(number) : set.set_name;
  for (std::size_t i = 0; i < d.times.size(); ++i) {
    const float t = d.times[i];
    if (t == 0.0f && std::signbit(t)) return refuse(fault, number, "has a suspension at time 0, which a CSV file cannot hold");
    append_cell(out, name);
    out.push_back(',');
    if (i == 0) append_cell(out, title_of(set));
    out.push_back(',');
    append_time(out, t, d.exact_times.size() == d.times.size() ? &d.exact_times[i] : nullptr);
    out.append(std::signbit(t) ? ",S," : ",F,");
    append_float(out, d.counts[i]);
    out.push_back(',');
    if (i == 0) {
      out.append(std::to_string(d.midpoint ? -static_cast<std::int64_t>(d.model) : d.model));
      out.push_back(',');
      if (!set.unit_counts) out.append(std::to_string(d.n));
      out.push_back(',');
      if (d.initial_offset != 0.0f || std::signbit(d.initial_offset)) append_float(out, d.initial_offset);
      out.append(d.allow_negative_offset ? ",1" : ",");
    } else {
      out.append(",,,");
    }
    out.append("\r\n");
  }
  return true;
}

namespace {

int fail(int error_fd, const std::string& message) {
  write_all(error_fd, message + "\n");
  return 1;
}

}  // namespace

int write_csv_file(const std::string& input, const std::string& output, int error_fd) {
  const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(error_fd, "velmora: cannot open input file " + quoted(input) + ": " + std::strerror(errno));
  std::string text = csv_input_header();
  try {
    InputSource source(in, input, nullptr);
    InputDataSet set;
    for (std::size_t number = 1; source.next(set); ++number) {
      if (std::string fault; !append_csv_rows(set, number, text, fault)) {
        ::close(in);
        return fail(error_fd, "velmora: cannot write " + quoted(output) + ": " + fault);
      }
    }
  } catch (const FatalError& error) {
    ::close(in);
    return fail(error_fd, describe(error));
  }
  ::close(in);
  if (same_named_file(input, output)) return fail(error_fd, "velmora: the CSV file " + quoted(output) + " is the input file");
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || !write_all(out, text) || ::close(out) != 0)
    return fail(error_fd, "velmora: cannot write " + quoted(output) + ": " + std::strerror(errno));
  return 0;
}

}  // namespace velmora
