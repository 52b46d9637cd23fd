// The plan tree of a planned statement, one node per step the executor
// takes, in its order: the FROM list as a left-deep chain of joins in FROM
// order (hash joins where the executor's step_hash_plan finds keys, else
// nested loops), each WHERE conjunct on the first step that has every entry
// it reads; then the select list's set-returning calls, grouping,
// DISTINCT, the sort, row locks and LIMIT. Each node gets its estimate
// bottom-up as it is made. A sublink printed in a condition becomes a
// pending SubPlan, attached after the query's base node or its
// aggregation, as the executor evaluates it there.
#include <algorithm>

#include "sql/binder/binder.h"
#include "sql/executor/executor.h"
#include "sql/executor/explain/internal/plan.h"
#include "sql/expressions/expressions.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library::explain {
namespace {

namespace qr = bound::query_record;
namespace rte = bound::range_table_entry;

const rt::ValueList& items_of(const Value& list) {
  static const rt::ValueList none;
  return list.is_list() ? list.items() : none;
}

Value texts(std::vector<std::string> list) {
  rt::ValueList out;
  for (std::string& s : list) out.push_back(Value::text(s));
  return Value::list(std::move(out));
}

Value f_xp_query(Context& x, const Value& query, const Levels& outer);
Value query_node(Context& x, const Value& query, const Levels& levels);

// ---- ANALYZE figures --------------------------------------------------------------------------

namespace xc = bound::explain_counters;

constexpr size_t kFirstItem = 0;

// The query's counters, or null when it was not instrumented (its nodes
// then keep no actual value).
const Value& counts(const Value& query) { return qr::explain_counters(query); }
int64_t count_of(const Value& query, size_t slot) { return int_of(get(counts(query), slot)); }

// Sets a node of the query from one of its counters, per execution.
void act_query(const Context& x, const Value& node, const Value& query, size_t slot) {
  if (counts(query).is_null()) return;
  f_xp_act(x, node, count_of(query, slot), count_of(query, xc::kExecutions));
}

// The total actual rows of a node: rows per loop times loops.
int64_t f_nl_rows_of(const Value& node) {
  const Value& actual = plan_node::actual(node);
  if (!actual.is_list()) return 0;
  return mul(int_of(actual_value::rows(actual)), int_of(actual_value::loops(actual)));
}

// A FROM item's figures: its rows out per execution and, when conditions
// were placed there and dropped rows, how many per execution.
void act_item(const Context& x, const Value& node, const Value& query, size_t item, bool conditions,
              std::string_view removed_name) {
  if (!x.analyze() || counts(query).is_null()) return;
  const rt::ValueList& items = list_items(counts(query), xc::kItems);
  if (item >= items.size()) return;
  int64_t in = int_of(item_count::rows_in(items[item])), out = int_of(item_count::rows_out(items[item]));
  int64_t executions = count_of(query, xc::kExecutions);
  f_xp_act(x, node, out, executions);
  if (conditions && out < in) add_shown(node, removed_name, num((in - out) / std::max<int64_t>(1, executions)));
}

void act_entry(const Context& x, const Value& node, const Value& query, int64_t entry) {
  if (!x.analyze() || counts(query).is_null()) return;
  const rt::ValueList& entries = list_items(counts(query), xc::kEntries);
  if (entry < 0 || size_t(entry) >= entries.size()) return;
  f_xp_act(x, node, int_of(entry_count::rows(entries[size_t(entry)])), int_of(entry_count::scans(entries[size_t(entry)])));
}

void act_join(const Context& x, const Value& node, const Value& query, const Value& item) {
  if (!x.analyze() || counts(query).is_null()) return;
  Value key = f_ex_item_key(item);
  for (const Value& entry : list_items(counts(query), xc::kJoins)) {
    if (rt::eq(join_count::key(entry), key)) {
      f_xp_act(x, node, int_of(join_count::rows(entry)), int_of(join_count::loops(entry)));
      return;
    }
  }
}

// Whether a join step that may hash did: under ANALYZE the counters say
// what ran, and a step that ran without hashing at all is a nested loop.
bool join_hashed(const Context& x, const Value& query, const Value& item) {
  if (!x.analyze() || counts(query).is_null()) return true;
  Value key = f_ex_item_key(item);
  for (const Value& entry : list_items(counts(query), xc::kJoins)) {
    if (rt::eq(join_count::key(entry), key)) {
      return int_of(join_count::loops(entry)) == 0 || int_of(join_count::hashed(entry)) > 0;
    }
  }
  return true;
}

bool step_hashed(const Context& x, const Value& query, size_t item) {
  if (!x.analyze() || counts(query).is_null() || count_of(query, xc::kExecutions) == 0) return true;
  const rt::ValueList& items = list_items(counts(query), xc::kItems);
  return item >= items.size() || int_of(item_count::hashed(items[item])) > 0;
}

Levels with_level(const Level& level, const Levels& outer) {
  Levels out{level};
  out.insert(out.end(), outer.begin(), outer.end());
  return out;
}

void f_xp_attach_subplans(Context& x, const Value& node) {
  std::vector<PendingSubplan> pending;
  pending.swap(x.pending);
  for (PendingSubplan& p : pending) {
    Value tree = f_xp_query(x, p.query, p.levels);
    if (tree.is_null()) return;
    put(tree, plan_node::kSubplanName, Value::text("SubPlan " + std::to_string(p.number)));
    f_xp_child(node, tree, "SubPlan");
  }
}

// Conditions on an entry other than a table keep a share of its rows.
void reduce(const Value& node, const rt::ValueList& conditions) {
  if (conditions.empty()) return;
  Estimate e = estimate_of(node);
  e.rows = std::max<int64_t>(1, mul(e.rows, f_xp_sel_list(conditions)) / 10000);
  e.total = add(e.total, mul(mul(e.rows, 25), int64_t(conditions.size())));
  store_estimate(node, e);
}

int64_t entry_width(const Value& entry) { return f_xp_width(items_of(rte::types(entry))); }

Value function_scan(const Value& entry) {
  const Value& alias = rte::alias(entry);
  const rt::ValueList& signatures = items_of(bound::function_payload::signatures(rte::payload(entry)));
  std::string name = "?";
  if (!signatures.empty()) {
    name = text_of(bound::srf_signature::kind(signatures.front()));
    if (name.empty() || name.front() == '#') name = text_of(alias);
  }
  std::string heading = " on " + name;
  if (text_of(alias) != name) heading += " " + quoted(alias);
  Value node = f_xp_node("Function Scan", heading);
  add_structured(node, "Function Name", Value::text(name));
  add_structured(node, "Alias", alias);
  store_estimate(node, {0, 100000, 1000, entry_width(entry)});
  return node;
}

}  // namespace

// Adds the WITH queries read by more than one reference under the root,
// with those of the roots before it, to `shared`.
void shared_ctes(const Value& root, bool is_query, std::vector<const rt::ValueList*>& seen,
                 std::vector<const rt::ValueList*>& shared) {
  if (!root.is_list()) return;
  f_ex_walk_nodes(root, is_query, [&](const Value& node, int64_t) {
    if (!f_ex_is_cte_reference(node) || !rte::payload(node).is_list()) return false;
    const rt::ValueList* body = &rte::payload(node).items();
    if (std::find(seen.begin(), seen.end(), body) == seen.end()) {
      seen.push_back(body);
    } else if (std::find(shared.begin(), shared.end(), body) == shared.end()) {
      shared.push_back(body);
    }
    return false;
  });
}

namespace {

bool shared_cte(const Context& x, const Value& entry) {
  if (!f_ex_is_cte_reference(entry) || !rte::payload(entry).is_list()) return false;
  const rt::ValueList* body = &rte::payload(entry).items();
  return std::find(x.shared_ctes.begin(), x.shared_ctes.end(), body) != x.shared_ctes.end();
}

// The levels around a WITH query: those around the query holding it, which
// lies the reference's WITH levels out (a WITH query is at the level of its
// holder).
Levels cte_outer(const Value& entry, const Levels& levels) {
  size_t up = size_t(std::max<int64_t>(0, int_of(rt::item_at(entry, rte::kCteLevels))));
  up = std::min(up + 1, levels.size());
  return Levels(levels.begin() + std::ptrdiff_t(up), levels.end());
}

// A reference to a WITH query read more than once: "CTE Scan on name
// alias". The WITH query is drawn at its first reference, as "CTE name"
// under the query that holds it, after the WITH queries it reads itself.
Value cte_scan(Context& x, const Value& entry, const Levels& levels) {
  const Value& body = rte::payload(entry);
  const Value& alias = rte::alias(entry);
  const Value& name = rte::source(entry);
  auto drawn = [&]() {
    return std::find_if(x.drawn_ctes.begin(), x.drawn_ctes.end(), [&](const auto& d) { return d.first == &body.items(); });
  };
  if (drawn() == x.drawn_ctes.end()) {
    Levels outer = cte_outer(entry, levels);
    size_t depth = outer.size() + 1;
    auto frame = std::find_if(x.frames.begin(), x.frames.end(), [&](const CteFrame& f) { return f.depth == depth; });
    if (frame == x.frames.end()) frame = x.frames.begin();
    if (frame == x.frames.end()) return Value();
    size_t holder = size_t(frame - x.frames.begin());
    // Drawn, its plan null, while its own plan is made.
    x.drawn_ctes.emplace_back(&body.items(), Value());
    size_t slot = x.drawn_ctes.size() - 1;
    Value tree = f_xp_query(x, body, outer);
    if (tree.is_null()) return Value();
    put(tree, plan_node::kSubplanName, Value::text("CTE " + quoted(name)));
    x.drawn_ctes[slot].second = tree;
    x.frames[holder].plans.push_back(tree);
  }
  const Value& tree = drawn()->second;
  std::string heading = " on " + quoted(name);
  if (text_of(alias) != text_of(name)) heading += " " + quoted(alias);
  Value node = f_xp_node("CTE Scan", heading);
  add_structured(node, "CTE Name", name);
  add_structured(node, "Alias", alias);
  int64_t rows = tree.is_null() ? 1000 : estimate_of(tree).rows;
  store_estimate(node, {0, mul(rows, 200), rows, entry_width(entry)});
  return node;
}

Value f_xp_rte(Context& x, const Value& query, const Levels& levels, int64_t index, const rt::ValueList& conditions) {
  const Value& entry = rt::item_at(qr::range_table(query), size_t(index));
  std::string kind = text_of(rte::kind(entry));
  const Value& alias = rte::alias(entry);
  bool qualify = qualified(x, query);
  if (kind == "table") {
    return f_xp_table_scan(x, rte::source(entry), alias, rte::access_path(entry), levels, conditions, qualify);
  }
  Value node;
  if (kind == "virtual") {
    std::string name = text_of(rte::source(entry));
    size_t dot = name.rfind('.');
    Value relation = Value::text(dot == std::string::npos ? name : name.substr(dot + 1));
    node = f_xp_node("Seq Scan", f_xp_rel_head(x, relation, alias));
    f_xp_rel_fields(x, node, relation, alias);
    store_estimate(node, {0, 110000, 1000, entry_width(entry)});
  } else if (kind == "sub" && shared_cte(x, entry)) {
    node = cte_scan(x, entry, levels);
    if (node.is_null()) return Value();
  } else if (kind == "sub" || kind == "latsub") {
    Value sub = f_ex_is_cte_reference(entry) ? f_xp_query(x, rte::payload(entry), cte_outer(entry, levels))
                                             : f_xp_query(x, rte::payload(entry), levels);
    if (sub.is_null()) return Value();
    node = f_xp_node("Subquery Scan", " on " + quoted(alias));
    add_structured(node, "Alias", alias);
    Estimate c = estimate_of(sub);
    f_xp_child(node, sub, "Subquery");
    store_estimate(node, {c.startup, add(c.total, mul(c.rows, 100)), c.rows, entry_width(entry)});
  } else if (kind == "func") {
    node = function_scan(entry);
  } else {
    node = f_xp_node(kind == "work" ? "CTE Scan" : "WorkTable Scan", " on " + quoted(alias));
    add_structured(node, "CTE Name", alias);
    add_structured(node, "Alias", alias);
    int64_t rows = 1000;
    const Value& work = rte::payload(entry);
    if (work.is_list() && bound::work_table::rows(work).is_list()) {
      rows = std::max<int64_t>(1, int64_t(items_of(bound::work_table::rows(work)).size()));
    }
    store_estimate(node, {0, mul(rows, kind == "work" ? 200 : 200), rows, entry_width(entry)});
  }
  f_xp_props_text(x, levels, node, "Filter", conditions, qualify);
  reduce(node, conditions);
  return node;
}

std::string join_word(std::string_view join_type) {
  return join_type == "Inner" ? "" : " " + std::string(join_type) + " Join";
}

Value nested_loop(std::string_view join_type) {
  Value node = f_xp_node("Nested Loop", join_word(join_type));
  add_structured(node, "Join Type", Value::text(join_type));
  add_structured(node, "Inner Unique", Value::boolean(false));
  return node;
}

// The join's rows: the larger of 1 and the product of its sides' rows
// under the selectivity of its join conditions.
int64_t join_rows(const Estimate& o, const Estimate& i, const rt::ValueList& join_conditions) {
  return std::max<int64_t>(1, mul(mul(o.rows, i.rows), f_xp_sel_list(join_conditions)) / 10000);
}

void loop_estimate(const Value& node, const Value& outer, const Value& inner, const rt::ValueList& join_conditions) {
  Estimate o = estimate_of(outer), i = estimate_of(inner);
  Estimate e;
  e.rows = join_rows(o, i, join_conditions);
  e.startup = add(o.startup, i.startup);
  e.total = add(add(o.total, mul(o.rows, i.total)), mul(e.rows, 100));
  e.width = add(o.width, i.width);
  store_estimate(node, e);
}

// A "Hash Join" of the join type over `outer` and a "Hash" of `inner`,
// which costs its input.
Value hash_join_node(std::string_view join_type, const Value& outer, const Value& inner) {
  Value node = f_xp_node("Hash Join", join_word(join_type));
  add_structured(node, "Join Type", Value::text(join_type));
  add_structured(node, "Inner Unique", Value::boolean(false));
  Value hash = f_xp_node("Hash", "");
  f_xp_child(hash, inner, "Outer");
  Estimate i = estimate_of(inner);
  store_estimate(hash, {i.total, i.total, i.rows, i.width});
  put(hash, plan_node::kActual, plan_node::actual(inner));
  f_xp_child(node, outer, "Outer");
  f_xp_child(node, hash, "Inner");
  return node;
}

// A join whose Inner is hashed once and probed per Outer row: the Inner
// under a "Hash" node, the key conjuncts as "Hash Cond", the other join
// conditions as "Join Filter". The Hash costs its input; the join starts
// after the Hash and one operator per key and a tuple per Inner row (the
// table's build), then adds its Outer's run, one operator per Outer row
// and key, and a tuple per row out.
Value hash_join(Context& x, const Levels& levels, std::string_view join_type, const Value& outer, const Value& inner,
                const HashPlan& keys, const rt::ValueList& join_conditions, bool qualify) {
  Value node = hash_join_node(join_type, outer, inner);
  Estimate i = estimate_of(inner), o = estimate_of(outer);
  rt::ValueList filter;
  for (size_t n = 0; n < join_conditions.size(); ++n) {
    if (std::find(keys.positions.begin(), keys.positions.end(), n) == keys.positions.end()) {
      filter.push_back(join_conditions[n]);
    }
  }
  f_xp_props_text(x, levels, node, "Hash Cond", keys.conditions, qualify);
  f_xp_props_text(x, levels, node, "Join Filter", filter, qualify);
  int64_t per_key = mul(25, int64_t(keys.conditions.size()));
  Estimate e;
  e.rows = join_rows(o, i, join_conditions);
  e.startup = add(add(o.startup, i.total), mul(i.rows, add(per_key, 100)));
  e.total = add(add(add(e.startup, o.total - o.startup), mul(o.rows, per_key)), mul(e.rows, 100));
  e.width = add(o.width, i.width);
  store_estimate(node, e);
  return node;
}

// The node joining Outer and Inner: a hash join on the keys when the step
// hashes, else a nested loop with every join condition as "Join Filter".
Value join_node(Context& x, const Levels& levels, std::string_view join_type, const Value& outer, const Value& inner,
                const HashPlan& keys, bool hashes, const rt::ValueList& join_conditions, bool qualify) {
  if (hashes) return hash_join(x, levels, join_type, outer, inner, keys, join_conditions, qualify);
  Value node = nested_loop(join_type);
  f_xp_child(node, outer, "Outer");
  f_xp_child(node, inner, "Inner");
  f_xp_props_text(x, levels, node, "Join Filter", join_conditions, qualify);
  loop_estimate(node, outer, inner, join_conditions);
  return node;
}

Value f_xp_item(Context& x, const Value& query, const Levels& levels, const Value& item,
                 const rt::ValueList& conditions) {
  NestingLevel nest(x.ctx);
  if (!nest.entered()) return Value();
  if (tag_is(item, bound::from_rte::kTag)) {
    int64_t index = int_of(bound::from_rte::index(item));
    Value node = f_xp_rte(x, query, levels, index, conditions);
    if (!node.is_null() && conditions.empty()) act_entry(x, node, query, index);
    return node;
  }
  namespace j = bound::from_join;
  Value left = f_xp_item(x, query, levels, j::left(item), {});
  if (left.is_null()) return Value();
  const Value& right_item = j::right(item);
  const Value& path = j::access_path(item);
  bool qualify = qualified(x, query);
  Value right;
  // An index join reads a table through the path; a catalogue keyed by the
  // join (its path) is drawn as its scan.
  bool indexed = !path.is_null() && tag_is(right_item, bound::from_rte::kTag) &&
                 text_of(rte::kind(rt::item_at(qr::range_table(query),
                                               size_t(int_of(bound::from_rte::index(right_item)))))) == "table";
  if (indexed) {
    const Value& entry = rt::item_at(qr::range_table(query), size_t(int_of(bound::from_rte::index(right_item))));
    right = f_xp_table_scan(x, rte::source(entry), rte::alias(entry), path, levels, {}, qualify);
    Estimate e = estimate_of(right);
    e.rows = std::max<int64_t>(1, e.rows);
    store_estimate(right, e);
  } else {
    right = f_xp_item(x, query, levels, right_item, {});
  }
  if (right.is_null()) return Value();
  std::string type = text_of(j::join_type(item));
  std::string_view join_type = type == "left" ? "Left" : type == "right" ? "Right" : type == "full" ? "Full" : "Inner";
  Value conjuncts = f_ex_conjuncts(j::condition(item));
  const rt::ValueList& on = items_of(conjuncts);
  HashPlan keys;
  if (path.is_null() && !j::condition(item).is_null()) {
    std::vector<int64_t> left_entries;
    Value left_set = f_ex_rte_set(j::left(item));
    for (const Value& r : items_of(left_set)) left_entries.push_back(int_of(r));
    keys = step_hash_plan(query, right_item, conjuncts, left_entries);
  }
  bool hashes = !keys.conditions.empty() && join_hashed(x, query, item);
  Value node = join_node(x, levels, join_type, left, right, keys, hashes, on, qualify);
  f_xp_props_text(x, levels, node, "Filter", conditions, qualify);
  act_join(x, node, query, item);
  if (indexed && x.analyze()) {
    f_xp_act(x, right, f_nl_rows_of(node), std::max<int64_t>(1, f_nl_rows_of(left)));
  }
  return node;
}

struct Conjunct {
  Value expression;
  bool placeable;
  std::vector<int64_t> entries;
};

// A WHERE conjunct `EXISTS (…)` or `NOT EXISTS (…)` whose subquery has a
// hashed form without conditions on the outer rows alone: the subquery
// runs once and each row probes its keys, a semi or an anti join.
struct SemiJoin {
  Value sublink, form;
  bool anti = false;
};

bool semi_join_of(const Value& conjunct, SemiJoin& out) {
  bool anti = tag_is(conjunct, bound::not_node::kTag);
  const Value& sublink = anti ? bound::not_node::operand(conjunct) : conjunct;
  if (!tag_is(sublink, bound::sublink::kTag) || text_of(bound::sublink::kind(sublink)) != "exists") return false;
  Value form = f_ex_hashed_form(sublink);
  if (form.is_null() || !hashed_form::filter(form).is_null() || items_of(hashed_form::outer_keys(form)).empty()) {
    return false;
  }
  out = {sublink, form, anti};
  return true;
}

// The join of the rows of `outer` with the hashed subquery: its rows under
// a "Hash" node, its keys as "Hash Cond", outer side first. About half the
// outer rows are taken to pass.
Value semi_join(Context& x, const Levels& levels, const Value& outer, const SemiJoin& semi) {
  const Value& query = hashed_form::query(semi.form);
  Value inner = f_xp_query(x, query, levels);
  if (inner.is_null()) return Value();
  std::string_view join_type = semi.anti ? "Anti" : "Semi";
  Value node = hash_join_node(join_type, outer, inner);
  Estimate i = estimate_of(inner), o = estimate_of(outer);
  // The keys read the subquery's rows: their texts are made at its level.
  Levels inside = with_level(f_xp_level(query), levels);
  const rt::ValueList& outer_keys = items_of(hashed_form::outer_keys(semi.form));
  const rt::ValueList& inner_keys = items_of(qr::outputs(query));
  std::string cond;
  for (size_t n = 0; n < outer_keys.size() && n < inner_keys.size(); ++n) {
    if (n > 0) cond += " AND ";
    cond += "(" + f_xp_text_of(x, inside, outer_keys[n], true) + " = " + f_xp_text_of(x, inside, inner_keys[n], true) +
            ")";
  }
  add_shown(node, "Hash Cond", Value::text(outer_keys.size() > 1 ? "(" + cond + ")" : cond));
  if (items_of(semi.form).size() > hashed_form::kResidual) {
    const Value& residual = rt::item_at(semi.form, hashed_form::kResidual);
    add_shown(node, "Join Filter", Value::text(f_xp_text_of(x, inside, residual, true)));
  }
  int64_t per_key = mul(25, int64_t(outer_keys.size()));
  Estimate e;
  e.rows = std::max<int64_t>(1, o.rows / 2);
  e.startup = add(add(o.startup, i.total), mul(i.rows, add(per_key, 100)));
  e.total = add(add(add(e.startup, o.total - o.startup), mul(o.rows, per_key)), mul(e.rows, 100));
  e.width = o.width;
  store_estimate(node, e);
  return node;
}

// The semi and anti joins taken out of a step's conditions, the others
// left in `placed`. Under ANALYZE the counters tell only the rows reaching
// a step and those leaving it, so there one semi or anti join is drawn
// only when it is the step's one condition; else it stays a SubPlan.
std::vector<SemiJoin> take_semi_joins(const Context& x, rt::ValueList& placed) {
  std::vector<SemiJoin> semis;
  rt::ValueList rest;
  for (const Value& c : placed) {
    SemiJoin semi;
    if (semi_join_of(c, semi)) {
      semis.push_back(std::move(semi));
    } else {
      rest.push_back(c);
    }
  }
  if (semis.empty() || (x.analyze() && (semis.size() > 1 || !rest.empty()))) return {};
  placed.swap(rest);
  return semis;
}

// The rows reaching FROM item `item`, per execution.
void act_item_in(const Context& x, const Value& node, const Value& query, size_t item) {
  if (!x.analyze() || counts(query).is_null()) return;
  const rt::ValueList& items = list_items(counts(query), xc::kItems);
  if (item >= items.size()) return;
  f_xp_act(x, node, int_of(item_count::rows_in(items[item])), count_of(query, xc::kExecutions));
}

// The step's node wrapped in its semi and anti joins, in the conditions' order.
Value with_semi_joins(Context& x, const Value& query, const Levels& levels, Value node,
                      const std::vector<SemiJoin>& semis, size_t item) {
  if (semis.empty() || node.is_null()) return node;
  act_item_in(x, node, query, item);
  for (const SemiJoin& semi : semis) {
    node = semi_join(x, levels, node, semi);
    if (node.is_null()) return Value();
  }
  return node;
}

Value f_xp_froms(Context& x, const Value& query, const Levels& levels) {
  // Placed as the FROM rows place them: by the entries read, subqueries'
  // included, those holding a subquery after the others.
  std::vector<Conjunct> pending, later;
  Value conjuncts = f_ex_conjuncts(qr::where(query));
  for (const Value& c : items_of(conjuncts)) {
    Value rtes = f_ex_conjunct_place(c);
    Conjunct p{c, !rtes.is_null(), {}};
    for (const Value& r : items_of(rtes)) p.entries.push_back(int_of(r));
    (f_ex_holds_subquery(c) ? later : pending).push_back(std::move(p));
  }
  for (Conjunct& p : later) pending.push_back(std::move(p));
  std::vector<int64_t> covered;
  const rt::ValueList& from = items_of(qr::from(query));
  Value plan;
  bool qualify = qualified(x, query);
  for (size_t i = 0; i < from.size(); ++i) {
    std::vector<int64_t> before = covered;
    Value set = f_ex_rte_set(from[i]);
    for (const Value& r : items_of(set)) covered.push_back(int_of(r));
    rt::ValueList placed;
    std::vector<Conjunct> left;
    for (Conjunct& p : pending) {
      bool ready = p.placeable && std::all_of(p.entries.begin(), p.entries.end(), [&](int64_t e) {
                     return std::find(covered.begin(), covered.end(), e) != covered.end();
                   });
      if (ready) {
        placed.push_back(p.expression);
      } else {
        left.push_back(std::move(p));
      }
    }
    if (i + 1 == from.size()) {
      for (Conjunct& p : left) placed.push_back(p.expression);
      left.clear();
    }
    pending.swap(left);
    std::vector<SemiJoin> semis = take_semi_joins(x, placed);
    if (i == 0) {
      plan = f_xp_item(x, query, levels, from[i], placed);
      if (plan.is_null()) return Value();
      if (!semis.empty()) {
        plan = with_semi_joins(x, query, levels, plan, semis, kFirstItem);
        if (plan.is_null()) return Value();
      }
      act_item(x, plan, query, kFirstItem, !placed.empty(), "Rows Removed by Filter");
      continue;
    }
    Value inner = f_xp_item(x, query, levels, from[i], {});
    if (inner.is_null()) return Value();
    HashPlan keys = step_hash_plan(query, from[i], Value::list(rt::ValueList(placed)), before);
    bool hashes = !keys.conditions.empty() && step_hashed(x, query, i);
    Value node = join_node(x, levels, "Inner", plan, inner, keys, hashes, placed, qualify);
    // Under a hash join only the conditions besides its keys filter.
    bool filtered = placed.size() > (hashes ? keys.conditions.size() : 0);
    if (!semis.empty()) {
      node = with_semi_joins(x, query, levels, node, semis, i);
      if (node.is_null()) return Value();
    }
    act_item(x, node, query, i, filtered, "Rows Removed by Join Filter");
    plan = node;
  }
  return plan;
}

// An Append's estimate from its members: their summed totals and rows.
void f_xp_sum_costs(const Value& append) {
  Estimate a{0, 0, 0, 0};
  for (const Value& child : list_items(append, plan_node::kChildren)) {
    Estimate c = estimate_of(child);
    a = {0, add(a.total, c.total), add(a.rows, c.rows), std::max(a.width, c.width)};
  }
  store_estimate(append, a);
}

// The columns of a set operation as its first SELECT writes them: the
// group key of a UNION and the output of a set operation's own node.
std::vector<std::string> first_branch_outputs(Context& x, const Value& query) {
  const Value* leaf = &query;
  for (int guard = 0; qr::set_operation(*leaf).is_list() && guard < limits::kNestingDepth; ++guard) {
    leaf = &bound::set_operation::left(qr::set_operation(*leaf));
  }
  Levels levels{f_xp_level(*leaf)};
  std::vector<std::string> keys;
  for (const Value& e : items_of(qr::outputs(*leaf))) keys.push_back(f_xp_text_of(x, levels, e, true));
  return keys;
}

// The members of a set operation's Append: its two arms, where a UNION is
// flattened as PostgreSQL's planner flattens it: an arm that is itself a
// UNION of the same column types, ALL or as the top, with nothing of its own
// to sort or cut, shows its own members in its place.
std::vector<const Value*> union_members(const Value& query) {
  namespace so = bound::set_operation;
  const Value& top = qr::set_operation(query);
  bool all = on(so::all(top));
  const rt::ValueList& types = list_items(query, qr::kTypes);
  auto same_types = [&](const Value& arm) {
    const rt::ValueList& own = list_items(arm, qr::kTypes);
    if (own.size() != types.size()) return false;
    for (size_t k = 0; k < own.size(); ++k) {
      if (!own[k].is_native() || !types[k].is_native() || own[k].as_native() != types[k].as_native()) return false;
    }
    return true;
  };
  auto flattened = [&](const Value& arm) {
    const Value& op = qr::set_operation(arm);
    return text_of(so::op(top)) == "union" && op.is_list() && text_of(so::op(op)) == "union" &&
           (on(so::all(op)) || !all) && same_types(arm) &&
           list_items(arm, qr::kSortKeys).empty() && qr::limit(arm).is_null() && qr::offset(arm).is_null();
  };
  std::vector<const Value*> members;
  std::vector<const Value*> pending{&so::right(top), &so::left(top)};
  while (!pending.empty()) {
    const Value* arm = pending.back();
    pending.pop_back();
    if (!flattened(*arm)) {
      members.push_back(arm);
      continue;
    }
    const Value& op = qr::set_operation(*arm);
    pending.push_back(&so::right(op));
    pending.push_back(&so::left(op));
  }
  return members;
}

// The branches see the levels around the set operation, which a branch of
// a LATERAL subquery reads.
Value f_xp_setop(Context& x, const Value& query, const Levels& outer) {
  namespace so = bound::set_operation;
  const Value& op = qr::set_operation(query);
  std::string word = text_of(so::op(op));
  bool recursive = word == "recursive";
  Value append = f_xp_node(recursive ? "Recursive Union" : "Append", "");
  Value left;
  for (const Value* arm : union_members(query)) {
    Value member = f_xp_query(x, *arm, outer);
    if (member.is_null()) return Value();
    if (left.is_null()) left = member;
    f_xp_child(append, member, !recursive ? "Member" : left.same(member) ? "Outer" : "Inner");
  }
  f_xp_sum_costs(append);
  Estimate a = estimate_of(append);
  bool all = on(so::all(op));
  if (recursive) {
    act_query(x, append, query, xc::kRows);
    return append;
  }
  if (word == "union" && all) {
    act_query(x, append, query, xc::kRows);
    return append;
  }
  if (word == "union") {
    Value node = f_xp_node("HashAggregate", "");
    add_structured(node, "Strategy", Value::text("Hashed"));
    add_structured(node, "Partial Mode", Value::text("Simple"));
    // A UNION of no columns has no key to show.
    std::vector<std::string> keys = first_branch_outputs(x, query);
    if (!keys.empty()) add_shown(node, "Group Key", texts(std::move(keys)));
    f_xp_child(node, append, "Outer");
    int64_t rows = std::max<int64_t>(1, std::min<int64_t>(a.rows, 200));
    int64_t startup = add(a.total, mul(a.rows, 25));
    store_estimate(node, {startup, add(startup, mul(rows, 100)), rows, a.width});
    act_query(x, node, query, xc::kRows);
    return node;
  }
  std::string command = word == "intersect" ? "Intersect" : "Except";
  if (all) command += " All";
  Value node = f_xp_node("HashSetOp", " " + command);
  add_structured(node, "Strategy", Value::text("Hashed"));
  add_structured(node, "Command", Value::text(command));
  f_xp_child(node, append, "Outer");
  int64_t cost = add(a.total, mul(a.rows, 25));
  store_estimate(node, {cost, cost, estimate_of(left).rows, a.width});
  act_query(x, node, query, xc::kRows);
  return node;
}

// LIMIT as written binds to a bigint through casts and retypes of its
// constant; the value seen through them is the constant LIMIT.
bool limit_constant(const Value& expression, int64_t& out) {
  Value at = expression;
  std::vector<Value> casts;
  for (int guard = 0; guard < 64; ++guard) {
    if (tag_is(at, bound::cast::kTag)) {
      casts.push_back(at);
      at = bound::cast::operand(at);
    } else if (tag_is(at, bound::retype::kTag)) {
      at = bound::retype::operand(at);
    } else {
      break;
    }
  }
  if (!tag_is(at, bound::const_node::kTag)) return false;
  Value value = bound::const_node::value(at);
  for (auto c = casts.rbegin(); c != casts.rend() && !value.is_null(); ++c) {
    Value converted = f_ty_cast(value, bound::cast::source_type(*c), bound::cast::type(*c),
                                bound::cast::typmod(*c), Value::boolean(true));
    if (!on(rec::conversion::ok(converted))) return false;
    value = rec::conversion::value(converted);
  }
  if (!value.is_native()) return false;
  out = value.as_native();
  return true;
}

std::string sort_key_text(Context& x, const Value& query, const Levels& levels, const Value& key) {
  namespace sk = bound::sort_key;
  bool qualify = qualified(x, query);
  std::string out;
  const Value& target = sk::target(key);
  if (text_of(sk::form(key)) == "out") {
    size_t at = size_t(int_of(target));
    const rt::ValueList& outputs = items_of(qr::outputs(query));
    const rt::ValueList& names = items_of(qr::names(query));
    bool own = !qr::set_operation(query).is_list() && !qr::values_rows(query).is_list();
    if (own && at < outputs.size()) {
      out = f_xp_text_of(x, levels, outputs[at], qualify);
    } else {
      out = at < names.size() ? quoted(names[at]) : "?";
    }
  } else {
    out = f_xp_text_of(x, levels, target, qualify);
  }
  bool descending = on(sk::descending(key)), nulls_first = on(sk::nulls_first(key));
  if (descending) out += nulls_first ? " DESC" : " DESC NULLS LAST";
  if (!descending && nulls_first) out += " NULLS FIRST";
  return out;
}

Value f_xp_agg(Context& x, const Value& query, const Levels& levels, const Value& input, int64_t width) {
  const rt::ValueList& group_by = items_of(qr::group_by(query));
  int64_t k = std::max<int64_t>(1, int64_t(items_of(qr::aggregates(query)).size()));
  Estimate c = estimate_of(input);
  Value node;
  if (group_by.empty()) {
    node = f_xp_node("Aggregate", "");
    add_structured(node, "Strategy", Value::text("Plain"));
    add_structured(node, "Partial Mode", Value::text("Simple"));
    int64_t startup = add(c.total, mul(mul(c.rows, 25), k));
    store_estimate(node, {startup, add(startup, 100), 1, width});
  } else {
    node = f_xp_node("HashAggregate", "");
    add_structured(node, "Strategy", Value::text("Hashed"));
    add_structured(node, "Partial Mode", Value::text("Simple"));
    std::vector<std::string> keys;
    for (const Value& g : group_by) keys.push_back(f_xp_text_of(x, levels, g, qualified(x, query)));
    add_shown(node, "Group Key", texts(keys));
    int64_t rows = std::max<int64_t>(1, std::min<int64_t>(c.rows, 200));
    int64_t startup = add(c.total, mul(mul(c.rows, 25), add(int64_t(group_by.size()), k)));
    store_estimate(node, {startup, add(startup, mul(rows, 100)), rows, width});
  }
  f_xp_props_text(x, levels, node, "Filter", items_of(f_ex_conjuncts(qr::having(query))), qualified(x, query));
  f_xp_child(node, input, "Outer");
  act_query(x, node, query, xc::kBeforeDistinct);
  f_xp_attach_subplans(x, node);
  return node;
}

// One query level while it is drawn: the plans of the WITH queries it
// holds go first among its top node's children, as InitPlans.
class CteLevel {
 public:
  CteLevel(Context& x, size_t depth) : x_(x), index_(x.frames.size()) { x.frames.push_back({depth, {}}); }
  ~CteLevel() { x_.frames.resize(index_); }
  CteLevel(const CteLevel&) = delete;
  CteLevel& operator=(const CteLevel&) = delete;

  void attach(const Value& node) {
    std::vector<Value> plans = std::move(x_.frames[index_].plans);
    if (plans.empty()) return;
    rt::ValueList& children = list_items(node, plan_node::kChildren);
    for (const Value& p : plans) put(p, plan_node::kRelationship, Value::text("InitPlan"));
    children.insert(children.begin(), plans.begin(), plans.end());
  }

 private:
  Context& x_;
  size_t index_;
};

Value f_xp_query(Context& x, const Value& query, const Levels& outer) {
  NestingLevel nest(x.ctx);
  if (!nest.entered() || f_ex_failed(x.ctx)) return Value();
  Levels levels = with_level(f_xp_level(query), outer);
  CteLevel ctes(x, levels.size());
  Value node = query_node(x, query, levels);
  if (!node.is_null()) ctes.attach(node);
  return node;
}

Value query_node(Context& x, const Value& query, const Levels& levels) {
  int64_t w = f_xp_width(items_of(qr::types(query)));
  bool qualify = qualified(x, query);
  Value node;
  if (qr::set_operation(query).is_list()) {
    node = f_xp_setop(x, query, Levels(levels.begin() + 1, levels.end()));
  } else if (qr::values_rows(query).is_list()) {
    int64_t n = int64_t(items_of(qr::values_rows(query)).size());
    node = f_xp_node("Values Scan", " on \"*VALUES*\"");
    add_structured(node, "Alias", Value::text("*VALUES*"));
    store_estimate(node, {0, mul(n, 125), n, w});
    if (!counts(query).is_null()) {
      int64_t executions = count_of(query, xc::kExecutions);
      f_xp_act(x, node, mul(n, executions), executions);
    }
  } else if (items_of(qr::from(query)).empty()) {
    node = f_xp_node("Result", "");
    f_xp_props_text(x, levels, node, "One-Time Filter", items_of(f_ex_conjuncts(qr::where(query))), qualify);
    store_estimate(node, {0, 100, 1, w});
    act_query(x, node, query, xc::kBeforeDistinct);
  } else {
    node = f_xp_froms(x, query, levels);
  }
  if (node.is_null() || f_ex_failed(x.ctx)) return Value();
  f_xp_attach_subplans(x, node);
  bool grouped = on(qr::grouped(query)) || !items_of(qr::aggregates(query)).empty();
  auto wrap = [&](std::string_view type, const Estimate& e) {
    Value above = f_xp_node(type, "");
    f_xp_child(above, node, "Outer");
    store_estimate(above, e);
    node = above;
  };
  if (!items_of(qr::srf_calls(query)).empty() && !grouped) {
    Estimate c = estimate_of(node);
    wrap("ProjectSet", {c.startup, add(c.total, mul(mul(c.rows, 10), 25)), mul(c.rows, 10), w});
    act_query(x, node, query, xc::kBeforeDistinct);
  }
  if (grouped) node = f_xp_agg(x, query, levels, node, w);
  if (node.is_null()) return Value();
  if (on(qr::distinct(query))) {
    const rt::ValueList& outputs = items_of(qr::outputs(query));
    std::vector<std::string> keys;
    for (const Value& e : outputs) keys.push_back(f_xp_text_of(x, levels, e, qualify));
    Estimate c = estimate_of(node);
    int64_t rows = std::max<int64_t>(1, std::min<int64_t>(c.rows, 200));
    int64_t startup = add(c.total, mul(mul(c.rows, 25), std::max<int64_t>(1, int64_t(outputs.size()))));
    wrap("HashAggregate", {startup, add(startup, mul(rows, 100)), rows, w});
    add_structured(node, "Strategy", Value::text("Hashed"));
    add_structured(node, "Partial Mode", Value::text("Simple"));
    add_shown(node, "Group Key", texts(keys));
    act_query(x, node, query, xc::kAfterDistinct);
  }
  const rt::ValueList& sort_keys = items_of(qr::sort_keys(query));
  // An ordered index walk hands its rows sorted: no Sort above it.
  if (!sort_keys.empty() && !f_ex_index_ordered(query)) {
    std::vector<std::string> keys;
    for (const Value& k : sort_keys) keys.push_back(sort_key_text(x, query, levels, k));
    Estimate c = estimate_of(node);
    int64_t startup = add(c.total, mul(mul(50, c.rows), f_xp_log2(c.rows)) / 1000000);
    wrap("Sort", {startup, add(startup, mul(25, c.rows)), c.rows, w});
    add_shown(node, "Sort Key", texts(keys));
    act_query(x, node, query, on(qr::distinct(query)) ? xc::kAfterDistinct : xc::kBeforeDistinct);
  }
  if (!items_of(qr::lock_targets(query)).empty()) {
    Estimate c = estimate_of(node);
    wrap("LockRows", {c.startup, add(c.total, mul(c.rows, 100)), c.rows, w});
    act_query(x, node, query, xc::kRows);
  }
  if (!qr::limit(query).is_null() || !qr::offset(query).is_null()) {
    Estimate c = estimate_of(node);
    int64_t limit = c.rows, value = 0;
    if (!qr::limit(query).is_null() && limit_constant(qr::limit(query), value)) limit = std::min(limit, value);
    int64_t rows = std::max<int64_t>(1, limit);
    int64_t total = add(c.startup, mul(c.total - c.startup, rows) / std::max<int64_t>(c.rows, 1));
    wrap("Limit", {c.startup, total, rows, w});
    act_query(x, node, query, xc::kRows);
  }
  if (x.verbose()) {
    std::vector<std::string> outputs;
    bool several = items_of(qr::range_table(query)).size() > 1;
    const Value& setop = qr::set_operation(query);
    bool own = !setop.is_list() && !qr::values_rows(query).is_list();
    if (own) {
      for (const Value& e : items_of(qr::outputs(query))) outputs.push_back(f_xp_text_of(x, levels, e, several));
    } else if (setop.is_list()) {
      outputs = first_branch_outputs(x, query);
    }
    // An Append of branches shows none, as PostgreSQL's does.
    if (!(setop.is_list() && text_of(plan_node::type(node)) == "Append")) add_shown(node, "Output", texts(outputs));
  }
  return node;
}

// ---- INSERT, UPDATE, DELETE -----------------------------------------------------------------

Level table_level(const Value& alias, const Value& relation) {
  Level level;
  level.aliases.push_back(alias);
  rt::ValueList names;
  for (const Value& c : list_items(relation, rel::kColumns)) names.push_back(get(c, column::kName));
  level.names.push_back(std::move(names));
  return level;
}

// The scan an UPDATE or DELETE reads its rows with: the target table under
// `alias`, filtered by the WHERE conjuncts, along the planned access path.
Value f_xp_modify_scan(Context& x, bool update, const Value& payload, const Value& alias, int64_t rows) {
  const Value& relation = get(payload, update ? update_slot::kTarget : delete_slot::kTarget);
  const Value& condition = get(payload, update ? update_slot::kCondition : delete_slot::kCondition);
  const Value& path = get(payload, update ? update_slot::kAccess : delete_slot::kAccess);
  Levels levels{table_level(alias, relation)};
  Value scan = f_xp_table_scan(x, relation, alias, path, levels, items_of(f_ex_conjuncts(condition)), x.verbose());
  if (scan.is_null()) return scan;
  f_xp_act(x, scan, std::max<int64_t>(0, rows), 1);
  f_xp_attach_subplans(x, scan);
  return scan;
}

Value f_xp_modify(Context& x, std::string_view kind, const Value& payload) {
  // The statement holds its WITH queries: their plans go under its node.
  CteLevel ctes(x, 1);
  std::string type = kind == "insert" ? "Insert" : kind == "update" ? "Update" : "Delete";
  Value relation, returning, child;
  if (kind == "insert") {
    relation = get(payload, insert_slot::kTarget);
    returning = get(payload, insert_slot::kReturning);
    const Value& source = get(payload, insert_slot::kQuery);
    const Value& rows = get(payload, insert_slot::kRows);
    int64_t w = f_xp_table_width(relation);
    int64_t n = int64_t(items_of(rows).size());
    if (source.is_list()) {
      child = f_xp_query(x, source, {});
    } else if (n == 1) {
      child = f_xp_node("Result", "");
      store_estimate(child, {0, 100, 1, w});
    } else {
      child = f_xp_node("Values Scan", " on \"*VALUES*\"");
      add_structured(child, "Alias", Value::text("*VALUES*"));
      store_estimate(child, {0, mul(n, 125), n, w});
    }
    if (!source.is_list() && !child.is_null()) f_xp_act(x, child, n, 1);
  } else {
    bool update = kind == "update";
    relation = get(payload, update ? update_slot::kTarget : delete_slot::kTarget);
    returning = get(payload, update ? update_slot::kReturning : delete_slot::kReturning);
    Value alias = update ? rte::alias(get(payload, update_slot::kEntry)) : get(relation, rel::kName);
    child = f_xp_modify_scan(x, update, payload, alias, x.row_count);
  }
  if (child.is_null() || f_ex_failed(x.ctx)) return Value();
  const Value& name = get(relation, rel::kName);
  Value node = f_xp_node(type, f_xp_rel_head(x, name, name));
  add_structured(node, "Operation", Value::text(type));
  f_xp_rel_fields(x, node, name, name);
  f_xp_child(node, child, "Outer");
  Estimate c = estimate_of(child);
  store_estimate(node, {c.startup, c.total, returning.is_null() ? 0 : c.rows, 0});
  f_xp_act(x, node, returning.is_null() ? 0 : std::max<int64_t>(0, x.row_count), 1);
  ctes.attach(node);
  return node;
}

// A partitioned table's UPDATE or DELETE runs each partition's own plan in
// turn, which is an Append of the partitions' scans beneath one Update or
// Delete of the parent. A partition scan is named by the parent's alias and
// its member number, the parent keeping the bare alias. Under ANALYZE each
// scan gets the rows its partition's run changed (`partdml_slot::kCounts`).
Value f_xp_partitioned(Context& x, const Value& payload) {
  std::string type = text_of(get(payload, partdml_slot::kWord)) == "UPDATE" ? "Update" : "Delete";
  const Value& name = get(get(payload, partdml_slot::kTable), rel::kName);
  const rt::ValueList& parts = list_items(payload, partdml_slot::kParts);
  bool update = type == "Update";
  const Value& first = get(parts.front(), plan_slot::kPayload);
  Value alias = update ? rte::alias(get(first, update_slot::kEntry)) : name;
  if (alias.is_null()) alias = name;
  // Only a run under ANALYZE adds the counts.
  Value counts = record_items(payload).size() > partdml_slot::kCounts ? get(payload, partdml_slot::kCounts) : Value();
  Value append = f_xp_node("Append", "");
  int64_t total = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    int64_t rows = counts.is_list() && i < counts.items().size() ? int_of(counts.items()[i]) : -1;
    const Value& part = get(parts[i], plan_slot::kPayload);
    Value scan = f_xp_modify_scan(x, update, part, Value::text(text_of(alias) + "_" + std::to_string(i + 1)), rows);
    if (scan.is_null() || f_ex_failed(x.ctx)) return Value();
    f_xp_child(append, scan, "Member");
    total = std::max<int64_t>(0, rows) + total;
  }
  f_xp_sum_costs(append);
  f_xp_act(x, append, total, 1);
  Value node = f_xp_node(type, f_xp_rel_head(x, name, alias));
  add_structured(node, "Operation", Value::text(type));
  f_xp_rel_fields(x, node, name, alias);
  f_xp_child(node, append, "Outer");
  store_estimate(node, {0, estimate_of(append).total, 0, 0});
  const Value& returning = get(first, update ? update_slot::kReturning : delete_slot::kReturning);
  f_xp_act(x, node, returning.is_null() ? 0 : total, 1);
  return node;
}

}  // namespace

Value f_xp_node(std::string_view type, const std::string& heading) {
  return plan_node::make(Value::text(type), Value::text(heading), Value::list(), Value::list(), Value::list(),
                         plan_estimate::make(num(0), num(0), num(1), num(0)), Value(), Value(), Value());
}

void f_xp_child(const Value& parent, const Value& child, std::string_view relationship) {
  put(child, plan_node::kRelationship, Value::text(relationship));
  list_items(parent, plan_node::kChildren).push_back(child);
}

Estimate estimate_of(const Value& node) {
  const Value& e = plan_node::estimate(node);
  return {int_of(plan_estimate::startup(e)), int_of(plan_estimate::total(e)), int_of(plan_estimate::rows(e)),
          int_of(plan_estimate::width(e))};
}

void store_estimate(const Value& node, const Estimate& e) {
  put(node, plan_node::kEstimate, plan_estimate::make(num(e.startup), num(e.total), num(e.rows), num(e.width)));
}

void add_structured(const Value& node, std::string_view name, Value value) {
  list_items(node, plan_node::kStructured).push_back(plan_property::make(Value::text(name), std::move(value)));
}

void add_shown(const Value& node, std::string_view name, Value value) {
  list_items(node, plan_node::kShown).push_back(plan_property::make(Value::text(name), std::move(value)));
}

void f_xp_act(const Context& x, const Value& node, int64_t total_rows, int64_t loops) {
  if (!x.analyze()) return;
  if (loops <= 0) {
    put(node, plan_node::kActual, Value::text("never"));
    return;
  }
  put(node, plan_node::kActual, actual_value::make(num(total_rows / loops), num(loops)));
}

}  // namespace pg_library::explain

namespace pg_library {

rt::Value f_xp_describe(const rt::Value& ctx, const rt::Value& options, const rt::Value& plan, int64_t row_count) {
  using rt::Value;
  explain::Context x;
  x.ctx = ctx;
  x.options = options;
  x.row_count = row_count;
  const Value& word = get(plan, plan_slot::kKind);
  std::string kind = word.is_text() ? std::string(word.text_view()) : std::string();
  const Value& payload = get(plan, plan_slot::kPayload);
  // A row write's own slots hold its target's record: only its queries and
  // expressions are looked through.
  std::vector<const rt::ValueList*> seen;
  if (kind == "query") explain::shared_ctes(payload, true, seen, x.shared_ctes);
  if (kind == "insert") explain::shared_ctes(get(payload, insert_slot::kQuery), true, seen, x.shared_ctes);
  if (kind == "update" || kind == "delete") {
    bool update = kind == "update";
    explain::shared_ctes(get(payload, update ? update_slot::kCondition : delete_slot::kCondition), false, seen,
                         x.shared_ctes);
    explain::shared_ctes(get(payload, update ? update_slot::kReturning : delete_slot::kReturning), true, seen,
                         x.shared_ctes);
    if (update) explain::shared_ctes(get(payload, update_slot::kSets), false, seen, x.shared_ctes);
  }
  Value root;
  if (kind == "query") {
    root = explain::f_xp_query(x, payload, {});
  } else if (kind == "insert" || kind == "update" || kind == "delete") {
    root = explain::f_xp_modify(x, kind, payload);
  } else if (kind == "partdml") {
    root = explain::f_xp_partitioned(x, payload);
  } else {
    ex_fail(ctx, "0A000", "EXPLAIN of this statement is not supported by this engine");
    return Value();
  }
  if (root.is_null() || f_ex_failed(ctx)) return Value();
  return explain::f_xp_render(x, root);
}

}  // namespace pg_library
