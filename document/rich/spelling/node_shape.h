// Shape-checked readers of value nodes, shared by the spelling library and
// the rest of the rich-document code: each tests a node's kind and payload
// before it looks inside and gives nullptr for any other shape.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "value/node.h"
#include "value/value.h"

namespace rich_document_spelling {

namespace detail {
// The shared kind texts by kind, so that a node built with them (as the codec
// and the node builders build every node) is classified by a pointer test.
struct KindObjects {
  const rt::Object* objects[10];
  KindObjects() {
    for (int k = 0; k < 10; ++k) objects[k] = rt::node::kind_text(static_cast<rt::node::NodeKind>(k)).object();
  }
};
inline const KindObjects& kind_objects() {
  static const KindObjects k;
  return k;
}
}  // namespace detail

// The kind of a node; the same answer as rt::node::kind_of, faster for
// nodes whose kind text is the shared one.
inline rt::node::NodeKind node_kind(const rt::Value& n) noexcept {
  if (!n.is_list() || n.items().empty()) return rt::node::NodeKind::Unknown;
  const rt::Object* k = rt::node::kind_item(n).object();
  const detail::KindObjects& shared = detail::kind_objects();
  for (int i = 0; i < 10; ++i) {
    if (k == shared.objects[i]) return static_cast<rt::node::NodeKind>(i);
  }
  return rt::node::kind_of(n);
}

// Equality of two short texts (keys, kind words), compared in place: most
// differ in length or in their first byte.
inline bool same_text(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}
// The same with a literal, whose length is a constant.
template <size_t N>
inline bool same_text(std::string_view a, const char (&b)[N]) noexcept {
  return a.size() == N - 1 && std::memcmp(a.data(), b, N - 1) == 0;
}

namespace detail {
// Whether a node's kind text spells the name: what kind_of tests for a known
// kind, the shared kind texts included. The name's length is a constant, so
// the comparison is a few loads from a text that stays in the cache.
template <size_t N>
inline bool kind_named(const rt::Value& n, const char (&name)[N]) noexcept {
  if (!n.is_list()) return false;
  const rt::ValueList& items = n.items();
  if (items.empty() || !items[0].is_text()) return false;
  std::string_view k = items[0].text_view();
  return k.size() == N - 1 && std::memcmp(k.data(), name, N - 1) == 0;
}
}  // namespace detail

inline bool is_kind(const rt::Value& n, rt::node::NodeKind kind) noexcept {
  using rt::node::NodeKind;
  switch (kind) {
    case NodeKind::Null: return detail::kind_named(n, "null");
    case NodeKind::Bool: return detail::kind_named(n, "bool");
    case NodeKind::Int: return detail::kind_named(n, "int");
    case NodeKind::Float: return detail::kind_named(n, "float");
    case NodeKind::Text: return detail::kind_named(n, "text");
    case NodeKind::Bytes: return detail::kind_named(n, "bytes");
    case NodeKind::Seq: return detail::kind_named(n, "seq");
    case NodeKind::Map: return detail::kind_named(n, "map");
    case NodeKind::Tagged: return detail::kind_named(n, "tagged");
    case NodeKind::Absent: return detail::kind_named(n, "absent");
    default: return node_kind(n) == kind;
  }
}

// Whether a tag text is the canonical decimal spelling of the tag, as
// rt::node::tag_is reads it, without building a text.
inline bool is_tag_text(std::string_view s, uint64_t tag) noexcept {
  size_t i = s.size();
  do {
    if (i == 0 || s[--i] != static_cast<char>('0' + tag % 10)) return false;
    tag /= 10;
  } while (tag != 0);
  return i == 0;
}

// The items of a seq node, or nullptr for any other node.
inline const rt::ValueList* seq_items(const rt::Value& n) noexcept {
  if (!is_kind(n, rt::node::NodeKind::Seq) || n.items().size() < 2 || !rt::node::payload(n).is_list()) return nullptr;
  return &rt::node::payload(n).items();
}
// Over a temporary, readers copy out and what would point into it is refused.
const rt::ValueList* seq_items(const rt::Value&& n) = delete;
// The pairs of a map node, or nullptr for any other node.
inline const rt::ValueList* map_pairs(const rt::Value& n) noexcept {
  if (!is_kind(n, rt::node::NodeKind::Map) || n.items().size() < 2 || !rt::node::payload(n).is_list()) return nullptr;
  return &rt::node::payload(n).items();
}
const rt::ValueList* map_pairs(const rt::Value&& n) = delete;
// The text of a text node, or nullptr.
inline const rt::Value* text_of(const rt::Value& n) noexcept {
  if (!is_kind(n, rt::node::NodeKind::Text) || n.items().size() < 2 || !rt::node::payload(n).is_text()) return nullptr;
  return &rt::node::payload(n);
}
const rt::Value* text_of(const rt::Value&& n) = delete;
// The content of a tagged node with that tag number, or nullptr.
inline const rt::Value* tagged_content(const rt::Value& n, uint64_t tag) noexcept {
  if (!is_kind(n, rt::node::NodeKind::Tagged)) return nullptr;
  const rt::ValueList& items = n.items();
  if (items.size() != 3 || !items[1].is_text() || !is_tag_text(items[1].text_view(), tag)) return nullptr;
  return &items[2];
}
const rt::Value* tagged_content(const rt::Value&& n, uint64_t tag) = delete;

}  // namespace rich_document_spelling
