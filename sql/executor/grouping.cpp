// Grouping: the FROM rows of a grouped query are partitioned by the values
// of its GROUP BY expressions, each computed once per row; every row of a
// group steps every aggregate state of the group in place. Keys of types
// whose equality is that of the stored value are found through a hash
// table of their byte encoding, other keys through an ordered index over
// the key types (nulls equal to each other in both). Groups come out in
// the order their keys first appear; without GROUP BY an empty input still
// makes one group over a blank row. The rows may come one by one from a
// scan (f_ex_group_each), never all held at once.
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

struct Group {
  Value first_row;
  std::vector<Value> states;
};

Value key_types(const Value& group_by) {
  rt::ValueList types;
  for (const Value& node : record_items(group_by)) types.push_back(get(node, bound::const_node::kType));
  return Value::list(std::move(types));
}

std::vector<Value> fresh_states(const std::vector<AggCall>& calls) {
  std::vector<Value> states;
  states.reserve(calls.size());
  for (const AggCall& call : calls) states.push_back(f_ex_agg_init(call.descriptor));
  return states;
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
  const Value& group_by = get(query, qr::kGroupBy);
  std::vector<AggCall> calls;
  for (const Value& descriptor : list_items(query, qr::kAggregates)) calls.push_back(agg_call(descriptor));
  bool keyed = !record_items(group_by).empty();
  KeyIndex index(ctx, key_types(group_by));
  std::vector<Group> groups;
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
      number = index.find(key, encoded);
      if (number < 0) {
        budget.spend();
        number = int64_t(groups.size());
        if (!index.add(key, encoded, number)) return false;
      }
    }
    // The row may be a scan's shared row: a group keeps a copy. A group
    // holds that copy and a state of four slots and two lists per aggregate.
    if (size_t(number) == groups.size()) {
      int64_t bytes = f_ex_mem_list_bytes(record_items(row).size()) + 192 * int64_t(calls.size());
      if (!f_ex_mem_charge(ctx, bytes)) return false;
      groups.push_back({Value::list(rt::ValueList(record_items(row))), fresh_states(calls)});
    }
    Group& group = groups[size_t(number)];
    for (size_t i = 0; i < calls.size(); ++i) agg_step(ctx, calls[i], group.states[i], environment);
    return !f_ex_failed(ctx);
  });
  slot = Value();
  if (f_ex_failed(ctx) || !index.report(ctx)) return Value::list();
  if (groups.empty() && !keyed) {
    groups.push_back({f_ex_blank_row(int64_t(list_items(query, qr::kRangeTable).size())), fresh_states(calls)});
  }
  rt::ValueList results;
  results.reserve(groups.size());
  for (Group& group : groups) {
    rt::ValueList finals;
    for (size_t i = 0; i < calls.size(); ++i) finals.push_back(agg_final(ctx, calls[i], group.states[i]));
    if (f_ex_failed(ctx)) return Value::list();
    results.push_back(exec::group::make(group.first_row, Value::list(std::move(finals))));
  }
  return Value::list(std::move(results));
}

}  // namespace pg_library
