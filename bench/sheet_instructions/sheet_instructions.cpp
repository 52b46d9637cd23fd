// The cell edit of bench/document/sheet_bench.cpp for instruction counts
// under callgrind (count.sh):
//
//   sheet_instructions reusing N  N price edits, each over the memo the one
//                                 before left, as the editor worker runs them
//   sheet_instructions plain N    N price edits, each recalculated from scratch
//
// The instrumentation runs only around the N edits, so opening the book and
// its first edit (which writes every calculated result) cost nothing.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bench/document/sales_book.h"
#include "bench/support/callgrind.h"
#include "document/records/generated/values.h"
#include "document/records/state.h"
#include "document/velmar.h"

int main(int argc, char** argv) {
  using namespace sales_book;
  namespace records = velmar::records;
  std::string_view mode = argc == 3 ? argv[1] : "";
  if (mode != "reusing" && mode != "plain") {
    std::fprintf(stderr, "usage: sheet_instructions reusing|plain N\n");
    return 2;
  }
  const int n = std::atoi(argv[2]);
  Value opened = records::step::state(velmar::f_velmar(request("open", Value(), Value::list({book(), Value()}))));
  Value made = velmar::f_velmar(request("cell-reusing", opened, Value::list({price_at(0, "1.00"), Value()})));
  Value state = records::step::state(velmar::rec::reused_step::step(made));
  Value memo = velmar::rec::reused_step::memo(made);
  COUNT_START();
  for (int edit = 0; edit < n; ++edit) {
    if (mode == "plain") {
      state = records::step::state(velmar::f_velmar(request("cell", state, price_edit(edit))));
      continue;
    }
    made = velmar::f_velmar(request("cell-reusing", state, Value::list({price_edit(edit), memo})));
    state = records::step::state(velmar::rec::reused_step::step(made));
    memo = velmar::rec::reused_step::memo(made);
  }
  COUNT_STOP();
  return 0;
}
