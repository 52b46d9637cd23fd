// An index built over a table's stored versions, whether they stand in its
// key order or not, include ones no snapshot sees (a rolled-back insert) or
// are older than the key's column: every entry of the tree holds the
// version whose key it is, in the order the table's rows sort by that key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/library/library.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;

// The columns of the table t the tests index: id, then v.
constexpr size_t kId = 0, kV = 1;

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
std::vector<std::string> entries_of(const Value& state, std::string_view table, std::string_view index) {
  Value db = list_items(state, server::kDatabases).front();
  for (const Value& relation : list_items(db, db::kRelations)) {
    if (get(relation, rel::kName).text_view() != table) continue;
    for (const Value& c : list_items(relation, rel::kConstraints)) {
      if (get(c, cons::kName).text_view() != index) continue;
      const Value& tree = get(c, cons::kIndex);
      std::vector<std::string> out;
      Value slice = f_bt_slice(tree, 0, size_t(f_bt_count(tree)));
      for (const Value& v : rt::r_list(slice).items()) {
        std::span<const Value> values = f_mv_values(v);
        const Value& text = f_mv_column_value(relation, values, kV);
        out.push_back(std::to_string(int_of(values[kId])) + "," +
                      (text.is_null() ? std::string("null") : std::string(text.text_view())));
      }
      return out;
    }
  }
  ADD_FAILURE() << "no index " << index;
  return {};
}

// Tables of an integer id and a text v, each filled its own way, then
// indexed: each index holds every row some snapshot may see, as ORDER BY
// sorts them (by key, nulls last, then in stored order).
TEST(IndexBuild, EntriesHoldTheirOwnVersionsInKeyOrder) {
  constexpr const char* kTable = "CREATE TABLE t (id integer, v text)";
  struct Case {
    const char* what;
    std::vector<const char*> setup;
    size_t rows;
  };
  const Case cases[] = {
      {"a rolled-back insert between committed ones",
       {kTable, "INSERT INTO t SELECT g, 'v' || (g * 7 % 50) FROM generate_series(1, 50) g", "BEGIN",
        "INSERT INTO t SELECT g, 'gone' || g FROM generate_series(51, 80) g", "ROLLBACK",
        "INSERT INTO t SELECT g, CASE WHEN g % 5 = 0 THEN NULL ELSE 'w' || (g % 9) END "
        "FROM generate_series(81, 120) g"},
       90},
      {"rows stored in key order, nulls last",
       {kTable, "INSERT INTO t SELECT g, CASE WHEN g > 90 THEN NULL ELSE 'k' || (1000 + g) END "
        "FROM generate_series(1, 100) g"},
       100},
      {"one row out of key order",
       {kTable, "INSERT INTO t SELECT g, 'k' || (1000 + g) FROM generate_series(1, 100) g",
        "INSERT INTO t VALUES (0, 'k0000')"},
       101},
      {"a null among keys in order",
       {kTable, "INSERT INTO t SELECT g, CASE WHEN g = 50 THEN NULL ELSE 'k' || (1000 + g) "
                                      "END FROM generate_series(1, 100) g"},
       100},
      {"rows older than their column",
       {"CREATE TABLE t (id integer)", "INSERT INTO t SELECT g FROM generate_series(1, 40) g",
        "ALTER TABLE t ADD COLUMN v text DEFAULT 'd'",
        "INSERT INTO t SELECT g, CASE WHEN g < 50 THEN 'c' ELSE 'e' END FROM generate_series(41, 60) g"},
       60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Value state = get(call({T("open"), Value(), T("postgres"), Value(), Value(), clock(), entropy()}),
                      library_result::kState);
    for (const char* sql : c.setup) {
      std::string_view word(sql);
      if (word == "BEGIN" || word == "ROLLBACK") {
        call({T(word == "BEGIN" ? "begin" : "rollback"), state, T(""), Value::list(), clock(), entropy()});
      } else {
        query(state, sql);
      }
    }
    query(state, "CREATE INDEX t_v ON t (v)");
    query(state, "CREATE INDEX t_id ON t (id)");
    query(state, "CREATE INDEX t_v_id ON t (v, id)");
    const char* orders[][2] = {
        {"t_v", "SELECT id, coalesce(v, 'null') FROM t ORDER BY v COLLATE \"C\", ctid"},
        {"t_id", "SELECT id, coalesce(v, 'null') FROM t ORDER BY id, ctid"},
        {"t_v_id", "SELECT id, coalesce(v, 'null') FROM t ORDER BY v COLLATE \"C\", id, ctid"},
    };
    for (const auto& [index, order] : orders) {
      SCOPED_TRACE(index);
      std::vector<std::string> expected = rows_of(state, order);
      ASSERT_EQ(expected.size(), c.rows);
      EXPECT_EQ(entries_of(state, "t", index), expected);
    }
  }
}

}  // namespace
}  // namespace pg_library
