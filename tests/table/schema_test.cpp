// The results table's schema: one table's columns from its selection, a
// header read back by a reader, and the man page's column list, which must
// name every column the schema writes, in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "table/schema.h"

namespace {

using table::GroupId;

std::vector<std::string> names_of(const table::Layout& layout, GroupId id) {
  const auto span = layout.span(id);
  if (!span) return {};
  const auto first = layout.names().begin() + static_cast<std::ptrdiff_t>(span->first);
  return {first, first + static_cast<std::ptrdiff_t>(span->width)};
}

TEST(TableSchema, LayoutRepeatsGroupsPerValueAndLeavesOutWhatIsNotSelected) {
  table::Selection s;
  s.b_lives = {"2.5", "10"};
  s.missions = {"1e3"};
  const table::Layout plain(s);
  EXPECT_EQ(names_of(plain, GroupId::b_lives),
            (std::vector<std::string>{"b2_5", "b2_5_lo", "b2_5_hi", "b2_5_lr_lo", "b2_5_lr_hi", "b10", "b10_lo",
                                      "b10_hi", "b10_lr_lo", "b10_lr_hi"}));
  EXPECT_EQ(names_of(plain, GroupId::missions), (std::vector<std::string>{"rel_1e3", "rel_1e3_lo", "rel_1e3_hi"}));
  EXPECT_FALSE(plain.span(GroupId::weibayes));
  EXPECT_FALSE(plain.span(GroupId::compare));
  EXPECT_EQ(names_of(plain, GroupId::identity),
            (std::vector<std::string>{"set_name", "input_file", "unit", "plotted"}));
  s.weibayes = s.compare = true;
  const table::Layout all(s);
  EXPECT_EQ(names_of(all, GroupId::weibayes_b_lives), (std::vector<std::string>{"weibayes_b2_5_lo", "weibayes_b10_lo"}));
  EXPECT_EQ(all.names().back(), "plotted") << "the identity is the last group written, after the comparison";
  // The groups follow one another without a gap, in the schema's order.
  std::size_t next = 0;
  for (const table::Group& g : table::groups()) {
    if (const auto span = all.span(g.id)) {
      EXPECT_EQ(span->first, next) << g.name;
      next += span->width;
    }
  }
  EXPECT_EQ(next, all.width());
}

TEST(TableSchema, HeaderFindsColumnsAndTheValuesOfWholeGroups) {
  // "best" starts as b{} does, and b5 lacks its bounds: neither is a B-life.
  const table::Header h({"set", "b1", "b1_lo", "b1_hi", "b1_lr_lo", "b1_lr_hi", "b5", "best", "b2_5", "b2_5_lo",
                         "b2_5_hi", "b2_5_lr_lo", "b2_5_lr_hi", "later_column"});
  EXPECT_EQ(h.find(table::columns::set), 0u);
  EXPECT_EQ(h.find(table::columns::b_life_hi, "2.5"), 10u);
  EXPECT_FALSE(h.find(table::columns::fit_beta));
  EXPECT_EQ(h.values(table::group(GroupId::b_lives)), (std::vector<std::string>{"1", "2_5"}));
  EXPECT_TRUE(h.values(table::group(GroupId::missions)).empty());
  // A value is never empty: "b" with "b_lo" ... is no B-life.
  EXPECT_TRUE(table::Header({"b", "b_lo", "b_hi", "b_lr_lo", "b_lr_hi"}).values(table::group(GroupId::b_lives)).empty());
  EXPECT_EQ(table::listed_number("2_5"), 2.5);
  EXPECT_EQ(table::listed_number("1e1"), 10.0);
  EXPECT_FALSE(table::listed_number("x"));
  EXPECT_FALSE(table::listed_number(""));
}

// A row written through the cursor: each group gets `widths[i]` fields
// (its own width where -1), the groups in the layout's order but for
// `skipped`, which is not begun.
void write_row(const table::Layout& layout, std::vector<int> widths, std::optional<GroupId> skipped = {}) {
  table::RowCursor cursor(layout);
  std::size_t i = 0;
  for (const table::Group& g : table::groups()) {
    const auto span = layout.span(g.id);
    if (!span || g.id == skipped) continue;
    cursor.begin(g.id);
    const int n = i < widths.size() && widths[i] >= 0 ? widths[i] : static_cast<int>(span->width);
    for (int k = 0; k < n; ++k) cursor.field();
    ++i;
  }
  cursor.finish();
}

TEST(TableSchema, AGroupWrittenShortOrLongIsAnErrorNeverPadded) {
  const table::Layout layout{table::Selection{}};
  EXPECT_NO_THROW(write_row(layout, {}));
  const auto report = static_cast<int>(layout.span(GroupId::report)->width);
  const auto items = static_cast<int>(layout.span(GroupId::items)->width);
  // A field dropped in the report's group: was padded at the row's end,
  // every later column shifted by one.
  EXPECT_THROW(write_row(layout, {-1, -1, report - 1}), std::logic_error);
  EXPECT_THROW(write_row(layout, {-1, items + 1}), std::logic_error);
  EXPECT_THROW(write_row(layout, {}, GroupId::fit_details), std::logic_error) << "a group left out";
  table::Selection compare;
  compare.compare = true;
  const table::Layout with_compare(compare);
  EXPECT_THROW(write_row(with_compare, {}, GroupId::compare), std::logic_error) << "the last group left out";
  const auto message = [&](std::vector<int> widths) -> std::string {
    try {
      write_row(layout, std::move(widths));
    } catch (const std::logic_error& e) {
      return e.what();
    }
    return "no error";
  };
  const std::string of = " of " + std::to_string(layout.width()) + ")";
  EXPECT_EQ(message({-1, -1, report - 1}), "results table: the group \"report\" was written short (field 37" + of);
  EXPECT_EQ(message({-1, items + 1}), "results table: the group \"items\" was written long (field 11" + of);
  table::RowCursor cursor(layout);
  EXPECT_THROW(cursor.begin(GroupId::compare), std::logic_error) << "a group the table does not have";
}

// ---- The man page ----------------------------------------------------------

// A roff line without its font escapes (\fB, \fI, \fR, \fP).
std::string without_fonts(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'f') {
      i += 2;
      continue;
    }
    out.push_back(line[i]);
  }
  return out;
}

// The text of a font macro's line (.B, .BR, .BI: words or quoted words,
// set one after the other without blanks).
std::string macro_text(const std::string& line) {
  std::string text;
  bool quoted = false;
  for (std::size_t i = line.find(' ') + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c != ' ' || quoted) {
      text.push_back(c);
    }
  }
  return without_fonts(text);
}

// The column names of the man page's tags (the line after each .TP) from
// "Columns" to the end of the results table's section, with P and T where
// the value of --b-lives and --mission stands.
std::vector<std::string> man_page_columns(const std::string& page) {
  std::istringstream in(page);
  std::vector<std::string> names;
  std::string line;
  bool inside = false, tag = false;
  while (std::getline(in, line)) {
    if (line == ".SS Columns") inside = true;
    if (inside && line.starts_with(".SH")) break;
    if (!inside) continue;
    if (tag && line.starts_with(".B")) {
      std::string text = macro_text(line);
      for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        std::string name = text.substr(start, comma - start);
        name.erase(0, name.find_first_not_of(' '));
        names.push_back(name);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    tag = line == ".TP";
  }
  return names;
}

TEST(TableSchema, TheManPageListsEveryColumnInTheSchemasOrder) {
  std::ifstream in(std::string(std::getenv("TEST_SOURCE_DIR")) + "/docs/man/velmora.1.in");
  ASSERT_TRUE(in);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> expected;
  for (const table::Group& g : table::groups()) {
    if (g.brought == table::Brought::not_yet) continue;
    const char* value = g.repeat == table::Repeat::per_b_life ? "P" : "T";
    for (const table::Column* c : g.columns) expected.push_back(table::column_name(*c, value));
  }
  const std::vector<std::string> listed = man_page_columns(page);
  for (std::size_t i = 0; i < std::max(listed.size(), expected.size()); ++i) {
    const std::string page_name = i < listed.size() ? listed[i] : "(end of the list)";
    const std::string schema_name = i < expected.size() ? expected[i] : "(no more columns)";
    if (page_name != schema_name) {
      ADD_FAILURE() << "column " << i + 1 << " is " << page_name << " in velmora.1.in, " << schema_name
                    << " in table/schema.h";
      break;
    }
  }
}

}  // namespace
