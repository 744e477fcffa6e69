// ZOLVA --report: the run that writes the PDF document, one page at a time
// as it reads the plot data file, under a temporary name that becomes the
// report's once the document is whole.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <algorithm>

#include "interrupt.h"
#include "message.h"
#include "report.h"
#include "zolva.h"

namespace zolva {

namespace {

// Today as YYYY-MM-DD in UTC, for the foot.
std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

// Where the document goes. A new name or a regular file gets a temporary
// beside it that replaces it once whole; a symbolic link is followed to the
// file it names, so the link itself stays; anything else (a device such as
// /dev/full, a FIFO) is written in place and never replaced or removed.
struct ReportTarget {
  std::string name;     // the file the whole document ends up in
  std::string written;  // the file cairo writes
  bool in_place = false;
};

ReportTarget report_target(const std::string& path) {
  std::string name = path;
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) {
      name = resolved;
    } else if (const ssize_t n = ::readlink(path.c_str(), resolved, sizeof resolved - 1); n > 0) {
      // A link to a file not made yet: the document is made where it points.
      const std::string target(resolved, static_cast<std::size_t>(n));
      const std::size_t slash = path.rfind('/');
      name = target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    }
  }
  if (::stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return {name, name, true};
  return {name, name + "." + std::to_string(::getpid()) + ".tmp", false};
}

}  // namespace

// A first pass over the plot data file: the data sets (by the table's set
// number) whose paper marks a life beyond the last failure.
std::vector<long> Viewer::extrapolated_sets() const {
  std::vector<long> sets;
  PlotFile file;
  if (!file.open(kPlotFileName)) return sets;
  PlotReader reader(file);
  for (int position = 1;; ++position) {
    auto read = reader.next();
    if (!read) break;
    const PlotDataSet* set = std::get_if<PlotDataSet>(&*read);
    const ResultRow* row = nullptr;
    if (set == nullptr || !match_row(*set, position, row).empty() || row == nullptr) continue;
    const PaperContent content = paper_of(*set, row);
    const bool beyond = std::any_of(content.legend.begin(), content.legend.end(), [](const LegendRow& r) {
      return r.text.find("extrapolated") != std::string::npos;
    });
    if (beyond) sets.push_back(row->set);
  }
  return sets;
}

int Viewer::run_report(PlotReader& reader) {
  auto read_table = read_table_text(results_path_);
  if (const std::string* why = std::get_if<std::string>(&read_table)) {
    complain(message("%s", why->c_str()));
    return kStatusFailed;
  }
  const TableText& table = std::get<TableText>(read_table);
  const ReportTarget target = report_target(report_path_);
  const auto discard = [&target] {
    if (!target.in_place) std::remove(target.written.c_str());
  };
  // With SOURCE_DATE_EPOCH the report is dated nowhere: two runs give the
  // same bytes.
  const std::string date = std::getenv("SOURCE_DATE_EPOCH") != nullptr ? std::string() : today();
  // An interrupting signal ends the report between two pages, its file
  // removed; the signal then ends the program as it would have.
  InterruptGuard guard;
  ReportPdf pdf(target.written, report_page(report_page_).value_or(PageSize{595.2756, 841.8898}), report_foot(table, date));
  pdf.summary_pages(table, extrapolated_sets());
  for (;;) {
    if (const int sig = interruption(); sig != 0) {
      pdf.finish();
      discard();
      InterruptGuard::raise_again(sig);
    }
    auto read = reader.next();
    if (!read) break;
    ++position_;
    const PlotDataSet* set = std::get_if<PlotDataSet>(&*read);
    std::string heading = "Data set " + std::to_string(position_) + " of " + kPlotFileName;
    std::string why;
    const ResultRow* row = nullptr;
    if (set == nullptr) {
      why = not_drawn(std::get<NotDrawn>(*read), position_);
    } else {
      heading += ": " + title_text(set->title);
      why = match_row(*set, position_, row);
    }
    if (!why.empty()) {
      ++undrawn_;
      complain(why);
      pdf.data_set_page(heading, nullptr, {why.substr(0, why.find_last_not_of('\n') + 1)});
      continue;
    }
    const PaperContent content = paper_of(*set, row);
    const std::vector<std::string>* record = row != nullptr ? table.record_of(row->set) : nullptr;
    pdf.data_set_page(heading, &content, record != nullptr ? results_block(table, *record) : std::vector<std::string>{});
  }
  const std::string failed = pdf.finish();
  if (const int sig = interruption(); sig != 0) {
    discard();
    InterruptGuard::raise_again(sig);
  }
  if (file_.error() != 0) {
    complain(message("cannot read plot data file \"%s\": %s", kPlotFileName, file_.why().c_str()));
    undrawn_ = std::max(undrawn_, 1);
  }
  if (!failed.empty() || (!target.in_place && std::rename(target.written.c_str(), target.name.c_str()) != 0)) {
    discard();
    complain(message("cannot write the report \"%s\": %s", report_path_.c_str(),
                     failed.empty() ? std::strerror(errno) : failed.c_str()));
    return kStatusFailed;
  }
  file_.close();
  return undrawn_ > 0 ? kStatusFailed : kStatusShown;
}

}  // namespace zolva
