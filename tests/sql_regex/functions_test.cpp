// The SQL functions and operators: the issue's cases, null handling, the
// flags argument, and the errors with their SQLSTATEs, messages, hints and
// order of checking.
#include <gtest/gtest.h>

#include "sql/base/session.h"
#include "sql/storage/storage.h"
#include "tests/sql_regex/support.h"
#include "value/runtime.h"

namespace {

using namespace regex_test;

// One table row. The kind and name pick the SQL entry that call() runs, and expected is compared
// with the whole string that outcome() returns, so an error row must match the SQLSTATE as well as
// the message.
struct Case {
  std::string kind, name;
  std::vector<Arg> args;
  std::string expected;
};

// Runs the rows in order over a single cache. Rows that repeat a pattern under other flags, such
// as ~ and ~* with "B", therefore also check that a pattern cached by an earlier row does not give
// a later one the wrong case rule.
void run_table(const std::vector<Case>& cases) {
  pg_library::RegexCache cache;
  for (const Case& c : cases) {
    // The row number is the distance from the start of the vector, so c has to stay a reference;
    // with a copy the subtraction would be meaningless.
    SCOPED_TRACE(c.kind + " " + c.name + " #" + std::to_string(&c - cases.data()));
    // EXPECT rather than ASSERT, so a failing row does not hide the rows after it.
    EXPECT_EQ(call(c.kind, c.name, c.args, cache), c.expected);
  }
}

// In "XY1234Z" the greedy Y* makes the whole match as long as it can be, "Y123", and the group
// gives 123; Y*? makes it as short as it can be, "Y1", and the group gives 1. In the replacement,
// \1 and \& both give b, the doubled backslash gives one, and \2 gives nothing because the pattern
// has one group. The pattern x* matches empty at three places in "ab", hence three rows with g and
// one without.
TEST(RegexFunctions, IssueCases) {
  run_table({
      {"substring", "substring", {T("XY1234Z"), T("Y*([0-9]{1,3})")}, "v:123"},
      {"substring", "substring", {T("XY1234Z"), T("Y*?([0-9]{1,3})")}, "v:1"},
      {"fn", "regexp_replace", {T("abc"), T("(b)"), T("[\\1\\&\\\\\\2]")}, "v:a[bb\\]c"},
      {"fn", "regexp_split_to_array", {T("a,b,"), T(",")}, "v:{a,b,\"\"}"},
      {"rows", "regexp_matches", {T("ab"), T("x*"), T("g")}, "v:{\"\"}\n{\"\"}\n{\"\"}"},
      {"rows", "regexp_matches", {T("ab"), T("x*"), N()}, "v:{\"\"}"},
      {"fn", "regexp_count", {T("abc"), T("")}, "v:4"},
  });
}

TEST(RegexFunctions, ValuesAndNulls) {
  run_table({
      {"op", "~", {T("abc"), T("B")}, "v:false"},
      {"op", "~*", {T("abc"), T("B")}, "v:true"},
      {"op", "!~", {T("abc"), T("B")}, "v:true"},
      {"op", "!~*", {T("abc"), T("B")}, "v:false"},
      {"op", "~", {N(), T("a")}, "n"},
      {"fn", "regexp_match", {T("foobarbequebaz"), T("(bar)(beq)")}, "v:{bar,beq}"},
      {"fn", "regexp_match", {T("abc"), T("x")}, "n"},
      {"fn", "regexp_split_to_array", {T("abc"), T("")}, "v:{a,b,c}"},
      {"fn", "regexp_split_to_array", {T(""), T("x")}, "v:{\"\"}"},
      {"rows", "regexp_split_to_table", {T("a1b22c"), T("\\d+")}, "v:a\nb\nc"},
      {"fn", "regexp_count", {T("abc"), T("x"), I(10)}, "v:0"},
      {"fn", "regexp_count", {T("abc"), T("b"), N()}, "v:1"},
      {"fn", "regexp_count", {T("aAa"), T("a"), I(1), T("i")}, "v:3"},
      {"fn", "regexp_instr", {T("abcabc"), T("b"), I(1), I(2)}, "v:5"},
      {"fn", "regexp_instr", {T("abcabc"), T("b"), I(1), I(2), I(1)}, "v:6"},
      {"fn", "regexp_instr", {T("abc"), T("x")}, "v:0"},
      {"fn", "regexp_instr", {T("xaby"), T("a(b)"), I(1), I(1), I(0), N(), I(1)}, "v:3"},
      {"fn", "regexp_substr", {T("abc"), T("x")}, "n"},
      {"fn", "regexp_substr", {T("xabyacy"), T("a(.)"), I(1), I(2), N(), I(1)}, "v:c"},
      {"fn", "regexp_replace", {T("abc"), T(""), T("X")}, "v:Xabc"},
      {"fn", "regexp_replace", {T("abc"), T(""), T("X"), T("g")}, "v:XaXbXcX"},
      {"fn", "regexp_replace", {T("aaa"), T("a"), T("b"), I(1), I(2)}, "v:aba"},
      {"fn", "regexp_replace", {T("aaa"), T("a"), T("b"), I(1), I(0)}, "v:bbb"},
      {"fn", "regexp_replace", {T("aAa"), T("a"), T("b"), I(2), N(), T("gi")}, "v:abb"},
      {"fn", "regexp_replace", {T("abc"), T("b"), N()}, "n"},
      {"fn", "regexp_replace", {T("abc"), T("(b)"), T("\\10\\0\\")}, "v:ab0\\0\\c"},
      {"fn", "regexp_like", {T("Abc"), T("^a"), T("i")}, "v:true"},
      {"substring", "substring", {T("foobar"), T("o(b)")}, "v:b"},
      {"substring", "substring", {T("foobar"), T("o.b")}, "v:oob"},
      {"substring", "substring", {T("foobar"), T("x")}, "n"},
      // Positions count code points, not bytes.
      {"fn", "regexp_instr", {T("\xc3\xa9t\xc3\xa9"), T("t")}, "v:2"},
      {"fn", "regexp_replace", {T("\xc3\xa9t\xc3\xa9"), T("."), T("x"), T("g")}, "v:xxx"},
  });
}

// The pattern must cover the whole string, so "a" does not match "abc"; % stands for any run, _
// for one character, and a dot only for itself. An empty escape string turns escaping off, while a
// null one makes the result null. With separators, substring returns the part between them:
// %#"o_b#"% finds oob in "foobar", but without the leading % the part would have to start at f, so
// the result is null. A lone separator returns everything after it, bc for a#"%.
TEST(RegexFunctions, SimilarTo) {
  run_table({
      {"similar", "similar", {T("abc"), T("abc")}, "v:true"},
      {"similar", "similar", {T("abc"), T("a")}, "v:false"},
      {"similar", "similar", {T("abc"), T("%(b|d)%")}, "v:true"},
      {"similar", "similar", {T("abc"), T("(b|c)%")}, "v:false"},
      {"similar", "similar", {T("a.c"), T("a.c")}, "v:true"},
      {"similar", "similar", {T("abc"), T("a.c")}, "v:false"},
      {"similar", "similar", {T("abc"), T("a_c")}, "v:true"},
      {"similar", "similar", {T("a%c"), T("a\\%c")}, "v:true"},
      {"similar", "similar", {T("abc"), T("a\\%c")}, "v:false"},
      {"similar", "similar", {T("a\\c"), T("a\\c"), T("")}, "v:true"},
      {"similar", "not similar", {T("abc"), T("a")}, "v:true"},
      {"similar", "similar", {T("]"), T("[]a]")}, "v:true"},
      {"similar", "similar", {T("b"), T("[^]a]")}, "v:true"},
      {"similar", "similar", {N(), T("a")}, "n"},
      {"similar", "similar", {T("a"), T("a"), N()}, "n"},
      {"substring", "substring", {T("foobar"), T("%#\"o_b#\"%"), T("#")}, "v:oob"},
      {"substring", "substring", {T("foobar"), T("#\"o_b#\"%"), T("#")}, "n"},
      {"substring", "substring", {T("abc"), T("a#\"%"), T("#")}, "v:bc"},
      {"substring", "substring", {T("abc"), T("a%"), N()}, "n"},
      {"similar", "similar", {T("a"), T("a"), T("ab")}, "e:22025 invalid escape string"},
      {"similar", "similar", {T("a"), T("#\"a#\"b#\"c#\""), T("#")},
       "e:2200C SQL regular expression may not contain more than two escape-double-quote separators"},
      {"similar", "similar", {T("a"), T("(a")}, "e:2201B invalid regular expression: parentheses () not balanced"},
  });
}

// Pins the regular expression that a SIMILAR TO pattern becomes, which the rows above see only
// through its matches.
TEST(RegexFunctions, SimilarTranslation) {
  rt::Value ctx = make_context();
  auto translate = [&](std::string_view pattern, std::string_view escape) {
    // An empty optional means that the translation failed; it is shown as "(error)", which equals
    // none of the expected strings.
    std::optional<std::u32string> r =
        pg_library::f_ex_similar_regex(ctx, pg_library::rx_points(pattern), pg_library::rx_points(escape));
    return r ? std::string(pg_library::rx_text(*r).text_view()) : std::string("(error)");
  };
  // The (?:...) keeps an alternation inside both anchors: a bare ^a|b$ would accept any string
  // that starts with a or ends with b.
  EXPECT_EQ(translate("a%", "\\"), "^(?:a.*)$");
  // The {1,1}? makes the part before the first separator take as little as it can, and {1,1} lets
  // the captured part take as much as it can. On "foobar" the three parts are f, oob and ar.
  EXPECT_EQ(translate("%#\"o_b#\"%", "#"), "^(?:.*){1,1}?(o.b){1,1}(?:.*)$");
  // Without an escape character the backslash is an ordinary one, so it is doubled to stay literal
  // in the regular expression.
  EXPECT_EQ(translate("a\\b", ""), "^(?:a\\\\b)$");
  // The escaped ^ keeps its backslash; as a bare first character in the brackets it would negate
  // the set.
  EXPECT_EQ(translate("[\\^]", "\\"), "^(?:[\\^])$");
}

// Rows with several bad arguments fix which error wins, so moving a check changes their answer.
// The lower bound of n differs by function: regexp_instr refuses 0, while regexp_replace takes it
// and refuses only negative values.
TEST(RegexFunctions, ErrorsInTheirOrder) {
  run_table({
      {"rows", "regexp_matches", {T("abc"), T("b"), T("z")}, "e:22023 invalid regular expression option: \"z\""},
      {"fn", "regexp_match", {T("abc"), T("b"), T("g")},
       "e:22023 regexp_match() does not support the \"global\" option"},
      {"fn", "regexp_split_to_array", {T("abc"), T("b"), T("g")},
       "e:22023 regexp_split_to_array() does not support the \"global\" option"},
      {"fn", "regexp_match", {T("abc"), T("("), N()},
       "e:2201B invalid regular expression: parentheses () not balanced"},
      // A bad flag is reported before a bad pattern, both before a bad start.
      {"fn", "regexp_count", {T("abc"), T("("), I(0), T("z")}, "e:22023 invalid regular expression option: \"z\""},
      {"fn", "regexp_count", {T("abc"), T("("), I(0), N()},
       "e:2201B invalid regular expression: parentheses () not balanced"},
      {"fn", "regexp_count", {T("abc"), T("b"), I(0)}, "e:22023 invalid value for parameter \"start\": 0"},
      {"fn", "regexp_instr", {T("abc"), T("b"), I(1), I(0)}, "e:22023 invalid value for parameter \"n\": 0"},
      {"fn", "regexp_instr", {T("abc"), T("b"), I(1), I(1), I(2)},
       "e:22023 invalid value for parameter \"endoption\": 2"},
      {"fn", "regexp_substr", {T("abc"), T("b"), I(1), I(1), N(), I(-1)},
       "e:22023 invalid value for parameter \"subexpr\": -1"},
      {"fn", "regexp_replace", {T("abc"), T("b"), T("x"), I(1), I(-1)},
       "e:22023 invalid value for parameter \"n\": -1"},
      // A search past the matcher's budget is decided by the automaton; a
      // match's extent is not.
      {"op", "~", {T(std::string(40, 'a')), T("(a*)*b")}, "v:false"},
      {"fn", "regexp_match", {T(std::string(40, 'a')), T("(a*)*b")},
       "e:2201B invalid regular expression: regular expression is too complex"},
      // Nulls win over every check.
      {"fn", "regexp_count", {N(), T("("), I(0), T("z")}, "n"},
  });
}

// Every empty match of a long text takes a long replacement: the result
// would need gigabytes, so the call fails before building it.
TEST(RegexFunctions, ReplacementResultIsBounded) {
  pg_library::RegexCache cache;
  // The text has 100,001 empty matches, one before each character and one at the end. At 10,000
  // characters each, the replacements alone come to 1,000,010,000 bytes.
  EXPECT_EQ(call("fn", "regexp_replace", {T(std::string(100000, 'a')), T(""), T(std::string(10000, 'b')), T("g")},
                 cache),
            "e:54000 program limit exceeded");
}

// The string from outcome() leaves the hint out, so this test calls the entries directly and reads
// the error record from the context.
TEST(RegexFunctions, GlobalRefusalCarriesAHint) {
  pg_library::RegexCache cache;
  rt::Value ctx = make_context();
  pg_library::f_ex_regexp_call(ctx, "regexp_match", values({T("abc"), T("b"), T("g")}), cache);
  const rt::Value& error = rt::item_at(ctx, pg_library::ctx::kError);
  EXPECT_EQ(rt::item_at(error, pg_library::sql_error::kHint).text_view(), "Use the regexp_matches function instead.");
  // A second context, so that the hint read below can only come from the second call.
  rt::Value other = make_context();
  pg_library::f_ex_similar(other, rt::Value::text("a"), rt::Value::text("a"), rt::Value::text("ab"), false, cache);
  EXPECT_EQ(rt::item_at(rt::item_at(other, pg_library::ctx::kError), pg_library::sql_error::kHint).text_view(),
            "Escape string must be empty or one character.");
}

}  // namespace
