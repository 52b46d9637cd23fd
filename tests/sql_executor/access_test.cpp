// Access planning and index probes: which index wins for which conditions,
// and which candidates a path reads.
#include "tests/sql_executor/fixture.h"

namespace ex {
namespace {

// Reduces a path to a short text so that a table case can state it whole. Indexes are told apart
// by identity, and any index but the two given reads "other". One equality key with exclusive
// bounds on both sides gives "ab keys=1 > <"; a null path, meaning no index serves, gives "scan".
std::string describe(const Value& path, const Value& ab, const Value& a_only) {
  if (path.is_null()) return "scan";
  const Value& index = get(path, b::access_path::kIndex);
  std::string s = index.same(ab) ? "ab" : index.same(a_only) ? "a" : "other";
  s += " keys=" + std::to_string(list_items(path, b::access_path::kKeys).size());
  if (!get(path, b::access_path::kLower).is_null()) s += bool_at(path, b::access_path::kLowerInclusive) ? " >=" : " >";
  if (!get(path, b::access_path::kUpper).is_null()) s += bool_at(path, b::access_path::kUpperInclusive) ? " <=" : " <";
  return s;
}

// Plans only and reads nothing, so t needs no rows.
TEST(Access, IndexesScoreByKeysBoundsAndUniqueness) {
  Db db;
  Value t = db.table("t", {"a", "b", "c"}, {});
  // Made before a_only, and the order matters: for a = 1 alone both indexes score the same and the
  // expected winner is the first one made.
  Value ab = db.index(t, {0, 1}, "u");
  Value a_only = db.index(t, {0});
  db.commit();
  Value ctx = db.reader();
  // Entry 0 is t, the one planned for; entry 1 is u, there so that a condition can name a column
  // of another table.
  Value rt = L({table_rte(t, "t"), table_rte(db.table("u", {"x"}, {}), "u")});
  constexpr int64_t kEntryT = 0;
  Value a = var(0, 0), bcol = var(0, 1), other = var(1, 0);
  // The conjuncts are joined by AND. The outer list names the entries whose rows are already at
  // hand when t is probed, so a = u.x yields a key only when entry 1 is in it, while a column of
  // an enclosing query needs no listing. The comparison type matters too: int8 still keys the
  // integer column, numeric does not.
  struct Case {
    const char* name;
    std::vector<Value> conjuncts;
    Value outer;
    const char* expected;
  } cases[] = {
      {"a = 1 AND b = 2 (unique, fully keyed)", {cmp("=", a, lit(I(1))), cmp("=", bcol, lit(I(2)))}, L({}),
       "ab keys=2"},
      {"a = 1 (equal score: the first index)", {cmp("=", a, lit(I(1)))}, L({}), "ab keys=1"},
      {"a = 1 AND b > 5 AND b < 10", {cmp("=", a, lit(I(1))), cmp(">", bcol, lit(I(5))), cmp("<", bcol, lit(I(10)))},
       L({}), "ab keys=1 > <"},
      {"5 < a is a > 5", {cmp("<", lit(I(5)), a)}, L({}), "ab keys=0 >"},
      {"b > 5 alone", {cmp(">", bcol, lit(I(5)))}, L({}), "scan"},
      {"a IN (1, 2) AND b = 5", {in_(a, {lit(I(1)), lit(I(2))}), cmp("=", bcol, lit(I(5)))}, L({}), "ab keys=1"},
      {"a NOT IN (...)", {in_(a, {lit(I(1))}, true)}, L({}), "scan"},
      {"a = b of the same table", {cmp("=", a, bcol)}, L({}), "scan"},
      {"a = u.x without u known", {cmp("=", a, other)}, L({}), "scan"},
      {"a = u.x with u outer", {cmp("=", a, other)}, L({I(1)}), "ab keys=1"},
      {"a = outer column", {cmp("=", a, var(0, 0, kInt, 1))}, L({}), "ab keys=1"},
      {"a = 1 compared as numeric", {cmp("=", a, lit(I(1)), oid::kNumeric)}, L({}), "scan"},
      {"a = 1 compared as int8", {cmp("=", a, lit(I(1)), oid::kInt8)}, L({}), "ab keys=1"},
      // An OR whose every arm keys one column reads as that column IN the arms' values.
      {"a = 1 OR a = 2 OR a = u.x with u outer",
       {or_(or_(cmp("=", a, lit(I(1))), cmp("=", a, lit(I(2)))), cmp("=", other, a))}, L({I(1)}), "ab keys=1"},
      {"(b = 2 AND a = 1) OR a = 3", {or_(and_(cmp("=", bcol, lit(I(2))), cmp("=", a, lit(I(1)))), cmp("=", a, lit(I(3))))},
       L({}), "ab keys=1"},
      {"a = 1 OR b = 2", {or_(cmp("=", a, lit(I(1))), cmp("=", bcol, lit(I(2))))}, L({}), "scan"},
      {"a = 1 OR a > 2", {or_(cmp("=", a, lit(I(1))), cmp(">", a, lit(I(2))))}, L({}), "scan"},
      {"a = 1 OR a = u.x without u known", {or_(cmp("=", a, lit(I(1))), cmp("=", a, other))}, L({}), "scan"},
      {"a = 1 OR a = 2 compared as numeric", {or_(cmp("=", a, lit(I(1))), cmp("=", a, lit(I(2)), oid::kNumeric))},
       L({}), "scan"},
  };
  for (const Case& c : cases) {
    // The planner may return null here; describe turns that into "scan", so no case needs a check
    // of its own.
    Value path = f_ex_plan_access(ctx, rt, kEntryT, Value::list(rt::ValueList(c.conjuncts)), c.outer);
    EXPECT_EQ(describe(path, ab, a_only), c.expected) << c.name;
  }
}

TEST(Access, ProbesReadOnlyTheKeyRangeAndEachInValueOnce) {
  Db db;
  // Forty rows, a from 0 to 3 and b from 0 to 9 under each a, so every expected range can be
  // counted by hand.
  std::vector<std::vector<Value>> rows;
  for (int64_t a = 0; a < 4; ++a) {
    for (int64_t bv = 0; bv < 10; ++bv) rows.push_back({I(a), I(bv)});
  }
  Value t = db.table("t", {"a", "b"}, rows);
  db.index(t, {0, 1});
  db.commit();
  Value ctx = db.reader();
  Value rt = L({table_rte(t, "t")});
  // Plans a path and then runs the index read alone. The conditions are not tested on the rows
  // afterwards, so the text shows what the probe itself reads, in the order it hands the rows on.
  auto candidates = [&](std::vector<Value> conjuncts) {
    Value path = f_ex_plan_access(ctx, rt, bound::single_range::kEntry, Value::list(rt::ValueList(conjuncts)), L({}));
    EXPECT_FALSE(path.is_null());
    Value versions = f_ex_index_candidates(ctx, path, L({L({Value()}), Value(), Value()}));
    Value out = Value::list();
    // Candidates are row versions; their column values are taken out for show.
    for (const Value& v : record_items(versions)) out.items().push_back(f_mv_values_list(v));
    return show(out);
  };
  Value a = var(0, 0), bcol = var(0, 1);
  // The lower bound is exclusive: under a = 1 the read begins after b = 7 and ends with the last
  // row of a = 1, not running on into a = 2.
  EXPECT_EQ(candidates({cmp("=", a, lit(I(1))), cmp(">", bcol, lit(I(7)))}), "(1,8)(1,9)");
  // Equality keys alone: the whole key, or a prefix read in key order.
  EXPECT_EQ(candidates({cmp("=", a, lit(I(1))), cmp("=", bcol, lit(I(2)))}), "(1,2)");
  EXPECT_EQ(candidates({cmp("=", a, lit(I(3)))}), "(3,0)(3,1)(3,2)(3,3)(3,4)(3,5)(3,6)(3,7)(3,8)(3,9)");
  // No row has a = 4. A path is still planned, and its probe finds nothing.
  EXPECT_EQ(candidates({cmp("=", a, lit(I(4)))}), "");
  // With an upper bound alone the range starts at the first row of a = 2, so the rows of a = 1,
  // which sort lower, stay out.
  EXPECT_EQ(candidates({cmp("=", a, lit(I(2))), cmp("<=", bcol, lit(I(1)))}), "(2,0)(2,1)");
  // An IN key ends the keys, so b's bound is left to the condition; 1 is probed before 3, each once.
  std::string in_order;
  // Expects all twenty rows of a = 1 and a = 3, b from 0 to 9, although the condition below says b
  // < 1.
  for (int64_t av : {1, 3}) {
    for (int64_t bv = 0; bv < 10; ++bv) in_order += "(" + std::to_string(av) + "," + std::to_string(bv) + ")";
  }
  // The list 3, 1, 3, NULL comes down to the probes 1 and 3: the repeat is dropped, and NULL can
  // equal no row.
  EXPECT_EQ(candidates({in_(a, {lit(I(3)), lit(I(1)), lit(I(3)), lit(Value())}), cmp("<", bcol, lit(I(1)))}),
            in_order);
  // A comparison with NULL is never true, so a null key must read nothing rather than look up the
  // null entries.
  EXPECT_EQ(candidates({cmp("=", a, lit(Value()))}), "");
  // A null bound empties the range as well; taking it for a missing bound would return all ten
  // rows of a = 0.
  EXPECT_EQ(candidates({cmp("=", a, lit(I(0))), cmp(">", bcol, lit(Value()))}), "");
  EXPECT_EQ(candidates({in_(a, {lit(Value())})}), "");
}

// A path answers a condition only when the condition is an integer
// equality of one of its key columns with the very parameter or constant
// the path probes with; every other condition is still tested on each
// candidate.
TEST(Access, PathsAnswerOnlyIntegerEqualitiesOfTheirOwnKeys) {
  Db db;
  Value t = db.table("t", {"a", "b", "s"}, {});
  db.index(t, {0, 1});
  // An index on the text column alone, so that a text equality gets a path and the text case below
  // fails on its type, not for want of a path.
  Value by_text = db.index(t, {2});
  db.commit();
  Value ctx = db.reader();
  Value rt = L({table_rte(t, "t"), table_rte(db.table("u", {"x"}, {}), "u")});
  constexpr int64_t kEntryT = 0;
  constexpr size_t kColumnS = 2;
  // Patched before any path is planned, because path_of hands this same range table to the
  // planner.
  list_items(record_items(rt).front(), b::range_table_entry::kTypes)[kColumnS] = I(kText);  // s is a text column
  Value a = var(0, 0), bcol = var(0, 1);
  // Two parameters of one type that differ only in their number, so telling them apart depends on
  // the number.
  Value p1 = b::param::make(I(kInt), I(0)), p2 = b::param::make(I(kInt), I(1));
  auto path_of = [&](std::vector<Value> conjuncts) {
    return f_ex_plan_access(ctx, rt, kEntryT, Value::list(rt::ValueList(conjuncts)), L({}));
  };
  Value a_is_p1 = path_of({cmp("=", a, p1)});
  // Probes with a constant for a and a parameter for b, so both kinds of probe value are checked
  // on a single path.
  Value a_b = path_of({cmp("=", a, lit(I(1))), cmp("=", bcol, p2)});
  Value a_range = path_of({cmp("=", a, lit(I(1))), cmp(">", bcol, lit(I(5)))});
  // Reads the rows of a = 1 and of a = 2, so being a candidate does not prove a = 1 and the
  // condition must still be tested.
  Value a_in = path_of({in_(a, {lit(I(1)), lit(I(2))})});
  Value s_path = path_of({cmp("=", var(0, 2, kText), lit(T("x"), kText), kText)});
  // Stops the test here, since the next line and a later case read from this path.
  ASSERT_FALSE(s_path.is_null());
  EXPECT_TRUE(get(s_path, b::access_path::kIndex).same(by_text));
  // True in the last field means that each candidate is known to meet the condition, so its test
  // can be left out. A wrong true would let rows through that fail it: for a = $1 AND b = $1, the
  // path on a says nothing of b, so the whole conjunction stays unanswered.
  struct Case {
    const char* name;
    Value path;
    int64_t entry;
    Value condition;
    bool answered;
  } cases[] = {
      {"a = $1 by its own probe", a_is_p1, 0, cmp("=", a, p1), true},
      {"$1 = a, turned around", a_is_p1, 0, cmp("=", p1, a), true},
      {"the second key b = $2", a_b, 0, cmp("=", bcol, p2), true},
      {"the first key a = 1", a_b, 0, cmp("=", a, lit(I(1))), true},
      {"a = 1 beside b's bound", a_range, 0, cmp("=", a, lit(I(1))), true},
      {"b's bound itself", a_range, 0, cmp(">", bcol, lit(I(5))), false},
      {"another parameter", a_is_p1, 0, cmp("=", a, p2), false},
      {"another constant", a_b, 0, cmp("=", a, lit(I(2))), false},
      {"a column the path does not key", a_is_p1, 0, cmp("=", bcol, p1), false},
      {"another entry's column", a_is_p1, 1, cmp("=", a, p1), false},
      {"an outer row's column", a_is_p1, 0, cmp("=", var(0, 0, kInt, 1), p1), false},
      {"compared as numeric", a_is_p1, 0, cmp("=", a, p1, oid::kNumeric), false},
      {"an IN key", a_in, 0, cmp("=", a, lit(I(1))), false},
      {"a text key", s_path, 0, cmp("=", var(0, 2, kText), lit(T("x"), kText), kText), false},
      {"a conjunction holding the key", a_is_p1, 0, and_(cmp("=", a, p1), cmp("=", bcol, p1)), false},
      {"no path", Value(), 0, cmp("=", a, p1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f_ex_path_implies(c.path, c.entry, c.condition), c.answered) << c.name;
  }
}

// A catalogue entry's key reads its columns through the references the
// binder makes for a catalogue (not flagged as a table's), a name column
// through its cast to text under psql's anchored pattern, and a column that
// another fixed column equals.
TEST(Access, CatalogueEntriesTakeKeysFromTheirOwnColumns) {
  Db db;
  Value ctx = db.reader();
  // Fills in just the kind, the source name and the column types of a blank entry; the planner has
  // to find its keys from these.
  auto catalogue_rte = [](const char* name, std::vector<int64_t> types) {
    Value e = blank_record(b::range_table_entry::kSize);
    put(e, b::range_table_entry::kKind, T("virtual"));
    put(e, b::range_table_entry::kSource, T(name));
    Value list = Value::list();
    for (int64_t t : types) list.items().push_back(I(t));
    put(e, b::range_table_entry::kTypes, list);
    return e;
  };
  Value rt = L({catalogue_rte("pg_class", {oid::kOid, oid::kName}), catalogue_rte("pg_index", {oid::kOid, oid::kOid})});
  auto column = [](int64_t rte, int64_t c, int64_t type) {
    return b::var::make(I(type), I(rte), I(c), I(0), I(-1), B(false));
  };
  // The pattern operator works on text while relname is of type name, so the column arrives
  // wrapped in a cast that the planner has to see through.
  Value relname_text = b::cast::make(I(kText), column(0, 1, oid::kName), I(oid::kName), I(-1), B(false));
  // An anchored pattern gives a key only if it spells out one name: ^(t1)$ can match just t1,
  // while the dot in ^(t.)$ matches any character and yields no key.
  auto pattern = [&](const char* p) {
    return b::regexop::make(I(kBool), T("~"), relname_text, lit(T(p), kText));
  };
  // Fixes the column of entry 1 to 16390. Together with c.oid = i.indrelid this gives entry 0 the
  // key oid = 16390, though no conjunct compares c.oid with a constant.
  Value fixed_index = cmp("=", column(1, 0, oid::kOid), lit(I(16390), oid::kOid), oid::kOid);
  struct Case {
    const char* name;
    int64_t entry;
    std::vector<Value> conjuncts;
    size_t keys;
  } cases[] = {
      {"oid = 16384", 0, {cmp("=", column(0, 0, oid::kOid), lit(I(16384), oid::kOid), oid::kOid)}, 1},
      {"relname ~ '^(t1)$'", 0, {pattern("^(t1)$")}, 1},
      {"relname ~ '^(t.)$' is no name", 0, {pattern("^(t.)$")}, 0},
      {"c.oid = i.indrelid, i.indrelid fixed", 0,
       {cmp("=", column(0, 0, oid::kOid), column(1, 0, oid::kOid), oid::kOid), fixed_index}, 1},
  };
  for (const Case& c : cases) {
    Value path = f_ex_plan_access(ctx, rt, c.entry, Value::list(rt::ValueList(c.conjuncts)), L({}));
    // A catalogue's path is read as a catalog_key record, not as an access_path. No path and a
    // path without equalities both count as zero keys.
    size_t keys = path.is_null() ? 0 : list_items(path, b::catalog_key::kEqualities).size();
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

}  // namespace
}  // namespace ex
