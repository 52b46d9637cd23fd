// Array literals read and printed through the dispatchers, the vector types,
// the binary array form and the order of arrays; records' text, binary form
// and order.
#include "helpers.h"

namespace {

using namespace types_test;
using namespace pg_library;

// PostgreSQL's type numbers for the array types of integer, text, numeric and int4range.
constexpr int64_t kInt4Array = 1007, kTextArray = 1009, kNumArray = 1231, kInt4RangeArray = 3905;

class Containers : public ::testing::Test {};

// Parses text that is expected to be valid, with type modifier -1 for none. It uses EXPECT because
// a fatal gtest assertion can't stand in a function that returns a value.
Value read(int64_t type, std::string_view text) {
  Value r = f_ty_in(I(type), I(-1), T(text));
  EXPECT_TRUE(ok(r)) << text << ": " << message(r);
  return value(r);
}

std::string hex_of(const Value& bytes) { return rt::hex(bytes.bytes_view()); }

// Output is the canonical spelling, so it often differs from the input. Bounds are printed for all
// dimensions as soon as one lower bound is not 1: "[1:2]={a,b}" loses them, while "[1:2][0:0]=..."
// keeps both pairs. A single number in brackets is the upper bound, with 1 as the lower.
TEST_F(Containers, ArrayTextRoundTrips) {
  struct Case {
    int64_t type;
    // Unquoted NULL is the null element in either letter case, but quoting or escaping makes it
    // the four-letter string, which must be printed quoted to be read back as a string.
    const char* in;
    // Quotes appear where plain text would be misread: the empty string, spaces, commas, braces,
    // quotes and backslashes. The range "[1,3]" is first normalized to "[1,4)" and then quoted
    // because of its comma.
    const char* out;
  } cases[] = {
      {kInt4Array, "{}", "{}"},
      {kInt4Array, " { } ", "{}"},
      {kInt4Array, "{1,2}", "{1,2}"},
      {kInt4Array, " { 1 , 2 } ", "{1,2}"},
      {kInt4Array, "{{1,2},{3,4}}", "{{1,2},{3,4}}"},
      {kInt4Array, "{{{{{{1}}}}}}", "{{{{{{1}}}}}}"},
      {kInt4Array, "{{1},{NULL}}", "{{1},{NULL}}"},
      {kTextArray, "[0:1]={a,b}", "[0:1]={a,b}"},
      {kTextArray, "[1:2]={a,b}", "{a,b}"},
      {kTextArray, "[2]={a,b}", "{a,b}"},
      {kTextArray, " [ -3 : -2 ] [ 1 : 1 ] = {{a},{b}}", "[-3:-2][1:1]={{a},{b}}"},
      {kTextArray, "[1:2][0:0]={{a},{b}}", "[1:2][0:0]={{a},{b}}"},
      {kTextArray, "[-2147483648:-2147483648]={x}", "[-2147483648:-2147483648]={x}"},
      {kTextArray, "[2147483646:2147483646]={x}", "[2147483646:2147483646]={x}"},
      {kTextArray, "{NULL, null ,\"NULL\",\\NULL}", "{NULL,NULL,\"NULL\",\"NULL\"}"},
      {kTextArray, "{ a b , c }", "{\"a b\",c}"},
      {kTextArray, "{\"\",\"x,y\",\"q\\\"r\",\"s\\\\t\",\" lead\",it's;}",
       "{\"\",\"x,y\",\"q\\\"r\",\"s\\\\t\",\" lead\",it's;}"},
      {kTextArray, "{\"{}\",a\\ }", "{\"{}\",\"a \"}"},
      {kTextArray, "{é,\"ü ö\"}", "{é,\"ü ö\"}"},
      {kNumArray, "{1.50,NaN}", "{1.50,NaN}"},
      {kInt4RangeArray, "{\"[1,3]\",empty}", "{\"[1,4)\",empty}"},
      {oid::kInt2Vector, "  1   2 3 ", "1 2 3"},
      {oid::kInt2Vector, "", ""},
      {oid::kOidVector, "4294967295 +0", "4294967295 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(printed(c.type, c.in), c.out) << c.in;
}

// An array value is three lists: dimension lengths, lower bounds, and the elements in one flat
// list with the last dimension running fastest. "{{1,2},{3,4}}" gives lengths [2, 2], bounds [1,
// 1] and elements [1, 2, 3, 4]. An empty array has no dimensions, so its three lists are empty.
TEST_F(Containers, ArrayValueShapes) {
  EXPECT_EQ(show(read(kInt4Array, "{1,2}")), "[[2], [1], [1, 2]]");
  EXPECT_EQ(show(read(kInt4Array, "{{1,2},{3,4}}")), "[[2, 2], [1, 1], [1, 2, 3, 4]]");
  EXPECT_EQ(show(read(kInt4Array, " {} ")), "[[], [], []]");
  EXPECT_EQ(show(read(kTextArray, "[0:1]={a,b}")), "[[2], [0], [\"a\", \"b\"]]");
  EXPECT_EQ(show(read(kTextArray, "{NULL,\"NULL\",\"\"}")), "[[3], [1], [null, \"NULL\", \"\"]]");
  // The vector types count from 0, unlike ordinary arrays, whose default lower bound is 1.
  EXPECT_EQ(show(read(oid::kInt2Vector, " 1  2 3")), "[[3], [0], [1, 2, 3]]");
  EXPECT_EQ(show(read(oid::kOidVector, "")), "[[], [], []]");
  // Wraps a flat list as a one-dimensional array with lower bound 1; the empty list below gets no
  // dimension at all, not one of length 0.
  EXPECT_EQ(show(f_ty_arr1(Value::list({I(7)}))), "[[1], [1], [7]]");
  EXPECT_EQ(show(f_ty_arr1(Value::list())), "[[], [], []]");
  EXPECT_TRUE(f_ty_is_vector(I(22)) && f_ty_is_vector(I(30)) && !f_ty_is_vector(I(kInt4Array)));
  // A producer's array with a dimension of length 0 holds nothing.
  Value hollow = Value::list({Value::list({I(2), I(0)}), Value::list({I(0), I(1)}), Value::list()});
  // The lengths 2 and 0 multiply to no elements, so the value prints as an ordinary empty array,
  // without its bounds of 0 and 1.
  EXPECT_EQ(f_ty_out(I(kInt4Array), hollow).text_view(), "{}");
}

// Text before " | " is the SQLSTATE and message, text after it the detail. Malformed literals are
// quoted whole in the message, whereas a bad element such as "x" in "{1,x}" yields the element
// type's own error.
TEST_F(Containers, ArrayTextRefusals) {
  // Common start of the messages for malformed literals; the rows add the quoted input and the
  // detail.
  const std::string m = "22P02 malformed array literal: ";
  struct Case {
    int64_t type;
    // An upper bound one below the lower passes the bounds check as length 0, so "[2:1]={}" fails
    // later for not matching its contents, while "[3:1]={}" fails at the bounds themselves. Lower
    // bound plus length must fit in 32 bits: 2147483646 + 1 does, 2147483646 + 2 does not.
    const char* in;
    // A std::string rather than a pointer, because the rows build their text by concatenation with
    // m and the result must outlive the initializer.
    std::string out;
  } cases[] = {
      {kInt4Array, "{{1,2},{3}}",
       m + "\"{{1,2},{3}}\" | Multidimensional arrays must have sub-arrays with matching dimensions."},
      {kInt4Array, "{{1},2}", m + "\"{{1},2}\" | Multidimensional arrays must have sub-arrays with matching dimensions."},
      {kInt4Array, "{1,{2}}", m + "\"{1,{2}}\" | Unexpected \"{\" character."},
      {kInt4Array, "{{}}", m + "\"{{}}\" | Unexpected \"}\" character."},
      {kInt4Array, "{1,}", m + "\"{1,}\" | Unexpected \"}\" character."},
      {kInt4Array, "{,1}", m + "\"{,1}\" | Unexpected \",\" character."},
      {kInt4Array, "{1", m + "\"{1\" | Unexpected end of input."},
      {kTextArray, "{\"a}", m + "\"{\"a}\" | Unexpected end of input."},
      {kTextArray, "{a\\", m + "\"{a\\\" | Unexpected end of input."},
      {kTextArray, "{a{b}", m + "\"{a{b}\" | Unexpected \"{\" character."},
      // A quoted element is its quoted text alone: text beside the quotes
      // would read as another value.
      {kTextArray, "{\"a\" b}", m + "\"{\"a\" b}\" | Unexpected array element."},
      {kTextArray, "{\"ab\"cd}", m + "\"{\"ab\"cd}\" | Unexpected array element."},
      {kTextArray, "{ab\"cd\"}", m + "\"{ab\"cd\"}\" | Unexpected array element."},
      {kTextArray, "{\"a\"\"b\"}", m + "\"{\"a\"\"b\"}\" | Unexpected array element."},
      {kTextArray, "{\"ab\"\\c}", m + "\"{\"ab\"\\c}\" | Unexpected \"\\\" character."},
      {kTextArray, "{{\"1 2\" x},{3}}", m + "\"{{\"1 2\" x},{3}}\" | Unexpected array element."},
      {kTextArray, "{{a} é}", m + "\"{{a} é}\" | Unexpected \"é\" character."},
      {kInt4Array, "{1} x", m + "\"{1} x\" | Junk after closing right brace."},
      {kInt4Array, "x", m + "\"x\" | Array value must start with \"{\" or dimension information."},
      {kInt4Array, "", m + "\"\" | Array value must start with \"{\" or dimension information."},
      {kInt4Array, "{{{{{{{1}}}}}}}",
       m + "\"{{{{{{{1}}}}}}}\" | Number of array dimensions exceeds the maximum allowed (6)."},
      {kTextArray, "[x]={a}", m + "\"[x]={a}\" | \"[\" must introduce explicitly-specified array dimensions."},
      {kTextArray, "[1:]={a}", m + "\"[1:]={a}\" | Missing array dimension value."},
      {kTextArray, "[1:1={a}", m + "\"[1:1={a}\" | Missing \"]\" after array dimensions."},
      {kTextArray, "[1:1]{a}", m + "\"[1:1]{a}\" | Missing \"=\" after array dimensions."},
      {kTextArray, "[1:3]={a,b}", m + "\"[1:3]={a,b}\" | Specified array dimensions do not match array contents."},
      {kTextArray, "[2:1]={}", m + "\"[2:1]={}\" | Specified array dimensions do not match array contents."},
      {kTextArray, "[1]={{a}}", m + "\"[1]={{a}}\" | Specified array dimensions do not match array contents."},
      {kTextArray, "[3:1]={}", "2202E upper bound cannot be less than lower bound"},
      {kTextArray, "[99999999999999999999:99999999999999999999]={x}", "22003 array bound is out of integer range"},
      {kTextArray, "[-2147483649:-2147483649]={x}", "22003 array bound is out of integer range"},
      {kTextArray, "[2147483647:2147483647]={x}", "54000 array lower bound is too large: 2147483647"},
      {kTextArray, "[1:1][2147483646:2147483647]={{x,y}}", "54000 array lower bound is too large: 2147483646"},
      {kInt4Array, "{1,x}", "22P02 invalid input syntax for type integer: \"x\""},
      {kInt4Array, "{1,99999999999}", "22003 value \"99999999999\" is out of range for type integer"},
      {oid::kInt2Vector, "1,2", "22P02 invalid input syntax for type int2vector: \"1,2\""},
      {oid::kOidVector, "1 -", "22P02 invalid input syntax for type oidvector: \"1 -\""},
      {oid::kInt2Vector, "1 40000", "22003 value \"40000\" is out of range for type smallint"},
      {oid::kOidVector, "-2147483649", "22003 value \"-2147483649\" is out of range for type oid"},
  };
  for (const Case& c : cases) EXPECT_EQ(printed(c.type, c.in), c.out) << c.in;
}

// The form is a header of dimension count, null flag and element type, then a length and lower
// bound per dimension, then the elements, each after its byte length. A null element is length -1,
// ffffffff, with no bytes. An empty array is the header alone.
TEST_F(Containers, ArraySendForms) {
  struct Case {
    int64_t type;
    const char* in;
    // Adjacent literals join into one string; the split marks the fields. For "{1,NULL}" they
    // read: 1 dimension, nulls present, type 23, length 2, lower bound 1, a 4-byte 1, a null.
    const char* hex;
  } cases[] = {
      {kInt4Array, "{1,NULL}", "00000001" "00000001" "00000017" "00000002" "00000001" "00000004" "00000001" "ffffffff"},
      {kInt4Array, "{}", "00000000" "00000000" "00000017"},
      {kTextArray, "[0:0][-1:-1]={{ab}}",
       "00000002" "00000000" "00000019" "00000001" "00000000" "00000001" "ffffffff" "00000002" "6162"},
      {oid::kInt2Vector, "5 -1", "00000001" "00000000" "00000015" "00000002" "00000000" "00000002" "0005"
                                 "00000002" "ffff"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex_of(f_ty_send(I(c.type), read(c.type, c.in))), c.hex) << c.in;
}

// Elements decide first, with null after other values and equal to another null. When they tie,
// the shape decides: fewer elements, fewer dimensions, smaller lengths or smaller lower bounds
// come first. So "[0:1]={1,2}" sorts before "{1,2}", whose lower bound is 1, and "{10}" after
// "{9}" because integers are not compared as text.
TEST_F(Containers, ArrayOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"{1,2}", "{1,3}", -1},       {"{1,2}", "{1,2,3}", -1},       {"{NULL}", "{5}", 1},
      {"{NULL}", "{NULL}", 0},      {"{1,2}", "{{1,2}}", -1},       {"[0:1]={1,2}", "{1,2}", -1},
      {"{{1,2}}", "{{1},{2}}", -1}, {"{10}", "{9}", 1},             {"{}", "{NULL}", -1},
      {"{}", "{}", 0},              {"{-1,NULL}", "{-1,NULL}", 0},
  };
  // Both directions are checked, since a sort needs swapped arguments to give the opposite sign.
  // The results must be exactly -1, 0 or 1, not just of the right sign.
  for (const Case& c : cases) {
    Value a = read(kInt4Array, c.a), b = read(kInt4Array, c.b);
    EXPECT_EQ(f_ty_compare(I(kInt4Array), a, b).as_native(), c.order) << c.a << " " << c.b;
    EXPECT_EQ(f_ty_compare(I(kInt4Array), b, a).as_native(), -c.order) << c.b << " " << c.a;
  }
}

// Builds a record value as three parallel lists, in which position i holds the type, value and
// name of the same field. The lists must stay equally long and in the order types, values, names.
Value record(std::initializer_list<std::pair<int64_t, Value>> fields) {
  Value types = Value::list(), values = Value::list(), names = Value::list();
  for (const auto& [type, v] : fields) {
    types.items().push_back(I(type));
    values.items().push_back(v);
    // The name is built before the push takes effect, so the first field is f1.
    names.items().push_back(T("f" + std::to_string(names.items().size() + 1)));
  }
  return Value::list({types, values, names});
}

// A null field prints as nothing and an empty string as "", which keeps the two apart. The word
// NULL therefore needs no quotes here, unlike in arrays. Quotes and backslashes are doubled inside
// a quoted field.
TEST_F(Containers, RecordText) {
  const Value null;
  struct Case {
    Value record;
    // Braces alone don't call for quotes, so "{x}" stays bare; the array "{1,2}" is quoted for its
    // comma. One null field prints "()", the same text as a record with no fields.
    const char* out;
  } cases[] = {
      {record({{oid::kInt4, I(1)},
               {oid::kText, null},
               {oid::kText, T("")},
               {oid::kText, T("a b")},
               {oid::kText, T("x\"y")},
               {oid::kText, T("p\\q")},
               {oid::kText, T("(z)")}}),
       "(1,,\"\",\"a b\",\"x\"\"y\",\"p\\\\q\",\"(z)\")"},
      {record({}), "()"},
      {record({{oid::kText, null}}), "()"},
      {record({{oid::kText, null}, {oid::kInt4, null}}), "(,)"},
      {record({{oid::kText, T("NULL")}, {oid::kText, T("a\tb")}, {oid::kText, T("{x}")}}), "(NULL,\"a\tb\",{x})"},
      {record({{kInt4Array, read(kInt4Array, "{1,2}")}, {oid::kBool, Value::boolean(true)}}), "(\"{1,2}\",t)"},
  };
  for (const Case& c : cases) EXPECT_EQ(f_ty_out(I(oid::kRecord), c.record).text_view(), c.out);
}

TEST_F(Containers, RecordSendAndOrder) {
  // Sent as the field count, then type number, byte length and bytes for each field. Here that is
  // 2 fields: type 23 with 4 bytes holding 7, then type 25 with length -1 for null.
  Value r = record({{oid::kInt4, I(7)}, {oid::kText, Value()}});
  EXPECT_EQ(hex_of(f_ty_send(I(oid::kRecord), r)), "00000002" "00000017" "00000004" "00000007" "00000019" "ffffffff");
  // A type number of kFirstUser takes the record form too; with no fields just the count of 0 is
  // left.
  EXPECT_EQ(hex_of(f_ty_send(I(oid::kFirstUser), record({}))), "00000000");

  // Fields are compared from the left, null after other values, and a record that is a prefix of
  // another comes first. The numerics 1.0 and 1.00 compare equal although their scales differ.
  struct Case {
    Value a, b;
    int order;
  } cases[] = {
      {record({{oid::kInt4, I(1)}, {oid::kInt4, Value()}}), record({{oid::kInt4, I(1)}, {oid::kInt4, I(2)}}), 1},
      {record({{oid::kInt4, I(1)}, {oid::kInt4, I(2)}}),
       record({{oid::kInt4, I(1)}, {oid::kInt4, I(2)}, {oid::kInt4, I(3)}}), -1},
      {record({{oid::kInt4, Value()}}), record({{oid::kInt4, Value()}}), 0},
      {record({{oid::kText, T("b")}}), record({{oid::kText, T("ab")}}), 1},
      {record({{oid::kNumeric, num(10, 1)}}), record({{oid::kNumeric, num(100, 2)}}), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f_ty_compare(I(oid::kRecord), c.a, c.b).as_native(), c.order) << show(c.a);
    EXPECT_EQ(f_ty_compare(I(oid::kRecord), c.b, c.a).as_native(), -c.order) << show(c.b);
  }
}

// The bare record type doesn't say which types its fields have, so the text can't be parsed; 0A000
// is the SQLSTATE for an unsupported feature.
TEST_F(Containers, RecordsHaveNoTextInput) {
  EXPECT_EQ(sqlstate(f_ty_in(I(oid::kRecord), I(-1), T("(1)"))), "0A000");
}

}  // namespace
