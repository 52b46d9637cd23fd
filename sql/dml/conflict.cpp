// INSERT ... ON CONFLICT: for each proposed row, the arbiters are searched in
// order for a live version holding the row's key. None: the row is
// inserted as usual. DO NOTHING skips the row; DO UPDATE replaces the
// holder the way UPDATE replaces a row (lock check, stamp, row checks,
// append, the referential actions of a changed referenced key), with the
// SET values and WHERE computed over the holder and the proposed row. A
// holder this same command wrote cannot be updated again (21000), and one
// committed outside the statement's snapshot is a serialization failure.
#include <string>

#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/executor/executor.h"
#include "sql/expressions/expressions.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;

Value T(std::string_view s) { return Value::text(s); }

// The first live holder of the row's key under any arbiter, or null.
Value conflicting(const Value& ctx, const Value& relation, const Value& arbiters, const Value& values) {
  for (const Value& c : record_items(arbiters)) {
    Value holder = f_dm_key_holder(ctx, relation, c, values);
    if (!holder.is_null() || f_ex_failed(ctx)) return holder;
  }
  return Value();
}

// A holder that another transaction committed outside the statement's
// snapshot: DO UPDATE may not replace it, and above READ COMMITTED even
// DO NOTHING may not skip the row for it, as PostgreSQL refuses (40001).
bool seen(const Value& ctx, const Value& holder, bool updating) {
  const Value& session = get(ctx, ctx::kSession);
  if (f_mv_own(session, f_mv_xmin(holder)) || f_mv_version_visible(ctx, holder)) return true;
  if (!updating && rt::r_text(get(session, sess::kIsolation)).text_view() == "read committed") return true;
  f_ex_fail(ctx, T("40001"), T("could not serialize access due to concurrent update"), num(0));
  return false;
}

// The partition's unique keys over the same columns as the parent's
// arbiters: the parent holds no rows, its partitions hold the keys.
Value partition_arbiters(const Value& ctx, const Value& partition, const Value& arbiters) {
  Value out = Value::list();
  Value constraints = f_dm_cons(ctx, partition);
  for (const Value& c : record_items(constraints)) {
    if (!f_dm_is_unique(c) || !get(c, cons::kCheck).is_null()) continue;
    for (const Value& a : record_items(arbiters)) {
      if (!f_dm_same_set(get(a, cons::kColumns), get(c, cons::kColumns))) continue;
      out.items().push_back(c);
      break;
    }
  }
  return out;
}

// Whether DO UPDATE may replace the holder; false after the error.
bool updatable(const Value& ctx, const Value& holder) {
  const Value& session = get(ctx, ctx::kSession);
  if (!seen(ctx, holder, true)) return false;
  bool own = f_mv_own(session, f_mv_xmin(holder));
  if (own && rt::eq(f_mv_cmin(holder), get(session, sess::kCommand))) {
    f_ex_fail_full(ctx, T("21000"), T("ON CONFLICT DO UPDATE command cannot affect row a second time"), num(0),
                   Value(),
                   T("Ensure that no rows proposed for insertion within the same command have duplicate constrained "
                     "values."));
    return false;
  }
  return true;
}

// The holder replaced by its updated values: 1, 0 when the WHERE is not true
// or the lock check skips the row, -1 after an error.
int64_t update_holder(const Value& ctx, const Value& plan, const Value& relation, const Value& checks,
                      const Value& holder, const Value& values, const Value& results, ParentKeyChanges* changes) {
  const Value& conflict = get(plan, insert_slot::kConflict);
  if (!updatable(ctx, holder)) return -1;
  // Under row security the holder must pass the UPDATE policies, whatever
  // the WHERE says, and the updated row meets their checks in place of the
  // INSERT's.
  Value row_checks = checks;
  const Value& policies = get(conflict, conflict_slot::kPolicies);
  if (!policies.is_null()) {
    Value allowed = f_ex_eval(ctx, get(policies, conflict_policy_slot::kUsing),
                              f_ex_env(Value::list({holder}), Value(), Value()));
    if (f_ex_failed(ctx)) return -1;
    if (!allowed.is_bool() || !allowed.as_bool()) {
      f_ex_fail(ctx, T("42501"),
                T("new row violates row-level security policy (USING expression) for table \"" +
                  std::string(rt::r_text(get(get(plan, insert_slot::kTarget), rel::kName)).text_view()) + "\""),
                num(0));
      return -1;
    }
    row_checks = Value::list(rt::ValueList(list_items(policies, conflict_policy_slot::kChecks)));
    for (const Value& c : record_items(checks)) {
      if (get(c, check_slot::kConstraint).is_null() && rt::eq(get(c, rls_check_slot::kTag), T("rls"))) continue;
      row_checks.items().push_back(c);
    }
  }
  Value proposed = f_mv_unstamped_row(values);
  Value env = f_ex_env(Value::list({holder, proposed}), Value(), Value());
  const Value& condition = get(conflict, conflict_slot::kCondition);
  if (!condition.is_null()) {
    Value keep = f_ex_eval(ctx, condition, env);
    if (f_ex_failed(ctx)) return -1;
    if (!keep.is_bool() || !keep.as_bool()) return 0;
  }
  // Every SET value over the holder and the proposed row, none over another.
  Value old = f_mv_row_values(relation, holder);
  Value updated = Value::list(rt::ValueList(record_items(old)));
  for (const Value& s : list_items(conflict, conflict_slot::kSets)) {
    Value v = f_ex_eval(ctx, get(s, set_entry::kValue), env);
    if (f_ex_failed(ctx)) return -1;
    record_items(updated)[static_cast<size_t>(int_at(s, set_entry::kColumn))] = v;
  }
  Value lock_answer = f_dm_lock_check(ctx, relation, holder, "nk");
  std::string_view lock = rt::r_text(lock_answer).text_view();
  if (lock == "error") return -1;
  if (lock == "skip") return 0;
  // A routed row's update stays in its partition.
  if (!get(plan, insert_slot::kTarget).same(relation) && !f_dm_partition_holds(ctx, relation, updated)) {
    f_ex_fail_full(ctx, T("0A000"), T("invalid ON UPDATE specification"), num(0),
                   T("The result tuple would appear in a different partition than the original tuple."), Value());
    return -1;
  }
  // The update fires the UPDATE row triggers, as an UPDATE of the holder.
  Value assigned = f_tg_assigned(get(conflict, conflict_slot::kSets));
  updated = f_tg_before_rows(ctx, relation, "u", old, updated, assigned);
  if (f_ex_failed(ctx)) return -1;
  if (updated.is_null()) return 0;
  // Stamped first, so that the unique checks no longer count the holder.
  f_dm_stamp_deleted(ctx, relation, holder);
  if (!f_dm_check_row(ctx, relation, updated, row_checks, old, true,
                      changes == nullptr ? nullptr : &changes->own_references)) {
    return -1;
  }
  Value version = f_dm_append_row(ctx, relation, updated);
  if (version.is_null()) return -1;
  Value keys = f_dm_referencing_rows(ctx, relation);
  if (!record_items(keys).empty()) {
    if (changes != nullptr) {
      changes->changes.push_back({relation, old, updated, keys});
    } else if (f_dm_on_parent_change(ctx, relation, old, updated, keys).is_null()) {
      return -1;
    }
  }
  f_tg_after_row(ctx, relation, "u", old, updated, assigned);
  if (get(plan, insert_slot::kReturning).is_null()) return 1;
  Value r = f_dm_insert_returning(ctx, plan, relation, version);
  if (r.is_null()) return -1;
  results.items().push_back(r);
  return 1;
}

}  // namespace

int64_t f_dm_insert_conflict(const Value& ctx, const Value& plan, const Value& target, const Value& checks,
                             const Value& values, const Value& results, ParentKeyChanges* changes) {
  const Value& conflict = get(plan, insert_slot::kConflict);
  const Value& arbiters = get(conflict, conflict_slot::kArbiters);
  bool routed = !get(plan, insert_slot::kTarget).same(target);
  Value holder = conflicting(ctx, target, routed ? partition_arbiters(ctx, target, arbiters) : arbiters, values);
  if (f_ex_failed(ctx)) return 0;
  if (holder.is_null()) return -1;
  if (rt::r_text(get(conflict, conflict_slot::kAction)).text_view() == conflict_slot::kTagNothing) {
    seen(ctx, holder, false);
    return 0;
  }
  int64_t n = update_holder(ctx, plan, target, checks, holder, values, results, changes);
  return n < 0 ? 0 : n;
}

}  // namespace pg_library
