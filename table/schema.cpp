// The results table's groups in their order, one table's layout, and a
// header read back.
#include "table/schema.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace table {

namespace {

using namespace columns;

// The order inside each of these arrays is the order of the columns in the table, since Layout
// walks them from front to back.
constexpr const Column* kDataSet[] = {&set, &title, &status, &model, &entries, &sample_size};
constexpr const Column* kItems[] = {&failures, &suspensions, &failure_blocks, &implied_survivors};
constexpr const Column* kReport[] = {
    &rr_beta,       &rr_eta,       &offset,            &corr,         &mean,       &mode,
    &ave,           &sd,           &cv,                &line_bound,   &outlier_block, &outlier_time,
    &outlier_time_read, &outlier_prob, &outlier_ks,    &lognormal_rejected, &lognormal_w, &lognormal_wa,
    &ml_beta,       &ml_eta,       &ml_mean,           &ml_mode,      &ml_converged,
    &ml_beta_lo,    &ml_beta_hi,   &ml_eta_lo,         &ml_eta_hi,
};
constexpr const Column* kFit[] = {&fit_beta,       &fit_eta,    &fisher_beta_lo, &fisher_beta_hi, &fisher_eta_lo,
                                  &fisher_eta_hi,  &lr_beta_lo, &lr_beta_hi,     &lr_eta_lo,      &lr_eta_hi};
// In a group that repeats, the first column must have the {} mark in its name: Header::values
// takes from it the prefix and suffix by which it knows the values again.
constexpr const Column* kBLives[] = {&b_life, &b_life_lo, &b_life_hi, &b_life_lr_lo, &b_life_lr_hi};
constexpr const Column* kFitDetails[] = {&fit_offset,     &fit_note,     &confidence, &fit_se_log_beta,
                                         &fit_se_log_eta, &fit_corr_log, &loglik};
constexpr const Column* kMissions[] = {&mission, &mission_lo, &mission_hi};
constexpr const Column* kWeibayes[] = {&weibayes_eta, &weibayes_eta_lo};
// Kept apart from kWeibayes because a group has a single Repeat: these columns come once for each
// B-life, those once in a table.
constexpr const Column* kWeibayesBLives[] = {&weibayes_b_lo};
constexpr const Column* kCompare[] = {
    &w2_beta,  &w2_eta,    &w2_loglik, &w2_aicc,   &w3_beta,   &w3_eta,     &w3_t0,    &w3_loglik,  &w3_aicc,
    &w3_note,  &ln_mu,     &ln_sigma,  &ln_loglik, &ln_aicc,   &ln_mu_lo,   &ln_mu_hi, &ln_sigma_lo,
    &ln_sigma_hi, &exp_eta, &exp_loglik, &exp_aicc, &exp_eta_lo, &exp_eta_hi, &best,   &best_margin, &compare_note,
};
constexpr const Column* kIdentity[] = {&set_name, &input_file, &unit, &plotted};
constexpr const Column* kPivotal[] = {&pv_beta_lo, &pv_beta_hi, &pv_eta_lo, &pv_eta_hi, &fit_beta_rba};
constexpr const Column* kPivotalBLives[] = {&b_life_pv_lo, &b_life_pv_hi};
constexpr const Column* kPivotalMissions[] = {&mission_pv_lo, &mission_pv_hi};

// In the table's order, each at the index of its GroupId.
constexpr Group kGroups[] = {
    {GroupId::data_set, "data set", Brought::always, Repeat::once, kDataSet},
    {GroupId::items, "items", Brought::always, Repeat::once, kItems},
    {GroupId::report, "report", Brought::always, Repeat::once, kReport},
    {GroupId::fit, "censored fit", Brought::always, Repeat::once, kFit},
    {GroupId::b_lives, "B-lives", Brought::b_lives, Repeat::per_b_life, kBLives},
    {GroupId::fit_details, "fit details", Brought::always, Repeat::once, kFitDetails},
    {GroupId::missions, "mission reliability", Brought::missions, Repeat::per_mission, kMissions},
    {GroupId::weibayes, "Weibayes", Brought::weibayes_shape, Repeat::once, kWeibayes},
    {GroupId::weibayes_b_lives, "Weibayes B-lives", Brought::weibayes_shape, Repeat::per_b_life, kWeibayesBLives},
    {GroupId::compare, "comparison", Brought::compare, Repeat::once, kCompare},
    {GroupId::identity, "identity", Brought::always, Repeat::once, kIdentity},
    {GroupId::pivotal, "pivotal bounds", Brought::pivotal, Repeat::once, kPivotal},
    {GroupId::pivotal_b_lives, "pivotal B-lives", Brought::pivotal, Repeat::per_b_life, kPivotalBLives},
    {GroupId::pivotal_missions, "pivotal reliability", Brought::pivotal, Repeat::per_mission, kPivotalMissions},
};

// Evaluated by the static_assert below, so an entry put in the wrong place stops the build;
// otherwise group() and the spans of a Layout, both indexed by GroupId, would answer for another
// group.
constexpr bool in_id_order() {
  for (std::size_t i = 0; i < std::size(kGroups); ++i)
    if (static_cast<std::size_t>(kGroups[i].id) != i) return false;
  return true;
}
static_assert(in_id_order(), "kGroups holds each group at the index of its GroupId");

constexpr std::string_view kValueMark = "{}";

// Layout::values returns a reference, so its empty answer needs an object that outlives the call.
const std::vector<std::string> kNoValues;

}  // namespace

std::span<const Group> groups() { return kGroups; }

// The id is used as an index without a range check, so it must be that of an entry in kGroups.
const Group& group(GroupId id) { return kGroups[static_cast<std::size_t>(id)]; }

// A group that repeats over an empty list still counts as included: it gets a span of width 0, and
// RowCursor::begin accepts it, whereas it throws for a group that is left out.
bool included(const Group& g, const Selection& selection) {
  switch (g.brought) {
    case Brought::always:
    case Brought::b_lives:   // as many columns as percents
    case Brought::missions:  // as many columns as times: none without the option
      return true;
    case Brought::weibayes_shape:
      return selection.weibayes;
    case Brought::compare:
      return selection.compare;
    case Brought::pivotal:
      return selection.pivotal;
    case Brought::not_yet:
      return false;
  }
  return false;
}

// Puts value in place of the first {} mark: b{} with 0.1 gives b0_1. A name without the mark comes
// back unchanged, whatever the value.
std::string column_name(const Column& c, std::string_view value) {
  const std::size_t mark = c.name.find(kValueMark);
  if (mark == std::string_view::npos) return std::string(c.name);
  std::string name(c.name.substr(0, mark));
  // listed_number turns the underscore back into a point, so the two replacements must stay in
  // step.
  for (const char ch : value) name.push_back(ch == '.' ? '_' : ch);
  name.append(c.name.substr(mark + kValueMark.size()));
  return name;
}

// The spans start empty, and a group that is not included keeps its empty one. The body must read
// selection_, because the parameter has been moved from by then.
Layout::Layout(Selection selection) : selection_(std::move(selection)), spans_(std::size(kGroups)) {
  for (const Group& g : kGroups) {
    if (!included(g, selection_)) continue;
    const std::size_t first = names_.size();
    if (g.repeat == Repeat::once) {
      for (const Column* c : g.columns) names_.push_back(column_name(*c));
    } else {
      // Values outside, columns inside: with the B-lives 1 and 10, the five columns for 1 come
      // first, then the five for 10, and the span is 10 wide.
      for (const std::string& value : values(g))
        for (const Column* c : g.columns) names_.push_back(column_name(*c, value));
    }
    // The first two groups show the reckoning: data_set has six columns and takes first 0, width
    // 6; items follows with first 6, width 4.
    spans_[static_cast<std::size_t>(g.id)] = Span{first, names_.size() - first};
  }
}

std::optional<Layout::Span> Layout::span(GroupId id) const { return spans_[static_cast<std::size_t>(id)]; }

// The reference points into selection_ for a group that repeats, so it must not be used after the
// Layout is gone.
const std::vector<std::string>& Layout::values(const Group& g) const {
  switch (g.repeat) {
    case Repeat::once:
      return kNoValues;
    case Repeat::per_b_life:
      return selection_.b_lives;
    case Repeat::per_mission:
      return selection_.missions;
  }
  return kNoValues;
}

// The group before is closed while group_ still names it, so that a short one is reported under
// its own name. Skipping a group with columns shows up later: if items is begun with nothing
// written, its end is 10, and its four fields leave it short.
void RowCursor::begin(GroupId id) {
  close_group();
  const std::optional<Layout::Span> span = layout_.span(id);
  group_ = id;
  if (!span) fail("is not in this table");
  end_ = span->first + span->width;
}

// Checked before counting, so that the message gives the number of the field that was one too
// many.
void RowCursor::field() {
  if (written_ >= end_) fail("was written long");
  ++written_;
}

// Closing the last group is not enough: groups at the end of the table that were never begun are
// noticed only by comparing with the full width.
void RowCursor::finish() {
  close_group();
  if (written_ != layout_.width()) fail("ends a row that is short");
}

// Before the first begin there is no group, and so nothing to check.
void RowCursor::close_group() const {
  if (group_ && written_ != end_) fail("was written short");
}

// Does not return. The field number counts from 1 and is that of the next field: with 9 written,
// the message says field 10.
void RowCursor::fail(const char* what) const {
  const std::string name = group_ ? std::string(group(*group_).name) : std::string("(none)");
  throw std::logic_error("results table: the group \"" + name + "\" " + what + " (field " +
                         std::to_string(written_ + 1) + " of " + std::to_string(layout_.width()) + ")");
}

Header::Header(std::vector<std::string> names) : names_(std::move(names)) {}

// Names must match exactly, and the first match wins. The value may be spelled 0.1 or 0_1, since
// column_name makes the same name of both.
std::optional<std::size_t> Header::find(const Column& c, std::string_view value) const {
  const std::string name = column_name(c, value);
  const auto it = std::find(names_.begin(), names_.end(), name);
  if (it == names_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - names_.begin());
}

// Recovers the values from the names alone, in the order in which they first appear and still
// spelled with underscores, as 0_1.
std::vector<std::string> Header::values(const Group& g) const {
  std::vector<std::string> found;
  if (g.repeat == Repeat::once || g.columns.empty()) return found;
  const std::string_view first = g.columns.front()->name;
  const std::size_t mark = first.find(kValueMark);
  const std::string_view prefix = first.substr(0, mark), suffix = first.substr(mark + kValueMark.size());
  for (const std::string& name : names_) {
    // The strict length test asks for at least one character of value and keeps prefix and suffix
    // from overlapping in a short name.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
      continue;
    const std::string value = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // "best" starts as b{} does: a value counts only with all its columns.
    const bool whole = std::all_of(g.columns.begin(), g.columns.end(),
                                   [&](const Column* c) { return find(*c, value).has_value(); });
    // A name that occurs twice in the header gives its value once.
    if (whole && std::find(found.begin(), found.end(), value) == found.end()) found.push_back(value);
  }
  return found;
}

// Reads 0_1 as 0.1. Text that is not wholly a number gives nothing: 1_0_5 becomes 1.0.5, and
// parsing stops at the second point, short of the end.
std::optional<double> listed_number(std::string_view value) {
  std::string text(value);
  std::replace(text.begin(), text.end(), '_', '.');
  double number = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, number);
  // from_chars also accepts inf and nan, which is why the result must be tested for being finite.
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(number)) return std::nullopt;
  return number;
}

}  // namespace table
