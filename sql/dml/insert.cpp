// The INSERT row writer and the row checks. Each row is built from its
// supplied values and the defaults of the other columns, checked in a fixed
// order (NOT NULL, CHECK constraints, then the unique keys and foreign keys
// in constraint order, stopping at the first failure), appended with its
// index entries, and handed to RETURNING. A failing row ends the statement;
// the rows it already appended are undone with the statement.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/executor/executor.h"
#include "sql/expressions/expressions.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"
#include "value/list_moving.h"
#include "value/statement_cancel.h"

namespace pg_library {
namespace {

using rt::Value;
namespace qr = bound::query_record;

Value T(std::string_view s) { return Value::text(s); }

Value insert_rows(const Value& ctx, const Value& plan);
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }

// The environment of a row being checked: one frame holding the row as an
// unstamped version.
Value row_env(const Value& values) { return f_ex_env(Value::list({f_dm_unstamped(values)}), Value(), Value()); }

const Value& no_rows_env() {
  static const Value env = [] {
    Value e = f_ex_env(Value::list(), Value(), Value());
    rt::make_immortal(e);
    return e;
  }();
  return env;
}

std::string failing_row(const Value& relation, const Value& values) {
  return "Failing row contains " + text_of(f_dm_row_text(relation, values)) + ".";
}

bool not_null_ok(const Value& ctx, const Value& relation, const Value& values) {
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  const rt::ValueList& v = record_items(values);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!v[i].is_null() || !bool_at(columns[i], column::kNotNull) || bool_at(columns[i], column::kDropped)) continue;
    f_ex_fail_object(ctx, T("23502"),
                     T("null value in column \"" + text_of(get(columns[i], column::kName)) + "\" of relation \"" +
                       text_of(get(relation, rel::kName)) + "\" violates not-null constraint"),
                     T(failing_row(relation, values)),
                     f_dm_violation_object(relation, get(columns[i], column::kName), Value()));
    return false;
  }
  return true;
}

bool checks_ok(const Value& ctx, const Value& relation, const Value& values, const Value& checks,
               bool views = true) {
  const rt::ValueList& list = record_items(checks);
  if (list.empty()) return true;
  Value env = row_env(values);
  for (const Value& entry : list) {
    if (!views && get(entry, check_slot::kConstraint).is_null() &&
        rt::eq(get(entry, rls_check_slot::kTag), T(kViewCheckTag))) {
      continue;
    }
    Value result = f_ex_eval(ctx, get(entry, check_slot::kCondition), env);
    if (f_ex_failed(ctx)) return false;
    const Value& c = get(entry, check_slot::kConstraint);
    // A row-security check (no constraint) passes only on true.
    if (c.is_null()) {
      if (result.is_bool() && result.as_bool()) continue;
      if (rt::eq(get(entry, rls_check_slot::kTag), T(kViewCheckTag))) {
        f_ex_fail_full(
            ctx, T("44000"),
            T("new row violates check option for view \"" + text_of(get(entry, rls_check_slot::kTable)) + "\""), num(0),
            T(failing_row(relation, values)), Value());
        return false;
      }
      f_ex_fail(ctx, T("42501"), f_ro_rls_message(entry), num(0));
      return false;
    }
    if (!result.is_bool() || result.as_bool()) continue;
    f_ex_fail_object(ctx, T("23514"),
                     T("new row for relation \"" + text_of(get(relation, rel::kName)) +
                       "\" violates check constraint \"" + text_of(get(c, cons::kName)) + "\""),
                     T(failing_row(relation, values)), f_dm_violation_object(relation, Value(), get(c, cons::kName)));
    return false;
  }
  return true;
}

// Whether two keys of an index hold equal values, entry by entry.
bool keys_match(const Value& types, const Value& a, const Value& b) {
  for (size_t i = 0; i < record_items(a).size(); ++i) {
    const Value& x = rt::item_at(a, i);
    const Value& y = rt::item_at(b, i);
    if (x.is_null() || y.is_null() || compare_values(rt::item_at(types, i), x, y) != 0) return false;
  }
  return true;
}

// The key's other holders: an index over plain columns is probed through
// any index that leads with them, an expression index through its own tree.
Value key_holders(const Value& ctx, const Value& relation, const Value& c, const Value& key) {
  const Value& columns = get(c, cons::kColumns);
  if (get(c, cons::kCheck).is_null() || get(c, cons::kIndex).is_null()) {
    return f_dm_prune(ctx, relation, f_dm_candidates(relation, columns, key));
  }
  Value n = num(static_cast<int64_t>(record_items(key).size())), yes = Value::boolean(true);
  return f_dm_prune(ctx, relation, f_bt_range(get(c, cons::kIndex), key, n, yes, key, n, yes, compare_values));
}

// Whether the tree that key_holders would search holds no entry under the
// key: then there is nothing to judge (nor to prune), and no list is built.
bool surely_unheld(const Value& relation, const Value& c, const Value& key) {
  const Value& columns = get(c, cons::kColumns);
  Value index = get(c, cons::kCheck).is_null() || get(c, cons::kIndex).is_null() ? f_dm_index_on(relation, columns)
                                                                                    : c;
  if (index.is_null()) return false;
  auto first = [](void*, const Value&) { return false; };
  return f_bt_visit_equal(get(index, cons::kIndex), key, record_items(key).size(), first, nullptr, compare_values) == 0;
}

bool has_null(const Value& key) {
  for (const Value& v : record_items(key)) {
    if (v.is_null()) return true;
  }
  return false;
}

// The live version holding the key, or null: for none, and after an error
// (a pending holder records a lock wait).
Value holder_of(const Value& ctx, const Value& relation, const Value& c, const Value& key) {
  if (surely_unheld(relation, c, key)) return Value();
  Value types = f_dm_key_types(ctx, relation, c);
  Value candidates = key_holders(ctx, relation, c, key);
  rt::Budget budget(limits::kCatalogueSteps, "too many row versions under one key");
  for (const Value& v : record_items(candidates)) {
    budget.spend();
    Value other = f_dm_version_key(ctx, relation, c, v);
    if (other.is_null()) return Value();
    if (!keys_match(types, other, key)) continue;
    Value held = f_mv_state(ctx, f_mv_xmin(v), f_mv_xmax(v));
    std::string_view state = rt::r_text(held).text_view();
    if (state == "dead") continue;
    if (state == "pending") {
      f_ex_wait(ctx, f_dm_pending_xid(ctx, v));
      return Value();
    }
    return v;
  }
  return Value();
}

bool unique_ok(const Value& ctx, const Value& relation, const Value& c, const Value& values) {
  Value key = f_dm_con_key(ctx, relation, c, values);
  if (key.is_null()) return false;
  if (has_null(key)) return true;
  if (holder_of(ctx, relation, c, key).is_null()) return !f_ex_failed(ctx);
  // The key's values only where the role may read them.
  bool plain = get(c, cons::kCheck).is_null() || get(c, cons::kIndex).is_null();
  Value detail = f_ro_key_visible(ctx, relation, plain ? get(c, cons::kColumns) : Value())
                     ? T("Key " + text_of(f_dm_con_key_text(ctx, relation, c, key)) + " already exists.")
                     : Value();
  f_ex_fail_object(ctx, T("23505"),
                   T("duplicate key value violates unique constraint \"" + text_of(get(c, cons::kName)) + "\""),
                   detail, f_dm_violation_object(relation, Value(), get(c, cons::kName)));
  return false;
}

// Whether the new row keeps the old row's values in every column of a key
// over plain columns. Its other holders are then the old row's: none that
// the key's check would count, as they held the key beside the old row.
bool key_kept(const Value& c, const Value& values, const Value& old, size_t old_first) {
  if (old.is_null()) return false;
  for (const Value& n : list_items(c, cons::kColumns)) {
    int64_t column = int_of(n);
    if (column < 0) return false;
    size_t at = static_cast<size_t>(column);
    // A stored version narrower than the key's column reads its missing
    // value there: not taken as kept, so the key is searched again.
    if (old_first + at >= record_items(old).size()) return false;
    if (!rt::item_at(values, at).same(rt::item_at(old, old_first + at))) return false;
  }
  return true;
}

// key_kept over key columns that both rows hold; false for any other.
bool kept_within(const Value& c, const Value& values, const Value& old, size_t old_first) {
  if (old.is_null() || record_items(old).size() < old_first) return false;
  size_t width = std::min(record_items(values).size(), record_items(old).size() - old_first);
  for (const Value& n : list_items(c, cons::kColumns)) {
    if (!n.is_native() || n.as_native() < 0 || static_cast<size_t>(n.as_native()) >= width) return false;
  }
  return key_kept(c, values, old, old_first);
}

// With `later`, a foreign key to the row's own table is kept there to be
// checked after the statement's rows instead of now.
bool keys_ok(const Value& ctx, const Value& relation, const Value& values, const Value& old, size_t old_first,
             bool kept_references_pass, std::vector<ParentKeyChanges::OwnReference>* later) {
  // DISABLE TRIGGER ALL turns the foreign key checks off; unique keys stay.
  int checks_fk = -1;
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    // A key the update leaves as it was is not checked, whatever the
    // constraint's visibility: that test comes after the cheaper ones.
    bool unique = f_dm_is_unique(c);
    if (unique && kept_within(c, values, old, old_first)) continue;
    if (!unique && rt::r_text(get(c, cons::kKind)).text_view() != "f") continue;
    if (!unique && kept_references_pass && kept_within(c, values, old, old_first)) continue;
    if (!stamped_visible(ctx, c, cons::kStamps)) continue;
    if (unique) {
      if (!key_kept(c, values, old, old_first) && !unique_ok(ctx, relation, c, values)) return false;
    } else {
      if (checks_fk < 0) checks_fk = f_dm_key_triggers_off(ctx, relation) ? 0 : 1;
      if (checks_fk == 1 && later != nullptr &&
          rt::eq(get(get(c, cons::kReferences), fk_ref::kTable), get(relation, rel::kOid))) {
        later->push_back({relation, c, values});
        continue;
      }
      if (checks_fk == 1 && f_dm_check_fk(ctx, relation, c, values).is_null()) return false;
    }
  }
  return true;
}

// The casts of the source query's values to their target columns.
struct SourceCasts {
  std::vector<Value> from, to, typmods;
  std::vector<bool> same;

  SourceCasts(const Value& plan) {
    const rt::ValueList& types = list_items(get(plan, insert_slot::kQuery), qr::kTypes);
    const rt::ValueList& targets = list_items(plan, insert_slot::kColumns);
    const Value& columns = get(get(plan, insert_slot::kTarget), rel::kColumns);
    for (size_t j = 0; j < targets.size(); ++j) {
      const Value& column = rt::item_at(columns, static_cast<size_t>(int_of(targets[j])));
      from.push_back(j < types.size() ? types[j] : Value());
      to.push_back(get(column, column::kType));
      typmods.push_back(get(column, column::kTypmod));
      same.push_back(rt::eq(from.back(), to.back()) && int_of(typmods.back()) < 0);
    }
  }

  // Casts the row's values in place; false after a failed cast.
  bool apply(const Value& ctx, const Value& row) const {
    static const Value no = Value::boolean(false), zone = num(0);
    rt::ValueList& values = record_items(row);
    for (size_t j = 0; j < values.size() && j < to.size(); ++j) {
      if (same[j] || values[j].is_null()) continue;
      Value cast = f_ty_cast_tz(values[j], from[j], to[j], typmods[j], no, zone);
      if (!rt::truth(get(cast, conversion_slot::kOk))) {
        f_ex_fail_pair(ctx, get(cast, conversion_slot::kError), num(0));
        return false;
      }
      values[j] = get(cast, conversion_slot::kValue);
    }
    return true;
  }
};

// The rows of the source query, each value cast to its target column.
Value query_rows(const Value& ctx, const Value& plan) {
  const Value& query = get(plan, insert_slot::kQuery);
  Value rows = f_ex_run_query(ctx, query, Value());
  if (f_ex_failed(ctx)) return Value();
  // Subscripted targets: each row becomes its folded column values.
  const Value& folded = get(plan, insert_slot::kSubscripts);
  if (folded.is_list()) {
    rt::Budget probes = rt::Budget::unbounded();
    for (Value& row : record_items(rows)) {
      probes.spend();
      Value env = f_ex_env(Value::list({row}), Value(), Value());
      Value values = Value::list();
      for (const Value& e : record_items(folded)) {
        values.items().push_back(f_ex_eval(ctx, e, env));
        if (f_ex_failed(ctx)) return Value();
      }
      row = values;
    }
    return rows;
  }
  SourceCasts casts(plan);
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& row : record_items(rows)) {
    probes.spend();
    if (!casts.apply(ctx, row)) return Value();
  }
  return rows;
}

// Whether the source query's rows may be written as they are read: its
// range table holds only tables other than the target, no trigger can
// write behind a row, and the target is a plain table. Each row written
// is then invisible to the rest of the scan (its command is the
// statement's), and nothing else writes the tables read.
bool writes_as_read(const Value& ctx, const Value& plan) {
  if (get(plan, insert_slot::kSubscripts).is_list()) return false;
  const Value& target = get(plan, insert_slot::kTarget);
  if (f_dm_plain_view(target) || f_dm_is_partitioned(target) || f_tg_defined(ctx)) return false;
  const Value& oid = get(target, rel::kOid);
  for (const Value& entry : list_items(get(plan, insert_slot::kQuery), qr::kRangeTable)) {
    const Value& kind = get(entry, bound::range_table_entry::kKind);
    if (!kind.is_text() || kind.text_view() != "table") return false;
    if (rt::eq(get(get(entry, bound::range_table_entry::kSource), rel::kOid), oid)) return false;
  }
  return true;
}

}  // namespace

Value f_dm_key_holder(const Value& ctx, const Value& relation, const Value& constraint, const Value& values) {
  Value key = f_dm_con_key(ctx, relation, constraint, values);
  if (key.is_null() || has_null(key)) return Value();
  return holder_of(ctx, relation, constraint, key);
}

Value f_dm_unstamped(const Value& values) { return f_mv_unstamped_row(values); }

Value f_dm_returning_row(const Value& ctx, const Value& returning, const Value& version) {
  Value env = f_ex_env(Value::list({version}), Value(), Value());
  Value out = Value::list();
  for (const Value& e : list_items(returning, qr::kOutputs)) {
    out.items().push_back(f_ex_eval(ctx, e, env));
    if (f_ex_failed(ctx)) return Value();
  }
  return out;
}

Value f_dm_append_row(const Value& ctx, const Value& relation, const Value& values) {
  return f_dm_append_row(ctx, relation, values, f_mv_write_xid(ctx));
}

Value f_dm_append_row(const Value& ctx, const Value& relation, const Value& values, const Value& xid) {
  return f_dm_append_row(ctx, relation, Value(values), xid);
}

Value f_dm_append_row(const Value& ctx, const Value& relation, Value&& values, const Value& xid) {
  const Value& session = get(ctx, ctx::kSession);
  Value version = f_mv_make_row(f_mv_new_row_stamps(get(relation, rel::kRows), xid, get(session, sess::kCommand)),
                                num(0), std::move(values));
  if (f_dm_heap_append(ctx, relation, version).is_null()) return Value();
  if (!get(session, sess::kSerializable).is_null()) f_mv_ssi_write(ctx, relation, version, true);
  return version;
}

Value f_dm_row_text(const Value& relation, const Value& values) {
  std::string out = "(";
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  bool first = true;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (bool_at(columns[i], column::kDropped)) continue;
    if (!first) out += ", ";
    first = false;
    const Value& v = f_mv_column_value(relation, values, i);
    out += v.is_null() ? std::string("null") : text_of(f_ty_out(get(columns[i], column::kType), v));
  }
  return T(out + ")");
}

Value f_dm_partition_checks(const Value& ctx, const Value& partition, const Value& planned) {
  Value own = f_dm_bind_checks(ctx, partition, f_ex_table_rte(partition, get(partition, rel::kName)));
  if (own.is_null()) return own;
  Value out = Value::list();
  bool placed = false;
  for (const Value& entry : record_items(planned)) {
    if (!get(entry, check_slot::kConstraint).is_null()) continue;
    if (!placed && rt::eq(get(entry, rls_check_slot::kTag), T(kViewCheckTag))) {
      for (const Value& c : record_items(own)) out.items().push_back(c);
      placed = true;
    }
    out.items().push_back(entry);
  }
  if (!placed) {
    for (const Value& c : record_items(own)) out.items().push_back(c);
  }
  return out;
}

bool f_dm_check_row(const Value& ctx, const Value& relation, const Value& values, const Value& checks,
                    const Value& old, bool kept_references_pass,
                    std::vector<ParentKeyChanges::OwnReference>* own_references, size_t old_first) {
  if (f_dm_is_partition(relation) && !f_dm_partition_holds(ctx, relation, values)) {
    f_ex_fail_full(ctx, T("23514"),
                   T("new row for relation \"" + text_of(get(relation, rel::kName)) + "\" violates partition constraint"),
                   num(0), T(failing_row(relation, values)), Value());
    return false;
  }
  return not_null_ok(ctx, relation, values) && checks_ok(ctx, relation, values, checks) &&
         keys_ok(ctx, relation, values, old, old_first, kept_references_pass, own_references);
}

namespace {

// Whether the supplied values are the whole row in column order, none of
// them a default marker.
bool supplies_every_column(const rt::ValueList& targets, const rt::ValueList& items, size_t width) {
  if (items.size() != width || targets.size() != width) return false;
  for (size_t j = 0; j < width; ++j) {
    if (int_of(targets[j]) != static_cast<int64_t>(j) || f_dm_is_default(items[j])) return false;
  }
  return true;
}

// The row in column order: item j of the `count` supplied at its target
// column, as `give(j, into)` makes it (false for a default marker), then
// the defaults of the columns no item gave, evaluated after every item.
// Null after an evaluation failed.
template <typename Give>
Value filled_row(const Value& ctx, const Value& plan, size_t width, size_t count, Give give) {
  const rt::ValueList& targets = list_items(plan, insert_slot::kColumns);
  Value filled = rt::list_of_nulls(width);
  rt::ValueList& values = filled.items();
  // Which columns the row supplies: on the stack for the usual widths.
  constexpr size_t kNarrow = 64;
  bool narrow[kNarrow] = {};
  std::vector<bool> wide(width > kNarrow ? width : 0, false);
  auto given = [&](size_t c) -> bool { return width > kNarrow ? wide[c] : narrow[c]; };
  Value spare;
  for (size_t j = 0; j < count; ++j) {
    bool placed = j < targets.size();
    size_t c = placed ? static_cast<size_t>(int_of(targets[j])) : 0;
    if (!give(j, placed ? values[c] : spare)) continue;
    if (f_ex_failed(ctx)) return Value();
    if (!placed) continue;
    if (width > kNarrow) {
      wide[c] = true;
    } else {
      narrow[c] = true;
    }
  }
  const rt::ValueList& defaults = list_items(plan, insert_slot::kDefaults);
  for (size_t c = 0; c < width; ++c) {
    if (given(c)) continue;
    values[c] = f_ex_eval(ctx, defaults[c], no_rows_env());
    if (f_ex_failed(ctx)) return Value();
  }
  return filled;
}

int64_t write_row(const Value& ctx, const Value& plan, Value row, const Value& results, const Value& condition,
                  const Value& partitions, ParentKeyChanges* changes);

// `taken`: the supplied list is the caller's to give up, and its values move.
int64_t insert_row(const Value& ctx, const Value& plan, const Value& supplied, const Value& results,
                   const Value& condition, const Value& partitions, bool taken, ParentKeyChanges* changes) {
  const Value& relation = get(plan, insert_slot::kTarget);
  size_t width = list_items(relation, rel::kColumns).size();
  const rt::ValueList& targets = list_items(plan, insert_slot::kColumns);
  rt::ValueList& items = record_items(supplied);
  if (taken && rt::is_sole_open_list(supplied) && supplies_every_column(targets, items, width)) {
    // already the row, in column order
    return write_row(ctx, plan, supplied, results, condition, partitions, changes);
  }
  taken = taken && rt::is_sole_open_list(supplied);
  Value row = filled_row(ctx, plan, width, std::min(items.size(), targets.size()), [&](size_t j, Value& into) {
    if (f_dm_is_default(items[j])) return false;
    if (taken) {
      into = std::move(items[j]);
    } else {
      into = items[j];
    }
    return true;
  });
  if (row.is_null()) return -1;
  return write_row(ctx, plan, std::move(row), results, condition, partitions, changes);
}

// The rest of an INSERT of one row, complete in column order.
int64_t write_row(const Value& ctx, const Value& plan, Value row, const Value& results, const Value& condition,
                  const Value& partitions, ParentKeyChanges* changes) {
  const Value& relation = get(plan, insert_slot::kTarget);
  if (!condition.is_null()) {
    Value keep = f_ex_eval(ctx, condition, row_env(row));
    if (f_ex_failed(ctx)) return -1;
    if (!keep.is_bool() || !keep.as_bool()) return 0;
  }
  // A view is the target only when its INSTEAD OF INSERT trigger takes the
  // row: what the trigger returns counts and is what RETURNING reads.
  if (f_dm_plain_view(relation)) {
    Value made = f_tg_instead(ctx, relation, "i", Value(), row);
    if (f_ex_failed(ctx)) return -1;
    if (made.is_null()) return 0;
    const Value& checks = get(plan, insert_slot::kChecks);
    if (checks.is_list() && !checks_ok(ctx, relation, made, checks)) return -1;
    if (get(plan, insert_slot::kReturning).is_null()) return 1;
    Value r = f_dm_returning_row(ctx, get(plan, insert_slot::kReturning), f_dm_unstamped(made));
    if (r.is_null()) return -1;
    results.items().push_back(r);
    return 1;
  }
  // A partitioned table's row is routed first; the partition is then the
  // target of every later step, with its own checks and keys.
  Value target = relation;
  Value checks = get(plan, insert_slot::kChecks);
  if (f_dm_is_partitioned(relation)) {
    target = f_dm_route(ctx, relation, row, partitions);
    if (target.is_null()) return -1;
    checks = f_dm_partition_checks(ctx, target, checks);
    if (checks.is_null()) return -1;
  }
  // BEFORE ROW triggers see the completed row and may change or drop it,
  // before its constraints and any arbiter.
  if (f_tg_defined(ctx)) {
    row = f_tg_before_rows(ctx, target, "i", Value(), row, Value());
    if (f_ex_failed(ctx)) return -1;
    if (row.is_null()) return 0;
  }
  // As PostgreSQL does, the proposed row meets its NOT NULL and CHECK
  // constraints before any arbiter is searched; the check options of views
  // test only the row that is written, inserted or updated.
  const Value& conflict = get(plan, insert_slot::kConflict);
  if (!conflict.is_null()) {
    if (!not_null_ok(ctx, target, row) || !checks_ok(ctx, target, row, checks, false)) return -1;
    int64_t handled = f_dm_insert_conflict(ctx, plan, target, checks, row, results, changes);
    if (f_ex_failed(ctx)) return -1;
    if (handled >= 0) return handled;
  }
  if (!f_dm_check_row(ctx, target, row, checks, Value(), false,
                      changes == nullptr ? nullptr : &changes->own_references)) {
    return -1;
  }
  Value version = f_dm_append_row(ctx, target, std::move(row), f_mv_write_xid(ctx));
  if (version.is_null()) return -1;
  if (f_tg_defined(ctx)) f_tg_after_row(ctx, target, "i", Value(), f_mv_values_list(version), Value());
  if (!get(plan, insert_slot::kReturning).is_null()) {
    Value r = f_dm_insert_returning(ctx, plan, target, version);
    if (r.is_null()) return -1;
    results.items().push_back(r);
  }
  return 1;
}

}  // namespace

int64_t f_dm_insert_row(const Value& ctx, const Value& plan, const Value& supplied, const Value& results,
                        const Value& condition, const Value& partitions, ParentKeyChanges* changes) {
  return insert_row(ctx, plan, supplied, results, condition, partitions, false, changes);
}

int64_t f_dm_insert_row(const Value& ctx, const Value& plan, Value&& supplied, const Value& results,
                        const Value& condition, const Value& partitions) {
  Value given = std::move(supplied);
  return insert_row(ctx, plan, given, results, condition, partitions, true, nullptr);
}

Value f_dm_insert_returning(const Value& ctx, const Value& plan, const Value& target, const Value& version) {
  const Value& returning = get(plan, insert_slot::kReturning);
  if (get(plan, insert_slot::kTarget).same(target)) return f_dm_returning_row(ctx, returning, version);
  Value values = f_mv_row_values(target, version);
  values.items().push_back(get(target, rel::kOid));
  Value routed = f_mv_make_row(f_mv_row_stamps(version), get(version, row::kCtid), std::move(values));
  return f_dm_returning_row(ctx, returning, routed);
}

Value f_dm_run_insert(const Value& ctx, const Value& plan) {
  rt::PauseHold hold;  // pauses come between rows
  // ON CONFLICT DO UPDATE fires the UPDATE statement triggers inside the
  // INSERT ones.
  const Value& conflict = get(plan, insert_slot::kConflict);
  bool updates = !conflict.is_null() &&
                 rt::r_text(get(conflict, conflict_slot::kAction)).text_view() == conflict_slot::kTagUpdate;
  return f_tg_run_dml(ctx, plan, get(plan, insert_slot::kTarget), updates ? "iu" : "i", insert_rows,
                      updates ? get(conflict, conflict_slot::kSets) : Value());
}

namespace {

// Room for n more items in a list that grows by doubling, so that the rows
// of one statement move the heap and the write log at most once.
void make_room(rt::ValueList& list, size_t n) {
  if (list.size() + n > list.capacity()) list.reserve(std::max(list.size() + n, list.capacity() * 2));
}

void make_room_for(const Value& ctx, const Value& plan, size_t n) {
  // One row grows the lists as a push would.
  if (n < 2) return;
  const Value& target = get(plan, insert_slot::kTarget);
  const Value& partition = get(target, rel::kPartition);
  bool routed = partition.is_list() && rt::eq(get(partition, image_partition::kForm), T("parent"));
  if (!routed && !f_dm_plain_view(target)) make_room(list_items(target, rel::kRows), n);
  make_room(list_items(get(ctx, ctx::kSession), sess::kWriteLog), n);
}

// The rows a source of one table without WHERE gives at most: its row
// versions; 0 for any other, which then grows the lists as it goes.
size_t source_bound(const Value& ctx, const Value& plan) {
  const Value& query = get(plan, insert_slot::kQuery);
  const rt::ValueList& range_table = list_items(query, qr::kRangeTable);
  if (range_table.size() != 1 || !get(query, qr::kWhere).is_null()) return 0;
  const Value& entry = range_table[0];
  if (!get(entry, bound::range_table_entry::kAccessPath).is_null()) return 0;
  Value rows = f_ex_proxy_rows(ctx, get(entry, bound::range_table_entry::kSource));
  return rows.is_list() ? rows.items().size() : 0;
}

Value insert_rows(const Value& ctx, const Value& plan) {
  Value results = Value::list();
  int64_t count = 0;
  // A partitioned target's partitions are found once for the statement's
  // rows, as PostgreSQL fixes them when the statement starts.
  const Value& target = get(plan, insert_slot::kTarget);
  Value partitions = f_dm_is_partitioned(target) ? f_dm_routing(ctx, target) : Value();
  ParentKeyChanges changes;
  const Value& rows = get(plan, insert_slot::kRows);
  if (!rows.is_null()) {
    make_room_for(ctx, plan, record_items(rows).size());
    size_t width = list_items(target, rel::kColumns).size();
    const Value& env = no_rows_env();
    for (const Value& row : record_items(rows)) {
      rt::pause_point();
      // Each item is evaluated into its column of the row, in item order.
      const rt::ValueList& items = record_items(row);
      Value values = filled_row(ctx, plan, width, items.size(), [&](size_t j, Value& into) {
        if (f_dm_is_default(items[j])) return false;
        into = f_ex_eval(ctx, items[j], env);
        return true;
      });
      if (values.is_null()) return Value();
      int64_t n = write_row(ctx, plan, std::move(values), results, Value(), partitions, &changes);
      if (n < 0) return Value();
      count += n;
    }
  } else {
    // Each source row is written as the scan reads it where that is sound,
    // so the statement holds no more than the row in hand beyond what it
    // writes.
    bool streamed = false;
    if (writes_as_read(ctx, plan)) {
      make_room_for(ctx, plan, source_bound(ctx, plan));
      SourceCasts casts(plan);
      bool written = true;
      streamed = f_ex_select_each(ctx, get(plan, insert_slot::kQuery), Value(), [&](const Value& row) {
        if (!casts.apply(ctx, row)) return written = false;
        int64_t n = insert_row(ctx, plan, row, results, Value(), partitions, true, &changes);
        if (n < 0) return written = false;
        count += n;
        rt::pause_point();
        return true;
      });
      if (streamed && (!written || f_ex_failed(ctx))) return Value();
    }
    if (!streamed) {
      Value source;
      {
        // Read before any row is written: the query pauses as a read does.
        rt::PauseLift lift;
        source = query_rows(ctx, plan);
      }
      if (source.is_null()) return Value();
      make_room_for(ctx, plan, record_items(source).size());
      for (const Value& row : record_items(source)) {
        rt::pause_point();
        int64_t n = f_dm_insert_row(ctx, plan, row, results, Value(), partitions, &changes);
        if (n < 0) return Value();
        count += n;
      }
      release_probing(source);
    }
  }
  for (const ParentKeyChanges::OwnReference& r : changes.own_references) {
    if (f_dm_check_fk(ctx, r.relation, r.key, r.values).is_null()) return Value();
  }
  for (const ParentKeyChanges::Change& c : changes.changes) {
    if (f_dm_on_parent_change(ctx, c.relation, c.old_values, c.new_values, c.keys).is_null()) return Value();
  }
  Value made[] = {results, f_dm_count_tag("INSERT 0", count)};
  return rt::list_moving(made, result_slot::kSize);
}

}  // namespace

}  // namespace pg_library
