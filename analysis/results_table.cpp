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
#include "format/text_encoding.h"

namespace velmora {

namespace {

// Significant digits of every number: enough to give back a float exactly,
// and what the double-precision figures are worth.
constexpr int kDigits = 9;

// The columns before the B-life groups, which stand where the first table
// had b1 ... b10_hi; the report's columns run from rr_beta to ml_eta_hi.
constexpr std::string_view kLeadingColumns[] = {
    "set",         "title",          "status",          "model",          "entries",        "sample_size",
    "failures",    "suspensions",    "failure_blocks",  "implied_survivors",
    "rr_beta",     "rr_eta",         "offset",          "corr",           "mean",           "mode",
    "ave",         "sd",             "cv",              "line_bound",
    "outlier_block", "outlier_time", "outlier_time_read", "outlier_prob", "outlier_ks",
    "lognormal_rejected", "lognormal_w", "lognormal_wa",
    "ml_beta",     "ml_eta",         "ml_mean",         "ml_mode",        "ml_converged",
    "ml_beta_lo",  "ml_beta_hi",     "ml_eta_lo",       "ml_eta_hi",
    "fit_beta",    "fit_eta",
    "fisher_beta_lo", "fisher_beta_hi", "fisher_eta_lo", "fisher_eta_hi",
    "lr_beta_lo",  "lr_beta_hi",     "lr_eta_lo",       "lr_eta_hi",
};
constexpr std::size_t kReportColumns = 27;  // rr_beta to ml_eta_hi
constexpr std::string_view kBLifeSuffixes[] = {"", "_lo", "_hi", "_lr_lo", "_lr_hi"};
// After the B-life groups.
constexpr std::string_view kFitColumns[] = {"fit_offset",     "fit_note",     "confidence", "fit_se_log_beta",
                                            "fit_se_log_eta", "fit_corr_log", "loglik"};
constexpr std::string_view kMissionSuffixes[] = {"", "_lo", "_hi"};
// With --compare, after all others.
constexpr std::string_view kCompareColumns[] = {
    "w2_beta",  "w2_eta",   "w2_loglik", "w2_aicc",  "w3_beta",     "w3_eta",      "w3_t0",       "w3_loglik",
    "w3_aicc",  "w3_note",  "ln_mu",     "ln_sigma", "ln_loglik",   "ln_aicc",     "ln_mu_lo",    "ln_mu_hi",
    "ln_sigma_lo", "ln_sigma_hi", "exp_eta", "exp_loglik", "exp_aicc", "exp_eta_lo", "exp_eta_hi",
    "best",     "best_margin", "compare_note",
};

std::size_t column_count(const TableOptions& o) {
  const std::size_t b = o.b_lives.size();
  return std::size(kLeadingColumns) + b * std::size(kBLifeSuffixes) + std::size(kFitColumns) +
         o.missions.size() * std::size(kMissionSuffixes) + (o.weibayes_shape ? 2 + b : 0) +
         (o.compare ? std::size(kCompareColumns) : 0);
}

// A column name: the prefix, the value as written with a decimal point as
// '_', and the suffix.
std::string column_name(std::string_view prefix, std::string_view value, std::string_view suffix) {
  std::string name(prefix);
  for (const char c : value) name.push_back(c == '.' ? '_' : c);
  name.append(suffix);
  return name;
}

// Builds one row field by field, a comma between two fields.
class Row {
 public:
  explicit Row(std::size_t fields) : fields_(fields) { text_.reserve(16 * fields); }
  void text(std::string_view bytes) { next().append(csv_field(bytes)); }
  void number(double value) { next().append(csv_number(value)); }
  void number(std::optional<double> value) {
    if (value) {
      number(*value);
    } else {
      empty();
    }
  }
  void empty() { next(); }
  void empty(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) empty();
  }
  // Empty fields up to the end of the row.
  std::string finish() {
    while (written_ < fields_) empty();
    text_.append("\r\n");
    return std::move(text_);
  }

 private:
  std::string& next() {
    if (written_++ > 0) text_.push_back(',');
    return text_;
  }
  std::string text_;
  std::size_t fields_;
  std::size_t written_ = 0;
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

void write_report_columns(Row& row, const estimation::Analysis& a) {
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
    row.empty(5);
  }

  const estimation::LogNormal& ln = a.lognormal;
  row.number(ln.rejected ? 1 : 0);
  // Wa is positive whenever the comparison was made; W and Wa exist only then.
  if (ln.wa > 0.0f) {
    real(ln.w);
    real(ln.wa);
  } else {
    row.empty(2);
  }

  const estimation::LikelihoodEstimates& e = a.likelihood;
  real(e.outcome.shape);
  real(e.outcome.char_life);
  real(e.mean);
  real(e.mode);
  row.number(e.outcome.failed() ? 0 : 1);
  for (const float bound : e.bounds) real(bound);
}

void write_compare_columns(Row& row, const estimation::ModelComparison& c) {
  for (const std::optional<double>& v : {c.w2_beta, c.w2_eta, c.w2_loglik, c.w2_aicc, c.w3_beta, c.w3_eta, c.w3_t0,
                                         c.w3_loglik, c.w3_aicc}) {
    row.number(v);
  }
  row.text(c.w3_note);
  for (const std::optional<double>& v : {c.ln_mu, c.ln_sigma, c.ln_loglik, c.ln_aicc, c.ln_mu_lo, c.ln_mu_hi,
                                         c.ln_sigma_lo, c.ln_sigma_hi, c.exp_eta, c.exp_loglik, c.exp_aicc,
                                         c.exp_eta_lo, c.exp_eta_hi}) {
    row.number(v);
  }
  row.text(c.best ? estimation::model_name(*c.best) : std::string_view());
  row.number(c.best_margin);
  row.text(c.compare_note);
}

// The element `i` of a list of figures, or an empty one when the list is shorter.
template <typename T>
T at(const std::vector<T>& list, std::size_t i) {
  return i < list.size() ? list[i] : T{};
}

// From fit_beta to the end of the row.
void write_fit_columns(Row& row, const estimation::CensoredFit& fit, const TableOptions& options) {
  const estimation::LifeBounds& b = fit.bounds;
  for (const std::optional<double>& v : {b.fit_beta, b.fit_eta, b.fisher_beta_lo, b.fisher_beta_hi, b.fisher_eta_lo,
                                         b.fisher_eta_hi, b.lr_beta_lo, b.lr_beta_hi, b.lr_eta_lo, b.lr_eta_hi}) {
    row.number(v);
  }
  for (std::size_t i = 0; i < options.b_lives.size(); ++i) {
    const estimation::BLife life = at(b.b_lives, i);
    for (const std::optional<double>& v : {life.value, life.lo, life.hi, life.lr_lo, life.lr_hi}) row.number(v);
  }
  if (fit.fitted()) {
    row.number(fit.offset);
  } else {
    row.empty();
  }
  row.text(fit.note);
  row.number(options.level.confidence());
  for (const std::optional<double>& v : {b.se_log_beta, b.se_log_eta, b.corr_log, b.loglik}) row.number(v);
  for (std::size_t i = 0; i < options.missions.size(); ++i) {
    const estimation::MissionReliability m = at(b.missions, i);
    for (const std::optional<double>& v : {m.value, m.lo, m.hi}) row.number(v);
  }
  if (options.weibayes_shape) {
    const estimation::Weibayes w = fit.weibayes.value_or(estimation::Weibayes{});
    row.number(w.eta);
    row.number(w.eta_lo);
    for (std::size_t i = 0; i < options.b_lives.size(); ++i) row.number(at(w.b_lo, i));
  }
  if (options.compare) {
    if (fit.comparison) {
      write_compare_columns(row, *fit.comparison);
    } else {
      row.empty(std::size(kCompareColumns));
    }
  }
}

}  // namespace

std::vector<std::string> table_columns(const TableOptions& options) {
  std::vector<std::string> names;
  names.reserve(column_count(options));
  for (const std::string_view name : kLeadingColumns) names.emplace_back(name);
  for (const ListValue& p : options.b_lives)
    for (const std::string_view suffix : kBLifeSuffixes) names.push_back(column_name("b", p.text, suffix));
  for (const std::string_view name : kFitColumns) names.emplace_back(name);
  for (const ListValue& t : options.missions)
    for (const std::string_view suffix : kMissionSuffixes)
      names.push_back(column_name("rel_", t.text, suffix));
  if (options.weibayes_shape) {
    names.emplace_back("weibayes_eta");
    names.emplace_back("weibayes_eta_lo");
    for (const ListValue& p : options.b_lives) names.push_back(column_name("weibayes_b", p.text, "_lo"));
  }
  if (options.compare)
    for (const std::string_view name : kCompareColumns) names.emplace_back(name);
  return names;
}

estimation::FitRequest fit_request(const TableOptions& options) {
  estimation::FitRequest request;
  request.life.level = options.level;
  request.life.b_percents.clear();
  for (const ListValue& p : options.b_lives) request.life.b_percents.push_back(p.value);
  for (const ListValue& t : options.missions) request.life.missions.push_back(t.value);
  request.weibayes_shape = options.weibayes_shape;
  request.compare = options.compare;
  return request;
}

std::string csv_field(std::string_view bytes) {
  const std::string utf8 = format::title_to_utf8(bytes);
  if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
  std::string quoted;
  quoted.reserve(utf8.size() + 4);
  quoted.push_back('"');
  for (const char c : utf8) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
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

std::string table_header(const TableOptions& options) {
  std::string header;
  for (const std::string& name : table_columns(options)) {
    if (!header.empty()) header.push_back(',');
    header.append(name);
  }
  header.append("\r\n");
  return header;
}

std::string table_row(std::size_t number, const InputDataSet& set, const estimation::DataSetAnalysis& analysis,
                      const TableOptions& options) {
  const estimation::DataSet& data = set.data;
  const auto* not_analysed = std::get_if<estimation::NotAnalysed>(&analysis.outcome);
  const estimation::DataSetProblem problem =
      not_analysed != nullptr ? not_analysed->problem : estimation::DataSetProblem::none;

  Row row(column_count(options));
  row.number(static_cast<double>(number));
  row.text(trimmed_title(set));
  row.text(not_analysed != nullptr ? report::problem_message(problem, data.model) : "analysed");
  row.number(data.model);
  row.number(static_cast<double>(data.times.size()));
  row.number(data.n);

  // A row always has its fit; one made without it says so.
  static const estimation::CensoredFit kNotAskedFor = [] {
    estimation::CensoredFit f;
    f.note = "not computed";
    return f;
  }();
  const estimation::CensoredFit& fit = analysis.fit ? *analysis.fit : kNotAskedFor;
  if (fit.entries_checked) {
    const ItemCounts items = item_counts(data);
    row.number(items.failures);
    row.number(items.suspensions);
    row.number(items.blocks);
    row.number(static_cast<double>(data.n) - (items.failures + items.suspensions));
  } else {
    row.empty(4);
  }
  if (const auto* a = std::get_if<estimation::Analysis>(&analysis.outcome)) {
    write_report_columns(row, *a);
  } else {
    row.empty(kReportColumns);
  }
  write_fit_columns(row, fit, options);
  return row.finish();
}

}  // namespace velmora
