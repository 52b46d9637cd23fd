// Joins of FROM tree items. The nested loop is the semantics of every join
// type: left-major, each left row's matches in right order, an unmatched
// left row of a LEFT or FULL join in their place, unmatched right rows of a
// RIGHT or FULL join last. Two faster roads give the same rows in the same
// order: the index join probes the right table's index once per left row
// (the binder's choice, INNER and LEFT only), and an equality join whose
// right side is materialised hashes the right rows once per evaluation so
// each left row meets only the rows with its key. Both still evaluate the
// whole join condition on every pair they consider.
#include <string>
#include <unordered_map>
#include <vector>

#include "sql/executor/executor.h"
#include "sql/binder/binder.h"
#include "sql/parser/parser.h"
#include "sql/executor/internal/eval.h"
#include "sql/executor/internal/rows.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

struct JoinShape {
  bool keep_left;   // LEFT or FULL
  bool keep_right;  // RIGHT or FULL
};

JoinShape shape_of(const Value& type) {
  return {text_is(type, "left") || text_is(type, "full"), text_is(type, "right") || text_is(type, "full")};
}

// ---- Hash keys ----------------------------------------------------------------------------

// Types whose equality is equality of the stored value, so that a byte
// encoding of the value can stand for it in a hash table.
bool hashable_type(const Value& type) {
  if (!type.is_native()) return false;
  switch (type.as_native()) {
    case oid::kInt2: case oid::kInt4: case oid::kInt8: case oid::kOid: case oid::kBool: case oid::kText:
    case oid::kVarchar: case oid::kName: case oid::kDate:
      return true;
    default:
      return false;
  }
}

// Appends the encoding of one key value; false for a value that has none.
bool encode_key(std::string& out, const Value& v) {
  if (v.is_native()) {
    out.push_back('i');
    int64_t n = v.as_native();
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    return true;
  }
  if (v.is_text()) {
    out.push_back('t');
    uint32_t len = uint32_t(v.text_view().size());
    out.append(reinterpret_cast<const char*>(&len), sizeof len);
    out.append(v.text_view());
    return true;
  }
  if (v.is_bool()) {
    out.push_back(v.as_bool() ? 'T' : 'F');
    return true;
  }
  return false;
}

bool within(const Value& rtes, const std::vector<int64_t>& side) {
  if (rtes.is_null() || record_items(rtes).empty()) return false;
  for (const Value& r : record_items(rtes)) {
    bool found = false;
    for (int64_t s : side) found = found || s == int_of(r);
    if (!found) return false;
  }
  return true;
}

std::vector<int64_t> entries_of(const Value& item) {
  std::vector<int64_t> out;
  Value set = f_ex_rte_set(item);
  for (const Value& v : record_items(set)) out.push_back(int_of(v));
  return out;
}

// The equality conjuncts "left expression = right expression" of a join
// condition, each side reading only its own side's entries.
struct HashPlan {
  std::vector<Value> left, right;
};

HashPlan hash_plan(const Value& condition, const Value& left_item, const Value& right_item) {
  HashPlan plan;
  if (condition.is_null()) return plan;
  std::vector<int64_t> l = entries_of(left_item), r = entries_of(right_item);
  Value conjuncts = f_ex_conjuncts(condition);
  for (const Value& c : record_items(conjuncts)) {
    if (!node_is(c) || node_tag(c) != "cmp" || !text_is(get(c, bound::cmp::kOp), "=")) continue;
    if (!hashable_type(get(c, bound::cmp::kComparisonType))) continue;
    const Value& a = get(c, bound::cmp::kLeft);
    const Value& b = get(c, bound::cmp::kRight);
    Value ra = f_ex_conjunct_rtes(a), rb = f_ex_conjunct_rtes(b);
    if (within(ra, l) && within(rb, r)) {
      plan.left.push_back(a);
      plan.right.push_back(b);
    } else if (within(ra, r) && within(rb, l)) {
      plan.left.push_back(b);
      plan.right.push_back(a);
    }
  }
  return plan;
}

// The key of one row under the plan's expressions: false when a value is
// null (no match is possible) or has no encoding.
enum class KeyResult { kKey, kNull, kUnhashable };

KeyResult row_key(const Value& ctx, const std::vector<Value>& expressions, const Value& environment,
                  std::string& key) {
  key.clear();
  for (const Value& e : expressions) {
    Value v = ex_eval(ctx, e, environment);
    if (v.is_null()) return KeyResult::kNull;
    if (!encode_key(key, v)) return KeyResult::kUnhashable;
  }
  return KeyResult::kKey;
}

// Right rows by key, each chain in right order; null when some key value
// has no encoding and the plain loop must run instead.
struct HashTable {
  std::unordered_map<std::string, std::vector<uint32_t>> chains;
  bool usable = true;
};

HashTable build_table(const Value& ctx, const HashPlan& plan, const rt::ValueList& right, const Value& query_env) {
  HashTable table;
  Value environment = row_environment(Value(), query_env);
  Value& slot = ref(environment, bound::row_environment::kRow);
  std::string key;
  for (size_t i = 0; i < right.size(); ++i) {
    slot = right[i];
    KeyResult k = row_key(ctx, plan.right, environment, key);
    if (k == KeyResult::kUnhashable) {
      table.usable = false;
      return table;
    }
    if (k == KeyResult::kKey) table.chains[key].push_back(uint32_t(i));
  }
  return table;
}

// ---- The joins ------------------------------------------------------------------------------

bool matches(const Value& ctx, const Value& condition, const Value& merged, const Value& query_env) {
  return condition.is_null() || ex_true(ctx, condition, row_environment(merged, query_env));
}

Value nested_loop(const Value& ctx, const Value& query, const Value& query_env, const Value& item,
                  const Value& outer_row) {
  Value left = f_ex_join_rows(ctx, query, query_env, get(item, bound::from_join::kLeft), outer_row);
  const Value& right_item = get(item, bound::from_join::kRight);
  const Value& condition = get(item, bound::from_join::kCondition);
  JoinShape shape = shape_of(get(item, bound::from_join::kJoinType));
  bool lateral = f_ex_item_lateral(query, right_item);
  Value right = lateral ? Value::list() : f_ex_join_rows(ctx, query, query_env, right_item, outer_row);
  if (f_ex_failed(ctx)) return Value::list();
  const rt::ValueList& right_rows = record_items(right);
  std::vector<char> right_matched(right_rows.size(), 0);
  HashTable table;
  HashPlan plan;
  if (!lateral) {
    plan = hash_plan(condition, get(item, bound::from_join::kLeft), right_item);
    if (!plan.left.empty() && right_rows.size() > 1) {
      table = build_table(ctx, plan, right_rows, query_env);
      if (f_ex_failed(ctx)) return Value::list();
    } else {
      plan.left.clear();
    }
  }
  bool hashing = !plan.left.empty() && table.usable;
  Value key_env = row_environment(Value(), query_env);
  std::string key;
  RowSink out;
  for (const Value& l : record_items(left)) {
    bool matched = false;
    auto consider = [&](size_t i, const Value& r) {
      Value merged = f_ex_merge_rows(l, r);
      if (!matches(ctx, condition, merged, query_env)) return;
      out.push(std::move(merged));
      if (!lateral) right_matched[i] = 1;
      matched = true;
    };
    if (lateral) {
      Value outer = outer_row.is_null() ? l : f_ex_merge_rows(outer_row, l);
      Value rows = f_ex_join_rows(ctx, query, query_env, right_item, outer);
      if (f_ex_failed(ctx)) return Value::list();
      const rt::ValueList& rs = record_items(rows);
      for (size_t i = 0; i < rs.size(); ++i) consider(i, rs[i]);
    } else if (hashing) {
      ref(key_env, bound::row_environment::kRow) = l;
      KeyResult k = row_key(ctx, plan.left, key_env, key);
      if (k == KeyResult::kKey) {
        auto chain = table.chains.find(key);
        if (chain != table.chains.end()) {
          for (uint32_t i : chain->second) consider(i, right_rows[i]);
        }
      } else if (k == KeyResult::kUnhashable) {
        // A value without an encoding (a big integer) meets every right row.
        for (size_t i = 0; i < right_rows.size(); ++i) consider(i, right_rows[i]);
      }
    } else {
      for (size_t i = 0; i < right_rows.size(); ++i) consider(i, right_rows[i]);
    }
    if (f_ex_failed(ctx)) return Value::list();
    if (!matched && shape.keep_left) out.push(l);
  }
  if (shape.keep_right && !lateral) {
    for (size_t i = 0; i < right_rows.size(); ++i) {
      if (!right_matched[i]) out.push(right_rows[i]);
    }
  }
  return out.take();
}

Value index_join(const Value& ctx, const Value& query, const Value& query_env, const Value& item,
                 const Value& outer_row) {
  Value left = f_ex_join_rows(ctx, query, query_env, get(item, bound::from_join::kLeft), outer_row);
  if (f_ex_failed(ctx)) return Value::list();
  const Value& right_item = get(item, bound::from_join::kRight);
  int64_t e = int_at(right_item, bound::from_rte::kIndex);
  const Value& entry = get(get(query, bound::query_record::kRangeTable), size_t(e));
  const Value& relation = get(entry, bound::range_table_entry::kSource);
  const Value& security = get(entry, bound::range_table_entry::kSecurityFilter);
  const Value& path = get(item, bound::from_join::kAccessPath);
  const Value& condition = get(item, bound::from_join::kCondition);
  bool keep_left = shape_of(get(item, bound::from_join::kJoinType)).keep_left;
  RowSink out;
  for (const Value& l : record_items(left)) {
    Value candidates = f_ex_index_candidates(ctx, path, row_environment(l, query_env));
    bool serializable = f_ex_ssi_scan(ctx, relation, path);
    bool matched = false;
    for (const Value& version : record_items(candidates)) {
      bool visible = f_mv_version_visible(ctx, version);
      if (serializable) f_mv_ssi_read(ctx, relation, version, visible, true);
      if (!visible) continue;
      if (!security.is_null() && !ex_true(ctx, security, row_environment(Value::list({version}), Value()))) continue;
      rt::ValueList copy(record_items(l));
      copy[size_t(e)] = version;
      Value merged = Value::list(std::move(copy));
      if (!matches(ctx, condition, merged, query_env)) continue;
      out.push(std::move(merged));
      matched = true;
    }
    if (f_ex_failed(ctx)) return Value::list();
    if (!matched && keep_left) out.push(l);
  }
  return out.take();
}

}  // namespace

Value f_ex_join_rows(const Value& ctx, const Value& query, const Value& environment, const Value& item,
                     const Value& outer_row) {
  if (text_is(get(item, kTagSlot), "rte")) {
    int64_t width = int64_t(list_items(query, bound::query_record::kRangeTable).size());
    return f_ex_scan(ctx, query, environment, int_at(item, bound::from_rte::kIndex), width, outer_row);
  }
  if (!get(item, bound::from_join::kAccessPath).is_null()) return index_join(ctx, query, environment, item, outer_row);
  return nested_loop(ctx, query, environment, item, outer_row);
}

}  // namespace pg_library
