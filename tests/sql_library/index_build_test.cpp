// An index built over a table whose stored versions include ones no
// snapshot sees (a rolled-back insert between committed ones) and keys that
// are null: every entry of the tree holds the version whose key it is, in
// the order the table's rows sort by that key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/library/library.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;

Value entropy() { return Value::bytes(std::string(32, '\x2a')); }
Value clock() { return Value::integer(1765000000000000); }
Value T(std::string_view s) { return Value::text(s); }

Value call(std::initializer_list<Value> items) { return f_pg_library(Value::list(items)); }
Value query(const Value& state, std::string_view sql) {
  Value r = call({T("query"), state, T(sql), Value::list(), clock(), entropy()});
  const Value& error = get(get(r, library_result::kPayload), report::kError);
  EXPECT_TRUE(error.is_null()) << sql << ": " << (error.is_null() ? "" : get(error, report_error::kMessage).text_view());
  return get(r, library_result::kPayload);
}

// The rows of a query, each as its column texts joined by ",".
std::vector<std::string> rows_of(const Value& state, std::string_view sql) {
  std::vector<std::string> out;
  Value report = query(state, sql);
  for (const Value& row : list_items(report, report::kRows)) {
    std::string line;
    for (const Value& v : row.items()) line += (line.empty() ? "" : ",") + (v.is_null() ? std::string("null") : std::string(v.text_view()));
    out.push_back(line);
  }
  return out;
}

// The versions an index's tree holds, in key order, each as its id and v.
std::vector<std::string> entries_of(const Value& state, std::string_view index) {
  Value db = list_items(state, server::kDatabases).front();
  for (const Value& relation : list_items(db, db::kRelations)) {
    if (get(relation, rel::kName).text_view() != "t") continue;
    for (const Value& c : list_items(relation, rel::kConstraints)) {
      if (get(c, cons::kName).text_view() != index) continue;
      const Value& tree = get(c, cons::kIndex);
      std::vector<std::string> out;
      Value slice = f_bt_slice(tree, 0, size_t(f_bt_count(tree)));
      for (const Value& v : rt::r_list(slice).items()) {
        std::span<const Value> values = f_mv_values(v);
        out.push_back(std::to_string(int_of(values[0])) + "," +
                      (values[1].is_null() ? std::string("null") : std::string(values[1].text_view())));
      }
      return out;
    }
  }
  ADD_FAILURE() << "no index " << index;
  return {};
}

TEST(IndexBuild, EntriesHoldTheirOwnVersionsPastRowsNoOneSees) {
  Value state = get(call({T("open"), Value(), T("postgres"), Value(), Value(), clock(), entropy()}),
                    library_result::kState);
  query(state, "CREATE TABLE t (id integer, v text)");
  query(state, "INSERT INTO t SELECT g, 'v' || (g * 7 % 50) FROM generate_series(1, 50) g");
  call({T("begin"), state, T(""), Value::list(), clock(), entropy()});
  query(state, "INSERT INTO t SELECT g, 'gone' || g FROM generate_series(51, 80) g");
  call({T("rollback"), state, T(""), Value::list(), clock(), entropy()});
  query(state, "INSERT INTO t SELECT g, CASE WHEN g % 5 = 0 THEN NULL ELSE 'w' || (g % 9) END "
               "FROM generate_series(81, 120) g");
  query(state, "CREATE INDEX t_v ON t (v)");
  query(state, "CREATE UNIQUE INDEX t_id ON t (id)");
  query(state, "CREATE INDEX t_v_id ON t (v, id)");
  struct Case {
    const char* index;
    const char* order;
  };
  const Case cases[] = {
      {"t_v", "SELECT id, coalesce(v, 'null') FROM t ORDER BY v COLLATE \"C\", id"},
      {"t_id", "SELECT id, coalesce(v, 'null') FROM t ORDER BY id"},
      {"t_v_id", "SELECT id, coalesce(v, 'null') FROM t ORDER BY v COLLATE \"C\", id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    std::vector<std::string> expected = rows_of(state, c.order);
    ASSERT_EQ(expected.size(), 90u);
    EXPECT_EQ(entries_of(state, c.index), expected);
  }
}

}  // namespace
}  // namespace pg_library
