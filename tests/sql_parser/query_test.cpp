// Queries (SELECT, VALUES, TABLE, WITH, set operations and their trailing
// clauses) and FROM items with joins.
#include <gtest/gtest.h>

#include "tests/sql_parser/helpers.h"

namespace {

using sql_parser_test::parse_one;
using sql_parser_test::round_trip;

// Checks the parser on queries and FROM items by comparing a text rendering of its result with a
// stored string. A row of either table pairs one SQL text with the tree, or the error, it must
// give. The table loops hand that text to parse_one for an exact comparison and, in a separate
// test, to round_trip, which must return an empty string, so a new row is picked up by both with
// no other change. One further test looks for operator precedence inside a tree by substring. The
// tables are constant and the tests share no other state, so they can run in any order.
struct Case {
  // The text goes to the parser unchanged and is also streamed into the failure message, which is
  // how a failing row is found. Offsets in the expected string count from 1 in this text, so one
  // more blank before a token shifts that token's number and those behind it: in SELECT 1 the
  // literal sits at 8.
  const char* sql;
  // Holds either a bracketed tree or the word error, an SQLSTATE, a message and @position. The
  // position is that of the offending token, or one past the last character at end of input:
  // SELECT 1 FETCH FIRST 2 ROWS has 27 characters and fails at 28. A relation in an unknown schema
  // expects @0 instead. The named raw-string delimiter is needed because the message for VALUES ()
  // contains a closing parenthesis followed by a quote, which would end a plain raw string early.
  const char* expected;
};

// After its tag a select holds the DISTINCT flag, targets, FROM items, WHERE, GROUP BY, HAVING,
// ORDER BY, limit and offset; a list of row locks follows only when there are some. Limit precedes
// offset whatever the source order: OFFSET 2 ROWS LIMIT 3 gives the literal 3, then 2. A later
// LIMIT replaces an earlier one, even across parentheses, so LIMIT 5 LIMIT ALL leaves null and
// (SELECT 1 LIMIT 1) LIMIT 2 keeps 2. Locks accumulate instead: FOR UPDATE inside and FOR SHARE
// outside both stay. FETCH FIRST ROW ONLY supplies a literal 1 placed at the word ROW, 22.
const Case kQueryCases[] = {
    {R"sql(SELECT)sql",
     R"tree(["select", false, [], [], null, [], null, [], null, null])tree"},
    {R"sql(SELECT FROM t)sql",
     R"tree(["select", false, [], [["rel", "t", null, 13, null]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT 1 UNION SELECT 2 INTERSECT SELECT 3)sql",
     R"tree(["setop", "union", false, ["select", false, [["target", ["lit", "int", 1, 8], null, 8]], [], null, [], null, [], null, null], ["setop", "intersect", false, ["select", false, [["target", ["lit", "int", 2, 23], null, 23]], [], null, [], null, [], null, null], ["select", false, [["target", ["lit", "int", 3, 42], null, 42]], [], null, [], null, [], null, null], [], null, null], [], null, null])tree"},
    {R"sql(SELECT 1 INTERSECT SELECT 2 UNION SELECT 3)sql",
     R"tree(["setop", "union", false, ["setop", "intersect", false, ["select", false, [["target", ["lit", "int", 1, 8], null, 8]], [], null, [], null, [], null, null], ["select", false, [["target", ["lit", "int", 2, 27], null, 27]], [], null, [], null, [], null, null], [], null, null], ["select", false, [["target", ["lit", "int", 3, 42], null, 42]], [], null, [], null, [], null, null], [], null, null])tree"},
    {R"sql(SELECT 1 UNION DISTINCT SELECT 2)sql",
     R"tree(["setop", "union", false, ["select", false, [["target", ["lit", "int", 1, 8], null, 8]], [], null, [], null, [], null, null], ["select", false, [["target", ["lit", "int", 2, 32], null, 32]], [], null, [], null, [], null, null], [], null, null])tree"},
    {R"sql(SELECT 1 UNION ALL SELECT 2 EXCEPT SELECT 3)sql",
     R"tree(["setop", "except", false, ["setop", "union", true, ["select", false, [["target", ["lit", "int", 1, 8], null, 8]], [], null, [], null, [], null, null], ["select", false, [["target", ["lit", "int", 2, 27], null, 27]], [], null, [], null, [], null, null], [], null, null], ["select", false, [["target", ["lit", "int", 3, 43], null, 43]], [], null, [], null, [], null, null], [], null, null])tree"},
    {R"sql(SELECT 1 UNION SELECT 2 ORDER BY 1 LIMIT 3)sql",
     R"tree(["setop", "union", false, ["select", false, [["target", ["lit", "int", 1, 8], null, 8]], [], null, [], null, [], null, null], ["select", false, [["target", ["lit", "int", 2, 23], null, 23]], [], null, [], null, [], null, null], [[["lit", "int", 1, 34], false, null]], ["lit", "int", 3, 42], null])tree"},
    {R"sql((SELECT 1 ORDER BY 1 LIMIT 1))sql",
     R"tree(["select", false, [["target", ["lit", "int", 1, 9], null, 9]], [], null, [], null, [[["lit", "int", 1, 20], false, null]], ["lit", "int", 1, 28], null])tree"},
    {R"sql((SELECT 1 LIMIT 1) LIMIT 2)sql",
     R"tree(["select", false, [["target", ["lit", "int", 1, 9], null, 9]], [], null, [], null, [], ["lit", "int", 2, 26], null])tree"},
    {R"sql((SELECT 1) UNION (SELECT 2 LIMIT 1))sql",
     R"tree(["setop", "union", false, ["select", false, [["target", ["lit", "int", 1, 9], null, 9]], [], null, [], null, [], null, null], ["select", false, [["target", ["lit", "int", 2, 26], null, 26]], [], null, [], null, [], ["lit", "int", 1, 34], null], [], null, null])tree"},
    {R"sql(SELECT 1 LIMIT 5 LIMIT ALL)sql",
     R"tree(["select", false, [["target", ["lit", "int", 1, 8], null, 8]], [], null, [], null, [], null, null])tree"},
    {R"sql(SELECT 1 OFFSET 2 ROWS LIMIT 3)sql",
     R"tree(["select", false, [["target", ["lit", "int", 1, 8], null, 8]], [], null, [], null, [], ["lit", "int", 3, 30], ["lit", "int", 2, 17]])tree"},
    {R"sql(SELECT 1 FETCH FIRST ROW ONLY)sql",
     R"tree(["select", false, [["target", ["lit", "int", 1, 8], null, 8]], [], null, [], null, [], ["lit", "int", 1, 22], null])tree"},
    {R"sql(SELECT 1 FETCH NEXT 2 ROWS ONLY)sql",
     R"tree(["select", false, [["target", ["lit", "int", 1, 8], null, 8]], [], null, [], null, [], ["lit", "int", 2, 21], null])tree"},
    {R"sql(SELECT 1 FETCH FIRST 2 ROWS)sql",
     R"tree(error 42601 syntax error at end of input @28)tree"},
    {R"sql(SELECT * FROM t FOR UPDATE OF t NOWAIT FOR KEY SHARE)sql",
     R"tree(["select", false, [["star", null, 8]], [["rel", "t", null, 15, null]], null, [], null, [], null, null, [["u", ["t"], "nowait", 17], ["ks", null, "wait", 40]]])tree"},
    {R"sql(SELECT 1 UNION SELECT 2 FOR SHARE)sql",
     R"tree(error 0A000 FOR UPDATE is not allowed with UNION/INTERSECT/EXCEPT @25)tree"},
    {R"sql(VALUES (1) FOR UPDATE)sql",
     R"tree(error 0A000 FOR UPDATE cannot be applied to VALUES @12)tree"},
    {R"sql(VALUES (1) FOR NO KEY UPDATE)sql",
     R"tree(error 0A000 FOR NO KEY UPDATE cannot be applied to VALUES @12)tree"},
    {R"sql(SELECT DISTINCT ON (a) a FROM t)sql",
     R"tree(error 0A000 SELECT DISTINCT ON is not supported by this engine @17)tree"},
    {R"sql(SELECT DISTINCT a FROM t)sql",
     R"tree(["select", true, [["target", ["col", null, "a", 17], null, 17]], [["rel", "t", null, 24, null]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT ALL a)sql",
     R"tree(["select", false, [["target", ["col", null, "a", 12], null, 12]], [], null, [], null, [], null, null])tree"},
    {R"sql(WITH w AS (INSERT INTO t VALUES (1)) SELECT 1)sql",
     R"tree(error 0A000 data-modifying statements in WITH are not supported by this engine @12)tree"},
    {R"sql(WITH w AS (TABLE t) SELECT * FROM w)sql",
     R"tree(["with", false, [["w", null, ["select", false, [["star", null, 18]], [["rel", "t", null, 18, null]], null, [], null, [], null, null], 6]], ["select", false, [["star", null, 28]], [["rel", "w", null, 35, null]], null, [], null, [], null, null]])tree"},
    {R"sql(WITH w AS (SELECT 1) TABLE w)sql",
     R"tree(error 42601 syntax error at or near "TABLE" @22)tree"},
    {R"sql(WITH RECURSIVE w(n) AS NOT MATERIALIZED (SELECT 1) SELECT * FROM w)sql",
     R"tree(["with", true, [["w", [["n", 18]], ["select", false, [["target", ["lit", "int", 1, 49], null, 49]], [], null, [], null, [], null, null], 16]], ["select", false, [["star", null, 59]], [["rel", "w", null, 66, null]], null, [], null, [], null, null]])tree"},
    {R"sql(SELECT a b FROM t)sql",
     R"tree(["select", false, [["target", ["col", null, "a", 8], "b", 8]], [["rel", "t", null, 17, null]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT a left FROM t)sql",
     R"tree(error 42601 syntax error at or near "left" @10)tree"},
    {R"sql(SELECT a "left" FROM t)sql",
     R"tree(["select", false, [["target", ["col", null, "a", 8], "left", 8]], [["rel", "t", null, 22, null]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT 1 AS from)sql",
     R"tree(["select", false, [["target", ["lit", "int", 1, 8], "from", 8]], [], null, [], null, [], null, null])tree"},
    {R"sql(SELECT t.*, * FROM t)sql",
     R"tree(["select", false, [["star", "t", 8], ["star", null, 13]], [["rel", "t", null, 20, null]], null, [], null, [], null, null])tree"},
    {R"sql(TABLE t)sql",
     R"tree(["select", false, [["star", null, 7]], [["rel", "t", null, 7, null]], null, [], null, [], null, null])tree"},
    {R"sql(VALUES (1, DEFAULT), (2, 3))sql",
     R"tree(["values", [[["lit", "int", 1, 9], ["default", 12]], [["lit", "int", 2, 23], ["lit", "int", 3, 26]]], 28, [], null, null, null, [], null, null])tree"},
    {R"sql(VALUES ())sql",
     R"tree(error 42601 syntax error at or near ")" @9)tree"},
    {R"sql(SELECT * FROM pg_catalog.pg_class)sql",
     R"tree(["select", false, [["star", null, 8]], [["rel", "pg_class", null, 15, null]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT * FROM information_schema.tables)sql",
     R"tree(["select", false, [["star", null, 8]], [["rel", "information_schema.tables", null, 15, null]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT * FROM myschema.t)sql",
     R"tree(error 3F000 schema "myschema" does not exist @0)tree"},
    {R"sql(SELECT * FROM a.b.c)sql",
     R"tree(error 3F000 schema "a" does not exist @0)tree"},
    {R"sql(SELECT * FROM public.t.c)sql",
     R"tree(error 42601 syntax error at or near "." @23)tree"},
    {R"sql(SELECT a FROM t WHERE a > 1 GROUP BY a, b HAVING count(*) > 1 ORDER BY a DESC)sql",
     R"tree(["select", false, [["target", ["col", null, "a", 8], null, 8]], [["rel", "t", null, 15, null]], ["op", ">", ["col", null, "a", 23], ["lit", "int", 1, 27], 25], [["col", null, "a", 38], ["col", null, "b", 41]], ["op", ">", ["func", "count", [], true, false, 50], ["lit", "int", 1, 61], 59], [[["col", null, "a", 72], true, null]], null, null])tree"},
    {R"sql((WITH w AS (SELECT 1) SELECT * FROM w) ORDER BY 1)sql",
     R"tree(["with", false, [["w", null, ["select", false, [["target", ["lit", "int", 1, 20], null, 20]], [], null, [], null, [], null, null], 7]], ["select", false, [["star", null, 30]], [["rel", "w", null, 37, null]], null, [], null, [[["lit", "int", 1, 49], false, null]], null, null]])tree"},
    {R"sql((SELECT 1 FOR UPDATE) FOR SHARE)sql",
     R"tree(["select", false, [["target", ["lit", "int", 1, 9], null, 9]], [], null, [], null, [], null, null, [["u", null, "wait", 11], ["s", null, "wait", 23]]])tree"},
    {R"sql(SELECT 1 WINDOW w)sql",
     R"tree(error 42601 syntax error at or near "WINDOW" @10)tree"},
    {R"sql(SELECT 1 INTO x)sql",
     R"tree(error 42601 syntax error at or near "INTO" @10)tree"},
    {R"sql(SELECT 1 LIMIT 1 ORDER BY 1)sql",
     R"tree(error 42601 syntax error at or near "ORDER" @18)tree"},
    {R"sql(SELECT 1 FETCH FIRST 1 ROW WITH TIES)sql",
     R"tree(error 42601 syntax error at or near "WITH" @28)tree"},
    {R"sql(VALUES (DEFAULT + 1))sql",
     R"tree(error 42601 syntax error at or near "+" @17)tree"},
};

// A comma list keeps its items side by side, and a join binds tighter than the comma: in a, b FULL
// JOIN c the join takes just b and c. Chained joins nest to the left, so a JOIN b ON x JOIN c ON y
// has the first join as the left operand of the second. A bare left after a table starts a join
// and is not an alias, so t left JOIN s records a null alias for t. A subquery without an alias is
// refused, while a function may go without one when AS and column definitions follow, as in the
// json_to_record row.
const Case kFromCases[] = {
    {R"sql(SELECT * FROM (SELECT 1))sql",
     R"tree(error 42601 subquery in FROM must have an alias @15)tree"},
    {R"sql(SELECT * FROM (SELECT 1) s(a))sql",
     R"tree(["select", false, [["star", null, 8]], [["subquery", ["select", false, [["target", ["lit", "int", 1, 23], null, 23]], [], null, [], null, [], null, null], "s", 15, [["a", 28, null]], false]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT * FROM LATERAL (SELECT 1) s)sql",
     R"tree(["select", false, [["star", null, 8]], [["subquery", ["select", false, [["target", ["lit", "int", 1, 31], null, 31]], [], null, [], null, [], null, null], "s", 23, null, true]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT * FROM generate_series(1, 3) WITH ORDINALITY AS g(n, i))sql",
     R"tree(["select", false, [["star", null, 8]], [["function", [["func", "generate_series", [["lit", "int", 1, 31], ["lit", "int", 3, 34]], false, false, 15]], "g", 15, [["n", 58, null], ["i", 61, null]], true]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT * FROM json_to_record(x) AS (a int, b text))sql",
     R"tree(["select", false, [["star", null, 8]], [["function", [["func", "json_to_record", [["col", null, "x", 30]], false, false, 15]], null, 15, [["a", 37, ["int", [], false, 39]], ["b", 44, ["text", [], false, 46]]], false]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT * FROM f(x) AS t(a int))sql",
     R"tree(["select", false, [["star", null, 8]], [["function", [["func", "f", [["col", null, "x", 17]], false, false, 15]], "t", 15, [["a", 25, ["int", [], false, 27]]], false]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT * FROM ROWS FROM (f(1), pg_catalog.g(2)) AS r)sql",
     R"tree(["select", false, [["star", null, 8]], [["function", [["func", "f", [["lit", "int", 1, 28]], false, false, 26], ["func", "g", [["lit", "int", 2, 45]], false, false, 32, null, null, "pg_catalog"]], "r", 15, null, false]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT * FROM LATERAL t)sql",
     R"tree(error 42601 syntax error at or near "t" @23)tree"},
    {R"sql(SELECT * FROM ONLY t)sql",
     R"tree(error 42601 syntax error at or near "ONLY" @15)tree"},
    {R"sql(SELECT * FROM t *)sql",
     R"tree(error 42601 syntax error at or near "*" @17)tree"},
    {R"sql(SELECT * FROM a CROSS JOIN b)sql",
     R"tree(["select", false, [["star", null, 8]], [["join", "cross", ["rel", "a", null, 15, null], ["rel", "b", null, 28, null], null]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT * FROM a JOIN b USING (x, y))sql",
     R"tree(["select", false, [["star", null, 8]], [["join", "inner", ["rel", "a", null, 15, null], ["rel", "b", null, 22, null], ["using", [["x", 31], ["y", 34]]]]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT * FROM a LEFT OUTER JOIN b ON true)sql",
     R"tree(["select", false, [["star", null, 8]], [["join", "left", ["rel", "a", null, 15, null], ["rel", "b", null, 33, null], ["lit", "bool", true, 38]]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT * FROM a JOIN b)sql",
     R"tree(error 42601 syntax error at end of input @23)tree"},
    {R"sql(SELECT * FROM a JOIN b ON x JOIN c ON y)sql",
     R"tree(["select", false, [["star", null, 8]], [["join", "inner", ["join", "inner", ["rel", "a", null, 15, null], ["rel", "b", null, 22, null], ["col", null, "x", 27]], ["rel", "c", null, 34, null], ["col", null, "y", 39]]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT * FROM t x)sql",
     R"tree(["select", false, [["star", null, 8]], [["rel", "t", "x", 15, null]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT * FROM t left JOIN s ON true)sql",
     R"tree(["select", false, [["star", null, 8]], [["join", "left", ["rel", "t", null, 15, null], ["rel", "s", null, 27, null], ["lit", "bool", true, 32]]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT * FROM t AS select)sql",
     R"tree(error 42601 syntax error at or near "select" @20)tree"},
    {R"sql(SELECT * FROM t AS x (a, b))sql",
     R"tree(["select", false, [["star", null, 8]], [["rel", "t", "x", 15, [["a", 23, null], ["b", 26, null]]]], null, [], null, [], null, null])tree"},
    {R"sql(SELECT * FROM a NATURAL JOIN b)sql",
     R"tree(error 42601 syntax error at or near "NATURAL" @17)tree"},
    {R"sql(SELECT * FROM s.f(1))sql",
     R"tree(error 3F000 schema "s" does not exist @15)tree"},
    {R"sql(SELECT * FROM a, b FULL JOIN c ON c.x = b.x)sql",
     R"tree(["select", false, [["star", null, 8]], [["rel", "a", null, 15, null], ["join", "full", ["rel", "b", null, 18, null], ["rel", "c", null, 30, null], ["op", "=", ["col", "c", "x", 35], ["col", "b", "x", 41], 39]]], null, [], null, [], null, null])tree"},
};

// Covers where trailing clauses end up, besides the shapes of single queries. A setop node holds
// the ALL flag, its two operands and then the ORDER BY, limit and offset of the whole: in SELECT 1
// UNION SELECT 2 ORDER BY 1 LIMIT 3 both inner selects keep empty slots. A parenthesised operand
// keeps its own clauses, and an ORDER BY after a parenthesised WITH lands in the select under the
// with node.
TEST(SqlQueries, TreesAndRefusalsOfTheTable) {
  // EXPECT_EQ does not leave the loop on a mismatch, so one run reports each failing row. The
  // comparison is exact down to blanks, so a moved position or an added slot in the tree shows up
  // in the rows that contain it.
  for (const Case& c : kQueryCases) EXPECT_EQ(parse_one(c.sql), c.expected) << c.sql;
}

// A function item holds a list of calls, so a plain call and ROWS FROM share one form: f(1) and
// pg_catalog.g(2) become two func nodes under the alias r. The schema makes the second call's node
// longer, six entries growing to nine with pg_catalog last, whereas a relation written
// pg_catalog.pg_class loses its prefix. Column entries carry a name, a position and a type, which
// is null where the alias gives names alone, as in s(a).
TEST(SqlFromItems, TreesAndRefusalsOfTheTable) {
  // Refusals are compared by position too. An inner join needs ON or USING, and the missing
  // condition is reported where it should have begun: SELECT * FROM a JOIN b has 22 characters and
  // fails at 23, not at JOIN. A cross join takes no condition and stores null there.
  for (const Case& c : kFromCases) EXPECT_EQ(parse_one(c.sql), c.expected) << c.sql;
}

// Uses a chain on which plain left-to-right grouping would give a different tree. EXCEPT comes
// first, so INTERSECT has to take the middle operand away from it; with INTERSECT written first,
// both groupings would agree and the test would tell nothing.
TEST(SqlQueries, IntersectBindsTighterThanUnionAndExcept) {
  // a EXCEPT b INTERSECT c is a EXCEPT (b INTERSECT c).
  std::string tree = parse_one("SELECT 1 EXCEPT SELECT 2 INTERSECT SELECT 3");
  // The 30 characters end at the opening of the left operand, just after its bracket, quote and
  // first letter, so this expectation settles the root operator and the ALL flag only. The count
  // has to match the length of the literal: changing either one alone makes the comparison fail.
  EXPECT_EQ(tree.substr(0, 30), R"(["setop", "except", false, ["s)");
  // Settles the grouping: directly after the intersect node's flag comes its left operand, which
  // must be the select of literal 2. Had the chain been read as (1 EXCEPT 2) INTERSECT 3, a setop
  // node would stand there and find would return npos.
  EXPECT_NE(tree.find(R"(["setop", "intersect", false, ["select", false, [["target", ["lit", "int", 2)"),
            std::string::npos);
}

// Every tree of the table, printed as SQL, parses back to itself.
TEST(SqlQueries, PrintedTreesParseBack) {
  // Rows that expect an error go through round_trip as well and must also give an empty string, so
  // the table needs no filter. Any other return value appears in the failure output beside the SQL
  // text of its row.
  for (const Case& c : kQueryCases) EXPECT_EQ(round_trip(c.sql), "") << c.sql;
  // FROM rows put more weight on the printer, since aliases, typed column lists, LATERAL, WITH
  // ORDINALITY and the nesting of joins all have to survive being written out. A printer that
  // dropped the alias of (SELECT 1) s(a), for example, would produce text the parser refuses.
  for (const Case& c : kFromCases) EXPECT_EQ(round_trip(c.sql), "") << c.sql;
}

}  // namespace
