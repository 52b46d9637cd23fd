// Reading a string by a compiled datetime template: literals must stand in
// the string exactly; each keyword reads its field, numbers with a fixed
// width where the next node is numeric too and loosely otherwise; a field
// given twice must agree. The fields then go to the assembly.
#include <array>

#include "sql/time/internal/template_fields.h"
#include "sql/time/limits.h"
#include "sql/time/time.h"
#include "value/utf8.h"

namespace pg_library {
namespace {

using Points = std::u32string_view;

// A failed read: the reader's error, carried to the one place that returns it.
struct Fail {
  // Thrown by the helpers below and caught only in f_jp_dt_parse, so a mismatch deep inside a
  // number ends the whole read and leaves as an ordinary DatetimeParse.
  DatetimeError error;
};

// Does not return, so callers need no path after it. Anything that may reach it has to run inside
// the try block of f_jp_dt_parse, because the readers promise their callers an error value and not
// an exception.
[[noreturn]] void fail(std::string sqlstate, std::string message, std::optional<std::string> detail = {},
                       std::optional<std::string> hint = {}) {
  throw Fail{DatetimeError{std::move(sqlstate), std::move(message), std::move(detail), std::move(hint)}};
}

constexpr const char* kFixedHint = "If your source string is not fixed-width, try using the \"FM\" modifier.";

// Turns UTF-8 into code points, so that positions, field widths and the length limit count
// characters and not bytes. The lead byte gives the number of bytes that follow it: 0xC3 0xA9 has
// one, and becomes 0xE9.
std::u32string decode(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // A sequence cut off by the end of the string is not read past it: its lead byte becomes a
    // code point of its own. For a single byte the test can't hold, since i is below the size.
    if (i + extra >= s.size() + (extra ? 0 : 1)) extra = 0;
    // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes.
    uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += 1 + extra;
  }
  return out;
}

std::string encode(Points p) {
  std::string out;
  for (uint32_t c : p) rt::append_utf8(out, c);
  return out;
}

bool is_space(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(uint32_t c) { return c >= '0' && c <= '9'; }

// Only the string's side is folded, and only for ASCII, so the pattern must be given in lower
// case. pos must not be past the end, or the unsigned subtraction would wrap.
bool ci_at(Points s, size_t pos, std::string_view pattern) {
  if (s.size() - pos < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    uint32_t c = s[pos + i];
    if (c >= 'A' && c <= 'Z') c += 32;
    if (c != static_cast<unsigned char>(pattern[i])) return false;
  }
  return true;
}

[[noreturn]] void bad_value(Points text, const std::string& written, std::optional<std::string> detail,
                            std::optional<std::string> hint = {}) {
  fail("22007", "invalid value \"" + encode(text) + "\" for \"" + written + "\"", std::move(detail), std::move(hint));
}

// The digits a fixed-width read must find, and the number of characters quoted in an error.
// Keywords not listed, such as MM, HH24 or TZM, take 2. TZH and Y,YYY pass their own widths to
// read_int.
int32_t width_of(std::string_view k) {
  if (k == "Y" || k == "I" || k == "D" || k == "Q" || k == "W" || k == "ID") return 1;
  if (k == "YYY" || k == "IYY" || k == "DDD" || k == "MS") return 3;
  if (k == "YYYY" || k == "IYYY" || k == "IDDD" || k == "SSSS") return 4;
  if (k == "SSSSS") return 5;
  if (k == "US" || k == "J") return 6;
  if (k.size() == 3 && k.substr(0, 2) == "FF") return k[2] - '0';
  return 2;
}

// digits counts leading zeros but no sign or spaces: "007" has value 7 and 3 digits. Fractions and
// short years depend on that difference.
struct Number {
  int64_t value;
  size_t end;
  size_t digits;
};

// A loose read skips spaces, takes an optional sign and then the whole run of digits, whatever the
// width. A fixed read takes exactly width digits, with no space or sign. With YYYYMMDD, "20240315"
// splits into 2024, 03 and 15 because the first two reads are fixed.
Number read_int(Points s, size_t pos, int32_t width, bool loose, const std::string& written) {
  Points quoted = s.substr(pos, static_cast<size_t>(width));
  if (loose) {
    while (pos < s.size() && is_space(s[pos])) ++pos;
    // The increment runs for either sign, so a plus is consumed too; only a minus makes the value
    // negative.
    bool negative = pos < s.size() && (s[pos] == '-' || s[pos] == '+') && s[pos++] == '-';
    size_t start = pos;
    int64_t value = 0;
    for (; pos < s.size() && is_digit(s[pos]); ++pos) {
      value = value * 10 + (s[pos] - '0');
      // Tested after each digit, so the value never grows beyond about ten times INT32_MAX and the
      // 64-bit arithmetic can't overflow, however long the run is.
      if (value > INT32_MAX)
        fail("22008", "value for \"" + written + "\" in source string is out of range",
             "Value must be in the range -2147483648 to 2147483647.");
    }
    if (pos == start) bad_value(quoted, written, "Value must be an integer.");
    return Number{negative ? -value : value, pos, pos - start};
  }
  size_t remaining = s.size() - pos;
  if (remaining < static_cast<size_t>(width))
    fail("22007", "source string too short for \"" + written + "\" formatting field",
         "Field requires " + std::to_string(width) + " characters, but only " + std::to_string(remaining) +
             " remain.",
         kFixedHint);
  size_t count = 0;
  int64_t value = 0;
  while (count < static_cast<size_t>(width) && is_digit(s[pos + count])) value = value * 10 + (s[pos + count++] - '0');
  if (count == 0) bad_value(quoted, written, "Value must be an integer.");
  if (count < static_cast<size_t>(width))
    bad_value(quoted, written,
              "Field requires " + std::to_string(width) + " characters, but only " + std::to_string(count) +
                  " could be parsed.",
              kFixedHint);
  return Number{value, pos + count, count};
}

// The first value fills the slot and a later one must equal it. MM and MON share the month slot,
// so "03 Mar" passes and "03 Apr" is a 22007 error.
void set(std::optional<int64_t>& slot, int64_t value, const std::string& written) {
  if (slot && *slot != value)
    fail("22007", "conflicting values for \"" + written + "\" field in formatting string",
         "This value contradicts a previous setting for the same field type.");
  slot = value;
}

constexpr std::array<std::string_view, 12> kMonths = {"january", "february", "march",     "april",   "may",      "june",
                                                      "july",    "august",   "september", "october", "november", "december"};
constexpr std::array<std::string_view, 7> kDays = {"sunday",   "monday", "tuesday", "wednesday",
                                                   "thursday", "friday", "saturday"};
struct Roman {
  std::string_view text;
  int64_t value;
};
// Longer numerals stand before those they begin with. With "x" ahead of "xii", the string "XII"
// would be read as 10 and leave "II" behind.
constexpr std::array<Roman, 12> kRomans = {{{"xii", 12}, {"xi", 11}, {"x", 10}, {"ix", 9}, {"viii", 8}, {"vii", 7},
                                            {"vi", 6}, {"v", 5}, {"iv", 4}, {"iii", 3}, {"ii", 2}, {"i", 1}}};

[[noreturn]] void no_match(Points s, size_t pos, const std::string& written) {
  bad_value(s.substr(pos), written, "The given value did not match any of the allowed values for this field.");
}

// Returns the 1-based place of the name and the position after it. The short form compares just
// the first three letters, so MON on "March" reads "Mar" and leaves "ch" for the next node.
template <size_t N>
std::pair<int64_t, size_t> read_name(Points s, size_t pos, const std::array<std::string_view, N>& names, bool short_form,
                                     const std::string& written) {
  for (size_t i = 0; i < N; ++i) {
    std::string_view n = short_form ? names[i].substr(0, 3) : names[i];
    if (ci_at(s, pos, n)) return {static_cast<int64_t>(i) + 1, pos + n.size()};
  }
  no_match(s, pos, written);
}

// The second word of a pair reads as true; dotted keywords want "a.m." forms.
std::pair<bool, size_t> read_pair(Points s, size_t pos, std::string_view keyword, std::string_view first,
                                  std::string_view second, const std::string& written) {
  // The four-character keywords are the dotted ones. The pattern has the same length as its
  // keyword, which is why the end is pos plus the keyword's size.
  bool dotted = keyword.size() == 4;
  for (int i = 0; i < 2; ++i) {
    std::string_view w = i == 0 ? first : second;
    std::string pattern = dotted ? std::string{w[0], '.', w[1], '.'} : std::string(w);
    if (ci_at(s, pos, pattern)) return {i == 1, pos + keyword.size()};
  }
  no_match(s, pos, written);
}

// Together with is_zone_key this decides the type of the result. A keyword in neither list counts
// as a date field, so a new clock keyword must be added here.
bool is_time_key(std::string_view k) {
  return k == "HH" || k == "HH12" || k == "HH24" || k == "MI" || k == "SS" || k == "SSSS" || k == "SSSSS" ||
         k == "MS" || k == "US" || k == "AM" || k == "PM" || k == "A.M." || k == "P.M." ||
         (k.size() == 3 && k.substr(0, 2) == "FF");
}
bool is_zone_key(std::string_view k) { return k == "TZH" || k == "TZM" || k == "TZ" || k == "OF"; }

// Decides whether a number may run past its width. It may after FM, with TH, at the end of the
// template, or when what follows can't begin with a template digit. In HH24MI the hour is fixed;
// in HH24:MI it is loose, and "9:05" is accepted.
bool loose_before(const std::vector<TemplateNode>& nodes, size_t i) {
  const TemplateNode& n = nodes[i];
  if (n.fill || n.ordinal || i + 1 == nodes.size()) return true;
  const TemplateNode& next = nodes[i + 1];
  return next.keyword ? !next.keyword->numeric : !is_digit(next.code_point);
}

// Reads one keyword's field at pos; returns the position after it.
size_t read_field(Points s, size_t pos, const std::vector<TemplateNode>& nodes, size_t i, TemplateFields& f) {
  const TemplateNode& n = nodes[i];
  std::string_view k = n.keyword->keyword;
  const std::string& w = n.written;
  if (n.keyword->convention != 'n') {
    // The first keyword with a convention sets it for the whole template; neutral ones such as
    // HH24 or J never do.
    if (f.convention == 0) f.convention = n.keyword->convention;
    if (f.convention != n.keyword->convention)
      fail("22007", "invalid combination of date conventions", std::nullopt,
           "Do not mix Gregorian and ISO week date conventions in a formatting template.");
  }
  bool loose = loose_before(nodes, i);
  if (k == "MONTH" || k == "MON") {
    auto [month, end] = read_name(s, pos, kMonths, k == "MON", w);
    set(f.month, month, w);
    return end;
  }
  // The weekday name must be a valid one, but its number is dropped and not compared with the
  // date.
  if (k == "DAY" || k == "DY") return read_name(s, pos, kDays, k == "DY", w).second;
  if (k == "RM") {
    for (const Roman& r : kRomans)
      if (ci_at(s, pos, r.text)) {
        set(f.month, r.value, w);
        return pos + r.text.size();
      }
    no_match(s, pos, w);
  }
  if (k == "AM" || k == "PM" || k == "A.M." || k == "P.M.") {
    auto [pm, end] = read_pair(s, pos, k, "am", "pm", w);
    if (f.pm && *f.pm != pm)
      fail("22007", "conflicting values for \"" + w + "\" field in formatting string",
           "This value contradicts a previous setting for the same field type.");
    f.pm = pm;
    // Set even beside HH24, so the assembly then holds the hour to 1 through 12: "15 PM" is
    // refused.
    f.twelve_hour = true;
    return end;
  }
  if (k == "AD" || k == "BC" || k == "A.D." || k == "B.C.") {
    auto [bc, end] = read_pair(s, pos, k, "ad", "bc", w);
    f.bc = bc;
    return end;
  }
  if (k == "Y,YYY") {
    size_t start = pos;
    while (pos < s.size() && is_space(s[pos])) ++pos;
    // This look ahead repeats what the loose read skips, so that a failure quotes the rest of the
    // string and not the single character of width 1.
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
    if (pos >= s.size() || !is_digit(s[pos])) bad_value(s.substr(start), w, "Value must be an integer.");
    Number thousands = read_int(s, start, 1, true, w);
    if (thousands.end >= s.size() || s[thousands.end] != ',') bad_value(s.substr(start), w, "Value must be an integer.");
    // Exactly three digits must follow the comma: "2,024" gives 2 * 1000 + 24 = 2024.
    Number rest = read_int(s, thousands.end + 1, 3, false, w);
    set(f.year, thousands.value * 1000 + rest.value, w);
    f.year_digits = 4;
    return rest.end;
  }
  if (k == "TZH") {
    f.offset_sign = 1;
    // A space stands for plus. The sign is kept apart from the hours because "-00:30" has zero
    // hours and would otherwise lose its minus.
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-' || s[pos] == ' ')) f.offset_sign = s[pos++] == '-' ? -1 : 1;
    Number h = read_int(s, pos, 2, loose, w);
    f.offset_hours = h.value;
    return h.end;
  }
  Number num = read_int(s, pos, width_of(k), loose, w);
  size_t end = num.end;
  // Skips the two characters of the suffix without comparing them, stopping at the end of the
  // string.
  if (n.ordinal) end = std::min(s.size(), end + 2);
  int64_t v = num.value;
  if (k == "YYYY" || k == "IYYY") {
    set(f.year, v, w);
    f.year_digits = 4;
  } else if (k == "YYY" || k == "IYY" || k == "YY" || k == "IY" || k == "Y" || k == "I") {
    // Fewer than four digits are completed to a year near 2020: 24 gives 2024, 99 gives 1999, 519
    // gives 2519 and 520 gives 1520. Four or more digits, possible in a loose read, stay as they
    // are.
    if (num.digits < 4) v = v < 70 ? v + 2000 : v < 100 ? v + 1900 : v < 520 ? v + 2000 : v < 1000 ? v + 1000 : v;
    set(f.year, v, w);
    // The keyword's width, not the digits read. At 2 or less, year_of lets CC replace the century:
    // YY "24" with CC "19" becomes 1824.
    f.year_digits = static_cast<int32_t>(k.size());
  } else if (k == "CC") {
    set(f.century, v, w);
  } else if (k == "MM") {
    set(f.month, v, w);
  } else if (k == "DD") {
    set(f.day, v, w);
  } else if (k == "DDD" || k == "IDDD") {
    set(f.day_of_year, v, w);
  } else if (k == "WW" || k == "IW") {
    set(f.week, v, w);
  } else if (k == "W") {
    set(f.week_of_month, v, w);
  } else if (k == "ID") {
    set(f.iso_dow, v, w);
  } else if (k == "J") {
    set(f.julian, v, w);
  } else if (k == "HH" || k == "HH12" || k == "HH24") {
    set(f.hour, v, w);
    // HH counts as the 12-hour clock even without AM or PM, so hour 0 or 13 is refused in the
    // assembly.
    if (k != "HH24") f.twelve_hour = true;
  } else if (k == "MI") {
    set(f.minute, v, w);
  } else if (k == "SS") {
    set(f.second, v, w);
  } else if (k == "SSSS" || k == "SSSSS") {
    set(f.seconds_of_day, v, w);
  } else if (k == "TZM") {
    f.offset_minutes = v;
    // TZM without a TZH before it counts as east of UTC; a sign already read is kept.
    if (f.offset_sign == 0) f.offset_sign = 1;
  } else if (k == "MS" || k == "US" || k.substr(0, 2) == "FF") {
    if (num.digits > (k == "MS" ? 3u : 6u))
      fail("22008", "date/time field value out of range: \"" + encode(s) + "\"");
    // The digits are a decimal fraction, so they are padded on the right to microseconds: MS "5"
    // becomes 500000, and "007" becomes 7000.
    for (size_t d = num.digits; d < 6; ++d) v *= 10;
    set(f.micros, v, w);
  }
  return end;  // D and Q are read and not kept
}

DatetimeParse failed(DatetimeError e, bool unsupported = false) {
  DatetimeParse p;
  p.error = std::move(e);
  p.unsupported = unsupported;
  return p;
}

}  // namespace

DatetimeParse f_jp_dt_parse(std::string_view string, std::string_view tmpl) {
  std::u32string t = decode(tmpl), s = decode(string);
  // Checked before compiling, since f_jp_dt_nodes leaves the bound to its caller.
  if (t.size() > time_limits::kMaxTemplateText || s.size() > time_limits::kMaxTemplateText)
    return failed(DatetimeError{"54000", "datetime template or string is too long", std::nullopt, std::nullopt});
  std::vector<TemplateNode> nodes = f_jp_dt_nodes(t);
  // Filled from the template alone, so the type of the result doesn't depend on the string.
  TemplateGroups groups;
  for (const TemplateNode& n : nodes) {
    if (!n.keyword) continue;
    std::string_view k = n.keyword->keyword;
    if (k == "TZ" || k == "OF")
      return failed(DatetimeError{"0A000", "formatting field \"" + n.written + "\" is only supported in to_char",
                                  std::nullopt, std::nullopt},
                    true);
    (is_zone_key(k) ? groups.zone : is_time_key(k) ? groups.time : groups.date) = true;
  }
  TemplateFields fields;
  try {
    size_t pos = 0, i = 0;
    // Stops when either side runs out. The check on pos lets the field readers and the literal
    // comparison assume at least one character.
    for (; i < nodes.size() && pos < s.size(); ++i) {
      const TemplateNode& n = nodes[i];
      if (n.keyword) {
        pos = read_field(s, pos, nodes, i, fields);
        continue;
      }
      // Literals match by exact code point, case included, and a space in the template takes
      // exactly one space.
      if (s[pos] != n.code_point) {
        std::string c;
        rt::append_utf8(c, n.code_point);
        fail("22007", n.kind == LiteralKind::Char ? "unmatched format character \"" + c + "\""
                                                  : "unmatched format separator \"" + c + "\"");
      }
      ++pos;
    }
    // A leftover literal counts as much as a leftover field: "HH24:" fails on "12".
    if (i < nodes.size()) fail("22007", "input string is too short for datetime format");
    while (pos < s.size() && is_space(s[pos])) ++pos;
    if (pos < s.size()) fail("22007", "trailing characters remain in input string after datetime format");
  } catch (const Fail& f) {
    return failed(f.error);
  }
  return f_jp_dt_build(string, fields, groups);
}

}  // namespace pg_library
