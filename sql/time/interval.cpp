// Interval input, arithmetic and fields. Work is done in 128 bits and the
// result checked against the 4-, 4- and 8-byte fields of the binary form.
#include <algorithm>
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

// u with its last n digits cut (toward zero).
i128 drop_digits(i128 u, int64_t n) {
  if (n > 39) return 0;
  for (; n > 0; --n) u /= 10;
  return u;
}

Interval narrow(const Wide& w) {
  return Interval{static_cast<int32_t>(w.months), static_cast<int32_t>(w.days), static_cast<int64_t>(w.micros)};
}

i128 pow10(int32_t s) {
  i128 p = 1;
  for (int32_t i = 0; i < s; ++i) p *= 10;
  return p;
}

// a × numer / denom with what is left of each field cascading downward (a
// month is 30 days, a day 86400000000 microseconds), every division
// truncating toward zero. Callers keep |numer| and |denom| below 10^26.
Wide cascade(const Wide& a, i128 numer, i128 denom) {
  Wide r;
  r.months = a.months * numer / denom;
  i128 r1 = a.months * numer - r.months * denom;
  i128 d = a.days * numer + r1 * 30;
  r.days = d / denom;
  i128 r2 = d - r.days * denom;
  r.micros = (a.micros * numer + r2 * kUsPerDay) / denom;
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

// n with at most 18 fraction digits (the rest cut), as whole number and
// fraction over 10^scale.
struct Split {
  i128 whole, fraction, p;
};
std::optional<Split> split(const Decimal& n) {
  if (n.scale < 0) return std::nullopt;
  int32_t s = std::min(n.scale, time_limits::kScaleDigits);
  i128 u = drop_digits(n.unscaled, int64_t{n.scale} - s);
  i128 p = pow10(s);
  if (u / p > kWideLimit || u / p < -kWideLimit) return std::nullopt;
  return Split{u / p, u % p, p};
}

}  // namespace

TimeResult<Interval> f_ti_interval_mul(const Interval& a, const Decimal& n) {
  std::optional<Split> f = split(n);
  if (!f) return fail<Interval>(interval_range());
  // Each field cascades on its own, so each truncates on its own.
  Wide m = cascade(Wide{a.months, 0, 0}, f->fraction, f->p);
  Wide d = cascade(Wide{0, a.days, 0}, f->fraction, f->p);
  i128 u = static_cast<i128>(a.micros) * f->fraction / f->p;
  Wide w{m.months, m.days + d.days, m.micros + d.micros + u};
  // The whole number multiplies exactly; beyond the limit no result fits.
  if (f->whole != 0) {
    if (f->whole > INT64_MAX || f->whole < INT64_MIN) return fail<Interval>(interval_range());
    w = add(w, Wide{a.months * f->whole, a.days * f->whole, 0});
    i128 micro_whole = 0;
    if (__builtin_mul_overflow(static_cast<i128>(a.micros), f->whole, &micro_whole))
      return fail<Interval>(interval_range());
    w.micros += micro_whole;
  }
  return fits(w) ? done(narrow(w)) : fail<Interval>(interval_range());
}

TimeResult<Interval> f_ti_interval_div(const Interval& a, const Decimal& n) {
  if (n.scale < 0) return fail<Interval>(interval_range());
  int32_t s = std::min(n.scale, time_limits::kScaleDigits);
  i128 u = drop_digits(n.unscaled, int64_t{n.scale} - s);
  // Beyond 10^26 the divisor's last digits cannot change a microsecond of
  // the result, and the remainders below stay inside 128 bits.
  const i128 cap = static_cast<i128>(100000000000000) * 1000000000000;
  for (; s > 0 && (u > cap || u < -cap); --s) u /= 10;
  if (u > cap || u < -cap) return done(Interval{});
  if (u == 0) return fail<Interval>(interval_range());
  Wide w = cascade(Wide{a.months, a.days, a.micros}, pow10(s), u);
  return fits(w) ? done(narrow(w)) : fail<Interval>(interval_range());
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
