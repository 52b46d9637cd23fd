// LISTEN, UNLISTEN and NOTIFY, VACUUM and ANALYZE, and the vacuum the
// server runs after each commit. The listen list lives with the session and
// a rollback does not undo it; notifications wait in the transaction's queue
// until the server delivers them at commit. VACUUM is not transactional: it
// drops, in place, the row versions no transaction can see any more (an
// aborted creator, or a committed deleter every held snapshot already sees),
// keeps the survivors' ctids and rebuilds the relation's indexes from them.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
#include "sql/planner/planner.h"
#include "sql/roles/roles.h"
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

// The options one VACUUM or ANALYZE asks for, judged as PostgreSQL judges
// them; none changes what this engine does, whose one pass is a full one.
struct MaintenanceOptions {
  bool analyze = false;
  bool full = false;
  bool process_toast = true;
  bool disable_page_skipping = false;
  int64_t workers = 0;
};

// The kind of an option's value ("word", "str", "num", "list", "star").
std::string_view kind_of(const Value& value) { return rt::r_text(get(value, tree::kTagSlot)).text_view(); }

std::string lower_word(const Value& value) {
  std::string word(rt::r_text(tree::copy_value::value(value)).text_view());
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

// A Boolean option's value: none, 0 or 1, or one of true, false, on, off;
// -1 for any other.
int boolean_option(const Value& value) {
  if (value.is_null()) return 1;
  std::string_view kind = kind_of(value);
  if (kind != tree::copy_value::kTagWord && kind != tree::copy_value::kTagStr && kind != tree::copy_value::kTagNum) {
    return -1;
  }
  std::string word = lower_word(value);
  if (kind == tree::copy_value::kTagNum) return word == "1" ? 1 : word == "0" ? 0 : -1;
  if (word == "true" || word == "on") return 1;
  if (word == "false" || word == "off") return 0;
  return -1;
}

bool read_options(const Value& ctx, const Value& tree, bool vacuum, MaintenanceOptions& out) {
  std::string_view verb = vacuum ? "VACUUM" : "ANALYZE";
  for (const Value& option : list_items(tree, tree::maintenance::kOptions)) {
    std::string name(rt::r_text(tree::copy_option::name(option)).text_view());
    const Value& value = tree::copy_option::value(option);
    const Value& position = tree::copy_option::position(option);
    if (vacuum && name == "parallel") {
      if (value.is_null()) {
        f_ex_fail(ctx, T("42601"), T("parallel option requires a value between 0 and 1024"), position);
        return false;
      }
      std::string_view number = kind_of(value) == tree::copy_value::kTagNum
                                    ? rt::r_text(tree::copy_value::value(value)).text_view()
                                    : std::string_view();
      bool integral = !number.empty() && number.find_first_not_of("-+0123456789") == std::string_view::npos &&
                      number.size() <= 11;
      if (!integral) {
        ex_fail(ctx, "42601", "parallel requires an integer value");
        return false;
      }
      int64_t workers = std::stoll(std::string(number));
      if (workers < 0 || workers > 1024) {
        f_ex_fail(ctx, T("42601"), T("parallel workers for vacuum must be between 0 and 1024"), position);
        return false;
      }
      out.workers = workers;
      continue;
    }
    if (vacuum && name == "index_cleanup") {
      if (value.is_null() || boolean_option(value) >= 0) continue;
      std::string_view kind = kind_of(value);
      if ((kind == tree::copy_value::kTagWord || kind == tree::copy_value::kTagStr) && lower_word(value) == "auto") {
        continue;
      }
      ex_fail(ctx, "42601", "index_cleanup requires a Boolean value");
      return false;
    }
    bool known = name == "verbose" || name == "skip_locked" ||
                 (vacuum && (name == "analyze" || name == "freeze" || name == "full" ||
                             name == "disable_page_skipping" || name == "process_toast" || name == "truncate"));
    if (!known) {
      f_ex_fail(ctx, T("42601"), T("unrecognized " + std::string(verb) + " option \"" + name + "\""), position);
      return false;
    }
    int truth = boolean_option(value);
    if (truth < 0) {
      ex_fail(ctx, "42601", name + " requires a Boolean value");
      return false;
    }
    if (name == "analyze") out.analyze = truth == 1;
    if (name == "full") out.full = truth == 1;
    if (name == "process_toast") out.process_toast = truth == 1;
    if (name == "disable_page_skipping") out.disable_page_skipping = truth == 1;
  }
  return true;
}

// The checks PostgreSQL makes of the options together, before it looks at
// a relation.
bool judge_options(const Value& ctx, const Value& tree, bool vacuum, const MaintenanceOptions& options) {
  if (options.full && options.workers > 0) {
    ex_fail(ctx, "0A000", "VACUUM FULL cannot be performed in parallel");
    return false;
  }
  if (vacuum && !options.analyze) {
    for (const Value& columns : list_items(tree, tree::maintenance::kColumns)) {
      if (columns.is_null()) continue;
      ex_fail(ctx, "0A000", "ANALYZE option must be specified when a column list is provided");
      return false;
    }
  }
  if (options.full && options.disable_page_skipping) {
    ex_fail(ctx, "0A000", "VACUUM option DISABLE_PAGE_SKIPPING cannot be used with FULL");
    return false;
  }
  if (options.full && !options.process_toast) {
    ex_fail(ctx, "0A000", "PROCESS_TOAST required with VACUUM FULL");
    return false;
  }
  return true;
}

// Each listed column names a live user column of its relation, once.
bool judge_columns(const Value& ctx, const Value& relation, const Value& columns) {
  if (columns.is_null()) return true;
  std::vector<int64_t> seen;
  for (const Value& item : record_items(columns)) {
    const Value& name = ni::name(item);
    int64_t n = f_dm_column_index(relation, name);
    std::string of = " of relation \"" + std::string(rt::r_text(get(relation, rel::kName)).text_view()) + "\"";
    std::string column = "column \"" + std::string(rt::r_text(name).text_view()) + "\"";
    if (n < 0) {
      ex_fail(ctx, "42703", column + of + " does not exist");
      return false;
    }
    if (std::find(seen.begin(), seen.end(), n) != seen.end()) {
      ex_fail(ctx, "42701", column + of + " appears more than once");
      return false;
    }
    seen.push_back(n);
  }
  return true;
}

// Whether the current role may vacuum or analyze the relation: it has the
// rights of the relation's owner or of the database's.
bool may_maintain(const Value& ctx, const Value& relation) {
  if (f_ro_owns(ctx, T("r"), get(relation, rel::kOid))) return true;
  const Value& server = get(ctx, ctx::kServer);
  Value database = f_ca_db_oid(server, get(get(ctx, ctx::kDatabase), db::kName));
  return !database.is_null() && f_ro_has_privs_of(ctx, f_ro_current(ctx), f_ro_owner(ctx, T("d"), database));
}

// The relations a named one stands for, each with its column list: itself,
// then for a partitioned table its partitions at every level, breadth first.
// One the role may not maintain is skipped with PostgreSQL's warning.
struct Target {
  Value relation;
  Value columns;
};

void expand_relation(const Value& ctx, const Value& relation, const Value& columns, bool vacuum,
                     std::vector<Target>& out) {
  std::string verb = vacuum ? "vacuum" : "analyze";
  std::vector<Value> level{relation};
  rt::Budget budget = walk_budget();
  for (size_t i = 0; i < level.size(); ++i) {
    budget.spend();
    const Value& r = level[i];
    if (may_maintain(ctx, r)) {
      out.push_back({r, columns});
    } else {
      ex_notice(ctx, "WARNING", "01000",
                "skipping \"" + std::string(rt::r_text(get(r, rel::kName)).text_view()) +
                    "\" --- only table or database owner can " + verb + " it");
    }
    if (!f_dm_is_partitioned(r)) continue;
    Value parts = f_dm_partitions(ctx, r);
    for (const Value& part : record_items(parts)) level.push_back(part);
  }
}

// Whether the name is a system catalog's: there is nothing of it to
// vacuum or analyze, and one the role may not maintain is skipped with
// PostgreSQL's warning.
bool system_catalog(const Value& ctx, const Value& name, bool vacuum) {
  static constexpr std::string_view kShared[] = {"pg_authid", "pg_auth_members", "pg_database", "pg_db_role_setting",
                                                 "pg_tablespace", "pg_shdepend", "pg_shdescription", "pg_shseclabel",
                                                 "pg_subscription", "pg_replication_origin", "pg_parameter_acl"};
  std::string_view written = rt::r_text(name).text_view();
  bool found = false;
  Value catalogs = f_ca_relations();
  for (const Value& r : record_items(catalogs)) {
    found = found || (rt::eq(get(r, catalog_relation_slot::kName), name) &&
                      rt::r_text(get(r, catalog_relation_slot::kKind)).text_view() == "r");
  }
  if (!found) return false;
  bool shared = std::find(std::begin(kShared), std::end(kShared), written) != std::end(kShared);
  const Value current = f_ro_current(ctx);
  if (f_ro_is_super(ctx, current)) return true;
  if (!shared && f_ro_has_privs_of(ctx, current, num(role_oid::kDatabaseOwner))) return true;
  ex_notice(ctx, "WARNING", "01000",
            "skipping \"" + std::string(written) + "\" --- only superuser" + (shared ? "" : " or database owner") +
                " can " + (vacuum ? "vacuum" : "analyze") + " it");
  return true;
}

Value run_maintenance(const Value& ctx, const Value& tree, bool vacuum) {
  MaintenanceOptions options;
  if (!read_options(ctx, tree, vacuum, options) || !judge_options(ctx, tree, vacuum, options)) return Value();
  if (vacuum && bool_at(get(ctx, ctx::kSession), sess::kBlock)) {
    ex_fail(ctx, "25001", "VACUUM cannot run inside a transaction block");
    return Value();
  }
  if (vacuum && get(ctx, ctx::kFunctionScope).is_list()) {
    ex_fail(ctx, "25001", "VACUUM cannot be executed from a function");
    return Value();
  }
  const rt::ValueList& names = list_items(tree, tree::maintenance::kTables);
  const rt::ValueList& columns = list_items(tree, tree::maintenance::kColumns);
  Value relations = Value::list();
  std::vector<Value> listed;  // each named relation's column list
  if (names.empty()) {
    relations = f_ca_tables(ctx);
  } else {
    for (size_t i = 0; i < names.size(); ++i) {
      const Value& item = names[i];
      Value relation = f_mv_find_table(ctx, ni::name(item));
      if (relation.is_null() && system_catalog(ctx, ni::name(item), vacuum)) continue;
      if (relation.is_null()) {
        f_ex_fail(ctx, T("42P01"),
                  T("relation \"" + std::string(rt::r_text(ni::name(item)).text_view()) + "\" does not exist"),
                  ni::position(item));
        return Value();
      }
      if (!f_dm_relation_lock(ctx, relation, ni::name(item), ni::position(item))) return Value();
      relations.items().push_back(relation);
      listed.push_back(i < columns.size() ? columns[i] : Value());
    }
  }
  std::vector<Target> targets;
  for (size_t i = 0; i < record_items(relations).size(); ++i) {
    const Value& relation = record_items(relations)[i];
    if (names.empty()) {
      if (may_maintain(ctx, relation)) targets.push_back({relation, Value()});
      continue;
    }
    expand_relation(ctx, relation, listed[i], vacuum, targets);
  }
  for (const Target& target : targets) {
    if (!judge_columns(ctx, target.relation, target.columns)) return Value();
  }
  // ANALYZE collects nothing: the planner keeps no statistics.
  if (!vacuum) return result("ANALYZE");
  for (const Target& target : targets) f_dm_vacuum(ctx, target.relation);
  return result("VACUUM");
}

}  // namespace

Value f_dm_maintenance(const Value& ctx, const Value& tree) {
  std::string_view tag = rt::r_text(get(tree, tree::kTagSlot)).text_view();
  if (tag == tree::listen::kTag) return run_listen(ctx, tree);
  if (tag == tree::unlisten::kTag) return run_unlisten(ctx, tree);
  if (tag == tree::notify::kTag) return run_notify(ctx, tree);
  return run_maintenance(ctx, tree, tag == tree::maintenance::kTagVacuum);
}

int64_t f_dm_vacuum(const Value& ctx, const Value& relation) {
  const Value& database = get(ctx, ctx::kDatabase);
  Value snapshots = f_mv_held_snapshots(ctx);
  const rt::ValueList& versions = list_items(relation, rel::kRows);
  // The kept versions go to a new list from the first dead one on; a list
  // that loses nothing stays as it is, with the room it has to grow.
  Value kept;
  rt::Budget budget = walk_budget();
  for (size_t i = 0; i < versions.size(); ++i) {
    budget.spend();
    const Value& v = versions[i];
    const bool dead = f_mv_dead_to_all(database, snapshots, v);
    if (dead && kept.is_null()) {
      kept = Value::list();
      kept.items().reserve(versions.size() - 1);
      kept.items().insert(kept.items().end(), versions.begin(), versions.begin() + static_cast<ptrdiff_t>(i));
    } else if (!dead && !kept.is_null()) {
      kept.items().push_back(v);
    }
  }
  const int64_t removed =
      kept.is_null() ? 0 : static_cast<int64_t>(versions.size() - record_items(kept).size());
  Value old;
  if (removed > 0) {
    old = get(relation, rel::kRows);
    put(relation, rel::kRows, kept);
  }
  put(relation, rel::kDeadCount, num(0));
  // Through the key computation of this stage: expression keys and GIN
  // entries need the evaluator, which the storage layer's rebuild lacks.
  std::vector<Value> old_trees;
  if (removed > 0) {
    for (const Value& c : list_items(relation, rel::kConstraints)) old_trees.push_back(get(c, cons::kIndex));
    f_dm_rebuild_keys(ctx, relation);
  }
  f_dm_release_dead_versions(ctx, get(relation, rel::kOid));
  // The replaced trees and the dead versions are freed a run at a time, so
  // that a vacuum that may pause (after a commit) pauses while it frees
  // them too.
  for (const Value& tree : old_trees) f_bt_release(tree);
  release_probing(old);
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
