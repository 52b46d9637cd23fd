// The round record: made once per round, grown by the merges, read by the
// round when the merge returns.
#include "merge/library/context.h"

#include "merge/library/limits.h"
#include "value/runtime.h"

namespace document_merge {

const rt::Value& Context::get(size_t which) const { return rt::item_at(record, which); }

bool Context::no_base() const { return rt::truth(get(context_slot::kNoBase)); }

// Fails when the stored value does not convert to a 64-bit integer, so a caller gets a number or
// an error.
int64_t Context::limit(size_t which) const {
  int64_t n = 0;
  if (!rt::to_int64(rt::item_at(get(context_slot::kLimits), which), n)) rt::fail("expected integer");
  return n;
}

rt::Value f_dm_limits() {
  return rt::Value::list({rt::Value::native(limits::kDepth), rt::Value::native(limits::kMembers),
                          rt::Value::native(limits::kConflicts), rt::Value::native(limits::kText),
                          rt::Value::native(limits::kHunkEdits)});
}

// The slots follow context_slot by position: empty lists at 3 to 7, the limits at 8, then the
// refusals and axes. Each list is created separately because f_dm_refuse appends in place.
Context f_dm_context(bool no_base, const rt::Value& blocks, const rt::Value& choices, const rt::Value& limits) {
  Context context;
  context.record = rt::Value::list({rt::Value::boolean(no_base), blocks, choices, rt::Value::list(),
                                    rt::Value::list(), rt::Value::list(), rt::Value::list(), rt::Value::list(),
                                    limits, rt::Value::list(), rt::Value::list()});
  return context;
}

// The row goes into the list inside the record, so whoever holds the record sees it.
bool f_dm_refuse(Context& context, const rt::Value& code, const rt::Value& detail) {
  rt::r_append(context.get(context_slot::kRefusals), rt::Value::list({code, detail}));
  return true;
}

}  // namespace document_merge
