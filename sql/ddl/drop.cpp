// DROP TABLE, VIEW, MATERIALIZED VIEW, SEQUENCE and INDEX with their
// dependents. Nothing is removed: an object is ended by writing the
// statement's transaction id and command counter into its xmax and cmax, so
// it stays visible to the rest of the statement, to other transactions until
// commit, and comes back when the statement or transaction is undone. One
// relation's drop ends, in this order: the dependents of its row type (as
// DROP TYPE ... CASCADE ends them), the views that depend on it (found
// breadth first on a queue, each once), each direct partition with its own
// dependents, referencing keys and sequences, the foreign keys of other
// tables that reference it, the relation, and the sequences its serial
// columns own. Before a relation or constraint is ended its stamps are
// checked as every lookup of a write target checks them: one another running
// transaction ended waits for it, one a committed transaction ended unseen
// fails 40001, so two transactions never both end the same version.
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/parser/parser.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/budget.h"
#include "value/statement_cancel.h"

namespace pg_library {
namespace {

using rt::Value;
namespace dr = tree::drop;
namespace on = tree::object_name;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }
std::string_view kind_of(const Value& c) { return rt::r_text(get(c, cons::kKind)).text_view(); }

rt::Budget walk_budget() { return rt::Budget(limits::kCatalogueSteps, "catalogue walk too long"); }

const std::string kCascadeHint = "Use DROP ... CASCADE to drop the dependent objects too.";

void end(const Value& ctx, const Value& record, const StampSlots& at) {
  put(record, at.xmax, f_mv_write_xid(ctx));
  put(record, at.cmax, get(get(ctx, ctx::kSession), sess::kCommand));
}

bool end_relation(const Value& ctx, const Value& relation) {
  if (!f_dm_may_end(ctx, relation, rel::kStamps, get(relation, rel::kName), num(0))) return false;
  end(ctx, relation, rel::kStamps);
  return true;
}

std::string noun_of(const Value& relation) { return text_of(f_dm_relkind_noun(f_dm_relkind(relation))); }

bool among(const std::vector<Value>& relations, const Value& relation) {
  for (const Value& r : relations) {
    if (rt::eq(get(r, rel::kOid), get(relation, rel::kOid))) return true;
  }
  return false;
}

// A table the statement drops, or a partition of one: it goes with its
// parent, foreign keys cloned from the parent's included.
bool dropped_too(const Value& ctx, const std::vector<Value>& dropping, const Value& relation) {
  if (among(dropping, relation)) return true;
  if (!f_dm_is_partition(relation)) return false;
  Value parent = f_dm_partition_parent(ctx, relation);
  return !parent.is_null() && among(dropping, parent);
}

// Step 6: the foreign keys of other tables that reference the relation; a
// refusal names the table the statement drops (`named`), also for the keys
// that reference one of its partitions, and a table the statement names
// itself (in `dropping`) goes with its keys. `referenced` is the table the
// keys name: the relation, or the partitioned table of a partition dropped
// on its own, whose keys hold the partition's rows too.
bool drop_referencing(const Value& ctx, const Value& relation, const Value& named, bool cascade,
                      const std::vector<Value>& dropping, std::vector<std::string>* refused,
                      const Value& referenced) {
  Value pairs = f_dm_referencing(ctx, referenced);
  for (const Value& pair : record_items(pairs)) {
    const Value& child = get(pair, ref_pair::kChild);
    const Value& key = get(pair, ref_pair::kKey);
    if (rt::eq(get(child, rel::kOid), get(relation, rel::kOid)) || dropped_too(ctx, dropping, child)) continue;
    std::string line = "constraint " + text_of(get(key, cons::kName)) + " on table " + text_of(get(child, rel::kName));
    if (!cascade && refused) {
      refused->push_back(line + " depends on table " + text_of(get(relation, rel::kName)));
      continue;
    }
    if (!cascade) {
      std::string message = dropping.size() > 1 ? "cannot drop desired object(s) because other objects depend on them"
                                                : "cannot drop table " + text_of(get(named, rel::kName)) +
                                                      " because other objects depend on it";
      f_ex_fail_full(ctx, T("2BP01"), T(message), num(0),
                     T(line + " depends on table " + text_of(get(relation, rel::kName))), T(kCascadeHint));
      return false;
    }
    if (!f_dm_may_end(ctx, child, rel::kStamps, get(child, rel::kName), num(0))) return false;
    if (!f_dm_may_end(ctx, key, cons::kStamps, get(child, rel::kName), num(0))) return false;
    ex_notice(ctx, "NOTICE", "00000", "drop cascades to " + line);
    end(ctx, key, cons::kStamps);
  }
  return true;
}

// Step 8: the sequences the relation's serial columns own.
void drop_owned_sequences(const Value& ctx, const Value& relation) {
  for (const Value& column : list_items(relation, rel::kColumns)) {
    Value name = f_dm_owned_sequence(column);
    if (name.is_null()) continue;
    Value sequence = f_mv_find_sequence(ctx, name);
    if (sequence.is_null()) continue;
    put(sequence, seq::kStamps.xmax, get(relation, rel::kStamps.xmax));
    put(sequence, seq::kStamps.cmax, get(get(ctx, ctx::kSession), sess::kCommand));
  }
}

// The views over a relation, breadth first, each once under the first
// relation through which it was reached, with its detail line. A view the
// statement names itself (in `dropping`) goes with its own name.
void view_walk(const Value& ctx, const Value& relation, std::vector<Value>& found, std::vector<std::string>& lines,
               const std::vector<Value>& dropping) {
  std::vector<Value> queue{relation};
  rt::Budget budget = walk_budget();
  for (size_t head = 0; head < queue.size(); ++head) {
    Value r = queue[head];
    const Value views = f_dm_view_dependents(ctx, get(r, rel::kOid));
    for (const Value& v : record_items(views)) {
      budget.spend();
      bool seen = rt::eq(get(v, rel::kOid), get(relation, rel::kOid));
      for (const Value& f : found) seen = seen || rt::eq(get(f, rel::kOid), get(v, rel::kOid));
      if (seen || among(dropping, v)) continue;
      found.push_back(v);
      queue.push_back(v);
      lines.push_back(noun_of(v) + " " + text_of(get(v, rel::kName)) + " depends on " + noun_of(r) + " " +
                      text_of(get(r, rel::kName)));
    }
  }
}

// The live policies of other tables whose expressions read the relation:
// each bound over its table in a scratch context, without privilege checks,
// noting the relations it names. Policies of tables in `dropping` go with
// their tables.
std::vector<std::pair<Value, Value>> policy_dependents(const Value& ctx, const Value& relation,
                                                       const std::vector<Value>& dropping) {
  std::vector<std::pair<Value, Value>> out;
  const Value& oid = get(relation, rel::kOid);
  Value policies = f_ro_live_policies(ctx);
  rt::Budget budget = walk_budget();
  for (const Value& p : record_items(policies)) {
    budget.spend();
    if (rt::eq(get(p, policy_slot::kTable), oid)) continue;
    Value table = f_mv_table_by_oid(ctx, get(p, policy_slot::kTable));
    if (table.is_null() || among(dropping, table)) continue;
    Value scratch = f_ca_probe(ctx);
    put(scratch, ctx::kRoleOverride, num(-1));
    put(scratch, ctx::kViewDeps, Value::list());
    for (size_t slot : {policy_slot::kUsing, policy_slot::kCheck}) {
      if (!get(p, slot).is_null() && !f_ex_failed(scratch)) f_ro_policy_expr(scratch, table, get(p, slot));
    }
    for (const Value& d : record_items(get(scratch, ctx::kViewDeps))) {
      if (!rt::eq(d, oid)) continue;
      out.push_back({p, table});
      break;
    }
  }
  return out;
}

// Step 4 with the dependents of the relation's row type (columns, composite
// attributes, domains and routines of that type) before the views, and
// those of each view's row type after the view, in one refusal or one
// cascade notice as PostgreSQL reports them; a refusal names the relation
// the statement drops (`named`), or joins `refused` when that is given.
// Columns of the relations in `dropping` go with their own relation and are
// left out.
bool drop_dependents(const Value& ctx, const Value& relation, const Value& named, bool cascade,
                     const std::vector<Value>& dropping, std::vector<std::string>* refused) {
  Value typed = f_dm_row_type_dependents(ctx, relation, dropping);
  std::vector<Value> found;
  std::vector<std::string> lines;
  view_walk(ctx, relation, found, lines, dropping);
  std::vector<std::pair<Value, Value>> policies = policy_dependents(ctx, relation, dropping);
  if (found.empty() && record_items(typed).empty() && policies.empty()) return true;
  auto policy_line = [](const std::pair<Value, Value>& pt) {
    return "policy " + text_of(get(pt.first, policy_slot::kName)) + " on table " + text_of(get(pt.second, rel::kName));
  };
  if (!cascade) {
    std::string detail;
    for (const Value& l : record_items(typed)) detail += (detail.empty() ? "" : "\n") + text_of(l);
    for (const auto& pt : policies) {
      detail += (detail.empty() ? "" : "\n") + policy_line(pt) + " depends on " + noun_of(relation) + " " +
                text_of(get(relation, rel::kName));
    }
    for (size_t i = 0; i < found.size(); ++i) {
      detail += (detail.empty() ? "" : "\n") + lines[i];
      Value of_view = f_dm_row_type_dependents(ctx, found[i], dropping);
      for (const Value& l : record_items(of_view)) detail += "\n" + text_of(l);
    }
    if (refused) {
      refused->push_back(detail);
      return true;
    }
    std::string message = dropping.size() > 1 ? "cannot drop desired object(s) because other objects depend on them"
                                              : "cannot drop " + noun_of(named) + " " +
                                                    text_of(get(named, rel::kName)) +
                                                    " because other objects depend on it";
    f_ex_fail_full(ctx, T("2BP01"), T(message), num(0), T(detail), T(kCascadeHint));
    return false;
  }
  Value ended = Value::list();
  if (!f_dm_cascade_row_type(ctx, relation, ended, dropping)) return false;
  for (const auto& pt : policies) {
    f_ro_end_policy(ctx, pt.first);
    ended.items().push_back(T(policy_line(pt)));
  }
  for (const Value& v : found) {
    if (!end_relation(ctx, v)) return false;
    ended.items().push_back(T(noun_of(v) + " " + text_of(get(v, rel::kName))));
    if (!f_dm_cascade_row_type(ctx, v, ended, dropping)) return false;
  }
  const rt::ValueList& all = record_items(ended);
  std::string detail;
  for (const Value& l : all) detail += (detail.empty() ? "" : "\n") + ("drop cascades to " + text_of(l));
  if (all.size() == 1) {
    ex_notice(ctx, "NOTICE", "00000", detail);
  } else if (all.size() > 1) {
    f_ex_notice_detail(ctx, T("NOTICE"), T("00000"), T("drop cascades to " + std::to_string(all.size()) + " other objects"),
                       T(detail));
  }
  return true;
}

// Steps 4 to 8 for one relation. A partition goes through the same steps
// as a table of its own (its views, the keys that reference it and its
// sequences end with it); partitions have none of their own, so the walk is
// one level deep. Without CASCADE the dependents of a partitioned table and
// of every partition are gathered into one refusal (`refused`), which the
// statement raises at the end, naming the table it drops (`named`).
bool drop_relation(const Value& ctx, const Value& relation, const Value& named, bool cascade, bool with_partitions,
                   const std::vector<Value>& dropping, std::vector<std::string>* refused) {
  if (!drop_dependents(ctx, relation, named, cascade, dropping, refused)) return false;
  if (with_partitions) {
    Value partitions = f_dm_partitions(ctx, relation);
    for (const Value& partition : record_items(partitions)) {
      if (!drop_relation(ctx, partition, named, cascade, false, dropping, refused)) return false;
    }
  }
  if (!drop_referencing(ctx, relation, named, cascade, dropping, refused, relation)) return false;
  if (with_partitions && f_dm_is_partition(relation)) {
    Value parent = f_dm_partition_parent(ctx, relation);
    if (!parent.is_null() && !among(dropping, parent) &&
        !drop_referencing(ctx, relation, named, cascade, dropping, refused, parent)) {
      return false;
    }
  }
  if (!end_relation(ctx, relation)) return false;
  drop_owned_sequences(ctx, relation);
  return true;
}

// A name not found: with IF EXISTS the skipping notice and true, else the
// error and false. As in PostgreSQL, the error points at no position.
bool missing(const Value& ctx, const std::string& what, const Value&, bool if_exists, const char* sqlstate) {
  if (if_exists) {
    ex_notice(ctx, "NOTICE", "00000", what + " does not exist, skipping");
    return true;
  }
  f_ex_fail(ctx, T(sqlstate), T(what + " does not exist"), num(0));
  return false;
}

std::string_view requested_letter(std::string_view kind) {
  return kind == "view" ? "v" : kind == "matview" ? "m" : "r";
}

// The relations that the statement's names find, looked up only when it
// names more than one or the relation's row type has dependents that could
// be among their columns.
std::vector<Value> named_relations(const Value& ctx, const Value& relation, const Value& objects) {
  std::vector<Value> out;
  if (record_items(objects).size() < 2) {
    Value typed = f_dm_row_type_dependents(ctx, relation, {});
    if (record_items(typed).empty()) return out;
  }
  for (const Value& entry : record_items(objects)) {
    Value r = f_mv_find_table(ctx, on::name(entry));
    if (!r.is_null()) out.push_back(r);
  }
  return out;
}

// False after the 42809 refusal when the name finds a relation of another
// kind than the statement drops.
bool of_kind(const Value& ctx, std::string_view kind, const Value& name, const Value& relation) {
  std::string letter(requested_letter(kind));
  std::string found = text_of(f_dm_relkind(relation));
  if (found == "p") found = "r";
  if (found == letter) return true;
  std::string noun = text_of(f_dm_relkind_noun(T(letter)));
  std::string found_noun = text_of(f_dm_relkind_noun(T(found)));
  std::string upper = found_noun;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  f_ex_fail_full(ctx, T("42809"), T(quoted(name) + " is not a " + noun), num(0), Value(),
                 T("Use DROP " + upper + " to remove a " + found_noun + "."));
  return false;
}

bool drop_table_like(const Value& ctx, std::string_view kind, const Value& entry, bool if_exists, bool cascade,
                     const Value& objects) {
  const Value& name = on::name(entry);
  Value relation = f_mv_find_table(ctx, name);
  if (relation.is_null()) {
    return missing(ctx, text_of(f_dm_relkind_noun(T(requested_letter(kind)))) + " " + quoted(name), entry, if_exists,
                   "42P01");
  }
  if (!of_kind(ctx, kind, name, relation)) return false;
  if (!f_dm_may_end(ctx, relation, rel::kStamps, name, on::position(entry))) return false;
  std::vector<Value> dropping = named_relations(ctx, relation, objects);
  if (f_ex_failed(ctx)) return false;
  std::vector<std::string> refused;
  bool gathered = text_of(f_dm_relkind(relation)) == "p";
  if (!drop_relation(ctx, relation, relation, cascade, true, dropping, gathered ? &refused : nullptr)) return false;
  if (refused.empty()) return true;
  std::string detail;
  for (const std::string& line : refused) detail += (detail.empty() ? "" : "\n") + line;
  f_ex_fail_full(ctx, T("2BP01"),
                 T("cannot drop table " + text_of(get(relation, rel::kName)) + " because other objects depend on it"),
                 num(0), T(detail), T(kCascadeHint));
  return false;
}

// [relation, index or key constraint] of a visible index of that name.
namespace index_hit {
inline constexpr size_t kRelation = 0, kIndex = 1;
}

// An index by name as the search path finds it: the session's temporary
// schema first, another session's never.
Value find_index(const Value& ctx, const Value& name) {
  rt::Budget budget = walk_budget();
  Value permanent;
  for (const Value& relation : list_items(get(ctx, ctx::kDatabase), db::kRelations)) {
    budget.spend();
    if (!stamped_visible(ctx, relation, rel::kStamps) || f_mv_foreign_temp(ctx, relation, rel::kTempNamespace)) continue;
    bool temp = !late_slot(relation, rel::kTempNamespace).is_null();
    if (!temp && !permanent.is_null()) continue;
    const Value constraints = f_dm_cons(ctx, relation);
    for (const Value& c : record_items(constraints)) {
      budget.spend();
      std::string_view k = kind_of(c);
      if ((k != "p" && k != "u" && k != "i") || !rt::eq(get(c, cons::kName), name)) continue;
      if (temp) return Value::list({relation, c});
      permanent = Value::list({relation, c});
      break;
    }
  }
  return permanent;
}

// The foreign keys, as [referencing relation, key] pairs, that rest on a
// unique index: each rests on the first unique key made over the columns it
// references, the one that has checked it since its creation.
Value keys_resting_on(const Value& ctx, const Value& relation, const Value& index) {
  Value out = Value::list();
  if (!f_dm_is_unique(index)) return out;
  const Value& oid = get(index, cons::kOid);
  Value referencing = f_dm_referencing(ctx, relation);
  for (const Value& pair : record_items(referencing)) {
    const Value& fk = get(pair, ref_pair::kKey);
    if (int_at(fk, cons::kStamps.xmax) != 0) continue;
    const Value& columns = get(get(fk, cons::kReferences), fk_ref::kColumns);
    for (const Value& c : list_items(relation, rel::kConstraints)) {
      bool live = int_at(c, cons::kStamps.xmax) == 0 || rt::eq(get(c, cons::kOid), oid);
      if (!live || !f_dm_is_unique(c) || !f_ca_same_set(get(c, cons::kColumns), columns)) continue;
      if (rt::eq(get(c, cons::kOid), oid)) out.items().push_back(pair);
      break;
    }
  }
  return out;
}

// A unique index that foreign keys rest on goes only with CASCADE, which
// ends those keys; a partitioned table's key is named once, not again for
// each partition's clone.
bool drop_resting_keys(const Value& ctx, const Value& relation, const Value& index, bool cascade) {
  Value resting = keys_resting_on(ctx, relation, index);
  if (record_items(resting).empty()) return true;
  std::vector<std::string> lines;
  for (const Value& pair : record_items(resting)) {
    const Value& child = get(pair, ref_pair::kChild);
    const Value& key = get(pair, ref_pair::kKey);
    if (!rt::eq(get(f_dm_key_table(ctx, child, key), rel::kOid), get(child, rel::kOid))) continue;
    lines.push_back("constraint " + text_of(get(key, cons::kName)) + " on table " + text_of(get(child, rel::kName)));
  }
  std::string name = text_of(get(index, cons::kName));
  if (!cascade) {
    std::string detail;
    for (const std::string& l : lines) detail += (detail.empty() ? "" : "\n") + l + " depends on index " + name;
    f_ex_fail_full(ctx, T("2BP01"), T("cannot drop index " + name + " because other objects depend on it"), num(0),
                   T(detail), T(kCascadeHint));
    return false;
  }
  for (const Value& pair : record_items(resting)) {
    const Value& key = get(pair, ref_pair::kKey);
    if (!f_dm_may_end(ctx, key, cons::kStamps, get(get(pair, ref_pair::kChild), rel::kName), num(0))) return false;
  }
  if (lines.size() == 1) {
    ex_notice(ctx, "NOTICE", "00000", "drop cascades to " + lines.front());
  } else if (!lines.empty()) {
    std::string detail;
    for (const std::string& l : lines) detail += (detail.empty() ? "" : "\n") + ("drop cascades to " + l);
    f_ex_notice_detail(ctx, T("NOTICE"), T("00000"),
                       T("drop cascades to " + std::to_string(lines.size()) + " other objects"), T(detail));
  }
  for (const Value& pair : record_items(resting)) end(ctx, get(pair, ref_pair::kKey), cons::kStamps);
  return true;
}

bool drop_index(const Value& ctx, const Value& entry, bool if_exists, bool concurrently, bool cascade) {
  const Value& name = on::name(entry);
  Value found = find_index(ctx, name);
  if (found.is_null()) return missing(ctx, "index " + quoted(name), entry, if_exists, "42704");
  const Value& relation = get(found, index_hit::kRelation);
  const Value& index = get(found, index_hit::kIndex);
  if (concurrently && f_dm_is_partitioned(relation)) {
    ex_fail(ctx, "0A000", "cannot drop partitioned index " + quoted(name) + " concurrently");
    return false;
  }
  if (kind_of(index) != "i") {
    std::string n = text_of(name), table = text_of(get(relation, rel::kName));
    f_ex_fail_full(ctx, T("2BP01"),
                   T("cannot drop index " + n + " because constraint " + n + " on table " + table + " requires it"),
                   num(0), Value(), T("You can drop constraint " + n + " on table " + table + " instead."));
    return false;
  }
  Value parent = f_dm_parent_index(ctx, relation, index);
  if (!parent.is_null()) {
    std::string owner = text_of(get(parent, cons::kName));
    f_ex_fail_full(ctx, T("2BP01"), T("cannot drop index " + text_of(name) + " because index " + owner + " requires it"),
                   num(0), Value(), T("You can drop index " + owner + " instead."));
    return false;
  }
  if (!f_dm_may_end(ctx, relation, rel::kStamps, get(relation, rel::kName), num(0))) return false;
  if (!f_dm_may_end(ctx, index, cons::kStamps, get(relation, rel::kName), num(0))) return false;
  if (!drop_resting_keys(ctx, relation, index, cascade)) return false;
  end(ctx, index, cons::kStamps);
  f_dm_drop_partition_indexes(ctx, relation, index);
  return true;
}

// DROP INDEX CONCURRENTLY ends one index in transactions of its own.
bool concurrent_drop_allowed(const Value& ctx, const Value& tree) {
  if (bool_at(get(ctx, ctx::kSession), sess::kBlock)) {
    ex_fail(ctx, "25001", "DROP INDEX CONCURRENTLY cannot run inside a transaction block");
    return false;
  }
  if (record_items(dr::objects(tree)).size() > 1) {
    ex_fail(ctx, "0A000", "DROP INDEX CONCURRENTLY does not support dropping multiple objects");
    return false;
  }
  if (rt::truth(dr::cascade(tree))) {
    ex_fail(ctx, "0A000", "DROP INDEX CONCURRENTLY does not support CASCADE");
    return false;
  }
  return true;
}

bool drop_sequence(const Value& ctx, const Value& entry, bool if_exists) {
  const Value& name = on::name(entry);
  Value sequence = f_mv_find_sequence(ctx, name);
  if (sequence.is_null()) return missing(ctx, "sequence " + quoted(name), entry, if_exists, "42P01");
  if (!f_dm_may_end(ctx, sequence, seq::kStamps, name, on::position(entry))) return false;
  end(ctx, sequence, seq::kStamps);
  return true;
}

std::string tag_of_kind(std::string_view kind) {
  if (kind == "matview") return "DROP MATERIALIZED VIEW";
  std::string upper(kind);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return "DROP " + upper;
}

}  // namespace

Value f_dm_relkind(const Value& relation) {
  const Value& view = get(relation, rel::kView);
  if (view.is_list()) return get(view, view::kKind);
  const Value& partition = get(relation, rel::kPartition);
  if (partition.is_list() && rt::eq(get(partition, image_partition::kForm), T("parent"))) return T("p");
  return T("r");
}

Value f_dm_relkind_noun(const Value& letter) {
  std::string_view k = rt::r_text(letter).text_view();
  return T(k == "v" ? "view" : k == "m" ? "materialized view" : "table");
}

Value f_dm_partitions(const Value& ctx, const Value& table) { return f_ex_partitions(ctx, table); }

namespace {

// The foreign keys of the database's relations that name the OID, seen or
// not, in the order of the relations and their constraints.
Value referencing_keys(const Value& database, const Value& oid) {
  Value out = Value::list();
  rt::Budget budget = walk_budget();
  for (const Value& child : list_items(database, db::kRelations)) {
    budget.spend();
    for (const Value& c : list_items(child, rel::kConstraints)) {
      budget.spend();
      if (kind_of(c) == "f" && rt::eq(get(get(c, cons::kReferences), fk_ref::kTable), oid)) {
        out.items().push_back(Value::list({child, c}));
      }
    }
  }
  return out;
}

// The keys naming the OID as the server found them at the current
// catalogue stamp, found now if it has not yet; null where no record
// serves: outside a statement, or in a transaction that has changed
// definitions (one of its statements may be changing them still, before
// the stamp moves again).
Value kept_referencing_keys(const Value& ctx, const Value& oid) {
  const Value& server = get(ctx, ctx::kServer);
  const Value& session = get(ctx, ctx::kSession);
  if (!server.is_list() || !session.is_list() || bool_at(session, sess::kCatalogueChanged)) return Value();
  const Value& database = get(ctx, ctx::kDatabase);
  const Value& stamp = get(server, server::kCatalogueStamp);
  Value& kept = ref(server, server::kReferencing);
  const Value* held_stamp = kept.is_list() ? &get(kept, referencing::kStamp) : nullptr;
  bool current = held_stamp != nullptr && (held_stamp->is_native() && stamp.is_native()
                                               ? held_stamp->as_native() == stamp.as_native()
                                               : rt::eq(*held_stamp, stamp));
  if (!current || !get(kept, referencing::kDatabase).same(database)) {
    kept = Value::list({stamp, database, Value::list()});
  }
  rt::ValueList& entries = list_items(kept, referencing::kEntries);
  for (const Value& e : entries) {
    const Value& held = get(e, referencing_entry::kOid);
    if (oid.is_native() ? held.same(oid) : rt::eq(held, oid)) return get(e, referencing_entry::kKeys);
  }
  Value keys = referencing_keys(database, oid);
  entries.push_back(Value::list({oid, keys}));
  return keys;
}

}  // namespace

Value f_dm_referencing(const Value& ctx, const Value& relation) {
  const Value& oid = get(relation, rel::kOid);
  Value keys = kept_referencing_keys(ctx, oid);
  if (keys.is_null()) keys = referencing_keys(get(ctx, ctx::kDatabase), oid);
  // Most tables are named by no key: the answer is then the shared empty
  // list, which its readers only read.
  if (record_items(keys).empty()) return f_u_shared_empty();
  Value out = Value::list();
  // A table's visibility is asked once, at its first key.
  const Value* child = nullptr;
  bool child_visible = false;
  for (const Value& key : record_items(keys)) {
    const Value& table = get(key, referencing_key::kRelation);
    const Value& c = get(key, referencing_key::kConstraint);
    if (child == nullptr || !child->same(table)) {
      child = &table;
      child_visible = stamped_visible(ctx, table, rel::kStamps);
    }
    if (child_visible && stamped_visible(ctx, c, cons::kStamps)) out.items().push_back(Value::list({table, c}));
  }
  return out;
}

Value f_dm_view_dependents(const Value& ctx, const Value& oid) {
  Value out = Value::list();
  rt::Budget budget = walk_budget();
  for (const Value& relation : list_items(get(ctx, ctx::kDatabase), db::kRelations)) {
    budget.spend();
    const Value& view = get(relation, rel::kView);
    if (!view.is_list() || !stamped_visible(ctx, relation, rel::kStamps)) continue;
    const Value& depends = get(view, view::kDepends);
    if (!depends.is_list()) continue;
    for (const Value& d : record_items(depends)) {
      if (!rt::eq(d, oid)) continue;
      out.items().push_back(relation);
      break;
    }
  }
  return out;
}

bool f_dm_drop_dependents(const Value& ctx, const Value& relation, bool cascade) {
  return drop_dependents(ctx, relation, relation, cascade, {}, nullptr);
}

void f_dm_relation_dependent_lines(const Value& ctx, const Value& relation, const Value& lines) {
  std::vector<Value> found;
  std::vector<std::string> walked;
  view_walk(ctx, relation, found, walked, {});
  const Value own = f_dm_row_type_dependents(ctx, relation, {});
  for (const Value& l : record_items(own)) lines.items().push_back(l);
  for (size_t i = 0; i < found.size(); ++i) {
    lines.items().push_back(T(walked[i]));
    const Value of_view = f_dm_row_type_dependents(ctx, found[i], {});
    for (const Value& l : record_items(of_view)) lines.items().push_back(l);
  }
}

bool f_dm_cascade_relation(const Value& ctx, const Value& relation, const Value& lines) {
  std::vector<Value> found;
  std::vector<std::string> walked;
  view_walk(ctx, relation, found, walked, {});
  if (!end_relation(ctx, relation) || !f_dm_cascade_row_type(ctx, relation, lines, {})) return false;
  for (const Value& v : found) {
    if (!end_relation(ctx, v)) return false;
    lines.items().push_back(T(noun_of(v) + " " + text_of(get(v, rel::kName))));
    if (!f_dm_cascade_row_type(ctx, v, lines, {})) return false;
  }
  return true;
}

std::string f_dm_drop_word(const Value& tree) { return tag_of_kind(rt::r_text(dr::kind(tree)).text_view()); }

Value f_dm_drop(const Value& ctx, const Value& tree) {
  // A DROP pauses only in its commit, once its catalogue change is whole.
  rt::PauseHold hold;
  std::string_view kind = rt::r_text(dr::kind(tree)).text_view();
  bool if_exists = rt::truth(dr::if_exists(tree));
  bool cascade = rt::truth(dr::cascade(tree));
  bool routine = kind == "function" || kind == "procedure";
  if (kind == "type" || kind == "domain") return f_dm_drop_type(ctx, tree);
  if (kind == "extension") {
    for (const Value& entry : record_items(dr::objects(tree))) {
      if (!f_dm_drop_extension(ctx, entry, if_exists)) return Value();
    }
    return Value::list({Value::list(), T("DROP EXTENSION")});
  }
  if (kind != "table" && kind != "view" && kind != "matview" && kind != "sequence" && kind != "index" && !routine) {
    f_ex_fail(ctx, T("0A000"), T(tag_of_kind(kind) + " is not supported by this engine"), num(0));
    return Value();
  }
  bool concurrently = rt::truth(dr::concurrently(tree));
  if (concurrently && !concurrent_drop_allowed(ctx, tree)) return Value();
  if (kind == "table" || kind == "view" || kind == "matview") {
    // Every name is looked up before anything is dropped.
    for (const Value& entry : record_items(dr::objects(tree))) {
      Value relation = f_mv_find_table(ctx, on::name(entry));
      if (!relation.is_null() && !of_kind(ctx, kind, on::name(entry), relation)) return Value();
    }
  }
  for (const Value& entry : record_items(dr::objects(tree))) {
    bool ok = routine            ? f_dm_drop_proc(ctx, dr::kind(tree), entry, if_exists, cascade)
              : kind == "sequence" ? drop_sequence(ctx, entry, if_exists)
              : kind == "index"  ? drop_index(ctx, entry, if_exists, concurrently, cascade)
                                 : drop_table_like(ctx, kind, entry, if_exists, cascade, dr::objects(tree));
    if (!ok) return Value();
  }
  return Value::list({Value::list(), T(tag_of_kind(kind))});
}

}  // namespace pg_library
