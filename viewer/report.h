// ZOLVA --report FILE.pdf: one PDF document of a whole run. First the
// summary table of every row of the results table, on as many landscape
// pages as it takes; then a page per data set of the plot data file with
// its paper and, under it, the results block of its table row. Every page
// has a foot with the input file's name, the unit, the level, the program's
// version and the date (no date when SOURCE_DATE_EPOCH is set, so that a
// report can be made again byte for byte). The text is text, in embedded
// fonts, so that the document can be searched. Pages are written as they
// are drawn: memory does not grow with the number of data sets.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "paper.h"

namespace zolva {

// A page in points.
struct PageSize {
  double width = 0.0, height = 0.0;
};

// --page NAME: a4 (the default) or letter, upright.
std::optional<PageSize> report_page(std::string_view name);

// A results table as text: its header and every record, analysed or not.
struct TableText {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> records;
  // The field of the named column of a record; empty without the column.
  const std::string& field(const std::vector<std::string>& record, std::string_view name) const;
  // The record of data set `set` (its set column), or null.
  const std::vector<std::string>* record_of(long set) const;
  // The listed values of a repeated group of columns, by the name of its
  // first column's pattern: "b{}" gives {"1", "10"} for b1 ... b10_lr_hi.
  std::vector<std::string> listed(std::string_view prefix, std::string_view suffix) const;
};

// Reads the results table at path as text, or says why it cannot.
std::variant<TableText, std::string> read_table_text(const std::string& path);

// The columns of the summary table and the cells of a record: set, title,
// N, failed, suspended, running, BETA and CHAR LIFE of the likelihood fit,
// B10 (else the first B-life) with its likelihood-ratio bounds, the best
// model and its margin with --compare, and the notes. Numbers rounded as
// the paper's legend writes them.
std::vector<std::string> summary_header(const TableText& table);
// `extrapolated`: the data set's B-life or CHAR LIFE lies beyond its last
// failure, which the plot data file knows and the table does not.
std::vector<std::string> summary_cells(const TableText& table, const std::vector<std::string>& record,
                                       bool extrapolated = false);

// The results block of a record, line by line: the fit's shape and life
// with their Fisher, likelihood-ratio and (with velmora --pivotal) pivotal
// bounds and the median-unbiased shape, the offset, standard errors and
// log-likelihood, each B-life and mission reliability with its bounds,
// Weibayes, the models of --compare, and the notes. Values as the table
// writes them.
std::vector<std::string> results_block(const TableText& table, const std::vector<std::string>& record);

// The foot of every page: the input file and unit where the table names
// them, the level, the version, and the date unless it is empty.
std::string report_foot(const TableText& table, const std::string& date);

// The document being written; each page goes to the file when it is done.
class ReportPdf {
 public:
  ReportPdf(const std::string& path, PageSize page, std::string foot);
  ~ReportPdf();
  ReportPdf(const ReportPdf&) = delete;
  ReportPdf& operator=(const ReportPdf&) = delete;

  // The summary table; `extrapolated` holds the data sets (by their set
  // column) whose B-life or CHAR LIFE is an extrapolation.
  void summary_pages(const TableText& table, const std::vector<long>& extrapolated);
  // A data set's page: its heading, its paper when it has one, and the
  // lines under it.
  void data_set_page(const std::string& heading, const PaperContent* paper, const std::vector<std::string>& lines);
  // Ends the document; the reason when it could not be written, else empty.
  std::string finish();
  int pages() const { return pages_; }

 private:
  // The foot of the page, which then ends.
  void foot(PageSize page);
  void text(const std::string& s, double x, double y, double size, double max_width = 0.0);

  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  PageSize page_;
  std::string foot_;
  int pages_ = 0;
};

}  // namespace zolva
