// Binary input: a value read from PostgreSQL's binary transfer form, the
// inverse of f_ty_send, for Bind parameters and binary COPY. Every field is
// big-endian. Readers of nested values (array elements, range bounds, the
// ranges of a multirange) call f_ty_recv again and hand back the first
// failure unchanged; a nested value is never an array or record, so this
// recursion is at most three levels deep. Every element takes at least four
// bytes, so no count read from the input allocates more than the input.
#include <cstdint>
#include <string>

#include "sql/storage/storage.h"
#include "sql/types/internal/common.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;
using detail::fail;
using detail::small;

constexpr int64_t kMicrosPerDay = int64_t{86400} * 1000000;
using detail::kDateEndDay;
using detail::kFirstDay;
using detail::kTimestampEndDay;

Value bad_format() { return fail("22P03", "incorrect binary data format"); }
Value insufficient() { return fail("22P03", "insufficient data left in message"); }
Value bad_utf8() { return fail("22021", "invalid byte sequence for encoding \"UTF8\""); }

uint64_t uint_at(std::string_view b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

int64_t sint_at(std::string_view b, size_t at, int n) {
  uint64_t v = uint_at(b, at, n);
  if (n < 8 && (v >> (8 * n - 1)) != 0) v |= ~uint64_t{0} << (8 * n);
  return static_cast<int64_t>(v);
}

// A fixed-length form of `width` bytes, or 0 when the type has none.
int fixed_width(int64_t t) {
  switch (t) {
    case oid::kBool: return 1;
    case oid::kInt2: return 2;
    case oid::kInt4:
    case oid::kDate:
    case oid::kFloat4: return 4;
    case oid::kInt8:
    case oid::kTime:
    case oid::kTimestamp:
    case oid::kTimestamptz:
    case oid::kFloat8: return 8;
    case oid::kTid: return 6;
    case oid::kInterval:
    case oid::kUuid: return 16;
    default: return f_ty_is_uint(Value::integer(t)) ? 4 : 0;
  }
}

Value fixed_recv(int64_t t, std::string_view b) {
  switch (t) {
    case oid::kBool: return detail::ok(Value::boolean(b[0] != 0));
    case oid::kFloat4:
    case oid::kFloat8: return detail::ok(rt::unsigned_integer(uint_at(b, 0, static_cast<int>(b.size()))));
    case oid::kTime: {
      int64_t us = sint_at(b, 0, 8);
      if (us < 0 || us > kMicrosPerDay) return fail("22008", "time out of range");
      return detail::ok(Value::integer(us));
    }
    case oid::kDate: {
      int64_t day = sint_at(b, 0, 4);
      bool infinite = day == INT32_MIN || day == INT32_MAX;
      if (!infinite && (day < kFirstDay || day >= kDateEndDay)) return fail("22008", "date out of range");
      return detail::ok(Value::integer(day));
    }
    case oid::kTimestamp:
    case oid::kTimestamptz: {
      int64_t us = sint_at(b, 0, 8);
      bool infinite = us == INT64_MIN || us == INT64_MAX;
      if (!infinite && (us < kFirstDay * kMicrosPerDay || us >= kTimestampEndDay * kMicrosPerDay)) {
        return fail("22008", "timestamp out of range");
      }
      return detail::ok(Value::integer(us));
    }
    case oid::kInterval:
      return detail::ok(Value::list({Value::integer(sint_at(b, 12, 4)), Value::integer(sint_at(b, 8, 4)),
                                     Value::integer(sint_at(b, 0, 8))}));
    case oid::kUuid: return detail::ok(Value::bytes(b));
    case oid::kTid:  // the block and the item within it, as f_ty_send writes them
      return detail::ok(Value::list({Value::integer(static_cast<int64_t>(uint_at(b, 0, 4))),
                                     Value::integer(static_cast<int64_t>(uint_at(b, 4, 2)))}));
    default: break;
  }
  int n = static_cast<int>(b.size());
  if (f_ty_is_uint(Value::integer(t))) return detail::ok(Value::integer(static_cast<int64_t>(uint_at(b, 0, n))));
  return detail::ok(Value::integer(sint_at(b, 0, n)));
}

// The text of UTF-8 bytes read by the type's text input. No text holds a
// zero byte, valid UTF-8 though it is.
Value text_recv(const Value& type, const Value& typmod, std::string_view b) {
  Value text = b.find('\0') == std::string_view::npos ? f_u_text_of(Value::bytes(b)) : Value();
  if (text.is_null()) return bad_utf8();
  return f_ty_in(type, typmod, text);
}

Value json_recv(int64_t t, const Value& type, std::string_view b) {
  int version = b.empty() ? 0 : static_cast<unsigned char>(b[0]);
  if (version != 1) {
    if (t == oid::kJsonb) return fail("22P03", "unsupported jsonb version number " + std::to_string(version));
    return fail("XX000", "unsupported jsonpath version number: " + std::to_string(version));
  }
  return text_recv(type, Value::native(-1), b.substr(1));
}

// A length-prefixed item at `at`: false when the input is cut short or the
// length is negative other than -1 (null, when `null_allowed`).
struct Item {
  bool ok = false, null = false;
  std::string_view bytes;
};

Item item_at(std::string_view b, size_t& at, bool null_allowed) {
  Item item;
  if (b.size() - at < 4) return item;
  int64_t n = sint_at(b, at, 4);
  at += 4;
  if (n == -1 && null_allowed) {
    item.ok = item.null = true;
    return item;
  }
  if (n < 0 || static_cast<uint64_t>(n) > b.size() - at) return item;
  item.ok = true;
  item.bytes = b.substr(at, static_cast<size_t>(n));
  at += static_cast<size_t>(n);
  return item;
}

std::string type_label(const Value& type) {
  return rt::integer_text(type) + " (" + std::string(f_ty_name(type).text_view()) + ")";
}

// Brings the decimal digits of an unscaled magnitude from `scale` to
// `target` places, rounding half away from zero, and strips leading zeros;
// false when more digits than the format holds stand before the point. The
// digits are rounded as text: the scale from the input can be far beyond
// any power of ten worth computing.
bool at_scale(std::string& digits, int64_t scale, int64_t target) {
  if (scale < target) {
    digits.append(static_cast<size_t>(target - scale), '0');
  } else if (scale > target) {
    uint64_t drop = static_cast<uint64_t>(scale - target);
    bool up = drop <= digits.size() && digits[digits.size() - drop] >= '5';
    digits.resize(drop < digits.size() ? digits.size() - drop : 0);
    if (up) {
      size_t i = digits.size();
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) digits.insert(digits.begin(), '1');
      else ++digits[i - 1];
    }
  }
  size_t lead = digits.find_first_not_of('0');
  digits.erase(0, lead == std::string::npos ? digits.size() : lead);
  if (digits.empty()) digits = "0";
  return static_cast<int64_t>(digits.size()) - target <= limits::kNumericIntegerDigits;
}

}  // namespace

Value f_ty_num_recv(const Value& bytes, const Value& typmod) {
  std::string_view b = rt::r_bytes(bytes).bytes_view();
  if (b.size() < 8) return insufficient();
  uint64_t ndigits = uint_at(b, 0, 2), sign = uint_at(b, 4, 2), dscale = uint_at(b, 6, 2);
  int64_t weight = sint_at(b, 2, 2);
  if (b.size() != 8 + 2 * ndigits) return bad_format();
  if (sign == 0xC000) return detail::ok(f_ty_num_nan_value());
  if (static_cast<int64_t>(dscale) > limits::kNumericScale) return fail("22003", "value overflows numeric format");
  // The groups as one base-10000 integer in decimal digits; a group of 10000
  // or more carries into the group above.
  rt::Budget budget = detail::text_budget();
  std::string digits(4 * ndigits, '0');
  uint64_t carry = 0;
  for (size_t g = ndigits; g-- > 0;) {
    budget.spend();
    uint64_t v = uint_at(b, 8 + 2 * g, 2) + carry;
    carry = v / 10000;
    v %= 10000;
    for (int k = 3; k >= 0; --k, v /= 10) digits[4 * g + static_cast<size_t>(k)] = static_cast<char>('0' + v % 10);
  }
  if (carry > 0) digits.insert(0, std::to_string(carry));
  int64_t scale = ndigits == 0 ? 0 : 4 * (static_cast<int64_t>(ndigits) - 1 - weight);
  if (scale < 0) {
    digits.append(static_cast<size_t>(-scale), '0');
    scale = 0;
  }
  if (!at_scale(digits, scale, static_cast<int64_t>(dscale)))
    return fail("22003", "value overflows numeric format");
  Value n = Value::list({rt::decimal_value(digits), Value::integer(static_cast<int64_t>(dscale))});
  if (sign == 0x4000) n = f_ty_num_neg(n);
  Value checked = f_ty_num_check(n);
  if (!detail::succeeded(checked)) return checked;
  return f_ty_num_apply_typmod(n, typmod);
}

Value f_ty_array_recv(const Value& type, const Value& typmod, const Value& bytes) {
  std::string_view b = rt::r_bytes(bytes).bytes_view();
  if (b.size() < 12) return insufficient();
  int64_t ndim = sint_at(b, 0, 4), flags = sint_at(b, 4, 4);
  if (ndim < 0 || ndim > 6) return fail("22P03", "invalid number of dimensions: " + std::to_string(ndim));
  if (flags != 0 && flags != 1) return fail("22P03", "invalid array flags");
  Value element_type = f_ty_elem(type);
  Value received = Value::integer(static_cast<int64_t>(uint_at(b, 8, 4)));
  if (rt::compare_integers(received, element_type) != 0) {
    return fail("42804", "binary data has array element type " + type_label(received) + " instead of expected " +
                             type_label(element_type));
  }
  if (b.size() < 12 + 8 * static_cast<size_t>(ndim)) return insufficient();
  Value lengths = Value::list(), lows = Value::list();
  uint64_t count = ndim == 0 ? 0 : 1;
  for (int64_t d = 0; d < ndim; ++d) {
    int64_t length = sint_at(b, 12 + 8 * static_cast<size_t>(d), 4);
    if (length < 0) return fail("22P03", "invalid array dimensions");
    lengths.items().push_back(Value::integer(length));
    lows.items().push_back(Value::integer(sint_at(b, 16 + 8 * static_cast<size_t>(d), 4)));
    // Saturates: the elements run out of bytes long before such a count.
    count = count > (uint64_t{1} << 40) ? count : count * static_cast<uint64_t>(length);
  }
  rt::Budget budget = detail::text_budget();
  Value elements = Value::list();
  size_t at = 12 + 8 * static_cast<size_t>(ndim);
  bool has_null = false;
  for (uint64_t i = 0; i < count; ++i) {
    budget.spend();
    Item item = item_at(b, at, true);
    if (!item.ok) return insufficient();
    if (item.null) {
      has_null = true;
      elements.items().push_back(Value());
      continue;
    }
    Value r = f_ty_recv(element_type, typmod, Value::bytes(item.bytes));
    if (!detail::succeeded(r)) return r;
    elements.items().push_back(detail::payload(r));
  }
  if (at != b.size()) return fail("22P03", "incorrect binary data format in array");
  // A vector holds one dimension from 0 and no nulls; its text has no room
  // for anything else.
  if (f_ty_is_vector(type) && count > 0 &&
      (ndim != 1 || rt::compare_integers(lows.items().front(), Value::native(0)) != 0 || has_null)) {
    return fail("22P03", "invalid " + std::string(f_ty_name(type).text_view()) + " data");
  }
  if (count == 0) return detail::ok(Value::list({Value::list(), Value::list(), Value::list()}));
  return f_ty_array_check(Value::list({lengths, lows, elements}));
}

Value f_ty_range_recv(const Value& range_type, const Value& bytes) {
  std::string_view b = rt::r_bytes(bytes).bytes_view();
  if (b.empty()) return bad_format();
  unsigned flags = static_cast<unsigned char>(b[0]);
  if (flags & 0x01) return detail::ok(f_ty_range_empty());
  Value subtype = f_ty_range_elem(range_type);
  size_t at = 1;
  Value bounds[2];
  for (int k = 0; k < 2; ++k) {
    if (flags & (k == 0 ? 0x08u : 0x10u)) continue;
    Item item = item_at(b, at, false);
    if (!item.ok) return bad_format();
    Value r = f_ty_recv(subtype, Value::native(-1), Value::bytes(item.bytes));
    if (!detail::succeeded(r)) return r;
    bounds[k] = detail::payload(r);
  }
  if (at != b.size()) return bad_format();
  return f_ty_range_make(range_type, bounds[0], bounds[1], Value::boolean(flags & 0x02),
                         Value::boolean(flags & 0x04));
}

Value f_ty_mr_recv(const Value& multirange_type, const Value& bytes) {
  std::string_view b = rt::r_bytes(bytes).bytes_view();
  if (b.size() < 4) return bad_format();
  int64_t count = sint_at(b, 0, 4);
  Value range_type = f_ty_mr_range(multirange_type);
  rt::Budget budget = detail::text_budget();
  Value ranges = Value::list();
  size_t at = 4;
  for (int64_t i = 0; i < count; ++i) {
    budget.spend();
    Item item = item_at(b, at, false);
    if (!item.ok) return bad_format();
    Value r = f_ty_range_recv(range_type, Value::bytes(item.bytes));
    if (!detail::succeeded(r)) return r;
    ranges.items().push_back(detail::payload(r));
  }
  if (at != b.size()) return bad_format();
  return detail::ok(f_ty_mr_normalize(range_type, ranges));
}

Value f_ty_recv(const Value& type, const Value& typmod, const Value& bytes) {
  std::string_view b = rt::r_bytes(bytes).bytes_view();
  int64_t t = small(type);
  if (f_ty_is_range(type)) return f_ty_range_recv(type, bytes);
  if (f_ty_is_multirange(type)) return f_ty_mr_recv(type, bytes);
  if (f_ty_is_geo(type)) return f_ty_geo_recv(type, bytes);
  if (int width = fixed_width(t)) {
    if (b.size() != static_cast<size_t>(width)) return bad_format();
    return fixed_recv(t, b);
  }
  if (t == oid::kBytea) return detail::ok(Value::bytes(b));
  if (t == oid::kNumeric) return f_ty_num_recv(bytes, typmod);
  if (t == oid::kJsonb || t == oid::kJsonpath) return json_recv(t, type, b);
  if (f_ty_is_array(type)) return f_ty_array_recv(type, typmod, bytes);
  return text_recv(type, typmod, b);
}

}  // namespace pg_library
