// LISTEN, UNLISTEN and NOTIFY, VACUUM and ANALYZE, and the vacuum the
// server runs after each commit. The listen list lives with the session and
// a rollback does not undo it; notifications wait in the transaction's queue
// until the server delivers them at commit. VACUUM is not transactional: it
// drops, in place, the row versions no transaction can see any more (an
// aborted creator, or a committed deleter every held snapshot already sees),
// keeps the survivors' ctids and rebuilds the relation's indexes from them.
#include <string>

#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;
namespace ni = tree::name_item;

Value T(std::string_view s) { return Value::text(s); }
Value result(std::string_view tag) { return Value::list({Value::list(), T(tag)}); }

rt::Budget walk_budget() { return rt::Budget(limits::kCatalogueSteps, "catalogue walk too long"); }

// Autovacuum's thresholds: enough dead versions to be worth a pass, and at
// least a quarter of the table.
constexpr int64_t kAutovacuumDead = 1000;

Value run_listen(const Value& ctx, const Value& tree) {
  const Value& channel = get(tree, tree::listen::kChannel);
  rt::ValueList& channels = list_items(get(ctx, ctx::kSession), sess::kChannels);
  for (const Value& c : channels) {
    if (rt::eq(c, channel)) return result("LISTEN");
  }
  channels.push_back(channel);
  return result("LISTEN");
}

Value run_unlisten(const Value& ctx, const Value& tree) {
  const Value& channel = get(tree, tree::unlisten::kChannel);
  const Value& session = get(ctx, ctx::kSession);
  Value kept = Value::list();
  if (!channel.is_null()) {
    for (const Value& c : list_items(session, sess::kChannels)) {
      if (!rt::eq(c, channel)) kept.items().push_back(c);
    }
  }
  put(session, sess::kChannels, kept);
  return result("UNLISTEN");
}

Value run_notify(const Value& ctx, const Value& tree) {
  if (!f_dm_notify(ctx, get(tree, tree::notify::kChannel), get(tree, tree::notify::kPayload))) return Value();
  return result("NOTIFY");
}

Value run_vacuum(const Value& ctx, const Value& tree) {
  if (bool_at(get(ctx, ctx::kSession), sess::kBlock)) {
    ex_fail(ctx, "25001", "VACUUM cannot run inside a transaction block");
    return Value();
  }
  const rt::ValueList& names = list_items(tree, tree::maintenance::kTables);
  Value relations = Value::list();
  if (names.empty()) {
    relations = f_ca_tables(ctx);
  } else {
    for (const Value& item : names) {
      Value relation = f_mv_find_table(ctx, ni::name(item));
      if (relation.is_null()) {
        f_ex_fail(ctx, T("42P01"),
                  T("relation \"" + std::string(rt::r_text(ni::name(item)).text_view()) + "\" does not exist"),
                  ni::position(item));
        return Value();
      }
      if (!f_dm_relation_lock(ctx, relation, ni::name(item), ni::position(item))) return Value();
      relations.items().push_back(relation);
    }
  }
  for (const Value& relation : record_items(relations)) f_dm_vacuum(ctx, relation);
  return result("VACUUM");
}

}  // namespace

Value f_dm_maintenance(const Value& ctx, const Value& tree) {
  std::string_view tag = rt::r_text(get(tree, tree::kTagSlot)).text_view();
  if (tag == tree::listen::kTag) return run_listen(ctx, tree);
  if (tag == tree::unlisten::kTag) return run_unlisten(ctx, tree);
  if (tag == tree::notify::kTag) return run_notify(ctx, tree);
  if (tag == tree::maintenance::kTagVacuum) return run_vacuum(ctx, tree);
  // ANALYZE collects nothing: the planner keeps no statistics.
  return result("ANALYZE");
}

int64_t f_dm_vacuum(const Value& ctx, const Value& relation) {
  const Value& database = get(ctx, ctx::kDatabase);
  Value snapshots = f_mv_held_snapshots(ctx);
  const rt::ValueList& versions = list_items(relation, rel::kRows);
  Value kept = Value::list();
  kept.items().reserve(versions.size());
  rt::Budget budget = walk_budget();
  for (const Value& v : versions) {
    budget.spend();
    if (!f_mv_dead_to_all(database, snapshots, v)) kept.items().push_back(v);
  }
  int64_t removed = static_cast<int64_t>(versions.size() - record_items(kept).size());
  put(relation, rel::kRows, kept);
  put(relation, rel::kDeadCount, num(0));
  // Through the key computation of this stage: expression keys and GIN
  // entries need the evaluator, which the storage layer's rebuild lacks.
  if (removed > 0) f_dm_rebuild_keys(ctx, relation);
  return removed;
}

namespace {

bool wants_vacuum(const Value& relation) {
  int64_t dead = int_at(relation, rel::kDeadCount);
  int64_t versions = static_cast<int64_t>(list_items(relation, rel::kRows).size());
  return dead >= kAutovacuumDead && 4 * dead >= versions;
}

}  // namespace

bool f_dm_wants_vacuum(const Value& relation) { return wants_vacuum(relation); }

Value f_dm_autovacuum(const Value& ctx, const Value& relations) {
  Value done = Value::list();
  rt::Budget budget = walk_budget();
  for (const Value& relation : record_items(relations)) {
    budget.spend();
    const Value& oid = get(relation, rel::kOid);
    bool seen = false;
    for (const Value& d : record_items(done)) seen = seen || rt::eq(d, oid);
    if (seen) continue;
    done.items().push_back(oid);
    if (wants_vacuum(relation)) f_dm_vacuum(ctx, relation);
  }
  return ctx;
}

}  // namespace pg_library
