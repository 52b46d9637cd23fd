// POSIX TZ strings: parsing, the offset at an instant and the offset of a
// local wall-clock time, with the gap and overlap rules.
#include "sql/time/internal/text_scan.h"
#include "sql/time/time.h"

namespace pg_library {
namespace {

// Days from 1970-01-01 to 2000-01-01.
constexpr int64_t kUnixToY2kDays = 10957;
constexpr int64_t kSecondsPerDay = 86400;
// POSIX offsets and change times: at most 167 hours (a week less an hour),
// which keeps every shifted timestamp inside 64 bits.
constexpr int64_t kMaxPosixHours = 167;

// A cursor shared by the read functions below, which move pos past what they accept. After a
// failed read pos may stand mid-item, so callers give up rather than retry. At the end peek yields
// '\0', which matches no expected character.
struct Reader {
  std::string_view s;
  size_t pos = 0;
  char peek() const { return char_at(s, pos); }
};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads a zone abbreviation of at least three characters. The bracketed form takes anything up to
// '>' and drops the brackets, so <+03> gives +03; the bare form stops at the first non-letter.
std::optional<std::string> read_abbr(Reader& r) {
  size_t start = r.pos;
  if (r.peek() == '<') {
    size_t close = r.s.find('>', start + 1);
    if (close == std::string_view::npos || close - start - 1 < 3) return std::nullopt;
    r.pos = close + 1;
    return std::string(r.s.substr(start + 1, close - start - 1));
  }
  while (is_letter(r.peek())) ++r.pos;
  if (r.pos - start < 3) return std::nullopt;
  return std::string(r.s.substr(start, r.pos - start));
}

// [+|-]hh[:mm[:ss]], hours of 1 to 3 digits, as written (POSIX counts west).
std::optional<int64_t> read_hms(Reader& r) {
  int64_t sign = 1;
  if (r.peek() == '+' || r.peek() == '-') sign = r.s[r.pos++] == '-' ? -1 : 1;
  Digits h = read_digits(r.s, r.pos);
  if (h.count < 1 || h.count > 3 || h.value > kMaxPosixHours) return std::nullopt;
  r.pos = h.end;
  int64_t total = h.value * 3600;
  // First pass reads minutes, second pass seconds; a missing colon ends the loop, so 5:30 gives
  // 18000 + 1800 = 19800.
  for (int64_t unit : {60, 1}) {
    if (r.peek() != ':') break;
    Digits d = read_digits(r.s, r.pos + 1);
    if (d.count == 0 || d.value > 59) return std::nullopt;
    r.pos = d.end;
    total += d.value * unit;
  }
  // The sign covers the whole sum: -3:30 is -12600, not -9000.
  return sign * total;
}

// Reads Mm.w.d, Jn or a bare n, then an optional /time. Without the slash the time RuleDate starts
// with is kept; with it, read_hms also allows negative times and times beyond 24 hours.
std::optional<RuleDate> read_rule_date(Reader& r) {
  RuleDate d;
  if (r.peek() == 'M') {
    d.kind = 'M';
    int64_t fields[3];
    ++r.pos;
    for (int i = 0; i < 3; ++i) {
      if (i > 0) {
        if (r.peek() != '.') return std::nullopt;
        ++r.pos;
      }
      Digits n = read_digits(r.s, r.pos);
      if (n.count == 0 || n.overflow) return std::nullopt;
      fields[i] = n.value;
      r.pos = n.end;
    }
    if (fields[0] < 1 || fields[0] > 12 || fields[1] < 1 || fields[1] > 5 || fields[2] > 6) return std::nullopt;
    d.a = static_cast<int32_t>(fields[0]);
    d.b = static_cast<int32_t>(fields[1]);
    d.c = static_cast<int32_t>(fields[2]);
  } else {
    d.kind = r.peek() == 'J' ? 'J' : 'N';
    if (d.kind == 'J') ++r.pos;
    Digits n = read_digits(r.s, r.pos);
    if (n.count == 0 || n.value > 366) return std::nullopt;
    d.a = static_cast<int32_t>(n.value);
    r.pos = n.end;
  }
  if (r.peek() == '/') {
    ++r.pos;
    std::optional<int64_t> t = read_hms(r);
    if (!t) return std::nullopt;
    d.time = *t;
  }
  return d;
}

int64_t unix_days_from_civil(int64_t year, int32_t month) {
  return f_ti_date_from_civil(year, month, 1) + kUnixToY2kDays;
}

int64_t rule_day(const RuleDate& d, int64_t year) {
  int64_t first = unix_days_from_civil(year, 1);
  // J days never count February 29, so J60 is March 1 in every year; a leap year needs the extra
  // day from 60 on.
  if (d.kind == 'J') return first + d.a - 1 + (f_ti_is_leap(year) && d.a >= 60 ? 1 : 0);
  // Zero-based and counting February 29: 59 is February 29 in a leap year, March 1 otherwise.
  if (d.kind == 'N') return first + d.a;
  int64_t f = unix_days_from_civil(year, d.a);
  // f + 4 gives the weekday with Sunday as 0, since 1970-01-01 was a Thursday. For M3.2.0 in 2024,
  // March 1 is a Friday (5), so the first Sunday is 2 days on, March 3, and week 2 gives March 10.
  // Week 5 may overrun the month; the loop below then steps back to the last such weekday.
  int64_t day = f + f_ti_fmod(d.c - f_ti_fmod(f + 4, 7), 7) + int64_t{d.b - 1} * 7;
  while (day >= f + f_ti_month_days(year, d.a)) day -= 7;
  return day;
}

}  // namespace

std::pair<int64_t, int64_t> f_tz_rule_changes(const PosixRule& r, int64_t year) {
  // Each change is written in the wall time in force just before it, so the start subtracts the
  // standard offset and the end the daylight one. With offsets -18000 and -14400, two changes at
  // 02:00 fall at 07:00 and 06:00 UTC.
  return {rule_day(r.start, year) * kSecondsPerDay + r.start.time - r.std_offset,
          rule_day(r.end, year) * kSecondsPerDay + r.end.time - r.dst_offset};
}

// The year is taken in UTC, not in the zone's local time.
int64_t f_tz_year_of(int64_t unix_seconds) {
  return f_ti_civil_from_date(f_ti_fdiv(unix_seconds, kSecondsPerDay) - kUnixToY2kDays).year;
}

namespace {

// Northern rules keep daylight time between start and end; southern ones
// (and a start equal to the end) outside them.
bool in_daylight(std::pair<int64_t, int64_t> changes, int64_t t) {
  auto [start, end] = changes;
  // Half-open: the start instant is already daylight time, the end instant is already standard.
  return start < end ? start <= t && t < end : t < end || t >= start;
}

}  // namespace

// Takes the changes ready-made, so they can be reused for several instants; they must belong to
// the year of unix_seconds.
int32_t f_tz_rule_offset_in(const PosixRule& rule, std::pair<int64_t, int64_t> changes, int64_t unix_seconds) {
  return rule.dst_abbr && in_daylight(changes, unix_seconds) ? rule.dst_offset : rule.std_offset;
}

std::optional<PosixRule> f_tz_posix(std::string_view text) {
  Reader r{text, 0};
  PosixRule rule;
  std::optional<std::string> std_abbr = read_abbr(r);
  if (!std_abbr) return std::nullopt;
  std::optional<int64_t> std_west = read_hms(r);
  if (!std_west) return std::nullopt;
  rule.std_abbr = *std_abbr;
  // POSIX counts hours west of Greenwich as positive, while the rule stores seconds east: EST5
  // becomes -18000.
  rule.std_offset = static_cast<int32_t>(-*std_west);
  rule.dst_offset = rule.std_offset;
  if (r.pos == text.size()) return rule;
  std::optional<std::string> dst_abbr = read_abbr(r);
  if (!dst_abbr) return std::nullopt;
  rule.dst_abbr = *dst_abbr;
  // Daylight time is one hour ahead unless an offset follows its name, so EST5EDT gets -14400.
  rule.dst_offset = rule.std_offset + 3600;
  if (r.pos < text.size() && r.peek() != ',') {
    std::optional<int64_t> dst_west = read_hms(r);
    if (!dst_west) return std::nullopt;
    rule.dst_offset = static_cast<int32_t>(-*dst_west);
  }
  // Used when no dates are written: second Sunday of March to first Sunday of November, both at
  // 02:00.
  rule.start = RuleDate{'M', 3, 2, 0, 7200};
  rule.end = RuleDate{'M', 11, 1, 0, 7200};
  if (r.peek() == ',') {
    ++r.pos;
    std::optional<RuleDate> start = read_rule_date(r);
    if (!start || r.peek() != ',') return std::nullopt;
    ++r.pos;
    std::optional<RuleDate> end = read_rule_date(r);
    if (!end) return std::nullopt;
    rule.start = *start;
    rule.end = *end;
  }
  // Leftover text refuses the whole string.
  if (r.pos != text.size()) return std::nullopt;
  return rule;
}

int32_t f_tz_rule_offset(const PosixRule& rule, int64_t unix_seconds) {
  if (!rule.dst_abbr) return rule.std_offset;
  return f_tz_rule_offset_in(rule, f_tz_rule_changes(rule, f_tz_year_of(unix_seconds)), unix_seconds);
}

// Makes the same choice as f_tz_rule_offset, but also reports the daylight flag and abbreviation.
ZoneType f_tz_rule_at(const PosixRule& rule, int64_t unix_seconds) {
  if (rule.dst_abbr && in_daylight(f_tz_rule_changes(rule, f_tz_year_of(unix_seconds)), unix_seconds))
    return ZoneType{rule.dst_offset, true, *rule.dst_abbr};
  return ZoneType{rule.std_offset, false, rule.std_abbr};
}

}  // namespace pg_library
