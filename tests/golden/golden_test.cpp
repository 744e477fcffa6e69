// Golden runs: each folder here holds input.dat and the report file
// (report.save), plot data file (plot.save) and screen (screen.save) that a
// run over it must produce, byte for byte. On a mismatch the actual output
// is left as <name>.out under the build tree and the first differing line
// is printed over a column ruler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(GOLDEN_SOURCE_DIR))
    if (entry.is_directory() && fs::exists(entry.path() / "input.dat")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Lines split at LF, each keeping its CR (so a missing CR shows).
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

std::string visible(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == '\r') out += "<CR>";
    else if (c == '\x1b') out += "<ESC>";
    else out += c;
  }
  return out;
}

// Where the two texts first differ, with a ruler over the columns.
std::string first_difference(const std::string& expected, const std::string& actual) {
  const auto e = split_lines(expected);
  const auto a = split_lines(actual);
  const std::size_t n = std::max(e.size(), a.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string el = i < e.size() ? e[i] : "<no line>";
    const std::string al = i < a.size() ? a[i] : "<no line>";
    if (el == al) continue;
    std::string ruler1, ruler2;
    for (std::size_t c = 1; c <= std::max(el.size(), al.size()) + 4; ++c) {
      ruler1 += c % 10 == 0 ? static_cast<char>('0' + (c / 10) % 10) : ' ';
      ruler2 += static_cast<char>('0' + c % 10);
    }
    return "first difference in line " + std::to_string(i + 1) + ":\n          " + ruler1 + "\n          " + ruler2 +
           "\nexpected: " + visible(el) + "\nactual:   " + visible(al) + "\n";
  }
  return "the texts differ only in a missing last line end\n";
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, RunMatchesTheSavedOutputs) {
  const fs::path source = fs::path(GOLDEN_SOURCE_DIR) / GetParam();
  const fs::path output = fs::path(GOLDEN_OUTPUT_DIR) / GetParam();
  testing_support::TempDir dir;
  dir.write("input.dat", read_file(source / "input.dat"));
  const testing_support::Outcome run = testing_support::run_velmora(dir, {"input.dat", "report.txt"}, "");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");

  const std::pair<std::string, std::string> outputs[] = {
      {"report", dir.read("report.txt")}, {"plot", dir.read("ZOLVA.DAT")}, {"screen", run.screen}};
  const bool update = std::getenv("UPDATE_GOLDEN") != nullptr && std::string(std::getenv("UPDATE_GOLDEN")) == "1";
  for (const auto& [name, actual] : outputs) {
    const fs::path saved = source / (name + ".save");
    if (update) {
      write_file(saved, actual);
      continue;
    }
    const std::string expected = read_file(saved);
    const fs::path out = output / (name + ".out");
    if (actual == expected) {
      fs::remove(out);
      continue;
    }
    write_file(out, actual);
    ADD_FAILURE() << GetParam() << ": " << name << " differs from " << saved.string() << " (actual output in "
                  << out.string() << ")\n"
                  << first_difference(expected, actual);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(case_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
