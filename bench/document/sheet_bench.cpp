// A "cell" edit on a sheet of 20,000 rows and 5 columns, with one aggregate
// column formula (each row's share of the column total) and one row formula
// (price * units): the edit, the recalculation and its write-back, through
// the dispatcher as the editor worker runs it.
#include <benchmark/benchmark.h>

#include <string>

#include "document/records/state.h"
#include "document/velmar.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

using rt::Value;
namespace node = rt::node;

constexpr int kRows = 20000;

Value entry(const char* key, Value v) { return node::pair(node::text(key), std::move(v)); }
Value ref(const char* name) { return node::map({entry("name", node::symbol(name))}); }
Value field(const char* name) { return node::map({entry("op", node::symbol("field")), entry("of", ref(name))}); }

Value column(int at, rt::ValueList values, Value formula = Value()) {
  rt::ValueList pairs{entry("at", node::integer(at)), entry("type", node::symbol("number")),
                      entry("values", node::seq(std::move(values)))};
  if (!formula.is_null()) pairs.push_back(entry("formula", formula));
  return node::map(std::move(pairs));
}

Value book() {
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

Value request(const char* command, Value state, Value arguments) {
  return Value::list({Value::text(command), std::move(state), std::move(arguments)});
}

void BM_CellEditWithRecalculation(benchmark::State& bench) {
  namespace records = velmar::records;
  Value opened = records::step::state(velmar::f_velmar(request("open", Value(), Value::list({book(), Value()}))));
  // The first edit writes every calculated result; the measured ones then
  // change one price and recalculate as every later edit does.
  Value state = records::step::state(velmar::f_velmar(
      request("cell", opened, Value::list({Value::text("book"), Value::text("s"), Value::text("columns"),
                                           Value::text("price"), Value::text("0"), Value::text("1.00")}))));
  int edit = 0;
  for (auto _ : bench) {
    std::string row = std::to_string((edit * 7919) % kRows);
    std::string input = std::to_string(2 + edit % 50) + ".25";
    ++edit;
    Value result = velmar::f_velmar(request("cell", state, Value::list({Value::text("book"), Value::text("s"),
                                                                        Value::text("columns"), Value::text("price"),
                                                                        Value::text(row), Value::text(input)})));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_CellEditWithRecalculation)->Unit(benchmark::kMillisecond);

}  // namespace
