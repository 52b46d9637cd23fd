// Unread outputs of FROM subqueries: an output column of a subquery in FROM
// (or of a view) that its enclosing query never reads is replaced by a null
// of its type before the query runs, as PostgreSQL drops such columns, so an
// expression nobody reads (a division by zero, an overflow) is never
// evaluated. A column stays when the subquery's result depends on it: under
// DISTINCT, a set operation, VALUES, a set-returning call or a row lock, when
// its own ORDER BY names it, or when it is not immutable (a volatile call, a
// subquery). References are found with f_ex_walk_levels, which walks every
// node it cannot read by shape whole, so it may see more references than
// there are, never fewer. WITH queries are left whole: a reference shares
// its query with the others.
//
// The walk over nested queries uses an explicit stack, bounded by the
// binder's catalogue step budget.
#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>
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

// A FROM subquery or view of the query's own: not a WITH query's reference
// (the longer form of the entry).
bool own_subquery(const Value& entry) {
  const Value& kind = get(entry, rte::kKind);
  if (text_of(kind) == "latsub") return true;
  return text_of(kind) == "sub" && record_items(entry).size() == rte::kSize;
}

// Whether a subquery's rows stay the same whatever its unread columns hold.
bool prunable(const Value& query) {
  const rt::ValueList& slots = query.items();
  return slots[qr::kSetOperation].is_null() && !rt::truth(slots[qr::kDistinct]) &&
         slots[qr::kValuesRows].is_null() && empty_slot(slots[qr::kSrfCalls]) && empty_slot(slots[qr::kLockTargets]);
}

// The columns (entry, column) of the query's own range table its tree reads;
// an entry read whole has column -1.
std::set<std::pair<int64_t, int64_t>> columns_read(const Value& query) {
  std::set<std::pair<int64_t, int64_t>> read;
  f_ex_walk_levels(query, true, [&](const Value& node, int64_t depth) {
    std::string_view tag = tag_of(node);
    if (tag == bound::var::kTag && int_of(bound::var::levels_up(node)) == depth) {
      read.emplace(int_of(bound::var::rte(node)), int_of(bound::var::column(node)));
    } else if (tag == bound::wholerow::kTag && int_of(bound::wholerow::levels_up(node)) == depth) {
      read.emplace(int_of(bound::wholerow::rte(node)), -1);
    }
    return false;
  });
  return read;
}

bool sorted_by(const Value& query, size_t column) {
  for (const Value& key : record_items(get(query, qr::kSortKeys))) {
    if (text_of(bound::sort_key::form(key)) == "out" && int_of(bound::sort_key::target(key)) == int64_t(column)) {
      return true;
    }
  }
  return false;
}

void prune_entry(const Value& ctx, const Value& payload, int64_t entry,
                 const std::set<std::pair<int64_t, int64_t>>& read) {
  if (!is_query(payload) || !prunable(payload) || read.count({entry, -1}) != 0) return;
  rt::ValueList& outputs = ref(payload, qr::kOutputs).items();
  for (size_t c = 0; c < outputs.size(); ++c) {
    const Value& output = outputs[c];
    if (read.count({entry, int64_t(c)}) != 0 || !f_ex_is_node(output)) continue;
    if (tag_of(output) == bound::const_node::kTag || sorted_by(payload, c) || !f_ex_immutable(ctx, output)) continue;
    outputs[c] = bound::const_node::make(I(type_of(output)), Value());
  }
}

// The queries a query holds directly: its FROM subqueries, the arms of its
// set operation and the queries of its own sublinks.
void push_children(const Value& query, std::vector<Value>& stack) {
  for (const Value& entry : record_items(get(query, qr::kRangeTable))) {
    const Value& payload = get(entry, rte::kPayload);
    if (is_query(payload)) stack.push_back(payload);
  }
  const Value& setop = get(query, qr::kSetOperation);
  if (setop.is_list()) {
    stack.push_back(get(setop, bound::set_operation::kLeft));
    stack.push_back(get(setop, bound::set_operation::kRight));
  }
  f_ex_walk_nodes(query, true, [&](const Value& node, int64_t depth) {
    if (depth != 0 || !f_ex_is_node(node)) return false;
    std::string_view tag = tag_of(node);
    if (tag == bound::sublink::kTag) stack.push_back(bound::sublink::query(node));
    if (tag == bound::quant::kTag && text_of(bound::quant::source_kind(node)) == "sub") {
      stack.push_back(bound::quant::source(node));
    }
    return false;
  });
}

}  // namespace

void f_ex_drop_unread_outputs(const Value& ctx, const Value& query) {
  if (f_ex_failed(ctx) || !is_query(query)) return;
  std::vector<Value> stack{query};
  std::unordered_set<const rt::ValueList*> seen;
  rt::Budget budget(limits::kCatalogueSteps, "subquery walk budget exceeded");
  while (!stack.empty()) {
    budget.spend();
    Value q = std::move(stack.back());
    stack.pop_back();
    if (!is_query(q)) continue;
    if (!seen.insert(&q.items()).second) continue;
    const rt::ValueList& entries = record_items(get(q, qr::kRangeTable));
    if (std::any_of(entries.begin(), entries.end(), own_subquery)) {
      std::set<std::pair<int64_t, int64_t>> read = columns_read(q);
      for (size_t i = 0; i < entries.size(); ++i) {
        if (own_subquery(entries[i])) prune_entry(ctx, get(entries[i], rte::kPayload), int64_t(i), read);
      }
    }
    push_children(q, stack);
  }
}

}  // namespace pg_library
