// A "cell" edit on a sheet of 20,000 rows and 5 columns, with one aggregate
// column formula (each row's share of the column total) and one row formula
// (price * units): the edit, the recalculation and its write-back, through
// the dispatcher. "cell-reusing" is the editor worker's road: each edit
// hands the memo of its recalculation to the next (target 4 ms, so that key
// to screen stays within a 120 Hz frame; bench/sheet_instructions/count.sh
// counts its instructions). Plain "cell" recalculates from scratch.
#include <benchmark/benchmark.h>

#include "bench/document/sales_book.h"
#include "document/records/generated/values.h"
#include "document/records/state.h"
#include "document/velmar.h"

namespace {

using rt::Value;
using namespace sales_book;

// The opened book after its first edit, which writes every calculated
// result; the measured ones then change one price and recalculate as every
// later edit does.
struct Edited {
  Value state, memo;
};

Edited first_edit() {
  namespace records = velmar::records;
  Value opened = records::step::state(velmar::f_velmar(request("open", Value(), Value::list({book(), Value()}))));
  Value made = velmar::f_velmar(request("cell-reusing", opened, Value::list({price_at(0, "1.00"), Value()})));
  return {records::step::state(velmar::rec::reused_step::step(made)), velmar::rec::reused_step::memo(made)};
}

void BM_CellEditWithRecalculation(benchmark::State& bench) {
  Edited at = first_edit();
  int edit = 0;
  for (auto _ : bench) {
    Value result = velmar::f_velmar(request("cell", at.state, price_edit(edit++)));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_CellEditWithRecalculation)->Unit(benchmark::kMillisecond);

// Each edit over the state and memo the one before left, as the worker
// keeps them.
void BM_CellEditOverTheMemo(benchmark::State& bench) {
  namespace records = velmar::records;
  Edited at = first_edit();
  int edit = 0;
  for (auto _ : bench) {
    Value made = velmar::f_velmar(request("cell-reusing", at.state, Value::list({price_edit(edit++), at.memo})));
    at.state = records::step::state(velmar::rec::reused_step::step(made));
    at.memo = velmar::rec::reused_step::memo(made);
  }
  bench.counters["target_ms"] = 4;
}
BENCHMARK(BM_CellEditOverTheMemo)->Unit(benchmark::kMillisecond);

}  // namespace
