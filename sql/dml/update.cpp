// The UPDATE and DELETE row writers. Both select their versions first (the
// visible ones that satisfy the condition and pass the row-lock check,
// through the index path when the plan has one), UPDATE computes each new
// row over its old row just before writing it, and then each change stamps
// the old version with the statement's transaction and command, checks and
// appends the new one (UPDATE) and evaluates RETURNING; the referential
// actions of the keys that point at the table run after the last row. A version is never
// overwritten: an update is an ended version and a new one, and index
// entries stay until pruning or vacuum. A failure stops the statement; what
// it stamped is undone with it by the transaction layer.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/dml/limits.h"
#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/executor/executor.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/budget.h"
#include "value/list_moving.h"
#include "value/statement_cancel.h"

namespace pg_library {
namespace {

using rt::Value;
namespace env_slot = bound::row_environment;

Value T(std::string_view s) { return Value::text(s); }

rt::Budget row_budget() { return rt::Budget(dml_limits::kRowSteps, dml_limits::kRowStepsMessage); }

// A cursor of the session over the updated table notes the update, so that
// a later WHERE CURRENT OF finds its row in whichever version is visible
// then: the new one, or the old one again once a ROLLBACK TO has undone the
// update. The cursor's identities are a fresh list, never changed in place.
void follow_update(const Value& ctx, const Value& relation, const Value& old_ctid, const Value& new_ctid) {
  namespace cr = bound::cursor_record;
  namespace ci = bound::cursor_identities;
  for (const Value& cursor : list_items(get(ctx, ctx::kSession), sess::kCursors)) {
    const Value& identities = get(cursor, cr::kIdentities);
    if (!identities.is_list() || !rt::eq(get(identities, ci::kTable), get(relation, rel::kOid))) continue;
    const rt::ValueList& slots = identities.items();
    const bool any_followed = slots.size() > ci::kFollowed && slots[ci::kFollowed].is_list();
    // Only a version one of the cursor's rows has had is noted.
    bool known = false;
    for (const Value& ctid : list_items(identities, ci::kCtids)) known = known || rt::deep_equal(ctid, old_ctid);
    if (!known && any_followed) {
      for (const Value& step : slots[ci::kFollowed].items()) {
        known = known || rt::deep_equal(get(step, bound::cursor_follow::kNew), old_ctid);
      }
    }
    if (!known) continue;
    rt::ValueList followed;
    if (any_followed) followed = slots[ci::kFollowed].items();
    followed.push_back(bound::cursor_follow::make(old_ctid, new_ctid));
    put(cursor, cr::kIdentities,
        ci::make_long(get(identities, ci::kTable), get(identities, ci::kCtids), Value::list(std::move(followed))));
  }
}

// One environment whose single frame is replaced for each version.
struct RowFrame {
  Value env = f_ex_env(rt::list_of_nulls(1), Value(), Value());
  const Value& over(const Value& version) {
    list_items(env, env_slot::kRow).front() = version;
    return env;
  }
};

// The candidates of the plan's index path, dead entries pruned, or every
// version of the relation. The path's keys read no row of the relation, so
// they are evaluated in the frame before it holds one.
Value source_versions(const Value& ctx, const Value& relation, const Value& path, const Value& env) {
  if (path.is_null()) return get(relation, rel::kRows);
  Value candidates = f_ex_index_candidates(ctx, path, env);
  if (f_ex_failed(ctx)) return Value::list();
  return f_dm_prune(ctx, relation, candidates);
}

// The answers of a lock check, each made once.
struct LockWords {
  Value ok = T("ok"), skip = T("skip"), error = T("error");
  LockWords() {
    for (const Value* v : {&ok, &skip, &error}) rt::make_immortal(*v);
  }
};
const LockWords& lock_words() {
  static const LockWords words;
  return words;
}

Value tagged(const Value& rows, std::string_view word, int64_t count) {
  Value made[] = {rows, f_dm_count_tag(word, count)};
  return rt::list_moving(made, result_slot::kSize);
}

}  // namespace

namespace {

enum class Lock { kOk, kSkip, kError };

Lock lock_verdict(const Value& ctx, const Value& relation, const Value& version, std::string_view mode) {
  const Value& db = get(ctx, ctx::kDatabase);
  const Value& session = get(ctx, ctx::kSession);
  if (!list_items(db, db::kRowLocks).empty()) {
    Value blocker = f_mv_row_blocker(ctx, relation, version, T(mode), true);
    if (int_of(blocker) > 0) {
      f_ex_wait(ctx, blocker);
      return Lock::kError;
    }
  }
  int64_t xmax = int_of(f_mv_xmax(version));
  if (xmax == 0) return Lock::kOk;
  int64_t status = xid_status(db, xmax);
  if (status == xact::kAborted) return Lock::kOk;
  if (own_xid(session, xmax)) return Lock::kSkip;
  if (status == xact::kCommitted) {
    f_ex_fail(ctx, T("40001"), T("could not serialize access due to concurrent update"), num(0));
  } else {
    f_ex_wait(ctx, num(xmax));
  }
  return Lock::kError;
}

}  // namespace

Value f_dm_lock_check(const Value& ctx, const Value& relation, const Value& version, std::string_view mode) {
  const LockWords& word = lock_words();
  switch (lock_verdict(ctx, relation, version, mode)) {
    case Lock::kOk:
      return word.ok;
    case Lock::kSkip:
      return word.skip;
    case Lock::kError:
      break;
  }
  return word.error;
}

void f_dm_stamp_deleted(const Value& ctx, const Value& relation, const Value& version) {
  f_dm_stamp_deleted(ctx, relation, version, f_mv_write_xid(ctx));
}

namespace {

// The version the session's write log ended last in the relation, among
// its last two entries (an UPDATE notes an end and an insert by turns), or
// null.
const Value& last_ended(const Value& ctx, const Value& relation) {
  static const Value kNone;
  const rt::ValueList& log = list_items(get(ctx, ctx::kSession), sess::kWriteLog);
  for (size_t back = 1; back <= 2 && back <= log.size(); ++back) {
    const Value* e = record_slots(log[log.size() - back], writelog::kSize);
    if (!e[writelog::kRelation].same(relation) || rt::truth(e[writelog::kInserted])) continue;
    const Value& held = e[writelog::kVersion];
    const rt::ValueList& items = record_items(held);
    return !items.empty() && items[0].is_list() ? items.back() : held;
  }
  return kNone;
}

}  // namespace

void f_dm_stamp_deleted(const Value& ctx, const Value& relation, const Value& version, const Value& xid) {
  f_mv_end_row(version, xid, get(get(ctx, ctx::kSession), sess::kCommand), last_ended(ctx, relation));
  f_dm_note_write(ctx, relation, version, false);
}

namespace {

// f_dm_matching over a frame its caller reads the matched rows with again.
// The candidates and the condition are read before their rows are written,
// where no write of the statement is half done, so pauses come there too:
// a subquery they run may read millions of rows.
Value matching(const Value& ctx, const Value& relation, const Value& condition, const Value& access_path,
               RowFrame& frame) {
  Value source;
  {
    rt::PauseLift lift;
    source = source_versions(ctx, relation, access_path, frame.env);
  }
  if (f_ex_failed(ctx)) return Value::list();
  bool marks = f_ex_ssi_scan(ctx, relation, access_path);
  bool by_index = !access_path.is_null();
  bool test = !condition.is_null() && !(by_index && f_ex_path_implies(access_path, bound::single_range::kEntry, condition));
  // The matched versions: the candidates' own list, compacted in place,
  // when nothing else holds it; else a new list.
  Value kept = rt::is_sole_open_list(source) ? Value() : Value::list();
  rt::ValueList& items = record_items(source);
  VersionsAhead read_ahead;
  size_t matched = 0;
  rt::Budget budget = row_budget();
  for (size_t i = 0; i < items.size(); ++i) {
    budget.spend();
    rt::pause_point();
    read_ahead(ctx, items, i);
    const Value& version = items[i];
    bool visible = f_mv_version_visible(ctx, version);
    if (marks) f_mv_ssi_read(ctx, relation, version, visible, by_index);
    if (!visible) continue;
    if (test) {
      rt::PauseLift lift;
      Value result = f_ex_eval(ctx, condition, frame.over(version));
      if (f_ex_failed(ctx)) return Value::list();
      if (!result.is_bool() || !result.as_bool()) continue;
    }
    Lock lock = lock_verdict(ctx, relation, version, "u");
    if (lock == Lock::kError) return Value::list();
    if (lock != Lock::kOk) continue;
    if (kept.is_list()) {
      kept.items().push_back(version);
    } else if (matched != i) {
      items[matched] = version;
    }
    ++matched;
  }
  if (kept.is_list()) return kept;
  while (items.size() > matched) items.pop_back();
  return source;
}

}  // namespace

Value f_dm_matching(const Value& ctx, const Value& relation, const Value& condition, const Value& access_path) {
  RowFrame frame;
  return matching(ctx, relation, condition, access_path, frame);
}

namespace {

// The rows of a view whose INSTEAD OF trigger takes an UPDATE or DELETE
// that satisfy the condition: the view read as a FROM item with its owner's
// privileges, as any query reads it, each row an unstamped version so that
// SET, WHERE and RETURNING read it as they read a table's row.
Value view_matching(const Value& ctx, const Value& view, const Value& condition) {
  std::string name(rt::r_text(get(view, rel::kName)).text_view()), quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  Value script = f_ps_parse_script(T("SELECT * FROM " + quoted + "\""));
  Value tree = tree::statement::tree(record_items(tree::script::statements(script)).front());
  Value saved_role = get(ctx, ctx::kRoleOverride);
  put(ctx, ctx::kRoleOverride, f_ro_view_owner(ctx, view));
  Value query = f_ex_analyze_query(ctx, tree, Value());
  put(ctx, ctx::kRoleOverride, saved_role);
  if (f_ex_failed(ctx)) return Value::list();
  Value rows = f_ex_run_query(ctx, query, Value());
  if (f_ex_failed(ctx)) return Value::list();
  RowFrame frame;
  Value kept = Value::list();
  rt::Budget budget = row_budget();
  for (const Value& r : record_items(rows)) {
    budget.spend();
    Value version = f_dm_unstamped(Value::list(rt::ValueList(record_items(r))));
    if (!condition.is_null()) {
      Value result = f_ex_eval(ctx, condition, frame.over(version));
      if (f_ex_failed(ctx)) return Value::list();
      if (!result.is_bool() || !result.as_bool()) continue;
    }
    kept.items().push_back(version);
  }
  return kept;
}

// An UPDATE ("u", with the new rows) or DELETE ("d") of a view: each matched
// row goes to the INSTEAD OF triggers, and a row they answer null for is
// not counted. UPDATE's RETURNING reads the row the triggers returned,
// DELETE's the row deleted. The row an UPDATE's triggers return meets the
// check options of the views over this one (`checks`, null for DELETE).
Value instead_rows(const Value& ctx, const Value& view, std::string_view event, const Value& versions,
                   const std::vector<Value>& changes, const Value& returning, const Value& checks) {
  Value results = Value::list();
  int64_t count = 0;
  const rt::ValueList& matched = record_items(versions);
  for (size_t i = 0; i < matched.size(); ++i) {
    Value old = f_mv_values_list(matched[i]);
    Value made = f_tg_instead(ctx, view, event, old, event == "u" ? changes[i] : Value());
    if (f_ex_failed(ctx)) return Value();
    if (made.is_null()) continue;
    if (checks.is_list() && !f_dm_check_row(ctx, view, made, checks)) return Value();
    ++count;
    if (returning.is_null()) continue;
    Value r = f_dm_returning_row(ctx, returning, event == "u" ? f_dm_unstamped(made) : matched[i]);
    if (r.is_null()) return Value();
    results.items().push_back(r);
  }
  return tagged(results, event == "u" ? "UPDATE" : "DELETE", count);
}

// RETURNING of a partitioned table's part, bound over the partitioned
// table: the row's values followed by the OID of the partition holding it.
Value routed_returning(const Value& ctx, const Value& returning, const Value& version, const Value& home) {
  Value values = f_mv_row_values(home, version);
  values.items().push_back(get(home, rel::kOid));
  Value routed = f_mv_make_row(f_mv_row_stamps(version), get(version, row::kCtid), std::move(values));
  return f_dm_returning_row(ctx, returning, routed);
}

// The refusal of a row that what the statement triggered has changed
// since the statement chose it; `word` is "updated" or "deleted".
void fail_triggered_change(const Value& ctx, std::string_view word) {
  f_ex_fail_full(ctx, T("27000"),
                 T("tuple to be " + std::string(word) +
                   " was already modified by an operation triggered by the current command"),
                 num(0), Value(),
                 T("Consider using an AFTER trigger instead of a BEFORE trigger to propagate changes to other rows."));
}

// A selected version that a routine or trigger this statement called has
// ended since (a later command of the transaction) cannot be updated as
// well: PostgreSQL refuses it.
bool still_ours(const Value& ctx, const Value& version) {
  int64_t xmax = int_of(f_mv_xmax(version));
  if (xmax == 0 || !own_xid(get(ctx, ctx::kSession), xmax)) return true;
  if (int_of(f_mv_cmax(version)) <= f_mv_read_command(ctx)) return true;
  fail_triggered_change(ctx, "updated");
  return false;
}

// The versions of the target that its BEFORE row triggers ended, read from
// the session's write log past the length it had when each firing began.
// The statement's own referential actions end versions too; those are not
// here, so a row a cascade of the statement took is told from one a
// trigger changed under it.
class TriggerEnds {
 public:
  TriggerEnds(const Value& ctx, const Value& relation) : ctx_(ctx), relation_(relation) {}

  Value before_rows(std::string_view event, const Value& old_row, const Value& new_row, const Value& assigned) {
    const rt::ValueList& log = list_items(get(ctx_, ctx::kSession), sess::kWriteLog);
    size_t from = log.size();
    Value out = f_tg_before_rows(ctx_, relation_, event, old_row, new_row, assigned);
    for (size_t i = from; i < log.size(); ++i) note(log[i]);
    return out;
  }

  bool ended(const Value& version) const { return ended_.count(&record_items(version)) > 0; }

 private:
  void note(const Value& entry) {
    if (rt::truth(get(entry, writelog::kInserted)) || !get(entry, writelog::kRelation).same(relation_)) return;
    const Value& held = get(entry, writelog::kVersion);
    const rt::ValueList& items = record_items(held);
    if (items.empty() || !items[0].is_list()) {
      ended_.insert(&items);
      return;
    }
    for (const Value& v : items) ended_.insert(&record_items(v));
  }

  const Value& ctx_;
  const Value& relation_;
  std::unordered_set<const rt::ValueList*> ended_;
};

// What a statement owes each row it changed once all of its rows are
// written, in row order, as PostgreSQL runs its foreign keys' triggers after
// the statement: the referential actions of the keys that reference the
// table (a child the statement itself deleted or changed is then not
// visited), then, for an UPDATE, the row's foreign keys to its own table,
// so that rows pointing at each other can change together. A row an action
// has replaced since is checked in its latest version, and one an action
// deleted is not checked. With triggers each step joins the statement's
// event queue before the row's AFTER ROW events.
class AfterRows {
 public:
  AfterRows(const Value& ctx, const Value& relation, const Value& keys)
      : ctx_(ctx), relation_(relation), keys_(keys),
        log_start_(list_items(get(ctx, ctx::kSession), sess::kWriteLog).size()) {}

  // Whether add reads its rows: the table has keys referencing it.
  bool acts() const { return !record_items(keys_).empty(); }
  // Whether check_later reads its rows: the row's checks are waiting.
  bool checks_waiting() const { return !references_.empty(); }

  void add(const Value& old_values, const Value& new_values) {
    if (record_items(keys_).empty()) return;
    if (f_tg_queue_action(ctx_, relation_, old_values, new_values, keys_, 0)) return;
    steps_.push_back({old_values, new_values, Value()});
  }

  // Where the row's checks of keys to its own table go.
  std::vector<ParentKeyChanges::OwnReference>* sink() { return &references_; }

  // The row's checks, taken since the last call, over the version written.
  void check_later(const Value& old_values, const Value& new_values, const Value& version) {
    if (references_.empty()) return;
    Value listed = Value::list();
    for (const ParentKeyChanges::OwnReference& r : references_) {
      listed.items().push_back(Value::list({r.relation, r.key, version}));  // OwnReferenceSlot order
    }
    references_.clear();
    if (f_tg_queue_own_checks(ctx_, relation_, old_values, new_values, listed, log_start_)) return;
    steps_.push_back({old_values, new_values, listed});
  }

  bool run() const {
    for (const Step& step : steps_) {
      bool done = step.checks.is_null()
                      ? !f_dm_on_parent_change(ctx_, relation_, step.old_values, step.new_values, keys_).is_null()
                      : f_dm_check_own_references(ctx_, step.checks, log_start_);
      if (!done) return false;
    }
    return true;
  }

 private:
  struct Step {
    Value old_values, new_values, checks;  // checks null for the actions
  };
  const Value& ctx_;
  const Value& relation_;
  const Value& keys_;
  size_t log_start_;
  std::vector<ParentKeyChanges::OwnReference> references_;
  std::vector<Step> steps_;
};

// Each version the statement ended and at once wrote again, with the
// version it wrote: an ended entry of the write log followed by an inserted
// one of the same relation.
std::unordered_map<const rt::ValueList*, Value> replaced_since(const Value& ctx, size_t log_start) {
  std::unordered_map<const rt::ValueList*, Value> out;
  const rt::ValueList& log = list_items(get(ctx, ctx::kSession), sess::kWriteLog);
  auto last_of = [](const Value& held) -> const Value& {
    const rt::ValueList& items = record_items(held);
    return !items.empty() && items[0].is_list() ? items.back() : held;
  };
  auto first_of = [](const Value& held) -> const Value& {
    const rt::ValueList& items = record_items(held);
    return !items.empty() && items[0].is_list() ? items.front() : held;
  };
  for (size_t i = log_start; i + 1 < log.size(); ++i) {
    const Value& ended = log[i];
    const Value& made = log[i + 1];
    if (rt::truth(get(ended, writelog::kInserted)) || !rt::truth(get(made, writelog::kInserted))) continue;
    if (!get(ended, writelog::kRelation).same(get(made, writelog::kRelation))) continue;
    out[&record_items(last_of(get(ended, writelog::kVersion)))] = first_of(get(made, writelog::kVersion));
  }
  return out;
}

Value update_rows(const Value& ctx, const Value& plan) {
  const Value& target = get(plan, update_slot::kTarget);
  bool view = f_dm_plain_view(target);
  const Value& condition = get(plan, update_slot::kCondition);
  RowFrame frame;
  Value versions = view ? view_matching(ctx, target, condition)
                        : matching(ctx, target, condition, get(plan, update_slot::kAccess), frame);
  if (f_ex_failed(ctx)) return Value();
  const rt::ValueList& sets = list_items(plan, update_slot::kSets);
  // The new row over an old one, computed just before it is written, so
  // that a volatile call among the SET values sees the rows written before.
  auto new_row = [&](const Value& version) {
    Value values = f_mv_row_values(target, version);
    const Value& env = frame.over(version);
    for (const Value& s : sets) {
      Value v = f_ex_eval(ctx, get(s, set_entry::kValue), env);
      if (f_ex_failed(ctx)) return Value();
      record_items(values)[static_cast<size_t>(int_at(s, set_entry::kColumn))] = v;
    }
    return values;
  };
  if (view) {
    // An INSTEAD OF trigger takes every new row at once.
    std::vector<Value> changes(record_items(versions).size());
    for (size_t i = 0; i < changes.size(); ++i) {
      changes[i] = new_row(record_items(versions)[i]);
      if (f_ex_failed(ctx)) return Value();
    }
    return instead_rows(ctx, target, "u", versions, changes, get(plan, update_slot::kReturning),
                        get(plan, update_slot::kChecks));
  }
  Value keys = f_dm_referencing_rows(ctx, target);
  const Value& checks = get(plan, update_slot::kChecks);
  const Value& returning = get(plan, update_slot::kReturning);
  // A part of a partitioned table's UPDATE moves a row that leaves its
  // partition into the one that takes it.
  Value parent = record_items(plan).size() > update_slot::kPartitioned ? get(plan, update_slot::kPartitioned) : Value();
  Value results = Value::list();
  int64_t count = 0;
  // The assigned columns are read only by triggers, so they are made when
  // the database first has one (a routine the statement calls may create it).
  Value assigned;
  auto assigned_now = [&]() -> const Value& {
    if (assigned.is_null() && f_tg_defined(ctx)) assigned = f_tg_assigned(get(plan, update_slot::kSets));
    return assigned;
  };
  TriggerEnds ends(ctx, target);
  AfterRows changes(ctx, target, keys);
  for (const Value& old : record_items(versions)) {
    rt::pause_point();
    // The old row's values as a list of their own, made only when read.
    Value old_list;
    auto old_values = [&]() -> const Value& {
      if (old_list.is_null()) old_list = f_mv_row_values(target, old);
      return old_list;
    };
    Value change = new_row(old);
    if (f_ex_failed(ctx)) return Value();
    if (!still_ours(ctx, old)) return Value();
    // Row triggers are looked for only while the database has one. A row
    // its BEFORE trigger changed or deleted cannot take the new row too.
    if (f_tg_defined(ctx)) {
      change = ends.before_rows("u", old_values(), change, assigned_now());
      if (f_ex_failed(ctx)) return Value();
      if (change.is_null()) continue;
      if (ends.ended(old)) {
        fail_triggered_change(ctx, "updated");
        return Value();
      }
    }
    Value home = target, home_checks = checks, kept = old;
    bool moved = !parent.is_null() && !f_dm_partition_holds(ctx, target, change);
    if (moved) {
      // A row that changes partition is a delete from its partition and an
      // insert into the one that takes it, with the row triggers of each;
      // as in PostgreSQL the delete's come before the row is routed.
      Value deleted = ends.before_rows("d", old_values(), Value(), Value());
      if (f_ex_failed(ctx)) return Value();
      if (deleted.is_null()) continue;
      if (ends.ended(old)) {
        fail_triggered_change(ctx, "deleted");
        return Value();
      }
      home = f_dm_route(ctx, parent, change);
      if (home.is_null()) return Value();
      home_checks = f_dm_partition_checks(ctx, home, checks);
      if (home_checks.is_null()) return Value();
      kept = Value();
      change = f_tg_before_rows(ctx, home, "i", Value(), change, Value());
      if (f_ex_failed(ctx)) return Value();
      if (change.is_null()) {
        // As in PostgreSQL, the delete stands and nothing is inserted or counted.
        f_dm_stamp_deleted(ctx, target, old);
        changes.add(old_values(), Value());
        f_tg_after_row(ctx, target, "d", old_values(), Value(), Value());
        continue;
      }
    }
    ++count;
    Value xid = f_mv_write_xid(ctx);
    f_dm_stamp_deleted(ctx, target, old, xid);
    // A foreign key the update leaves as it was is not checked again: its
    // parent may be a row of this statement whose key changes, which the
    // referential actions after the rows follow.
    if (!f_dm_check_row(ctx, home, change, home_checks, kept, true, changes.sink(), kRowFirstValue)) return Value();
    // The new values move into the version unless something reads them after.
    const bool change_read = moved || changes.acts() || changes.checks_waiting() || f_tg_defined(ctx);
    Value version = change_read ? f_dm_append_row(ctx, home, change, xid)
                                : f_dm_append_row(ctx, home, std::move(change), xid);
    if (version.is_null()) return Value();
    if (!moved) follow_update(ctx, target, get(old, row::kCtid), get(version, row::kCtid));
    if (changes.acts()) changes.add(old_values(), change);
    if (changes.checks_waiting()) changes.check_later(old_values(), change, version);
    if (moved) {
      f_tg_after_row(ctx, target, "d", old_values(), Value(), Value());
      f_tg_after_row(ctx, home, "i", Value(), change, Value());
    } else if (f_tg_defined(ctx)) {
      f_tg_after_row(ctx, home, "u", old_values(), change, assigned_now());
    }
    if (returning.is_null()) continue;
    Value r = parent.is_null() ? f_dm_returning_row(ctx, returning, version) : routed_returning(ctx, returning, version, home);
    if (r.is_null()) return Value();
    results.items().push_back(r);
  }
  if (!changes.run()) return Value();
  release_probing(versions);
  return tagged(results, "UPDATE", count);
}

Value delete_rows(const Value& ctx, const Value& plan);

// The parts of a partitioned table's UPDATE or DELETE, each over its
// partition; the statement's triggers are the partitioned table's.
Value partitioned_rows(const Value& ctx, const Value& plan) {
  Value results = Value::list();
  int64_t count = 0;
  bool updates = rt::r_text(get(plan, partdml_slot::kWord)).text_view() == "UPDATE";
  for (const Value& part : list_items(plan, partdml_slot::kParts)) {
    const Value& payload = get(part, plan_slot::kPayload);
    Value done = updates ? update_rows(ctx, payload) : delete_rows(ctx, payload);
    if (done.is_null() || f_ex_failed(ctx)) return Value();
    for (const Value& r : list_items(done, result_slot::kRows)) results.items().push_back(r);
    std::string_view tag = rt::r_text(get(done, result_slot::kTag)).text_view();
    int64_t changed = std::stoll(std::string(tag.substr(tag.rfind(' ') + 1)));
    count += changed;
    if (record_items(plan).size() > partdml_slot::kCounts) list_items(plan, partdml_slot::kCounts).push_back(num(changed));
  }
  return tagged(results, updates ? "UPDATE" : "DELETE", count);
}

Value delete_rows(const Value& ctx, const Value& plan) {
  const Value& target = get(plan, delete_slot::kTarget);
  if (f_dm_plain_view(target)) {
    Value matched = view_matching(ctx, target, get(plan, delete_slot::kCondition));
    if (f_ex_failed(ctx)) return Value();
    return instead_rows(ctx, target, "d", matched, {}, get(plan, delete_slot::kReturning), Value());
  }
  Value versions = f_dm_matching(ctx, target, get(plan, delete_slot::kCondition), get(plan, delete_slot::kAccess));
  if (f_ex_failed(ctx)) return Value();
  Value keys = f_dm_referencing_rows(ctx, target);
  const Value& returning = get(plan, delete_slot::kReturning);
  const Value& session = get(ctx, ctx::kSession);
  Value results = Value::list();
  int64_t count = 0;
  TriggerEnds ends(ctx, target);
  AfterRows changes(ctx, target, keys);
  for (const Value& version : record_items(versions)) {
    rt::pause_point();
    // A cascade of this statement may have deleted a selected row already;
    // a BEFORE trigger of an earlier row may not have.
    int64_t xmax = int_of(f_mv_xmax(version));
    if (xmax != 0 && own_xid(session, xmax)) {
      if (!ends.ended(version)) continue;
      fail_triggered_change(ctx, "updated");
      return Value();
    }
    Value old_values = f_mv_row_values(target, version);
    Value kept = ends.before_rows("d", old_values, Value(), Value());
    if (f_ex_failed(ctx)) return Value();
    if (kept.is_null()) continue;
    if (ends.ended(version)) {
      fail_triggered_change(ctx, "deleted");
      return Value();
    }
    f_dm_stamp_deleted(ctx, target, version);
    ++count;
    changes.add(old_values, Value());
    f_tg_after_row(ctx, target, "d", old_values, Value(), Value());
    if (returning.is_null()) continue;
    Value r = f_dm_returning_row(ctx, returning, version);
    if (r.is_null()) return Value();
    results.items().push_back(r);
  }
  if (!changes.run()) return Value();
  release_probing(versions);
  return tagged(results, "DELETE", count);
}

}  // namespace

namespace {
// An item of the references f_dm_check_own_references takes.
enum OwnReferenceSlot : size_t { kOwnRelation, kOwnKey, kOwnVersion };
}  // namespace

bool f_dm_check_own_references(const Value& ctx, const Value& references, size_t log_start) {
  if (record_items(references).empty()) return true;
  std::unordered_map<const rt::ValueList*, Value> successors = replaced_since(ctx, log_start);
  rt::Budget budget = row_budget();
  for (const Value& r : record_items(references)) {
    const rt::ValueList& item = record_items(r);
    Value version = item[kOwnVersion];
    while (int_of(f_mv_xmax(version)) != 0) {
      budget.spend();
      auto next = successors.find(&record_items(version));
      if (next == successors.end()) break;
      version = next->second;
    }
    if (int_of(f_mv_xmax(version)) != 0) continue;
    if (f_dm_check_fk(ctx, item[kOwnRelation], item[kOwnKey], f_mv_values_list(version)).is_null()) return false;
  }
  return true;
}

// Each statement that writes rows holds pauses for other sessions but
// between rows (rt::pause_point in its row loops).
Value f_dm_run_update(const Value& ctx, const Value& plan) {
  rt::PauseHold hold;
  return f_tg_run_dml(ctx, plan, get(plan, update_slot::kTarget), "u", update_rows, get(plan, update_slot::kSets));
}

Value f_dm_run_delete(const Value& ctx, const Value& plan) {
  rt::PauseHold hold;
  return f_tg_run_dml(ctx, plan, get(plan, delete_slot::kTarget), "d", delete_rows);
}

Value f_dm_run_partitioned(const Value& ctx, const Value& plan) {
  bool updates = rt::r_text(get(plan, partdml_slot::kWord)).text_view() == "UPDATE";
  rt::PauseHold hold;
  return f_tg_run_dml(ctx, plan, get(plan, partdml_slot::kTable), updates ? "u" : "d", partitioned_rows);
}

}  // namespace pg_library
