// The privilege gate before a utility statement: the ownership and CREATE
// checks PostgreSQL makes when CREATE, ALTER, DROP, TRUNCATE and their kin
// start, chosen by the statement's tag from one table. A superuser, or a
// statement run with checks off, passes without a lookup; a missing object
// passes (the statement reports it); every refusal is 42501 at position 0.
#include <string>

#include "sql/catalog/catalog.h"
#include "sql/parser/parser.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {

namespace {

using rt::Value;

// The slots the gate reads of the trees it checks.
namespace gate_slot {
inline constexpr size_t kTag = 0;
inline constexpr size_t kName = 1;          // the object most statements name first
inline constexpr size_t kSecond = 2;        // the table of CREATE INDEX and of a policy; the partition of ATTACH
inline constexpr size_t kParent = 3;        // the parent of CREATE ... PARTITION OF
inline constexpr size_t kDropKind = 1, kDropObjects = 2;
inline constexpr size_t kObjectName = 0;    // of a DROP object and a TRUNCATE target
}  // namespace gate_slot

bool is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

void deny(const Value& ctx, const std::string& message, const Value& hint = Value()) {
  f_ex_fail_full(ctx, Value::text("42501"), Value::text(message), num(0), Value(), hint);
}

bool own_relation(const Value& ctx, const Value& name, const Value& noun) {
  if (!name.is_text()) return true;
  Value relation = f_mv_find_table(ctx, name);
  if (relation.is_null()) return true;
  Value word = noun.is_null() ? f_ro_rel_kind(relation) : noun;
  return f_ro_must_own(ctx, Value::text("r"), get(relation, rel::kOid), word, get(relation, rel::kName));
}

// The constraints and indexes of a relation visible to the context.
Value constraints_of(const Value& ctx, const Value& table) {
  Value out = Value::list();
  for (const Value& c : list_items(table, rel::kConstraints)) {
    if (stamped_visible(ctx, c, cons::kStamps)) out.items().push_back(c);
  }
  return out;
}

bool own_index(const Value& ctx, const Value& name) {
  rt::Budget budget(limits::kCatalogueSteps, "privilege gate budget exceeded");
  Value tables = f_ca_tables(ctx);
  for (const Value& table : rt::r_list(tables).items()) {
    Value constraints = constraints_of(ctx, table);
    for (const Value& c : rt::r_list(constraints).items()) {
      budget.spend();
      const Value& kind = get(c, cons::kKind);
      bool index = is(kind, "i") || is(kind, "p") || is(kind, "u");
      if (index && rt::r_eq(get(c, cons::kName), name).as_bool()) {
        return f_ro_must_own(ctx, Value::text("r"), get(table, rel::kOid), Value::text("index"), name);
      }
    }
  }
  return true;
}

bool own_sequence(const Value& ctx, const Value& name) {
  Value sequence = f_mv_find_sequence(ctx, name);
  if (sequence.is_null()) return true;
  return f_ro_must_own(ctx, Value::text("s"), get(sequence, seq::kOid), Value::text("sequence"), name);
}

bool own_type(const Value& ctx, const Value& name, std::string_view noun) {
  Value types = f_ca_user_types(ctx);
  for (const Value& t : rt::r_list(types).items()) {
    if (rt::r_eq(get(t, type::kName), name).as_bool()) {
      return f_ro_must_own(ctx, Value::text("T"), get(t, type::kOid), Value::text(noun), name);
    }
  }
  return true;
}

bool own_procs(const Value& ctx, const Value& name, std::string_view noun) {
  Value procs = f_mv_procs(ctx, name);
  for (const Value& p : rt::r_list(procs).items()) {
    if (!f_ro_must_own(ctx, Value::text("f"), get(p, proc::kOid), Value::text(noun), get(p, proc::kName))) return false;
  }
  return true;
}

bool replace_check(const Value& ctx, const Value& tree) {
  const Value& tag = get(tree, gate_slot::kTag);
  if (is(tag, tree::create_view::kTag)) return own_relation(ctx, get(tree, gate_slot::kName), Value());
  if (is(tag, tree::create_function::kTag)) return own_procs(ctx, get(tree, gate_slot::kName), "function");
  return true;
}

bool extension_check(const Value& ctx, const Value& tree) {
  const Value& database = get(ctx, ctx::kDatabase);
  if (!database.is_list()) return true;
  Value oid = f_ca_db_oid(get(ctx, ctx::kServer), get(database, db::kName));
  if (f_ro_allowed(ctx, Value::text("d"), oid, Value::text("C"), f_ro_current(ctx))) return true;
  std::string message = "permission denied to create extension \"";
  message += rt::r_text(get(tree, gate_slot::kName)).text_view();
  message += "\"";
  deny(ctx, message, Value::text("Must have CREATE privilege on current database to create this extension."));
  return false;
}

// CREATE TRIGGER needs the TRIGGER privilege on the table, as PostgreSQL
// asks; DROP TRIGGER needs the table's ownership.
bool trigger_check(const Value& ctx, const Value& table) {
  if (!table.is_text()) return true;
  Value relation = f_mv_find_table(ctx, table);
  if (relation.is_null()) return true;
  return f_ro_check_table(ctx, relation, Value::list({Value::text("t")}));
}

bool truncate_check(const Value& ctx, const Value& tree) {
  for (const Value& target : rt::r_list(get(tree, gate_slot::kName)).items()) {
    Value relation = f_mv_find_table(ctx, get(target, gate_slot::kObjectName));
    if (relation.is_null()) continue;
    if (!f_ro_check_table(ctx, relation, Value::list({Value::text("D")}))) return false;
  }
  return true;
}

bool drop_check(const Value& ctx, const Value& tree) {
  const Value& kind = get(tree, gate_slot::kDropKind);
  for (const Value& object : rt::r_list(get(tree, gate_slot::kDropObjects)).items()) {
    Value name = object.is_list() ? get(object, gate_slot::kObjectName) : object;
    bool ok = true;
    if (is(kind, "table") || is(kind, "view") || is(kind, "matview")) {
      ok = own_relation(ctx, name, Value());
    } else if (is(kind, "sequence")) {
      ok = own_sequence(ctx, name);
    } else if (is(kind, "index")) {
      ok = own_index(ctx, name);
    } else if (is(kind, "type") || is(kind, "domain")) {
      ok = own_type(ctx, name, kind.text_view());
    } else if (is(kind, "function") || is(kind, "procedure")) {
      ok = own_procs(ctx, name, kind.text_view());
    } else if (is(kind, "schema")) {
      ok = !is(name, "public") ||
           f_ro_must_own(ctx, Value::text("n"), num(2200), Value::text("schema"), Value::text("public"));
    } else if (is(kind, "extension")) {
      Value e = f_mv_extension(ctx, name);
      ok = e.is_null() || f_ro_must_own(ctx, Value::text("e"), get(e, ext::kOid), Value::text("extension"), name);
    }
    if (!ok) return false;
  }
  return true;
}

bool is_serial_word(const Value& type) {
  if (!type.is_list()) return false;
  const Value& name = type_name_slot::name(type);
  for (std::string_view w : {"serial", "serial4", "bigserial", "serial8", "smallserial", "serial2"}) {
    if (is(name, w)) return true;
  }
  return false;
}

// An ALTER TABLE action that makes an index (a primary key or a unique
// constraint) or a sequence (a serial or identity column) in the table's
// schema, which needs CREATE on that schema beside the table's ownership.
bool makes_schema_object(const Value& action) {
  namespace cc = tree::column_constraint;
  const Value& tag = get(action, gate_slot::kTag);
  if (is(tag, tree::add_constraint::kTag)) {
    const Value& kind = tree::table_constraint::kind(tree::add_constraint::constraint(action));
    return is(kind, "pkey") || is(kind, "unique");
  }
  if (!is(tag, tree::add_column::kTag)) return false;
  const Value& def = tree::add_column::column(action);
  if (is_serial_word(tree::column_def::type(def))) return true;
  for (const Value& c : rt::r_list(tree::column_def::constraints(def)).items()) {
    const Value& kind = get(c, gate_slot::kTag);
    if (is(kind, cc::kTagPkey) || is(kind, cc::kTagUnique) || is(kind, cc::kTagIdentity)) return true;
  }
  return false;
}

// The table's ownership, then CREATE on its schema for a new index; a
// missing table passes (the statement reports it).
bool index_check(const Value& ctx, const Value& table) {
  if (!table.is_text() || f_mv_find_table(ctx, table).is_null()) return true;
  return own_relation(ctx, table, Value()) && f_ro_check_create(ctx);
}

bool alter_table_check(const Value& ctx, const Value& tree) {
  const Value& name = tree::alter_table::name(tree);
  if (!name.is_text() || f_mv_find_table(ctx, name).is_null()) return true;
  if (!own_relation(ctx, name, Value())) return false;
  const Value& actions = tree::alter_table::actions(tree);
  if (!actions.is_list()) return true;
  for (const Value& action : actions.items()) {
    if (action.is_list() && makes_schema_object(action)) return f_ro_check_create(ctx);
  }
  return true;
}

// Both checks run; the first refusal recorded stands.
bool both(bool first, bool second) { return first && second; }

}  // namespace

bool f_ro_check_create(const Value& ctx) {
  if (!f_ro_checking(ctx)) return true;
  if (f_ro_allowed(ctx, Value::text("n"), num(2200), Value::text("C"), f_ro_current(ctx))) return true;
  deny(ctx, "permission denied for schema public");
  return false;
}

bool f_ro_gate(const Value& ctx, const Value& tree) {
  if (!f_ro_checking(ctx) || f_ro_is_super(ctx, f_ro_current(ctx))) return true;
  const Value& tag = get(tree, gate_slot::kTag);
  auto slot = [&](size_t i) { return get(tree, i); };
  if (is(tag, tree::create_table::kTag) || is(tag, tree::create_sequence::kTag) || is(tag, tree::create_view::kTag) ||
      is(tag, tree::create_function::kTag) || is(tag, tree::create_type::kTag) || is(tag, tree::create_domain::kTag)) {
    return f_ro_check_create(ctx) && replace_check(ctx, tree);
  }
  if (is(tag, tree::create_partition::kTag)) {
    bool create = f_ro_check_create(ctx);
    return both(create, own_relation(ctx, slot(gate_slot::kParent), Value()));
  }
  // An index goes into its table's schema: the table's owner needs CREATE there.
  if (is(tag, tree::create_index::kTag)) return index_check(ctx, slot(gate_slot::kSecond));
  if (is(tag, tree::alter_table::kTag)) return alter_table_check(ctx, tree);
  if (is(tag, tree::rename_table::kTag) ||
      is(tag, tree::rename_column::kTagRenameColumn) || is(tag, tree::rename_column::kTagRenameConstraint)) {
    return own_relation(ctx, slot(gate_slot::kName), Value());
  }
  // PostgreSQL names the table of a DROP POLICY a relation.
  if (is(tag, tree::create_policy::kTag) || is(tag, tree::alter_policy::kTag) || is(tag, tree::drop_policy::kTag)) {
    return own_relation(ctx, slot(gate_slot::kSecond),
                        Value::text(is(tag, tree::drop_policy::kTag) ? "relation" : "table"));
  }
  if (is(tag, tree::attach_partition::kTag) || is(tag, tree::detach_partition::kTag)) {
    bool parent = own_relation(ctx, slot(gate_slot::kName), Value());
    return both(parent, own_relation(ctx, slot(gate_slot::kSecond), Value()));
  }
  if (is(tag, tree::rename_index::kTag) || is(tag, tree::index_options::kTag)) return own_index(ctx, slot(gate_slot::kName));
  if (is(tag, tree::alter_sequence::kTag)) return own_sequence(ctx, slot(gate_slot::kName));
  if (is(tag, tree::refresh::kTag)) return own_relation(ctx, slot(gate_slot::kName), Value::text("materialized view"));
  if (is(tag, tree::alter_domain::kTag)) return own_type(ctx, slot(gate_slot::kName), "domain");
  if (is(tag, tree::alter_type::kTag)) return own_type(ctx, slot(gate_slot::kName), "type");
  if (is(tag, tree::create_extension::kTag)) return extension_check(ctx, tree);
  if (is(tag, tree::truncate::kTag)) return truncate_check(ctx, tree);
  if (is(tag, tree::create_trigger::kTag)) return trigger_check(ctx, tree::create_trigger::table(tree));
  if (is(tag, tree::drop_trigger::kTag)) {
    return own_relation(ctx, tree::drop_trigger::table(tree), Value::text("relation"));
  }
  if (is(tag, tree::drop::kTag)) return drop_check(ctx, tree);
  return true;
}

Value f_ro_rls_message(const Value& item) {
  // [null, check expression, table name, policy name or null, "rls"].
  constexpr size_t kTable = 2, kPolicy = 3;
  std::string m;
  if (get(item, kPolicy).is_null()) {
    m = "new row violates row-level security policy for table \"";
  } else {
    m = "new row violates row-level security policy \"";
    m += rt::r_text(get(item, kPolicy)).text_view();
    m += "\" for table \"";
  }
  m += rt::r_text(get(item, kTable)).text_view();
  m += "\"";
  return Value::text(std::move(m));
}

}  // namespace pg_library
