// CREATE TRIGGER (ordinary and constraint triggers, transition tables, WHEN
// texts, arguments), CREATE EVENT TRIGGER and CREATE POLICY.
#include <gtest/gtest.h>

#include "tests/sql_parser/helpers.h"

namespace {

using sql_parser_test::parse_one;
using sql_parser_test::round_trip;

// Pairs a statement with the text parse_one must give for it. The unnamed namespace gives the type
// internal linkage, so it does not clash with the Case of the settings test when both are linked
// into one program. The members are filled in order, statement first.
struct Case {
  // The rows write this as a raw string so that the quotes of names and arguments need no escapes.
  // Keep the spacing when editing a row: accepted trees hold positions too, so even a row that is
  // not refused can change its expected text when a word moves.
  const char* sql;
  // Positions count from 1. A trigger or policy tree records where its name starts: 16 after
  // CREATE TRIGGER, 27 after CREATE CONSTRAINT TRIGGER, 22 for an event trigger and 15 for a
  // policy. Expression nodes end with their own position, so in USING (a > 0) the column is at 65,
  // the operator at 67 and the literal at 69. The "tree" delimiter is needed because one message
  // holds a parenthesis followed by a quote, which would end a plain raw string early.
  const char* expected;
};

// After the name, "create_trigger" holds the OR REPLACE flag, timing, events, UPDATE OF columns,
// table, row-level flag, WHEN text, function, arguments, position, constraint flag, FROM table,
// deferral pair and transition tables. The WHEN text is kept as written between the outer
// parentheses, even its trailing space. Arguments become strings, one token each, so f(-1) is
// refused at the 1. INITIALLY DEFERRED alone gives [true, true], a constraint trigger with no
// deferral clause gives [false, false], and an ordinary trigger gives null. Transition tables are
// stored old first, whatever order the statement names them in.
const Case kTriggerCases[] = {
    {R"sql(CREATE TRIGGER t BEFORE INSERT OR UPDATE OF a, b ON tab FOR EACH ROW EXECUTE FUNCTION f())sql",
     R"tree(["create_trigger", "t", false, "b", ["i", "u"], ["a", "b"], "tab", true, null, "f", [], 16, false, null, null, null])tree"},
    {R"sql(CREATE TRIGGER t AFTER DELETE ON tab EXECUTE PROCEDURE f('x', 10, y))sql",
     R"tree(["create_trigger", "t", false, "a", ["d"], null, "tab", false, null, "f", ["x", "10", "y"], 16, false, null, null, null])tree"},
    {R"sql(CREATE TRIGGER t AFTER DELETE ON tab EXECUTE FUNCTION f(-1))sql",
     R"tree(error 42601 syntax error at or near "1" @58)tree"},
    {R"sql(CREATE TRIGGER t AFTER UPDATE ON tab FOR EACH ROW WHEN (NEW.a > (OLD.a + 1) ) EXECUTE FUNCTION f(1.5, +))sql",
     R"tree(["create_trigger", "t", false, "a", ["u"], null, "tab", true, "NEW.a > (OLD.a + 1) ", "f", ["1.5", "+"], 16, false, null, null, null])tree"},
    {R"sql(CREATE TRIGGER t BEFORE SELECT ON tab EXECUTE FUNCTION f())sql",
     R"tree(error 42601 syntax error at or near "SELECT" @25)tree"},
    {R"sql(CREATE TRIGGER t INSTEAD OF INSERT OR DELETE OR TRUNCATE ON v FOR STATEMENT EXECUTE FUNCTION public.f())sql",
     R"tree(["create_trigger", "t", false, "i", ["i", "d", "t"], null, "v", false, null, "f", [], 16, false, null, null, null])tree"},
    {R"sql(CREATE TRIGGER t INSTEAD INSERT ON v EXECUTE FUNCTION f())sql",
     R"tree(error 42601 syntax error at or near "INSERT" @26)tree"},
    {R"sql(CREATE CONSTRAINT TRIGGER c AFTER INSERT ON tab FROM other DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION f())sql",
     R"tree(["create_trigger", "c", false, "a", ["i"], null, "tab", true, null, "f", [], 27, true, "other", [true, true], null])tree"},
    {R"sql(CREATE CONSTRAINT TRIGGER c AFTER INSERT ON tab INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION f())sql",
     R"tree(["create_trigger", "c", false, "a", ["i"], null, "tab", true, null, "f", [], 27, true, null, [true, true], null])tree"},
    {R"sql(CREATE CONSTRAINT TRIGGER c AFTER INSERT ON tab FOR EACH ROW EXECUTE FUNCTION f())sql",
     R"tree(["create_trigger", "c", false, "a", ["i"], null, "tab", true, null, "f", [], 27, true, null, [false, false], null])tree"},
    {R"sql(CREATE CONSTRAINT TRIGGER c BEFORE INSERT ON tab FOR EACH ROW EXECUTE FUNCTION f())sql",
     R"tree(error 42601 syntax error at or near "BEFORE" @29)tree"},
    {R"sql(CREATE CONSTRAINT TRIGGER c AFTER INSERT ON tab FOR EACH STATEMENT EXECUTE FUNCTION f())sql",
     R"tree(error 42601 syntax error at or near "STATEMENT" @58)tree"},
    {R"sql(CREATE CONSTRAINT TRIGGER c AFTER INSERT ON tab EXECUTE FUNCTION f())sql",
     R"tree(error 42601 syntax error at or near "EXECUTE" @49)tree"},
    {R"sql(CREATE CONSTRAINT TRIGGER c AFTER INSERT ON tab NOT DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION f())sql",
     R"tree(error 42601 constraint declared INITIALLY DEFERRED must be DEFERRABLE @83)tree"},
    {R"sql(CREATE CONSTRAINT TRIGGER c AFTER INSERT ON tab INITIALLY LATER FOR EACH ROW EXECUTE FUNCTION f())sql",
     R"tree(error 42601 syntax error at or near "LATER" @59)tree"},
    {R"sql(CREATE TRIGGER t AFTER INSERT ON tab REFERENCING NEW TABLE AS n OLD TABLE o FOR EACH STATEMENT EXECUTE FUNCTION f())sql",
     R"tree(["create_trigger", "t", false, "a", ["i"], null, "tab", false, null, "f", [], 16, false, null, null, ["o", "n"]])tree"},
    {R"sql(CREATE TRIGGER t AFTER INSERT ON tab REFERENCING OLD ROW AS r FOR EACH ROW EXECUTE FUNCTION f())sql",
     R"tree(error 0A000 ROW variable naming in the REFERENCING clause is not supported @54)tree"},
    {R"sql(CREATE TRIGGER t AFTER INSERT ON tab REFERENCING OLD TABLE a OLD TABLE b EXECUTE FUNCTION f())sql",
     R"tree(error 42601 OLD TABLE cannot be specified multiple times @16)tree"},
    {R"sql(CREATE TRIGGER t AFTER INSERT ON tab REFERENCING MID TABLE a EXECUTE FUNCTION f())sql",
     R"tree(error 42601 syntax error at or near "MID" @50)tree"},
    {R"sql(CREATE OR REPLACE TRIGGER t AFTER INSERT ON tab EXECUTE FUNCTION f())sql",
     R"tree(["create_trigger", "t", true, "a", ["i"], null, "tab", false, null, "f", [], 27, false, null, null, null])tree"},
    {R"sql(CREATE TRIGGER t AFTER INSERT ON tab EXECUTE f())sql",
     R"tree(error 42601 syntax error at or near "f" @46)tree"},
    {R"sql(CREATE EVENT TRIGGER e ON ddl_command_start WHEN TAG IN ('CREATE TABLE', 'drop table') EXECUTE FUNCTION f())sql",
     R"tree(["create_event_trigger", "e", "ddl_command_start", ["CREATE TABLE", "drop table"], "f", 22])tree"},
    {R"sql(CREATE EVENT TRIGGER e ON ddl_command_end WHEN tag IN ('CREATE TABLE') AND tag IN ('DROP TABLE') EXECUTE FUNCTION f())sql",
     R"tree(error 42601 filter variable "tag" specified more than once @22)tree"},
    {R"sql(CREATE EVENT TRIGGER e ON sql_drop WHEN "Event" IN ('x') EXECUTE FUNCTION f())sql",
     R"tree(error 42601 unrecognized filter variable "Event" @22)tree"},
    {R"sql(CREATE EVENT TRIGGER e ON sql_drop WHEN TAG IN () EXECUTE FUNCTION f())sql",
     R"tree(error 42601 syntax error at or near ")" @49)tree"},
    {R"sql(CREATE EVENT TRIGGER e ON sql_drop EXECUTE FUNCTION f(1))sql",
     R"tree(error 42601 syntax error at or near "1" @55)tree"},
    {R"sql(CREATE EVENT TRIGGER e ON sql_drop EXECUTE PROCEDURE f())sql",
     R"tree(["create_event_trigger", "e", "sql_drop", null, "f", 22])tree"},
    {R"sql(CREATE POLICY p ON t AS RESTRICTIVE FOR SELECT TO public USING (a > 0))sql",
     R"tree(["create_policy", "p", "t", false, "r", [["public"]], ["op", ">", ["col", null, "a", 65], ["lit", "int", 0, 69], 67], null, 15])tree"},
    {R"sql(CREATE POLICY p ON t AS PERMISSIVE FOR UPDATE TO CURRENT_USER, "r" USING (true) WITH CHECK (b = 1))sql",
     R"tree(["create_policy", "p", "t", true, "w", [["current_user"], ["name", "r"]], ["lit", "bool", true, 75], ["op", "=", ["col", null, "b", 93], ["lit", "int", 1, 97], 95], 15])tree"},
    {R"sql(CREATE POLICY p ON t USING (true) TO public)sql",
     R"tree(error 42601 syntax error at or near "TO" @35)tree"},
    {R"sql(CREATE POLICY p ON t FOR TRUNCATE)sql",
     R"tree(error 42601 syntax error at or near "TRUNCATE" @26)tree"},
    {R"sql(CREATE POLICY p ON t)sql",
     R"tree(["create_policy", "p", "t", true, "*", null, null, null, 15])tree"},
    {R"sql(CREATE POLICY p ON t AS LENIENT)sql",
     R"tree(error 42601 syntax error at or near "LENIENT" @25)tree"},
    {R"sql(CREATE POLICY p ON t WITH (true))sql",
     R"tree(error 42601 syntax error at or near "(" @27)tree"},
};

// Not every refusal points at the offending word. A repeated OLD TABLE is reported at the
// trigger's name, 16, and a bad or repeated event filter variable at 22, also the name. INITIALLY
// DEFERRED after NOT DEFERRABLE is reported at 83, the FOR that follows the clause.
TEST(SqlTriggersAndPolicies, TreesAndRefusalsOfTheTable) {
  // The comparison covers the whole text, so a change to a tree's layout, a message or a position
  // fails every row that contains it. The SQL is printed because the expected text alone may not
  // tell which row failed.
  for (const Case& c : kTriggerCases) EXPECT_EQ(parse_one(c.sql), c.expected) << c.sql;
}

// Every tree of the table, printed as SQL, parses back to itself.
TEST(SqlTriggersAndPolicies, PrintedTreesParseBack) {
  // An empty answer means success, and it is expected of the refused rows as well. Any clause
  // added to the table must therefore also be one the printer can write back, such as the WHEN
  // text or the transition tables.
  for (const Case& c : kTriggerCases) EXPECT_EQ(round_trip(c.sql), "") << c.sql;
}

}  // namespace
