// Scene model helpers: exact numbers on the 0.0001 grid, options, marks,
// identifiers, typed arrays and the editability gate.
#include "document/graphic/scene.h"

#include <algorithm>
#include <cctype>

#include "document/kernel/kernel.h"
#include "value/decimal.h"
#include "value/node.h"
#include "value/runtime.h"
#include "document/records/generated/graphic.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
using node::NodeKind;

namespace {

// Turns number nodes into whole counts of 0.0001 and back, and reads, searches, tests and rebuilds
// the map nodes that stand for marks. Number readers try a 64-bit path first, fall back to runtime
// integers, and end at the same range check, so bad or oversized input fails instead of wrapping.
// Map lookups pass through fields_into, which sees through annotations and hands out pointers into
// the caller's tree, so that tree must outlive them. Walks over nested marks use an explicit
// stack, a work budget and a depth bound in place of recursion.
[[noreturn]] void not_exact() { rt::fail("Graphic coordinate must be an exact number"); }
[[noreturn]] void out_of_range() { rt::fail("Graphic coordinate is out of range"); }

// The integer of an "int" node as int64 when it has at most 18 digits.
bool small_int(const Value& n, int64_t& out) {
  const Value& p = n.items().size() == 2 ? node::payload(n) : Value();
  if (!p.is_text()) not_exact();
  std::string_view s = p.text_view();
  bool negative = !s.empty() && s[0] == '-';
  std::string_view digits = negative ? s.substr(1) : s;
  // Eighteen digits stay below 10^18, which fits int64, so the loop needs no overflow test. Longer
  // texts leave here before their characters are checked; int_value parses those.
  if (digits.empty() || digits.size() > 18) return false;
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') not_exact();
    v = v * 10 + (c - '0');
  }
  out = negative ? -v : v;
  return true;
}

Value int_value(const Value& n) {
  if (!kind_is(n, NodeKind::Int) || n.items().size() != 2 || !node::payload(n).is_text()) not_exact();
  return rt::decimal_value(node::payload(n).text_view());
}

// The bound is symmetric, so a value that passes can be negated without leaving the range.
Quanta from_runtime(const Value& v) {
  int64_t out = 0;
  if (!rt::to_int64(v, out) || out > kMaxQuanta || out < -kMaxQuanta) out_of_range();
  return out;
}

// [exponent, mantissa] of a decimal fraction node.
void decimal_parts(const Value& d, Value& exponent, Value& mantissa) {
  const Value& content = node::tag_content(d);
  if (!kind_is(content, NodeKind::Seq)) not_exact();
  const ValueList& parts = node_items(content);
  if (parts.size() != 2) not_exact();
  exponent = int_value(parts[0]);
  mantissa = int_value(parts[1]);
}

// mantissa x 10^(exponent + 4), exact when `exact` is set (false when it
// would round), else rounded half away from zero.
bool decimal_quanta(const Value& d, Quanta& out, bool exact) {
  Value e, m;
  decimal_parts(d, e, m);
  int64_t exp = 0;
  // An exponent too large for int64 is replaced by half the int64 limit, keeping its sign, so that
  // adding 4 below cannot overflow.
  if (!rt::to_int64(e, exp)) exp = rt::is_negative(e) ? INT64_MIN / 2 : INT64_MAX / 2;
  int64_t shift = exp + 4;
  // Zero is settled before the exponent is looked at, so a zero mantissa is accepted with an
  // exponent of any size.
  if (is_zero(m)) {
    out = 0;
    return true;
  }
  if (shift >= 0) {
    // A nonzero integer times 10^21 is far beyond kMaxQuanta, so this refuses early and spares
    // building a huge power of ten.
    if (shift > 20) out_of_range();
    out = from_runtime(rt::r_mul(m, pow10(shift)));
    return true;
  }
  int64_t k = -shift;
  // This also keeps pow10 from being asked for an enormous divisor. With k equal to the digit
  // count the division still has to run: mantissa 50 with k = 2 is 0.5 and rounds to 1.
  if (k > digit_count(m)) {  // |m| < 10^(k-1), so it rounds to 0
    out = 0;
    return !exact;
  }
  Value divisor = pow10(k);
  // The remainder is taken of the magnitude, so the sign of the mantissa has no part in the test.
  if (exact && !is_zero(rt::r_mod(f_xd_abs(m), divisor))) return false;
  out = from_runtime(round_quotient(m, divisor, Rounding::HalfUp));
  return true;
}

}  // namespace

Quanta checked_quanta(__int128 v) {
  if (v > kMaxQuanta || v < -kMaxQuanta) out_of_range();
  return static_cast<Quanta>(v);
}

// Works on the magnitude and restores the sign last, which makes ties move away from zero on both
// sides. For 7 / 2 it computes (7 + 1) / 2 = 4, and for -7 / 2 it gives -4; 4 / 3 becomes (4 + 1)
// / 3 = 1.
Quanta round_div(__int128 n, __int128 d) {
  bool negative = n < 0;
  __int128 m = negative ? -n : n;
  __int128 q = (m + d / 2) / d;
  return checked_quanta(negative ? -q : q);
}

Quanta number_quanta(const Value& number) {
  const Value& n = strip(number);
  switch (node::kind_of(n)) {
    case NodeKind::Int: {
      int64_t v = 0;
      // The product is formed in 128 bits because an 18-digit integer times 10000 does not fit
      // int64. Integer 12 becomes 120000.
      if (small_int(n, v)) return checked_quanta(static_cast<__int128>(v) * 10000);
      return from_runtime(rt::r_mul(int_value(n), Value::native(10000)));
    }
    case NodeKind::Tagged: {
      if (!is_tag(n, node::kTagDecimal)) not_exact();
      const Value& content = node::tag_content(n);
      // The common form [-4, m] with a small mantissa.
      if (kind_is(content, NodeKind::Seq) && node_items(content).size() == 2) {
        const ValueList& parts = node_items(content);
        int64_t e = 0, m = 0;
        // With exponent -4 the mantissa already is the count of quanta, so [-4, 125000] is read as
        // 125000 without runtime arithmetic. Other exponents and longer mantissas go to
        // decimal_quanta: [-1, 125] has shift 3 and gives the same 125000.
        if (kind_is(parts[0], NodeKind::Int) && kind_is(parts[1], NodeKind::Int) && small_int(parts[0], e) &&
            small_int(parts[1], m) && e == -4) {
          return checked_quanta(m);
        }
      }
      Quanta out = 0;
      decimal_quanta(n, out, false);
      return out;
    }
    default: not_exact();
  }
}

// Needed where rounding would hide a difference: 0.00005 is [-5, 5], which number_quanta rounds to
// 1 quantum, while this answers false for 1. A node that is not a number, or one out of range,
// fails rather than answering false.
bool number_is_exactly(const Value& number, Quanta quanta) {
  const Value& n = strip(number);
  if (kind_is(n, NodeKind::Int)) return number_quanta(n) == quanta;
  if (!is_tag(n, node::kTagDecimal)) not_exact();
  Quanta out = 0;
  return decimal_quanta(n, out, true) && out == quanta;
}

Quanta f_vg_q(const Value& decimal_text) { return number_quanta(f_vk_number(decimal_text)); }
Quanta vg_q(std::string_view decimal_text) { return f_vg_q(Value::text(decimal_text)); }

// The exponent is fixed at -4 and trailing zeros stay, so 12.5 is written as [-4, 125000]. That is
// the form number_quanta reads on its short path, and the round trip is exact.
Value f_vg_n(Quanta quanta) {
  static const Value& minus_four = node::interned("-4");
  return node::tagged(node::interned("4"),
                      node::seq({Value::list({node::kind_text(NodeKind::Int), minus_four}),
                                 node::integer(quanta)}));
}

// The fallback covers a missing key and an absent node; a value of another kind that is not a
// number still fails in number_quanta.
Quanta f_vg_num(const Value& map, std::string_view key, Quanta fallback) {
  const Value* v = field(map, key);
  if (!v || kind_is(*v, NodeKind::Absent)) return fallback;
  return number_quanta(*v);
}

// Entries that are not lists of at least two items are skipped, and the first match wins, so an
// option appended later does not override an earlier one.
Value f_vg_opt(const Value& options, std::string_view key, const Value& fallback) {
  if (!options.is_list()) return fallback;
  for (const Value& pair : options.items()) {
    if (!pair.is_list() || pair.items().size() < 2) continue;
    const Value& k = graphic_args::option::key(pair);
    if (k.is_text() && k.text_view() == key) return graphic_args::option::value(pair);
  }
  return fallback;
}

Value opt_text(const Value& options, std::string_view key, std::string_view fallback) {
  Value v = f_vg_opt(options, key, Value());
  // A null result can mean a missing key or a stored null. has_opt tells them apart, so the
  // fallback replaces a missing key while a stored null goes on to r_text.
  if (v.is_null() && !has_opt(options, key)) return Value::text(fallback);
  return rt::r_text(v);
}

bool has_opt(const Value& options, std::string_view key) {
  if (!options.is_list()) return false;
  for (const Value& pair : options.items()) {
    if (pair.is_list() && pair.items().size() >= 2 && graphic_args::option::key(pair).is_text() &&
        graphic_args::option::key(pair).text_view() == key) {
      return true;
    }
  }
  return false;
}

// The result refers into `n` or to a shared empty list, so `n` must stay alive while the items are
// read. A node that is not a sequence yields the empty list, not an error.
const ValueList& f_vg_seq(const Value& n) {
  // Allocated once and not destroyed, so references to its items stay valid for the whole run.
  static const Value& empty = *new Value(Value::list());
  const Value& s = strip(n);
  if (kind_is(s, NodeKind::Seq) && s.items().size() == 2 && node::payload(s).is_list()) return node::payload(s).items();
  return empty.items();
}

const ValueList& f_vg_seq_at(const Value& n, std::string_view key) {
  static const ValueList none;
  const Value* found = vk_find(n, key);
  return found ? f_vg_seq(*found) : none;
}

Value f_vg_id(const Value& mark) { return display_key(mark, "name"); }
// Gives "" both for a mark without a name and for a node that is not a map.
std::string mark_id(const Value& mark) {
  const Value& m = strip(mark);
  if (!kind_is(m, NodeKind::Map)) return std::string();
  return name_text(field(m, "name"));
}

std::string name_text(const Value* name) {
  if (!name) return std::string();
  // A plain text node is copied straight from its payload; other nodes go through f_vk_display.
  // Both paths return an owned string, so nothing points into the temporary display value.
  if (kind_is(*name, NodeKind::Text) && name->items().size() == 2 && node::payload(*name).is_text()) {
    return std::string(node::payload(*name).text_view());
  }
  return std::string(f_vk_display(*name).text_view());
}

bool f_vg_tag(const Value& n, uint64_t tag) { return is_tag(n, tag); }

// There is one more part than there are separators: "a,,b" gives "a", "" and "b", and an empty
// text gives one empty part.
std::vector<std::string> split_text(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    parts.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

Value f_vg_split(const Value& text, const Value& separator) {
  std::string_view sep = rt::r_text(separator).text_view();
  ValueList out;
  // An empty separator would match at every position without advancing `start`, so the whole text
  // is returned as one item.
  if (sep.empty()) {
    out.push_back(rt::r_text(text));
  } else {
    // The separator's first character: an ASCII separator splits bytes; a
    // longer one splits at its first code point's bytes.
    size_t width = 1;
    // The first byte of a UTF-8 sequence tells its length: 0xC3 gives a width of 2. The min below
    // keeps a separator that ends early from being read past its end.
    unsigned char lead = static_cast<unsigned char>(sep[0]);
    if (lead >= 0xF0) width = 4; else if (lead >= 0xE0) width = 3; else if (lead >= 0xC0) width = 2;
    std::string_view first = sep.substr(0, std::min(width, sep.size()));
    std::string_view t = rt::r_text(text).text_view();
    size_t start = 0;
    for (;;) {
      size_t at = t.find(first, start);
      if (at == std::string_view::npos) break;
      out.push_back(Value::text(t.substr(start, at - start)));
      start = at + first.size();
    }
    out.push_back(Value::text(t.substr(start)));
  }
  return Value::list(std::move(out));
}

// The result has two forms: "none" becomes a symbol node, while "#" with six hex digits becomes a
// text node with its letter case kept. The length is tested before t[0] is read, so an empty text
// fails cleanly.
Value paint_of(std::string_view t) {
  if (t == "none") return node::symbol("none");
  bool ok = t.size() == 7 && t[0] == '#';
  // The cast matters because isxdigit is undefined for negative char values, which bytes above 127
  // can be.
  for (size_t i = 1; ok && i < t.size(); ++i) ok = std::isxdigit(static_cast<unsigned char>(t[i])) != 0;
  if (!ok) rt::fail("Use a six-digit colour");
  return node::text(t);
}
Value f_vg_paint(const Value& text) { return paint_of(rt::r_text(text).text_view()); }

namespace {

}  // namespace

namespace {

bool same_key(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

const Value* field(const Value& map, std::string_view key) {
  const Value* found = nullptr;
  fields_into(map, {key}, &found);
  return found;
}

// The caller must set `found` to nulls first, since a slot that is already filled is taken as
// found. The pointers refer into the map and already have annotations removed.
void fields_into(const Value& map, std::initializer_list<std::string_view> keys, const Value** found) {
  const Value& m = strip(map);
  if (!kind_is(m, NodeKind::Map)) return;
  size_t missing = keys.size();
  for (const Value& entry : node_items(m)) {
    // Called for its failure alone; the result is unused.
    if (!entry.is_list() || entry.items().size() != 2) entry_key(entry);  // fails on a malformed entry
    const Value& k = node::pair_key(entry);
    if (!k.is_list() || k.items().size() != 2) continue;
    const Value& t = node::payload(k);
    if (!t.is_text()) continue;
    // Keys are a few bytes: lengths and bytes compared in line.
    const std::string_view name = t.text_view();
    size_t i = 0;
    for (std::string_view key : keys) {
      // Testing the slot first makes the first entry win: for entries role, source, role the
      // second role is passed over.
      if (!found[i] && same_key(key, name)) {
        // The payload spells the key but the key node is of another kind, such as bytes, so the
        // entry does not count.
        if (!kind_is(k, NodeKind::Text)) break;
        found[i] = &strip(node::pair_value(entry));
        // The scan ends once every key is found, so entries after that point are not examined for
        // their form.
        if (--missing == 0) return;
        break;
      }
      ++i;
    }
  }
}

// Because a lookup in an absent node finds nothing, calls can be nested, as in get(get(subject,
// "precision"), "coordinate"), without testing the steps between.
const Value& get(const Value& map, std::string_view key) {
  static const Value& absent = *[] {
    Value* v = new Value(node::absent());
    rt::make_immortal(*v);
    return v;
  }();
  const Value* found = field(map, key);
  return found ? *found : absent;
}

std::string_view role_of(const Value& mark) {
  const Value* role = field(mark, "role");
  return role ? symbol_word(*role) : std::string_view();
}

// Annotations are not removed here. role_of can rely on that because field has already stripped
// the value.
std::string_view symbol_word(const Value& symbol) {
  if (!is_tag(symbol, node::kTagSymbol)) return std::string_view();
  const Value& inner = node::tag_content(symbol);
  if (!kind_is(inner, NodeKind::Text) || inner.items().size() != 2 || !node::payload(inner).is_text()) {
    return std::string_view();
  }
  return node::payload(inner).text_view();
}

Value key_entry(std::string_view key, Value value) { return node::pair(node::text(key), std::move(value)); }

namespace {

// Visits the identifier of a mark and of every mark nested in it, groups to
// their depth bound; stops once `visit` answers true.
template <typename Visit>
bool any_nested_id(const Value& mark, Visit visit) {
  std::vector<std::pair<const Value*, int>> stack{{&mark, 0}};
  rt::Budget work = graphic_budget();
  while (!stack.empty()) {
    auto [m, depth] = stack.back();
    stack.pop_back();
    work.spend();
    if (visit(mark_id(*m))) return true;
    // A mark at the bound has its own identifier visited, but its children are left out.
    if (depth >= kMaxGroupDepth) continue;
    const Value& map = strip(*m);
    if (!kind_is(map, NodeKind::Map)) continue;
    for (const Value& c : f_vg_seq(get(map, "children"))) stack.emplace_back(&c, depth + 1);
  }
  return false;
}

}  // namespace

// An empty id matches a mark that has no name, because mark_id answers "" for it.
bool f_vg_has_id(const Value& mark, std::string_view id) {
  return any_nested_id(mark, [&](std::string_view own) { return own == id; });
}

IdPool::IdPool(const ValueList& marks) {
  for (const Value& m : marks) add(m);
}

void IdPool::add_id(std::string_view id) {
  // Accepts "v" with 1 to 18 digits and no leading zero, which cannot overflow 64 bits. Names such
  // as "v0" and "v07" are ignored, as take does not produce those spellings.
  if (id.size() < 2 || id.size() > 19 || id[0] != 'v' || id[1] == '0') return;
  uint64_t n = 0;
  for (char c : id.substr(1)) {
    if (c < '0' || c > '9') return;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  used_.insert(n);
}

void IdPool::add(const Value& mark) {
  any_nested_id(mark, [&](std::string_view own) {
    add_id(own);
    // Answering false keeps the walk going, so every mark down to the depth bound is recorded.
    return false;
  });
}

// The floor moves upward and numbers are not given back, so a run of calls scans each number once.
// With 1, 2 and 4 used, the first call gives "v3" and the next "v5".
std::string IdPool::take() {
  while (used_.count(floor_)) ++floor_;
  used_.insert(floor_);
  return "v" + std::to_string(floor_);
}

// The pool is dropped on return, so two calls with the same marks give the same identifier. Use
// one IdPool when several are needed before the marks are added.
Value f_vg_next(const Value& marks) {
  IdPool pool(rt::r_list(marks).items());
  return Value::text(pool.take());
}

Value f_vg_shape(std::string_view role, ValueList pairs) {
  pairs.push_back(key_entry("role", node::symbol(role)));
  return node::map(std::move(pairs));
}

// Width 0 takes the stroke away altogether, and `stroke` is then not checked as a colour. The fill
// is written in either case.
Value f_vg_ink(const Value& mark, std::string_view stroke, std::string_view fill, Quanta width) {
  Value out = vg_put(mark, "fill", node::map({key_entry("paint", paint_of(fill))}));
  if (width == 0) return vg_without(out, "stroke");
  return vg_put(out, "stroke",
                node::map({key_entry("paint", paint_of(stroke)), key_entry("width", f_vg_n(width)),
                           key_entry("cap", node::symbol("round")), key_entry("join", node::symbol("round"))}));
}

Value f_vg_first(const Value& mark, bool text) {
  std::string_view own = role_of(mark);
  // A mark that is not a group is answered without a walk. A mark without a role counts as not
  // being text.
  if (own != "group") return (own == "text") == text ? mark : node::absent();
  std::vector<std::pair<const Value*, int>> stack{{&mark, 0}};
  rt::Budget work = graphic_budget();
  while (!stack.empty()) {
    auto [m, depth] = stack.back();
    stack.pop_back();
    work.spend();
    std::string_view role = role_of(*m);
    if (role != "group") {
      if ((role == "text") == text) return *m;
      continue;
    }
    if (depth >= kMaxGroupDepth) continue;
    const ValueList& children = f_vg_seq(get(*m, "children"));
    // Pushed in reverse so that the first child is popped first, which gives the depth-first order
    // in which the marks are stored.
    for (size_t i = children.size(); i-- > 0;) stack.emplace_back(&children[i], depth + 1);
  }
  return node::absent();
}

// Writes the most significant byte first at fixed width: 300 in 2 bytes is "012c". Negative values
// are refused, so signed callers must convert first.
std::string f_vg_hex(int64_t value, int bytes) {
  // The limit is tested for fewer than 8 bytes, because shifting a 64-bit one by 64 is undefined,
  // and every non-negative int64 fits 8 bytes anyway.
  if (value < 0 || (bytes < 8 && value >= (int64_t{1} << (8 * bytes)))) {
    rt::fail("Graphic coordinate exceeds typed-array range");
  }
  static const char digits[] = "0123456789abcdef";
  std::string out(static_cast<size_t>(2 * bytes), '0');
  for (int i = 2 * bytes - 1; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = digits[value & 15];
  return out;
}

Value f_vg_array(const std::vector<int64_t>& values, bool is_signed) {
  std::string hexits;
  hexits.reserve(values.size() * (is_signed ? 8 : 2));
  for (int64_t v : values) {
    if (is_signed) {
      if (v < -2147483648LL || v > 2147483647LL) rt::fail("Path exceeds graphic coordinate range");
      // Adding 2^32 gives the two's complement pattern: -2 becomes 4294967294, written "fffffffe".
      hexits += f_vg_hex(v < 0 ? v + 4294967296LL : v, 4);
    } else {
      hexits += f_vg_hex(v, 1);
    }
  }
  // Tag 74 means signed 32-bit and tag 64 unsigned 8-bit, both big-endian here, so these must
  // agree with the element widths written above. typed_array reads both back.
  return node::tagged(is_signed ? 74 : 64, node::bytes_hex(hexits));
}

std::vector<int64_t> typed_array(const Value& n) {
  const Value& t = strip(n);
  if (node::kind_of(t) != NodeKind::Tagged || t.items().size() != 3) rt::fail("expected integer array");
  uint64_t tag = node::tag_number(t);
  if (!is_tag(t, tag) || tag < 64 || tag > 79) rt::fail("expected integer array");
  if (tag == 76) rt::fail("reserved integer array tag");
  const Value& content = node::tag_content(t);
  if (!kind_is(content, NodeKind::Bytes) || content.items().size() != 2 || !node::payload(content).is_text()) {
    rt::fail("expected integer array");
  }
  std::string_view hexits = node::payload(content).text_view();
  // The tag carries the layout: its low two bits give the width, the next bit the byte order, and
  // 72 upward is signed. Tag 74 has 74 % 4 = 2, so 4 bytes, and 74 % 8 = 2, so big-endian.
  size_t width = size_t{1} << (tag % 4);
  bool little = tag % 8 >= 4;
  bool is_signed = tag >= 72;
  if (hexits.size() % (2 * width) != 0) rt::fail("invalid integer array length");
  std::vector<int64_t> out;
  out.reserve(hexits.size() / (2 * width));
  rt::Budget work = graphic_budget();
  for (size_t at = 0; at < hexits.size(); at += 2 * width) {
    work.spend();
    uint64_t v = 0;
    for (size_t b = 0; b < width; ++b) {
      // Bytes are gathered from the most significant down in either order. Tag 69 is little-endian
      // with 2 bytes, so "0102" reads 02 and then 01, giving 0x0201 = 513.
      size_t index = little ? width - 1 - b : b;
      uint64_t byte = 0;
      if (!rt::hex_word(hexits.substr(at + 2 * index, 2), byte)) rt::fail("expected integer array");
      v = (v << 8) | byte;
    }
    int64_t s = static_cast<int64_t>(v);
    // A set top bit means a negative element, so 2^(8 * width) is subtracted: 0xfffffffe in 4
    // bytes becomes -2. Eight-byte elements already have the right value from the cast.
    if (is_signed && width < 8 && (v >> (8 * width - 1)) & 1) s = static_cast<int64_t>(v) - (int64_t{1} << (8 * width));
    if (!is_signed && width == 8 && v > static_cast<uint64_t>(INT64_MAX)) rt::fail("Graphic coordinate is out of range");
    out.push_back(s);
  }
  return out;
}

Quanta subject_quantum(const Value& subject) {
  return f_vg_num(get(subject, "precision"), "coordinate", 1);
}

namespace {

// The gate of one mark; `bytes` gathers the size of the stored picture texts.
std::string gate_mark(const Value& mark, size_t& bytes) {
  std::vector<std::pair<const Value*, int>> stack{{&mark, 0}};
  rt::Budget work = graphic_budget();
  while (!stack.empty()) {
    auto [m, depth] = stack.back();
    stack.pop_back();
    work.spend();
    bytes += 400;
    // One pass over the mark's entries for the three keys read here.
    const Value* fields[3] = {nullptr, nullptr, nullptr};
    fields_into(*m, {"role", "source", "children"}, fields);
    std::string_view role = fields[0] ? symbol_word(*fields[0]) : std::string_view();
    static const char* const kRoles[] = {"rect", "ellipse", "line", "path", "polyline", "polygon", "text", "image", "group"};
    // A mark without a role has the empty word here and is refused like an unknown one.
    if (std::find_if(std::begin(kRoles), std::end(kRoles), [&](const char* r) { return role == r; }) == std::end(kRoles)) {
      return "An unsupported graphic primitive is preserved read-only.";
    }
    if (role == "image") {
      Value shown = fields[1] ? f_vk_display(*fields[1]) : Value::text("");
      std::string_view source = shown.text_view();
      bytes += source.size();
      // Keeps the part before the first ';', so "data:image/png;base64,..." is compared as
      // "data:image/png". Without a ';' the whole source is compared, and a missing source is
      // refused.
      std::string_view media = source.substr(0, source.find(';'));
      static const char* const kMedia[] = {"data:image/png", "data:image/jpeg", "data:image/webp", "data:image/gif",
                                           "data:image/svg+xml"};
      if (std::find_if(std::begin(kMedia), std::end(kMedia), [&](const char* s) { return media == s; }) ==
          std::end(kMedia)) {
        return "This graphic contains an unresolved image. Its source is preserved; embed its image assets before "
               "editing.";
      }
    }
    if (role != "group") continue;
    // A group at the bound is refused even when empty. The other walks silently skip children
    // there, so a scene that passes has no marks hidden from them.
    if (depth >= kMaxGroupDepth) return "An unsupported graphic primitive is preserved read-only.";
    if (!fields[2]) continue;
    const ValueList& children = f_vg_seq(*fields[2]);
    for (size_t i = children.size(); i-- > 0;) stack.emplace_back(&children[i], depth + 1);
  }
  return std::string();
}

}  // namespace

std::string f_vg_gate_mark(const Value& mark) {
  size_t bytes = 0;
  return gate_mark(mark, bytes);
}

std::string gate_and_size(const Value& subject, size_t& bytes) {
  bytes = 4096;
  const Value& space = get(subject, "space");
  const Value& y_axis = get(space, "y-axis");
  // A missing y-axis is not a symbol node, so it is refused; downward has to be stated.
  if (!is_tag(y_axis, node::kTagSymbol) || std::string_view(f_vk_display(y_axis).text_view()) != "down") {
    return "This coordinate system is preserved read-only. The editing comparison currently uses downward Y "
           "coordinates.";
  }
  const Value& origin = get(space, "origin");
  if (f_vg_num(origin, "x", 0) != 0 || f_vg_num(origin, "y", 0) != 0) {
    return "This non-zero canvas origin is preserved read-only.";
  }
  const Value& coordinate = get(get(subject, "precision"), "coordinate");
  // The exact test is needed because a precision of 0.00005 would round to 1 quantum and pass. An
  // absent precision is accepted, matching the default in subject_quantum.
  if (!kind_is(coordinate, NodeKind::Absent) && !number_is_exactly(coordinate, 1)) {
    return "This coordinate precision is preserved read-only. The editing comparison uses a 0.0001 grid.";
  }
  for (const Value& mark : f_vg_seq(get(subject, "scene"))) {
    std::string reason = gate_mark(mark, bytes);
    if (!reason.empty()) return reason;
  }
  return std::string();
}

std::string f_vg_gate(const Value& subject) {
  size_t bytes = 0;
  return gate_and_size(subject, bytes);
}

Value point_node(Quanta x, Quanta y) { return node::map({key_entry("x", f_vg_n(x)), key_entry("y", f_vg_n(y))}); }

// The sign is written apart from the digits because the whole part can be zero: -5 becomes
// "-0.0005".
void quanta_into(std::string& out, Quanta q) {
  // Adding one before negating keeps the magnitude correct even for the lowest int64, whose plain
  // negation would overflow.
  uint64_t m = q < 0 ? static_cast<uint64_t>(-(q + 1)) + 1 : static_cast<uint64_t>(q);
  if (q < 0) out += '-';
  out += std::to_string(m / 10000);
  char frac[5];
  uint64_t f = m % 10000;
  // Filled from the right so that leading zeros are kept: 5 becomes "0005".
  for (int i = 3; i >= 0; --i, f /= 10) frac[i] = static_cast<char>('0' + f % 10);
  frac[4] = 0;
  out += '.';
  out += frac;
}

std::string quanta_text(Quanta q) {
  std::string out;
  quanta_into(out, q);
  return out;
}

}  // namespace velmar
