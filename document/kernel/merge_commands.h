// The document library's merge commands: the normal form a version is
// brought to before a merge, the check of a merged result, and the groups of
// conflicts the merge review decides together. Location texts are quoted as
// the merge library quotes its paths (rt::quote_into), so they agree for
// every key, control characters included.
#pragma once

#include "document/kernel/routes.h"
#include "value/value.h"

namespace velmar {

// ["ok", document, "contract"] or ["refused", diagnostics].
rt::Value f_vm_check(const Hooks& hooks, const rt::Value& document, const rt::Value& derived_changed,
                     const rt::Value& expectations);
// A list of groups of conflict positions; every position in exactly one.
rt::Value f_vm_review_groups(const rt::Value& rows, const rt::Value& documents);

RouteList merge_routes();

}  // namespace velmar
