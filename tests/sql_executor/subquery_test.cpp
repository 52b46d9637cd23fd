// Subqueries that read no column of an enclosing query run once per plan
// run and keep their rows (an IN list is probed by hash or binary search,
// or its values probe an index of the column); those that do, at any depth, run
// for every outer row, or once for each distinct tuple of the enclosing
// values they read. A statement run again,
// a function body's statement or a procedural loop's statement sees the
// writes made since. The answers are PostgreSQL 15's.
#include "tests/sql_executor/library_fixture.h"
#include "tests/support/draws.h"

#include <functional>
#include <string>
#include <vector>

namespace ex {
namespace {

TEST(Subqueries, UncorrelatedOnesRunOncePerPlanRunAndSeeEarlierWrites) {
  LibraryEngine e;
  for (const char* sql :
       {"CREATE TABLE t (x int)", "CREATE TABLE u (y int, z int)", "INSERT INTO t VALUES (1), (2), (3), (NULL)",
        "INSERT INTO u VALUES (1, 1), (3, 2), (NULL, 3)", "CREATE SEQUENCE s",
        "CREATE FUNCTION addu(int) RETURNS bigint AS $$ INSERT INTO u VALUES ($1, 0); "
        "SELECT count(*) FROM t WHERE x IN (SELECT y FROM u) $$ LANGUAGE sql",
        "CREATE FUNCTION grow() RETURNS text AS $$ DECLARE o text := ''; n int; BEGIN FOR i IN 1..3 LOOP "
        "INSERT INTO u VALUES (i + 10, 0); INSERT INTO t VALUES (i + 10); "
        "SELECT count(*) INTO n FROM t WHERE x IN (SELECT y FROM u); o := o || n || ' '; END LOOP; "
        "RETURN o; END $$ LANGUAGE plpgsql"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  struct Case {
    const char* sql;
    const char* rows;
  } cases[] = {
      {"SELECT x FROM t WHERE x IN (SELECT y FROM u) ORDER BY x", "[[1],[3]]"},
      {"SELECT x FROM t WHERE x NOT IN (SELECT y FROM u) ORDER BY x", "[]"},
      {"SELECT x, x NOT IN (SELECT y FROM u WHERE y IS NOT NULL) FROM t ORDER BY x", "[[1,f],[2,t],[3,f],[~,~]]"},
      {"SELECT x FROM t WHERE x IN (SELECT y FROM u WHERE u.z = t.x) ORDER BY x", "[[1]]"},
      {"SELECT x, (SELECT max(y) FROM u), (SELECT count(*) FROM u WHERE y > t.x) FROM t ORDER BY x",
       "[[1,3,1],[2,3,1],[3,3,0],[~,3,0]]"},
      // The outer row is read two levels down.
      {"SELECT x FROM t WHERE EXISTS (SELECT 1 FROM u WHERE EXISTS "
       "(SELECT 1 FROM t t2 WHERE t2.x = t.x + 1 AND u.y = t2.x)) ORDER BY x",
       "[[2]]"},
      // Volatile calls in an uncorrelated subquery are made once.
      {"SELECT count(DISTINCT (SELECT random())) FROM generate_series(1, 10)", "[[1]]"},
      {"SELECT (SELECT nextval('s')) FROM generate_series(1, 3)", "[[1],[1],[1]]"},
      // Each call's body statement is a run of its own, after its INSERT.
      {"SELECT x, addu(x) FROM t WHERE x IS NOT NULL ORDER BY x", "[[1,2],[2,3],[3,3]]"},
      {"SELECT grow()", "[[4 5 6 ]]"},
      // The probe compares in the comparison type, as the scan does.
      {"SELECT x, x IN (SELECT y::numeric / 1 FROM u) FROM t ORDER BY x",
       "[[1,t],[2,t],[3,t],[11,t],[12,t],[13,t],[~,~]]"},
      {"SELECT 'b' IN (SELECT v FROM (VALUES ('a'), ('B'), ('b ')) w(v))", "[[f]]"},
      {"SELECT x FROM t WHERE x IN (SELECT (y::text || 'x')::int FROM u)",
       "22P02 invalid input syntax for type integer: \"1x\""},
  };
  for (const Case& c : cases) EXPECT_EQ(e.rows(c.sql), c.rows) << c.sql;
}

// A subquery is run again for each outer row wherever it reads that row: in
// a join condition, a FROM subquery, a set operation's arm, a LIMIT, a
// nested IN list or a LATERAL item.
TEST(Subqueries, AnOuterRowReadAnywhereMakesTheSubqueryCorrelated) {
  LibraryEngine e;
  for (const char* sql : {"CREATE TABLE t (x int)", "CREATE TABLE u (y int, z int)",
                          "INSERT INTO t VALUES (1), (2), (3), (NULL)", "INSERT INTO u VALUES (1, 1), (3, 2), (NULL, 3)",
                          "CREATE INDEX ON u (y)"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  struct Case {
    const char* sql;
    const char* rows;
  } cases[] = {
      {"SELECT x, (SELECT count(*) FROM u JOIN t t2 ON t2.x = u.y AND u.z = t.x) FROM t ORDER BY x",
       "[[1,1],[2,1],[3,0],[~,0]]"},
      {"SELECT x, (SELECT count(*) FROM (SELECT y FROM u WHERE u.z = t.x) s) FROM t ORDER BY x",
       "[[1,1],[2,1],[3,1],[~,0]]"},
      {"SELECT x, (SELECT count(*) FROM (SELECT y FROM u UNION ALL SELECT t.x) s) FROM t ORDER BY x",
       "[[1,4],[2,4],[3,4],[~,4]]"},
      {"SELECT x, (SELECT sum(y) FROM (SELECT y FROM u ORDER BY y LIMIT t.x) s) FROM t ORDER BY x",
       "[[1,1],[2,4],[3,4],[~,4]]"},
      {"SELECT x, (SELECT count(*) FROM u WHERE u.y IN (SELECT t.x)) FROM t ORDER BY x", "[[1,1],[2,0],[3,1],[~,0]]"},
      {"SELECT x FROM t WHERE x IN (SELECT y FROM u WHERE u.y = t.x) ORDER BY x", "[[1],[3]]"},
      {"SELECT x FROM t WHERE x IN (SELECT y FROM u, LATERAL (SELECT t.x AS w) l WHERE l.w = u.z) ORDER BY x",
       "[[1]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(e.rows(c.sql), c.rows) << c.sql;
}

// `column IN (subquery)` over an indexed column probes the index once per
// value the subquery gives, whatever its nulls, repeats and types; the
// condition is tested again on every row found unless both sides are
// integers, which the probe answers.
TEST(Subqueries, AnUncorrelatedInOverAnIndexedColumnProbesTheIndex) {
  LibraryEngine e;
  for (const char* sql : {"CREATE TABLE tk (unique1 int, unique2 int, ten int)",
                          "INSERT INTO tk SELECT i, (i * 7919) % 10000, i % 10 FROM generate_series(0, 9999) i",
                          "CREATE UNIQUE INDEX tk_u1 ON tk (unique1)", "CREATE UNIQUE INDEX tk_u2 ON tk (unique2)"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  struct Case {
    const char* sql;
    const char* rows;
  } cases[] = {
      {"SELECT count(*) FROM tk a WHERE unique1 IN "
       "(SELECT unique1 FROM tk b JOIN tk c USING (unique1) WHERE b.unique2 = 42)",
       "[[1]]"},
      {"SELECT count(*) FROM tk a WHERE unique1 IN (SELECT ten FROM tk)", "[[10]]"},
      {"SELECT count(*) FROM tk a WHERE unique1 IN (SELECT NULL::int UNION ALL SELECT 3 UNION ALL SELECT 3)", "[[1]]"},
      {"SELECT count(*) FROM tk a WHERE unique1 IN (SELECT unique1 FROM tk WHERE false)", "[[0]]"},
      {"SELECT count(*) FROM tk a WHERE unique1 IN (SELECT 5::bigint UNION SELECT 6)", "[[2]]"},
      {"SELECT count(*) FROM tk a WHERE unique1 NOT IN (SELECT ten FROM tk)", "[[9990]]"},
      {"SELECT unique1 FROM tk a WHERE unique1 IN (SELECT unique2 FROM tk WHERE ten = 3 AND unique2 < 30) ORDER BY 1",
       "[[7],[17],[27]]"},
      {"SELECT count(*) FROM tk a WHERE a.unique1 IN (SELECT b.unique2 FROM tk b WHERE b.ten = a.ten AND b.unique1 < 50)",
       "[[10]]"},
      {"SELECT count(*) FROM tk a WHERE unique1 IN (SELECT x FROM (VALUES (1), (2), (2), (1)) v(x))", "[[2]]"},
      {"SELECT count(*) FROM tk a WHERE unique1 IN (SELECT 1 / 0)", "22012 division by zero"},
  };
  for (const Case& c : cases) EXPECT_EQ(e.rows(c.sql), c.rows) << c.sql;
  std::string plan = e.rows("EXPLAIN (COSTS OFF) SELECT count(*) FROM tk a WHERE unique1 IN (SELECT ten FROM tk)");
  EXPECT_NE(plan.find("Index Scan using tk_u1 on tk a"), std::string::npos) << plan;
  EXPECT_NE(plan.find("Index Cond: (unique1 = ANY (...))"), std::string::npos) << plan;
  // The probe answers as the IN tested on every row does (`unique1 + 0`
  // reaches no index): values past int4, negative, null and repeated; a
  // second IN on the column; an OR; a probe behind an equality of a
  // two-column index; rows updated in the open transaction.
  ASSERT_EQ(e.rows("CREATE INDEX tk_ten_u1 ON tk (ten, unique1)"), "[]");
  const char* kProbed[] = {
      "SELECT count(*), sum(unique2) FROM tk WHERE # IN (SELECT unique2 % 5000 FROM tk)",
      "SELECT count(*), sum(unique2) FROM tk WHERE # IN "
      "(SELECT 4294967296 + ten FROM tk UNION ALL SELECT -1 UNION ALL SELECT 9999 UNION ALL SELECT NULL)",
      "SELECT count(*), sum(unique2) FROM tk WHERE # IN (SELECT ten::int8 * 1000 FROM tk) AND "
      "# IN (SELECT unique2 FROM tk WHERE unique2 < 5000)",
      "SELECT count(*), sum(unique2) FROM tk WHERE # IN (SELECT unique2 FROM tk WHERE ten = 1) OR ten = 2",
      "SELECT count(*), sum(unique2) FROM tk WHERE ten = 3 AND # IN (SELECT unique1 FROM tk WHERE unique1 < 400)",
      "SELECT count(*), sum(unique2) FROM tk WHERE # IN (SELECT unique1::smallint FROM tk WHERE unique1 < 300)",
      "SELECT count(*), sum(unique2) FROM tk WHERE # NOT IN (SELECT unique2 FROM tk WHERE ten > 0)",
  };
  auto with = [](std::string sql, const char* operand) {
    for (size_t at = sql.find('#'); at != std::string::npos; at = sql.find('#')) sql.replace(at, 1, operand);
    return sql;
  };
  for (const char* sql : kProbed) {
    std::string want = e.rows(with(sql, "unique1 + 0"));
    ASSERT_EQ(want.substr(0, 2), "[[") << want;
    EXPECT_EQ(e.rows(with(sql, "unique1")), want) << sql;
  }
  EXPECT_NE(e.rows("EXPLAIN " + with(kProbed[4], "unique1")).find("tk_ten_u1"), std::string::npos);
  // The subquery reads the table before the statement deletes from it.
  EXPECT_EQ(e.rows("DELETE FROM tk WHERE unique1 IN (SELECT unique1 + 1 FROM tk WHERE unique1 < 5)"), "[]");
  EXPECT_EQ(e.rows("SELECT count(*) FROM tk"), "[[9995]]");
  // The index then holds the old versions of updated rows beside the new.
  ASSERT_EQ(e.rows("UPDATE tk SET unique1 = unique1 + 20000 WHERE unique1 % 3 = 0"), "[]");
  ASSERT_EQ(e.rows("UPDATE tk SET unique1 = unique1 - 20000 WHERE unique1 % 7 = 0 AND unique1 > 20000"), "[]");
  for (const char* sql : kProbed) {
    std::string want = e.rows(with(sql, "unique1 + 0"));
    EXPECT_EQ(e.rows(with(sql, "unique1")), want) << sql;
  }
}

// An uncorrelated IN or NOT IN whose values hash (floats by their rank,
// numerics by their digits without trailing zeros) answers as the scan of
// the same values as an array does: 0 and -0, every NaN, 1 and 1.00 meet,
// a null among the values makes a miss unknown, a null operand is unknown
// unless the list is empty; with values converted to the comparison type
// (float4 to float8, integers to numeric, numeric to float8), and beside
// an index probe of the same list.
TEST(Subqueries, UncorrelatedInOverFloatsAndNumericsAnswersAsTheArrayScan) {
  LibraryEngine e;
  const char* kFloats[] = {"'NaN'", "'-NaN'", "0", "'-0'", "'Infinity'", "'-Infinity'", "1.5", "'1e-45'",
                           "NULL", "2", "-3"};
  const char* kNumerics[] = {"'NaN'", "'-0.0'", "0", "1", "1.00", "-1.0", "1.5", "2", "NULL",
                             "123456789012345678901234567890.50", "123456789012345678901234567890.5", "-3"};
  test_support::Draws next{0x5851f42d4c957f2dull};
  for (const char* sql : {"CREATE TABLE o (id int, f float8, h float4, n numeric, i int8)",
                          "CREATE TABLE v (f float8, h float4, n numeric, i int8)",
                          "CREATE TABLE nv (f float8, h float4, n numeric, i int8)", "CREATE INDEX ON o (n)"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  auto row = [&](int id) {
    std::string r = id >= 0 ? std::to_string(id) + ", " : "";
    const char* f = kFloats[next(std::size(kFloats))];
    return r + f + ", " + kFloats[next(std::size(kFloats))] + ", " + kNumerics[next(std::size(kNumerics))] + ", " +
           (next(6) == 0 ? "NULL" : std::to_string(int(next(7)) - 3));
  };
  for (int i = 0; i < 120; ++i) ASSERT_EQ(e.rows("INSERT INTO o VALUES (" + row(i) + ")"), "[]");
  for (int i = 0; i < 40; ++i) ASSERT_EQ(e.rows("INSERT INTO v VALUES (" + row(-1) + ")"), "[]");
  // nv: the values without nulls.
  ASSERT_EQ(e.rows("INSERT INTO nv SELECT * FROM v WHERE f IS NOT NULL AND h IS NOT NULL AND n IS NOT NULL "
                   "AND i IS NOT NULL"),
            "[]");
  // The operand, the list's column.
  const char* kPairs[][2] = {{"f", "f"}, {"h", "h"}, {"f", "h"}, {"n", "n"}, {"n", "i"}, {"i", "n"}, {"f", "n"}};
  for (const auto& [operand, value] : kPairs) {
    for (const char* list : {"FROM v", "FROM nv", "FROM v WHERE false", "FROM v WHERE # IS NOT NULL"}) {
      std::string sub = std::string("SELECT ") + value + " " + list;
      if (sub.find('#') != std::string::npos) sub.replace(sub.find('#'), 1, value);
      std::string in = std::string(operand) + " IN (" + sub + "), " + operand + " NOT IN (" + sub + ")";
      std::string scan = std::string(operand) + " = ANY (ARRAY(" + sub + ")), " + operand + " <> ALL (ARRAY(" + sub + "))";
      std::string want = e.rows("SELECT id, " + scan + " FROM o ORDER BY id");
      ASSERT_EQ(want.substr(0, 1), "[") << want;
      EXPECT_EQ(e.rows("SELECT id, " + in + " FROM o ORDER BY id"), want) << in;
      std::string kept = e.rows("SELECT id FROM o WHERE " + std::string(operand) + " = ANY (ARRAY(" + sub + ")) ORDER BY id");
      EXPECT_EQ(e.rows("SELECT id FROM o WHERE " + std::string(operand) + " IN (" + sub + ") ORDER BY id"), kept) << sub;
      kept = e.rows("SELECT id FROM o WHERE " + std::string(operand) + " <> ALL (ARRAY(" + sub + ")) ORDER BY id");
      EXPECT_EQ(e.rows("SELECT id FROM o WHERE " + std::string(operand) + " NOT IN (" + sub + ") ORDER BY id"), kept)
          << sub;
    }
  }
}

// A correlated EXISTS or IN read through equalities of its own columns with
// the outer row's answers, once hashed, exactly as the same subquery run
// for each outer row (OFFSET 0 keeps it so): random conditions over tables with
// nulls and repeats, correlated one and two levels out, with conditions on
// the outer rows alone and on both rows beside the keys, nested in NOT, OR
// and each other, and IN and NOT IN
// lists holding nulls; keys of integers, texts, floats (0 equals -0, NaN
// equals NaN) and numerics (1 equals 1.00, NaN equals NaN).
TEST(Subqueries, HashedExistsAndInAnswerAsTheSubqueryRunPerRow) {
  LibraryEngine e;
  for (const char* sql :
       {"CREATE TABLE t (a int, b int, s text, f float8, n numeric)",
        "CREATE TABLE u (a int, b int, s text, f float8, n numeric)",
        "CREATE TABLE w (a int, b int, s text, f float8, n numeric)", "CREATE INDEX ON u (a)",
        "INSERT INTO t SELECT NULLIF(i % 7, 3), i % 5, CASE WHEN i % 4 = 0 THEN NULL ELSE 's' || i % 3 END, "
        "CASE i % 6 WHEN 0 THEN 'NaN'::float8 WHEN 1 THEN '-0' WHEN 2 THEN NULL ELSE i % 3 END, "
        "CASE i % 5 WHEN 0 THEN 'NaN'::numeric WHEN 1 THEN (i % 3)::numeric(6, 2) WHEN 2 THEN NULL ELSE i % 4 END "
        "FROM generate_series(1, 60) i",
        "INSERT INTO u SELECT NULLIF(i % 9, 4), NULLIF(i % 4, 1), 's' || i % 5, "
        "CASE i % 4 WHEN 0 THEN '-NaN'::float8 WHEN 1 THEN 0 ELSE i % 5 END, "
        "CASE i % 4 WHEN 0 THEN '-0.0'::numeric WHEN 1 THEN 'NaN' ELSE (i % 3)::numeric(5, 1) END "
        "FROM generate_series(1, 25) i",
        "INSERT INTO w SELECT i % 6, NULLIF(i % 3, 0), NULLIF('s' || i % 2, 's1'), "
        "CASE WHEN i % 5 = 0 THEN NULL ELSE (i % 4)::float8 / 2 END, "
        "CASE WHEN i % 5 = 0 THEN NULL ELSE (i % 4)::numeric / 2 END FROM generate_series(1, 30) i",
        "CREATE TABLE empty (a int, b int, s text, f float8, n numeric)"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  test_support::Draws next{0x9e3779b97f4a7c15ull};
  const char* tables[] = {"u", "w", "t", "empty"};
  const char* int_columns[] = {"a", "b"};
  // A condition at nesting `level` over the aliases of the levels around
  // it (the first is the outermost); `nested` adds OFFSET 0 to every
  // subquery.
  std::function<std::string(std::vector<std::string>, int, bool)> condition =
      [&](std::vector<std::string> around, int level, bool nested) -> std::string {
    std::string alias = "x" + std::to_string(level);
    std::string table = tables[next(std::size(tables))];
    auto own_int = [&] { return alias + "." + int_columns[next(2)]; };
    auto outer_of = [&](const std::string& column) { return around[next(around.size())] + "." + column; };
    std::vector<std::string> conjuncts;
    // The first key: a text, a float, a numeric (or one against an
    // integer), else integers.
    switch (next(8)) {
      case 0: conjuncts.push_back(alias + ".s = " + outer_of("s")); break;
      case 1: conjuncts.push_back(alias + ".f = " + outer_of("f")); break;
      case 2: conjuncts.push_back(alias + ".n = " + outer_of("n")); break;
      case 3: conjuncts.push_back(alias + ".n = " + outer_of(int_columns[next(2)])); break;
      default: conjuncts.push_back(own_int() + " = " + outer_of(int_columns[next(2)])); break;
    }
    if (next(2) == 0) conjuncts.push_back(own_int() + " = " + outer_of(int_columns[next(2)]) + " + 1");
    // A condition on both rows besides the keys, tested on each row of the
    // outer row's key.
    switch (next(9)) {
      case 0: conjuncts.push_back(own_int() + " < " + std::to_string(next(6))); break;
      case 1: conjuncts.push_back(own_int() + " IS NOT NULL"); break;
      case 2: conjuncts.push_back(own_int() + " < " + outer_of("b")); break;
      case 3: conjuncts.push_back(outer_of("b") + " < " + std::to_string(next(5))); break;  // outer rows only
      case 4: conjuncts.push_back(own_int() + " <> " + outer_of(int_columns[next(2)]) + " + " + alias + ".b"); break;
      case 5: conjuncts.push_back("(" + alias + ".s > " + outer_of("s") + " OR " + alias + ".f IS DISTINCT FROM " +
                                  outer_of("f") + ")");
        break;
      case 6: conjuncts.push_back("coalesce(" + alias + ".n, 0) <= " + outer_of(int_columns[next(2)])); break;
      default: break;
    }
    if (level < 3 && next(2) == 0) {
      // Nested over this level's rows, or over the outer ones alone.
      std::vector<std::string> inside = around;
      if (next(3) != 0) inside.push_back(alias);
      conjuncts.push_back(condition(inside, level + 1, nested));
    }
    std::string where;
    for (const std::string& c : conjuncts) where += (where.empty() ? "" : " AND ") + c;
    std::string sub = "SELECT 1 FROM " + table + " " + alias + " WHERE " + where + (nested ? " OFFSET 0" : "");
    std::string list_sub = std::string("SELECT ") + (next(2) ? "a" : "b") + " FROM " + table +
                           (next(2) ? " WHERE a > 2" : "") + (nested ? " OFFSET 0" : "");
    // A correlated IN list: its value, nulls among them, over the rows of
    // the outer row's key.
    // Its value an integer, a float or a numeric, the outer one of the
    // same type or an integer against a numeric.
    const char* kValues[][2] = {{"a", "a"}, {"b", "a"}, {"a", "b"}, {"f", "f"}, {"n", "n"}, {"b", "n"}};
    const auto& in_value = kValues[next(std::size(kValues))];
    std::string in_sub = std::string("SELECT ") + alias + "." + in_value[1] + " FROM " + table + " " + alias +
                         " WHERE " + where + (nested ? " OFFSET 0" : "");
    switch (next(8)) {
      case 6: return outer_of(in_value[0]) + " IN (" + in_sub + ")";
      case 7: return "(" + outer_of(in_value[0]) + " NOT IN (" + in_sub + "))";
      case 0: return "NOT EXISTS (" + sub + ")";
      case 1: return "(EXISTS (" + sub + ") OR " + outer_of("b") + " = " + std::to_string(next(5)) + ")";
      case 2: return outer_of("a") + (next(2) ? " NOT IN (" : " IN (") + list_sub + ")";
      case 3: return "NOT (EXISTS (" + sub + ") AND " + outer_of("a") + " > 1)";
      default: return "EXISTS (" + sub + ")";
    }
  };
  // The outer FROM: one table, an inner join or a LEFT JOIN whose null
  // rows a condition may read; a WHERE joins one or two conditions.
  struct From {
    const char* items;
    std::vector<std::string> aliases;
  } froms[] = {
      {"t", {"t"}},
      {"t JOIN w z ON z.a = t.b", {"t", "z"}},
      {"t, w z WHERE z.b = t.a AND", {"t", "z"}},
      {"t LEFT JOIN w z ON z.a = t.b AND z.b < 2", {"t", "z"}},
  };
  for (int i = 0; i < 400; ++i) {
    const From& from = froms[next(std::size(froms))];
    bool where = next(2) != 0, two = where && next(3) == 0;
    uint64_t seed = next.x;
    std::string hashed = condition(from.aliases, 1, false);
    if (two) hashed += " AND " + condition(from.aliases, 1, false);
    next.x = seed;
    std::string per_row = condition(from.aliases, 1, true);
    if (two) per_row += " AND " + condition(from.aliases, 1, true);
    std::string items = from.items;
    bool and_pending = items.back() == 'D';
    std::string head = items.substr(0, and_pending ? items.size() - 4 : items.size());
    bool two_tables = from.aliases.size() > 1;
    std::string columns = two_tables ? "t.a, t.b, t.s, z.a, z.b" : "t.a, t.b, t.s";
    std::string order = two_tables ? " ORDER BY 1, 2, 3, 4, 5" : " ORDER BY 1, 2, 3";
    auto query = [&](const std::string& c) {
      if (where) return "SELECT " + columns + " FROM " + items + (and_pending ? " " : " WHERE ") + c + order;
      return "SELECT " + columns + ", (" + c + ") FROM " + head + order + ", " + (two_tables ? "6" : "4");
    };
    // The twin of a WHERE tests the condition on the joined rows, so that
    // where a WHERE condition runs is checked too.
    std::string want =
        where ? e.rows(std::string("SELECT c1, c2, c3") + (two_tables ? ", c4, c5" : "") + " FROM (SELECT t.a c1, t.b c2, t.s c3" +
                       (two_tables ? ", z.a c4, z.b c5" : "") + ", (" + per_row + ") AS keep FROM " + head +
                       " OFFSET 0) j WHERE keep" + order)
              : e.rows(query(per_row));
    EXPECT_EQ(e.rows(query(hashed)), want) << query(hashed);
  }
}

// A hashed EXISTS over integer keys finds each key wherever the key set puts
// it: keys in strides that share their low bits, negative keys, the widest
// native integers and, beside them, one past them (a big integer, which
// leaves the subquery to run per row). The answers are those of the
// subquery run per row.
TEST(Subqueries, HashedExistsFindsIntegerKeysOfAnyStride) {
  const char* kKeys[] = {
      "SELECT i * 8 FROM generate_series(-300, 300) i",
      "SELECT i * 1024 FROM generate_series(-50, 400) i",
      "SELECT i FROM generate_series(1, 700) i UNION ALL SELECT i FROM generate_series(1, 700) i",
      "SELECT 9007199254740991 UNION ALL SELECT -9007199254740991 UNION ALL SELECT NULL UNION ALL SELECT 0",
      "SELECT 9007199254740993 UNION ALL SELECT i * 8 FROM generate_series(1, 100) i",
  };
  for (const char* keys : kKeys) {
    LibraryEngine e;
    // The index makes the per-row runs cheap; the hashed form scans k whole.
    for (std::string sql : {std::string("CREATE TABLE k (v int8)"), std::string("CREATE INDEX ON k (v)"),
                            std::string("CREATE TABLE o (v int8)"),
                            "INSERT INTO k " + std::string(keys),
                            std::string("INSERT INTO o SELECT i FROM generate_series(-2600, 410000, 31) i"),
                            std::string("INSERT INTO o VALUES (NULL), (9007199254740991), (-9007199254740991), "
                                        "(-9007199254740990), (0), (409600)")}) {
      ASSERT_EQ(e.rows(sql), "[]") << sql;
    }
    for (const char* not_ : {"", "NOT "}) {
      std::string sub = std::string("SELECT count(*), sum(v), min(v), max(v) FROM o WHERE ") + not_ +
                        "EXISTS (SELECT 1 FROM k WHERE k.v = o.v";
      std::string want = e.rows(sub + " OFFSET 0)");
      ASSERT_EQ(want.substr(0, 1), "[") << sub;
      EXPECT_EQ(e.rows(sub + ")"), want) << keys << " " << not_;
    }
  }
}

// A LATERAL item that reads only the rows before its join hashes the join's
// other side once, and a LATERAL VALUES list or FROM-less SELECT gives its
// rows straight from the outer row's values; the rows and their order are
// those of the join run per row through the query driver (a condition
// without a plain equality and OFFSET 0 keep it so). The LATERAL side gives
// several rows, repeats, none, nulls, fails, or reads the join's own left
// side; the join is inner, LEFT or a comma.
TEST(Subqueries, HashedLateralJoinAnswersAsTheJoinRunPerRow) {
  LibraryEngine e;
  for (const char* sql :
       {"CREATE TABLE t (x int, y int)", "CREATE TABLE u (x int, y int)",
        "INSERT INTO t SELECT NULLIF(i % 6, 2), i % 4 FROM generate_series(1, 30) i",
        "INSERT INTO u SELECT NULLIF(i % 5, 1), NULLIF(i % 3, 0) FROM generate_series(1, 20) i"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  // Each LATERAL item beside its twin run by the query driver.
  struct Lateral {
    const char* listed;
    const char* driven;
  } laterals[] = {
      {"(VALUES (a.x)) ss(v)", "(SELECT * FROM (VALUES (a.x)) w(v) OFFSET 0) ss"},
      {"(VALUES (a.x), (a.y), (a.x)) ss(v)", "(SELECT * FROM (VALUES (a.x), (a.y), (a.x)) w(v) OFFSET 0) ss"},
      {"(VALUES (NULL::int), (a.x + a.y)) ss(v)", "(SELECT * FROM (VALUES (NULL::int), (a.x + a.y)) w(v) OFFSET 0) ss"},
      {"(SELECT a.x + 1 AS v WHERE a.y > 1) ss", "(SELECT a.x + 1 AS v WHERE a.y > 1 OFFSET 0) ss"},
      {"(SELECT a.y AS v WHERE a.x IS NULL) ss", "(SELECT a.y AS v WHERE a.x IS NULL OFFSET 0) ss"},
      {"(SELECT u2.x AS v FROM u u2 WHERE u2.y = a.y) ss", "(SELECT u2.x AS v FROM u u2 WHERE u2.y = a.y OFFSET 0) ss"},
      {"(SELECT b.y AS v) ss", "(SELECT b.y AS v OFFSET 0) ss"},  // reads the join's left side
  };
  const char* conditions[] = {"b.x = ss.v", "b.y = ss.v AND b.x < 3", "ss.v = b.x AND b.y = a.y"};
  const char* joins[] = {"JOIN LATERAL", "LEFT JOIN LATERAL"};
  for (const Lateral& lateral : laterals) {
    for (const char* join : joins) {
      for (const char* condition : conditions) {
        std::string from = std::string("SELECT a.x, a.y, b.x, b.y, ss.v FROM t a, u b ") + join + " ";
        std::string hashed = from + lateral.listed + " ON " + condition;
        std::string per_row = from + lateral.driven + " ON (" + condition + ") IS TRUE";
        EXPECT_EQ(e.rows(hashed), e.rows(per_row)) << hashed;
      }
    }
    std::string comma = std::string("SELECT a.x, a.y, ss.v FROM t a, LATERAL ");
    EXPECT_EQ(e.rows(comma + lateral.listed + " WHERE ss.v IS DISTINCT FROM 3"),
              e.rows(comma + lateral.driven + " WHERE ss.v IS DISTINCT FROM 3"))
        << lateral.listed;
  }
  // A failure in the listed values is the statement's error, as when the
  // driver runs the list.
  EXPECT_EQ(e.rows("SELECT count(*) FROM t a, u b JOIN LATERAL (VALUES (a.x / (a.y - 1))) ss(v) ON b.x = ss.v"),
            "22012 division by zero");
}

}  // namespace
}  // namespace ex

namespace ex {
namespace {

// ANY and ALL over a subquery: one that reads no outer row runs once per
// plan run (its volatile calls made once, as PostgreSQL's materialized
// subplan makes them), and one run per outer row gives back what each run
// held, so that many runs fit a small memory limit.
TEST(Subqueries, AnyAndAllOverASubqueryRunItOnceOrGiveBackItsRows) {
  LibraryEngine e;
  ASSERT_EQ(e.rows("CREATE SEQUENCE q"), "[]");
  struct Case {
    const char* sql;
    const char* rows;
  } cases[] = {
      {"SELECT g, g <= ALL (SELECT nextval('q')) FROM generate_series(1, 3) g", "[[1,t],[2,f],[3,f]]"},
      {"SELECT g, g < ANY (SELECT nextval('q') - g) FROM generate_series(1, 3) g", "[[1,f],[2,f],[3,f]]"},
      {"SELECT count(*) FROM generate_series(1, 20000) g WHERE g + 1 = ANY (SELECT x FROM generate_series(1, 500) x)",
       "[[499]]"},
      {"SELECT count(*) FROM generate_series(1, 20000) g WHERE g < ANY (SELECT x FROM generate_series(g - 5, g + 5) x)",
       "[[20000]]"},
  };
  ASSERT_EQ(e.rows("SET statement_mem_limit = '2MB'"), "[]");
  for (const Case& c : cases) EXPECT_EQ(e.rows(c.sql), c.rows) << c.sql;
}

// A correlated subquery that may read the same enclosing values again and
// again gives, for each, the rows it gives run per row (a FROM function
// beside its table keeps it so): random scalar, EXISTS, IN, NOT IN,
// ANY/ALL and ARRAY subqueries over tables with nulls, repeats, numbers of
// two scales, signed zeros and NaN, read one and two levels out, in the
// select list, in WHERE and as a LATERAL item. The same queries with a
// subquery reading another outer column answer differently in many cases,
// so that a memo keyed on the wrong values could not pass.
TEST(Subqueries, CorrelatedSubqueriesAnswerAsWhenRunPerRow) {
  LibraryEngine e;
  for (const char* sql :
       {"CREATE TABLE t (a int, b int, s text, n numeric, f float8)",
        "CREATE TABLE u (a int, b int, s text, n numeric, f float8)",
        "INSERT INTO t SELECT NULLIF(i % 4, 3), i % 3, CASE WHEN i % 5 = 0 THEN NULL ELSE 's' || i % 2 END, "
        "CASE i % 5 WHEN 0 THEN 1.5 WHEN 1 THEN 1.50 WHEN 2 THEN NULL ELSE 'NaN' END, "
        "CASE i % 3 WHEN 0 THEN 0.0 WHEN 1 THEN '-0'::float8 ELSE 'NaN' END FROM generate_series(1, 40) i",
        "INSERT INTO u SELECT NULLIF(i % 5, 2), NULLIF(i % 4, 0), 's' || i % 3, "
        "CASE i % 3 WHEN 0 THEN 1.5 WHEN 1 THEN 2 ELSE NULL END, CASE i % 2 WHEN 0 THEN 0.0 ELSE 1 END "
        "FROM generate_series(1, 12) i"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  // {O}: the outer alias; {F}: where the FROM function goes; {X}: the outer
  // integer column the subquery reads, which the planted fault changes.
  const char* forms[] = {
      "(SELECT max(u.b) FROM u{F} WHERE u.a < {O}.{X})",
      "(SELECT count(*) FROM u{F} WHERE u.s IS DISTINCT FROM {O}.s AND u.b <> {O}.{X})",
      "(SELECT u.b FROM u{F} WHERE u.a = {O}.{X} ORDER BY u.b NULLS FIRST LIMIT 1)",
      "EXISTS (SELECT 1 FROM u{F} WHERE u.b > {O}.{X})",
      "({O}.b IN (SELECT u.b FROM u{F} WHERE u.a <> {O}.{X}))",
      "({O}.a NOT IN (SELECT u.b FROM u{F} WHERE u.a > {O}.{X}))",
      "({O}.b < ANY (SELECT u.a FROM u{F} WHERE u.b < {O}.{X}))",
      "({O}.n = ALL (SELECT u.n FROM u{F} WHERE u.a = {O}.{X}))",
      "ARRAY(SELECT u.a FROM u{F} WHERE u.b = {O}.{X} + 1 ORDER BY 1)",
      "(SELECT string_agg(u.s || {O}.n::text || {O}.f::text, ',' ORDER BY u.s) FROM u{F} WHERE u.a = {O}.{X})",
      "(SELECT count(*) FROM u{F} WHERE u.b > ALL (SELECT v.a FROM u v WHERE v.b = {O}.{X}))",
      "(SELECT min(u.a) FROM u{F} WHERE EXISTS (SELECT 1 FROM u v WHERE v.a > {O}.{X} AND v.b = u.b))",
      "(SELECT max(v.a) FROM (SELECT u.a FROM u{F} WHERE u.b IS NOT DISTINCT FROM {O}.{X}) v)",
      "(WITH c AS (SELECT {O}.{X} AS r) SELECT max(u.b) + (SELECT r FROM c) FROM u{F})",
  };
  struct From {
    const char* items;
    const char* outer;  // the alias the subquery reads
  } froms[] = {{"t", "t"}, {"t JOIN t z ON z.b = t.b", "z"}, {"t LEFT JOIN u z ON z.a = t.a", "z"}};
  auto fill = [](std::string form, const std::string& outer, const char* column, bool per_row) {
    auto put = [&form](const std::string& key, const std::string& text) {
      for (size_t at; (at = form.find(key)) != std::string::npos;) form.replace(at, key.size(), text);
    };
    put("{O}", outer);
    put("{X}", column);
    put("{F}", per_row ? ", generate_series(1, 1) AS once(g)" : "");
    return form;
  };
  test_support::Draws next{0x2545f4914f6cdd1dull};
  int cases = 0, planted_caught = 0;
  for (int i = 0; i < 120; ++i) {
    const char* form = forms[next(std::size(forms))];
    const From& from = froms[next(std::size(froms))];
    const char* column = next(2) ? "a" : "b";
    bool in_where = next(3) == 0;
    auto query = [&](const std::string& sub) {
      std::string columns = std::string("t.a, t.b, t.s, t.n, t.f, ") + from.outer + ".a";
      if (in_where) {
        return "SELECT " + columns + " FROM " + from.items + " WHERE (" + sub +
               ") IS NOT NULL ORDER BY 1, 2, 3, 4, 5, 6";
      }
      return "SELECT " + columns + ", " + sub + " FROM " + from.items + " ORDER BY 1, 2, 3, 4, 5, 6, 7";
    };
    std::string kept = query(fill(form, from.outer, column, false));
    std::string want = e.rows(query(fill(form, from.outer, column, true)));
    EXPECT_EQ(e.rows(kept), want) << kept;
    ++cases;
    if (e.rows(query(fill(form, from.outer, column[0] == 'a' ? "b" : "a", true))) != want) ++planted_caught;
  }
  // A LATERAL subquery is run for the values it reads as well.
  const char* laterals[] = {
      "(SELECT u.b AS v FROM u{F} WHERE u.a < {O}.{X}) l ON true",
      "(SELECT max(u.n) AS v FROM u{F} WHERE u.b = {O}.{X}) l ON l.v IS NOT NULL",
      "(SELECT u.s || {O}.n::text AS v FROM u{F} WHERE u.a IS DISTINCT FROM {O}.{X} ORDER BY 1 LIMIT 2) l ON true",
  };
  for (const char* lateral : laterals) {
    for (const From& from : froms) {
      for (const char* column : {"a", "b"}) {
        auto query = [&](const std::string& sub) {
          return std::string("SELECT t.a, t.b, t.s, t.n, t.f, l.v FROM ") + from.items + " LEFT JOIN LATERAL " + sub +
                 " ORDER BY 1, 2, 3, 4, 5, 6";
        };
        std::string kept = query(fill(lateral, from.outer, column, false));
        EXPECT_EQ(e.rows(kept), e.rows(query(fill(lateral, from.outer, column, true)))) << kept;
      }
    }
  }
  EXPECT_GT(planted_caught * 2, cases) << "the cases hardly depend on the values the subquery reads";
}

// A correlated IN, = ANY or <> ALL met again with the enclosing values of
// an earlier row probes the sorted values of the rows kept for them; other
// ANY and ALL comparisons scan the values converted for them. Keys of
// floats (0 and -0, NaN, infinities) and of integers past the native
// range, over subqueries with nulls, empty results and conversions to the
// comparison type, answer as the subquery run per row (a FROM function
// beside its table keeps it so); a subquery that fails for some enclosing
// values fails the same way.
TEST(Subqueries, RepeatedCorrelatedInAnswersAsTheSubqueryRunPerRow) {
  LibraryEngine e;
  const char* kFloats[] = {"0", "'-0'", "'NaN'", "'Infinity'", "'-Infinity'", "1.5", "-2", "NULL"};
  const char* kBigs[] = {"0", "9007199254740993", "-9007199254740993", "4611686018427387904",
                         "-9223372036854775808", "9223372036854775807", "3", "NULL"};
  test_support::Draws next{0x9e3779b97f4a7c15ull};
  auto table = [&](const char* name, int rows) {
    ASSERT_EQ(e.rows(std::string("CREATE TABLE ") + name + " (id int, f float8, h real, b int8, x int)"), "[]");
    std::string sql = std::string("INSERT INTO ") + name + " VALUES ";
    for (int r = 0; r < rows; ++r) {
      sql += (r ? ", (" : "(") + std::to_string(r) + ", " + kFloats[next(std::size(kFloats))] + ", " +
             kFloats[next(std::size(kFloats))] + ", " + kBigs[next(std::size(kBigs))] + ", " +
             (next(6) == 0 ? std::string("NULL") : std::to_string(int(next(5)) - 2)) + ")";
    }
    ASSERT_EQ(e.rows(sql), "[]");
  };
  table("t", 60);
  table("u", 14);
  // {C}: the enclosing column the subquery reads.
  const char* kForms[] = {
      "t.f IN (SELECT u.f FROM u{F} WHERE u.b IS DISTINCT FROM t.{C})",
      "t.f NOT IN (SELECT u.h FROM u{F} WHERE u.f <> t.{C})",
      "t.h NOT IN (SELECT u.f FROM u{F} WHERE u.f < t.{C} OR u.x IS NULL)",
      "t.x IN (SELECT u.b FROM u{F} WHERE u.b > t.{C})",
      "t.b NOT IN (SELECT u.x FROM u{F} WHERE u.id % 3 = 0 AND t.{C} IS NOT NULL)",
      "t.b IN (SELECT u.b FROM u{F} WHERE u.f IS NOT DISTINCT FROM t.{C}::float8)",
      "t.f NOT IN (SELECT u.f FROM u{F} WHERE u.f::text = t.{C}::text)",
      "t.x IN (SELECT u.x FROM u{F} WHERE u.x * 2 = t.{C} / 1e300)",
      "t.x NOT IN (SELECT u.x / t.{C}::int FROM u{F} WHERE t.{C} BETWEEN -3 AND 3)",
      "t.f = ANY (SELECT u.f FROM u{F} WHERE u.b IS DISTINCT FROM t.{C})",
      "t.h <> ALL (SELECT u.f FROM u{F} WHERE u.f <> t.{C})",
      "t.x = ANY (SELECT u.b FROM u{F} WHERE u.b > t.{C} OR u.x IS NULL)",
      "t.f::numeric <> ALL (SELECT u.x FROM u{F} WHERE u.h < t.{C})",
      "t.f::text = ANY (SELECT u.f::text FROM u{F} WHERE u.id % 2 = t.{C}::int % 2)",
      "t.x < ANY (SELECT u.x FROM u{F} WHERE u.f IS DISTINCT FROM t.{C})",
      "t.b >= ALL (SELECT u.b FROM u{F} WHERE u.x <> t.{C})",
      "t.x = ANY (SELECT u.x / t.{C}::int FROM u{F} WHERE t.{C} BETWEEN -3 AND 3)",
  };
  auto fill = [](std::string form, const char* column, bool per_row) {
    auto put = [&form](const std::string& key, const std::string& text) {
      for (size_t at; (at = form.find(key)) != std::string::npos;) form.replace(at, key.size(), text);
    };
    put("{C}", column);
    put("{F}", per_row ? ", generate_series(1, 1) AS once(g)" : "");
    return form;
  };
  for (const char* form : kForms) {
    for (const char* column : {"f", "h", "b", "x"}) {
      for (bool in_where : {false, true}) {
        auto query = [&](const std::string& sub) {
          return in_where ? "SELECT t.id FROM t WHERE " + sub + " ORDER BY 1"
                          : "SELECT t.id, (" + sub + ") FROM t ORDER BY 1";
        };
        std::string kept = query(fill(form, column, false));
        EXPECT_EQ(e.rows(kept), e.rows(query(fill(form, column, true)))) << kept;
      }
    }
  }
}

// A plain subquery in FROM that reads the enclosing row runs in the
// environment around its query: a subquery or LATERAL item holding one is
// run per outer row, never kept for the values its other conditions read.
// The answers are PostgreSQL 15's.
TEST(Subqueries, AReadInsideAPlainFromSubqueryIsNotLeftOutOfTheKeptValues) {
  LibraryEngine e;
  ASSERT_EQ(e.rows("CREATE TABLE tt (x int, y int)"), "[]");
  ASSERT_EQ(e.rows("INSERT INTO tt SELECT g, g % 3 FROM generate_series(1, 200) g"), "[]");
  struct Case {
    const char* sql;
    const char* rows;
  } cases[] = {
      {"SELECT count(DISTINCT (SELECT v FROM (VALUES (tt.x)) w(v) WHERE tt.y >= 0)) FROM tt", "[[200]]"},
      {"SELECT sum((SELECT v FROM (SELECT tt.x + tt.y) w(v) WHERE tt.y IS NOT NULL)) FROM tt", "[[20301]]"},
      {"SELECT count(*) FROM tt WHERE tt.x IN (SELECT v FROM (SELECT tt.x AS v UNION ALL SELECT 0) w WHERE tt.y = 1)",
       "[[67]]"},
      {"SELECT sum(l.v) FROM tt, LATERAL (SELECT w.v FROM (VALUES (tt.x), (tt.y)) w(v) WHERE tt.y < 2) l", "[[13400]]"},
      {"SELECT count(*) FROM tt WHERE EXISTS (SELECT 1 FROM (SELECT tt.x WHERE tt.x % 7 = 0) w WHERE tt.y >= 0)",
       "[[28]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(e.rows(c.sql), c.rows) << c.sql;
}

// A LATERAL subquery that reads only some of the items before it, and the
// WHERE conjuncts its columns make ready that read no other item, run once
// for each run of rows sharing those items' rows, the rows that pass merged
// into every row of the run. Over random tables with nulls, zeros and an
// empty middle item, comma and CROSS JOIN lists, conjuncts that fail on
// some rows (two different errors, so that the first one met shows),
// NOT IN over nulls and conjuncts that read the skipped item too, the rows
// and errors, in order, are those of the same query whose conjuncts carry
// a volatile call that keeps them per row and whose items are joined by ON
// true, which keeps the tree whole.
TEST(Subqueries, LateralRunsSharedByRowsOfTheItemsItReadsAnswerAsTheJoinTree) {
  const char* kLaterals[] = {
      "(SELECT u.y AS v, u.f AS g FROM u WHERE u.id % 3 <> t.id % 3)",
      "(SELECT u.y / (t.x + 1) AS v, u.f AS g FROM u WHERE u.y IS NOT NULL)",
      "(SELECT u.y AS v, u.f AS g FROM u WHERE t.x IS DISTINCT FROM 2 ORDER BY u.id DESC LIMIT 3)",
      "(SELECT u.y + w.z AS v, u.f AS g FROM u)",  // reads the middle item: one run per row
      "(SELECT u.y AS v, u.f * (1 + random() * 0) AS g FROM u WHERE u.id <> t.x)",  // volatile: per row
  };
  const char* kConjuncts[] = {
      "t.x NOT IN (SELECT u.y FROM u WHERE u.f IS DISTINCT FROM l.g)",
      "l.v NOT IN (SELECT u.y FROM u WHERE u.y <> t.x)",
      "EXISTS (SELECT 1 FROM u WHERE u.y = l.v AND u.id > t.id % 4)",
      "10 / (t.x - l.v) > 0",
      "l.v * 2147483647 > t.x",
      "l.v > t.x",
      "w.z <> l.v",
      "t.x + l.v IN (SELECT w2.z FROM w w2 WHERE w2.z <> l.g)",
  };
  {
    // The first conjunct fails on the second run only, the second on the
    // first run's rows that the first keeps: the first conjunct's error is
    // the one met, as when each conjunct filters every row in turn.
    LibraryEngine e;
    for (const char* sql : {"CREATE TABLE t (id int, x int)", "INSERT INTO t VALUES (0, 5), (1, 3)",
                            "CREATE TABLE u (id int, y int)", "INSERT INTO u VALUES (0, 3), (1, 1), (2, 3)",
                            "CREATE TABLE w (id int)", "INSERT INTO w VALUES (0), (1)"}) {
      ASSERT_EQ(e.rows(sql), "[]") << sql;
    }
    EXPECT_EQ(e.rows("SELECT t.id, w.id, l.v FROM t, w, LATERAL (SELECT u.y AS v FROM u WHERE u.id % 3 <> t.id % 3) l "
                     "WHERE 10 / (t.x - l.v) > 0 AND l.v * 2147483647 > t.x"),
              "22012 division by zero");
    // The sides of a CROSS JOIN are joined before its conjuncts run: over
    // an empty side none runs, as over the tree joined whole.
    const std::string lateral = " CROSS JOIN LATERAL (SELECT u.y AS v FROM u WHERE u.id <> t.x) l WHERE 1 / (t.x - t.x) = 0";
    struct Case {
      std::string sql;
      const char* rows;
    } cases[] = {
        {"SELECT count(*) FROM t CROSS JOIN w" + lateral, "22012 division by zero"},
        {"SELECT count(*) FROM t CROSS JOIN (SELECT * FROM w WHERE false) e" + lateral, "[[0]]"},
        {"SELECT count(*) FROM t CROSS JOIN (SELECT * FROM w WHERE false) e CROSS JOIN w w2" + lateral, "[[0]]"},
        {"SELECT count(*) FROM t CROSS JOIN w CROSS JOIN LATERAL (SELECT 1 WHERE false) l WHERE 1 / (t.x - t.x) = 0",
         "[[0]]"},
    };
    for (const Case& c : cases) EXPECT_EQ(e.rows(c.sql), c.rows) << c.sql;
  }
  test_support::Draws next{0x5851f42d4c957f2dull};
  auto value = [&next](int low, int high) {
    return next(5) == 0 ? std::string("NULL") : std::to_string(low + int(next(uint64_t(high - low + 1))));
  };
  for (int round = 0; round < 6; ++round) {
    LibraryEngine e;
    auto table = [&](const std::string& create, const std::string& name, size_t rows, auto row) {
      ASSERT_EQ(e.rows(create), "[]");
      for (size_t r = 0; r < rows; ++r) {
        ASSERT_EQ(e.rows("INSERT INTO " + name + " VALUES (" + std::to_string(r) + ", " + row() + ")"), "[]");
      }
    };
    table("CREATE TABLE t (id int, x int)", "t", 2 + next(8), [&] { return value(-1, 3); });
    table("CREATE TABLE u (id int, y int, f float8)", "u", next(7),
          [&] { return value(0, 3) + ", " + (next(3) ? value(0, 1) : std::string("'-0'")); });
    table("CREATE TABLE w (id int, z int)", "w", next(4), [&] { return value(0, 3); });
    for (int q = 0; q < 40; ++q) {
      std::string lateral = kLaterals[next(std::size(kLaterals))];
      std::vector<std::string> conjuncts;
      for (size_t n = 1 + next(3); n-- > 0;) conjuncts.push_back(kConjuncts[next(std::size(kConjuncts))]);
      std::string grouped_where, looped_where;
      for (const std::string& c : conjuncts) {
        grouped_where += (grouped_where.empty() ? "" : " AND ") + c;
        looped_where += std::string(looped_where.empty() ? "" : " AND ") + "(" + c + " OR random() < 0)";
      }
      std::string select = "SELECT t.id, w.id, l.v, l.g FROM ";
      std::string from = next(2) ? "t, w, LATERAL " + lateral + " l" : "t CROSS JOIN w CROSS JOIN LATERAL " + lateral + " l";
      std::string grouped = select + from + " WHERE " + grouped_where;
      std::string looped = select + "t JOIN w ON true JOIN LATERAL " + lateral + " l ON true WHERE " + looped_where;
      EXPECT_EQ(e.rows(grouped), e.rows(looped)) << grouped;
    }
  }
}

// A LATERAL subquery that reads no enclosing row gives every row the same
// rows, kept from its first run unless a volatile call makes each run its
// own, as a LATERAL item is run per row.
TEST(Subqueries, ALateralSubqueryReadingNoOuterRowIsKeptUnlessVolatile) {
  LibraryEngine e;
  ASSERT_EQ(e.rows("CREATE TABLE tt (x int, y int)"), "[]");
  ASSERT_EQ(e.rows("INSERT INTO tt SELECT g, g % 3 FROM generate_series(1, 60) g"), "[]");
  struct Case {
    const char* sql;
    const char* rows;
  } cases[] = {
      {"SELECT count(*), sum(l.m) FROM tt a, LATERAL (SELECT max(b.x) AS m FROM tt b WHERE b.y = 1) l", "[[60,3480]]"},
      {"SELECT count(*), sum(l.x) FROM tt a JOIN LATERAL (SELECT b.x FROM tt b WHERE b.x >= ALL "
       "(SELECT c.x FROM tt c WHERE c.x < b.y + 5)) l ON a.y = 0, tt d WHERE d.y = 2",
       "[[22000,726000]]"},
      {"SELECT count(DISTINCT l.v) FROM tt a, LATERAL (SELECT random() AS v) l", "[[60]]"},
      {"SELECT count(DISTINCT l.v) FROM tt a, LATERAL (SELECT b.x + random() AS v FROM tt b WHERE b.x < 3) l",
       "[[120]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(e.rows(c.sql), c.rows) << c.sql;
}

// Views of self-joins on equal floats, a LATERAL subquery over one of them
// and a correlated NOT IN in WHERE and in the select list: the shape the
// logic-fault generator found taking minutes, with PostgreSQL 15's answer.
TEST(Subqueries, NotInOverViewsBesideALateralViewAnswersAsPostgres) {
  LibraryEngine e;
  for (const char* sql : {
           "CREATE TABLE t0 (c0 varchar(12), c1 double precision, c2 integer DEFAULT 3, c3 text, c4 real)",
           "INSERT INTO t0 VALUES (NULL, 2, 9, repeat('x', 300), 1e-10), (NULL, 1e300, NULL, 'A', -0.5), "
           "('x_y', 2, -10, 'A', 'NaN'), ('abcdefghijkl', '-Infinity', -2147483648, '10', 1.5), "
           "('', 1e300, 4, NULL, 0), ('x_y', -1e-300, 2147483647, 'é', -0), ('ba', 1e300, -5, 'a', 'Infinity'), "
           "(NULL, 1e300, 2147483647, 'ab', 2), ('B', NULL, 3, ' a', NULL), ('ab', 2, 0, 'a%b', NULL), "
           "(NULL, 2, -6, 'b', 1e-10)",
           "CREATE TABLE t1 (c0 double precision, c1 text)",
           "INSERT INTO t1 VALUES (-0.5, '10'), (-0.5, ''), (-0.5, 'é'), (-0.5, 'abc'), (-0.5, NULL), "
           "(-0.5, 'a '), (-0.5, 'A')",
           "CREATE VIEW v0 AS SELECT a1.c0 AS c0, a1.c1 AS c1 FROM t1 AS a0 JOIN t1 AS a1 ON a0.c0 = a1.c0",
           "CREATE VIEW v1 AS SELECT a3.c0 AS c0 FROM t1 AS a2 JOIN v0 AS a3 ON a2.c0 = a3.c0",
       }) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  const std::string from =
      " FROM t0 AS a0 CROSS JOIN v1 AS a1 CROSS JOIN LATERAL (SELECT a3.c0 FROM v1 AS a3 "
      "WHERE (NOT a0.c3 > ('ba')::varchar(12))) AS a2(c0)";
  const std::string not_in = "a0.c1 NOT IN (SELECT a4.c0 FROM v1 AS a4 WHERE (a2.c0 NOT BETWEEN a0.c2 AND a4.c0))";
  struct Case {
    std::string sql, rows;
  } cases[] = {
      {"SELECT count(*), sum(a0.c2), min(extract(month from CASE WHEN a0.c1 >= 1.5 THEN '1999-12-31'::date "
       "ELSE '2024-06-15'::date END))" + from + " WHERE " + not_in,
       "[[823543,-2588278,6]]"},
      {"SELECT count(*), count(*) FILTER (WHERE (" + not_in + ") IS TRUE), sum(a0.c2)" + from,
       "[[941192,823543,-2235331]]"},
      {"SELECT a0.c2, count(*)" + from + " WHERE " + not_in + " GROUP BY 1 ORDER BY 1",
       "[[-2147483648,117649],[-10,117649],[-6,117649],[-5,117649],[0,117649],[2147483647,117649],[~,117649]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(e.rows(c.sql), c.rows) << c.sql;
}

}  // namespace
}  // namespace ex
