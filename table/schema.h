// The results table's columns, declared once for the program that writes
// the table (velmora --csv) and the one that reads it (ZOLVA --results):
// each column's name and meaning, the groups they come in and the option
// that brings each group. The writer writes a row group by group through a
// Layout and cannot pad it; the reader finds a column by its declaration
// here, never by a name typed in again.
//
// The order of the groups is the table's order and is fixed: a group
// added later goes after every group there is, so that a reader keyed on
// the header and a user's script keyed on positions both keep working.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace table {

// What brings a group of columns into a table.
enum class Brought {
  always,          // every table
  b_lives,         // --b-lives (every table has its default list, 1,10)
  missions,        // --mission
  weibayes_shape,  // --weibayes-shape
  compare,         // --compare
  pivotal,         // --pivotal
  not_yet,         // its place is fixed, but no table has it yet
};

// The list of values whose every entry repeats a group's columns.
enum class Repeat {
  once,
  per_b_life,   // each percent of --b-lives, in the order given
  per_mission,  // each time of --mission, in the order given
};

// One column. In a repeated group the name holds "{}" where the value
// stands, as written with its decimal point as '_': "b{}_lo" is b10_lo for
// the percent 10 and b2_5_lo for 2.5.
struct Column {
  std::string_view name;
  std::string_view meaning;
};

// The groups, in the table's order; each writer of a row has a case for
// each, so that a group added here without its writer fails the build.
enum class GroupId {
  data_set,          // set to sample_size
  items,             // failures to implied_survivors
  report,            // rr_beta to ml_eta_hi: the report's figures
  fit,               // fit_beta to lr_eta_hi: the censored fit and its bounds
  b_lives,           // bP to bP_lr_hi for each percent
  fit_details,       // fit_offset to loglik
  missions,          // rel_T to rel_T_hi for each time
  weibayes,          // weibayes_eta, weibayes_eta_lo
  weibayes_b_lives,  // weibayes_bP_lo for each percent
  compare,           // w2_beta to compare_note
  identity,          // set_name, input_file, unit, plotted
  pivotal,           // pv_beta_lo to fit_beta_rba
  pivotal_b_lives,   // bP_pv_lo, bP_pv_hi for each percent
  pivotal_missions,  // rel_T_pv_lo, rel_T_pv_hi for each time
};

struct Group {
  GroupId id;
  std::string_view name;  // as the man page and messages call it
  Brought brought;
  Repeat repeat;
  std::span<const Column* const> columns;
};

// ---- Columns ----------------------------------------------------------------
// The man page's list of columns (docs/man/velmora.1.in) is checked against
// these by a test; each meaning is the one-line form of the page's.

namespace columns {

// The data set.
inline constexpr Column set{"set", "number of the data set in the input file, from 1"};
inline constexpr Column title{"title", "the title line as the report holds it, blanks trimmed at both ends"};
inline constexpr Column status{"status", "analysed, or the message of a data set that is not analysed"};
inline constexpr Column model{"model", "the model code as read, sign removed"};
inline constexpr Column entries{"entries", "the entry count NL"};
inline constexpr Column sample_size{"sample_size", "the declared sample size N"};
// Its items, where its entries passed their own checks.
inline constexpr Column failures{"failures", "failed items: the counts of the entries with a time of 0 or more"};
inline constexpr Column suspensions{"suspensions", "suspended items: the counts of the entries with a negative time"};
inline constexpr Column failure_blocks{"failure_blocks", "failure entries (NPTS)"};
inline constexpr Column implied_survivors{"implied_survivors", "N less the sum of the counts"};
// The report's figures, empty for a data set that is not analysed.
inline constexpr Column rr_beta{"rr_beta", "the regression's BETA"};
inline constexpr Column rr_eta{"rr_eta", "the regression's CHAR LIFE"};
inline constexpr Column offset{"offset", "the regression's offset"};
inline constexpr Column corr{"corr", "the regression's CORR COEFF"};
inline constexpr Column mean{"mean", "MEAN"};
inline constexpr Column mode{"mode", "MODE"};
inline constexpr Column ave{"ave", "AVE"};
inline constexpr Column sd{"sd", "STANDARD DEV"};
inline constexpr Column cv{"cv", "COEFF of VARIATION"};
inline constexpr Column line_bound{"line_bound", "the 90% bound on the line"};
inline constexpr Column outlier_block{"outlier_block", "the K-S outlier's failure block"};
inline constexpr Column outlier_time{"outlier_time", "the K-S outlier's time above the offset"};
inline constexpr Column outlier_time_read{"outlier_time_read", "the K-S outlier's time as read"};
inline constexpr Column outlier_prob{"outlier_prob", "the K-S outlier's plotting position"};
inline constexpr Column outlier_ks{"outlier_ks", "the K-S outlier's deviation"};
inline constexpr Column lognormal_rejected{"lognormal_rejected", "1 when the Weibull is rejected for the log-normal"};
inline constexpr Column lognormal_w{"lognormal_w", "W of the log-normal comparison"};
inline constexpr Column lognormal_wa{"lognormal_wa", "Wa of the log-normal comparison"};
inline constexpr Column ml_beta{"ml_beta", "the report's maximum-likelihood BETA"};
inline constexpr Column ml_eta{"ml_eta", "the report's maximum-likelihood CHAR LIFE"};
inline constexpr Column ml_mean{"ml_mean", "the report's maximum-likelihood MEAN"};
inline constexpr Column ml_mode{"ml_mode", "the report's maximum-likelihood MODE"};
inline constexpr Column ml_converged{"ml_converged", "0 when the report shows the likelihood's failure line, else 1"};
inline constexpr Column ml_beta_lo{"ml_beta_lo", "the report's 90% lower bound on BETA"};
inline constexpr Column ml_beta_hi{"ml_beta_hi", "the report's 90% upper bound on BETA"};
inline constexpr Column ml_eta_lo{"ml_eta_lo", "the report's 90% lower bound on CHAR LIFE"};
inline constexpr Column ml_eta_hi{"ml_eta_hi", "the report's 90% upper bound on CHAR LIFE"};
// The censored fit.
inline constexpr Column fit_beta{"fit_beta", "the censored fit's shape"};
inline constexpr Column fit_eta{"fit_eta", "the censored fit's characteristic life above the offset"};
inline constexpr Column fisher_beta_lo{"fisher_beta_lo", "Fisher lower bound on the shape"};
inline constexpr Column fisher_beta_hi{"fisher_beta_hi", "Fisher upper bound on the shape"};
inline constexpr Column fisher_eta_lo{"fisher_eta_lo", "Fisher lower bound on the life"};
inline constexpr Column fisher_eta_hi{"fisher_eta_hi", "Fisher upper bound on the life"};
inline constexpr Column lr_beta_lo{"lr_beta_lo", "likelihood-ratio lower bound on the shape"};
inline constexpr Column lr_beta_hi{"lr_beta_hi", "likelihood-ratio upper bound on the shape"};
inline constexpr Column lr_eta_lo{"lr_eta_lo", "likelihood-ratio lower bound on the life"};
inline constexpr Column lr_eta_hi{"lr_eta_hi", "likelihood-ratio upper bound on the life"};
inline constexpr Column b_life{"b{}", "the age by which P% of the items fail, offset included"};
inline constexpr Column b_life_lo{"b{}_lo", "Fisher lower bound on the B-life"};
inline constexpr Column b_life_hi{"b{}_hi", "Fisher upper bound on the B-life"};
inline constexpr Column b_life_lr_lo{"b{}_lr_lo", "likelihood-ratio lower bound on the B-life"};
inline constexpr Column b_life_lr_hi{"b{}_lr_hi", "likelihood-ratio upper bound on the B-life"};
inline constexpr Column fit_offset{"fit_offset", "the offset the fit used"};
inline constexpr Column fit_note{"fit_note", "empty when there is a fit, else why not"};
inline constexpr Column confidence{"confidence", "the level C of the run, on every row"};
inline constexpr Column fit_se_log_beta{"fit_se_log_beta", "standard error of ln beta"};
inline constexpr Column fit_se_log_eta{"fit_se_log_eta", "standard error of ln eta"};
inline constexpr Column fit_corr_log{"fit_corr_log", "correlation of ln beta and ln eta"};
inline constexpr Column loglik{"loglik", "the maximum of the log-likelihood"};
inline constexpr Column mission{"rel_{}", "the probability of surviving to the time T"};
inline constexpr Column mission_lo{"rel_{}_lo", "likelihood-ratio lower bound on it"};
inline constexpr Column mission_hi{"rel_{}_hi", "likelihood-ratio upper bound on it"};
inline constexpr Column weibayes_eta{"weibayes_eta", "the characteristic life with the shape taken as known"};
inline constexpr Column weibayes_eta_lo{"weibayes_eta_lo", "its one-sided lower bound at level C"};
inline constexpr Column weibayes_b_lo{"weibayes_b{}_lo", "the Weibayes lower bound on the B-life"};
// --compare.
inline constexpr Column w2_beta{"w2_beta", "two-parameter Weibull: shape"};
inline constexpr Column w2_eta{"w2_eta", "two-parameter Weibull: characteristic life"};
inline constexpr Column w2_loglik{"w2_loglik", "two-parameter Weibull: log-likelihood"};
inline constexpr Column w2_aicc{"w2_aicc", "two-parameter Weibull: AICc"};
inline constexpr Column w3_beta{"w3_beta", "three-parameter Weibull: shape"};
inline constexpr Column w3_eta{"w3_eta", "three-parameter Weibull: characteristic life above t0"};
inline constexpr Column w3_t0{"w3_t0", "three-parameter Weibull: minimum life"};
inline constexpr Column w3_loglik{"w3_loglik", "three-parameter Weibull: log-likelihood"};
inline constexpr Column w3_aicc{"w3_aicc", "three-parameter Weibull: AICc"};
inline constexpr Column w3_note{"w3_note", "where the three-parameter profile is highest, when not inside"};
inline constexpr Column ln_mu{"ln_mu", "log-normal: mean of ln t"};
inline constexpr Column ln_sigma{"ln_sigma", "log-normal: standard deviation of ln t"};
inline constexpr Column ln_loglik{"ln_loglik", "log-normal: log-likelihood"};
inline constexpr Column ln_aicc{"ln_aicc", "log-normal: AICc"};
inline constexpr Column ln_mu_lo{"ln_mu_lo", "log-normal: Fisher lower bound on mu"};
inline constexpr Column ln_mu_hi{"ln_mu_hi", "log-normal: Fisher upper bound on mu"};
inline constexpr Column ln_sigma_lo{"ln_sigma_lo", "log-normal: Fisher lower bound on sigma"};
inline constexpr Column ln_sigma_hi{"ln_sigma_hi", "log-normal: Fisher upper bound on sigma"};
inline constexpr Column exp_eta{"exp_eta", "exponential: mean life"};
inline constexpr Column exp_loglik{"exp_loglik", "exponential: log-likelihood"};
inline constexpr Column exp_aicc{"exp_aicc", "exponential: AICc"};
inline constexpr Column exp_eta_lo{"exp_eta_lo", "exponential: likelihood-ratio lower bound on the mean life"};
inline constexpr Column exp_eta_hi{"exp_eta_hi", "exponential: likelihood-ratio upper bound on the mean life"};
inline constexpr Column best{"best", "the model of the lowest AICc"};
inline constexpr Column best_margin{"best_margin", "the AICc of the second best less that of the best"};
inline constexpr Column compare_note{"compare_note", "empty, or why a model is missing"};
// Where the data set came from (its place fixed; no table has it yet).
inline constexpr Column set_name{"set_name", "the data set's name in a CSV input file"};
inline constexpr Column input_file{"input_file", "the input data file's name as given"};
inline constexpr Column unit{"unit", "the unit of the times"};
inline constexpr Column plotted{"plotted", "1 when the data set has a block in the plot data file, else 0"};
// --pivotal: Monte Carlo pivotal bounds at level C.
inline constexpr Column pv_beta_lo{"pv_beta_lo", "pivotal lower bound on the shape"};
inline constexpr Column pv_beta_hi{"pv_beta_hi", "pivotal upper bound on the shape"};
inline constexpr Column pv_eta_lo{"pv_eta_lo", "pivotal lower bound on the life"};
inline constexpr Column pv_eta_hi{"pv_eta_hi", "pivotal upper bound on the life"};
inline constexpr Column fit_beta_rba{"fit_beta_rba", "the median-unbiased shape: fit_beta over the median of its pivot"};
inline constexpr Column b_life_pv_lo{"b{}_pv_lo", "pivotal lower bound on the B-life"};
inline constexpr Column b_life_pv_hi{"b{}_pv_hi", "pivotal upper bound on the B-life"};
inline constexpr Column mission_pv_lo{"rel_{}_pv_lo", "pivotal lower bound on the reliability at T"};
inline constexpr Column mission_pv_hi{"rel_{}_pv_hi", "pivotal upper bound on the reliability at T"};

}  // namespace columns

// All groups, in the table's order.
std::span<const Group> groups();

// The group of `id`.
const Group& group(GroupId id);

// ---- One table's columns ------------------------------------------------

// What a table holds beyond the groups every table has: the values of the
// repeating lists as written, and the optional groups.
struct Selection {
  std::vector<std::string> b_lives = {"1", "10"};  // percents, as written
  std::vector<std::string> missions;               // times, as written
  bool weibayes = false;                           // --weibayes-shape
  bool compare = false;                            // --compare
  bool pivotal = false;                            // --pivotal
};

// Whether a table of `selection` has group `g`.
bool included(const Group& g, const Selection& selection);

// The name of column `c` for the value `value` of its list ("b{}_lo" and
// "2.5": "b2_5_lo"); the name itself for a column that does not repeat.
std::string column_name(const Column& c, std::string_view value = {});

// The columns of one table, in order, with where each group starts.
class Layout {
 public:
  explicit Layout(Selection selection);

  const Selection& selection() const { return selection_; }
  std::size_t width() const { return names_.size(); }
  const std::vector<std::string>& names() const { return names_; }
  // The first column of group `id` and its number of columns; nothing when
  // the table has no such group.
  struct Span {
    std::size_t first = 0, width = 0;
  };
  std::optional<Span> span(GroupId id) const;
  // The values the group's columns repeat over (none for a group once).
  const std::vector<std::string>& values(const Group& g) const;

 private:
  Selection selection_;
  std::vector<std::string> names_;
  std::vector<std::optional<Span>> spans_;  // by GroupId
};

// Counts the fields of one row as a writer writes them, group by group of
// `layout`, and throws std::logic_error when a group is written long or
// short, or the row ends before its last group: a programming error, which
// any test that writes a row catches, never padded.
class RowCursor {
 public:
  explicit RowCursor(const Layout& layout) : layout_(layout) {}

  // Starts group `id`, which the layout has; the group before is whole.
  void begin(GroupId id);
  // One more field of the group.
  void field();
  std::size_t written() const { return written_; }
  // The fields of the group still to be written.
  std::size_t left_in_group() const { return end_ - written_; }
  // The end of the row: its last group whole, and every group written.
  void finish();

 private:
  void close_group() const;
  [[noreturn]] void fail(const char* what) const;

  const Layout& layout_;
  std::optional<GroupId> group_;
  std::size_t end_ = 0;  // of the group
  std::size_t written_ = 0;
};

// ---- Reading a table ---------------------------------------------------------

// A header row as a reader holds it: which field stands for which column.
// Columns it does not know are kept (a later velmora's), never an error.
class Header {
 public:
  explicit Header(std::vector<std::string> names);

  std::size_t width() const { return names_.size(); }
  // The field of column `c` (for `value` of its list), or nothing.
  std::optional<std::size_t> find(const Column& c, std::string_view value = {}) const;
  // The values of a repeated group each of whose columns stands in the
  // header, in the header's order: {"1", "10"} for b1 ... b10_lr_hi.
  std::vector<std::string> values(const Group& g) const;

 private:
  std::vector<std::string> names_;
};

// A value of a repeated group's list as a number: "2_5" is 2.5. Nothing
// when it is no number.
std::optional<double> listed_number(std::string_view value);

}  // namespace table
