// One set of builder names for the tests. Upper-case single letters build
// runtime values (T text, N integer, L list); the value-node builders are
// tx (text), I (integer), B (boolean), sym, dec, tag, S (sequence), M (map
// with text keys) and entry (one map pair). An area's own support header
// brings these in and adds only what is its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "value/node.h"
#include "value/runtime.h"
#include "value/value.h"

namespace test_support {

// ---- Runtime values ----------------------------------------------------------

inline rt::Value T(std::string_view s) { return rt::Value::text(s); }
inline rt::Value N(int64_t n) { return rt::Value::integer(n); }
inline rt::Value L(std::initializer_list<rt::Value> items) { return rt::Value::list(items); }
// An edit path: a list of texts.
inline rt::Value path(std::initializer_list<std::string_view> steps) {
  rt::ValueList items;
  for (std::string_view s : steps) items.push_back(rt::Value::text(s));
  return rt::Value::list(std::move(items));
}

// ---- Value nodes -------------------------------------------------------------

inline rt::Value tx(std::string_view s) { return rt::node::text(s); }
inline rt::Value I(int64_t n) { return rt::node::integer(n); }
inline rt::Value B(bool b) { return rt::node::boolean(b); }
inline rt::Value sym(std::string_view name) { return rt::node::symbol(name); }
inline rt::Value dec(int64_t exponent, int64_t mantissa) {
  return rt::node::decimal(rt::Value::integer(exponent), rt::Value::integer(mantissa));
}
inline rt::Value tag(uint64_t number, rt::Value content) { return rt::node::tagged(number, std::move(content)); }
inline rt::Value S(std::initializer_list<rt::Value> items) { return rt::node::seq(rt::ValueList(items)); }
inline rt::Value S(rt::ValueList items) { return rt::node::seq(std::move(items)); }
inline rt::Value entry(std::string_view key, rt::Value v) { return rt::node::pair(rt::node::text(key), std::move(v)); }
using Entry = std::pair<std::string_view, rt::Value>;
inline rt::Value M(std::initializer_list<Entry> entries) {
  rt::ValueList pairs;
  for (const Entry& e : entries) pairs.push_back(entry(e.first, e.second));
  return rt::node::map(std::move(pairs));
}

// ---- Edits that share what they leave -----------------------------------------

// The value under a text key of a map node; a missing key throws.
inline const rt::Value& at_key(const rt::Value& map, std::string_view key) {
  const rt::Value* found = rt::node::map_find(map, key);
  if (found == nullptr) throw std::logic_error("no entry " + std::string(key));
  return *found;
}
const rt::Value& at_key(const rt::Value&& map, std::string_view key) = delete;

// The map node with the value under `key` replaced; the other pairs are shared.
inline rt::Value with_entry(const rt::Value& map, std::string_view key, rt::Value value) {
  rt::ValueList pairs = rt::node::map_pairs(map);
  for (rt::Value& p : pairs) {
    if (rt::node::payload(rt::node::pair_key(p)).text_view() == key) p = rt::node::pair(rt::node::pair_key(p), value);
  }
  return rt::node::map(std::move(pairs));
}

// The sequence node with item `at` replaced; the other items are shared.
inline rt::Value with_item(const rt::Value& seq, size_t at, rt::Value item) {
  rt::ValueList items = rt::node::seq_items(seq);
  items[at] = std::move(item);
  return rt::node::seq(std::move(items));
}

// The sequence node with `item` put in before item `at` (at the end when
// `at` is its length), and without item `at`; the other items are shared.
inline rt::Value with_inserted(const rt::Value& seq, size_t at, rt::Value item) {
  rt::ValueList items = rt::node::seq_items(seq);
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  return rt::node::seq(std::move(items));
}
inline rt::Value without_item(const rt::Value& seq, size_t at) {
  rt::ValueList items = rt::node::seq_items(seq);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
  return rt::node::seq(std::move(items));
}

}  // namespace test_support
