// Table rewrite and TRUNCATE. Every statement that changes an existing
// table works on a new version of its relation record: the columns, every
// constraint and the index structures are copied, the old version is
// stamped ended and the new one registered, so the change commits or rolls
// back with its transaction. The new version's row list is the old
// version's own list, with its row versions (dead ones with their stamps):
// a stamp or a version written later is one the old version's readers
// would judge the same way, and the journal notes the table's row changes
// as any others. A statement that edits the stored values first takes its
// own list of copies of them (f_dm_own_rows) and builds the indexes again
// over them, and then the journal carries the table whole. Otherwise a
// rewrite costs a copy of each B-tree index (GIN indexes are built again).
// A column added without a value for the stored rows, or with a constant
// default, leaves them as they are: a version narrower than the columns
// reads each column past its end as the column's missing value (null, or
// the default computed once).
// TRUNCATE is no rewrite: it ends every visible row version in place, as a
// DELETE without a condition does. A constraint no snapshot can read is
// not copied into a new version, and a commit that changed the catalogue
// takes every record no snapshot can read out of its list, so that the
// cost of a table's DDL follows its live definition, not its history.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"
#include "value/budget.h"
#include "value/list_moving.h"
#include "value/statement_cancel.h"

namespace pg_library {
namespace {

using rt::Value;
namespace tr = tree::truncate;

std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }

Value copy_list(const Value& list) { return Value::list(rt::ValueList(record_items(list))); }

Value copy_constraint(const Value& c) {
  Value out = copy_list(c);
  put(out, cons::kColumns, copy_list(get(c, cons::kColumns)));
  const Value& descending = get(c, cons::kDescending);
  put(out, cons::kDescending, descending.is_list() ? copy_list(descending) : descending);
  put(out, cons::kIndex, get(c, cons::kIndex).is_null() ? Value() : Value::list());
  put(out, cons::kBound, Value());
  return out;
}

bool running_other(const Value& ctx, int64_t xid) {
  if (xid == 0) return false;
  return xid_status(get(ctx, ctx::kDatabase), xid) == xact::kRunning && !own_xid(get(ctx, ctx::kSession), xid);
}

std::string_view relkind(const Value& relation) {
  const Value& view = get(relation, rel::kView);
  if (view.is_list()) return rt::r_text(get(view, view::kKind)).text_view();
  return "r";
}

// The new version's index structures over the row versions it shares with
// the old one: each B-tree the old version keeps, shared as the row list is
// (what later writes insert are versions the old version's readers cannot
// see, what pruning takes out are versions no snapshot reads, and a change
// that rewrites the rows builds new trees), or all built again from the rows
// when one is not a B-tree (GIN's trees, one not built). made[i] is the copy
// of old[from[i]].
void copy_keys(const Value& ctx, const Value& fresh, const Value& relation, const std::vector<size_t>& from) {
  const rt::ValueList& old = list_items(relation, rel::kConstraints);
  const rt::ValueList& made = list_items(fresh, rel::kConstraints);
  std::vector<std::pair<size_t, Value>> trees;
  for (size_t i = 0; i < made.size() && i < from.size(); ++i) {
    if (get(made[i], cons::kIndex).is_null() || f_dm_index_retired(ctx, made[i])) continue;
    const Value& tree = get(old[from[i]], cons::kIndex);
    if (!f_bt_is_tree(tree)) {
      f_dm_rebuild_keys(ctx, fresh);
      return;
    }
    trees.emplace_back(i, tree);
  }
  for (auto& [i, tree] : trees) put(made[i], cons::kIndex, tree);
}

// Whether no snapshot can read the record any more: it ended in a committed
// transaction no held snapshot predates, or began in an aborted one. Work
// outside any statement (a rebuild from an image) holds no server and lets
// nothing go.
bool gone_for_all(const Value& ctx, const Value& record, const StampSlots& at) {
  return get(ctx, ctx::kServer).is_list() && f_mv_stamps_dead_to_sessions(ctx, record, at);
}

// Whether a record is alive for every snapshot by its stamps alone: no
// transaction ended it and its own did not abort (`status`: the database's
// xid statuses). False leaves it to the snapshots, as for stamps that are
// not native integers.
[[gnu::always_inline]] inline bool surely_alive(const rt::ValueList& status, const Value& r, const StampSlots& at) {
  const rt::ValueList& items = record_items(r);
  if (items.size() <= std::max(at.xmin, at.xmax)) return false;
  const Value& xmin = items.data()[at.xmin];
  const Value& xmax = items.data()[at.xmax];
  if (!xmax.is_native() || xmax.as_native() != 0 || !xmin.is_native()) return false;
  const int64_t x = xmin.as_native();
  if (x < 0 || x >= static_cast<int64_t>(status.size())) return false;
  const Value& settled = status.data()[x];
  return settled.is_native() && settled.as_native() != xact::kAborted;
}

// Takes out of a catalogue list the records no snapshot can read; true when
// one went.
bool forget_gone(const Value& ctx, rt::ValueList& records, const StampSlots& at, rt::Budget& budget,
                 rt::ValueList* trees = nullptr) {
  const rt::ValueList& status = list_items(get(ctx, ctx::kDatabase), db::kStatus);
  // The snapshots are asked only from the first record that may go.
  auto alive = [&](const Value& r) { return surely_alive(status, r, at); };
  auto first = records.begin();
  for (; first != records.end(); ++first) {
    budget.spend();
    if (!alive(*first)) break;
  }
  if (first == records.end()) return false;
  const size_t before = records.size();
  records.erase(std::remove_if(first, records.end(),
                               [&](const Value& r) {
                                 budget.spend();
                                 if (alive(r) || !gone_for_all(ctx, r, at)) return false;
                                 if (trees && !get(r, cons::kIndex).is_null()) {
                                   // Taken out: a plan may still hold the record.
                                   trees->push_back(get(r, cons::kIndex));
                                   put(r, cons::kIndex, Value());
                                   put(r, cons::kBound, Value());
                                 }
                                 return true;
                               }),
                records.end());
  return records.size() != before;
}

// A dropped table's triggers, policies and grants are not stamped ended:
// they go once no version of their table is left in the catalogue, and a
// dropped sequence's grants once no version of it is.
void forget_orphans(const Value& database, rt::Budget& budget) {
  auto user_oid = [](const Value& record, size_t table) { return int_at(record, table) >= kFirstUserOid; };
  auto table_grant = [&](const Value& p) {
    const Value& kind = get(p, privilege::kKindKey);
    const bool table = kind.is_text() && (kind.text_view() == "r" || kind.text_view() == "s");
    return table && get(p, privilege::kObject).is_int() && user_oid(p, privilege::kObject);
  };
  // The OIDs that are kept are gathered only when a record may be an orphan.
  auto any = [&](size_t list, auto candidate) {
    const rt::ValueList& records = list_items(database, list);
    return std::any_of(records.begin(), records.end(), [&](const Value& r) {
      budget.spend();
      return candidate(r);
    });
  };
  if (!any(db::kTriggers, [&](const Value& t) { return user_oid(t, trigger::kTable); }) &&
      !any(db::kPolicies, [&](const Value& p) { return user_oid(p, policy::kTable); }) &&
      !any(db::kPrivileges, table_grant)) {
    return;
  }
  std::unordered_set<int64_t> kept;
  for (size_t list : {db::kRelations, db::kSequences}) {
    const size_t oid = list == db::kRelations ? rel::kOid : seq::kOid;
    for (const Value& r : list_items(database, list)) kept.insert(int_at(r, oid));
  }
  auto orphan = [&](const Value& record, size_t table) {
    budget.spend();
    return user_oid(record, table) && !kept.contains(int_at(record, table));
  };
  auto drop_if = [](rt::ValueList& records, auto gone) {
    records.erase(std::remove_if(records.begin(), records.end(), gone), records.end());
  };
  drop_if(list_items(database, db::kTriggers), [&](const Value& t) { return orphan(t, trigger::kTable); });
  drop_if(list_items(database, db::kPolicies), [&](const Value& p) { return orphan(p, policy::kTable); });
  drop_if(list_items(database, db::kPrivileges), [&](const Value& p) {
    return table_grant(p) && orphan(p, privilege::kObject);
  });
}

}  // namespace

void f_dm_release_dead_versions(const Value& ctx, const Value& oid) {
  // Work outside any statement (a rebuild from an image) holds no server.
  if (!get(ctx, ctx::kServer).is_list()) return;
  const rt::ValueList& status = list_items(get(ctx, ctx::kDatabase), db::kStatus);
  for (const Value& r : list_items(get(ctx, ctx::kDatabase), db::kRelations)) {
    if (!oid.is_null() && !rt::eq(get(r, rel::kOid), oid)) continue;
    if (surely_alive(status, r, rel::kStamps)) continue;  // no snapshot's to lose
    const rt::ValueList& constraints = list_items(r, rel::kConstraints);
    const bool holds = !list_items(r, rel::kRows).empty() ||
                       std::any_of(constraints.begin(), constraints.end(),
                                   [](const Value& c) { return !get(c, cons::kIndex).is_null(); });
    if (!holds || !f_mv_stamps_dead_to_sessions(ctx, r, rel::kStamps)) continue;
    // Taken out first, then freed a run at a time: a commit that may pause
    // (a dropped table's) pauses while it frees millions of rows.
    Value rows = get(r, rel::kRows);
    put(r, rel::kRows, Value::list());
    std::vector<Value> trees;
    for (const Value& c : list_items(r, rel::kConstraints)) {
      trees.push_back(get(c, cons::kIndex));
      put(c, cons::kIndex, Value());
      put(c, cons::kBound, Value());
    }
    for (const Value& t : trees) f_bt_release(t);
    release_probing(rows);
  }
}

Value f_dm_forget_dead_versions(const Value& ctx) {
  rt::ValueList trees;
  if (!get(ctx, ctx::kServer).is_list()) return Value::list();
  const Value& database = get(ctx, ctx::kDatabase);
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk too long");
  rt::ValueList& relations = list_items(database, db::kRelations);
  if (forget_gone(ctx, relations, rel::kStamps, budget)) {
    // The map of the relations' identities holds their positions.
    if (record_items(database).size() > db::kRelationIndex) put(database, db::kRelationIndex, Value());
  }
  for (const Value& r : relations) forget_gone(ctx, list_items(r, rel::kConstraints), cons::kStamps, budget, &trees);
  // The other catalogue lists whose dropped records would pile up the same
  // way; the row locks and advisory locks are no catalogue.
  const std::pair<size_t, StampSlots> others[] = {
      {db::kSequences, seq::kStamps},
      {db::kTypes, type::kStamps},
      {db::kProcs, proc::kStamps},
      {db::kExtensions, ext::kStamps},
      {db::kPrivileges, privilege::kStamps},
      {db::kTriggers, trigger::kStamps},
      {db::kPolicies, policy::kStamps},
      {db::kEventTriggers, event_trigger::kStamps},
  };
  for (const auto& [list, at] : others) forget_gone(ctx, list_items(database, list), at, budget);
  forget_orphans(database, budget);
  return Value::list(std::move(trees));
}

Value f_dm_clone_table(const Value& ctx, const Value& relation) {
  f_dm_release_dead_versions(ctx, get(relation, rel::kOid));
  Value xid = f_mv_write_xid(ctx);
  const Value& command = get(get(ctx, ctx::kSession), sess::kCommand);
  Value columns = Value::list();
  for (const Value& c : list_items(relation, rel::kColumns)) columns.items().push_back(copy_list(c));
  // The row list itself: a version a later write appends is one the old
  // version's readers cannot see, and a statement that edits the rows
  // takes its own list first (f_dm_own_rows).
  const Value& rows = get(relation, rel::kRows);
  // A constraint no snapshot can read is not carried into the new version.
  Value constraints = Value::list();
  std::vector<size_t> from;
  const rt::ValueList& old_constraints = list_items(relation, rel::kConstraints);
  for (size_t i = 0; i < old_constraints.size(); ++i) {
    if (gone_for_all(ctx, old_constraints[i], cons::kStamps)) continue;
    constraints.items().push_back(copy_constraint(old_constraints[i]));
    from.push_back(i);
  }
  Value fresh = copy_list(relation);
  put(fresh, rel::kColumns, columns);
  put(fresh, rel::kRows, rows);
  put(fresh, rel::kConstraints, constraints);
  put(fresh, rel::kStamps.xmin, xid);
  put(fresh, rel::kStamps.cmin, command);
  put(fresh, rel::kStamps.xmax, num(0));
  put(fresh, rel::kStamps.cmax, num(0));
  copy_keys(ctx, fresh, relation, from);
  put(relation, rel::kStamps.xmax, xid);
  put(relation, rel::kStamps.cmax, command);
  list_items(get(ctx, ctx::kDatabase), db::kRelations).push_back(fresh);
  return fresh;
}

void f_dm_own_rows(const Value& ctx, const Value& relation) {
  // Made into a list of its own a row at a time, with probes between: a
  // copy of the shared list first would touch millions of counts at once.
  const Value shared = get(relation, rel::kRows);
  Value rows = Value::list();
  rows.items().reserve(record_items(shared).size());
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& v : record_items(shared)) {
    probes.spend();
    rows.items().push_back(f_mv_make_row(f_mv_row_stamps(v), get(v, row::kCtid), f_mv_row_values(relation, v)));
  }
  put(relation, rel::kRows, std::move(rows));
  release_probing(shared);  // a list no other version holds (a second rewrite's)
  // Every copy is as wide as the columns: no missing value is read again,
  // and none is left to go stale under a later change of its column's type.
  for (const Value& c : list_items(relation, rel::kColumns)) {
    if (record_items(c).size() > column::kMissing) put(c, column::kMissing, Value());
  }
  // The index structures held the shared versions.
  f_dm_rebuild_keys(ctx, relation);
}

Value f_dm_table_in_use(const Value& ctx, const Value& relation) {
  // Only a running transaction of another session can be busy with rows.
  const Value& session = get(ctx, ctx::kSession);
  bool others = false;
  for (const Value& x : list_items(get(ctx, ctx::kDatabase), db::kRunning)) {
    if (!x.is_native() || !own_xid(session, x.as_native())) {
      others = true;
      break;
    }
  }
  if (!others) return Value();
  // One walk finds the first running xmin and the first running xmax; the
  // versions of one load share their stamps, so an answer is asked once per
  // run of equal ones.
  int64_t first_xmin = 0, first_xmax = 0, last_xmin = 0, last_xmax = 0;
  for (const Value& v : list_items(relation, rel::kRows)) {
    const Value* stamps = record_slots(f_mv_row_stamps(v), row_stamps::kSize);
    const int64_t xmin = int_of(stamps[row_stamps::kStamps.xmin]);
    if (xmin != last_xmin) {
      last_xmin = xmin;
      if (running_other(ctx, xmin)) {
        first_xmin = xmin;
        break;
      }
    }
    const int64_t xmax = int_of(stamps[row_stamps::kStamps.xmax]);
    if (first_xmax == 0 && xmax != last_xmax) {
      last_xmax = xmax;
      if (running_other(ctx, xmax)) first_xmax = xmax;
    }
  }
  const int64_t busy = first_xmin != 0 ? first_xmin : first_xmax;
  if (busy != 0) f_ex_wait(ctx, num(busy));
  return Value();
}

Value f_dm_live_versions(const Value& ctx, const Value& relation) {
  Value out = Value::list();
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& v : list_items(relation, rel::kRows)) {
    probes.spend();
    Value held = f_mv_state(ctx, f_mv_xmin(v), f_mv_xmax(v));
    std::string_view state = rt::r_text(held).text_view();
    if (state == "live") out.items().push_back(v);
  }
  return out;
}

Value f_dm_truncate(const Value& ctx, const Value& tree) {
  Value tables = Value::list();
  for (const Value& item : record_items(tr::tables(tree))) {
    const Value& name = rt::item_at(item, tree::name_item::kName);
    const Value& position = rt::item_at(item, tree::name_item::kPosition);
    if (f_mv_find_table(ctx, name).is_null() && !f_mv_find_sequence(ctx, name).is_null()) {
      f_ex_fail(ctx, Value::text("42809"), Value::text(quoted(name) + " is not a table"), position);
      return Value();
    }
    Value relation = f_dm_find_table(ctx, name, position);
    if (relation.is_null()) return Value();
    if (relkind(relation) != "r") {
      f_ex_fail(ctx, Value::text("42809"), Value::text(quoted(get(relation, rel::kName)) + " is not a table"),
                position);
      return Value();
    }
    tables.items().push_back(relation);
  }
  // A partitioned table holds no rows itself: its partitions, at every
  // level, are truncated with it.
  for (size_t i = 0; i < record_items(tables).size(); ++i) {
    const Value table = record_items(tables)[i];
    if (!f_dm_is_partitioned(table)) continue;
    const Value partitions = f_dm_partitions(ctx, table);
    for (const Value& partition : record_items(partitions)) tables.items().push_back(partition);
  }
  auto collected = [&](const Value& oid) {
    for (const Value& t : record_items(tables)) {
      if (rt::eq(get(t, rel::kOid), oid)) return true;
    }
    return false;
  };
  for (const Value& t : record_items(tables)) {
    // A key that references a partitioned table references the rows of
    // each of its partitions too.
    Value referencing = Value::list();
    for (Value up = t; !up.is_null(); up = f_dm_partition_parent(ctx, up)) {
      const Value keys = f_dm_referencing(ctx, up);
      for (const Value& pair : record_items(keys)) referencing.items().push_back(pair);
    }
    for (const Value& pair : record_items(referencing)) {
      const Value& from = rt::item_at(pair, ref_pair::kChild);
      if (collected(get(from, rel::kOid))) continue;
      f_ex_fail_full(ctx, Value::text("0A000"), Value::text("cannot truncate a table referenced in a foreign key constraint"),
                     num(0),
                     Value::text("Table " + quoted(get(from, rel::kName)) + " references " + quoted(get(t, rel::kName)) + "."),
                     Value::text("Truncate table " + quoted(get(from, rel::kName)) +
                                 " at the same time, or use TRUNCATE ... CASCADE."));
      return Value();
    }
  }
  Value xid = f_mv_write_xid(ctx);
  const Value& command = get(get(ctx, ctx::kSession), sess::kCommand);
  // Pauses come between rows, as for a DELETE.
  rt::PauseHold hold;
  for (const Value& t : record_items(tables)) {
    for (const Value& v : list_items(t, rel::kRows)) {
      rt::pause_point();
      if (!f_mv_version_visible(ctx, v)) continue;
      int64_t xmax = int_of(f_mv_xmax(v));
      if (xmax != 0 && own_xid(get(ctx, ctx::kSession), xmax)) continue;
      if (running_other(ctx, xmax)) {
        f_ex_wait(ctx, num(xmax));
        return Value();
      }
      if (xmax != 0 && xid_status(get(ctx, ctx::kDatabase), xmax) == xact::kCommitted) {
        f_ex_fail(ctx, Value::text("40001"), Value::text("could not serialize access due to concurrent update"), num(0));
        return Value();
      }
      f_mv_end_row(v, xid, command);
      f_dm_note_write(ctx, t, v, false);
    }
  }
  return Value::list({Value::list(), Value::text("TRUNCATE TABLE")});
}

void f_dm_note_write(const Value& ctx, const Value& relation, const Value& version, bool inserted) {
  const Value* c = record_slots(ctx, std::max(ctx::kSession, ctx::kDatabase) + 1);
  const Value& session = c[ctx::kSession];
  const Value& db = c[ctx::kDatabase];
  rt::ValueList& log = list_items(session, sess::kWriteLog);
  // A write of the same kind to the relation the last entry wrote joins it,
  // so that a bulk load costs the log one slot per row: the entry's version
  // slot then holds the run of versions (a list whose items are lists, where
  // a version's first item is its ctid).
  const Value* last = log.empty() ? nullptr : record_slots(log.back(), writelog::kSize);
  if (last && last[writelog::kRelation].same(relation) && last[writelog::kDatabase].same(db) &&
      rt::truth(last[writelog::kInserted]) == inserted) {
    const Value& held = last[writelog::kVersion];
    const rt::ValueList& items = record_items(held);
    if (!items.empty() && items[0].is_list()) {
      list_items(log.back(), writelog::kVersion).push_back(version);
    } else {
      put(log.back(), writelog::kVersion, Value::list({held, version}));
    }
  } else {
    Value made[] = {db, relation, version, Value::boolean(inserted)};
    log.push_back(rt::list_moving(made, writelog::kSize));
  }
  if (!inserted) {
    if (!get(session, sess::kSerializable).is_null()) f_mv_ssi_write(ctx, relation, version, false);
    Value& dead = ref(relation, rel::kDeadCount);
    if (dead.is_native()) {
      dead = num(dead.as_native() + 1);
    } else {
      dead = num(int_of(dead) + 1);
    }
  }
}

}  // namespace pg_library
