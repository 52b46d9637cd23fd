// Builders and readers of value nodes over shared kind texts.
#include "value/node.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "value/runtime.h"

namespace rt::node {

namespace {

// Builds nodes as lists headed by a shared kind text, and reads a node's kind back mainly from the
// address of that text, not its spelling. The ten kind texts are made once, on first use, and the
// builders and kind_of draw on that one set. The readers index straight into the slots the
// builders fill, so kind_of or tag_is has to come first on a node of unknown shape. The names
// below stand in NodeKind order, because an index here is cast to a NodeKind and back.
const char* const kKindNames[] = {"null", "bool", "int", "float", "text", "bytes",
                                  "seq", "map", "tagged", "absent"};

// The shared kind texts, and a table that finds a kind from its text's
// object in one probe: the objects' addresses, shifted right by `shift`,
// fall into distinct slots of `slot` (the shift is found when the texts
// are made; without one every text is compared).
struct KindTexts {
  static constexpr int kSlots = 64;
  Value texts[10];
  // A null slot is an empty one; its `kind` entry is still zero, which reads as NodeKind::Null, so
  // `kind` means something only where `slot` matches.
  const void* slot[kSlots] = {};
  NodeKind kind[kSlots] = {};
  int shift = -1;
  KindTexts() {
    for (int i = 0; i < 10; ++i) {
      texts[i] = Value::text(kKindNames[i]);
      make_immortal(texts[i]);
    }
    // Takes the first shift that gives all ten addresses different slots. Addresses 0x1000 and
    // 0x1040 both land in slot 0 at shift 0, but in slots 0 and 32 at shift 1.
    for (int s = 0; s < 40 && shift < 0; ++s) {
      bool distinct = true;
      const void* taken[kSlots] = {};
      for (int i = 0; i < 10 && distinct; ++i) {
        size_t at = (reinterpret_cast<uintptr_t>(texts[i].object()) >> s) % kSlots;
        distinct = taken[at] == nullptr;
        taken[at] = texts[i].object();
      }
      if (!distinct) continue;
      shift = s;
      for (int i = 0; i < 10; ++i) {
        size_t at = (reinterpret_cast<uintptr_t>(texts[i].object()) >> s) % kSlots;
        slot[at] = texts[i].object();
        kind[at] = static_cast<NodeKind>(i);
      }
    }
  }
};

const KindTexts& kinds() {
  static const KindTexts k;
  return k;
}

}  // namespace

const Value& kind_text(NodeKind kind) { return kinds().texts[static_cast<int>(kind)]; }

// The reference outlives the lock: entries are never erased, a rehash does not move them, and the
// table itself is never destroyed. Each distinct text therefore stays for the life of the process.
const Value& interned(std::string_view text) {
  static std::mutex lock;
  static std::unordered_map<std::string, Value>* table = new std::unordered_map<std::string, Value>();
  std::lock_guard<std::mutex> guard(lock);
  auto found = table->find(std::string(text));
  if (found != table->end()) return found->second;
  Value v = Value::text(text);
  make_immortal(v);
  return table->emplace(std::string(text), v).first->second;
}

NodeKind kind_of(const Value& node) noexcept {
  if (!node.is_list() || node.items().empty()) return NodeKind::Unknown;
  const Value& k = node.items()[0];
  if (!k.is_text()) return NodeKind::Unknown;
  // Nodes built here, by the decoder or by the parser share the kind texts.
  static const KindTexts& shared = kinds();
  const void* object = k.object();
  if (shared.shift >= 0) {
    size_t at = (reinterpret_cast<uintptr_t>(object) >> shared.shift) % KindTexts::kSlots;
    // Without the null test, a null object would match an empty slot and be reported as Null.
    if (object && shared.slot[at] == object) return shared.kind[at];
  } else {
    for (int i = 0; i < 10; ++i)
      if (object == shared.texts[i].object()) return static_cast<NodeKind>(i);
  }
  // A text with the right spelling but an object of its own is still recognised, only more slowly.
  return kind_of_spelling(k.text_view());
}

bool is(const Value& node, NodeKind kind) noexcept { return kind_of(node) == kind; }

Value null() { return Value::list({kind_text(NodeKind::Null)}); }
Value absent() { return Value::list({kind_text(NodeKind::Absent)}); }
Value boolean(bool b) { return Value::list({kind_text(NodeKind::Bool), Value::boolean(b)}); }

namespace {

// The member initialisers build the three nodes before the constructor body marks them immortal.
struct SharedScalars {
  Value null_node = null();
  Value booleans[2] = {boolean(false), boolean(true)};
  SharedScalars() {
    for (const Value* v : {&null_node, &booleans[0], &booleans[1]}) make_immortal(*v);
  }
};

const SharedScalars& shared_scalars() {
  static const SharedScalars shared;
  return shared;
}

}  // namespace

const Value& shared_null() { return shared_scalars().null_node; }
const Value& shared_boolean(bool b) { return shared_scalars().booleans[b]; }
Value integer(int64_t n) { return integer_text(std::to_string(n)); }
Value integer(const Value& runtime_integer) {
  return Value::list({kind_text(NodeKind::Int), r_integer_text(runtime_integer)});
}
Value integer_text(std::string_view decimal) {
  return Value::list({kind_text(NodeKind::Int), Value::text(decimal)});
}
Value text(std::string_view utf8) { return Value::list({kind_text(NodeKind::Text), Value::text(utf8)}); }
Value text(const Value& runtime_text) { return Value::list({kind_text(NodeKind::Text), runtime_text}); }
Value bytes(std::string_view raw) { return bytes_hex(hex(raw)); }
Value bytes_hex(std::string_view lower_hex) {
  return Value::list({kind_text(NodeKind::Bytes), Value::text(lower_hex)});
}
Value float_bits(std::string_view width, std::string_view lower_hex) {
  // The three widths skip the interning table and its lock.
  static const Value& f16 = interned("f16");
  static const Value& f32 = interned("f32");
  static const Value& f64 = interned("f64");
  // Any other width goes through the table, and `w` can stay a reference because interned entries
  // persist.
  const Value& w = width == "f16" ? f16 : width == "f32" ? f32 : width == "f64" ? f64 : interned(width);
  return Value::list({kind_text(NodeKind::Float), w, Value::text(lower_hex)});
}
Value seq(ValueList&& items) { return Value::list({kind_text(NodeKind::Seq), Value::list(std::move(items))}); }
Value seq(std::initializer_list<Value> items) {
  return Value::list({kind_text(NodeKind::Seq), Value::list(items)});
}
Value map(ValueList&& pairs) { return Value::list({kind_text(NodeKind::Map), Value::list(std::move(pairs))}); }
// A pair carries no kind text, so kind_of gives Unknown for one whose key is a node.
Value pair(Value key, Value value) { return Value::list({std::move(key), std::move(value)}); }
Value tagged(uint64_t tag, Value content) {
  return Value::list({kind_text(NodeKind::Tagged), Value::text(std::to_string(tag)), std::move(content)});
}
Value tagged(const Value& tag_text, Value content) {
  return Value::list({kind_text(NodeKind::Tagged), tag_text, std::move(content)});
}
Value symbol(std::string_view name) { return tagged(kTagSymbol, text(name)); }
// The exponent comes first: -2 and 314 give ["tagged", "4", ["seq", [["int", "-2"], ["int",
// "314"]]]].
Value decimal(const Value& exponent, const Value& mantissa) {
  return tagged(kTagDecimal, seq({integer(exponent), integer(mantissa)}));
}

const ValueList& seq_items(const Value& seq) { return seq.items()[1].items(); }
const ValueList& map_pairs(const Value& map) { return map.items()[1].items(); }

// Digits are not checked here; "40" goes 4, then 40.
uint64_t tag_number(const Value& tagged) {
  std::string_view s = tagged.items()[1].text_view();
  uint64_t n = 0;
  for (char c : s) n = n * 10 + static_cast<uint64_t>(c - '0');
  return n;
}

bool tag_is(const Value& node, uint64_t tag) noexcept {
  if (kind_of(node) != NodeKind::Tagged || node.items().size() != 3) return false;
  const Value& t = node.items()[1];
  if (!t.is_text()) return false;
  std::string_view s = t.text_view();
  // The largest uint64_t has 20 digits, so a longer text cannot match.
  if (s.empty() || s.size() > 20) return false;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  // Spelling the number again rejects leading zeros ("04") and wrapped values:
  // "18446744073709551620" wraps to 4, whose text differs.
  return n == tag && std::to_string(n) == s;
}


// Scans in order, so the first of duplicate keys wins, and keys that are not text nodes are
// skipped. The result points into the map's own pair and is good only while that pair stays in
// place.
const Value* map_find(const Value& map, std::string_view key) {
  for (const Value& p : map_pairs(map)) {
    const Value& k = p.items()[0];
    if (kind_of(k) == NodeKind::Text && k.items()[1].text_view() == key) return &p.items()[1];
  }
  return nullptr;
}

// Returns a value of its own, not a pointer into the map. A stored null node comes back as null,
// distinct from a missing key.
Value map_get(const Value& map, std::string_view key) {
  const Value* found = map_find(map, key);
  return found ? *found : absent();
}

}  // namespace rt::node
