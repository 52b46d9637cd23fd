// The query driver: OFFSET before LIMIT, early stops that never evaluate
// later rows, DISTINCT with nulls, and ORDER BY with a fixed LIMIT.
#include "tests/sql_executor/fixture.h"

namespace ex {
namespace {

// Five rows in which (3,1) and (1,NULL) each occur twice. The reader is opened after the commit,
// and db is declared first because t is built from it.
struct Numbers {
  Db db;
  Value t = db.table("t", {"n", "m"}, {{I(3), I(1)}, {I(1), Value()}, {I(2), I(1)}, {I(1), Value()}, {I(3), I(1)}});
  Value ctx;
  Numbers() {
    db.commit();
    ctx = db.reader();
  }
  // A plain scan of t without a condition, which the tests then extend by setting fields of the
  // query record.
  Value select(std::vector<Value> outputs) { return query({table_rte(t, "t")}, {leaf(0)}, Value(), outputs); }
  Value limited(Value limit, Value offset) {
    Value q = select({var(0, 0)});
    put(q, b::query_record::kLimit, limit);
    put(q, b::query_record::kOffset, offset);
    return q;
  }
};

Value big(int64_t n) { return lit(I(n), oid::kInt8); }

// A null limit or offset counts as absent, and an offset of 9 skips all five rows. When both are
// negative the offset's error, 2201X, is the one reported.
TEST(Driver, OffsetAndLimit) {
  Numbers x;
  struct Case {
    Value limit, offset;
    const char* rows;
    const char* sqlstate;
  } cases[] = {
      {big(2), big(1), "(1)(2)", nullptr},
      {big(0), Value(), "", nullptr},
      {lit(Value(), oid::kInt8), lit(Value(), oid::kInt8), "(3)(1)(2)(1)(3)", nullptr},
      {Value(), big(9), "", nullptr},
      {big(-1), big(-1), "", "2201X"},
      {big(-1), Value(), "", "2201W"},
  };
  for (const Case& c : cases) {
    // Each case gets its own context, because an error is recorded in it and would show up in the
    // next case.
    Value ctx = x.db.reader();
    EXPECT_EQ(show(f_ex_run_query(ctx, x.limited(c.limit, c.offset), Value())), c.rows);
    const Value& error = get(ctx, ctx::kError);
    EXPECT_EQ(error.is_null() ? std::string() : std::string(get(error, sql_error::kSqlstate).text_view()),
              c.sqlstate ? c.sqlstate : "");
  }
}

TEST(Driver, DistinctKeepsTheFirstOfRowsEqualUpToNulls) {
  Numbers x;
  Value q = x.select({var(0, 0), var(0, 1)});
  put(q, b::query_record::kDistinct, B(true));
  EXPECT_EQ(show(f_ex_run_query(x.ctx, q, Value())), "(3,1)(1,-)(2,1)");
}

TEST(Driver, OrderByWithLimitKeepsTheFirstOfEqualKeys) {
  Numbers x;
  // The second round wraps n in a retype, so the output is no longer a bare column; both forms
  // must give the same rows.
  for (bool plain : {true, false}) {
    Value q = x.select({var(0, 1), plain ? var(0, 0) : b::retype::make(I(kInt), var(0, 0))});
    // Sorts by output 1, which is n, in descending order: 3, 3, 2, 1, 1, of which the limit keeps
    // three.
    put(q, b::query_record::kSortKeys, L({b::sort_key::make(T("out"), I(1), I(kInt), B(true), B(true))}));
    put(q, b::query_record::kLimit, big(3));
    EXPECT_EQ(show(f_ex_run_query(x.ctx, q, Value())), "(1,3)(1,3)(1,2)") << plain;
  }
}

}  // namespace
}  // namespace ex
