// Rows of the results table.
#include "analysis/results_table.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>
#include <variant>
#include <vector>

#include "analysis/estimation/life_bounds.h"
#include "analysis/report_layouts.h"

namespace velmora {

namespace {

// Significant digits of every number: enough to give back a float exactly,
// and what the double-precision figures are worth.
constexpr int kDigits = 9;

// Builds one row field by field, a comma between two fields.
class Row {
 public:
  Row() { text_.reserve(640); }
  void text(std::string_view latin1) { next().append(csv_field(latin1)); }
  void number(double value) { next().append(csv_number(value)); }
  void number(std::optional<double> value) {
    if (value) {
      number(*value);
    } else {
      empty();
    }
  }
  void empty() { next(); }
  // Empty fields up to the end of the row.
  void empty_to_end() {
    while (fields_ < kTableColumns.size()) empty();
  }
  std::string finish() {
    text_.append("\r\n");
    return std::move(text_);
  }

 private:
  std::string& next() {
    if (fields_++ > 0) text_.push_back(',');
    return text_;
  }
  std::string text_;
  std::size_t fields_ = 0;
};

// The title as the report file holds it (its 80 bytes), blanks trimmed at
// both ends.
std::string_view trimmed_title(const InputDataSet& set) {
  std::string_view title(set.title.data(), set.title.size());
  const auto first = title.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = title.find_last_not_of(' ');
  return title.substr(first, last - first + 1);
}

struct ItemCounts {
  double failures = 0.0;     // items of the entries with a time of 0 or more
  double suspensions = 0.0;  // items of the entries with a negative time
  double blocks = 0.0;       // entries with a time of 0 or more
};

ItemCounts item_counts(const estimation::DataSet& data) {
  ItemCounts c;
  for (std::size_t i = 0; i < data.times.size(); ++i) {
    const double count = static_cast<double>(data.counts[i]);
    if (data.times[i] < 0.0f) {
      c.suspensions += count;
    } else {
      c.failures += count;
      c.blocks += 1.0;
    }
  }
  return c;
}

// The item counts of a data set that is not analysed exist once every entry
// passed its own checks (a finite time, a whole count of 1 or more): the
// problems found after the entry loop.
bool counts_known(estimation::DataSetProblem problem) {
  using P = estimation::DataSetProblem;
  switch (problem) {
    case P::none:
    case P::bad_model_code:
    case P::no_entries:
    case P::time_not_finite:
    case P::count_not_whole:
    case P::count_below_one: return false;
    default: return true;
  }
}

// The entries as the censored fit takes them: each time less the offset, a
// suspension by its magnitude.
estimation::LifeBounds censored_fit(const estimation::DataSet& data, const estimation::Analysis& a) {
  const double offset = static_cast<double>(a.fit.offset);
  std::vector<estimation::LifeEntry> entries(data.times.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const float t = data.times[i];
    const bool failed = !(t < 0.0f);
    entries[i] = {.x = static_cast<double>(failed ? t : -t) - offset,
                  .count = static_cast<double>(data.counts[i]),
                  .failed = failed};
  }
  return estimation::life_bounds(entries, offset, static_cast<double>(a.likelihood.outcome.shape), {});
}

void write_analysis(Row& row, const estimation::DataSet& data, const estimation::Analysis& a) {
  auto real = [&row](float v) { row.number(static_cast<double>(v)); };
  real(a.beta);
  real(a.eta);
  real(a.fit.offset);
  real(a.fit.corr);
  real(a.stats.mean);
  real(a.stats.mode);
  real(a.ranks.totals.ave);
  real(a.stats.standard_deviation);
  real(a.stats.variation);
  real(a.ks);

  const estimation::Outlier& o = a.outlier;
  if (o.found) {
    row.number(o.index);
    real(o.x);
    real(o.x_read);
    real(o.position);
    real(o.dmax);
  } else {
    for (int i = 0; i < 5; ++i) row.empty();
  }

  const estimation::LogNormal& ln = a.lognormal;
  row.number(ln.rejected ? 1 : 0);
  // Wa is positive whenever the comparison was made; W and Wa exist only then.
  if (ln.wa > 0.0f) {
    real(ln.w);
    real(ln.wa);
  } else {
    row.empty();
    row.empty();
  }

  const estimation::LikelihoodEstimates& e = a.likelihood;
  real(e.outcome.shape);
  real(e.outcome.char_life);
  real(e.mean);
  real(e.mode);
  row.number(e.outcome.failed() ? 0 : 1);
  for (const float bound : e.bounds) real(bound);

  const estimation::LifeBounds b = censored_fit(data, a);
  for (const std::optional<double>& v :
       {b.fit_beta, b.fit_eta, b.fisher_beta_lo, b.fisher_beta_hi, b.fisher_eta_lo, b.fisher_eta_hi, b.lr_beta_lo,
        b.lr_beta_hi, b.lr_eta_lo, b.lr_eta_hi}) {
    row.number(v);
  }
  for (const estimation::BLife& life : b.b_lives) {
    row.number(life.value);
    row.number(life.lo);
    row.number(life.hi);
  }
}

}  // namespace

std::string csv_field(std::string_view latin1) {
  bool quote = false;
  std::string utf8;
  utf8.reserve(latin1.size() + 2);
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      if (c == ',' || c == '"' || c == '\r' || c == '\n') quote = true;
      if (c == '"') utf8.push_back('"');
      utf8.push_back(c);
    } else {
      // U+0080 to U+00FF in two bytes.
      utf8.push_back(static_cast<char>(0xc0 | byte >> 6));
      utf8.push_back(static_cast<char>(0x80 | (byte & 0x3f)));
    }
  }
  if (!quote) return utf8;
  std::string quoted;
  quoted.reserve(utf8.size() + 2);
  quoted.push_back('"');
  quoted.append(utf8);
  quoted.push_back('"');
  return quoted;
}

std::string csv_number(double value) {
  if (!std::isfinite(value)) return {};
  // std::to_chars with a precision formats as printf's %g does in the C
  // locale, and never looks at the process's locale.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, kDigits);
  if (result.ec != std::errc()) return {};
  return std::string(buffer, result.ptr);
}

std::string table_header() {
  std::string header;
  for (const std::string_view name : kTableColumns) {
    if (!header.empty()) header.push_back(',');
    header.append(name);
  }
  header.append("\r\n");
  return header;
}

std::string table_row(std::size_t number, const InputDataSet& set, const estimation::Outcome& outcome) {
  const estimation::DataSet& data = set.data;
  const auto* not_analysed = std::get_if<estimation::NotAnalysed>(&outcome);
  const estimation::DataSetProblem problem =
      not_analysed != nullptr ? not_analysed->problem : estimation::DataSetProblem::none;

  Row row;
  row.number(static_cast<double>(number));
  row.text(trimmed_title(set));
  row.text(not_analysed != nullptr ? report::problem_message(problem, data.model) : "analysed");
  row.number(data.model);
  row.number(static_cast<double>(data.times.size()));
  row.number(data.n);

  if (not_analysed != nullptr && !counts_known(problem)) {
    row.empty_to_end();
    return row.finish();
  }
  const ItemCounts items = item_counts(data);
  row.number(items.failures);
  row.number(items.suspensions);
  row.number(items.blocks);
  row.number(static_cast<double>(data.n) - (items.failures + items.suspensions));

  if (const auto* a = std::get_if<estimation::Analysis>(&outcome)) write_analysis(row, data, *a);
  row.empty_to_end();
  return row.finish();
}

}  // namespace velmora
