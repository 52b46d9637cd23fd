// Grouping: the FROM rows of a grouped query are partitioned by the values
// of its GROUP BY expressions, each computed once per row; every row of a
// group steps every aggregate state of the group in place. Keys of types
// whose equality is that of the stored value are found through a hash
// table of their byte encoding, other keys through an ordered index over
// the key types (nulls equal to each other in both). Groups come out in
// the order their keys first appear; without GROUP BY an empty input still
// makes one group over a blank row. The rows may come one by one from a
// scan (f_ex_group_each), never all held at once.
#include <memory>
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

// Each group's first row and its states, one per aggregate call, in blocks
// that never move: growing to millions of groups copies nothing at once.
class GroupSlots {
 public:
  explicit GroupSlots(const std::vector<AggCall>& calls) : calls_(calls), width_(calls.size() + 1) {}
  size_t size() const { return size_; }
  // A new group of the row, its states fresh.
  void add(Value first_row) {
    if (size_ % kGroups == 0) blocks_.push_back(std::make_unique<Value[]>(kGroups * width_));
    Value* slots = at(size_++);
    slots[0] = std::move(first_row);
    for (size_t i = 0; i < calls_.size(); ++i) slots[i + 1] = f_ex_agg_init(calls_[i].descriptor);
  }
  Value& first_row(size_t n) { return at(n)[0]; }
  Value* states(size_t n) { return at(n) + 1; }

 private:
  static constexpr size_t kGroups = 4096;
  Value* at(size_t n) { return blocks_[n / kGroups].get() + (n % kGroups) * width_; }
  const std::vector<AggCall>& calls_;
  size_t width_, size_ = 0;
  std::vector<std::unique_ptr<Value[]>> blocks_;
};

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
  GroupSlots groups(calls);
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
        number = int64_t(groups.size());
        if (!index->add(key, encoded, number)) return false;
      }
    }
    // The row may be a scan's shared row: a group keeps a copy. A group
    // holds that copy and a state per aggregate, charged as one of five
    // slots with both its lists made.
    if (size_t(number) == groups.size()) {
      int64_t bytes = f_ex_mem_list_bytes(record_items(row).size()) + 192 * int64_t(calls.size());
      if (!f_ex_mem_charge(ctx, bytes)) return false;
      groups.add(Value::list(rt::ValueList(record_items(row))));
    }
    Value* group_states = groups.states(size_t(number));
    for (size_t i = 0; i < calls.size(); ++i) agg_step(ctx, calls[i], group_states[i], environment);
    return !f_ex_failed(ctx);
  });
  slot = Value();
  if (f_ex_failed(ctx) || !index->report(ctx)) return;
  index.reset();
  if (groups.size() == 0 && !keyed) groups.add(f_ex_blank_row(int64_t(list_items(query, qr::kRangeTable).size())));
  // Each group's states are let go once its finals are made; without
  // aggregates the groups share one empty list of them.
  Value no_finals = calls.empty() ? Value::list() : Value();
  for (size_t n = 0; n < groups.size(); ++n) {
    Value finals = no_finals;
    if (!calls.empty()) {
      rt::ValueList made;
      made.reserve(calls.size());
      Value* group_states = groups.states(n);
      for (size_t i = 0; i < calls.size(); ++i) {
        made.push_back(agg_final(ctx, calls[i], std::move(group_states[i])));
        group_states[i] = Value();
      }
      if (f_ex_failed(ctx)) return;
      finals = Value::list(std::move(made));
    }
    Value group = exec::group::make(std::move(groups.first_row(n)), std::move(finals));
    if (!each_group(group) || f_ex_failed(ctx)) return;
    // A long aggregate value (an array_agg's) that nothing kept goes between
    // pause points: its items are a free each.
    if (rt::is_sole_open_list(group)) release_probing(exec::group::finals(group), 2);
  }
}

}  // namespace pg_library
