// Function calls in FROM: every call of the scan runs to completion, then
// the calls' rows are zipped side by side, a shorter call padded with
// nulls, with the ordinality counted from 1 when asked for. A call that
// does not return a set gives one row holding its value.
#include <algorithm>
#include <vector>

#include "sql/executor/executor.h"
#include "sql/binder/binder.h"
#include "sql/executor/internal/eval.h"
#include "sql/executor/internal/rows.h"
#include "sql/storage/storage.h"

namespace pg_library {

rt::Value f_ex_function_rows(const rt::Value& ctx, const rt::Value& scan, const rt::Value& environment) {
  using rt::Value;
  std::vector<Value> results;
  std::vector<size_t> widths;
  size_t n = 0;
  for (const Value& item : list_items(scan, bound::function_payload::kSignatures)) {
    const Value& name = get(item, bound::srf_signature::kKind);
    const Value& args = get(item, bound::srf_signature::kArguments);
    Value rows;
    if (name.is_text() && name.text_view() == "#scalar") {
      rows = Value::list({ex_eval_args(ctx, args, environment)});
    } else {
      rows = ex_srf_rows(ctx, item, ex_eval_args(ctx, args, environment));
    }
    if (f_ex_failed(ctx)) return Value::list();
    n = std::max(n, record_items(rows).size());
    results.push_back(rows);
    widths.push_back(list_items(item, bound::srf_signature::kTypes).size());
  }
  bool ordinality = bool_at(scan, bound::function_payload::kOrdinality);
  RowSink out;
  for (size_t s = 0; s < n; ++s) {
    rt::ValueList row;
    for (size_t i = 0; i < results.size(); ++i) {
      const rt::ValueList& rows = record_items(results[i]);
      if (s < rows.size()) {
        for (const Value& v : record_items(rows[s])) row.push_back(v);
      } else {
        row.resize(row.size() + widths[i]);
      }
    }
    if (ordinality) row.push_back(num(int64_t(s) + 1));
    out.push(Value::list(std::move(row)));
  }
  return out.take();
}

}  // namespace pg_library
