// Value nodes and layout records made in place, for the parser and the
// lexer: each list object is allocated once and its items are moved into it
// (an initializer list can only be copied from). The results are the same
// lists that rt::node builds, over the same shared kind texts.
#pragma once

#include <string_view>
#include <utility>

#include "value/node.h"

namespace text {

// A new list of the given items, moved in where they are temporaries.
template <typename... Items>
rt::Value list_of(Items&&... items) {
  rt::Value out = rt::Value::list();
  rt::ValueList& list = out.items();
  if constexpr (sizeof...(Items) > rt::ValueList::kInline) list.reserve(sizeof...(Items));
  (list.emplace_back(std::forward<Items>(items)), ...);
  return out;
}

// A new list that takes over the items of `items` (left empty).
inline rt::Value list_from(rt::ValueList& items) {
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
