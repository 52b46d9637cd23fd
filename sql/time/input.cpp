// Reading the ISO date, time and timestamp texts, and the input routines of
// the four types built on that reader.
#include <string>

#include "sql/time/internal/errors.h"
#include "sql/time/internal/text_scan.h"
#include "sql/time/time.h"

namespace pg_library {
namespace {

using namespace time_errors;

// A year, month or day beyond this is a field out of range, as PostgreSQL
// refuses fields that do not fit its 4-byte integers.
constexpr int64_t kMaxField = INT32_MAX;

bool is_zone_char(char c) {
  return (c >= 'a' && c <= 'z') || is_digit(c) || c == '/' || c == '_' || c == '+' || c == '-';
}

ParsedDatetime with_status(ParseStatus s) {
  ParsedDatetime p;
  p.status = s;
  return p;
}

// Microseconds of a fraction's digits: scaled up below six digits, rounded
// half up at the seventh and the rest dropped.
int64_t fraction_micros(std::string_view digits) {
  std::string seven(digits.substr(0, 7));
  if (seven.size() < 7) seven.append(7 - seven.size(), '0');
  return (std::stoll(seven) + 5) / 10;
}

}  // namespace

std::optional<int32_t> f_ti_offset_from_fields(bool negative, int64_t hours, int64_t minutes, int64_t seconds) {
  if (hours < 0 || hours > kMaxOffsetHours || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59)
    return std::nullopt;
  auto total = static_cast<int32_t>(hours * 3600 + minutes * 60 + seconds);
  return negative ? -total : total;
}

ParsedDatetime f_ti_parse(std::string_view raw) {
  if (raw.size() > time_limits::kMaxInputText) return with_status(ParseStatus::Syntax);
  std::string s = trimmed_lower(raw);
  if (s == "infinity" || s == "+infinity") return with_status(ParseStatus::Infinity);
  if (s == "-infinity") return with_status(ParseStatus::MinusInfinity);
  if (s == "epoch") {
    ParsedDatetime p;
    p.status = ParseStatus::Ok;
    p.day = -10957;
    p.time = 0;
    p.offset = 0;
    return p;
  }
  size_t pos = 0;
  bool overflow = false;
  std::optional<Civil> date;
  Digits year = read_digits(s, 0);
  if (year.count > 0 && char_at(s, year.end) == '-') {
    // A first field of one or two digits is PostgreSQL's month (MDY) or an
    // abbreviated year; neither is read here, so it is refused rather than
    // taken as a year of the first century.
    if (year.count <= 2) return with_status(year.value > 12 ? ParseStatus::Range : ParseStatus::Syntax);
    Digits month = read_digits(s, year.end + 1);
    if (month.count == 0 || char_at(s, month.end) != '-') return with_status(ParseStatus::Syntax);
    Digits day = read_digits(s, month.end + 1);
    if (day.count == 0) return with_status(ParseStatus::Syntax);
    overflow = year.overflow || month.overflow || day.overflow || year.value > kMaxField;
    date = Civil{year.value, static_cast<int32_t>(month.overflow ? 0 : month.value % 100000),
                 static_cast<int32_t>(day.overflow ? 0 : day.value % 100000)};
    if (month.value > 12 || day.value > 31) overflow = true;
    pos = day.end;
    if (char_at(s, pos) == 't') ++pos;
    else pos = skip_spaces(s, pos);
  }
  std::optional<int64_t> time;
  int64_t hour_written = -1;
  if (is_digit(char_at(s, pos))) {
    Digits hours = read_digits(s, pos);
    hour_written = hours.overflow ? 25 : hours.value;
    if (char_at(s, hours.end) != ':') return with_status(ParseStatus::Syntax);
    Digits minutes = read_digits(s, hours.end + 1);
    if (minutes.count == 0) return with_status(ParseStatus::Syntax);
    pos = minutes.end;
    Digits seconds{0, pos, 0, false};
    int64_t fraction = 0;
    if (char_at(s, pos) == ':') {
      seconds = read_digits(s, pos + 1);
      if (seconds.count == 0) return with_status(ParseStatus::Syntax);
      pos = seconds.end;
      if (char_at(s, pos) == '.') {
        Digits f = read_digits(s, pos + 1);
        fraction = fraction_micros(std::string_view(s).substr(pos + 1, f.count));
        pos = f.end;
      }
    }
    if (hours.overflow || minutes.overflow || seconds.overflow || hours.value > 24 || minutes.value > 59 ||
        seconds.value > 60 || (hours.value == 24 && (minutes.value > 0 || seconds.value > 0 || fraction > 0)))
      overflow = true;
    else
      time = ((hours.value * 60 + minutes.value) * 60 + seconds.value) * kUsPerSecond + fraction;
    // A leap second may reach 24:00:00 but not pass it (23:59:60.5).
    if (time && *time > kUsPerDay) {
      time.reset();
      overflow = true;
    }
  }
  // A 12-hour clock: 12 AM is midnight, PM adds twelve hours below 12, and
  // an hour past 12 is a field out of range.
  pos = skip_spaces(s, pos);
  if (hour_written >= 0 && (s.compare(pos, 2, "am") == 0 || s.compare(pos, 2, "pm") == 0) &&
      !is_zone_char(char_at(s, pos + 2))) {
    bool pm = s[pos] == 'p';
    pos += 2;
    if (hour_written > 12) {
      overflow = true;
    } else if (time) {
      if (!pm && hour_written == 12) *time -= 12 * kUsPerHour;
      if (pm && hour_written < 12) *time += 12 * kUsPerHour;
    }
  }
  std::optional<int32_t> offset;
  std::optional<std::string> zone;
  bool offset_overflow = false;
  pos = skip_spaces(s, pos);
  char c = char_at(s, pos);
  if (c == 'z' && !is_zone_char(char_at(s, pos + 1))) {
    offset = 0;
    ++pos;
  } else if (c == '+' || c == '-') {
    Digits first = read_digits(s, pos + 1);
    if (first.count == 0) return with_status(ParseStatus::Syntax);
    int64_t h = first.value, m = 0, sec = 0;
    pos = first.end;
    if (first.count == 4) {
      h = first.value / 100;
      m = first.value % 100;
    } else if (char_at(s, pos) == ':') {
      Digits mm = read_digits(s, pos + 1);
      m = mm.overflow ? -1 : mm.value;
      pos = mm.end;
      // Seconds as this engine prints them (+01:00:30), so output reads back.
      if (char_at(s, pos) == ':') {
        Digits ss = read_digits(s, pos + 1);
        if (ss.count == 0) return with_status(ParseStatus::Syntax);
        sec = ss.overflow ? -1 : ss.value;
        pos = ss.end;
      }
    }
    if (first.overflow) h = -1;
    offset = f_ti_offset_from_fields(c == '-', h, m, sec);
    offset_overflow = !offset.has_value();
  } else if (is_zone_char(c) && !is_digit(c)) {
    size_t end = pos;
    while (is_zone_char(char_at(s, end))) ++end;
    std::string word = s.substr(pos, end - pos);
    if (word == "utc" || word == "gmt" || word == "ut" || word == "zulu") {
      offset = 0;
      pos = end;
    } else if (word != "bc" && word != "ad") {
      zone = word;
      pos = end;
    }
  }
  pos = skip_spaces(s, pos);
  bool bc = false;
  if (s.compare(pos, 2, "bc") == 0) {
    bc = true;
    pos += 2;
  } else if (s.compare(pos, 2, "ad") == 0) {
    pos += 2;
  }
  if (pos != s.size() || (!date && !time && !overflow)) return with_status(ParseStatus::Syntax);
  if (overflow) return with_status(ParseStatus::Range);
  if (offset_overflow) return with_status(ParseStatus::OffsetRange);
  ParsedDatetime p;
  if (date) {
    // Year 0 as written does not exist: 1 BC is written 0001 BC.
    if (date->year == 0) return with_status(ParseStatus::Range);
    int64_t y = bc ? 1 - date->year : date->year;
    if (date->month < 1 || date->day < 1 || date->day > f_ti_month_days(y, date->month))
      return with_status(ParseStatus::Range);
    p.day = f_ti_date_from_civil(y, date->month, date->day);
  }
  p.status = ParseStatus::Ok;
  p.time = time;
  p.offset = offset;
  p.zone = zone;
  return p;
}

int64_t f_ti_round(int64_t value, int32_t precision) {
  if (precision < 0 || precision >= 6) return value;
  int64_t unit = 1;
  for (int32_t i = precision; i < 6; ++i) unit *= 10;
  return f_ti_fdiv(value + unit / 2, unit) * unit;
}

namespace {

// The failure of a parse whose status is not Ok, for a type that reads the
// infinities only when it has them.
std::optional<TimeError> status_error(const ParsedDatetime& p, std::string_view type, std::string_view text) {
  switch (p.status) {
    case ParseStatus::Range: return field_range(text);
    case ParseStatus::OffsetRange: return offset_range(text);
    case ParseStatus::Ok: return std::nullopt;
    default: return syntax(type, text);
  }
}

}  // namespace

TimeResult<int32_t> f_ti_date_in(std::string_view text) {
  ParsedDatetime p = f_ti_parse(text);
  if (p.status == ParseStatus::Infinity) return done(kDateInfinity);
  if (p.status == ParseStatus::MinusInfinity) return done(kDateMinusInfinity);
  if (auto e = status_error(p, "date", text)) return fail<int32_t>(*e);
  if (!p.day) return fail<int32_t>(syntax("date", text));
  if (*p.day < kMinDay || *p.day >= kDateEndDay) return fail<int32_t>(date_range(text));
  return done(static_cast<int32_t>(*p.day));
}

namespace {

// A zone word a time of day may carry without a date: a UTC spelling or an
// abbreviation of a fixed offset. A zone with rules needs a date to give
// an offset, so a time alone refuses it.
bool fixed_zone_word(std::string_view word) {
  if (f_ti_zone_offset(word)) return true;
  for (const Abbreviation& a : f_ti_abbreviations())
    if (a.name == word) return a.zone.empty();
  return false;
}

}  // namespace

TimeResult<int64_t> f_ti_time_in(std::string_view text, int32_t precision) {
  constexpr std::string_view kType = "time without time zone";
  ParsedDatetime p = f_ti_parse(text);
  if (auto e = status_error(p, kType, text)) return fail<int64_t>(*e);
  if (!p.time || (p.zone && !p.day && !fixed_zone_word(*p.zone))) return fail<int64_t>(syntax(kType, text));
  return done(f_ti_round(*p.time, precision));
}

TimeResult<int64_t> f_ti_timestamp_in(std::string_view text, int32_t precision, bool with_zone,
                                      const ResolvedZone& session_zone) {
  std::string_view type = with_zone ? "timestamp with time zone" : "timestamp without time zone";
  ParsedDatetime p = f_ti_parse(text);
  if (p.status == ParseStatus::Infinity) return done(kTimestampInfinity);
  if (p.status == ParseStatus::MinusInfinity) return done(kTimestampMinusInfinity);
  if (auto e = status_error(p, type, text)) return fail<int64_t>(*e);
  if (!p.day) return fail<int64_t>(syntax(type, text));
  auto in_range = [](__int128 v) { return v >= kMinTimestamp && v < kTimestampEnd; };
  __int128 value = static_cast<__int128>(*p.day) * kUsPerDay + p.time.value_or(0);
  if (!in_range(value)) return fail<int64_t>(timestamp_range(text));
  if (with_zone) {
    if (p.offset) value -= static_cast<__int128>(*p.offset) * kUsPerSecond;
    else if (p.zone) {
      std::optional<ResolvedZone> zone = f_ti_zone_resolve(session_zone.document, *p.zone, true);
      if (!zone) return fail<int64_t>(zone_unknown(*p.zone));
      value = f_ti_from_local(*zone, static_cast<int64_t>(value));
    } else {
      value = f_ti_from_local(session_zone, static_cast<int64_t>(value));
    }
  }
  if (!in_range(value)) return fail<int64_t>(timestamp_range(text));
  int64_t rounded = f_ti_round(static_cast<int64_t>(value), precision);
  if (!in_range(rounded)) return fail<int64_t>(timestamp_range(text));
  return done(rounded);
}

}  // namespace pg_library
