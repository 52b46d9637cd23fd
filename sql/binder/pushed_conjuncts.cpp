// WHERE conjuncts moved into the FROM subqueries and views they read. A
// conjunct of a query's WHERE that reads the columns of one FROM subquery
// (or view) alone is tested inside that subquery instead of on its rows,
// with each column replaced by the subquery's output expression, so that
// the subquery's own plan narrows its scans by it: an index probe, an outer
// join the condition makes plain, a subquery further down. A set
// operation takes the conjunct into each of its branches, rewritten over
// that branch's outputs; a grouped subquery takes it into its WHERE when it
// reads grouping expressions only and there is a GROUP BY, else into its
// HAVING. The subqueries are never merged into the query: their rows stay
// one FROM item each, as the executor and EXPLAIN see them.
//
// A conjunct moves only where the rows it keeps are the same, as
// PostgreSQL's rules for pushing a condition into a subquery say. It stays
// where it is when it calls anything whose value may change between calls,
// holds a subquery, reads a whole row, a column of an enclosing query or a
// set-returning call; when its subquery is a WITH query's reference, lies
// on the null-extended side of an outer join, or is (or has a branch that
// is) a VALUES list, a query with LIMIT, OFFSET or FOR UPDATE, or a
// recursive union; when an output it reads calls a set-returning function,
// anything whose value may change, or holds a subquery; and when a branch
// of a set operation gives a column it reads in a type other than the set
// operation's. A query bound to be printed (a view's text) keeps its
// conjuncts where they were written.
//
// Moved conjuncts are tested on the subquery's rows before its joins or
// grouping, so a conjunct may now meet rows that another condition of the
// enclosing query would have dropped first (a division by zero there),
// as it does in PostgreSQL.
//
// Every walk uses an explicit stack under the statement's step budget.
#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/binder/limits.h"
#include "value/budget.h"

namespace pg_library {

using namespace binder;

namespace {

namespace qr = bound::query_record;
namespace rte = bound::range_table_entry;

// A FROM subquery or view of the query's own, not a WITH query's reference
// (the longer form of the entry), whose rows are computed per scan.
bool own_subquery(const Value& entry) {
  std::string kind = text_of(rte::kind(entry));
  return (kind == "sub" || kind == "latsub") && record_items(entry).size() == rte::kSize &&
         is_query(rte::payload(entry));
}

bool native_slot(const Value& node, size_t slot) {
  return node.items().size() > slot && node.items()[slot].is_native();
}

// Built-in calls whose value may change between two calls in a statement.
bool volatile_builtin(const Value& name) {
  static constexpr std::string_view kNames[] = {
      "random",           "nextval",    "currval",  "setval",   "lastval", "gen_random_uuid", "gen_random_bytes",
      "gen_salt",         "pg_notify",  "set_config", "advisory", "advisory_unlock_all"};
  if (!name.is_text()) return true;
  for (std::string_view n : kNames) {
    if (name.text_view() == n) return true;
  }
  return false;
}

// A user routine counts as unchanging within a statement when it was
// declared IMMUTABLE or STABLE.
bool volatile_routine(const Value& ctx, const Value& oid) {
  Value procs = f_mv_procs(ctx, Value());
  for (const Value& p : record_items(procs)) {
    if (!rt::deep_equal(get(p, proc::kOid), oid)) continue;
    std::string volatility = text_of(get(p, proc::kVolatility));
    return volatility != "i" && volatility != "s";
  }
  return true;
}

bool subquery_node(const Value& node) {
  return tag_is(node, bound::sublink::kTag) ||
         (tag_is(node, bound::quant::kTag) && text_of(bound::quant::source_kind(node)) == "sub");
}

// Whether an expression calls anything whose value may change between
// calls, or holds a subquery.
bool unsteady(const Value& ctx, const Value& expression) {
  return f_ex_walk_nodes(expression, false, [&](const Value& n, int64_t) {
    std::string_view tag = tag_of(n);
    if (subquery_node(n) || tag == bound::usercast::kTag) return true;
    if (tag == bound::func::kTag) return volatile_builtin(bound::func::name(n));
    if (tag == bound::ufunc::kTag) return volatile_routine(ctx, bound::ufunc::oid(n));
    if (tag == bound::retype::kTag && n.items().size() > bound::retype::kRoutine &&
        !bound::retype::routine(n).is_null()) {
      return volatile_routine(ctx, bound::retype::routine(n));
    }
    return false;
  });
}

// The identities of the column references in an expression, found through
// the operand slots alone.
std::set<const rt::ValueList*> operand_columns(const Value& expression, rt::Budget& budget) {
  std::set<const rt::ValueList*> found;
  std::vector<Value> stack{expression};
  while (!stack.empty()) {
    budget.spend();
    Value top = std::move(stack.back());
    stack.pop_back();
    if (tag_is(top, bound::var::kTag)) {
      found.insert(&top.items());
      continue;
    }
    if (f_ex_is_node(top)) f_ex_operands(top, stack);
  }
  return found;
}

// The entry whose columns a conjunct reads, when it reads columns of one
// entry of its own level and no whole row, outer column, set-returning
// call or subquery; else -1. With the identities of those references.
int64_t single_entry(const Value& conjunct, std::set<const rt::ValueList*>& columns) {
  int64_t entry = -1;
  bool refused = false;
  f_ex_walk_nodes(conjunct, false, [&](const Value& n, int64_t depth) {
    std::string_view tag = tag_of(n);
    if (subquery_node(n) || tag == bound::srfref::kTag || tag == bound::wholerow::kTag || tag == bound::agg::kTag ||
        depth != 0) {
      refused = true;
    } else if (tag == bound::var::kTag) {
      if (!native_slot(n, bound::var::kRte) || !native_slot(n, bound::var::kColumn) ||
          !native_slot(n, bound::var::kLevelsUp) || int_of(bound::var::levels_up(n)) != 0 ||
          (entry >= 0 && entry != int_of(bound::var::rte(n)))) {
        refused = true;
      } else {
        entry = int_of(bound::var::rte(n));
        columns.insert(&n.items());
      }
    }
    return refused;
  });
  return refused ? -1 : entry;
}

// Whether a conjunct calls nothing whose value may change and every column
// reference the walk over every slot met is one the operand walk meets, so
// that rewriting replaces each of them.
bool movable(const Value& ctx, const Value& conjunct, const std::set<const rt::ValueList*>& columns,
             rt::Budget& budget) {
  return !unsteady(ctx, conjunct) && operand_columns(conjunct, budget) == columns;
}

// The columns of the entry a conjunct reads.
std::set<int64_t> columns_read(const Value& conjunct) {
  std::set<int64_t> read;
  f_ex_walk_levels(conjunct, false, [&](const Value& n, int64_t) {
    if (tag_is(n, bound::var::kTag)) read.insert(int_of(bound::var::column(n)));
    return false;
  });
  return read;
}

// The entries on the null-extended side of an outer join in the query's
// FROM trees.
std::set<int64_t> nullable_entries(const Value& query, rt::Budget& budget) {
  std::set<int64_t> nullable;
  std::vector<std::pair<Value, bool>> stack;
  for (const Value& item : qr::from(query).items()) stack.emplace_back(item, false);
  while (!stack.empty()) {
    budget.spend();
    auto [item, below_outer] = std::move(stack.back());
    stack.pop_back();
    if (tag_is(item, bound::from_rte::kTag)) {
      if (below_outer) nullable.insert(int_of(bound::from_rte::index(item)));
      continue;
    }
    if (!tag_is(item, bound::from_join::kTag)) continue;
    std::string type = text_of(bound::from_join::join_type(item));
    stack.emplace_back(bound::from_join::left(item), below_outer || type == "right" || type == "full");
    stack.emplace_back(bound::from_join::right(item), below_outer || type == "left" || type == "full");
  }
  return nullable;
}

// A select query that may take a conjunct reading these outputs of types
// `types` (the set operation's, or its own).
bool leaf_takes(const Value& ctx, const Value& leaf, const std::set<int64_t>& columns, const Value& types) {
  const rt::ValueList& slots = leaf.items();
  if (!slots[qr::kValuesRows].is_null() || !slots[qr::kLimit].is_null() || !slots[qr::kOffset].is_null() ||
      !empty_slot(slots[qr::kLockTargets])) {
    return false;
  }
  const rt::ValueList& outputs = record_items(slots[qr::kOutputs]);
  const rt::ValueList& own_types = record_items(slots[qr::kTypes]);
  for (int64_t c : columns) {
    size_t k = size_t(c);
    if (c < 0 || k >= outputs.size() || k >= own_types.size() || k >= record_items(types).size()) return false;
    if (!rt::eq(own_types[k], record_items(types)[k])) return false;
    const Value& output = outputs[k];
    if (f_ex_has_srf(output) || unsteady(ctx, output)) return false;
  }
  return true;
}

// The select queries that take a conjunct moved into `sub`, or nothing
// when one of them may not.
std::vector<Value> leaves_of(const Value& ctx, const Value& sub, const std::set<int64_t>& columns,
                             rt::Budget& budget) {
  std::vector<Value> leaves, stack{sub};
  const Value& types = qr::types(sub);
  while (!stack.empty()) {
    budget.spend();
    Value q = std::move(stack.back());
    stack.pop_back();
    if (!is_query(q)) return {};
    const Value& setop = qr::set_operation(q);
    if (setop.is_null()) {
      if (!leaf_takes(ctx, q, columns, types)) return {};
      leaves.push_back(q);
      continue;
    }
    if (text_of(bound::set_operation::op(setop)) == "recursive" || !qr::limit(q).is_null() ||
        !qr::offset(q).is_null() || !empty_slot(qr::lock_targets(q))) {
      return {};
    }
    stack.push_back(bound::set_operation::right(setop));
    stack.push_back(bound::set_operation::left(setop));
  }
  return leaves;
}

// The conjunct with each column reference replaced by the output of `leaf`
// it names; the rest of the tree is shared. Constants are not walked: the
// walk of single_entry, which does walk them, found no reference there.
Value rewritten(const Value& conjunct, const Value& leaf, rt::Budget& budget) {
  const rt::ValueList& outputs = record_items(qr::outputs(leaf));
  auto replacement = [&](const Value& v) { return outputs[size_t(int_of(bound::var::column(v)))]; };
  if (tag_is(conjunct, bound::var::kTag)) return replacement(conjunct);
  struct Frame {
    const Value* source;
    rt::ValueList items;
    size_t next = 0;
    bool changed = false;
  };
  std::vector<Frame> stack;
  stack.push_back({&conjunct, {}, 0, false});
  Value result;
  while (!stack.empty()) {
    budget.spend();
    Frame& top = stack.back();
    const rt::ValueList& items = top.source->items();
    if (top.next < items.size()) {
      const Value& child = items[top.next++];
      if (tag_is(child, bound::var::kTag)) {
        top.items.push_back(replacement(child));
        top.changed = true;
      } else if (child.is_list() && !tag_is(child, bound::const_node::kTag)) {
        stack.push_back({&child, {}, 0, false});
      } else {
        top.items.push_back(child);
      }
      continue;
    }
    Value made = top.changed ? Value::list(std::move(top.items)) : *top.source;
    bool changed = top.changed;
    stack.pop_back();
    if (stack.empty()) {
      result = std::move(made);
    } else {
      stack.back().items.push_back(std::move(made));
      stack.back().changed = stack.back().changed || changed;
    }
  }
  return result;
}

// Whether an expression reads an aggregate of its own level.
bool reads_aggregate(const Value& expression) {
  return f_ex_walk_nodes(expression, false, [](const Value& n, int64_t depth) {
    if (!tag_is(n, bound::agg::kTag) || depth != 0) return false;
    return !native_slot(n, bound::agg::kLevelsUp) || int_of(bound::agg::levels_up(n)) == 0;
  });
}

void and_into(const Value& query, size_t slot, const Value& conjunct) {
  const Value& had = get(query, slot);
  put(query, slot, had.is_null() ? conjunct : bound::and_node::make(I(oid::kBool), had, conjunct));
}

Value conjunction(const std::vector<Value>& conjuncts) {
  Value out;
  for (const Value& c : conjuncts) out = out.is_null() ? c : bound::and_node::make(I(oid::kBool), out, c);
  return out;
}

// Moves a conjunct into one select query: its WHERE, or its HAVING when it
// is grouped without GROUP BY or the conjunct reads an aggregate. True
// when the WHERE took it. A grouped query's WHERE first takes the HAVING
// conjuncts that read no aggregate, so that they are still tested before
// the moved conjunct, as PostgreSQL moves them to WHERE.
bool take(const Value& ctx, const Value& leaf, const Value& conjunct) {
  bool grouped = rt::truth(qr::grouped(leaf));
  if (grouped && (empty_slot(qr::group_by(leaf)) || reads_aggregate(conjunct))) {
    and_into(leaf, qr::kHaving, conjunct);
    return false;
  }
  if (grouped && !qr::having(leaf).is_null()) {
    std::vector<Value> kept;
    Value having = f_ex_conjuncts(qr::having(leaf));
    for (const Value& c : having.items()) {
      if (reads_aggregate(c) || unsteady(ctx, c)) {
        kept.push_back(c);
      } else {
        and_into(leaf, qr::kWhere, c);
      }
    }
    put(leaf, qr::kHaving, conjunction(kept));
  }
  and_into(leaf, qr::kWhere, conjunct);
  return true;
}

// After its WHERE grew: the query's lifted conjuncts, the access paths of
// its tables over the whole WHERE (the pending request of an entry takes
// the new conjuncts, an entry without one gets one) and its outer joins.
void refresh(const Value& ctx, const Value& query) {
  put(query, qr::kPlaced, f_ex_lifted_conjuncts(qr::where(query)));
  Value conjuncts = f_ex_conjuncts(qr::where(query));
  Value keys = f_ex_full_join_keys(query, conjuncts);
  for (const Value& key : record_items(keys)) conjuncts.items().push_back(key);
  const Value& table = qr::range_table(query);
  Value requests = get(ctx, ctx::kAccessRequests);
  if (!requests.is_list()) requests = empty_list();
  for (size_t j = 0; j < table.items().size(); ++j) {
    const Value& entry = table.items()[j];
    std::string kind = text_of(rte::kind(entry));
    if ((kind != "table" && kind != "virtual") || !rte::access_path(entry).is_null()) continue;
    bool pending = false;
    for (const Value& r : record_items(requests)) {
      if (!bound::access_request::target(r).same(entry) ||
          int_of(bound::access_request::slot(r)) != int64_t(rte::kAccessPath)) {
        continue;
      }
      put(r, bound::access_request::kConjuncts, conjuncts);
      pending = true;
    }
    if (!pending) note_access(ctx, entry, rte::kAccessPath, table, j, conjuncts, empty_list());
  }
  f_ex_reduce_outer_joins(ctx, query);
  f_ex_rechoose_join_methods(ctx, query);
}

// Moves what it may of one query's WHERE into its subqueries; the select
// queries whose WHERE grew are appended to `grown`.
void push_from(const Value& ctx, const Value& query, std::vector<Value>& grown, rt::Budget& budget) {
  const rt::ValueList& entries = record_items(qr::range_table(query));
  if (std::none_of(entries.begin(), entries.end(), own_subquery)) return;
  Value conjuncts = f_ex_conjuncts(qr::where(query));
  std::set<int64_t> nullable;
  bool looked = false;
  std::vector<Value> kept;
  bool moved = false;
  for (const Value& c : conjuncts.items()) {
    std::set<const rt::ValueList*> columns;
    int64_t e = single_entry(c, columns);
    if (e < 0 || size_t(e) >= entries.size() || !own_subquery(entries[size_t(e)]) ||
        !movable(ctx, c, columns, budget)) {
      kept.push_back(c);
      continue;
    }
    if (!looked) {
      nullable = nullable_entries(query, budget);
      looked = true;
    }
    std::vector<Value> leaves;
    if (nullable.count(e) == 0) leaves = leaves_of(ctx, rte::payload(entries[size_t(e)]), columns_read(c), budget);
    if (leaves.empty()) {
      kept.push_back(c);
      continue;
    }
    for (const Value& leaf : leaves) {
      if (!take(ctx, leaf, rewritten(c, leaf, budget))) continue;
      if (std::none_of(grown.begin(), grown.end(), [&](const Value& g) { return g.same(leaf); })) {
        grown.push_back(leaf);
      }
    }
    moved = true;
  }
  if (!moved) return;
  put(query, qr::kWhere, conjunction(kept));
  put(query, qr::kPlaced, f_ex_lifted_conjuncts(qr::where(query)));
}

}  // namespace

void f_ex_push_conjuncts(const Value& ctx, const Value& query) {
  if (f_ex_failed(ctx) || !is_query(query) || displayed(ctx) || qr::where(query).is_null()) return;
  rt::Budget budget(limits::kCatalogueSteps, "subquery walk budget exceeded");
  std::vector<Value> stack{query};
  while (!stack.empty()) {
    budget.spend();
    Value q = std::move(stack.back());
    stack.pop_back();
    std::vector<Value> grown;
    push_from(ctx, q, grown, budget);
    for (const Value& leaf : grown) {
      refresh(ctx, leaf);
      stack.push_back(leaf);
    }
  }
}

}  // namespace pg_library
