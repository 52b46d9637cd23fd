// The rows of the languages, extensions and sequences catalogues, the views'
// rewrite rules and the convenience views pg_tables, pg_indexes, pg_views,
// pg_matviews and pg_sequences: projections of the records the statement
// sees, built at each scan. The owner a convenience view names is the role
// that owns the object now, as pg_class.relowner says.
//
// relhastriggers (pg_class) and hastriggers (pg_tables) come from one
// function, f_ca_triggered, which walks the foreign keys and triggers of
// the database once per scan, whatever the scan lists.
#include <string>
#include <unordered_set>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }
Value B(bool b) { return Value::boolean(b); }
Value T(std::string_view s) { return Value::text(s); }

Value public_name() { return Value::text("public"); }
Value bootstrap_name() { return Value::text("postgres"); }
constexpr int64_t kPgClassOid = 1259;

// Stops at the first constraint that is an index.
bool has_index(const Value& ctx, const Value& relation) {
  Value constraints = f_ca_constraints(ctx, relation);
  for (const Value& c : constraints.items()) {
    if (f_ca_is_index(c)) return true;
  }
  return false;
}

// The first item of the slot is the flag. A slot that is no list, or an empty one, counts as off,
// and the empty test must come before front(), which is undefined on an empty list.
bool row_security(const Value& relation) {
  const Value& security = get(relation, rel::kRowSecurity);
  return security.is_list() && !security.items().empty() && rt::truth(security.items().front());
}

// The last three numbers of a row are the call handler, the inline handler and the validator, with
// 0 for none. Those of plpgsql are repeated in kPlpgsqlRoutines, from which pg_depend ties them to
// the extension, so the two places must change together.
Value pg_language() {
  auto row = [](int64_t oid, const char* name, bool pl, bool trusted, int64_t call, int64_t inline_oid,
                int64_t validator) {
    return Value::list(
        {num(oid), T(name), num(10), B(pl), B(trusted), num(call), num(inline_oid), num(validator), Value()});
  };
  return Value::list({row(lang_oid::kInternal, "internal", false, false, 0, 0, 2246),
                      row(13, "c", false, false, 0, 0, 2247), row(lang_oid::kSql, "sql", false, true, 0, 0, 2248),
                      row(lang_oid::kPlpgsql, "plpgsql", true, true, 13580, 13581, 13582)});
}

// Shared by the fixed plpgsql row and the database's own extensions, so that both have the same
// eight columns.
Value extension_row(const Value& oid, const Value& name, const Value& version) {
  return Value::list({oid, name, num(10), num(nsp_oid::kCatalog), B(false), version, Value(), Value()});
}

// plpgsql always comes first and is not read from the database's list.
Value pg_extension(const Value& ctx) {
  Value out = Value::list({extension_row(num(ext::kPlpgsqlOid), T("plpgsql"), T("1.0"))});
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk budget exceeded");
  for (const Value& e : list_items(get(ctx, ctx::kDatabase), db::kExtensions)) {
    // Spent before the visibility test, so records the statement cannot see count towards the
    // limit too.
    budget.spend();
    if (!stamped_visible(ctx, e, ext::kStamps)) continue;
    out.items().push_back(extension_row(get(e, ext::kOid), get(e, ext::kName), get(e, ext::kVersion)));
  }
  return out;
}

// f_ca_sequence_range gives type, minimum, maximum, cycle and start, in that order. This catalogue
// wants start, increment, maximum, minimum, whereas pg_sequences puts the minimum before the
// maximum, so the indexes differ between the two functions on purpose.
Value pg_sequence(const Value& ctx) {
  Value out = Value::list();
  Value sequences = f_ca_sequences(ctx);
  for (const Value& s : sequences.items()) {
    Value range = f_ca_sequence_range(s);
    const rt::ValueList& r = range.items();
    out.items().push_back(Value::list({get(s, seq::kOid), r[0], r[4], get(s, seq::kIncrement), r[2], r[1],
                                       num(1), r[3]}));
  }
  return out;
}

Value pg_sequences(const Value& ctx) {
  Value out = Value::list();
  Value sequences = f_ca_sequences(ctx);
  for (const Value& s : sequences.items()) {
    // The last value stays null until the sequence has been called, so a fresh sequence does not
    // seem to have handed out a number.
    Value last = bool_at(s, seq::kCalled) ? get(s, seq::kLast) : Value();
    Value range = f_ca_sequence_range(s);
    const rt::ValueList& r = range.items();
    Value owner = f_ca_owner_name(ctx, "s", get(s, seq::kOid));
    out.items().push_back(Value::list({public_name(), get(s, seq::kName), owner, r[0], r[4], r[1], r[2],
                                       get(s, seq::kIncrement), r[3], num(1), last}));
  }
  return out;
}

// The catalogue OIDs that pg_depend names objects by.
constexpr int64_t kPgType = 1247, kPgProc = 1255, kPgAttrdef = 2604, kPgConstraint = 2606, kPgLanguage = 2612,
                  kPgNamespace = 2615, kPgRewrite = 2618, kPgTrigger = 2620, kPgExtension = 3079;
// The handler, inline handler and validator of plpgsql (pg_language).
constexpr int64_t kPlpgsqlRoutines[] = {13580, 13581, 13582};

// Collects pg_depend rows. The arguments of add follow the column order: the dependent object
// (catalogue, OID, column number), the object it depends on in the same form, then the type: "n"
// normal, "a" auto, "i" internal, "e" extension member. A column number of 0 means the whole
// object. Repeated rows are kept.
struct Dependencies {
  Value out = Value::list();
  void add(int64_t class_oid, const Value& object, int64_t sub, int64_t ref_class, const Value& ref, int64_t ref_sub,
           const char* type) {
    out.items().push_back(
        Value::list({num(class_oid), object, num(sub), num(ref_class), ref, num(ref_sub), T(type)}));
  }
};

// The column numbers (from 1) of a list of column positions; expression
// positions (negative) are left out.
std::vector<int64_t> column_numbers(const Value& positions) {
  // Positions [0, -1, 2] give [1, 3]. The result is shorter than the input exactly when an
  // expression was left out, which relation_dependencies uses as its test for expressions.
  std::vector<int64_t> out;
  for (const Value& p : record_items(positions)) {
    if (int_of(p) >= 0) out.push_back(int_of(p) + 1);
  }
  return out;
}

// Adds all rows that start from one relation: its schema, partitioning, column types, row types,
// constraints, defaults and view rule. The sequences are passed in so that pg_depend fetches them
// once and not for each relation.
void relation_dependencies(const Value& ctx, const Value& r, const Value& sequences, Dependencies& d) {
  const Value& oid = get(r, rel::kOid);
  Value public_oid = num(nsp_oid::kPublic);
  d.add(kPgClassOid, oid, 0, kPgNamespace, public_oid, 0, "n");
  const Value& partition = get(r, rel::kPartition);
  if (partition.is_list() && text_is(get(partition, image_partition::kForm), "child")) {
    // Auto, because a partition goes when its parent is dropped.
    d.add(kPgClassOid, oid, 0, kPgClassOid, get(partition, image_partition::kParent), 0, "a");
  }
  if (partition.is_list() && text_is(get(partition, image_partition::kForm), "parent")) {
    // Here the relation is on both sides: each key column depends internally on its own table,
    // which ties the column to the table as a whole.
    for (int64_t k : column_numbers(get(partition, image_partition::kKeys))) d.add(kPgClassOid, oid, k, kPgClassOid, oid, 0, "i");
  }
  const rt::ValueList& columns = list_items(r, rel::kColumns);
  for (size_t i = 0; i < columns.size(); ++i) {
    const Value& c = columns[i];
    // Dropped columns are skipped but still counted by i, so the columns after them keep their
    // numbers: with the first of two columns dropped, the second is still number 2.
    if (rt::truth(get(c, column::kDropped))) continue;
    const Value& domain = get(c, column::kDomain);
    // A positive OID in the domain slot takes the place of the column's type, so the dependency is
    // on the domain itself.
    Value type = domain.is_int() && int_of(domain) > 0 ? domain : get(c, column::kType);
    if (int_of(type) >= oid::kFirstUser) d.add(kPgClassOid, oid, int64_t(i) + 1, kPgType, type, 0, "n");
  }
  const Value& types = get(r, rel::kRowTypes);
  if (types.is_list() && types.items().size() >= 2) {
    const Value& row_type = get(types, image_types::kRowType);
    // The two rows form a chain: the array type hangs on the row type, and the row type on the
    // relation.
    d.add(kPgType, row_type, 0, kPgClassOid, oid, 0, "i");
    d.add(kPgType, get(types, image_types::kArrayType), 0, kPgType, row_type, 0, "i");
  }
  Value constraints = f_ca_constraints(ctx, r);
  for (const Value& c : constraints.items()) {
    const Value& con = get(c, cons::kOid);
    std::string_view kind = get(c, cons::kKind).text_view();
    std::vector<int64_t> own = column_numbers(get(c, cons::kColumns));
    if (kind == "i") {
      const Value& index = get(c, cons::kIndexOid);
      // An index on one column and one expression, with positions [0, -1], has own = [1]. As 1 is
      // less than 2 it gets a row on the whole table as well as the row on column 1.
      bool expressions = own.size() < record_items(get(c, cons::kColumns)).size();
      if (expressions) d.add(kPgClassOid, index, 0, kPgClassOid, oid, 0, "a");
      for (int64_t k : own) d.add(kPgClassOid, index, 0, kPgClassOid, oid, k, "a");
      // A plain index has no pg_constraint entry, so the constraint rows below must not be made
      // for it.
      continue;
    }
    // The index of a primary key or unique constraint hangs on the constraint, and only through it
    // on the table.
    if (kind == "p" || kind == "u") d.add(kPgClassOid, get(c, cons::kIndexOid), 0, kPgConstraint, con, 0, "i");
    for (int64_t k : own) d.add(kPgConstraint, con, 0, kPgClassOid, oid, k, "a");
    // A check constraint gets a second, normal row for each column beside the auto row just added.
    if (kind == "c") {
      for (int64_t k : own) d.add(kPgConstraint, con, 0, kPgClassOid, oid, k, "n");
    }
    const Value& reference = get(c, cons::kReferences);
    if (kind == "f" && reference.is_list()) {
      const Value& referenced = get(reference, fk_ref::kTable);
      for (int64_t k : column_numbers(get(reference, fk_ref::kColumns))) {
        d.add(kPgConstraint, con, 0, kPgClassOid, referenced, k, "n");
      }
      Value table = f_mv_table_by_oid(ctx, referenced);
      // When the referenced table cannot be found, the rows on its columns stay and only the row
      // on its key index is left out.
      if (!table.is_list()) continue;
      Value keys = f_ca_constraints(ctx, table);
      for (const Value& key : keys.items()) {
        // The foreign key also depends on the index that backs the referenced key. The first
        // unique index with the same set of columns is taken, and the break keeps it to one such
        // row for each foreign key.
        if (f_ca_is_index(key) && f_ca_is_unique(key) &&
            f_ca_same_set(get(key, cons::kColumns), get(reference, fk_ref::kColumns))) {
          d.add(kPgConstraint, con, 0, kPgClassOid, get(key, cons::kIndexOid), 0, "n");
          break;
        }
      }
    }
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    const Value& c = columns[i];
    // Only columns with a stored default go on, so the sequence of a column without one is not
    // looked for here.
    if (rt::truth(get(c, column::kDropped)) || get(c, column::kDefault).is_null()) continue;
    bool identity = f_ca_identity(c).is_text();
    // The default's OID is computed from the relation and the column number: relation 16400,
    // column 3 gives 16400003. Anything that refers to the same default must use the same formula,
    // or joins on the OID find nothing.
    Value attrdef = num(int_of(oid) * 1000 + int64_t(i) + 1);
    // An identity column gets no pg_attrdef rows; its sequence is tied directly to the column
    // further down.
    if (!identity) d.add(kPgAttrdef, attrdef, 0, kPgClassOid, oid, int64_t(i) + 1, "a");
    Value name = f_ca_owned_sequence(c);
    if (!name.is_text()) continue;
    for (const Value& s : sequences.items()) {
      // The column knows its sequence by name, while the rows need the OID, hence the search
      // through the list.
      if (!rt::eq(get(s, seq::kName), name)) continue;
      if (!identity) d.add(kPgAttrdef, attrdef, 0, kPgClassOid, get(s, seq::kOid), 0, "n");
      // The sequence a serial column's default draws from belongs to that
      // column, as psql's \d of a sequence shows it ("Owned by"); an
      // identity column's sequence is an internal part of it.
      d.add(kPgClassOid, get(s, seq::kOid), 0, kPgClassOid, oid, int64_t(i) + 1, identity ? "i" : "a");
      break;
    }
  }
  std::string kind = f_ca_relkind(r);
  if (kind == "v" || kind == "m") {
    // The rule goes by the view's own OID, as in pg_rewrite, so the two OIDs in these rows are
    // equal and only the catalogue tells them apart. The rule has both an internal and a normal
    // dependency on its view.
    d.add(kPgRewrite, oid, 0, kPgClassOid, oid, 0, "i");
    d.add(kPgRewrite, oid, 0, kPgClassOid, oid, 0, "n");
  }
}

// The dependencies between the database's own objects, as PostgreSQL
// records them for what a dump must order: each object on its schema, row
// and array types on what they describe, indexes and constraints on their
// columns, foreign keys on the referenced key, defaults on their columns
// and sequences, rules on their views, routines on their language,
// triggers on their table and function; and plpgsql's objects on their
// extension. Nothing depends on a built-in object (those are pinned).
Value pg_depend(const Value& ctx) {
  Dependencies d;
  Value public_oid = num(nsp_oid::kPublic);
  Value sequences = f_ca_sequences(ctx);
  Value tables = f_ca_tables(ctx);
  for (const Value& r : tables.items()) relation_dependencies(ctx, r, sequences, d);
  // Sequences are not covered by the loop over the tables, so their schema rows are added here.
  for (const Value& s : sequences.items()) d.add(kPgClassOid, get(s, seq::kOid), 0, kPgNamespace, public_oid, 0, "n");
  Value types = f_ca_user_types(ctx);
  for (const Value& t : types.items()) {
    const Value& oid = get(t, type::kOid);
    std::string_view kind = get(t, type::kKind).text_view();
    d.add(kPgType, oid, 0, kPgNamespace, public_oid, 0, "n");
    // Domains and shells have no array type row in pg_type, so a row for them would name a type
    // that is not listed.
    if (kind == "e" || kind == "c" || kind == "r") d.add(kPgType, f_ty_array_of(oid), 0, kPgType, oid, 0, "i");
    // For a composite type the relation depends on the type, the reverse of a table, whose row
    // type depends on the relation.
    if (kind == "c") d.add(kPgClassOid, get(t, type::kRelid), 0, kPgType, oid, 0, "i");
    if (kind != "d") continue;
    for (const Value& check : record_items(get(get(t, type::kFields), domain::kChecks))) {
      d.add(kPgConstraint, get(check, domain_constraint::kOid), 0, kPgType, oid, 0, "a");
    }
  }
  Value procs = f_mv_procs(ctx, Value());
  for (const Value& p : record_items(procs)) {
    const Value& oid = get(p, proc::kOid);
    // Only routines in plpgsql get a language row; those in other languages get just the schema
    // row.
    if (text_is(get(p, proc::kLanguage), "plpgsql")) d.add(kPgProc, oid, 0, kPgLanguage, num(lang_oid::kPlpgsql), 0, "n");
    d.add(kPgProc, oid, 0, kPgNamespace, public_oid, 0, "n");
  }
  for (const Value& t : list_items(get(ctx, ctx::kDatabase), db::kTriggers)) {
    // This list comes straight from the database record, so the visibility test has to be made
    // here.
    if (!stamped_visible(ctx, t, trigger::kStamps)) continue;
    // The trigger goes along with its table (auto), whereas the normal dependency on the function
    // keeps that function from being dropped without CASCADE.
    d.add(kPgTrigger, get(t, trigger_slot::kOid), 0, kPgClassOid, get(t, trigger_slot::kTable), 0, "a");
    d.add(kPgTrigger, get(t, trigger_slot::kOid), 0, kPgProc, get(t, trigger_slot::kFunction), 0, "n");
  }
  Value extension = num(ext::kPlpgsqlOid);
  // These rows mark the language and its three routines as members of the extension, so that a
  // dump emits the extension and not its parts.
  for (int64_t routine : kPlpgsqlRoutines) d.add(kPgProc, num(routine), 0, kPgExtension, extension, 0, "e");
  d.add(kPgLanguage, num(lang_oid::kPlpgsql), 0, kPgExtension, extension, 0, "e");
  return d.out;
}

Value pg_tablespace() {
  Value out = Value::list();
  // The first element spells out the pair type so that the list's type can be deduced; the second
  // can then do with plain braces.
  for (auto [oid, name] : {std::pair<int64_t, const char*>{1663, "pg_default"}, {1664, "pg_global"}}) {
    out.items().push_back(Value::list({num(oid), T(name), num(10), Value(), Value()}));
  }
  return out;
}

// Each view or materialized view has one rule, _RETURN, with event "1" for SELECT. The view's OID
// serves as both the rule's OID and the relation it belongs to, which the rows of pg_depend rely
// on.
Value pg_rewrite(const Value& ctx) {
  Value out = Value::list();
  Value tables = f_ca_tables(ctx);
  for (const Value& r : tables.items()) {
    std::string kind = f_ca_relkind(r);
    if (kind != "v" && kind != "m") continue;
    const Value& oid = get(r, rel::kOid);
    out.items().push_back(Value::list({oid, T("_RETURN"), oid, T("1"), T("O"), B(true), Value(), Value()}));
  }
  return out;
}

// Materialized views are left out here and appear in pg_matviews.
Value pg_views(const Value& ctx) {
  Value out = Value::list();
  Value tables = f_ca_tables(ctx);
  for (const Value& r : tables.items()) {
    if (f_ca_relkind(r) != "v") continue;
    out.items().push_back(Value::list(
        {public_name(), get(r, rel::kName), f_ca_owner_name(ctx, "r", get(r, rel::kOid)), f_ca_viewdef(ctx, r)}));
  }
  return out;
}

Value pg_matviews(const Value& ctx) {
  Value out = Value::list();
  Value tables = f_ca_tables(ctx);
  for (const Value& r : tables.items()) {
    if (f_ca_relkind(r) != "m") continue;
    // Whether the view holds data is part of its stored definition. The null in the row is the
    // tablespace column.
    const Value& definition = get(r, rel::kView);
    out.items().push_back(
        Value::list({public_name(), get(r, rel::kName), f_ca_owner_name(ctx, "r", get(r, rel::kOid)), Value(),
                     B(has_index(ctx, r)), B(rt::truth(get(definition, view::kPopulated))), f_ca_viewdef(ctx, r)}));
  }
  return out;
}

// Lists ordinary and partitioned tables first, then the system catalogues.
Value pg_tables(const Value& ctx) {
  Value out = Value::list();
  Value tables = f_ca_tables(ctx);
  Value triggered = f_ca_triggered(ctx, tables);
  // triggered has one entry for each item of tables, in the same order, so the loop runs by index
  // and i must also advance over the relations it skips.
  for (size_t i = 0; i < tables.items().size(); ++i) {
    const Value& r = tables.items()[i];
    std::string kind = f_ca_relkind(r);
    if (kind != "r" && kind != "p") continue;
    Value owner = f_ca_owner_name(ctx, "r", get(r, rel::kOid));
    out.items().push_back(Value::list({public_name(), get(r, rel::kName), owner, Value(), B(has_index(ctx, r)),
                                       B(false), triggered.items()[i], B(row_security(r))}));
  }
  Value system = f_ca_relations();
  // For the system tables the owner is the bootstrap role and the four flags are fixed at false;
  // no constraints or triggers are looked up for them.
  for (const Value& r : system.items()) {
    if (!text_is(get(r, catalog_relation_slot::kKind), "r")) continue;
    out.items().push_back(
        Value::list({f_ca_nsp_name(get(r, catalog_relation_slot::kNamespace)), get(r, catalog_relation_slot::kName),
                     bootstrap_name(), Value(), B(false), B(false), B(false), B(false)}));
  }
  return out;
}

// An index is listed under its constraint's name, so a primary key's index appears under the name
// of the key. The null is the tablespace column.
Value pg_indexes(const Value& ctx) {
  Value out = Value::list();
  Value tables = f_ca_tables(ctx);
  for (const Value& r : tables.items()) {
    Value constraints = f_ca_constraints(ctx, r);
    for (const Value& c : constraints.items()) {
      if (!f_ca_is_index(c)) continue;
      out.items().push_back(
          Value::list({public_name(), get(r, rel::kName), get(c, cons::kName), Value(), f_ca_indexdef(ctx, r, c)}));
    }
  }
  return out;
}

}  // namespace

// Returns one boolean for each item of tables, in that order, true when the relation has a foreign
// key, is referenced by one or has a trigger. If orders references customers, both come out true,
// even when tables holds customers alone.
Value f_ca_triggered(const Value& ctx, const Value& tables) {
  std::unordered_set<int64_t> referenced, own_key;
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk budget exceeded");
  // Every visible relation's foreign keys count, not only those of the
  // listed ones: a keyed scan lists one table, which others may reference.
  for (const Value& relation : list_items(get(ctx, ctx::kDatabase), db::kRelations)) {
    bool visible = false, checked = false;
    for (const Value& c : list_items(relation, rel::kConstraints)) {
      budget.spend();
      if (!text_is(get(c, cons::kKind), "f")) continue;
      // Visibility is worked out at most once for a relation, and only when its first foreign key
      // turns up, so relations without foreign keys cost no check. checked records that visible
      // now holds a real answer.
      if (!checked) visible = stamped_visible(ctx, relation, rel::kStamps);
      checked = true;
      // Both the relation and the constraint must be visible: a visible table can carry a
      // constraint the statement does not see.
      if (!visible || !stamped_visible(ctx, c, cons::kStamps)) continue;
      own_key.insert(int_of(get(relation, rel::kOid)));
      const Value& reference = get(c, cons::kReferences);
      if (reference.is_list() && !reference.items().empty()) referenced.insert(int_of(get(reference, fk_ref::kTable)));
    }
  }
  for (const Value& t : list_items(get(ctx, ctx::kDatabase), db::kTriggers)) {
    budget.spend();
    // Tables with triggers share the set of referenced tables, since being in either set gives the
    // same answer below.
    if (stamped_visible(ctx, t, trigger::kStamps)) referenced.insert(int_of(get(t, trigger::kTable)));
  }
  Value out = Value::list();
  for (const Value& relation : tables.items()) {
    int64_t oid = int_of(get(relation, rel::kOid));
    out.items().push_back(B(own_key.count(oid) > 0 || referenced.count(oid) > 0));
  }
  return out;
}

// kind is "r" for relations and "s" for sequences. When no role has the owner's OID, the OID
// itself is returned as text, so the column is not left null.
Value f_ca_owner_name(const Value& ctx, const char* kind, const Value& oid) {
  Value owner = f_ro_owner(ctx, Value::text(kind), oid);
  Value role = f_ro_by_oid(ctx, owner);
  return role.is_null() ? rt::r_integer_text(owner) : get(role, role::kName);
}

// Null means that the name is not one of these catalogues, which is different from the empty list
// of a catalogue without rows. A new catalogue needs its own line here to be reached.
Value f_ca_view_rows(const Value& ctx, const Value& name) {
  if (!name.is_text()) return Value();
  std::string_view n = name.text_view();
  if (n == "pg_language") return pg_language();
  if (n == "pg_extension") return pg_extension(ctx);
  if (n == "pg_sequence") return pg_sequence(ctx);
  if (n == "pg_sequences") return pg_sequences(ctx);
  if (n == "pg_rewrite") return pg_rewrite(ctx);
  if (n == "pg_depend") return pg_depend(ctx);
  if (n == "pg_tablespace") return pg_tablespace();
  if (n == "pg_views") return pg_views(ctx);
  if (n == "pg_matviews") return pg_matviews(ctx);
  if (n == "pg_tables") return pg_tables(ctx);
  if (n == "pg_indexes") return pg_indexes(ctx);
  return Value();
}

}  // namespace pg_library
