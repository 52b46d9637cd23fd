// Dates, times, timestamps and intervals through the type layer's
// dispatchers: text input with precision, text output, the binary forms
// byte for byte and back, the interval order, and timestamptz input, output
// and casts in a zone with rules carried as the type layer's opaque zone.
#include "sql/types/types.h"
#include "tests/sql_time/helpers.h"
#include "value/runtime.h"

namespace pg_library::time_test {
namespace {

using rt::Value;

// Holds no state; it only groups the tests under one name.
class TypeRoutines : public ::testing::Test {};

bool succeeded(const Value& r) { return rt::truth(rec::conversion::ok(r)); }
// The same slot holds the value of a successful result and the error of a failed one, so check
// succeeded() before deciding how to read it.
const Value& payload(const Value& r) { return rec::conversion::value(r); }
// Expects a failed result, since it reads the payload as an error. The "sqlstate message" form
// lets a table list errors and printed values in one column.
std::string failure(const Value& r) {
  const Value& e = payload(r);
  return std::string(rec::sql_error::sqlstate(e).text_view()) + " " +
         std::string(rec::sql_error::message(e).text_view());
}

// The text read as the type (with the typmod) and printed back in the zone,
// after checking its binary form reads back as the same value.
std::string printed(int64_t type, int64_t typmod, const std::string& text, const Value& zone = Value::integer(0)) {
  // The default zone, integer 0, is a fixed offset of zero seconds, so timestamptz text without an
  // offset is read as UTC.
  Value r = f_ty_in_tz(Value::integer(type), Value::integer(typmod), Value::text(text), zone);
  if (!succeeded(r)) return failure(r);
  // The typmod is -1 here because the value was already rounded on input; the binary form has to
  // come back unchanged.
  Value back = f_ty_recv(Value::integer(type), Value::integer(-1), f_ty_send(Value::integer(type), payload(r)));
  EXPECT_TRUE(succeeded(back)) << text;
  // ASSERT macros can't be used in a function that returns a value, so this check keeps an error
  // payload from being compared as a value.
  if (succeeded(back)) {
    // Equal means equal in the type's order, where 1 mon and 30 days are the same interval. The
    // exact fields are pinned by the byte layouts in SendFormsAreTheBinaryLayouts.
    EXPECT_EQ(f_ty_compare(Value::integer(type), payload(back), payload(r)).as_native(), 0) << text;
  }
  return std::string(f_ty_out_tz(Value::integer(type), payload(r), zone).text_view());
}

std::string hex_of(const Value& bytes) { return rt::hex(bytes.bytes_view()); }

TEST_F(TypeRoutines, TextInputAndOutput) {
  struct Case {
    int64_t type;
    int64_t typmod;
    std::string text;
    std::string out;
  };
  // A typmod of -1 keeps full precision; otherwise it is the number of fraction digits, rounded:
  // 56.789 at 2 gives 56.79, and 10:00:00.5 at 0 gives 10:00:01. In interval text a minus covers
  // only its own field, so -13 months leaves the minute and second positive, and a bare number
  // before a clock time counts days.
  const Case cases[] = {
      {oid::kDate, -1, "2024-01-01", "2024-01-01"},
      {oid::kDate, -1, "0099-01-08 BC", "0099-01-08 BC"},
      {oid::kDate, -1, "infinity", "infinity"},
      {oid::kDate, -1, "2024-02-30", "22008 date/time field value out of range: \"2024-02-30\""},
      {oid::kDate, -1, "garbage", "22007 invalid input syntax for type date: \"garbage\""},
      {oid::kTime, -1, "24:00:00", "24:00:00"},
      {oid::kTime, 2, "12:34:56.789", "12:34:56.79"},
      {oid::kTimestamp, -1, "1999-12-31 23:59:59.999999", "1999-12-31 23:59:59.999999"},
      {oid::kTimestamp, 0, "2001-01-31 10:00:00.5", "2001-01-31 10:00:01"},
      {oid::kTimestamp, -1, "294277-01-01 00:00:00", "22008 timestamp out of range: \"294277-01-01 00:00:00\""},
      {oid::kTimestamptz, -1, "2024-03-10 02:30", "2024-03-10 02:30:00+00"},
      {oid::kTimestamptz, -1, "2024-03-10 02:30-05", "2024-03-10 07:30:00+00"},
      {oid::kInterval, -1, "-13 months 1 minute 1 second", "-1 years -1 mons +00:01:01"},
      {oid::kInterval, -1, "1-2", "1 year 2 mons"},
      {oid::kInterval, -1, "1 12:00:00", "1 day 12:00:00"},
      {oid::kInterval, 0, "1.6 seconds", "00:00:02"},
      {oid::kInterval, -1, "2147483648 days", "22015 interval field value out of range: \"2147483648 days\""},
  };
  for (const Case& c : cases) EXPECT_EQ(printed(c.type, c.typmod, c.text), c.out) << c.text;
}

TEST_F(TypeRoutines, SendFormsAreTheBinaryLayouts) {
  struct Case {
    int64_t type;
    std::string text;
    std::string hex;
  };
  // Integers are big-endian two's complement counted from 2000-01-01: days in 4 bytes for a date,
  // microseconds in 8 for times and timestamps. One second is 1000000, or f4240. An interval sends
  // microseconds, then days, then months, the reverse of the order in the Interval struct.
  const Case cases[] = {
      {oid::kDate, "2000-01-02", "00000001"},
      {oid::kDate, "1999-12-31", "ffffffff"},
      {oid::kTime, "00:00:01", "00000000000f4240"},
      {oid::kTimestamp, "2000-01-01 00:00:00.000001", "0000000000000001"},
      {oid::kTimestamptz, "1999-12-31 23:00:00-01", "0000000000000000"},
      {oid::kTimestamp, "infinity", "7fffffffffffffff"},
      {oid::kInterval, "1 mon 2 days 3 microseconds", "00000000000000030000000200000001"},
      {oid::kInterval, "-1 mon", "0000000000000000" "00000000" "ffffffff"},
  };
  for (const Case& c : cases) {
    Value r = f_ty_in(Value::integer(c.type), Value::integer(-1), Value::text(c.text));
    // The streamed message is evaluated only when the assertion fails, so failure() never sees a
    // good value here.
    ASSERT_TRUE(succeeded(r)) << c.text << ": " << failure(r);
    EXPECT_EQ(hex_of(f_ty_send(Value::integer(c.type), payload(r))), c.hex) << c.text;
  }
}

TEST_F(TypeRoutines, IntervalsOrderByTheirWholeSpan) {
  // Both payloads are used unchecked, so the texts passed in must be valid intervals.
  auto cmp = [](const std::string& a, const std::string& b) {
    Value x = payload(f_ty_in(Value::integer(oid::kInterval), Value::integer(-1), Value::text(a)));
    Value y = payload(f_ty_in(Value::integer(oid::kInterval), Value::integer(-1), Value::text(b)));
    return f_ty_compare(Value::integer(oid::kInterval), x, y).as_native();
  };
  EXPECT_EQ(cmp("1 mon", "30 days"), 0);
  EXPECT_EQ(cmp("1 day", "25 hours"), -1);
  // Negative spans order by value, not by size: -12 months is later than -13.
  EXPECT_EQ(cmp("-1 years", "-13 mons"), 1);
}

ResolvedZone zone_named(const std::string& name) {
  // Read and parsed on the first call only; later calls share the document.
  static const ZoneDocumentRef doc = f_ti_zone_document(config_of(file_bytes(VELMAR_ZONES_FILE)));
  std::optional<ResolvedZone> z = f_ti_zone_resolve(doc, name, false);
  EXPECT_TRUE(z && z->rules) << name;
  // After a failed lookup the test goes on with a default zone instead of dereferencing an empty
  // optional.
  return z.value_or(ResolvedZone{});
}

TEST_F(TypeRoutines, TimestamptzInAZoneWithRules) {
  // A time in the gap is read with the offset from before the change: 02:30 at -05 is 07:30 UTC,
  // which prints as 03:30 at -04. An offset or zone written in the text wins over the session
  // zone, which then only decides the output, as in the Kolkata row.
  struct Case {
    std::string zone;
    std::string text;
    std::string out;
  };
  // 02:30 on 2024-03-10 falls in New York's spring gap; 01:30 on 2024-11-03
  // comes twice and reads as the later, standard time.
  const Case cases[] = {
      {"EST5EDT", "2024-03-10 02:30", "2024-03-10 03:30:00-04"},
      {"America/New_York", "2024-03-10 02:30", "2024-03-10 03:30:00-04"},
      {"America/New_York", "2024-11-03 01:30", "2024-11-03 01:30:00-05"},
      {"America/New_York", "2024-07-01 12:00+00", "2024-07-01 08:00:00-04"},
      {"Europe/Berlin", "2024-01-15 12:00", "2024-01-15 12:00:00+01"},
      {"Asia/Kolkata", "2024-01-15 12:00 UTC", "2024-01-15 17:30:00+05:30"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printed(oid::kTimestamptz, -1, c.text, f_ti_zone_value(zone_named(c.zone))), c.out)
        << c.zone << " " << c.text;
  }
  // A fixed offset stays a native value that the type layer reads itself.
  EXPECT_TRUE(f_ti_zone_value(ResolvedZone{3600}).is_int());
}

// The zone must reach the elements of ranges and arrays, and each bound takes the offset of its
// own date: noon UTC is 08:00 in July but 07:00 in December.
TEST_F(TypeRoutines, NestedTimestamptzUsesTheZone) {
  Value zone = f_ti_zone_value(zone_named("America/New_York"));
  // tstzrange, daterange and timestamptz[]
  EXPECT_EQ(printed(3910, -1, "[2024-07-01 12:00+00,2024-12-01 12:00+00)", zone),
            "[\"2024-07-01 08:00:00-04\",\"2024-12-01 07:00:00-05\")");
  // A daterange prints with an exclusive upper bound, so the inclusive January 31 becomes February
  // 1.
  EXPECT_EQ(printed(3912, -1, "[2024-01-01,2024-01-31]"), "[2024-01-01,2024-02-01)");
  EXPECT_EQ(printed(1185, -1, "{\"2024-03-10 02:30\",infinity}", zone), "{\"2024-03-10 03:30:00-04\",infinity}");
}

TEST_F(TypeRoutines, CastsAtAZoneWithRules) {
  Value zone = f_ti_zone_value(zone_named("America/New_York"));
  // One zone serves reading, casting and printing. The input's payload is not checked, so the text
  // must be valid for the source type.
  auto cast = [&](int64_t from, const std::string& text, int64_t to) {
    Value v = payload(f_ty_in_tz(Value::integer(from), Value::integer(-1), Value::text(text), zone));
    Value r = f_ty_cast_tz(v, Value::integer(from), Value::integer(to), Value::integer(-1), Value::boolean(true), zone);
    if (!succeeded(r)) return failure(r);
    return std::string(f_ty_out_tz(Value::integer(to), payload(r), zone).text_view());
  };
  EXPECT_EQ(cast(oid::kTimestamptz, "2024-07-01 12:00+00", oid::kTimestamp), "2024-07-01 08:00:00");
  // 03:00 UTC is 22:00 the evening before in New York, so the date must be taken from the local
  // clock, not from the UTC instant.
  EXPECT_EQ(cast(oid::kTimestamptz, "2024-01-01 03:00+00", oid::kDate), "2023-12-31");
  EXPECT_EQ(cast(oid::kTimestamptz, "2024-01-01 03:00+00", oid::kTime), "22:00:00");
  EXPECT_EQ(cast(oid::kTimestamp, "2024-03-10 02:30", oid::kTimestamptz), "2024-03-10 03:30:00-04");
  EXPECT_EQ(cast(oid::kDate, "2024-07-01", oid::kTimestamptz), "2024-07-01 00:00:00-04");
  // Infinities pass through without an offset being applied; shifting them would turn the sentinel
  // into an ordinary number.
  EXPECT_EQ(cast(oid::kDate, "infinity", oid::kTimestamptz), "infinity");
  EXPECT_EQ(cast(oid::kTimestamptz, "-infinity", oid::kDate), "-infinity");
}

// Zones the document names without rules (UTC, an ISO offset) reach the
// type layer as zone values, not numbers: their casts are those of their
// fixed offsets.
TEST_F(TypeRoutines, CastsAtNamedZonesWithoutRules) {
  static const ZoneDocumentRef doc = f_ti_zone_document(config_of(file_bytes(VELMAR_ZONES_FILE)));
  struct Case {
    int64_t from;
    std::string text;
    int64_t to;
    int64_t typmod;
  };
  // The last row sits at the upper end of the range: at +03 its local clock runs past
  // 294276-12-31, and both ways of carrying the zone must still give the same answer.
  const Case cases[] = {
      {oid::kTimestamptz, "2024-07-01 12:00:00.123456+02", oid::kTimestamp, -1},
      {oid::kTimestamptz, "2024-07-01 12:00:00.123456+02", oid::kTimestamp, 2},
      {oid::kTimestamptz, "2024-01-01 01:00+03", oid::kDate, -1},
      {oid::kTimestamptz, "2024-01-01 01:00+03", oid::kTime, -1},
      {oid::kTimestamp, "2024-03-10 02:30", oid::kTimestamptz, -1},
      {oid::kDate, "2024-07-01", oid::kTimestamptz, -1},
      {oid::kDate, "infinity", oid::kTimestamptz, -1},
      {oid::kTimestamptz, "-infinity", oid::kTimestamp, -1},
      {oid::kTimestamptz, "294276-12-31 23:59:59+00", oid::kTimestamp, -1},
  };
  auto cast = [](const Case& c, const Value& zone) {
    Value v = payload(f_ty_in_tz(Value::integer(c.from), Value::integer(-1), Value::text(c.text), zone));
    Value r = f_ty_cast_tz(v, Value::integer(c.from), Value::integer(c.to), Value::integer(c.typmod),
                           Value::boolean(true), zone);
    // Errors are returned as text too, so the two carriers must also agree on how a cast fails.
    if (!succeeded(r)) return failure(r);
    return std::string(f_ty_out_tz(Value::integer(c.to), payload(r), zone).text_view());
  };
  struct Zone {
    std::string name;
    std::string first;  // the first case's answer
  };
  for (const Zone& z : {Zone{"UTC", "2024-07-01 10:00:00.123456"}, Zone{"+03", "2024-07-01 13:00:00.123456"}}) {
    std::optional<ResolvedZone> resolved = f_ti_zone_resolve(doc, z.name, false);
    ASSERT_TRUE(resolved && !resolved->rules) << z.name;
    const Value named = f_ti_zone_value(*resolved);
    // Without this the comparison below could run the same integer path twice and prove nothing.
    ASSERT_FALSE(named.is_int()) << z.name;
    const Value fixed = Value::integer(int64_t{resolved->offset});
    for (const Case& c : cases) EXPECT_EQ(cast(c, named), cast(c, fixed)) << z.name << " " << c.text << " to " << c.to;
    // Agreement alone would pass if both carriers were wrong in the same way, so one answer is
    // fixed: 12:00 at +02 is 10:00 in UTC and 13:00 at +03.
    EXPECT_EQ(cast(cases[0], named), z.first) << z.name;
  }
}

}  // namespace
}  // namespace pg_library::time_test
