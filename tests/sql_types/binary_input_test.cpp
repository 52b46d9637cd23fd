// Binary input of values: the fixed-length forms, numeric, arrays, ranges,
// multiranges and the text path, their refusals, and send then receive
// giving every value back.
#include "helpers.h"

namespace {

using namespace types_test;
using namespace pg_library;

// PostgreSQL's type numbers for types that the tables below name often.
constexpr int64_t kInt4Array = 1007, kTextArray = 1009, kNumArray = 1231, kInt4Range = 3904, kNumRange = 3906,
                  kInt4Multi = 4451;

class BinaryInput : public ::testing::Test {};

// Turns a table's hex column into a byte value. A typing mistake in the hex is reported here, so
// it is not mistaken for a refusal by the receiver.
Value bytes_of(std::string_view hex) {
  std::string out;
  EXPECT_TRUE(rt::unhex(hex, out)) << hex;
  return Value::bytes(std::move(out));
}

// The value read, shown, or "SQLSTATE message".
std::string received(int64_t type, std::string_view hex, int64_t typmod = -1) {
  // The type modifier defaults to -1, which means no declared length or precision.
  Value r = f_ty_recv(I(type), I(typmod), bytes_of(hex));
  // Success and failure share one string, so a table needs a single expected column for both.
  return ok(r) ? show(value(r)) : sqlstate(r) + " " + message(r);
}

// The value read, printed by the type's text output.
std::string received_text(int64_t type, std::string_view hex, int64_t typmod = -1) {
  Value r = f_ty_recv(I(type), I(typmod), bytes_of(hex));
  // The std::string is built before the temporary output value is destroyed; keeping the view
  // instead would leave it dangling.
  return ok(r) ? std::string(f_ty_out(I(type), value(r)).text_view()) : sqlstate(r) + " " + message(r);
}

// Fixed-length types demand their exact size: an integer of 3 or 5 bytes is refused, not padded or
// cut. Bytea takes whatever length comes, including none. Numbers are big-endian, and oid and
// regclass are unsigned, so 80000000 is 2147483648 for regclass but -2147483648 for integer.
TEST_F(BinaryInput, FixedLengthForms) {
  struct Case {
    int64_t type;
    // An interval arrives as microseconds, days, months but is held as months, days, microseconds,
    // so 5, -3, 12 is shown as [12, -3, 5]. A tid is a 4-byte number and a 2-byte number, six
    // bytes in total.
    const char* hex;
    // Values are shown in their internal form: dates as days and timestamps as microseconds from
    // 2000-01-01, floats as the integer of their bit pattern. The real bf800000, which is -1,
    // therefore shows as 3212836864. Holding bits lets a NaN keep its payload.
    const char* out;
  } cases[] = {
      {oid::kBool, "01", "true"},
      {oid::kBool, "00", "false"},
      {oid::kBool, "02", "true"},  // any non-zero byte
      {oid::kBool, "ff", "true"},
      {oid::kBool, "", "22P03 incorrect binary data format"},
      {oid::kInt2, "ff85", "-123"},
      {oid::kInt4, "80000000", "-2147483648"},
      {oid::kInt4, "000001", "22P03 incorrect binary data format"},
      {oid::kInt4, "0000000001", "22P03 incorrect binary data format"},
      {oid::kInt8, "8000000000000000", "-9223372036854775808"},
      {oid::kOid, "ffffffff", "4294967295"},
      {oid::kRegclass, "80000000", "2147483648"},
      {oid::kFloat8, "7ff4000000000001", "9219994337134247937"},  // a signalling NaN kept as it came
      {oid::kFloat4, "bf800000", "3212836864"},
      {oid::kDate, "fffffffe", "-2"},
      {oid::kTime, "0000000000000000", "0"},
      {oid::kTime, "000000141dd76000", "86400000000"},  // 24:00:00
      {oid::kTime, "000000141dd76001", "22008 time out of range"},
      {oid::kTime, "ffffffffffffffff", "22008 time out of range"},
      {oid::kTimestamp, "ffffffffffffffff", "-1"},
      // The finite range ends as PostgreSQL 15's does; the extremes are the infinities.
      {oid::kDate, "ffda97a7", "-2451545"},  // 4714-11-24 BC
      {oid::kDate, "ffda97a6", "22008 date out of range"},
      {oid::kDate, "7fda970c", "2145031948"},  // 5874897-12-31
      {oid::kDate, "7fda970d", "22008 date out of range"},
      {oid::kDate, "7ffffffe", "22008 date out of range"},
      {oid::kDate, "7fffffff", "2147483647"},
      {oid::kTimestamptz, "7fffff5bb3b29fff", "9223371331199999999"},  // 294276-12-31 23:59:59.999999
      {oid::kTimestamptz, "7fffff5bb3b2a000", "22008 timestamp out of range"},
      {oid::kTimestamptz, "7fffffffffffffff", "9223372036854775807"},
      {oid::kTimestamptz, "fd0f7cc1411fa000", "-211813488000000000"},  // 4714-11-24 BC
      {oid::kTimestamptz, "fd0f7cc1411f9fff", "22008 timestamp out of range"},
      {oid::kTimestamp, "c000000000000000", "22008 timestamp out of range"},
      {oid::kTimestamp, "8000000000000000", "-9223372036854775808"},
      {oid::kInterval, "0000000000000005" "fffffffd" "0000000c", "[12, -3, 5]"},
      {oid::kUuid, "00112233445566778899aabbccddeeff", "h'00112233445566778899aabbccddeeff'"},
      {oid::kUuid, "00112233445566778899aabbccddee", "22P03 incorrect binary data format"},
      {oid::kTid, "ffffffff0002", "[4294967295, 2]"},
      {oid::kTid, "28312c3229", "22P03 incorrect binary data format"},
      {oid::kBytea, "", "h''"},
      {oid::kBytea, "00ff", "h'00ff'"},
  };
  for (const Case& c : cases) EXPECT_EQ(received(c.type, c.hex), c.out) << c.type << " " << c.hex;
}

// The form is four 16-bit fields (number of groups, weight, sign, display scale), then groups in
// base 10000. The first group is multiplied by 10000 to the power of the weight. Groups 1 and
// 0929, which is 2345, with weight 0 and scale 4 give 1 + 2345 / 10000 = 1.2345.
TEST_F(BinaryInput, Numeric) {
  // The modifier for numeric(5,2): precision in the high 16 bits, scale in the low ones, plus
  // PostgreSQL's offset of 4, making 327686. It leaves three digits before the point, so 123 fits
  // and 1230000 overflows.
  const int64_t p5s2 = 5 * 65536 + 2 + 4;
  struct Case {
    // A group above 9999 is not refused but counted at its value: groups 1 and 65535 with weight 1
    // give 10000 + 65535 = 75535. NaN has its own sign word and no groups, so bytes after its
    // header are an error.
    const char* hex;
    int64_t typmod;
    // A std::string because the limit cases are built from long runs of zeros. The largest weight,
    // 32767, puts 32767 * 4 = 131068 zeros behind the first group. A group of 1000 there makes
    // 131072 digits and is accepted; one of 10000 makes 131073 and overflows.
    std::string out;
  } cases[] = {
      {"0000000000000000", -1, "0"},
      {"0000000000000002", -1, "0.00"},
      {"0002000000000004" "0001" "0929", -1, "1.2345"},
      {"0002000000000002" "0001" "0929", -1, "1.23"},   // digits beyond dscale dropped
      {"0001ffff40000003" "1388", -1, "-0.500"},       // weight -1, negative
      {"0002000040000001" "0000" "09c4", -1, "-0.3"},  // -0.25 rounds half away from zero
      {"0001000120000000" "0002", -1, "20000"},       // a sign word of 0x2000 reads as positive
      {"0001000000000000" "2710", -1, "10000"},       // a group of 10000 adds its value
      {"0002000100000000" "0001ffff", -1, "75535"},    // and carries into the group above
      {"00000000c0000000", -1, "NaN"},
      {"00000000c0000000" "0000", -1, "22P03 incorrect binary data format"},
      {"00000000c0000000", p5s2, "NaN"},
      {"0001000000000000", -1, "22P03 incorrect binary data format"},
      {"00000000000000", -1, "22P03 insufficient data left in message"},
      {"0001000000000000" "007b", p5s2, "123.00"},
      {"0001000100000000" "007b", p5s2, "22003 numeric field overflow"},
      {"000000000000" "3fff", -1, "0." + std::string(16383, '0')},
      {"000000000000" "4000", -1, "22003 value overflows numeric format"},
      {"00010000000000ff" "0001", -1, "1." + std::string(255, '0')},
      // Ten bytes ask for 10^131068, the largest weight, which still fits;
      // a first group of 10000 at that weight has one digit too many.
      {"00017fff00000000" "0001", -1, "1" + std::string(131068, '0')},
      {"00017fff00000000" "2710", -1, "22003 value overflows numeric format"},
      {"00027fff00000000" "03e8" "0000", -1, "1000" + std::string(131068, '0')},
      {"0001800000003fff" "0001", -1, "0." + std::string(16383, '0')},  // far below the point
  };
  // Checked through the text output, which shows both the value and the number of decimals kept.
  for (const Case& c : cases) EXPECT_EQ(received_text(oid::kNumeric, c.hex, c.typmod), c.out) << c.hex;
}

// The reader checks the dimension count (0 to 6), the flags, the element type and the lengths,
// then reads the elements one by one. The element type must match even when the array is empty. A
// dimension of length 0 gives the plain empty array and drops its lower bound, as the case with
// bound 5 shows.
TEST_F(BinaryInput, Arrays) {
  struct Case {
    int64_t type;
    // The null flag is not binding: the third case says 0 yet holds a null and is accepted. An
    // element length below -1, or beyond the bytes left, counts as missing data. Bytes left over
    // after the last element are refused, even behind an empty array.
    const char* hex;
    // In the case with three lengths of 2147483647 the product is near 2 to the power 93, more
    // than 64 bits can hold, so the expected answer must not depend on multiplying them without an
    // overflow check. The vector types accept no dimensions, or one with lower bound 0 and no
    // nulls.
    const char* out;
  } cases[] = {
      {kInt4Array, "00000000" "00000000" "00000017", "[[], [], []]"},
      {kInt4Array, "00000001" "00000000" "00000017" "00000000" "00000005", "[[], [], []]"},
      {kInt4Array, "00000001" "00000001" "00000017" "00000002" "00000000" "00000004" "00000009" "ffffffff",
       "[[2], [0], [9, null]]"},
      {kInt4Array, "00000001" "00000000" "00000017" "00000001" "fffffffe" "00000004" "00000009",
       "[[1], [-2], [9]]"},
      {kTextArray, "00000002" "00000000" "00000019" "00000001" "00000001" "00000002" "00000001" "00000001" "61"
                   "00000000",
       "[[1, 2], [1, 1], [\"a\", \"\"]]"},
      {kInt4Array, "0000000000000000000000", "22P03 insufficient data left in message"},
      {kInt4Array, "00000007" "00000000" "00000017", "22P03 invalid number of dimensions: 7"},
      {kInt4Array, "ffffffff" "00000000" "00000017", "22P03 invalid number of dimensions: -1"},
      {kInt4Array, "00000000" "00000002" "00000017", "22P03 invalid array flags"},
      {kInt4Array, "00000000" "00000000" "00000019",
       "42804 binary data has array element type 25 (text) instead of expected 23 (integer)"},
      {kInt4Array, "00000000" "00000000" "00003039",
       "42804 binary data has array element type 12345 (?) instead of expected 23 (integer)"},
      {kInt4Array, "00000001" "00000000" "00000017" "00000001", "22P03 insufficient data left in message"},
      {kInt4Array, "00000001" "00000000" "00000017" "ffffffff" "00000001", "22P03 invalid array dimensions"},
      {kInt4Array, "00000001" "00000000" "00000017" "00000002" "00000001" "00000004" "00000009",
       "22P03 insufficient data left in message"},
      {kInt4Array, "00000001" "00000000" "00000017" "00000001" "00000001" "fffffffe",
       "22P03 insufficient data left in message"},
      {kInt4Array, "00000001" "00000000" "00000017" "00000001" "00000001" "00000005" "00000009",
       "22P03 insufficient data left in message"},
      {kInt4Array, "00000001" "00000000" "00000017" "00000001" "00000001" "00000003" "000009",
       "22P03 incorrect binary data format"},  // the element's own failure
      {kInt4Array, "00000001" "00000000" "00000017" "00000001" "00000001" "ffffffff" "00",
       "22P03 incorrect binary data format in array"},
      {kInt4Array, "00000000" "00000000" "00000017" "00", "22P03 incorrect binary data format in array"},
      // A huge count ends at the first element that is not there.
      {kInt4Array, "00000003" "00000000" "00000017" "7fffffff" "00000001" "7fffffff" "00000001" "7fffffff"
                   "00000001" "ffffffff",
       "22P03 insufficient data left in message"},
      {oid::kInt2Vector, "00000001" "00000000" "00000015" "00000001" "00000000" "00000002" "0007",
       "[[1], [0], [7]]"},
      {oid::kInt2Vector, "00000000" "00000000" "00000015", "[[], [], []]"},
      {oid::kInt2Vector, "00000001" "00000000" "00000015" "00000001" "00000001" "00000002" "0007",
       "22P03 invalid int2vector data"},
      {oid::kOidVector, "00000001" "00000001" "0000001a" "00000001" "00000000" "ffffffff",
       "22P03 invalid oidvector data"},
      {oid::kInt2Vector, "00000002" "00000000" "00000015" "00000001" "00000000" "00000001" "00000000" "00000002"
                         "0007",
       "22P03 invalid int2vector data"},
  };
  for (const Case& c : cases) EXPECT_EQ(received(c.type, c.hex), c.out) << c.hex;
}

// A range starts with a flag byte: 01 empty, 02 lower bound inclusive, 04 upper bound inclusive,
// 08 no lower bound, 10 no upper bound. Bounds that are present follow, each with its byte length.
// So 18 is "(,)", and 12 is an inclusive lower bound with nothing above it.
TEST_F(BinaryInput, RangesAndMultiranges) {
  struct Case {
    int64_t type;
    // A multirange is a count, then ranges that each carry a byte length. The length 11 is 17
    // bytes: one flag byte plus two bounds of 4 + 4. A count of ffffffff reads as no ranges.
    const char* hex;
    // Integer ranges are normalized to "[)" form: flags 00 with 1 and 5 mean "(1,5)" and give
    // "[2,5)". An inclusive upper bound of 2147483647 would need 2147483648 and so fails.
    // Multiranges sort and join their parts, so "[3,4)" and "[1,3)" become "{[1,4)}", and empty
    // parts vanish.
    const char* out;
  } cases[] = {
      {kInt4Range, "01", "empty"},
      {kInt4Range, "01" "ffff", "empty"},  // whatever follows
      {kInt4Range, "00" "00000004" "00000001" "00000004" "00000005", "[2,5)"},
      {kInt4Range, "06" "00000004" "00000001" "00000004" "00000005", "[1,6)"},
      {kInt4Range, "18", "(,)"},
      {kInt4Range, "1a", "(,)"},  // an absent bound is never inclusive
      {kInt4Range, "12" "00000004" "00000003", "[3,)"},
      {kInt4Range, "02" "00000004" "00000005" "00000004" "00000001",
       "22000 range lower bound must be less than or equal to range upper bound"},
      {kInt4Range, "04" "00000004" "00000001" "00000004" "7fffffff", "22003 integer out of range"},
      {kInt4Range, "", "22P03 incorrect binary data format"},
      {kInt4Range, "00" "00000004" "00000001", "22P03 incorrect binary data format"},
      {kInt4Range, "10" "ffffffff", "22P03 incorrect binary data format"},
      {kInt4Range, "18" "00", "22P03 incorrect binary data format"},
      {kInt4Range, "10" "00000003" "000001", "22P03 incorrect binary data format"},
      {kNumRange, "12" "0000000a" "0001000000000001" "0007", "[7.0,)"},
      {kInt4Multi, "ffffffff", "{}"},
      {kInt4Multi, "00000002" "00000011" "02" "00000004" "00000003" "00000004" "00000004" "00000011" "02"
                   "00000004" "00000001" "00000004" "00000003",
       "{[1,4)}"},
      {kInt4Multi, "00000001" "00000001" "01", "{}"},
      {kInt4Multi, "000000", "22P03 incorrect binary data format"},
      {kInt4Multi, "00000001" "00000002" "01", "22P03 incorrect binary data format"},
      {kInt4Multi, "00000000" "00", "22P03 incorrect binary data format"},
      {kInt4Multi, "00000001" "00000001" "00", "22P03 incorrect binary data format"},
  };
  for (const Case& c : cases) EXPECT_EQ(received_text(c.type, c.hex), c.out) << c.hex;
}

// Text types are checked as UTF-8 and then fitted to their modifier. For jsonb and jsonpath a
// version byte comes first and is judged before the rest: "01ff" passes the version and fails on
// its text, and an empty jsonb message is reported as version 0.
TEST_F(BinaryInput, TextPathAndVersionedForms) {
  struct Case {
    int64_t type;
    const char* hex;
    // Character types store the declared length plus 4, so 2 + 4 is varchar(2), which refuses
    // three letters, and 3 + 4 is char(3), which pads "a" with two spaces.
    int64_t typmod;
    const char* out;
  } cases[] = {
      {oid::kText, "c3a9", -1, "\"é\""},
      {oid::kText, "c3", -1, "22021 invalid byte sequence for encoding \"UTF8\""},
      {oid::kVarchar, "616263", 2 + 4, "22001 value too long for type character varying(2)"},
      {oid::kBpchar, "61", 3 + 4, "\"a  \""},
      {oid::kJsonb, "", -1, "22P03 unsupported jsonb version number 0"},
      {oid::kJsonb, "02", -1, "22P03 unsupported jsonb version number 2"},
      {oid::kJsonpath, "00", -1, "XX000 unsupported jsonpath version number: 0"},
      {oid::kJsonb, "01ff", -1, "22021 invalid byte sequence for encoding \"UTF8\""},
      {oid::kRecord, "2831", -1, "0A000 input of type record is not supported"},
  };
  for (const Case& c : cases) EXPECT_EQ(received(c.type, c.hex, c.typmod), c.out) << c.type << " " << c.hex;
}

// Every value of the families built here, sent and received, is the same
// value again.
TEST_F(BinaryInput, SendThenReceive) {
  // Inputs lean towards the edges of each type: smallest and largest integers, a subnormal float,
  // infinity, NaN, empty containers, nulls inside arrays and negative lower bounds.
  struct Case {
    int64_t type;
    const char* text;
  } cases[] = {
      {oid::kBool, "t"},
      {oid::kBool, "f"},
      {oid::kInt2, "-32768"},
      {oid::kInt4, "2147483647"},
      {oid::kInt8, "-9223372036854775808"},
      {oid::kOid, "4294967295"},
      {oid::kXid, "7"},
      {oid::kFloat4, "-1.5e-40"},
      {oid::kFloat8, "5e-324"},
      {oid::kFloat8, "-Infinity"},
      {oid::kFloat8, "NaN"},
      {oid::kNumeric, "0"},
      {oid::kNumeric, "-0.000001"},
      {oid::kNumeric, "123456789012345678901234567890.123456789"},
      {oid::kNumeric, "1e300"},
      {oid::kNumeric, "NaN"},
      {oid::kBytea, "\\x00ff10"},
      {oid::kUuid, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
      {oid::kText, "héllo, wörld"},
      {oid::kVarchar, ""},
      {oid::kName, "pg_class"},
      {oid::kTid, "(3,4)"},
      {kInt4Array, "{}"},
      {kInt4Array, "{{1,NULL},{3,4}}"},
      {kTextArray, "[-5:-4]={\"a,b\",NULL}"},
      {kNumArray, "{1.50,-2,NaN}"},
      {3905, "{\"[1,3)\",empty,NULL}"},
      {oid::kInt2Vector, "1 -2 3"},
      {oid::kOidVector, "4294967295"},
      {kInt4Range, "[1,10)"},
      {kInt4Range, "empty"},
      {3926, "(,5)"},
      {kNumRange, "(1.5,2.50]"},
      {kInt4Multi, "{[1,3),[5,)}"},
      {4532, "{}"},
      {oid::kBox, "(1,2),(3,-4)"},
      {oid::kPath, "[(0,0),(1,1)]"},
      {1017, "{\"(1,2)\",NULL}"},
  };
  // The path is text to value, value to bytes, bytes to value. The assertions on both readings end
  // the test before a failed result is used as a value.
  for (const Case& c : cases) {
    Value type = I(c.type);
    Value r = f_ty_in(type, I(-1), T(c.text));
    ASSERT_TRUE(ok(r)) << c.text;
    Value sent = f_ty_send(type, value(r));
    Value back = f_ty_recv(type, I(-1), sent);
    ASSERT_TRUE(ok(back)) << c.text << ": " << message(back);
    // Equal order is not enough, since numerics that differ only in scale compare equal; the text
    // check below catches a lost scale such as 2.50 turned into 2.5. NaN must compare equal to
    // itself here, unlike under the C++ operator.
    EXPECT_EQ(f_ty_compare(type, value(r), value(back)).as_native(), 0) << c.text;
    EXPECT_EQ(f_ty_out(type, value(back)).text_view(), f_ty_out(type, value(r)).text_view()) << c.text;
    // Sending the received value again must give identical bytes, which also covers details that
    // neither order nor text shows.
    EXPECT_EQ(f_ty_send(type, value(back)).bytes_view(), sent.bytes_view()) << c.text;
  }
  // Date, time, timestamp and interval values are integers and lists here.
  struct Raw {
    // These cases skip the text reader and hand the internal value straight to the sender.
    int64_t type;
    // The time is the last microsecond before 24:00, and the timestamp -211813488000000000 is the
    // earliest finite one. The interval mixes signs, because months, days and microseconds are
    // separate counts that must not be carried into one another.
    Value v;
  } raws[] = {
      {oid::kDate, I(-730119)},
      {oid::kTime, I(86399999999)},
      {oid::kTimestamp, I(-211813488000000000)},
      {oid::kTimestamptz, I(0)},
      {oid::kInterval, Value::list({I(-14), I(3), I(-1)})},
  };
  // Compares the internal form exactly, so a swapped or normalized interval part would show.
  for (const Raw& c : raws) {
    Value back = f_ty_recv(I(c.type), I(-1), f_ty_send(I(c.type), c.v));
    ASSERT_TRUE(ok(back)) << c.type;
    EXPECT_EQ(show(value(back)), show(c.v)) << c.type;
  }
}

// What each type sends is PostgreSQL 15's bytes for the same text
// (recorded from its typsend functions), and receiving those bytes sends
// them again unchanged.
TEST_F(BinaryInput, SendsPostgres15sBytes) {
  // The round trip above would still pass if sender and receiver shared the same mistake; fixed
  // expected bytes rule that out. Types are given by their PostgreSQL numbers.
  struct Case {
    int64_t type;
    // Some inputs are normalized before they are sent. The box "(1,2),(3,-4)" is stored as its
    // upper right and lower left corners, so its bytes hold 3, 2, 1, -4. The interval of -1 years
    // -2 mons becomes -14 months, sent after the microseconds and days.
    const char* text;
    // The numeric -0.000001 is one group of 100 with weight -2, as 100 / 10000^2 is 0.000001, and
    // 1e300 is a group of 1 with weight 75, as 75 * 4 = 300. A jsonb starts with version byte 01
    // before its text; json has no such byte.
    const char* hex;
  } cases[] = {
      {16, "t", "01"},
      {16, "f", "00"},
      {21, "-32768", "8000"},
      {23, "2147483647", "7fffffff"},
      {20, "-9223372036854775808", "8000000000000000"},
      {26, "4294967295", "ffffffff"},
      {28, "7", "00000007"},
      {700, "-1.5e-40", "8001a224"},
      {701, "5e-324", "0000000000000001"},
      {701, "-Infinity", "fff0000000000000"},
      {701, "NaN", "7ff8000000000000"},
      {1700, "0", "0000000000000000"},
      {1700, "-0.000001", "0001fffe400000060064"},
      {1700, "123456789012345678901234567890.123456789", "000b000700000009000c0d801ed204d2162e23340d801ed204d2162e2328"},
      {1700, "1e300", "0001004b000000000001"},
      {1700, "NaN", "00000000c0000000"},
      {17, "\\x00ff10", "00ff10"},
      {2950, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "a0eebc999c0b4ef8bb6d6bb9bd380a11"},
      {25, "héllo, wörld", "68c3a96c6c6f2c2077c3b6726c64"},
      {1043, "", ""},
      {19, "pg_class", "70675f636c617373"},
      {27, "(3,4)", "000000030004"},
      {1007, "{}", "000000000000000000000017"},
      {1007, "{{1,NULL},{3,4}}", "000000020000000100000017000000020000000100000002000000010000000400000001ffffffff00000004000000030000000400000004"},
      {1009, "[-5:-4]={\"a,b\",NULL}", "00000001000000010000001900000002fffffffb00000003612c62ffffffff"},
      {1231, "{1.50,-2,NaN}", "0000000100000000000006a400000003000000010000000c0002000000000002000113880000000a000100004000000000020000000800000000c0000000"},
      {3905, "{\"[1,3)\",empty,NULL}", "000000010000000100000f4000000003000000010000001102000000040000000100000004000000030000000101ffffffff"},
      {22, "1 -2 3", "000000010000000000000015000000030000000000000002000100000002fffe000000020003"},
      {30, "4294967295", "00000001000000000000001a000000010000000000000004ffffffff"},
      {3904, "[1,10)", "020000000400000001000000040000000a"},
      {3904, "empty", "01"},
      {3926, "(,5)", "08000000080000000000000005"},
      {3906, "(1.5,2.50]", "040000000c0002000000000001000113880000000c000200000000000200021388"},
      {4451, "{[1,3),[5,)}", "0000000200000011020000000400000001000000040000000300000009120000000400000005"},
      {4532, "{}", "00000000"},
      {603, "(1,2),(3,-4)", "400800000000000040000000000000003ff0000000000000c010000000000000"},
      {602, "[(0,0),(1,1)]", "0000000002000000000000000000000000000000003ff00000000000003ff0000000000000"},
      {1017, "{\"(1,2)\",NULL}", "0000000100000001000002580000000200000001000000103ff00000000000004000000000000000ffffffff"},
      {1082, "2000-01-01", "00000000"},
      {1082, "infinity", "7fffffff"},
      {1083, "23:59:59.999999", "000000141dd75fff"},
      {1114, "1970-01-01 00:00:00", "fffca2fec4c82000"},
      {1184, "2000-01-01 00:00:00+00", "0000000000000000"},
      {1186, "-1 years -2 mons 3 days -00:00:01", "fffffffffff0bdc000000003fffffff2"},
      {1007, "[2147483640:2147483641]={1,2}", "000000010000000000000017000000027ffffff800000004000000010000000400000002"},
      {1007, "[-2147483648:-2147483647]={1,2}", "000000010000000000000017000000028000000000000004000000010000000400000002"},
      {1005, "{{{1},{2}},{{3},{4}}}", "000000030000000000000015000000020000000100000002000000010000000100000001000000020001000000020002000000020003000000020004"},
      {3802, "{\"a\": [1, 2.5, null, true]}", "017b2261223a205b312c20322e352c206e756c6c2c20747275655d7d"},
      {114, "{\"a\":1}", "7b2261223a317d"},
      {1042, "ab", "6162"},
      {18, "x", "78"},
  };
  for (const Case& c : cases) {
    Value type = I(c.type);
    Value r = f_ty_in(type, I(-1), T(c.text));
    ASSERT_TRUE(ok(r)) << c.type << " " << c.text << ": " << message(r);
    // First half: the value read from text must be sent as exactly the recorded bytes.
    EXPECT_EQ(rt::hex(f_ty_send(type, value(r)).bytes_view()), c.hex) << c.type << " " << c.text;
    // Second half: starts from the recorded bytes instead of our own output, so the receiver is
    // tested even when the sender's check above has failed.
    Value back = f_ty_recv(type, I(-1), bytes_of(c.hex));
    ASSERT_TRUE(ok(back)) << c.type << " " << c.text << ": " << message(back);
    EXPECT_EQ(rt::hex(f_ty_send(type, value(back)).bytes_view()), c.hex) << c.type << " " << c.text;
  }
}

}  // namespace
