// Zone names that need no zone document: UTC aliases, numeric offsets and
// the built-in abbreviations.
#include "tests/sql_time/helpers.h"

namespace pg_library::time_test {
namespace {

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
    std::optional<ResolvedZone> z = f_ti_zone_resolve(c.name, c.abbreviations);
    EXPECT_EQ(z.has_value(), c.offset.has_value()) << c.name;
    if (z && c.offset) {
      EXPECT_EQ(z->offset, *c.offset) << c.name;
    }
  }
  EXPECT_EQ(f_ti_abbreviations().size(), 45u);
}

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
