// Roles and privileges: GRANT and REVOKE of privileges and of membership,
// ALTER DEFAULT PRIVILEGES, ALTER ROLE, USER and GROUP, REASSIGN OWNED, and
// errors near a password that never quote it.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_parser/helpers.h"

namespace {

using sql_parser_test::parse_one;
using sql_parser_test::round_trip;

// Checks role and privilege statements in two ways: by a table of SQL texts with their expected
// trees or errors, and by a separate set of mistyped password clauses. The table is read by two
// tests, one comparing the output of parse_one exactly and one requiring an empty string from
// round_trip. The password test compares no whole tree; it requires a syntax error that does not
// contain the password, then fixes two messages exactly to show where the quoting of source text
// is cut short. The tests share only constant data and do not depend on their order.
struct Case {
  // Quoting in the text changes the meaning of a grantee. PUBLIC written bare gives the
  // one-element node public, while the same word in double quotes gives a name node, and
  // CURRENT_USER or CURRENT_ROLE get nodes of their own.
  const char* sql;
  // In a grant, null and an empty list differ. GRANT ALL ON t stores null for the privileges,
  // meaning all of them, whereas GRANT ALL PRIVILEGES (a, b) ON t stores an empty list there and
  // puts null with the columns a and b into the last slot. Code that treated the two alike would
  // widen a column grant to the whole table.
  const char* expected;
};

// Whether ON follows decides between privileges and membership: GRANT ALL ON t is a privilege
// grant, but GRANT ALL TO r grants a role named all. Several spellings share one tree. ALTER GROUP
// g ADD USER a, b becomes a grant_role of g to a and b, DROP USER becomes revoke_role, and SET
// search_path = DEFAULT becomes a reset. Two IN SCHEMA clauses merge into the one list a, b, c. In
// grant and revoke nodes the first flag is the grant option and the second is CASCADE, so REVOKE
// GRANT OPTION FOR with CASCADE shows true, true.
const Case kRoleCases[] = {
    {R"sql(GRANT SELECT ON t TO r)sql",
     R"tree(["grant", ["select"], "table", [["t", 17]], [["name", "r"]], false, false, []])tree"},
    {R"sql(GRANT SELECT, UPDATE (a, b) ON TABLE t TO PUBLIC)sql",
     R"tree(["grant", ["select"], "table", [["t", 38]], [["public"]], false, false, [["update", ["a", "b"]]]])tree"},
    {R"sql(GRANT ALL ON t TO r)sql",
     R"tree(["grant", null, "table", [["t", 14]], [["name", "r"]], false, false, []])tree"},
    {R"sql(GRANT ALL PRIVILEGES (a, b) ON t TO r)sql",
     R"tree(["grant", [], "table", [["t", 32]], [["name", "r"]], false, false, [[null, ["a", "b"]]]])tree"},
    {R"sql(GRANT ALL TO r)sql",
     R"tree(["grant_role", [["name", "all"]], [["name", "r"]], false])tree"},
    {R"sql(GRANT EXECUTE ON FUNCTION f(int, text), g TO r WITH GRANT OPTION GRANTED BY CURRENT_USER)sql",
     R"tree(["grant", ["execute"], "function", [["f", 27, [["i", null, ["int", [], false, 29], null, null], ["i", null, ["text", [], false, 34], null, null]]], ["g", 41]], [["name", "r"]], true, false, []])tree"},
    {R"sql(GRANT SELECT ON ALL TABLES IN SCHEMA public TO r)sql",
     R"tree(["grant", ["select"], "all_tables", [], [["name", "r"]], false, false, []])tree"},
    {R"sql(GRANT SELECT ON ALL TABLES IN SCHEMA other TO r)sql",
     R"tree(error 3F000 schema "other" does not exist @1)tree"},
    {R"sql(GRANT SELECT ON ALL VIEWS IN SCHEMA public TO r)sql",
     R"tree(error 42601 syntax error at or near "GRANT" @1)tree"},
    {R"sql(GRANT USAGE ON FOREIGN DATA WRAPPER w TO r)sql",
     R"tree(error 0A000 GRANT ON FOREIGN is not supported by this engine @16)tree"},
    {R"sql(REVOKE USAGE ON LANGUAGE plpgsql FROM r)sql",
     R"tree(error 0A000 GRANT ON LANGUAGE is not supported by this engine @17)tree"},
    {R"sql(GRANT SELECT ON TABLE type TO r)sql",
     R"tree(["grant", ["select"], "table", [["type", 23]], [["name", "r"]], false, false, []])tree"},
    {R"sql(REVOKE GRANT OPTION FOR SELECT ON t FROM r CASCADE)sql",
     R"tree(["revoke", ["select"], "table", [["t", 35]], [["name", "r"]], true, true, []])tree"},
    {R"sql(GRANT a, b TO m WITH ADMIN OPTION)sql",
     R"tree(["grant_role", [["name", "a"], ["name", "b"]], [["name", "m"]], true])tree"},
    {R"sql(GRANT a TO m WITH ADMIN FALSE)sql",
     R"tree(["grant_role", [["name", "a"]], [["name", "m"]], false])tree"},
    {R"sql(GRANT a TO m WITH INHERIT FALSE, WITH SET TRUE)sql",
     R"tree(["grant_role", [["name", "a"]], [["name", "m"]], false])tree"},
    {R"sql(GRANT a TO m WITH INHERIT FALSE, SET TRUE)sql",
     R"tree(error 42601 syntax error at or near "SET" @34)tree"},
    {R"sql(GRANT a TO m WITH GRANT OPTION)sql",
     R"tree(error 42601 syntax error at or near "GRANT" @19)tree"},
    {R"sql(REVOKE ADMIN OPTION FOR a FROM m)sql",
     R"tree(["revoke_role", [["name", "a"]], [["name", "m"]], true])tree"},
    {R"sql(GRANT CURRENT_USER ON t TO r)sql",
     R"tree(error 42601 syntax error at or near "GRANT" @1)tree"},
    {R"sql(GRANT SESSION_USER (a) ON t TO r)sql",
     R"tree(error 42601 syntax error at or near "GRANT" @1)tree"},
    {R"sql(GRANT a TO GROUP m, CURRENT_ROLE, "public")sql",
     R"tree(["grant_role", [["name", "a"]], [["name", "m"], ["current_role"], ["name", "public"]], false])tree"},
    {R"sql(ALTER DEFAULT PRIVILEGES IN SCHEMA a, b IN SCHEMA c GRANT SELECT ON TABLES TO r)sql",
     R"tree(["default_privileges", [], ["a", "b", "c"], true, ["select"], "tables", [["name", "r"]], false, false, 53])tree"},
    {R"sql(ALTER DEFAULT PRIVILEGES FOR ROLE o REVOKE ALL ON TABLES FROM r)sql",
     R"tree(["default_privileges", [["name", "o"]], [], false, null, "tables", [["name", "r"]], false, false, 37])tree"},
    {R"sql(ALTER DEFAULT PRIVILEGES FOR USER o REVOKE GRANT OPTION FOR INSERT, UPDATE ON tables FROM r RESTRICT)sql",
     R"tree(["default_privileges", [["name", "o"]], [], false, ["insert", "update"], "tables", [["name", "r"]], true, false, 37])tree"},
    {R"sql(ALTER DEFAULT PRIVILEGES IN SCHEMA a SELECT ON TABLES TO r)sql",
     R"tree(error 42601 syntax error at or near "SELECT" @38)tree"},
    {R"sql(ALTER ROLE ALL SET x = 1)sql",
     R"tree(error 0A000 ALTER ROLE ALL is not supported by this engine @12)tree"},
    {R"sql(ALTER ROLE r IN DATABASE d RENAME TO s)sql",
     R"tree(error 42601 syntax error at or near "RENAME" @28)tree"},
    {R"sql(ALTER ROLE r IN DATABASE d SET work_mem TO '4MB', 5)sql",
     R"tree(["role_db_setting", ["name", "r"], "d", ["set", "work_mem", "4MB, 5"]])tree"},
    {R"sql(ALTER USER u NOLOGIN CONNECTION LIMIT 5)sql",
     R"tree(["alter_role", ["name", "u"], ["options", [["login", false], ["connlimit", 5]]]])tree"},
    {R"sql(ALTER ROLE r IN ROLE a)sql",
     R"tree(error 42601 syntax error at or near "ROLE" @17)tree"},
    {R"sql(ALTER ROLE r ROLE a)sql",
     R"tree(error 42601 syntax error at or near "ROLE" @14)tree"},
    {R"sql(ALTER ROLE r)sql",
     R"tree(["alter_role", ["name", "r"], ["options", []]])tree"},
    {R"sql(ALTER ROLE r ADD USER a)sql",
     R"tree(error 42601 syntax error at or near "ADD" @14)tree"},
    {R"sql(ALTER GROUP g ADD USER a, b)sql",
     R"tree(["grant_role", [["name", "g"]], [["name", "a"], ["name", "b"]], false])tree"},
    {R"sql(ALTER GROUP g DROP USER a)sql",
     R"tree(["revoke_role", [["name", "g"]], [["name", "a"]], false])tree"},
    {R"sql(ALTER ROLE r RENAME TO s)sql",
     R"tree(["alter_role", ["name", "r"], ["rename", "s"]])tree"},
    {R"sql(ALTER ROLE r SET search_path = DEFAULT)sql",
     R"tree(["alter_role", ["name", "r"], ["reset", "search_path"]])tree"},
    {R"sql(ALTER ROLE r SET x FROM CURRENT)sql",
     R"tree(error 0A000 SET FROM CURRENT is not supported by this engine @14)tree"},
    {R"sql(ALTER ROLE r RESET ALL)sql",
     R"tree(["alter_role", ["name", "r"], ["reset", null]])tree"},
    {R"sql(ALTER ROLE CURRENT_USER RESET x.y)sql",
     R"tree(["alter_role", ["current_user"], ["reset", "x.y"]])tree"},
    {R"sql(ALTER ROLE r PASSWORD NULL)sql",
     R"tree(["alter_role", ["name", "r"], ["options", [["password", null]]]])tree"},
    {R"sql(ALTER ROLE r PASSWORD 5)sql",
     R"tree(error 42601 syntax error at or near "5" @23)tree"},
    {R"sql(ALTER ROLE r UNENCRYPTED PASSWORD 'x')sql",
     R"tree(error 0A000 UNENCRYPTED PASSWORD is no longer supported @14)tree"},
    {R"sql(ALTER ROLE r ENCRYPTED 'secret')sql",
     R"tree(error 42601 syntax error at or near "ENCRYPTED" @14)tree"},
    {R"sql(ALTER ROLE r PASSWORD "secret")sql",
     R"tree(error 42601 syntax error at or near "PASSWORD" @14)tree"},
    {R"sql(ALTER ROLE r WITH PASSWORD 'secret)sql",
     R"tree(error 42601 unterminated quoted string at or near "'" @28)tree"},
    {R"sql(ALTER ROLE r PASSWORD $$secret)sql",
     R"tree(error 42601 unterminated dollar-quoted string at or near "$$" @23)tree"},
    {R"sql(REASSIGN OWNED BY a, CURRENT_USER TO b)sql",
     R"tree(["reassign_owned", [["name", "a"], ["current_user"]], ["name", "b"]])tree"},
};

// Some refusals point at the start of the statement and not at the word that caused them: ALL
// VIEWS IN SCHEMA is reported near GRANT at 1, while GRANT ON FOREIGN is reported at 16, the
// object kind itself.
TEST(SqlRoles, TreesAndRefusalsOfTheTable) {
  for (const Case& c : kRoleCases) EXPECT_EQ(parse_one(c.sql), c.expected) << c.sql;
}

// Mistyped password clauses: the error points at the clause and never
// carries the password text, whether the parser or the lexer refuses it.
TEST(SqlRoles, ErrorsNearAPasswordNeverQuoteIt) {
  // The first two texts have closed quotes, so the lexer accepts them and the parser refuses the
  // clause. The other four leave a plain string, an E string, a tagged dollar quote and a quoted
  // identifier open, so the lexer fails first. Both paths build their own message and each must
  // leave the password out.
  const char* const kTexts[] = {
      "ALTER ROLE r ENCRYPTED 'hunter2'",
      "ALTER ROLE r PASSWORD \"hunter2\"",
      "CREATE ROLE r LOGIN PASSWORD 'hunter2",
      "CREATE USER u WITH ENCRYPTED PASSWORD E'hunter2",
      "CREATE USER u PASSWORD $pw$hunter2",
      "CREATE USER u PASSWORD \"hunter2",
  };
  for (const char* sql : kTexts) {
    std::string result = parse_one(sql);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with this prefix. It also proves that the statement was refused, without
    // which the next check could pass on some other output.
    EXPECT_EQ(result.rfind("error 42601 ", 0), 0u) << sql << " gave " << result;
    EXPECT_EQ(result.find("hunter2"), std::string::npos) << sql << " gave " << result;
  }
  // Inside a password clause the message quotes just the opening quote mark. The position still
  // leads to the string: CREATE USER u PASSWORD and its blank fill 23 characters, so the quote
  // stands at 24.
  EXPECT_EQ(parse_one("CREATE USER u PASSWORD 'hunter2"),
            "error 42601 unterminated quoted string at or near \"'\" @24");
  // Elsewhere an open string is quoted to the end of the text, so the shortening must depend on
  // the password clause and must not apply to strings in general.
  EXPECT_EQ(parse_one("SELECT 'hunter2"), "error 42601 unterminated quoted string at or near \"'hunter2\" @8");
}

// Every tree of the table, printed as SQL, parses back to itself.
TEST(SqlRoles, PrintedTreesParseBack) {
  // GRANTED BY and the spelling USER or GROUP leave no trace in the tree, so what has to match
  // after printing is the tree and not the original wording.
  for (const Case& c : kRoleCases) EXPECT_EQ(round_trip(c.sql), "") << c.sql;
}

}  // namespace
