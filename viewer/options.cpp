/*
 * Turns the command line and the export directory from the environment into one Options value, and
 * carries out those that need no run. The loop over getopt_long stores each option and returns at
 * once at help, version or the first fault. Rules that tie options together are tested only after
 * the loop, on the finished values, so the order of options on the line does not matter to them;
 * defaults are filled in among these tests. A fault travels as text inside the result, and
 * act_on_options prints it and gives the exit status, or tells its caller to go on with the run.
 */
#include "options.h"

#include <getopt.h>
#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "cli/jobs.h"
#include "cli/usage_errors.h"
#include "gfx/graphics.h"
#include "paper.h"
#include "report.h"

namespace zolva {

namespace {

// The long options have numbers above any character code, so what getopt_long returns for them
// cannot be mistaken for 'h', 'V', '?' or ':'. Each needs a number of its own, as the switch in
// parse_options tells them apart by it.
constexpr int kExportOption = 1000;
constexpr int kFormatOption = 1001;
constexpr int kPaperOption = 1002;
constexpr int kSizeOption = 1003;
constexpr int kResultsOption = 1004;
constexpr int kOverlayOption = 1005;
constexpr int kJobsOption = 1006;
constexpr int kUnitOption = 1040;
constexpr int kBandsOption = 1050;
constexpr int kReportOption = 1051;
constexpr int kPageOption = 1052;


constexpr double kPointsPerInch = 72.0;
constexpr double kMmPerInch = 25.4;

// --size: WxH in whole pixels, or WxHmm and WxHin, a page whose picture
// has kPaperDpi pixels an inch (numbers with a decimal point allowed);
// either way the pixels within the bounds of a custom screen size. With a
// unit the page is set in points.
bool read_size(std::string_view text, Options& o) {
  double inches = 0.0;  // of a unit; 0 for pixels
  // A unit counts only with something before it: a bare "mm" keeps its letters, is taken for
  // pixels and fails below for want of an x.
  if (text.size() > 2 && text.substr(text.size() - 2) == "mm") {
    inches = 1.0 / kMmPerInch;
  } else if (text.size() > 2 && text.substr(text.size() - 2) == "in") {
    inches = 1.0;
  }
  if (inches > 0.0) text.remove_suffix(2);
  // The first x divides the sides. A second one, as in 10x20x30, stays in the height's text and is
  // refused there as a character that is no digit or point.
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  // Reads one side into pixels and points. With a unit, 160mm at 200 pixels an inch is 1259.84,
  // rounded to 1260 pixels, and 453.54 points.
  const auto number = [inches](std::string_view digits, int& pixels, double& points) {
    // Lets digits and points through and nothing else, since from_chars would also take a minus
    // sign, an exponent, "inf" or "nan". Eight characters hold at most 99999999, so the cast of a
    // pixel count to int below cannot overflow.
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789.") != std::string_view::npos) {
      return false;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be used up: from_chars stops at the second point of 1.2.3, and a lone
    // point is no number at all.
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    if (inches == 0.0) {
      if (digits.find('.') != std::string_view::npos) return false;
      pixels = static_cast<int>(value);
      // A page of 0 marks a size given in pixels, from which parse_options works out the page for
      // paper. It also clears the page of an earlier --size, so that the last one given wins
      // whole.
      points = 0.0;
    } else {
      const double px = std::round(value * inches * kPaperDpi);
      // Tested before the cast, because a value in inches can be far beyond an int: 99999999in
      // would be some 20 thousand million pixels.
      if (!(px >= gfx::kMinCustomSize && px <= gfx::kMaxCustomSize)) return false;
      pixels = static_cast<int>(px);
      // Taken from the value as given, not from the rounded pixels: 160mm stays 453.54 points,
      // where 1260 pixels would give 453.6.
      points = value * inches * kPointsPerInch;
    }
    return pixels >= gfx::kMinCustomSize && pixels <= gfx::kMaxCustomSize;
  };
  // The width is already stored when the height turns out bad. That does no harm to the outcome,
  // as parse_options then returns a usage fault and the size is not used.
  return number(text.substr(0, x), o.width, o.page_width) && number(text.substr(x + 1), o.height, o.page_height);
}

// The gfx format bits of a comma list such as "png,pdf"; false with the
// offending name in bad when a name is not a format (or the list is empty).
bool read_formats(std::string_view list, unsigned& formats, std::string& bad) {
  // Starting from nothing makes a repeated --format replace the earlier list instead of adding to
  // it.
  formats = 0;
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    if (name == "png") {
      formats |= gfx::kExportPng;
    } else if (name == "svg") {
      formats |= gfx::kExportSvg;
    } else if (name == "pdf") {
      formats |= gfx::kExportPdf;
    } else {
      bad = name;
      return false;
    }
    // The list ends only after a name, so "png," goes round once more with an empty name and is
    // refused, as is "png,,pdf". A name given twice just sets its bit again.
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

int default_jobs() { return cli::available_processors(); }

Options parse_options(int argc, char* argv[], const char* export_env) {
  // getopt_long also accepts the beginning of a long name when only one option fits: --pap is
  // --paper, but --pa fits --page too and is a fault. A new option can thus make a shortened form
  // ambiguous that worked before.
  static const option kLong[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"export", required_argument, nullptr, kExportOption},
      {"format", required_argument, nullptr, kFormatOption},
      {"paper", no_argument, nullptr, kPaperOption},
      {"size", required_argument, nullptr, kSizeOption},
      {"results", required_argument, nullptr, kResultsOption},
      {"overlay", no_argument, nullptr, kOverlayOption},
      {"jobs", required_argument, nullptr, kJobsOption},
      {"unit", required_argument, nullptr, kUnitOption},
      {"bands", required_argument, nullptr, kBandsOption},
      {"report", required_argument, nullptr, kReportOption},
      {"page", required_argument, nullptr, kPageOption},
      {nullptr, 0, nullptr, 0},
  };
  Options o;
  // Returns a copy of the options as read so far, with the action set to usage; the other fields
  // may be half filled, so a caller must look at the action first.
  auto usage = [&o](std::string why) {
    o.action = Options::Action::usage;
    o.error = std::move(why);
    return o;
  };
  // These remember that an option was given where its stored value cannot tell: --export must win
  // over the environment, --jobs 1 must differ from no --jobs, and --page a4 without --report must
  // still be refused.
  bool export_given = false;
  bool jobs_given = false;
  bool page_given = false;
  // optind 0 restarts getopt from scratch; opterr 0: the messages are ours,
  // in getopt_long's own words.
  optind = 0;
  opterr = 0;
  for (;;) {
    // The colon at the front makes a missing argument come back as ':' instead of '?', and
    // getopt_fault is given which it was. GNU getopt_long by default moves operands behind the
    // options, so that after the loop optind points at the first of them.
    const int c = getopt_long(argc, argv, ":hV", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'h':
        // Nothing after this option is looked at, while a fault before it has already won: "--help
        // --bogus" shows the help, "--bogus --help" is a usage error.
        o.action = Options::Action::help;
        return o;
      case 'V':
        o.action = Options::Action::version;
        return o;
      case kExportOption:
        if (optarg[0] == '\0') return usage(cli::option_fault("export", "needs a directory name"));
        o.export_dir = optarg;
        export_given = true;
        break;
      case kFormatOption: {
        std::string bad;
        if (!read_formats(optarg, o.formats, bad)) {
          return usage(cli::option_fault("format", "has an unknown format \"" + bad + "\": the formats are png, svg and pdf"));
        }
        break;
      }
      case kPaperOption:
        o.paper = true;
        break;
      case kReportOption:
        if (optarg[0] == '\0') return usage(cli::option_fault("report", "needs a file name"));
        o.report = optarg;
        break;
      case kPageOption:
        // The name is only checked here; the options keep the name itself, not the page found for
        // it.
        if (!report_page(optarg)) {
          return usage(cli::option_fault("page", std::string("needs a4 or letter, not \"") + optarg + "\""));
        }
        o.page = optarg;
        page_given = true;
        break;
      case kBandsOption:
        if (optarg[0] == '\0') return usage(cli::option_fault("bands", "needs a file name"));
        o.bands = optarg;
        break;
      case kResultsOption:
        if (optarg[0] == '\0') return usage(cli::option_fault("results", "needs a file name"));
        o.results = optarg;
        break;
      case kOverlayOption:
        o.overlay = true;
        break;
      case kUnitOption:
        if (optarg[0] == '\0') return usage(cli::option_fault("unit", "needs the name of a unit, such as hours"));
        o.unit = optarg;
        break;
      case kSizeOption: {
        if (!read_size(optarg, o)) {
          std::string why = "needs WIDTHxHEIGHT in pixels, each ";
          why += std::to_string(gfx::kMinCustomSize);
          why += " to ";
          why += std::to_string(gfx::kMaxCustomSize);
          why += " (such as 1260x945), or a page in mm or in (160x120mm, 6.3x4.7in), not \"";
          why += optarg;
          why += '"';
          return usage(cli::option_fault("size", why));
        }
        break;
      }
      case kJobsOption:
        if (!cli::read_jobs(optarg, o.jobs)) return usage(cli::jobs_fault(optarg));
        jobs_given = true;
        break;
      default:  // '?' or ':'
        return usage(cli::getopt_fault(c, argv, kLong));
    }
  }
  if (optind < argc) {
    // GNU's word for an argument that is not an option and not wanted.
    return usage(std::string("extra operand '") + argv[optind] +
                 "': the plot data file is always ZOLVA.DAT of the working directory");
  }
  // From here on a directory that is not empty means export mode, wherever it came from. An empty
  // ZOLVA_EXPORT leaves the mode off, whereas an empty --export was refused above.
  if (!export_given && export_env != nullptr) o.export_dir = export_env;
  // A list that was read has set at least one format bit, so 0 still means that no --format was
  // given. The test must come before the default is filled in below.
  if (o.formats != 0 && o.export_dir.empty()) {
    return usage(cli::option_fault("format", "needs export mode: --export DIR or ZOLVA_EXPORT=DIR"));
  }
  if (jobs_given && o.export_dir.empty()) {
    return usage(cli::option_fault("jobs", "needs export mode: --export DIR or ZOLVA_EXPORT=DIR"));
  }
  if (o.formats == 0) o.formats = gfx::kDefaultExportFormats;
  if (!jobs_given) o.jobs = o.export_dir.empty() ? 1 : default_jobs();
  if (o.overlay && !o.paper) return usage(cli::option_fault("overlay", "needs --paper: several data sets share one sheet of paper"));
  if (!o.unit.empty() && !o.paper) return usage(cli::option_fault("unit", "needs --paper: the unit names the paper's time axis"));
  if (!o.results.empty() && !o.paper) return usage(cli::option_fault("results", "needs --paper: the table's figures go on the paper"));
  if (!o.report.empty() && (!o.paper || o.results.empty())) {
    return usage(cli::option_fault("report", "needs --paper and --results FILE: the report is of the paper and the table"));
  }
  // The directory may have come from ZOLVA_EXPORT, so a report is refused with that variable set
  // even when --export is not on the line.
  if (!o.report.empty() && (o.overlay || !o.export_dir.empty())) {
    return usage(cli::option_fault("report", "is a mode of its own: it takes neither --overlay nor --export"));
  }
  if (page_given && o.report.empty()) return usage(cli::option_fault("page", "needs --report FILE"));
  // The table in turn needs --paper, which was tested above, so bands that pass here have both.
  if (!o.bands.empty() && o.results.empty()) {
    return usage(cli::option_fault("bands", "needs --results FILE: the bands belong to the table's fits"));
  }
  // A width of 0 stands for no --size. The page is set from its own measure in millimetres, not
  // from the rounded pixels; without --paper the width stays 0.
  if (o.paper && o.width == 0) {
    o.width = kPaperWidth;
    o.height = kPaperHeight;
    o.page_width = kPaperPageWidthMm / kMmPerInch * kPointsPerInch;
    o.page_height = kPaperPageHeightMm / kMmPerInch * kPointsPerInch;
  } else if (o.paper && o.page_width == 0.0) {
    // Pixels of the paper are pixels at kPaperDpi.
    o.page_width = o.width / kPaperDpi * kPointsPerInch;
    o.page_height = o.height / kPaperDpi * kPointsPerInch;
  }
  // Only exported paper is held to a smallest size; paper shown in a window may be smaller. Width
  // and height are both set by now, from --size or the default above.
  if (o.paper && !o.export_dir.empty()) {
    // A page too small for print: its text would fall under 6 pt.
    const Size size{static_cast<short>(o.width), static_cast<short>(o.height)};
    if (paper_text_points(size) < kSmallestTextPoints) {
      const Size least = smallest_paper_size();
      // Rounded up to whole millimetres, so that the size suggested is not itself too small: 1001
      // pixels are 127.127 mm, shown as 128, which reads back as 1008 pixels.
      const auto mm = [](short pixels) { return format("%.0f", std::ceil(pixels / kPaperDpi * kMmPerInch)); };
      return usage(cli::option_fault(
          "size", "gives the paper text under 6 pt at " + std::to_string(o.width) + "x" + std::to_string(o.height) +
                      " pixels; the smallest paper is " + std::to_string(least.width) + "x" +
                      std::to_string(least.height) + " (" + mm(least.width) + "x" + mm(least.height) + "mm)"));
    }
  }
  return o;
}

// The sizes, limits and defaults in this text are typed out, not built from the constants, so a
// change to one of those has to be made here as well.
void print_help(std::FILE* out) {
  std::fputs(
      "Usage: ZOLVA [OPTION]...\n"
      "Show one Weibull probability chart per data set of the plot data file\n"
      "ZOLVA.DAT in the working directory, a key at a time, or write the charts\n"
      "as files.\n"
      "\n"
      "  -h, --help           show this help and exit\n"
      "  -V, --version        show the version and exit\n"
      "      --export DIR     write the charts into DIR as chart-NNN files (NNN the\n"
      "                       data set's position) instead of showing them; as\n"
      "                       ZOLVA_EXPORT=DIR, and this option wins over it\n"
      "      --format LIST    formats of the exported charts, a comma list of png,\n"
      "                       svg and pdf (default png,svg); export mode only\n"
      "      --paper          draw Weibull probability paper for a report: percent\n"
      "                       failed and time scales with labels and grid lines,\n"
      "                       axis titles, the whole title and a legend\n"
      "      --size WxH       size of the charts in pixels (default 1260x945 with\n"
      "                       --paper, else 640x480); the window opens at that\n"
      "                       size, made smaller to fit the display; the paper's\n"
      "                       PDF and SVG page is W/200 x H/200 in\n"
      "      --size WxHmm, --size WxHin\n"
      "                       the page in mm or inches (default 160x120mm with\n"
      "                       --paper), its picture at 200 pixels an inch\n"
      "      --results FILE   with --paper: the results table velmora --csv wrote in\n"
      "                       the same run; each paper adds the sample, the maximum-\n"
      "                       likelihood line, its confidence bands and the B10 life\n"
      "                       (a data set its row does not match is not drawn)\n"
      "      --report FILE    with --paper and --results: write one PDF document of\n"
      "                       the run instead, a summary table of the results\n"
      "                       table, then a page per data set with its paper and\n"
      "                       its results (the date left out when\n"
      "                       SOURCE_DATE_EPOCH is set)\n"
      "      --page NAME      the report's page: a4 (the default) or letter\n"
      "      --bands FILE     with --results: the bands file velmora --bands wrote;\n"
      "                       the paper draws its likelihood-ratio bands and puts\n"
      "                       the likelihood-ratio bounds on the B-life mark\n"
      "      --unit NAME      with --paper: the time axis reads \"Time (NAME)\"; wins\n"
      "                       over the unit of the results table\n"
      "      --overlay        with --paper: every data set on one sheet (at most 12),\n"
      "                       each with its own marker and colour; exported as\n"
      "                       overlay.png, .svg, .pdf\n"
      "      --jobs N         run N jobs at a time, N from 1 to 1024 (default: the\n"
      "                       processors this process may run on, as nproc counts\n"
      "                       them); export mode only: N charts are drawn and\n"
      "                       written at a time, the files and messages the same\n"
      "                       for every N\n"
      "\n"
      "Exit status:\n"
      "  0  every chart was shown or exported\n"
      "  1  no display, no or an unreadable plot data file, or a data set that\n"
      "     could not be drawn\n"
      "  2  usage error\n"
      "\n"
      "See ZOLVA(1).\n",
      out);
}

// The version is joined to the text at compile time, so WB_VERSION has to be a quoted string
// literal.
void print_version(std::FILE* out) { std::fputs("ZOLVA " WB_VERSION "\n", out); }

void print_usage_error(std::FILE* out, const std::string& error) {
  std::fputs(cli::usage_error_text("ZOLVA", error).c_str(), out);
}

int act_on_options(const Options& options) {
  switch (options.action) {
    case Options::Action::help:
      print_help(stdout);
      // Standard output is buffered, so a failed write, to a full disk for instance, may show only
      // at the flush; it then gives the failed status.
      return std::fflush(stdout) == 0 ? kStatusShown : kStatusFailed;
    case Options::Action::version:
      print_version(stdout);
      return std::fflush(stdout) == 0 ? kStatusShown : kStatusFailed;
    case Options::Action::usage:
      print_usage_error(stderr, options.error);
      return kStatusUsage;
    case Options::Action::run:
      break;
  }
  // No exit status is negative, so main takes this as the word to go on and run the viewer.
  return -1;
}

}  // namespace zolva
