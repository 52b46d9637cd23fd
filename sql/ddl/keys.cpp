// Index entries and key checks. Every new row version enters the heap and
// every index structure of its table here: one B-tree insertion per index,
// so a row into a table with k indexes costs O(k log n). Unique and foreign
// keys are checked by a range probe of an index that leads with the key's
// columns (a scan of the heap only when no index serves). Keys compare by
// value and judge each candidate by its transaction state, not by the
// statement's snapshot: a committed row counts, a row another transaction is
// still writing makes the statement wait, a dead one is passed over.
#include <string>

#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/executor/executor.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }

const Value& column_at(const Value& relation, const Value& number) {
  return rt::item_at(get(relation, rel::kColumns), static_cast<size_t>(int_of(number)));
}
Value values_of(const Value& version) { return f_mv_values_list(version); }
// Column `number` of a row of the relation, its missing value past the
// end of a version stored before the column was added.
const Value& value_at(const Value& relation, const Value& values, const Value& number) {
  return f_mv_column_value(relation, values, static_cast<size_t>(int_of(number)));
}

bool has_structure(const Value& c) { return !get(c, cons::kIndex).is_null(); }
bool has_tree(const Value& c) { return has_structure(c) && !f_dm_is_gin(c); }

// The state's own text: a view of the returned value would outlive it.
std::string state_of(const Value& ctx, const Value& version) {
  return std::string(
      rt::r_text(f_mv_state(ctx, f_mv_xmin(version), f_mv_xmax(version))).text_view());
}

// An integer referencing value compared with a numeric key as a numeric.
Value widened(const Value& value, int64_t from, int64_t to) {
  if (from == to || value.is_null()) return value;
  if (to == oid::kNumeric && f_ty_is_int(num(from))) return Value::list({value, num(0)});
  // An integer or numeric key into a float key compares as the float.
  if (!f_ty_is_float(num(to)) || f_ty_is_float(num(from)) || !f_ty_is_numberish(num(from))) return value;
  Value cast = f_ty_cast(value, num(from), num(to), num(-1), Value::boolean(false));
  return rt::truth(rt::item_at(cast, conversion_slot::kOk)) ? rt::item_at(cast, conversion_slot::kValue) : value;
}

}  // namespace

Value f_dm_key_of(const Value& relation, const Value& columns, const Value& values) {
  Value key = Value::list();
  for (const Value& n : record_items(columns)) key.items().push_back(value_at(relation, values, n));
  return key;
}

bool f_dm_key_has_null(const Value& relation, const Value& columns, const Value& values) {
  for (const Value& n : record_items(columns)) {
    if (value_at(relation, values, n).is_null()) return true;
  }
  return false;
}

bool f_dm_keys_equal(const Value& relation, const Value& columns, const Value& a, const Value& b) {
  for (const Value& n : record_items(columns)) {
    const Value& x = value_at(relation, a, n);
    const Value& y = value_at(relation, b, n);
    if (x.is_null() || y.is_null()) return false;
    if (compare_values(get(column_at(relation, n), column::kType), x, y) != 0) return false;
  }
  return true;
}

bool f_dm_index_retired(const Value& ctx, const Value& index) {
  // Work outside any statement (a rebuild from an image) holds no server.
  if (int_at(index, cons::kStamps.xmax) == 0 || !get(ctx, ctx::kServer).is_list()) return false;
  if (!f_mv_stamps_dead_to_sessions(ctx, index, cons::kStamps)) return false;
  put(index, cons::kIndex, Value());
  put(index, cons::kBound, Value());
  return true;
}

Value f_dm_heap_append(const Value& ctx, const Value& relation, const Value& version) {
  int64_t ctid = int_at(relation, rel::kNextCtid);
  put(version, row::kCtid, num(ctid));
  put(relation, rel::kNextCtid, num(ctid + 1));
  f_dm_note_write(ctx, relation, version, true);
  list_items(relation, rel::kRows).push_back(version);
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    if (!has_structure(c) || f_dm_index_retired(ctx, c)) continue;
    if (f_dm_is_gin(c)) {
      if (f_dm_gin_insert(ctx, relation, c, version).is_null()) return Value();
      continue;
    }
    Value key = f_dm_version_key(ctx, relation, c, version);
    if (key.is_null()) return Value();
    f_bt_insert(get(c, cons::kIndex), key, version, compare_values);
  }
  return version;
}

namespace {

// Takes a dead version's entries out of every index of the relation.
void drop_entries(const Value& ctx, const Value& relation, const Value& v) {
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    if (!has_structure(c)) continue;
    if (f_dm_is_gin(c)) {
      f_dm_gin_delete(ctx, relation, c, v);
      continue;
    }
    Value key = f_dm_version_key(ctx, relation, c, v);
    if (!key.is_null()) f_bt_delete(get(c, cons::kIndex), key, get(v, row::kCtid), compare_values);
  }
}

}  // namespace

// A candidate list nothing else holds is compacted in place; for any other
// the kept versions are a new list.
Value f_dm_prune(const Value& ctx, const Value& relation, const Value& candidates) {
  const rt::ValueList& items = record_items(candidates);
  size_t n = items.size();
  if (n < 2) return candidates;
  Value copied = rt::is_sole_open_list(candidates) ? Value() : Value::list();
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    const Value& v = items[i];
    if (!f_mv_stamps_dead_to_sessions(ctx, f_mv_row_stamps(v), row_stamps::kStamps)) {
      if (copied.is_list()) {
        copied.items().push_back(v);
      } else if (kept != i) {
        candidates.items()[kept] = v;
      }
      ++kept;
      continue;
    }
    drop_entries(ctx, relation, v);
  }
  if (copied.is_list()) return copied;
  // Few versions go at once: popping them costs less than a resize.
  while (candidates.items().size() > kept) candidates.items().pop_back();
  return candidates;
}

bool f_dm_is_gin(const Value& c) {
  const Value& method = get(c, cons::kMethod);
  return method.is_list() && !method.items().empty() && method.items().front().is_text() &&
         method.items().front().text_view() == "gin";
}

namespace {

// Each non-null key position's entries with the position's entry tree, as
// (tree, entries) pairs; false after a key expression failed.
template <typename Visit>
bool each_gin_entry_list(const Value& ctx, const Value& relation, const Value& c, const Value& version, Visit visit) {
  Value key = f_dm_version_key(ctx, relation, c, version);
  if (key.is_null()) return false;
  Value types = f_dm_key_types(ctx, relation, c);
  const rt::ValueList& values = record_items(key);
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].is_null()) continue;
    Value entries = f_dm_gin_entries(rt::item_at(types, i), f_ca_gin_opclass(c, i), values[i]);
    visit(rt::item_at(get(c, cons::kIndex), i), entries);
  }
  return true;
}

}  // namespace

Value f_dm_gin_new(const Value& ctx, const Value& relation, const Value& c) {
  Value trees = Value::list();
  Value types = f_dm_key_types(ctx, relation, c);
  for (const Value& type : record_items(types)) {
    trees.items().push_back(f_bt_new(Value::list({f_dm_gin_entry_type(type)})));
  }
  return trees;
}

Value f_dm_gin_insert(const Value& ctx, const Value& relation, const Value& c, const Value& version) {
  bool ok = each_gin_entry_list(ctx, relation, c, version, [&](const Value& tree, const Value& entries) {
    for (const Value& e : record_items(entries)) f_bt_insert(tree, Value::list({e}), version, compare_values);
  });
  return ok ? version : Value();
}

Value f_dm_gin_delete(const Value& ctx, const Value& relation, const Value& c, const Value& version) {
  const Value& ctid = get(version, row::kCtid);
  bool ok = each_gin_entry_list(ctx, relation, c, version, [&](const Value& tree, const Value& entries) {
    for (const Value& e : record_items(entries)) f_bt_delete(tree, Value::list({e}), ctid, compare_values);
  });
  return ok ? version : Value();
}

Value f_dm_index_on(const Value& relation, const Value& columns) {
  const rt::ValueList& wanted = record_items(columns);
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    if (!has_tree(c)) continue;
    const rt::ValueList& keys = list_items(c, cons::kColumns);
    if (keys.size() < wanted.size()) continue;
    bool leads = true;
    for (size_t i = 0; i < wanted.size() && leads; ++i) leads = rt::eq(keys[i], wanted[i]);
    if (leads) return c;
  }
  return Value();
}

Value f_dm_candidates(const Value& relation, const Value& columns, const Value& key) {
  Value index = f_dm_index_on(relation, columns);
  if (index.is_null()) return get(relation, rel::kRows);
  Value n = num(static_cast<int64_t>(record_items(key).size()));
  Value yes = Value::boolean(true);
  return f_bt_range(get(index, cons::kIndex), key, n, yes, key, n, yes, compare_values);
}

Value f_dm_pending_xid(const Value& ctx, const Value& version) {
  const Value& xmin = f_mv_xmin(version);
  int64_t x = int_of(xmin);
  if (xid_status(get(ctx, ctx::kDatabase), x) == xact::kRunning && !own_xid(get(ctx, ctx::kSession), x)) return xmin;
  return f_mv_xmax(version);
}

Value f_dm_key_text(const Value& relation, const Value& columns, const Value& values) {
  std::string names, shown;
  for (const Value& n : record_items(columns)) {
    const Value& column = column_at(relation, n);
    const Value& v = value_at(relation, values, n);
    if (!names.empty()) {
      names += ", ";
      shown += ", ";
    }
    names += text_of(get(column, column::kName));
    shown += v.is_null() ? std::string("null") : text_of(f_ty_out(get(column, column::kType), v));
  }
  return T("(" + names + ")=(" + shown + ")");
}

bool f_dm_fk_match(const Value& parent, const Value& parent_columns, const Value& parent_values, const Value& child,
                   const Value& child_columns, const Value& child_values) {
  const rt::ValueList& theirs = record_items(parent_columns);
  const rt::ValueList& mine = record_items(child_columns);
  for (size_t i = 0; i < theirs.size() && i < mine.size(); ++i) {
    const Value& p = value_at(parent, parent_values, theirs[i]);
    const Value& c = value_at(child, child_values, mine[i]);
    if (p.is_null() || c.is_null()) return false;
    int64_t to = int_at(column_at(parent, theirs[i]), column::kType);
    int64_t from = int_at(column_at(child, mine[i]), column::kType);
    if (compare_values(num(to), p, widened(c, from, to)) != 0) return false;
  }
  return true;
}

Value f_dm_check_fk(const Value& ctx, const Value& relation, const Value& constraint, const Value& values) {
  const Value& columns = get(constraint, cons::kColumns);
  if (f_dm_key_has_null(relation, columns, values)) return relation;
  const Value& reference = get(constraint, cons::kReferences);
  Value parent = f_mv_table_by_oid(ctx, get(reference, fk_ref::kTable));
  if (parent.is_null()) return relation;
  const Value& keys = get(reference, fk_ref::kColumns);
  // A row of a table that references itself may hold the key it names.
  if (rt::eq(get(parent, rel::kOid), get(relation, rel::kOid)) &&
      f_dm_fk_match(relation, keys, values, relation, columns, values)) {
    return relation;
  }
  const rt::ValueList& mine = record_items(columns);
  const rt::ValueList& theirs = record_items(keys);
  Value probe = Value::list();
  std::vector<int64_t> key_types;
  for (size_t i = 0; i < theirs.size(); ++i) {
    int64_t from = int_at(column_at(relation, mine[i]), column::kType);
    int64_t to = int_at(column_at(parent, theirs[i]), column::kType);
    key_types.push_back(to);
    probe.items().push_back(widened(value_at(relation, values, mine[i]), from, to));
  }
  Value holders = f_dm_key_holders(ctx, parent);
  for (const Value& holder : record_items(holders)) {
    Value candidates = f_dm_candidates(holder, keys, probe);
    for (const Value& v : record_items(candidates)) {
      const Value& stored = values_of(v);
      bool match = true;
      for (size_t i = 0; i < theirs.size() && match; ++i) {
        const Value& p = value_at(holder, stored, theirs[i]);
        match = !p.is_null() && compare_values(num(key_types[i]), p, probe.items()[i]) == 0;
      }
      if (!match) continue;
      std::string state = state_of(ctx, v);
      if (state == "live") return relation;
      if (state == "pending") {
        f_ex_wait(ctx, f_dm_pending_xid(ctx, v));
        return Value();
      }
    }
  }
  f_ex_fail_object(ctx, T("23503"),
                   T("insert or update on table \"" + text_of(get(relation, rel::kName)) +
                     "\" violates foreign key constraint \"" + text_of(get(constraint, cons::kName)) + "\""),
                   T("Key " +
                     (f_ro_key_visible(ctx, relation, columns) ? text_of(f_dm_key_text(relation, columns, values)) + " "
                                                               : std::string()) +
                     "is not present in table \"" + text_of(get(parent, rel::kName)) + "\"."),
                   f_dm_violation_object(relation, Value(), get(constraint, cons::kName)));
  return Value();
}

// Every table of a session lives in public: the engine has no other schema.
Value f_dm_violation_object(const Value& relation, const Value& column, const Value& constraint) {
  return Value::list({Value::text("public"), get(relation, rel::kName), column, constraint});
}

}  // namespace pg_library
