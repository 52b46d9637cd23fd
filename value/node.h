// Value nodes: the one form of a document value, a runtime list whose item 0
// is its kind text ("null", "bool", "int", "float", "text", "bytes", "seq",
// "map", "tagged"; "absent" marks a missing value and is never stored).
// Payloads are texts, booleans and lists only. These helpers build and read
// nodes; the kind texts are shared immortal constants.
#pragma once

#include <cstdint>
#include <string_view>

#include "value/value.h"

namespace rt::node {

enum class NodeKind : uint8_t { Null, Bool, Int, Float, Text, Bytes, Seq, Map, Tagged, Absent, Unknown };

// Fixed tag numbers of the value model.
inline constexpr uint64_t kTagDecimal = 4;
inline constexpr uint64_t kTagShaped = 40;
inline constexpr uint64_t kTagSymbol = 70100;
inline constexpr uint64_t kTagAnnotated = 70101;
inline constexpr uint64_t kTagIdentifier = 70102;
inline constexpr uint64_t kTagReference = 70103;
inline constexpr uint64_t kTagHash = 70104;
inline constexpr uint64_t kTagExtension = 70105;
inline constexpr uint64_t kTagTemporal = 70106;
inline constexpr uint64_t kTagMasked = 70107;

// The shared kind text of a node kind (an immortal value).
const Value& kind_text(NodeKind kind);
// An interned immortal text for a short constant (kind names, widths, keys).
const Value& interned(std::string_view text);

// The kind a kind text spells: Unknown for any other text.
inline NodeKind kind_of_spelling(std::string_view s) noexcept {
  switch (s.size()) {
    case 3:
      if (s == "int") return NodeKind::Int;
      if (s == "map") return NodeKind::Map;
      if (s == "seq") return NodeKind::Seq;
      break;
    case 4:
      if (s == "text") return NodeKind::Text;
      if (s == "bool") return NodeKind::Bool;
      if (s == "null") return NodeKind::Null;
      break;
    case 5:
      if (s == "float") return NodeKind::Float;
      if (s == "bytes") return NodeKind::Bytes;
      break;
    case 6:
      if (s == "tagged") return NodeKind::Tagged;
      if (s == "absent") return NodeKind::Absent;
      break;
    default: break;
  }
  return NodeKind::Unknown;
}

// Kind of a node: Unknown when it is not a list starting with a known kind text.
NodeKind kind_of(const Value& node) noexcept;
bool is(const Value& node, NodeKind kind) noexcept;

Value null();
Value absent();
Value boolean(bool b);
// The null and boolean nodes as shared immortal values, for results that are
// read and never changed in place (decoded trees).
const Value& shared_null();
const Value& shared_boolean(bool b);
Value integer(int64_t n);
Value integer(const Value& runtime_integer);      // ["int", decimal text]
Value integer_text(std::string_view decimal);     // trusted canonical text
Value text(std::string_view utf8);
Value text(const Value& runtime_text);
Value bytes(std::string_view raw);                // hex-encodes the octets
Value bytes_hex(std::string_view lower_hex);      // trusted lower-case hex text
Value float_bits(std::string_view width, std::string_view lower_hex);
Value seq(ValueList&& items);
Value seq(std::initializer_list<Value> items);
Value map(ValueList&& pairs);                     // pairs: [key node, value node]
Value pair(Value key, Value value);
Value tagged(uint64_t tag, Value content);
Value tagged(const Value& tag_text, Value content);
Value symbol(std::string_view name);              // tag 70100 over a text
Value decimal(const Value& exponent, const Value& mantissa);  // tag 4

// Readers (the node's shape must have been tested).
// The readers return references into their operand; for a temporary
// operand, a copy, so that a reference bound to the result never dangles.
// The slots of a node: [kind, payload]; a tagged node is [kind, tag number
// as text, content].
inline const Value& kind_item(const Value& node) { return node.items()[0]; }
inline const Value& payload(const Value& node) { return node.items()[1]; }
inline const Value& tag_text(const Value& tagged) { return tagged.items()[1]; }
inline const Value& tag_content(const Value& tagged) { return tagged.items()[2]; }
const ValueList& seq_items(const Value& seq);
const ValueList& map_pairs(const Value& map);
uint64_t tag_number(const Value& tagged);         // tag numbers above 2^64-1 never occur
bool tag_is(const Value& node, uint64_t tag) noexcept;
// The two slots of a map pair [key node, value node].
inline const Value& pair_key(const Value& pair) { return pair.items()[0]; }
inline const Value& pair_value(const Value& pair) { return pair.items()[1]; }
inline Value kind_item(const Value&& node) { return kind_item(node); }
inline Value payload(const Value&& node) { return payload(node); }
inline Value tag_text(const Value&& tagged) { return tag_text(tagged); }
inline Value tag_content(const Value&& tagged) { return tag_content(tagged); }
inline Value pair_key(const Value&& pair) { return pair_key(pair); }
inline Value pair_value(const Value&& pair) { return pair_value(pair); }
// What points into a temporary dies with it: name the node first.
const ValueList& seq_items(const Value&& seq) = delete;
const ValueList& map_pairs(const Value&& map) = delete;
// The value of the first pair of a map whose key is the text node `key`, or
// nullptr when there is none.
const Value* map_find(const Value& map, std::string_view key);
const Value* map_find(const Value&& map, std::string_view key) = delete;
// The same, as a node: the value or ["absent"].
Value map_get(const Value& map, std::string_view key);

}  // namespace rt::node
