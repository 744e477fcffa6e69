#include "analysis/options.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <getopt.h>
#include <system_error>
#include <string_view>
#include <unistd.h>

#include "cli/jobs.h"
#include "cli/usage_errors.h"

namespace velmora {

namespace {

constexpr const char* kProgram = "velmora";
constexpr const char* kSynopsis =
    "Usage: velmora [OPTION]... [INPUT-FILE [REPORT-FILE [NAME]...]]\n"
    "  or:  velmora [TABLE OPTION]... --split N DIR INPUT-FILE\n"
    "  or:  velmora --part K [--jobs N] DIR\n"
    "  or:  velmora --merge DIR OUT-DIR\n";

// The leading ':' makes getopt_long report a missing option argument as ':';
// with opterr 0 it prints no messages of its own: the run words them as
// getopt_long would and writes them to its own error stream.
constexpr const char* kShortOptions = ":hV";
// Long options without a short form return codes above any character.
constexpr int kCsvOption = 0x100;
constexpr int kReplaceOption = 0x101;
constexpr int kJobsOption = 0x102;
constexpr int kConfidenceOption = 0x103;
constexpr int kBLivesOption = 0x104;
constexpr int kMissionOption = 0x105;
constexpr int kWeibayesShapeOption = 0x106;
constexpr int kCompareOption = 0x107;
constexpr int kWriteCsvOption = 0x140;
constexpr int kUnitOption = 0x141;
constexpr int kQuietOption = 0x150;
constexpr int kSplitOption = 0x151;
constexpr int kPartOption = 0x152;
constexpr int kMergeOption = 0x153;
constexpr unsigned kMostParts = 1000000;  // --split N and --part K: N, K at most this
constexpr int kPivotalOption = 0x160;
constexpr int kPivotalSamplesOption = 0x161;
constexpr int kBandsOption = 0x170;
constexpr option kLongOptions[] = {
    {"csv", required_argument, nullptr, kCsvOption},
    {"jobs", required_argument, nullptr, kJobsOption},
    {"confidence", required_argument, nullptr, kConfidenceOption},
    {"b-lives", required_argument, nullptr, kBLivesOption},
    {"mission", required_argument, nullptr, kMissionOption},
    {"weibayes-shape", required_argument, nullptr, kWeibayesShapeOption},
    {"compare", no_argument, nullptr, kCompareOption},
    {"write-csv", required_argument, nullptr, kWriteCsvOption},
    {"unit", required_argument, nullptr, kUnitOption},
    {"pivotal", no_argument, nullptr, kPivotalOption},
    {"pivotal-samples", required_argument, nullptr, kPivotalSamplesOption},
    {"bands", required_argument, nullptr, kBandsOption},
    {"help", no_argument, nullptr, 'h'},
    {"quiet", no_argument, nullptr, kQuietOption},
    {"split", required_argument, nullptr, kSplitOption},
    {"part", required_argument, nullptr, kPartOption},
    {"merge", no_argument, nullptr, kMergeOption},
    {"replace", no_argument, nullptr, kReplaceOption},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

CommandLine usage_error(std::string message) {
  CommandLine line;
  line.action = CommandLine::Action::usage_error;
  line.message = std::string(kProgram) + ": " + std::move(message);
  return line;
}

const char* long_option_name(int c) {
  for (const option& o : kLongOptions)
    if (o.val == c) return o.name;
  return "";
}

// A decimal number as a user writes one: digits with at most one point and
// an optional exponent, no sign, no hexadecimal, infinity or NaN; it must be
// finite. Nothing for anything else.
std::optional<double> decimal_number(std::string_view text) {
  if (text.empty() || !(text.front() == '.' || (text.front() >= '0' && text.front() <= '9'))) return std::nullopt;
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The values of a comma-separated list, each checked by `valid` and none
// given twice. On a fault, `fault` says what was wrong.
std::optional<std::vector<ListValue>> value_list(std::string_view list, const char* option, const char* what,
                                                 const char* rule, bool (*valid)(double), std::string& fault) {
  std::vector<ListValue> values;
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    const std::optional<double> value = decimal_number(item);
    if (!value || !valid(*value)) {
      fault = "invalid " + std::string(what) + " '" + std::string(item) + "' in '" + option + "': " + rule;
      return std::nullopt;
    }
    for (const ListValue& earlier : values) {
      if (earlier.value == *value) {
        fault = std::string(what) + " '" + std::string(item) + "' in '" + option + "' is the same as '" +
                earlier.text + "'";
        return std::nullopt;
      }
    }
    values.push_back({*value, std::string(item)});
    if (comma == std::string_view::npos) return values;
    list.remove_prefix(comma + 1);
  }
}

// The range of --pivotal-samples: enough replicates for the tails of the
// pivots at any level, and at most the 1,000,000 the default is measured
// against (each design kept holds 16 bytes per replicate).
constexpr int kFewestPivotalSamples = 1000;
constexpr int kMostPivotalSamples = 1000000;

// A whole number of replicates in that range, digits only.
std::optional<int> pivotal_samples(std::string_view text) {
  int n = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, n);
  if (text.empty() || text.front() == '-' || result.ec != std::errc() || result.ptr != end) return std::nullopt;
  if (n < kFewestPivotalSamples || n > kMostPivotalSamples) return std::nullopt;
  return n;
}

bool valid_percent(double p) { return p > 0.0 && p < 100.0; }
bool positive(double v) { return v > 0.0; }

// Reads the argument of one of the results table's options into `options`;
// false with `fault` set when it is not valid.
bool table_option(int c, std::string_view argument, TableOptions& options, std::string& fault) {
  switch (c) {
    case kConfidenceOption: {
      const std::optional<double> c = decimal_number(argument);
      const std::optional<reliability::Level> level = c ? reliability::Level::of(*c) : std::nullopt;
      if (!level) {
        fault = "invalid argument '" + std::string(argument) +
                "' for '--confidence': the level must be at least 0.5 and below 1";
        return false;
      }
      options.level = *level;
      return true;
    }
    case kPivotalSamplesOption: {
      const std::optional<int> n = pivotal_samples(argument);
      if (!n) {
        fault = "invalid argument '" + std::string(argument) +
                "' for '--pivotal-samples': the replicates must be a whole number from " +
                std::to_string(kFewestPivotalSamples) + " to " + std::to_string(kMostPivotalSamples);
        return false;
      }
      options.pivotal_samples = *n;
      return true;
    }
    case kWeibayesShapeOption: {
      const std::optional<double> shape = decimal_number(argument);
      if (!shape || !positive(*shape)) {
        fault = "invalid argument '" + std::string(argument) +
                "' for '--weibayes-shape': the shape must be a number above 0";
        return false;
      }
      options.weibayes_shape = *shape;
      return true;
    }
    case kBLivesOption: {
      auto list = value_list(argument, "--b-lives", "percent", "each must lie above 0 and below 100", valid_percent,
                             fault);
      if (!list) return false;
      options.b_lives = std::move(*list);
      return true;
    }
    default: {
      auto list = value_list(argument, "--mission", "time", "each must be a number above 0", positive, fault);
      if (!list) return false;
      options.missions = std::move(*list);
      return true;
    }
  }
}

// Writes all of `bytes`; false with errno set when a write fails.
bool write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

namespace {

// What the options met so far make of the command line.
struct Parse {
  CommandLine line;
  const char* table_option_given = nullptr;  // the first table option met
  const char* batch_option = nullptr;        // --split, --part or --merge, the one met
};

// A whole number from 1 to `most`, digits only.
std::optional<unsigned> whole_number(std::string_view text, unsigned most) {
  unsigned value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text.front() == '+' || r.ec != std::errc() || r.ptr != text.data() + text.size() || value == 0 ||
      value > most)
    return std::nullopt;
  return value;
}

// A table option met: remembered for the check that --csv is there, and
// recorded as written, so that a split gives every part the same options.
void note_table_option(Parse& p, int c) {
  if (p.table_option_given == nullptr) p.table_option_given = long_option_name(c);
  std::string argument = std::string("--") + long_option_name(c);
  if (optarg != nullptr) argument += std::string("=") + optarg;
  p.line.table_arguments.push_back(std::move(argument));
}

// --split N, --part K, --merge: one of them, once.
std::optional<CommandLine> batch_option(Parse& p, int c) {
  const char* name = long_option_name(c);
  if (p.batch_option != nullptr && std::string_view(p.batch_option) != name)
    return usage_error("options '--" + std::string(p.batch_option) + "' and '--" + name + "' do not go together");
  p.batch_option = name;
  if (c == kMergeOption) {
    p.line.action = CommandLine::Action::merge;
    return std::nullopt;
  }
  const std::optional<unsigned> n = whole_number(optarg, kMostParts);
  if (!n)
    return usage_error("option '--" + std::string(name) + "' needs a whole number from 1 to " +
                       std::to_string(kMostParts) + ", not \"" + optarg + "\"");
  p.line.action = c == kSplitOption ? CommandLine::Action::split : CommandLine::Action::part;
  p.line.parts = *n;
  return std::nullopt;
}

// Takes one option into `p`; a command line to answer at once (help,
// version, a usage error) comes back.
std::optional<CommandLine> take_option(Parse& p, int c, char* const* args) {
  CommandLine& line = p.line;
  switch (c) {
    case 'h': line.action = CommandLine::Action::help; return line;
    case 'V': line.action = CommandLine::Action::version; return line;
    case kCsvOption:
      line.table = optarg;
      if (line.table.empty()) return usage_error("option '--csv' needs a file name");
      return std::nullopt;
    case kReplaceOption: line.replace = true; return std::nullopt;
    case kQuietOption: line.quiet = true; return std::nullopt;
    case kBandsOption:
      line.bands = optarg;
      if (line.bands.empty()) return usage_error("option '--bands' needs a file name");
      line.table_options.bands = true;
      // For a split: each part writes its bands file in its own folder.
      line.table_arguments.push_back("--bands=bands.csv");
      return std::nullopt;
    case kWriteCsvOption:
      line.write_csv = optarg;
      if (line.write_csv.empty()) return usage_error("option '--write-csv' needs a file name");
      return std::nullopt;
    case kUnitOption:
      line.table_options.unit = optarg;
      note_table_option(p, c);
      return std::nullopt;
    case kCompareOption:
    case kPivotalOption:
      (c == kCompareOption ? line.table_options.compare : line.table_options.pivotal) = true;
      note_table_option(p, c);
      return std::nullopt;
    case kJobsOption:
      if (int n = 0; cli::read_jobs(optarg, n)) {
        line.jobs = static_cast<unsigned>(n);
        return std::nullopt;
      }
      return usage_error(cli::jobs_fault(optarg));
    case kSplitOption:
    case kPartOption:
    case kMergeOption: return batch_option(p, c);
    case kConfidenceOption:
    case kPivotalSamplesOption:
    case kBLivesOption:
    case kMissionOption:
    case kWeibayesShapeOption: {
      std::string fault;
      if (!table_option(c, optarg, line.table_options, fault)) return usage_error(std::move(fault));
      note_table_option(p, c);
      return std::nullopt;
    }
    default: return usage_error(cli::getopt_fault(c, args, kLongOptions));
  }
}

// The checks of --split, --part and --merge: their names, and no option
// that they would not use.
CommandLine finish_batch(Parse& p) {
  CommandLine& line = p.line;
  const std::string option = std::string("'--") + p.batch_option + "'";
  if (!line.table.empty() || line.replace || !line.write_csv.empty())
    return usage_error("option " + option + " writes its own files: it takes no --csv, --replace or --write-csv");
  const std::size_t names = line.action == CommandLine::Action::part ? 1 : 2;
  const char* wanted = line.action == CommandLine::Action::split  ? "DIR and INPUT-FILE"
                       : line.action == CommandLine::Action::part ? "DIR"
                                                                  : "DIR and OUT-DIR";
  if (line.names.size() != names) return usage_error("option " + option + " needs " + wanted);
  const char* table_option = !line.bands.empty() ? "bands" : p.table_option_given;
  if (line.action != CommandLine::Action::split && table_option != nullptr)
    return usage_error("option '--" + std::string(table_option) + "' is given at the split: " + option +
                       " takes the manifest's");
  return std::move(line);
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  // getopt_long permutes the pointers it is given (never the strings), so it
  // gets a copy; optind = 0 makes glibc start a new parse.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);
  optind = 0;
  opterr = 0;

  // --help and --version act at once, as the first of them is met: the
  // arguments after it are not looked at. Of several --csv, or of several
  // of one table option, the last counts.
  Parse p;
  for (;;) {
    const int c = getopt_long(argc, args.data(), kShortOptions, kLongOptions, nullptr);
    if (c == -1) break;
    if (std::optional<CommandLine> answer = take_option(p, c, args.data())) return std::move(*answer);
  }
  CommandLine& line = p.line;
  for (int i = optind; i < argc; ++i) line.names.emplace_back(args[static_cast<std::size_t>(i)]);
  if (p.batch_option != nullptr) return finish_batch(p);
  // --quiet reads no keyboard: both file names come from the command line
  // (--write-csv asks nothing anyway).
  if (line.quiet && line.write_csv.empty() && line.names.size() < 2)
    return usage_error("option '--quiet' asks no question: give INPUT-FILE and REPORT-FILE on the command line");
  // The table's options only shape the table: without one they would do
  // nothing, which is surely not what was meant.
  if (line.table.empty() && p.table_option_given != nullptr)
    return usage_error("option '--" + std::string(p.table_option_given) +
                       "' needs --csv FILE: it shapes the results table");
  if (!line.bands.empty() && line.table.empty())
    return usage_error("option '--bands' needs --csv FILE: the bands are those of the results table's fits");
  if (line.table_options.pivotal_samples && !line.table_options.pivotal)
    return usage_error("option '--pivotal-samples' needs --pivotal: it sets the pivotal bounds' simulation");
  if (!line.write_csv.empty()) {
    if (line.names.size() != 1) return usage_error("option '--write-csv' converts one input file: give its name");
    line.action = CommandLine::Action::write_csv;
  }
  return std::move(line);
}

int answer(const CommandLine& line, int out_fd, int error_fd) {
  if (line.action == CommandLine::Action::usage_error) {
    write_fully(error_fd, line.message + "\n" + usage_text());
    return kUsageStatus;
  }
  const bool help = line.action == CommandLine::Action::help;
  if (write_fully(out_fd, help ? help_text() : version_text())) return 0;
  // As any tool whose output is its purpose: a lost help text is an error.
  write_fully(error_fd, std::string(kProgram) + ": cannot write the " + (help ? "help" : "version") + ": " +
                            std::strerror(errno) + "\n");
  return 1;
}

std::string usage_text() { return cli::help_pointer(kProgram); }

std::string help_text() {
  return std::string(kSynopsis) +
         "Weibull analysis of life data. Every data set of INPUT-FILE is fitted by\n"
         "median-rank regression and by maximum likelihood; the report goes to the\n"
         "screen and to REPORT-FILE, which must be new (or --replace), and the plotted\n"
         "points to ZOLVA.DAT in the working directory. A file name that is not given\n"
         "is asked for at the keyboard; further NAMEs answer the questions about a\n"
         "report file that exists already.\n"
         "\n"
         "  --csv FILE     also write the results table FILE: one CSV row per data set\n"
         "                 with the report's figures, bounds that take the suspensions\n"
         "                 into account, likelihood-ratio bounds and B-lives\n"
         "  --confidence C\n"
         "                 two-sided level of the table's bounds, 0.5 <= C < 1\n"
         "                 (default 0.90)\n"
         "  --b-lives LIST\n"
         "                 the table's B-lives: percents 0 < P < 100, comma-separated\n"
         "                 (default 1,10)\n"
         "  --mission LIST\n"
         "                 add the reliability at these times (each above 0)\n"
         "  --weibayes-shape BETA\n"
         "                 add the Weibayes life at the assumed shape BETA (above 0)\n"
         "                 with its one-sided lower bound at level C\n"
         "  --compare      add the two- and three-parameter Weibull, log-normal and\n"
         "                 exponential fits, and the best of them by AICc\n"
         "  --pivotal      add Monte Carlo pivotal bounds on the shape, life, B-lives and\n"
         "                 mission reliabilities, and the median-unbiased shape: exact\n"
         "                 for complete and failure-censored samples. Costs N fits of a\n"
         "                 data set's size per design (about 0.1 s for a five-unit test\n"
         "                 at the default N, once per run for equal designs; a data set\n"
         "                 censored otherwise is a design of its own)\n"
         "  --pivotal-samples N\n"
         "                 replicates of each simulation, " + std::to_string(kFewestPivotalSamples) + " to " + std::to_string(kMostPivotalSamples) + "\n"
         "                 (default " + std::to_string(estimation::kPivotalSamples) + ")\n"
         "  --bands FILE   with --csv: also write FILE, the quantile of every fitted\n"
         "                 data set at each percent of standard paper (0.1 to 99.9)\n"
         "                 with its two-sided Fisher and likelihood-ratio bounds at\n"
         "                 level C, for ZOLVA --bands and other plotting\n"
         "  --unit NAME    the unit of the times (such as hours or cycles), for the\n"
         "                 table's column unit and ZOLVA's time axis\n"
         "  --write-csv FILE\n"
         "                 write the data sets of INPUT-FILE to FILE as a CSV input\n"
         "                 file, and nothing else\n"
         "  --replace      replace REPORT-FILE if it exists, without the question; a\n"
         "                 report file that cannot be opened is then a fatal error\n"
         "  --quiet        write nothing on standard output and ask nothing at the\n"
         "                 keyboard: INPUT-FILE and REPORT-FILE must be given, and an\n"
         "                 existing REPORT-FILE is a usage error without --replace\n"
         "  --split N      cut INPUT-FILE between data sets into at most N parts of\n"
         "                 even size in DIR, with DIR/manifest and the table options\n"
         "                 given; prints the number of parts\n"
         "  --part K       analyse part K of the split in DIR into DIR/part-K/, without\n"
         "                 a screen; DIR/part-K/done marks it done\n"
         "  --merge        make the parts of the split in DIR into the files of one run\n"
         "                 in OUT-DIR: report.txt, ZOLVA.DAT, table.csv\n"
         "  --jobs N       analyse with N workers (default: every processor this\n"
         "                 process may run on); the output is the same for every N\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "  --             end of the options: every later argument is a file name\n"
         "\n"
         "Exit status:\n"
         "  0  the input was analysed to its end, or QUIT at the report-file question\n"
         "  1  a fatal error (one line on standard error), or no such input file\n"
         "  2  a usage error: an unknown option, a bad option value, a table option\n"
         "     without --csv, a results table FILE that is the input file, ZOLVA.DAT\n"
         "     or the report file named on the command line, or with --quiet a file\n"
         "     name not given or an existing REPORT-FILE without --replace\n"
         "  128+N  ended by signal N (130 for Ctrl-C, 141 when the screen's reader has gone)\n"
         "\n"
         "See velmora(1) for the input data file, the report and the messages.\n";
}

std::string version_text() {
  return std::string(kProgram) + " " WB_VERSION "\n" + "Weibull analysis of life data\n";
}

}  // namespace velmora
