// DROP of every object kind, DROP OWNED, and TRUNCATE.
#include <gtest/gtest.h>

#include "tests/sql_parser/helpers.h"

namespace {

using sql_parser_test::parse_one;
using sql_parser_test::round_trip;

// Checks DROP and TRUNCATE with a table of statements and the exact tree or error each must give,
// used once for parsing and once for printing and parsing again. Most object kinds share one tree
// form, while roles, owned objects, triggers, event triggers and policies have forms of their own.
struct Case {
  const char* sql;
  const char* expected;
};

// The three flags that end a "drop" tree are IF EXISTS, CASCADE and CONCURRENTLY, in that order;
// RESTRICT leaves the second false, just as leaving it out does. For routines, f() carries an
// empty argument list while a bare g carries none, so the two stay distinct. Refusals come in two
// kinds: 42601 for text outside the grammar, and 0A000 for a statement that is recognised but not
// supported, placed at the word that decides it, such as RESTART at 21.
const Case kDropCases[] = {
    {R"sql(DROP TABLE IF EXISTS a, b CASCADE)sql",
     R"tree(["drop", "table", [["a", 22], ["b", 25]], true, true, false])tree"},
    {R"sql(DROP x)sql",
     R"tree(error 42601 syntax error at or near "x" @6)tree"},
    {R"sql(DROP MATERIALIZED VIEW m RESTRICT)sql",
     R"tree(["drop", "matview", [["m", 24]], false, false, false])tree"},
    {R"sql(DROP MATERIALIZED TABLE m)sql",
     R"tree(error 42601 syntax error at or near "TABLE" @19)tree"},
    {R"sql(DROP INDEX CONCURRENTLY IF EXISTS i)sql",
     R"tree(["drop", "index", [["i", 35]], true, false, true])tree"},
    {R"sql(DROP FUNCTION f(), g, h(int, OUT x text))sql",
     R"tree(["drop", "function", [["f", 15, []], ["g", 20], ["h", 23, [["i", null, ["int", [], false, 25], null, null], ["o", "x", ["text", [], false, 36], null, null]]]], false, false, false])tree"},
    {R"sql(DROP PROCEDURE p)sql",
     R"tree(["drop", "procedure", [["p", 16]], false, false, false])tree"},
    {R"sql(DROP VIEW v())sql",
     R"tree(error 42601 syntax error at or near "(" @12)tree"},
    {R"sql(DROP SCHEMA s)sql",
     R"tree(error 0A000 DROP SCHEMA is not supported by this engine @6)tree"},
    {R"sql(DROP DATABASE d)sql",
     R"tree(error 0A000 DROP DATABASE is not supported by this engine @6)tree"},
    {R"sql(DROP SEQUENCE s)sql",
     R"tree(["drop", "sequence", [["s", 15]], false, false, false])tree"},
    {R"sql(DROP TYPE IF EXISTS t)sql",
     R"tree(["drop", "type", [["t", 21]], true, false, false])tree"},
    {R"sql(DROP DOMAIN d CASCADE)sql",
     R"tree(["drop", "domain", [["d", 13]], false, true, false])tree"},
    {R"sql(DROP EXTENSION e)sql",
     R"tree(["drop", "extension", [["e", 16]], false, false, false])tree"},
    {R"sql(DROP USER IF EXISTS a, b)sql",
     R"tree(["drop_role", ["a", "b"], true])tree"},
    {R"sql(DROP ROLE r CASCADE)sql",
     R"tree(error 42601 syntax error at or near "CASCADE" @13)tree"},
    {R"sql(DROP GROUP g)sql",
     R"tree(["drop_role", ["g"], false])tree"},
    {R"sql(DROP OWNED BY CURRENT_USER, a CASCADE)sql",
     R"tree(["drop_owned", [["current_user"], ["name", "a"]], true])tree"},
    {R"sql(DROP OWNED r)sql",
     R"tree(error 42601 syntax error at or near "r" @12)tree"},
    {R"sql(DROP TRIGGER IF EXISTS t ON tab CASCADE)sql",
     R"tree(["drop_trigger", "t", "tab", true, true])tree"},
    {R"sql(DROP TRIGGER t)sql",
     R"tree(error 42601 syntax error at end of input @15)tree"},
    {R"sql(DROP EVENT TRIGGER e RESTRICT)sql",
     R"tree(["drop_event_trigger", "e", false])tree"},
    {R"sql(DROP EVENT e)sql",
     R"tree(error 42601 syntax error at or near "EVENT" @6)tree"},
    {R"sql(DROP POLICY IF EXISTS p ON t CASCADE)sql",
     R"tree(["drop_policy", "p", "t", true])tree"},
    {R"sql(DROP TABLE IF t)sql",
     R"tree(error 42601 syntax error at or near "t" @15)tree"},
    {R"sql(TRUNCATE t)sql",
     R"tree(["truncate", [["t", 10]]])tree"},
    {R"sql(TRUNCATE TABLE a, b CASCADE)sql",
     R"tree(["truncate", [["a", 16], ["b", 19]]])tree"},
    {R"sql(TRUNCATE TABLE a, b RESTART IDENTITY CASCADE)sql",
     R"tree(error 0A000 TRUNCATE ... RESTART IDENTITY is not supported by this engine @21)tree"},
    {R"sql(TRUNCATE a CONTINUE IDENTITY RESTRICT)sql",
     R"tree(["truncate", [["a", 10]]])tree"},
    {R"sql(TRUNCATE ONLY t)sql",
     R"tree(error 42601 syntax error at or near "ONLY" @10)tree"},
    {R"sql(TRUNCATE t *)sql",
     R"tree(error 42601 syntax error at or near "*" @12)tree"},
};

// The blamed token shows how far the parser commits. DROP EVENT e fails at EVENT itself, position
// 6, because the word counts only with TRIGGER after it, whereas DROP MATERIALIZED TABLE m gets
// past MATERIALIZED and fails at TABLE, position 19.
TEST(SqlDrop, TreesAndRefusalsOfTheTable) {
  for (const Case& c : kDropCases) EXPECT_EQ(parse_one(c.sql), c.expected) << c.sql;
}

// Every tree of the table, printed as SQL, parses back to itself.
TEST(SqlDrop, PrintedTreesParseBack) {
  // The printer must keep the empty parentheses of f(): without them the name would parse again
  // like g, with no argument list at all.
  for (const Case& c : kDropCases) EXPECT_EQ(round_trip(c.sql), "") << c.sql;
}

}  // namespace
