// The fields a datetime template reads, handed from the reader to the
// assembly of the value. Every number is kept inside 32 bits by the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sql/time/time.h"

namespace pg_library {

struct TemplateFields {
  std::optional<int64_t> year;
  int32_t year_digits = 0;
  std::optional<int64_t> century;
  bool bc = false;
  std::optional<int64_t> month, day, day_of_year, week, week_of_month, iso_dow, julian;
  std::optional<int64_t> hour, minute, second, micros;
  std::optional<bool> pm;
  int32_t offset_sign = 0;
  std::optional<int64_t> offset_hours, offset_minutes;
  std::optional<int64_t> seconds_of_day;
  char convention = 0;  // 0 until a 'g' or 'i' keyword
  bool twelve_hour = false;
};

struct TemplateGroups {
  bool date = false, time = false, zone = false;
};

// The value the fields give, or the assembly's error; string is the text
// read, for the messages.
DatetimeParse f_jp_dt_build(std::string_view string, const TemplateFields& f, TemplateGroups groups);

}  // namespace pg_library
