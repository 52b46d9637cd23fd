// SET, SHOW and the transaction statements.
#include <gtest/gtest.h>

#include "tests/sql_parser/helpers.h"

namespace {

using sql_parser_test::parse_one;
using sql_parser_test::round_trip;

// One row of the table. Rows are filled by position and both members are const char*, so a swapped
// pair still compiles and shows only as a failing test.
struct Case {
  // Spacing matters here: a refusal names a position in this text, so a space added before the
  // refused word changes the expected number.
  const char* sql;
  // Either the tree as text, or "error" with the SQLSTATE, the message and a position counted from
  // 1. In SET x = -abc the word abc starts at 10. At end of input the position is one past the
  // text: 6 for the five letters of START.
  const char* expected;
};

// In a "set" tree the last item is true for LOCAL. DEFAULT gives null, while the time zone LOCAL
// gives the string "local". Unquoted names fold to lower case and quoted ones keep theirs, so
// Public, "MyS" becomes "public, MyS". "begin" and "set_txn" hold isolation level, read only and
// deferrable, where null means the mode was not written, unlike the false that READ WRITE gives.
const Case kSettingCases[] = {
    {R"sql(SET search_path TO Public, "MyS")sql",
     R"tree(["set", "search_path", "public, MyS", false])tree"},
    {R"sql(SET LOCAL work_mem = 64)sql",
     R"tree(["set", "work_mem", "64", true])tree"},
    {R"sql(SET x = -1.50)sql",
     R"tree(["set", "x", "-1.50", false])tree"},
    {R"sql(SET x = -abc)sql",
     R"tree(error 42601 syntax error at or near "abc" @10)tree"},
    {R"sql(SET x = $1)sql",
     R"tree(error 42601 syntax error at or near "$1" @9)tree"},
    {R"sql(SET TIME ZONE LOCAL)sql",
     R"tree(["set", "timezone", "local", false])tree"},
    {R"sql(SET TIME ZONE DEFAULT)sql",
     R"tree(["set", "timezone", null, false])tree"},
    {R"sql(SET LOCAL timezone TO DEFAULT)sql",
     R"tree(["set", "timezone", null, true])tree"},
    {R"sql(SET ROLE admin)sql",
     R"tree(["set", "role", "admin", false])tree"},
    {R"sql(SET ROLE TO admin)sql",
     R"tree(["set", "role", "admin", false])tree"},
    {R"sql(SET ROLE NONE)sql",
     R"tree(["set", "role", "none", false])tree"},
    {R"sql(SET SESSION AUTHORIZATION DEFAULT)sql",
     R"tree(["set", "session_authorization", null, false])tree"},
    {R"sql(SET LOCAL SESSION AUTHORIZATION bob)sql",
     R"tree(error 42601 syntax error at or near "AUTHORIZATION" @19)tree"},
    {R"sql(SET SESSION AUTHORIZATION 'bob')sql",
     R"tree(["set", "session_authorization", "bob", false])tree"},
    {R"sql(SET CONSTRAINTS ALL IMMEDIATE)sql",
     R"tree(["set_constraints", null, false])tree"},
    {R"sql(SET CONSTRAINTS c1, c2 DEFERRED)sql",
     R"tree(["set_constraints", ["c1", "c2"], true])tree"},
    {R"sql(SET my.Custom."Sub" = 'v')sql",
     R"tree(["set", "my.custom.Sub", "v", false])tree"},
    {R"sql(SET TRANSACTION ISOLATION LEVEL SERIALIZABLE)sql",
     R"tree(["set_txn", "serializable", null, null, false])tree"},
    {R"sql(SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY, DEFERRABLE)sql",
     R"tree(["set_txn", null, true, true, true])tree"},
    {R"sql(SET SESSION CHARACTERISTICS AS TRANSACTION)sql",
     R"tree(error 42601 syntax error at end of input @43)tree"},
    {R"sql(SET LOCAL CHARACTERISTICS AS TRANSACTION READ ONLY)sql",
     R"tree(error 42601 syntax error at or near "AS" @27)tree"},
    {R"sql(BEGIN)sql",
     R"tree(["begin", null, null, null, false])tree"},
    {R"sql(START TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY)sql",
     R"tree(["begin", "repeatable read", true, null, true])tree"},
    {R"sql(BEGIN NOT DEFERRABLE READ WRITE)sql",
     R"tree(["begin", null, false, false, false])tree"},
    {R"sql(BEGIN READ ONLY,)sql",
     R"tree(["begin", null, true, null, false])tree"},
    {R"sql(START)sql",
     R"tree(error 42601 syntax error at end of input @6)tree"},
    {R"sql(BEGIN ISOLATION LEVEL)sql",
     R"tree(error 42601 syntax error at end of input @22)tree"},
    {R"sql(BEGIN ISOLATION LEVEL READ WRONG)sql",
     R"tree(error 42601 syntax error at or near "READ" @23)tree"},
    {R"sql(SHOW ALL)sql",
     R"tree(["show", null])tree"},
    {R"sql(SHOW TRANSACTION ISOLATION LEVEL)sql",
     R"tree(["show", "transaction_isolation"])tree"},
    {R"sql(SHOW TIME ZONE)sql",
     R"tree(["show", "timezone"])tree"},
    {R"sql(SHOW search_path)sql",
     R"tree(["show", "search_path"])tree"},
    {R"sql(ABORT TO s1)sql",
     R"tree(["rollback_to", "s1"])tree"},
    {R"sql(ROLLBACK TRANSACTION TO SAVEPOINT s1)sql",
     R"tree(["rollback_to", "s1"])tree"},
    {R"sql(ROLLBACK)sql",
     R"tree(["rollback", false])tree"},
    {R"sql(ROLLBACK AND CHAIN)sql",
     R"tree(["rollback", true])tree"},
};

TEST(SqlSettingsAndTransactions, TreesAndRefusalsOfTheTable) {
  // A mismatch does not end the loop, so one run reports every failing row, each named by its SQL.
  for (const Case& c : kSettingCases) EXPECT_EQ(parse_one(c.sql), c.expected) << c.sql;
}

// Every tree of the table, printed as SQL, parses back to itself.
TEST(SqlSettingsAndTransactions, PrintedTreesParseBack) {
  // The refused statements of the table go through here too, so round_trip has to answer them with
  // the empty string as well.
  for (const Case& c : kSettingCases) EXPECT_EQ(round_trip(c.sql), "") << c.sql;
}

}  // namespace
