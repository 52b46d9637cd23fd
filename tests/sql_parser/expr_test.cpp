// Expressions, primaries and type names: text in, tree or error out.
#include <gtest/gtest.h>

#include "sql/parser/parser.h"
#include "tests/sql_parser/helpers.h"
#include "value/runtime.h"

namespace {

using sql_parser_test::parse_expr;

// The test passes only on an exact text match, so each row pins the tree's shape, its literal
// values and its source positions, or the error's SQLSTATE, message and position.
struct Case {
  const char* sql;
  // Trees are written in the bracket notation of show, which does not escape quotes; this is why
  // every row uses a raw string with its own delimiter.
  const char* expected;
};

// Nesting shows precedence, and the last integer of most nodes is a position counted from 1. In "1
// + 2 * 3" the outer node is "+" at 3 and its right operand is the "*" node at 7, so the product
// binds tighter. "10 - 2 - 3" nests on the left instead. An infix node carries the position of its
// operator, not of its left operand: "a::int" is a cast at 2, while "CAST(x AS ...)" is a cast at
// 1. PrintedTreesParseBack runs over these rows too, so a row with a new kind of node also needs a
// branch in the printer.
const Case kExprCases[] = {
    {R"sql(1 + 2 * 3)sql",
     R"tree(["op", "+", ["lit", "int", 1, 1], ["op", "*", ["lit", "int", 2, 5], ["lit", "int", 3, 9], 7], 3])tree"},
    {R"sql(10 - 2 - 3)sql",
     R"tree(["op", "-", ["op", "-", ["lit", "int", 10, 1], ["lit", "int", 2, 6], 4], ["lit", "int", 3, 10], 8])tree"},
    {R"sql(a != b)sql",
     R"tree(["op", "<>", ["col", null, "a", 1], ["col", null, "b", 6], 3])tree"},
    {R"sql(a = b = c)sql",
     R"tree(error 42601 syntax error at or near "=" @7)tree"},
    {R"sql(x = SOME (SELECT y FROM t))sql",
     R"tree(["quant", "=", "some", ["col", null, "x", 1], ["subquery", ["select", false, [["target", ["col", null, "y", 18], null, 18]], [["rel", "t", null, 25, null]], null, [], null, [], null, null], 3], 3])tree"},
    {R"sql(x = ALL (ARRAY[1, 2]))sql",
     R"tree(["quant", "=", "all", ["col", null, "x", 1], ["array", [["lit", "int", 1, 16], ["lit", "int", 2, 19]], 10], 3])tree"},
    {R"sql(x NOT IN (SELECT 1))sql",
     R"tree(["insub", ["col", null, "x", 1], ["select", false, [["target", ["lit", "int", 1, 18], null, 18]], [], null, [], null, [], null, null], true, 7])tree"},
    {R"sql(x IN ())sql",
     R"tree(error 42601 syntax error at or near ")" @7)tree"},
    {R"sql(NOT NOT a)sql",
     R"tree(["not", ["not", ["col", null, "a", 9], 5], 1])tree"},
    {R"sql(a IS UNKNOWN)sql",
     R"tree(["isnull", ["col", null, "a", 1], false, 3])tree"},
    {R"sql(a IS NOT DISTINCT FROM b)sql",
     R"tree(["distinct", ["col", null, "a", 1], ["col", null, "b", 24], true, 3])tree"},
    {R"sql(x IS JSON OBJECT WITH UNIQUE KEYS)sql",
     R"tree(["isjson", ["col", null, "x", 1], "object", false, true, 3])tree"},
    {R"sql(x IS JSON)sql",
     R"tree(["isjson", ["col", null, "x", 1], "value", false, false, 3])tree"},
    {R"sql(-5)sql",
     R"tree(["lit", "int", -5, 1])tree"},
    {R"sql(-1.5)sql",
     R"tree(["lit", "num", [-15, 1], 1])tree"},
    {R"sql(-'a')sql",
     R"tree(["neg", ["lit", "str", "a", 2], 1])tree"},
    {R"sql(+x)sql",
     R"tree(["col", null, "x", 2])tree"},
    {R"sql(2 ^ 3 ^ 2)sql",
     R"tree(["op", "^", ["op", "^", ["lit", "int", 2, 1], ["lit", "int", 3, 5], 3], ["lit", "int", 2, 9], 7])tree"},
    {R"sql(-2 ^ 2)sql",
     R"tree(["op", "^", ["lit", "int", -2, 1], ["lit", "int", 2, 6], 4])tree"},
    {R"sql(a[1][2:3])sql",
     R"tree(["subscript", ["col", null, "a", 1], [[["lit", "int", 1, 3], null, false], [["lit", "int", 2, 6], ["lit", "int", 3, 8], true]], 2])tree"},
    {R"sql(a::int[])sql",
     R"tree(["cast", ["col", null, "a", 1], ["int", [], true, 4], 2])tree"},
    {R"sql((a).b[1])sql",
     R"tree(["subscript", ["field", ["col", null, "a", 2], "b", 4], [[["lit", "int", 1, 7], null, false]], 6])tree"},
    {R"sql(x BETWEEN SYMMETRIC 1 AND 2)sql",
     R"tree(error 42601 syntax error at or near "SYMMETRIC" @11)tree"},
    {R"sql(x BETWEEN 1 AND 2 AND y)sql",
     R"tree(["and", ["between", ["col", null, "x", 1], ["lit", "int", 1, 11], ["lit", "int", 2, 17], false, 3], ["col", null, "y", 23], 19])tree"},
    {R"sql(a IS NOT NULL IS TRUE)sql",
     R"tree(["istruth", ["isnull", ["col", null, "a", 1], true, 3], true, false, 15])tree"},
    {R"sql(a || b -> 'k')sql",
     R"tree(["op", "->", ["op", "||", ["col", null, "a", 1], ["col", null, "b", 6], 3], ["lit", "str", "k", 11], 8])tree"},
    {R"sql(-x::int)sql",
     R"tree(["neg", ["cast", ["col", null, "x", 2], ["int", [], false, 5], 3], 1])tree"},
    {R"sql(t AT TIME ZONE 'UTC' AT TIME ZONE 'CET')sql",
     R"tree(["atzone", ["col", null, "t", 1], ["atzone", ["lit", "str", "UTC", 16], ["lit", "str", "CET", 35], 22], 3])tree"},
    {R"sql(x NOT LIKE 'a%' ESCAPE '!')sql",
     R"tree(["like", ["col", null, "x", 1], ["lit", "str", "a%", 12], true, false, ["lit", "str", "!", 24], 7])tree"},
    {R"sql(x ILIKE y)sql",
     R"tree(["like", ["col", null, "x", 1], ["col", null, "y", 9], false, true, null, 3])tree"},
    {R"sql(x ~~ 'a%' AND y !~~* z)sql",
     R"tree(["and", ["like", ["col", null, "x", 1], ["lit", "str", "a%", 6], false, false, null, 3], ["like", ["col", null, "y", 15], ["col", null, "z", 22], true, true, null, 17], 11])tree"},
    {R"sql(x !~~ y ~~* z)sql",
     R"tree(["like", ["like", ["col", null, "x", 1], ["col", null, "y", 7], true, false, null, 3], ["col", null, "z", 13], false, true, null, 9])tree"},
    {R"sql(x NOT SIMILAR TO 'a')sql",
     R"tree(["similar", ["col", null, "x", 1], ["lit", "str", "a", 18], true, null, 7])tree"},
    {R"sql(x IN (1, 2))sql",
     R"tree(["in", ["col", null, "x", 1], [["lit", "int", 1, 7], ["lit", "int", 2, 10]], false, 3])tree"},
    {R"sql(- - 1)sql",
     R"tree(["lit", "int", 1, 1])tree"},
    {R"sql((1, 2))sql",
     R"tree(["row", [["lit", "int", 1, 2], ["lit", "int", 2, 5]], 1])tree"},
    {R"sql((1, ))sql",
     R"tree(error 42601 syntax error at or near ")" @5)tree"},
    {R"sql(((SELECT 1)))sql",
     R"tree(["subquery", ["select", false, [["target", ["lit", "int", 1, 10], null, 10]], [], null, [], null, [], null, null], 2])tree"},
    {R"sql((t).*)sql",
     R"tree(["fieldstar", ["col", null, "t", 2], 4])tree"},
    {R"sql(count(*))sql",
     R"tree(["func", "count", [], true, false, 1])tree"},
    {R"sql(count(DISTINCT x))sql",
     R"tree(["func", "count", [["col", null, "x", 16]], false, true, 1])tree"},
    {R"sql(count(ALL x))sql",
     R"tree(["func", "count", [["col", null, "x", 11]], false, false, 1])tree"},
    {R"sql(string_agg(x, ',' ORDER BY y DESC NULLS FIRST))sql",
     R"tree(["func", "string_agg", [["col", null, "x", 12], ["lit", "str", ",", 15]], false, false, 1, [[["col", null, "y", 28], true, "first"]], null])tree"},
    {R"sql(count(*) FILTER (WHERE x > 0))sql",
     R"tree(["func", "count", [], true, false, 1, null, ["op", ">", ["col", null, "x", 24], ["lit", "int", 0, 28], 26]])tree"},
    {R"sql(sum(x) OVER (PARTITION BY y))sql",
     R"tree(error 0A000 window functions are not supported by this engine @8)tree"},
    {R"sql(f(a => 1, b := 2))sql",
     R"tree(["func", "f", [["named", "a", ["lit", "int", 1, 8], 3], ["named", "b", ["lit", "int", 2, 16], 11]], false, false, 1])tree"},
    {R"sql(f(a = 1))sql",
     R"tree(["func", "f", [["op", "=", ["col", null, "a", 3], ["lit", "int", 1, 7], 5]], false, false, 1])tree"},
    {R"sql(CURRENT_TIMESTAMP(3))sql",
     R"tree(["cast", ["func", "current_timestamp", [], false, false, 1], ["timestamp with time zone", [3], false, 1], 1])tree"},
    {R"sql(LOCALTIMESTAMP(0))sql",
     R"tree(["cast", ["func", "localtimestamp", [], false, false, 1], ["timestamp", [0], false, 1], 1])tree"},
    {R"sql(LOCALTIME(2))sql",
     R"tree(["cast", ["func", "localtime", [], false, false, 1], ["time", [2], false, 1], 1])tree"},
    {R"sql(LOCALTIME(0007))sql",
     R"tree(["cast", ["func", "localtime", [], false, false, 1], ["time", [6], false, 1], 1])tree"},
    {R"sql(LOCALTIME(-1))sql",
     R"tree(error 42601 syntax error at or near "-" @11)tree"},
    {R"sql(CURRENT_TIME)sql",
     R"tree(error 0A000 time with time zone is not supported by this engine @1)tree"},
    {R"sql(USER)sql",
     R"tree(["func", "user", [], false, false, 1])tree"},
    {R"sql(EXTRACT(YEAR FROM ts))sql",
     R"tree(["func", "extract", [["lit", "str", "year", 9], ["col", null, "ts", 19]], false, false, 1])tree"},
    {R"sql(EXTRACT('Year' FROM ts))sql",
     R"tree(["func", "extract", [["lit", "str", "year", 9], ["col", null, "ts", 21]], false, false, 1])tree"},
    {R"sql(TRIM(BOTH 'x' FROM s))sql",
     R"tree(["func", "btrim", [["col", null, "s", 20], ["lit", "str", "x", 11]], false, false, 1])tree"},
    {R"sql(TRIM(LEADING FROM s))sql",
     R"tree(["func", "ltrim", [["col", null, "s", 19]], false, false, 1])tree"},
    {R"sql(TRIM(s, 'x'))sql",
     R"tree(["func", "btrim", [["col", null, "s", 6], ["lit", "str", "x", 9]], false, false, 1])tree"},
    {R"sql(POSITION('b' IN 'abc'))sql",
     R"tree(["func", "strpos", [["lit", "str", "abc", 17], ["lit", "str", "b", 10]], false, false, 1])tree"},
    {R"sql(SUBSTRING(s FROM 2 FOR 3))sql",
     R"tree(["func", "substring", [["col", null, "s", 11], ["lit", "int", 2, 18], ["lit", "int", 3, 24]], false, false, 1])tree"},
    {R"sql(SUBSTRING(s FOR 3))sql",
     R"tree(["func", "substring", [["col", null, "s", 11], ["lit", "int", 1, 1], ["lit", "int", 3, 17]], false, false, 1])tree"},
    {R"sql(SUBSTRING(s, 2))sql",
     R"tree(["func", "substring", [["col", null, "s", 11], ["lit", "int", 2, 14]], false, false, 1])tree"},
    {R"sql(OVERLAY(s PLACING 'x' FROM 2))sql",
     R"tree(["func", "overlay", [["col", null, "s", 9], ["lit", "str", "x", 19], ["lit", "int", 2, 28]], false, false, 1])tree"},
    {R"sql(DATE '2024-01-31')sql",
     R"tree(["cast", ["lit", "str", "2024-01-31", 6], ["date", [], false, 1], 1])tree"},
    {R"sql(ARRAY[[1, 2], [3, 4]])sql",
     R"tree(["array", [["array", [["lit", "int", 1, 8], ["lit", "int", 2, 11]], 7], ["array", [["lit", "int", 3, 16], ["lit", "int", 4, 19]], 15]], 1])tree"},
    {R"sql(ARRAY[])sql",
     R"tree(["array", [], 1])tree"},
    {R"sql(ARRAY(SELECT 1))sql",
     R"tree(["arraysub", ["select", false, [["target", ["lit", "int", 1, 14], null, 14]], [], null, [], null, [], null, null], 1])tree"},
    {R"sql(ARRAY)sql",
     R"tree(error 42601 syntax error at or near "ARRAY" @1)tree"},
    {R"sql(CASE WHEN a THEN 1 END)sql",
     R"tree(["case", null, [[["col", null, "a", 11], ["lit", "int", 1, 18]]], null, 1])tree"},
    {R"sql(CASE x END)sql",
     R"tree(error 42601 syntax error at or near "END" @8)tree"},
    {R"sql(a.b.c)sql",
     R"tree(["col", "b", "c", 1])tree"},
    {R"sql(t.*)sql",
     R"tree(["col", "t", "*", 1])tree"},
    {R"sql(pg_catalog.lower(x))sql",
     R"tree(["func", "lower", [["col", null, "x", 18]], false, false, 1, null, null, "pg_catalog"])tree"},
    {R"sql(public.f(x) + information_schema.g(1))sql",
     R"tree(["op", "+", ["func", "f", [["col", null, "x", 10]], false, false, 1, null, null, "public"], ["func", "g", [["lit", "int", 1, 36]], false, false, 15], 13])tree"},
    {R"sql("pg_catalog".lower(x) || "Lower"(x))sql",
     R"tree(["op", "||", ["func", "lower", [["col", null, "x", 20]], false, false, 1, null, null, "pg_catalog"], ["func", "Lower", [["col", null, "x", 34]], false, false, 26], 23])tree"},
    {R"sql(nowhere.lower(x))sql",
     R"tree(error 3F000 schema "nowhere" does not exist @1)tree"},
    {R"sql(arr[2:])sql",
     R"tree(["subscript", ["col", null, "arr", 1], [[["lit", "int", 2, 5], null, true]], 4])tree"},
    {R"sql(arr[:])sql",
     R"tree(["subscript", ["col", null, "arr", 1], [[null, null, true]], 4])tree"},
    {R"sql(123456789012345678901234567890)sql",
     R"tree(["lit", "int", 123456789012345678901234567890, 1])tree"},
    {R"sql($2 + $1)sql",
     R"tree(["op", "+", ["param", 2, 1], ["param", 1, 6], 4])tree"},
    {R"sql(CAST(x AS varchar(10)[]))sql",
     R"tree(["cast", ["col", null, "x", 6], ["varchar", [10], true, 11], 1])tree"},
    {R"sql(x::timestamp(3) with time zone)sql",
     R"tree(["cast", ["col", null, "x", 1], ["timestamp with time zone", [3], false, 4], 2])tree"},
    {R"sql(x::pg_catalog.int4)sql",
     R"tree(["cast", ["col", null, "x", 1], ["int4", [], false, 15], 2])tree"},
    {R"sql(x::numeric(10, -2))sql",
     R"tree(error 42601 syntax error at or near "-" @16)tree"},
    {R"sql(x::double precision)sql",
     R"tree(["cast", ["col", null, "x", 1], ["double precision", [], false, 4], 2])tree"},
    {R"sql(x::"char")sql",
     R"tree(["cast", ["col", null, "x", 1], [""char"", [], false, 4], 2])tree"},
    {R"sql(x::char varying(5))sql",
     R"tree(["cast", ["col", null, "x", 1], ["character varying", [5], false, 4], 2])tree"},
    {R"sql(x::public.t)sql",
     R"tree(error 42601 syntax error at or near "." @10)tree"},
    {R"sql(CASE 1 WHEN 1 THEN 'a' ELSE 'b' END)sql",
     R"tree(["case", ["lit", "int", 1, 6], [[["lit", "int", 1, 13], ["lit", "str", "a", 20]]], ["lit", "str", "b", 29], 1])tree"},
    {R"sql(current_schema())sql",
     R"tree(["func", "current_schema", [], false, false, 1])tree"},
    {R"sql(a.b.*)sql",
     R"tree(error 42601 syntax error at or near "*" @5)tree"},
    {R"sql(x collate y)sql",
     R"tree(error 42704 collation "y" for encoding "UTF8" does not exist @3)tree"},
    {R"sql(x COLLATE "C" || y COLLATE pg_catalog.default)sql",
     R"tree(["op", "||", ["col", null, "x", 1], ["col", null, "y", 18], 15])tree"},
    {R"sql(c.relname OPERATOR(pg_catalog.~) '^(t)$' COLLATE pg_catalog.default)sql",
     R"tree(["op", "~", ["col", "c", "relname", 1], ["lit", "str", "^(t)$", 34], 11])tree"},
    {R"sql(a OPERATOR(!=) b + 1)sql",
     R"tree(["op", "<>", ["col", null, "a", 1], ["op", "+", ["col", null, "b", 16], ["lit", "int", 1, 20], 18], 3])tree"},
    {R"sql(a OPERATOR(public.~) b)sql",
     R"tree(error 42601 syntax error at or near "public" @12)tree"},
    {R"sql(a OPERATOR(~ b)sql",
     R"tree(error 42601 syntax error at or near "b" @14)tree"},
};

// Input left over after a complete expression counts as a refusal as well, because parse_expr
// demands the end of the text once f_ps_expr returns.
TEST(SqlExpressions, TreesAndRefusalsOfTheTable) {
  // EXPECT lets the loop go on after a mismatch, so one run reports every failing row, each named
  // by its SQL.
  for (const Case& c : kExprCases) EXPECT_EQ(parse_expr(c.sql), c.expected) << c.sql;
}

// A minus before an integer literal is folded into the literal, and the folded node takes the
// position of the first minus. The values are chosen at and just past the edge of a signed 64-bit
// integer, where folding in machine arithmetic would overflow.
TEST(SqlExpressions, MinusFoldsExactlyBeyondSixtyFourBits) {
  // The digits without their sign, 9223372036854775808, are one more than the largest signed
  // 64-bit value, although the negative result still fits. The literal therefore has to be held
  // exactly before the sign is applied.
  EXPECT_EQ(parse_expr("-9223372036854775808"), R"(["lit", "int", -9223372036854775808, 1])");
  // Neither sign of 9223372036854775809 fits in 64 bits, so both foldings have to work on big
  // integers. The two minus signs cancel and leave the positive number at position 1.
  EXPECT_EQ(parse_expr("- -9223372036854775809"), R"(["lit", "int", 9223372036854775809, 1])");
}

// The parser state records the largest parameter number, not how many parameters there are: three
// are written here and the result is 7. The state is built by hand because parse_expr returns only
// text and drops its state.
TEST(SqlExpressions, HighestParameterIsKept) {
  rt::Value source = rt::Value::text("$2 + $1 * $7");
  pg_library::LexResult lexed = pg_library::lex(source);
  // The tokens are moved into the state, so lexed.tokens must not be read after this line. The
  // source goes along with them as a separate argument.
  pg_library::ParserState s = pg_library::f_ps_new(std::move(lexed.tokens), source);
  pg_library::f_ps_expr(s);
  EXPECT_EQ(s.max_param, 7);
}

}  // namespace

namespace {

// A parser state can be built from the token vector of lex or from the token list that f_lx_lex
// returns as a value. The same expression is read both ways here and must give the same tree, the
// same end of input and the same parameter count.
TEST(SqlExpressions, StateOverTokenListsReadsLikeTheLexersOwn) {
  rt::Value source = rt::Value::text("CAST(a AS int) + \"B\" * $3");
  rt::Value lexed = pg_library::f_lx_lex(source);
  // The lexer's result is a list holding the tokens and the error, so the token list has to be
  // taken out of it before it is handed to the state.
  pg_library::ParserState s = pg_library::f_ps_new(pg_library::tree::lex_result::tokens(lexed), source);
  rt::Value tree = pg_library::f_ps_expr(s);
  EXPECT_FALSE(pg_library::f_ps_has_error(s));
  // The absence of an error does not prove that everything was read, since f_ps_expr may stop in
  // front of a token it cannot use. The end of input is therefore checked on its own.
  EXPECT_EQ(pg_library::f_ps_tok(s).kind, pg_library::TokenKind::Eof);
  // The right side goes through lex and its token vector, so equality here compares the two routes
  // and not just one tree with a fixed text.
  EXPECT_EQ(sql_parser_test::show(tree), sql_parser_test::parse_expr("CAST(a AS int) + \"B\" * $3"));
  EXPECT_EQ(s.max_param, 3);

  // An error over such a state quotes the text the lists give.
  rt::Value bad_source = rt::Value::text("a + )");
  // The closing parenthesis is the fifth character of "a + )" and stands where an operand is
  // needed, so the error has to quote it and give position 5.
  pg_library::ParserState bad = pg_library::f_ps_new(pg_library::tree::lex_result::tokens(pg_library::f_lx_lex(bad_source)), bad_source);
  pg_library::f_ps_expr(bad);
  // The raw string has the delimiter x because the expected message contains a closing parenthesis
  // followed by a quote, which would end a plain raw string too early. The error is a list of
  // SQLSTATE, message and position.
  EXPECT_EQ(sql_parser_test::show(bad.error), R"x(["42601", "syntax error at or near ")"", 5])x");
}

// Every expression of the table, printed as SQL in a select list, parses
// back to itself.
TEST(SqlExpressions, PrintedTreesParseBack) {
  // Rows that hold an error give "" from round_trip and so pass here without any printing. For the
  // others the whole statement is printed and read again, which also runs the select list part of
  // the printer.
  for (const Case& c : kExprCases) {
    EXPECT_EQ(sql_parser_test::round_trip(std::string("SELECT ") + c.sql), "") << c.sql;
  }
}

}  // namespace

namespace {

// The operands of an OR chain in written order, columns by name and
// parenthesised pairs as "(a OR b)", descending into the chain's own
// connectives: all of a short chain's left spine, and the marked ones of a
// long chain.
bool is_or(const rt::Value& node) {
  // The order of the tests matters: the list must be known to have a first item before front is
  // called, and that item must be text before it is compared.
  return node.is_list() && !node.items().empty() && node.items().front().is_text() &&
         node.items().front().text_view() == "or";
}
// A connective of a balanced chain has one more slot than an ordinary one, at index kBalanced, so
// its presence is read from the number of items. This is the sole difference between an OR of a
// long chain and one that was written in parentheses.
bool marked(const rt::Value& node) { return is_or(node) && node.items().size() > pg_library::tree::bool_op::kBalanced; }
std::string operand_text(const rt::Value& node) {
  namespace b = pg_library::tree::bool_op;
  // A pair in parentheses is put back in the form in which the test wrote it, so that the result
  // can be compared with the wanted operand, as with "(c4 OR d)". Operands that are not an OR are
  // taken to be columns.
  if (is_or(node)) return "(" + operand_text(b::left(node)) + " OR " + operand_text(b::right(node)) + ")";
  return std::string(pg_library::tree::col::name(node).text_view());
}
// The walk goes left before right, so the operands land in out in the order of the tree from left
// to right. The depth counts connectives, with the caller passing 1 for the root, and deepest
// keeps the largest value met on any path.
void chain_leaves(const rt::Value& node, std::vector<std::string>& out, size_t depth, size_t& deepest) {
  namespace b = pg_library::tree::bool_op;
  deepest = std::max(deepest, depth);
  const rt::Value& left = b::left(node);
  const rt::Value& right = b::right(node);
  // Under an unmarked node a left-hand OR is the rest of a left-deep chain and is entered. Under a
  // marked node only a marked left child belongs to the chain; an unmarked one, such as "(c4 OR
  // d)", is a single operand and is taken whole.
  if (is_or(left) && (!marked(node) || marked(left))) {
    chain_leaves(left, out, depth + 1, deepest);
  } else {
    out.push_back(operand_text(left));
  }
  // On the right only a marked OR continues the chain. In a short, left-deep chain an OR on the
  // right can only come from parentheses, so it is recorded as one operand.
  if (marked(right)) {
    chain_leaves(right, out, depth + 1, deepest);
  } else {
    out.push_back(operand_text(right));
  }
}

// A chain of up to 64 operands is left-deep, as written; a longer one is
// balanced, every connective marked, so that the tree is only as deep as
// the logarithm of its length, its operands in written order. Parentheses
// in it keep their own connectives, unmarked.
TEST(SqlExpressions, LongChainsOfOrAreBalancedInWrittenOrder) {
  // The sizes lie on both sides of the limit: 64 is the last left-deep chain and 65 the first
  // balanced one. The larger ones check that the depth grows only with the logarithm, 20000
  // operands needing 15 levels.
  for (size_t n : {2, 64, 65, 100, 1000, 20000}) {
    std::string sql;
    std::vector<std::string> want;
    for (size_t i = 0; i < n; ++i) {
      std::string c = "c" + std::to_string(i);
      // Operands 4, 13, 22 and so on become pairs in parentheses. Operand 0 must never be one: in
      // a short chain it is the leftmost operand, where chain_leaves could not tell its OR from
      // the chain's own.
      std::string operand = i % 9 == 4 ? "(" + c + " OR d)" : c;
      sql += (i ? " OR " : "") + operand;
      // The wanted list holds the same text that goes into the SQL, parentheses included, which is
      // the form operand_text gives back.
      want.push_back(operand);
    }
    rt::Value source = rt::Value::text(sql);
    pg_library::ParserState s = pg_library::f_ps_new(pg_library::lex(source).tokens, source);
    rt::Value tree = pg_library::f_ps_expr(s);
    // ASSERT leaves the whole test at once, so no tree of a failed parse is walked below.
    ASSERT_FALSE(pg_library::f_ps_has_error(s)) << n;
    std::vector<std::string> leaves;
    size_t deepest = 0;
    chain_leaves(tree, leaves, 1, deepest);
    EXPECT_EQ(leaves, want) << n;
    EXPECT_EQ(marked(tree), n > 64) << n;
    // The loop finds the smallest number of levels whose power of two reaches n: 65 and 100 give
    // 7, since 64 is too small and 128 is enough, and 1000 gives 10.
    size_t levels = 0;
    while ((size_t(1) << levels) < n) ++levels;
    // A left-deep chain of n operands has n - 1 connectives on one path, so 64 operands give a
    // depth of 63 and 2 give 1. A balanced chain must have exactly the computed number of levels,
    // not merely stay below it.
    EXPECT_EQ(deepest, n > 64 ? levels : n - 1) << n;
  }
}

}  // namespace
