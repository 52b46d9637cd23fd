// The EXISTS conjuncts of a WHERE whose subquery filters its rows by
// conditions that read only the rows around it: `EXISTS (SELECT … WHERE k
// AND f)`, f reading no row of the subquery, is `EXISTS (SELECT WHERE f)
// AND EXISTS (SELECT … WHERE k)` at a WHERE's top, where null and false
// both drop the row. The FROM rows then test f where the rows it reads are
// joined rather than with the EXISTS, as PostgreSQL pulls such a subquery
// up into a semi-join. The new EXISTS sits at the level the subquery did,
// so nothing in f is rewritten. The list is made once, when the query is
// bound, so that a kept plan carries it with the literals it holds.
#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/binder/limits.h"
#include "sql/types/types.h"
#include "value/budget.h"

#include <string_view>
#include <vector>

namespace pg_library {
namespace {

using rt::Value;

std::string_view tag_of(const Value& node) {
  return node.is_list() && !node.items().empty() && node.items().front().is_text() ? node.items().front().text_view()
                                                                                   : std::string_view();
}

int64_t levels_of(const Value& node) {
  std::string_view tag = tag_of(node);
  size_t slot = tag == bound::var::kTag        ? bound::var::kLevelsUp
                : tag == bound::wholerow::kTag ? bound::wholerow::kLevelsUp
                                               : bound::agg::kLevelsUp;
  const Value& levels = get(node, slot);
  return levels.is_native() ? levels.as_native() : 0;
}

// Whether a condition of a subquery's WHERE reads only rows around that
// subquery (at least one), none of its own, and calls nothing whose value
// may change between two calls.
bool reads_enclosing_alone(const Value& condition) {
  bool outside = false;
  bool own = f_ex_walk_levels(condition, false, [&](const Value& node, int64_t depth) {
    int64_t levels = levels_of(node);
    outside = outside || levels > depth;
    return levels == depth;
  });
  if (own || !outside) return false;
  std::vector<Value> stack{condition};
  rt::Budget budget(limits::kCatalogueSteps, "subquery walk budget exceeded");
  while (!stack.empty()) {
    budget.spend();
    Value n = std::move(stack.back());
    stack.pop_back();
    if (!f_ex_is_node(n)) continue;
    std::string_view tag = tag_of(n);
    if (tag == bound::ufunc::kTag) return false;
    if (tag == bound::func::kTag && get(n, bound::func::kName).is_text() &&
        f_ex_volatile_key(get(n, bound::func::kName).text_view())) {
      return false;
    }
    f_ex_operands(n, stack);
  }
  return true;
}

// Whether a subquery's WHERE alone decides whether it has rows: no
// grouping, aggregate, LIMIT, OFFSET, set operation, set-returning call,
// VALUES list or row lock.
bool filters_only(const Value& q) {
  namespace qr = bound::query_record;
  auto empty = [](const Value& v) { return v.is_null() || (v.is_list() && v.items().empty()); };
  if (record_items(q).size() != qr::kSize) return false;
  return empty(get(q, qr::kSetOperation)) && empty(get(q, qr::kGroupBy)) && empty(get(q, qr::kAggregates)) &&
         !rt::truth(get(q, qr::kGrouped)) && get(q, qr::kHaving).is_null() && get(q, qr::kLimit).is_null() &&
         get(q, qr::kOffset).is_null() && empty(get(q, qr::kSrfCalls)) && empty(get(q, qr::kLockTargets)) &&
         get(q, qr::kValuesRows).is_null() && get(q, qr::kExplainCounters).is_null();
}

Value conjoined(const rt::ValueList& conditions) {
  Value chain;
  for (const Value& c : conditions) {
    chain = chain.is_null() ? c : bound::and_node::make(Value::integer(oid::kBool), chain, c);
  }
  return chain;
}

// The query with another WHERE; what its first run settled is settled again.
Value with_where(const Value& q, const Value& where) {
  namespace qr = bound::query_record;
  rt::ValueList slots(record_items(q));
  slots[qr::kWhere] = where;
  slots[qr::kScan] = Value();
  slots[qr::kPlaced] = Value();
  return Value::list(std::move(slots));
}

// Appends the conjunct, or its two parts when it is such an EXISTS.
void lift_exists(const Value& conjunct, rt::ValueList& out) {
  namespace qr = bound::query_record;
  bool exists = f_ex_is_node(conjunct) && tag_of(conjunct) == bound::sublink::kTag &&
                bound::sublink::kind(conjunct).is_text() && bound::sublink::kind(conjunct).text_view() == "exists";
  Value q = exists ? bound::sublink::query(conjunct) : Value();
  if (!exists || !filters_only(q)) {
    out.push_back(conjunct);
    return;
  }
  rt::ValueList kept, lifted;
  Value conjuncts = f_ex_conjuncts(get(q, qr::kWhere));
  for (const Value& c : record_items(conjuncts)) {
    (reads_enclosing_alone(c) ? lifted : kept).push_back(c);
  }
  if (lifted.empty()) {
    out.push_back(conjunct);
    return;
  }
  Value filter = with_where(f_ex_new_query(), conjoined(lifted));
  out.push_back(bound::sublink::make(Value::integer(oid::kBool), Value::text("exists"), filter, Value(),
                                     Value::boolean(false), Value::integer(0)));
  rt::ValueList slots(record_items(conjunct));
  slots[bound::sublink::kQuery] = with_where(q, conjoined(kept));
  out.push_back(Value::list(std::move(slots)));
}

}  // namespace

Value f_ex_lifted_conjuncts(const Value& where) {
  Value conjuncts = f_ex_conjuncts(where);
  rt::ValueList out;
  for (const Value& c : record_items(conjuncts)) lift_exists(c, out);
  if (out.size() == record_items(conjuncts).size()) return Value();
  return Value::list(std::move(out));
}

}  // namespace pg_library
