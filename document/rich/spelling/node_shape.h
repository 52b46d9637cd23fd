// Shape-checked readers of value nodes, shared by the spelling library and
// the rest of the rich-document code: each tests a node's kind and payload
// before it looks inside and gives nullptr for any other shape.
#pragma once

#include <cstdint>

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
  const rt::Object* k = n.items()[0].object();
  const detail::KindObjects& shared = detail::kind_objects();
  for (int i = 0; i < 10; ++i) {
    if (k == shared.objects[i]) return static_cast<rt::node::NodeKind>(i);
  }
  return rt::node::kind_of(n);
}

inline bool is_kind(const rt::Value& n, rt::node::NodeKind kind) noexcept { return node_kind(n) == kind; }

// The items of a seq node, or nullptr for any other node.
inline const rt::ValueList* seq_items(const rt::Value& n) noexcept {
  if (!is_kind(n, rt::node::NodeKind::Seq) || n.items().size() < 2 || !n.items()[1].is_list()) return nullptr;
  return &n.items()[1].items();
}
// The pairs of a map node, or nullptr for any other node.
inline const rt::ValueList* map_pairs(const rt::Value& n) noexcept {
  if (!is_kind(n, rt::node::NodeKind::Map) || n.items().size() < 2 || !n.items()[1].is_list()) return nullptr;
  return &n.items()[1].items();
}
// The text of a text node, or nullptr.
inline const rt::Value* text_of(const rt::Value& n) noexcept {
  if (!is_kind(n, rt::node::NodeKind::Text) || n.items().size() < 2 || !n.items()[1].is_text()) return nullptr;
  return &n.items()[1];
}
// The content of a tagged node with that tag number, or nullptr.
inline const rt::Value* tagged_content(const rt::Value& n, uint64_t tag) noexcept {
  if (!is_kind(n, rt::node::NodeKind::Tagged)) return nullptr;
  return rt::node::tag_is(n, tag) ? &n.items()[2] : nullptr;
}

}  // namespace rich_document_spelling
