// The spreadsheet tests' builders: the shared ones of tests/support, exact
// decimals, expressions and spreadsheet subjects.
#pragma once

#include "tests/support/builders.h"
#include "tests/support/failure.h"
#include "tests/support/values.h"

#include <functional>
#include <string>

#include "value/node.h"
#include "value/runtime.h"
#include "value/value.h"

namespace sheet_test {

using rt::Value;
namespace node = rt::node;

using test_support::B;
using test_support::dec;
using test_support::entry;
using test_support::I;
using test_support::L;
using test_support::N;
using test_support::sym;
using test_support::T;
using test_support::failure;

// A runtime integer of any size from its decimal digits.
inline Value integer(const std::string& decimal) { return rt::decimal_value(decimal); }
// An exact decimal record [unscaled, scale].
inline Value D(const std::string& unscaled, int64_t scale) { return L({integer(unscaled), N(scale)}); }

}  // namespace sheet_test

namespace sheet_test {

// Spreadsheet subjects.
using Keys = std::initializer_list<std::pair<const char*, Value>>;

// Puts the operator first and the operands after it in the order given, so field("x") passes
// node::map an "op" entry followed by an "of" entry. With no keys the map holds the operator
// alone.
inline Value ex(const char* op, Keys keys = {}) {
  rt::ValueList pairs{entry("op", sym(op))};
  // An initializer list's elements are const, so the operand values can't be moved out here.
  for (const auto& [k, v] : keys) pairs.push_back(entry(k, v));
  return node::map(std::move(pairs));
}
inline Value lit(Value n) { return ex("literal", {{"value", std::move(n)}}); }
// I(n) is a Value, so this call picks the overload above and does not recurse.
inline Value lit(int64_t n) { return lit(I(n)); }
inline Value ref(const char* name) { return node::map({entry("name", sym(name))}); }
// Adds a "sheet" entry ahead of the name; the one-argument form has no such entry at all.
inline Value ref(const char* sheet, const char* name) {
  return node::map({entry("sheet", sym(sheet)), entry("name", sym(name))});
}
inline Value field(const char* name) { return ex("field", {{"of", ref(name)}}); }
inline Value terms(std::initializer_list<Value> items) { return node::seq(rt::ValueList(items)); }
inline Value binary(const char* op, Value a, Value b) { return ex(op, {{"a", std::move(a)}, {"b", std::move(b)}}); }

inline Value column(int64_t at, const char* type, rt::ValueList values, Value formula = Value()) {
  rt::ValueList pairs{entry("at", I(at)), entry("type", sym(type)), entry("values", node::seq(std::move(values)))};
  // A null formula means the key is left out, not stored with a null under it.
  if (!formula.is_null()) pairs.push_back(entry("formula", formula));
  return node::map(std::move(pairs));
}
// The position is a two-element sequence with the row second: cell(2, 5, ...) gives "at" as [2,
// 5].
inline Value cell(int64_t at, int64_t row, const char* type, Value value, Value formula = Value()) {
  rt::ValueList pairs{entry("at", node::seq({I(at), I(row)})), entry("type", sym(type)), entry("value", value)};
  if (!formula.is_null()) pairs.push_back(entry("formula", formula));
  return node::map(std::move(pairs));
}
// Both lists go straight into node::map, so callers pass key and value entries, not bare column()
// or cell() results.
inline Value sheet(int64_t ordinal, int64_t rows, rt::ValueList columns, rt::ValueList cells = {},
                   Value identities = Value()) {
  rt::ValueList pairs{entry("ordinal", I(ordinal)), entry("title", node::text("Sheet")), entry("rows", I(rows)),
                      entry("columns", node::map(std::move(columns)))};
  // Empty cells drop the key, while empty columns still give a "columns" entry with an empty map.
  if (!cells.empty()) pairs.push_back(entry("cells", node::map(std::move(cells))));
  if (!identities.is_null()) pairs.push_back(entry("identities", identities));
  return node::map(std::move(pairs));
}
// The sheets are map entries too. The defaults give an arithmetic of scale 2 with half-even
// rounding, so a test names these only when it depends on others.
inline Value spreadsheet(rt::ValueList sheets, int64_t scale = 2, const char* rounding = "half-even") {
  return node::map({entry("conforms", node::tagged(node::kTagReference, node::text("vocab/spreadsheet/v0"))),
                    entry("title", node::text("Book")),
                    entry("arithmetic", node::map({entry("scale", I(scale)), entry("rounding", sym(rounding))})),
                    entry("sheets", node::map(std::move(sheets)))});
}

}  // namespace sheet_test
