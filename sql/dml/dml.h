// The SQL engine's statement planner and executor entry: f_dm_plan turns a
// statement tree into a statement_plan [kind, column descriptors, payload,
// command word] and f_dm_execute runs one into an execution_result [rows,
// command tag]. Utility statements run through the utility stage
// (sql/ddl/ddl.h). Queries and row writes join as the binder and executor
// land; until then they are refused with 0A000 (a row write in a read-only
// transaction with 25006 first). Nothing here raises for bad input.
#pragma once

#include "value/runtime.h"

namespace pg_library {

// statement_plan: [kind, column descriptors, payload, command word].
namespace plan_slot {
inline constexpr size_t kKind = 0, kColumns = 1, kPayload = 2, kCommand = 3;
}

// execution_result: [rows, command tag].
namespace result_slot {
inline constexpr size_t kRows = 0, kTag = 1;
}

// column_descriptor: [name, table oid, column number, type oid, type length,
// type modifier].
namespace column_slot {
inline constexpr size_t kName = 0, kTable = 1, kNumber = 2, kType = 3, kLength = 4, kTypmod = 5;
}

rt::Value f_dm_plan(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_execute(const rt::Value& ctx, const rt::Value& plan);

}  // namespace pg_library
