// DECLARE ... CURSOR, FETCH and MOVE, and EXPLAIN with the statements they
// carry.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_parser/helpers.h"

namespace {

using sql_parser_test::parse_one;
using sql_parser_test::round_trip;

// Checks cursor statements and EXPLAIN with a table of SQL texts and the exact trees or errors
// expected for them, plus one generated statement too deep for the table. The table drives two
// tests, one on the parse result and one on printing and parsing again. Many rows carry a whole
// query inside the outer statement, and its positions still count from the start of the full text,
// not from the inner query.
struct Case {
  const char* sql;
  const char* expected;
};

// FETCH forms reduce to a direction and a count: NEXT is forward 1, FIRST absolute 1, LAST
// absolute -1, and ALL has a null count. A negative count keeps its direction, so FETCH -5 stays
// forward -5. The scroll slot of DECLARE has three states, null when unsaid, and the later of
// SCROLL NO SCROLL wins. A parenthesis right after EXPLAIN opens the option list, so EXPLAIN
// (SELECT 1) lacks a statement and fails at 19. INTERSECT binds tighter than UNION and EXCEPT,
// which group from the left. The number after a VALUES list is the position just past it.
const Case kCursorCases[] = {
    {R"sql(FETCH c)sql",
     R"tree(["fetch", "forward", 1, "c", false])tree"},
    {R"sql(FETCH NEXT c)sql",
     R"tree(["fetch", "forward", 1, "c", false])tree"},
    {R"sql(FETCH PRIOR IN c)sql",
     R"tree(["fetch", "backward", 1, "c", false])tree"},
    {R"sql(FETCH FIRST c)sql",
     R"tree(["fetch", "absolute", 1, "c", false])tree"},
    {R"sql(FETCH LAST FROM c)sql",
     R"tree(["fetch", "absolute", -1, "c", false])tree"},
    {R"sql(FETCH ABSOLUTE -2 FROM c)sql",
     R"tree(["fetch", "absolute", -2, "c", false])tree"},
    {R"sql(FETCH RELATIVE 3 c)sql",
     R"tree(["fetch", "relative", 3, "c", false])tree"},
    {R"sql(FETCH 5 c)sql",
     R"tree(["fetch", "forward", 5, "c", false])tree"},
    {R"sql(FETCH FORWARD 5 FROM c)sql",
     R"tree(["fetch", "forward", 5, "c", false])tree"},
    {R"sql(FETCH FORWARD c)sql",
     R"tree(["fetch", "forward", 1, "c", false])tree"},
    {R"sql(FETCH -5 FROM c)sql",
     R"tree(["fetch", "forward", -5, "c", false])tree"},
    {R"sql(FETCH BACKWARD ALL FROM c)sql",
     R"tree(["fetch", "backward", null, "c", false])tree"},
    {R"sql(FETCH BACKWARD 2 FROM c)sql",
     R"tree(["fetch", "backward", 2, "c", false])tree"},
    {R"sql(FETCH ALL IN c)sql",
     R"tree(["fetch", "forward", null, "c", false])tree"},
    {R"sql(MOVE LAST IN c)sql",
     R"tree(["fetch", "absolute", -1, "c", true])tree"},
    {R"sql(FETCH ABSOLUTE FROM c)sql",
     R"tree(error 42601 syntax error at or near "FROM" @16)tree"},
    {R"sql(FETCH +5 FROM c)sql",
     R"tree(error 42601 syntax error at or near "+" @7)tree"},
    {R"sql(FETCH ALL)sql",
     R"tree(error 42601 syntax error at end of input @10)tree"},
    {R"sql(DECLARE c CURSOR FOR SELECT 1)sql",
     R"tree(["declare_cursor", "c", null, false, false, ["select", false, [["target", ["lit", "int", 1, 29], null, 29]], [], null, [], null, [], null, null]])tree"},
    {R"sql(DECLARE c BINARY INSENSITIVE NO SCROLL CURSOR WITH HOLD FOR SELECT 1)sql",
     R"tree(["declare_cursor", "c", false, true, true, ["select", false, [["target", ["lit", "int", 1, 68], null, 68]], [], null, [], null, [], null, null]])tree"},
    {R"sql(DECLARE c SCROLL NO SCROLL CURSOR WITHOUT HOLD FOR SELECT 1)sql",
     R"tree(["declare_cursor", "c", false, false, false, ["select", false, [["target", ["lit", "int", 1, 59], null, 59]], [], null, [], null, [], null, null]])tree"},
    {R"sql(DECLARE c ASENSITIVE SCROLL CURSOR FOR VALUES (1))sql",
     R"tree(["declare_cursor", "c", true, false, false, ["values", [[["lit", "int", 1, 48]]], 50, [], null, null, null, [], null, null]])tree"},
    {R"sql(DECLARE c NO CURSOR FOR SELECT 1)sql",
     R"tree(error 42601 syntax error at or near "NO" @11)tree"},
    {R"sql(DECLARE c CURSOR WITH SELECT 1)sql",
     R"tree(error 42601 syntax error at or near "SELECT" @23)tree"},
    {R"sql(DECLARE c CURSOR SELECT 1)sql",
     R"tree(error 42601 syntax error at or near "SELECT" @18)tree"},
    {R"sql(EXPLAIN SELECT 1)sql",
     R"tree(["explain", [], ["select", false, [["target", ["lit", "int", 1, 16], null, 16]], [], null, [], null, [], null, null]])tree"},
    {R"sql(EXPLAIN ANALYZE VERBOSE SELECT 1)sql",
     R"tree(["explain", [["analyze", null], ["verbose", null]], ["select", false, [["target", ["lit", "int", 1, 32], null, 32]], [], null, [], null, [], null, null]])tree"},
    {R"sql(EXPLAIN ANALYSE DELETE FROM t)sql",
     R"tree(["explain", [["analyze", null]], ["delete", "t", null, 29, [], null, null]])tree"},
    {R"sql(EXPLAIN VERBOSE ANALYZE SELECT 1)sql",
     R"tree(error 42601 syntax error at or near "ANALYZE" @17)tree"},
    {R"sql(EXPLAIN (ANALYZE, FORMAT JSON, COSTS 0, SUMMARY 'on', "Timing" 1.5) SELECT 1)sql",
     R"tree(["explain", [["analyze", null], ["format", "json"], ["costs", "0"], ["summary", "on"], ["Timing", "1.5"]], ["select", false, [["target", ["lit", "int", 1, 76], null, 76]], [], null, [], null, [], null, null]])tree"},
    {R"sql(EXPLAIN (SELECT 1))sql",
     R"tree(error 42601 syntax error at end of input @19)tree"},
    {R"sql(EXPLAIN (COSTS OFF) (SELECT 1))sql",
     R"tree(["explain", [["costs", "off"]], ["select", false, [["target", ["lit", "int", 1, 29], null, 29]], [], null, [], null, [], null, null]])tree"},
    {R"sql(EXPLAIN (1) SELECT 1)sql",
     R"tree(error 42601 syntax error at or near "1" @10)tree"},
    {R"sql(EXPLAIN (COSTS OFF SELECT 1)sql",
     R"tree(error 42601 syntax error at or near "SELECT" @20)tree"},
    {R"sql(EXPLAIN CREATE TABLE t (a int))sql",
     R"tree(error 42601 syntax error at or near "CREATE" @9)tree"},
    {R"sql(EXPLAIN TABLE t)sql",
     R"tree(["explain", [], ["select", false, [["star", null, 15]], [["rel", "t", null, 15, null]], null, [], null, [], null, null]])tree"},
    {R"sql(EXPLAIN WITH w AS (SELECT 1) SELECT * FROM w)sql",
     R"tree(["explain", [], ["with", false, [["w", null, ["select", false, [["target", ["lit", "int", 1, 27], null, 27]], [], null, [], null, [], null, null], 14]], ["select", false, [["star", null, 37]], [["rel", "w", null, 44, null]], null, [], null, [], null, null]]])tree"},
    {R"sql(EXPLAIN UPDATE t SET a = 1)sql",
     R"tree(["explain", [], ["update", "t", null, 16, [["a", ["lit", "int", 1, 26], 22, null]], [], null, null]])tree"},
    {R"sql(EXPLAIN INSERT INTO t VALUES (1))sql",
     R"tree(["explain", [], ["insert", "t", null, 21, null, [[["lit", "int", 1, 31]]], null, null, null]])tree"},
    {R"sql(EXPLAIN SELECT 1 UNION SELECT 2 INTERSECT SELECT 3 EXCEPT VALUES (4))sql",
     R"tree(["explain", [], ["setop", "except", false, ["setop", "union", false, ["select", false, [["target", ["lit", "int", 1, 16], null, 16]], [], null, [], null, [], null, null], ["setop", "intersect", false, ["select", false, [["target", ["lit", "int", 2, 31], null, 31]], [], null, [], null, [], null, null], ["select", false, [["target", ["lit", "int", 3, 50], null, 50]], [], null, [], null, [], null, null], [], null, null], [], null, null], ["values", [[["lit", "int", 4, 67]]], 69, [], null, null, null, [], null, null], [], null, null]])tree"},
    {R"sql(DECLARE c CURSOR FOR (SELECT 1 LIMIT 1) UNION ALL SELECT 2 ORDER BY 1)sql",
     R"tree(["declare_cursor", "c", null, false, false, ["setop", "union", true, ["select", false, [["target", ["lit", "int", 1, 30], null, 30]], [], null, [], null, [], ["lit", "int", 1, 38], null], ["select", false, [["target", ["lit", "int", 2, 58], null, 58]], [], null, [], null, [], null, null], [[["lit", "int", 1, 69], false, null]], null, null]])tree"},
};

// A refusal also fixes which token gets the blame. DECLARE c NO CURSOR fails at NO, position 11,
// not at CURSOR, while DECLARE c CURSOR WITH SELECT 1 accepts WITH as the start of a hold clause
// and fails at SELECT, position 23.
TEST(SqlCursorsAndExplain, TreesAndRefusalsOfTheTable) {
  for (const Case& c : kCursorCases) EXPECT_EQ(parse_one(c.sql), c.expected) << c.sql;
}

// Every tree of the table, printed as SQL, parses back to itself.
TEST(SqlCursorsAndExplain, PrintedTreesParseBack) {
  // The printer has to put back what the tree holds only by its shape or case. The option "Timing"
  // needs its quotes, as an unquoted name is folded to lower case, and the arm (SELECT 1 LIMIT 1)
  // needs its parentheses, so that the limit stays on that arm and not on the whole union.
  for (const Case& c : kCursorCases) EXPECT_EQ(round_trip(c.sql), "") << c.sql;
}

// Cursor declarations carrying cursor declarations, 10,000 deep, are
// refused by the nesting bound with one error, not by the stack.
TEST(SqlCursorsAndExplain, CarriedStatementsNestWithinTheBound) {
  // The text is generated because a row this long, about 210,000 characters, has no place in the
  // table. Running out of stack here would end the whole test process instead of failing one
  // expectation.
  std::string sql;
  // Each repetition is exactly 21 characters, the trailing space included. The position expected
  // below depends on that length, so rewording this string means working it out again.
  for (int i = 0; i < 10000; ++i) sql += "DECLARE c CURSOR FOR ";
  // Gives the innermost declaration a query to carry, so that the text does not simply break off.
  sql += "SELECT 1";
  // The position shows where the bound bites: 257 repetitions of 21 characters fill 5397, so 5398
  // is the first character of the 258th DECLARE. The parser stops there and never reads the
  // remaining declarations. If the bound moves by one level, this number moves by 21. The code
  // 54001 sets this refusal apart from the syntax errors of the table, which carry 42601.
  EXPECT_EQ(parse_one(sql), "error 54001 stack depth limit exceeded @5398");
}

}  // namespace
