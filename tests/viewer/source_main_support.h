// Value nodes written by hand for the viewer's view tests: the host form the
// notation's reads give (["map", [[key, value], ...]], ["seq", [...]],
// ["tagged", tag, inner]), so a test states its document in a few lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "value/value.h"
#include "viewer/prose_node.h"

namespace viewer_test {

using rt::Value;

inline Value txt(const std::string& t) { return Value::list({Value::text("text"), Value::text(t)}); }
inline Value num(int64_t n) { return Value::list({Value::text("int"), Value::text(std::to_string(n))}); }
inline Value digits(const std::string& d) { return Value::list({Value::text("int"), Value::text(d)}); }
inline Value flag(bool b) { return Value::list({Value::text("bool"), Value::boolean(b)}); }
inline Value nil() { return Value::list({Value::text("null")}); }
inline Value tagged(const char* tag, Value inner) {
  return Value::list({Value::text("tagged"), Value::text(tag), std::move(inner)});
}
inline Value sym(const std::string& s) { return tagged("70100", txt(s)); }
inline Value ref(const std::string& path) { return tagged("70103", txt(path)); }
inline Value seq(std::vector<Value> items) {
  rt::ValueList list(items.begin(), items.end());
  return Value::list({Value::text("seq"), Value::list(std::move(list))});
}
inline Value map(std::vector<std::pair<std::string, Value>> pairs) {
  rt::ValueList list;
  for (auto& [k, v] : pairs) list.push_back(Value::list({txt(k), v}));
  return Value::list({Value::text("map"), Value::list(std::move(list))});
}
// An expression: a sequence headed by a symbol.
inline Value op(const std::string& symbol, std::vector<Value> operands = {}) {
  operands.insert(operands.begin(), sym(symbol));
  return seq(std::move(operands));
}
// The value annotated with an identifier.
inline Value identified(const std::string& id, Value value) {
  return tagged("70101", seq({seq({tagged("70102", txt(id))}), std::move(value)}));
}
inline velmar::viewer::ProseNode node(Value v) { return velmar::viewer::ProseNode(std::move(v)); }

}  // namespace viewer_test
