// jsonb operators and editing: lookup, key tests, deletion, concatenation,
// containment, subscript assignment, jsonb_set, jsonb_insert,
// jsonb_strip_nulls, jsonb_pretty, and the depth and size bounds of built
// values.
#include <gtest/gtest.h>

#include <string>

#include "sql/json/json.h"
#include "tests/sql_json/support.h"

namespace {

using namespace pg_library;
using json_test::error_text;
using json_test::error_text_or_print;
using json_test::jb;
using json_test::ok;
using json_test::payload;
using json_test::print;
using json_test::texts;
using rt::Value;

// The editing routines return a value and report failure through a holder. This wraps the held
// error in the [false, error] pair that error_text reads, so both styles of failure are compared
// in one text form.
std::string holder_text(const Value& holder) {
  if (!jb_held(holder)) return "ok";
  return error_text(Value::list({Value::boolean(false), rec::error_holder::error(holder)}));
}

TEST(JsonbOperators, LookupAndKeys) {
  Value obj = jb(R"({"a": null, "b": [1]})");
  // A member that holds JSON null is found and prints as null, while a missing key gives SQL null.
  // Callers can tell the two apart.
  EXPECT_EQ(print(f_ty_jb_field(obj, Value::text("a"))), "null");
  EXPECT_TRUE(f_ty_jb_field(obj, Value::text("zz")).is_null());
  EXPECT_TRUE(f_ty_jb_field(jb("[1]"), Value::text("a")).is_null());
  EXPECT_TRUE(f_ty_jb_has_key(obj, Value::text("a")));
  // In an array the key test looks for a string among the top-level elements. The number 1 does
  // not match the key "1", and a string inside a nested array is not seen. A bare string counts as
  // its own key.
  EXPECT_TRUE(f_ty_jb_has_key(jb(R"(["a", 1])"), Value::text("a")));
  EXPECT_FALSE(f_ty_jb_has_key(jb(R"(["a", 1])"), Value::text("1")));
  EXPECT_FALSE(f_ty_jb_has_key(jb(R"([["a"]])"), Value::text("a")));
  EXPECT_TRUE(f_ty_jb_has_key(jb(R"("a")"), Value::text("a")));
  // The step arrives as text. For an array it is read as an integer with surrounding blanks
  // allowed, and text that is no integer gives SQL null instead of an error.
  EXPECT_EQ(print(f_ex_jb_step(jb("[1, [2, 3]]"), Value::text(" -1 "))), "[2, 3]");
  EXPECT_TRUE(f_ex_jb_step(jb("[1]"), Value::text("x")).is_null());
}

TEST(JsonbOperators, Deletion) {
  struct Case {
    // Results are computed while the table is being built, so every call has run before the first
    // comparison.
    std::string result;
    const char* expected;
  };
  auto keys = [](const char* v, Value list) { return error_text_or_print(f_ty_jb_delete_keys(jb(v), list)); };
  auto index = [](const char* v, int64_t i) { return error_text_or_print(f_ty_jb_delete_index(jb(v), Value::integer(i))); };
  // A null in the key list is skipped, and all matching array strings go, not just the first. An
  // index outside the array leaves it unchanged: -4 on three elements is position -1. Only the
  // wrong kind of target is an error.
  const Case cases[] = {
      {keys(R"(["a", "b", "a"])", texts({"a"})), R"(["b"])"},
      {keys(R"({"a": 1, "b": 2})", texts({"a", nullptr})), R"({"b": 2})"},
      {keys(R"({"b": 2})", texts({"a"})), R"({"b": 2})"},
      {keys("1", texts({"a"})), "22023 cannot delete from scalar"},
      {index("[1,2,3]", -1), "[1, 2]"},
      {index("[1,2,3]", 3), "[1, 2, 3]"},
      {index("[1,2,3]", -4), "[1, 2, 3]"},
      {index(R"({"a":1})", 0), "22023 cannot delete from object using integer index"},
      {index("true", 0), "22023 cannot delete from scalar"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected);

  auto path = [](const char* v, Value p) {
    // Each call gets a new holder, so an error from one path cannot show up in the next result.
    Value holder = jb_holder();
    Value r = f_ty_jb_delete_path(holder, jb(v), p, Value::native(0));
    return jb_held(holder) ? holder_text(holder) : print(r);
  };
  EXPECT_EQ(path(R"({"a": [1, 2, 3]})", texts({"a", "1"})), R"({"a": [1, 3]})");
  // A path that leads nowhere changes nothing, whether a key is missing or a scalar stands in the
  // way. A null step, or a step into an array that is not an integer, is an error, and its
  // position is counted from 1.
  EXPECT_EQ(path(R"({"a": [1, 2, 3]})", texts({"x", "1"})), R"({"a": [1, 2, 3]})");
  EXPECT_EQ(path(R"({"a": [1, 2, 3]})", texts({"a", "z"})), "22P02 path element at position 2 is not an integer: \"z\"");
  EXPECT_EQ(path(R"({"a": 1})", texts({"a", "b", "c"})), R"({"a": 1})");
  EXPECT_EQ(path(R"({"a": 1})", texts({nullptr})), "22004 path element at position 1 is null");
}

TEST(JsonbOperators, Concatenation) {
  // Two objects merge and the right side wins on a shared key. Other pairs join as arrays, with a
  // side that is not an array taken as one element, so an object beside [1] becomes the first of
  // two elements.
  auto cat = [](const char* a, const char* b) { return print(payload(f_ty_jb_concat(jb(a), jb(b)))); };
  EXPECT_EQ(cat(R"({"a": 1, "b": 2})", R"({"a": 3})"), R"({"a": 3, "b": 2})");
  EXPECT_EQ(cat("[1]", "2"), "[1, 2]");
  EXPECT_EQ(cat("2", "[1]"), "[2, 1]");
  EXPECT_EQ(cat(R"({"a": 1})", "[1]"), R"([{"a": 1}, 1])");
  EXPECT_EQ(cat("1", "2"), "[1, 2]");
}

TEST(JsonbOperators, Containment) {
  struct Case {
    const char* a;
    const char* b;
    bool contains;
  };
  // Each element on the right needs some match on the left and repeats are not counted, so [1, 1]
  // is contained in [1, 2, 3]. An array contains a bare scalar only at the top level: inside {"a":
  // ...} a 1 does not match [1, 2, 3]. Elements are matched level by level, so [1] is not found in
  // [[1, 2]], but [[1]] is.
  const Case cases[] = {
      {"[1, 2, 3]", "[3, 1]", true},
      {"[1, 2, 3]", "[1, 1]", true},
      {"[1, 2, 3]", "1", true},
      {"[1, 2, 3]", "[4]", false},
      {R"({"a": [1, 2, 3]})", R"({"a": 1})", false},
      {R"({"a": [1, 2, 3]})", R"({"a": [2]})", true},
      {R"({"a": 1, "b": {"c": [1, {"d": true}]}})", R"({"b": {"c": [{"d": true}]}})", true},
      {R"({"a": 1})", "{}", true},
      {"[1]", "[]", true},
      {"1", "1.0", true},
      {"1", "\"1\"", false},
      {"true", "true", true},
      {"[[1, 2]]", "[1]", false},
      {"[[1, 2]]", "[[1]]", true},
      {R"({"a": 1})", "[]", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f_ty_jb_contains(jb(c.a), jb(c.b), true), c.contains) << c.a << " @> " << c.b;
  }
}

std::string assign(const char* value, Value path, const char* replacement) {
  Value holder = jb_holder();
  Value r = f_ty_jb_assign(holder, jb(value), path, Value::native(0), jb(replacement));
  return jb_held(holder) ? holder_text(holder) : print(r);
}

TEST(JsonbOperators, SubscriptAssignment) {
  EXPECT_EQ(assign("{}", texts({"a"}), "1"), R"({"a": 1})");
  // Writing past the end fills the gap with JSON nulls: index 2 of an empty array needs two of
  // them first.
  EXPECT_EQ(assign("[]", texts({"2"}), "1"), "[null, null, 1]");
  EXPECT_EQ(assign("[1, 2]", texts({"5"}), "9"), "[1, 2, null, null, null, 9]");
  // With two elements, -1 becomes position 1 and is replaced. The -3 below becomes -1, and an
  // assignment refuses it instead of adding at the front.
  EXPECT_EQ(assign("[1, 2]", texts({"-1"}), "9"), "[1, 9]");
  EXPECT_EQ(assign("[1, 2]", texts({"-3"}), "9"), "22023 path element at position 1 is out of range: -3");
  // Missing containers are made according to the next step. The integer step "1" makes an array,
  // padded at position 0, and "b" makes an object inside it.
  EXPECT_EQ(assign("{}", texts({"a", "1", "b"}), "9"), R"({"a": [null, {"b": 9}]})");
  EXPECT_EQ(assign(R"({"b": 1, "a": {"x": 1}})", texts({"a", "x"}), "2"), R"({"a": {"x": 2}, "b": 1})");
  EXPECT_EQ(assign("1", texts({"a"}), "2"),
            "22023 cannot replace existing key | The path assumes key is a composite object, but it is a scalar value.");
  EXPECT_EQ(assign("[1]", texts({"a"}), "2"), "22P02 path element at position 1 is not an integer: \"a\"");
}

TEST(JsonbOperators, AssignmentRefusesHugeIndexes) {
  // Beyond int4 the step is no integer; within it, past the padding bound,
  // the array is not built.
  EXPECT_EQ(assign("[]", texts({"100000000000"}), "1"),
            "22P02 path element at position 1 is not an integer: \"100000000000\"");
  // The index fits in int4, so it is accepted as a step, but the fill of nulls it asks for is
  // refused. The next case reaches the same bound in an array that the path itself would create.
  EXPECT_EQ(assign("[]", texts({"2000000000"}), "1"), "54000 program limit exceeded");
  EXPECT_EQ(assign("{}", texts({"a", "2000000000"}), "1"), "54000 program limit exceeded");
  // A thousand nulls are still built. The length is the opening bracket, 1000 times the six
  // characters of "null, ", and the two characters "1]".
  EXPECT_EQ(assign("[]", texts({"1000"}), "1").size(), std::string("[").size() + 1000 * 6 + 2);
}

TEST(JsonbOperators, BuiltValuesStayWithinTheDepthBudget) {
  const std::string deep = "54001 stack depth limit exceeded";
  // 1001 levels read; wrapping once more is the budget; once more fails.
  // [1, {"k": [1, {"k": ...}]}]: each round adds two levels; "||" refuses
  // the round that passes the budget, while the unchecked builder goes on.
  Value x = jb("{}");
  std::string refused;
  // The loop normally ends at the refusal. The limit of 600 rounds, about 1200 levels, only keeps
  // the test from running on if no refusal comes.
  for (int round = 0; round < 600 && refused.empty(); ++round) {
    // The left side is a number, so x becomes the second element of a new array, one level deeper.
    // The object built around it below adds the second level of the round.
    Value next = f_ty_jb_concat(jb("1"), x);
    if (!ok(next)) refused = error_text(next);
    else x = f_ty_jb_object(Value::list({Value::list({Value::text("k"), payload(next)})}));
  }
  EXPECT_EQ(refused, deep);
  // This builder does not check depth, so it can wrap x past the budget. The value is then refused
  // by the separate depth check, which callers of the builder have to make themselves.
  Value deeper = f_ty_jb_object(Value::list({Value::list({Value::text("k"), jb_array(rt::ValueList{x})})}));
  EXPECT_EQ(error_text(f_ty_jb_depth_check(deeper)), deep);
  // Printing and ordering of such a value walk without recursion.
  EXPECT_GT(print(deeper).size(), 4000u);
  EXPECT_EQ(jb_compare(deeper, deeper, true), 0);
  // Swapping the operands must flip the sign of the result, even for values too deep to be
  // accepted.
  EXPECT_EQ(jb_compare(deeper, x, true), 0 - jb_compare(x, deeper, true));

  // Each character becomes one path step, and an assignment to an empty object creates one level
  // per step. A path of 1001 steps passes and one more fails.
  std::string levels(1001, 'k');
  Value path = Value::list();
  for (char c : levels) path.items().emplace_back(Value::text(std::string(1, c)));
  Value holder = jb_holder();
  // The returned value is dropped because only the holder tells whether the depth was accepted.
  f_ty_jb_assign(holder, jb("{}"), path, Value::native(0), jb("1"));
  EXPECT_EQ(holder_text(holder), "ok");
  path.items().emplace_back(Value::text("k"));
  holder = jb_holder();
  f_ty_jb_assign(holder, jb("{}"), path, Value::native(0), jb("1"));
  EXPECT_EQ(holder_text(holder), deep);
}

std::string set(const char* target, Value path, const char* value, bool create = true) {
  Value holder = jb_holder();
  Value r = f_ty_jb_set(holder, jb(target), path, Value::native(0), jb(value), Value::boolean(create));
  return jb_held(holder) ? holder_text(holder) : print(r);
}

std::string insert(const char* target, Value path, const char* value, bool after = false) {
  Value holder = jb_holder();
  Value r = f_ty_jb_insert(holder, jb(target), path, Value::native(0), jb(value), Value::boolean(after));
  if (!jb_held(holder)) return print(r);
  const Value& e = rec::error_holder::error(holder);
  // An error with more than three items carries its hint as the last one, so the size is tested
  // before that item is read as a hint.
  std::string hint = e.items().size() > 3 ? std::string(" hint: ") + std::string(e.items().back().text_view()) : "";
  return holder_text(holder) + hint;
}

TEST(JsonbEditing, SetAndInsert) {
  struct Case {
    std::string result;
    const char* expected;
  };
  // Unlike subscript assignment, jsonb_set does not pad: index 5 on three elements appends and -5
  // puts the value in front. A missing parent leaves the target unchanged, yet a null step is an
  // error even below a scalar. Insertion at 1 lands before that element, or behind it with the
  // after flag, and -1 on three elements is position 2, so the value goes before the last. An
  // existing object key is refused.
  const Case cases[] = {
      {set(R"({"a":1})", texts({"b"}), "2"), R"({"a": 1, "b": 2})"},
      {set(R"({"a":1})", texts({"b"}), "2", false), R"({"a": 1})"},
      {set(R"({"a":{}})", texts({"x", "y"}), "1"), R"({"a": {}})"},
      {set("[1,2,3]", texts({"-1"}), "9"), "[1, 2, 9]"},
      {set("[1,2,3]", texts({"5"}), "9"), "[1, 2, 3, 9]"},
      {set("[1,2,3]", texts({"-5"}), "9"), "[9, 1, 2, 3]"},
      {set("[1,2]", texts({"a"}), "9"), "22P02 path element at position 1 is not an integer: \"a\""},
      {set("[1,2]", texts({nullptr}), "9"), "22004 path element at position 1 is null"},
      {set(R"({"a":1})", texts({"a", "b"}), "2"), R"({"a": 1})"},
      {set(R"({"a":1})", texts({"a", nullptr}), "2"), "22004 path element at position 2 is null"},
      {set(R"({"a":[1,{"b":2}]})", texts({"a", "1", "b"}), "3"), R"({"a": [1, {"b": 3}]})"},
      {insert(R"({"a":1})", texts({"a"}), "2"),
       "22023 cannot replace existing key hint: Try using the function jsonb_set to replace key value."},
      {insert(R"({"a":1})", texts({"b"}), "2"), R"({"a": 1, "b": 2})"},
      {insert("[0,1,2]", texts({"1"}), "\"x\""), R"([0, "x", 1, 2])"},
      {insert("[0,1,2]", texts({"1"}), "\"x\"", true), R"([0, 1, "x", 2])"},
      {insert("[0,1,2]", texts({"-1"}), "\"x\""), R"([0, 1, "x", 2])"},
      {insert("[0,1,2]", texts({"9"}), "\"x\""), R"([0, 1, 2, "x"])"},
      {insert("[0,1,2]", texts({"-9"}), "\"x\""), R"(["x", 0, 1, 2])"},
      {insert(R"({"a":[0]})", texts({"a", "0"}), "1", true), R"({"a": [0, 1]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected);
}

TEST(JsonbEditing, StripNullsAndPretty) {
  // Only object members with a null value are dropped, at any depth. Nulls in an array stay, since
  // removing them would shift the other elements, and an object that loses all its members remains
  // as {}.
  EXPECT_EQ(print(f_ty_jb_strip_nulls(jb(R"({"a":null,"b":[null,{"c":null}]})"))), R"({"b": [null, {}]})");
  EXPECT_EQ(print(f_ty_jb_strip_nulls(jb("null"))), "null");
  struct Case {
    const char* in;
    const char* pretty;
  };
  // Each level indents by four spaces. An empty container still breaks the line before its closing
  // bracket, and escapes inside strings stay escaped.
  const Case cases[] = {
      {R"({"a": [1, 2], "b": {}, "c": null})",
       "{\n    \"a\": [\n        1,\n        2\n    ],\n    \"b\": {\n    },\n    \"c\": null\n}"},
      {"[]", "[\n]"},
      {"{}", "{\n}"},
      {"\"x\\ny\"", "\"x\\ny\""},
      {"1.50", "1.50"},
      {R"([{"a":1}])", "[\n    {\n        \"a\": 1\n    }\n]"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(f_ty_jb_pretty(jb(c.in)).text_view()), c.pretty) << c.in;
}

}  // namespace
