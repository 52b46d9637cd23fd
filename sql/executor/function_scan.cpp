// Function calls in FROM: every call of the scan runs to completion, then
// the calls' rows are zipped side by side, a shorter call padded with
// nulls, with the ordinality counted from 1 when asked for. A call that
// does not return a set gives one row holding its value. A scan of one
// set-returning call can also hand its rows out as the call makes them, so
// that a reader that stops early (a LIMIT) stops the call.
#include <algorithm>
#include <vector>

#include "sql/executor/executor.h"
#include "sql/binder/binder.h"
#include "sql/executor/internal/eval.h"
#include "sql/executor/internal/rows.h"
#include "sql/storage/storage.h"

namespace pg_library {

void f_ex_function_each(const rt::Value& ctx, const rt::Value& scan, const rt::Value& environment,
                        const RowVisitor& visit) {
  using rt::Value;
  const rt::ValueList& items = list_items(scan, bound::function_payload::kSignatures);
  bool one_call = items.size() == 1;
  if (one_call) {
    const Value& name = get(items[0], bound::srf_signature::kKind);
    one_call = !(name.is_text() && name.text_view() == "#scalar");
  }
  if (!one_call) {
    Value rows = f_ex_function_rows(ctx, scan, environment);
    for (const Value& row : record_items(rows)) {
      if (f_ex_failed(ctx) || !visit(row)) return;
    }
    return;
  }
  const Value& item = items[0];
  Value args = ex_eval_args(ctx, get(item, bound::srf_signature::kArguments), environment);
  if (f_ex_failed(ctx)) return;
  bool ordinality = bool_at(scan, bound::function_payload::kOrdinality);
  int64_t s = 0;
  ex_srf_each(ctx, item, args, [&](const Value& row) {
    if (f_ex_failed(ctx)) return false;
    if (!ordinality) return visit(row);
    rt::ValueList numbered(record_items(row));
    numbered.push_back(num(++s));
    return visit(Value::list(std::move(numbered)));
  });
}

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
  RowSink out(ctx);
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
    if (!out.push(Value::list(std::move(row)))) return Value::list();
  }
  return out.take();
}

}  // namespace pg_library
