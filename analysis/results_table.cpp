// Rows of the results table.
#include "analysis/results_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "analysis/errors.h"
#include "analysis/estimation/life_bounds.h"
#include "analysis/report_layouts.h"
#include "format/text_encoding.h"

namespace velmora {

namespace {

// Significant digits of every number: enough to give back a float exactly,
// and what the double-precision figures are worth.
constexpr int kDigits = 9;

// %.9g as printf writes it: the digits d (k of them, no trailing zero) of
// the value rounded to nine, with decimal exponent x, in fixed form when
// -4 <= x < 9, else as d.ddde+XX; into `out`, which has room for 32 bytes.
// Returns the end of the bytes written.
char* general9(char* out, bool negative, const char* d, int k, int x) {
  if (negative) *out++ = '-';
  if (x < -4 || x >= kDigits) {
    *out++ = d[0];
    if (k > 1) {
      *out++ = '.';
      out = std::copy(d + 1, d + k, out);
    }
    *out++ = 'e';
    *out++ = x < 0 ? '-' : '+';
    const int a = x < 0 ? -x : x;
    if (a >= 100) *out++ = static_cast<char>('0' + a / 100);
    *out++ = static_cast<char>('0' + a / 10 % 10);
    *out++ = static_cast<char>('0' + a % 10);
  } else if (x >= 0) {
    const int whole = x + 1;  // digits before the point
    if (k <= whole) {
      out = std::copy(d, d + k, out);
      out = std::fill_n(out, whole - k, '0');
    } else {
      out = std::copy(d, d + whole, out);
      *out++ = '.';
      out = std::copy(d + whole, d + k, out);
    }
  } else {
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, -x - 1, '0');
    out = std::copy(d, d + k, out);
  }
  return out;
}

// The nine decimal digits of q < 10^9, leading zeros included, two at a
// time: four short chains of divisions by constants in place of one of nine.
void write_digits9(char d[9], std::uint32_t q) {
  static constexpr auto kPairs = [] {
    std::array<char, 200> p{};
    for (int i = 0; i < 100; ++i) p[2 * i] = static_cast<char>('0' + i / 10), p[2 * i + 1] = static_cast<char>('0' + i % 10);
    return p;
  }();
  const std::uint32_t low8 = q % 100000000u, high4 = low8 / 10000u, low4 = low8 % 10000u;
  const auto pair = [&](int at, std::uint32_t two) {
    d[at] = kPairs[2 * two];
    d[at + 1] = kPairs[2 * two + 1];
  };
  d[0] = static_cast<char>('0' + q / 100000000u);
  pair(1, high4 / 100u);
  pair(3, high4 % 100u);
  pair(5, low4 / 100u);
  pair(7, low4 % 100u);
}

// The nine digits of a finite, normal, nonzero |value| rounded as printf
// rounds them, into d (trailing zeros dropped, their number into k) with
// the decimal exponent x, by one scaling in long double: a times an exact
// power of ten (at most 10^27, exact in 64 bits) is off by at most 2^-64
// of itself, about 5e-11 at nine digits, so the nearest integer is sure
// unless the fraction lies within 1e-6 of 0.5. False
// for those, for values whose power is out of that range, and where long
// double has fewer bits: the caller takes the exact way then.
bool scaled_digits9(double a, char d[24], int& k, int& x) {
  if constexpr (std::numeric_limits<long double>::digits < 64) {
    return false;
  } else {
    constexpr int kExactPowers = 28;
    static constexpr auto kPow10 = [] {
      std::array<long double, kExactPowers> p{};
      long double v = 1.0L;
      for (long double& e : p) e = v, v *= 10.0L;
      return p;
    }();
    // a lies in [2^e, 2^(e+1)), e its binary exponent: its decimal exponent
    // is floor(e log10(2)) (78913 / 2^18 is log10(2) to 1e-7, exact here)
    // or one more.
    const int e = static_cast<int>(std::bit_cast<std::uint64_t>(a) >> 52) - 1023;
    x = (e * 78913) >> 18;
    const auto scaled = [&](int exponent) {
      const int shift = kDigits - 1 - exponent;
      if (shift >= kExactPowers || -shift >= kExactPowers) return -1.0L;
      return shift >= 0 ? static_cast<long double>(a) * kPow10[shift] : static_cast<long double>(a) / kPow10[-shift];
    };
    long double m = scaled(x);
    if (m >= 1e9L) m = scaled(++x);
    if (!(m >= 1e8L && m < 1e9L)) return false;
    // The nearest integer, by the addition's own rounding (the unit of
    // 2^63 is 1); through a double, which holds it exactly, as a long
    // double's own conversion to an integer changes the rounding mode.
    const long double nearest = (m + 0x1p63L) - 0x1p63L;
    if (std::fabs(m - nearest) >= 0.5L - 1e-6L) return false;
    auto q = static_cast<std::uint32_t>(static_cast<double>(nearest));
    if (q == 1000000000u) q = 100000000u, ++x;  // 999999999.5 and above carry into a new digit
    write_digits9(d, q);
    k = kDigits;
    while (k > 1 && d[k - 1] == '0') --k;
    return true;
  }
}

// %.9g of a finite double: by scaled_digits9 where it is sure, else from
// its shortest round-trip digits, which std::to_chars finds in half the
// time of a fixed precision. Nine or fewer
// are the answer. With more, rounding them at the ninth digit rounds the
// exact value alike: a tenth-digit half-way point between the exact value
// and those digits would be as short and nearer, and the shortest form is
// the nearest of its length (a double's 53 bits put the exact value far
// nearer to them than a tenth-digit step). Only digits that end in a 5 at
// the tenth (the exact value may lie on either side of it) take the slow way.
void append_number9(std::string& out, double value) {
  char d[24];
  int k = 0, x = 0;
  const double a = std::fabs(value);
  if (a >= std::numeric_limits<double>::min() && scaled_digits9(a, d, k, x)) {
    char text[32];
    out.append(text, general9(text, std::signbit(value), d, k, x));
    return;
  }
  k = 0;
  char sci[32];
  const auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  const char* p = sci;
  const bool negative = *p == '-';
  if (negative) ++p;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') d[k++] = *p;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, x);
  // A subnormal has fewer bits than the argument needs: the slow way too.
  if ((k == kDigits + 1 && d[kDigits] == '5') || std::fabs(value) < std::numeric_limits<double>::min()) {
    char slow[32];
    const auto s = std::to_chars(slow, slow + sizeof slow, value, std::chars_format::general, kDigits);
    out.append(slow, s.ptr);
    return;
  }
  if (k > kDigits) {
    const bool up = d[kDigits] >= '5';  // a 5 with more digits after it is above the half
    k = kDigits;
    for (int i = kDigits - 1; up; --i) {
      if (i < 0) {  // 999999999 became 1000000000
        d[0] = '1';
        ++x;
        break;
      }
      if (d[i] != '9') {
        ++d[i];
        break;
      }
      d[i] = '0';
    }
  }
  while (k > 1 && d[k - 1] == '0') --k;
  char text[32];
  out.append(text, general9(text, negative, d, k, x));
}

// Appends a finite number as %.9g in the C locale (std::to_chars
// formats as printf's %g does and never looks at the process's locale), or
// with `shortest` in the shortest form that reads back to the same double;
// nothing for one that is not finite.
void append_number(std::string& out, double value, bool shortest) {
  if (!std::isfinite(value)) return;
  if (!shortest) return append_number9(out, value);
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
  if (result.ec == std::errc()) out.append(buffer, result.ptr);
}

// Builds one row field by field, a comma between two fields, group by
// group of the table's layout; the cursor holds each group to its width.
class Row {
 public:
  explicit Row(const table::Layout& layout) : cursor_(layout) { text_.reserve(16 * layout.width()); }
  void begin(table::GroupId id) { cursor_.begin(id); }
  void text(std::string_view bytes) { next().append(csv_field(bytes)); }
  void number(double value) { append_number(next(), value, /*shortest=*/false); }
  void exact_number(double value) { append_number(next(), value, /*shortest=*/true); }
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
  // Empty fields to the end of the group: one that has no figures here.
  void empty_group() { empty(cursor_.left_in_group()); }
  std::string finish() {
    cursor_.finish();
    text_.append("\r\n");
    return std::move(text_);
  }

 private:
  std::string& next() {
    if (cursor_.written() > 0) text_.push_back(',');
    cursor_.field();
    return text_;
  }
  table::RowCursor cursor_;
  std::string text_;
};

// The title as the report file holds it (its 80 bytes), or a CSV input
// file's title whole, blanks trimmed at both ends.
std::string_view trimmed_title(const InputDataSet& set) {
  std::string_view title = set.full_title.empty() ? std::string_view(set.title.data(), set.title.size())
                                                  : std::string_view(set.full_title);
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

// Counts are read by the index of their time, so the two lists must run in parallel. Times 100,
// -50 and 200 with counts 2, 3 and 1 give 3 failures, 3 suspensions and 2 blocks.
ItemCounts item_counts(const estimation::DataSet& data) {
  ItemCounts c;
  for (std::size_t i = 0; i < data.times.size(); ++i) {
    const double count = static_cast<double>(data.counts[i]);
    // The sign alone marks a suspension; a time of -0.0 is not below zero and counts as a failure.
    if (data.times[i] < 0.0f) {
      c.suspensions += count;
    } else {
      c.failures += count;
      c.blocks += 1.0;
    }
  }
  return c;
}

// Fields carry no names here, so the order of the calls must be that of kLeadingColumns from
// rr_beta on. Each branch writes as many fields as its counterpart, or the later figures would
// slide under the wrong headings.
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
  // A 0 also stands when the comparison was not made; the empty W and Wa fields tell that case
  // from a sample that was compared and not rejected.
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
  // The estimates before this flag are written after a failure too, so a reader of the table must
  // look here before using them.
  row.number(e.outcome.failed() ? 0 : 1);
  // Relies on four bounds, beta's pair before eta's, to fill ml_beta_lo to ml_eta_hi.
  for (const float bound : e.bounds) real(bound);
}

// Writes 9 figures, a note, 13 figures and 3 closing fields, the 26 of kCompareColumns in the same
// order.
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
  // With no best model the empty view still writes a field, which keeps best_margin in its column.
  row.text(c.best ? estimation::model_name(*c.best) : std::string_view());
  row.number(c.best_margin);
  row.text(c.compare_note);
}

// The element `i` of a list of figures, or an empty one when the list is shorter.
template <typename T>
T at(const std::vector<T>& list, std::size_t i) {
  return i < list.size() ? list[i] : T{};
}

// What the writer of each group reads.
struct RowSource {
  std::size_t number;  // of the data set, from 1
  const InputDataSet& set;
  const estimation::DataSetAnalysis& analysis;
  const estimation::CensoredFit& fit;
  const TableOptions& options;
};

void write_data_set(Row& row, const RowSource& s) {
  const estimation::DataSet& data = s.set.data;
  const auto* not_analysed = std::get_if<estimation::NotAnalysed>(&s.analysis.outcome);
  row.number(static_cast<double>(s.number));
  row.text(trimmed_title(s.set));
  row.text(not_analysed != nullptr ? report::problem_message(not_analysed->problem, data.model) : "analysed");
  row.number(data.model);
  row.number(static_cast<double>(s.set.intervals.empty() ? data.times.size() : s.set.intervals.size()));
  row.number(data.n);
}

// The items of a data set with inspection intervals: every row that is not
// right censored failed, and is a failure block.
ItemCounts item_counts(std::span<const IntervalRow> rows) {
  ItemCounts c;
  for (const IntervalRow& r : rows) {
    if (std::isinf(r.upper)) {
      c.suspensions += r.count;
    } else {
      c.failures += r.count;
      c.blocks += 1.0;
    }
  }
  return c;
}

void write_items(Row& row, const RowSource& s) {
  if (!s.fit.entries_checked) return row.empty_group();
  const estimation::DataSet& data = s.set.data;
  const ItemCounts items = s.set.intervals.empty() ? item_counts(data) : item_counts(s.set.intervals);
  row.number(items.failures);
  row.number(items.suspensions);
  row.number(items.blocks);
  row.number(static_cast<double>(data.n) - (items.failures + items.suspensions));
}

void write_fit(Row& row, const estimation::LifeBounds& b) {
  for (const std::optional<double>& v : {b.fit_beta, b.fit_eta, b.fisher_beta_lo, b.fisher_beta_hi, b.fisher_eta_lo,
                                         b.fisher_eta_hi, b.lr_beta_lo, b.lr_beta_hi, b.lr_eta_lo, b.lr_eta_hi}) {
    row.number(v);
  }
}

void write_fit_details(Row& row, const RowSource& s) {
  const estimation::LifeBounds& b = s.fit.bounds;
  if (s.fit.fitted()) {
    row.number(s.fit.offset);
  } else {
    row.empty();
  }
  row.text(s.fit.note);
  row.exact_number(s.options.level.confidence());
  for (const std::optional<double>& v : {b.se_log_beta, b.se_log_eta, b.corr_log, b.loglik}) row.number(v);
}

// The pivotal groups: empty where the data set has no pivotal bounds.
void write_pivotal(table::GroupId id, Row& row, const RowSource& s) {
  if (!s.fit.pivotal) return row.empty_group();
  const estimation::PivotalBounds& p = *s.fit.pivotal;
  switch (id) {
    case table::GroupId::pivotal:
      for (const std::optional<double>& v : {p.beta_lo, p.beta_hi, p.eta_lo, p.eta_hi, p.beta_rba}) row.number(v);
      return;
    case table::GroupId::pivotal_b_lives:
      for (std::size_t i = 0; i < s.options.b_lives.size(); ++i) {
        const estimation::PivotalBounds::Pair b = at(p.b_lives, i);
        row.number(b.lo);
        row.number(b.hi);
      }
      return;
    default:
      for (std::size_t i = 0; i < s.options.missions.size(); ++i) {
        const estimation::PivotalBounds::Pair m = at(p.missions, i);
        row.number(m.lo);
        row.number(m.hi);
      }
      return;
  }
}

// The writer of each group the layout has.
void write_group(table::GroupId id, Row& row, const RowSource& s) {
  const estimation::LifeBounds& b = s.fit.bounds;
  const estimation::Weibayes w = s.fit.weibayes.value_or(estimation::Weibayes{});
  switch (id) {
    case table::GroupId::data_set:
      return write_data_set(row, s);
    case table::GroupId::items:
      return write_items(row, s);
    case table::GroupId::report:
      if (const auto* a = std::get_if<estimation::Analysis>(&s.analysis.outcome)) return write_report_columns(row, *a);
      return row.empty_group();
    case table::GroupId::fit:
      return write_fit(row, b);
    case table::GroupId::b_lives:
      for (std::size_t i = 0; i < s.options.b_lives.size(); ++i) {
        const estimation::BLife life = at(b.b_lives, i);
        for (const std::optional<double>& v : {life.value, life.lo, life.hi, life.lr_lo, life.lr_hi}) row.number(v);
      }
      return;
    case table::GroupId::fit_details:
      return write_fit_details(row, s);
    case table::GroupId::missions:
      for (std::size_t i = 0; i < s.options.missions.size(); ++i) {
        const estimation::MissionReliability m = at(b.missions, i);
        for (const std::optional<double>& v : {m.value, m.lo, m.hi}) row.number(v);
      }
      return;
    case table::GroupId::weibayes:
      row.number(w.eta);
      row.number(w.eta_lo);
      return;
    case table::GroupId::weibayes_b_lives:
      for (std::size_t i = 0; i < s.options.b_lives.size(); ++i) row.number(at(w.b_lo, i));
      return;
    case table::GroupId::compare:
      if (s.fit.comparison) return write_compare_columns(row, *s.fit.comparison);
      return row.empty_group();
    case table::GroupId::identity:
      row.text(s.set.set_name);
      row.text(s.options.input_file.empty() ? s.set.input_file : s.options.input_file);
      row.text(s.options.unit);
      // A data set with inspection intervals has its block where it has a fit.
      row.number((s.set.intervals.empty() ? std::holds_alternative<estimation::Analysis>(s.analysis.outcome)
                                          : s.fit.bounds.fit_beta.has_value())
                     ? 1.0
                     : 0.0);
      return;
    case table::GroupId::pivotal:
    case table::GroupId::pivotal_b_lives:
    case table::GroupId::pivotal_missions:
      return write_pivotal(id, row, s);
  }
}

}  // namespace

table::Layout table_layout(const TableOptions& options) {
  table::Selection selection;
  selection.b_lives.clear();
  for (const ListValue& p : options.b_lives) selection.b_lives.push_back(p.text);
  for (const ListValue& t : options.missions) selection.missions.push_back(t.text);
  selection.weibayes = options.weibayes_shape.has_value();
  selection.compare = options.compare;
  selection.pivotal = options.pivotal;
  return table::Layout(std::move(selection));
}

std::vector<std::string> table_columns(const TableOptions& options) { return table_layout(options).names(); }

estimation::FitRequest fit_request(const TableOptions& options) {
  estimation::FitRequest request;
  request.life.level = options.level;
  request.life.b_percents.clear();
  for (const ListValue& p : options.b_lives) request.life.b_percents.push_back(p.value);
  for (const ListValue& t : options.missions) request.life.missions.push_back(t.value);
  request.weibayes_shape = options.weibayes_shape;
  request.compare = options.compare;
  if (options.bands) request.band_percents.assign(std::begin(kBandPercents), std::end(kBandPercents));
  if (options.pivotal) {
    estimation::PivotalRequest pivotal;
    pivotal.confidence = options.level.confidence();
    pivotal.b_percents = request.life.b_percents;
    pivotal.samples = options.pivotal_samples.value_or(estimation::kPivotalSamples);
    pivotal.missions = !options.missions.empty();
    pivotal.stopping = interruption::pending;  // a signal ends a long simulation
    request.pivotal = std::make_shared<estimation::PivotalCache>(std::move(pivotal));
  }
  return request;
}

std::string csv_field(std::string_view bytes) {
  const std::string utf8 = format::title_to_utf8(bytes);
  // Tested after the conversion, on the bytes that are written. Bytes of a multi-byte UTF-8
  // character are all above 0x7F, so none can be mistaken for one of these four.
  if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
  std::string quoted;
  quoted.reserve(utf8.size() + 4);
  quoted.push_back('"');
  for (const char c : utf8) {
    // A quote inside the field is written twice: the five bytes A"B,C become "A""B,C" with the
    // outer quotes.
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::string csv_number(double value) {
  std::string text;
  append_number(text, value, /*shortest=*/false);
  return text;
}

std::string csv_exact_number(double value) {
  std::string text;
  append_number(text, value, /*shortest=*/true);
  return text;
}

std::string table_header(const TableOptions& options) {
  std::string header;
  for (const std::string& name : table_columns(options)) {
    // An empty header means that no name has been added yet, so the comma stands between names
    // only.
    if (!header.empty()) header.push_back(',');
    header.append(name);
  }
  header.append("\r\n");
  return header;
}

std::string table_row(std::size_t number, const InputDataSet& set, const estimation::DataSetAnalysis& analysis,
                      const TableOptions& options) {
  return table_row(number, set, analysis, options, table_layout(options));
}

std::string table_row(std::size_t number, const InputDataSet& set, const estimation::DataSetAnalysis& analysis,
                      const TableOptions& options, const table::Layout& layout) {
  // A row always has its fit; one made without it says so.
  static const estimation::CensoredFit kNotAskedFor = [] {
    estimation::CensoredFit f;
    f.note = "not computed";
    return f;
  }();
  const RowSource source{number, set, analysis, analysis.fit ? *analysis.fit : kNotAskedFor, options};
  Row row(layout);
  for (const table::Group& g : table::groups()) {
    if (!layout.span(g.id)) continue;
    row.begin(g.id);
    write_group(g.id, row, source);
  }
  return row.finish();
}

std::string bands_header() { return "set,set_name,percent,time,fisher_lo,fisher_hi,lr_lo,lr_hi\r\n"; }

std::string bands_rows(std::size_t number, const InputDataSet& set, const estimation::DataSetAnalysis& analysis) {
  std::string rows;
  if (!analysis.fit || !analysis.fit->fitted()) return rows;
  for (const estimation::BLife& b : analysis.fit->band) {
    if (!b.value) continue;
    rows += csv_number(static_cast<double>(number)) + "," + csv_field(set.set_name) + "," + csv_number(b.percent);
    for (const std::optional<double>& v : {b.value, b.lo, b.hi, b.lr_lo, b.lr_hi}) {
      rows += ',';
      if (v) rows += csv_number(*v);
    }
    rows += "\r\n";
  }
  return rows;
}

}  // namespace velmora
