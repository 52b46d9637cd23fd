// Civil dates of spreadsheets: "YYYY-MM-DD" texts, civil dates [year, month,
// day] and day numbers counted from 1970-01-01 on the proleptic Gregorian
// calendar, with no time zone. Day numbers are integers of any size; a text
// that is not a real calendar day (2023-02-30 included) is no date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "value/value.h"

namespace velmar {

rt::Value f_ss_date(const rt::Value& spreadsheet_value);  // [y, m, d] or []
rt::Value f_ss_day(const rt::Value& civil_date);
rt::Value f_ss_date_text(const rt::Value& day_number);
rt::Value f_ss_floor(const rt::Value& n, const rt::Value& k);
rt::Value f_ss_pad(const rt::Value& n, const rt::Value& width);

// ---- C++ layer -------------------------------------------------------------------

struct CivilDate {
  int64_t year = 0, month = 0, day = 0;
};

// A well-formed date text naming a real day of its month.
bool parse_date_text(std::string_view text, CivilDate& out);
rt::Value day_number(const rt::Value& year, const rt::Value& month, const rt::Value& day);
std::string date_text(const rt::Value& day_number);

}  // namespace velmar
