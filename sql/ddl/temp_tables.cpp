// The ends of temporary tables: ON COMMIT actions after a commit of their
// session, and the drop of the session's whole temporary schema when the
// session ends. No other session can name these relations, and the
// session's transaction has ended when either runs, so their records are
// taken out of the database (or their rows emptied) in place, without new
// versions: nothing can still read them, and nothing of them was ever
// written to an image or a journal.
#include <algorithm>
#include <vector>

#include "sql/ddl/ddl.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;

bool in_schema(const Value& record, size_t temp_slot, const Value& schema) {
  const Value& own = late_slot(record, temp_slot);
  return !own.is_null() && rt::eq(own, schema);
}

bool among(const std::vector<int64_t>& oids, const Value& oid) {
  return oid.is_int() && std::find(oids.begin(), oids.end(), int_of(oid)) != oids.end();
}

template <class Drop>
void erase_records(const Value& database, size_t list, Drop drop) {
  rt::ValueList& items = list_items(database, list);
  items.erase(std::remove_if(items.begin(), items.end(), drop), items.end());
}

// Takes the relations of `oids` out of the database with every version,
// their serial sequences (of `sequences`, by name), triggers, policies and
// privilege entries, and moves the catalogue stamp so that no kept plan
// names them again.
void erase_relations(const Value& ctx, const Value& schema, const std::vector<int64_t>& oids,
                     const std::vector<Value>& sequences, bool every_sequence) {
  const Value& database = get(ctx, ctx::kDatabase);
  std::vector<int64_t> gone = oids;
  for (const Value& s : list_items(database, db::kSequences)) {
    if (!in_schema(s, seq::kTempNamespace, schema)) continue;
    bool owned = std::any_of(sequences.begin(), sequences.end(), [&](const Value& n) { return rt::eq(n, get(s, seq::kName)); });
    if (every_sequence || owned) gone.push_back(int_of(get(s, seq::kOid)));
  }
  if (gone.empty()) return;
  erase_records(database, db::kRelations, [&](const Value& r) { return among(gone, get(r, rel::kOid)); });
  erase_records(database, db::kSequences, [&](const Value& s) { return among(gone, get(s, seq::kOid)); });
  erase_records(database, db::kTriggers, [&](const Value& t) { return among(gone, get(t, trigger::kTable)); });
  erase_records(database, db::kPolicies, [&](const Value& p) { return among(gone, get(p, policy::kTable)); });
  erase_records(database, db::kPrivileges, [&](const Value& p) { return among(gone, get(p, privilege::kObject)); });
  if (record_items(database).size() > db::kRelationIndex) put(database, db::kRelationIndex, Value());
  const Value& server = get(ctx, ctx::kServer);
  if (server.is_list()) put(server, server::kCatalogueStamp, num(int_at(server, server::kCatalogueStamp) + 1));
}

void owned_sequences(const Value& relation, std::vector<Value>& out) {
  for (const Value& c : list_items(relation, rel::kColumns)) {
    Value name = f_dm_owned_sequence(c);
    if (name.is_text()) out.push_back(name);
  }
}

}  // namespace

void f_dm_commit_temp(const Value& ctx) {
  Value schema = f_mv_own_temp(ctx);
  if (schema.is_null()) return;
  const Value& database = get(ctx, ctx::kDatabase);
  // Read as of now: the commit has ended the session's transaction.
  put(ctx, ctx::kSnapshot, f_mv_snapshot(database));
  std::vector<Value> tables;
  std::vector<char> actions;
  for (const Value& relation : list_items(database, db::kRelations)) {
    if (!in_schema(relation, rel::kTempNamespace, schema) || !stamped_visible(ctx, relation, rel::kStamps)) continue;
    const Value& action = late_slot(relation, rel::kOnCommit);
    tables.push_back(relation);
    actions.push_back(action.is_text() && !action.text_view().empty() ? action.text_view().front() : 'p');
  }
  // A partition goes with a partitioned parent that is dropped; its rows
  // are its own, so the parent's DELETE ROWS leaves them. Each round
  // reaches one level further down.
  auto rank = [](char a) { return a == 'D' ? 1 : 0; };
  for (size_t round = 0; round < tables.size(); ++round) {
    bool moved = false;
    for (size_t i = 0; i < tables.size(); ++i) {
      const Value& partition = get(tables[i], rel::kPartition);
      if (!partition.is_list() || !rt::eq(get(partition, image_partition::kForm), Value::text("child"))) continue;
      for (size_t j = 0; j < tables.size(); ++j) {
        if (!rt::eq(get(tables[j], rel::kOid), get(partition, image_partition::kParent))) continue;
        if (rank(actions[j]) > rank(actions[i])) {
          actions[i] = actions[j];
          moved = true;
        }
      }
    }
    if (!moved) break;
  }
  std::vector<int64_t> dropped;
  std::vector<Value> sequences;
  for (size_t i = 0; i < tables.size(); ++i) {
    const Value& relation = tables[i];
    if (actions[i] == 'D') {
      dropped.push_back(int_of(get(relation, rel::kOid)));
      owned_sequences(relation, sequences);
    } else if (actions[i] == 'd' && !list_items(relation, rel::kRows).empty()) {
      reset_list(relation, rel::kRows);
      put(relation, rel::kDeadCount, num(0));
      f_dm_rebuild_keys(ctx, relation);
    }
  }
  erase_relations(ctx, schema, dropped, sequences, false);
}

void f_dm_drop_temp(const Value& ctx) {
  Value schema = f_mv_own_temp(ctx);
  if (schema.is_null()) return;
  std::vector<int64_t> oids;
  for (const Value& relation : list_items(get(ctx, ctx::kDatabase), db::kRelations)) {
    if (in_schema(relation, rel::kTempNamespace, schema)) oids.push_back(int_of(get(relation, rel::kOid)));
  }
  erase_relations(ctx, schema, oids, {}, true);
}

}  // namespace pg_library
