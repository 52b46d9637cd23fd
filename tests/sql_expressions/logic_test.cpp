// Three-valued logic, null and truth tests, conditionals with their short
// cuts, IN lists, ANY/ALL and row comparisons, and LIKE/ILIKE, as tables of
// bound expressions and the answers PostgreSQL 15 gives for the same SQL
// (where the engine differs on purpose the row says so).
#include "tests/sql_expressions/helpers.h"

namespace ex_test {
namespace {

Value nb() { return nul(oid::kBool); }
// x / 0 = 1 over an integer column x of entry 0: fails whenever it runs.
Value failing() { return cmp("=", oid::kInt4, arith(oid::kInt4, "/", var(oid::kInt4, 0, 0), i4(0)), i4(1)); }
// x has to be non-null: PostgreSQL's NULL / 0 is null, so with a null x the division would raise
// no error and the short-cut rows would prove nothing.
Value x_row() { return env({L({I(7)})}); }

TEST(Logic, ConnectivesAreThreeValuedAndShortCut) {
  // A null left operand does not decide, so the right one must still be evaluated: NULL AND false
  // is false, NULL AND true stays null. The last row is the control for the two before it, as the
  // same operand does raise its error once the left side leaves the answer open.
  check({
            {"NULL AND false", and_(nb(), boolc(false)), "f"},
            {"NULL AND true", and_(nb(), boolc(true)), "NULL"},
            {"NULL OR true", or_(nb(), boolc(true)), "t"},
            {"NULL OR false", or_(nb(), boolc(false)), "NULL"},
            {"NOT NULL", not_(nb()), "NULL"},
            {"false AND (x / 0 = 1)", and_(boolc(false), failing()), "f"},
            {"true OR (x / 0 = 1)", or_(boolc(true), failing()), "t"},
            {"true AND (x / 0 = 1)", and_(boolc(true), failing()), "ERROR 22012: division by zero"},
        },
        x_row());
}

Value isnull(Value v, bool negated) { return bound::isnull::make(I(oid::kBool), std::move(v), B(negated)); }
// Builds ROW(...) with the column names f1, f2 and so on, which PostgreSQL also gives to unnamed
// row columns.
Value row(std::initializer_list<Value> items) {
  rt::ValueList names, types;
  for (size_t i = 0; i < items.size(); ++i) {
    names.push_back(T("f" + std::to_string(i + 1)));
    // The type is read through const_node's accessor whatever the item is, as run does, which
    // relies on nodes keeping their type in the same place.
    types.push_back(bound::const_node::type(items.begin()[i]));
  }
  return bound::rowmake::make(I(oid::kRecord), Value::list(items), Value::list(std::move(names)),
                              Value::list(std::move(types)));
}
// truth selects the IS TRUE or IS FALSE test and negated adds the NOT, so IS NOT TRUE is (true,
// true) and a null operand answers t.
Value istruth(Value v, bool truth, bool negated) {
  return bound::istruth::make(I(oid::kBool), std::move(v), B(truth), B(negated));
}
// The flag is set for IS NOT DISTINCT FROM, the form that acts as an equality; false gives plain
// IS DISTINCT FROM.
Value distinct(Value l, Value r, bool not_distinct) {
  return bound::distinct::make(I(oid::kBool), I(oid::kInt4), std::move(l), std::move(r), B(not_distinct));
}

TEST(Logic, NullTruthAndDistinctTestsNeverYieldNull) {
  // For a row, IS NOT NULL is not the opposite of IS NULL: the first needs every field non-null,
  // the second every field null. ROW(1, NULL) therefore answers f to both, and an implementation
  // that merely inverted one of them would fail here.
  check({
      {"ROW(NULL, NULL) IS NULL", isnull(row({nul(oid::kInt4), nul(oid::kInt4)}), false), "t"},
      {"ROW(1, NULL) IS NULL", isnull(row({i4(1), nul(oid::kInt4)}), false), "f"},
      {"ROW(1, NULL) IS NOT NULL", isnull(row({i4(1), nul(oid::kInt4)}), true), "f"},
      {"NULL::record IS NULL", isnull(nul(oid::kRecord), false), "t"},
      {"NULL IS NOT TRUE", istruth(nb(), true, true), "t"},
      {"NULL IS FALSE", istruth(nb(), false, false), "f"},
      {"false IS FALSE", istruth(boolc(false), false, false), "t"},
      {"NULL IS NOT DISTINCT FROM NULL", distinct(nul(oid::kInt4), nul(oid::kInt4), true), "t"},
      {"1 IS DISTINCT FROM NULL", distinct(i4(1), nul(oid::kInt4), false), "t"},
      {"1 IS DISTINCT FROM 1", distinct(i4(1), i4(1), false), "f"},
  });
}

// A null Value as otherwise means there is no ELSE, and a CASE with no true condition then yields
// null. Results are typed int4, so branches must be integer nodes.
Value case_(std::initializer_list<std::pair<Value, Value>> pairs, Value otherwise) {
  rt::ValueList list;
  for (const auto& [condition, result] : pairs) list.push_back(bound::case_pair::make(condition, result));
  return bound::case_node::make(I(oid::kInt4), Value::list(std::move(list)), std::move(otherwise));
}
Value coalesce(std::initializer_list<Value> args) { return bound::coalesce::make(I(oid::kInt4), Value::list(args)); }
Value nullif(Value a, Value b) {
  // a serves both as the result and as the left side of the equality that decides, so it is copied
  // twice and only b may be moved.
  return bound::nullif::make(I(oid::kInt4), a, cmp("=", oid::kInt4, a, std::move(b)));
}
// The bare integer division, for places that need an int4 node where failing() would supply a
// boolean.
Value x_div_0() { return arith(oid::kInt4, "/", var(oid::kInt4, 0, 0), i4(0)); }

TEST(Logic, ConditionalsEvaluateOnlyTheChosenBranch) {
  // A null condition counts as not true, so CASE WHEN NULL goes on to ELSE. NULLIF gives null only
  // when its equality is true: for NULLIF(1, NULL) the comparison is null and the first argument,
  // 1, comes back.
  check({
            {"CASE WHEN false THEN 1 END", case_({{boolc(false), i4(1)}}, Value()), "NULL"},
            {"CASE WHEN NULL THEN 1 ELSE 2 END", case_({{nb(), i4(1)}}, i4(2)), "2"},
            {"CASE WHEN true THEN 1 ELSE x / 0 END", case_({{boolc(true), i4(1)}}, x_div_0()), "1"},
            {"COALESCE(NULL, 2, x / 0)", coalesce({nul(oid::kInt4), i4(2), x_div_0()}), "2"},
            {"COALESCE(NULL, NULL)", coalesce({nul(oid::kInt4), nul(oid::kInt4)}), "NULL"},
            {"NULLIF(1, 1)", nullif(i4(1), i4(1)), "NULL"},
            {"NULLIF(1, NULL)", nullif(i4(1), nul(oid::kInt4)), "1"},
            {"NULLIF(NULL, 1)", nullif(nul(oid::kInt4), i4(1)), "NULL"},
        },
        x_row());
}

// type is the type the items are compared as, not the result type, which is boolean.
Value in(int64_t type, Value left, std::initializer_list<Value> items, bool negated = false) {
  return bound::in_list::make(I(oid::kBool), I(type), std::move(left), Value::list(items), B(negated));
}

TEST(Logic, InListsFollowThreeValuedLogic) {
  // A match wins over a null item, while a null without a match leaves the answer unknown, and NOT
  // keeps it unknown. The x / 0 rows show that a null left side ends the test before any item runs
  // and that the first match stops the list. The last two rows differ by comparison type: trailing
  // blanks count for text but not for char(n).
  check({
            {"1 IN (2, NULL)", in(oid::kInt4, i4(1), {i4(2), nul(oid::kInt4)}), "NULL"},
            {"1 IN (1, NULL)", in(oid::kInt4, i4(1), {i4(1), nul(oid::kInt4)}), "t"},
            {"1 NOT IN (2, NULL)", in(oid::kInt4, i4(1), {i4(2), nul(oid::kInt4)}, true), "NULL"},
            {"1 NOT IN (2, 3)", in(oid::kInt4, i4(1), {i4(2), i4(3)}, true), "t"},
            {"NULL IN (x / 0)", in(oid::kInt4, nul(oid::kInt4), {x_div_0()}), "NULL"},
            {"1 IN (1, x / 0)", in(oid::kInt4, i4(1), {i4(1), x_div_0()}), "t"},
            {"'a' IN ('a ')", in(oid::kText, txt("a"), {txt("a ")}), "f"},
            {"'a'::char(2) IN ('a '::char(3))",
             in(oid::kBpchar, c(oid::kBpchar, T("a ")), {c(oid::kBpchar, T("a  "))}), "t"},
        },
        x_row());
}

Value int_array(const char* text) { return typed(1007, text); }
// With kind "array" the source is one node that yields an array value; with "list" it is a plain
// list of element nodes. all chooses between ALL and ANY.
Value quant(std::string_view op, Value left, std::string_view kind, Value source, bool all) {
  return bound::quant::make(I(oid::kBool), T(op), I(oid::kInt4), std::move(left), T(kind), std::move(source), B(all),
                            I(oid::kInt4));
}

TEST(Logic, AnyAndAllOverListsAndArrays) {
  // An empty array decides before the left operand matters: ANY is false and ALL is true even for
  // NULL, whereas a null array gives null. Otherwise one deciding element outweighs nulls, as 1 <>
  // ALL ('{1,NULL}') is f but 2 <> ALL ('{1,NULL}') is null. Nested arrays are searched element by
  // element, which is how 3 is found in the second row of {{1,2},{3,4}}.
  check({
      {"1 = ANY ('{}')", quant("=", i4(1), "array", int_array("{}"), false), "f"},
      {"1 = ALL ('{}')", quant("=", i4(1), "array", int_array("{}"), true), "t"},
      {"NULL = ANY ('{}')", quant("=", nul(oid::kInt4), "array", int_array("{}"), false), "f"},
      {"NULL = ALL ('{}')", quant("=", nul(oid::kInt4), "array", int_array("{}"), true), "t"},
      {"1 = ANY ('{1,NULL}')", quant("=", i4(1), "array", int_array("{1,NULL}"), false), "t"},
      {"2 = ANY ('{1,NULL}')", quant("=", i4(2), "array", int_array("{1,NULL}"), false), "NULL"},
      {"2 <> ALL ('{1,NULL}')", quant("<>", i4(2), "array", int_array("{1,NULL}"), true), "NULL"},
      {"1 <> ALL ('{1,NULL}')", quant("<>", i4(1), "array", int_array("{1,NULL}"), true), "f"},
      {"1 = ANY (NULL::int[])", quant("=", i4(1), "array", nul(1007), false), "NULL"},
      {"3 = ANY ('{{1,2},{3,4}}')", quant("=", i4(3), "array", int_array("{{1,2},{3,4}}"), false), "t"},
      {"2 < ANY (ARRAY[1, 3])", quant("<", i4(2), "list", L({i4(1), i4(3)}), false), "t"},
      {"2 < ALL (ARRAY[1, 3])", quant("<", i4(2), "list", L({i4(1), i4(3)}), true), "f"},
  });
}

// ROW(a...) op ROW(b...) as the binder builds it: per-column "=" nodes and,
// for the ordering operators, per-column comparisons with the operator.
Value rowcmp(std::string_view op, std::initializer_list<Value> a, std::initializer_list<Value> b) {
  rt::ValueList equalities, orderings;
  // Both lists must have the same length; the loop counts a and indexes b with the same i, so a
  // shorter b would be read past its end.
  for (size_t i = 0; i < a.size(); ++i) {
    equalities.push_back(cmp("=", oid::kInt4, a.begin()[i], b.begin()[i]));
    // For = and <> the equalities alone decide, and the ordering list stays empty.
    if (op != "=" && op != "<>") orderings.push_back(cmp(op, oid::kInt4, a.begin()[i], b.begin()[i]));
  }
  return bound::rowcmp::make(I(oid::kBool), T(op), Value::list(std::move(equalities)), Value::list(std::move(orderings)));
}

TEST(Logic, RowComparisonsDecideByTheFirstUnequalColumn) {
  Value n = nul(oid::kInt4);
  // For = a column known to differ outweighs a null one, so ROW(1, NULL) = ROW(2, 2) is f. The
  // ordering operators stop at the first column that is not equal: ROW(1, NULL) < ROW(2, 0) is
  // settled by 1 < 2, but against ROW(1, 0) the first columns tie and the null second column makes
  // the answer null. When all columns tie, <= holds and < does not.
  check({
      {"1 = NULL", cmp("=", oid::kInt4, i4(1), n), "NULL"},
      {"ROW(1, 2) = ROW(1, 2)", rowcmp("=", {i4(1), i4(2)}, {i4(1), i4(2)}), "t"},
      {"ROW(1, NULL) = ROW(1, 2)", rowcmp("=", {i4(1), n}, {i4(1), i4(2)}), "NULL"},
      {"ROW(1, NULL) = ROW(2, 2)", rowcmp("=", {i4(1), n}, {i4(2), i4(2)}), "f"},
      {"ROW(1, NULL) <> ROW(2, 2)", rowcmp("<>", {i4(1), n}, {i4(2), i4(2)}), "t"},
      {"ROW(1, 2) < ROW(1, 3)", rowcmp("<", {i4(1), i4(2)}, {i4(1), i4(3)}), "t"},
      {"ROW(1, NULL) < ROW(2, 0)", rowcmp("<", {i4(1), n}, {i4(2), i4(0)}), "t"},
      {"ROW(1, NULL) < ROW(1, 0)", rowcmp("<", {i4(1), n}, {i4(1), i4(0)}), "NULL"},
      {"ROW(1, 2) <= ROW(1, 2)", rowcmp("<=", {i4(1), i4(2)}, {i4(1), i4(2)}), "t"},
      {"ROW(1, 2) < ROW(1, 2)", rowcmp("<", {i4(1), i4(2)}, {i4(1), i4(2)}), "f"},
  });
}

// The default escape, a null Value, stands for no ESCAPE clause and leaves the backslash as
// escape. That differs from a null text constant, which is ESCAPE NULL and makes the whole result
// null.
Value lk(const char* s, const char* p, Value escape = Value(), bool insensitive = false, bool negated = false) {
  // The two flags swap places here: lk takes insensitive before negated, like takes negated first.
  return like(txt(s), txt(p), negated, insensitive, std::move(escape));
}

TEST(Logic, LikeMatchesCodePointsWithOneBacktrackingPoint) {
  // An empty ESCAPE turns escaping off, so the backslash matches itself; ESCAPE '%' makes %% a
  // literal percent sign, which is why 'xzy' fails. For 'abcabd' LIKE '%abd' the attempt at the
  // first "ab" breaks on c, so the % must take in more text until the match starts at the second
  // "ab". The emoji is four bytes in UTF-8 yet a single _ covers it.
  check({
      {"'abc' LIKE 'a%'", lk("abc", "a%"), "t"},
      {"'abc' LIKE '_b_'", lk("abc", "_b_"), "t"},
      {"'abc' LIKE 'b%'", lk("abc", "b%"), "f"},
      {"'abc' LIKE 'ab'", lk("abc", "ab"), "f"},
      {"'' LIKE '%'", lk("", "%"), "t"},
      {"'' LIKE '_'", lk("", "_"), "f"},
      {"'a%b' LIKE 'a\\%b'", lk("a%b", "a\\%b"), "t"},
      {"'axb' LIKE 'a\\%b'", lk("axb", "a\\%b"), "f"},
      {"'%' LIKE '\\%'", lk("%", "\\%"), "t"},
      // PostgreSQL refuses a pattern that ends with the escape; here it
      // matches itself.
      {"'a\\' LIKE 'a\\'", lk("a\\", "a\\"), "t"},
      {"'a\\b' LIKE 'a\\b' ESCAPE ''", lk("a\\b", "a\\b", txt("")), "t"},
      {"'abc' LIKE 'a' ESCAPE 'ab'", lk("abc", "a", txt("ab")), "ERROR 22025: invalid escape string"},
      {"'a' LIKE 'a' ESCAPE NULL", lk("a", "a", nul(oid::kText)), "NULL"},
      {"'a_c' LIKE 'a#_c' ESCAPE '#'", lk("a_c", "a#_c", txt("#")), "t"},
      {"'abc' LIKE 'a#_c' ESCAPE '#'", lk("abc", "a#_c", txt("#")), "f"},
      {"'x%y' LIKE 'x%%y' ESCAPE '%'", lk("x%y", "x%%y", txt("%")), "t"},
      {"'xzy' LIKE 'x%%y' ESCAPE '%'", lk("xzy", "x%%y", txt("%")), "f"},
      {"'ABC' ILIKE 'a%'", lk("ABC", "a%", Value(), true), "t"},
      // Only A-Z fold (PostgreSQL folds É too).
      {"'ÉCOLE' ILIKE 'école'", lk("ÉCOLE", "école", Value(), true), "f"},
      // The pattern is folded, the escape is not: x no longer escapes.
      {"'aXb' ILIKE 'aXXb' ESCAPE 'X'", lk("aXb", "aXXb", txt("X"), true), "f"},
      {"'aaab' LIKE '%a%b'", lk("aaab", "%a%b"), "t"},
      {"'abcabd' LIKE '%abd'", lk("abcabd", "%abd"), "t"},
      {"'ab' LIKE '%b%b'", lk("ab", "%b%b"), "f"},
      {"'😀' LIKE '_'", lk("😀", "_"), "t"},
      {"'abc' NOT LIKE 'a%'", lk("abc", "a%", Value(), false, true), "f"},
      {"NULL LIKE 'a'", like(nul(oid::kText), txt("a"), false, false, Value()), "NULL"},
  });
}

}  // namespace
}  // namespace ex_test
