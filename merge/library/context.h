// The state record of one merge round (MergeContext) and the round's limits
// (MergeLimits). The record is the positional list the plan is built from;
// the work budget beside it is the one every walk of the round spends from,
// so that a cancelled worker unwinds from inside any long merge.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/budget.h"
#include "value/value.h"

namespace document_merge {

namespace context_slot {
inline constexpr size_t kNoBase = 0, kPolicies = 1, kChoices = 2, kConflicts = 3, kDeferred = 4, kAutomatic = 5,
                        kStale = 6, kApplied = 7, kLimits = 8, kRefusals = 9, kAxes = 10;
inline constexpr size_t kCount = 11;
}  // namespace context_slot

namespace limit_slot {
inline constexpr size_t kDepth = 0, kMembers = 1, kConflicts = 2, kText = 3, kHunkEdits = 4;
}

struct Context {
  rt::Value record;  // the eleven slots of context_slot
  rt::Budget work = rt::Budget::unbounded();

  const rt::Value& get(size_t slot) const;
  bool no_base() const;
  int64_t limit(size_t which) const;
};

// The default MergeLimits: [depth, members, conflicts, text, hunk edits].
rt::Value f_dm_limits();
// A fresh record: the flag, the policy blocks, the choices and the limits;
// every other list empty.
Context f_dm_context(bool no_base, const rt::Value& blocks, const rt::Value& choices, const rt::Value& limits);
// Appends [code, detail] to the refusals; always true.
bool f_dm_refuse(Context& context, const rt::Value& code, const rt::Value& detail);

}  // namespace document_merge
