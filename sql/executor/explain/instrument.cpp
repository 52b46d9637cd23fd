// EXPLAIN ANALYZE's counters: before the inner statement runs, every query
// it will run (its FROM subqueries, set-operation branches and the queries
// of sublinks in its conditions, select list and joins, and those of an
// UPDATE's or DELETE's WHERE and SET values) gets a fresh
// explain_counters record, which the executor adds to while it runs. The
// queries are walked on an explicit stack; the walk is as long as the
// bound statement, which its own bounds limit, and probes cancellation.
#include <vector>

#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/executor/explain/internal/plan.h"
#include "sql/planner/planner.h"
#include "sql/storage/storage.h"
#include "value/budget.h"

namespace pg_library::explain {
namespace {

namespace qr = bound::query_record;
namespace rte = bound::range_table_entry;


Value zero_pair() { return entry_count::make(num(0), num(0)); }

// Pushes the query of every sublink inside the value, not descending into them.
void f_xp_instrument_expr(const Value& value, std::vector<Value>& queries, rt::Budget& budget) {
  std::vector<const Value*> stack{&value};
  while (!stack.empty()) {
    budget.spend();
    const Value& at = *stack.back();
    stack.pop_back();
    if (!at.is_list()) continue;
    if (tag_is(at, bound::sublink::kTag) && at.items().size() > bound::sublink::kQuery) {
      queries.push_back(bound::sublink::query(at));
      continue;
    }
    if (tag_is(at, bound::quant::kTag) && bound::quant::source_kind(at).is_text() &&
        bound::quant::source_kind(at).text_view() == "sub") {
      queries.push_back(bound::quant::source(at));
      continue;
    }
    for (const Value& item : at.items()) stack.push_back(&item);
  }
}

void f_xp_instrument(const Value& root) {
  rt::Budget budget = rt::Budget::unbounded();
  std::vector<Value> queries{root};
  while (!queries.empty()) {
    budget.spend();
    Value query = queries.back();
    queries.pop_back();
    if (!query.is_list() || query.items().size() < qr::kSize) continue;
    rt::ValueList entries, items;
    for (const Value& entry : record_items(qr::range_table(query))) {
      entries.push_back(zero_pair());
      std::string_view kind = rte::kind(entry).is_text() ? rte::kind(entry).text_view() : "";
      if (kind == "sub" || kind == "latsub") queries.push_back(rte::payload(entry));
    }
    for (const Value& item : record_items(qr::from(query))) {
      items.push_back(item_count::make(num(0), num(0), num(0)));
      f_xp_instrument_expr(item, queries, budget);
    }
    put(query, qr::kExplainCounters,
        bound::explain_counters::make(num(0), num(0), Value::list(std::move(entries)), Value::list(),
                                      Value::list(std::move(items)), num(0), num(0)));
    const Value& op = qr::set_operation(query);
    if (op.is_list()) {
      queries.push_back(bound::set_operation::left(op));
      queries.push_back(bound::set_operation::right(op));
    }
    f_xp_instrument_expr(qr::where(query), queries, budget);
    f_xp_instrument_expr(qr::outputs(query), queries, budget);
    f_xp_instrument_expr(qr::having(query), queries, budget);
  }
}

// The queries of the sublinks an UPDATE or DELETE evaluates per row (its
// WHERE and SET values), so that their SubPlans show what they ran.
void f_xp_instrument_write(std::string_view kind, const Value& payload) {
  rt::Budget budget = rt::Budget::unbounded();
  std::vector<Value> queries;
  bool update = kind == "update";
  f_xp_instrument_expr(get(payload, update ? update_slot::kCondition : delete_slot::kCondition), queries, budget);
  if (update) f_xp_instrument_expr(get(payload, update_slot::kSets), queries, budget);
  for (const Value& query : queries) f_xp_instrument(query);
}

}  // namespace
}  // namespace pg_library::explain

namespace pg_library {

rt::Value f_xp_instrument_plan(const rt::Value& plan) {
  const rt::Value& kind = get(plan, plan_slot::kKind);
  std::string_view word = kind.is_text() ? kind.text_view() : "";
  const rt::Value& payload = get(plan, plan_slot::kPayload);
  if (word == "query") explain::f_xp_instrument(payload);
  if (word == "insert" && get(payload, insert_slot::kQuery).is_list()) explain::f_xp_instrument(get(payload, insert_slot::kQuery));
  if (word == "update" || word == "delete") explain::f_xp_instrument_write(word, payload);
  if (word == "partdml") {
    for (const rt::Value& part : record_items(get(payload, partdml_slot::kParts))) {
      const rt::Value& part_kind = get(part, plan_slot::kKind);
      if (part_kind.is_text()) explain::f_xp_instrument_write(part_kind.text_view(), get(part, plan_slot::kPayload));
    }
    // A fresh list per run: the run appends one count per partition.
    rt::ValueList& slots = list_items(plan, plan_slot::kPayload);
    if (slots.size() > partdml_slot::kCounts) {
      slots[partdml_slot::kCounts] = rt::Value::list();
    } else {
      slots.push_back(rt::Value::list());
    }
  }
  return plan;
}

}  // namespace pg_library
