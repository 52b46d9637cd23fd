// The JSON path executor: accessors, descents, subscripts, variables, lax
// and strict modes, silent runs, predicates, arithmetic and item methods.
// Each case runs a path over a document and shows the items, the status of
// an existence test, or the error.
#include <gtest/gtest.h>

#include <string>

#include "sql/json/path.h"
#include "tests/sql_json/support.h"

namespace {

using namespace pg_library;
using json_test::error_text;
using json_test::jb;
using json_test::ok;
using json_test::payload;
using json_test::print;
using rt::Value;

// The cases fill this by position, so the field order matters and a later field can be given only
// after all before it: a zone needs vars, silent and use_tz first. The pointers are borrowed, so
// strings built at run time must outlive the call.
struct Run {
  const char* path;
  const char* document;
  // A null pointer means that no variables are passed at all, which is not the same as "{}": an
  // empty object makes a lookup of $x an error.
  const char* vars = nullptr;
  bool silent = false;
  bool use_tz = false;
  int64_t zone = 0;  // the session's offset, seconds east
};

// "a, b" for the items of a query, or "SQLSTATE message" for its error.
std::string query(const Run& r) {
  Value parsed = f_ty_jp_parse(Value::text(r.path));
  // The prefix separates an error found while parsing the path from one raised while running it.
  if (!ok(parsed)) return "parse: " + error_text(parsed);
  Value vars = r.vars == nullptr ? Value() : jb(r.vars);
  // The fifth argument is what sets this apart from the existence test: true here, where the items
  // are wanted, and false there.
  Value out = f_jp_run(payload(parsed), jb(r.document), vars, Value::boolean(r.silent), Value::boolean(true),
                       Value::boolean(r.use_tz), Value::native(r.zone));
  // The error is looked at first, and when there is one the items are not shown. A run that is not
  // silent thus yields either an error or items in the text, not both.
  const Value& error = rt::item_at(out, rec::path_result::kError);
  if (!error.is_null()) {
    std::string text = error_text(Value::list({Value::boolean(false), error}));
    // The hint is optional at the end of the error record, so the length is checked before it is
    // read.
    if (error.items().size() > rec::sql_error::kHint) text += " (hint: " + std::string(rec::sql_error::hint(error).text_view()) + ")";
    return text;
  }
  std::string items;
  for (const Value& v : rt::item_at(out, rec::path_result::kItems).items()) {
    if (!items.empty()) items += ", ";
    items += print(v);
  }
  // A silent run can stop at an error without recording it and still return what it found earlier.
  // The mark makes that visible: "1 (err)" after one item, or " (err)" with its leading blank
  // after none.
  if (rt::item_at(out, rec::path_result::kStatus).text_view() == "err") items += " (err)";
  return items;
}

// The status of an existence test.
std::string exists(const Run& r) {
  // The parse result is used without a check, so only paths that parse belong here.
  Value parsed = f_ty_jp_parse(Value::text(r.path));
  Value vars = r.vars == nullptr ? Value() : jb(r.vars);
  // The use_tz and zone fields of the run are not passed on; existence tests run without time zone
  // use and at offset 0.
  Value out = f_jp_run(payload(parsed), jb(r.document), vars, Value::boolean(r.silent), Value::boolean(false),
                       Value::boolean(false), Value::native(0));
  const Value& error = rt::item_at(out, rec::path_result::kError);
  if (!error.is_null()) return error_text(Value::list({Value::boolean(false), error}));
  // The cases below see three statuses: "ok" when something was found, "nf" when nothing was, and
  // "err" for an error that a silent run left unrecorded.
  return std::string(rt::item_at(out, rec::path_result::kStatus).text_view());
}

// The expected text is a string object and not a pointer because some cases join it from parts at
// run time.
struct Case {
  Run run;
  std::string expected;
};

void check_queries(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(query(c.run), c.expected) << c.run.path << " on " << c.run.document;
}

// Lax mode, the default, unwraps an array for a member accessor, skips what does not fit and
// treats a scalar as an array of one, so $[last] on 7 gives 7. Strict mode turns each of these
// into an error. The exception is a step after .**: there a strict path passes over descendants
// that are not objects or lack the key.
TEST(JsonPathExec, AccessorsDescentsAndSubscripts) {
  // Subscripts are cut toward zero, so 1.9 reads position 1 and -0.5 reads position 0. In lax mode
  // a range is clipped to the array: 1 to 10 on three elements gives positions 1 and 2. With three
  // elements last is 2, so last - 1 reads the middle one. A subscript that is not a number, or is
  // beyond int4, fails in lax mode too. The wildcard .* follows the stored key order, not the
  // order typed.
  check_queries({
      {{"$.**{0}", R"({"a": {"b": 1}})"}, R"({"a": {"b": 1}})"},
      {{"$.**", R"({"a": {"b": 1}})"}, R"({"a": {"b": 1}}, {"b": 1}, 1)"},
      {{"$.**{1}", R"({"a": {"b": 1}})"}, R"({"b": 1})"},
      {{"$.**{last}", R"({"a": {"b": 1}})"}, "1"},
      {{"$.a", R"([{"a": 1}, {"a": 2}, 3])"}, "1, 2"},
      {{"strict $.a", R"([{"a": 1}, {"a": 2}, 3])"}, "2203A jsonpath member accessor can only be applied to an object"},
      {{"strict $.b", R"({"a": 1})"}, "2203A JSON object does not contain key \"b\""},
      {{"strict $.**.b", R"({"a": {"b": 1}, "c": 2})"}, "1"},
      {{"$[5]", "[1, 2, 3]"}, ""},
      {{"strict $[5]", "[1, 2, 3]"}, "22033 jsonpath array subscript is out of bounds"},
      {{"$[1 to 10]", "[1, 2, 3]"}, "2, 3"},
      {{"$[2 to 1]", "[1, 2, 3]"}, ""},
      {{"strict $[2 to 1]", "[1, 2, 3]"}, "22033 jsonpath array subscript is out of bounds"},
      {{"$[last]", "[]"}, ""},
      {{"strict $[last]", "[]"}, "22033 jsonpath array subscript is out of bounds"},
      {{"$[last]", "7"}, "7"},
      {{"$[last - 1, 0]", "[1, 2, 3]"}, "2, 1"},
      {{"$[1.9]", "[1, 2, 3]"}, "2"},
      {{"$[-0.5]", "[1, 2, 3]"}, "1"},
      {{"$[\"x\"]", "[1, 2, 3]"}, "22033 jsonpath array subscript is not a single numeric value"},
      {{"$[2147483648]", "[1, 2, 3]"}, "22033 jsonpath array subscript is out of integer range"},
      {{"strict $[0]", "1"}, "22039 jsonpath array accessor can only be applied to an array"},
      {{"$[*]", "5"}, "5"},
      {{"$.*", "5"}, ""},
      {{"$.*", R"({"b": 2, "a": 1})"}, "1, 2"},
      {{"$[*].a", R"([{"a": 1}, {"b": 2}])"}, "1"},
      {{"strict $[*]", "5"}, "22039 jsonpath wildcard array accessor can only be applied to an array"},
      {{"strict $.*", "5"}, "2203C jsonpath wildcard member accessor can only be applied to an object"},
  });
}

TEST(JsonPathExec, VariablesAndSilentRuns) {
  // Silence does not cover the variables: a missing name, or vars that is not an object, is
  // reported even in a silent run. A structural error is only marked, and the item found before it
  // is kept.
  check_queries({
      {{"$x", "{}", R"({"x": 1})"}, "1"},
      {{"$x", "{}", "{}"}, "42704 could not find jsonpath variable \"x\""},
      {{"$x", "{}", "{}", true}, "42704 could not find jsonpath variable \"x\""},
      {{"$x", "{}", "[1]", true},
       "22023 \"vars\" argument is not an object | Jsonpath parameters should be encoded as key-value pairs of \"vars\" object."},
      {{"strict $[*].a", R"([{"a": 1}, 2])", nullptr, true}, "1 (err)"},
      {{"strict $[*].a", R"([{"a": 1}, 2])"}, "2203A jsonpath member accessor can only be applied to an object"},
  });
  // Without vars (the operators) a variable reads as JSON null.
  Value parsed = payload(f_ty_jp_parse(Value::text("$x")));
  // The empty Value stands for vars that were not given, which must not be confused with an empty
  // object.
  Value out = f_jp_run(parsed, jb("1"), Value(), Value::boolean(true), Value::boolean(true), Value::boolean(false),
                       Value::native(0));
  EXPECT_EQ(print(rt::item_at(out, rec::path_result::kItems).items().front()), "null");

  // In strict mode the first element alone does not settle the answer. The failure on the second
  // one still counts, so the status is "err" and not "ok".
  EXPECT_EQ(exists({"strict $[*].a", R"([{"a": 1}, 2])", nullptr, true}), "err");
  EXPECT_EQ(exists({"$[*] ? (@ == 1)", R"([1, "x"])"}), "ok");
  EXPECT_EQ(exists({"$.b", R"({"a": 1})"}), "nf");
  EXPECT_EQ(exists({"strict $.b", R"({"a": 1})"}), "2203A JSON object does not contain key \"b\"");
  // The same path and document give an error when the items are asked for, but here the operand
  // that cannot be negated only means that nothing was found. Division by zero, below, is still
  // raised.
  EXPECT_EQ(exists({"-$", R"("x")"}), "nf");
  EXPECT_EQ(exists({"$ / 0", "1"}), "22012 division by zero");
}

// A predicate used as the whole path prints JSON null when its outcome is unknown. Inside a filter
// only true keeps an item, so an unknown comparison drops it without an error.
TEST(JsonPathExec, PredicatesInThreeValuedLogic) {
  // Values of different kinds compare as unknown, except that null against another scalar is
  // simply unequal: != is true and the other operators shown are false. Objects do not compare,
  // even with themselves, and neither do arrays unless lax mode unwraps them. Over several items a
  // lax comparison is true if one pair matches, while in strict mode one unknown pair spoils the
  // result. False decides && and true decides ||, whatever the unknown side would be.
  check_queries({
      {{"$ == \"1\"", "1"}, "null"},
      {{"$[*] ? (@ == \"1\")", "[1]"}, ""},
      {{"$ != 1", "null"}, "true"},
      {{"$ == 1", "null"}, "false"},
      {{"$ < 1", "null"}, "false"},
      {{"$ >= 1", "null"}, "false"},
      {{"$ == null", "null"}, "true"},
      {{"strict $ == $", "[1]"}, "null"},
      {{"$ == $", "[1]"}, "true"},
      {{"$ == $", "{}"}, "null"},
      {{"$ == 1.0", "1"}, "true"},
      {{"$ < \"b\"", "\"a\""}, "true"},
      {{"$ > \"z\"", "\"\xc3\xa9\""}, "true"},
      {{"$ == 2", "[1, 2]"}, "true"},
      {{"strict $ == 2", "[1, 2]"}, "null"},
      {{"$[*] == 1", "[\"x\", 1]"}, "true"},
      {{"strict $[*] == 1", "[\"x\", 1]"}, "null"},
      {{"$ starts with \"ab\"", "\"abc\""}, "true"},
      {{"$ starts with \"\"", "\"abc\""}, "true"},
      {{"$ starts with \"b\"", "\"abc\""}, "false"},
      {{"$ starts with $p", "\"abc\"", R"({"p": 1})"}, "null"},
      {{"$ starts with \"a\"", "1"}, "null"},
      {{"strict exists($.a)", "1"}, "null"},
      {{"exists($.a)", R"({"a": null})"}, "true"},
      {{"exists($.b)", R"({"a": null})"}, "false"},
      {{"$ == 1 && ($ == \"x\")", "1"}, "null"},
      {{"$ == 2 && ($ == \"x\")", "1"}, "false"},
      {{"$ == 1 || ($ == \"x\")", "1"}, "true"},
      {{"$ == 2 || ($ == \"x\")", "1"}, "null"},
      {{"!($ == \"x\")", "1"}, "null"},
      {{"($ == \"x\") is unknown", "1"}, "true"},
      {{"$ ? (@ > 1) ? (@ < 5)", "[0, 2, 7]"}, "2"},
  });
}

// Binary operators need exactly one number on each side, and the left operand is reported first
// when both are wrong. Unary minus instead maps over all items, so a lax -$ on [1, 2] gives two
// results.
TEST(JsonPathExec, Arithmetic) {
  // Results carry the scale of numeric arithmetic: 1.50 * 2 prints 3.00 and 1 / 3 prints twenty
  // digits. The remainder takes the sign of the dividend, so -7 % 3 is -1. In strict mode the
  // array is not unwrapped and is itself the operand that is refused.
  check_queries({
      {{"$ + 1", "1.5"}, "2.5"},
      {{"$ * 2", "1.50"}, "3.00"},
      {{"$ / 3", "1"}, "0.33333333333333333333"},
      {{"$ % 3", "-7"}, "-1"},
      {{"$ / 0", "1"}, "22012 division by zero"},
      {{"$ % 0", "1"}, "22012 division by zero"},
      {{"$[*] + 1", "[1, 2]"}, "22038 left operand of jsonpath operator + is not a single numeric value"},
      {{"$ + $.x", "1"}, "22038 right operand of jsonpath operator + is not a single numeric value"},
      {{"$[*] + $.x", "[1, 2]"}, "22038 left operand of jsonpath operator + is not a single numeric value"},
      {{"-$", "[1, 2]"}, "-1, -2"},
      {{"strict -$", "[1, 2]"}, "2203B operand of unary jsonpath operator - is not a numeric value"},
      {{"-$", "\"x\""}, "2203B operand of unary jsonpath operator - is not a numeric value"},
      {{"+$", "3"}, "3"},
      {{"($ + 1).type()", "1"}, "\"number\""},
  });
}

// The methods type() and size() look at an array as a whole even in lax mode, while abs(),
// keyvalue() and datetime() are applied to its elements. That is why size() on [1, 2] gives one 2
// and abs() on two elements gives two items.
TEST(JsonPathExec, ItemMethods) {
  // The floor of -1.5 is -2 and its ceiling is -1, and both drop the fraction digits of 2.00. For
  // double() a number keeps its scale and a string may have blanks around it, but NaN, infinity
  // and values beyond the double range are refused. The members of one object share their
  // keyvalue() id, which depends on where the object sits and on whether it came from the
  // document, a variable or an earlier keyvalue(). The exact ids are pinned here.
  check_queries({
      {{"$.type()", "[1, 2]"}, "\"array\""},
      {{"strict $.type()", "[1, 2]"}, "\"array\""},
      {{"$.size()", "[1, 2]"}, "2"},
      {{"$.size()", "7"}, "1"},
      {{"strict $.size()", "7"}, "22039 jsonpath item method .size() can only be applied to an array"},
      {{"$.size()", "[]"}, "0"},
      {{"$.abs()", "[-1, -2.5]"}, "1, 2.5"},
      {{"$.abs()", "-1.50"}, "1.50"},
      {{"$.floor()", "-1.5"}, "-2"},
      {{"$.floor()", "1.5"}, "1"},
      {{"$.ceiling()", "-1.5"}, "-1"},
      {{"$.ceiling()", "1.5"}, "2"},
      {{"$.floor()", "2.00"}, "2"},
      {{"$.floor()", "\"x\""}, "22036 jsonpath item method .floor() can only be applied to a numeric value"},
      {{"$.double()", "1.50"}, "1.50"},
      {{"$.double()", "\"1.5\""}, "1.5"},
      {{"$.double()", "\" 2 \""}, "2"},
      {{"$.double()", "\"NaN\""},
       "22036 string argument of jsonpath item method .double() is not a valid representation of a double precision number"},
      {{"$.double()", "\"inf\""},
       "22036 string argument of jsonpath item method .double() is not a valid representation of a double precision number"},
      {{"$.double()", "\"abc\""},
       "22036 string argument of jsonpath item method .double() is not a valid representation of a double precision number"},
      {{"$.double()", "1e400"},
       "22036 numeric argument of jsonpath item method .double() is out of range for type double precision"},
      {{"$.double()", "true"}, "22036 jsonpath item method .double() can only be applied to a string or numeric value"},
      {{"$.keyvalue()", R"({"a": 1, "b": [1, 2]})"},
       R"({"id": 0, "key": "a", "value": 1}, {"id": 0, "key": "b", "value": [1, 2]})"},
      {{"$.x.keyvalue()", R"({"x": {"y": 1}})"}, R"({"id": 16, "key": "y", "value": 1})"},
      {{"$.b.keyvalue()", R"({"a": 1, "b": {"c": 2}})"}, R"({"id": 32, "key": "c", "value": 2})"},
      {{"$v.keyvalue()", "{}", R"({"v": {"k": 1}})"}, R"({"id": 10000000016, "key": "k", "value": 1})"},
      {{"$.keyvalue().value.keyvalue()", R"({"a": {"b": 1}})"}, R"({"id": 10000000048, "key": "b", "value": 1})"},
      {{"$.keyvalue()", "{}"}, ""},
      {{"$.keyvalue()", R"([{"a": 1}])"}, R"({"id": 8, "key": "a", "value": 1})"},
      {{"strict $.keyvalue()", R"([{"a": 1}])"}, "2203C jsonpath item method .keyvalue() can only be applied to an object"},
      {{"$.datetime().type()", "\"2020-01-01\""}, "\"date\""},
  });
}

TEST(JsonPathExec, LikeRegexFollowsItsFlags) {
  // In these raw strings \n is a JSON escape, so it becomes a real newline only when the document
  // is read.
  const char* lines = R"(["abc", "ABC", "a\nc", "xa.c", "a+c"])";
  const char* starts = R"(["abc", "x\nabc", "a\nc"])";
  const char* literal = R"(["abc", "xa.c", "a+c", "A.C"])";
  // A negated class such as [^x] stops at a newline just as the dot does, so "a\nc" matches a[^x]c
  // only with flag s. In the case with two flag sets, "ab" matches ^A only under i and is kept,
  // while "Ab" matches both ways and is dropped; one compiled pattern used for both would keep
  // neither. Bad patterns and the x flag are refused when the path is parsed, hence the prefix in
  // the expected text.
  check_queries({
      // Unanchored unless the pattern anchors; "." stops at a newline.
      {{"$[*] ? (@ like_regex \"b\")", lines}, R"("abc")"},
      {{"$[*] ? (@ like_regex \"^a.c\")", lines}, R"("abc", "a+c")"},
      {{"$[*] ? (@ like_regex \"^a.c\" flag \"i\")", lines}, R"("abc", "ABC", "a+c")"},
      {{"$[*] ? (@ like_regex \"^a.c\" flag \"s\")", lines}, R"("abc", "a\nc", "a+c")"},
      {{"$[*] ? (@ like_regex \"a[^x]c\")", lines}, R"("abc", "xa.c", "a+c")"},
      {{"$[*] ? (@ like_regex \"a[^x]c\" flag \"s\")", lines}, R"("abc", "a\nc", "xa.c", "a+c")"},
      // "^" and "$" meet line ends only with m.
      {{"$[*] ? (@ like_regex \"^a\")", starts}, R"("abc", "a\nc")"},
      {{"$[*] ? (@ like_regex \"^a\" flag \"m\")", starts}, R"("abc", "x\nabc", "a\nc")"},
      {{"$[*] ? (@ like_regex \"c$\" flag \"m\")", starts}, R"("abc", "x\nabc", "a\nc")"},
      // q takes the pattern literally, and i still applies.
      {{"$[*] ? (@ like_regex \"a.c\" flag \"q\")", literal}, R"("xa.c")"},
      {{"$[*] ? (@ like_regex \"a.c\" flag \"qi\")", literal}, R"("xa.c", "A.C")"},
      {{"$[*] ? (@ like_regex \"a+c\" flag \"q\")", literal}, R"("a+c")"},
      {{"$[*] ? (@ like_regex \"(?i)ab\")", R"(["Ab"])"}, R"("Ab")"},
      // One pattern under two flag sets in one run.
      {{"$[*] ? (@ like_regex \"^A\" flag \"i\" && !(@ like_regex \"^A\"))", R"(["ab", "Ab"])"}, R"("ab")"},
      // A non-string is unknown; lax mode looks into arrays.
      {{"$[*] ? ((@ like_regex \"b\") is unknown)", R"(["abc", 1])"}, "1"},
      {{"$[*] ? (@ like_regex \"b\")", R"(["abc", 1, null, ["abc"]])"}, R"("abc", "abc")"},
      {{"strict $[*] ? (@ like_regex \"b\")", R"(["abc", 1, null, ["abc"]])"}, R"("abc")"},
      {{"$ ? (@ like_regex \"a\" flag \"x\")", "\"a\""},
       "parse: 0A000 XQuery \"x\" flag (expanded regular expressions) is not implemented"},
      {{"$ ? (@ like_regex \"(\")", "\"a\""}, "parse: 2201B invalid regular expression: parentheses () not balanced"},
      {{"$ ? (@ like_regex \"a{2,1}\")", "\"a\""}, "parse: 2201B invalid regular expression: invalid repetition count(s)"},
  });
}

TEST(JsonPathExec, DatetimeReadsIsoFormsAndTemplates) {
  const char* unrecognised = "(hint: Use a datetime template argument to specify the input data format.)";
  // Without a template the date and time may be joined by a blank or a capital T, but not a small
  // t, and output uses T either way. With a template, missing parts are filled in, so "10:00"
  // prints as 10:00:00, and a zone needs a time beside it. A silent run stops at the first element
  // it cannot read: with a number between two dates, the second date is not reached.
  check_queries({
      {{"$.datetime()", R"("2020-01-05")"}, R"("2020-01-05")"},
      {{"$.datetime()", R"("2020-01-05 10:00:00")"}, R"("2020-01-05T10:00:00")"},
      {{"$.datetime()", R"("2020-01-05T10:00:00")"}, R"("2020-01-05T10:00:00")"},
      // A timestamptz prints at its own offset, whatever the session's.
      {{"$.datetime()", R"("2020-01-05T10:00:00+05")", nullptr, false, true, -3600}, R"("2020-01-05T10:00:00+05:00")"},
      {{"$.datetime()", R"("2020-01-05 10:00:00.25-01:30")"}, R"("2020-01-05T10:00:00.25-01:30")"},
      {{"$.datetime()", R"("12:34:56+05:30")"}, R"("12:34:56+05:30")"},
      {{"$.datetime()", R"("12:34:56.5")"}, R"("12:34:56.5")"},
      {{"$[*].datetime().type()", R"(["2020-01-05", "10:00:00", "10:00:00+01", "2020-01-05 10:00:00", "2020-01-05 10:00:00+01"])"},
       R"("date", "time without time zone", "time with time zone", "timestamp without time zone", "timestamp with time zone")"},
      {{"$.datetime()", R"("2020-01-05t10:00:00")"},
       std::string("22031 datetime format is not recognized: \"2020-01-05t10:00:00\" ") + unrecognised},
      {{"$.datetime(\"dd-mm-yyyy HH24:MI\")", R"("10-03-2017 12:34")"}, R"("2017-03-10T12:34:00")"},
      {{"$.datetime(\"dd-mm-yyyy HH24:MI TZH:TZM\")", R"("10-03-2017 12:34 +05:20")"}, R"("2017-03-10T12:34:00+05:20")"},
      {{"$.datetime(\"HH24:MI\")", R"("10:00")"}, R"("10:00:00")"},
      {{"$.datetime(\"HH24:MI\")", R"("10:xx")"}, "22007 invalid value \"xx\" for \"MI\" | Value must be an integer."},
      {{"$.datetime(\"YYYY-MM-DD TZH\")", R"("2020-01-05 +05")"}, "22007 datetime format is zoned but not timed"},
      // Only strings are read; lax mode reads each element of an array.
      {{"$.datetime()", "1"}, "22031 jsonpath item method .datetime() can only be applied to a string"},
      {{"$.datetime()", "{}"}, "22031 jsonpath item method .datetime() can only be applied to a string"},
      {{"$.datetime().datetime()", R"("2020-01-05")"}, "22031 jsonpath item method .datetime() can only be applied to a string"},
      {{"$.datetime()", R"(["2020-01-05", "12:00:00"])"}, R"("2020-01-05", "12:00:00")"},
      {{"strict $.datetime()", R"(["2020-01-05"])"}, "22031 jsonpath item method .datetime() can only be applied to a string"},
      // Silent runs record no reading error, but TZ and OF are refused even then.
      {{"$.datetime(\"HH24:MI\")", R"("10:xx")", nullptr, true}, " (err)"},
      {{"$[*].datetime()", R"(["2020-01-05", 1, "2020-01-06"])", nullptr, true}, R"("2020-01-05" (err))"},
      {{"$.datetime(\"HH24:MI TZ\")", R"("10:00 EST")", nullptr, true},
       "0A000 formatting field \"TZ\" is only supported in to_char"},
      {{"$.datetime(\"HH24:MI OF\")", R"("10:00 +05")"}, "0A000 formatting field \"OF\" is only supported in to_char"},
      // A datetime item is no string.
      {{"$.datetime() ? (@ like_regex \"2\")", R"("2020-01-05")"}, ""},
      {{"$.datetime() ? (@ starts with \"2\")", R"("2020-01-05")"}, ""},
  });
}

TEST(JsonPathExec, DatetimeComparisons) {
  // These two errors depend on the use_tz flag of the run and are raised in silent runs as well.
  // The comparison does not turn into unknown.
  const char* date_zone = "22023 cannot convert value from date to timestamptz without time zone usage "
                          "(hint: Use *_tz() function for time zone support.)";
  const char* time_zone = "22023 cannot convert value from time to timetz without time zone usage "
                          "(hint: Use *_tz() function for time zone support.)";
  // At offset +3 hours the date 2020-01-05 starts at midnight +03, so only the element written
  // with +03 equals it; midnight +00 is already 03:00 there. At -5 hours the plain time 12:00:00
  // is 17:00 at +00, which passes the test against 16:00, while 11:00:00+00 does not. The times
  // 12:00:00+01 and 11:00:00+00 are the same instant but not equal, and the one with offset +01
  // sorts first.
  check_queries({
      // A date is its midnight beside a timestamp; a time meets neither.
      {{"$[*] ? (@.datetime() == \"2020-01-05\".datetime())",
        R"(["2020-01-05", "2020-01-05 00:00:00", "2020-01-05 10:00:00", "10:00:00"])"},
       R"("2020-01-05", "2020-01-05 00:00:00")"},
      {{"$[*] ? ((@.datetime() == \"2020-01-05\".datetime()) is unknown)", R"(["10:00:00"])"}, R"("10:00:00")"},
      {{"$[*].datetime() ? (@ > \"2020-01-05 12:00:00\".datetime())", R"(["2020-01-05", "2020-01-06"])"},
       R"("2020-01-06")"},
      // Wall-clock values meet instants only in the session's zone.
      {{"$[*] ? (@.datetime() == \"2020-01-05\".datetime())", R"(["2020-01-05", "2020-01-05T00:00:00+00"])"},
       date_zone},
      {{"$[*] ? (@.datetime() == \"2020-01-05\".datetime())", R"(["2020-01-05T00:00:00+00"])", nullptr, true},
       date_zone},
      {{"$[*] ? (@.datetime() == \"2020-01-05\".datetime())",
        R"(["2020-01-05", "2020-01-05T00:00:00+00", "2020-01-05T00:00:00-03", "2020-01-05T00:00:00+03"])", nullptr,
        false, true, 3 * 3600},
       R"("2020-01-05", "2020-01-05T00:00:00+03")"},
      // Times with zones order by instant, then the larger offset first.
      {{"$[*] ? (@.datetime() < \"11:00:00+00\".datetime())", R"(["12:00:00+01", "11:00:00+00"])"}, R"("12:00:00+01")"},
      {{"$[*] ? (@.datetime() == \"11:00:00+00\".datetime())", R"(["12:00:00+01", "11:00:00+00"])"}, R"("11:00:00+00")"},
      {{"$[*] ? (@.datetime() == \"11:00:00+00\".datetime())", R"(["12:00:00", "11:00:00+00"])"}, time_zone},
      {{"$[*] ? (@.datetime() >= \"16:00:00+00\".datetime())", R"(["12:00:00", "11:00:00+00"])", nullptr, false, true,
        -5 * 3600},
       R"("12:00:00")"},
  });
}

TEST(JsonPathExec, RunsStayWithinTheirDepth) {
  std::string chain = "$";
  // Five thousand member steps are no problem here because the path runs dry at once: {} has no
  // member a, and for {"a": 1} the second step meets a number, which lax mode skips.
  for (int i = 0; i < 5000; ++i) chain += ".a";
  EXPECT_EQ(query({chain.c_str(), "{}"}), "");
  EXPECT_EQ(query({chain.c_str(), R"({"a": 1})"}), "");
  // A document as deep as the input allows is still searched to its leaves.
  std::string deep = std::string(1000, '[') + "1" + std::string(1000, ']');
  // The document nests 1000 arrays, and the descent has to pass through all of them to return the
  // single leaf.
  EXPECT_EQ(query({"$.**{last}", deep.c_str()}), "1");
  std::string nested_array = deep;
  std::string steps = "strict $";
  for (int i = 0; i < 1000; ++i) steps += "[0]";
  // One strict step per level reaches the same leaf, so a path that really goes 1000 steps deep
  // must also succeed.
  EXPECT_EQ(query({steps.c_str(), nested_array.c_str()}), "1");
  std::string long_chain = "strict $";
  for (int i = 0; i < 3000; ++i) long_chain += "[0]";
  // The first step yields the number 1 and the second already fails on it, so the structural error
  // comes long before the length of the chain matters.
  EXPECT_EQ(query({long_chain.c_str(), "[1]"}), "22039 jsonpath array accessor can only be applied to an array");
  std::string lax_chain = "$";
  // In lax mode [0] on a number gives that number back, so no step ends the run early. All 3000
  // would be carried out, and the depth limit has to stop them with an error in place of a crash.
  for (int i = 0; i < 3000; ++i) lax_chain += "[0]";
  EXPECT_EQ(query({lax_chain.c_str(), "[1]"}), "54001 stack depth limit exceeded");
}

}  // namespace
