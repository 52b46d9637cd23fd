// Interval input, arithmetic and fields. Work is done in 128 bits and the
// result checked against the 4-, 4- and 8-byte fields of the binary form.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "sql/time/internal/errors.h"
#include "sql/time/internal/text_scan.h"
#include "sql/time/time.h"

namespace pg_library {
namespace {

using namespace time_errors;
using i128 = __int128;

struct Wide {
  i128 months = 0, days = 0, micros = 0;
};

// Any single item or running total beyond this is out of range long before
// it could overflow 128 bits.
constexpr i128 kWideLimit = static_cast<i128>(1000000000000000000) * 1000000000000;

bool fits(const Wide& w) {
  return w.months >= INT32_MIN && w.months <= INT32_MAX && w.days >= INT32_MIN && w.days <= INT32_MAX &&
         w.micros >= INT64_MIN && w.micros <= INT64_MAX;
}
bool sane(const Wide& w) {
  auto ok = [](i128 v) { return v > -kWideLimit && v < kWideLimit; };
  return ok(w.months) && ok(w.days) && ok(w.micros);
}

Interval narrow(const Wide& w) {
  return Interval{static_cast<int32_t>(w.months), static_cast<int32_t>(w.days), static_cast<int64_t>(w.micros)};
}

// a × numer / denom with what is left of each field cascading downward (a
// month is 30 days, a day 86400000000 microseconds), months and days
// truncating toward zero. The microseconds truncate too when the unit is
// a second or smaller, and round to the nearest (halves away from zero)
// for a minute or more, as PostgreSQL reads fractional units. Callers
// keep |numer| and |denom| below 10^26, denom positive.
Wide cascade(const Wide& a, i128 numer, i128 denom) {
  Wide r;
  r.months = a.months * numer / denom;
  i128 r1 = a.months * numer - r.months * denom;
  i128 d = a.days * numer + r1 * 30;
  r.days = d / denom;
  i128 r2 = d - r.days * denom;
  i128 u = a.micros * numer + r2 * kUsPerDay;
  const bool rounds = a.months != 0 || a.days != 0 || a.micros >= 60 * kUsPerSecond;
  r.micros = u / denom;
  if (rounds) {
    i128 rest = u - r.micros * denom;
    if (rest * 2 >= denom) ++r.micros;
    if (rest * 2 <= -denom) --r.micros;
  }
  return r;
}

Wide add(const Wide& a, const Wide& b) { return Wide{a.months + b.months, a.days + b.days, a.micros + b.micros}; }

std::optional<Wide> unit_of(std::string_view w) {
  auto in = [w](std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
      if (n == w) return true;
    return false;
  };
  if (in({"microsecond", "microseconds", "us", "usec", "usecs"})) return Wide{0, 0, 1};
  if (in({"millisecond", "milliseconds", "ms", "msec", "msecs"})) return Wide{0, 0, 1000};
  if (in({"second", "seconds", "sec", "secs", "s"})) return Wide{0, 0, kUsPerSecond};
  if (in({"minute", "minutes", "min", "mins", "m"})) return Wide{0, 0, kUsPerMinute};
  if (in({"hour", "hours", "hr", "hrs", "h"})) return Wide{0, 0, kUsPerHour};
  if (in({"day", "days", "d"})) return Wide{0, 1, 0};
  if (in({"week", "weeks", "w"})) return Wide{0, 7, 0};
  if (in({"month", "months", "mon", "mons"})) return Wide{1, 0, 0};
  if (in({"year", "years", "yr", "yrs", "y"})) return Wide{12, 0, 0};
  if (in({"decade", "decades"})) return Wide{120, 0, 0};
  if (in({"century", "centuries"})) return Wide{1200, 0, 0};
  if (in({"millennium", "millennia"})) return Wide{12000, 0, 0};
  return std::nullopt;
}

// The field a unit word writes; a text that writes one field twice
// ("1 day 2 days") is refused, as PostgreSQL refuses it.
enum Field : unsigned {
  kMicro = 1u << 0, kMilli = 1u << 1, kSecond = 1u << 2, kMinute = 1u << 3, kHour = 1u << 4, kDay = 1u << 5,
  kWeek = 1u << 6, kMonth = 1u << 7, kYear = 1u << 8, kDecade = 1u << 9, kCentury = 1u << 10, kMillennium = 1u << 11,
};

unsigned field_of(const Wide& unit) {
  if (unit.months == 12000) return kMillennium;
  if (unit.months == 1200) return kCentury;
  if (unit.months == 120) return kDecade;
  if (unit.months == 12) return kYear;
  if (unit.months == 1) return kMonth;
  if (unit.days == 7) return kWeek;
  if (unit.days == 1) return kDay;
  if (unit.micros == kUsPerHour) return kHour;
  if (unit.micros == kUsPerMinute) return kMinute;
  if (unit.micros == kUsPerSecond) return kSecond;
  if (unit.micros == 1000) return kMilli;
  return kMicro;
}

// Is a time of day ([sign] digits ":") next?
bool time_item_at(std::string_view s, size_t pos) {
  if (char_at(s, pos) == '-' || char_at(s, pos) == '+') ++pos;
  Digits d = read_digits(s, pos);
  return d.count > 0 && char_at(s, d.end) == ':';
}

}  // namespace

TimeResult<Interval> f_ti_interval_in(std::string_view text) {
  auto bad = [&] { return fail<Interval>(syntax("interval", text)); };
  if (text.size() > time_limits::kMaxInputText) return bad();
  std::string s = lower(text);
  auto range = [&] { return fail<Interval>(interval_field_range(text)); };
  size_t pos = skip_spaces(s, 0);
  if (char_at(s, pos) == '@') pos = skip_spaces(s, pos + 1);
  Wide total;
  bool seen = false;
  bool seconds_given = false;  // by a time of day or a seconds unit
  unsigned fields = 0;          // the fields written so far
  auto write_fields = [&fields](unsigned these) {
    if (fields & these) return false;
    fields |= these;
    return true;
  };
  while (pos < s.size()) {
    bool negative = false;
    if (char_at(s, pos) == '-' || char_at(s, pos) == '+') negative = s[pos++] == '-';
    Digits whole = read_digits(s, pos);
    if (whole.count == 0 && char_at(s, pos) != '.') {
      if (s.compare(pos, 3, "ago") != 0) return bad();
      total = Wide{-total.months, -total.days, -total.micros};
      pos = skip_spaces(s, pos + 3);
      continue;
    }
    if (whole.overflow) return range();
    Wide item;
    pos = whole.end;
    if (char_at(s, pos) == ':') {
      Digits minutes = read_digits(s, pos + 1);
      pos = minutes.end;
      Digits seconds{0, pos, 0, false};
      i128 fraction = 0;
      if (char_at(s, pos) == ':') {
        seconds = read_digits(s, pos + 1);
        pos = seconds.end;
        if (char_at(s, pos) == '.') {
          Digits f = read_digits(s, pos + 1);
          std::string six = s.substr(pos + 1, std::min<size_t>(f.count, 6));
          six.append(6 - six.size(), '0');
          fraction = std::stoll(six);
          pos = f.end;
        }
      }
      if (minutes.overflow || seconds.overflow) return range();
      if (!write_fields(kHour | kMinute | kSecond | kMilli | kMicro)) return bad();
      seconds_given = true;
      item.micros = ((static_cast<i128>(whole.value) * 60 + minutes.value) * 60 + seconds.value) * kUsPerSecond +
                    fraction;
    } else if (char_at(s, pos) == '-' && is_digit(char_at(s, pos + 1))) {
      // The SQL-standard year-month form: 1-2 is one year and two months.
      Digits months = read_digits(s, pos + 1);
      if (months.overflow || months.value >= 12) return range();
      if (!write_fields(kMonth)) return bad();
      item.months = static_cast<i128>(whole.value) * 12 + months.value;
      pos = months.end;
    } else {
      i128 fraction = 0, scale = 1;
      if (char_at(s, pos) == '.') {
        Digits f = read_digits(s, pos + 1);
        size_t kept = std::min(f.count, time_limits::kIntervalFractionDigits);
        for (size_t i = 0; i < kept; ++i) {
          fraction = fraction * 10 + (s[pos + 1 + i] - '0');
          scale *= 10;
        }
        pos = f.end;
      }
      size_t word_start = skip_spaces(s, pos);
      size_t word_end = word_start;
      while (char_at(s, word_end) >= 'a' && char_at(s, word_end) <= 'z') ++word_end;
      std::string_view word = std::string_view(s).substr(word_start, word_end - word_start);
      std::optional<Wide> unit;
      if (!word.empty()) {
        unit = unit_of(word);
        if (!unit) return bad();
        if (unit->micros == kUsPerSecond) seconds_given = true;
        pos = word_end;
      } else if (time_item_at(s, word_start)) {
        // The SQL-standard day-time form: 1 12:00:00 is one day and twelve hours.
        unit = Wide{0, 1, 0};
      } else {
        // A number without a unit is seconds only as the last item, as
        // PostgreSQL reads it; elsewhere it takes a unit from what follows,
        // which this reader does not, so such a text is refused.
        size_t rest = skip_spaces(s, word_start);
        if (seconds_given || (rest < s.size() && s.compare(rest, 3, "ago") != 0)) return bad();
        unit = Wide{0, 0, kUsPerSecond};
      }
      // Seconds with a fraction write the smaller fields too.
      unsigned these = field_of(*unit);
      if (these == kSecond && fraction != 0) these |= kMilli | kMicro;
      if (!write_fields(these)) return bad();
      item = add(Wide{unit->months * whole.value, unit->days * whole.value, unit->micros * whole.value},
                 cascade(*unit, fraction, scale));
    }
    if (negative) item = Wide{-item.months, -item.days, -item.micros};
    total = add(total, item);
    if (!sane(total)) return range();
    pos = skip_spaces(s, pos);
    seen = true;
  }
  if (!seen) return bad();
  // As PostgreSQL reports them: days and time beyond their fields are a
  // field out of range, months beyond theirs the interval out of range.
  if (!fits(Wide{0, total.days, total.micros})) return range();
  if (!fits(total)) return fail<Interval>(interval_range());
  return done(narrow(total));
}

TimeResult<Interval> f_ti_interval_neg(const Interval& a) {
  Wide w{-static_cast<i128>(a.months), -static_cast<i128>(a.days), -static_cast<i128>(a.micros)};
  return fits(w) ? done(narrow(w)) : fail<Interval>(interval_range());
}

TimeResult<Interval> f_ti_interval_add(const Interval& a, const Interval& b) {
  Wide w = add(Wide{a.months, a.days, a.micros}, Wide{b.months, b.days, b.micros});
  return fits(w) ? done(narrow(w)) : fail<Interval>(interval_range());
}

namespace {

// The nearest double to n, as a numeric becomes float8 for PostgreSQL's
// interval * float8 and interval / float8.
// Written as digits and an exponent, so that a large scale costs nothing.
double decimal_double(const Decimal& n) {
  Decimal whole{n.unscaled, 0};
  std::string text = decimal_text(whole) + "e" + std::to_string(-static_cast<int64_t>(n.scale));
  return std::strtod(text.c_str(), nullptr);
}

bool fits_int32(double v) { return v >= -2147483648.0 && v < 2147483648.0; }
bool fits_int64(double v) { return v >= -9223372036854775808.0 && v < 9223372036854775808.0; }

// Rounded to whole microseconds of the unit the value counts (half to even).
double round_micro(double v) { return std::nearbyint(v * 1e6) / 1e6; }

// a × factor or a / factor in double arithmetic, with PostgreSQL's carries:
// the month fraction becomes days (rounded to a microsecond of a day), the
// day fraction and that day remainder's fraction become seconds (rounded to
// a microsecond), a remainder of a whole day or more moves into the days,
// and the time rounds to the nearest microsecond.
TimeResult<Interval> scale_interval(const Interval& a, double factor, bool divide) {
  auto by = [&](double v) { return divide ? v / factor : v * factor; };
  const double months = by(a.months), days = by(a.days);
  if (std::isnan(months) || !fits_int32(months) || std::isnan(days) || !fits_int32(days))
    return fail<Interval>(interval_range());
  int64_t out_months = static_cast<int32_t>(months);
  int64_t out_days = static_cast<int32_t>(days);
  const double month_days = round_micro((months - static_cast<double>(out_months)) * 30.0);
  const auto whole_month_days = static_cast<int32_t>(month_days);
  double seconds =
      round_micro((days - static_cast<double>(out_days) + month_days - whole_month_days) * 86400.0);
  if (std::fabs(seconds) >= 86400.0) {
    const auto carried = static_cast<int32_t>(seconds / 86400.0);
    out_days += carried;
    seconds -= carried * 86400.0;
  }
  out_days += whole_month_days;
  const double micros = std::nearbyint(by(static_cast<double>(a.micros)) + seconds * 1e6);
  if (std::isnan(micros) || !fits_int64(micros) || out_days > INT32_MAX || out_days < INT32_MIN)
    return fail<Interval>(interval_range());
  return done(Interval{static_cast<int32_t>(out_months), static_cast<int32_t>(out_days),
                       static_cast<int64_t>(micros)});
}

}  // namespace

TimeResult<Interval> f_ti_interval_mul(const Interval& a, const Decimal& n) {
  if (n.scale < 0) return fail<Interval>(interval_range());
  return scale_interval(a, decimal_double(n), false);
}

TimeResult<Interval> f_ti_interval_div(const Interval& a, const Decimal& n) {
  if (n.scale < 0) return fail<Interval>(interval_range());
  const double factor = decimal_double(n);
  if (factor == 0.0) return fail<Interval>(interval_range());
  return scale_interval(a, factor, true);
}

TimeResult<Interval> f_ti_timestamp_diff(int64_t a, int64_t b) {
  auto infinite = [](int64_t v) { return v == kTimestampInfinity || v == kTimestampMinusInfinity; };
  if (infinite(a) || infinite(b)) return fail<Interval>(make("22008", "cannot subtract infinite timestamps"));
  i128 d = static_cast<i128>(a) - b;
  Wide w{0, d / kUsPerDay, d - d / kUsPerDay * kUsPerDay};
  return fits(w) ? done(narrow(w)) : fail<Interval>(interval_range());
}

TimeResult<Decimal> f_ti_interval_extract(std::string_view written, const Interval& iv) {
  std::string field = lower(written);
  i128 years = iv.months / 12;
  i128 months = iv.months - years * 12;
  if (field == "epoch")
    return done(Decimal{years * 36525 * (kUsPerDay / 100) + months * 30 * kUsPerDay + static_cast<i128>(iv.days) * kUsPerDay +
                       iv.micros,
                   6});
  if (field == "year") return done(Decimal{years, 0});
  if (field == "month") return done(Decimal{months, 0});
  if (field == "day") return done(Decimal{iv.days, 0});
  if (field == "hour") return done(Decimal{iv.micros / kUsPerHour, 0});
  if (field == "minute") return done(Decimal{iv.micros / kUsPerMinute - iv.micros / kUsPerHour * 60, 0});
  if (field == "second") return done(Decimal{iv.micros - iv.micros / kUsPerMinute * kUsPerMinute, 6});
  return fail<Decimal>(unit_unknown(written, "interval"));
}

}  // namespace pg_library
