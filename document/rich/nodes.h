// Checked readers of value nodes for the rich-document code. Documents reach
// this area from the codec, the notation and the host bridge, so every reader
// tests a node's shape before it looks inside: a malformed node reads as
// "not of that kind" (or fails with the runtime's message), never as
// undefined behaviour. Readers hand out pointers into the node they were
// given, so the node must outlive the result.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "document/rich/spelling/node_shape.h"
#include "value/node.h"
#include "value/value.h"

namespace velmar::rich {

using rt::Value;
using rt::ValueList;

const Value& make_absent_node();
// The one immortal absent node, handed out by lookups that find nothing.
inline const Value& absent_node() {
  static const Value& absent = make_absent_node();
  return absent;
}
// An immortal empty text and the other constant texts of the area.
inline const Value& empty_text() {
  static const Value& empty = rt::node::interned("");
  return empty;
}
inline const Value& constant(std::string_view text) { return rt::node::interned(text); }

using rich_document_spelling::is_kind;
using rich_document_spelling::map_pairs;
using rich_document_spelling::seq_items;
using rich_document_spelling::tagged_content;
using rich_document_spelling::text_of;

using rich_document_spelling::same_text;

// An annotated value's [annotations, value] items, or nullptr.
inline const ValueList* annotated_items(const Value& n) noexcept {
  const Value* content = tagged_content(n, rt::node::kTagAnnotated);
  if (!content) return nullptr;
  const ValueList* items = seq_items(*content);
  return items && items->size() >= 2 ? items : nullptr;
}
// Over a temporary, readers copy out and what would point into it is refused.
const ValueList* annotated_items(const Value&& n) = delete;
// The node with every annotation layer removed (f_ss_strip).
inline const Value& strip(const Value& n) noexcept {
  const Value* current = &n;
  while (const ValueList* items = annotated_items(*current)) current = &(*items)[1];
  return *current;
}
inline Value strip(const Value&& n) { return strip(n); }
// The key text of a map pair ([key node, value node]), or nullptr when the
// pair is malformed or its key is not a text node.
inline const Value* pair_key(const Value& pair) noexcept {
  if (!pair.is_list() || pair.items().size() < 2) return nullptr;
  return text_of(rt::node::pair_key(pair));
}
const Value* pair_key(const Value&& pair) = delete;
// The value node of a map pair (the absent node for a malformed pair).
inline const Value& pair_value(const Value& pair) noexcept {
  if (!pair.is_list() || pair.items().size() < 2) return absent_node();
  return rt::node::pair_value(pair);
}
inline Value pair_value(const Value&& pair) { return pair_value(pair); }

// f_ss_get: the value of the first pair keyed by that text, annotations
// stripped from both the node and the result; the absent node otherwise.
const Value& get(const Value& n, std::string_view key) noexcept;
inline Value get(const Value&& n, std::string_view key) { return get(n, key); }
// The same lookup without stripping the value found (the node is stripped).
const Value& get_raw(const Value& n, std::string_view key) noexcept;
inline Value get_raw(const Value&& n, std::string_view key) { return get_raw(n, key); }
bool has(const Value& n, std::string_view key) noexcept;

// The vocabulary's keys and kind symbols as shared immortal nodes, which the
// editor form puts in place of equal nodes: the shared node equal to a key
// node or to a symbol node, or nullptr.
const Value* shared_key(const Value& key_node);
const Value* shared_key(const Value&& key_node) = delete;
const Value* shared_symbol(const Value& n);
const Value* shared_symbol(const Value&& n) = delete;

// A small open-addressed table from heap objects to positions, at most
// half full.
template <size_t Slots>
class ObjectTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  void add(const rt::Object* o, uint32_t position) noexcept {
    size_t h = slot_of(o);
    while (slots_[h].object) h = (h + 1) % Slots;
    slots_[h] = Slot{o, position};
  }
  uint32_t find(const rt::Object* o) const noexcept {
    for (size_t h = slot_of(o);; h = (h + 1) % Slots) {
      if (slots_[h].object == o) return slots_[h].position;
      if (!slots_[h].object) return kNone;
    }
  }

 private:
  static size_t slot_of(const rt::Object* o) noexcept {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(o) >> 4) * 0x9E3779B97F4A7C15ull >> 40) % Slots;
  }
  struct Slot {
    const rt::Object* object = nullptr;
    uint32_t position = kNone;
  };
  Slot slots_[Slots];
};

// Keys read together, each with the shared node that stands for it, so that
// a pair keyed by that node is matched by identity.
struct KeySet {
  static constexpr size_t kMax = 16;
  KeySet(std::initializer_list<std::string_view> keys);
  size_t count = 0;
  std::string_view names[kMax];
  ObjectTable<4 * kMax> shared;  // shared key node -> position
};

// The values of several keys in one pass over a map node (seen through its
// annotations): out[i] is what get(n, keys.names[i]) gives. The result has
// bit i set when some pair is keyed by keys.names[i]. With `foreign`, every
// pair is read, and it tells whether some pair is keyed by no key of the set
// (or is malformed, or keyed by other than a text).
uint32_t get_fields(const Value& n, const KeySet& keys, const Value** out, bool* foreign = nullptr) noexcept;

// The word of a shared symbol node, or nullptr for any other node.
const Value* shared_word(const Value& n) noexcept;
const Value* shared_word(const Value&& n) = delete;
// The same name as a shared text value (the empty text when none).
inline const Value& word_text(const Value& n) noexcept {
  if (const Value* shared = shared_word(n)) return *shared;
  const Value* content = tagged_content(strip(n), rt::node::kTagSymbol);
  if (!content) return empty_text();
  const Value* text = text_of(*content);
  return text ? *text : empty_text();
}
inline Value word_text(const Value&& n) { return word_text(n); }
// f_ss_word: the name of a symbol (annotations stripped), else "".
inline std::string_view word(const Value& n) noexcept { return word_text(n).text_view(); }

// The target text of a reference (tag 70103), or nullptr for any other node.
inline const Value* reference_target(const Value& n) noexcept {
  const Value* content = tagged_content(n, rt::node::kTagReference);
  return content ? text_of(*content) : nullptr;
}
const Value* reference_target(const Value&& n) = delete;
// f_vd_reference: a reference's target text, a text node's text, else "".
inline const Value& reference_text(const Value& n) noexcept {
  if (const Value* target = reference_target(n)) return *target;
  if (const Value* text = text_of(n)) return *text;
  return empty_text();
}
inline Value reference_text(const Value&& n) { return reference_text(n); }
// An entry reference "root.key": the key when the target splits on "." into
// exactly two parts and the first is root; nullptr otherwise.
bool entry_key(const Value& target, std::string_view root, std::string_view& key) noexcept;

// The integer of an int node (r_decimal of its text: "invalid integer
// spelling" for a non-canonical one), or false when the node is no int node.
bool int_value(const Value& n, Value& out);

// The key text of a map pair as a view ("" for a key of another kind).
inline std::string_view key_view(const Value& pair) noexcept {
  const Value* k = pair_key(pair);
  return k ? k->text_view() : std::string_view();
}

}  // namespace velmar::rich
