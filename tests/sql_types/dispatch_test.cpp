// Text input and output, binary send and the engine's order, type by type,
// through the dispatchers; the scalar readers (tid, bytea, boolean, uuid) and
// the character length rules.
#include <limits>

#include "helpers.h"
#include "sql/storage/storage.h"

namespace {

using namespace types_test;
using namespace pg_library;

// Builds a bytea from octet values. Appending one at a time keeps zero octets, which would end a C
// string early, and the cast brings values above 127, such as 171, into a char.
Value bytes(std::initializer_list<int> octets) {
  std::string s;
  for (int o : octets) s += static_cast<char>(o);
  return Value::bytes(s);
}

TEST(Dispatch, TextInputThenOutput) {
  // Both modifiers stand for length 3, stored with 4 added. Lengths count characters, not bytes:
  // two four-byte emoji fit a varchar of 2.
  const int64_t c3 = 3 + 4, v3 = 3 + 4;
  struct Case {
    int64_t type, typmod;
    // Each reader has its own idea of spaces. Integers drop them at both ends, uuid refuses a
    // leading one, and hex bytea takes them between digit pairs but not inside one, so "\xDEAD
    // beef" reads and "\xa b" fails. In the escape form of bytea, \101 is octal for 0x41, while
    // \400 would be 256 and is refused.
    const char* in;
    // The text is normalised on the way out: uuid loses braces and extra hyphens and is lower
    // case, character pads "ab" to three, and numeric(5,2) turns 1.005 into 1.01. A bare "22P02"
    // checks the state and leaves the message open.
    const char* out;  // the printed value, or "SQLSTATE message"
  } cases[] = {
      {oid::kInt4, -1, " -42 ", "-42"},
      {oid::kInt4, -1, "+7", "7"},
      {oid::kInt4, -1, "1_000", "22P02 invalid input syntax for type integer: \"1_000\""},
      {oid::kInt4, -1, "0x1F", "22P02 invalid input syntax for type integer: \"0x1F\""},
      {oid::kInt4, -1, "1e3", "22P02 invalid input syntax for type integer: \"1e3\""},
      {oid::kInt4, -1, "4.0", "22P02 invalid input syntax for type integer: \"4.0\""},
      {oid::kInt4, -1, "", "22P02 invalid input syntax for type integer: \"\""},
      {oid::kInt4, -1, " x ", "22P02 invalid input syntax for type integer: \" x \""},
      {oid::kInt2, -1, "32768", "22003 value \"32768\" is out of range for type smallint"},
      {oid::kInt2, -1, "-32768", "-32768"},
      {oid::kInt2, -1, "-32769", "22003 value \"-32769\" is out of range for type smallint"},
      {oid::kInt4, -1, "2147483647", "2147483647"},
      {oid::kInt4, -1, "-2147483648", "-2147483648"},
      {oid::kInt4, -1, "2147483648", "22003 value \"2147483648\" is out of range for type integer"},
      {oid::kInt4, -1, "-0", "0"},
      {oid::kInt4, -1, "-", "22P02 invalid input syntax for type integer: \"-\""},
      {oid::kInt4, -1, "+", "22P02 invalid input syntax for type integer: \"+\""},
      {oid::kInt4, -1, "000000000000000000042", "42"},
      {oid::kInt8, -1, "999999999999999", "999999999999999"},
      {oid::kInt8, -1, "-9999999999999999", "-9999999999999999"},
      {oid::kOid, -1, "-1", "4294967295"},  // a negative oid reads as its unsigned pattern
      {oid::kOid, -1, "-2147483649", "22003 value \"-2147483649\" is out of range for type oid"},
      {oid::kOid, -1, "4294967295", "4294967295"},
      {oid::kInt8, -1, "-9223372036854775808", "-9223372036854775808"},
      {oid::kInt8, -1, "9223372036854775808", "22003 value \"9223372036854775808\" is out of range for type bigint"},
      {oid::kBool, -1, " YES ", "t"},
      {oid::kBool, -1, "of", "f"},
      {oid::kBool, -1, "o", "22P02 invalid input syntax for type boolean: \"o\""},
      {oid::kNumeric, -1, "abc", "22P02 invalid input syntax for type numeric: \"abc\""},
      {oid::kNumeric, 5 * 65536 + 2 + 4, "1.005", "1.01"},
      {oid::kBytea, -1, "\\xDEAD beef", "\\xdeadbeef"},
      {oid::kBytea, -1, "\\x", "\\x"},
      {oid::kBytea, -1, "\\xabc", "22P02 invalid hexadecimal digit"},
      {oid::kBytea, -1, "\\xa b", "22P02 invalid hexadecimal digit"},
      {oid::kBytea, -1, "a\\\\b", "\\x615c62"},
      {oid::kBytea, -1, "\\101", "\\x41"},
      {oid::kBytea, -1, "\\400", "22P02 invalid input syntax for type bytea"},
      {oid::kBytea, -1, "\\9", "22P02 invalid input syntax for type bytea"},
      {oid::kBytea, -1, "\\", "22P02 invalid input syntax for type bytea"},
      {oid::kBytea, -1, "\xC3\xA9", "\\xc3a9"},
      {oid::kTid, -1, "(0,1)", "(0,1)"},
      {oid::kTid, -1, " ( 3, 4) ", "(3,4)"},
      {oid::kTid, -1, " ( 3 , 4 ) ", "22P02 invalid input syntax for type tid: \" ( 3 , 4 ) \""},
      {oid::kTid, -1, "(-1,5)", "(4294967295,5)"},
      {oid::kTid, -1, "(1,2,3)", "22P02 invalid input syntax for type tid: \"(1,2,3)\""},
      {oid::kTid, -1, "(1)", "22P02 invalid input syntax for type tid: \"(1)\""},
      {oid::kTid, -1, "1,2", "22P02 invalid input syntax for type tid: \"1,2\""},
      {oid::kTid, -1, "(a,1)", "22P02 invalid input syntax for type tid: \"(a,1)\""},
      {oid::kUuid, -1, "A0A1A2A3-B0B1-C0C1-D0D1-E0E1E2E3E4E5", "a0a1a2a3-b0b1-c0c1-d0d1-e0e1e2e3e4e5"},
      {oid::kUuid, -1, "a0a1a2a3b0b1c0c1d0d1e0e1e2e3e4e5", "a0a1a2a3-b0b1-c0c1-d0d1-e0e1e2e3e4e5"},
      {oid::kUuid, -1, "{a0a1a2a3-b0b1-c0c1-d0d1-e0e1e2e3e4e5}", "a0a1a2a3-b0b1-c0c1-d0d1-e0e1e2e3e4e5"},
      {oid::kUuid, -1, "a0a1-a2a3-b0b1-c0c1-d0d1-e0e1-e2e3-e4e5", "a0a1a2a3-b0b1-c0c1-d0d1-e0e1e2e3e4e5"},
      {oid::kUuid, -1, "a0a1a2a3-b0b1-c0c1-d0d1-e0e1e2e3e4e5-", "22P02"},
      {oid::kUuid, -1, "a0a1a2a3--b0b1-c0c1-d0d1-e0e1e2e3e4e5", "22P02"},
      {oid::kUuid, -1, "a0-a1a2a3b0b1c0c1d0d1e0e1e2e3e4e5", "22P02"},
      {oid::kUuid, -1, " a0a1a2a3b0b1c0c1d0d1e0e1e2e3e4e5", "22P02"},
      {oid::kUuid, -1, "{a0a1a2a3b0b1c0c1d0d1e0e1e2e3e4e5", "22P02"},
      {oid::kBpchar, c3, "ab", "ab "},
      {oid::kBpchar, c3, "abc  ", "abc"},
      {oid::kBpchar, c3, "abcd", "22001 value too long for type character(3)"},
      {oid::kVarchar, v3, "ab", "ab"},
      {oid::kVarchar, v3, "abc   ", "abc"},
      {oid::kVarchar, v3, "abcd", "22001 value too long for type character varying(3)"},
      {oid::kVarchar, 2 + 4, "\xF0\x9F\x98\x80\xF0\x9F\x98\x81", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81"},
      {oid::kChar, -1, "abc", "a"},
      {oid::kChar, -1, "\xC3\xA9t\xC3\xA9", "\xC3\xA9"},
      {oid::kText, -1, "  keep  ", "  keep  "},
      {oid::kRegproc, -1, "lower", "lower"},
      {oid::kEnumBase, -1, "x", "0A000 input of type anyenum is not supported"},
      {oid::kRecord, -1, "(1)", "0A000 input of type record is not supported"},
      {oid::kVoid, -1, "", "0A000 input of type void is not supported"},
      {9999, -1, "", "0A000 input of type ? is not supported"},
  };
  for (const Case& c : cases) {
    Value r = f_ty_in(I(c.type), I(c.typmod), T(c.in));
    // A value that was read also goes through its binary form, if the helper says this type and
    // text are carried that way. An empty string from the round trip means nothing differed.
    if (ok(r) && carried_in_binary(c.type, c.in)) {
      EXPECT_EQ(binary_round_trip(c.type, value(r)), "") << c.type << " " << c.in;
    }
    // The text is copied into a string here because the view points into a temporary Value that is
    // gone after this statement.
    std::string got = ok(r) ? std::string(f_ty_out(I(c.type), value(r)).text_view()) : sqlstate(r) + " " + message(r);
    // A string_view makes the test on the next line compare characters; on the plain pointer it
    // would compare addresses.
    std::string_view want = c.out;
    if (want == "22P02") got = sqlstate(r);
    EXPECT_EQ(got, want) << c.type << " " << c.in;
  }
  // A tid is held as a list of block and offset, not as text.
  EXPECT_EQ(show(value(f_ty_in(I(oid::kTid), I(-1), T("(0,1)")))), "[0, 1]");
  // With the explicit flag set, the length check cuts "abcd" to "abc"; text input of the same
  // string under the same modifier fails with 22001.
  EXPECT_EQ(show(value(f_ty_bpchar_check(T("abcd"), I(3 + 4), Value::boolean(true)))), "\"abc\"");
  EXPECT_EQ(show(value(f_ty_varchar_check(T("abcd"), I(3 + 4), Value::boolean(true)))), "\"abc\"");
  // Trailing spaces go whole, by words and then by bytes, and only those.
  for (size_t body : {0, 1, 7, 8, 9}) {
    // The lengths sit on both sides of 8, where trimming by words hands over to trimming by bytes,
    // and 84 gives a run of many words.
    for (size_t pad : {0, 1, 7, 8, 9, 16, 84}) {
      // Longer bodies get an inner space before the "y", which must survive. Body 7 with pad 9
      // makes 18 bytes, of which the first 9 stay.
      std::string text = std::string(body, 'x') + (body > 2 ? " y" : "") + std::string(pad, ' ');
      // For a text that is empty or all spaces the search returns npos, and adding 1 wraps it to
      // 0, so the expected text is empty as intended.
      const std::string want = text.substr(0, text.find_last_not_of(' ') + 1);
      EXPECT_EQ(f_ty_rtrim_spaces(T(text)).text_view(), want) << body << " " << pad;
    }
  }
  // Three separators give four pieces: leading and doubled separators produce empty strings
  // instead of being skipped.
  EXPECT_EQ(show(f_ty_split_text(T(",a,,b"), T(","))), "[\"\", \"a\", \"\", \"b\"]");
  // An empty text is one empty piece, not an empty list.
  EXPECT_EQ(show(f_ty_split_text(T(""), T(","))), "[\"\"]");
}

// The in-place reader takes plain digits only and leaves the rest, and
// every range error, to the full one.
TEST(Dispatch, PlainIntegerTextsReadInPlace) {
  struct Case {
    int64_t type;
    const char* text;
    // Null is not a verdict on the text: " 12" is valid for the full reader, and 1000000000000000
    // fits a bigint but has 16 digits, one more than the longest text read here.
    const char* value;  // null: left to the full reader
  } cases[] = {
      {oid::kInt4, "12", "12"},           {oid::kInt4, "-7", "-7"},          {oid::kInt4, "+7", "7"},
      {oid::kInt4, " 12", nullptr},       {oid::kInt4, "12 ", nullptr},      {oid::kInt4, "", nullptr},
      {oid::kInt4, "-", nullptr},         {oid::kInt4, "1e3", nullptr},      {oid::kInt4, "2147483648", nullptr},
      {oid::kInt2, "32767", "32767"},     {oid::kInt2, "32768", nullptr},    {oid::kInt8, "999999999999999", "999999999999999"},
      {oid::kInt8, "1000000000000000", nullptr},
  };
  for (const Case& c : cases) {
    // The reader signals that it declined with a null Value, not with an error result, so there is
    // no state to look at.
    Value v = f_ty_int_plain(I(c.type), c.text);
    // The null pointer is replaced before comparing, since comparing a string with a null char
    // pointer is undefined.
    EXPECT_EQ(v.is_null() ? std::string("null") : show(v), c.value ? c.value : "null") << c.type << " " << c.text;
  }
}

TEST(Dispatch, SendForms) {
  struct Case {
    int64_t type;
    // Some values are not sent in the order they are held. An interval is held as months, days,
    // microseconds and sent the other way round, so [1, 2, 3] starts with an eight-byte 3. An enum
    // is held as its sort number and label, but just the label is sent.
    Value value;
    // Integers go out high byte first. Numeric is a digit count, weight, sign and scale, followed
    // by base-10000 digits: 123.45 gives 2, 0, 0, 2, then 007b (123) and 1194 (4500).
    const char* hex;
  } cases[] = {
      {oid::kInt2, I(-1), "ffff"},
      {oid::kInt4, I(-2), "fffffffe"},
      {oid::kInt8, I(1), "0000000000000001"},
      {oid::kOid, I(4294967295), "ffffffff"},
      {oid::kBool, Value::boolean(true), "01"},
      {oid::kBool, Value::boolean(false), "00"},
      {oid::kTid, Value::list({I(1), I(2)}), "000000010002"},
      {oid::kDate, I(-1), "ffffffff"},
      {oid::kTimestamp, I(1), "0000000000000001"},
      {oid::kFloat8, f8(1.0), "3ff0000000000000"},
      {oid::kFloat4, f4(-2.0f), "c0000000"},
      {oid::kNumeric, num(12345, 2), "0002000000000002007b1194"},
      {oid::kText, T("h\xC3\xA9"), "68c3a9"},
      {oid::kBpchar, T("ab "), "616220"},
      {oid::kBytea, bytes({0, 171}), "00ab"},
      {oid::kEnumBase + 5, Value::list({num(1, 0), T("red")}), "726564"},
      {oid::kInterval, Value::list({I(1), I(2), I(3)}), "00000000000000030000000200000001"},
  };
  for (const Case& c : cases) EXPECT_EQ(rt::hex(f_ty_send(I(c.type), c.value).bytes_view()), c.hex) << c.type;
  EXPECT_EQ(f_ty_out(I(oid::kBytea), bytes({0, 171})).text_view(), "\\x00ab");
  // An empty bytea still prints its prefix, so it can be told from an empty text.
  EXPECT_EQ(f_ty_out(I(oid::kBytea), bytes({})).text_view(), "\\x");
  EXPECT_EQ(f_ty_out(I(oid::kBool), Value::boolean(true)).text_view(), "t");
}

TEST(Dispatch, EngineOrder) {
  struct Case {
    int64_t type;
    // Trailing spaces of character values are dropped before comparing, so "ab" with a tab sorts
    // after "ab"; padding the shorter one would reverse that, as a tab is below a space. Text goes
    // by UTF-8 bytes: EF BF BD comes before F0 9F 98 80, which UTF-16 order would swap. Enums go
    // by their sort number, 2 against 1.5, not by label.
    Value a, b;
    // The exact result, not just its sign. Intervals compare as one span with a month as 30 days
    // and a day as 86400000000 microseconds, so one month equals 30 days, and a day plus one
    // microsecond is greater than 24 hours.
    int order;
  } cases[] = {
      {oid::kBpchar, T("ab"), T("ab   "), 0},
      {oid::kBpchar, T("ab\t"), T("ab"), 1},
      {oid::kText, T("B"), T("a"), -1},
      {oid::kText, T("a"), T("ab"), -1},
      {oid::kText, T("\xC3\xA9"), T("z"), 1},
      {oid::kText, T("\xEF\xBF\xBD"), T("\xF0\x9F\x98\x80"), -1},
      {oid::kJson, T("{ }"), T("{}"), -1},
      {oid::kNumeric, num(10, 1), num(100, 2), 0},
      {oid::kNumeric, num(0, -1), num_text("1e1000"), 1},
      {oid::kFloat8, f8(-0.0), f8(0.0), 0},
      {oid::kFloat4, f4(std::numeric_limits<float>::quiet_NaN()), f4(std::numeric_limits<float>::infinity()), 1},
      {oid::kBool, Value::boolean(false), Value::boolean(true), -1},
      {oid::kUuid, bytes({1, 255}), bytes({2, 0}), -1},
      {oid::kBytea, bytes({1}), bytes({1, 0}), -1},
      {oid::kTid, Value::list({I(1), I(9)}), Value::list({I(2), I(0)}), -1},
      {oid::kTid, Value::list({I(2), I(1)}), Value::list({I(2), I(0)}), 1},
      {oid::kInt8, I(-5), I(3), -1},
      {oid::kOid, I(4294967295), I(1), 1},
      {oid::kEnumBase, Value::list({num(2, 0), T("a")}), Value::list({num(15, 1), T("b")}), 1},
      {oid::kInterval, Value::list({I(1), I(0), I(0)}), Value::list({I(0), I(30), I(0)}), 0},
      {oid::kInterval, Value::list({I(0), I(1), I(0)}), Value::list({I(0), I(0), I(86400000000)}), 0},
      {oid::kInterval, Value::list({I(0), I(1), I(1)}), Value::list({I(0), I(0), I(86400000000)}), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f_ty_compare(I(c.type), c.a, c.b).as_native(), c.order) << c.type << " " << show(c.a);
    // Swapping the arguments must negate the result. This catches an order that treats NaN or a
    // shorter string specially on one side alone.
    EXPECT_EQ(f_ty_compare(I(c.type), c.b, c.a).as_native(), -c.order) << c.type << " " << show(c.a);
  }
}

// Every family reaches its routines from the first call, with no start-up:
// this stage's own, and those of the time and json stages above it, also as
// the elements of an array.
TEST(Dispatch, EveryFamilyIsReadAndPrintedByItsOwnRoutines) {
  constexpr int64_t kInt4Range = 3904, kInt4Multi = 4451, kJsonbArray = 3807, kDateArray = 1182;
  struct Case {
    int64_t type;
    // Inputs are chosen so that their printed form differs where the type normalises, which shows
    // that the text was really parsed and not handed through.
    const char* in;
    // Integer ranges print with an open upper bound, so [1,3] becomes [1,4). In the multirange,
    // [1,2] becomes [1,3), overlaps [2,5) and merges into [1,5). json keeps its text, while jsonb
    // reorders the keys.
    const char* out;
  } cases[] = {
      {oid::kPoint, "( 1 , 2 )", "(1,2)"},
      {kInt4Range, "[1,3]", "[1,4)"},
      {kInt4Multi, "{[1,2], [2,5)}", "{[1,5)}"},
      {oid::kDate, "2000-01-02", "2000-01-02"},
      {oid::kTimestamp, "2000-01-02 03:04:05", "2000-01-02 03:04:05"},
      {oid::kInterval, "1 day 2 hours", "1 day 02:00:00"},
      {oid::kJson, "{\"b\": 1}", "{\"b\": 1}"},
      {oid::kJsonb, "{\"b\":1,\"a\":[true]}", "{\"a\": [true], \"b\": 1}"},
      {oid::kJsonpath, "$.a[*]", "$.\"a\"[*]"},
      {kJsonbArray, "{\"{\\\"b\\\":1,\\\"a\\\":2}\"}", "{\"{\\\"a\\\": 2, \\\"b\\\": 1}\"}"},
      {kDateArray, "{2000-01-02,infinity}", "{2000-01-02,infinity}"},
      {oid::kJsonb, "{", "22P02 invalid input syntax for type json | The input string ended unexpectedly."},
  };
  for (const Case& c : cases) EXPECT_EQ(printed(c.type, c.in), c.out) << c.type << " " << c.in;
  // The orders: jsonb by its own rules (an object after an array), ranges by
  // their bounds.
  EXPECT_GT(f_ty_compare(I(oid::kJsonb), value(f_ty_in(I(oid::kJsonb), I(-1), T("{}"))),
                         value(f_ty_in(I(oid::kJsonb), I(-1), T("[1]")))).as_native(), 0);
  // Both ranges start at 1, so the upper bound decides, 2 against 3.
  EXPECT_LT(f_ty_compare(I(kInt4Range), value(f_ty_in(I(kInt4Range), I(-1), T("[1,2)"))),
                         value(f_ty_in(I(kInt4Range), I(-1), T("[1,3)")))).as_native(), 0);
  // json to jsonb is the json stage's cast.
  Value cast = f_ty_cast(T("{\"b\":1,\"a\":2}"), I(oid::kJson), I(oid::kJsonb), I(-1), Value::boolean(true));
  // Stops here on a failed cast, because the next line takes the value out of the result.
  ASSERT_TRUE(ok(cast));
  // The sorted keys show that the text was converted to jsonb and not just relabelled.
  EXPECT_EQ(f_ty_out(I(oid::kJsonb), value(cast)).text_view(), "{\"a\": 2, \"b\": 1}");
}

}  // namespace

namespace {

using namespace types_test;

// An index must find a key however it is written, so the pairs below differ in representation but
// are equal by their type. Comparing the stored forms would make separate keys of them.
TEST(Dispatch, StorageOrdersIndexKeysByTheTypeOrder) {
  Value numeric = I(pg_library::oid::kNumeric);
  // The order is handed to type_compare as a value, together with the type, so the caller supplies
  // the comparison.
  pg_library::TypeCompare order = pg_library::compare_values;
  // 1.0 and 1.00 are held as [10, 1] and [100, 2].
  EXPECT_EQ(pg_library::type_compare(order, numeric, num(10, 1), num(100, 2)), 0);
  EXPECT_EQ(pg_library::type_compare(order, I(pg_library::oid::kFloat8), f8(-0.0), f8(0.0)), 0);
  // Character values keep their padding in storage, so equality has to come from the comparison
  // ignoring it.
  EXPECT_EQ(pg_library::type_compare(order, I(pg_library::oid::kBpchar), T("a "), T("a")), 0);
}

}  // namespace
