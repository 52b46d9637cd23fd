// Grouping: the FROM rows of a grouped query are partitioned by the values
// of its GROUP BY expressions, each computed once per row; every row of a
// group steps every aggregate state of the group in place. Keys of types
// whose equality is that of the stored value are found through a hash
// table of their byte encoding, other keys through an ordered index over
// the key types (nulls equal to each other in both). Groups come out in
// the order their keys first appear; without GROUP BY an empty input still
// makes one group over a blank row. The rows may come one by one from a
// scan (f_ex_group_each), never all held at once.
#include <optional>
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/executor/executor.h"
#include "sql/executor/generated/builders.h"
#include "sql/executor/internal/aggregates.h"
#include "sql/executor/internal/eval.h"
#include "sql/executor/internal/key_index.h"
#include "sql/executor/internal/rows.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {

using rt::Value;
namespace qr = bound::query_record;

namespace {

Value key_types(const Value& group_by) {
  rt::ValueList types;
  for (const Value& node : record_items(group_by)) types.push_back(get(node, bound::const_node::kType));
  return Value::list(std::move(types));
}

void add_states(const std::vector<AggCall>& calls, std::vector<Value>& states) {
  for (const AggCall& call : calls) states.push_back(f_ex_agg_init(call.descriptor));
}

}  // namespace

Value f_ex_group_rows(const Value& ctx, const Value& query, const Value& parent, const Value& rows) {
  return f_ex_group_each(ctx, query, parent, [&](const RowVisitor& visit) {
    for (const Value& row : record_items(rows)) {
      if (!visit(row)) return;
    }
  });
}

Value f_ex_group_each(const Value& ctx, const Value& query, const Value& parent, const RowFeed& feed) {
  rt::ValueList results;
  f_ex_group_each(ctx, query, parent, feed, [&](const Value& group) {
    results.push_back(group);
    return true;
  });
  return f_ex_failed(ctx) ? Value::list() : Value::list(std::move(results));
}

void f_ex_group_each(const Value& ctx, const Value& query, const Value& parent, const RowFeed& feed,
                     const RowVisitor& each_group) {
  const Value& group_by = get(query, qr::kGroupBy);
  std::vector<AggCall> calls;
  for (const Value& descriptor : list_items(query, qr::kAggregates)) calls.push_back(agg_call(descriptor));
  bool keyed = !record_items(group_by).empty();
  std::optional<KeyIndex> index(std::in_place, ctx, key_types(group_by));
  // Group n's first row is first_rows[n]; its states, one per aggregate
  // call, are states[n * calls.size() ...].
  std::vector<Value> first_rows;
  std::vector<Value> states;
  Value environment = row_environment(Value(), parent);
  Value& slot = ref(environment, bound::row_environment::kRow);
  std::string encoded;
  rt::Budget budget(executor_limits::kRows, executor_limits::kRowsMessage);
  feed([&](const Value& row) {
    slot = row;
    int64_t number = 0;
    if (keyed) {
      Value key = ex_eval_args(ctx, group_by, environment);
      if (f_ex_failed(ctx)) return false;
      number = index->find(key, encoded);
      if (number < 0) {
        budget.spend();
        number = int64_t(first_rows.size());
        if (!index->add(key, encoded, number)) return false;
      }
    }
    // The row may be a scan's shared row: a group keeps a copy. A group
    // holds that copy and a state per aggregate, charged as one of five
    // slots with both its lists made.
    if (size_t(number) == first_rows.size()) {
      int64_t bytes = f_ex_mem_list_bytes(record_items(row).size()) + 192 * int64_t(calls.size());
      if (!f_ex_mem_charge(ctx, bytes)) return false;
      first_rows.push_back(Value::list(rt::ValueList(record_items(row))));
      add_states(calls, states);
    }
    Value* group_states = states.data() + size_t(number) * calls.size();
    for (size_t i = 0; i < calls.size(); ++i) agg_step(ctx, calls[i], group_states[i], environment);
    return !f_ex_failed(ctx);
  });
  slot = Value();
  if (f_ex_failed(ctx) || !index->report(ctx)) return;
  index.reset();
  if (first_rows.empty() && !keyed) {
    first_rows.push_back(f_ex_blank_row(int64_t(list_items(query, qr::kRangeTable).size())));
    add_states(calls, states);
  }
  // Each group's states are let go once its finals are made; without
  // aggregates the groups share one empty list of them.
  Value no_finals = calls.empty() ? Value::list() : Value();
  for (size_t n = 0; n < first_rows.size(); ++n) {
    Value finals = no_finals;
    if (!calls.empty()) {
      rt::ValueList made;
      made.reserve(calls.size());
      Value* group_states = states.data() + n * calls.size();
      for (size_t i = 0; i < calls.size(); ++i) {
        made.push_back(agg_final(ctx, calls[i], std::move(group_states[i])));
        group_states[i] = Value();
      }
      if (f_ex_failed(ctx)) return;
      finals = Value::list(std::move(made));
    }
    if (!each_group(exec::group::make(std::move(first_rows[n]), std::move(finals))) || f_ex_failed(ctx)) return;
  }
}

}  // namespace pg_library
