// What a DDL statement did, as event-trigger functions read it: the engine
// keeps no log of single catalogue changes, so the runner takes an
// inventory of every object of the database before and after the statement
// and the command rows (pg_event_trigger_ddl_commands()) and dropped-object
// rows (pg_event_trigger_dropped_objects()) are the difference of the two.
//
// An inventory item names one object as pg_identify_object_as_address does,
// with three keys: the lookup key finds it by the name a statement gives,
// the owner key names the object whose existence carries it (a table for
// its columns and indexes), and the unique key matches it across the two
// inventories. Every object lives in schema public. The walks are bounded
// by the catalogue budget; none of this stores an error.
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/dml/internal/event_inventory.h"
#include "sql/dml/limits.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

// inventory_item, private to this file.
enum ItemSlot : size_t {
  // make() builds its list in exactly this order, and at() reads the list by these positions. A
  // slot that is added or moved has to change in both places. kItemSlots stays last so that it
  // equals the number of slots.
  kClassId,
  kObjId,
  kObjSubId,
  kType,
  kSchema,
  kObjName,
  kIdentity,
  kAddressNames,
  kAddressArgs,
  // Holds "cascade", "normal" or "never", and f_ev_dropped() turns it into the normal flag of a
  // dropped row. "normal" sets the flag, "never" clears it, and "cascade" sets it when the
  // statement did not name an object under the same owner key.
  kDropBehaviour,
  // Either null or a pair of kind and name, such as ("column", "t.a"). An item with a null here (a
  // row type, a rule, a default, a constraint) cannot be found by name and does not count as an
  // original of a DROP.
  kLookup,
  // A letter and an OID: r for a relation, s for a sequence, f for a routine, y for a user type.
  // The letter keeps objects of different sorts apart even if their numbers were equal.
  kOwnerKey,
  kUniqueKey,
  kItemSlots
};

constexpr int64_t kClassRelation = 1259, kClassType = 1247, kClassRule = 2618, kClassDefault = 2604,
                  kClassConstraint = 2606, kClassTrigger = 2620, kClassPolicy = 3256, kClassProc = 1255;

Value T(std::string_view s) { return Value::text(s); }
// A value that is not text becomes an empty string, so a null name yields an empty name here
// instead of an error.
std::string str(const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string(); }
bool is(const Value& v, std::string_view s) { return v.is_text() && v.text_view() == s; }
// Quoting is for identities, which are meant to be read. Lookup keys use the bare name from str(),
// because they are compared with the unquoted names in the statement's tree.
std::string q(const Value& name) { return str(f_ca_quote_ident(name)); }
std::string dec(const Value& v) { return rt::integer_text(v); }

Value texts(std::initializer_list<Value> items) { return Value::list(rt::ValueList(items)); }

// A new budget starts with each call. In add_relation() this bounds the trigger walk of one
// relation, not the sum over all relations.
rt::Budget walk() { return rt::Budget(dml_limits::kTriggerSteps, "inventory walk budget exceeded"); }

// A staging record that make() flattens into the list form of an item. The defaults suit a part
// that is carried by another object: schema public, no address arguments, behaviour "never", no
// lookup key. Builders set just the fields that differ.
struct Item {
  Item(int64_t c, Value o, int64_t s = 0) : classid(c), objid(std::move(o)), subid(s) {}
  int64_t classid;
  Value objid;
  int64_t subid;
  std::string type;
  Value schema = T("public");
  Value name;
  std::string identity;
  Value names;
  Value args = Value::list();
  std::string behaviour = "never";
  Value lookup;
  std::string owner;
  std::string unique;
};

// An empty unique key falls back to the owner key, and that equality marks an object that stands
// on its own. A table with OID 16400 gets "r16400" for both, while its second column has the owner
// key "r16400" and the unique key "c16400:2". f_ev_dropped() relies on this to tell the table from
// its parts.
Value make(const Item& i) {
  return Value::list({num(i.classid), i.objid, num(i.subid), T(i.type), i.schema, i.name, T(i.identity), i.names,
                      i.args, T(i.behaviour), i.lookup, T(i.owner), T(i.unique.empty() ? i.owner : i.unique)});
}

Value key(std::string_view kind, const std::string& name) { return texts({T(kind), T(name)}); }

const rt::ValueList& items_of(const Value& inventory) { return record_items(inventory); }
const Value& at(const Value& item, ItemSlot slot) { return record_items(item)[slot]; }

// A named part of a relation (constraint, trigger, policy): "<part> on
// public.<relation>", owned by the relation, its unique key the prefix and
// its own OID.
Item part_of(int64_t classid, const Value& oid, std::string_view type, const Value& part, const Value& relation,
             std::string_view prefix) {
  const Value& relation_name = get(relation, rel::kName);
  // The name stays null for these parts, since the identity and the address carry it. The lookup
  // key also stays null until the caller sets it, which add_relation() does for triggers and
  // policies but not for constraints.
  Item item{classid, oid};
  item.type = type;
  item.identity = q(part) + " on public." + q(relation_name);
  item.names = texts({T("public"), relation_name, part});
  item.owner = "r" + dec(get(relation, rel::kOid));
  item.unique = std::string(prefix) + dec(oid);
  return item;
}

// Appends the relation first and then what hangs on it: types, rule, columns, defaults,
// constraints with indexes, triggers, policies. The order of these appends is visible to
// event-trigger functions, because the row builders keep inventory order within a pass. All items
// carry the relation's owner key, so that they can be recognised as going away together with it.
void add_relation(const Value& ctx, const Value& relation, bool any_trigger, rt::ValueList& out) {
  const Value& name = get(relation, rel::kName);
  const Value& oid = get(relation, rel::kOid);
  std::string kind(f_dm_relkind(relation).text_view());
  std::string t = "public." + q(name), owner = "r" + dec(oid);
  Value pub = T("public");
  Item self{kClassRelation, oid};
  // Any kind other than "v" and "m" is reported as a table.
  self.type = kind == "v" ? "view" : kind == "m" ? "materialized view" : "table";
  self.name = name;
  self.identity = t;
  self.names = texts({pub, name});
  self.behaviour = "cascade";
  self.lookup = key("rel", str(name));
  // No unique key is set, so make() repeats the owner key there and the relation counts as a whole
  // object.
  self.owner = owner;
  out.push_back(make(self));
  const Value& types = get(relation, rel::kRowTypes);
  if (types.is_list()) {
    // The row type comes before its array type. For a table t they have the identities public.t
    // and public.t[], and the names t and _t. Neither gets a lookup key, so a search for kind
    // "type" does not return them.
    for (bool array : {false, true}) {
      const Value& type_oid = get(types, array ? image_types::kArrayType : image_types::kRowType);
      Item ty{kClassType, type_oid};
      ty.type = "type";
      ty.name = array ? T("_" + str(name)) : name;
      ty.identity = array ? t + "[]" : t;
      ty.names = texts({T(ty.identity)});
      ty.owner = owner;
      ty.unique = "t" + dec(type_oid);
      out.push_back(make(ty));
    }
  }
  if (kind == "v" || kind == "m") {
    // The rule item reuses the relation's own OID as its object id, so the letter u in the unique
    // key is what separates it from the relation's "r" key.
    Item rule{kClassRule, oid};
    rule.type = "rule";
    rule.schema = Value();
    rule.identity = "\"_RETURN\" on " + t;
    rule.names = texts({pub, name, T("_RETURN")});
    rule.behaviour = "cascade";
    rule.owner = owner;
    rule.unique = "u" + dec(oid);
    out.push_back(make(rule));
  }
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  for (size_t i = 0; i < columns.size(); ++i) {
    // A dropped column is skipped, but the index still counts it, so the numbers of the columns
    // behind it do not shift. With columns a, b (dropped) and c, the items have the sub-ids 1 and
    // 3. Renumbering would make c look dropped and created anew when the two inventories are
    // compared.
    if (rt::truth(get(columns[i], column::kDropped))) continue;
    const Value& c = get(columns[i], column::kName);
    Item col{kClassRelation, oid, int64_t(i) + 1};
    col.type = "table column";
    col.schema = pub;
    col.identity = t + "." + q(c);
    col.names = texts({pub, name, c});
    // The form "table.column" has to match the keys that originals() builds for DROP COLUMN and
    // f_ev_commands() builds for RENAME COLUMN.
    col.lookup = key("column", str(name) + "." + str(c));
    col.owner = owner;
    col.unique = "c" + dec(oid) + ":" + std::to_string(i + 1);
    out.push_back(make(col));
  }
  // A second loop puts the defaults behind all the columns instead of mixing the two.
  for (size_t i = 0; i < columns.size(); ++i) {
    if (rt::truth(get(columns[i], column::kDropped)) || get(columns[i], column::kDefault).is_null()) continue;
    const Value& c = get(columns[i], column::kName);
    // A default is listed with object id 0, so its unique key comes from the table's OID and the
    // column position. The key stays the same as long as that column has some default, whatever
    // its expression.
    Item def{kClassDefault, num(0)};
    def.type = "default value";
    def.identity = "for " + t + "." + q(c);
    def.names = texts({pub, name, c});
    def.owner = owner;
    def.unique = "d" + dec(oid) + ":" + std::to_string(i + 1);
    out.push_back(make(def));
  }
  Value constraints = f_dm_cons(ctx, relation);
  // Checks, then keys with their indexes, then plain indexes.
  for (int pass = 0; pass < 3; ++pass) {
    for (const Value& c : record_items(constraints)) {
      const Value& k = get(c, cons::kKind);
      // One kind group per pass fixes the order whatever the order of the constraint list. A table
      // with a check, a primary key and a plain index yields the check, the key's constraint, the
      // key's index, and then the plain index.
      bool wanted = pass == 0 ? is(k, "c") : pass == 1 ? (is(k, "p") || is(k, "u") || is(k, "f")) : is(k, "i");
      if (!wanted) continue;
      const Value& cname = get(c, cons::kName);
      if (pass < 2) {
        Item con = part_of(kClassConstraint, get(c, cons::kOid), "table constraint", cname, relation, "k");
        con.behaviour = pass == 0 ? "normal" : "never";
        out.push_back(make(con));
      }
      // Checks and foreign keys end here with their constraint item alone. Primary keys, unique
      // keys and plain indexes go on to get an index item, which for a key bears the constraint's
      // name.
      if (is(k, "c") || is(k, "f")) continue;
      Item index{kClassRelation, get(c, cons::kIndexOid)};
      index.type = "index";
      index.name = cname;
      index.identity = "public." + q(cname);
      index.names = texts({pub, cname});
      index.lookup = key("index", str(cname));
      index.owner = owner;
      index.unique = "i" + dec(get(c, cons::kIndexOid));
      out.push_back(make(index));
    }
  }
  // The caller works out the flag once per inventory, so a database without trigger records does
  // not start a walk for every relation.
  if (any_trigger) {
    rt::Budget budget = walk();
    for (const Value& tr : list_items(get(ctx, ctx::kDatabase), db::kTriggers)) {
      budget.spend();
      // The trigger list belongs to the whole database and can hold records whose stamps hide
      // them, so both the table and the visibility have to be tested.
      if (!rt::eq(trigger_slot::table(tr), oid) || !stamped_visible(ctx, tr, trigger::kStamps)) continue;
      const Value& tname = trigger_slot::name(tr);
      Item trig = part_of(kClassTrigger, trigger_slot::oid(tr), "trigger", tname, relation, "g");
      // The table is part of the key so that triggers of the same name on two tables stay apart.
      // Policies use the same "name@table" form.
      trig.lookup = key("trigger", str(tname) + "@" + str(name));
      out.push_back(make(trig));
    }
  }
  Value policies = f_ro_policies(ctx, oid);
  for (const Value& p : record_items(policies)) {
    const Value& pname = policy_slot::name(p);
    Item pol = part_of(kClassPolicy, policy_slot::oid(p), "policy", pname, relation, "p");
    pol.lookup = key("policy", str(pname) + "@" + str(name));
    out.push_back(make(pol));
  }
}

// The sequences a column default of a visible table draws from.
std::unordered_set<std::string> owned_sequences(const Value& tables) {
  // The set holds bare sequence names, not OIDs, because f_ev_inventory() tests it with the name
  // of each sequence.
  std::unordered_set<std::string> out;
  for (const Value& relation : record_items(tables)) {
    for (const Value& c : list_items(relation, rel::kColumns)) {
      if (rt::truth(get(c, column::kDropped))) continue;
      Value s = f_dm_owned_sequence(c);
      if (s.is_text()) out.insert(str(s));
    }
  }
  return out;
}

// A type name as a qualified identity prints it: the SQL-standard
// spellings bare, other built-in types under pg_catalog, user types under
// public.
Value qualified_type(const Value& ctx, const Value& type) {
  static const std::string_view kBare[] = {"bit", "boolean", "character", "real", "double precision", "smallint",
                                           "integer", "bigint", "numeric", "interval", "time without time zone",
                                           "time with time zone", "timestamp without time zone",
                                           "timestamp with time zone", "character varying", "bit varying"};
  Value name = f_ca_type_name(ctx, type, num(-1));
  std::string n = str(name);
  for (std::string_view bare : kBare) {
    if (n == bare) return name;
  }
  // Whether a type is a user type is decided by its OID, not its name. A value that is not an
  // integer takes the pg_catalog prefix.
  bool user = type.is_int() && int_of(type) >= oid::kFirstUser;
  return T((user ? "public." : "pg_catalog.") + n);
}

void add_routine(const Value& ctx, const Value& p, rt::ValueList& out) {
  const Value& name = get(p, proc::kName);
  Value args = Value::list();
  std::string joined;
  Value in_types = f_ex_proc_in_types(p);
  for (const Value& type : record_items(in_types)) {
    Value t = qualified_type(ctx, type);
    // Types are joined by a comma without a space, and the same texts go one by one into the
    // address arguments. A function f(integer, text) gets the identity
    // public.f(integer,pg_catalog.text) and the arguments integer and pg_catalog.text.
    joined += (joined.empty() ? "" : ",") + str(t);
    args.items().push_back(t);
  }
  Item r{kClassProc, get(p, proc::kOid)};
  r.type = is(get(p, proc::kKind), "p") ? "procedure" : "function";
  r.identity = "public." + q(name) + "(" + joined + ")";
  r.names = texts({T("public"), name});
  r.args = args;
  r.behaviour = "cascade";
  // The key has the name without argument types, so overloads share it. The OID in the owner key
  // is what tells them apart when inventories are compared.
  r.lookup = key("proc", str(name));
  r.owner = "f" + dec(get(p, proc::kOid));
  out.push_back(make(r));
}

// Adds the type and its array type, and for a domain its check constraints as well. All share the
// owner key of the type, so dropping the type makes the others follow it in the dropped rows.
void add_type(const Value& type_record, rt::ValueList& out) {
  const Value& name = get(type_record, type::kName);
  const Value& oid = get(type_record, type::kOid);
  std::string identity = "public." + q(name), owner = "y" + dec(oid);
  Item ty{kClassType, oid};
  ty.type = "type";
  ty.name = name;
  ty.identity = identity;
  ty.names = texts({T(identity)});
  ty.behaviour = "cascade";
  ty.lookup = key("type", str(name));
  ty.owner = owner;
  out.push_back(make(ty));
  Item array{kClassType, f_ty_array_of(oid)};
  array.type = "type";
  array.name = T("_" + str(name));
  array.identity = identity + "[]";
  array.names = texts({T(array.identity)});
  array.owner = owner;
  // The key is built from the base type's OID under another letter, so the array type has its own
  // unique key without using its own OID.
  array.unique = "a" + dec(oid);
  out.push_back(make(array));
  // The fields slot is read as a domain record below, so types of any other kind have to leave
  // here.
  if (!is(get(type_record, type::kKind), "d")) return;
  for (const Value& check : record_items(get(get(type_record, type::kFields), domain::kChecks))) {
    const Value& cname = get(check, domain_constraint::kName);
    Item con{kClassConstraint, get(check, domain_constraint::kOid)};
    con.type = "domain constraint";
    con.identity = q(cname) + " on " + identity;
    // The address is split differently from a table constraint: the domain's identity is the name
    // part and the constraint's name is the argument part.
    con.names = texts({T(identity)});
    con.args = texts({cname});
    con.owner = owner;
    // Table constraints use the letter k too, so a domain constraint and a table constraint must
    // not have the same OID.
    con.unique = "k" + dec(get(check, domain_constraint::kOid));
    out.push_back(make(con));
  }
}

std::unordered_set<std::string> unique_keys(const Value& inventory) {
  std::unordered_set<std::string> out;
  for (const Value& item : items_of(inventory)) out.insert(str(at(item, kUniqueKey)));
  return out;
}

bool lookup_kind(const Value& item, std::string_view kind) {
  const Value& k = at(item, kLookup);
  return k.is_list() && is(record_items(k).front(), kind);
}

// Returns the items of one kind whose unique key was absent before, in inventory order. A renamed
// object keeps its OID and with it its key, so it is not new; f_ev_commands() looks such objects
// up by name instead.
Value new_items(const Value& before, const Value& after, std::string_view kind) {
  std::unordered_set<std::string> had = unique_keys(before);
  Value out = Value::list();
  for (const Value& item : items_of(after)) {
    if (lookup_kind(item, kind) && had.count(str(at(item, kUniqueKey))) == 0) out.items().push_back(item);
  }
  return out;
}

// The first match in inventory order wins, and null means that there is none.
Value find_item(const Value& inventory, std::string_view kind, const std::string& name) {
  for (const Value& item : items_of(inventory)) {
    if (lookup_kind(item, kind) && is(record_items(at(item, kLookup)).back(), name)) return item;
  }
  return Value();
}

Value command_row(const Value& item, const Value& tag) {
  // Triggers and policies carry schema public in the inventory, which dropped rows show, but a
  // command row has null in that place. The inventory item itself is left as it is.
  bool unschemed = is(at(item, kType), "trigger") || is(at(item, kType), "policy");
  return Value::list({at(item, kClassId), at(item, kObjId), at(item, kObjSubId), tag, at(item, kType),
                      unschemed ? Value() : at(item, kSchema), at(item, kIdentity), Value::boolean(false), Value()});
}

std::string name_at(const Value& tree, size_t slot) { return str(get(tree, slot)); }

// The table, type or domain a changing statement names.
const Value& statement_target(const Value& tree) {
  // The last return takes any node not tested above to be ALTER DOMAIN, so callers have to check
  // the node first, as f_ev_commands() does. Another node would have its slots read in the wrong
  // layout.
  std::string_view node = get(tree, tree::kTagSlot).text_view();
  if (node == tree::alter_table::kTag) return tree::alter_table::name(tree);
  if (node == tree::rename_column::kTagRenameConstraint) return tree::rename_column::name(tree);
  if (node == tree::attach_partition::kTag) return tree::attach_partition::name(tree);
  if (node == tree::detach_partition::kTag) return tree::detach_partition::name(tree);
  if (node == tree::alter_type::kTag) return tree::alter_type::name(tree);
  return tree::alter_domain::name(tree);
}

// The lookup keys of the objects a statement names for removal.
std::vector<Value> originals(const Value& tree) {
  // The result stays empty for a statement that names nothing to remove in a form known here.
  // f_ev_dropped() then marks no row as original and emits them all in its second pass.
  std::vector<Value> out;
  std::string node(get(tree, tree::kTagSlot).text_view());
  if (node == tree::drop::kTag) {
    const Value& kind = tree::drop::kind(tree);
    // Kinds are mapped to the ones the inventory uses. Domains share "type" and procedures share
    // "proc", and tables, views and materialized views fall through to "rel", the kind
    // add_relation() gives them all.
    std::string_view k = is(kind, "index")                     ? "index"
                         : is(kind, "sequence")                ? "seq"
                         : is(kind, "type") || is(kind, "domain") ? "type"
                         : is(kind, "function") || is(kind, "procedure") ? "proc"
                                                                         : "rel";
    for (const Value& o : record_items(tree::drop::objects(tree))) out.push_back(key(k, str(tree::object_name::name(o))));
  } else if (node == tree::drop_trigger::kTag) {
    out.push_back(key("trigger", name_at(tree, tree::drop_trigger::kName) + "@" + name_at(tree, tree::drop_trigger::kTable)));
  } else if (node == tree::drop_policy::kTag) {
    out.push_back(key("policy", name_at(tree, tree::drop_policy::kName) + "@" + name_at(tree, tree::drop_policy::kTable)));
  } else if (node == tree::alter_table::kTag) {
    // One ALTER TABLE can drop several columns, and each such action adds its own key. Other
    // actions add none.
    std::string table = name_at(tree, tree::alter_table::kName);
    for (const Value& action : record_items(tree::alter_table::actions(tree))) {
      if (is(get(action, tree::kTagSlot), tree::drop_column::kTagDropColumn)) {
        out.push_back(key("column", table + "." + str(tree::drop_column::name(action))));
      }
    }
  }
  return out;
}

bool is_original(const Value& item, const std::vector<Value>& keys) {
  const Value& lookup = at(item, kLookup);
  if (!lookup.is_list()) return false;
  const rt::ValueList& l = record_items(lookup);
  for (const Value& k : keys) {
    const rt::ValueList& wanted = record_items(k);
    if (rt::eq(wanted.front(), l.front()) && rt::eq(wanted.back(), l.back())) return true;
  }
  return false;
}

}  // namespace

Value f_ev_inventory(const Value& ctx) {
  rt::ValueList out;
  bool any_trigger = !list_items(get(ctx, ctx::kDatabase), db::kTriggers).empty();
  Value tables = f_ca_tables(ctx);
  for (const Value& relation : record_items(tables)) add_relation(ctx, relation, any_trigger, out);
  // Computed from the tables before the sequences are visited, since each sequence needs the
  // answer to choose its drop behaviour.
  std::unordered_set<std::string> owned = owned_sequences(tables);
  Value sequences = f_ca_sequences(ctx);
  for (const Value& s : record_items(sequences)) {
    const Value& name = get(s, seq::kName);
    Item item{kClassRelation, get(s, seq::kOid)};
    item.type = "sequence";
    item.name = name;
    item.identity = "public." + q(name);
    item.names = texts({T("public"), name});
    // A sequence that feeds a column default does not get the normal flag in a dropped row. A
    // free-standing one gets it if it went away without being named by the statement.
    item.behaviour = owned.count(str(name)) ? "never" : "cascade";
    item.lookup = key("seq", str(name));
    item.owner = "s" + dec(get(s, seq::kOid));
    out.push_back(make(item));
  }
  Value routines = f_mv_procs(ctx, Value());
  for (const Value& p : record_items(routines)) add_routine(ctx, p, out);
  Value types = f_ca_user_types(ctx);
  for (const Value& t : record_items(types)) {
    if (!is(get(t, type::kKind), "p")) add_type(t, out);
  }
  return Value::list(std::move(out));
}

// Creating statements are answered by comparing the inventories, and changing ones by finding the
// object by name in the later inventory. GRANT and REVOKE get a row without an object. The later
// inventory shows the names as they are after the statement, so a rename has to be looked up under
// its new name.
Value f_ev_commands(const Value& tree, const Value& tag, const Value& before, const Value& after) {
  Value out = Value::list();
  std::string node(get(tree, tree::kTagSlot).text_view());
  auto rows = [&](std::string_view kind, const Value& row_tag) {
    Value found = new_items(before, after, kind);
    for (const Value& item : record_items(found)) out.items().push_back(command_row(item, row_tag));
  };
  if (node == tree::create_table::kTag || node == tree::create_partition::kTag) {
    // The order of these calls is the order of the rows, and a new sequence is reported twice. A
    // statement that adds one sequence, one table and one index gives CREATE SEQUENCE, CREATE
    // TABLE, CREATE INDEX and ALTER SEQUENCE.
    rows("seq", T("CREATE SEQUENCE"));
    rows("rel", T("CREATE TABLE"));
    rows("index", T("CREATE INDEX"));
    rows("seq", T("ALTER SEQUENCE"));
    return out;
  }
  static const std::pair<std::string_view, std::string_view> kCreated[] = {
      {"create_view", "rel"},  {"refresh", "rel"},         {"create_index", "index"},    {"create_sequence", "seq"},
      {"create_function", "proc"}, {"create_type", "type"}, {"create_domain", "type"}, {"create_trigger", "trigger"},
      {"create_policy", "policy"}};
  for (const auto& [n, kind] : kCreated) {
    if (n != node) continue;
    rows(kind, tag);
    // A refresh works on a view that is already in the earlier inventory, so the comparison can
    // come out empty. The view is then looked up by name so that the command still has its row.
    if (record_items(out).empty() && node == tree::refresh::kTag) {
      Value item = find_item(after, "rel", name_at(tree, tree::refresh::kName));
      if (!item.is_null()) out.items().push_back(command_row(item, tag));
    }
    return out;
  }
  if (node == tree::grant::kTagGrant || node == tree::grant::kTagRevoke) {
    const Value& kind = get(tree, tree::grant::kObjectKind);
    // The kind word becomes the object type in capitals, so "sequence" gives SEQUENCE, while
    // "all_tables" is mapped to TABLE. The row names no single object, hence the nulls in the
    // other columns.
    Value type = is(kind, "all_tables") ? T("TABLE") : f_u_upper(kind);
    out.items().push_back(
        Value::list({Value(), Value(), Value(), tag, type, Value(), Value(), Value::boolean(false), Value()}));
    return out;
  }
  std::string_view kind;
  std::string name;
  // Renaming a constraint or attaching or detaching a partition is reported as a change of the
  // table the statement names.
  if (node == tree::alter_table::kTag || node == tree::rename_column::kTagRenameConstraint ||
      node == tree::attach_partition::kTag || node == tree::detach_partition::kTag) {
    kind = "rel";
    name = str(statement_target(tree));
  } else if (node == tree::rename_table::kTag) {
    kind = "rel";
    name = name_at(tree, tree::rename_table::kNewName);
  } else if (node == tree::rename_column::kTagRenameColumn) {
    kind = "column";
    name = name_at(tree, tree::rename_column::kName) + "." + name_at(tree, tree::rename_column::kNewName);
  } else if (node == tree::alter_sequence::kTag) {
    kind = "seq";
    name = name_at(tree, tree::alter_sequence::kName);
  } else if (node == tree::alter_type::kTag || node == tree::alter_domain::kTag) {
    kind = "type";
    name = str(statement_target(tree));
  } else if (node == tree::rename_index::kTag) {
    kind = "index";
    name = name_at(tree, tree::rename_index::kNewName);
  } else if (node == tree::index_options::kTag) {
    kind = "index";
    name = name_at(tree, tree::index_options::kName);
  } else if (node == tree::alter_policy::kTag) {
    kind = "policy";
    const Value& action = get(tree, tree::alter_policy::kAction);
    bool renames = action.is_list() && is(get(action, tree::kTagSlot), tree::rename::kTag);
    // ALTER POLICY p ON t RENAME TO r is looked up as "r@t", because the later inventory no longer
    // knows p. Every other action keeps the old name.
    name = (renames ? str(get(action, tree::rename::kNewName)) : name_at(tree, tree::alter_policy::kName)) + "@" +
           name_at(tree, tree::alter_policy::kTable);
  } else {
    // A statement without a case above, such as a DROP, has no command rows.
    return out;
  }
  Value item = find_item(after, kind, name);
  if (!item.is_null()) out.items().push_back(command_row(item, tag));
  return out;
}

// An object counts as dropped if its unique key is in the earlier inventory and missing from the
// later one, however it went. The statement's tree serves to mark which of those objects it named
// itself.
Value f_ev_dropped(const Value& tree, const Value& before, const Value& after) {
  std::unordered_set<std::string> kept = unique_keys(after);
  std::vector<Value> gone;
  for (const Value& item : items_of(before)) {
    if (kept.count(str(at(item, kUniqueKey))) == 0) gone.push_back(item);
  }
  std::vector<Value> keys = originals(tree);
  std::unordered_set<std::string> whole, original_owners;
  for (const Value& item : gone) {
    // Two sets are collected before any row is written: the owners that are gone themselves, and
    // the owners of the objects the statement named. The loop below needs both complete, because
    // an item may come before the one that decides its case.
    if (rt::eq(at(item, kOwnerKey), at(item, kUniqueKey))) whole.insert(str(at(item, kOwnerKey)));
    if (is_original(item, keys)) original_owners.insert(str(at(item, kOwnerKey)));
  }
  Value out = Value::list();
  // Items that share an owner with a named object come first, and what fell with them follows. If
  // DROP TABLE t CASCADE also removes a view v, the rows of t and its parts precede those of v.
  for (bool first_pass : {true, false}) {
    for (const Value& item : gone) {
      bool owned_by_original = original_owners.count(str(at(item, kOwnerKey))) > 0;
      if (owned_by_original != first_pass) continue;
      // A column has its own row when its table survives, as after DROP COLUMN. When the table is
      // gone too, the table's row stands for its columns.
      if (is(at(item, kType), "table column") && whole.count(str(at(item, kOwnerKey)))) continue;
      std::string behaviour = str(at(item, kDropBehaviour));
      // In the example of t and v, t has behaviour "cascade" under a named owner, so its flag is
      // false, while v was reached from outside and gets true. A check constraint of t gets true
      // because its behaviour is "normal".
      bool normal = behaviour == "normal" || (behaviour == "cascade" && !owned_by_original);
      out.items().push_back(Value::list({at(item, kClassId), at(item, kObjId), at(item, kObjSubId),
                                         Value::boolean(is_original(item, keys)), Value::boolean(normal),
                                         Value::boolean(false), at(item, kType), at(item, kSchema),
                                         at(item, kObjName), at(item, kIdentity), f_ty_arr1(at(item, kAddressNames)),
                                         f_ty_arr1(at(item, kAddressArgs))}));
    }
  }
  return out;
}

// Has to run before the statement, since it compares the new types with the column types still in
// the catalogue. The first column change that needs a rewrite decides, and the result is the
// table's OID or null.
Value f_ev_rewrites(const Value& ctx, const Value& tree) {
  if (!is(get(tree, tree::kTagSlot), tree::alter_table::kTag)) return Value();
  Value relation = f_mv_find_table(ctx, tree::alter_table::name(tree));
  if (relation.is_null()) return Value();
  for (const Value& action : record_items(tree::alter_table::actions(tree))) {
    if (!is(get(action, tree::kTagSlot), tree::alter_column_type::kTag)) continue;
    int64_t at_column = f_dm_column_index(relation, tree::alter_column_type::column(action));
    if (at_column < 0) continue;
    // Resolved in a probe: the statement itself reports a bad type name.
    Value probe = f_ca_probe(ctx);
    Value resolved = f_ex_resolve_type(probe, tree::alter_column_type::type(action));
    if (!rt::truth(rec::conversion::ok(resolved))) continue;
    const Value& to = bound::resolved_type::oid(rec::conversion::value(resolved));
    const Value& from = get(list_items(relation, rel::kColumns)[size_t(at_column)], column::kType);
    // Changing integer to bigint counts as a rewrite. A change between two types that
    // f_ty_is_string() both accepts does not, nor does naming the type the column already has.
    if (!rt::eq(to, from) && !(f_ty_is_string(to) && f_ty_is_string(from))) return get(relation, rel::kOid);
  }
  return Value();
}

}  // namespace pg_library
