// Row writes: INSERT, UPDATE and DELETE, alone and as WITH main statements.
#include <gtest/gtest.h>

#include "tests/sql_parser/helpers.h"

namespace {

using sql_parser_test::parse_one;
using sql_parser_test::round_trip;

// Checks how INSERT, UPDATE and DELETE parse, with a table that gives each statement its exact
// tree or error text. One test compares the parse result with the table, and the other prints the
// accepted trees and parses them again. The rows go from single clauses to statements under WITH
// and to parameterised ones with $1 and the like, so a change to shared expression or query
// parsing can show up here as well as a change to the row writes themselves.
struct Case {
  const char* sql;
  const char* expected;
};

// The slots after the insert target's position are columns, rows, query, RETURNING and conflict
// clause. A plain VALUES fills the rows slot, but a parenthesised one is a query and fills the
// next. DEFAULT VALUES is one row with no values, [[]], not a null. A conflict clause can hold two
// conditions: the WHERE after DO UPDATE SET comes third after its kind, the one after the conflict
// target fifth. Absent FROM or USING lists are empty, while an absent RETURNING is null. DEFAULT
// stands only as a whole value, so DEFAULT + 1 fails at the plus sign.
const Case kDmlCases[] = {
    {R"sql(INSERT INTO t DEFAULT VALUES)sql",
     R"tree(["insert", "t", null, 13, null, [[]], null, null, null])tree"},
    {R"sql(INSERT INTO t (a, b) VALUES (1, DEFAULT))sql",
     R"tree(["insert", "t", null, 13, [["a", 16, null], ["b", 19, null]], [[["lit", "int", 1, 30], ["default", 33]]], null, null, null])tree"},
    {R"sql(INSERT INTO t (SELECT 1))sql",
     R"tree(["insert", "t", null, 13, null, null, ["select", false, [["target", ["lit", "int", 1, 23], null, 23]], [], null, [], null, [], null, null], null, null])tree"},
    {R"sql(INSERT INTO t (VALUES (1)))sql",
     R"tree(["insert", "t", null, 13, null, null, ["values", [[["lit", "int", 1, 24]]], 26, [], null, null, null, [], null, null], null, null])tree"},
    {R"sql(INSERT INTO t (a[2]) VALUES (5))sql",
     R"tree(["insert", "t", null, 13, [["a", 16, [[["lit", "int", 2, 18], null, false]]]], [[["lit", "int", 5, 30]]], null, null, null])tree"},
    {R"sql(INSERT INTO t AS x VALUES (1) ON CONFLICT (a) DO UPDATE SET b = 2 WHERE x.c > 0 RETURNING *)sql",
     R"tree(["insert", "t", "x", 13, null, [[["lit", "int", 1, 28]]], null, [["star", null, 91]], ["update", [["a", 44]], [["b", ["lit", "int", 2, 65], 61, null]], ["op", ">", ["col", "x", "c", 73], ["lit", "int", 0, 79], 77], null, null]])tree"},
    {R"sql(INSERT INTO t VALUES (1) ON CONFLICT DO NOTHING)sql",
     R"tree(["insert", "t", null, 13, null, [[["lit", "int", 1, 23]]], null, null, ["nothing", null, null, null, null, null]])tree"},
    {R"sql(INSERT INTO t VALUES (1) ON CONFLICT ON CONSTRAINT c DO NOTHING)sql",
     R"tree(["insert", "t", null, 13, null, [[["lit", "int", 1, 23]]], null, null, ["nothing", null, null, null, "c", null]])tree"},
    {R"sql(INSERT INTO t VALUES (1) ON CONFLICT (a) WHERE b > 0 DO NOTHING)sql",
     R"tree(["insert", "t", null, 13, null, [[["lit", "int", 1, 23]]], null, null, ["nothing", [["a", 39]], null, null, null, ["op", ">", ["col", null, "b", 48], ["lit", "int", 0, 52], 50]]])tree"},
    {R"sql(INSERT INTO t VALUES (1) ON CONFLICT ON c DO NOTHING)sql",
     R"tree(error 42601 syntax error at or near "c" @41)tree"},
    {R"sql(INSERT INTO t x VALUES (1))sql",
     R"tree(error 42601 syntax error at or near "x" @15)tree"},
    {R"sql(INSERT INTO t OVERRIDING SYSTEM VALUE VALUES (1))sql",
     R"tree(error 42601 syntax error at or near "OVERRIDING" @15)tree"},
    {R"sql(INSERT INTO t SELECT * FROM s)sql",
     R"tree(["insert", "t", null, 13, null, null, ["select", false, [["star", null, 22]], [["rel", "s", null, 29, null]], null, [], null, [], null, null], null, null])tree"},
    {R"sql(UPDATE ONLY t AS x SET a = DEFAULT, b[1] = 2 FROM s WHERE s.id = x.id RETURNING x.a)sql",
     R"tree(["update", "t", "x", 13, [["a", ["default", 28], 24, null], ["b", ["lit", "int", 2, 44], 37, [[["lit", "int", 1, 39], null, false]]]], [["rel", "s", null, 51, null]], ["op", "=", ["col", "s", "id", 59], ["col", "x", "id", 66], 64], [["target", ["col", "x", "a", 81], null, 81]]])tree"},
    {R"sql(UPDATE t SET a = 1 WHERE CURRENT OF c)sql",
     R"tree(["update", "t", null, 8, [["a", ["lit", "int", 1, 18], 14, null]], [], ["current_of", "c"], null])tree"},
    {R"sql(UPDATE t SET a = 1 WHERE current = 1)sql",
     R"tree(["update", "t", null, 8, [["a", ["lit", "int", 1, 18], 14, null]], [], ["op", "=", ["col", null, "current", 26], ["lit", "int", 1, 36], 34], null])tree"},
    {R"sql(UPDATE t SET (a, b) = (1, 2))sql",
     R"tree(error 42601 syntax error at or near "(" @14)tree"},
    {R"sql(UPDATE t SET a.b = 1)sql",
     R"tree(error 42601 syntax error at or near "." @15)tree"},
    {R"sql(UPDATE t SET a = DEFAULT + 1)sql",
     R"tree(error 42601 syntax error at or near "+" @26)tree"},
    {R"sql(DELETE FROM t USING s, u WHERE t.id = s.id)sql",
     R"tree(["delete", "t", null, 13, [["rel", "s", null, 21, null], ["rel", "u", null, 24, null]], ["op", "=", ["col", "t", "id", 32], ["col", "s", "id", 39], 37], null])tree"},
    {R"sql(DELETE t)sql",
     R"tree(error 42601 syntax error at or near "t" @8)tree"},
    {R"sql(DELETE FROM t RETURNING)sql",
     R"tree(error 42601 syntax error at end of input @24)tree"},
    {R"sql(WITH w AS (SELECT 1) INSERT INTO t SELECT * FROM w)sql",
     R"tree(["with", false, [["w", null, ["select", false, [["target", ["lit", "int", 1, 19], null, 19]], [], null, [], null, [], null, null], 6]], ["insert", "t", null, 34, null, null, ["select", false, [["star", null, 43]], [["rel", "w", null, 50, null]], null, [], null, [], null, null], null, null]])tree"},
    {R"sql(WITH w AS (SELECT 1) DELETE FROM t WHERE a IN (SELECT * FROM w))sql",
     R"tree(["with", false, [["w", null, ["select", false, [["target", ["lit", "int", 1, 19], null, 19]], [], null, [], null, [], null, null], 6]], ["delete", "t", null, 34, [], ["insub", ["col", null, "a", 42], ["select", false, [["star", null, 55]], [["rel", "w", null, 62, null]], null, [], null, [], null, null], false, 44], null]])tree"},
    {R"sql(UPDATE pgbench_accounts SET abalance = abalance + $1 WHERE aid = $2)sql",
     R"tree(["update", "pgbench_accounts", null, 8, [["abalance", ["op", "+", ["col", null, "abalance", 40], ["param", 1, 51], 49], 29, null]], [], ["op", "=", ["col", null, "aid", 60], ["param", 2, 66], 64], null])tree"},
    {R"sql(INSERT INTO pgbench_history (tid, bid, aid, delta, mtime) VALUES ($1, $2, $3, $4, CURRENT_TIMESTAMP))sql",
     R"tree(["insert", "pgbench_history", null, 13, [["tid", 30, null], ["bid", 35, null], ["aid", 40, null], ["delta", 45, null], ["mtime", 52, null]], [[["param", 1, 67], ["param", 2, 71], ["param", 3, 75], ["param", 4, 79], ["func", "current_timestamp", [], false, false, 83]]], null, null, null])tree"},
};

// Positions in a main statement under WITH count from the start of the whole text. In WITH w AS
// (SELECT 1) INSERT INTO t, the WITH part and its space take 21 characters, so t stands at 34,
// where a lone INSERT has it at 13. The two rows on current guard a choice made by the next word:
// CURRENT OF c names a cursor, while current = 1 reads an ordinary column of that name.
TEST(SqlRowWrites, TreesAndRefusalsOfTheTable) {
  for (const Case& c : kDmlCases) EXPECT_EQ(parse_one(c.sql), c.expected) << c.sql;
}

// Every tree of the table, printed as SQL, parses back to itself.
TEST(SqlRowWrites, PrintedTreesParseBack) {
  // Parentheses carry meaning here. If INSERT INTO t (VALUES (1)) were printed without the outer
  // pair, it would parse again with the values in the rows slot instead of the query slot, and the
  // tree would have changed. Likewise CURRENT_TIMESTAMP is held as a function node with an empty
  // argument list, though it was written without parentheses, and the printer must find a spelling
  // that leads back to that node.
  for (const Case& c : kDmlCases) EXPECT_EQ(round_trip(c.sql), "") << c.sql;
}

}  // namespace
