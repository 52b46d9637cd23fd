// Zone names that need no zone document: UTC aliases, numeric offsets and
// the built-in abbreviations.
#include "tests/sql_time/helpers.h"

namespace pg_library::time_test {
namespace {

// An empty expected offset means the name must be refused. Offsets are seconds east of UTC:
// "-15:59" is -(15 * 3600 + 59 * 60) = -57540.
TEST(ZoneNames, FixedOffsetsAndAbbreviations) {
  struct Case { std::string name; bool abbreviations; std::optional<int32_t> offset; };
  for (const Case& c : std::initializer_list<Case>{
           {"UTC", false, 0},          {"  utc ", false, 0},       {"Etc/UTC", false, 0},
           {"Z", false, 0},            {"+00:00", false, 0},       {"00:00", false, 0},
           {"+05:30", false, 19800},   {"-08", false, -28800},     {"+0530", false, 19800},
           {"+5", false, 18000},       {"-15:59", false, -57540},  {"+16", false, {}},
           {"+05:60", false, {}},      {"+05:30 x", false, {}},    {"EST", true, -18000},
           {"est", false, {}},         {"NZDT", true, 46800},      {"msk", true, {}},
           {"Europe/Berlin", true, {}}, {"", true, {}},
       }) {
    // No zone document is passed, so "Europe/Berlin" is refused even with abbreviations switched
    // on.
    std::optional<ResolvedZone> z = f_ti_zone_resolve(nullptr, c.name, c.abbreviations);
    EXPECT_EQ(z.has_value(), c.offset.has_value()) << c.name;
    // A mismatch has already been reported above; the guard keeps an empty optional from being
    // dereferenced.
    if (z && c.offset) {
      EXPECT_EQ(z->offset, *c.offset) << c.name;
    }
  }
  EXPECT_EQ(f_ti_abbreviations().size(), 45u);
}

// The stamps are the zero point of the value, so each accepted result is the negated zone offset:
// 00:00 EST is 05:00 UTC, or 18000 seconds. The +3600 zone passed in the first case would give
// -3600, which shows that an abbreviation in the text wins.
TEST(ZoneNames, TimestamptzInputTakesAbbreviations) {
  EXPECT_EQ(f_ti_timestamp_in("2000-01-01 00:00 EST", -1, true, ResolvedZone{3600}).value, 18000 * kUsPerSecond);
  EXPECT_EQ(f_ti_timestamp_in("2000-01-01 00:00 pst", -1, true, {}).value, 28800 * kUsPerSecond);
  EXPECT_EQ(error_of(f_ti_timestamp_in("2000-01-01 00:00 msk", -1, true, {})),
            "22023 time zone \"msk\" not recognized");
  // Without a zone the abbreviation is ignored, as every zone word is.
  EXPECT_EQ(f_ti_timestamp_in("2000-01-01 00:00 EST", -1, false, {}).value, 0);
}

}  // namespace
}  // namespace pg_library::time_test

namespace pg_library::time_test {
namespace {

// A refused name is reported and replaced by a default zone, so the calling test can go on.
ResolvedZone zone(const char* name) {
  std::optional<ResolvedZone> z = f_ti_zone_resolve(nullptr, name, false);
  EXPECT_TRUE(z.has_value()) << name;
  return z.value_or(ResolvedZone{});
}

// Reads and prints in the same zone, so a stamp inside a gap comes back with its clock moved, and
// one inside an overlap shows which offset was chosen.
std::string local_in(const char* name, const char* stamp) {
  ResolvedZone z = zone(name);
  TimeResult<int64_t> r = f_ti_timestamp_in(stamp, -1, true, z);
  return r.ok() ? f_ti_timestamptz_text(r.value, z) : error_of(r);
}

// POSIX offsets count west of UTC as positive, the reverse of the stored sign: "UTC+5" becomes
// -18000.
TEST(PosixZones, ParsesAndRefuses) {
  std::optional<PosixRule> r = f_tz_posix("<+0530>-5:30");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->std_abbr, "+0530");
  EXPECT_EQ(r->std_offset, 19800);
  EXPECT_FALSE(r->dst_abbr);
  EXPECT_EQ(zone("UTC+5").rules->rule->std_offset, -18000);
  EXPECT_EQ(zone("EST5EDT").name, "EST5EDT");
  // With no daylight offset written, it is one hour ahead of standard time: -18000 + 3600 =
  // -14400.
  EXPECT_EQ(zone("EST5EDT").rules->rule->dst_offset, -14400);
  for (const char* bad : {"ES5", "EST", "EST5EDT,M3.2.0", "EST5EDT,M13.1.0,M11.1.0", "EST5EDT,M3.6.0,M11.1.0",
                          "EST5EDT,M3.2.7,M11.1.0", "EST5EDT x", "EST1000", "<AB>5", "EST5EDT,M3.2.0/,M11.1.0"})
    EXPECT_FALSE(f_tz_posix(bad)) << bad;
}

TEST(PosixZones, DaylightChangesGapsAndOverlaps) {
  // The gap of 2024-03-10 02:00-03:00 takes the offset before the change.
  EXPECT_EQ(local_in("EST5EDT", "2024-03-10 02:30"), "2024-03-10 03:30:00-04");
  EXPECT_EQ(local_in("EST5EDT", "2024-03-10 01:59:59"), "2024-03-10 01:59:59-05");
  EXPECT_EQ(local_in("EST5EDT", "2024-07-01 12:00"), "2024-07-01 12:00:00-04");
  // The overlap of 2024-11-03 01:00-02:00 takes the later instant.
  EXPECT_EQ(local_in("EST5EDT", "2024-11-03 01:30"), "2024-11-03 01:30:00-05");
  EXPECT_EQ(local_in("EST5EDT", "2024-11-03 00:59"), "2024-11-03 00:59:00-04");
  // A southern rule: daylight time spans the turn of the year.
  EXPECT_EQ(local_in("AEST-10AEDT,M10.1.0,M4.1.0/3", "2024-01-15 12:00"), "2024-01-15 12:00:00+11");
  // The start month, October, follows the end month, April, so July has to fall outside daylight
  // time.
  EXPECT_EQ(local_in("AEST-10AEDT,M10.1.0,M4.1.0/3", "2024-07-15 12:00"), "2024-07-15 12:00:00+10");
  // Julian-day rules: J60 is March 1 in every year.
  EXPECT_EQ(local_in("AAA3BBB,J60,J300", "2024-03-01 03:00"), "2024-03-01 03:00:00-02");
  EXPECT_EQ(local_in("AAA3BBB,J60,J300", "2023-02-28 12:00"), "2023-02-28 12:00:00-03");
}

TEST(PosixZones, DaysKeepTheWallClockAndHoursElapse) {
  ResolvedZone z = zone("EST5EDT");
  int64_t before = f_ti_timestamp_in("2024-03-09 12:00", -1, true, z).value;
  // One day keeps 12:00 on the clock although 23 hours pass; the 24 hours below end at 13:00.
  EXPECT_EQ(f_ti_timestamptz_text(f_ti_timestamp_plus(before, {0, 1, 0}, z).value, z), "2024-03-10 12:00:00-04");
  EXPECT_EQ(f_ti_timestamptz_text(f_ti_timestamp_plus(before, {0, 0, 24 * kUsPerHour}, z).value, z),
            "2024-03-10 13:00:00-04");
  // Truncation works on local time and the result is converted back. Cutting the instant at a UTC
  // day would give 19:00 of the evening before.
  TimeResult<int64_t> trunc = f_ti_trunc("day", f_ti_to_local(z, before), "timestamp with time zone");
  EXPECT_EQ(f_ti_timestamptz_text(f_ti_from_local(z, trunc.value), z), "2024-03-09 00:00:00-05");
}

}  // namespace
}  // namespace pg_library::time_test
