// The hash table of equality joins against the nested loop: random tables
// with nulls, NaN, duplicate keys and empty sides, joined on keys of mixed
// integer widths, numeric, float and text, by every join shape that hashes
// (join types, comma items, a one-row LATERAL item, EXISTS and NOT EXISTS).
// Each query runs beside the same query whose condition is wrapped in IS
// TRUE, which no hash key can be taken from: the rows, in order, are the same.
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/sql_executor/library_fixture.h"
#include "tests/support/draws.h"

namespace ex {
namespace {

using Random = test_support::Draws;

// Float values whose bits differ where the values are equal (0 and -0,
// NaNs of either sign) or are near the ends (infinities, denormals).
const char* kFloat8s[] = {"'NaN'", "-'NaN'::float8", "'-NaN'", "0", "'-0'", "'Infinity'", "'-Infinity'",
                          "'4.9e-324'", "'-4.9e-324'", "'2.2e-308'", "1.5", "'1e308'"};
const char* kFloat4s[] = {"'NaN'", "-'NaN'::real", "0", "'-0'", "'Infinity'", "'-Infinity'",
                          "'1e-45'", "'-1e-45'", "'1.1e-38'", "1.5", "'3e38'"};

// Numerics that are equal at different scales (1, 1.0, 1.00; zeros, the
// negative ones among them; the widest native integers, whose unscaled
// digits at a larger scale are big integers), NaN, and values past 64 bits
// that differ only far from their first digits or in their trailing zeros.
const char* kNumerics[] = {"'NaN'", "'-0.0'", "0.000", "1.00", "-1.0", "'1e-20'", "0.00000000000000000001",
                           "123456789012345678901234567890.5", "123456789012345678901234567890.50",
                           "123456789012345678901234567891.5", "1e30", "1000000000000000000000000000000.000",
                           "'-9223372036854775808'", "-922337203685477580.80", "9223372036854775807.0",
                           "9007199254740991", "9007199254740991.0", "-9007199254740991", "-9007199254740991.00"};

// A value of the column `c` (s int2, i int4, b int8, n numeric, f float8,
// h float4, t text): small, so that keys repeat, and null one time in five.
std::string value_of(char c, Random& next) {
  if (next(5) == 0) return "NULL";
  std::string n = std::to_string(int(next(7)) - 3);
  switch (c) {
    case 'n': {
      uint64_t d = next(4);
      return d == 0 ? n + ".0" : d == 1 ? kNumerics[next(std::size(kNumerics))] : n;
    }
    case 'f': return next(2) == 0 ? kFloat8s[next(std::size(kFloat8s))] : n;
    case 'h': return next(2) == 0 ? kFloat4s[next(std::size(kFloat4s))] : n;
    case 't': {
      const char* kTexts[] = {"''", "'a'", "'b'", "'ab'", "'a longer text past sixteen bytes'", "'é'"};
      return kTexts[next(std::size(kTexts))];
    }
    default: return n;
  }
}

// The statements that make the table `name` with `rows` random rows.
std::vector<std::string> table_of(const char* name, size_t rows, Random& next) {
  std::vector<std::string> out = {std::string("CREATE TABLE ") + name +
                                  " (id int, s int2, i int4, b int8, n numeric, f float8, h float4, t text)"};
  if (rows == 0) return out;
  std::string sql = std::string("INSERT INTO ") + name + " VALUES ";
  for (size_t r = 0; r < rows; ++r) {
    sql += r ? ", (" : "(";
    sql += std::to_string(r);
    for (char c : std::string("sibnfht")) sql += ", " + value_of(c, next);
    sql += ")";
  }
  out.push_back(sql);
  return out;
}

// Makes the table `name` with `rows` random rows in the engine.
void make_table(LibraryEngine& e, const char* name, size_t rows, Random& next) {
  for (const std::string& sql : table_of(name, rows, next)) {
    std::string made = e.run(sql);
    ASSERT_EQ(made.substr(0, 1), "[") << made;
  }
}

TEST(HashJoin, RandomJoinsGiveTheNestedLoopRowsInOrder) {
  // Key column pairs the planner compares: same and mixed integer widths,
  // integers against numeric, numeric (1 equals 1.00, NaN equals NaN),
  // numeric against floats, floats (NaN equals NaN, 0 equals -0) of one
  // width, float4 against float8 and against an integer, and text.
  const char* kPairs[][2] = {{"s", "s"}, {"s", "i"}, {"i", "b"}, {"b", "s"}, {"b", "b"}, {"i", "i"},
                             {"i", "n"}, {"b", "n"}, {"n", "s"}, {"n", "n"}, {"n", "f"}, {"h", "n"},
                             {"f", "f"}, {"h", "h"}, {"h", "f"}, {"i", "h"}, {"t", "t"}};
  const char* kShapes[] = {
      "SELECT l.id, r.id FROM l JOIN r ON #",
      "SELECT l.id, r.id FROM l LEFT JOIN r ON #",
      "SELECT l.id, r.id FROM l RIGHT JOIN r ON #",
      "SELECT l.id, r.id FROM l FULL JOIN r ON #",
      "SELECT l.id, r.id FROM l, r WHERE #",
      "SELECT l.id, r.id FROM l LEFT JOIN r ON # AND r.id % 2 = 0",
      // Held rows of two entries, or of one of either when unmatched.
      "SELECT l.id, r.id, r2.id FROM l, r FULL JOIN r r2 ON r2.id = r.id - 1 WHERE #",
      "SELECT id FROM l WHERE EXISTS (SELECT 1 FROM r WHERE #)",
      "SELECT id FROM l WHERE NOT EXISTS (SELECT 1 FROM r WHERE #)",
      // The subquery's own filter stays in the keys' query; the outer one
      // drops rows before their key is probed.
      "SELECT id FROM l WHERE NOT EXISTS (SELECT 1 FROM r WHERE # AND r.id % 3 <> 0 AND l.id % 4 <> 1)",
  };
  const size_t kSizes[] = {0, 1, 2, 7, 40};
  Random next;
  for (int round = 0; round < 12; ++round) {
    LibraryEngine e;
    size_t nl = kSizes[next(std::size(kSizes))], nr = kSizes[next(std::size(kSizes))];
    for (const auto& [name, rows] : {std::pair("l", nl), std::pair("r", nr)}) {
      ASSERT_NO_FATAL_FAILURE(make_table(e, name, rows, next));
    }
    for (int q = 0; q < 30; ++q) {
      auto pair = [&] {
        const auto& p = kPairs[next(std::size(kPairs))];
        return next(2) ? std::string("l.") + p[0] + " = r." + p[1] : std::string("r.") + p[1] + " = l." + p[0];
      };
      std::string key = pair(), also = next(3) == 0 ? pair() : "";
      std::string hashed = key + (also.empty() ? "" : " AND " + also);
      std::string looped = "(" + key + ") IS TRUE" + (also.empty() ? "" : " AND (" + also + ") IS TRUE");
      std::string shape = kShapes[next(std::size(kShapes))];
      std::string a = shape, b = shape;
      a.replace(a.find('#'), 1, hashed);
      b.replace(b.find('#'), 1, looped);
      std::string want = e.rows(b);
      ASSERT_EQ(want.substr(0, 1), "[") << b;
      EXPECT_EQ(e.rows(a), want) << a << " over " << nl << " and " << nr << " rows";
    }
    // The outer row read only through the equality of a one-row LATERAL
    // item: a VALUES row, or a SELECT whose WHERE drops some outer rows.
    // OFFSET 0 makes the item a subquery run per outer row.
    for (const auto& p : kPairs) {
      for (std::string item : {std::string("(VALUES (l.") + p[0] + ")#) ss(x)",
                               std::string("(SELECT l.") + p[0] + " AS x WHERE l.id % 3 <> 1#) ss"}) {
        std::string run = item, listed = item;
        run.replace(run.find('#'), 1, " OFFSET 0");
        listed.erase(listed.find('#'), 1);
        std::string select = "SELECT l.id, r.id, ss.x FROM l, r JOIN LATERAL ";
        std::string want = e.rows(select + run + " ON (r." + p[1] + " = ss.x) IS TRUE");
        ASSERT_EQ(want.substr(0, 1), "[") << run;
        EXPECT_EQ(e.rows(select + listed + " ON r." + p[1] + " = ss.x"), want) << listed << p[1];
        EXPECT_EQ(e.rows(select + listed + " ON (r." + p[1] + " = ss.x) IS TRUE"), want) << listed << p[1];
      }
    }
  }
}

// A RIGHT or FULL join, or a join to a LATERAL subquery, as the first FROM
// item streams its rows; after a one-row item it is built whole by the
// nested loop (an inner or LEFT join there runs as levels of the streamed
// loop). Over random tables (nulls,
// duplicate keys, empty sides) every join type, hashed or looped, under
// WHERE, a later join, an outer join over it, LIMIT, aggregates and
// grouping gives the built rows in order, and an ON condition that raises
// for some pair raises the same first error.
TEST(HashJoin, RandomOuterJoinsStreamTheBuiltRowsInOrder) {
  const char* kTypes[] = {"JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN", "JOIN LATERAL", "LEFT JOIN LATERAL"};
  // The right side of a LATERAL join: the rows of r that the left row picks.
  const char* kLateral = " (SELECT * FROM r WHERE r.id % 3 <> l.id % 3 OR l.i IS NULL) r";
  struct Condition {
    const char* on;
    bool raises;  // for some pairs: the first one met decides the error
  } kConditions[] = {
      {"l.i = r.i", false},
      {"l.n = r.s AND l.b = r.b", false},
      {"l.t = r.t AND r.id % 2 = 0", false},
      {"l.h = r.f", false},
      {"l.i < r.i", false},
      {"true", false},
      {"false", false},
      {"l.f = r.n OR l.s IS NULL", false},
      {"l.i IS NOT DISTINCT FROM r.s", false},
      {"l.i = r.i AND 6 / (l.s - r.s) > 0", true},
      {"100 / (l.b + r.b) > 1", true},
  };
  // `@` is the join. A LIMIT stops the streamed join early, before a pair
  // that would raise: those shapes take conditions that do not.
  struct Shape {
    const char* sql;
    bool stops;
  } kShapes[] = {
      {"SELECT l.id, r.id FROM @", false},
      {"SELECT l.id, r.id, l.t, r.h FROM @ WHERE coalesce(l.i, r.s, 0) <> 1", false},
      {"SELECT l.id, r.id, r2.id FROM @ JOIN r r2 ON r2.id = coalesce(l.id, r.id) % 5", false},
      {"SELECT l.id, r.id, r2.id FROM @ LEFT JOIN l r2 ON r2.i = r.s WHERE r2.id IS NULL OR r2.id > 3", false},
      // An outer join over the join: its left side streamed when its
      // right side is a table, held when a subquery.
      {"SELECT l.id, r.id, r2.id FROM @ FULL JOIN r r2 ON r2.id = coalesce(r.id, l.id) % 7", false},
      {"SELECT l.id, r.id, l2.id FROM @ RIGHT JOIN l l2 ON l2.i = r.s AND l2.id % 3 <> 0", false},
      {"SELECT l.id, r.id, r2.id FROM @ FULL JOIN (SELECT id FROM r WHERE id % 2 = 0) r2 ON r2.id = l.id", false},
      {"SELECT count(*), count(l.id), count(r.id), sum(l.id), sum(r.id) FROM @", false},
      {"SELECT coalesce(l.id, -1) AS g, count(*), max(r.id) FROM @ GROUP BY 1 ORDER BY 1", false},
      {"SELECT l.id, r.id FROM @ LIMIT 3", true},
      {"SELECT EXISTS (SELECT 1 FROM @ WHERE r.id IS NULL)", true},
  };
  const size_t kSizes[] = {0, 1, 2, 7, 40};
  Random next;
  for (int round = 0; round < 16; ++round) {
    LibraryEngine e;
    size_t nl = kSizes[next(std::size(kSizes))], nr = kSizes[next(std::size(kSizes))];
    for (const auto& [name, rows] : {std::pair("l", nl), std::pair("r", nr)}) {
      ASSERT_NO_FATAL_FAILURE(make_table(e, name, rows, next));
    }
    for (int q = 0; q < 80; ++q) {
      const Shape& shape = kShapes[next(std::size(kShapes))];
      const Condition* c = &kConditions[next(std::size(kConditions))];
      while (shape.stops && c->raises) c = &kConditions[next(std::size(kConditions))];
      std::string type = kTypes[next(std::size(kTypes))];
      std::string join = "l " + type + (type.find("LATERAL") == std::string::npos ? " r" : kLateral) + " ON " + c->on;
      std::string streamed = shape.sql, built = shape.sql;
      streamed.replace(streamed.find('@'), 1, join);
      built.replace(built.find('@'), 1, "(VALUES (0)) one(z), " + join);
      std::string want = e.rows(built);
      if (!c->raises) {
        ASSERT_EQ(want.substr(0, 1), "[") << built;
      }
      EXPECT_EQ(e.rows(streamed), want) << streamed << " over " << nl << " and " << nr << " rows";
    }
  }
}

// The scan of the first table reads ahead of the probes its rows will
// make, from key columns read straight from the versions: rows stored
// before their key column was added, dropped columns, null and text keys,
// keys made by an expression, and a LIMIT that stops the scan early give
// the nested loop's rows.
TEST(HashJoin, ProbesReadAheadOfTheScanGiveTheNestedLoopRows) {
  LibraryEngine e;
  for (const char* sql : {
           "CREATE TABLE l (id int, gone int, x int, t text)",
           "INSERT INTO l SELECT g, g, g % 9, CASE WHEN g % 4 = 0 THEN NULL ELSE 'k' || (g % 5) END "
           "FROM generate_series(1, 60) g",
           "ALTER TABLE l DROP COLUMN gone",
           "ALTER TABLE l ADD COLUMN y int",
           "INSERT INTO l SELECT g, g % 7, 'k' || (g % 3), g % 6 FROM generate_series(61, 90) g",
           "UPDATE l SET y = id % 5 WHERE id % 10 = 3",
           "CREATE TABLE r (id int, x int, t text, y int)",
           "INSERT INTO r SELECT g, g % 11, 'k' || (g % 4), CASE WHEN g % 3 = 0 THEN NULL ELSE g % 8 END "
           "FROM generate_series(1, 50) g",
           // Hashed rows stored before their key column was added, without
           // and with a default.
           "ALTER TABLE r ADD COLUMN z int",
           "ALTER TABLE r ADD COLUMN d int DEFAULT 2",
           "INSERT INTO r SELECT g, g % 11, 'k', g % 8, g % 6, g % 4 FROM generate_series(51, 70) g",
       }) {
    std::string made = e.run(sql);
    ASSERT_EQ(made.substr(0, 1), "[") << sql << ": " << made;
  }
  const char* kShapes[] = {
      "SELECT l.id, r.id FROM l, r WHERE #",
      "SELECT l.id, r.id, ss.v FROM l, r JOIN LATERAL (VALUES (@)) ss(v) ON #",
      "SELECT l.id, r.id FROM l, r WHERE # LIMIT 7",
      "SELECT l.id, r.id, ss.v FROM l, r JOIN LATERAL (VALUES (@)) ss(v) ON # LIMIT 5",
      // Rows the first table's own filter drops between the read-ahead
      // and their probe.
      "SELECT l.id, r.id FROM l, r WHERE # AND l.id % 3 <> 0",
      "SELECT l.id, r.id, ss.v FROM l, r JOIN LATERAL (VALUES (@)) ss(v) ON # WHERE l.id % 4 = 1",
  };
  // The outer key, the right column it equals.
  const char* kKeys[][2] = {{"l.x", "x"}, {"l.t", "t"}, {"l.y", "y"}, {"l.x + 1", "x"},
                            {"l.id", "id"}, {"l.y", "z"}, {"l.x", "d"}};
  for (const char* shape : kShapes) {
    for (const auto& [outer, right] : kKeys) {
      std::string s = shape;
      bool lateral = s.find('@') != std::string::npos;
      if (lateral) s.replace(s.find('@'), 1, outer);
      std::string condition = std::string("r.") + right + " = " + (lateral ? "ss.v" : outer);
      std::string hashed = s, looped = s;
      hashed.replace(hashed.find('#'), 1, condition);
      looped.replace(looped.find('#'), 1, "(" + condition + ") IS TRUE");
      std::string want = e.rows(looped);
      ASSERT_EQ(want.substr(0, 1), "[") << looped;
      EXPECT_EQ(e.rows(hashed), want) << hashed;
    }
  }
}

// A hashed inner level leaves out of its table the rows that a WHERE
// comparison on its entry alone drops. Over random tables, keys of every
// type that hashes and filters of one or more integer comparisons, on
// inner joins, LEFT joins the WHERE reduces, comma items and a later level,
// the rows in order are the nested loop's; beside a filter that is not a
// plain comparison (an expression, one that raises for some row) the same
// rows or the same first error.
TEST(HashJoin, RandomFiltersOnTheHashedSideGiveTheNestedLoopRows) {
  const char* kPairs[][2] = {{"s", "i"}, {"i", "b"}, {"b", "b"}, {"i", "n"}, {"n", "n"},
                             {"f", "f"}, {"h", "f"}, {"h", "h"}, {"t", "t"}};
  const char* kFilters[] = {"r.b = 1",           "r.s <> 0",      "r.i > -2 AND r.b <= 1", "r.i = r.s",
                            "r.b < 2 AND r.id >= 3", "r.n > 0",   "r.i + 1 > 0",           "6 / r.s > 1",
                            "r.b = 1 AND l.i <> r.s", "r.i IS NULL",
                            // Comparisons of types that cannot fail: texts,
                            // floats (NaN among them), numerics, booleans.
                            "r.t >= 'm'", "r.f <= 0.5 AND r.t <> 'a'", "r.h > 0 AND r.n < 3",
                            "(r.t < 'k') = (r.f > 0)", "r.t > 'c' AND 6 / r.s > 1"};
  const char* kShapes[] = {
      "SELECT l.id, r.id FROM l JOIN r ON # WHERE @",
      "SELECT l.id, r.id, r.b FROM l LEFT JOIN r ON # WHERE @",
      "SELECT l.id, r.id FROM l, r WHERE # AND @",
      "SELECT l.id, r.id, l2.id FROM l JOIN r ON # JOIN l l2 ON l2.id = r.id WHERE @",
      "SELECT count(*), sum(r.id) FROM l JOIN r ON # WHERE @",
      "SELECT l.id, r.id FROM l JOIN r ON # AND r.i <> 2 WHERE @",
      "SELECT l.id, r.id FROM l JOIN r ON # AND l.n <> r.n WHERE @",
  };
  const size_t kSizes[] = {0, 1, 2, 7, 40};
  Random next;
  for (int round = 0; round < 10; ++round) {
    LibraryEngine e;
    size_t nl = kSizes[next(std::size(kSizes))], nr = kSizes[next(std::size(kSizes))];
    for (const auto& [name, rows] : {std::pair("l", nl), std::pair("r", nr)}) {
      ASSERT_NO_FATAL_FAILURE(make_table(e, name, rows, next));
    }
    for (int q = 0; q < 40; ++q) {
      const auto& p = kPairs[next(std::size(kPairs))];
      std::string key = std::string("l.") + p[0] + " = r." + p[1];
      std::string hashed = kShapes[next(std::size(kShapes))], looped;
      hashed.replace(hashed.find('@'), 1, kFilters[next(std::size(kFilters))]);
      looped = hashed;
      hashed.replace(hashed.find('#'), 1, key);
      looped.replace(looped.find('#'), 1, "(" + key + ") IS TRUE");
      EXPECT_EQ(e.rows(hashed), e.rows(looped)) << hashed << " over " << nl << " and " << nr << " rows";
    }
  }
}

// An INNER join of a small table to a table estimated at four times its
// rows or more, without an index on the key, reads the large table once and
// hashes the small one, as EXPLAIN shows; the rows are those of the join as
// written. A LEFT join, a LIMIT, a lock, an index on the key, a condition
// that may raise or sides of about one size keep the join as written.
TEST(HashJoin, ASmallTableJoinedToALargeOneIsTheOneHashed) {
  LibraryEngine e;
  for (const char* sql : {
           "CREATE TABLE d (id int PRIMARY KEY, name text, w float8)",
           "CREATE TABLE f (fid int, id int, v int, k text, x numeric)",
           "CREATE TABLE g (gid int PRIMARY KEY, id int)",
           "CREATE INDEX g_id ON g (id)",
           "INSERT INTO d SELECT g, 'n' || g, g / 7.0 FROM generate_series(1, 300) g",
           "INSERT INTO f SELECT g, CASE WHEN g % 13 = 0 THEN NULL ELSE g % 350 END, g % 9, "
           "CASE WHEN g % 4 = 0 THEN 'open' ELSE 'shut' END, g / 3.0 FROM generate_series(1, 6000) g",
           "INSERT INTO g SELECT g, g % 300 FROM generate_series(1, 6000) g",
       }) {
    std::string made = e.run(sql);
    ASSERT_EQ(made.substr(0, 1), "[") << sql << ": " << made;
  }
  struct Case {
    const char* sql;  // `#` is the join condition over d and f
    bool hashes_d;
  } cases[] = {
      {"SELECT d.id, d.name, f.fid, f.v FROM d JOIN f ON # ORDER BY f.fid", true},
      {"SELECT * FROM d JOIN f ON # ORDER BY f.fid, d.id", true},
      {"SELECT count(*), sum(f.v), max(d.name) FROM d JOIN f ON #", true},
      {"SELECT d.id, count(*) FROM d JOIN f ON # WHERE f.k <> 'open' AND d.name >= 'n2' GROUP BY d.id ORDER BY d.id", true},
      {"SELECT f.fid FROM d JOIN f ON # AND f.v <> 3 WHERE f.x >= 10.0 ORDER BY 1", true},
      // The estimate of f under an equality is small: f is hashed.
      {"SELECT f.fid FROM d JOIN f ON # WHERE f.k = 'open' ORDER BY 1", false},
      {"SELECT f.fid FROM f JOIN d ON # ORDER BY 1", true},
      {"SELECT f.fid, d.id FROM d, f WHERE # ORDER BY 1", false},
      {"SELECT f.fid, d.id FROM d LEFT JOIN f ON # ORDER BY 1, 2", false},
      {"SELECT f.fid FROM d JOIN f ON # ORDER BY 1 LIMIT 5", false},
      // Raises for one row of f, which the join as written meets too.
      {"SELECT f.fid FROM d JOIN f ON # WHERE f.v / (f.fid - 600) < 1 ORDER BY 1", false},
      {"SELECT d.id FROM d JOIN f ON # ORDER BY 1 FOR UPDATE OF d", false},
  };
  for (const Case& c : cases) {
    std::string joined = c.sql, looped = c.sql;
    joined.replace(joined.find('#'), 1, "d.id = f.id");
    looped.replace(looped.find('#'), 1, "(d.id = f.id) IS TRUE");
    std::string plan = e.rows("EXPLAIN (COSTS OFF) " + joined);
    const size_t hash = plan.find("->  Hash]");
    EXPECT_EQ(hash != std::string::npos && plan.find("Seq Scan on d]", hash) != std::string::npos, c.hashes_d)
        << joined << "\n" << plan;
    EXPECT_EQ(e.rows(joined), e.rows(looped)) << joined;
  }
  // The table with an index on the key is probed through it per outer row.
  std::string plan = e.rows("EXPLAIN (COSTS OFF) SELECT count(*) FROM d JOIN g ON d.id = g.id");
  EXPECT_NE(plan.find("Index Scan using g_id"), std::string::npos) << plan;
  // A view keeps its join as written.
  ASSERT_EQ(e.run("CREATE VIEW dv AS SELECT d.id, f.fid FROM d JOIN f ON d.id = f.id").substr(0, 1), "[");
  EXPECT_NE(e.rows("SELECT pg_get_viewdef('dv')").find("FROM (d\n     JOIN f ON ((d.id = f.id)))"), std::string::npos)
      << e.rows("SELECT pg_get_viewdef('dv')");
}

// An INNER or LEFT join onto a table's index probes it per outer row while
// the outer side is small or filtered, and hashes the table once the outer
// table is estimated at as many rows or more: EXPLAIN shows which, and the
// rows are those of the nested loop either way.
TEST(HashJoin, LargeOuterSidesHashTheTableTheyWouldProbe) {
  LibraryEngine e;
  for (const char* sql : {
           "CREATE TABLE a (id int PRIMARY KEY, v int)",
           "CREATE TABLE b (id int PRIMARY KEY, w int)",
           "CREATE TABLE c (id int PRIMARY KEY, v int)",
           "INSERT INTO a SELECT g, g % 10 FROM generate_series(1, 3000) g",
           "INSERT INTO b SELECT g, CASE WHEN g % 11 = 0 THEN NULL ELSE g % 7 END FROM generate_series(1, 1000, 2) g",
           "INSERT INTO c SELECT g, g FROM generate_series(1, 40) g",
       }) {
    std::string made = e.run(sql);
    ASSERT_EQ(made.substr(0, 1), "[") << sql << ": " << made;
  }
  struct Case {
    const char* sql;    // `#` is the join condition
    const char* index;  // the index probed per outer row, or null when the table is hashed
  } cases[] = {
      // 3000 rows against 500: the table is hashed.
      {"SELECT a.id, b.w FROM a JOIN b ON # ORDER BY a.id", nullptr},
      {"SELECT count(*), sum(b.w) FROM a LEFT JOIN b ON #", nullptr},
      // The WHERE reduces the LEFT join and leaves about 1 row of b in 200.
      {"SELECT a.id, b.w FROM a LEFT JOIN b ON # WHERE b.w = 3", nullptr},
      // A filtered key, a small outer table, an outer side that is not one
      // table, or a key that is not an outer column: the index is probed.
      {"SELECT a.id, b.w FROM a LEFT JOIN b ON # WHERE a.id = 5", "b_pkey"},
      {"SELECT a.id, b.w FROM a JOIN b ON # WHERE a.v = 3 AND a.id < 2000", "b_pkey"},
      {"SELECT c.id, b.w FROM c LEFT JOIN b ON b.id = c.id", "b_pkey"},
      {"SELECT b.id, a.v FROM b JOIN a ON a.id = b.id ORDER BY b.id", "a_pkey"},
      {"SELECT a.id, b.w FROM (SELECT * FROM a OFFSET 0) a JOIN b ON #", "b_pkey"},
      {"SELECT a.id, b.w FROM a JOIN b ON b.id = a.id + 0 ORDER BY a.id", "b_pkey"},
      // A key filter moved into a subquery after its join was chosen: the
      // outer side is small again and the index is probed.
      {"SELECT * FROM (SELECT a.id, b.w FROM a LEFT JOIN b ON #) s WHERE s.id = 7", "b_pkey"},
      {"SELECT * FROM (SELECT a.id, b.w FROM a JOIN b ON #) s WHERE s.id = 9 ORDER BY 1", "b_pkey"},
      // A filter that leaves the outer side large keeps the hash.
      {"SELECT count(*) FROM (SELECT a.id, a.v, b.w FROM a LEFT JOIN b ON #) s WHERE s.v IS NOT NULL", nullptr},
  };
  for (const Case& c : cases) {
    std::string joined = c.sql, looped = c.sql;
    if (joined.find('#') != std::string::npos) {
      joined.replace(joined.find('#'), 1, "a.id = b.id");
      looped.replace(looped.find('#'), 1, "(a.id = b.id) IS TRUE");
    }
    std::string plan = e.rows("EXPLAIN (COSTS OFF) " + joined);
    bool hashes = c.index == nullptr;
    EXPECT_EQ(plan.find("Hash Cond: (a.id = b.id)") != std::string::npos, hashes) << joined << "\n" << plan;
    if (!hashes) {
      EXPECT_NE(plan.find(std::string("Index Scan using ") + c.index), std::string::npos) << joined << "\n" << plan;
    }
    std::string want = e.rows(looped);
    ASSERT_EQ(want.substr(0, 1), "[") << looped;
    EXPECT_EQ(e.rows(joined), want) << joined;
  }
}

// Grouping and DISTINCT number their keys by the same flat table: over
// enough keys to grow it several times, with short, inline-sized and long
// texts, floats whose equal values differ in bits and numerics whose equal
// values differ in scale, the groups are the ones the ordered index finds
// for the same keys cast to types it orders (numeric, bytea, float and
// numeric arrays), and a group's float or numeric is its first row's.
TEST(HashJoin, RandomGroupsAndDistinctRowsMatchTheOrderedIndex) {
  Random next;
  for (uint64_t range : {3u, 200u, 100000u}) {
    LibraryEngine e;
    std::string made = e.run("CREATE TABLE g (id int, i int8, t text, f float8, h float4, n numeric)");
    ASSERT_EQ(made.substr(0, 1), "[") << made;
    std::string insert = "INSERT INTO g VALUES ";
    auto float_of = [&](const char* const* pool, size_t size, uint64_t i) -> std::string {
      uint64_t d = next(8);
      return d == 0 ? "NULL" : d < 4 ? pool[next(size)] : std::to_string(i) + ".25";
    };
    auto numeric_of = [&](uint64_t i) -> std::string {
      const char* kScales[] = {"", ".0", ".00", ".5", ".50", "e20", "00000000000000000000"};
      uint64_t d = next(8);
      return d == 0 ? "NULL" : d < 3 ? kNumerics[next(std::size(kNumerics))] : std::to_string(i) + kScales[next(7)];
    };
    for (int r = 0; r < 3000; ++r) {
      uint64_t i = next(range);
      const char* kPads[] = {"", "sixteen bytes, a", "a text longer than sixty-four bytes, held by reference when kept: "};
      insert += (r ? ", (" : "(") + std::to_string(r) + ", " + (next(9) == 0 ? "NULL" : std::to_string(i)) + ", '" +
                kPads[next(std::size(kPads))] + std::to_string(i % 7) + "', " +
                float_of(kFloat8s, std::size(kFloat8s), next(range)) + ", " +
                float_of(kFloat4s, std::size(kFloat4s), next(range)) + ", " + numeric_of(next(range)) + ")";
    }
    made = e.run(insert);
    ASSERT_EQ(made.substr(0, 1), "[") << made;
    // Each key hashed, and the same key as the ordered index takes it.
    const char* kKeys[][2] = {{"i, t", "i::numeric, t::bytea"},
                              {"f", "ARRAY[f]"},
                              {"h, i", "ARRAY[h], i::numeric"},
                              {"f, h", "ARRAY[f], ARRAY[h]"},
                              {"n", "ARRAY[n]"},
                              {"t, n", "t::bytea, ARRAY[n]"}};
    for (const auto& [key, ordered_key] : kKeys) {
      for (const char* shape : {"SELECT min(id), count(*), max(id) FROM g GROUP BY # ORDER BY 1",
                                "SELECT count(*) FROM (SELECT DISTINCT # FROM g) s",
                                "SELECT count(*) FROM (SELECT # FROM g UNION SELECT # FROM g WHERE id % 3 = 0) s"}) {
        std::string hashed = shape, ordered = shape;
        for (size_t at; (at = hashed.find('#')) != std::string::npos;) hashed.replace(at, 1, key);
        for (size_t at; (at = ordered.find('#')) != std::string::npos;) ordered.replace(at, 1, ordered_key);
        std::string want = e.rows(ordered);
        ASSERT_EQ(want.substr(0, 1), "[") << want;
        EXPECT_EQ(e.rows(hashed), want) << hashed << " over keys below " << range;
      }
    }
    for (const char* column : {"f", "h", "n"}) {
      std::string c = column;
      std::string want = e.rows("SELECT min(id), count(*), (ARRAY[" + c + "])[1]::text FROM g GROUP BY ARRAY[" + c +
                                "] ORDER BY 1");
      ASSERT_EQ(want.substr(0, 1), "[") << want;
      EXPECT_EQ(e.rows("SELECT min(id), count(*), " + c + "::text FROM g GROUP BY " + c + " ORDER BY 1"), want)
          << c << " over keys below " << range;
    }
  }
}

// DISTINCT over a plain select list drops a repeated row as it is made; a
// set-returning call in the list keeps every row until the end, then drops
// the repeats. Both keep the first of equal rows with its own value (1.00
// before 1, -0 before 0, one NaN of either sign) in the order rows come,
// sorted or not.
TEST(HashJoin, RandomDistinctRowsAsTheyComeMatchTheHeldRows) {
  const char* kColumns[] = {"n", "f", "h", "t", "i, n", "n, f", "h, t", "b, s, n", "f, h, n"};
  const size_t kSizes[] = {0, 1, 5, 60, 400};
  Random next;
  for (int round = 0; round < 8; ++round) {
    LibraryEngine e;
    size_t rows = kSizes[next(std::size(kSizes))];
    ASSERT_NO_FATAL_FAILURE(make_table(e, "l", rows, next));
    for (const char* columns : kColumns) {
      for (const char* tail : {"", " ORDER BY 1 DESC", " WHERE id % 3 <> 1 ORDER BY 1"}) {
        std::string c = columns, order = tail;
        std::string streamed = "SELECT DISTINCT " + c + " FROM l" + order;
        std::string held = "SELECT " + c + " FROM (SELECT DISTINCT " + c + ", generate_series(1, 1) AS one FROM l" +
                           order + ") d";
        std::string want = e.rows(held);
        ASSERT_EQ(want.substr(0, 1), "[") << held;
        EXPECT_EQ(e.rows(streamed), want) << streamed << " over " << rows << " rows";
      }
    }
  }
}

// A DISTINCT aggregate keeps the first of equal values in the order they
// come, as grouping on the value does: past a few values its memory is an
// index rather than a list searched in turn. Over many distinct values
// (nulls, NaN of either sign, -0, equal numerics at other scales, records),
// with and without GROUP BY and ORDER BY in the call, the answers are those
// of grouping first.
TEST(HashJoin, RandomDistinctAggregatesMatchGroupingFirst) {
  // Values and whether they are records, whose arrays the engine does not make.
  const std::pair<const char*, bool> kValues[] = {
      {"i", false},           {"n", false},       {"f", false},
      {"h", false},           {"t", false},       {"b * 1000 + id % 37", false},
      {"n + id % 29", false}, {"f + id % 23", false}, {"t || (id % 31)", false},
      {"(i, t)", true},       {"(n, id % 19)", true}};
  const size_t kSizes[] = {0, 1, 17, 90, 400};
  Random next;
  for (int round = 0; round < 6; ++round) {
    LibraryEngine e;
    size_t rows = kSizes[next(std::size(kSizes))];
    ASSERT_NO_FATAL_FAILURE(make_table(e, "l", rows, next));
    for (const auto& [value, record] : kValues) {
      std::string v = value;
      for (const char* group : {"0", "id % 3"}) {
        std::string g = group;
        std::string arrays = record ? "" : ", array_agg(DISTINCT " + v + "), array_agg(DISTINCT " + v + " ORDER BY " +
                                               v + " DESC)";
        std::string distinct =
            "SELECT " + g + " AS g, count(DISTINCT " + v + ")" + arrays + " FROM l GROUP BY 1 ORDER BY 1";
        std::string grouped = "SELECT g, count(x)" +
                              std::string(record ? "" : ", array_agg(x ORDER BY first), array_agg(x ORDER BY x DESC)") +
                              " FROM (SELECT " + g + " AS g, " + v +
                              " AS x, min(id) AS first FROM l GROUP BY 1, 2) d GROUP BY 1 ORDER BY 1";
        std::string want = e.rows(grouped);
        ASSERT_EQ(want.substr(0, 1), "[") << grouped;
        EXPECT_EQ(e.rows(distinct), want) << distinct << " over " << rows << " rows";
      }
    }
  }
}

// IN and NOT IN over a subquery probe a hash table of its values (integers
// and float ranks as words of their own); = ANY and <> ALL over the same
// values as an array compare each in turn. With nulls on either side, NaN,
// -0 and equal numerics at other scales, the answers are the same.
TEST(HashJoin, RandomInListsMatchTheComparisonsOneByOne) {
  const char* kPairs[][2] = {{"i", "i"}, {"b", "s"}, {"s", "b"}, {"f", "f"}, {"h", "h"},
                             {"f", "h"}, {"n", "n"}, {"n", "i"}, {"t", "t"}};
  const size_t kSizes[] = {0, 1, 3, 40, 300};
  Random next;
  for (int round = 0; round < 10; ++round) {
    LibraryEngine e;
    size_t nl = kSizes[next(std::size(kSizes))], nr = kSizes[next(std::size(kSizes))];
    for (const auto& [name, rows] : {std::pair("l", nl), std::pair("r", nr)}) {
      ASSERT_NO_FATAL_FAILURE(make_table(e, name, rows, next));
    }
    for (const auto& [x, y] : kPairs) {
      std::string lx = std::string("l.") + x, ry = std::string("r.") + y;
      std::string filter = next(2) ? "" : " WHERE r.id % 4 <> 0";
      std::string sub = "(SELECT " + ry + " FROM r" + filter + ")";
      std::string array = "(ARRAY(SELECT " + ry + " FROM r" + filter + "))";
      std::string hashed = "SELECT l.id, " + lx + " IN " + sub + ", " + lx + " NOT IN " + sub + " FROM l";
      std::string one_by_one = "SELECT l.id, " + lx + " = ANY " + array + ", " + lx + " <> ALL " + array + " FROM l";
      std::string want = e.rows(one_by_one);
      ASSERT_EQ(want.substr(0, 1), "[") << one_by_one;
      EXPECT_EQ(e.rows(hashed), want) << hashed << " over " << nl << " and " << nr << " rows";
      std::string counted = "SELECT count(*) FROM l WHERE " + lx + " NOT IN " + sub;
      EXPECT_EQ(e.rows(counted), e.rows("SELECT count(*) FROM l WHERE " + lx + " <> ALL " + array)) << counted;
    }
  }
}

// IN, NOT IN, = ANY and <> ALL over eight or more constants probe them
// sorted once per statement; fewer are compared in turn. A long list
// answers as its halves do, each short enough to be compared in turn: with
// nulls among the candidates and the values, NaN, -0 and equal numerics at
// other scales.
TEST(HashJoin, RandomLongConstantListsAnswerAsTheirHalves) {
  const std::pair<char, const char*> kColumns[] = {{'s', "int2"},   {'i', "int4"},   {'b', "int8"}, {'n', "numeric"},
                                                   {'f', "float8"}, {'h', "float4"}, {'t', "text"}};
  Random next;
  for (int round = 0; round < 6; ++round) {
    LibraryEngine e;
    ASSERT_NO_FATAL_FAILURE(make_table(e, "l", 120, next));
    for (const auto& [c, type] : kColumns) {
      std::string first, second;
      for (int k = 0; k < 10; ++k) {
        std::string v = value_of(c, next);
        if (v != "NULL") v = "(" + v + ")::" + type;
        std::string& half = k < 5 ? first : second;
        half += (half.empty() ? "" : ", ") + v;
      }
      std::string col(1, c), all = first + ", " + second;
      std::string array = "ARRAY[" + all + "]::" + type + "[]";
      std::string long_forms = "SELECT id, " + col + " IN (" + all + "), " + col + " NOT IN (" + all + "), " + col +
                               " = ANY (" + array + "), " + col + " <> ALL (" + array + ") FROM l ORDER BY id";
      std::string a = "ARRAY[" + first + "]::" + type + "[]", b = "ARRAY[" + second + "]::" + type + "[]";
      std::string halves = "SELECT id, " + col + " IN (" + first + ") OR " + col + " IN (" + second + "), " + col +
                           " NOT IN (" + first + ") AND " + col + " NOT IN (" + second + "), " + col + " = ANY (" + a +
                           ") OR " + col + " = ANY (" + b + "), " + col + " <> ALL (" + a + ") AND " + col +
                           " <> ALL (" + b + ") FROM l ORDER BY id";
      std::string want = e.rows(halves);
      ASSERT_EQ(want.substr(0, 1), "[") << halves;
      EXPECT_EQ(e.rows(long_forms), want) << long_forms;
    }
  }
}

// An IN list over an indexed column probes the index once per distinct
// value: with repeated values, nulls, NaN, -0 and equal numerics at other
// scales among many, the rows are those the list's test keeps.
TEST(HashJoin, RandomLongInListsOverAnIndexProbeEachValueOnce) {
  const std::pair<char, const char*> kColumns[] = {
      {'i', "int4"}, {'b', "int8"}, {'n', "numeric"}, {'f', "float8"}, {'t', "text"}};
  Random next;
  for (int round = 0; round < 4; ++round) {
    LibraryEngine e;
    ASSERT_NO_FATAL_FAILURE(make_table(e, "l", 300, next));
    for (const auto& [c, type] : kColumns) {
      std::string col(1, c);
      std::string made = e.run("CREATE INDEX l_" + col + " ON l (" + col + ")");
      ASSERT_EQ(made.substr(0, 1), "[") << made;
      std::string list;
      for (int k = 0; k < 40; ++k) {
        std::string v = value_of(c, next);
        if (v != "NULL") v = "(" + v + ")::" + type;
        list += (list.empty() ? "" : ", ") + v;
      }
      std::string probed = "SELECT id, " + col + " FROM l WHERE " + col + " IN (" + list + ") ORDER BY id";
      std::string tested = "SELECT id, " + col + " FROM l WHERE (" + col + " IN (" + list + ")) IS TRUE ORDER BY id";
      std::string want = e.rows(tested);
      ASSERT_EQ(want.substr(0, 1), "[") << tested;
      EXPECT_EQ(e.rows(probed), want) << probed;
      EXPECT_NE(e.rows("EXPLAIN (COSTS OFF) " + probed).find("Index Scan using l_" + col), std::string::npos) << probed;
    }
  }
}

// Numeric keys as PostgreSQL 15 answers them: a group, a distinct row and a
// union row give their first row's own value (1.00 before 1 and 1.0), NaN
// meets NaN, -0.0 meets 0, and IN and NOT IN find an equal value at any
// scale, unknown past a null.
TEST(HashJoin, NumericKeysMeetAcrossScalesAsPostgres) {
  LibraryEngine e;
  struct Case {
    const char* sql;
    const char* rows;
  } cases[] = {
      {"SELECT n::text, count(*) FROM (VALUES (1.00), (1), ('NaN'), (1.0), (-0.0), (0), ('NaN'::numeric), (NULL)) "
       "v(n) GROUP BY n ORDER BY n",
       "[[0.0,2],[1.00,3],[NaN,2],[~,1]]"},
      {"SELECT count(*) FROM (VALUES (1.00), (1), ('NaN')) a(x) JOIN (VALUES (1.0), ('NaN'::numeric), (1.000)) b(y) "
       "ON x = y",
       "[[5]]"},
      {"SELECT x::text, x IN (SELECT y FROM (VALUES (1.0), ('NaN'::numeric), (NULL)) b(y)), "
       "x NOT IN (SELECT y FROM (VALUES (1.0), ('NaN'::numeric)) b(y)) FROM (VALUES (1.00), (2), ('NaN'), (NULL)) a(x)",
       "[[1.00,t,f],[2,~,t],[NaN,t,f],[~,~,~]]"},
      {"SELECT x::text FROM (SELECT x FROM (VALUES (1.00), (1)) a(x) UNION SELECT y FROM (VALUES (1.0)) b(y)) u",
       "[[1.00]]"},
      {"SELECT DISTINCT x::text FROM (SELECT DISTINCT x FROM (VALUES (1e30), "
       "(1000000000000000000000000000000.000), (-0.0), (0.00)) a(x)) d ORDER BY 1",
       "[[0.0],[1000000000000000000000000000000]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(e.rows(c.sql), c.rows) << c.sql;
}

}  // namespace
}  // namespace ex
