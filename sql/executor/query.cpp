// The query driver: a query's body (a set operation, a VALUES list or a
// SELECT block, grouped or not) becomes entries [values, sort keys,
// source row], which are sorted or top-N selected, locked when the query
// says FOR UPDATE/SHARE, and cut to OFFSET and LIMIT. A SELECT block reads
// its FROM rows, evaluates the select list (expanding set-returning calls
// in lockstep by depth) and removes duplicates for DISTINCT through an
// ordered index. A fixed LIMIT without ORDER BY stops projecting early; with
// ORDER BY over a plain select list only the sort keys of every row are
// computed and only the kept rows are projected. Over one FROM entry that
// top-N selection and grouping read the rows straight from the scan. A
// block sorted whole keeps its rows' values and sort keys flat instead of
// an entry per row, and makes each row's list after the sort. A set
// operation with nothing to sort or lock passes its rows through as they
// are.
#include <algorithm>
#include <string>
#include <vector>

#include "sql/executor/executor.h"
#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/executor/generated/records.h"
#include "sql/executor/internal/eval.h"
#include "sql/executor/internal/key_index.h"
#include "sql/executor/internal/rows.h"
#include "sql/executor/internal/top_n.h"
#include "sql/executor/limits.h"
#include "sql/parser/parser.h"
#include "value/budget.h"
#include "value/list_moving.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

// The sort key values of one row; `values` are the row's output values when
// they are known (an "out" key reads them), else the select list is
// evaluated for the keys that need it.
Value keys_for(const Value& ctx, const Value& query, const Value& environment, const Value& values) {
  rt::ValueList keys;
  const rt::ValueList& select = list_items(query, bound::query_record::kOutputs);
  for (const Value& key : list_items(query, bound::query_record::kSortKeys)) {
    const Value& target = get(key, bound::sort_key::kTarget);
    if (text_is(get(key, bound::sort_key::kForm), "out")) {
      size_t i = size_t(int_of(target));
      if (!values.is_null()) {
        keys.push_back(get(values, i));
      } else {
        if (i >= select.size()) rt::fail_index_out_of_bounds();
        keys.push_back(ex_eval(ctx, select[i], environment));
      }
    } else {
      keys.push_back(ex_eval(ctx, target, environment));
    }
  }
  return Value::list(std::move(keys));
}

bool plain_list(const Value& select) {
  for (const Value& e : record_items(select)) {
    std::string_view tag = node_tag(e);
    if (tag != bound::var::kTag && tag != bound::const_node::kTag) return false;
  }
  return true;
}

// One set-returning call's value for a produced row: the row's one column,
// or, for several columns or a record result, a record of them.
Value srf_value(const Value& call, const Value& row) {
  const rt::ValueList& items = record_items(row);
  if (items.size() == 1 && get(call, bound::srf_call::kResultType).is_null()) return items[0];
  const Value& producer = get(call, bound::srf_call::kProducer);
  if (producer.is_text() && producer.text_view() == "#proc") return row;
  return Value::list({get(call, bound::srf_call::kTypes), row, get(call, bound::srf_call::kNames)});
}

// f_ex_project's entry; the entries of a query without sort keys share
// `no_keys`, made for the first of them.
Value project_entry(const Value& ctx, const Value& query, const Value& environment, Value& no_keys) {
  if (!list_items(query, bound::query_record::kSortKeys).empty()) return f_ex_project(ctx, query, environment);
  if (no_keys.is_null()) no_keys = Value::list();
  return Value::list({ex_eval_args(ctx, get(query, bound::query_record::kOutputs), environment), no_keys});
}

// Appends the entries of one input row; several when the select list has
// set-returning calls, none when they yield no rows. Each entry charges the
// values it holds. With `wanted` not negative, only that many entries are
// still wanted, and a call of the first depth makes no more rows than that
// (each of its rows gives one entry when no call lies deeper).
void project_into(const Value& ctx, const Value& query, const Value& environment, RowSink& entries,
                  const Value& source, int64_t wanted = -1) {
  auto append = [&](const Value& env) {
    Value entry = project_entry(ctx, query, env, entries.no_keys);
    if (!entries.memory.charge_value(get(entry, bound::result_entry::kValues), 0) ||
        !entries.memory.charge_value(get(entry, bound::result_entry::kSortValues), 0)) {
      return;
    }
    if (!source.is_null()) entry.items().push_back(source);
    entries.push(entry);
  };
  const rt::ValueList& calls = list_items(query, bound::query_record::kSrfCalls);
  if (calls.empty()) {
    append(environment);
    return;
  }
  int64_t depth = 0;
  for (const Value& c : calls) depth = std::max(depth, int_at(c, bound::srf_call::kDepth));
  rt::ValueList vectors;
  vectors.push_back(blank_record(calls.size()));
  const Value& row = get(environment, bound::row_environment::kRow);
  const Value& parent = get(environment, bound::row_environment::kParent);
  const Value& aggregates = get(environment, bound::row_environment::kAggregates);
  for (int64_t d = 1; d <= depth; ++d) {
    rt::ValueList next;
    for (const Value& vector : vectors) {
      Value env = Value::list({row, parent, aggregates, vector});
      struct Produced {
        size_t call;
        Value rows;
        bool single;
      };
      std::vector<Produced> produced;
      size_t m = 0;
      bool any_set = false;
      for (size_t i = 0; i < calls.size(); ++i) {
        if (int_at(calls[i], bound::srf_call::kDepth) != d) continue;
        Value args = ex_eval_args(ctx, get(calls[i], bound::srf_call::kArguments), env);
        Value rows = ex_srf_rows(ctx, calls[i], args, depth == 1 ? wanted : -1);
        if (f_ex_failed(ctx)) return;
        bool single = ex_srf_single_row(ctx, calls[i]);
        if (!single) m = std::max(m, record_items(rows).size());
        any_set = any_set || !single;
        produced.push_back(Produced{i, rows, single});
      }
      // A routine that returns no set gives its row to every row the set
      // calls make, or one row when it stands alone.
      if (!produced.empty() && !any_set) m = 1;
      for (size_t k = 0; k < m; ++k) {
        rt::ValueList copy(record_items(vector));
        for (const Produced& p : produced) {
          const rt::ValueList& rs = record_items(p.rows);
          size_t at = p.single ? 0 : k;
          copy[p.call] = at < rs.size() ? srf_value(calls[p.call], rs[at]) : Value();
        }
        next.push_back(Value::list(std::move(copy)));
        if (!entries.memory.charge(f_ex_mem_list_bytes(calls.size()))) return;
      }
    }
    vectors = std::move(next);
  }
  for (const Value& vector : vectors) {
    append(Value::list({row, parent, aggregates, vector}));
    if (f_ex_failed(ctx)) return;
  }
}

int64_t early_limit(const Value& ctx, const Value& query, const Value& parent) {
  if (!list_items(query, bound::query_record::kSrfCalls).empty() || bool_at(query, bound::query_record::kDistinct)) return -1;
  return f_ex_top_count(ctx, query, parent);
}

// A query's OFFSET when it is a fixed value of at least 0, else 0.
size_t fixed_offset(const Value& ctx, const Value& query, const Value& parent) {
  const Value& offset = get(query, bound::query_record::kOffset);
  if (offset.is_null() || !f_ex_fixed_value(offset)) return 0;
  Value o = ex_eval(ctx, offset, empty_environment(parent));
  if (f_ex_failed(ctx) || !o.is_native() || o.as_native() < 0) return 0;
  return size_t(o.as_native());
}

Value values_entries(const Value& ctx, const Value& query, const Value& parent) {
  Value environment = empty_environment(parent);
  RowSink entries(ctx);
  for (const Value& row : list_items(query, bound::query_record::kValuesRows)) {
    Value values = ex_eval_args(ctx, row, environment);
    if (f_ex_failed(ctx)) return Value::list();
    if (!entries.push_value(Value::list({values, f_ex_out_keys(query, values)}))) return Value::list();
  }
  return entries.take();
}

// The FROM rows of the query handed one by one to `visit`: straight from
// the scan when FROM is one entry whose WHERE conjuncts all read only it
// (a table's rows then come through one shared row), else from the nested
// loop of f_ex_from_each, or from the FROM rows built whole where that loop
// does not serve.
// Whether FROM is one entry whose WHERE conjuncts all read only it.
bool single_entry(const Value& query, const Value& conjuncts) {
  const rt::ValueList& from = list_items(query, bound::query_record::kFrom);
  bool single = from.size() == 1 && text_is(get(from[0], tree::kTagSlot), bound::from_rte::kTag) &&
                !f_ex_item_lateral(query, from[0]);
  for (const Value& c : record_items(conjuncts)) single = single && !f_ex_holds_subquery(c);
  return single;
}

// The scan of a query whose FROM is one table entry, with the conditions
// its first run settled (query_record scan); false when it has none.
bool settled_scan(const Value& ctx, const Value& query, const Value& parent, const RowVisitor& visit) {
  namespace qr = bound::query_record;
  const rt::ValueList& q = record_items(query);
  if (q.size() != qr::kSize) return false;
  const Value* scan = &q[qr::kScan];
  Value made;
  if (scan->is_null()) {
    Value conjuncts = f_ex_conjuncts(q[qr::kWhere]);
    made = single_entry(query, conjuncts)
               ? f_ex_scan_tests(query, int_at(list_items(query, qr::kFrom)[0], bound::from_rte::kIndex), conjuncts)
               : Value::boolean(false);
    if (!rt::is_frozen(query)) put(query, qr::kScan, made);
    scan = &made;
  }
  if (!scan->is_list() || counted(query)) return false;
  const rt::ValueList& places = scan->items();
  rt::ValueList conditions;
  if (!places.empty()) {
    Value conjuncts = f_ex_conjuncts(q[qr::kWhere]);
    const rt::ValueList& all = record_items(conjuncts);
    for (const Value& place : places) {
      if (!place.is_native() || place.as_native() < 0 || size_t(place.as_native()) >= all.size()) {
        rt::fail_index_out_of_bounds();
      }
      conditions.push_back(all[size_t(place.as_native())]);
    }
  }
  int64_t width = int64_t(list_items(query, qr::kRangeTable).size());
  f_ex_scan_tested(ctx, query, parent, int_at(list_items(query, qr::kFrom)[0], bound::from_rte::kIndex), width,
                   conditions, visit);
  return true;
}

// Whether a column of the query's own rows is among an expression's
// operands or theirs: the common conjunct, settled without a whole walk.
bool reads_own_row_near(const Value& expression) {
  if (!f_ex_is_node(expression)) return false;
  std::vector<Value> near, nearer;
  f_ex_operands(expression, near);
  for (const Value& n : near) {
    if (f_ex_is_node(n)) f_ex_operands(n, nearer);
  }
  near.push_back(expression);
  near.insert(near.end(), nearer.begin(), nearer.end());
  for (const Value& n : near) {
    if (f_ex_is_node(n) && text_is(get(n, tree::kTagSlot), bound::var::kTag) &&
        int_at(n, bound::var::kLevelsUp) == 0) {
      return true;
    }
  }
  return false;
}

// Whether every WHERE conjunct of the query that reads no row of its own
// FROM (a constant, an enclosing row's column, a subquery over other rows)
// and answers the same each time holds, the query running in `parent`.
// False after an error.
bool steady_conjuncts_hold(const Value& ctx, const Value& query, const Value& parent) {
  Value environment;
  Value conjuncts = f_ex_conjuncts(get(query, bound::query_record::kWhere));
  for (const Value& c : record_items(conjuncts)) {
    if (reads_own_row_near(c)) continue;
    Value reads = f_ex_conjunct_place(c);
    if (!reads.is_list() || !reads.items().empty() || !f_ex_follows_reads(c, false)) continue;
    if (environment.is_null()) {
      int64_t width = int64_t(list_items(query, bound::query_record::kRangeTable).size());
      environment = row_environment(f_ex_blank_row(width), parent);
    }
    if (!ex_true(ctx, c, environment) || f_ex_failed(ctx)) return false;
  }
  return true;
}

// Whether a FROM subquery gives no row when its WHERE is false: it
// neither groups nor aggregates (count(*) over no row is a row).
bool plain_subquery(const Value& q) {
  namespace qr = bound::query_record;
  const rt::ValueList& slots = record_items(q);
  auto empty = [](const Value& v) { return v.is_null() || (v.is_list() && v.items().empty()); };
  return slots.size() == qr::kSize && !slots[qr::kWhere].is_null() && empty(slots[qr::kSetOperation]) &&
         slots[qr::kValuesRows].is_null() && !rt::truth(slots[qr::kGrouped]) && empty(slots[qr::kAggregates]) &&
         empty(slots[qr::kGroupBy]) && slots[qr::kHaving].is_null() && empty(slots[qr::kSrfCalls]) &&
         slots[qr::kExplainCounters].is_null();
}

// Whether the query makes no FROM row because a condition that reads none
// of its rows is false: one of its WHERE conjuncts, or one of a FROM
// subquery's whose rows every FROM row needs (a side of an inner join, the
// kept side of an outer one). Such conditions are tested once before a join
// makes any row, as PostgreSQL tests them before its scans, so that a join's
// condition or another conjunct never runs for rows they would drop. A lone
// conjunct over one table needs no test of its own, and EXPLAIN ANALYZE
// counts the rows its scans test. After an error, true.
bool gated_out(const Value& ctx, const Value& query, const Value& parent) {
  namespace qr = bound::query_record;
  if (counted(query)) return false;
  const Value& where = get(query, qr::kWhere);
  const rt::ValueList& from = list_items(query, qr::kFrom);
  const rt::ValueList& entries = list_items(query, qr::kRangeTable);
  bool one_entry = from.size() == 1 && text_is(get(from[0], tree::kTagSlot), bound::from_rte::kTag);
  // A table's scan tests a lone conjunct before anything else of a row; a
  // subquery or a function makes its rows first.
  bool one_table = one_entry && int_at(from[0], bound::from_rte::kIndex) >= 0 &&
                   size_t(int_at(from[0], bound::from_rte::kIndex)) < entries.size() &&
                   text_is(get(entries[size_t(int_at(from[0], bound::from_rte::kIndex))],
                               bound::range_table_entry::kKind),
                           "table");
  bool conjunction = f_ex_is_node(where) && text_is(get(where, tree::kTagSlot), bound::and_node::kTag);
  if (!where.is_null() && (conjunction || !one_table) && !steady_conjuncts_hold(ctx, query, parent)) return true;
  if (one_entry) return false;
  std::vector<Value> items(from.begin(), from.end());
  rt::Budget budget(executor_limits::kSteps, executor_limits::kStepsMessage);
  while (!items.empty()) {
    budget.spend();
    Value item = std::move(items.back());
    items.pop_back();
    if (text_is(get(item, tree::kTagSlot), bound::from_join::kTag)) {
      const Value& type = get(item, bound::from_join::kJoinType);
      if (!text_is(type, "right") && !text_is(type, "full")) items.push_back(get(item, bound::from_join::kLeft));
      if (!text_is(type, "left") && !text_is(type, "full")) items.push_back(get(item, bound::from_join::kRight));
      continue;
    }
    if (!text_is(get(item, tree::kTagSlot), bound::from_rte::kTag)) continue;
    int64_t index = int_at(item, bound::from_rte::kIndex);
    if (index < 0 || size_t(index) >= entries.size()) continue;
    const Value& entry = entries[size_t(index)];
    if (!text_is(get(entry, bound::range_table_entry::kKind), "sub")) continue;
    const Value& payload = get(entry, bound::range_table_entry::kPayload);
    if (!plain_subquery(payload)) continue;
    Value runs_in = f_ex_is_cte_reference(entry) ? f_ex_cte_environment(entry, parent) : parent;
    if (!steady_conjuncts_hold(ctx, payload, runs_in)) return true;
  }
  return false;
}

void each_from_row(const Value& ctx, const Value& query, const Value& parent, const RowVisitor& visit) {
  if (gated_out(ctx, query, parent)) return;
  if (settled_scan(ctx, query, parent, visit)) return;
  const rt::ValueList& from = list_items(query, bound::query_record::kFrom);
  Value conjuncts = f_ex_conjuncts(get(query, bound::query_record::kWhere));
  if (single_entry(query, conjuncts)) {
    int64_t width = int64_t(list_items(query, bound::query_record::kRangeTable).size());
    int64_t entry = int_at(from[0], bound::from_rte::kIndex);
    if (!counted(query)) {
      f_ex_scan_each(ctx, query, parent, entry, width, conjuncts, visit);
      return;
    }
    // EXPLAIN ANALYZE counts the rows scanned and those that passed.
    constexpr size_t kOnlyItem = 0;
    int64_t scanned = scanned_rows(query, entry), passed = 0, untaken = 0;
    f_ex_scan_each(ctx, query, parent, entry, width, conjuncts, [&](const Value& row) {
      // A row that only tells a streamed LIMIT to stop is not counted.
      bool taken = visit(row);
      (taken ? passed : untaken) += 1;
      return taken;
    });
    count_item(query, kOnlyItem, scanned_rows(query, entry) - scanned - untaken, passed);
    return;
  }
  if (f_ex_from_each(ctx, query, parent, visit)) return;
  Value rows = f_ex_from_rows(ctx, query, parent);
  if (f_ex_failed(ctx)) return;
  for (const Value& row : record_items(rows)) {
    if (!visit(row)) break;
  }
  release_probing(rows);  // a join built whole holds millions of rows
}

// The first `limit` rows in ORDER BY order as entries [null, sort keys,
// row]. Keys are computed into one scratch list per row; a row enters the
// buffer (copied) only when it sorts before the current cut-off, and the
// buffer is pruned back to `limit` entries whenever it doubles, so memory
// stays proportional to the limit. Rows that an ordered index walk reads
// come in key order, so the scan stops at the limit.
Value streamed_top(const Value& ctx, const Value& query, const Value& parent, int64_t limit) {
  const Value& sort_keys = get(query, bound::query_record::kSortKeys);
  if (limit == 0) return Value::list();
  KeyOrder order(sort_keys);
  bool ordered = f_ex_index_ordered(query);
  Value fault;
  const rt::ValueList& select = list_items(query, bound::query_record::kOutputs);
  Value environment = row_environment(Value(), parent);
  Value& slot = ref(environment, bound::row_environment::kRow);
  rt::ValueList scratch;
  rt::ValueList buffer;
  Value cutoff;  // the keys of the last kept entry after a prune
  size_t cap = std::max<size_t>(size_t(limit) * 2, 1024);
  rt::Budget budget(executor_limits::kSteps, executor_limits::kStepsMessage);
  // The buffer's entries are charged as they come; a prune gives back the
  // share of the entries it drops.
  int64_t base = f_ex_mem_used(ctx);
  auto prune = [&] {
    size_t before = buffer.size();
    Value top = f_ex_top_entries(Value::list(std::move(buffer)), sort_keys, limit, ctx);
    buffer = record_items(top);
    cutoff = get(buffer.back(), bound::result_entry::kSortValues);
    int64_t held = f_ex_mem_used(ctx) - base;
    f_ex_mem_reset(ctx, base + held / int64_t(before) * int64_t(buffer.size()));
  };
  // The expression of each key: an output's or its own.
  std::vector<const Value*> key_nodes;
  for (const Value& key : record_items(sort_keys)) {
    const Value& target = get(key, bound::sort_key::kTarget);
    bool out = text_is(get(key, bound::sort_key::kForm), "out");
    if (out && size_t(int_of(target)) >= select.size()) rt::fail_index_out_of_bounds();
    key_nodes.push_back(out ? &select[size_t(int_of(target))] : &target);
  }
  each_from_row(ctx, query, parent, [&](const Value& row) {
    // Rows of an ordered index walk come sorted: the first `limit` are the top.
    if (ordered && buffer.size() >= size_t(limit)) return false;
    budget.spend();
    slot = row;
    scratch.clear();
    for (const Value* node : key_nodes) scratch.push_back(ex_eval(ctx, *node, environment));
    if (f_ex_failed(ctx)) return false;
    // A later row equal to the cut-off loses the tie by its position.
    if (!cutoff.is_null() && order.compare(scratch, record_items(cutoff), fault) >= 0) return true;
    Value keys = Value::list(rt::ValueList(scratch));
    if (!f_ex_mem_charge_value(ctx, keys, 144 + f_ex_mem_list_bytes(record_items(row).size()))) return false;
    buffer.push_back(Value::list({Value(), keys, Value::list(rt::ValueList(record_items(row)))}));
    if (buffer.size() >= cap) prune();
    return true;
  });
  slot = Value();
  if (!fault.is_null()) f_ex_fail_pair(ctx, fault, Value::native(0));
  if (f_ex_failed(ctx)) return Value::list();
  return f_ex_top_entries(Value::list(std::move(buffer)), sort_keys, limit, ctx);
}

// The entries, counted for EXPLAIN and reduced to their first occurrences
// under DISTINCT (whose index charges the entries it keeps).
Value distinct_of(const Value& ctx, const Value& query, Value out) {
  count_add(query, bound::explain_counters::kBeforeDistinct, int64_t(record_items(out).size()));
  if (bool_at(query, bound::query_record::kDistinct)) {
    out = f_ex_distinct_entries(out, get(query, bound::query_record::kTypes), ctx);
    if (f_ex_failed(ctx)) return Value::list();
    count_add(query, bound::explain_counters::kAfterDistinct, int64_t(record_items(out).size()));
  }
  return out;
}

// A DISTINCT block without set-returning calls, read without locking: a
// row equal to an earlier one is dropped as soon as its values are made,
// so only the first of equal rows becomes an entry and is held. The index
// keys the kept entries' values, which outlive it unchanged; under
// DISTINCT every sort key reads an output value. With `first` at 0 or
// more, the FROM rows stop once that many entries are made.
Value streamed_distinct(const Value& ctx, const Value& query, const Value& parent, int64_t first) {
  Value environment = row_environment(Value(), parent);
  const Value& outputs = get(query, bound::query_record::kOutputs);
  KeyIndex index(ctx, get(query, bound::query_record::kTypes), true);
  std::string encoded;
  RowSink entries(ctx);
  // Without sort keys the entries share one empty list of them.
  const bool sorted = !list_items(query, bound::query_record::kSortKeys).empty();
  const Value no_keys = sorted ? Value() : Value::list();
  int64_t made = 0;
  each_from_row(ctx, query, parent, [&](const Value& row) {
    ref(environment, bound::row_environment::kRow) = row;
    Value values = ex_eval_args(ctx, outputs, environment);
    if (f_ex_failed(ctx)) return false;
    ++made;
    if (index.find(values, encoded) >= 0) return true;
    if (!index.add(values, encoded, 0)) return false;
    Value keys = sorted ? keys_for(ctx, query, environment, values) : no_keys;
    if (f_ex_failed(ctx) || !entries.memory.charge_value(values, 0) || !entries.memory.charge_value(keys, 0)) {
      return false;
    }
    return entries.push(Value::list({std::move(values), std::move(keys)})) && !f_ex_failed(ctx) &&
           (first < 0 || entries.rows.size() < size_t(first));
  });
  ref(environment, bound::row_environment::kRow) = Value();
  count_add(query, bound::explain_counters::kBeforeDistinct, made);
  if (f_ex_failed(ctx) || !index.report(ctx)) return Value::list();
  count_add(query, bound::explain_counters::kAfterDistinct, int64_t(entries.rows.size()));
  return entries.take();
}

// Whether a SELECT block's rows are its output values as they come: no
// grouping, set-returning call, DISTINCT, ORDER BY, locking, OFFSET or
// LIMIT, so that no entry [values, sort keys] is made for them.
bool streams_values(const Value& query) {
  return !bool_at(query, bound::query_record::kGrouped) && !bool_at(query, bound::query_record::kDistinct) &&
         get(query, bound::query_record::kLockTargets).is_null() &&
         get(query, bound::query_record::kOffset).is_null() && get(query, bound::query_record::kLimit).is_null() &&
         list_items(query, bound::query_record::kSortKeys).empty() &&
         list_items(query, bound::query_record::kSrfCalls).empty();
}

// The rows of such a block. They are charged as the entries f_ex_run_select
// would make for them (values, empty sort keys, the entry's own list), so
// that memory runs out at the same row.
Value streamed_values(const Value& ctx, const Value& query, const Value& parent) {
  constexpr size_t kEntrySlots = bound::result_entry::kSource;  // values and sort values
  Value environment = row_environment(Value(), parent);
  const Value& outputs = get(query, bound::query_record::kOutputs);
  const Value no_keys = Value::list();
  RowSink out(ctx);
  each_from_row(ctx, query, parent, [&](const Value& row) {
    ref(environment, bound::row_environment::kRow) = row;
    Value values = ex_eval_args(ctx, outputs, environment);
    if (!out.memory.charge_value(values, 0) || !out.memory.charge_value(no_keys, 0)) return !f_ex_failed(ctx);
    out.budget.spend();
    if (!out.memory.charge(16 + f_ex_mem_list_bytes(kEntrySlots))) return !f_ex_failed(ctx);
    out.rows.push_back(std::move(values));
    return !f_ex_failed(ctx);
  });
  ref(environment, bound::row_environment::kRow) = Value();
  if (f_ex_failed(ctx)) return Value::list();
  count_add(query, bound::explain_counters::kBeforeDistinct, int64_t(out.rows.size()));
  return out.take();
}

}  // namespace

bool f_ex_select_each(const Value& ctx, const Value& query, const Value& parent, const RowVisitor& visit) {
  if (!get(query, bound::query_record::kSetOperation).is_null() ||
      !get(query, bound::query_record::kValuesRows).is_null() || !streams_values(query) || counted(query)) {
    return false;
  }
  NestingLevel level(ctx);
  if (!level.entered()) return true;
  Value environment = row_environment(Value(), parent);
  const Value& outputs = get(query, bound::query_record::kOutputs);
  each_from_row(ctx, query, parent, [&](const Value& row) {
    ref(environment, bound::row_environment::kRow) = row;
    Value values = ex_eval_args(ctx, outputs, environment);
    return !f_ex_failed(ctx) && visit(values) && !f_ex_failed(ctx);
  });
  ref(environment, bound::row_environment::kRow) = Value();
  return true;
}

bool f_ex_first_row(const Value& ctx, const Value& query, const Value& parent, Value& first) {
  first = Value();
  return f_ex_select_each(ctx, query, parent, [&](const Value& row) {
    first = row;
    return false;
  });
}

// A block that passes one sorted subquery's rows through as they come (a
// view with ORDER BY read under a LIMIT): no WHERE, grouping, aggregate,
// DISTINCT, ORDER BY, set-returning call or locking of its own, over a
// SELECT block with ORDER BY and no OFFSET, LIMIT or locking. Its first
// `wanted` rows are then the subquery's first `wanted`, which a top-N
// selection keeps as the subquery runs with that LIMIT: the subquery's
// rows, or null when the shape does not apply.
Value sorted_source_head(const Value& ctx, const Value& query, const Value& parent, int64_t wanted) {
  namespace qr = bound::query_record;
  const rt::ValueList& from = list_items(query, qr::kFrom);
  if (wanted <= 0 || counted(query) || from.size() != 1 || !text_is(get(from[0], tree::kTagSlot), bound::from_rte::kTag) ||
      !get(query, qr::kWhere).is_null() || bool_at(query, qr::kGrouped) || bool_at(query, qr::kDistinct) ||
      !list_items(query, qr::kAggregates).empty() || !list_items(query, qr::kSortKeys).empty() ||
      !list_items(query, qr::kSrfCalls).empty() || !get(query, qr::kLockTargets).is_null() ||
      f_ex_item_lateral(query, from[0])) {
    return Value();
  }
  const Value& entry = rt::item_at(get(query, qr::kRangeTable), size_t(int_at(from[0], bound::from_rte::kIndex)));
  if (!text_is(get(entry, bound::range_table_entry::kKind), "sub") || f_ex_is_cte_reference(entry)) return Value();
  const Value& sub = get(entry, bound::range_table_entry::kPayload);
  if (record_items(sub).size() != qr::kSize || !get(sub, qr::kSetOperation).is_null() ||
      !get(sub, qr::kValuesRows).is_null() || list_items(sub, qr::kSortKeys).empty() ||
      !get(sub, qr::kLimit).is_null() || !get(sub, qr::kOffset).is_null() || !get(sub, qr::kLockTargets).is_null() ||
      counted(sub)) {
    return Value();
  }
  Value bounded = Value::list(rt::ValueList(record_items(sub)));
  put(bounded, qr::kLimit, bound::const_node::make(Value::native(oid::kInt8), Value::integer(wanted)));
  put(bounded, qr::kScan, Value());
  // Entries of its own, so that the ordered index walk the LIMIT may take
  // leaves the subquery's plan as it was.
  rt::ValueList entries(list_items(sub, qr::kRangeTable));
  for (Value& e : entries) e = Value::list(rt::ValueList(record_items(e)));
  put(bounded, qr::kRangeTable, Value::list(std::move(entries)));
  f_ex_plan_order(ctx, bounded);
  if (f_ex_failed(ctx)) return Value::list();
  return f_ex_run_query(ctx, bounded, parent);
}

Value f_ex_project(const Value& ctx, const Value& query, const Value& environment) {
  Value values = ex_eval_args(ctx, get(query, bound::query_record::kOutputs), environment);
  return Value::list({values, keys_for(ctx, query, environment, values)});
}

Value f_ex_run_select(const Value& ctx, const Value& query, const Value& parent, bool* in_order) {
  bool grouped = bool_at(query, bound::query_record::kGrouped);
  bool locking = !get(query, bound::query_record::kLockTargets).is_null();
  int64_t limit = grouped || locking ? -1 : early_limit(ctx, query, parent);
  bool sorted = !list_items(query, bound::query_record::kSortKeys).empty();
  if (limit >= 0 && sorted && plain_list(get(query, bound::query_record::kOutputs))) {
    Value kept = streamed_top(ctx, query, parent, limit);
    if (f_ex_failed(ctx)) return Value::list();
    // The sort hands on the entries it kept, those before the OFFSET too.
    count_add(query, bound::explain_counters::kBeforeDistinct, int64_t(record_items(kept).size()));
    // The entries before a fixed OFFSET are cut off unread: their values
    // are not made.
    size_t skipped = fixed_offset(ctx, query, parent);
    // Each kept entry's values are made here: hundreds of thousands under a
    // large LIMIT, so the loop probes.
    rt::Budget probes = rt::Budget::unbounded();
    for (const Value& entry : record_items(kept)) {
      probes.spend();
      if (skipped > 0) {
        --skipped;
        continue;
      }
      Value environment = row_environment(get(entry, bound::result_entry::kSource), parent);
      ref(entry, bound::result_entry::kValues) = ex_eval_args(ctx, get(query, bound::query_record::kOutputs), environment);
      entry.items().resize(bound::result_entry::kSource);
    }
    if (f_ex_failed(ctx)) return Value::list();
    if (in_order) *in_order = true;
    return kept;
  }
  RowSink entries(ctx);
  if (grouped) {
    // Each group is projected as soon as it is made, and let go.
    const Value& having = get(query, bound::query_record::kHaving);
    f_ex_group_each(
        ctx, query, parent, [&](const RowVisitor& visit) { each_from_row(ctx, query, parent, visit); },
        [&](const Value& group) {
          Value environment = row_environment(exec::group::first_row(group), parent, exec::group::finals(group));
          if (!having.is_null() && !ex_true(ctx, having, environment)) return !f_ex_failed(ctx);
          project_into(ctx, query, environment, entries, Value());
          return !f_ex_failed(ctx);
        });
    if (f_ex_failed(ctx)) return Value::list();
    return distinct_of(ctx, query, entries.take());
  }
  Value environment = row_environment(Value(), parent);
  // Without ORDER BY, DISTINCT or locking, a fixed LIMIT is the number of
  // entries wanted: the FROM rows stream until they are made, and
  // set-returning calls make no more rows than that.
  int64_t wanted = grouped || locking || sorted || bool_at(query, bound::query_record::kDistinct)
                       ? -1
                       : f_ex_top_count(ctx, query, parent);
  // Without locking, no entry keeps its FROM row, so the rows stream.
  if (!locking && bool_at(query, bound::query_record::kDistinct) &&
      list_items(query, bound::query_record::kSrfCalls).empty()) {
    // Without ORDER BY a fixed LIMIT takes the first distinct rows met.
    int64_t first = sorted || counted(query) ? -1 : f_ex_top_count(ctx, query, parent);
    if (f_ex_failed(ctx)) return Value::list();
    return streamed_distinct(ctx, query, parent, first);
  }
  if (Value head = locking ? Value() : sorted_source_head(ctx, query, parent, wanted); !head.is_null()) {
    if (f_ex_failed(ctx)) return Value::list();
    const int64_t index = int_at(list_items(query, bound::query_record::kFrom)[0], bound::from_rte::kIndex);
    Value combined = f_ex_blank_row(int64_t(list_items(query, bound::query_record::kRangeTable).size()));
    ref(environment, bound::row_environment::kRow) = combined;
    rt::Budget probes = rt::Budget::unbounded();  // hundreds of thousands under a large LIMIT
    for (const Value& row : record_items(head)) {
      probes.spend();
      ref(combined, size_t(index)) = row;
      project_into(ctx, query, environment, entries, Value());
      if (f_ex_failed(ctx)) return Value::list();
    }
    ref(environment, bound::row_environment::kRow) = Value();
    ref(combined, size_t(index)) = Value();
    release_probing(head);
    return distinct_of(ctx, query, entries.take());
  }
  if (!locking) {
    // The row that makes the entries wanted ends the scan: a subquery below
    // makes no row past it (PostgreSQL's Limit pulls no more). EXPLAIN
    // ANALYZE's count takes a row turned away as one not taken.
    const bool stop_at_last = !counted(query);
    each_from_row(ctx, query, parent, [&](const Value& row) {
      if (wanted >= 0 && entries.rows.size() >= size_t(wanted)) return false;
      ref(environment, bound::row_environment::kRow) = row;
      project_into(ctx, query, environment, entries, Value(), wanted < 0 ? -1 : wanted - int64_t(entries.rows.size()));
      if (f_ex_failed(ctx)) return false;
      return !stop_at_last || wanted < 0 || entries.rows.size() < size_t(wanted);
    });
    ref(environment, bound::row_environment::kRow) = Value();
    if (f_ex_failed(ctx)) return Value::list();
    return distinct_of(ctx, query, entries.take());
  }
  if (gated_out(ctx, query, parent)) return f_ex_failed(ctx) ? Value::list() : distinct_of(ctx, query, entries.take());
  Value rows = f_ex_from_rows(ctx, query, parent);
  if (f_ex_failed(ctx)) return Value::list();
  for (const Value& row : record_items(rows)) {
    ref(environment, bound::row_environment::kRow) = row;
    project_into(ctx, query, environment, entries, row);
    if (f_ex_failed(ctx)) return Value::list();
  }
  ref(environment, bound::row_environment::kRow) = Value();
  release_probing(rows);
  return distinct_of(ctx, query, entries.take());
}

Value f_ex_out_keys(const Value& query, const Value& values) {
  rt::ValueList keys;
  for (const Value& key : list_items(query, bound::query_record::kSortKeys)) {
    keys.push_back(get(values, size_t(int_of(get(key, bound::sort_key::kTarget)))));
  }
  return Value::list(std::move(keys));
}

Value f_ex_distinct_entries(const Value& entries, const Value& types, const Value& ctx) {
  // The rows it keys are kept, unchanged, until the index ends.
  KeyIndex index(ctx, types, true);
  std::string encoded;
  rt::ValueList kept;
  for (const Value& entry : record_items(entries)) {
    const Value& values = get(entry, bound::result_entry::kValues);
    if (index.find(values, encoded) >= 0) continue;
    if (!index.add(values, encoded, 0)) return Value::list();
    kept.push_back(entry);
  }
  if (!ctx.is_null() && !index.report(ctx)) return Value::list();
  return Value::list(std::move(kept));
}

namespace {

// The range [begin, end) of `count` entries that OFFSET and LIMIT keep;
// false when the statement failed.
bool limit_range(const Value& ctx, const Value& query, const Value& parent, size_t count, size_t& begin, size_t& end) {
  if (get(query, bound::query_record::kOffset).is_null() && get(query, bound::query_record::kLimit).is_null()) {
    begin = 0;
    end = count;
    return true;
  }
  Value environment = empty_environment(parent);
  int64_t offset = 0;
  const Value& offset_node = get(query, bound::query_record::kOffset);
  if (!offset_node.is_null()) {
    Value v = ex_eval(ctx, offset_node, environment);
    if (f_ex_failed(ctx)) return false;
    if (!v.is_null()) {
      if (int_of(v) < 0) {
        ex_fail(ctx, "2201X", "OFFSET must not be negative");
        return false;
      }
      offset = int_of(v);
    }
  }
  end = count;
  const Value& limit_node = get(query, bound::query_record::kLimit);
  if (!limit_node.is_null()) {
    Value v = ex_eval(ctx, limit_node, environment);
    if (f_ex_failed(ctx)) return false;
    if (!v.is_null()) {
      if (int_of(v) < 0) {
        ex_fail(ctx, "2201W", "LIMIT must not be negative");
        return false;
      }
      int64_t stop = 0;
      if (!__builtin_add_overflow(offset, int_of(v), &stop) && uint64_t(stop) < end) end = size_t(stop);
    }
  }
  begin = size_t(std::min<uint64_t>(uint64_t(offset), end));
  return true;
}

// The rows of the entries at positions `order`, cut to OFFSET and LIMIT as
// f_ex_apply_limits cuts them. Over a large cut the entries are visited in
// their own order, each kept one placed at its rank, so that the entries,
// scattered over memory, are read in the order they were made rather than at
// random; a list no one else holds gives its values over.
Value sorted_rows(const Value& ctx, const Value& query, const Value& parent, const Value& entries,
                  const std::vector<size_t>& order, bool raw) {
  const rt::ValueList& items = record_items(entries);
  size_t begin = 0, end = 0;
  if (!limit_range(ctx, query, parent, items.size(), begin, end)) return Value::list();
  bool sole = rt::is_sole_open_list(entries);
  auto take = [&](size_t i) -> Value {
    const Value& entry = items[i];
    if (raw) {
      if (sole) return std::move(ref(entries, i));
      return entry;
    }
    if (sole && rt::is_sole_open_list(entry)) return std::move(ref(entry, bound::result_entry::kValues));
    return get(entry, bound::result_entry::kValues);
  };
  rt::ValueList out;
  constexpr size_t kPlaced = ~size_t{0};
  if ((end - begin) * 8 < items.size()) {
    for (size_t r = begin; r < end; ++r) out.push_back(take(order[r]));
    return Value::list(std::move(out));
  }
  std::vector<size_t> rank(items.size(), kPlaced);
  for (size_t r = begin; r < end; ++r) rank[order[r]] = r - begin;
  out.resize(end - begin);
  for (size_t i = 0; i < items.size(); ++i) {
    if (rank[i] != kPlaced) out[rank[i]] = take(i);
  }
  return Value::list(std::move(out));
}

Value counted_rows(const Value& query, Value rows) {
  count_add(query, bound::explain_counters::kExecutions, 1);
  count_add(query, bound::explain_counters::kRows, int64_t(record_items(rows).size()));
  return rows;
}

// Whether a query is a SELECT block with ORDER BY and nothing between its
// rows and the sort: no grouping, DISTINCT, set-returning call or locking.
bool plainly_sorted(const Value& query) {
  return get(query, bound::query_record::kSetOperation).is_null() &&
         get(query, bound::query_record::kValuesRows).is_null() &&
         !list_items(query, bound::query_record::kSortKeys).empty() &&
         !bool_at(query, bound::query_record::kGrouped) && !bool_at(query, bound::query_record::kDistinct) &&
         get(query, bound::query_record::kLockTargets).is_null() &&
         list_items(query, bound::query_record::kSrfCalls).empty();
}

// Whether such a block is sorted whole: it has no fixed LIMIT (which the
// top-N selection serves).
bool sorted_whole(const Value& ctx, const Value& query, const Value& parent) {
  return plainly_sorted(query) && f_ex_top_count(ctx, query, parent) < 0 && !f_ex_failed(ctx);
}

// The rows of such a block in ORDER BY order, cut to OFFSET and LIMIT.
// Each row keeps its output values and its sort key values flat beside
// the others' rather than in an entry [values, sort keys] of three lists,
// and each kept row's list is made after the sort, in sorted order, so
// that whoever reads the rows reads them in the order they lie in memory.
// The rows are charged as those entries and the merge sort's second list
// were, so that memory runs out at the same row.
Value sorted_select(const Value& ctx, const Value& query, const Value& parent) {
  const rt::ValueList& sort_keys = list_items(query, bound::query_record::kSortKeys);
  const Value& outputs = get(query, bound::query_record::kOutputs);
  const size_t width = sort_keys.size(), columns = record_items(outputs).size();
  // Per key, the output it reads, or its own expression.
  constexpr size_t kOwn = ~size_t{0};
  std::vector<size_t> output_of;
  for (const Value& key : sort_keys) {
    const Value& target = get(key, bound::sort_key::kTarget);
    if (!text_is(get(key, bound::sort_key::kForm), "out")) {
      output_of.push_back(kOwn);
      continue;
    }
    size_t i = size_t(int_of(target));
    if (i >= columns) rt::fail_index_out_of_bounds();
    output_of.push_back(i);
  }
  // Keys that are the outputs themselves, in order, are sorted where the
  // outputs lie (they are charged as copies all the same).
  bool keys_are_values = width == columns;
  for (size_t k = 0; k < width; ++k) keys_are_values = keys_are_values && output_of[k] == k;
  constexpr int64_t kEntryBytes = 16 + 64;  // the entry's slot and its list of two
  Value environment = row_environment(Value(), parent);
  rt::Budget budget(executor_limits::kRows, executor_limits::kRowsMessage);
  MemoryMeter memory(ctx);
  rt::ValueList values, keys;
  size_t n = 0;
  each_from_row(ctx, query, parent, [&](const Value& row) {
    ref(environment, bound::row_environment::kRow) = row;
    size_t first = values.size();
    int64_t value_bytes = f_ex_mem_list_bytes(columns), key_bytes = f_ex_mem_list_bytes(width);
    for (const Value& output : record_items(outputs)) {
      values.push_back(ex_eval(ctx, output, environment));
      value_bytes += f_ex_mem_value_bytes(values.back(), INT64_MAX);
    }
    for (size_t k = 0; k < width; ++k) {
      if (keys_are_values) {
        key_bytes += f_ex_mem_value_bytes(values[first + k], INT64_MAX);
        continue;
      }
      keys.push_back(output_of[k] == kOwn ? ex_eval(ctx, get(sort_keys[k], bound::sort_key::kTarget), environment)
                                          : values[first + output_of[k]]);
      key_bytes += f_ex_mem_value_bytes(keys.back(), INT64_MAX);
    }
    if (f_ex_failed(ctx) || !memory.charge(value_bytes) || !memory.charge(key_bytes)) return false;
    budget.spend();
    if (!memory.charge(kEntryBytes)) return false;
    ++n;
    return true;
  });
  ref(environment, bound::row_environment::kRow) = Value();
  if (f_ex_failed(ctx)) return Value::list();
  count_add(query, bound::explain_counters::kBeforeDistinct, int64_t(n));
  if (!f_ex_mem_charge(ctx, 16 * int64_t(n))) return Value::list();
  const rt::ValueList& flat_keys = keys_are_values ? values : keys;
  std::vector<size_t> order = f_ex_sort_flat(flat_keys, get(query, bound::query_record::kSortKeys), ctx);
  // The keys go between pause points: at millions of rows each may be a free.
  truncate_probing(keys, 0);
  if (f_ex_failed(ctx)) return Value::list();
  size_t begin = 0, end = 0;
  if (!limit_range(ctx, query, parent, n, begin, end)) return Value::list();
  rt::ValueList out;
  out.reserve(end - begin);
  for (size_t r = begin; r < end; ++r) {
    budget.spend();
    out.push_back(rt::list_moving(values.data() + order[r] * columns, columns));
  }
  return Value::list(std::move(out));
}

// Whether such a block reads its rows from an index walk in ORDER BY order
// under a fixed LIMIT, with outputs that only read the row (so no output
// is owed for a row the OFFSET passes).
bool walked_in_order(const Value& ctx, const Value& query, const Value& parent) {
  return plainly_sorted(query) && plain_list(get(query, bound::query_record::kOutputs)) &&
         f_ex_index_ordered(query) && f_ex_top_count(ctx, query, parent) >= 0 && !f_ex_failed(ctx);
}

// The rows of such a block: they come sorted, so those before the OFFSET
// are counted and passed over, the next LIMIT rows are made, and the walk
// stops; nothing is sorted and no entry is made for a row passed over.
Value ordered_window(const Value& ctx, const Value& query, const Value& parent) {
  const size_t top = size_t(f_ex_top_count(ctx, query, parent));
  const size_t offset = fixed_offset(ctx, query, parent);
  if (f_ex_failed(ctx)) return Value::list();
  const Value& outputs = get(query, bound::query_record::kOutputs);
  Value environment = row_environment(Value(), parent);
  rt::Budget budget(executor_limits::kSteps, executor_limits::kStepsMessage);
  RowSink out(ctx);
  size_t seen = 0;
  each_from_row(ctx, query, parent, [&](const Value& row) {
    if (seen >= top) return false;
    budget.spend();
    if (++seen <= offset) return true;
    ref(environment, bound::row_environment::kRow) = row;
    Value values = ex_eval_args(ctx, outputs, environment);
    return !f_ex_failed(ctx) && out.push_value(std::move(values));
  });
  ref(environment, bound::row_environment::kRow) = Value();
  if (f_ex_failed(ctx)) return Value::list();
  return out.take();
}

}  // namespace

Value f_ex_apply_limits(const Value& ctx, const Value& query, const Value& parent, const Value& entries, bool raw) {
  const rt::ValueList& items = record_items(entries);
  size_t begin = 0, end = 0;
  if (!limit_range(ctx, query, parent, items.size(), begin, end)) return Value::list();
  rt::ValueList out;
  out.reserve(end - begin);
  rt::Budget probes = rt::Budget::unbounded();
  for (size_t i = begin; i < end; ++i) {
    probes.spend();
    out.push_back(raw ? items[i] : get(items[i], bound::result_entry::kValues));
  }
  return Value::list(std::move(out));
}

namespace {

// Whether a LIMIT (with its OFFSET) that answers the same each time keeps
// no row: the query then runs nothing, as PostgreSQL reads no row under
// LIMIT 0, so no expression of it is evaluated. After an error (a negative
// LIMIT or OFFSET), true.
bool limited_to_none(const Value& ctx, const Value& query, const Value& parent) {
  const Value& limit = get(query, bound::query_record::kLimit);
  const Value& offset = get(query, bound::query_record::kOffset);
  auto steady = [](const Value& e) { return f_ex_fixed_value(e) || f_ex_follows_reads(e, false); };
  if (limit.is_null() || !steady(limit) || (!offset.is_null() && !steady(offset))) return false;
  size_t begin = 0, end = 0;
  if (!limit_range(ctx, query, parent, SIZE_MAX, begin, end)) return true;
  return begin == end;
}

}  // namespace

Value f_ex_run_query_as(const Value& ctx, const Value& query, const Value& parent, bool raw) {
  // Queries run inside queries, as deep as a chain of WITH queries reaches,
  // so each run spends from the statement's nesting budget.
  NestingLevel level(ctx);
  if (!level.entered()) return Value::list();
  if (limited_to_none(ctx, query, parent)) return f_ex_failed(ctx) ? Value::list() : counted_rows(query, Value::list());
  Value entries;
  const Value& sort_keys = get(query, bound::query_record::kSortKeys);
  bool locking = !get(query, bound::query_record::kLockTargets).is_null();
  bool setop = !get(query, bound::query_record::kSetOperation).is_null();
  if (setop && !raw && !locking && record_items(sort_keys).empty()) {
    // Nothing to sort or lock: the rows themselves, cut to OFFSET and LIMIT.
    // A UNION ALL with a fixed LIMIT reads its branches only that far.
    const Value& op = get(get(query, bound::query_record::kSetOperation), bound::set_operation::kOp);
    const bool union_all = op.is_text() && op.text_view() == "union" &&
                           bool_at(get(query, bound::query_record::kSetOperation), bound::set_operation::kAll);
    const int64_t wanted = union_all ? f_ex_top_count(ctx, query, parent) : -1;
    if (f_ex_failed(ctx)) return Value::list();
    Value rows = wanted >= 0 ? f_ex_union_all_head(ctx, query, parent, size_t(wanted))
                             : f_ex_setop_rows(ctx, query, parent);
    size_t begin = 0, end = 0;
    if (f_ex_failed(ctx) || !limit_range(ctx, query, parent, record_items(rows).size(), begin, end)) {
      return Value::list();
    }
    if (begin == 0 && end == record_items(rows).size()) return counted_rows(query, rows);
    const rt::ValueList& items = record_items(rows);
    return counted_rows(query, Value::list(rt::ValueList(items.begin() + begin, items.begin() + end)));
  }
  if (!raw && walked_in_order(ctx, query, parent)) {
    Value rows = ordered_window(ctx, query, parent);
    if (f_ex_failed(ctx)) return Value::list();
    return counted_rows(query, rows);
  }
  if (!raw && !locking && sorted_whole(ctx, query, parent)) {
    Value rows = sorted_select(ctx, query, parent);
    if (f_ex_failed(ctx)) return Value::list();
    return counted_rows(query, rows);
  }
  bool in_order = false;  // the entries come sorted already
  if (setop) {
    entries = f_ex_run_setop(ctx, query, parent);
  } else if (get(query, bound::query_record::kValuesRows).is_null()) {
    if (!raw && streams_values(query)) {
      Value rows = streamed_values(ctx, query, parent);
      if (f_ex_failed(ctx)) return Value::list();
      return counted_rows(query, rows);
    }
    entries = f_ex_run_select(ctx, query, parent, &in_order);
  } else {
    entries = values_entries(ctx, query, parent);
  }
  if (f_ex_failed(ctx)) return Value::list();
  if (!record_items(sort_keys).empty() && !in_order) {
    int64_t n = f_ex_top_count(ctx, query, parent);
    if (n >= 0 && size_t(n) < record_items(entries).size() && !locking) {
      entries = f_ex_top_entries(std::move(entries), sort_keys, n, ctx);
    } else {
      // The merge sort holds a second list of the entries.
      if (!f_ex_mem_charge(ctx, 16 * int64_t(record_items(entries).size()))) return Value::list();
      if (!locking) {
        std::vector<size_t> order = f_ex_sort_order(entries, sort_keys, ctx);
        if (f_ex_failed(ctx)) return Value::list();
        Value rows = sorted_rows(ctx, query, parent, entries, order, raw);
        entries = Value();
        if (f_ex_failed(ctx)) return Value::list();
        return counted_rows(query, rows);
      }
      entries = f_ex_sort_entries(std::move(entries), sort_keys, ctx);
    }
    if (f_ex_failed(ctx)) return Value::list();
  }
  if (locking) {
    entries = f_ex_lock_entries(ctx, query, entries, f_ex_top_count(ctx, query, parent));
    if (f_ex_failed(ctx)) return Value::list();
  }
  Value rows = f_ex_apply_limits(ctx, query, parent, entries, raw);
  if (f_ex_failed(ctx)) return Value::list();
  release_probing(entries);
  return counted_rows(query, rows);
}

Value f_ex_run_query(const Value& ctx, const Value& query, const Value& parent) {
  return f_ex_run_query_as(ctx, query, parent, false);
}

}  // namespace pg_library
