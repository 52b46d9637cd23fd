// The planner's entry for a bound statement: the access paths the binder
// noted (access_request records in statement_context kAccessRequests) are
// planned in the order the binder met them, each into the slot it names
// when that slot is still empty, and the list is cleared. A failed
// statement's requests are dropped unplanned: its query is never run.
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

rt::Value plan_query(const rt::Value& ctx, const rt::Value& tree, const rt::Value& parent) {
  rt::Value query = f_ex_analyze_query(ctx, tree, parent);
  plan_noted_paths(ctx);
  f_ex_drop_unread_outputs(ctx, query);
  f_ex_plan_order(ctx, query);
  return f_ex_failed(ctx) ? rt::Value() : query;
}

}  // namespace pg_library
