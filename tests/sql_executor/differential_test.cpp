// The engine against PostgreSQL 15: the queries and answers that
// tools/sql-differential/generate.py recorded from a real server over small
// random tables, replayed here on the same tables. Rows compare in order
// under ORDER BY, as sorted lists otherwise; errors by SQLSTATE.
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/sql_executor/library_fixture.h"

namespace ex {
namespace {

// One query with its recorded answer: rows, or an SQLSTATE that stays empty when the server raised
// no error.
struct Recorded {
  std::string sql;
  bool ordered = false;
  std::vector<std::string> rows;
  std::string sqlstate;
};

// Splits a line and keeps empty fields. An empty line gives no fields at all.
std::vector<std::string> fields(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string f;
  while (std::getline(in, f, separator)) out.push_back(f);
  // getline reports no empty field after a final separator, so it is added here: "a|" gives "a"
  // and "", keeping a row's last empty text.
  if (!line.empty() && line.back() == separator) out.push_back("");
  return out;
}

// The null mark is checked before the type, as it stands for NULL in integer and text columns
// alike.
Value cell(const std::string& text, int64_t type) {
  if (text == "~") return Value();
  return type == kText ? T(text.c_str()) : I(std::stoll(text));
}

// One row of a report as the recorded text: values joined by "|", "~" for NULL.
std::string row_text(const Value& row) {
  std::string out;
  const rt::ValueList& values = record_items(row);
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += "|";
    out += values[i].is_null() ? "~" : std::string(values[i].text_view());
  }
  return out;
}

TEST(Differential, RowsAndErrorsMatchPostgres15) {
  std::ifstream in(std::string(VELMAR_SOURCE_DIR) + "/tests/sql_executor/differential.tsv");
  ASSERT_TRUE(in) << "differential.tsv is missing";
  LibraryEngine e;
  // Column names and types per table, in two lists that run in step.
  std::map<std::string, std::pair<std::vector<std::string>, std::vector<int64_t>>> tables;
  std::map<std::string, std::vector<std::vector<Value>>> rows;
  // The maps iterate by name, so the file's own order of tables is kept here for creating them.
  std::vector<std::string> order;
  std::vector<Recorded> recorded;
  std::string line;
  // The first field tells the kind of line. A table's T line must come before its V lines, whose
  // values are read by its column types, and R and E lines belong to the latest Q line.
  while (std::getline(in, line)) {
    std::vector<std::string> f = fields(line, '\t');
    if (f.empty()) continue;
    if (f[0] == "T") {
      order.push_back(f[1]);
      // Columns are written name:type, so "a:int,b:text" gives a as an integer and b as text; any
      // type other than text is read as an integer.
      for (const std::string& c : fields(f[2], ',')) {
        tables[f[1]].first.push_back(c.substr(0, c.find(':')));
        tables[f[1]].second.push_back(c.substr(c.find(':') + 1) == "text" ? kText : kInt);
      }
    } else if (f[0] == "V") {
      std::vector<std::string> values = fields(f.size() > 2 ? f[2] : "", '|');
      std::vector<Value> row;
      for (size_t i = 0; i < values.size(); ++i) row.push_back(cell(values[i], tables[f[1]].second[i]));
      rows[f[1]].push_back(row);
    } else if (f[0] == "Q") {
      recorded.push_back({f[2], f[1] == "1", {}, ""});
    } else if (f[0] == "R") {
      recorded.back().rows.push_back(f.size() > 1 ? f[1] : "");
    } else if (f[0] == "E") {
      recorded.back().sqlstate = f[1];
    }
  }
  for (const std::string& name : order) {
    std::vector<const char*> names;
    // These pointers reach into the strings held by tables, which must stay unchanged until the
    // table is made.
    for (const std::string& n : tables[name].first) names.push_back(n.c_str());
    e.table(name.c_str(), names, rows[name], tables[name].second);
  }
  // Keeps a cut-off or empty recording from passing with hardly any queries replayed.
  ASSERT_GT(recorded.size(), 200u);
  for (const Recorded& r : recorded) {
    Value report_value = e.report(r.sql);
    const Value& error = get(report_value, report::kError);
    std::string sqlstate = error.is_null() ? "" : std::string(get(error, report_error::kSqlstate).text_view());
    std::string message = error.is_null() ? "" : std::string(get(error, report_error::kMessage).text_view());
    // Entered when either side failed, so an error on one side only shows up as a code against an
    // empty string. The message is printed but not compared.
    if (!r.sqlstate.empty() || !sqlstate.empty()) {
      EXPECT_EQ(sqlstate, r.sqlstate) << r.sql << " " << message;
      continue;
    }
    std::vector<std::string> got;
    for (const Value& row : list_items(report_value, report::kRows)) got.push_back(row_text(row));
    std::vector<std::string> expected = r.rows;
    // Without ORDER BY the row order is free, so both sides are sorted. Duplicates remain, and a
    // row returned once too often still fails.
    if (!r.ordered) {
      std::sort(got.begin(), got.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(got, expected) << r.sql;
  }
}

}  // namespace
}  // namespace ex
