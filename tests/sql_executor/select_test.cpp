// SELECT end to end through the library entry: parse, bind, execute and the
// protocol's row encoding, over tables made with the storage layer's calls
// in the engine's own database.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/sql_executor/library_fixture.h"
#include "tests/support/draws.h"

namespace ex {
namespace {

TEST(Select, ConstantsWithOutputNamesAndTypes) {
  LibraryEngine e;
  EXPECT_EQ(e.run("SELECT 1 AS a, NULL::text AS b"), "[[a,23,-1],[b,25,-1]] [[1,~]] SELECT 1");
}

// A chain of casts over a nameless operand is named after its outermost
// cast, as PostgreSQL does; a subquery's item keeps its own name.
TEST(Select, NestedCastsAreNamedAfterTheOutermost) {
  LibraryEngine e;
  EXPECT_EQ(e.run("SELECT 'a'::text::varchar, '1'::text::int, (1)::text::int"),
            "[[varchar,1043,-1],[int4,23,-1],[int4,23,-1]] [[a,1,1]] SELECT 1");
  EXPECT_EQ(e.run("SELECT (SELECT 1::int8)::text, (SELECT 1)::text, ('{7}'::int[])[1]::text"),
            "[[int8,25,-1],[?column?,25,-1],[text,25,-1]] [[1,1,7]] SELECT 1");
}

// An integer cast to float8 gives the bits its numeric would round to, at
// every width: exactly within 2^53, to the nearest even past it, for the
// ends of each width and for values drawn at random, as a column and as a
// constant beside a float column (f + 1); cast to numeric, the numeric its
// text reads as.
TEST(Select, IntegersCastToFloat8AndNumericAsOtherRoadsMakeThem) {
  LibraryEngine e;
  std::vector<std::string> rows = {"0, 0, 0", "1, -1, 1", "-32768, -2147483648, -9223372036854775808",
                                   "32767, 2147483647, 9223372036854775807", "7, 16777217, 9007199254740991",
                                   "-7, -16777217, -9007199254740991", "NULL, NULL, 9007199254740993",
                                   "-1, 3, -9007199254740993", "2, 5, 18014398509481985"};
  test_support::Draws next;
  for (int r = 0; r < 40; ++r) {
    // An int8 of any length up to 63 bits, of either sign.
    int64_t wide = int64_t(next(uint64_t{1} << 62)) >> next(62);
    if (next(2)) wide = -wide;
    rows.push_back(std::to_string(int(next(65536)) - 32768) + ", " +
                   std::to_string(int64_t(next(uint64_t{1} << 32)) - (int64_t{1} << 31)) + ", " + std::to_string(wide));
  }
  std::string insert = "INSERT INTO c VALUES ";
  for (size_t i = 0; i < rows.size(); ++i) insert += (i ? ", (" : "(") + rows[i] + ")";
  ASSERT_EQ(e.run("CREATE TABLE c (s int2, i int4, b int8)").substr(0, 1), "[");
  ASSERT_EQ(e.run(insert).substr(0, 1), "[");
  std::string cast = e.rows("SELECT s::float8, i::float8, b::float8, b::float8 + 1, 1::float8 + s FROM c");
  std::string rounded = e.rows(
      "SELECT s::numeric::float8, i::numeric::float8, b::numeric::float8, b::numeric::float8 + 1::numeric::float8, "
      "1::numeric::float8 + s::numeric::float8 FROM c");
  ASSERT_EQ(rounded.substr(0, 1), "[") << rounded;
  EXPECT_EQ(cast, rounded);
  // Their numerics, with and without a typmod, as their texts read.
  std::string numeric = e.rows(
      "SELECT s::numeric, i::numeric, b::numeric, b::numeric + 0.50, b < 1000000::numeric, i::numeric(12, 2) FROM c");
  std::string read = e.rows(
      "SELECT s::text::numeric, i::text::numeric, b::text::numeric, b::text::numeric + 0.50, "
      "b::text::numeric < '1000000'::numeric, i::text::numeric(12, 2) FROM c");
  ASSERT_EQ(read.substr(0, 1), "[") << read;
  EXPECT_EQ(numeric, read);
}

// Two engines over the same rows, the second with an index on b.x; every
// join kind must give the same rows on both (the index join may order a
// left row's matches differently, so rows compare as sorted sets).
struct JoinEngines {
  LibraryEngine plain, indexed;
  JoinEngines() {
    for (LibraryEngine* e : {&plain, &indexed}) {
      e->table("a", {"x", "y"}, {{I(1), I(10)}, {I(2), I(20)}, {Value(), I(30)}, {I(2), I(40)}, {I(5), I(50)}});
      Value b = e->table("b", {"x", "z"}, {{I(2), I(200)}, {I(3), I(300)}, {I(1), I(100)}, {I(2), I(201)}, {Value(), I(900)}});
      if (e == &indexed) add_index(b, {0});
    }
  }
};

std::string sorted_rows(std::string rows) {
  // "[[..],[..]]" -> the inner rows sorted.
  std::vector<std::string> parts;
  size_t depth = 0, start = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == '[' && ++depth == 2) start = i;
    if (rows[i] == ']' && depth-- == 2) parts.push_back(rows.substr(start, i - start + 1));
  }
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (auto& p : parts) out += p;
  return out;
}

TEST(Select, EveryJoinKindGivesTheSameRowsByIndexAndByLoop) {
  JoinEngines j;
  struct Case {
    const char* sql;
    const char* rows;
  } cases[] = {
      {"SELECT a.y, b.z FROM a JOIN b ON a.x = b.x", "[10,100][20,200][20,201][40,200][40,201]"},
      {"SELECT a.y, b.z FROM a LEFT JOIN b ON a.x = b.x", "[10,100][20,200][20,201][30,~][40,200][40,201][50,~]"},
      {"SELECT a.y, b.z FROM a RIGHT JOIN b ON a.x = b.x", "[10,100][20,200][20,201][40,200][40,201][~,300][~,900]"},
      {"SELECT a.y, b.z FROM a FULL JOIN b ON a.x = b.x",
       "[10,100][20,200][20,201][30,~][40,200][40,201][50,~][~,300][~,900]"},
      {"SELECT a.y, b.z FROM a CROSS JOIN b WHERE b.z = 100", "[10,100][20,100][30,100][40,100][50,100]"},
      {"SELECT a.y, b.z FROM a, b WHERE a.x = b.x AND a.y > 15", "[20,200][20,201][40,200][40,201]"},
      {"SELECT a.y, s.z FROM a LEFT JOIN LATERAL (SELECT b.z FROM b WHERE b.x = a.x) s ON true",
       "[10,100][20,200][20,201][30,~][40,200][40,201][50,~]"},
      {"SELECT x, y, z FROM a JOIN b USING (x)", "[1,10,100][2,20,200][2,20,201][2,40,200][2,40,201]"},
  };
  for (const Case& c : cases) {
    std::string plain = j.plain.rows(c.sql);
    EXPECT_EQ(sorted_rows(plain), c.rows) << c.sql << " -> " << plain;
    EXPECT_EQ(sorted_rows(j.indexed.rows(c.sql)), sorted_rows(plain)) << c.sql;
  }
}

// The inner rows of "[[..],[..]]", in order.
std::vector<std::string> row_list(const std::string& rows) {
  std::vector<std::string> parts;
  size_t depth = 0, start = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == '[' && ++depth == 2) start = i;
    if (rows[i] == ']' && depth-- == 2) parts.push_back(rows.substr(start, i - start + 1));
  }
  return parts;
}

// ORDER BY with a fixed LIMIT keeps only the leading rows while it reads
// (from the scan itself over one entry): the rows must be the first ones of
// the full sort, ties in input order, whatever FROM and WHERE are.
TEST(Select, TopRowsAreThePrefixOfTheFullSort) {
  JoinEngines j;
  const char* queries[] = {
      "SELECT x, y FROM a ORDER BY x DESC",
      "SELECT y FROM a WHERE y > 15 ORDER BY x",
      "SELECT y FROM a WHERE y > (SELECT min(z) / 10 FROM b) ORDER BY x NULLS FIRST, y DESC",
      "SELECT a.y, b.z FROM a JOIN b USING (x) ORDER BY b.z, a.y",
      "SELECT g FROM generate_series(9, 1, -1) g WHERE g % 2 = 1 ORDER BY g",
      "SELECT s.y FROM (SELECT y FROM a) s ORDER BY s.y DESC",
  };
  for (const char* q : queries) {
    std::vector<std::string> all = row_list(j.plain.rows(q));
    EXPECT_GE(all.size(), 3u) << q;
    for (size_t n : {0, 1, 3}) {
      std::vector<std::string> top = row_list(j.plain.rows(std::string(q) + " LIMIT " + std::to_string(n)));
      std::vector<std::string> prefix(all.begin(), all.begin() + std::min(n, all.size()));
      EXPECT_EQ(top, prefix) << q << " LIMIT " << n;
    }
  }
}

// An ORDER BY without a fixed LIMIT sorts the rows' flat keys; with one it
// sorts entries (a bound of half the rows or more) or keeps a heap of
// plain comparisons (a smaller one). Over random rows with nulls, NaN,
// infinities, extreme and equal integers, empty, long and shared-prefix
// texts, under random keys, directions and null placements, the three
// must give the same rows, ties in input order, and OFFSET cuts the same.
TEST(Select, WholeSortsGiveTheRowsOfTheEntrySortAndTheHeap) {
  LibraryEngine e;
  test_support::Draws draw;
  const char* ints[] = {"NULL", "0", "1", "-1", "7", "9223372036854775807", "-9223372036854775808", "4294967296"};
  const char* floats[] = {"NULL", "'NaN'", "'Infinity'", "'-Infinity'", "0", "'-0'", "1.5", "-2.25", "1e300"};
  const char* texts[] = {"NULL", "''", "'a'", "'abcdefgh'", "'abcdefghi'", "'abcdefgh' || repeat('z', 40)", "'é'",
                         "'B'", "' '", "'abc'"};
  ASSERT_EQ(e.run("CREATE TABLE r (id int, i int8, f float8, t text)"), "[] [] CREATE TABLE");
  const int kRows = 120;
  for (int id = 0; id < kRows; ++id) {
    std::string insert = "INSERT INTO r VALUES (" + std::to_string(id) + ", " + ints[draw(std::size(ints))] + ", " +
                         floats[draw(std::size(floats))] + ", " + texts[draw(std::size(texts))] + ")";
    ASSERT_EQ(e.run(insert), "[] [] INSERT 0 1") << insert;
  }
  const char* outputs[] = {"id", "id, t", "i, f, id", "t, id, i", "id, length(t)"};
  const char* keys[] = {"i", "f", "t", "id % 3", "length(t)", "i / -3", "t || 'x'", "f * 2"};
  const char* directions[] = {"", " DESC", " NULLS FIRST", " DESC NULLS LAST", " ASC NULLS LAST"};
  for (int round = 0; round < 60; ++round) {
    std::string order;
    for (uint64_t k = 0, count = 1 + draw(3); k < count; ++k) {
      order += std::string(k ? ", " : "") + keys[draw(std::size(keys))] + directions[draw(std::size(directions))];
    }
    std::string q = std::string("SELECT ") + outputs[draw(std::size(outputs))] + " FROM r ORDER BY " + order;
    std::vector<std::string> all = row_list(e.rows(q));
    ASSERT_EQ(all.size(), size_t(kRows)) << q << " -> " << e.rows(q);
    EXPECT_EQ(row_list(e.rows(q + " LIMIT 100000")), all) << q;
    std::vector<std::string> top = row_list(e.rows(q + " LIMIT 50"));
    EXPECT_EQ(top, std::vector<std::string>(all.begin(), all.begin() + 50)) << q;
    std::vector<std::string> cut = row_list(e.rows(q + " OFFSET 100"));
    EXPECT_EQ(cut, std::vector<std::string>(all.begin() + 100, all.end())) << q;
    // A LIMIT that is no fixed value leaves the rows to the whole sort, cut after.
    std::vector<std::string> page = row_list(e.rows(q + " LIMIT (SELECT 5) OFFSET 10"));
    EXPECT_EQ(page, std::vector<std::string>(all.begin() + 10, all.begin() + 15)) << q;
  }
  // Keys that are the outputs themselves, in order, sort where the outputs lie.
  for (std::string q : {"SELECT i FROM r ORDER BY i", "SELECT f FROM r ORDER BY f DESC",
                        "SELECT t, i FROM r ORDER BY t, i DESC", "SELECT f, t, i FROM r ORDER BY 1 NULLS FIRST, 2, 3",
                        "SELECT t FROM r ORDER BY 1 DESC NULLS LAST", "SELECT i, f FROM r ORDER BY f, i"}) {
    std::vector<std::string> all = row_list(e.rows(q));
    ASSERT_EQ(all.size(), size_t(kRows)) << q << " -> " << e.rows(q);
    EXPECT_EQ(row_list(e.rows(q + " LIMIT 100000")), all) << q;
  }
}

TEST(Select, ErrorsAndValuesOfTheFirstQueries) {
  JoinEngines j;
  LibraryEngine& e = j.plain;
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"SELECT x FROM a, b", "42702 column reference \"x\" is ambiguous"},
      {"SELECT 1 WHERE 1", "42804 argument of WHERE must be type boolean, not type integer"},
      {"SELECT 2147483647::int + 1", "22003 integer out of range"},
      {"SELECT (SELECT 1, 2)", "42601 subquery must return only one column"},
      {"SELECT -7 / 2, -7 % 2", "[[-3,-1]]"},
      {"SELECT 0.1::float8 + 0.2::float8", "[[0.30000000000000004]]"},
      {"SELECT 2 ^ -1074", "[[5e-324]]"},
      {"SELECT 2 ^ 1024", "22003 value out of range: overflow"},
      {"SELECT y FROM a ORDER BY x DESC, y LIMIT 3", "[[30],[50],[20]]"},
      {"SELECT y FROM a WHERE x IN (SELECT x FROM b) ORDER BY y", "[[10],[20],[40]]"},
      {"SELECT y, (SELECT z FROM b WHERE b.x = a.x AND b.z < 201) FROM a ORDER BY y",
       "[[10,100],[20,200],[30,~],[40,200],[50,~]]"},
      {"SELECT y FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.x = a.x) ORDER BY y DESC", "[[40],[20],[10]]"},
      {"SELECT y, (SELECT z FROM b WHERE b.x = a.x) FROM a", "21000 more than one row returned by a subquery used as an expression"},
      {"SELECT DISTINCT x FROM a ORDER BY x", "[[1],[2],[5],[~]]"},
      // Without ORDER BY, a LIMIT takes the first distinct rows met and the
      // scan ends there: the third row here would divide by zero.
      {"SELECT DISTINCT g % 3 FROM generate_series(1, 9) g LIMIT 2", "[[1],[2]]"},
      {"SELECT DISTINCT g % 3 FROM generate_series(1, 9) g LIMIT 2 OFFSET 1", "[[2],[0]]"},
      {"SELECT DISTINCT 10 / (3 - g) FROM generate_series(1, 5) g LIMIT 2", "[[5],[10]]"},
      // Keys past the index's long-key length, held by reference: equal
      // ones meet, those that differ in their last byte or column do not.
      {"SELECT count(*) FROM (SELECT DISTINCT repeat('k', 90) || (g % 7) FROM generate_series(1, 60) g) s", "[[7]]"},
      {"SELECT count(*) FROM (SELECT DISTINCT repeat('k', 90), g % 3, CASE WHEN g % 2 = 0 THEN 1 END "
       "FROM generate_series(1, 60) g) s",
       "[[6]]"},
      {"SELECT count(*) FROM (SELECT repeat('u', 80) || (g % 5) FROM generate_series(1, 40) g UNION "
       "SELECT repeat('u', 80) || (g % 9) FROM generate_series(1, 40) g) s",
       "[[9]]"},
      {"SELECT length(v), count(*) FROM (SELECT DISTINCT repeat('z', g % 4 * 40) AS v FROM generate_series(1, 30) g) s "
       "GROUP BY 1 ORDER BY 1",
       "[[0,1],[40,1],[80,1],[120,1]]"},
      {"SELECT * FROM (SELECT y AS n, x FROM a) v WHERE n > 30 OFFSET 1", "[[50,5]]"},
      // An empty select list ends at a clause's word.
      {"SELECT count(*) FROM (SELECT UNION SELECT) s", "[[1]]"},
      {"SELECT count(*) FROM (SELECT UNION ALL SELECT WHERE true UNION ALL SELECT FROM a WHERE y > 20) s", "[[5]]"},
      {"SELECT count(*) FROM (SELECT EXCEPT SELECT) s", "[[0]]"},
      {"SELECT count(*) FROM (SELECT FROM a GROUP BY x HAVING count(*) > 1 ORDER BY x LIMIT 5 OFFSET 0) s", "[[1]]"},
      {"SELECT a.*, 1 FROM a WHERE y = 10", "[[1,10,1]]"},
      {"SELECT 'abc' ~ 'b', 'ABC' ~* 'b', 'abc' !~ '^b', NULL::text ~ 'x'", "[[t,t,t,~]]"},
      {"SELECT 'abc' SIMILAR TO 'a%', 'abc' NOT SIMILAR TO '_b_', 'a%' SIMILAR TO 'a#%' ESCAPE '#'",
       "[[t,f,t]]"},
      {"SELECT 'a' ~ '('", "2201B invalid regular expression: parentheses () not balanced"},
      {"SELECT y FROM a WHERE y = 10 FOR UPDATE", "[[10]]"},
      {"SELECT x FROM a ORDER BY x LIMIT 2 OFFSET 1 FOR SHARE", "[[2],[2]]"},
      {"SELECT generate_series(1, 2), y FROM a FOR UPDATE",
       "0A000 FOR UPDATE is not allowed with set-returning functions in the target list"},
      {"SELECT x FROM a ORDER BY generate_series(1, 2) FOR KEY SHARE",
       "0A000 FOR KEY SHARE is not allowed with set-returning functions in the target list"},
  };
  for (const Case& c : cases) {
    std::string got = e.rows(c.sql);
    EXPECT_EQ(got, c.expected) << c.sql;
  }
}

// AND and OR chains of thousands of operands, as generated queries write
// them: each answers as the same operands grouped by parentheses in short
// chains (three-valued, nulls among them), a view of a long chain prints
// it as written, its parenthesised pairs kept, and a WHERE of one probes
// as any other.
TEST(Select, LongChainsOfAndAndOrAnswerAndPrintAsWritten) {
  LibraryEngine e;
  auto operand = [](size_t j) {
    return "CASE (k * " + std::to_string(j + 1) + " + k / 7) % 3 WHEN 0 THEN true WHEN 1 THEN false END";
  };
  for (const char* word : {" OR ", " AND "}) {
    for (size_t n : {65, 1000, 5000}) {
      std::string chain, grouped;
      for (size_t j = 0; j < n; j += 50) {
        std::string group;
        for (size_t i = j; i < std::min(n, j + 50); ++i) {
          chain += (i ? word : "") + operand(i);
          group += (i > j ? word : "") + operand(i);
        }
        grouped += (j ? word : "") + ("(" + group + ")");
      }
      std::string want = e.rows("SELECT k, " + grouped + " FROM generate_series(1, 60) k ORDER BY k");
      ASSERT_EQ(want.substr(0, 2), "[[") << want.substr(0, 200);
      EXPECT_EQ(e.rows("SELECT k, " + chain + " FROM generate_series(1, 60) k ORDER BY k"), want) << word << n;
    }
  }
  ASSERT_EQ(e.rows("CREATE TABLE ck (k int PRIMARY KEY, v int)"), "[]");
  ASSERT_EQ(e.rows("INSERT INTO ck SELECT g, g % 7 FROM generate_series(1, 3000) g"), "[]");
  std::string where, printed;
  for (int i = 1; i <= 90; ++i) {
    std::string k = std::to_string(i);
    bool pair = i % 10 == 0;
    where += std::string(i > 1 ? " OR " : "") + (pair ? "(k = " + k + " OR k = " + k + "0)" : "k = " + k);
    printed += std::string(i > 1 ? " OR " : "") +
               (pair ? "((ck.k = " + k + ") OR (ck.k = " + k + "0))" : "(ck.k = " + k + ")");
  }
  ASSERT_EQ(e.rows("CREATE VIEW long_or AS SELECT k FROM ck WHERE " + where), "[]");
  EXPECT_EQ(e.rows("SELECT pg_get_viewdef('long_or'::regclass)"),
            "[[ SELECT ck.k\n   FROM ck\n  WHERE (" + printed + ");]]");
  EXPECT_EQ(e.rows("SELECT count(*), sum(k) FROM long_or"), "[[99,8595]]");
  std::string ands;
  for (int i = 1; i <= 2000; ++i) ands += (i > 1 ? " AND " : "") + ("k <> " + std::to_string(i * 2));
  EXPECT_EQ(e.rows("SELECT count(*) FROM ck WHERE " + ands + " AND k BETWEEN 10 AND 20"), "[[5]]");
}

// An OR whose every arm sets one key column equal to a value probes the
// key's index once per value and tests the OR on each row found; it
// answers as the scan does (`k + 0` reaches no index): repeated and null
// values, arms with other conditions, a value of another type, outer rows
// of a join and of a correlated subquery, a chain of 1,000.
TEST(Select, OrsOfEqualitiesOfAKeyAnswerAsTheScan) {
  LibraryEngine e;
  for (const char* sql : {"CREATE TABLE ok (k int PRIMARY KEY, a int, s text)",
                          "INSERT INTO ok SELECT g, g % 10, 's' || g % 3 FROM generate_series(1, 2000) g",
                          "CREATE TABLE o (x int, y int)",
                          "INSERT INTO o VALUES (1, 2), (5, NULL), (NULL, 7), (1999, 2000), (3000, 1)"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  std::string thousand;
  for (int i = 1; i <= 1000; ++i) thousand += (i > 1 ? " OR # = " : "# = ") + std::to_string(i % 700 * 3);
  const std::string kQueries[] = {
      "SELECT k FROM ok WHERE # = 1 OR # = 5 OR # = 5 OR # = NULL ORDER BY 1",
      "SELECT k FROM ok WHERE (# = 3 AND a = 3) OR (# = 10 AND s = 's2') OR # = 2000 OR # = 2001 ORDER BY 1",
      "SELECT k FROM ok WHERE # = 1 OR # = 2.0 ORDER BY 1",
      "SELECT k FROM ok WHERE # = 1 OR a = 5 AND # < 30 ORDER BY 1",
      "SELECT k FROM ok WHERE # = -1 OR # = 4294967296 OR # = 7 ORDER BY 1",
      "SELECT k FROM ok WHERE NOT (# = 1 OR # = 2) AND # < 5 ORDER BY 1",
      "SELECT x, y, k FROM o JOIN ok ON # = o.x OR # = o.y ORDER BY 1, 2, 3",
      "SELECT x, (SELECT count(*) FROM ok WHERE # = o.x OR # = o.y + 1) FROM o ORDER BY 1",
      "SELECT count(*), sum(k) FROM ok WHERE " + thousand,
  };
  auto with = [](std::string sql, const char* operand) {
    for (size_t at = sql.find('#'); at != std::string::npos; at = sql.find('#')) sql.replace(at, 1, operand);
    return sql;
  };
  for (const std::string& sql : kQueries) {
    std::string want = e.rows(with(sql, "ok.k + 0"));
    ASSERT_EQ(want.substr(0, 1), "[") << want;
    EXPECT_EQ(e.rows(with(sql, "ok.k")), want) << sql;
  }
  EXPECT_NE(e.rows("EXPLAIN " + with(kQueries[1], "ok.k")).find("Index Cond: (k = ANY (ARRAY[3, 10, 2000, 2001]))"),
            std::string::npos);
}

// A scan's conjuncts `column op constant` over its own columns of integer,
// date and time and text types are compared on the stored versions: over
// random rows with nulls, and columns added with a default after some rows
// were stored, every operator either way round, alone, together and beside a
// conjunct that raises for some rows, the rows and errors are those of the
// same conjuncts each wrapped in IS TRUE, which the evaluator answers.
TEST(Select, ColumnComparisonsOfAScanAnswerAsTheEvaluator) {
  LibraryEngine e;
  test_support::Draws next;
  auto value = [&](char c) -> std::string {
    if (next(6) == 0) return "NULL";
    const int n = int(next(9)) - 4;
    switch (c) {
      case 'd': return "DATE '2026-12-" + std::to_string(10 + n) + "'";
      case 's': return "TIMESTAMP '2026-12-28 10:00:0" + std::to_string(4 + n) + "'";
      case 'z': return "TIMESTAMPTZ '2026-12-28 10:00:0" + std::to_string(4 + n) + "+00'";
      case 't': case 'v': case 'm': {
        const char* kTexts[] = {"''", "'a'", "'ab'", "'b'", "'é'", "'a longer text past sixteen bytes'", "'B'"};
        return kTexts[next(std::size(kTexts))];
      }
      case 'c': return n == 4 ? "9223372036854775807" : n == -4 ? "-9223372036854775808" : std::to_string(n);
      default: return std::to_string(n);
    }
  };
  const std::string columns = "abcdsztvm";
  auto insert = [&](int from, int count, const std::string& extra) {
    std::string sql = "INSERT INTO w VALUES ";
    for (int r = 0; r < count; ++r) {
      sql += (r ? ", (" : "(") + std::to_string(from + r);
      for (char c : columns) sql += ", " + value(c);
      sql += extra + ")";
    }
    ASSERT_EQ(e.run(sql).substr(0, 1), "[") << sql;
  };
  ASSERT_EQ(e.run("CREATE TABLE w (id int, a int2, b int4, c int8, d date, s timestamp, z timestamptz, t text, "
                  "v varchar(40), m name)")
                .substr(0, 1),
            "[");
  insert(0, 60, "");
  ASSERT_EQ(e.run("ALTER TABLE w ADD COLUMN x int4 DEFAULT 2").substr(0, 1), "[");
  ASSERT_EQ(e.run("ALTER TABLE w ADD COLUMN y text DEFAULT 'ab'").substr(0, 1), "[");
  insert(60, 60, ", " + value('b') + ", " + value('t'));
  const char* kOps[] = {"=", "<>", "<", ">", "<=", ">="};
  const std::string kColumns = "abcdsztvmxy";
  for (int q = 0; q < 300; ++q) {
    std::vector<std::string> parts;
    const size_t n = 1 + next(3);
    for (size_t k = 0; k < n; ++k) {
      const char c = kColumns[next(kColumns.size())];
      std::string constant;
      do {
        constant = value(c == 'x' ? 'b' : c == 'y' ? 't' : c);
      } while (constant == "NULL");
      if (c == 'a') constant += "::int2";
      if (c == 'c') constant += "::int8";
      if (c == 'v') constant += "::varchar";
      if (c == 'm') constant += "::name";
      const std::string op = kOps[next(std::size(kOps))];
      parts.push_back(next(2) ? std::string(1, c) + " " + op + " " + constant : constant + " " + op + " " + c);
    }
    if (next(4) == 0) parts.insert(parts.begin() + std::ptrdiff_t(next(parts.size() + 1)), "1 / (b - b) = 1");
    std::string fast, slow;
    for (size_t k = 0; k < parts.size(); ++k) {
      fast += (k ? " AND " : "") + parts[k];
      slow += (k ? " AND " : "") + ("(" + parts[k] + ") IS TRUE");
    }
    const std::string select = "SELECT id FROM w WHERE ";
    EXPECT_EQ(e.rows(select + fast + " ORDER BY id"), e.rows(select + slow + " ORDER BY id")) << fast;
  }
}

// A chain of UNIONs as generated statements write it (thousands of arms)
// answers as the nested operations would: the arms' order kept, column
// types and literals settled from the left, the same errors, a shorter
// chain or another operation inside it, a correlated chain per outer row.
// The answers are PostgreSQL 15's.
TEST(Select, LongChainsOfUnionAnswerAsNestedOnes) {
  LibraryEngine e;
  auto chain = [](size_t n, const std::function<std::string(size_t)>& arm, const char* word = " UNION ALL ") {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? word : "") + arm(i);
    return out;
  };
  auto numbered = [](const char* pattern) {
    return [pattern](size_t i) {
      std::string text = pattern;
      for (size_t at; (at = text.find('#')) != std::string::npos;) text.replace(at, 1, std::to_string(i));
      return text;
    };
  };
  const struct {
    size_t n;
    const char* want;
  } sizes[] = {{64, "[[64,2016,r9,r0]]"}, {1000, "[[1000,499500,r999,r0]]"}, {5000, "[[5000,12497500,r999,r0]]"}};
  for (const auto& size : sizes) {
    EXPECT_EQ(e.rows("SELECT count(*), sum(v), max(b), min(b) FROM (" +
                     chain(size.n, numbered("SELECT # AS v, 'r' || # AS b")) + ") s"),
              size.want);
  }
  std::string want_order;
  for (size_t i = 0; i < 101; ++i) want_order += (i ? "," : "") + std::to_string(i * 37 % 101);
  EXPECT_EQ(e.rows("SELECT string_agg(v::text, ',') FROM (" +
                   chain(101, [](size_t i) { return "SELECT " + std::to_string(i * 37 % 101) + " AS v"; }) + ") s"),
            "[[" + want_order + "]]");
  EXPECT_EQ(e.rows("SELECT count(*), sum(v) FROM (" +
                   chain(3000, [](size_t i) { return "SELECT " + std::to_string(i % 7) + " AS v"; }, " UNION ") +
                   ") s"),
            "[[7,21]]");

  // Types folded from the left: a NULL first, a numeric at 70, a literal at 90.
  auto ints = [&](size_t n, std::map<size_t, std::string> instead) {
    return chain(n, [&](size_t i) { return instead.count(i) ? instead[i] : "SELECT " + std::to_string(i) + " AS v"; });
  };
  EXPECT_EQ(e.rows("SELECT pg_typeof(v)::text, count(*), count(v), sum(v) FROM (" +
                   ints(100, {{0, "SELECT NULL AS v"}, {70, "SELECT 2.5"}, {90, "SELECT '7'"}}) + ") s GROUP BY 1"),
            "[[numeric,100,99,4799.5]]");
  EXPECT_EQ(e.rows("SELECT pg_typeof(v)::text, sum(v) FROM (" +
                   ints(300, {{150, "SELECT 10000000000"}, {250, "SELECT 0.5::float8"}}) + ") s GROUP BY 1"),
            "[[double precision,10000044450.5]]");
  // Two NULLs settle as text before the first integer, as nested.
  EXPECT_EQ(e.run("SELECT count(*) FROM (" + ints(100, {{0, "SELECT NULL"}, {1, "SELECT NULL"}}) + ") s"),
            "42804 UNION types text and integer cannot be matched");
  EXPECT_EQ(e.run("SELECT sum(v) FROM (" + ints(100, {{80, "SELECT '2.7'"}}) + ") s"),
            "22P02 invalid input syntax for type integer: \"2.7\"");
  EXPECT_EQ(e.run(ints(100, {{80, "SELECT 1, 2"}})), "42601 each UNION query must have the same number of columns");

  // An EXCEPT breaks the chain; a correlated chain runs per outer row.
  auto tens = [](size_t i) { return "SELECT " + std::to_string(i % 10) + " AS v"; };
  EXPECT_EQ(e.rows("SELECT count(*), sum(v) FROM (" + chain(70, tens) + " EXCEPT SELECT 3 UNION ALL " +
                   chain(30, tens) + ") s"),
            "[[39,177]]");
  EXPECT_EQ(e.rows("SELECT g, (SELECT sum(v) FROM (" + chain(100, numbered("SELECT g * # AS v")) +
                   ") s) FROM generate_series(1, 3) g ORDER BY g"),
            "[[1,4950],[2,9900],[3,14850]]");
}

// = ANY and <> ALL over an array that is the same for every row (a
// statement's parameter, an outer row's column) answer as a scan of it
// would: nulls among the candidates or on the left, an empty or null
// array, candidates of another type, a routine's variable changed in
// place between its statements. The answers are PostgreSQL 15's.
TEST(Select, AnyOverAParameterOrAnOuterRowsArrayAnswersAsAScan) {
  LibraryEngine e;
  ASSERT_EQ(e.rows("CREATE TABLE tp (v int, s text)"), "[]");
  ASSERT_EQ(e.rows("INSERT INTO tp SELECT g, 's' || g FROM generate_series(0, 2000) g"), "[]");
  auto array = [](const char* text) { return L({text ? T(text) : Value(), I(0)}); };
  const std::string counts =
      "SELECT count(*), count(*) FILTER (WHERE (v = ANY($1)) IS NULL), count(*) FILTER (WHERE v <> ALL($1)) "
      "FROM tp WHERE v = ANY($1) OR v < 3";
  std::string sevens = "{";
  for (int i = 0; i < 3000; i += 7) sevens += (i ? "," : "") + std::to_string(i);
  sevens += "}";
  const struct {
    const char* array;
    const char* want;
  } cases[] = {{"{1,2,3,NULL}", "[[4,1,0]]"}, {"{}", "[[3,0,3]]"}, {nullptr, "[[3,3,0]]"},
               {sevens.c_str(), "[[288,0,2]]"}, {"{5,5,5,NULL,7}", "[[5,3,0]]"}};
  for (const auto& c : cases) EXPECT_EQ(e.rows(counts, L({array(c.array)})), c.want) << (c.array ? c.array : "null");
  EXPECT_EQ(e.rows("SELECT count(*) FROM tp WHERE s = ANY($1)", L({array("{s1,s10,s100,x,NULL}")})), "[[3]]");
  EXPECT_EQ(e.rows("SELECT count(*) FROM tp WHERE v::numeric = ANY($1)", L({array("{1.5,2,3.0,4}")})), "[[3]]");

  ASSERT_EQ(e.rows("CREATE TABLE ta (id int, arr int[])"), "[]");
  ASSERT_EQ(e.rows("INSERT INTO ta SELECT g, ARRAY[g, g + 1, NULL, g * 2] FROM generate_series(1, 50) g"), "[]");
  EXPECT_EQ(e.rows("SELECT a.id, count(*) FROM ta a, tp b WHERE b.v < 121 AND b.v = ANY(a.arr) GROUP BY a.id "
                   "ORDER BY a.id LIMIT 3"),
            "[[1,2],[2,3],[3,3]]");
  EXPECT_EQ(e.rows("SELECT count(*) FROM ta a, tp b WHERE b.v < 121 AND (b.v <> ALL(a.arr)) IS NULL"), "[[5901]]");
  ASSERT_EQ(e.rows("CREATE FUNCTION anyvar() RETURNS text LANGUAGE plpgsql AS $$ "
                   "DECLARE arr int[] := ARRAY[5, 6, 7, 8, 9, 10, 11, 12, 13]; n bigint; out text := ''; "
                   "BEGIN FOR i IN 1..3 LOOP "
                   "SELECT count(*) INTO n FROM tp WHERE v < 121 AND v = ANY(arr); out := out || n || ' '; "
                   "arr[1] := 100 + i; arr[9] := NULL; "
                   "SELECT count(*) INTO n FROM tp WHERE v < 121 AND v = ANY(arr); out := out || n || ' '; "
                   "arr := arr[1:3]; END LOOP; RETURN out; END $$"),
            "[]");
  EXPECT_EQ(e.rows("SELECT anyvar()"), "[[9 8 3 3 3 3 ]]");
}

// A statement of eighty subqueries finds each one's kept rows, or runs it
// again when it reads the outer row; a volatile one that reads none runs
// once for the statement. The answers are PostgreSQL 15's.
TEST(Select, ManySubqueriesOfOneStatementEachKeepTheirOwnRows) {
  LibraryEngine e;
  std::string sql = "SELECT g, ";
  for (int i = 0; i < 40; ++i) sql += (i ? " + " : "") + ("(SELECT " + std::to_string(i) + " * 10)");
  for (int i = 0; i < 10; ++i) sql += " + (SELECT g * " + std::to_string(i) + ")";
  sql += ", g IN (SELECT x FROM generate_series(1, 2) x), ";
  for (int i = 0; i < 30; ++i) sql += (i ? " AND " : "") + ("EXISTS (SELECT 1 WHERE g > " + std::to_string(i - 30) + ")");
  sql += ", (SELECT 5) + (SELECT 5) FROM generate_series(1, 3) g ORDER BY g";
  EXPECT_EQ(e.rows(sql), "[[1,7845,t,t,10],[2,7890,t,t,10],[3,7935,f,t,10]]");
  std::string many;
  for (int i = 0; i < 40; ++i) many += "(SELECT " + std::to_string(i) + ") + ";
  EXPECT_EQ(e.rows("SELECT count(DISTINCT r), count(DISTINCT c), sum(s) FROM (SELECT " + many +
                   "g AS s, (SELECT random()) AS r, (SELECT g + random()) AS c FROM generate_series(1, 100) g) t"),
            "[[1,100,83050]]");
}

// A row equality is the AND of its column equalities: an index or a hash
// join keys on them, and the answers, nulls among them, are PostgreSQL 15's.
TEST(Select, RowEqualitiesAnswerAsTheirColumnEqualities) {
  LibraryEngine e;
  for (const char* sql : {"CREATE TABLE rk (a int, b text, c int, PRIMARY KEY (a, b))",
                          "INSERT INTO rk SELECT g, 'v' || g, g % 7 FROM generate_series(1, 300) g",
                          "INSERT INTO rk VALUES (1, 'w1', NULL)", "CREATE TABLE rj (x int, y int)",
                          "INSERT INTO rj SELECT g, g % 7 FROM generate_series(1, 300, 3) g"}) {
    ASSERT_EQ(e.rows(sql), "[]") << sql;
  }
  const struct {
    const char* sql;
    const char* want;
  } cases[] = {
      {"SELECT a, b, c FROM rk WHERE (a, b) = (7, 'v7')", "[[7,v7,0]]"},
      {"SELECT count(*) FROM rk WHERE (a, b) = (7, 'V7')", "[[0]]"},
      {"SELECT count(*) FROM rk WHERE (b, a) = ('v8', 8)", "[[1]]"},
      {"SELECT count(*) FROM rk WHERE (a, c) = (1, NULL)", "[[0]]"},
      {"SELECT count(*) FROM rk WHERE ((a, c) = (1, NULL)) IS NULL", "[[2]]"},
      {"SELECT a, b FROM rk WHERE (a, b) IN ((1, 'v1'), (5, 'v5'), (6, 'x'), (NULL, 'v9'), (1, 'w1')) ORDER BY a, b",
       "[[1,v1],[1,w1],[5,v5]]"},
      {"SELECT count(*) FROM rk WHERE (a, b) IN (SELECT g, 'v' || g FROM generate_series(1, 50) g)", "[[50]]"},
      {"SELECT count(*) FROM rk WHERE (a, b) <> (1, 'v1')", "[[300]]"},
      {"SELECT count(*), sum(x) FROM rk JOIN rj ON (rk.a, rk.c) = (rj.x, rj.y)", "[[100,14950]]"},
      {"SELECT count(*) FROM rk LEFT JOIN rj ON (rk.a, rk.c) = (rj.x, rj.y) WHERE rj.x IS NULL", "[[201]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(e.rows(c.sql), c.want) << c.sql;
  EXPECT_EQ(e.rows("EXPLAIN (COSTS OFF) SELECT * FROM rk WHERE (a, b) = (7, 'v7')"),
            "[[Index Scan using rk_pkey on rk],[  Index Cond: ((a = 7) AND (b = 'v7'::text))]]");
  EXPECT_EQ(e.rows("EXPLAIN (COSTS OFF) SELECT count(*) FROM rk JOIN rj ON (rk.a, rk.c) = (rj.x, rj.y)"),
            "[[Aggregate],[  ->  Hash Join],[        Hash Cond: ((rk.a = rj.x) AND (rk.c = rj.y))],"
            "[        ->  Seq Scan on rk],[        ->  Hash],[              ->  Seq Scan on rj]]");
}

// An IN list of parameters (as drivers bind one) is probed sorted while the
// statement holds the same parameter values: nulls among them, NOT IN, a
// mix with constants, and a routine whose variables change between its
// statements answer as a scan would. The answers are PostgreSQL 15's.
TEST(Select, InListsOfParametersAnswerAsAScan) {
  LibraryEngine e;
  ASSERT_EQ(e.rows("CREATE TABLE it (id int PRIMARY KEY, v int, s text)"), "[]");
  ASSERT_EQ(e.rows("INSERT INTO it SELECT g, g % 50, 's' || (g % 30) FROM generate_series(1, 5000) g"), "[]");
  auto params = [](std::initializer_list<const char*> texts) {
    rt::ValueList list;
    for (const char* text : texts) list.push_back(L({text ? T(text) : Value(), I(0)}));
    return Value::list(std::move(list));
  };
  auto marks = [](int from, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? ",$" : "$") + std::to_string(from + i);
    return out;
  };
  EXPECT_EQ(e.rows("SELECT count(*), count(*) FILTER (WHERE (v IN (" + marks(1, 12) + ")) IS NULL) FROM it WHERE v IN (" +
                       marks(1, 12) + ") OR v < 2",
                   params({"1", "2", "3", nullptr, "5", "6", "7", "8", "9", "10", "11", "12"})),
            "[[1200,100]]");
  EXPECT_EQ(e.rows("SELECT count(*) FROM it WHERE v NOT IN (" + marks(1, 10) + ")",
                   params({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"})),
            "[[4000]]");
  EXPECT_EQ(e.rows("SELECT count(*) FROM it WHERE v NOT IN (" + marks(1, 10) + ")",
                   params({"0", "1", "2", "3", "4", "5", "6", "7", "8", nullptr})),
            "[[0]]");
  EXPECT_EQ(e.rows("SELECT count(*) FROM it WHERE s IN (" + marks(1, 10) + ")",
                   params({"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9"})),
            "[[1669]]");
  EXPECT_EQ(e.rows("SELECT count(*) FROM it WHERE v IN (1, 2, $1, $2, 5, 6, $3, 8, 9)", params({"3", "4", "7"})),
            "[[900]]");
  ASSERT_EQ(e.rows("CREATE FUNCTION inloop() RETURNS text LANGUAGE plpgsql AS $$ "
                   "DECLARE a int := 1; b int := 2; c int := 3; d int := 4; f int := 5; g int := 6; h int := 7; "
                   "out text := ''; n bigint; "
                   "BEGIN FOR i IN 1..6 LOOP "
                   "SELECT count(*) INTO n FROM it WHERE v IN (a, b, c, d, f, g, h, 0); out := out || n || ' '; "
                   "IF i * 7 IN (a, b, c, d, f, g, h, 100) THEN out := out || 'hit' || i || ' '; END IF; "
                   "a := a + 5; b := b + 7; c := c * 2; d := 49 - i; h := i * 7 + 7; END LOOP; RETURN out; END $$"),
            "[]");
  EXPECT_EQ(e.rows("SELECT inloop()"), "[[800 hit1 600 hit2 800 hit3 800 hit4 800 hit5 700 hit6 ]]");
}

}  // namespace
}  // namespace ex
