// The rows of the information_schema views (all but column_privileges,
// which the roles stage builds): schemata, tables, columns, routines,
// views, table_constraints, key_column_usage, referential_constraints,
// constraint_column_usage, check_constraints and sequences. Each scan walks
// the relations, sequences and routines the statement sees, in stored
// order, and sorts nothing. Every user object is in schema "public"; the
// catalog columns carry the current database's name.
//
// Texts of defaults and checks are printed in scratch contexts: one that
// does not print gives null, never an error of the scanning statement.
#include <string>

#include "sql/catalog/catalog.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

// Builds the rows of one information_schema view at a time, as lists whose items follow the view's
// column order. f_ca_info_rows picks the builder by view name and hands it the statement's context
// and the catalog name, which is copied into each row. The builders ask the catalogue functions
// for the relations, constraints, routines or sequences visible in that context and translate
// their stored codes into the standard's words. Three of the constraint views share the walk in
// each_constraint, while columns starts each row in info_column and then corrects it for identity,
// domain, user-defined and view columns. Nothing is kept between calls.
bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }
Value T(std::string_view s) { return Value::text(s); }
// Returns an owned string, so the result can be joined, or changed in place as the upper-casing
// loops do, without touching the stored value.
std::string text(const Value& v) { return std::string(rt::r_text(v).text_view()); }
// The type table's internal name ("int4", "varchar").
Value internal_name(const Value& type) { return get(f_ty_info(type), type_info_slot::kName); }
Value public_name() { return T("public"); }
// These views show truth values as the words YES and NO, not as booleans.
Value yes_no(bool b) { return T(b ? "YES" : "NO"); }

ViewWrites view_writes(const Value& ctx, const Value& view) { return f_dm_view_writes(ctx, view); }

// Every kind other than p, u and f comes out as CHECK, a plain index ("i") included, so the caller
// must drop indexes first.
Value constraint_type(const Value& kind) {
  std::string_view k = kind.is_text() ? kind.text_view() : "";
  if (k == "p") return T("PRIMARY KEY");
  if (k == "u") return T("UNIQUE");
  if (k == "f") return T("FOREIGN KEY");
  return T("CHECK");
}

// Positions count from 0, unlike the ordinal positions shown to users. In a table of three
// columns, position 2 names the last one and 3 gives null, as does a negative or non-integer
// position.
Value column_name_at(const Value& relation, const Value& position) {
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  int64_t i = position.is_native() ? position.as_native() : -1;
  if (i < 0 || size_t(i) >= columns.size()) return Value();
  return get(columns[size_t(i)], column::kName);
}

// The generated name of a not-null column's implicit check.
Value not_null_name(const Value& relation, int64_t position) {
  // For table OID 16400 and position 2 this gives 2200_16400_2_not_null. Both table_constraints
  // and check_constraints take the name from here with the position counted from 1, which is what
  // lets their rows be joined by name.
  return T("2200_" + text(rt::r_integer_text(get(relation, rel::kOid))) + "_" + std::to_string(position) + "_not_null");
}

// The visible relations these views show: all but materialized views.
Value user_relations(const Value& ctx) {
  Value out = Value::list();
  Value relations = f_ca_tables(ctx);
  for (const Value& r : relations.items()) {
    if (f_ca_relkind(r) != "m") out.items().push_back(r);
  }
  return out;
}

// Calls visit(relation, constraint) for each visible constraint or index
// of each shown relation, in stored order.
template <typename Visit>
void each_constraint(const Value& ctx, Visit visit) {
  // The lists are locals of this walk, so the references given to visit hold only during the call;
  // a visitor that keeps something must copy it.
  Value relations = user_relations(ctx);
  for (const Value& r : relations.items()) {
    Value constraints = f_ca_constraints(ctx, r);
    for (const Value& c : constraints.items()) visit(r, c);
  }
}

// The columns of information_schema.columns that a row sets.
namespace col {
// Indexes into the positional row. The gaps, 13 to 21, 28 to 31 and 42, are columns that stay null
// in each row.
inline constexpr size_t kTableCatalog = 0, kTableSchema = 1, kTableName = 2, kColumnName = 3, kOrdinalPosition = 4,
                        kColumnDefault = 5, kIsNullable = 6, kDataType = 7, kCharacterMaximumLength = 8,
                        kCharacterOctetLength = 9, kNumericPrecision = 10, kNumericPrecisionRadix = 11,
                        kNumericScale = 12, kDomainCatalog = 22, kDomainSchema = 23, kDomainName = 24, kUdtCatalog = 25,
                        kUdtSchema = 26, kUdtName = 27, kDtdIdentifier = 32, kIsSelfReferencing = 33, kIsIdentity = 34,
                        kIdentityGeneration = 35, kIdentityStart = 36, kIdentityIncrement = 37, kIdentityMaximum = 38,
                        kIdentityMinimum = 39, kIdentityCycle = 40, kIsGenerated = 41, kIsUpdatable = 43;
// Must stay one above the highest index, because info_column sizes the row with it.
inline constexpr size_t kCount = 44;
}  // namespace col

// One row of information_schema.columns; t and m are the type and modifier.
Value info_column(const Value& catalog, const Value& schema, const Value& table, const Value& name, int64_t position,
                  const Value& default_text, bool nullable, int64_t t, int64_t m) {
  Value row = Value::list();
  rt::ValueList& r = row.items();
  // The slots must exist before they are assigned by index, and whatever is not assigned below
  // stays null.
  r.assign(col::kCount, Value());
  bool array = text_is(f_ty_category(num(t)), "A");
  r[col::kTableCatalog] = catalog, r[col::kTableSchema] = schema, r[col::kTableName] = table,
  r[col::kColumnName] = name, r[col::kOrdinalPosition] = num(position), r[col::kColumnDefault] = default_text;
  r[col::kIsNullable] = yes_no(nullable);
  // Modifier -1 asks for the type without its length, since the length has columns of its own.
  // Arrays show just the word ARRAY; their element type can be told from udt_name.
  r[col::kDataType] = array ? T("ARRAY") : f_ty_display(num(t), num(-1));
  bool character = t == oid::kVarchar || t == oid::kBpchar;
  // The modifier of varchar and char is the declared length plus 4, so varchar(10) has m = 14 and
  // shows length 10. A negative m means no declared length and leaves the column null.
  if (character && m >= 0) r[col::kCharacterMaximumLength] = num(m - 4);
  // The octet length allows four bytes per character: varchar(10) gives (14 - 4) * 4 = 40. Text
  // and character types without a declared length get the general limit of 1073741824.
  if (t == oid::kText || character) r[col::kCharacterOctetLength] = num(character && m >= 0 ? (m - 4) * 4 : 1073741824);
  // Integers and floats state their precision in bits, hence radix 2. Floats have no fixed scale,
  // so that column stays null for them, and types not listed here leave all three null.
  switch (t) {
    case oid::kInt2:
      r[col::kNumericPrecision] = num(16), r[col::kNumericPrecisionRadix] = num(2), r[col::kNumericScale] = num(0);
      break;
    case oid::kInt4:
      r[col::kNumericPrecision] = num(32), r[col::kNumericPrecisionRadix] = num(2), r[col::kNumericScale] = num(0);
      break;
    case oid::kInt8:
      r[col::kNumericPrecision] = num(64), r[col::kNumericPrecisionRadix] = num(2), r[col::kNumericScale] = num(0);
      break;
    case oid::kFloat4:
      r[col::kNumericPrecision] = num(24), r[col::kNumericPrecisionRadix] = num(2);
      break;
    case oid::kFloat8:
      r[col::kNumericPrecision] = num(53), r[col::kNumericPrecisionRadix] = num(2);
      break;
    case oid::kNumeric:
      r[col::kNumericPrecisionRadix] = num(10);
      // The numeric modifier packs precision * 65536 + scale, plus 4. For numeric(10,2) m is
      // 655366; less 4 that divides into 10 with remainder 2. A numeric without a modifier shows
      // only its radix.
      if (m >= 0) r[col::kNumericPrecision] = num((m - 4) / 65536), r[col::kNumericScale] = num((m - 4) % 65536);
      break;
    default:
      break;
  }
  r[col::kUdtCatalog] = catalog, r[col::kUdtSchema] = T("pg_catalog");
  Value element = f_ty_elem(num(t));
  // An array type is named after its element with a leading underscore, so an int4 array shows
  // _int4. Without a usable element type the type's own name is shown.
  r[col::kUdtName] =
      array && element.is_int() && int_of(element) != 0 ? T("_" + text(internal_name(element))) : internal_name(num(t));
  r[col::kDtdIdentifier] = T(std::to_string(position));
  // Values for an ordinary table column. The function columns replaces the identity ones through
  // identity_columns, and is_updatable for the columns of a view.
  r[col::kIsSelfReferencing] = T("NO"), r[col::kIsIdentity] = T("NO"), r[col::kIdentityCycle] = T("NO"),
  r[col::kIsGenerated] = T("NEVER"), r[col::kIsUpdatable] = T("YES");
  return row;
}

// The identity columns of a row of information_schema.columns, read from
// the column's sequence.
void identity_columns(const Value& ctx, const Value& column, const Value& kind, rt::ValueList& v) {
  // Must run after info_column, whose NO it overwrites. If no visible sequence matches below, the
  // column is still reported as identity, but start, increment, maximum and minimum stay null.
  v[col::kIsIdentity] = T("YES");
  // Reads kind as text without a check, so the caller must have established that it is text. Any
  // letter but "a" means BY DEFAULT.
  v[col::kIdentityGeneration] = T(kind.text_view() == "a" ? "ALWAYS" : "BY DEFAULT");
  Value name = f_ca_owned_sequence(column);
  Value sequences = f_ca_sequences(ctx);
  for (const Value& s : sequences.items()) {
    if (!rt::eq(get(s, seq::kName), name)) continue;
    Value range = f_ca_sequence_range(s);
    const rt::ValueList& r = range.items();
    const Value& increment = get(s, seq::kIncrement);
    // The range list holds type, minimum, maximum, cycle and start at indexes 0 to 4. The
    // increment is not part of it and comes from the sequence itself, with 1 standing in when none
    // is stored. The numbers are shown as text.
    v[col::kIdentityStart] = rt::r_integer_text(r[4]);
    v[col::kIdentityIncrement] = rt::r_integer_text(increment.is_int() ? increment : num(1));
    v[col::kIdentityMaximum] = rt::r_integer_text(r[2]);
    v[col::kIdentityMinimum] = rt::r_integer_text(r[1]);
    v[col::kIdentityCycle] = yes_no(rt::truth(r[3]));
    return;
  }
}

// Follows the same underscore rule as info_column, but gets names through f_ca_type_name, which is
// given the context and so can name types that belong to the database.
Value udt_name(const Value& ctx, int64_t type) {
  Value element = f_ty_elem(num(type));
  if (element.is_int() && int_of(element) != 0) return T("_" + text(f_ca_type_name(ctx, element, num(-1))));
  return f_ca_type_name(ctx, num(type), num(-1));
}

Value schemata(const Value& ctx, const Value& catalog) {
  Value out = Value::list();
  for (const char* schema : {"pg_catalog", "public", "information_schema"}) {
    // Only public changes hands (ALTER SCHEMA public OWNER TO).
    bool open = std::string_view(schema) == "public";
    // The owner of public is looked up in the context; the other two schemas have a fixed owner.
    // The four columns after the owner stay null.
    Value owner = open ? f_ca_owner_name(ctx, "n", num(nsp_oid::kPublic)) : T("postgres");
    out.items().push_back(Value::list({catalog, T(schema), owner, Value(), Value(), Value(), Value()}));
  }
  return out;
}

// Lists the visible user relations first and the system catalogs after them.
Value tables(const Value& ctx, const Value& catalog) {
  Value out = Value::list();
  Value relations = f_ca_tables(ctx);
  Value temp_schemas = f_ca_temp_schemas(ctx);
  for (const Value& r : relations.items()) {
    std::string kind = f_ca_relkind(r);
    if (kind == "m") continue;
    bool view = kind == "v";
    // A base table always counts as insertable. Only views need the look at view_writes, which the
    // short circuit skips for tables.
    bool insertable = !view || view_writes(ctx, r).updatable;
    // A temporary relation is shown in its session's schema; the session's
    // own are LOCAL TEMPORARY, as in PostgreSQL.
    Value schema = public_name();
    const Value& temp = late_slot(r, rel::kTempNamespace);
    for (const Value& t : record_items(temp_schemas)) {
      // Stays public for a permanent relation, and also for a temporary one whose schema is not in
      // the list.
      if (!temp.is_null() && rt::eq(get(t, temp_schema::kOid), temp)) schema = get(t, temp_schema::kName);
    }
    bool own = !temp.is_null() && !f_mv_foreign_temp(ctx, r, rel::kTempNamespace);
    // Ownership is tested first, so the session's own temporary view is LOCAL TEMPORARY, not VIEW.
    // A temporary table of another session shows as BASE TABLE under that session's schema.
    const char* type = own ? "LOCAL TEMPORARY" : view ? "VIEW" : "BASE TABLE";
    out.items().push_back(Value::list({catalog, schema, get(r, rel::kName), T(type),
                                       Value(), Value(), Value(), Value(), Value(), yes_no(insertable), T("NO"),
                                       Value()}));
  }
  Value system = f_ca_relations();
  for (const Value& r : system.items()) {
    namespace s = catalog_relation_slot;
    bool view = text_is(get(r, s::kKind), "v");
    // System catalogs are reported as not insertable, whether table or view.
    out.items().push_back(Value::list({catalog, f_ca_nsp_name(get(r, s::kNamespace)), f_ca_base_name(get(r, s::kName)),
                                       T(view ? "VIEW" : "BASE TABLE"), Value(), Value(), Value(), Value(), Value(),
                                       T("NO"), T("NO"), Value()}));
  }
  return out;
}

Value columns(const Value& ctx, const Value& catalog) {
  Value out = Value::list();
  Value relations = user_relations(ctx);
  for (const Value& r : relations.items()) {
    int64_t position = 0;
    // A view's columns are updatable where they are plain columns of a view
    // that takes writes.
    Value updatable = f_ca_relkind(r) == "v" ? view_writes(ctx, r).columns : Value();
    for (const Value& c : list_items(r, rel::kColumns)) {
      // Counted before dropped columns are skipped, so positions keep their gaps: if the second of
      // three columns was dropped, the others show 1 and 3.
      ++position;
      if (bool_at(c, column::kDropped)) continue;
      int64_t type = int_at(c, column::kType);
      Value identity = f_ca_identity(c);
      // An identity column shows no default, since its value comes from the sequence described in
      // the identity columns.
      Value row = info_column(catalog, public_name(), get(r, rel::kName), get(c, column::kName), position,
                              identity.is_text() ? Value() : f_ca_default_text(ctx, c), !bool_at(c, column::kNotNull),
                              type, int_of(get(c, column::kTypmod)));
      rt::ValueList& v = row.items();
      if (identity.is_text()) identity_columns(ctx, c, identity, v);
      int64_t domain = int_at(c, column::kDomain);
      // A domain column fills these three extra slots, while data_type is still derived from the
      // column's stored type.
      if (domain > 0)
        v[col::kDomainCatalog] = catalog, v[col::kDomainSchema] = public_name(),
        v[col::kDomainName] = f_ca_type_name(ctx, num(domain), num(-1));
      // OIDs from 16384 up belong to types created in the database. Such a type shows USER-DEFINED
      // unless it has an element type, in which case the data_type set by info_column is kept.
      if (type >= 16384) {
        Value element = f_ty_elem(num(type));
        if (!element.is_int() || int_of(element) == 0) v[col::kDataType] = T("USER-DEFINED");
        v[col::kUdtName] = udt_name(ctx, type);
      }
      if (f_ca_relkind(r) == "v") {
        size_t i = static_cast<size_t>(position - 1);
        // The list is indexed from 0 and position counts from 1. A missing list or entry gives NO,
        // so a view column counts as updatable only when view_writes says so.
        v[col::kIsUpdatable] = yes_no(updatable.is_list() && i < updatable.items().size() && rt::truth(updatable.items()[i]));
      }
      out.items().push_back(row);
    }
  }
  Value system = f_ca_relations();
  for (const Value& r : system.items()) {
    namespace s = catalog_relation_slot;
    int64_t position = 0;
    for (const Value& c : list_items(r, s::kColumns)) {
      // Catalog columns have no default or modifier and are all shown as nullable. The increment
      // of position appears once in the call, so the order in which arguments are evaluated does
      // not matter.
      out.items().push_back(info_column(catalog, f_ca_nsp_name(get(r, s::kNamespace)), f_ca_base_name(get(r, s::kName)),
                                        get(c, catalog_column_slot::kName), ++position, Value(), true,
                                        int_of(get(c, catalog_column_slot::kType)), -1));
    }
  }
  return out;
}

Value routines(const Value& ctx, const Value& catalog) {
  Value out = Value::list();
  Value procs = f_mv_procs(ctx, Value());
  for (const Value& p : record_items(procs)) {
    bool procedure = text_is(get(p, proc::kKind), "p");
    const Value& result = get(p, proc::kReturns);
    // 2249 is the OID of record. It is tested before the procedure case, so null is shown only for
    // a procedure with some other stored result.
    Value data_type = int_of(result) == 2249 ? T("record") : procedure ? Value() : f_ca_type_name(ctx, result, num(-1));
    const Value& language = get(p, proc::kLanguage);
    std::string lang = language.is_text() ? text(language) : "sql";
    // Has to be settled before the loop below turns the name into capitals, after which it would
    // no longer equal "sql".
    bool sql = lang == "sql";
    // Changes only the letters a to z and leaves other bytes as they are, independent of the
    // locale.
    for (char& ch : lang) ch = char(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    // The specific name joins name and OID, so two overloads of f get different names, such as
    // f_16390 and f_16391. Only an immutable routine counts as deterministic.
    out.items().push_back(Value::list(
        {catalog, public_name(), T(text(get(p, proc::kName)) + "_" + text(rt::r_integer_text(get(p, proc::kOid)))),
         catalog, public_name(), get(p, proc::kName), T(procedure ? "PROCEDURE" : "FUNCTION"), data_type,
         internal_name(result), T(sql ? "SQL" : "EXTERNAL"), get(p, proc::kBody), T(lang),
         yes_no(text_is(get(p, proc::kVolatility), "i")), T("INVOKER")}));
  }
  return out;
}

Value views(const Value& ctx, const Value& catalog) {
  Value out = Value::list();
  Value relations = f_ca_tables(ctx);
  for (const Value& r : relations.items()) {
    if (f_ca_relkind(r) != "v") continue;
    // A view without a check option has no text here and shows NONE; a stored one is put in
    // capitals below.
    const Value& option = get(get(r, rel::kView), view::kCheckOption);
    std::string check = option.is_text() ? text(option) : "NONE";
    for (char& ch : check) ch = char(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    // Worked out once for five columns. The trigger flags go in the order update, delete, insert,
    // which is the order of the view's columns.
    ViewWrites writes = view_writes(ctx, r);
    out.items().push_back(Value::list({catalog, public_name(), get(r, rel::kName), f_ca_viewdef(ctx, r), T(check),
                                       yes_no(writes.updatable), yes_no(writes.updatable),
                                       yes_no(writes.instead_update), yes_no(writes.instead_delete),
                                       yes_no(writes.instead_insert)}));
  }
  return out;
}

Value table_constraints(const Value& ctx, const Value& catalog) {
  Value out = Value::list();
  Value relations = user_relations(ctx);
  for (const Value& r : relations.items()) {
    const Value& name = get(r, rel::kName);
    Value constraints = f_ca_constraints(ctx, r);
    for (const Value& c : constraints.items()) {
      const Value& kind = get(c, cons::kKind);
      // Plain indexes are stored among the constraints but are none in SQL terms. They must go
      // before constraint_type, which would call them CHECK.
      if (text_is(kind, "i")) continue;
      bool key = text_is(kind, "p") || text_is(kind, "u");
      // The last column, nulls_distinct, has a meaning only for primary keys and unique
      // constraints, so it is null for the others.
      out.items().push_back(Value::list({catalog, public_name(), get(c, cons::kName), catalog, public_name(), name,
                                         constraint_type(kind), T("NO"), T("NO"), T("YES"), key ? T("YES") : Value()}));
    }
    // Not-null columns have no stored constraint in this list, so each one adds a CHECK row here.
    // The position counts all stored columns, as in check_constraints, so that the generated names
    // agree.
    int64_t position = 0;
    for (const Value& c : list_items(r, rel::kColumns)) {
      ++position;
      if (!bool_at(c, column::kNotNull)) continue;
      out.items().push_back(Value::list({catalog, public_name(), not_null_name(r, position), catalog, public_name(),
                                         name, T("CHECK"), T("NO"), T("NO"), T("YES"), Value()}));
    }
  }
  return out;
}

Value key_column_usage(const Value& ctx, const Value& catalog) {
  Value out = Value::list();
  each_constraint(ctx, [&](const Value& r, const Value& c) {
    const Value& kind = get(c, cons::kKind);
    bool fk = text_is(kind, "f");
    // Only constraints over key columns belong here, so checks and plain indexes are passed over.
    if (!fk && !text_is(kind, "p") && !text_is(kind, "u")) return;
    // Restarts for each constraint and gives the place within the key, not within the table: a
    // primary key on (b, a) shows b as 1 and a as 2. A foreign key repeats the number in its last
    // column.
    int64_t n = 0;
    for (const Value& p : list_items(c, cons::kColumns)) {
      ++n;
      out.items().push_back(Value::list({catalog, public_name(), get(c, cons::kName), catalog, public_name(),
                                         get(r, rel::kName), column_name_at(r, p), num(n), fk ? num(n) : Value()}));
    }
  });
  return out;
}

// The name of the last primary key or unique constraint of the referenced
// table over exactly the referenced columns; null when none is.
Value unique_constraint_of(const Value& ctx, const Value& reference) {
  Value unique;
  Value target = f_mv_table_by_oid(ctx, get(reference, fk_ref::kTable));
  // When the referenced table is not found for this context, the name stays null and the foreign
  // key keeps its row.
  if (!target.is_list()) return unique;
  Value keys = f_ca_constraints(ctx, target);
  for (const Value& k : keys.items()) {
    bool key = text_is(get(k, cons::kKind), "p") || text_is(get(k, cons::kKind), "u");
    // Compared without regard to order, so a foreign key to (a, b) also finds a unique constraint
    // declared on (b, a).
    if (key && f_ca_same_set(get(k, cons::kColumns), get(reference, fk_ref::kColumns))) unique = get(k, cons::kName);
  }
  return unique;
}

Value referential_constraints(const Value& ctx, const Value& catalog) {
  Value out = Value::list();
  each_constraint(ctx, [&](const Value&, const Value& c) {
    if (!text_is(get(c, cons::kKind), "f")) return;
    const Value& reference = get(c, cons::kReferences);
    // A reference record may be too short to hold an update rule, so its size is checked before
    // the slot is read. An absent rule, or one that is not text, counts as "a", NO ACTION.
    Value on_update = record_items(reference).size() > fk_ref::kOnUpdate ? get(reference, fk_ref::kOnUpdate) : T("a");
    out.items().push_back(Value::list({catalog, public_name(), get(c, cons::kName), catalog, public_name(),
                                       unique_constraint_of(ctx, reference), T("NONE"),
                                       f_ca_rule_text(on_update.is_text() ? on_update : T("a")),
                                       f_ca_rule_text(get(reference, fk_ref::kOnDelete))}));
  });
  return out;
}

Value constraint_column_usage(const Value& ctx, const Value& catalog) {
  Value out = Value::list();
  each_constraint(ctx, [&](const Value& r, const Value& c) {
    const Value& kind = get(c, cons::kKind);
    if (text_is(kind, "i")) return;
    // Held as values, not references, because a foreign key replaces both: this view reports the
    // columns of the referenced table, not those of the table that owns the constraint.
    Value table = r, positions = get(c, cons::kColumns);
    if (text_is(kind, "f")) {
      const Value& reference = get(c, cons::kReferences);
      table = f_mv_table_by_oid(ctx, get(reference, fk_ref::kTable));
      // Without the referenced table the positions cannot be turned into names, so the foreign key
      // adds no rows.
      if (!table.is_list()) return;
      positions = get(reference, fk_ref::kColumns);
    }
    for (const Value& p : record_items(positions)) {
      out.items().push_back(Value::list({catalog, public_name(), get(table, rel::kName), column_name_at(table, p),
                                         catalog, public_name(), get(c, cons::kName)}));
    }
  });
  return out;
}

Value check_constraints(const Value& ctx, const Value& catalog) {
  Value out = Value::list();
  Value relations = user_relations(ctx);
  for (const Value& r : relations.items()) {
    Value constraints = f_ca_constraints(ctx, r);
    for (const Value& c : constraints.items()) {
      if (!text_is(get(c, cons::kKind), "c")) continue;
      Value check = f_ca_check_text(ctx, r, c);
      // Cuts the first six characters, the length of "CHECK " with its space, so CHECK ((a > 0))
      // leaves ((a > 0)). The text must have at least that many characters, as substr throws
      // otherwise. A check that could not be printed keeps its row with a null clause.
      Value clause = check.is_text() ? T(check.text_view().substr(6)) : Value();
      out.items().push_back(Value::list({catalog, public_name(), get(c, cons::kName), clause}));
    }
    int64_t position = 0;
    for (const Value& c : list_items(r, rel::kColumns)) {
      ++position;
      if (!bool_at(c, column::kNotNull)) continue;
      // The clause is written as SQL, so the column name is quoted where needed; the name column
      // uses the same generated name as table_constraints.
      out.items().push_back(Value::list({catalog, public_name(), not_null_name(r, position),
                                         T(text(f_ca_quote_ident(get(c, column::kName))) + " IS NOT NULL")}));
    }
  }
  return out;
}

Value sequences(const Value& ctx, const Value& catalog) {
  Value out = Value::list();
  Value visible = f_ca_sequences(ctx);
  for (const Value& s : visible.items()) {
    Value range = f_ca_sequence_range(s);
    const rt::ValueList& r = range.items();
    int64_t type = int_of(r[0]);
    // The precision is the width of the sequence's type in bits, with radix 2 and scale 0 beside
    // it. Any type other than int2 and int4 counts as 64 bits.
    int64_t bits = type == oid::kInt2 ? 16 : type == oid::kInt4 ? 32 : 64;
    // The view wants start, minimum, maximum, but the range list keeps the start last, hence the
    // indexes 4, 1, 2. All bounds are given as text.
    out.items().push_back(Value::list({catalog, public_name(), get(s, seq::kName), f_ty_name(r[0]), num(bits), num(2),
                                       num(0), rt::r_integer_text(r[4]), rt::r_integer_text(r[1]),
                                       rt::r_integer_text(r[2]),
                                       rt::r_integer_text(get(s, seq::kIncrement)),
                                       T(rt::truth(r[3]) ? "YES" : "NO")}));
  }
  return out;
}

}  // namespace

// Order does not matter: (0, 2) matches (2, 0), and two empty lists match. Equal length plus each
// item of a being found in b is enough as long as neither list repeats an item, which is what
// column lists of keys look like.
bool f_ca_same_set(const Value& a, const Value& b) {
  const rt::ValueList& x = record_items(a);
  const rt::ValueList& y = record_items(b);
  if (x.size() != y.size()) return false;
  for (const Value& v : x) {
    bool found = false;
    for (const Value& w : y) found = found || rt::eq(v, w);
    if (!found) return false;
  }
  return true;
}

// Names are matched exactly, in lower case. A name that is not text or has no builder here gives
// an empty list and no error, so the caller cannot tell it from a view without rows.
Value f_ca_info_rows(const Value& ctx, const Value& name, const Value& catalog) {
  std::string_view n = name.is_text() ? name.text_view() : "";
  if (n == "schemata") return schemata(ctx, catalog);
  if (n == "tables") return tables(ctx, catalog);
  if (n == "columns") return columns(ctx, catalog);
  if (n == "routines") return routines(ctx, catalog);
  if (n == "views") return views(ctx, catalog);
  if (n == "table_constraints") return table_constraints(ctx, catalog);
  if (n == "key_column_usage") return key_column_usage(ctx, catalog);
  if (n == "referential_constraints") return referential_constraints(ctx, catalog);
  if (n == "constraint_column_usage") return constraint_column_usage(ctx, catalog);
  if (n == "check_constraints") return check_constraints(ctx, catalog);
  if (n == "sequences") return sequences(ctx, catalog);
  return Value::list();
}

}  // namespace pg_library
