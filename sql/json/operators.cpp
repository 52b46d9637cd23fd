// The value operations behind the jsonb operators: lookup, key tests,
// deletion by key, position and path, concatenation, containment and
// subscript assignment. None changes its arguments; the containers along a
// changed path are copied and everything else is shared. Walks along a path
// descend one frame per step and stop at the value's depth; assignment,
// which may build as deep as its path is long, refuses a path longer than
// the depth budget before it starts, and bounds the nulls it pads with.
#include <cstdint>
#include <string>
#include <string_view>

#include "sql/json/internal/common.h"
#include "sql/json/internal/path_steps.h"
#include "sql/json/json.h"
#include "sql/json/limits.h"

namespace pg_library {
namespace {

using rt::Value;
using rt::ValueList;

// Fits arrays and objects, whose payload is a list; check the kind first, since other kinds carry
// a text, a number or no items. The reference points into the value, so the value must outlive it.
const ValueList& items_of(const Value& v) { return rec::jsonb::payload(v).items(); }
std::string_view key_of(const Value& pair) { return rec::json_member::key(pair).text_view(); }
Value pair(const Value& key, Value value) { return Value::list({key, std::move(value)}); }
// Does no sorting, so the pairs must already be in key order without repeats. Dropping members or
// replacing values keeps that; adding a member does not, and such callers use jb_object instead.
Value object_of(ValueList&& pairs) { return jb_object_ordered(std::move(pairs)); }

// The member's value inside an object, or null; keys are in key order, so
// the scan stops once the keys are past the one sought.
const Value* field_of(const Value& object, std::string_view key) {
  for (const Value& p : items_of(object)) {
    std::string_view k = key_of(p);
    // Shorter keys are stored first, so a longer key ends the search: looking for "c" among "b",
    // "aa", "ab" stops at "aa".
    if (k.size() > key.size()) break;
    if (k == key) return &rec::json_member::value(p);
  }
  return nullptr;
}

bool is_scalar(const Value& v) { return !jb_is_container(v); }

size_t path_length(const Value& path) { return rt::r_list(path).items().size(); }
const Value& step_at(const Value& path, size_t i) { return path.items()[i]; }

// Pads `items` with nulls up to `index` elements, within the padding bound.
bool pad_to(const Value& holder, ValueList& items, int64_t index) {
  // Tested before the loop so that a huge index costs no memory; 1048575 is the largest index that
  // passes.
  if (index >= limits::kJsonbPadding) {
    json_steps::hold(holder, json_detail::error("54000", "program limit exceeded"));
    return false;
  }
  while (static_cast<int64_t>(items.size()) < index) items.emplace_back(jb_null());
  return true;
}

}  // namespace

namespace json_steps {

void hold(const Value& holder, Value error) {
  Value& slot = rt::r_list(holder).items()[rec::error_holder::kError];
  // The first error wins. Recursive edits may run into further errors on their way out, and those
  // must not replace the one that stopped the edit.
  if (slot.is_null()) slot = std::move(error);
}

// On failure `out` keeps its old value. Blanks are trimmed at both ends but not between sign and
// digits, so " -7 " reads as -7 while "- 7" is refused.
bool integer_step(std::string_view t, int64_t& out) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  size_t from = 0, to = t.size();
  while (from < to && space(t[from])) ++from;
  while (to > from && space(t[to - 1])) --to;
  if (from < to && (t[from] == '+' || t[from] == '-')) ++from;
  // Once a sign is skipped it sits just before `from`; without one, that place holds a blank or
  // does not exist.
  bool negative = from > 0 && t[from - 1] == '-';
  // Refuses empty text, blanks alone and a bare sign.
  if (from >= to) return false;
  int64_t n = 0;
  for (size_t i = from; i < to; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    n = n * 10 + (t[i] - '0');
    // Steps are int4, as PostgreSQL reads them.
    if (n > int64_t{2147483648}) return false;
  }
  if (negative) n = -n;
  if (n > INT32_MAX || n < INT32_MIN) return false;
  out = n;
  return true;
}

// Gives an index rather than a pointer so that the caller can replace the pair in its own copy of
// the list. It scans without relying on key order.
size_t member_at(const ValueList& pairs, std::string_view key) {
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (key_of(pairs[i]) == key) return i;
  }
  return kNoMember;
}

Value within_depth(const Value& holder, const Value& original, Value result) {
  // With an error held, the result may be a half-made edit, so it is dropped for the original.
  if (!rec::error_holder::error(holder).is_null()) return original;
  Value checked = f_ty_jb_depth_check(result);
  if (json_detail::succeeded(checked)) return result;
  hold(holder, json_detail::payload(checked));
  return original;
}

// The level must be below the path's length, since the step is fetched without a bounds test.
// `integer` is set only when as_integer is true and the read succeeds.
bool read_step(const Value& holder, const Value& path, size_t level, bool as_integer, Value& text, int64_t& integer) {
  const Value& step = step_at(path, level);
  // Levels count from 0 but messages count from 1: level 0 is reported as position 1.
  std::string position = std::to_string(level + 1);
  if (step.is_null()) {
    hold(holder, json_detail::error("22004", "path element at position " + position + " is null"));
    return false;
  }
  text = step;
  if (!as_integer) return true;
  if (!integer_step(rt::r_text(step).text_view(), integer)) {
    hold(holder, json_detail::error("22P02", "path element at position " + position + " is not an integer: \"" +
                                                 std::string(step.text_view()) + "\""));
    return false;
  }
  return true;
}

}  // namespace json_steps

Value jb_holder() { return Value::list({Value()}); }
bool jb_held(const Value& holder) { return !rec::error_holder::error(holder).is_null(); }

// A null return means the step could not be read; the reason is then in the holder.
Value f_ty_jb_path_step(const Value& holder, const Value& path, const Value& step, const Value& as_integer) {
  Value text;
  int64_t n = 0;
  size_t level = static_cast<size_t>(json_detail::small(step, 0));
  if (!json_steps::read_step(holder, path, level, rt::truth(as_integer), text, n)) return Value();
  return rt::truth(as_integer) ? Value::integer(n) : text;
}

// The value's kind decides how the step is read: "1" is a key for an object and an index for an
// array. Text that is no integer gives null on an array, without an error.
Value f_ex_jb_step(const Value& value, const Value& step) {
  char k = jb_kind(value);
  if (k == 'o') return f_ty_jb_field(value, step);
  int64_t n = 0;
  if (k == 'a' && json_steps::integer_step(rt::r_text(step).text_view(), n)) return f_ty_jb_index(value, Value::integer(n));
  return Value();
}

Value f_ty_jb_field(const Value& value, const Value& key) {
  if (jb_kind(value) != 'o') return Value();
  const Value* v = field_of(value, rt::r_text(key).text_view());
  return v == nullptr ? Value() : *v;
}

bool f_ty_jb_has_key(const Value& value, const Value& key) {
  std::string_view k = rt::r_text(key).text_view();
  switch (jb_kind(value)) {
    // A member holding JSON null still counts as present, because its value is a jsonb value and
    // not a null Value.
    case 'o': return !f_ty_jb_field(value, key).is_null();
    case 'a':
      // Only string elements can match; the number 1 in an array is not found by the key "1".
      for (const Value& e : items_of(value)) {
        if (jb_kind(e) == 's' && rec::jsonb::payload(e).text_view() == k) return true;
      }
      return false;
    case 's': return rec::jsonb::payload(value).text_view() == k;
    default: return false;
  }
}

// Null entries among the keys match nothing. In an array, the string elements equal to a listed
// key go, repeats included.
Value f_ty_jb_delete_keys(const Value& value, const Value& keys) {
  const ValueList& drop = rt::r_list(keys).items();
  auto listed = [&](std::string_view k) {
    for (const Value& d : drop) {
      if (d.is_text() && d.text_view() == k) return true;
    }
    return false;
  };
  char kind = jb_kind(value);
  ValueList kept;
  if (kind == 'o') {
    for (const Value& p : items_of(value)) {
      if (!listed(key_of(p))) kept.emplace_back(p);
    }
    return json_detail::ok(object_of(std::move(kept)));
  }
  if (kind == 'a') {
    for (const Value& e : items_of(value)) {
      if (!(jb_kind(e) == 's' && listed(rec::jsonb::payload(e).text_view()))) kept.emplace_back(e);
    }
    return json_detail::ok(jb_array(std::move(kept)));
  }
  return json_detail::fail("22023", "cannot delete from scalar");
}

Value f_ty_jb_delete_index(const Value& value, const Value& position) {
  char kind = jb_kind(value);
  if (kind == 'o') return json_detail::fail("22023", "cannot delete from object using integer index");
  if (kind != 'a') return json_detail::fail("22023", "cannot delete from scalar");
  const ValueList& items = items_of(value);
  int64_t n = static_cast<int64_t>(items.size());
  int64_t p = json_detail::small(position, INT64_MIN);
  // INT64_MIN marks a position too large for int64. It lies outside every list, so the value comes
  // back unchanged, as for other positions out of range.
  if (p == INT64_MIN) return json_detail::ok(value);
  // Negative positions count from the end: with 3 items, -1 becomes 2 and -4 becomes -1, which is
  // still out of range.
  if (p < 0) p += n;
  if (p < 0 || p >= n) return json_detail::ok(value);
  ValueList kept;
  for (int64_t i = 0; i < n; ++i) {
    if (i != p) kept.emplace_back(items[static_cast<size_t>(i)]);
  }
  return json_detail::ok(jb_array(std::move(kept)));
}

// Handles one step and recurses for the next, rebuilding the container at each level. The level
// must be below the path's length. When a deeper step cannot be read, that part stays as it was
// and the holder tells the caller.
Value f_ty_jb_delete_path(const Value& holder, const Value& value, const Value& path, const Value& step) {
  size_t level = static_cast<size_t>(json_detail::small(step, 0));
  bool last = level + 1 == path_length(path);
  char kind = jb_kind(value);
  Value text;
  int64_t index = 0;
  if (kind == 'o') {
    if (!json_steps::read_step(holder, path, level, false, text, index)) return value;
    ValueList kept;
    for (const Value& p : items_of(value)) {
      if (key_of(p) != text.text_view()) {
        kept.emplace_back(p);
      } else if (!last) {
        kept.emplace_back(pair(rec::json_member::key(p), f_ty_jb_delete_path(holder, rec::json_member::value(p), path,
                                                                             Value::integer(int64_t(level) + 1))));
      }
    }
    return object_of(std::move(kept));
  }
  if (kind == 'a') {
    if (!json_steps::read_step(holder, path, level, true, text, index)) return value;
    const ValueList& items = items_of(value);
    int64_t n = static_cast<int64_t>(items.size());
    if (index < 0) index += n;
    // A missing element is no error: the value returns unchanged and later steps are not read.
    if (index < 0 || index >= n) return value;
    ValueList kept;
    for (int64_t i = 0; i < n; ++i) {
      const Value& e = items[static_cast<size_t>(i)];
      if (i != index) {
        kept.emplace_back(e);
      } else if (!last) {
        kept.emplace_back(f_ty_jb_delete_path(holder, e, path, Value::integer(int64_t(level) + 1)));
      }
    }
    return jb_array(std::move(kept));
  }
  // A scalar has nothing to delete, but the step is still read so that a null one is reported as
  // 22004.
  json_steps::read_step(holder, path, level, false, text, index);
  return value;
}

Value f_ty_jb_concat(const Value& left, const Value& right) {
  if (jb_kind(left) == 'o' && jb_kind(right) == 'o') {
    ValueList pairs(items_of(left));
    for (const Value& p : items_of(right)) pairs.emplace_back(p);
    // The joined list is out of key order and may repeat keys, so it needs jb_object and not
    // object_of.
    return json_detail::ok(jb_object(std::move(pairs)));
  }
  ValueList items;
  for (const Value* side : {&left, &right}) {
    // An array contributes its elements, anything else becomes one element: [1] || 2 gives [1, 2],
    // and {"a": 1} || [2] gives [{"a": 1}, 2].
    if (jb_kind(*side) == 'a') {
      for (const Value& e : items_of(*side)) items.emplace_back(e);
    } else {
      items.emplace_back(*side);
    }
  }
  // Wrapping an object or a scalar adds one level: the only way "||" grows.
  return f_ty_jb_depth_check(jb_array(std::move(items)));
}

// Recursion follows the contained value's depth, which every builder keeps
// within limits::kJsonDepth.
bool f_ty_jb_contains(const Value& a, const Value& b, bool top) {
  char ka = jb_kind(a), kb = jb_kind(b);
  if (ka == 'o') {
    if (kb != 'o') return false;
    // Both objects keep key order, so one walk over a serves every member of b.
    const ValueList& have = items_of(a);
    // `at` only moves forward. With keys a, b, cc in a and b, cc in b, it skips a, matches b, then
    // goes on to cc. This is correct only while both lists are in key order.
    size_t at = 0;
    for (const Value& p : items_of(b)) {
      // Interned keys are one text: the same text is the same key.
      const Value& wanted = rec::json_member::key(p);
      std::string_view key = wanted.text_view();
      for (;; ++at) {
        if (at == have.size()) return false;
        const Value& k = rec::json_member::key(have[at]);
        if (k.same(wanted)) break;
        if (!jb_key_less(k.text_view(), key)) {
          // The key in a is already past the wanted one, so the wanted one cannot follow.
          if (k.text_view() != key) return false;
          break;
        }
      }
      if (!f_ty_jb_contains_member(rec::json_member::value(have[at]), rec::json_member::value(p))) return false;
      ++at;
    }
    return true;
  }
  if (ka == 'a') {
    if (kb == 'a') {
      // Every element of b needs some match in a, but a match may serve several times: [1]
      // contains [1, 1].
      for (const Value& y : items_of(b)) {
        bool found = false;
        for (const Value& x : items_of(a)) {
          if (f_ty_jb_contains_member(x, y)) {
            found = true;
            break;
          }
        }
        if (!found) return false;
      }
      return true;
    }
    // A bare scalar counts as contained in an array at the top level: [1, 2] contains 1, yet [[1,
    // 2]] does not contain [1].
    if (is_scalar(b) && top) {
      for (const Value& x : items_of(a)) {
        if (f_ty_jb_scalar_equal(x, b)) return true;
      }
    }
    return false;
  }
  return f_ty_jb_scalar_equal(a, b);
}

bool f_ty_jb_contains_member(const Value& x, const Value& y) {
  if (jb_is_container(y)) return jb_kind(x) == jb_kind(y) && f_ty_jb_contains(x, y, false);
  return f_ty_jb_scalar_equal(x, y);
}

bool f_ty_jb_scalar_equal(const Value& a, const Value& b) {
  char k = jb_kind(a);
  if (k != jb_kind(b)) return false;
  // The common scalars directly; containers through the order.
  if (k == 's') return rec::jsonb::payload(a).text_view() == rec::jsonb::payload(b).text_view();
  // True and false are separate kinds, so equal kinds already mean equal values.
  if (k == 't' || k == 'f' || k == 'z') return true;
  return jb_compare(a, b, false) == 0;
}

// Makes the containers for the part of a path that does not exist yet. For path {a, 2} from step
// 0, the value v first becomes [null, null, v], then {"a": [null, null, v]}. With no steps left
// the replacement itself comes back.
Value f_ty_jb_chain(const Value& holder, const Value& path, const Value& step, const Value& replacement) {
  // Built from the innermost step outwards, so no recursion.
  size_t from = static_cast<size_t>(json_detail::small(step, 0));
  Value inner = replacement;
  for (size_t i = path_length(path); i > from; --i) {
    const Value& s = step_at(path, i - 1);
    int64_t k = 0;
    if (s.is_text() && json_steps::integer_step(s.text_view(), k)) {
      ValueList items;
      // A negative or zero index gets no padding, so the new array holds just the one element. On
      // refusal the holder is filled, and that is what the caller must check.
      if (k > 0 && !pad_to(holder, items, k)) return replacement;
      items.emplace_back(std::move(inner));
      inner = jb_array(std::move(items));
    } else {
      inner = jb_object(ValueList{pair(s, std::move(inner))});
    }
  }
  return inner;
}

namespace {

// Follows the path while it exists and leaves the rest to f_ty_jb_chain. An error deep inside
// still lets the outer levels rebuild; within_depth later discards that result.
Value assign_at(const Value& holder, const Value& value, const Value& path, size_t level, const Value& replacement) {
  bool last = level + 1 == path_length(path);
  Value next = Value::integer(int64_t(level) + 1);
  char kind = jb_kind(value);
  if (kind == 'o') {
    const Value& key = step_at(path, level);
    ValueList pairs(items_of(value));
    size_t i = json_steps::member_at(pairs, rt::r_text(key).text_view());
    if (i != json_steps::kNoMember) {
      Value& p = pairs[i];
      Value inner = last ? replacement : assign_at(holder, rec::json_member::value(p), path, level + 1, replacement);
      p = pair(rec::json_member::key(p), std::move(inner));
      // Only a value changed, so key order stands; the added member below needs jb_object to sort
      // it in.
      return object_of(std::move(pairs));
    }
    pairs.emplace_back(pair(key, f_ty_jb_chain(holder, path, next, replacement)));
    return jb_object(std::move(pairs));
  }
  if (kind != 'a') {
    json_steps::hold(holder, json_detail::error("22023", "cannot replace existing key",
                                                "The path assumes key is a composite object, but it is a scalar value."));
    return value;
  }
  Value text;
  int64_t index = 0;
  if (!json_steps::read_step(holder, path, level, true, text, index)) return value;
  ValueList items(items_of(value));
  int64_t n = static_cast<int64_t>(items.size());
  if (index < 0) {
    // Assignment before the start is an error, unlike deletion: with 2 items, -2 is the first and
    // -3 is refused.
    if (-index > n) {
      json_steps::hold(holder, json_detail::error("22023", "path element at position " + std::to_string(level + 1) +
                                                               " is out of range: " + std::to_string(index)));
      return value;
    }
    index += n;
  }
  if (index < n) {
    Value& e = items[static_cast<size_t>(index)];
    e = last ? replacement : assign_at(holder, e, path, level + 1, replacement);
    return jb_array(std::move(items));
  }
  // Reached only when the array must grow, so elements already present can be replaced at whatever
  // index. With one item and index 3, two nulls are added before the new element.
  if (!pad_to(holder, items, index)) return value;
  items.emplace_back(f_ty_jb_chain(holder, path, next, replacement));
  return jb_array(std::move(items));
}

}  // namespace

Value f_ty_jb_assign(const Value& holder, const Value& value, const Value& path, const Value& step,
                     const Value& replacement) {
  size_t level = static_cast<size_t>(json_detail::small(step, 0));
  // Every step is one level of the result, so a longer path cannot fit.
  if (static_cast<int64_t>(path_length(path)) > limits::kJsonDepth) {
    json_steps::hold(holder, json_detail::error("54001", "stack depth limit exceeded"));
    return value;
  }
  // No step is left, so the replacement stands for the whole value.
  if (level >= path_length(path)) return replacement;
  return json_steps::within_depth(holder, value, assign_at(holder, value, path, level, replacement));
}

}  // namespace pg_library
