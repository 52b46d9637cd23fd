// Referential actions: what happens to the rows that reference a parent row
// when the parent is deleted or its referenced key changes. On a deletion
// CASCADE deletes the children (and, through their own referencing keys,
// their children), SET NULL gives each child a new version with the key's
// columns null and SET DEFAULT one with their defaults, checked like any
// new row (so a default the parent lacks fails), and every other action refuses
// with 23503 while a live child exists. A key change follows the ON UPDATE
// rule: CASCADE gives each child the parent's new key (and goes on to the
// child's own children), SET NULL nulls the child's key, the others refuse.
// NO ACTION passes when, the statement's rows written, a live version
// holds the old key again.
// A matching child that another running transaction is writing makes the
// statement wait for it.
// Cascades run on an explicit stack of frames, one per parent row whose
// children are being visited, bounded by dml_limits::kCascadeDepth (54001
// past it); a child version already stamped by the statement is dead and is
// not visited again, which ends cycles. A statement with triggers runs its
// actions from its event queue instead, one parent row at a time: the
// children's own actions are queued behind their events, a level deeper,
// so that the children's triggers see the rows each action wrote as
// PostgreSQL's do.
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/dml/limits.h"
#include "sql/planner/planner.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }

// One parent row whose referencing keys are being applied: the key being
// visited and, once taken, its candidate child versions.
struct Frame {
  Frame(Value p, Value o, Value n, Value k)
      : parent(std::move(p)), old_values(std::move(o)), new_values(std::move(n)), keys(std::move(k)) {}
  Value parent, old_values, new_values, keys;
  size_t key = 0;
  Value candidates;
  size_t next = 0;
  bool acted = false;  // the key's action opened (or joined) the child's statement
};

// The referencing keys and bound CHECK lists of the relations a cascade
// meets, looked up once per statement call.
class Lookups {
 public:
  explicit Lookups(const Value& ctx) : ctx_(ctx) {}
  const Value& keys(const Value& relation) { return find(relation).keys; }
  const Value& checks(const Value& relation) {
    Entry& e = find(relation);
    if (e.checks.is_null()) e.checks = f_dm_bind_checks(ctx_, relation, f_ex_table_rte(relation, get(relation, rel::kName)));
    return e.checks;
  }

 private:
  struct Entry {
    Value relation, keys, checks;
  };
  Entry& find(const Value& relation) {
    for (Entry& e : entries_) {
      if (rt::eq(get(e.relation, rel::kOid), get(relation, rel::kOid))) return e;
    }
    entries_.push_back({relation, f_dm_referencing_rows(ctx_, relation), Value()});
    return entries_.back();
  }
  const Value& ctx_;
  std::vector<Entry> entries_;
};

bool fail_still_referenced(const Value& ctx, const Value& parent, const Value& referencing, const Value& key,
                           const Value& old_values) {
  // A key violation names the table that owns the key.
  Value child = f_dm_key_table(ctx, referencing, key);
  const Value& columns = get(get(key, cons::kReferences), fk_ref::kColumns);
  f_ex_fail_object(ctx, T("23503"),
                   T("update or delete on table \"" + text_of(get(parent, rel::kName)) +
                     "\" violates foreign key constraint \"" + text_of(get(key, cons::kName)) + "\" on table \"" +
                     text_of(get(child, rel::kName)) + "\""),
                   T("Key " +
                     (f_ro_key_visible(ctx, parent, columns) ? text_of(f_dm_key_text(parent, columns, old_values)) + " "
                                                             : std::string()) +
                     "is still referenced from table \"" + text_of(get(child, rel::kName)) + "\"."),
                   f_dm_violation_object(child, Value(), get(key, cons::kName)));
  return false;
}

// Whether a live version of the parent (or of a partition of it) holds the
// key that `values` held.
bool key_held_again(const Value& ctx, const Value& parent, const Value& columns, const Value& values) {
  Value probe = Value::list();
  for (const Value& n : record_items(columns)) {
    probe.items().push_back(f_mv_column_value(parent, values, size_t(int_of(n))));
  }
  Value holders = f_dm_key_holders(ctx, parent);
  for (const Value& holder : record_items(holders)) {
    Value candidates = f_dm_candidates(holder, columns, probe);
    for (const Value& v : record_items(candidates)) {
      const Value held = f_mv_state(ctx, f_mv_xmin(v), f_mv_xmax(v));
      std::string_view state = rt::r_text(held).text_view();
      if (state == "live" && f_dm_fk_match(parent, columns, values, holder, columns, f_mv_values_list(v))) return true;
    }
  }
  return false;
}

bool fail_too_deep(const Value& ctx) {
  f_ex_fail(ctx, T(dml_limits::kCascadeSqlstate), T(dml_limits::kCascadeMessage), num(0));
  return false;
}

Value nulled(const Value& values, const Value& columns) {
  Value out = Value::list(rt::ValueList(record_items(values)));
  for (const Value& n : record_items(columns)) record_items(out)[static_cast<size_t>(int_of(n))] = Value();
  return out;
}

// The child's values with its key columns taking their defaults (null
// after an error in one of them).
Value defaulted(const Value& ctx, const Value& child, const Value& values, const Value& columns) {
  Value out = Value::list(rt::ValueList(record_items(values)));
  Value env = f_ex_env(Value::list(), Value(), Value());
  for (const Value& n : record_items(columns)) {
    size_t at = static_cast<size_t>(int_of(n));
    Value bound = f_dm_bind_default(ctx, rt::item_at(get(child, rel::kColumns), at));
    if (bound.is_null()) return Value();
    Value value = f_ex_eval(ctx, bound, env);
    if (f_ex_failed(ctx)) return Value();
    record_items(out)[at] = value;
  }
  return out;
}

bool replace_checked(const Value& ctx, const Value& child, const Value& version, const Value& values,
                     const Value& checks) {
  Value lock_answer = f_dm_lock_check(ctx, child, version, "nk");
  std::string_view lock = rt::r_text(lock_answer).text_view();
  if (lock != "ok") return !f_ex_failed(ctx);
  f_dm_stamp_deleted(ctx, child, version);
  // The row's other references may name a parent key this same statement
  // changes; their own actions come later, so only the changed ones are
  // checked here.
  if (!f_dm_check_row(ctx, child, values, checks, f_mv_row_values(child, version), true)) return false;
  return !f_dm_append_row(ctx, child, values).is_null();
}

// The frame's next candidate list, or false when its keys are done.
bool take_key(Frame& f) {
  const rt::ValueList& keys = record_items(f.keys);
  while (f.key < keys.size()) {
    const Value& pair = keys[f.key];
    const Value& key = get(pair, ref_pair::kKey);
    const Value& referenced = get(get(key, cons::kReferences), fk_ref::kColumns);
    if (!f.new_values.is_null() && f_dm_keys_equal(f.parent, referenced, f.old_values, f.new_values)) {
      ++f.key;
      continue;
    }
    f.candidates = f_dm_candidates(get(pair, ref_pair::kChild), get(key, cons::kColumns),
                                   f_dm_key_of(f.parent, referenced, f.old_values));
    f.next = 0;
    return true;
  }
  return false;
}

// The rule a reference applies: its ON DELETE rule when the parent row goes,
// its ON UPDATE rule (NO ACTION in records made before it was kept) when
// the key changes.
std::string_view rule_of(const Value& reference, const Frame& f) {
  if (f.new_values.is_null()) return rt::r_text(get(reference, fk_ref::kOnDelete)).text_view();
  if (record_items(reference).size() <= fk_ref::kOnUpdate) return "a";
  return rt::r_text(get(reference, fk_ref::kOnUpdate)).text_view();
}

// The event a key's action writes on the child: "d" for a cascading
// delete, "u" for a cascading update, SET NULL or SET DEFAULT, none for a
// refusing action.
const char* action_event(const Frame& f) {
  const Value& pair = record_items(f.keys)[f.key];
  const Value& reference = get(get(pair, ref_pair::kKey), cons::kReferences);
  std::string_view action = rule_of(reference, f);
  return action == "c" ? (f.new_values.is_null() ? "d" : "u") : action == "n" || action == "d" ? "u" : nullptr;
}

// A cascading delete or update or a SET NULL is a write on the child, which
// opens the child's statement even when no child row matches: 1 when this
// opened it, 0 when there was nothing to open, -1 after an error.
int open_action(const Value& ctx, Frame& f) {
  const char* event = action_event(f);
  f.acted = event != nullptr;
  if (event == nullptr) return 0;
  const Value& pair = record_items(f.keys)[f.key];
  return f_tg_action_statement(ctx, get(pair, ref_pair::kChild), event, get(get(pair, ref_pair::kKey), cons::kColumns));
}

void close_action(const Value& ctx, Frame& f) {
  if (!f.acted) return;
  f.acted = false;
  const Value& pair = record_items(f.keys)[f.key];
  f_tg_action_done(ctx, get(pair, ref_pair::kChild), action_event(f), get(get(pair, ref_pair::kKey), cons::kColumns));
}

// The child's values with its key columns taking the parent's new key.
Value rekeyed(const Value& values, const Value& columns, const Value& referenced, const Value& parent_values) {
  Value out = Value::list(rt::ValueList(record_items(values)));
  const rt::ValueList& mine = record_items(columns);
  const rt::ValueList& theirs = record_items(referenced);
  for (size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
    record_items(out)[static_cast<size_t>(int_of(mine[i]))] =
        rt::item_at(parent_values, static_cast<size_t>(int_of(theirs[i])));
  }
  return out;
}

// Queues the actions of a child row's change a cascade level deeper.
bool queue_below(const Value& ctx, const Value& child, const Value& old_values, const Value& new_values,
                 const Value& keys, int64_t depth) {
  if (depth + 1 >= dml_limits::kCascadeDepth) return fail_too_deep(ctx);
  f_tg_queue_action(ctx, child, old_values, new_values, keys, depth + 1);
  return true;
}

}  // namespace

Value f_dm_delete_version(const Value& ctx, const Value& child, const Value& version) {
  Value lock_answer = f_dm_lock_check(ctx, child, version, "u");
  std::string_view lock = rt::r_text(lock_answer).text_view();
  if (lock != "ok") return Value();
  f_dm_stamp_deleted(ctx, child, version);
  return version;
}

Value f_dm_replace_version(const Value& ctx, const Value& child, const Value& version, const Value& new_values) {
  Value checks = f_dm_bind_checks(ctx, child, f_ex_table_rte(child, get(child, rel::kName)));
  if (checks.is_null() || !replace_checked(ctx, child, version, new_values, checks)) return Value();
  return list_items(child, rel::kRows).back();
}

Value f_dm_on_parent_change(const Value& ctx, const Value& parent, const Value& old_values,
                            const Value& new_values, const Value& keys, int64_t queued_depth) {
  Lookups lookups(ctx);
  std::vector<Frame> stack;
  stack.emplace_back(parent, old_values, new_values, keys);
  rt::Budget budget(dml_limits::kRowSteps, dml_limits::kRowStepsMessage);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.candidates.is_null()) {
      if (!take_key(f)) {
        stack.pop_back();
        continue;
      }
      // The child's BEFORE STATEMENT triggers may have written child rows:
      // the candidates are taken again after them.
      int opened = open_action(ctx, f);
      if (opened < 0) return Value();
      if (opened > 0) take_key(f);
    }
    const rt::ValueList& candidates = record_items(f.candidates);
    if (f.next >= candidates.size()) {
      close_action(ctx, f);
      f.candidates = Value();
      ++f.key;
      continue;
    }
    Value version = candidates[f.next++];
    budget.spend();
    const Value& pair = record_items(f.keys)[f.key];
    const Value& child = get(pair, ref_pair::kChild);
    const Value& key = get(pair, ref_pair::kKey);
    const Value& reference = get(key, cons::kReferences);
    Value values = f_mv_row_values(child, version);
    const Value held = f_mv_state(ctx, f_mv_xmin(version), f_mv_xmax(version));
    std::string_view state = rt::r_text(held).text_view();
    if (state == "dead") continue;
    if (!f_dm_fk_match(f.parent, get(reference, fk_ref::kColumns), f.old_values, child, get(key, cons::kColumns),
                       values)) {
      continue;
    }
    // A child another running transaction is writing would be left
    // dangling if both committed: wait for it, as the key check does for a
    // pending parent.
    if (state == "pending") {
      f_ex_wait(ctx, f_dm_pending_xid(ctx, version));
      return Value();
    }
    std::string_view action = rule_of(reference, f);
    // The child's own row triggers fire for the rows the action changes.
    if (action == "c" && f.new_values.is_null()) {
      Value kept = f_tg_before_rows(ctx, child, "d", values, Value(), Value());
      if (f_ex_failed(ctx)) return Value();
      if (kept.is_null()) continue;
      if (f_dm_delete_version(ctx, child, version).is_null()) {
        if (f_ex_failed(ctx)) return Value();
        continue;
      }
      const Value& below = lookups.keys(child);
      bool descends = !record_items(below).empty();
      // Queued, the child's own actions come before its row triggers, as
      // the action triggers' names sort before the usual ones.
      if (descends && queued_depth >= 0 && !queue_below(ctx, child, values, Value(), below, queued_depth)) {
        return Value();
      }
      f_tg_after_row(ctx, child, "d", values, Value(), Value(), true);
      if (!descends || queued_depth >= 0) continue;
      if (static_cast<int64_t>(stack.size()) >= dml_limits::kCascadeDepth) {
        fail_too_deep(ctx);
        return Value();
      }
      Value next_parent = child, next_values = values, next_keys = below;
      stack.emplace_back(next_parent, next_values, Value(), next_keys);  // f is not used past this point
      continue;
    }
    if (!f.new_values.is_null() && action == "a" &&
        key_held_again(ctx, f.parent, get(reference, fk_ref::kColumns), f.old_values)) {
      f.next = candidates.size();
      continue;
    }
    bool cascade = action == "c" && !f.new_values.is_null();
    bool set_default = action == "d" && f.new_values.is_null();
    if (action != "n" && !cascade && !set_default) {
      fail_still_referenced(ctx, f.parent, child, key, f.old_values);
      return Value();
    }
    const Value& checks = lookups.checks(child);
    if (f_ex_failed(ctx)) return Value();
    const Value& columns = get(key, cons::kColumns);
    // SET DEFAULT's new key is checked as any new row's: a default the
    // parent no longer holds fails with 23503.
    Value wanted = cascade       ? rekeyed(values, columns, get(reference, fk_ref::kColumns), f.new_values)
                   : set_default ? defaulted(ctx, child, values, columns)
                                 : nulled(values, columns);
    if (wanted.is_null()) return Value();
    Value changed = f_tg_before_rows(ctx, child, "u", values, wanted, columns);
    if (f_ex_failed(ctx)) return Value();
    if (changed.is_null()) continue;
    // A default that is the deleted key itself leaves the child referencing it.
    if (set_default && f_dm_fk_match(f.parent, get(reference, fk_ref::kColumns), f.old_values, child, columns, changed)) {
      fail_still_referenced(ctx, f.parent, child, key, f.old_values);
      return Value();
    }
    if (!replace_checked(ctx, child, version, changed, checks)) return Value();
    // The child's new key may be referenced in turn.
    const Value& below = lookups.keys(child);
    bool descends = !record_items(below).empty();
    if (descends && queued_depth >= 0 && !queue_below(ctx, child, values, changed, below, queued_depth)) {
      return Value();
    }
    f_tg_after_row(ctx, child, "u", values, changed, columns, true);
    if (!descends || queued_depth >= 0) continue;
    if (static_cast<int64_t>(stack.size()) >= dml_limits::kCascadeDepth) {
      fail_too_deep(ctx);
      return Value();
    }
    Value next_parent = child, next_values = values, next_changed = changed, next_keys = below;
    stack.emplace_back(next_parent, next_values, next_changed, next_keys);  // f is not used past this point
  }
  return parent;
}

}  // namespace pg_library
