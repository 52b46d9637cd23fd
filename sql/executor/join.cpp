// Joins of FROM tree items. The nested loop is the semantics of every join
// type: left-major, each left row's matches in right order, an unmatched
// left row of a LEFT or FULL join in their place, unmatched right rows of a
// RIGHT or FULL join last. Two faster roads give the same rows in the same
// order: the index join probes the right table's index once per left row
// (the binder's choice, INNER and LEFT only), and an equality join whose
// right side is materialised hashes the right rows once per evaluation so
// each left row meets only the rows with its key. Both still evaluate the
// whole join condition on every pair they consider. A RIGHT or FULL join,
// or a join to a LATERAL side, read row by row (f_ex_join_each) makes the
// same rows in the same order but holds only its sides and a matched mark
// per right row (a LATERAL side's rows for one left row at a time), so a
// count or LIMIT over it takes memory for its inputs, never for its
// output; a left side that is a join streams into it when reading the
// right side first can raise nothing.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sql/executor/executor.h"
#include "sql/binder/binder.h"
#include "sql/parser/parser.h"
#include "sql/executor/internal/eval.h"
#include "sql/executor/internal/hash_join.h"
#include "sql/executor/internal/rows.h"
#include "sql/executor/limits.h"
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

// ---- The joins ------------------------------------------------------------------------------

bool matches(const Value& ctx, const Value& condition, const Value& merged, const Value& query_env) {
  return condition.is_null() || ex_true(ctx, condition, row_environment(merged, query_env));
}

// `hashed` tells whether the right rows were hashed.
Value nested_loop(const Value& ctx, const Value& query, const Value& query_env, const Value& item,
                  const Value& outer_row, Value left, bool& hashed) {
  const Value& right_item = get(item, bound::from_join::kRight);
  const Value& condition = get(item, bound::from_join::kCondition);
  JoinShape shape = shape_of(get(item, bound::from_join::kJoinType));
  bool lateral = f_ex_item_lateral(query, right_item);
  Value right = lateral ? Value::list() : f_ex_join_rows(ctx, query, query_env, right_item, outer_row);
  if (f_ex_failed(ctx)) return Value::list();
  const rt::ValueList& right_rows = record_items(right);
  std::vector<char> right_matched(right_rows.size(), 0);
  HashPlan plan = step_hash_plan(query, right_item, condition.is_null() ? Value() : f_ex_conjuncts(condition),
                                 entry_set(get(item, bound::from_join::kLeft)));
  HashTable table = step_table(ctx, plan, right_rows, query_env);
  if (f_ex_failed(ctx)) return Value::list();
  bool hashing = table.usable;
  hashed = hashing;
  RowSink out(ctx);
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& l : record_items(left)) {
    probes.spend();
    bool matched = false;
    auto consider = [&](size_t i, const Value& r) {
      Value merged = f_ex_merge_rows(l, r);
      if (!matches(ctx, condition, merged, query_env)) return;
      if (!out.push(std::move(merged))) return;
      if (!lateral) right_matched[i] = 1;
      matched = true;
    };
    if (lateral) {
      Value outer = outer_row.is_null() ? l : f_ex_merge_rows(outer_row, l);
      Value rows;
      {
        MemoryScope scope(ctx);  // the lateral side's rows live until merged
        rows = f_ex_join_rows(ctx, query, query_env, right_item, outer);
      }
      if (f_ex_failed(ctx)) return Value::list();
      const rt::ValueList& rs = record_items(rows);
      for (size_t i = 0; i < rs.size(); ++i) consider(i, rs[i]);
    } else if (hashing) {
      Probe p = probe(ctx, plan, table, l, query_env);
      if (p.all) {
        for (size_t i = 0; i < right_rows.size(); ++i) consider(i, right_rows[i]);
      } else if (p.chain) {
        for (size_t n = 0; n < p.count; ++n) consider(p.chain[n], right_rows[p.chain[n]]);
      }
    } else {
      for (size_t i = 0; i < right_rows.size(); ++i) consider(i, right_rows[i]);
    }
    if (f_ex_failed(ctx)) return Value::list();
    if (!matched && shape.keep_left) out.push(l);
  }
  if (shape.keep_right && !lateral) {
    for (size_t i = 0; i < right_rows.size(); ++i) {
      probes.spend();
      if (!right_matched[i]) out.push(right_rows[i]);
    }
  }
  // Both sides and the table, millions of rows, are freed between probes.
  Value joined = out.take();
  release_table(table);
  release_probing(right);
  release_probing(left);
  return joined;
}

// The ON conjuncts a pair from a hash chain still has to meet: a key's
// equal encodings are equal values.
rt::ValueList residual_of(const Value& conjuncts, const HashPlan& plan) {
  rt::ValueList out;
  const rt::ValueList& on = record_items(conjuncts);
  for (size_t n = 0; n < on.size(); ++n) {
    if (std::find(plan.positions.begin(), plan.positions.end(), n) == plan.positions.end()) out.push_back(on[n]);
  }
  return out;
}

// Whether the item is a join that f_ex_join_each streams: a RIGHT or FULL
// join, or an inner or LEFT join to a LATERAL right side whose left side is
// not LATERAL.
bool streams(const Value& query, const Value& item) {
  if (!text_is(get(item, tree::kTagSlot), bound::from_join::kTag) ||
      !get(item, bound::from_join::kAccessPath).is_null() || counted(query)) {
    return false;
  }
  bool keep_right = shape_of(get(item, bound::from_join::kJoinType)).keep_right;
  if (!f_ex_item_lateral(query, get(item, bound::from_join::kRight))) return keep_right;
  return !keep_right && !f_ex_item_lateral(query, get(item, bound::from_join::kLeft));
}

// Whether reading the item's rows can raise nothing but running out of
// memory: a stored table (no partition proxy) read whole, without row
// security or serializable read marks. Its rows may then be read before
// another side's.
bool reads_quietly(const Value& ctx, const Value& query, const Value& item) {
  if (!text_is(get(item, tree::kTagSlot), bound::from_rte::kTag)) return false;
  const Value& entry = get(get(query, bound::query_record::kRangeTable), size_t(int_at(item, bound::from_rte::kIndex)));
  const Value& relation = get(entry, bound::range_table_entry::kSource);
  return text_is(get(entry, bound::range_table_entry::kKind), "table") &&
         get(entry, bound::range_table_entry::kSecurityFilter).is_null() &&
         get(entry, bound::range_table_entry::kAccessPath).is_null() && get(relation, rel::kRows).is_list() &&
         !f_ex_ssi_scan(ctx, relation, Value());
}

void stream_join(const Value& ctx, const Value& query, const Value& query_env, const Value& item,
                 const RowVisitor& visit);

// The rows of a join item one by one, as f_ex_join_rows makes them: a RIGHT
// or FULL join streamed here, an inner or LEFT join by the streamed loop of
// a query whose FROM is that item alone. False, with nothing evaluated,
// when neither serves.
bool join_item_each(const Value& ctx, const Value& query, const Value& query_env, const Value& item,
                    const RowVisitor& visit) {
  namespace qr = bound::query_record;
  if (streams(query, item)) {
    stream_join(ctx, query, query_env, item, visit);
    return true;
  }
  if (!text_is(get(item, tree::kTagSlot), bound::from_join::kTag) || record_items(query).size() != qr::kSize) {
    return false;
  }
  Value alone = Value::list(rt::ValueList(record_items(query)));
  put(alone, qr::kFrom, Value::list({item}));
  put(alone, qr::kWhere, Value());
  put(alone, qr::kPlaced, Value::list());
  return f_ex_from_each(ctx, alone, query_env, visit);
}

// The streamed form of nested_loop for a join that streams(): the right
// side held, hashed when the ON condition has keys, with a matched mark per
// right row, or a LATERAL right side's rows made per left row; each joined
// row handed on as it is made. The left side is held too, or, when it is a
// join and the right side reads quietly, streamed in turn (join_item_each).
// A matched pair is one combined row refilled in place: the left row with
// the right row's slots over the right entries' own.
void stream_join(const Value& ctx, const Value& query, const Value& query_env, const Value& item,
                 const RowVisitor& visit) {
  const Value& left_item = get(item, bound::from_join::kLeft);
  const Value& right_item = get(item, bound::from_join::kRight);
  const Value& condition = get(item, bound::from_join::kCondition);
  bool keep_left = shape_of(get(item, bound::from_join::kJoinType)).keep_left;
  bool lateral = f_ex_item_lateral(query, right_item);
  bool stream_left = !lateral && text_is(get(left_item, tree::kTagSlot), bound::from_join::kTag) &&
                     reads_quietly(ctx, query, right_item);
  Value left;
  if (!stream_left) {
    left = f_ex_join_rows(ctx, query, query_env, left_item, Value());
    if (f_ex_failed(ctx)) return;
  }
  Value right = lateral ? Value::list() : f_ex_join_rows(ctx, query, query_env, right_item, Value());
  if (f_ex_failed(ctx)) return;
  const rt::ValueList& right_rows = record_items(right);
  Value conjuncts = condition.is_null() ? Value() : f_ex_conjuncts(condition);
  HashPlan plan = step_hash_plan(query, right_item, conjuncts, entry_set(left_item));
  HashTable table = step_table(ctx, plan, right_rows, query_env);
  if (f_ex_failed(ctx)) return;
  rt::ValueList residual;
  if (table.usable) residual = residual_of(conjuncts, plan);
  std::vector<char> right_matched(right_rows.size(), 0);
  std::vector<size_t> right_slots;
  for (int64_t e : entry_set(right_item)) right_slots.push_back(size_t(e));
  Value combined = Value::list();
  Value env = row_environment(combined, query_env);
  rt::Budget budget(executor_limits::kSteps, executor_limits::kStepsMessage);
  bool stopped = false;
  // One left row's pairs, then the row itself when unmatched; false once
  // the loop stops: the visitor is done or the statement failed.
  auto each_left = [&](const Value& l) {
    // A LATERAL side's rows for this row live until merged, as in nested_loop.
    Value made;
    if (lateral) {
      {
        MemoryScope scope(ctx);
        made = f_ex_join_rows(ctx, query, query_env, right_item, l);
      }
      if (f_ex_failed(ctx)) {
        stopped = true;
        return false;
      }
    }
    const rt::ValueList& rows = lateral ? record_items(made) : right_rows;
    const rt::ValueList& base = record_items(l);
    combined.items() = base;
    bool matched = false;
    auto consider = [&](size_t i, bool keyed) {
      budget.spend();
      const rt::ValueList& r = record_items(rows[i]);
      rt::ValueList& slots = combined.items();
      for (size_t k : right_slots) {
        if (k < slots.size()) slots[k] = k < r.size() && !r[k].is_null() ? r[k] : base[k];
      }
      bool on = true;
      if (keyed) {
        on = ex_all_true(ctx, residual, env);
      } else if (!condition.is_null()) {
        on = ex_true(ctx, condition, env);
      }
      if (f_ex_failed(ctx)) return false;
      if (!on) return true;
      if (!lateral) right_matched[i] = 1;
      matched = true;
      return visit(combined) && !f_ex_failed(ctx);
    };
    bool going = true;
    Probe p;
    if (table.usable) p = probe(ctx, plan, table, l, query_env);
    if (f_ex_failed(ctx)) going = false;
    if (going && table.usable && !p.all) {
      for (size_t n = 0; going && n < p.count; ++n) going = consider(p.chain[n], true);
    } else if (going) {
      for (size_t i = 0; going && i < rows.size(); ++i) going = consider(i, false);
    }
    going = going && (matched || !keep_left || (visit(l) && !f_ex_failed(ctx)));
    stopped = !going;
    return going;
  };
  if (stream_left && !join_item_each(ctx, query, query_env, left_item, each_left)) {
    left = f_ex_join_rows(ctx, query, query_env, left_item, Value());
    if (f_ex_failed(ctx)) return;
  }
  if (!left.is_null()) {
    for (const Value& l : record_items(left)) {
      if (!each_left(l)) return;
    }
  }
  if (stopped || f_ex_failed(ctx)) return;
  for (size_t i = 0; i < right_rows.size(); ++i) {
    budget.spend();
    if (!right_matched[i] && (!visit(right_rows[i]) || f_ex_failed(ctx))) return;
  }
}

// A join whose right entry's values come per left row from `right_of`
// (each one accepted for that row): every pair meeting the condition, and
// an unmatched left row of a LEFT join in its place.
template <typename RightOf>
Value keyed_join(const Value& ctx, const Value& query_env, const Value& item, const Value& left, int64_t e,
                 const RightOf& right_of) {
  const Value& condition = get(item, bound::from_join::kCondition);
  bool keep_left = shape_of(get(item, bound::from_join::kJoinType)).keep_left;
  RowSink out(ctx);
  for (const Value& l : record_items(left)) {
    Value versions = right_of(l);
    if (f_ex_failed(ctx)) return Value::list();
    bool matched = false;
    for (const Value& version : record_items(versions)) {
      rt::ValueList copy(record_items(l));
      copy[size_t(e)] = version;
      Value merged = Value::list(std::move(copy));
      if (!matches(ctx, condition, merged, query_env)) continue;
      if (!out.push(std::move(merged))) return Value::list();
      matched = true;
    }
    if (f_ex_failed(ctx)) return Value::list();
    if (!matched && keep_left) out.push(l);
  }
  return out.take();
}

Value index_join(const Value& ctx, const Value& query, const Value& query_env, const Value& item,
                 const Value& outer_row) {
  Value left = f_ex_join_rows(ctx, query, query_env, get(item, bound::from_join::kLeft), outer_row);
  if (f_ex_failed(ctx)) return Value::list();
  int64_t e = int_at(get(item, bound::from_join::kRight), bound::from_rte::kIndex);
  const Value& entry = get(get(query, bound::query_record::kRangeTable), size_t(e));
  const Value& relation = get(entry, bound::range_table_entry::kSource);
  const Value& security = get(entry, bound::range_table_entry::kSecurityFilter);
  const Value& path = get(item, bound::from_join::kAccessPath);
  return keyed_join(ctx, query_env, item, left, e, [&](const Value& l) {
    Value candidates = f_ex_index_candidates(ctx, path, row_environment(l, query_env));
    TableFilter filter(ctx, relation, security, f_ex_ssi_scan(ctx, relation, path), true);
    Value accepted = Value::list();
    for (const Value& version : record_items(candidates)) {
      if (filter.keeps(version)) accepted.items().push_back(version);
    }
    return accepted;
  });
}

// An INNER or LEFT join whose right side is a catalogue with a join key.
Value catalog_join(const Value& ctx, const Value& query, const Value& query_env, const Value& item,
                   const Value& outer_row, bool& hashed) {
  Value left = f_ex_join_rows(ctx, query, query_env, get(item, bound::from_join::kLeft), outer_row);
  if (f_ex_failed(ctx)) return Value::list();
  if (record_items(left).size() > executor_limits::kKeyedCatalogueRows) {
    return nested_loop(ctx, query, query_env, item, outer_row, left, hashed);
  }
  int64_t e = int_at(get(item, bound::from_join::kRight), bound::from_rte::kIndex);
  int64_t width = int64_t(list_items(query, bound::query_record::kRangeTable).size());
  return keyed_join(ctx, query_env, item, left, e, [&](const Value& l) {
    return f_ex_catalog_scan(ctx, query, query_env, e, width, get(item, bound::from_join::kAccessPath), l);
  });
}

bool right_is_catalogue(const Value& query, const Value& item) {
  const Value& right = get(item, bound::from_join::kRight);
  if (!text_is(get(right, tree::kTagSlot), bound::from_rte::kTag)) return false;
  const Value& entry = get(get(query, bound::query_record::kRangeTable), size_t(int_at(right, bound::from_rte::kIndex)));
  return text_is(get(entry, bound::range_table_entry::kKind), "virtual");
}

}  // namespace

Value f_ex_join_rows(const Value& ctx, const Value& query, const Value& environment, const Value& item,
                     const Value& outer_row) {
  if (text_is(get(item, tree::kTagSlot), bound::from_rte::kTag)) {
    int64_t width = int64_t(list_items(query, bound::query_record::kRangeTable).size());
    return f_ex_scan(ctx, query, environment, int_at(item, bound::from_rte::kIndex), width, outer_row);
  }
  Value rows;
  bool hashed = false;
  if (!get(item, bound::from_join::kAccessPath).is_null()) {
    rows = right_is_catalogue(query, item) ? catalog_join(ctx, query, environment, item, outer_row, hashed)
                                           : index_join(ctx, query, environment, item, outer_row);
  } else {
    rows = nested_loop(ctx, query, environment, item, outer_row,
                       f_ex_join_rows(ctx, query, environment, get(item, bound::from_join::kLeft), outer_row),
                       hashed);
  }
  count_join(query, item, int64_t(record_items(rows).size()), hashed);
  return rows;
}

bool f_ex_join_each(const Value& ctx, const Value& query, const Value& environment, const Value& item,
                    const RowVisitor& visit) {
  if (!streams(query, item)) return false;
  stream_join(ctx, query, environment, item, visit);
  return true;
}

namespace {

// Whether the LATERAL side reads an entry of `entries` of the query's own level.
bool reads_entries(const Value& query, const Value& item, const std::vector<int64_t>& entries) {
  for (int64_t e : entry_set(item)) {
    const Value& entry = list_items(query, bound::query_record::kRangeTable)[size_t(e)];
    bool found = f_ex_walk_levels(bound::range_table_entry::payload(entry), true, [&](const Value& node,
                                                                                     int64_t depth) {
      if (!text_is(get(node, tree::kTagSlot), bound::var::kTag)) return true;  // rows of this level, unnamed
      if (int_of(bound::var::levels_up(node)) != depth + 1) return false;
      int64_t rte = int_of(bound::var::rte(node));
      for (int64_t x : entries) {
        if (x == rte) return true;
      }
      return false;
    });
    if (found) return true;
  }
  return false;
}

}  // namespace

bool f_ex_one_row_lateral_join(const Value& query, const Value& item) {
  if (!text_is(get(item, tree::kTagSlot), bound::from_join::kTag) ||
      !text_is(get(item, bound::from_join::kJoinType), "inner") ||
      !get(item, bound::from_join::kAccessPath).is_null()) {
    return false;
  }
  const Value& left_item = get(item, bound::from_join::kLeft);
  const Value& right_item = get(item, bound::from_join::kRight);
  return !f_ex_item_lateral(query, left_item) && f_ex_one_listed_row(query, right_item) &&
         !reads_entries(query, right_item, entry_set(left_item));
}

Value f_ex_lateral_hash_rows(const Value& ctx, const Value& query, const Value& environment, const Value& item,
                             const Value& current) {
  if (!text_is(get(item, tree::kTagSlot), bound::from_join::kTag) || counted(query) ||
      !text_is(get(item, bound::from_join::kJoinType), "inner") ||
      !get(item, bound::from_join::kAccessPath).is_null()) {
    return Value();
  }
  const Value& left_item = get(item, bound::from_join::kLeft);
  const Value& right_item = get(item, bound::from_join::kRight);
  const Value& condition = get(item, bound::from_join::kCondition);
  if (condition.is_null() || f_ex_item_lateral(query, left_item) || !f_ex_item_lateral(query, right_item) ||
      !text_is(get(right_item, tree::kTagSlot), bound::from_rte::kTag)) {
    return Value();
  }
  std::vector<int64_t> left_entries = entry_set(left_item);
  if (reads_entries(query, right_item, left_entries)) return Value();
  // The LATERAL side's key expressions probe; the left rows are built.
  Value conjuncts = f_ex_conjuncts(condition);
  HashPlan plan = hash_plan(conjuncts, entry_set(right_item), left_entries);
  if (plan.left.empty()) return Value();
  // Equal key encodings are equal values: only the other conjuncts are
  // tested on the pairs a probe hands over.
  rt::ValueList others;
  for (size_t n = 0; n < record_items(conjuncts).size(); ++n) {
    if (std::find(plan.positions.begin(), plan.positions.end(), n) == plan.positions.end()) {
      others.push_back(record_items(conjuncts)[n]);
    }
  }
  auto residual_holds = [&](const Value& merged) {
    if (others.empty()) return true;
    return ex_all_true(ctx, others, row_environment(merged, environment));
  };
  Value left = f_ex_join_rows(ctx, query, environment, left_item, Value());
  if (f_ex_failed(ctx)) return Value::list();
  const rt::ValueList& left_rows = record_items(left);
  HashTable table = build_table(ctx, plan, left_rows, environment);
  if (f_ex_failed(ctx)) return Value::list();
  if (!table.usable) return Value();
  RowSink out(ctx);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (const Value& c : record_items(current)) {
    Value right;
    {
      MemoryScope scope(ctx);  // the lateral side's rows live until merged
      right = f_ex_join_rows(ctx, query, environment, right_item, c);
    }
    if (f_ex_failed(ctx)) return Value::list();
    const rt::ValueList& right_rows = record_items(right);
    // The nested loop's order: left-major, then the right rows in order
    // (a chain is in left order already).
    pairs.clear();
    rt::ValueList probed;  // each right row merged into c
    bool all = false;
    for (size_t j = 0; j < right_rows.size(); ++j) {
      probed.push_back(f_ex_merge_rows(c, right_rows[j]));
      Probe p = probe(ctx, plan, table, probed.back(), environment);
      if (p.all) {
        all = true;
        for (size_t i = 0; i < left_rows.size(); ++i) pairs.emplace_back(uint32_t(i), uint32_t(j));
      } else if (p.chain) {
        for (size_t n = 0; n < p.count; ++n) pairs.emplace_back(p.chain[n], uint32_t(j));
      }
    }
    if (f_ex_failed(ctx)) return Value::list();
    if (right_rows.size() > 1) std::sort(pairs.begin(), pairs.end());
    for (const auto& [i, j] : pairs) {
      // The sides' entries are disjoint: the left row's values go into the
      // probed row's blanks.
      Value merged = f_ex_merge_rows(probed[j], left_rows[i]);
      if (!(all ? matches(ctx, condition, merged, environment) : residual_holds(merged))) continue;
      if (!out.push(std::move(merged))) return Value::list();
    }
    if (f_ex_failed(ctx)) return Value::list();
  }
  return out.take();
}

}  // namespace pg_library
