// COPY's row writer. Within one run of rows (a CopyData message's) nothing
// but the COPY writes, so the judgements the INSERT row writer makes for
// every row are made once; a row is then checked for its NOT NULL columns
// and probed once per unique key, and its key lists serve both the probe
// and the index entry. Whatever the lean road would answer differently
// from the INSERT row writer takes that writer instead.
#include <cstddef>
#include <string_view>

#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/list_moving.h"

namespace pg_library {
namespace {

using rt::Value;

bool has_structure(const Value& c) { return !get(c, cons::kIndex).is_null(); }

bool has_null(const Value& key) {
  for (const Value& v : record_items(key)) {
    if (v.is_null()) return true;
  }
  return false;
}

// The key of a row over plain columns, as f_dm_con_key makes it, in the
// list `key` when no one else holds it (a tree of integer keys keeps none).
void plain_key(const rt::ValueList& items, const std::vector<size_t>& columns, Value& key) {
  if (!rt::is_sole_open_list(key)) key = rt::list_of_nulls(columns.size());
  rt::ValueList& k = key.items();
  for (size_t i = 0; i < columns.size(); ++i) k[i] = items[columns[i]];
}

// Whether the log's last entry is the run of the relation's inserted
// versions that f_dm_note_write joins: its slot, or null.
rt::ValueList* log_run(const Value& ctx, const Value& relation) {
  const rt::ValueList& log = list_items(get(ctx, ctx::kSession), sess::kWriteLog);
  if (log.empty()) return nullptr;
  const Value& last = log.back();
  if (!get(last, writelog::kRelation).same(relation) || !get(last, writelog::kDatabase).same(get(ctx, ctx::kDatabase)) ||
      !bool_at(last, writelog::kInserted)) {
    return nullptr;
  }
  rt::ValueList& held = list_items(last, writelog::kVersion);
  return !held.empty() && held[0].is_list() ? &held : nullptr;
}

// Whether the plan names every column in order: the row is then supplied whole.
bool whole_rows(const Value& plan, size_t width) {
  const rt::ValueList& targets = list_items(plan, insert_slot::kColumns);
  if (targets.size() != width) return false;
  for (size_t j = 0; j < width; ++j) {
    if (int_of(targets[j]) != static_cast<int64_t>(j)) return false;
  }
  return true;
}

// Fills the writer's keys and trees; false where a constraint needs the
// INSERT row writer (a foreign key, a GIN index, a key without a tree).
bool judge_constraints(const Value& ctx, const Value& relation, CopyWriter& w) {
  // An index that no snapshot can use any more lets go of its tree, as the
  // heap append finds it; before any key chooses the index it searches.
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    if (has_structure(c)) f_dm_index_retired(ctx, c);
  }
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    bool unique = f_dm_is_unique(c);
    bool checked = (unique || rt::r_text(get(c, cons::kKind)).text_view() == "f") && stamped_visible(ctx, c, cons::kStamps);
    ptrdiff_t key = -1;
    if (checked) {
      if (!unique) return false;
      Value probe = get(c, cons::kCheck).is_null() || get(c, cons::kIndex).is_null()
                        ? f_dm_index_on(relation, get(c, cons::kColumns))
                        : c;
      if (probe.is_null()) return false;
      key = static_cast<ptrdiff_t>(w.keys.size());
      w.keys.push_back(c);
      w.probes.push_back(probe);
      std::vector<size_t> plain;
      for (const Value& n : list_items(c, cons::kColumns)) {
        if (!n.is_native() || n.as_native() < 0 || static_cast<size_t>(n.as_native()) >= w.width) {
          plain.clear();
          break;
        }
        plain.push_back(static_cast<size_t>(n.as_native()));
      }
      w.key_columns.push_back(std::move(plain));
    }
    if (!has_structure(c)) continue;
    if (f_dm_is_gin(c)) return false;
    w.trees.push_back(c);
    w.tree_key.push_back(key);
  }
  return true;
}

}  // namespace

void f_dm_copy_writer(const Value& ctx, const Value& plan, CopyWriter& w) {
  w = CopyWriter();
  w.plan = plan;
  const Value& relation = get(plan, insert_slot::kTarget);
  w.relation = relation;
  const Value& session = get(ctx, ctx::kSession);
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  w.width = columns.size();
  if (f_dm_is_partitioned(relation)) w.routing = f_dm_routing(ctx, relation);
  if (f_tg_defined(ctx) || f_dm_plain_view(relation) || f_dm_is_partitioned(relation) ||
      f_dm_is_partition(relation) || !get(session, sess::kSerializable).is_null() ||
      !get(plan, insert_slot::kConflict).is_null() || !get(plan, insert_slot::kReturning).is_null() ||
      !record_items(get(plan, insert_slot::kChecks)).empty() || !whole_rows(plan, w.width)) {
    return;
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    if (bool_at(columns[i], column::kDropped)) return;
    if (bool_at(columns[i], column::kNotNull)) w.not_null.push_back(i);
  }
  if (!judge_constraints(ctx, relation, w)) return;
  w.command = get(session, sess::kCommand);
  w.lean = true;
}

int64_t f_dm_copy_row(const Value& ctx, CopyWriter& w, Value&& values, const Value& results) {
  Value row = std::move(values);
  auto general = [&] {
    w.run = nullptr;  // the INSERT row writer notes its own writes
    return f_dm_insert_row(ctx, w.plan, std::move(row), results, Value(), w.routing);
  };
  if (!w.lean || !rt::is_sole_open_list(row)) return general();
  const rt::ValueList& items = row.items();
  if (items.size() != w.width) return general();
  for (const Value& v : items) {
    if (v.is_list() && f_dm_is_default(v)) return general();
  }
  for (size_t c : w.not_null) {
    if (items[c].is_null()) return general();
  }
  std::vector<Value>& keys = w.key_lists;
  keys.resize(w.keys.size());
  const auto compare = compare_values;
  for (size_t k = 0; k < w.keys.size(); ++k) {
    if (w.key_columns[k].empty()) {
      keys[k] = f_dm_con_key(ctx, w.relation, w.keys[k], row);
    } else {
      plain_key(items, w.key_columns[k], keys[k]);
    }
    if (keys[k].is_null()) return general();
    if (has_null(keys[k])) continue;
    auto first = [](void*, const Value&) { return false; };
    const Value& probe = get(w.probes[k], cons::kIndex);
    if (f_bt_visit_equal(probe, keys[k], record_items(keys[k]).size(), first, nullptr, compare) != 0) return general();
  }
  if (w.xid.is_null()) w.xid = f_mv_write_xid(ctx);
  int64_t ctid = int_at(w.relation, rel::kNextCtid);
  Value version = f_mv_make_row(f_mv_new_row_stamps(get(w.relation, rel::kRows), w.xid, w.command), num(ctid),
                                std::move(row));
  put(w.relation, rel::kNextCtid, num(ctid + 1));
  if (w.run) {
    w.run->push_back(version);
  } else {
    f_dm_note_write(ctx, w.relation, version, true);
    w.run = log_run(ctx, w.relation);
  }
  list_items(w.relation, rel::kRows).push_back(version);
  for (size_t t = 0; t < w.trees.size(); ++t) {
    const Value& c = w.trees[t];
    if (w.tree_key[t] >= 0) {
      f_bt_insert(get(c, cons::kIndex), keys[static_cast<size_t>(w.tree_key[t])], version, compare);
      continue;
    }
    Value key = f_dm_version_key(ctx, w.relation, c, version);
    if (key.is_null()) return -1;
    f_bt_insert(get(c, cons::kIndex), key, version, compare);
  }
  return 1;
}

}  // namespace pg_library
