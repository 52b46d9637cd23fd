// jsonb values: the shared words, the object builder that keeps members in
// key order without repeats, the jsonb text form, type names, the scalar
// accessors and casts, and the json accessors over a text and its node tree.
// The text form is written on an explicit stack, so a value of any depth
// prints; the depth check walks the same way.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "sql/json/internal/common.h"
#include "sql/json/json.h"
#include "sql/json/limits.h"
#include "sql/types/types.h"
#include "value/decimal.h"
#include "value/list_moving.h"

namespace pg_library {
namespace {

using rt::Value;
using rt::ValueList;

// Takes its argument by value, marks it and hands it back, so it can sit in the initializer of a
// function-local static: the value is built once, on first use, and stays for the life of the
// process.
Value immortal(Value v) {
  rt::make_immortal(v);
  return v;
}

const Value& tag(char kind) {
  static const Value o = immortal(Value::text("o")), a = immortal(Value::text("a")), s = immortal(Value::text("s")),
                     n = immortal(Value::text("n"));
  switch (kind) {
    case 'o': return o;
    case 'a': return a;
    case 's': return s;
    // Every letter but 'o', 'a' and 's' lands here and yields the number tag. The three words have
    // no case because jb_true, jb_false and jb_null build their values whole.
    default: return n;
  }
}

// The view points into the pair's key, so it must not outlive the pair. It serves json_node and
// jsonb members alike, as both have the same layout.
std::string_view member_key(const Value& pair) { return rec::json_member::key(pair).text_view(); }

void numeric_text_to(const Value& n, std::string& out) {
  const Value& unscaled = rec::numeric::unscaled(n);
  const Value& scale = rec::numeric::scale(n);
  // The fast path needs both parts native and a scale of 0 to 31; anything else goes to
  // f_ty_num_text below.
  if (unscaled.is_native() && scale.is_native() && scale.as_native() >= 0 && scale.as_native() < 32) {
    int64_t u = unscaled.as_native(), k = scale.as_native();
    if (u < 0) out += '-';
    std::string digits = std::to_string(u < 0 ? -u : u);
    // Pads with zeros until one digit is left before the point. For unscaled -5 and scale 2, "5"
    // becomes "005", the point goes in at index 1, and with the sign already written the result is
    // "-0.05".
    if (static_cast<int64_t>(digits.size()) <= k) digits.insert(0, static_cast<size_t>(k + 1 - digits.size()), '0');
    if (k > 0) digits.insert(digits.size() - static_cast<size_t>(k), 1, '.');
    out += digits;
    return;
  }
  out += f_ty_num_text(n).text_view();
}

void scalar_text_to(const Value& v, std::string& out) {
  switch (jb_kind(v)) {
    case 's': json_quote_to(rec::jsonb::payload(v).text_view(), out); break;
    case 'n': numeric_text_to(rec::jsonb::payload(v), out); break;
    case 't': out += "true"; break;
    case 'f': out += "false"; break;
    // Containers would also print as null here, so f_ty_jb_text branches them off before calling.
    default: out += "null"; break;
  }
}

// Converts on an explicit stack; json_node trees are at most 1001 deep,
// but the walk does not depend on it.
struct NodeFrame {
  const Value* node;
  // Index of the next child to convert; once a child is taken, next - 1 is the one in progress.
  size_t next;
  // The converted children so far, moved into the finished container when none are left.
  ValueList items;
};

// Turns a code point offset into a byte offset by counting the bytes that are not UTF-8
// continuation bytes. In "é1" (C3 A9 31) point 1 is byte 2, since A9 is skipped.
int64_t byte_of_point(std::string_view s, bool ascii, int64_t point) {
  if (ascii) return point;
  size_t i = 0;
  for (int64_t seen = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == point) return static_cast<int64_t>(i);
      ++seen;
    }
  }
  // Reached when point equals the number of code points, as an exclusive end at the close of the
  // text does; the answer is then the byte length.
  return static_cast<int64_t>(i);
}

}  // namespace

// ---- Words and kinds -----------------------------------------------------------------

const Value& jb_true() {
  // The list has the kind slot alone, so code must switch on the kind before it reads a payload.
  static const Value v = immortal(Value::list({Value::text("t")}));
  return v;
}
const Value& jb_false() {
  static const Value v = immortal(Value::list({Value::text("f")}));
  return v;
}
const Value& jb_null() {
  static const Value v = immortal(Value::list({Value::text("z")}));
  return v;
}
Value jb_string(const Value& text) { return Value::list({tag('s'), text}); }
Value jb_number(const Value& numeric) { return Value::list({tag('n'), numeric}); }
Value jb_array(ValueList&& elements) { return Value::list({tag('a'), Value::list(std::move(elements))}); }

const Value& json_detail::jb_tag(char kind) { return tag(kind); }

// Gives the same shape as jb_array, but from a raw buffer of count values instead of a ValueList.
Value jb_array_moving(Value* elements, size_t count) {
  return json_detail::jb_node(tag('a'), rt::list_moving(elements, count));
}

char jb_kind_checked(const Value& value) {
  // An empty tag reads as 'z', so k[0] is never taken from an empty view.
  std::string_view k = rt::r_text(rec::jsonb::kind(value)).text_view();
  return k.empty() ? 'z' : k[0];
}

bool jb_is_container(const Value& value) {
  char k = jb_kind(value);
  return k == 'o' || k == 'a';
}

// ---- Object building ---------------------------------------------------------------------

Value jb_object_moving(Value* pairs, size_t count) {
  // Stable: an insertion sort for the small objects that are the rule.
  auto less = [](const Value& x, const Value& y) { return jb_key_less(member_key(x), member_key(y)); };
  Value* end = pairs + count;
  if (count <= 16) {
    for (size_t i = 1; i < count; ++i) {
      // Swaps neighbours on strictly less alone, so equal keys keep their given order; the
      // duplicate pass below depends on that.
      for (size_t j = i; j > 0 && less(pairs[j], pairs[j - 1]); --j) pairs[j].swap(pairs[j - 1]);
    }
  } else if (!std::is_sorted(pairs, end, less)) {
    // Must be the stable sort, for the same reason; input already in order skips it.
    std::stable_sort(pairs, end, less);
  }
  // Of a run of equal keys the last given stays.
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    // Drops a pair when its right neighbour has the same key, which works only once equal keys are
    // adjacent. Given b:1, a:2, b:3, the sort yields a:2, b:1, b:3; b:1 is skipped, b:3 moves into
    // slot 1 and kept ends at 2.
    if (i + 1 < count && member_key(pairs[i]) == member_key(pairs[i + 1])) continue;
    // The test avoids moving a pair onto itself while nothing has been dropped yet.
    if (kept != i) pairs[kept] = std::move(pairs[i]);
    ++kept;
  }
  return json_detail::jb_node(tag('o'), rt::list_moving(pairs, kept));
}

Value jb_object(ValueList&& pairs) { return jb_object_moving(pairs.data(), pairs.size()); }

// Neither sorts nor removes repeats: the caller must pass members already in jb_key_less order
// with distinct keys.
Value jb_object_ordered(ValueList&& pairs) { return Value::list({tag('o'), Value::list(std::move(pairs))}); }

// Builds a fresh list first, because jb_object reorders and moves out of what it is given.
Value f_ty_jb_object(const Value& pairs) { return jb_object(ValueList(rt::r_list(pairs).items())); }

// ---- Text form ------------------------------------------------------------------------------

void json_quote_to(std::string_view text, std::string& out) {
  static const char* const kHex = "0123456789abcdef";
  out += '"';
  // Start of the bytes not yet written; plain stretches are appended in one piece when an escape
  // or the end is met.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up compare above 0x20 and UTF-8 sequences pass through
    // unchanged.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  // If the last byte was escaped, run equals the size and this appends nothing.
  out.append(text.substr(run));
  out += '"';
}

Value f_ty_json_quote(const Value& text) {
  std::string out;
  json_quote_to(rt::r_text(text).text_view(), out);
  return Value::text(std::move(out));
}

Value f_ty_jb_text(const Value& value) {
  struct Frame {
    // Borrowed from the value being printed, which outlives the walk.
    const ValueList* items;
    bool object;
    size_t next;
  };
  std::string out;
  std::vector<Frame> stack;
  const Value* v = &value;
  for (;;) {
    char k = jb_kind(*v);
    if (k == 'o' || k == 'a') {
      const ValueList& items = rec::jsonb::payload(*v).items();
      out += k == 'o' ? '{' : '[';
      stack.push_back(Frame{&items, k == 'o', 0});
    } else {
      scalar_text_to(*v, out);
    }
    // From here a null v means "find the next item". The loop closes each exhausted container
    // until one still has an item, or the stack is empty and the text is complete. For {"a": [1,
    // 2]}, after 2 it writes ']' and then '}' in one go.
    v = nullptr;
    while (v == nullptr && !stack.empty()) {
      Frame& f = stack.back();
      if (f.next == f.items->size()) {
        out += f.object ? '}' : ']';
        stack.pop_back();
        continue;
      }
      // next is still the index of the item about to be written, so the first one gets no
      // separator.
      if (f.next > 0) out += ", ";
      const Value& item = (*f.items)[f.next++];
      if (f.object) {
        json_quote_to(member_key(item), out);
        out += ": ";
        v = &rec::json_member::value(item);
      } else {
        v = &item;
      }
    }
    if (v == nullptr) break;
  }
  return Value::text(std::move(out));
}

Value f_ty_jb_typeof(const Value& value) {
  switch (jb_kind(value)) {
    case 'o': return Value::text("object");
    case 'a': return Value::text("array");
    case 's': return Value::text("string");
    case 'n': return Value::text("number");
    case 't':
    case 'f': return Value::text("boolean");
    default: return Value::text("null");
  }
}

namespace {

// The bytes of a number in PostgreSQL's stored form, a numeric: a
// four-byte header, two bytes of sign and scale, two per four digits.
int64_t stored_number_bytes(const Value& numeric) {
  // Rounds the digits up to groups of four: a 5-digit unscaled value takes 2 groups, so 6 + 4 = 10
  // bytes.
  return 6 + 2 * ((velmar::digit_count(rec::numeric::unscaled(numeric)) + 3) / 4);
}

Value elements_too_large(bool object) {
  return json_detail::fail("54000", std::string("total size of jsonb ") + (object ? "object" : "array") +
                                        " elements exceeds the maximum of " +
                                        std::to_string(limits::kJsonbElementBytes) + " bytes");
}

}  // namespace

Value f_ty_jb_depth_check(const Value& value) {
  // Containers on the way down, each with the next item to visit and the
  // stored bytes of its elements so far, which PostgreSQL bounds as it
  // writes each one: an object's keys first, then its values; a number or
  // a container starts at a multiple of four.
  struct Frame {
    const ValueList* items;
    bool object;
    size_t next;
    int64_t bytes;
  };
  std::vector<Frame> stack;
  auto enter = [&stack](const Value& container) {
    bool object = jb_kind(container) == 'o';
    const ValueList& items = rec::jsonb::payload(container).items();
    int64_t keys = 0;
    if (object) {
      // Keys are all counted on entry, so the running size starts with them before any value is
      // added.
      for (const Value& member : items) keys += int64_t(member_key(member).size());
    }
    stack.push_back(Frame{&items, object, 0, keys});
  };
  // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
  auto aligned = [](int64_t bytes) { return (bytes + 3) & ~int64_t{3}; };
  // A scalar at the top pushes nothing, so it passes without any check.
  if (jb_is_container(value)) enter(value);
  while (!stack.empty()) {
    // Tested right after each push, before the new container's items are read: a nesting of
    // exactly kJsonDepth passes, one more fails.
    if (static_cast<int64_t>(stack.size()) > limits::kJsonDepth) return json_detail::depth_exceeded();
    Frame& f = stack.back();
    // Runs again after each item, so an oversized container is refused as soon as its sum crosses
    // the limit.
    if (f.bytes > limits::kJsonbElementBytes) return elements_too_large(f.object);
    if (f.next == f.items->size()) {
      // A header and an entry per key and per element before the elements.
      int64_t entries = int64_t(f.items->size()) * (f.object ? 2 : 1);
      // For ["abc", "de"] this is 4 + 4 * 2 + 5 = 17; for {"a": "bc"} it is 4 + 4 * 2 + 3 = 15.
      int64_t bytes = 4 + 4 * entries + f.bytes;
      if (bytes > limits::kJsonbElementBytes) return elements_too_large(f.object);
      stack.pop_back();
      // A finished container counts in full, header and entries included, towards its parent, so
      // the limit also applies to nested sizes added up.
      if (!stack.empty()) stack.back().bytes = aligned(stack.back().bytes) + bytes;
      continue;
    }
    const Value& item = (*f.items)[f.next++];
    const Value& v = f.object ? rec::json_member::value(item) : item;
    switch (jb_kind(v)) {
      case 'o':
      // The push may reallocate the stack and leave f dangling, so f must not be used after this
      // call in the same round.
      case 'a': enter(v); break;
      case 's': f.bytes += int64_t(rec::jsonb::payload(v).text_view().size()); break;
      case 'n': f.bytes = aligned(f.bytes) + stored_number_bytes(rec::jsonb::payload(v)); break;
      // The three words add no element bytes; their entry is counted when the container closes.
      default: break;
    }
  }
  return json_detail::ok(value);
}

// ---- Scalar accessors and casts ------------------------------------------------------------

Value f_ty_jb_scalar_text(const Value& value) {
  switch (jb_kind(value)) {
    // The bare text, without the quotes and escapes that f_ty_jb_text would write.
    case 's': return rec::jsonb::payload(value);
    // A JSON null becomes an absent value, not the text "null".
    case 'z': return Value();
    default: return f_ty_jb_text(value);
  }
}

Value f_ty_jb_index(const Value& value, const Value& index) {
  if (jb_kind(value) != 'a') return Value();
  return json_detail::element_at(rec::jsonb::payload(value).items(), index);
}

Value f_ty_jb_cast_scalar(const Value& value, const Value& type, const Value& typmod, const Value& explicit_cast) {
  char k = jb_kind(value);
  bool to_bool = json_detail::small(type) == oid::kBool;
  // Booleans cast to bool alone and numbers to the other types alone; a number to bool, or a
  // string to anything, falls through to the error.
  if (to_bool && (k == 't' || k == 'f')) return json_detail::ok(Value::boolean(k == 't'));
  if (!to_bool && k == 'n') {
    // The payload is already a numeric, so the ordinary numeric cast applies typmod and decides
    // the outcome, errors included.
    return f_ty_cast(rec::jsonb::payload(value), Value::integer(oid::kNumeric), type, typmod, explicit_cast);
  }
  // The message says "numeric" where f_ty_jb_typeof would say "number".
  std::string word = k == 'n' ? "numeric" : std::string(f_ty_jb_typeof(value).text_view());
  return json_detail::fail("22023", "cannot cast jsonb " + word + " to type " +
                                        std::string(f_ty_display(type, Value::native(-1)).text_view()));
}

// ---- json accessors ----------------------------------------------------------------------------

Value f_ty_jb_from_json(const Value& text, const Value& node) {
  // Converted on an explicit stack, children before their container.
  rt::r_text(text);
  std::vector<NodeFrame> stack;
  Value done;
  // Non-null while a node waits to be converted; null means carry on with the container on top of
  // the stack.
  const Value* current = &node;
  for (;;) {
    if (current != nullptr) {
      std::string_view kind = rec::json_node::kind(*current).text_view();
      if (kind == "object" || kind == "array") {
        stack.push_back(NodeFrame{current, 0, ValueList()});
        current = nullptr;
        // Skips the attach step below: a container just opened has no finished value yet, and its
        // parent must wait for it.
        continue;
      }
      if (kind == "string") {
        done = jb_string(rec::json_node::payload(*current));
      } else if (kind == "number") {
        // The digits are cut from the source text by the node's offsets, so text must be the one
        // the node was read from.
        Value parsed = f_ty_num_parse(f_ty_json_raw(text, *current));
        if (!json_detail::succeeded(parsed)) return json_detail::fail("22003", "value overflows numeric format");
        done = jb_number(json_detail::payload(parsed));
      } else {
        done = kind == "true" ? jb_true() : (kind == "false" ? jb_false() : jb_null());
      }
      current = nullptr;
    } else if (!stack.empty()) {
      NodeFrame& f = stack.back();
      bool object = rec::json_node::kind(*f.node).text_view() == "object";
      const ValueList& children = rec::json_node::payload(*f.node).items();
      if (f.next < children.size()) {
        const Value& child = children[f.next++];
        current = object ? &rec::json_member::value(child) : &child;
        continue;
      }
      // Moves the items out before the pop destroys their frame. jb_object sorts them and keeps
      // the last of repeated keys, so {"a":1,"a":2} becomes {"a": 2}.
      done = object ? jb_object(std::move(f.items)) : jb_array(std::move(f.items));
      stack.pop_back();
    }
    // An empty stack after a finished value means that value was the root.
    if (stack.empty()) return json_detail::ok(done);
    NodeFrame& parent = stack.back();
    if (rec::json_node::kind(*parent.node).text_view() == "object") {
      // next was advanced when this child was taken, so its member, and with it the key, is one
      // back.
      const Value& member = rec::json_node::payload(*parent.node).items()[parent.next - 1];
      parent.items.emplace_back(Value::list({rec::json_member::key(member), std::move(done)}));
    } else {
      parent.items.emplace_back(std::move(done));
    }
  }
}

Value f_ty_json_raw(const Value& text, const Value& node) {
  std::string_view s = rt::r_text(text).text_view();
  bool ascii = text.text_object().ascii;
  int64_t from = byte_of_point(s, ascii, json_detail::small(rec::json_node::start(node), 0));
  int64_t to = byte_of_point(s, ascii, json_detail::small(rec::json_node::end(node), 0));
  // Cuts the source as written, quotes and inner spacing included. In [é, 12] the number spans
  // points 4 to 6, which are bytes 5 to 7 because é takes two.
  return Value::text(s.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
}

Value f_ty_json_scalar(const Value& text, const Value& node) {
  std::string_view kind = rec::json_node::kind(node).text_view();
  if (kind == "string") return rec::json_node::payload(node);
  if (kind == "null") return Value();
  // Numbers, booleans and containers keep their source spelling, so 1.0 stays "1.0".
  return f_ty_json_raw(text, node);
}

Value f_ty_json_index(const Value& node, const Value& index) {
  if (rec::json_node::kind(node).text_view() != "array") return Value();
  return json_detail::element_at(rec::json_node::payload(node).items(), index);
}

Value f_ty_json_field(const Value& node, const Value& key) {
  if (rec::json_node::kind(node).text_view() != "object") return Value();
  std::string_view k = rt::r_text(key).text_view();
  const ValueList& members = rec::json_node::payload(node).items();
  // Searches from the end so that the last of repeated keys wins, in line with jb_object_moving.
  for (size_t i = members.size(); i > 0; --i) {
    if (member_key(members[i - 1]) == k) return rec::json_member::value(members[i - 1]);
  }
  return Value();
}

Value f_ty_json_typeof(const Value& node) {
  std::string_view kind = rec::json_node::kind(node).text_view();
  if (kind == "true" || kind == "false") return Value::text("boolean");
  // The remaining kind words serve as the type names, so the node's own slot is returned.
  return rec::json_node::kind(node);
}

}  // namespace pg_library
