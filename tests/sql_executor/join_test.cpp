// Joins: each join type by the plain nested loop, the hash table and the
// index probe over the same tables, with duplicate and null keys; the hash
// join keeps the nested loop's order exactly, the index join its rows.
#include "tests/sql_executor/fixture.h"

namespace ex {
namespace {

struct Tables {
  Db db;
  Value a = db.table("a", {"x", "y"}, {{I(1), I(10)}, {I(2), I(20)}, {Value(), I(30)}, {I(2), I(40)}, {I(5), I(50)}});
  Value b = db.table("b", {"x", "z"}, {{I(2), I(200)}, {I(3), I(300)}, {I(1), I(100)}, {I(2), I(201)}, {Value(), I(900)}});
  Value b_index = db.index(b, {0});
  Value ctx;
  Tables() {
    db.commit();
    ctx = db.reader();
  }

  // SELECT a.x, a.y, b.x, b.z FROM a <type> JOIN b ON <condition>, with the
  // index path when asked for.
  Value run(const char* type, Value condition, bool indexed) {
    const Value a_entry = table_rte(a, "a"), b_entry = table_rte(b, "b");
    Value rt = L({a_entry, b_entry});
    constexpr int64_t kEntryB = 1;
    Value path;
    if (indexed) {
      path = f_ex_plan_access(ctx, rt, kEntryB, f_ex_conjuncts(condition), L({I(0)}));
      EXPECT_FALSE(path.is_null());
    }
    Value q = query({a_entry, b_entry}, {join(type, leaf(0), leaf(1), condition, path)}, Value(),
                    {var(0, 0), var(0, 1), var(1, 0), var(1, 1)});
    Value rows = f_ex_run_query(ctx, q, Value());
    EXPECT_FALSE(f_ex_failed(ctx)) << type;
    return rows;
  }
};

Value equal_keys() { return cmp("=", var(0, 0), var(1, 0)); }
// The same test written so that no hash key can be taken from it.
Value equal_by_order() { return and_(cmp("<=", var(0, 0), var(1, 0)), cmp(">=", var(0, 0), var(1, 0))); }

TEST(Join, NestedLoopOrderForEveryJoinType) {
  Tables t;
  struct Case {
    const char* type;
    const char* expected;
  } cases[] = {
      {"inner", "(1,10,1,100)(2,20,2,200)(2,20,2,201)(2,40,2,200)(2,40,2,201)"},
      {"left", "(1,10,1,100)(2,20,2,200)(2,20,2,201)(-,30,-,-)(2,40,2,200)(2,40,2,201)(5,50,-,-)"},
      {"right", "(1,10,1,100)(2,20,2,200)(2,20,2,201)(2,40,2,200)(2,40,2,201)(-,-,3,300)(-,-,-,900)"},
      {"full",
       "(1,10,1,100)(2,20,2,200)(2,20,2,201)(-,30,-,-)(2,40,2,200)(2,40,2,201)(5,50,-,-)(-,-,3,300)(-,-,-,900)"},
  };
  for (const Case& c : cases) {
    std::string plain = show(t.run(c.type, equal_by_order(), false));
    EXPECT_EQ(plain, c.expected) << c.type;
    EXPECT_EQ(show(t.run(c.type, equal_keys(), false)), plain) << "hash join, " << c.type;
  }
}

TEST(Join, IndexJoinGivesTheNestedLoopRows) {
  Tables t;
  for (const char* type : {"inner", "left"}) {
    EXPECT_EQ(sorted_show(t.run(type, equal_keys(), true)), sorted_show(t.run(type, equal_by_order(), false)))
        << type;
  }
}

TEST(Join, CrossJoinAndLateralSubquery) {
  Tables t;
  Value cross = query({table_rte(t.a, "a"), table_rte(t.b, "b")}, {join("inner", leaf(0), leaf(1))}, Value(), {var(0, 1), var(1, 1)});
  const Value crossed = f_ex_run_query(t.ctx, cross, Value());
  EXPECT_EQ(record_items(crossed).size(), 25u);

  // SELECT a.y, s.z FROM a LEFT JOIN LATERAL (SELECT b.z FROM b WHERE b.x = a.x) s ON true
  Value sub = query({table_rte(t.b, "b")}, {leaf(0)}, cmp("=", var(0, 0), var(0, 0, kInt, 1)), {var(0, 1)});
  Value lateral = blank_record(b::range_table_entry::kSize);
  put(lateral, b::range_table_entry::kAlias, T("s"));
  put(lateral, b::range_table_entry::kKind, T("latsub"));
  put(lateral, b::range_table_entry::kPayload, sub);
  Value s_z = b::var::make(I(kInt), I(1), I(0), I(0), I(-1), B(false));
  Value q = query({table_rte(t.a, "a"), lateral}, {join("left", leaf(0), leaf(1), lit(B(true), kBool))}, Value(),
                  {var(0, 1), s_z});
  EXPECT_EQ(show(f_ex_run_query(t.ctx, q, Value())), "(10,100)(20,200)(20,201)(30,-)(40,200)(40,201)(50,-)");
}

TEST(Join, WhereConjunctsRunWhenTheirEntriesAreJoined) {
  Tables t;
  // FROM a LEFT JOIN b ON a.x = b.x WHERE b.z IS NULL keeps the null-extended rows: the
  // condition on b waits for the join. Here: FROM a, b WHERE a.y > 15 AND a.x = b.x.
  Value where = and_(cmp(">", var(0, 1), lit(I(15))), equal_keys());
  Value q = query({table_rte(t.a, "a"), table_rte(t.b, "b")}, {leaf(0), leaf(1)}, where, {var(0, 1), var(1, 1)});
  EXPECT_EQ(show(f_ex_run_query(t.ctx, q, Value())), "(20,200)(20,201)(40,200)(40,201)");
}

// Each combined row as the versions it holds, by identity ("-" for none).
std::string versions_of(const rt::ValueList& rows, const Value& table_rows) {
  std::string out;
  for (const Value& row : rows) {
    out += "(";
    for (const Value& slot : record_items(row)) {
      std::string at = "-";
      const rt::ValueList& stored = record_items(table_rows);
      for (size_t i = 0; i < stored.size() && !slot.is_null(); ++i) {
        if (stored[i].same(slot)) at = std::to_string(i);
      }
      out += at + ",";
    }
    out += ")";
  }
  return out;
}

// The streamed nested loop makes the rows f_ex_from_rows builds whole, in
// the same order: comma items under WHERE, inner and left joins by loop,
// hash and index, a condition on a left join's null-extended side, a
// right join held whole, and right and full joins streamed first, hashed
// or looped, under WHERE and before a later join.
TEST(Join, TheStreamedLoopMakesTheBuiltRowsInOrder) {
  Tables t;
  Value a = table_rte(t.a, "a"), b = table_rte(t.b, "b"), c = table_rte(t.b, "c");
  Value rt = L({a, b, c});
  constexpr int64_t kEntryC = 2;
  Value c_path = f_ex_plan_access(t.ctx, rt, kEntryC, L({cmp("=", var(0, 0), var(2, 0))}), L({I(0)}));
  ASSERT_FALSE(c_path.is_null());
  Value a_c = cmp("=", var(0, 0), var(2, 0));
  struct Case {
    const char* name;
    std::vector<Value> from;
    Value where;
  } cases[] = {
      {"comma, hashed", {leaf(0), leaf(1)}, equal_keys()},
      {"comma, looped", {leaf(0), leaf(1), leaf(2)}, and_(equal_by_order(), cmp("<", var(1, 1), var(2, 1)))},
      {"left then comma", {join("left", leaf(0), leaf(1), equal_keys()), leaf(2)}, cmp("<>", var(1, 0), var(2, 0))},
      {"left, null side tested", {join("left", join("left", leaf(0), leaf(1), equal_keys()), leaf(2), a_c)},
       cmp(">", var(0, 1), lit(I(15)))},
      {"index join", {join("inner", leaf(0), leaf(2), a_c, c_path), leaf(1)}, cmp("<>", var(1, 0), var(2, 0))},
      {"left index join", {join("left", leaf(1), leaf(2), cmp("=", var(1, 0), var(2, 0)), c_path), leaf(0)}, Value()},
      {"right join held", {leaf(2), join("right", leaf(0), leaf(1), equal_keys())}, Value()},
      {"right join streamed", {join("right", leaf(0), leaf(1), equal_keys())}, Value()},
      {"full join streamed, looped", {join("full", leaf(0), leaf(1), equal_by_order())}, Value()},
      {"full join then comma", {join("full", leaf(0), leaf(1), equal_keys()), leaf(2)}, cmp("<>", var(1, 1), var(2, 1))},
      {"full join then inner", {join("inner", join("full", leaf(0), leaf(1), equal_keys()), leaf(2), a_c)},
       cmp(">", var(0, 1), lit(I(15)))},
  };
  Value stored = Value::list();
  for (const Value* table : {&t.a, &t.b}) {
    for (const Value& version : list_items(*table, rel::kRows)) stored.items().push_back(version);
  }
  for (const Case& k : cases) {
    Value q = query({a, b, c}, k.from, k.where, {var(0, 0)});
    rt::ValueList streamed;
    ASSERT_TRUE(f_ex_from_each(t.ctx, q, Value(), [&](const Value& row) {
      streamed.push_back(Value::list(rt::ValueList(record_items(row))));
      return true;
    })) << k.name;
    Value built = f_ex_from_rows(t.ctx, q, Value());
    ASSERT_FALSE(f_ex_failed(t.ctx)) << k.name;
    EXPECT_FALSE(streamed.empty()) << k.name;
    EXPECT_EQ(versions_of(streamed, stored), versions_of(record_items(built), stored)) << k.name;
  }
}

}  // namespace
}  // namespace ex
