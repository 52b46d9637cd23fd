// jsonb values: input and text form, key order, the total order, accessors,
// casts, and the json, jsonb and jsonpath routines of the type layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/json/json.h"
#include "tests/sql_json/support.h"

namespace {

using namespace pg_library;
using json_test::error_text;
using json_test::jb;
using json_test::ok;
using json_test::payload;
using json_test::print;
using rt::Value;

// The fixture is empty: it has no set-up and no shared state, and TEST_F uses it only to put its
// test under the suite name JsonbTypes.
class JsonbTypes : public ::testing::Test {};

TEST(JsonbText, InputPrintsCanonically) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Keys sort by byte length first and then by bytes, so "bb" follows "c", and the two-byte é
  // follows "aa" because its first byte 0xC3 is above "a". A repeated key keeps its last value.
  // Numbers keep the trailing zeros of their fraction (1.50), but zero loses its minus sign and
  // exponents are written out, so 1.5e3 prints 1500 and 1e-3 prints 0.001.
  const Case cases[] = {
      {R"({"bb":1,"a":2,"c":3})", R"({"a": 2, "c": 3, "bb": 1})"},
      {R"({"a":1,"a":2})", R"({"a": 2})"},
      {R"({"b":1,"aa":2,"a":3})", R"({"a": 3, "b": 1, "aa": 2})"},
      {"{\"aa\":1,\"\xc3\xa9\":2,\"z\":3}", "{\"z\": 3, \"aa\": 1, \"\xc3\xa9\": 2}"},
      {R"({"k":[1,"x"]})", R"({"k": [1, "x"]})"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"1.50", "1.50"},
      {"-0", "0"},
      {"-0.0", "0.0"},
      {"1e-3", "0.001"},
      {"1.5e3", "1500"},
      {"12345678901234567890123", "12345678901234567890123"},
      {"-1.000000000000000000001", "-1.000000000000000000001"},
      {"1E+2", "100"},
      // Around the 18 digits read natively.
      {"999999999999999999", "999999999999999999"},
      {"9999999999999999999", "9999999999999999999"},
      {"99999999999999999.99", "99999999999999999.99"},
      {"123456789012345678e2", "12345678901234567800"},
      {"0.000000000000000000001", "0.000000000000000000001"},
      {"0e20", "0"},
      // Leading zeros of a fraction are not significant digits.
      {"0.000123456789012345678", "0.000123456789012345678"},
      {"-0.0001234567890123456789", "-0.0001234567890123456789"},
      {"100.000", "100.000"},
      {"-9007199254740993.5", "-9007199254740993.5"},
      {R"("tab\there")", R"("tab\there")"},
      {R"("\u001f\u007f/")", "\"\\u001f\x7f/\""},
      {R"("\"q\"")", R"("\"q\"")"},
      {" [true , false,null ] ", "[true, false, null]"},
  };
  for (const Case& c : cases) EXPECT_EQ(print(jb(c.in)), c.out) << c.in;
}

TEST(JsonbText, NumbersTooLargeOverflow) {
  // The input routine is called directly so that its failed result can be read as text: the
  // SQLSTATE, the message, and a detail after " | " when there is one.
  EXPECT_EQ(error_text(f_ty_jb_in(Value::text("1e1001"))), "22003 value overflows numeric format");
  // The accepted neighbour of the failing exponent prints as a 1 and 1000 zeros, hence 1001
  // characters.
  EXPECT_EQ(print(jb("1e1000")).size(), 1001u);
  // A syntax error later in the text wins over an overflow before it.
  EXPECT_EQ(error_text(f_ty_jb_in(Value::text("[1e1001, x]"))),
            "22P02 invalid input syntax for type json | Expected JSON value, but found \"x\".");
}

TEST(JsonbText, QuotingAndTypeNames) {
  EXPECT_EQ(f_ty_json_quote(Value::text("")).text_view(), "\"\"");
  EXPECT_EQ(f_ty_json_quote(Value::text("a\x1f\\")).text_view(), "\"a\\u001f\\\\\"");
  const std::pair<const char*, const char*> types[] = {
      {"{}", "object"}, {"[]", "array"}, {"\"\"", "string"}, {"1", "number"},
      {"true", "boolean"}, {"false", "boolean"}, {"null", "null"}};
  for (auto [in, name] : types) EXPECT_EQ(f_ty_jb_typeof(jb(in)).text_view(), name) << in;
}

TEST(JsonbText, ObjectBuilderKeepsTheLastOfRepeatedKeys) {
  // The builder takes a list of [key, value] pairs in no particular order. Here b comes first and
  // again last, so both the sorting and the last-wins rule show in the result.
  Value pairs = Value::list({Value::list({Value::text("b"), jb("1")}), Value::list({Value::text("a"), jb("2")}),
                             Value::list({Value::text("b"), jb("3")})});
  EXPECT_EQ(print(f_ty_jb_object(pairs)), R"({"a": 2, "b": 3})");
  EXPECT_EQ(print(f_ty_jb_object(Value::list())), "{}");
  // Past the small-object path the order and the rule are the same.
  Value many = Value::list();
  // Counting down from 40 gives each of the 20 keys two values, the smaller one last. Key k1
  // receives 21 and then 1, and k0 receives 40 and then 20, so the lookups below expect 1 and 20.
  for (int i = 40; i > 0; --i) many.items().emplace_back(Value::list({Value::text("k" + std::to_string(i % 20)), jb(std::to_string(i))}));
  Value built = f_ty_jb_object(many);
  EXPECT_EQ(print(f_ty_jb_field(built, Value::text("k1"))), "1");
  EXPECT_EQ(print(f_ty_jb_field(built, Value::text("k0"))), "20");
  // Forty pairs must leave twenty members. A leftover duplicate would not show in the two lookups
  // above.
  EXPECT_EQ(rec::jsonb::payload(built).items().size(), 20u);
}

// The code-point counts and flags of every text in a value, in walk order.
std::string text_flags(const Value& v) {
  std::string out;
  // An explicit stack replaces recursion. Items are pushed in order and popped from the back, so
  // the walk runs from last to first, which is harmless because both sides of the comparison are
  // walked the same way.
  std::vector<const Value*> stack{&v};
  while (!stack.empty()) {
    const Value* x = stack.back();
    stack.pop_back();
    if (x->is_text()) {
      const rt::TextObject& t = x->text_object();
      // A four-letter text with an accented letter gives "4u ", a plain one "4a ", and an "s" is
      // added when the text holds a lone surrogate.
      out += std::to_string(t.points) + (t.ascii ? "a" : "u") + (t.lone_surrogate ? "s" : "") + " ";
    }
    if (x->is_list()) {
      for (const Value& item : x->items()) stack.push_back(&item);
    }
  }
  return out;
}

// A long text shares the keys, scalars and members it repeats; a short one
// shares nothing, so each record read alone is the reference.
TEST(JsonbText, LongTextsReadAsTheirRecordsReadAlone) {
  // The records repeat keys and scalars in forms that must not be mixed up. The ids 1, 1.0 and 1e0
  // are equal as numbers but print as 1, 1.0 and 1, so a node shared by numeric value alone would
  // print the wrong scale. Escaped and plain spellings of the same text, repeated keys and empty
  // keys are mixed in too.
  const char* const records[] = {
      R"({"id": 1, "name": "ann", "tags": ["t1", "t2", "t1"], "score": 1.50, "ok": true, "note": null})",
      R"({"id": 1.0, "name": "ann", "tags": ["t2"], "score": 1.5, "ok": false, "note": null})",
      R"({"id": 1e0, "name": "b\"ob", "x\"y": "\u00e9t\u00e9", "\u00e9": "caf\u00e9", "score": 15e-1})",
      "{\"name\": \"caf\xc3\xa9\", \"city\": \"\\ud83d\\ude00\", \"id\": 12345678901234567890123}",
      R"({"a": "x", "b": "x", "a": "y", "b": 1, "a": "x", "": "", "": 0})",
      R"({"k1": 1, "k2": 2, "k3": 3, "k4": 4, "k5": 5, "k6": 6, "k7": 7, "k8": 8, "k9": 9, "k10": 10,
          "k11": 1, "k12": 2, "k13": 3, "k14": 4, "k15": 5, "k16": 6, "k17": 7, "k1": "again", "k9": [9]})",
      R"({"geo": [12.5, -0.5], "in": {"geo": [12.5, -0.5], "in": {"id": 1}}, "a_key_longer_than_thirty_two_bytes": 1})",
      R"(["t1", 1, 1.0, true, null, {}, [], "t1", "", "a\nb"])",
  };
  std::vector<const char*> order;
  std::string text = "[";
  std::string expected = "[";
  // The step of 5 has no common factor with the 8 records, so the order 0, 5, 2, 7, 4, 1, 6, 3
  // visits all of them before it repeats, and neighbours in the long text differ.
  for (size_t i = 0; text.size() < 20000; ++i) {
    order.push_back(records[(i * 5) % std::size(records)]);
    if (i > 0) {
      // The newline exists only in the input. Printing separates elements with a comma and a
      // space, so the expected text is built with that.
      text += ",\n";
      expected += ", ";
    }
    text += order.back();
    expected += print(jb(order.back()));
  }
  Value read = jb(text + "]");
  EXPECT_EQ(print(read), expected + "]");
  // Texts made without a second scan still know their code points.
  const rt::ValueList& items = rec::jsonb::payload(read).items();
  // The sizes must agree before the loop indexes both lists by the same i.
  ASSERT_EQ(items.size(), order.size());
  // Equal printed text does not prove equal code-point counts and flags, so these are compared
  // with those of the record read alone.
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(text_flags(items[i]), text_flags(jb(order[i]))) << order[i];
}

TEST(JsonbText, RepeatedValuesOfALongTextAreSharedFrozenNodes) {
  std::string text = "[";
  // Each record's id is too long to share.
  for (int i = 0; i < 300; ++i) {
    // The raw string stops after "record number ", leaving the quote of the id open. The number
    // and the final piece then close the string and the object.
    text += std::string(i ? ", " : "") + R"({"k": "v", "n": 1.5, "id": "record number )" + std::to_string(i) + "\"}";
  }
  Value read = jb(text + "]");
  const rt::ValueList& records = rec::jsonb::payload(read).items();
  ASSERT_EQ(records.size(), 300u);
  // Members are stored in key order, and k comes before n and the longer id, so the front member
  // is the k one in each record.
  const Value& first = rec::jsonb::payload(records[0]).items().front();  // ["k", "v"]
  const Value& last = rec::jsonb::payload(records[299]).items().front();
  EXPECT_TRUE(first.same(last));
  EXPECT_TRUE(rt::is_frozen(first));
  EXPECT_TRUE(rt::is_frozen(rec::json_member::value(first)));
  // One member node serves many records, so a write through one of them would change the others.
  // The write must therefore throw.
  EXPECT_THROW(rt::r_put(first, Value::native(0), Value::text("changed")), rt::ArgumentError);
  // Containers are each their own, and open.
  EXPECT_FALSE(records[0].same(records[1]));
  // The record itself is not shared and stays writable, although the members inside it are frozen.
  EXPECT_FALSE(rt::is_frozen(records[0]));
  EXPECT_EQ(print(records[299]), R"({"k": "v", "n": 1.5, "id": "record number 299"})");
}

// Strings compare by bytes and numbers by value. Arrays and objects compare by element count
// first, so [[]] is below [1, 2] and {"b": 1} is below any object of two members. Among objects of
// equal size, "aa" is below "b", which is not the length-first order in which keys are stored.
TEST(JsonbOrder, TotalOrderAsSorted) {
  // Each entry sorts strictly before the next one, at the top level.
  const char* ascending[] = {"[]", "null", "\"\"", "\"B\"", "\"a\"", "\"z\"", "\"\xc3\xa9\"", "-1", "2", "10",
                             "false", "true", "[9]", "[[]]", "[1, 2]", "{}", "{\"aa\": 1}", "{\"b\": 1}",
                             "{\"a\": 1, \"b\": 1}", "{\"a\": 1, \"b\": 2}"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    // Every later entry is tried, not just the next one, and in both directions. The 20 entries
    // give 190 pairs, which also catches an order that is right between neighbours but not
    // transitive.
    for (size_t j = i + 1; j < std::size(ascending); ++j) {
      EXPECT_EQ(jb_compare(jb(ascending[i]), jb(ascending[j]), true), -1) << ascending[i] << " < " << ascending[j];
      EXPECT_EQ(jb_compare(jb(ascending[j]), jb(ascending[i]), true), 1) << ascending[j] << " > " << ascending[i];
    }
  }
  // Inside a container the top-level rule does not hold.
  EXPECT_EQ(jb_compare(jb("[[]]"), jb("[1]"), true), 1);
  // Away from the empty array, the kind decides before the content: an array is above a boolean
  // whatever it holds.
  EXPECT_EQ(jb_compare(jb("[0]"), jb("true"), true), 1);
  // Numbers are equal by value at any depth, so 1 equals 1.0 here even though the two print
  // differently.
  const std::pair<const char*, const char*> equal[] = {
      {"1.0", "1"}, {"1.00", "1.0"}, {"null", "null"}, {"[]", "[]"}, {"{}", "{}"},
      {R"({"a": [1.0, {"b": 2}]})", R"({"a": [1, {"b": 2.00}]})"}};
  for (auto [a, b] : equal) EXPECT_EQ(jb_compare(jb(a), jb(b), true), 0) << a << " = " << b;
}

TEST(JsonbAccess, ScalarTextIndexAndCasts) {
  Value arr = jb("[1,2,3]");
  // A negative index counts from the end: -1 on three elements is position 2. An index of 3 or -4
  // falls outside and gives SQL null, as does an index into an object.
  EXPECT_EQ(print(f_ty_jb_index(arr, Value::native(-1))), "3");
  EXPECT_TRUE(f_ty_jb_index(arr, Value::native(3)).is_null());
  EXPECT_TRUE(f_ty_jb_index(arr, Value::native(-4)).is_null());
  EXPECT_TRUE(f_ty_jb_index(jb(R"({"a":1})"), Value::native(0)).is_null());
  // Scalar text keeps the scale of a number, turns JSON null into SQL null and returns a string
  // unquoted with its escapes decoded.
  EXPECT_EQ(f_ty_jb_scalar_text(f_ty_jb_field(jb(R"({"a": 1.50})"), Value::text("a"))).text_view(), "1.50");
  EXPECT_TRUE(f_ty_jb_scalar_text(jb("null")).is_null());
  EXPECT_EQ(f_ty_jb_scalar_text(jb(R"("a\tb")")).text_view(), "a\tb");

  auto cast = [](const char* v, int64_t type) {
    return f_ty_jb_cast_scalar(jb(v), Value::integer(type), Value::native(-1), Value::boolean(true));
  };
  EXPECT_TRUE(rt::truth(payload(cast("true", oid::kBool))));
  EXPECT_EQ(error_text(cast("1", oid::kBool)), "22023 cannot cast jsonb numeric to type boolean");
  EXPECT_EQ(error_text(cast("null", oid::kInt4)), "22023 cannot cast jsonb null to type integer");
  // The kind of the value decides, not its text: the string "12" is refused although its
  // characters spell an integer.
  EXPECT_EQ(error_text(cast("\"12\"", oid::kInt4)), "22023 cannot cast jsonb string to type integer");
  EXPECT_EQ(error_text(cast("[]", oid::kFloat8)), "22023 cannot cast jsonb array to type double precision");
  // The tie rounds away from zero. Rounding half to even would give 2.
  EXPECT_EQ(rt::integer_text(payload(cast("2.5", oid::kInt4))), "3");
}

TEST(JsonAccess, JsonKeepsItsTextAndReadsItAgain) {
  // The payload is taken without a check, so this helper is only for well-formed text.
  auto node = [](const std::string& text) { return payload(f_ty_json_parse(Value::text(text))); };
  Value text = Value::text(R"({"a":1,"a": [ 2 ], "t": "x\ty", "n": null, "d": 1.50})");
  Value root = node(std::string(text.text_view()));
  // The raw reader is given the source text along with the node, and the two must belong together.
  // The field lookup finds the last "a", and its text comes back with the inner blanks as written.
  EXPECT_EQ(f_ty_json_raw(text, f_ty_json_field(root, Value::text("a"))).text_view(), "[ 2 ]");
  EXPECT_EQ(f_ty_json_raw(text, f_ty_json_field(root, Value::text("t"))).text_view(), R"("x\ty")");
  EXPECT_EQ(f_ty_json_scalar(text, f_ty_json_field(root, Value::text("t"))).text_view(), "x\ty");
  EXPECT_TRUE(f_ty_json_scalar(text, f_ty_json_field(root, Value::text("n"))).is_null());
  EXPECT_EQ(f_ty_json_scalar(text, f_ty_json_field(root, Value::text("d"))).text_view(), "1.50");
  EXPECT_TRUE(f_ty_json_field(root, Value::text("zz")).is_null());
  // Each é is one code point but two bytes, so positions before the object differ by unit. Mixing
  // the two units would cut the wrong slice for the last element.
  Value multi = Value::text("[\"\xc3\xa9\xc3\xa9\", {\"k\" : \"\xc3\xa9\"}]");
  Value mroot = node(std::string(multi.text_view()));
  EXPECT_EQ(f_ty_json_raw(multi, f_ty_json_index(mroot, Value::native(-1))).text_view(), "{\"k\" : \"\xc3\xa9\"}");
  EXPECT_EQ(f_ty_json_typeof(node("false")).text_view(), "boolean");
  EXPECT_EQ(f_ty_json_typeof(node("{}")).text_view(), "object");
  // json built into jsonb through the tree gives what jsonb input gives.
  Value converted = f_ty_jb_from_json(text, root);
  ASSERT_TRUE(ok(converted));
  EXPECT_EQ(print(payload(converted)), print(jb(std::string(text.text_view()))));
}

TEST_F(JsonbTypes, TypeLayerRoutesJsonJsonbAndCasts) {
  Value jsonb = Value::integer(oid::kJsonb), json = Value::integer(oid::kJson);
  Value in = f_ty_in(jsonb, Value::native(-1), Value::text(R"({"bb":1,"a":2,"c":3})"));
  ASSERT_TRUE(ok(in));
  EXPECT_EQ(f_ty_out(jsonb, payload(in)).text_view(), R"({"a": 2, "c": 3, "bb": 1})");
  // The binary form is a single byte of value 1 followed by the printed text, and the receive call
  // below takes the same form back.
  EXPECT_EQ(f_ty_send(jsonb, payload(in)).bytes_view(), std::string("\x01") + R"({"a": 2, "c": 3, "bb": 1})");
  Value back = f_ty_recv(jsonb, Value::native(-1), f_ty_send(jsonb, payload(in)));
  ASSERT_TRUE(ok(back));
  EXPECT_EQ(compare_values(jsonb, payload(in), payload(back)), 0);
  EXPECT_EQ(error_text(f_ty_in(jsonb, Value::native(-1), Value::text("[1,2"))),
            "22P02 invalid input syntax for type json | The input string ended unexpectedly.");

  Value kept = f_ty_in(json, Value::native(-1), Value::text(R"({"a":1,  "a":2})"));
  ASSERT_TRUE(ok(kept));
  // Input for json checks the syntax but keeps the text as typed, with its double blank and both
  // "a" members. The repeated key goes only when the value is cast to jsonb.
  EXPECT_EQ(payload(kept).text_view(), R"({"a":1,  "a":2})");
  EXPECT_FALSE(ok(f_ty_in(json, Value::native(-1), Value::text("{"))));

  auto cast = [](const Value& v, int64_t from, int64_t to) {
    return f_ty_cast(v, Value::integer(from), Value::integer(to), Value::native(-1), Value::boolean(true));
  };
  Value to_jsonb = cast(payload(kept), oid::kJson, oid::kJsonb);
  ASSERT_TRUE(ok(to_jsonb));
  EXPECT_EQ(print(payload(to_jsonb)), R"({"a": 2})");
  EXPECT_EQ(payload(cast(payload(to_jsonb), oid::kJsonb, oid::kJson)).text_view(), R"({"a": 2})");
  EXPECT_EQ(payload(cast(payload(to_jsonb), oid::kJsonb, oid::kText)).text_view(), R"({"a": 2})");
  EXPECT_EQ(rt::integer_text(payload(cast(jb("7"), oid::kJsonb, oid::kInt8))), "7");
  EXPECT_EQ(print(payload(cast(Value::text("[1, 2]"), oid::kText, oid::kJsonb))), "[1, 2]");
}

}  // namespace
