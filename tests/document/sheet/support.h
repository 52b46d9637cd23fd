// Small builders shared by the spreadsheet tests.
#pragma once

#include "tests/support/failure.h"

#include <functional>
#include <string>

#include "value/node.h"
#include "value/runtime.h"
#include "value/value.h"

namespace sheet_test {

using rt::Value;
namespace node = rt::node;

inline Value T(const char* s) { return Value::text(s); }
inline Value N(int64_t n) { return Value::native(n); }
inline Value I(const std::string& decimal) { return rt::decimal_value(decimal); }
inline Value L(std::initializer_list<Value> items) { return Value::list(items); }
inline Value D(const std::string& unscaled, int64_t scale) { return L({I(unscaled), N(scale)}); }

using test_support::failure;

inline Value entry(const char* key, Value v) { return node::pair(node::text(key), std::move(v)); }
inline Value sym(const char* s) { return node::symbol(s); }
inline Value num(int64_t n) { return node::integer(n); }
inline Value dec(int64_t exponent, int64_t mantissa) { return node::decimal(N(exponent), N(mantissa)); }

}  // namespace sheet_test

namespace sheet_test {

// Spreadsheet subjects.
using Keys = std::initializer_list<std::pair<const char*, Value>>;

inline Value ex(const char* op, Keys keys = {}) {
  rt::ValueList pairs{entry("op", sym(op))};
  for (const auto& [k, v] : keys) pairs.push_back(entry(k, v));
  return node::map(std::move(pairs));
}
inline Value lit(Value n) { return ex("literal", {{"value", std::move(n)}}); }
inline Value lit(int64_t n) { return lit(num(n)); }
inline Value ref(const char* name) { return node::map({entry("name", sym(name))}); }
inline Value ref(const char* sheet, const char* name) {
  return node::map({entry("sheet", sym(sheet)), entry("name", sym(name))});
}
inline Value field(const char* name) { return ex("field", {{"of", ref(name)}}); }
inline Value terms(std::initializer_list<Value> items) { return node::seq(rt::ValueList(items)); }
inline Value binary(const char* op, Value a, Value b) { return ex(op, {{"a", std::move(a)}, {"b", std::move(b)}}); }

inline Value column(int64_t at, const char* type, rt::ValueList values, Value formula = Value()) {
  rt::ValueList pairs{entry("at", num(at)), entry("type", sym(type)), entry("values", node::seq(std::move(values)))};
  if (!formula.is_null()) pairs.push_back(entry("formula", formula));
  return node::map(std::move(pairs));
}
inline Value cell(int64_t at, int64_t row, const char* type, Value value, Value formula = Value()) {
  rt::ValueList pairs{entry("at", node::seq({num(at), num(row)})), entry("type", sym(type)), entry("value", value)};
  if (!formula.is_null()) pairs.push_back(entry("formula", formula));
  return node::map(std::move(pairs));
}
inline Value sheet(int64_t ordinal, int64_t rows, rt::ValueList columns, rt::ValueList cells = {},
                   Value identities = Value()) {
  rt::ValueList pairs{entry("ordinal", num(ordinal)), entry("title", node::text("Sheet")), entry("rows", num(rows)),
                      entry("columns", node::map(std::move(columns)))};
  if (!cells.empty()) pairs.push_back(entry("cells", node::map(std::move(cells))));
  if (!identities.is_null()) pairs.push_back(entry("identities", identities));
  return node::map(std::move(pairs));
}
inline Value spreadsheet(rt::ValueList sheets, int64_t scale = 2, const char* rounding = "half-even") {
  return node::map({entry("conforms", node::tagged(node::kTagReference, node::text("vocab/spreadsheet/v0"))),
                    entry("title", node::text("Book")),
                    entry("arithmetic", node::map({entry("scale", num(scale)), entry("rounding", sym(rounding))})),
                    entry("sheets", node::map(std::move(sheets)))});
}

}  // namespace sheet_test
