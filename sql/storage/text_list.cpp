// Every walk over a text, a code-point list or a list spends from a budget
// of limits::kUtilitySteps, so a cancelled worker unwinds from any of them.
#include "sql/storage/text_list.h"

#include <string>

#include "sql/base/base.h"
#include "sql/base/generated/catalogue.h"
#include "sql/storage/database.h"
#include "value/budget.h"
#include "value/list_moving.h"

namespace pg_library {
namespace {

// Provides the text, code-point, UTF-8 and list helpers that other code builds on. Text is handled
// either as a text value or as a list of native code points, and positions count from zero with
// exclusive ends. Lookups that miss answer with null, -1 or false, while positions that make no
// sense mostly fail. Lists are shared by reference, so it matters which helpers build a new list
// and which, like f_u_assoc_set, change the one they are given.
rt::Budget walk_budget() { return rt::Budget(limits::kUtilitySteps, "utility walk too long"); }

// Shifts the letters in from..to by 32 to the other case: 'A' (65) becomes 'a' (97), and 'a' goes
// back to 65. Bytes of multi-byte characters lie outside both ranges, so non-ASCII letters stay as
// they are and the text stays valid UTF-8.
rt::Value map_ascii(const rt::Value& text, char from, char to) {
  std::string out(rt::r_text(text).text_view());
  rt::Budget budget = walk_budget();
  for (char& c : out) {
    budget.spend();
    if (c >= from && c <= to) c = static_cast<char>(c + ('a' - 'A') * (from == 'A' ? 1 : -1));
  }
  return rt::Value::text(std::move(out));
}

// Space, and the run from tab (9) to carriage return (13). Other Unicode spaces do not count.
bool space_point(int64_t c) { return c == 32 || (c >= 9 && c <= 13); }

// An integer too large for 64 bits saturates towards its sign, so callers' range checks treat it
// as far before the start or far past the end instead of wrapping.
int64_t index_arg(const rt::Value& v) {
  int64_t out = 0;
  if (!rt::to_int64(rt::r_int(v), out)) return rt::is_negative(v) ? INT64_MIN : INT64_MAX;
  return out;
}

// The caller must ensure from <= to <= items.size(); nothing is checked here.
rt::Value points_text(const rt::ValueList& items, size_t from, size_t to) {
  rt::Value slice = rt::Value::list();
  slice.items().assign(items.begin() + from, items.begin() + to);
  return rt::r_points_text(slice);
}

// Drops every equal item, not just the first, and leaves the given list unchanged.
rt::Value remove_equal(const rt::Value& list, const rt::Value& v) {
  rt::Value out = rt::Value::list();
  rt::Budget budget = walk_budget();
  for (const rt::Value& item : rt::r_list(list).items()) {
    budget.spend();
    if (!rt::eq(item, v)) out.items().push_back(item);
  }
  return out;
}

bool contains(const rt::Value& list, const rt::Value& v) {
  rt::Budget budget = walk_budget();
  for (const rt::Value& item : rt::r_list(list).items()) {
    budget.spend();
    if (rt::eq(item, v)) return true;
  }
  return false;
}

// Length in bytes of the character starting at `at`, or 0 when it is malformed, cut short by the
// end, or a zero byte. The caller must pass a position inside b.
int64_t utf8_size_at(std::string_view b, size_t at) {
  unsigned char c = static_cast<unsigned char>(b[at]);
  if (c == 0) return 0;
  if (c < 128) return 1;
  int64_t len = 0;
  // Narrower limits on the second byte reject what the lead byte alone cannot: overlong forms
  // after 224 and 240, surrogates after 237, and points above U+10FFFF after 244. So 224 128 128
  // gives 0, because 128 is below 160. Leads 192, 193 and 245 upwards fall through to 0.
  unsigned lo = 128, hi = 191;
  if (c >= 194 && c <= 223) {
    len = 2;
  } else if (c == 224) {
    len = 3, lo = 160;
  } else if ((c >= 225 && c <= 236) || c == 238 || c == 239) {
    len = 3;
  } else if (c == 237) {
    len = 3, hi = 159;
  } else if (c == 240) {
    len = 4, lo = 144;
  } else if (c >= 241 && c <= 243) {
    len = 4;
  } else if (c == 244) {
    len = 4, hi = 143;
  } else {
    return 0;
  }
  // Must come before the reads below, which rely on len bytes being there.
  if (at + static_cast<size_t>(len) > b.size()) return 0;
  unsigned second = static_cast<unsigned char>(b[at + 1]);
  if (second < lo || second > hi) return 0;
  for (int64_t i = 2; i < len; ++i) {
    unsigned next = static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    if (next < 128 || next > 191) return 0;
  }
  return len;
}

}  // namespace

rt::Value f_u_upper(const rt::Value& text) { return map_ascii(text, 'a', 'z'); }
rt::Value f_u_lower(const rt::Value& text) { return map_ascii(text, 'A', 'Z'); }

bool f_u_is_space(const rt::Value& point) { return point.is_native() && space_point(point.as_native()); }

// Returns a new list even when nothing is trimmed. For all-space input the first loop meets `to`,
// and the result is empty.
rt::Value f_u_trim_points(const rt::Value& points) {
  const rt::ValueList& items = rt::r_list(points).items();
  size_t from = 0, to = items.size();
  rt::Budget budget = walk_budget();
  while (from < to && f_u_is_space(items[from])) budget.spend(), ++from;
  while (to > from && f_u_is_space(items[to - 1])) budget.spend(), --to;
  rt::Value out = rt::Value::list();
  out.items().assign(items.begin() + from, items.begin() + to);
  return out;
}

// Out of range gives -1, which is no code point, so a scanner can look past the end without
// testing the length first.
rt::Value f_u_at(const rt::Value& list, const rt::Value& index) {
  const rt::ValueList& items = rt::r_list(list).items();
  int64_t i = index_arg(index);
  if (i < 0 || i >= static_cast<int64_t>(items.size())) return rt::Value::native(-1);
  return items[static_cast<size_t>(i)];
}

// The first code point only; empty text fails.
rt::Value f_u_char_code(const rt::Value& text) {
  std::u32string points = rt::text_code_points(rt::r_text(text));
  if (points.empty()) rt::fail_index_out_of_bounds();
  return rt::Value::native(points[0]);
}

// Reads the count of code points kept with the text, so nothing is walked and multi-byte
// characters count once.
rt::Value f_u_tlen(const rt::Value& text) {
  return rt::Value::integer(static_cast<int64_t>(rt::r_text(text).text_object().points));
}

// Clamps a negative start to 0 and an end past the list to its length, but a start past the length
// fails. With five points, -2 to 3 gives the first three, 5 to 9 gives empty text, and 6 to 9
// fails.
rt::Value f_u_substr_points(const rt::Value& points, const rt::Value& from, const rt::Value& to) {
  const rt::ValueList& items = rt::r_list(points).items();
  int64_t len = static_cast<int64_t>(items.size());
  int64_t a = index_arg(from), b = index_arg(to);
  if (a < 0) a = 0;
  if (a > len) rt::fail_index_out_of_bounds();
  if (b > len) b = len;
  // Reversed bounds give empty text, and points_text never sees from > to.
  if (b < a) return rt::Value::text("");
  return points_text(items, static_cast<size_t>(a), static_cast<size_t>(b));
}

// Whether the code points at `position` spell the text. A negative position fails, while one past
// the end is merely no match, except that empty text matches there too.
bool f_u_starts(const rt::Value& points, const rt::Value& position, const rt::Value& text) {
  const rt::ValueList& items = rt::r_list(points).items();
  std::u32string want = rt::text_code_points(rt::r_text(text));
  int64_t at = index_arg(position);
  if (at < 0) rt::fail_index_out_of_bounds();
  // The first test guards the unsigned subtraction in the second, which would wrap if `at` were
  // past the end.
  if (at > static_cast<int64_t>(items.size()) ||
      want.size() > items.size() - static_cast<size_t>(at)) {
    return want.empty();
  }
  rt::Budget budget = walk_budget();
  for (size_t i = 0; i < want.size(); ++i) {
    budget.spend();
    const rt::Value& p = items[static_cast<size_t>(at) + i];
    if (!p.is_native() || p.as_native() != static_cast<int64_t>(want[i])) return false;
  }
  return true;
}

// Comparing bytes is enough: in valid UTF-8, equal bytes mean equal code points.
bool f_u_starts_with(const rt::Value& text, const rt::Value& prefix) {
  return rt::r_text(text).text_view().starts_with(rt::r_text(prefix).text_view());
}

// A valid suffix begins with a lead byte, so a byte match cannot start in the middle of a
// character.
bool f_u_ends_with(const rt::Value& text, const rt::Value& suffix) {
  return rt::r_text(text).text_view().ends_with(rt::r_text(suffix).text_view());
}

rt::Value f_u_repeat(const rt::Value& text, const rt::Value& count) {
  std::string_view t = rt::r_text(text).text_view();
  int64_t n = index_arg(count);
  if (n <= 0 || t.empty()) return rt::Value::text("");
  // Dividing the limit avoids overflow in size times count, and the empty text returned above
  // keeps the divisor from being zero.
  if (static_cast<uint64_t>(n) > rt::kTextMax / t.size()) rt::fail("text too long");
  std::string out;
  out.reserve(t.size() * static_cast<size_t>(n));
  rt::Budget budget = walk_budget();
  for (int64_t i = 0; i < n; ++i) budget.spend(), out.append(t);
  return rt::Value::text(std::move(out));
}

rt::Value f_u_cat(const rt::Value& a, const rt::Value& b) { return rt::text_concat(rt::r_text(a), rt::r_text(b)); }
rt::Value f_u_cat3(const rt::Value& a, const rt::Value& b, const rt::Value& c) { return f_u_cat(f_u_cat(a, b), c); }

rt::Value f_u_join(const rt::Value& texts) { return rt::r_text_join(texts, rt::Value::text(", ")); }

// Gives -1 for anything but ASCII '0' to '9', including values that are not native integers.
rt::Value f_u_digit_value(const rt::Value& point) {
  if (point.is_native() && point.as_native() >= '0' && point.as_native() <= '9') {
    return rt::Value::native(point.as_native() - '0');
  }
  return rt::Value::native(-1);
}

// Returns the pair (true, value) or (false, null) instead of failing. Spaces around the number and
// one leading sign are allowed, but none between sign and digits: " -007 " gives -7, while "- 7",
// "+" and empty text are refused.
rt::Value f_u_parse_int(const rt::Value& text) {
  std::string_view t = rt::r_text(text).text_view();
  size_t from = 0, to = t.size();
  while (from < to && space_point(static_cast<unsigned char>(t[from]))) ++from;
  while (to > from && space_point(static_cast<unsigned char>(t[to - 1]))) --to;
  rt::Value fail_result = rt::Value::list({rt::Value::boolean(false), rt::Value()});
  if (from == to) return fail_result;
  bool negative = false;
  if (t[from] == '-' || t[from] == '+') negative = t[from++] == '-';
  if (from == to) return fail_result;
  rt::Budget budget = walk_budget();
  for (size_t i = from; i < to; ++i) {
    budget.spend();
    if (t[i] < '0' || t[i] > '9') return fail_result;
  }
  while (from + 1 < to && t[from] == '0') ++from;  // canonical digits
  // The zero-stripping loop leaves at least one digit, so "-000" arrives here as a lone "0" and
  // loses its sign.
  std::string digits = negative && !(to - from == 1 && t[from] == '0') ? "-" : "";
  digits.append(t.substr(from, to - from));
  return rt::Value::list({rt::Value::boolean(true), rt::decimal_value(digits)});
}

// Null when the bytes are not valid UTF-8. The points counted during validation are handed on with
// the text.
rt::Value f_u_text_of(const rt::Value& bytes) {
  std::string_view b = rt::r_bytes(bytes).bytes_view();
  size_t points = 0;
  if (!rt::utf8_valid(b, &points)) return rt::Value();
  return rt::Value::text_valid(b, points);
}

// A position outside the bytes fails, whereas a bad sequence or a zero byte at a valid position
// gives 0.
rt::Value f_u_utf8_size(const rt::Value& bytes, const rt::Value& position) {
  std::string_view b = rt::r_bytes(bytes).bytes_view();
  int64_t at = index_arg(position);
  if (at < 0 || at >= static_cast<int64_t>(b.size())) rt::fail_index_out_of_bounds();
  return rt::Value::native(utf8_size_at(b, static_cast<size_t>(at)));
}

// Null when all the bytes are acceptable, else a message about the first bad sequence. A zero byte
// counts as bad, since utf8_size_at gives it no length.
rt::Value f_u_utf8_error(const rt::Value& bytes) {
  std::string_view b = rt::r_bytes(bytes).bytes_view();
  size_t at = 0;
  rt::Budget budget = walk_budget();
  while (at < b.size()) {
    budget.spend();
    int64_t len = utf8_size_at(b, at);
    if (len == 0) break;
    at += static_cast<size_t>(len);
  }
  if (at >= b.size()) return rt::Value();
  unsigned char c = static_cast<unsigned char>(b[at]);
  // Shows as many bytes as the lead byte announces, cut at the end of the input: e2 82 at the very
  // end is shown as "0xe2 0x82", and a stray continuation byte alone.
  size_t show = c >= 192 && c < 224 ? 2 : c >= 224 && c < 240 ? 3 : c >= 240 && c < 248 ? 4 : 1;
  if (show > b.size() - at) show = b.size() - at;
  std::string message = "invalid byte sequence for encoding \"UTF8\": ";
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < show; ++i) {
    unsigned char o = static_cast<unsigned char>(b[at + i]);
    if (i > 0) message.push_back(' ');
    message += "0x";
    message.push_back(digits[o >> 4]);
    message.push_back(digits[o & 15]);
  }
  return rt::Value::text(std::move(message));
}

bool f_u_is_null(const rt::Value& v) { return v.is_null(); }

bool f_u_contains_text(const rt::Value& list, const rt::Value& v) {
  // Keeps the argument check on the list even when v is not text and the search is skipped.
  rt::r_list(list);
  return v.is_text() && contains(list, v);
}

bool f_u_contains_int(const rt::Value& list, const rt::Value& v) { return contains(list, v); }

// An oid identifies a relation only within its database, so the entry's database must be the very
// same object as well.
bool f_u_contains_table(const rt::Value& touched, const rt::Value& entry) {
  const rt::Value& database = get(entry, found_table::kDatabase);
  const rt::Value& oid = get(get(entry, found_table::kRelation), rel::kOid);
  rt::Budget budget = walk_budget();
  for (const rt::Value& item : rt::r_list(touched).items()) {
    budget.spend();
    if (get(item, found_table::kDatabase).same(database) &&
        rt::eq(get(get(item, found_table::kRelation), rel::kOid), oid)) {
      return true;
    }
  }
  return false;
}

rt::Value f_u_remove_int(const rt::Value& list, const rt::Value& v) { return remove_equal(list, v); }
rt::Value f_u_remove_text(const rt::Value& list, const rt::Value& v) { return remove_equal(list, v); }

// Order counts: the lists must agree position by position.
bool f_u_int_lists_equal(const rt::Value& a, const rt::Value& b) {
  const rt::ValueList& x = rt::r_list(a).items();
  const rt::ValueList& y = rt::r_list(b).items();
  if (x.size() != y.size()) return false;
  rt::Budget budget = walk_budget();
  for (size_t i = 0; i < x.size(); ++i) {
    budget.spend();
    if (!rt::eq(x[i], y[i])) return false;
  }
  return true;
}

// A shallow copy: adding to or removing from either list leaves the other alone, but records
// inside are shared.
rt::Value f_u_copy(const rt::Value& list) {
  const rt::ValueList& items = rt::r_list(list).items();
  return rt::list_copying(items.data(), items.size());
}
rt::Value f_u_hs_copy(const rt::Value& list) { return f_u_copy(list); }

// Returns the first matching pair itself, not a copy, which is what lets f_u_assoc_set write
// through it. Null means the key is absent.
rt::Value f_u_assoc(const rt::Value& pairs, const rt::Value& key) {
  rt::Budget budget = walk_budget();
  for (const rt::Value& pair : rt::r_list(pairs).items()) {
    budget.spend();
    if (rt::eq(get(pair, assoc_pair::kKey), key)) return pair;
  }
  return rt::Value();
}

// Changes the given list in place and returns it. Because the pair is overwritten, any other list
// holding that same pair sees the new value.
rt::Value f_u_assoc_set(const rt::Value& pairs, const rt::Value& key, const rt::Value& value) {
  rt::Value pair = f_u_assoc(pairs, key);
  if (pair.is_null()) {
    pairs.items().push_back(rt::Value::list({key, value}));
  } else {
    put(pair, assoc_pair::kValue, value);
  }
  return pairs;
}

// Builds a new list, so the caller must store the result. The pairs kept are shared with the old
// list.
rt::Value f_u_assoc_del(const rt::Value& pairs, const rt::Value& key) {
  rt::Value out = rt::Value::list();
  rt::Budget budget = walk_budget();
  for (const rt::Value& pair : rt::r_list(pairs).items()) {
    budget.spend();
    if (!rt::eq(get(pair, assoc_pair::kKey), key)) out.items().push_back(pair);
  }
  return out;
}

// Copies each pair as well as the list, unlike f_u_copy, so a later f_u_assoc_set on the copy
// leaves the original's pairs alone. Keys and values themselves are not copied deeply.
rt::Value f_u_pairs_copy(const rt::Value& pairs) {
  const rt::ValueList& from = rt::r_list(pairs).items();
  rt::Value out = rt::list_of_nulls(from.size());
  rt::ValueList& to = out.items();
  rt::Budget budget = walk_budget();
  for (size_t i = 0; i < from.size(); ++i) {
    budget.spend();
    rt::Value pair[] = {get(from[i], assoc_pair::kKey), get(from[i], assoc_pair::kValue)};
    // The local array must hold exactly assoc_pair::kSize values, in slot order.
    to[i] = rt::list_moving(pair, assoc_pair::kSize);
  }
  return out;
}

// Both kinds of view are reported as "table"; any other kind comes back unchanged.
rt::Value f_u_pick_kind(const rt::Value& kind) {
  std::string_view k = rt::r_text(kind).text_view();
  if (k == "view" || k == "materialized view") return rt::Value::text("table");
  return kind;
}

// A null or any other value that is not a boolean fails rather than reading as "off".
rt::Value f_u_pick_onoff(const rt::Value& flag) {
  if (!flag.is_bool()) rt::fail("expected boolean");
  return rt::Value::text(flag.as_bool() ? "on" : "off");
}

}  // namespace pg_library
