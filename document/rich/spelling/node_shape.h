// Shape-checked readers of value nodes, shared by the spelling library and
// the rest of the rich-document code: each tests a node's kind and payload
// before it looks inside and gives nullptr for any other shape.
#pragma once

#include <cstdint>

#include "value/node.h"
#include "value/value.h"

namespace rich_document_spelling {

inline bool is_kind(const rt::Value& n, rt::node::NodeKind kind) noexcept { return rt::node::kind_of(n) == kind; }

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
  return rt::node::tag_is(n, tag) ? &n.items()[2] : nullptr;
}

}  // namespace rich_document_spelling
