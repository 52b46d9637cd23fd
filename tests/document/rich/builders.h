// Small builders of value nodes and rich-document subjects for the tests.
#pragma once

#include "tests/support/failure.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "value/cbor.h"
#include "value/node.h"
#include "value/runtime.h"
#include "value/value.h"

namespace rich_test {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

inline Value T(const std::string& s) { return Value::text(s); }
inline Value tx(const std::string& s) { return node::text(s); }
inline Value sym(const std::string& s) { return node::symbol(s); }
inline Value ref(const std::string& s) { return node::tagged(node::kTagReference, node::text(s)); }
inline Value I(int64_t n) { return node::integer(n); }
inline Value B(bool b) { return node::boolean(b); }
inline Value dec(int64_t exponent, int64_t mantissa) {
  return node::decimal(Value::native(exponent), Value::native(mantissa));
}
inline Value length(Value number, const std::string& unit) {
  return node::tagged(node::kTagAnnotated, node::seq({node::seq({node::symbol(unit)}), std::move(number)}));
}
inline Value identified(const std::string& id, Value n) {
  return node::tagged(node::kTagAnnotated,
                      node::seq({node::seq({node::tagged(node::kTagIdentifier, node::text(id))}), std::move(n)}));
}

using Entry = std::pair<std::string, Value>;
inline Value M(std::initializer_list<Entry> entries) {
  ValueList pairs;
  for (const Entry& e : entries) pairs.push_back(node::pair(node::text(e.first), e.second));
  return node::map(std::move(pairs));
}
inline Value S(std::initializer_list<Value> items) { return node::seq(ValueList(items)); }
inline Value S(ValueList items) { return node::seq(std::move(items)); }

inline Value path(std::initializer_list<std::string> steps) {
  ValueList items;
  for (const std::string& s : steps) items.push_back(T(s));
  return Value::list(std::move(items));
}
inline Value L(std::initializer_list<Value> items) { return Value::list(ValueList(items)); }

// Runs and blocks.
inline Value run(const std::string& text, Value format) {
  return M({{"kind", sym("text")}, {"text", tx(text)}, {"format", std::move(format)}});
}
inline Value bold(const std::string& text) { return run(text, M({{"weight", I(700)}})); }
inline Value para(Value content) { return M({{"block", sym("paragraph")}, {"content", std::move(content)}}); }
inline Value para(const std::string& text) { return para(S({tx(text)})); }
inline Value block(const std::string& kind, std::initializer_list<Entry> rest) {
  ValueList pairs{node::pair(node::text("block"), sym(kind))};
  for (const Entry& e : rest) pairs.push_back(node::pair(node::text(e.first), e.second));
  return node::map(std::move(pairs));
}

// A rich-document subject with the given body and further root keys.
inline Value subject(Value content, std::initializer_list<Entry> rest = {}) {
  ValueList pairs{node::pair(node::text("conforms"), ref("vocab/rich-document/v0")),
                  node::pair(node::text("title"), tx("Report")), node::pair(node::text("content"), std::move(content))};
  for (const Entry& e : rest) pairs.push_back(node::pair(node::text(e.first), e.second));
  return node::map(std::move(pairs));
}
inline Value document(Value subject_node) { return M({{"report", std::move(subject_node)}}); }

using test_support::failure;

inline std::string cbor(const Value& n) { return rt::encode(n); }
inline bool same(const Value& a, const Value& b) { return rt::deep_equal(a, b); }

// The slot of a runtime list, and a list's items.
inline const Value& at(const Value& list, size_t i) { return list.items().at(i); }
inline std::string text_at(const Value& list, size_t i) { return std::string(at(list, i).text_view()); }

}  // namespace rich_test
