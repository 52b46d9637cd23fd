// Ordered index walks: a query over one table whose ORDER BY is a prefix of
// a B-tree index's key columns, each ascending with nulls last as the tree
// keeps them (or each descending with nulls first, read from the end), and
// which has a LIMIT, reads that index in key order instead of sorting the
// whole table. The path has neither keys nor
// bounds, which no condition-driven path has, and so tells the executor to
// walk it in order and stop once the limit is reached. WHERE conditions
// stay filters applied to each row as the walk goes.
#include <vector>

#include "sql/binder/binder.h"
#include "sql/catalog/catalog.h"
#include "sql/parser/parser.h"
#include "sql/planner/planner.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;
namespace qr = bound::query_record;
namespace rte = bound::range_table_entry;

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

std::string_view node_tag(const Value& node) { return rt::r_text(get(node, tree::kTagSlot)).text_view(); }

bool holds_sublink(const Value& expression) {
  return !walk_nodes(expression, [](const Value& e) {
    bool sub = node_tag(e) == bound::sublink::kTag ||
               (node_tag(e) == bound::quant::kTag && text_is(get(e, bound::quant::kSourceKind), "sub"));
    return sub ? Visit::kStop : Visit::kDescend;
  });
}

// The table columns the sort keys read, in order, or an empty list when a
// key is not a plain column of the entry of its own type, or when the keys
// are not all ascending with nulls last or all descending with nulls first
// (`backward`, the tree's order reversed).
std::vector<int64_t> sort_columns(const Value& query, int64_t entry, bool& backward) {
  const rt::ValueList& outputs = list_items(query, qr::kOutputs);
  std::vector<int64_t> columns;
  const rt::ValueList& keys = list_items(query, qr::kSortKeys);
  backward = !keys.empty() && bool_at(keys.front(), bound::sort_key::kDescending);
  for (const Value& key : keys) {
    if (bool_at(key, bound::sort_key::kDescending) != backward || bool_at(key, bound::sort_key::kNullsFirst) != backward) {
      return {};
    }
    const Value& target = get(key, bound::sort_key::kTarget);
    const Value* expression = &target;
    if (text_is(get(key, bound::sort_key::kForm), "out")) {
      if (!target.is_native() || size_t(target.as_native()) >= outputs.size()) return {};
      expression = &outputs[size_t(target.as_native())];
    }
    int64_t column = f_ex_index_var(*expression, entry);
    if (column < 0 || node_tag(*expression) != bound::var::kTag) return {};
    columns.push_back(column);
  }
  return columns;
}

// Whether the index's tree orders rows as the sort keys over `columns` do.
bool serves(const Value& index, const std::vector<int64_t>& columns, const Value& entry_types,
            const Value& query) {
  if (f_ca_index_method(index) != "btree" || get(index, cons::kIndex).is_null()) return false;
  const rt::ValueList& keys = list_items(index, cons::kColumns);
  if (keys.size() < columns.size()) return false;
  const Value& descending = get(index, cons::kDescending);
  const rt::ValueList& sort_keys = list_items(query, qr::kSortKeys);
  for (size_t k = 0; k < columns.size(); ++k) {
    if (!keys[k].is_native() || keys[k].as_native() != columns[k]) return false;
    if (descending.is_list() && k < descending.items().size() && rt::truth(descending.items()[k])) return false;
    // The sort compares in the key's type, the tree in the column's.
    const Value& type = get(sort_keys[k], bound::sort_key::kType);
    const rt::ValueList& types = record_items(entry_types);
    if (size_t(columns[k]) >= types.size() || !rt::eq(type, types[size_t(columns[k])])) return false;
  }
  return true;
}

}  // namespace

void f_ex_plan_order(const Value& ctx, const Value& query) {
  if (query.is_null() || f_ex_failed(ctx)) return;
  if (list_items(query, qr::kSortKeys).empty() || get(query, qr::kLimit).is_null()) return;
  if (bool_at(query, qr::kGrouped) || bool_at(query, qr::kDistinct) || !get(query, qr::kLockTargets).is_null() ||
      !get(query, qr::kSetOperation).is_null() || !get(query, qr::kValuesRows).is_null() ||
      !list_items(query, qr::kAggregates).empty() || !list_items(query, qr::kSrfCalls).empty() ||
      !list_items(query, qr::kGroupBy).empty() || !get(query, qr::kHaving).is_null()) {
    return;
  }
  const rt::ValueList& from = list_items(query, qr::kFrom);
  if (from.size() != 1 || !text_is(get(from[0], tree::kTagSlot), bound::from_rte::kTag) ||
      f_ex_item_lateral(query, from[0])) {
    return;
  }
  int64_t entry = int_at(from[0], bound::from_rte::kIndex);
  const Value& e = get(get(query, qr::kRangeTable), size_t(entry));
  if (!text_is(get(e, rte::kKind), "table") || !get(e, rte::kAccessPath).is_null() ||
      f_ex_is_proxy(get(e, rte::kSource))) {
    return;
  }
  if (holds_sublink(f_ex_conjuncts(get(query, qr::kWhere)))) return;
  bool backward = false;
  std::vector<int64_t> columns = sort_columns(query, entry, backward);
  if (columns.empty()) return;
  const Value& relation = get(e, rte::kSource);
  Value indexes = f_ex_visible_constraints(ctx, relation);
  for (const Value& index : record_items(indexes)) {
    if (!serves(index, columns, get(e, rte::kTypes), query)) continue;
    // A walk has no bounds, so its lower-bound flag tells its direction.
    put(e, rte::kAccessPath, Value::list({index, Value::list(), Value(), Value::boolean(!backward), Value(),
                                          Value::boolean(true), relation}));
    return;
  }
}

}  // namespace pg_library
