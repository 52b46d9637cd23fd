// Text and number routines under the expression operators: code-point
// search and splitting, Unicode white space and trimming, exact sums of
// decimal fractions, and the text of an instant.
#include "presentation/render.h"

#include <algorithm>

#include "presentation/case_tables.inc"
#include "value/bigint.h"

namespace presentation {

// Reads an integer n as exponent 0 and mantissa n, and a decimal fraction from its first two
// fields, exponent first: [-2, 125] is 1.25. On a false result the outputs are left untouched.
bool f_pr_decimal_parts(const Value& value, Value& exponent, Value& mantissa) {
  const Value& v = f_pr_strip(value);
  if (kind(v) == NodeKind::Int) {
    exponent = Value::integer(0);
    mantissa = rt::r_decimal(rec::node::payload(v));
    return true;
  }
  if (!has_tag(v, kDecimalTag)) return false;
  const ValueList& fields = f_pr_list(tag_content(v));
  if (fields.size() < 2) rt::fail("index out of bounds");
  exponent = rt::r_decimal(rec::node::payload(fields[0]));
  mantissa = rt::r_decimal(rec::node::payload(fields[1]));
  return true;
}

Value f_pr_decimal_sum(std::string_view op, const Value& a, const Value& b) {
  Value ea, ma, eb, mb;
  if (!f_pr_decimal_parts(a, ea, ma) || !f_pr_decimal_parts(b, eb, mb)) return null_node();
  check_exponent(ea);
  check_exponent(eb);
  // Both mantissas are scaled to the smaller exponent, which keeps the sum exact: 1.5 + 2.25
  // becomes 150 + 225 at exponent -2.
  Value e = rt::lt(ea, eb) ? ea : eb;
  Value ten = Value::integer(10);
  Value sa = rt::r_mul(ma, f_tx_pow(ten, rt::r_sub(ea, e)));
  Value sb = rt::r_mul(mb, f_tx_pow(ten, rt::r_sub(eb, e)));
  Value r = op == "sub" ? rt::r_sub(sa, sb) : rt::r_add(sa, sb);
  Value zero = Value::integer(0);
  Value one = Value::integer(1);
  // Strips trailing zeros only while the exponent is negative: 300 at -2 becomes 3 at 0, but 300
  // at 0 stays. A zero result climbs to exponent 0 and stops there.
  while (rt::is_negative(e)) {
    Value magnitude = rt::integer_abs(r);
    if (!rt::eq(rt::r_mod(magnitude, ten), zero)) break;
    Value q = rt::r_div(magnitude, ten);
    r = rt::is_negative(r) ? rt::negate(q) : q;
    e = rt::r_add(e, one);
  }
  return decimal_node(e, r);
}

// Positions count code points, not bytes, and -1 means not found. An empty needle matches at 0, or
// at the end of the text when last is set.
int64_t f_pr_find(std::string_view text, std::string_view needle, bool last) {
  std::u32string t = points_of(text), n = points_of(needle);
  int64_t found = -1;
  for (size_t i = 0; i + n.size() <= t.size(); ++i) {
    if (t.compare(i, n.size(), n) != 0) continue;
    if (!last) return static_cast<int64_t>(i);
    found = static_cast<int64_t>(i);
  }
  return found;
}

Value f_pr_split_text(std::string_view text, std::string_view separator) {
  std::u32string t = points_of(text), s = points_of(separator);
  ValueList segments;
  size_t start = 0, i = 0;
  while (i + s.size() <= t.size()) {
    if (t.compare(i, s.size(), s) == 0) {
      segments.push_back(text_node(text_of(t, start, i)));
      // Continues after the separator, so matches never overlap.
      i += s.size();
      start = i;
    } else {
      ++i;
    }
  }
  // The remainder is always added, even when empty: "a,," split at "," gives "a" and two empty
  // texts, and an empty text gives one empty segment.
  segments.push_back(text_node(text_of(t, start, t.size())));
  return seq_node(std::move(segments));
}

bool f_pr_space(int64_t cp) noexcept {
  // The binary search depends on the table being in ascending order.
  return std::binary_search(std::begin(unicode::kWhiteSpace), std::end(unicode::kWhiteSpace), cp);
}

std::string f_pr_trim_end(const std::u32string& points, size_t start, size_t end) {
  while (end > start && f_pr_space(points[end - 1])) --end;
  return text_of(points, start, end);
}

std::string f_pr_trim(std::string_view text) {
  std::u32string p = points_of(text);
  size_t start = 0;
  while (start < p.size() && f_pr_space(p[start])) ++start;
  return f_pr_trim_end(p, start, p.size());
}

// Rounds down for negative p, given a above 0: -7 over 2 gives -4 and -6 over 2 gives -3. Adding 1
// before negating keeps the smallest int64_t from overflowing.
int64_t f_pr_floor(int64_t p, int64_t a) noexcept { return p >= 0 ? p / a : -((-(p + 1)) / a) - 1; }

std::string f_pr_pad(int64_t n, int64_t width) {
  // Unsigned negation gives the right magnitude even for the smallest int64_t.
  uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string digits = std::to_string(magnitude);
  // The width counts digits only, so -5 padded to 3 is "-005".
  if (static_cast<int64_t>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  return n < 0 ? "-" + digits : digits;
}

std::string f_pr_instant(int64_t s) {
  int64_t days = f_pr_floor(s, 86400);
  // The floored day count keeps secs between 0 and 86399 before the epoch too: -1 is day -1 with
  // 86399 seconds, written 1969-12-31T23:59:59Z.
  int64_t secs = s - 86400 * days;
  int64_t z = days + 719468;
  int64_t era = f_pr_floor(z, 146097);
  int64_t doe = z - 146097 * era;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + 400 * era;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // Months are counted from March, so mp 0 is March and mp 10 is January.
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they belong to the next calendar
  // year. For second 0, y is 1969 and mp is 10, which gives 1970-01-01.
  if (month <= 2) y += 1;
  return f_pr_pad(y, 4) + "-" + f_pr_pad(month, 2) + "-" + f_pr_pad(day, 2) + "T" + f_pr_pad(secs / 3600, 2) + ":" +
         f_pr_pad((secs % 3600) / 60, 2) + ":" + f_pr_pad(secs % 60, 2) + "Z";
}

}  // namespace presentation
