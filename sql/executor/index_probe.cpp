// Index candidates: the row versions an access path narrows a table to. A
// B-tree path evaluates its equality keys and bounds once per probe (per
// left row in an index join) and reads one key range; an IN key probes once
// per distinct non-null value, in ascending order, whether the values are a
// list's or an uncorrelated IN subquery's. Candidates are a
// superset of the answer: visibility, row security and every condition are
// still tested by the caller on each one, but an integer equality that an
// equality key of the path answers (f_ex_path_implies).
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "sql/executor/executor.h"
#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/parser/parser.h"
#include "sql/executor/internal/eval.h"
#include "sql/expressions/expressions.h"
#include "sql/executor/limits.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

TypeCompare key_order() { return compare_values; }

const Value& tree_of(const Value& path) { return get(get(path, bound::access_path::kIndex), cons::kIndex); }

bool is_in_marker(const Value& key) {
  if (!key.is_list() || key.items().empty()) return false;
  const Value& tag = key.items()[tree::kTagSlot];
  return tag.is_text() && tag.text_view() == bound::in_key::kTag;
}

Value with_bound(const Value& prefix, const Value& bound_value) {
  rt::ValueList key(record_items(prefix));
  key.push_back(bound_value);
  return Value::list(std::move(key));
}

Value range(const Value& path, const Value& lower, bool lower_inclusive, const Value& upper, bool upper_inclusive) {
  auto count = [](const Value& key) { return key.is_null() ? num(0) : num(int64_t(record_items(key).size())); };
  return f_bt_range(tree_of(path), lower, count(lower), Value::boolean(lower_inclusive), upper, count(upper),
                    Value::boolean(upper_inclusive), key_order());
}

// The values of the entries equal to the key on all its columns: one
// descent that builds no probe bounds.
Value equal_entries(const Value& path, const Value& key) {
  Value out = Value::list();
  auto push = [](void* list, const Value& version) {
    static_cast<rt::ValueList*>(list)->push_back(version);
    return true;
  };
  f_bt_visit_equal(tree_of(path), key, record_items(key).size(), push, &out.items(), key_order());
  return out;
}

// The same for a key of one column, given as its value.
Value equal_to_value(const Value& path, const Value& value) {
  Value out = Value::list();
  auto push = [](void* list, const Value& version) {
    static_cast<rt::ValueList*>(list)->push_back(version);
    return true;
  };
  f_bt_visit_value(tree_of(path), value, push, &out.items(), key_order());
  return out;
}

}  // namespace

Value f_ex_index_candidates(const Value& ctx, const Value& path, const Value& environment) {
  const rt::ValueList& slots = record_items(path);
  if (slots.size() > bound::access_path::kSize) return f_ex_gin_candidates(ctx, path, environment);
  // One equality key, the usual point lookup: its value is the probe.
  const rt::ValueList& keys = list_items(path, bound::access_path::kKeys);
  if (keys.size() == 1 && !is_in_marker(keys[0]) && slots[bound::access_path::kLower].is_null() &&
      slots[bound::access_path::kUpper].is_null()) {
    Value v = ex_eval(ctx, keys[0], environment);
    if (f_ex_failed(ctx) || v.is_null()) return Value::list();
    return equal_to_value(path, v);
  }
  Value prefix = Value::list();
  Value marker;
  for (const Value& key : list_items(path, bound::access_path::kKeys)) {
    if (is_in_marker(key)) {
      marker = key;
      break;
    }
    Value v = ex_eval(ctx, key, environment);
    if (f_ex_failed(ctx) || v.is_null()) return Value::list();
    prefix.items().push_back(v);
  }
  if (!marker.is_null()) return f_ex_index_probes(ctx, path, prefix, marker, environment);
  if (!prefix.items().empty() && get(path, bound::access_path::kLower).is_null() &&
      get(path, bound::access_path::kUpper).is_null()) {
    return equal_entries(path, prefix);
  }
  Value lower = prefix.items().empty() ? Value() : prefix, upper = lower;
  bool lower_inclusive = true, upper_inclusive = true;
  for (bool is_lower : {true, false}) {
    const Value& expression = get(path, is_lower ? bound::access_path::kLower : bound::access_path::kUpper);
    if (expression.is_null()) continue;
    Value v = ex_eval(ctx, expression, environment);
    if (f_ex_failed(ctx) || v.is_null()) return Value::list();
    (is_lower ? lower : upper) = with_bound(prefix, v);
    (is_lower ? lower_inclusive : upper_inclusive) =
        bool_at(path, is_lower ? bound::access_path::kLowerInclusive : bound::access_path::kUpperInclusive);
  }
  return range(path, lower, lower_inclusive, upper, upper_inclusive);
}

namespace {

bool integer_type(const Value& type) {
  if (!type.is_native()) return false;
  int64_t t = type.as_native();
  return t == oid::kInt2 || t == oid::kInt4 || t == oid::kInt8;
}

// The slots of a node with the tag (the builders' shared text, or an equal
// one) and at least `size` slots, or null.
[[gnu::always_inline]] inline const rt::ValueList* node_slots(const Value& node, const Value& tag, size_t size) {
  if (!node.is_list()) return nullptr;
  const rt::ValueList& slots = node.items();
  if (slots.size() < size) return nullptr;
  const Value& t = slots[tree::kTagSlot];
  if (!t.same(tag) && !(t.is_text() && t.text_view() == tag.text_view())) return nullptr;
  return &slots;
}

// Whether a key expression reads what the parameter or integer constant
// `value` reads.
bool same_operand(const Value& key, const rt::ValueList& value, const Value& tag, size_t slot) {
  const rt::ValueList* k = node_slots(key, tag, slot + 1);
  if (k == nullptr) return false;
  const Value &a = (*k)[slot], &b = value[slot];
  return a.is_native() && b.is_native() && a.as_native() == b.as_native();
}

// The column of an integer var of the entry's own row, or -1.
int64_t own_integer_column(const Value& node, int64_t entry) {
  const rt::ValueList* var = node_slots(node, bound::var::tag_value(), bound::var::kSize);
  if (var == nullptr) return -1;
  const Value &rte = (*var)[bound::var::kRte], &levels = (*var)[bound::var::kLevelsUp],
              &column = (*var)[bound::var::kColumn];
  if (!rte.is_native() || rte.as_native() != entry || !levels.is_native() || levels.as_native() != 0 ||
      !column.is_native() || column.as_native() < 0 || !integer_type((*var)[bound::var::kType])) {
    return -1;
  }
  return column.as_native();
}

// The path's keys and its index's columns, or null for a path without them.
struct PathKeys {
  const rt::ValueList* keys = nullptr;
  const rt::ValueList* columns = nullptr;
};
PathKeys path_keys(const Value& path) {
  const rt::ValueList& p = path.items();
  const Value& keys = p[bound::access_path::kKeys];
  const Value& index = p[bound::access_path::kIndex];
  if (!keys.is_list() || !index.is_list()) return {};
  return {&keys.items(), &list_items(index, cons::kColumns)};
}

bool column_is(const Value& column, int64_t wanted) { return column.is_native() && column.as_native() == wanted; }

// Whether the path's IN key probes the index with the values of this
// `column IN (subquery)` of integers: each candidate was found under one
// of them, so the IN holds for it.
bool probes_sublink(const Value& path, int64_t entry, const rt::ValueList& sublink, const Value& condition) {
  const Value& kind = sublink[bound::sublink::kKind];
  if (!kind.is_text() || kind.text_view() != "in" || rt::truth(sublink[bound::sublink::kNegated]) ||
      !integer_type(sublink[bound::sublink::kComparisonType])) {
    return false;
  }
  int64_t wanted = own_integer_column(sublink[bound::sublink::kOperand], entry);
  PathKeys p = path_keys(path);
  if (wanted < 0 || p.keys == nullptr) return false;
  for (size_t k = 0; k < p.keys->size() && k < p.columns->size(); ++k) {
    if (!is_in_marker((*p.keys)[k])) continue;
    return get((*p.keys)[k], bound::in_key::kValues).same(condition) && column_is((*p.columns)[k], wanted);
  }
  return false;
}

}  // namespace

bool f_ex_path_implies(const Value& path, int64_t entry, const Value& condition) {
  if (!path.is_list() || path.items().size() != bound::access_path::kSize) return false;
  if (const rt::ValueList* sublink = node_slots(condition, bound::sublink::tag_value(), bound::sublink::kSize)) {
    return probes_sublink(path, entry, *sublink, condition);
  }
  const rt::ValueList* cmp = node_slots(condition, bound::cmp::tag_value(), bound::cmp::kSize);
  if (cmp == nullptr) return false;
  const Value& op = (*cmp)[bound::cmp::kOp];
  if (!op.is_text() || op.text_view() != "=" || !integer_type((*cmp)[bound::cmp::kComparisonType])) return false;
  const Value* column_side = &(*cmp)[bound::cmp::kLeft];
  const Value* value_side = &(*cmp)[bound::cmp::kRight];
  if (node_slots(*column_side, bound::var::tag_value(), bound::var::kSize) == nullptr) std::swap(column_side, value_side);
  int64_t wanted = own_integer_column(*column_side, entry);
  if (wanted < 0) return false;
  // A parameter or constant reads the same at each candidate, and the
  // probe found only entries whose key column equals it.
  const Value* tag = &bound::param::tag_value();
  size_t slot = bound::param::kIndex;
  const rt::ValueList* value = node_slots(*value_side, *tag, bound::param::kSize);
  if (value == nullptr) {
    tag = &bound::const_node::tag_value();
    slot = bound::const_node::kValue;
    value = node_slots(*value_side, *tag, bound::const_node::kSize);
  }
  if (value == nullptr || !integer_type((*value)[bound::param::kType])) return false;
  PathKeys p = path_keys(path);
  if (p.keys == nullptr) return false;
  for (size_t k = 0; k < p.keys->size() && k < p.columns->size(); ++k) {
    // An IN marker holds no operand, so the test of it comes second.
    if (same_operand((*p.keys)[k], *value, *tag, slot)) return column_is((*p.columns)[k], wanted);
    if (is_in_marker((*p.keys)[k])) return false;
  }
  return false;
}

bool f_ex_ordered_path(const Value& path) {
  return path.is_list() && record_items(path).size() == bound::access_path::kSize &&
         list_items(path, bound::access_path::kKeys).empty() && get(path, bound::access_path::kLower).is_null() &&
         get(path, bound::access_path::kUpper).is_null();
}

bool f_ex_backward_path(const Value& path) {
  return f_ex_ordered_path(path) && !rt::truth(get(path, bound::access_path::kLowerInclusive));
}

bool f_ex_index_ordered(const Value& query) {
  const rt::ValueList& from = list_items(query, bound::query_record::kFrom);
  if (from.size() != 1 || rt::r_text(get(from[0], tree::kTagSlot)).text_view() != bound::from_rte::kTag) return false;
  const Value& entry = get(get(query, bound::query_record::kRangeTable), size_t(int_at(from[0], bound::from_rte::kIndex)));
  return f_ex_ordered_path(get(entry, bound::range_table_entry::kAccessPath));
}

void f_ex_index_walk(const Value& ctx, const Value& path, const std::function<bool(const Value&)>& visit) {
  const Value& tree = tree_of(path);
  const bool backward = f_ex_backward_path(path);
  rt::Budget budget(executor_limits::kSteps, executor_limits::kStepsMessage);
  size_t handed = 0, batch = 256;
  int64_t count = f_bt_count(tree);
  std::vector<int64_t> handed_ctids;
  while (true) {
    if (f_bt_count(tree) != count) break;
    size_t taken = 0;
    Value versions = backward ? f_bt_slice_back(tree, handed, batch, taken, key_order()) : f_bt_slice(tree, handed, batch);
    const rt::ValueList& slice = record_items(versions);
    if (!backward) taken = slice.size();
    VersionsAhead read_ahead;
    for (size_t i = 0; i < slice.size(); ++i) {
      budget.spend();
      read_ahead(ctx, slice, i);
      const Value& version = slice[i];
      handed_ctids.push_back(int_at(version, row::kCtid));
      if (!visit(version) || f_ex_failed(ctx)) return;
    }
    handed += taken;
    if (taken == 0 || handed >= size_t(count)) return;
    batch = std::min<size_t>(batch * 2, 65536);
  }
  // The tree grew under a writing call: the whole walk again, skipping the
  // versions already handed; visibility decides on those added since.
  std::unordered_set<int64_t> seen(handed_ctids.begin(), handed_ctids.end());
  Value versions = Value::list();
  if (backward) {
    size_t taken = 0;
    versions = f_bt_slice_back(tree, 0, size_t(f_bt_count(tree)), taken, key_order());
  } else {
    versions = range(path, Value(), true, Value(), true);
  }
  for (const Value& version : record_items(versions)) {
    budget.spend();
    if (seen.count(int_at(version, row::kCtid))) continue;
    if (!visit(version) || f_ex_failed(ctx)) return;
  }
}

Value f_ex_index_probes(const Value& ctx, const Value& path, const Value& prefix, const Value& marker,
                        const Value& environment) {
  const Value& type = get(marker, bound::in_key::kType);
  const Value& values = get(marker, bound::in_key::kValues);
  rt::ValueList distinct;
  // A subquery's values, read where they are: there may be millions.
  Value sub_values;
  const rt::ValueList* keys = &distinct;
  bool subquery = f_ex_is_node(values) && rt::r_text(get(values, tree::kTagSlot)).text_view() == bound::sublink::kTag;
  if (subquery) {
    sub_values = f_ex_in_sub_values(ctx, values, environment);
    if (f_ex_failed(ctx) || sub_values.is_null()) return Value::list();
    keys = &record_items(sub_values);
  }
  rt::Budget budget(executor_limits::kSteps, executor_limits::kStepsMessage);
  if (!subquery) {
    // The list's values in order, the first of equal ones kept: sorted
    // stably, then each run of equal values cut to its first.
    for (const Value& item : record_items(values)) {
      budget.spend();
      Value v = ex_eval(ctx, item, environment);
      if (!v.is_null()) distinct.push_back(std::move(v));
    }
    std::stable_sort(distinct.begin(), distinct.end(),
                     [&](const Value& a, const Value& b) { return compare_values(type, a, b) < 0; });
    auto last = std::unique(distinct.begin(), distinct.end(),
                            [&](const Value& a, const Value& b) { return compare_values(type, a, b) == 0; });
    distinct.erase(last, distinct.end());
  }
  if (f_ex_failed(ctx)) return Value::list();
  rt::ValueList out;
  for (const Value& v : *keys) {
    budget.spend();
    Value key = with_bound(prefix, v);
    Value found = equal_entries(path, key);
    for (const Value& version : record_items(found)) out.push_back(version);
  }
  return Value::list(std::move(out));
}

}  // namespace pg_library
