// The workbook of the cell-edit roads: one sheet of 20,000 rows and 5
// columns, with one row formula (price * units) and one aggregate column
// formula (each row's share of the column total), and the "cell" request
// that types one price.
#pragma once

#include <string>

#include "value/node.h"
#include "value/runtime.h"

namespace sales_book {

using rt::Value;

inline constexpr int kRows = 20000;

inline Value entry(const char* key, Value v) { return rt::node::pair(rt::node::text(key), std::move(v)); }
inline Value ref(const char* name) { return rt::node::map({entry("name", rt::node::symbol(name))}); }
inline Value field(const char* name) {
  return rt::node::map({entry("op", rt::node::symbol("field")), entry("of", ref(name))});
}

inline Value column(int at, rt::ValueList values, Value formula = Value()) {
  namespace node = rt::node;
  rt::ValueList pairs{entry("at", node::integer(at)), entry("type", node::symbol("number")),
                      entry("values", node::seq(std::move(values)))};
  if (!formula.is_null()) pairs.push_back(entry("formula", formula));
  return node::map(std::move(pairs));
}

// The document root, with the workbook under "book".
inline Value book() {
  namespace node = rt::node;
  rt::ValueList price, units, discount, total, share;
  for (int r = 0; r < kRows; ++r) {
    price.push_back(node::decimal(Value::native(-2), Value::native(100 + r % 900)));
    units.push_back(node::integer(1 + r % 7));
    discount.push_back(node::integer(r % 3));
    total.push_back(node::integer(0));
    share.push_back(node::integer(0));
  }
  Value row_formula = node::map({entry("op", node::symbol("multiply")),
                                 entry("terms", node::seq({field("price"), field("units")}))});
  Value aggregate = node::map({entry("op", node::symbol("divide")), entry("a", field("total")),
                               entry("b", node::map({entry("op", node::symbol("sum")), entry("over", ref("total"))}))});
  Value sheet = node::map({entry("ordinal", node::integer(0)), entry("title", node::text("Sales")),
                           entry("rows", node::integer(kRows)),
                           entry("columns", node::map({entry("price", column(0, std::move(price))),
                                                       entry("units", column(1, std::move(units))),
                                                       entry("discount", column(2, std::move(discount))),
                                                       entry("total", column(3, std::move(total), row_formula)),
                                                       entry("share", column(4, std::move(share), aggregate))}))});
  Value subject = node::map(
      {entry("conforms", node::tagged(node::kTagReference, node::text("vocab/spreadsheet/v0"))),
       entry("title", node::text("Sales")),
       entry("arithmetic", node::map({entry("scale", node::integer(6)), entry("rounding", node::symbol("half-even"))})),
       entry("sheets", node::map({entry("s", sheet)}))});
  return node::map({entry("book", subject)});
}

inline Value request(const char* command, Value state, Value arguments) {
  return Value::list({Value::text(command), std::move(state), std::move(arguments)});
}

// The "cell" arguments of the edit-th measured edit: a price typed into a
// row far from the one before.
inline Value price_at(int row, const std::string& input) {
  return Value::list({Value::text("book"), Value::text("s"), Value::text("columns"), Value::text("price"),
                      Value::text(std::to_string(row)), Value::text(input)});
}
inline Value price_edit(int edit) { return price_at((edit * 7919) % kRows, std::to_string(2 + edit % 50) + ".25"); }

}  // namespace sales_book
