// A failure raised inside a server step leaves the engine half changed: the
// library rebuilds it from its last image and journal into the same state,
// reports the statement's XX000 error, and the next query runs on the
// rebuilt engine. Also here, over the same tables: each query is planned
// with the rights of the session's current role.
#include <gtest/gtest.h>

#include <string>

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
  return call({T("query"), state, T(sql), Value::list(), clock(), entropy()});
}
const Value& report_of(const Value& result) { return get(result, library_result::kPayload); }
std::string error_of(const Value& result) {
  const Value& e = get(report_of(result), report::kError);
  return e.is_null() ? "" : std::string(get(e, report_error::kSqlstate).text_view());
}
size_t row_count(const Value& result) { return list_items(report_of(result), report::kRows).size(); }

// A table of one integer column with committed rows, made in place.
Value add_table(const Value& state, const char* name, int rows) {
  Value db = list_items(state, server::kDatabases).front();
  Value r = blank_record(rel::kSize);
  put(r, rel::kOid, f_mv_next_oid(db));
  put(r, rel::kName, T(name));
  put(r, rel::kColumns, Value::list({Value::list({T("x"), num(23), num(-1), Value::boolean(false), Value(),
                                                  Value::boolean(false), num(0)})}));
  put(r, rel::kRows, Value::list());
  put(r, rel::kConstraints, Value::list());
  for (size_t i : {rel::kStamps.cmin, rel::kStamps.xmax, rel::kStamps.cmax}) put(r, i, num(0));
  put(r, rel::kStamps.xmin, num(xact::kFrozen));
  for (int i = 1; i <= rows; ++i) {
    Value stamps = f_mv_new_row_stamps(get(r, rel::kRows), num(xact::kFrozen), num(0));
    list_items(r, rel::kRows).push_back(f_mv_make_row(std::move(stamps), num(i), Value::list({num(i)})));
  }
  put(r, rel::kNextCtid, num(rows + 1));
  put(r, rel::kDeadCount, num(0));
  list_items(db, db::kRelations).push_back(r);
  return r;
}

TEST(Recovery, ARaisedFailureReopensTheEngineFromItsImage) {
  Value state = get(call({T("open"), Value(), T("postgres"), Value(), Value(), clock(), entropy()}),
                    library_result::kState);
  Value table = add_table(state, "t", 3);
  call({T("checkpoint"), state});
  ASSERT_EQ(row_count(query(state, "SELECT x FROM t")), 3u);

  // Rows added after the image are not durable, and a broken record makes
  // the step raise halfway through an open transaction.
  add_table(state, "later", 1);
  call({T("begin"), state, T(""), Value::list(), clock(), entropy()});
  put(table, rel::kRows, T("not a row list"));
  Value failed = query(state, "SELECT x FROM t");
  EXPECT_EQ(error_of(failed), "XX000");
  EXPECT_TRUE(get(failed, library_result::kState).same(state));
  EXPECT_EQ(std::string(get(report_of(failed), report::kStatus).text_view()), "I");
  EXPECT_TRUE(get(failed, library_result::kDurable).is_null());

  Value again = query(state, "SELECT x FROM t");
  EXPECT_EQ(error_of(again), "");
  EXPECT_EQ(row_count(again), 3u);
  EXPECT_EQ(error_of(query(state, "SELECT x FROM later")), "42P01");
  EXPECT_EQ(std::string(get(report_of(call({T("commit"), state, T(""), Value::list(), clock(), entropy()})),
                            report::kStatus)
                            .text_view()),
            "I");
}

// The Bind of a query takes the plan its Parse made only for a superuser
// (Parse plans with the privilege checks off): a role without rights on
// the table is refused at every query, however often the text was seen.
TEST(Library, QueriesArePlannedWithTheCurrentRolesRights) {
  Value state = get(call({T("open"), Value(), T("postgres"), Value(), Value(), clock(), entropy()}),
                    library_result::kState);
  add_table(state, "t", 3);
  EXPECT_EQ(row_count(query(state, "SELECT x FROM t")), 3u);
  ASSERT_EQ(error_of(query(state, "SET ROLE pg_monitor")), "");
  for (int i = 0; i < 2; ++i) {
    Value refused = query(state, "SELECT x FROM t");
    EXPECT_EQ(error_of(refused), "42501");
    EXPECT_EQ(get(get(report_of(refused), report::kError), report_error::kMessage).text_view(),
              "permission denied for table t");
  }
  ASSERT_EQ(error_of(query(state, "RESET ROLE")), "");
  EXPECT_EQ(row_count(query(state, "SELECT x FROM t")), 3u);
}

}  // namespace
}  // namespace pg_library
