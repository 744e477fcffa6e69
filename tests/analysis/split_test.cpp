// --split, --part and --merge through the real binary: the merged files
// are the single run's bytes for every count of parts, a part begins only
// where the reader begins a data set, and a merge that cannot be whole
// names the part and writes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "analysis/batch/manifest.h"
#include "analysis/input_source.h"
#include "support.h"

namespace {

using testing_support::Outcome;
using testing_support::TempDir;
namespace fs = std::filesystem;

Outcome velmora(const TempDir& dir, const std::vector<std::string>& args) {
  testing_support::Launch launch;
  launch.args = args;
  launch.seconds = 120;
  return testing_support::run(testing_support::velmora_path(), dir.work(), launch);
}

// A small generator of its own (the test must not share the code under
// test): every reading rule of the input data file in some data set.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : state_(seed) {}
  int below(int n) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(n));
  }

  // Data set `number`; `from_before` tells whether its header leaves an
  // item to the data set before.
  std::string data_set(int number, bool& from_before) {
    const char* eol = below(5) == 0 ? "\n" : "\r\n";  // a lone line feed ends a line too
    const int rule = below(number == 1 ? 9 : 11);
    const int entries = rule == 9 ? last_entries_ : 1 + below(30);
    last_entries_ = entries;
    from_before = rule >= 9;
    std::string text;
    if (below(6) == 0) text += eol;  // a blank line before the header
    const int model = rule == 8 ? 9 : 2 + below(2);  // model code 9: echoed, not analysed
    const bool counts = rule == 3;
    const int n = counts ? entries * 3 : (below(2) == 0 ? 0 : entries);
    if (rule == 4) {  // six-value form, after an unreadable first value, over two lines
      text += "X " + std::to_string(entries) + " " + std::to_string(n) + eol + "3 5.5 0 0" + eol;
    } else if (rule == 9) {  // a null entry count: the data set before's
      text += ",, 0 " + std::to_string(model) + eol;
    } else if (rule == 10) {  // the model code left to the data set before's, by a slash or r*
      text += std::to_string(entries) + (below(2) == 0 ? " 0 /" : " 0 1*") + eol;
    } else if (rule == 5) {  // the signs: negative offset allowed, mid-point positions
      text += '-';
      text += std::to_string(entries) + "," + std::to_string(n) + ",-" + std::to_string(model) + eol;
    } else {
      text += std::to_string(entries) + " " + std::to_string(n) + " " + std::to_string(model) + eol;
    }
    text += " SET " + std::to_string(number) + " RULE " + std::to_string(rule) + eol;
    text += values(entries, rule, eol);
    if (counts) text += values(entries, 0, eol);
    return text;
  }

 private:
  // The entry values: blanks, commas, tabs and line ends between them;
  // suspensions as negative values; repeats (r*v), null values (",," and
  // r*) and a slash that ends the read early.
  std::string values(int entries, int rule, const char* eol) {
    const bool slash = rule == 7 && entries >= 3 && below(2) == 0;
    std::string text;
    for (int i = 0; i < entries; ++i) {
      if (slash && i == entries - 2) {
        text += "/ 7 7";  // the slash ends the read: the last two items read as zero
        break;
      }
      std::string v = std::to_string(10 + below(5000));
      if (below(4) == 0) v.insert(v.begin(), '-');  // a suspension
      const bool pair = i + 1 < entries && below(3) == 0;
      if (rule == 6 && pair) {
        text += "2*";  // two items of one value
        text += v;
        text += ' ';
        ++i;
      } else if (rule == 7 && pair) {
        text += v;
        text += below(2) == 0 ? ",, " : " 1* ";  // a value, then a null value
        ++i;
      } else {
        text += v;
        text += below(3) == 0 ? "," : below(2) == 0 ? "\t" : " ";
      }
      if (i % 8 >= 6 && i + 1 < entries) text += eol;
    }
    return text + eol;  // (no empty line after it: the reader counts one to the next data set)
  }

  std::uint32_t state_;
  int last_entries_ = 0;
};

// The data sets, and the offsets of those whose header takes an item from
// the data set before.
std::string generated_input(int sets, std::uint32_t seed, bool trailer = true,
                            std::set<std::uint64_t>* from_before = nullptr) {
  Generator g(seed);
  std::string text;
  for (int i = 1; i <= sets; ++i) {
    bool takes = false;
    const std::string set = g.data_set(i, takes);
    if (takes && from_before != nullptr) from_before->insert(text.size());
    text += set;
  }
  if (trailer) text += "END OF DATA\r\n";  // a trailer line of text ends the input
  return text;
}

// The data-set starts as the analysis's reader finds them (the first
// after the header bytes).
std::set<std::uint64_t> reader_starts(const fs::path& input, std::uint64_t header) {
  const int fd = ::open(input.c_str(), O_RDONLY);
  velmora::InputSource source(fd, input.string(), nullptr);
  velmora::InputDataSet set;
  std::set<std::uint64_t> starts;
  std::uint64_t end = header;
  while (source.next(set)) {
    starts.insert(end);
    end = static_cast<std::uint64_t>(source.next_start());
  }
  ::close(fd);
  return starts;
}

velmora::batch::Manifest manifest(const TempDir& dir) {
  std::string fault;
  const auto m = velmora::batch::parse_manifest(dir.read("parts/manifest"), fault);
  EXPECT_TRUE(m) << fault;
  return m ? *m : velmora::batch::Manifest{};
}

// Every part begins where the reader begins a data set, within one data
// set's bytes of the even cut (a data set in `joined` counting as one with
// the data set before); the parts are the input's bytes in order, each
// after the header bytes (a CSV file's header row) and holding the data
// sets it says.
void expect_parts_cut_at_data_sets(const TempDir& dir, const std::string& input, const std::string& what,
                                   const std::set<std::uint64_t>& joined_to_before) {
  const velmora::batch::Manifest m = manifest(dir);
  const std::set<std::uint64_t> all_starts = reader_starts(dir / input, m.header);
  std::set<std::uint64_t> starts;
  for (const std::uint64_t s : all_starts)
    if (!joined_to_before.count(s)) starts.insert(s);
  const std::string text = dir.read(input);
  const std::string header = text.substr(0, m.header);
  std::string joined = header;
  std::uint64_t next_set = 1;
  for (std::size_t k = 0; k < m.parts.size(); ++k) {
    EXPECT_TRUE(starts.count(m.parts[k].begin)) << "part " << k + 1 << ", " << what;
    EXPECT_EQ(m.parts[k].first_set, next_set) << what;
    next_set += m.parts[k].sets;
    const std::string part = dir.read("parts/" + velmora::batch::part_stem(k + 1, m.parts.size()) + ".dat");
    EXPECT_EQ(part.substr(0, header.size()), header) << what;
    joined += part.substr(header.size());
  }
  EXPECT_EQ(next_set, all_starts.size() + 1) << what;
  EXPECT_TRUE(joined == text) << what;
  for (std::size_t k = 1; k < m.parts.size(); ++k) {
    const std::uint64_t even = m.header + (m.size - m.header) * k / m.parts.size();
    const std::uint64_t cut = m.parts[k].begin;
    const std::uint64_t set_begin = *std::prev(starts.find(cut));
    EXPECT_GE(cut + 1, even) << "cut " << k << ", " << what;
    EXPECT_LE(cut - even, cut - set_begin) << "cut " << k << ", " << what;
  }
}

// Splits `input` into `parts`, runs every part and merges into "merged".
void split_run_merge(const TempDir& dir, unsigned parts, const std::vector<std::string>& table_options,
                     std::size_t& parts_written, const std::string& input = "in.dat") {
  std::vector<std::string> args = table_options;
  args.insert(args.end(), {"--split", std::to_string(parts), "parts", input});
  const Outcome split = velmora(dir, args);
  ASSERT_EQ(split.status, 0) << split.errors;
  parts_written = std::stoul(split.screen);
  for (std::size_t k = 1; k <= parts_written; ++k) {
    const Outcome part = velmora(dir, {"--part", std::to_string(k), "--jobs", "2", "parts"});
    ASSERT_EQ(part.status, 0) << part.errors;
    ASSERT_EQ(part.screen, "");
  }
  const Outcome merge = velmora(dir, {"--merge", "parts", "merged"});
  ASSERT_EQ(merge.status, 0) << merge.errors;
}

void expect_single_run(const TempDir& dir, const std::vector<std::string>& table_options, const std::string& what,
                       const std::string& input = "in.dat") {
  std::vector<std::string> args = table_options;
  args.insert(args.end(), {"--quiet", "--replace", "--csv", "single.csv", input, "single.txt"});
  const Outcome single = velmora(dir, args);
  ASSERT_EQ(single.status, 0) << single.errors;
  EXPECT_TRUE(dir.read("merged/report.txt") == dir.read("single.txt")) << what;
  EXPECT_TRUE(dir.read("merged/ZOLVA.DAT") == dir.read("ZOLVA.DAT")) << what;
  EXPECT_TRUE(dir.read("merged/table.csv") == dir.read("single.csv")) << what;
  EXPECT_EQ(dir.exists("merged/bands.csv"), dir.exists("single-bands.csv")) << what;
  if (dir.exists("single-bands.csv")) {
    EXPECT_TRUE(dir.read("merged/bands.csv") == dir.read("single-bands.csv")) << what;
  }
}

// Both input forms: the seed form, and the same data sets as a CSV file,
// whose header row every part repeats.
TEST(Split, MergedPartsAreTheSingleRunForEveryCountOfParts) {
  const std::vector<std::string> options = {"--confidence", "0.95", "--b-lives", "5,20", "--compare",
                                            "--bands", "single-bands.csv"};
  for (const char* input : {"in.dat", "in.csv"}) {
    for (const unsigned parts : {1u, 2u, 7u, 40u}) {
      const std::string what = std::string(input) + " in " + std::to_string(parts) + " parts";
      TempDir dir;
      std::set<std::uint64_t> from_before;
      dir.write("in.dat", generated_input(200, 17 + parts, true, &from_before));
      if (std::string_view(input) == "in.csv") {
        ASSERT_EQ(velmora(dir, {"--write-csv", "in.csv", "in.dat"}).status, 0);
      }
      std::size_t written = 0;
      ASSERT_NO_FATAL_FAILURE(split_run_merge(dir, parts, options, written, input));
      EXPECT_EQ(written, parts) << what;
      ASSERT_NO_FATAL_FAILURE(expect_single_run(dir, options, what, input));
      EXPECT_TRUE(dir.exists("merged/bands.csv")) << what;
      // A data set that takes a header item from the one before stays in
      // its part (the CSV form has no such data set).
      const bool seed_form = std::string_view(input) == "in.dat";
      expect_parts_cut_at_data_sets(dir, input, what, seed_form ? from_before : std::set<std::uint64_t>{});
      if (seed_form) {
        for (const velmora::batch::PartRange& p : manifest(dir).parts) EXPECT_FALSE(from_before.count(p.begin)) << what;
        EXPECT_GT(from_before.size(), 20u);
      }
    }
  }
}

// The manifest records --pivotal with the other table options, and the
// parts' pivotal columns are the single run's: each design's stream is its
// own, whichever part meets it.
TEST(Split, PivotalBoundsAreTheSingleRunsInEveryPart) {
  const std::vector<std::string> options = {"--pivotal", "--pivotal-samples", "2000", "--mission", "500"};
  TempDir dir;
  dir.write("in.dat", generated_input(12, 5));
  std::size_t written = 0;
  ASSERT_NO_FATAL_FAILURE(split_run_merge(dir, 3, options, written));
  ASSERT_NO_FATAL_FAILURE(expect_single_run(dir, options, "pivotal in 3 parts"));
  EXPECT_NE(dir.read("merged/table.csv").find(",pv_beta_lo,"), std::string::npos);
  const std::vector<std::string> recorded = manifest(dir).table_arguments;
  EXPECT_EQ(std::vector<std::string>(recorded.begin(), recorded.begin() + 2),
            (std::vector<std::string>{"--pivotal", "--pivotal-samples=2000"}));
}

TEST(Split, MorePartsThanDataSetsGiveOnePartEach) {
  TempDir dir;
  dir.write("in.dat", generated_input(5, 3));
  std::size_t written = 0;
  ASSERT_NO_FATAL_FAILURE(split_run_merge(dir, 12, {}, written));
  EXPECT_EQ(written, 5u);
  EXPECT_TRUE(dir.exists("parts/part-5.dat"));
  ASSERT_NO_FATAL_FAILURE(expect_single_run(dir, {}, "5 of 12"));
}

// No argument list or line grows with the input.
TEST(Split, ThreeHundredThousandDataSets) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 300000; ++i) text += "2 0 2\r\nS\r\n" + std::to_string(100 + i % 900) + " 150\r\n";
  dir.write("in.dat", text);
  std::size_t written = 0;
  ASSERT_NO_FATAL_FAILURE(split_run_merge(dir, 4, {}, written));
  EXPECT_EQ(written, 4u);
  ASSERT_NO_FATAL_FAILURE(expect_single_run(dir, {}, "300,000 data sets"));
}

// An input the analysis would stop on is refused before anything is written.
TEST(Split, AReadErrorRefusesTheSplit) {
  TempDir dir;
  dir.write("in.dat", generated_input(3, 5, /*trailer=*/false) + "3 0 2\r\nBAD\r\n1 2 x\r\n");
  const Outcome r = velmora(dir, {"--split", "2", "parts", "in.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("\"in.dat\": line "), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("\"x\" is not a number"), std::string::npos) << r.errors;
  EXPECT_FALSE(dir.exists("parts"));
}

// The split never writes over its input, and the merge never into a part's
// folder, whose files it reads.
TEST(Split, NoFileOfTheSplitIsItsInputOrItsOutput) {
  TempDir dir;
  const std::string input = generated_input(6, 4);
  fs::create_directory(dir / "parts");
  dir.write("parts/part-1.dat", input);
  const Outcome into_input = velmora(dir, {"--split", "1", "parts", "parts/part-1.dat"});
  EXPECT_EQ(into_input.status, 1);
  EXPECT_EQ(into_input.errors,
            "velmora: cannot split \"parts/part-1.dat\" into \"parts\": the input is one of the split's own files\n");
  EXPECT_TRUE(dir.read("parts/part-1.dat") == input);
  EXPECT_FALSE(dir.exists("parts/manifest"));

  dir.write("in.dat", input);
  ASSERT_EQ(velmora(dir, {"--split", "2", "p", "in.dat"}).status, 0);
  for (const char* k : {"1", "2"}) ASSERT_EQ(velmora(dir, {"--part", k, "p"}).status, 0);
  const std::string report = dir.read("p/part-2/report.txt");
  const Outcome into_part = velmora(dir, {"--merge", "p", "p/part-2"});
  EXPECT_EQ(into_part.status, 1);
  EXPECT_EQ(into_part.errors, "velmora: cannot merge into \"p/part-2\": it is the folder of part 2\n");
  EXPECT_TRUE(dir.read("p/part-2/report.txt") == report);
}

// A part run again replaces what an earlier try left; a part that is not
// there is named.
TEST(Split, APartRunAgainAndAPartThatIsNotThere) {
  TempDir dir;
  dir.write("in.dat", generated_input(10, 9));
  ASSERT_EQ(velmora(dir, {"--split", "2", "parts", "in.dat"}).status, 0);
  dir.write("parts/part-2/report.txt", "LEFT FROM A BROKEN TRY\r\n");
  ASSERT_EQ(velmora(dir, {"--part", "2", "parts"}).status, 0);
  EXPECT_EQ(dir.read("parts/part-2/report.txt").find("LEFT FROM"), std::string::npos);
  const Outcome r = velmora(dir, {"--part", "3", "parts"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "velmora: there is no part 3 in \"parts\": the split has 2 parts\n");
}

// Each way a merge cannot be whole: the part is named, exit status 1, and
// nothing is written.
TEST(Split, AMergeThatCannotBeWholeNamesThePart) {
  struct Case {
    const char* what;
    void (*spoil)(const TempDir& dir);
    const char* message;
  } cases[] = {
      {"a part never run", [](const TempDir& d) { fs::remove_all(d / "parts/part-2"); }, "part 2 (\"parts/part-2\") is missing"},
      {"a part not done", [](const TempDir& d) { fs::remove(d / "parts/part-3/done"); },
       "part 3 (\"parts/part-3\") is not done"},
      {"a part broken off: the done mark went first",
       [](const TempDir& d) {
         fs::remove(d / "parts/part-1/done");
         d.write("parts/part-1/report.txt", "HALF");
       },
       "part 1 (\"parts/part-1\") is not done"},
      {"a part from another split",
       [](const TempDir& d) {
         // The input split again with other options: part 2's mark is the old split's.
         ASSERT_EQ(velmora(d, {"--compare", "--split", "3", "parts", "in.dat"}).status, 0);
         for (const char* k : {"1", "3"}) ASSERT_EQ(velmora(d, {"--part", k, "parts"}).status, 0);
       },
       "part 2 (\"parts/part-2\") is from another split"},
      {"a part of another velmora version",
       [](const TempDir& d) {
         std::string mark = d.read("parts/part-1/done");
         mark.replace(mark.find("velmora ") + 8, std::string::npos, "4.1.9\n");
         d.write("parts/part-1/done", mark);
       },
       "part 1 (\"parts/part-1\") was analysed by another velmora version"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.dat", generated_input(12, 11));
    ASSERT_EQ(velmora(dir, {"--split", "3", "parts", "in.dat"}).status, 0);
    for (const char* k : {"1", "2", "3"}) ASSERT_EQ(velmora(dir, {"--part", k, "parts"}).status, 0);
    c.spoil(dir);
    const Outcome r = velmora(dir, {"--merge", "parts", "merged"});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.what << ": " << r.errors;
    EXPECT_FALSE(dir.exists("merged")) << c.what;
  }
}

}  // namespace
