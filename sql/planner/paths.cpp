// The planner's entry for a bound statement: the access paths the binder
// noted (access_request records in statement_context kAccessRequests) are
// planned in the order the binder met them, each into the slot it names
// when that slot is still empty, and the list is cleared. A failed
// statement's requests are dropped unplanned: its query is never run.
#include <unordered_set>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/planner/planner.h"
#include "sql/storage/storage.h"

namespace pg_library {

namespace ar = bound::access_request;

void plan_noted_paths(const rt::Value& ctx) {
  rt::Value requests = get(ctx, ctx::kAccessRequests);
  if (requests.is_null()) return;
  put(ctx, ctx::kAccessRequests, rt::Value());
  if (f_ex_failed(ctx)) return;
  for (const rt::Value& r : record_items(requests)) {
    const rt::Value& target = ar::target(r);
    size_t slot = size_t(int_of(ar::slot(r)));
    if (!get(target, slot).is_null()) continue;
    put(target, slot, f_ex_plan_access(ctx, ar::range_table(r), int_of(ar::entry(r)), ar::conjuncts(r), ar::outer(r)));
  }
}

namespace {

// ORDER BY with LIMIT is planned in the query and in each subquery of its
// FROM lists, however deep, as each of them sorts its own rows; a query
// that several entries share (a WITH query read twice) once.
void plan_orders(const rt::Value& ctx, const rt::Value& query) {
  namespace qr = bound::query_record;
  namespace rte = bound::range_table_entry;
  std::vector<rt::Value> queries{query};
  std::unordered_set<const rt::Object*> planned;
  while (!queries.empty() && !f_ex_failed(ctx)) {
    rt::Value q = std::move(queries.back());
    queries.pop_back();
    if (!q.is_list() || q.items().size() != qr::kSize || !planned.insert(q.object()).second) continue;
    f_ex_plan_order(ctx, q);
    for (const rt::Value& entry : list_items(q, qr::kRangeTable)) {
      const rt::Value& kind = get(entry, rte::kKind);
      if (kind.is_text() && kind.text_view() == "sub") queries.push_back(get(entry, rte::kPayload));
    }
  }
}

}  // namespace

rt::Value plan_query(const rt::Value& ctx, const rt::Value& tree, const rt::Value& parent) {
  rt::Value query = f_ex_analyze_query(ctx, tree, parent);
  plan_noted_paths(ctx);
  f_ex_drop_unread_outputs(ctx, query);
  plan_orders(ctx, query);
  return f_ex_failed(ctx) ? rt::Value() : query;
}

}  // namespace pg_library
