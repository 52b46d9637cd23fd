// Value nodes and layout records made in place, for the parser and the
// lexer: each list object is allocated once and its items are moved into it
// (an initializer list can only be copied from). The results are the same
// lists that rt::node builds, over the same shared kind texts.
//
// Parse results are read, never changed in place (document edits rebuild the
// lists on their path and share the rest), so equal immutable values of one
// result may be one object: every empty list of a result is the one immortal
// empty_list(). Code that builds a result and later adds to one of its lists
// must replace an empty one instead of appending to it.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "notation/generated/records.h"
#include "value/node.h"

namespace text {

// The slots of value nodes (node_slot, pair_slot) are named in
// generated/records.h.

// A new list of the given items, moved in where they are temporaries.
template <typename... Items>
rt::Value list_of(Items&&... items) {
  rt::Value out = rt::Value::list();
  rt::ValueList& list = out.items();
  if constexpr (sizeof...(Items) > rt::ValueList::kInline) list.reserve(sizeof...(Items));
  (list.emplace_back(std::forward<Items>(items)), ...);
  return out;
}

// The one empty list of parse results (immortal, never changed).
inline const rt::Value& empty_list() {
  static const rt::Value shared = [] {
    rt::Value v = rt::Value::list();
    rt::make_immortal(v);
    return v;
  }();
  return shared;
}

// A list that takes over the items of `items` (left empty): empty_list()
// when there are none.
inline rt::Value list_from(rt::ValueList& items) {
  if (items.empty()) return empty_list();
  rt::Value out = rt::Value::list();
  out.items().swap(items);
  return out;
}

// The shared kind text of a node kind, looked up once per process.
inline const rt::Value& kind_name(rt::node::NodeKind kind) {
  struct Texts {
    const rt::Value* texts[10];
    Texts() {
      for (int i = 0; i < 10; ++i) texts[i] = &rt::node::kind_text(static_cast<rt::node::NodeKind>(i));
    }
  };
  static const Texts shared;
  return *shared.texts[static_cast<int>(kind)];
}

// ["text", t] over a text value.
inline rt::Value text_node(rt::Value text) { return list_of(kind_name(rt::node::NodeKind::Text), std::move(text)); }

// ["int", t] over canonical decimal text (ASCII).
inline rt::Value integer_node(std::string_view decimal) {
  return list_of(kind_name(rt::node::NodeKind::Int), rt::Value::text_valid(decimal, decimal.size()));
}

// ["seq", [items...]] and ["map", [pairs...]] taking over the items.
inline rt::Value seq_node(rt::ValueList& items) {
  return list_of(kind_name(rt::node::NodeKind::Seq), list_from(items));
}
inline rt::Value map_node(rt::ValueList& pairs) {
  return list_of(kind_name(rt::node::NodeKind::Map), list_from(pairs));
}

}  // namespace text
