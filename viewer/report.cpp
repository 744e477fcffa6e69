// The PDF report: the summary table and a page per data set, drawn with
// cairo's PDF surface in the fonts of the paper.
#include "report.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "gfx/graphics.h"
#include "paperdraw.h"
#include "results.h"

namespace zolva {

namespace {

constexpr double kMargin = 36.0;         // points around a page's contents
constexpr double kTableFont = 8.0;       // the summary table
constexpr double kTableLine = 11.5;      // its row height
constexpr double kBlockFont = 9.0;       // a data set's results block
constexpr double kBlockLine = 12.5;
constexpr double kHeadingFont = 12.0;
constexpr double kFootFont = 8.0;
// PDF user space has 72 points to the inch, so this factor takes a length in paper pixels to
// points.
constexpr double kPaperScale = 72.0 / kPaperDpi;  // the default paper's pixels to points

// A number of the table as the summary shows it: a whole number whole,
// any other to five significant digits, as the paper's legend writes it;
// a text as it is.
std::string rounded(const std::string& field) {
  double v = 0.0;
  const char* end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, v);
  // The whole field must be a number: "12 h" stops the parse early and comes back unchanged.
  // from_chars also accepts "inf" and "nan", which the last test returns as they are.
  if (field.empty() || ec != std::errc() || ptr != end || !std::isfinite(v)) return field;
  // "120.0" becomes "120" and "3052.81" becomes "3052.8". From 1e15 on a whole number goes to the
  // exponent form instead of a long row of digits.
  if (v == std::floor(v) && std::fabs(v) < 1e15) return format("%.0f", v);
  return format("%.5G", v);
}

// "684.63 to 3052.8", or empty when a bound is missing.
std::string bounds(const std::string& lo, const std::string& hi) {
  if (lo.empty() || hi.empty()) return {};
  return rounded(lo) + " to " + rounded(hi);
}

// The B-life the summary shows: b10, else the table's first; empty when none.
std::string shown_b_life(const TableText& t) {
  // The values come without their "b", so callers put it back to name a column: "10" leads to b10
  // and b10_lr_lo.
  const std::vector<std::string> lives = t.listed("b", "");
  if (std::find(lives.begin(), lives.end(), "10") != lives.end()) return "10";
  return lives.empty() ? std::string() : lives.front();
}

// Column names write the point as '_', so "2_5" is shown as "B2.5".
std::string b_name(const std::string& listed) {
  std::string name = "B" + listed;
  std::replace(name.begin(), name.end(), '_', '.');
  return name;
}

bool has_column(const TableText& t, std::string_view name) {
  return std::find(t.header.begin(), t.header.end(), name) != t.header.end();
}

// Relative widths of the summary's columns; the title and the notes take
// what is left.
std::vector<double> column_widths(const TableText& t, double width) {
  // The entries stand in the order of summary_header and summary_cells, and all three add the
  // "best" column under the same condition; a column added to one must be added to the others. The
  // two zeros, title and notes, are filled in below.
  std::vector<double> w = {24, 0, 36, 34, 54, 40, 38, 48, 44, 84};
  if (has_column(t, "best")) w.push_back(94);
  w.push_back(0);
  double fixed = 0.0;
  for (double x : w) fixed += x;
  // On A4 turned sideways the width is 841.9 - 72 = 769.9 and the fixed columns take 402, so title
  // and notes get about 184 points each. The floor of 60 keeps them at 30 or more on a narrow
  // page.
  const double rest = std::max(60.0, width - fixed);
  w[1] = 0.5 * rest;
  w.back() = 0.5 * rest;
  return w;
}

}  // namespace

std::optional<PageSize> report_page(std::string_view name) {
  // One inch is 25.4 mm or 72 points, so 210 mm is 210 / 25.4 * 72 = 595.2756. Names match
  // exactly, in lower case.
  if (name == "a4") return PageSize{595.2756, 841.8898};  // 210 x 297 mm
  if (name == "letter") return PageSize{612.0, 792.0};      // 8.5 x 11 in
  return std::nullopt;
}

const std::string& TableText::field(const std::vector<std::string>& record, std::string_view name) const {
  // A static string, because the function returns a reference that must outlive the call. Any
  // other result refers into the record and lasts only as long as that record does.
  static const std::string none;
  const auto at = std::find(header.begin(), header.end(), name);
  const auto i = static_cast<std::size_t>(at - header.begin());
  // A record shorter than the header reads as empty fields at its end, just like a column that
  // does not exist.
  return at == header.end() || i >= record.size() ? none : record[i];
}

const std::vector<std::string>* TableText::record_of(long set) const {
  const std::string wanted = std::to_string(set);
  for (const auto& r : records) {
    // Numbers are compared as text, so a field "07" is not set 7; of two records with the same
    // number the first is returned. The pointer leads into records and must not be kept across a
    // change to them.
    if (field(r, "set") == wanted) return &r;
  }
  return nullptr;
}

std::vector<std::string> TableText::listed(std::string_view prefix, std::string_view suffix) const {
  // A listed column is the prefix, a number written with '_' for its
  // point, and the suffix: b10, b2_5, rel_300 (prefix "rel_").
  std::vector<std::string> out;
  for (const std::string& name : header) {
    // The name must be longer than prefix and suffix together, which leaves at least one character
    // for value[0] below.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    const std::string value = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // With prefix "b" and no suffix, b10 gives "10", while b10_lr_lo and best drop out because of
    // their letters. A leading '_' is refused as well.
    if (value.find_first_not_of("0123456789_") != std::string::npos || !std::isdigit(static_cast<unsigned char>(value[0])))
      continue;
    out.push_back(value);
  }
  return out;
}

std::variant<TableText, std::string> read_table_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read the results table \"" + path + "\"";
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TableText t;
  std::size_t pos = 0;
  bool broken = false;
  if (const auto header = csv_record(text, pos, broken)) t.header = *header;
  while (const auto fields = csv_record(text, pos, broken)) {
    // One record of the wrong length refuses the whole table, so every record handed on has
    // exactly as many fields as the header.
    if (broken || fields->size() != t.header.size()) return "the results table \"" + path + "\" has a broken record";
    t.records.push_back(*fields);
  }
  return t;
}

std::vector<std::string> summary_header(const TableText& t) {
  std::vector<std::string> h = {"Set", "Title", "N", "Failed", "Suspended", "Running", "BETA", "CHAR LIFE"};
  const std::string b = shown_b_life(t);
  // Without any B-life the column stays, under a general name, so that the cells and widths after
  // it keep their places.
  h.push_back(b.empty() ? "B-life" : b_name(b));
  h.push_back("likelihood-ratio");
  if (has_column(t, "best")) h.push_back("Best (margin)");
  h.push_back("Notes");
  return h;
}

std::vector<std::string> summary_cells(const TableText& t, const std::vector<std::string>& r, bool extrapolated) {
  const auto f = [&](std::string_view name) -> const std::string& { return t.field(r, name); };
  std::vector<std::string> c = {f("set"),          f("title"),         rounded(f("sample_size")), rounded(f("failures")),
                                rounded(f("suspensions")), rounded(f("implied_survivors")), rounded(f("fit_beta")),
                                rounded(f("fit_eta"))};
  const std::string b = shown_b_life(t);
  // The same choice of B-life as in summary_header, so heading and value belong together.
  c.push_back(b.empty() ? "" : rounded(f("b" + b)));
  c.push_back(b.empty() ? "" : bounds(f("b" + b + "_lr_lo"), f("b" + b + "_lr_hi")));
  if (has_column(t, "best")) c.push_back(f("best").empty() ? "" : f("best") + " (" + rounded(f("best_margin")) + ")");
  std::string notes;
  // The reasons are joined with "; " in the order of the tests below, and the cell stays empty
  // when none applies.
  const auto note = [&](const std::string& s) { notes += (notes.empty() ? "" : "; ") + s; };
  if (f("status") != "analysed") note("not analysed: " + f("status"));
  if (!f("fit_note").empty()) note("no fit: " + f("fit_note"));
  if (extrapolated) note("extrapolated");
  if (!f("compare_note").empty()) note("not ranked: " + f("compare_note"));
  // The notes must remain the last cell: results_block fetches them with back(), and column_widths
  // gives the last column its share of the free width.
  c.push_back(notes);
  return c;
}

std::vector<std::string> results_block(const TableText& t, const std::vector<std::string>& r) {
  const auto f = [&](const std::string& name) -> const std::string& { return t.field(r, name); };
  const auto pair = [&](const std::string& what, const std::string& lo, const std::string& hi) {
    // Only the lower bound is tested: when it is empty the whole phrase goes, so a kind of bound
    // that was not worked out leaves no trace in the line. Otherwise the result reads like ";
    // pivotal 1.2 to 3.4".
    return f(lo).empty() ? std::string() : "; " + what + " " + f(lo) + " to " + f(hi);
  };
  std::vector<std::string> lines;
  const std::string level = f("confidence").empty() ? "" : level_text(std::strtod(f("confidence").c_str(), nullptr));
  if (!f("fit_beta").empty()) {
    lines.push_back("Likelihood fit, " + level + " two-sided bounds:");
    lines.push_back("BETA = " + f("fit_beta") + pair("Fisher (Wald)", "fisher_beta_lo", "fisher_beta_hi") +
                    pair("likelihood-ratio", "lr_beta_lo", "lr_beta_hi") + pair("pivotal", "pv_beta_lo", "pv_beta_hi"));
    lines.push_back("CHAR LIFE = " + f("fit_eta") + pair("Fisher (Wald)", "fisher_eta_lo", "fisher_eta_hi") +
                    pair("likelihood-ratio", "lr_eta_lo", "lr_eta_hi") + pair("pivotal", "pv_eta_lo", "pv_eta_hi"));
    if (!f("fit_beta_rba").empty()) lines.push_back("Median-unbiased BETA = " + f("fit_beta_rba"));
    lines.push_back("Offset t0 = " + f("fit_offset") + "; se(ln BETA) = " + f("fit_se_log_beta") +
                    ", se(ln CHAR LIFE) = " + f("fit_se_log_eta") + ", correlation " + f("fit_corr_log") +
                    "; log-likelihood " + f("loglik"));
  }
  for (const std::string& b : t.listed("b", "")) {
    // The columns belong to the whole table, so a B-life can be listed and still be empty for this
    // data set.
    if (f("b" + b).empty()) continue;
    lines.push_back(b_name(b) + " = " + f("b" + b) + pair("Fisher (Wald)", "b" + b + "_lo", "b" + b + "_hi") +
                    pair("likelihood-ratio", "b" + b + "_lr_lo", "b" + b + "_lr_hi") +
                    pair("pivotal", "b" + b + "_pv_lo", "b" + b + "_pv_hi"));
  }
  // The names of the bounds, such as rel_300_lo, are not listed because of their letters; they are
  // built from the number instead. Column rel_2_5 is written as R(2.5).
  for (const std::string& m : t.listed("rel_", "")) {
    if (f("rel_" + m).empty()) continue;
    std::string time = m;
    std::replace(time.begin(), time.end(), '_', '.');
    lines.push_back("R(" + time + ") = " + f("rel_" + m) + pair("likelihood-ratio", "rel_" + m + "_lo", "rel_" + m + "_hi") +
                    pair("pivotal", "rel_" + m + "_pv_lo", "rel_" + m + "_pv_hi"));
  }
  if (!f("weibayes_eta").empty()) {
    std::string w = "Weibayes: CHAR LIFE = " + f("weibayes_eta") + ", one-sided lower bound " + f("weibayes_eta_lo");
    // Here the number sits between prefix and suffix: weibayes_b10_lo gives "10", shown as B10.
    for (const std::string& b : t.listed("weibayes_b", "_lo")) w += "; " + b_name(b) + " lower bound " + f("weibayes_b" + b + "_lo");
    lines.push_back(w);
  }
  if (has_column(t, "best")) {
    lines.push_back("Models by AICc: two-parameter Weibull " + f("w2_aicc") + ", three-parameter Weibull " + f("w3_aicc") +
                    ", log-normal " + f("ln_aicc") + ", exponential " + f("exp_aicc") + "; best " + f("best") +
                    " by " + f("best_margin"));
  }
  // Taken from the summary so that both places word the notes alike. The extrapolated flag keeps
  // its default of false, so that note does not appear in the block.
  const std::vector<std::string> cells = summary_cells(t, r);
  if (!cells.back().empty()) lines.push_back("Notes: " + cells.back());
  return lines;
}

std::string report_foot(const TableText& t, const std::string& date) {
  std::string foot;
  const auto add = [&](const std::string& s) { foot += (foot.empty() ? "" : "  \u00b7  ") + s; };
  // The first record speaks for the whole table: its input file, unit and level go on every page.
  const std::vector<std::string>* first = t.records.empty() ? nullptr : &t.records.front();
  if (first && !t.field(*first, "input_file").empty()) add("Input: " + t.field(*first, "input_file"));
  if (first && !t.field(*first, "unit").empty()) add("Unit: " + t.field(*first, "unit"));
  if (first && !t.field(*first, "confidence").empty())
    add("Level: " + level_text(std::strtod(t.field(*first, "confidence").c_str(), nullptr)) + " two-sided");
  // Added without a condition, so the foot is not empty even for a table without records.
  add("ZOLVA " WB_VERSION);
  if (!date.empty()) add(date);
  return foot;
}

// ---- The document -----------------------------------------------------------

ReportPdf::ReportPdf(const std::string& path, PageSize page, std::string foot) : page_(page), foot_(std::move(foot)) {
  // cairo hands back a surface in an error state, not null, when the file cannot be created.
  // Drawing on it then has no effect, and the failure comes to light in finish().
  surface_ = cairo_pdf_surface_create(path.c_str(), page.width, page.height);
  if (std::getenv("SOURCE_DATE_EPOCH") != nullptr) {
    // No date anywhere: the same run gives the same bytes.
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATE_DATE, "");
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_MOD_DATE, "");
  }
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "ZOLVA " WB_VERSION);
  cr_ = cairo_create(surface_);
}

ReportPdf::~ReportPdf() {
  // finish() sets both pointers to null, so nothing is released twice. Without finish() the
  // release of the surface still ends the document, but its status is lost.
  if (cr_ != nullptr) cairo_destroy(cr_);
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

void ReportPdf::text(const std::string& s, double x, double y, double size, double max_width) {
  cairo_set_font_face(cr_, gfx::sans_face());
  cairo_set_font_size(cr_, size);
  std::string shown = s;
  cairo_text_extents_t te;
  cairo_text_extents(cr_, shown.c_str(), &te);
  // Too wide: cut at a character with an ellipsis.
  while (max_width > 0.0 && te.x_advance > max_width && !shown.empty()) {
    // Each round drops one whole character: continuation bytes of UTF-8 have the form 10xxxxxx, so
    // for a two-byte letter the cut moves back from the second byte to the first.
    std::size_t cut = shown.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xc0) == 0x80) --cut;
    shown.erase(cut);
    const std::string with = shown + "\u2026";
    cairo_text_extents(cr_, with.c_str(), &te);
    // The ellipsis goes into shown only when the result fits; te then holds the width of that
    // result and ends the loop. If not even the ellipsis fits, shown runs empty and nothing is
    // drawn.
    if (te.x_advance <= max_width) shown = with;
  }
  cairo_set_source_rgb(cr_, 0.1, 0.11, 0.14);
  cairo_move_to(cr_, x, y);
  cairo_show_text(cr_, shown.c_str());
}

// Takes the page size as an argument because the summary pages lie sideways and differ from page_.
// It must be the last drawing on a page, since cairo_show_page ends it.
void ReportPdf::foot(PageSize page) {
  ++pages_;
  text(foot_ + "  \u00b7  page " + std::to_string(pages_), kMargin, page.height - kMargin / 2, kFootFont,
       page.width - 2 * kMargin);
  cairo_show_page(cr_);
}

void ReportPdf::summary_pages(const TableText& t, const std::vector<long>& extrapolated) {
  // Landscape: the table's columns need the width.
  const double width = page_.height, height = page_.width;
  const std::vector<std::string> header = summary_header(t);
  const std::vector<double> widths = column_widths(t, width - 2 * kMargin);
  const auto row = [&](const std::vector<std::string>& cells, double y) {
    double x = kMargin;
    for (std::size_t k = 0; k < cells.size() && k < widths.size(); ++k) {
      // The 4 points held back keep a cut text from touching the next column.
      text(cells[k], x, y, kTableFont, widths[k] - 4.0);
      x += widths[k];
    }
  };
  std::size_t next = 0;
  // The body runs at least once, so a table without records still gets a page with its headings.
  do {
    // cairo wants the size of a page set before anything is drawn on it, so this comes first in
    // each round.
    cairo_pdf_surface_set_size(surface_, width, height);
    text("Summary of the results table", kMargin, kMargin, kHeadingFont);
    double y = kMargin + 2.2 * kTableLine;
    row(header, y);
    cairo_set_line_width(cr_, 0.5);
    cairo_move_to(cr_, kMargin, y + 3.5);
    cairo_line_to(cr_, width - kMargin, y + 3.5);
    cairo_stroke(cr_);
    // next runs on across pages while y starts afresh. On A4 the first row lies at 61.3 + 13.5 =
    // 74.8 and rows go on below 595.3 - 47.5 = 547.8, which makes 42 rows to a page.
    for (y += kTableLine + 2.0; next < t.records.size() && y < height - kMargin - kTableLine; y += kTableLine) {
      const std::vector<std::string>& record = t.records[next++];
      const long set = std::atol(t.field(record, "set").c_str());
      const bool beyond = std::find(extrapolated.begin(), extrapolated.end(), set) != extrapolated.end();
      row(summary_cells(t, record, beyond), y);
    }
    foot({width, height});
  } while (next < t.records.size());
  // The last foot() has ended its page, so this already applies to the next one and puts the data
  // set pages upright again.
  cairo_pdf_surface_set_size(surface_, page_.width, page_.height);
}

void ReportPdf::data_set_page(const std::string& heading, const PaperContent* paper, const std::vector<std::string>& lines) {
  text(heading, kMargin, kMargin, kHeadingFont, page_.width - 2 * kMargin);
  double y = kMargin + 12.0;
  if (paper != nullptr) {
    const TextWidth width = cairo_text_width(cr_);
    if (const auto g = paper_layout(*paper, {kPaperWidth, kPaperHeight}, width)) {
      cairo_save(cr_);
      // Shifted before it is scaled, so the offset is in points: the paper is centred across the
      // page with its top edge at y. The saved state brings points back for the text below.
      cairo_translate(cr_, (page_.width - kPaperWidth * kPaperScale) / 2, y);
      cairo_scale(cr_, kPaperScale, kPaperScale);
      draw_paper(cr_, *g);
      cairo_restore(cr_);
    }
    // The paper's height is taken up even when no layout came back, so the block starts at the
    // same place on each page with a paper.
    y += kPaperHeight * kPaperScale + 8.0;
  }
  const TextWidth block_width = cairo_text_width(cr_);
  for (const std::string& line : lines) {
    // Wrapped at the font size it is drawn in; a different size here would break the lines at the
    // wrong width.
    for (const std::string& part : wrap_text(line, page_.width - 2 * kMargin, kBlockFont, block_width)) {
      // The break leaves only this line's parts, but y no longer moves, so each later line stops
      // at the same test. What does not fit above the bottom margin is left out.
      if (y + kBlockLine > page_.height - kMargin) break;
      y += kBlockLine;
      text(part, kMargin, y, kBlockFont);
    }
  }
  foot(page_);
}

std::string ReportPdf::finish() {
  // The context holds a reference to the surface, so it goes first. No page can be drawn after
  // this call.
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_finish(surface_);
  // Read after the surface is finished, so that errors in writing out the rest of the file are
  // included, and before the surface is released.
  const cairo_status_t status = cairo_surface_status(surface_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  return status == CAIRO_STATUS_SUCCESS ? std::string() : cairo_status_to_string(status);
}

}  // namespace zolva
