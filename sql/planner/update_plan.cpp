// UPDATE and DELETE planning: the target, the SET list bound and coerced to
// its columns (each column at most once, every value over the old row), the
// WHERE clause, RETURNING, the row checks of the new versions and the index
// path the WHERE clause's conjuncts allow. UPDATE ... FROM and DELETE ...
// USING are refused before anything else is bound. All binding happens
// here, once per statement; the row writers only evaluate.
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/parser/parser.h"
#include "sql/planner/planner.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;
namespace upd = tree::update;
namespace del = tree::delete_;
namespace sit = tree::set_item;
namespace rte = bound::range_table_entry;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }

// GENERATED ALWAYS AS IDENTITY takes no value but its own: 428C9.
bool identity_always(const Value& ctx, const Value& column) {
  if (record_items(column).size() <= column::kIdentity) return false;
  const Value& identity = get(column, column::kIdentity);
  if (!identity.is_text() || identity.text_view() != "a") return false;
  const Value& name = get(column, column::kName);
  f_ex_fail_full(ctx, T("428C9"), T("column " + quoted(name) + " can only be updated to DEFAULT"), num(0),
                 T("Column " + quoted(name) + " is an identity column defined as GENERATED ALWAYS."), Value());
  return true;
}

bool is_tag(const Value& v, std::string_view tag) {
  return v.is_list() && !v.items().empty() && v.items().front().is_text() && v.items().front().text_view() == tag;
}

// The letters of the table check: the write letter, and SELECT when the
// statement reads rows through WHERE or RETURNING.
Value table_letters(std::string_view letter, const Value& condition, const Value& returning) {
  Value letters = Value::list({T(letter)});
  if (!condition.is_null() || !returning.is_null()) letters.items().push_back(T("r"));
  return letters;
}

// The relation a write plans against, after the privilege and kind checks
// that routing makes; null after the error.
Value routed_target(const Value& ctx, const Value& name, const Value& position, std::string_view letter,
                    const Value& condition, const Value& returning, std::string_view word) {
  if (!f_dm_check_writable(ctx, word)) return Value();
  Value relation = f_dm_find_table(ctx, name, position);
  if (relation.is_null()) return Value();
  if (!f_ro_check_table(ctx, relation, table_letters(letter, condition, returning))) return Value();
  std::string into = std::string(word) + (letter == "w" ? " of" : " from");
  bool instead = f_dm_plain_view(relation) && f_tg_has_instead(ctx, relation, letter == "w" ? "u" : "d");
  if (!instead && !f_dm_writable(ctx, relation, into, position)) return Value();
  return relation;
}

// The target entry whose columns the statement may read only where the role
// holds SELECT, and the scope of this one entry.
Value target_entry(const Value& ctx, const Value& relation, const Value& alias) {
  Value entry = f_ex_table_rte(relation, alias.is_null() ? get(relation, rel::kName) : alias);
  put(entry, rte::kDenied, f_ro_denied(ctx, relation, T("r")));
  return entry;
}

Value scope_of(const Value& ctx, const Value& entry) {
  return f_ex_scope(Value::list({entry}), Value(), Value(), get(ctx, ctx::kParamTypes));
}

// The bound WHERE clause, or null for none; WHERE CURRENT OF becomes the
// test for the cursor's current row of the target.
Value bind_where(const Value& ctx, const Value& scope, const Value& condition, const Value& relation) {
  if (condition.is_null()) return Value();
  if (is_tag(condition, tree::current_of::kTag)) {
    return f_cu_current_where(ctx, relation, tree::current_of::name(condition));
  }
  return f_ex_bind_bool(ctx, scope, condition, "WHERE");
}

Value access_path(const Value& ctx, const Value& entry, const Value& condition) {
  if (condition.is_null()) return Value();
  return f_ex_plan_access(ctx, Value::list({entry}), bound::single_range::kEntry, f_ex_conjuncts(condition),
                          Value::list());
}

// A joined list (UPDATE ... FROM, DELETE ... USING) is refused before
// anything else is bound.
bool joins_refused(const Value& ctx, const Value& list, std::string_view words, const Value& position) {
  if (record_items(list).empty()) return false;
  f_ex_fail(ctx, T("0A000"), T(std::string(words) + " is not supported by this engine"), position);
  return true;
}

// What the statement reads: its WHERE clause and RETURNING, bound while the
// entry hides the columns the role may not read; false after an error.
struct Reads {
  Value condition, returning;
  bool bind(const Value& ctx, const Value& entry, const Value& scope, const Value& where, const Value& targets) {
    condition = bind_where(ctx, scope, where, get(entry, rte::kSource));
    if (!f_ex_failed(ctx)) returning = f_dm_returning(ctx, entry, targets);
    put(entry, rte::kDenied, Value());
    return !f_ex_failed(ctx);
  }
};

// The WHERE condition joined to the policies' condition on the rows the
// command touches, and on those it reads, when row security applies.
Value secured(const Value& ctx, const Value& relation, const Value& condition, std::string_view command,
              bool reading) {
  if (!f_ro_rls_applies_to(ctx, relation) || f_ex_failed(ctx)) return condition;
  Value commands = Value::list({T(command)});
  if (reading) commands.items().push_back(T("r"));
  Value policies = f_ro_rls_using(ctx, relation, commands);
  return f_ro_and(condition, policies);
}

int64_t set_index(const Value& sets, int64_t column) {
  const rt::ValueList& items = record_items(sets);
  for (size_t i = 0; i < items.size(); ++i) {
    if (int_at(items[i], set_entry::kColumn) == column) return static_cast<int64_t>(i);
  }
  return -1;
}

bool partitioned(const Value& relation) {
  const Value& info = get(relation, rel::kPartition);
  return info.is_list() && rt::eq(get(info, image_partition::kForm), T("parent"));
}

// The partitioned table's row security, carried to every part of its UPDATE
// or DELETE in place of the partitions' own: the condition on the rows the
// command touches and reads, and the checks of updated rows, bound under
// the statement's role before the parts are planned.
struct ParentPolicies {
  Value table, condition, checks;
};

Value update_table(const Value& ctx, const Value& tree, const ParentPolicies* parent);
Value delete_table(const Value& ctx, const Value& tree, const ParentPolicies* parent);

// An UPDATE or DELETE planned against a partitioned table (whose own plan,
// bound under its privileges, is `whole`): one part per partition, each the
// statement planned against the partition under the parent's name, with
// the partitions' own privilege checks and policies off, as the parent's
// decide.
Value plan_partitioned(const Value& ctx, const Value& tree, const Value& whole, std::string_view word,
                       Value (*plan_part)(const Value&, const Value&, const ParentPolicies*)) {
  const Value& payload = get(whole, plan_slot::kPayload);
  const Value& parent = get(payload, update_slot::kTarget);
  if (!partitioned(parent)) return whole;
  Value partitions = f_ex_partitions(ctx, parent);
  if (record_items(partitions).empty()) return whole;
  ParentPolicies policies;
  policies.table = parent;
  if (f_ro_rls_applies_to(ctx, parent)) {
    bool update = word == "UPDATE";
    bool reading = update ? !upd::condition(tree).is_null() || !upd::returning(tree).is_null() ||
                                f_ro_reads_columns(get(payload, update_slot::kSets))
                          : !del::condition(tree).is_null() || !del::returning(tree).is_null();
    Value commands = Value::list({T(update ? "w" : "d")});
    if (reading) commands.items().push_back(T("r"));
    policies.condition = f_ro_rls_using(ctx, parent, commands);
    if (update && !f_ex_failed(ctx)) policies.checks = f_ro_rls_checks(ctx, parent, T("w"), reading);
  }
  if (f_ex_failed(ctx)) return Value();
  Value saved = get(ctx, ctx::kRoleOverride);
  put(ctx, ctx::kRoleOverride, num(-1));
  Value parts = Value::list();
  for (const Value& partition : record_items(partitions)) {
    Value copy = Value::list(rt::ValueList(record_items(tree)));
    put(copy, upd::kName, get(partition, rel::kName));
    if (get(copy, upd::kAlias).is_null()) put(copy, upd::kAlias, get(parent, rel::kName));
    Value part = plan_part(ctx, copy, &policies);
    if (part.is_null()) break;
    if (word == "UPDATE") list_items(part, plan_slot::kPayload).push_back(parent);
    parts.items().push_back(part);
  }
  put(ctx, ctx::kRoleOverride, saved);
  if (f_ex_failed(ctx)) return Value();
  const Value& first = record_items(parts).front();
  return Value::list({T("partdml"), get(first, plan_slot::kColumns), Value::list({parts, parent, T(word)}),
                      get(first, plan_slot::kCommand)});
}

}  // namespace

Value f_cu_current_where(const Value& ctx, const Value& relation, const Value& name) {
  namespace cr = bound::cursor_record;
  Value portal = name;
  // In a routine, a refcursor variable of that name stands for the portal
  // its value names.
  const Value& routine = get(ctx, ctx::kFunctionScope);
  if (routine.is_list() && routine.items().size() > bound::routine_scope::kVariables) {
    const rt::ValueList& names = record_items(bound::routine_scope::variables(routine));
    const rt::ValueList& types = list_items(ctx, ctx::kParamTypes);
    const rt::ValueList& values = list_items(ctx, ctx::kParams);
    for (size_t i = 0; i < names.size() && i < types.size(); ++i) {
      if (!rt::eq(names[i], name) || !types[i].is_native() || types[i].as_native() != 1790) continue;
      if (i >= values.size() || values[i].is_null()) {
        f_ex_fail(ctx, T("22004"), T("cursor variable " + quoted(name) + " is null"), num(0));
        return Value();
      }
      portal = values[i];
    }
  }
  Value cursor;
  for (const Value& c : list_items(get(ctx, ctx::kSession), sess::kCursors)) {
    if (rt::eq(get(c, cr::kName), portal)) {
      cursor = c;
      break;
    }
  }
  if (cursor.is_null()) {
    f_ex_fail(ctx, T("34000"), T("cursor " + quoted(portal) + " does not exist"), num(0));
    return Value();
  }
  const Value& identities = get(cursor, cr::kIdentities);
  if (!identities.is_list() || !rt::eq(get(identities, bound::cursor_identities::kTable), get(relation, rel::kOid))) {
    f_ex_fail(ctx, T("24000"),
              T("cursor " + quoted(portal) + " is not a simply updatable scan of table " +
                quoted(get(relation, rel::kName))),
              num(0));
    return Value();
  }
  const rt::ValueList& ctids = list_items(identities, bound::cursor_identities::kCtids);
  int64_t at = int_at(cursor, cr::kPosition);
  if (at < 1 || static_cast<size_t>(at) > ctids.size()) {
    f_ex_fail(ctx, T("24000"), T("cursor " + quoted(portal) + " is not positioned on a row"), num(0));
    return Value();
  }
  // The versions the row has had through this session's updates.
  const Value& row = ctids[static_cast<size_t>(at - 1)];
  const rt::ValueList& slots = identities.items();
  if (slots.size() <= bound::cursor_identities::kFollowed || !slots[bound::cursor_identities::kFollowed].is_list()) {
    return bound::current_of::make(num(16), row);
  }
  rt::ValueList versions{row};
  for (const Value& step : slots[bound::cursor_identities::kFollowed].items()) {
    const Value& from = get(step, bound::cursor_follow::kOld);
    bool reached = false;
    for (const Value& v : versions) reached = reached || rt::deep_equal(v, from);
    if (reached) versions.push_back(get(step, bound::cursor_follow::kNew));
  }
  return bound::current_of::make_long(num(16), row, Value::list(std::move(versions)));
}

bool f_dm_reads_cursor(const Value& plan) {
  const Value& kind = get(plan, plan_slot::kKind);
  if (!kind.is_text() || (kind.text_view() != "update" && kind.text_view() != "delete")) return false;
  const Value& payload = get(plan, plan_slot::kPayload);
  const Value& condition =
      get(payload, kind.text_view() == "update" ? update_slot::kCondition : delete_slot::kCondition);
  return !walk_nodes(condition, [](const Value& e) {
    return is_tag(e, bound::current_of::kTag) ? Visit::kStop : Visit::kDescend;
  });
}

Value f_dm_bind_sets(const Value& ctx, const Value& relation, const Value& entry, const Value& scope,
                     const Value& items) {
  Value sets = Value::list();
  // Per entry of `sets`: whether subscripted items build it; those store in
  // turn into the value built so far (the old row's column at first) and
  // take the column's coercion once all are bound.
  std::vector<bool> subscripted;
  for (const Value& item : record_items(items)) {
    const Value& name = sit::name(item);
    const Value& position = sit::position(item);
    int64_t n = f_dm_column_index(relation, name);
    if (n < 0) {
      f_ex_fail(ctx, T("42703"),
                T("column " + quoted(name) + " of relation " + quoted(get(relation, rel::kName)) + " does not exist"),
                position);
      return Value();
    }
    bool partial = !sit::subscripts(item).is_null();
    int64_t at = set_index(sets, n);
    if (at >= 0 && !(partial && subscripted[size_t(at)])) {
      f_ex_fail(ctx, T("42601"), T("multiple assignments to same column " + quoted(name)), position);
      return Value();
    }
    const Value& column = rt::item_at(get(relation, rel::kColumns), static_cast<size_t>(n));
    const Value& value = sit::value(item);
    if (!is_tag(value, tree::default_value::kTag) && identity_always(ctx, column)) return Value();
    Value bound;
    if (partial) {
      if (is_tag(value, tree::default_value::kTag)) {
        f_ex_fail(ctx, T("0A000"), T("cannot set an array element to DEFAULT"), position);
        return Value();
      }
      Value base = at >= 0 ? get(rt::item_at(sets, size_t(at)), set_entry::kValue) : f_ex_var(entry, 0, n, 0);
      Value assigned = f_ex_bind(ctx, scope, value);
      if (assigned.is_null() || f_ex_failed(ctx)) return Value();
      bound = f_ex_bind_subassign(ctx, scope, base, sit::subscripts(item), assigned, int_of(position));
    } else if (is_tag(value, tree::default_value::kTag)) {
      bound = f_dm_bind_default(ctx, column);
    } else {
      bound = f_ex_bind(ctx, scope, value);
      if (!bound.is_null()) bound = f_dm_assign(ctx, bound, column, f_ex_pos(value));
    }
    if (bound.is_null() || f_ex_failed(ctx)) return Value();
    if (at >= 0) {
      put(sets.items()[size_t(at)], set_entry::kValue, bound);
    } else {
      sets.items().push_back(Value::list({num(n), bound}));
      subscripted.push_back(partial);
    }
  }
  for (size_t k = 0; k < subscripted.size(); ++k) {
    if (!subscripted[k]) continue;
    Value& entry = sets.items()[k];
    const Value& column = rt::item_at(get(relation, rel::kColumns), static_cast<size_t>(int_at(entry, set_entry::kColumn)));
    Value coerced = f_dm_assign(ctx, get(entry, set_entry::kValue), column, 0);
    if (coerced.is_null() || f_ex_failed(ctx)) return Value();
    put(entry, set_entry::kValue, coerced);
  }
  return sets;
}

namespace {

// The view a write names, after the privilege check of the statement's
// letters on it; null when the target is no plain view or after the error.
Value written_view(const Value& ctx, const Value& name, std::string_view letter, const Value& condition,
                   const Value& returning, bool& failed) {
  Value relation = f_mv_find_table(ctx, name);
  failed = false;
  if (relation.is_null() || !f_dm_plain_view(relation)) return Value();
  failed = !f_ro_check_table(ctx, relation, table_letters(letter, condition, returning));
  return failed ? Value() : relation;
}

}  // namespace

Value f_dm_plan_update(const Value& ctx, const Value& tree) { return f_dm_plan_update_checked(ctx, tree, Value(), 0); }

Value f_dm_plan_update_checked(const Value& ctx, const Value& tree, const Value& view_checks, int depth) {
  bool failed = false;
  Value view = written_view(ctx, upd::name(tree), "w", upd::condition(tree), upd::returning(tree), failed);
  if (failed) return Value();
  if (!view.is_null() && !f_tg_has_instead(ctx, view, "u")) return f_dm_view_update_plan(ctx, view, tree, view_checks, depth);
  Value plan = f_dm_plan_update_table(ctx, tree);
  if (plan.is_null()) return plan;
  plan = plan_partitioned(ctx, tree, plan, "UPDATE", update_table);
  if (plan.is_null() ||
      !f_dm_add_view_checks(ctx, plan, update_slot::kTarget, update_slot::kChecks, update_slot::kEntry, view_checks)) {
    return Value();
  }
  return plan;
}

Value f_dm_plan_update_table(const Value& ctx, const Value& tree) { return update_table(ctx, tree, nullptr); }

namespace {

Value update_table(const Value& ctx, const Value& tree, const ParentPolicies* parent) {
  const Value& position = upd::position(tree);
  Value relation =
      routed_target(ctx, upd::name(tree), position, "w", upd::condition(tree), upd::returning(tree), "UPDATE");
  if (relation.is_null()) return Value();
  if (joins_refused(ctx, upd::from(tree), "UPDATE ... FROM", position)) return Value();
  Value entry = target_entry(ctx, relation, upd::alias(tree));
  Value scope = scope_of(ctx, entry);
  Value sets = f_dm_bind_sets(ctx, relation, entry, scope, upd::items(tree));
  if (sets.is_null()) return Value();
  Reads reads;
  if (!reads.bind(ctx, entry, scope, upd::condition(tree), upd::returning(tree))) return Value();
  // A part's RETURNING reads the partitioned table, so that tableoid names
  // the partition a row ends in, also after it moved.
  if (parent && !reads.returning.is_null()) {
    reads.returning = f_dm_returning(ctx, target_entry(ctx, parent->table, upd::alias(tree)), upd::returning(tree));
    if (f_ex_failed(ctx)) return Value();
  }
  const Value& returning = reads.returning;
  bool reading = !reads.condition.is_null() || !returning.is_null() || f_ro_reads_columns(sets);
  Value condition = parent ? f_ro_and(reads.condition, parent->condition)
                           : secured(ctx, relation, reads.condition, "w", reading);
  if (f_ex_failed(ctx)) return Value();
  Value columns = Value::list();
  for (const Value& s : record_items(sets)) columns.items().push_back(get(s, set_entry::kColumn));
  if (!f_ro_check_columns(ctx, relation, columns, T("w"))) return Value();
  Value checks = f_dm_bind_checks(ctx, relation, entry);
  if (f_ex_failed(ctx)) return Value();
  if (parent) {
    Value first = parent->checks.is_list() ? Value::list(rt::ValueList(record_items(parent->checks))) : Value::list();
    for (const Value& c : record_items(checks)) first.items().push_back(c);
    checks = first;
  } else {
    checks = f_dm_rls_checks_first(ctx, relation, checks, "w", reading);
  }
  if (f_ex_failed(ctx)) return Value();
  Value path = access_path(ctx, entry, condition);
  if (f_ex_failed(ctx)) return Value();
  Value plan = blank_record(update_slot::kSize);
  put(plan, update_slot::kTarget, relation);
  put(plan, update_slot::kSets, sets);
  put(plan, update_slot::kCondition, condition);
  put(plan, update_slot::kReturning, returning);
  put(plan, update_slot::kChecks, checks);
  put(plan, update_slot::kEntry, entry);
  put(plan, update_slot::kAccess, path);
  Value described = returning.is_null() ? Value::list() : f_dm_query_cols(returning);
  return Value::list({T("update"), described, plan, T("UPDATE")});
}

}  // namespace

Value f_dm_plan_delete(const Value& ctx, const Value& tree) { return f_dm_plan_delete_checked(ctx, tree, 0); }

Value f_dm_plan_delete_checked(const Value& ctx, const Value& tree, int depth) {
  bool failed = false;
  Value view = written_view(ctx, del::name(tree), "d", del::condition(tree), del::returning(tree), failed);
  if (failed) return Value();
  if (!view.is_null() && !f_tg_has_instead(ctx, view, "d")) return f_dm_view_delete_plan(ctx, view, tree, depth);
  Value plan = f_dm_plan_delete_table(ctx, tree);
  if (plan.is_null()) return plan;
  return plan_partitioned(ctx, tree, plan, "DELETE", delete_table);
}

Value f_dm_plan_delete_table(const Value& ctx, const Value& tree) { return delete_table(ctx, tree, nullptr); }

namespace {

Value delete_table(const Value& ctx, const Value& tree, const ParentPolicies* parent) {
  const Value& position = del::position(tree);
  Value relation =
      routed_target(ctx, del::name(tree), position, "d", del::condition(tree), del::returning(tree), "DELETE");
  if (relation.is_null()) return Value();
  if (joins_refused(ctx, del::using_(tree), "DELETE ... USING", position)) return Value();
  Value entry = target_entry(ctx, relation, del::alias(tree));
  Value scope = scope_of(ctx, entry);
  Reads reads;
  if (!reads.bind(ctx, entry, scope, del::condition(tree), del::returning(tree))) return Value();
  const Value& returning = reads.returning;
  bool reading = !reads.condition.is_null() || !returning.is_null();
  Value condition = parent ? f_ro_and(reads.condition, parent->condition)
                           : secured(ctx, relation, reads.condition, "d", reading);
  if (f_ex_failed(ctx)) return Value();
  Value path = access_path(ctx, entry, condition);
  if (f_ex_failed(ctx)) return Value();
  Value plan = blank_record(delete_slot::kSize);
  put(plan, delete_slot::kTarget, relation);
  put(plan, delete_slot::kCondition, condition);
  put(plan, delete_slot::kReturning, returning);
  put(plan, delete_slot::kAccess, path);
  Value described = returning.is_null() ? Value::list() : f_dm_query_cols(returning);
  return Value::list({T("delete"), described, plan, T("DELETE")});
}

}  // namespace

}  // namespace pg_library
