// Scripts: statement splitting and positions, the utility statements parsed
// by the dispatcher, and the refusals that stop a whole script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/parser/parser.h"
#include "tests/sql_parser/helpers.h"
#include "value/runtime.h"

namespace {

using sql_parser_test::parse_one;
using sql_parser_test::round_trip;
using sql_parser_test::script_error;
using sql_parser_test::show;

// Checks whole scripts: how a text is split into statements, which error ends it and what remains
// of the statements before that error. A table of single utility statements goes through parse_one
// and round_trip, while the script tests call f_ps_parse_script, directly or through script and
// script_error. Its result is a pair of a statement list and an error, which is null on success.
// Long generated scripts and deep nesting exercise the token storage and the depth bound, so
// several tests compute their expected positions while they build the input.
struct Case {
  const char* sql;
  // A null name stands for ALL or for the star form, as in CLOSE ALL, RESET ALL and UNLISTEN *. An
  // omitted NOTIFY payload is an empty string instead.
  const char* expected;
};

// Synonyms share one tree: END gives commit, ABORT gives rollback and ANALYSE gives analyze.
// VACUUM keeps tables and column lists in parallel, so t1, t2 (a, b) gives two tables and a second
// list of null and the columns a, b; both lists must stay the same length. RESET TIME ZONE yields
// timezone, while RESET time keeps the name time.
const Case kScriptCases[] = {
    {R"sql(CLOSE ALL)sql",
     R"tree(["close_cursor", null])tree"},
    {R"sql(CLOSE c)sql",
     R"tree(["close_cursor", "c"])tree"},
    {R"sql(CALL p(1, 2))sql",
     R"tree(["call", ["func", "p", [["lit", "int", 1, 8], ["lit", "int", 2, 11]], false, false, 6], 6])tree"},
    {R"sql(REFRESH MATERIALIZED VIEW CONCURRENTLY mv WITH NO DATA)sql",
     R"tree(["refresh", "mv", false, 40, true])tree"},
    {R"sql(REFRESH MATERIALIZED VIEW mv)sql",
     R"tree(["refresh", "mv", true, 27, false])tree"},
    {R"sql(COMMIT WORK)sql",
     R"tree(["commit", false])tree"},
    {R"sql(END TRANSACTION)sql",
     R"tree(["commit", false])tree"},
    {R"sql(COMMIT AND CHAIN)sql",
     R"tree(["commit", true])tree"},
    {R"sql(ABORT WORK AND NO CHAIN)sql",
     R"tree(["rollback", false])tree"},
    {R"sql(ROLLBACK AND)sql",
     R"tree(error 42601 syntax error at end of input @13)tree"},
    {R"sql(SAVEPOINT s1)sql",
     R"tree(["savepoint", "s1"])tree"},
    {R"sql(RELEASE SAVEPOINT s1)sql",
     R"tree(["release", "s1"])tree"},
    {R"sql(RELEASE s1)sql",
     R"tree(["release", "s1"])tree"},
    {R"sql(RESET ALL)sql",
     R"tree(["reset", null])tree"},
    {R"sql(RESET SESSION AUTHORIZATION)sql",
     R"tree(["reset", "session_authorization"])tree"},
    {R"sql(RESET my.custom.name)sql",
     R"tree(["reset", "my.custom.name"])tree"},
    {R"sql(RESET time)sql",
     R"tree(["reset", "time"])tree"},
    {R"sql(RESET TIME ZONE)sql",
     R"tree(["reset", "timezone"])tree"},
    {R"sql(DO 'begin end')sql",
     R"tree(["do", "begin end", null])tree"},
    {R"sql(DO LANGUAGE plpgsql 'x')sql",
     R"tree(["do", "x", "plpgsql"])tree"},
    {R"sql(DO 'x' LANGUAGE sql)sql",
     R"tree(["do", "x", "sql"])tree"},
    {R"sql(DO 42)sql",
     R"tree(error 42601 syntax error at or near "42" @4)tree"},
    {R"sql(LISTEN ch)sql",
     R"tree(["listen", "ch"])tree"},
    {R"sql(UNLISTEN *)sql",
     R"tree(["unlisten", null])tree"},
    {R"sql(UNLISTEN ch)sql",
     R"tree(["unlisten", "ch"])tree"},
    {R"sql(NOTIFY ch)sql",
     R"tree(["notify", "ch", ""])tree"},
    {R"sql(NOTIFY ch, 'hi')sql",
     R"tree(["notify", "ch", "hi"])tree"},
    {R"sql(NOTIFY ch, 42)sql",
     R"tree(error 42601 syntax error at or near "42" @12)tree"},
    {R"sql(VACUUM (VERBOSE, ANALYZE, PARALLEL -2) t1, t2 (a, b))sql",
     R"tree(["vacuum", [["t1", 40], ["t2", 44]], [null, [["a", 48], ["b", 51]]], [["verbose", null, 9], ["analyze", null, 18], ["parallel", ["num", "-2"], 27]]])tree"},
    {R"sql(VACUUM (VERBOSE, ANALYZE) FULL t1)sql",
     R"tree(error 42601 syntax error at or near "FULL" @27)tree"},
    {R"sql(VACUUM FULL FREEZE VERBOSE ANALYSE t)sql",
     R"tree(["vacuum", [["t", 36]], [null], [["full", null, 8], ["freeze", null, 13], ["verbose", null, 20], ["analyze", null, 28]]])tree"},
    {R"sql(ANALYSE)sql",
     R"tree(["analyze", [], [], []])tree"},
    {R"sql(ANALYZE t)sql",
     R"tree(["analyze", [["t", 9]], [null], []])tree"},
    {R"sql(DISCARD ALL)sql",
     R"tree(["discard"])tree"},
    {R"sql(DISCARD PLANS)sql",
     R"tree(error 42601 syntax error at or near "PLANS" @9)tree"},
    {R"sql("select" 1)sql",
     R"tree(error 42601 syntax error at or near ""select"" @1)tree"},
    {R"sql(CHECKPOINT)sql",
     R"tree(error 0A000 CHECKPOINT is not supported by this engine @1)tree"},
    {R"sql(SELECT 1 2)sql",
     R"tree(error 42601 syntax error at or near "2" @10)tree"},
    {R"sql((SELECT 1) UNION SELECT 2)sql",
     R"tree(["setop", "union", false, ["select", false, [["target", ["lit", "int", 1, 9], null, 9]], [], null, [], null, [], null, null], ["select", false, [["target", ["lit", "int", 2, 25], null, 25]], [], null, [], null, [], null, null], [], null, null])tree"},
};

TEST(SqlUtilityStatements, TreesAndRefusalsOfTheTable) {
  for (const Case& c : kScriptCases) EXPECT_EQ(parse_one(c.sql), c.expected) << c.sql;
}

// Renders the pair as one string. A statement shows as tree, start and end, an error as code,
// message and position. Quotes inside a message are not escaped, so the expected strings contain
// bare inner quotes.
std::string script(std::string_view sql) { return show(pg_library::f_ps_parse_script(rt::Value::text(sql))); }

TEST(SqlScript, StatementsWithTheirStartAndEnd) {
  EXPECT_EQ(script(""), "[[], null]");
  EXPECT_EQ(script(";;"), "[[], null]");
  EXPECT_EQ(script("  /* only */ -- a comment"), "[[], null]");
  // The end is exclusive: COMMIT fills 1 to 6 and ends at 7, the semicolon. END starts at 9 and,
  // with no semicolon, ends at 12, one past the text.
  EXPECT_EQ(script("COMMIT; END"), R"([[[["commit", false], 1, 7], [["commit", false], 9, 12]], null])");
  // The end is the semicolon's position, so the blank before it counts as part of the statement: 8
  // here, not 7. The empty statement between the semicolons yields no entry.
  EXPECT_EQ(script("COMMIT ;; END ;"), R"([[[["commit", false], 1, 8], [["commit", false], 11, 15]], null])");
}

TEST(SqlScript, AFailingStatementFailsTheScriptAfterTheCompleteOnes) {
  // The error position counts from the start of the script and not of the statement, hence 11 for
  // the second statement's first word.
  EXPECT_EQ(script("SELECT 1; SELEC 2"),
            R"([[[["select", false, [["target", ["lit", "int", 1, 8], null, 8]], [], null, [], null, [], null, null], 1, 9]], )"
            R"(["42601", "syntax error at or near "SELEC"", 11]])");
  // A lexical error anywhere leaves no statements.
  EXPECT_EQ(script("COMMIT; SELECT 'open"),
            R"([[], ["42601", "unterminated quoted string at or near "'open"", 16]])");
}

// A syntax error quotes the offending token's source text as written, cut
// from the script by code points.
TEST(SqlScript, SyntaxErrorsQuoteTheTokenAsWritten) {
  const std::string long_word(40, 'W');
  const struct {
    // Positions count code points, not bytes. In the text ending in the || operator that operator
    // is at 20, though in UTF-8 three earlier letters take two bytes each and its byte position
    // would be 23.
    std::string sql;
    std::string error;
  } cases[] = {
      {"SELECT 1 12.50", "42601 syntax error at or near \"12.50\" @10"},
      {"SELECT 1 AS a \"Quoted \"\"x\"\"\"", "42601 syntax error at or near \"\"Quoted \"\"x\"\"\"\" @15"},
      {"SELECT 'ä' Ünïcode ||", "42601 syntax error at or near \"||\" @20"},
      {"SELECT 'ä' AS b Ünïcode", "42601 syntax error at or near \"Ünïcode\" @17"},
      {"SELECT 1 AS a " + long_word, "42601 syntax error at or near \"" + long_word + "\" @15"},
  };
  for (const auto& c : cases) EXPECT_EQ(script_error(c.sql), c.error) << c.sql;
  // A word too long for the lexer's lowering buffer is still lowered.
  EXPECT_NE(script("SELECT " + long_word).find("\"" + std::string(40, 'w') + "\""), std::string::npos);
}

// Tokens are held in chunks: an error far into a long script names the
// right token and position.
TEST(SqlScript, ErrorsPastManyTokensNameTheirToken) {
  std::string sql;
  for (int i = 0; i < 40000; ++i) sql += "END;";
  // Must be taken before the tail is appended. The loop makes 160,000 characters and 14 more
  // precede oops, so the error belongs at 160015.
  const size_t at = sql.size() + 15;
  sql += "SELECT 1 AS a oops";
  EXPECT_EQ(script_error(sql), "42601 syntax error at or near \"oops\" @" + std::to_string(at));
}

// A long script is lexed as it is parsed, its tokens let go statement by
// statement: every statement still arrives, a syntax error keeps those
// before it, and a lexical error past many chunks of tokens still leaves none.
TEST(SqlScript, LongScriptsReadInWindows) {
  std::string body;
  for (int i = 0; i < 100000; ++i) body += "END;";  // 200,000 tokens
  // The first character after the body, 400001 for 100,000 copies of four characters. The open
  // string in the last case begins seven characters later, at 400008.
  const std::string at = std::to_string(body.size() + 1);
  const struct {
    std::string tail;
    size_t statements;
    std::string error;
  } cases[] = {
      {"", 100000, "null"},
      {"SELEC 2", 100000, "[\"42601\", \"syntax error at or near \"SELEC\"\", " + at + "]"},
      {"SELECT 'open", 0, "[\"42601\", \"unterminated quoted string at or near \"'open\"\", " +
                              std::to_string(body.size() + 8) + "]"},
  };
  for (const auto& c : cases) {
    rt::Value result = pg_library::f_ps_parse_script(rt::Value::text(body + c.tail));
    EXPECT_EQ(pg_library::tree::script::statements(result).items().size(), c.statements) << c.tail;
    EXPECT_EQ(show(pg_library::tree::script::error(result)), c.error) << c.tail;
  }
}

// Names that repeat through a long script share their texts: each name
// still reads as written (lowered), whatever names came before it, among
// them names one letter apart, prefixes of each other, differing only in
// case, and at and past the longest length read in one step.
TEST(SqlScript, NamesThroughALongScriptReadAsWritten) {
  const std::string long_name(32, 'n');
  const std::vector<std::string> pool = {"ab", "abc", "abd", "Ab", "ABC", "x1", "x2", "x_1", "x$1",
                                         long_name, long_name + "n", long_name.substr(1) + "m"};
  std::string script;
  std::vector<std::string> expected;
  // Multiplying by 7 walks through all 12 pool entries because 7 and 12 share no factor; a pool of
  // 14 would yield just two of them. Suffixed names come back too: ab0 appears at i = 0 and again
  // at 1500.
  for (int i = 0; i < 3000; ++i) {
    std::string name = pool[static_cast<size_t>(i * 7) % pool.size()];
    if (i % 3 == 0) name += std::to_string(i % 500);
    // Has to be read before the statement is appended; for the first name the script is empty and
    // the position is 8.
    const size_t at = script.size() + 8;  // the name's position, after "SELECT "
    script += "SELECT " + name + " FROM t;\n";
    // Lowering waits until the name has been written to the script, so the parser sees the
    // original case and only the expectation is lowered.
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    expected.push_back("[\"col\", null, \"" + name + "\", " + std::to_string(at) + "]");
  }
  rt::Value result = pg_library::f_ps_parse_script(rt::Value::text(script));
  ASSERT_TRUE(pg_library::tree::script::error(result).is_null());
  const rt::Value& statements = pg_library::tree::script::statements(result);
  // An ASSERT, because the loop below indexes the statements by the size of the expected list and
  // would run past the end of a shorter one.
  ASSERT_EQ(statements.items().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const rt::Value& tree = rt::item_at(statements.items()[i], pg_library::tree::statement::kTree);
    const rt::Value& target = pg_library::tree::select::targets(tree).items().front();
    ASSERT_EQ(show(pg_library::tree::target::expression(target)), expected[i]) << i;
  }
}

TEST(SqlScript, RequiredRefusals) {
  EXPECT_EQ(script_error("SELECT * FROM (SELECT 1)"), "42601 subquery in FROM must have an alias @15");
  EXPECT_EQ(script_error("SELECT sum(x) OVER () FROM t"),
            "0A000 window functions are not supported by this engine @15");
  // FILTER is accepted on the way, and the refusal points at OVER, position 37.
  EXPECT_EQ(script_error("SELECT count(*) FILTER (WHERE true) OVER ()"),
            "0A000 window functions are not supported by this engine @37");
}

TEST(SqlScript, NestingPastTheBoundIsOneErrorAndNothingElse) {
  const size_t deep = 100000;
  std::string parens = "SELECT " + std::string(deep, '(') + "1" + std::string(deep, ')');
  // The 43 characters cover the empty statement list, the code and the message, and stop before
  // the position, which is left open. Below, 32 characters do the same for script_error.
  EXPECT_EQ(script(parens).substr(0, 43), R"([[], ["54001", "stack depth limit exceeded")");
  std::string nots = "SELECT ";
  for (size_t i = 0; i < deep; ++i) nots += "NOT ";
  EXPECT_EQ(script_error(nots + "true").substr(0, 32), "54001 stack depth limit exceeded");
  std::string minus = "SELECT ";
  // The blank after each minus is needed, since two adjacent ones would start a comment.
  for (size_t i = 0; i < deep; ++i) minus += "- ";
  minus += "1";
  EXPECT_EQ(script_error(minus).substr(0, 32), "54001 stack depth limit exceeded");
  std::string arrays = "SELECT ARRAY" + std::string(deep, '[') + std::string(deep, ']');
  EXPECT_EQ(script_error(arrays).substr(0, 32), "54001 stack depth limit exceeded");
  std::string queries;
  // The parentheses are never closed, so the depth bound must be hit before the end of input is.
  for (size_t i = 0; i < deep / 10; ++i) queries += "(SELECT ";
  EXPECT_EQ(script_error(queries).substr(0, 32), "54001 stack depth limit exceeded");
  // Each AT TIME ZONE takes the rest of the chain as its zone operand.
  std::string zones = "SELECT t";
  for (size_t i = 0; i < deep / 10; ++i) zones += " AT TIME ZONE t";
  EXPECT_EQ(script_error(zones).substr(0, 32), "54001 stack depth limit exceeded");
}

TEST(SqlScript, NestingWithinTheBoundParses) {
  // Sets a floor for the bound: 250 nested parentheses and, below, 120 nested subqueries must
  // still parse, so lowering the limit under these depths fails here.
  std::string parens = "SELECT " + std::string(250, '(') + "1" + std::string(250, ')');
  EXPECT_EQ(script_error(parens), "ok");
  std::string queries;
  for (size_t i = 0; i < 120; ++i) queries += "(SELECT ";
  queries += "1" + std::string(120, ')');
  EXPECT_EQ(script_error(queries), "ok");
}

// Every tree of the table, printed as SQL, parses back to itself.
TEST(SqlUtilityStatements, PrintedTreesParseBack) {
  for (const Case& c : kScriptCases) EXPECT_EQ(round_trip(c.sql), "") << c.sql;
}

}  // namespace
