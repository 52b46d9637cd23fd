// CREATE TABLE and the relation, column and sequence records it makes. The
// new relation, its columns and its serial sequences stay private lists until
// every column, key, check and reference has been accepted; only then do they
// join the database, so a failed statement registers nothing (the OIDs it
// took stay consumed). A temporary table, its serial sequences and its keys
// live in the session's temporary schema; an unlogged table is a plain one.
#include <algorithm>
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/ddl/ddl.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;
namespace ct = tree::create_table;
namespace cd = tree::column_def;
namespace cc = tree::column_constraint;
namespace tc = tree::table_constraint;
namespace ni = tree::name_item;

std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }
Value T(std::string_view s) { return Value::text(s); }

// Records an error under the SQLSTATE given in state, at a place in the statement. It does not
// throw, so each caller must itself return false or null afterwards.
void fail_at(const Value& ctx, std::string_view state, const std::string& message, const Value& position) {
  f_ex_fail(ctx, T(state), T(message), position);
}

// Builds a constraint record whose item order is the one the con_def slots index, so a new item or
// another order has to be matched there. Column and table constraints both pass through here,
// which lets fold_keys compare them. For a first column written "a int primary key" the result has
// kind "pkey", a null name and the columns [0].
Value definition(std::string_view kind, const Value& name, Value columns, const Value& check, const Value& reference,
                 const Value& position, const Value& source = Value()) {
  return Value::list({T(kind), name, std::move(columns), check, reference, position, source});
}

// The call a serial column's default holds: nextval of its sequence, at
// position 0 so that it owns the sequence.
Value serial_default(const std::string& sequence) {
  Value literal = Value::list({T(tree::lit::kTag), T("str"), T(sequence), num(0)});
  return Value::list({T(tree::func::kTag), T("nextval"), Value::list({literal}), Value::boolean(false),
                      Value::boolean(false), num(0)});
}

// The bigint bound of a serial column's sequence by the column's type.
int64_t serial_max(int64_t type) {
  // Serves serial and identity columns alike. A smallint column's sequence stops at 32767 and an
  // integer column's at 2147483647, so that nextval cannot hand out a number the column is unable
  // to hold.
  if (type == oid::kInt2) return 32767;
  if (type == oid::kInt4) return 2147483647;
  return INT64_MAX;
}

// "a" or "d" for a column written GENERATED ... AS IDENTITY, else null.
Value identity_of(const Value& def) {
  // Returns the first identity found and does not look for a second. identity_fits counts them all
  // and refuses a repeat.
  for (const Value& c : record_items(cd::constraints(def))) {
    if (rt::r_text(get(c, tree::kTagSlot)).text_view() == cc::kTagIdentity) return cc::detail(c);
  }
  return Value();
}

// An identity column is an integer column without a default of its own.
bool identity_fits(const Value& ctx, const Value& table, const Value& def, const Value& type) {
  if (!f_ty_is_int(get(type, resolved_slot::kOid))) {
    ex_fail(ctx, "22023", "identity column type must be smallint, integer, or bigint");
    return false;
  }
  std::string of = quoted(cd::name(def)) + " of table " + quoted(table);
  int identities = 0;
  // A serial type brings a nextval default of its own, so it counts as a written default: "a
  // serial GENERATED ALWAYS AS IDENTITY" ends in the "both default and identity" error.
  bool default_written = !get(type, resolved_slot::kSerial).is_null();
  for (const Value& c : record_items(cd::constraints(def))) {
    std::string_view tag = rt::r_text(get(c, tree::kTagSlot)).text_view();
    // The counter moves only on identity constraints, because the tag is tested first; the second
    // one makes it 2 and is refused.
    if (tag == cc::kTagIdentity && ++identities > 1) {
      ex_fail(ctx, "42601", "multiple identity specifications for column " + of);
      return false;
    }
    // An identity column is NOT NULL: a NULL written beside it conflicts.
    if (tag == cc::kTagNull) {
      ex_fail(ctx, "42601", "conflicting NULL/NOT NULL declarations for column " + of);
      return false;
    }
    // Only noted here and reported after the loop, so a repeated identity or a NULL anywhere in
    // the column's list is reported ahead of the DEFAULT, whatever the written order.
    default_written = default_written || tag == cc::kTagDefault;
  }
  if (default_written) {
    ex_fail(ctx, "42601", "both default and identity specified for column " + of);
    return false;
  }
  return true;
}

// The temporary schema a TEMP table goes to (null for a plain one, and for
// UNLOGGED, which makes a plain table); false after a refusal.
bool table_schema(const Value& ctx, const Value& tree, Value& schema) {
  const Value& p = ct::persistence(tree);
  bool temp = p.is_text() && p.text_view() == "t";
  if (!temp) {
    // A plain or unlogged table leaves schema null, which the caller reads as "not temporary". ON
    // COMMIT has no meaning for such a table and is refused.
    if (late_slot(tree, ct::kOnCommit).is_null()) return true;
    fail_at(ctx, "42P16", "ON COMMIT can only be used on temporary tables", ct::position(tree));
    return false;
  }
  schema = f_mv_take_temp(ctx);
  return true;
}

// Column constraints onto the column and into the definitions.
void column_constraints(const Value& ctx, const Value& column, int64_t number, const Value& def, Value& definitions) {
  const Value& position = cd::position(def);
  for (const Value& c : record_items(cd::constraints(def))) {
    std::string_view tag = rt::r_text(get(c, tree::kTagSlot)).text_view();
    const Value& name = cc::name(c);
    // Constraints refer to columns by zero-based place in the relation, not by name, so the third
    // column is written as [2].
    Value columns = Value::list({num(number)});
    if (tag == cc::kTagNotnull) {
      put(column, column::kNotNull, Value::boolean(true));
    } else if (tag == cc::kTagDefault) {
      // The default goes in as an unbound tree, with its source text beside it in a late slot.
      // f_dm_create_table binds it once all columns are known.
      put(column, column::kDefault, cc::detail(c));
      f_dm_put_late_slot(column, column::kDefaultText, late_slot(c, cc::kSource));
    } else if (tag == cc::kTagPkey || tag == cc::kTagUnique) {
      definitions.items().push_back(definition(tag, name, columns, Value(), Value(), position));
    } else if (tag == cc::kTagCheck) {
      definitions.items().push_back(definition("check", name, columns, cc::detail(c), Value(), position, late_slot(c, cc::kSource)));
    } else if (tag == cc::kTagRef) {
      definitions.items().push_back(definition("ref", name, columns, Value(), cc::detail(c), position));
    }
    if (f_ex_failed(ctx)) return;
  }
}

// Must run after every column has been built, since a table constraint may name any of them. The
// definitions land behind those of the column constraints, and fold_keys keeps that order.
bool table_constraints(const Value& ctx, const Value& tree, const Value& relation, Value& definitions) {
  for (const Value& c : record_items(ct::constraints(tree))) {
    Value d = f_dm_constraint_def(ctx, relation, c, ct::position(tree));
    if (d.is_null()) return false;
    definitions.items().push_back(d);
  }
  return true;
}

bool is_key(const Value& d, std::string_view kind) { return rt::r_text(get(d, con_def::kKind)).text_view() == kind; }

// One key per column list: a UNIQUE over the columns of the primary key, or
// of an earlier UNIQUE, folds into that key and names it when it has no
// name of its own, as PostgreSQL folds them.
Value fold_keys(const Value& definitions) {
  // Primary keys are gathered in a pass of their own so that a UNIQUE written ahead of one still
  // folds into it. With "a int UNIQUE, PRIMARY KEY (a)" the definitions are unique [0] and pkey
  // [0]; the first pass collects the pkey, the second drops the unique, and only the pkey is kept.
  std::vector<Value> keys;
  for (const Value& d : record_items(definitions)) {
    if (is_key(d, "pkey")) keys.push_back(d);
  }
  Value kept = Value::list();
  for (const Value& d : record_items(definitions)) {
    if (is_key(d, "unique")) {
      auto same = std::find_if(keys.begin(), keys.end(), [&](const Value& k) {
        // The lists are compared in order, so UNIQUE (a, b) as [0, 1] and UNIQUE (b, a) as [1, 0]
        // remain two keys.
        return rt::deep_equal(get(k, con_def::kColumns), get(d, con_def::kColumns));
      });
      if (same != keys.end()) {
        // The name is written into the key's own record, which keys and kept share, so it takes
        // effect whether that key has already been kept or comes later. A primary key without a
        // name beside "CONSTRAINT u UNIQUE" on the same column becomes u.
        if (get(*same, con_def::kName).is_null()) put(*same, con_def::kName, get(d, con_def::kName));
        continue;
      }
      // From here on later UNIQUEs over the same columns fold into this one.
      keys.push_back(d);
    }
    kept.items().push_back(d);
  }
  return kept;
}

}  // namespace

// Appends one column to the relation, any sequence it needs to sequences and its constraints to
// definitions. False means the error has been recorded; the lists may then be partly filled, and
// f_dm_create_table simply abandons them.
bool f_dm_build_column(const Value& ctx, const Value& table, const Value& relation, const Value& def,
                       Value& sequences, Value& definitions) {
  const Value& name = cd::name(def);
  // Tested before the column is added, so a relation may hold exactly kMaxTableColumns columns and
  // the next one is refused.
  if (list_items(relation, rel::kColumns).size() >= size_t(limits::kMaxTableColumns)) {
    ex_fail(ctx, "54011", "tables can have at most " + std::to_string(limits::kMaxTableColumns) + " columns");
    return false;
  }
  if (f_dm_column_index(relation, name) >= 0) {
    fail_at(ctx, "42701", "column " + quoted(name) + " specified more than once", cd::position(def));
    return false;
  }
  if (!f_ex_system_column(name).is_null()) {
    ex_fail(ctx, "42701", "column name " + quoted(name) + " conflicts with a system column name");
    return false;
  }
  const Value& type_name = cd::type(def);
  Value resolved = f_ex_resolve_type(ctx, type_name);
  if (f_ex_failed(ctx)) return false;
  // An unresolved type can come back as an error inside the result without being recorded in the
  // context, so both forms of failure are tested. This one is recorded here, at the position of
  // the type name.
  if (!rt::truth(get(resolved, conversion_slot::kOk))) {
    f_ex_fail_pair(ctx, get(resolved, conversion_slot::kError), get(type_name, type_name_slot::kPosition));
    return false;
  }
  const Value& type = get(resolved, conversion_slot::kValue);
  Value column = f_dm_new_column(ctx, name, type);
  if (column.is_null()) return false;
  Value identity = identity_of(def);
  if (!identity.is_null() && !identity_fits(ctx, table, def, type)) return false;
  // Serial and identity columns are made the same way: a sequence starting at 1, a nextval default
  // and NOT NULL. They differ only in the identity slot, which stays null for serial.
  if (!get(type, resolved_slot::kSerial).is_null() || !identity.is_null()) {
    // Named as PostgreSQL names it: "seq1", "seq2", ... past a name taken;
    // the table's other sequences are not in the catalogue yet.
    const std::string sequence = f_dm_free_object_name(text_of(table), text_of(name), "seq", [&](const std::string& candidate) {
      for (const Value& s : record_items(sequences)) {
        if (rt::r_text(get(s, seq::kName)).text_view() == candidate) return true;
      }
      // Any state other than "dead" counts as taken, including a relation another transaction is
      // still creating. The lookup uses the scoped name, so a temporary table's sequence is
      // compared within the temporary schema.
      return rt::r_text(f_mv_relation_state(ctx, f_dm_scoped_name(relation, T(candidate)))).text_view() != "dead";
    });
    // The search above looked only at relations and this statement's sequences; this check also
    // refuses a name held by a type. Passing false for if_not_exists makes a clash an error, never
    // a skip.
    if (!f_dm_name_free(ctx, f_dm_scoped_name(relation, T(sequence)), false, int_of(cd::position(def)))) return false;
    int64_t max = serial_max(int_of(get(type, resolved_slot::kOid)));
    Value made = f_dm_new_sequence(ctx, T(sequence), num(1), num(1), num(1), num(max), Value::boolean(false));
    // The sequence follows its table into the temporary schema, which is why the relation's
    // namespace has to be set before its columns are built.
    f_dm_put_late_slot(made, seq::kTempNamespace, late_slot(relation, rel::kTempNamespace));
    sequences.items().push_back(made);
    put(column, column::kDefault, serial_default(sequence));
    put(column, column::kNotNull, Value::boolean(true));
    put(column, column::kIdentity, identity);
  }
  rt::ValueList& columns = list_items(relation, rel::kColumns);
  columns.push_back(column);
  // The column is already in the list, so its index is the new size less one. Constraints are
  // written into the same record the relation now holds.
  column_constraints(ctx, column, static_cast<int64_t>(columns.size()) - 1, def, definitions);
  return !f_ex_failed(ctx);
}

// Turns the key names of a table constraint into column indexes, keeping their written order: with
// columns a, b, c, the key (c, a) becomes [2, 0]. A constraint without keys gets an empty list.
// Null means an unknown column was reported.
Value f_dm_constraint_def(const Value& ctx, const Value& relation, const Value& c, const Value& position) {
  Value numbers = Value::list();
  for (const Value& key : record_items(tc::keys(c))) {
    int64_t n = f_dm_column_index(relation, ni::name(key));
    if (n < 0) {
      fail_at(ctx, "42703", "column " + quoted(ni::name(key)) + " named in key does not exist", ni::position(key));
      return Value();
    }
    numbers.items().push_back(num(n));
  }
  return definition(rt::r_text(tc::kind(c)).text_view(), tc::name(c), numbers, tc::check(c), tc::reference(c),
                    position, late_slot(c, tc::kSource));
}

// Makes a relation record without adding it to the database; that is left to the caller. It is
// stamped as created by the current transaction and command, with zero for the deleting ones.
Value f_dm_new_table(const Value& ctx, const Value& name) {
  Value xid = f_mv_write_xid(ctx);
  const Value& database = get(ctx, ctx::kDatabase);
  Value r = blank_record(rel::kSize);
  put(r, rel::kOid, f_mv_next_oid(database));
  // The row type takes a second OID from the same counter, directly after the table's. The array
  // type's OID is derived from it rather than drawn.
  Value row_type = f_mv_next_oid(database);
  put(r, rel::kName, name);
  put(r, rel::kColumns, Value::list());
  put(r, rel::kRows, Value::list());
  put(r, rel::kConstraints, Value::list());
  put(r, rel::kStamps.xmin, xid);
  put(r, rel::kStamps.cmin, get(get(ctx, ctx::kSession), sess::kCommand));
  put(r, rel::kStamps.xmax, num(0));
  put(r, rel::kStamps.cmax, num(0));
  put(r, rel::kNextCtid, num(0));
  put(r, rel::kDeadCount, num(0));
  put(r, rel::kRowTypes, Value::list({row_type, f_ty_array_of(row_type)}));
  return r;
}

// Lays out a column in the order of the column slots, nullable and without a default;
// f_dm_build_column fills in the rest. Null means the type cannot be used.
Value f_dm_new_column(const Value& ctx, const Value& name, const Value& resolved) {
  const Value& type = get(resolved, resolved_slot::kOid);
  const Value& typmod = get(resolved, resolved_slot::kTypmod);
  if (f_ty_is_domain(type)) {
    Value base = f_ex_domain_base(ctx, int_of(type));
    if (base.is_null()) return Value();
    // A domain column stores the base type and its typmod as its own type and keeps the domain's
    // OID in a separate slot, which is 0 for other columns.
    return Value::list({name, get(base, resolved_slot::kOid), get(base, resolved_slot::kTypmod), Value::boolean(false),
                        Value(), Value::boolean(false), type, Value(), Value()});
  }
  if (f_ty_is_array(type) && f_ty_is_domain(f_ty_elem(type))) {
    ex_fail(ctx, "0A000", "arrays of domains are not supported by this engine");
    return Value();
  }
  return Value::list(
      {name, type, typmod, Value::boolean(false), Value(), Value::boolean(false), num(0), Value(), Value()});
}

// Items follow the order of the seq slots, with the same creation stamps as a new relation. The
// caller must still add the record to the database. For an integer serial column, start, increment
// and min are 1 and max is 2147483647.
Value f_dm_new_sequence(const Value& ctx, const Value& name, const Value& start, const Value& increment,
                        const Value& min, const Value& max, const Value& cycle) {
  Value xid = f_mv_write_xid(ctx);
  Value oid = f_mv_next_oid(get(ctx, ctx::kDatabase));
  return Value::list({oid, name, start, Value::boolean(false), increment, xid,
                      get(get(ctx, ctx::kSession), sess::kCommand), num(0), num(0), min, max, cycle, start});
}

// True when the name can be used. False covers two outcomes: a recorded error, or, under IF NOT
// EXISTS, only a notice. A caller that passes if_not_exists must ask f_ex_failed which one it was.
bool f_dm_name_free(const Value& ctx, const Value& scoped, bool if_not_exists, int64_t position) {
  Value held = f_mv_relation_state(ctx, scoped);
  // A temporary relation's name meets no type: the types live in public.
  std::string written = text_of(scoped);
  // The state lookup needs the prefixed name, while messages must show the name as the user wrote
  // it, so the prefix is cut off here.
  bool temp = written.starts_with(kTempPrefix);
  Value name = temp ? T(written.substr(kTempPrefix.size())) : scoped;
  Value type = temp ? Value() : f_mv_find_type(ctx, name);
  if (!type.is_null()) {
    // A composite type has a pg_class entry in PostgreSQL, so a clash with one is reported as an
    // existing relation, not as an existing type.
    if (rt::r_text(get(type, type::kKind)).text_view() != "c") {
      f_ex_fail_full(ctx, T("42710"), T("type " + quoted(name) + " already exists"), num(position), Value(),
                     T("A relation has an associated type of the same name, so you must use a name that doesn't "
                       "conflict with any existing type."));
    } else {
      ex_fail(ctx, "42P07", "relation " + quoted(name) + " already exists", position);
    }
    return false;
  }
  std::string_view state = rt::r_text(held).text_view();
  if (state == "dead") return true;
  // Tested before IF NOT EXISTS, so that clause does not turn a relation still being created
  // elsewhere into a skip.
  if (state == "pending") {
    ex_fail(ctx, "55P03", "relation " + quoted(name) + " is being created by another transaction", position);
    return false;
  }
  if (if_not_exists) {
    ex_notice(ctx, "NOTICE", "42P07", "relation " + quoted(name) + " already exists, skipping");
    return false;
  }
  ex_fail(ctx, "42P07", "relation " + quoted(name) + " already exists", position);
  return false;
}

// Gives the name under which a companion of the relation, such as a serial sequence, is looked up:
// prefixed for a temporary relation, unchanged otherwise.
Value f_dm_scoped_name(const Value& relation, const Value& name) {
  if (late_slot(relation, rel::kTempNamespace).is_null()) return name;
  return T(std::string(kTempPrefix) + text_of(name));
}

Value f_dm_create_table(const Value& ctx, const Value& tree) {
  const Value& name = ct::name(tree);
  Value done = Value::list({Value::list(), T("CREATE TABLE")});
  Value schema;
  if (!table_schema(ctx, tree, schema)) return Value();
  // No relation record exists yet for f_dm_scoped_name to read, so the same prefix is put on by
  // hand.
  Value scoped = schema.is_null() ? name : T(std::string(kTempPrefix) + text_of(name));
  if (!f_dm_name_free(ctx, scoped, rt::truth(ct::if_not_exists(tree)), int_of(ct::position(tree)))) {
    // A skipped IF NOT EXISTS still answers with the normal command tag; null is returned only
    // after an error.
    return f_ex_failed(ctx) ? Value() : done;
  }
  const Value& written = late_slot(tree, ct::kOptions);
  Value options;
  if (!written.is_null()) {
    // The kind "partitioned" matches no parameter target, so a plain parameter such as fillfactor
    // is refused there as unrecognized, while "toast." ones are still checked.
    options = f_dm_table_options(ctx, written, ct::partition_by(tree).is_null() ? "heap" : "partitioned");
    // A null result also stands for "nothing to keep", as when only "toast." parameters were
    // given, so the context has to be asked whether the call failed.
    if (f_ex_failed(ctx)) return Value();
  }
  Value relation = f_dm_new_table(ctx, name);
  put(relation, rel::kOptions, options);
  if (!schema.is_null()) {
    const Value& on_commit = late_slot(tree, ct::kOnCommit);
    put(relation, rel::kTempNamespace, schema);
    put(relation, rel::kOnCommit, on_commit.is_null() ? T("p") : on_commit);
  }
  Value sequences = Value::list(), definitions = Value::list();
  for (const Value& def : record_items(ct::columns(tree))) {
    if (!f_dm_build_column(ctx, name, relation, def, sequences, definitions)) return Value();
  }
  if (!table_constraints(ctx, tree, relation, definitions)) return Value();
  definitions = fold_keys(definitions);
  Value rte = f_ex_table_rte(relation, name);
  for (const Value& d : record_items(definitions)) {
    if (!f_dm_constraint_name_free(ctx, relation, d, true) || f_dm_add_constraint(ctx, relation, rte, d).is_null()) {
      return Value();
    }
  }
  if (!ct::partition_by(tree).is_null() &&
      !f_dm_set_partitioning(ctx, relation, ct::partition_by(tree), ct::position(tree))) {
    return Value();
  }
  // Defaults are bound here only to report their errors now; the row
  // writers bind them again for each statement.
  for (const Value& c : list_items(relation, rel::kColumns)) {
    // A column that owns a sequence is passed over, because that sequence joins the database only
    // at the end of this function. A default refused for its subquery is not bound either; the
    // check below picks up the error from both calls.
    if (!get(c, column::kDefault).is_null() && f_dm_owned_sequence(c).is_null() &&
        !f_dm_refuse_subquery(ctx, get(c, column::kDefault), "DEFAULT expression")) {
      f_dm_bind_default(ctx, c);
    }
    if (f_ex_failed(ctx)) return Value();
  }
  const Value& database = get(ctx, ctx::kDatabase);
  // Everything that can refuse the statement must stay above this point, since the relation and
  // its sequences become part of the database here and nothing takes them out again.
  list_items(database, db::kRelations).push_back(relation);
  for (const Value& s : record_items(sequences)) list_items(database, db::kSequences).push_back(s);
  return done;
}

// Writes a slot that shorter records may not have. Setting slot 11 of a 9-item record grows it to
// 12 items, with nulls between; writing null there leaves it at 9. Within the present length a
// null does overwrite the old value.
void f_dm_put_late_slot(const Value& record, size_t slot, Value value) {
  rt::ValueList& items = record_items(record);
  if (items.size() <= slot) {
    if (value.is_null()) return;
    items.resize(slot + 1);
  }
  items[slot] = std::move(value);
}

}  // namespace pg_library
