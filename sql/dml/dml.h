// The SQL engine's statement planner and executor entry: f_dm_plan turns a
// statement tree into a statement_plan [kind, column descriptors, payload,
// command word] and f_dm_execute runs one into an execution_result [rows,
// command tag]. Utility statements run through the utility stage
// (sql/ddl/ddl.h), queries through the binder and executor, and INSERT
// through the insert planner and row writer here: defaults, the row checks
// (NOT NULL, CHECK, unique and foreign keys, each an index probe where an
// index serves), the heap append that enters every index, and RETURNING.
// UPDATE and DELETE are still refused with 0A000 (a row write in a read-only
// transaction with 25006 first). Nothing here raises for bad input.
#pragma once

#include <string_view>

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

// insert_plan: [target relation, target column numbers, VALUES rows or
// null, source query or null, RETURNING query or null, bound defaults, row
// checks, conflict plan, target range-table entry, subscript assignments].
namespace insert_slot {
inline constexpr size_t kTarget = 0, kColumns = 1, kRows = 2, kQuery = 3, kReturning = 4, kDefaults = 5,
                        kChecks = 6, kConflict = 7, kEntry = 8, kSubscripts = 9, kSize = 10;
}

// check_entry: [constraint, bound condition] for a CHECK constraint.
namespace check_slot {
inline constexpr size_t kConstraint = 0, kCondition = 1;
}

rt::Value f_dm_plan(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_execute(const rt::Value& ctx, const rt::Value& plan);
// The column descriptors of an analysed query's outputs.
rt::Value f_dm_query_cols(const rt::Value& query);

// ---- INSERT ---------------------------------------------------------------------------------

rt::Value f_dm_plan_insert(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_run_insert(const rt::Value& ctx, const rt::Value& plan);
// 1 when the row was written, 0 when a condition (bound over the target,
// evaluated on the completed row) is not true, -1 after an error.
int64_t f_dm_insert_row(const rt::Value& ctx, const rt::Value& plan, const rt::Value& values,
                        const rt::Value& results, const rt::Value& condition = rt::Value());

// ---- Trigger seam of row writes -------------------------------------------------------------

// The hooks through which the trigger stage fires the triggers of a row
// write: the statement-level ones before and after the statement, and the
// AFTER ROW events queued for each written version when the statement
// context carries an after-row queue. INSERT and COPY FROM both fire
// through them. Until a trigger stage installs its hooks no table has
// triggers and nothing fires.
struct WriteTriggerHooks {
  bool (*statement)(const rt::Value& ctx, const rt::Value& relation, std::string_view event, bool before) = nullptr;
  void (*after_row)(const rt::Value& ctx, const rt::Value& relation, std::string_view event,
                    const rt::Value& version) = nullptr;
};
void f_dm_install_write_triggers(const WriteTriggerHooks& hooks) noexcept;
// Fires the statement-level triggers of the event; false after an error.
bool f_dm_statement_triggers(const rt::Value& ctx, const rt::Value& relation, std::string_view event, bool before);
// The relation when the new row passes every check; null after the error.
rt::Value f_dm_check_row(const rt::Value& ctx, const rt::Value& relation, const rt::Value& values,
                         const rt::Value& checks);
// "(" the live columns' values, "null" for a null, joined by ", " ")".
rt::Value f_dm_row_text(const rt::Value& relation, const rt::Value& values);

// ---- Index entries and key checks ---------------------------------------------------------

// Gives the version the relation's next ctid, logs it and enters it into
// the heap and every index structure of the relation.
rt::Value f_dm_heap_append(const rt::Value& ctx, const rt::Value& relation, const rt::Value& version);
rt::Value f_dm_key_of(const rt::Value& columns, const rt::Value& values);
bool f_dm_key_has_null(const rt::Value& columns, const rt::Value& values);
bool f_dm_keys_equal(const rt::Value& relation, const rt::Value& columns, const rt::Value& a, const rt::Value& b);
rt::Value f_dm_index_on(const rt::Value& relation, const rt::Value& columns);
rt::Value f_dm_candidates(const rt::Value& relation, const rt::Value& columns, const rt::Value& key);
rt::Value f_dm_prune(const rt::Value& ctx, const rt::Value& relation, const rt::Value& candidates);
rt::Value f_dm_check_fk(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint,
                        const rt::Value& values);
rt::Value f_dm_pending_xid(const rt::Value& ctx, const rt::Value& version);
rt::Value f_dm_key_text(const rt::Value& relation, const rt::Value& columns, const rt::Value& values);

}  // namespace pg_library
