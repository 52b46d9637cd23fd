// Date and time operators and AT TIME ZONE against PostgreSQL 15's answers
// (session zone UTC), and the infinities, which stay infinite through
// date arithmetic and refuse subtraction as PostgreSQL does.
#include "tests/sql_expressions/helpers.h"

namespace ex_test {
namespace {

// Only the parsed value is taken from the result, so the text must be a date the parser accepts;
// the same holds for the helpers below.
Value date(const char* text) { return c(oid::kDate, I(f_ti_date_in(text).value)); }
Value time_(const char* text) { return c(oid::kTime, I(f_ti_time_in(text, -1).value)); }
// The zone offset is fixed at 0 here and in stamptz, which keeps the expected texts independent of
// the machine's time zone. The two helpers differ in the boolean passed to the parser and in the
// type tag of the constant.
Value stamp(const char* text) { return c(oid::kTimestamp, I(f_ti_timestamp_in(text, -1, false, ResolvedZone{0}).value)); }
Value stamptz(const char* text) {
  return c(oid::kTimestamptz, I(f_ti_timestamp_in(text, -1, true, ResolvedZone{0}).value));
}
// Months, days and microseconds stay three separate numbers, in this order, because a month has no
// fixed length in days and the fields must not be merged.
Value interval(const char* text) {
  Interval iv = f_ti_interval_in(text).value;
  return c(oid::kInterval, L({I(iv.months), I(iv.days), I(iv.micros)}));
}

// Reads the type through const_node, so the operands given to tarith and atzone must be constants,
// not nested expressions.
int64_t type_of(const Value& node) { return int_of(bound::const_node::type(node)); }

// The caller states the result type, while the operand types are read from the constants and
// stored in the node.
Value tarith(int64_t result, const char* op, Value l, Value r) {
  // Both types are read before the operands are moved; inside the call below, argument order is
  // unspecified and a moved-from node could be read.
  int64_t lt = type_of(l), rt_ = type_of(r);
  return bound::tarith::make(I(result), T(op), std::move(l), std::move(r), I(lt), I(rt_));
}
Value atzone(Value v, const char* zone) {
  int64_t t = type_of(v);
  // AT TIME ZONE swaps the two types: a timestamptz becomes a local timestamp, and a timestamp
  // becomes a timestamptz.
  int64_t result = t == oid::kTimestamptz ? oid::kTimestamp : oid::kTimestamptz;
  // A null zone pointer becomes a NULL text constant, so the NULL case is still built as an
  // ordinary node.
  return bound::atzone::make(I(result), std::move(v), zone ? txt(zone) : nul(oid::kText), I(t));
}

TEST(DateTime, OperatorsPickTheirOperationByOperandTypes) {
  // Adding a month to January 31 clamps to February 29, 2024. Times wrap at midnight, 23:00 + 2
  // hours being 01:00, and ignore an interval's days. Half of a day spills into 12 hours, and a
  // third of a month becomes 10 days by counting 30 days to the month. Subtracting intervals works
  // field by field, giving 1 day -01:00:00, whereas subtracting timestamps splits 36 hours into 1
  // day 12:00:00.
  check({
      {"date '2024-02-28' + 1", tarith(oid::kDate, "+", date("2024-02-28"), i4(1)), "2024-02-29"},
      {"date '2024-03-01' - date '2024-02-01'", tarith(oid::kInt4, "-", date("2024-03-01"), date("2024-02-01")), "29"},
      {"date '2024-01-31' + interval '1 month'",
       tarith(oid::kTimestamp, "+", date("2024-01-31"), interval("1 month")), "2024-02-29 00:00:00"},
      {"date '2024-01-01' + time '10:30'", tarith(oid::kTimestamp, "+", date("2024-01-01"), time_("10:30")),
       "2024-01-01 10:30:00"},
      {"time '23:00' + interval '2 hours'", tarith(oid::kTime, "+", time_("23:00"), interval("2 hours")), "01:00:00"},
      {"time '01:00' - interval '2 hours'", tarith(oid::kTime, "-", time_("01:00"), interval("2 hours")), "23:00:00"},
      {"time '10:00' + interval '1 day 1 hour'", tarith(oid::kTime, "+", time_("10:00"), interval("1 day 1 hour")),
       "11:00:00"},
      {"time '10:00' - time '12:30'", tarith(oid::kInterval, "-", time_("10:00"), time_("12:30")), "-02:30:00"},
      {"timestamp '2024-01-02' - timestamp '2024-01-01 12:00'",
       tarith(oid::kInterval, "-", stamp("2024-01-02"), stamp("2024-01-01 12:00")), "12:00:00"},
      {"timestamp '2024-01-03' - timestamp '2024-01-01 12:00'",
       tarith(oid::kInterval, "-", stamp("2024-01-03"), stamp("2024-01-01 12:00")), "1 day 12:00:00"},
      {"interval '1 day' * 1.5", tarith(oid::kInterval, "*", interval("1 day"), num("1.5")), "1 day 12:00:00"},
      {"interval '1 month' / 3", tarith(oid::kInterval, "/", interval("1 month"), i4(3)), "10 days"},
      {"interval '1 month' / 0", tarith(oid::kInterval, "/", interval("1 month"), i4(0)),
       "ERROR 22012: division by zero"},
      {"interval '1 hour' + interval '1 day'", tarith(oid::kInterval, "+", interval("1 hour"), interval("1 day")),
       "1 day 01:00:00"},
      {"interval '1 day' - interval '1 hour'", tarith(oid::kInterval, "-", interval("1 day"), interval("1 hour")),
       "1 day -01:00:00"},
      {"timestamptz 'infinity' + interval '1 day'",
       tarith(oid::kTimestamptz, "+", stamptz("infinity"), interval("1 day")), "infinity"},
      {"timestamp '2024-06-01 12:00' AT TIME ZONE 'UTC'", atzone(stamp("2024-06-01 12:00"), "UTC"),
       "2024-06-01 12:00:00+00"},
      {"timestamptz '2024-06-01 12:00+00' AT TIME ZONE 'UTC'", atzone(stamptz("2024-06-01 12:00+00"), "UTC"),
       "2024-06-01 12:00:00"},
      {"... AT TIME ZONE 'Nowhere/Town'", atzone(stamp("2024-06-01 12:00"), "Nowhere/Town"),
       "ERROR 22023: time zone \"Nowhere/Town\" not recognized"},
      {"... AT TIME ZONE NULL", atzone(stamp("2024-06-01 12:00"), nullptr), "NULL"},
  });
}

// Infinity has to be recognized before any day arithmetic and carried over when the result changes
// from date to timestamp.
TEST(DateTime, InfiniteDatesStayInfiniteAndFiniteOnesStayInRange) {
  // A difference fails if either side is infinite, as the rows show with infinity on the right and
  // on the left. The last two rows step one day past the latest and the earliest valid date.
  check({
      {"date 'infinity' - 1", tarith(oid::kDate, "-", date("infinity"), i4(1)), "infinity"},
      {"date '-infinity' + 5", tarith(oid::kDate, "+", date("-infinity"), i4(5)), "-infinity"},
      {"date 'infinity' + time '10:00'", tarith(oid::kTimestamp, "+", date("infinity"), time_("10:00")), "infinity"},
      {"date '-infinity' + interval '1 day'",
       tarith(oid::kTimestamp, "+", date("-infinity"), interval("1 day")), "-infinity"},
      {"date '2024-01-01' - date 'infinity'", tarith(oid::kInt4, "-", date("2024-01-01"), date("infinity")),
       "ERROR 22008: cannot subtract infinite dates"},
      {"timestamp 'infinity' - timestamp '2020-01-01'",
       tarith(oid::kInterval, "-", stamp("infinity"), stamp("2020-01-01")),
       "ERROR 22008: cannot subtract infinite timestamps"},
      {"date '5874897-12-31' + 1", tarith(oid::kDate, "+", date("5874897-12-31"), i4(1)),
       "ERROR 22008: date out of range"},
      {"date '4714-11-24 BC' - 1", tarith(oid::kDate, "-", date("4714-11-24 BC"), i4(1)),
       "ERROR 22008: date out of range"},
  });
}

}  // namespace
}  // namespace ex_test
