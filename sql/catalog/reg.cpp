// The object identifier types regproc, regclass, regtype, regnamespace and
// regrole: input turns a name into an OID (-1 when nothing matches; the
// caller then records f_ca_reg_missing's refusal), output an OID into its
// name (its decimal text when nothing has it). Lookups see the catalogue as
// the statement sees it; an integer text is taken as the OID itself.
#include <string>

#include "sql/catalog/catalog.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

inline constexpr int64_t kMaxOid = 4294967295;
inline constexpr int64_t kTextArray = 1009;

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

Value decimal(const Value& oid) { return rt::r_integer_text(oid); }

// A type that is not an integer counts as regclass, the same kind that the default branches of the
// switches below serve.
int64_t type_of(const Value& type) { return type.is_int() ? int_of(type) : oid::kRegclass; }

// Tries an array suffix, then the built-in type names, then a table's row type, and last
// f_ex_type_oid_of. A built-in name therefore wins over a table of the same name.
int64_t regtype_oid(const Value& ctx, const Value& text) {
  std::string_view s = text.text_view();
  // The size test keeps a bare "[]" from becoming an empty element name. The element goes back
  // through f_ca_reg_oid, so it may itself be a number: "23[]" reads 23 as an OID and yields the
  // array type of 23.
  if (s.size() > 2 && s.ends_with("[]")) {
    Value element = Value::text(s.substr(0, s.size() - 2));
    Value found = f_ca_reg_oid(ctx, num(oid::kRegtype), element);
    if (rt::is_negative(found)) return -1;
    int64_t array = int_of(f_ty_array_of(found));
    // f_ty_array_of's 0 means there is no array type, and it has to become -1 because callers take
    // any non-negative result as found.
    return array == 0 ? -1 : array;
  }
  // The whole text is compared here, schema and quotes included. "pg_catalog.int4" misses at this
  // step and is looked up as "int4" once the prefix is stripped below.
  int64_t builtin = int_of(f_ca_type_by_name(f_u_lower(text)));
  if (builtin >= 0) return builtin;
  Value name = f_ca_strip_schema(f_ca_ident_input(text));
  // A table's row type as the search path finds the table.
  Value relation = f_mv_find_table(ctx, name);
  const Value types = relation.is_null() ? Value() : get(relation, rel::kRowTypes);
  if (types.is_list() && !types.items().empty()) return int_of(get(types, image_types::kRowType));
  return int_of(f_ex_type_oid_of(ctx, name));
}

// A built-in function has no stored OID: its OID is kFirstBuiltinFunction plus its position in the
// list, so the third entry gets kFirstBuiltinFunction + 2. regproc_name reverses this, so both
// must read the list in the same order. Built-ins come before user procedures, and the first match
// wins when a name occurs more than once.
int64_t regproc_oid(const Value& ctx, const Value& text) {
  Value name = f_ca_strip_schema(f_ca_ident_input(text));
  int64_t position = 0;
  Value builtins = f_ca_builtin_functions();
  for (const Value& f : record_items(builtins)) {
    if (rt::eq(get(f, builtin_function_slot::kName), name)) return kFirstBuiltinFunction + position;
    ++position;
  }
  Value procs = f_mv_procs(ctx, name);
  // Returns on the first pass, so the loop only takes the first procedure, or falls through to -1
  // when the list is empty.
  for (const Value& p : record_items(procs)) return int_of(get(p, proc::kOid));
  return -1;
}

// One object regclass can name: [name, oid], and whether it is a system
// relation (whose registry name prints unquoted).
struct ClassObject {
  Value name, oid;
  bool system = false;
};

// The first relation, index, sequence, composite type's relation or system
// relation, in that order of lookup, for which `match` holds; a null name
// when none does.
template <class Match>
ClassObject find_class(const Value& ctx, Match match) {
  // The indexes of a table are tried right after the table itself, so an index on an early table
  // is met before a later table. `match` gets a name and an OID and may ignore either:
  // regclass_oid matches by name, regclass_name by OID.
  Value tables = f_ca_tables(ctx);
  for (const Value& relation : record_items(tables)) {
    const Value& name = get(relation, rel::kName);
    if (match(name, get(relation, rel::kOid))) return {name, get(relation, rel::kOid)};
    for (const Value& c : list_items(relation, rel::kConstraints)) {
      // An index the statement cannot see does not end the search, even when it matches; the scan
      // goes on to later objects.
      if (f_ca_is_index(c) && match(get(c, cons::kName), get(c, cons::kIndexOid)) &&
          stamped_visible(ctx, c, cons::kStamps)) {
        return {get(c, cons::kName), get(c, cons::kIndexOid)};
      }
    }
  }
  Value sequences = f_ca_sequences(ctx);
  for (const Value& s : record_items(sequences)) {
    if (match(get(s, seq::kName), get(s, seq::kOid))) return {get(s, seq::kName), get(s, seq::kOid)};
  }
  // A composite type made by CREATE TYPE ... AS has a pg_class row of its own.
  Value types = f_ca_user_types(ctx);
  for (const Value& t : record_items(types)) {
    // Only kind "c" is considered, and it is matched and returned by the OID of its relation, not
    // by the OID of the type.
    if (text_is(get(t, type::kKind), "c") && match(get(t, type::kName), get(t, type::kRelid))) {
      return {get(t, type::kName), get(t, type::kRelid)};
    }
  }
  Value system = f_ca_relations();
  for (const Value& r : record_items(system)) {
    const Value& name = get(r, catalog_relation_slot::kName);
    if (match(name, get(r, catalog_relation_slot::kOid))) return {name, get(r, catalog_relation_slot::kOid), true};
  }
  return {};
}

int64_t regclass_oid(const Value& ctx, const Value& text) {
  Value t = f_ca_ident_input(text);
  // f_ca_strip_schema leaves this prefix in place, so such a name is looked up whole among the
  // system relations and goes no further when it is missing.
  if (t.text_view().starts_with("information_schema.")) {
    Value found = f_ca_find(t);
    return found.is_null() ? -1 : int_of(get(found, catalog_relation_slot::kOid));
  }
  Value name = f_ca_strip_schema(t);
  // A table or sequence is found as a statement finds it: the session's
  // temporary one first, another session's never.
  Value table = f_mv_find_table(ctx, name);
  if (!table.is_null()) return int_of(get(table, rel::kOid));
  Value sequence = f_mv_find_sequence(ctx, name);
  if (!sequence.is_null()) return int_of(get(sequence, seq::kOid));
  // find_class compares names alone and knows nothing of sessions, so a name with the temporary
  // prefix that the two lookups above did not find has to stop here. Otherwise the scan could
  // return another session's relation.
  if (name.text_view().starts_with(kTempPrefix)) return -1;
  ClassObject found = find_class(ctx, [&](const Value& n, const Value&) { return rt::eq(n, name); });
  return found.name.is_null() ? -1 : int_of(found.oid);
}

// The schema that a relation's regclass name is qualified with when a
// temporary relation is concerned, or null: another session's temporary
// relation is named in its pg_temp_N, and a permanent one that the
// session's temporary relation of the same name hides in public.
Value temp_qualifier(const Value& ctx, const Value& oid, const Value& name) {
  // An OID that belongs to no table, such as that of an index or a sequence, gets no qualifier.
  Value relation = f_mv_table_by_oid(ctx, oid);
  if (relation.is_null()) return Value();
  const Value& schema = late_slot(relation, rel::kTempNamespace);
  if (schema.is_null()) {
    // The name is looked up as a statement would find it. Only when that leads to a temporary
    // relation is the permanent one hidden and in need of "public".
    Value found = f_mv_find_table(ctx, name);
    if (found.is_null() || late_slot(found, rel::kTempNamespace).is_null()) return Value();
    return Value::text("public");
  }
  // The session's own temporary relation is what the bare name already finds, so it stays
  // unqualified.
  if (!f_mv_foreign_temp(ctx, relation, rel::kTempNamespace)) return Value();
  Value schemas = f_ca_temp_schemas(ctx);
  for (const Value& s : record_items(schemas)) {
    if (rt::eq(get(s, temp_schema::kOid), schema)) return get(s, temp_schema::kName);
  }
  return Value();
}

Value regclass_name(const Value& ctx, const Value& oid) {
  ClassObject found = find_class(ctx, [&](const Value&, const Value& o) { return rt::eq(o, oid); });
  if (found.name.is_null()) return decimal(oid);
  if (found.system) return found.name;
  Value qualifier = temp_qualifier(ctx, oid, found.name);
  if (qualifier.is_null()) return f_ca_public_name(ctx, found.name);
  // Only the relation name is quoted, not the qualifier: a permanent table T hidden by a temporary
  // one prints as public."T".
  return Value::text(std::string(qualifier.text_view()) + "." + std::string(f_ca_quote_ident(found.name).text_view()));
}

Value regtype_name(const Value& ctx, const Value& oid) {
  // OIDs from kFirstUser up are left to f_ca_type_name; those below are looked up in the built-in
  // rows, and one without a row prints as its number.
  if (int_of(oid) >= oid::kFirstUser) return f_ca_type_name(ctx, oid, num(-1));
  Value type_rows = f_ca_type_rows();
  for (const Value& row : record_items(type_rows)) {
    if (!rt::eq(get(row, pg_type_column::kOid), oid)) continue;
    Value info_name = f_ty_name(oid);
    // "?" is f_ty_name's answer for a type it has no name for; the name in the catalogue row then
    // stands in.
    return text_is(info_name, "?") ? get(row, pg_type_column::kName) : info_name;
  }
  return decimal(oid);
}

Value regproc_name(const Value& ctx, const Value& oid) {
  int64_t n = int_of(oid);
  Value builtins = f_ca_builtin_functions();
  int64_t count = int64_t(builtins.items().size());
  // The upper limit keeps the subtraction below within the list; an OID past it is looked for
  // among the user procedures.
  if (n >= kFirstBuiltinFunction && n < kFirstBuiltinFunction + count) {
    return get(rt::item_at(builtins, size_t(n - kFirstBuiltinFunction)), builtin_function_slot::kName);
  }
  Value procs = f_mv_procs(ctx, Value());
  for (const Value& p : record_items(procs)) {
    if (rt::eq(get(p, proc::kOid), oid)) return f_ca_quote_ident(get(p, proc::kName));
  }
  return decimal(oid);
}

}  // namespace

// Text counts as quoted only when it both starts and ends with a quote and has at least two
// characters; anything else is folded to lower case. Inside the quotes case is kept and a doubled
// quote becomes one: "a""b" gives a"b.
Value f_ca_ident_input(const Value& text) {
  std::string_view s = rt::r_text(text).text_view();
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return f_u_lower(text);
  std::string out;
  std::string_view inner = s.substr(1, s.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
  }
  return Value::text(out);
}

// Removes at most one prefix, 7 or 11 characters long with its dot. The comparison is
// case-sensitive, so callers fold the name first: PUBLIC.t becomes public.t and then t. Any other
// schema stays part of the name.
Value f_ca_strip_schema(const Value& name) {
  std::string_view s = rt::r_text(name).text_view();
  if (s.starts_with("public.")) return Value::text(s.substr(7));
  if (s.starts_with("pg_catalog.")) return Value::text(s.substr(11));
  return name;
}

Value f_ca_nsp_oid(const Value& name) {
  if (text_is(name, "pg_catalog")) return num(nsp_oid::kCatalog);
  if (text_is(name, "public")) return num(nsp_oid::kPublic);
  if (text_is(name, "information_schema")) return num(nsp_oid::kInformationSchema);
  if (text_is(name, "pg_toast")) return num(nsp_oid::kToast);
  return num(-1);
}

Value f_ca_type_by_name(const Value& name) {
  Value type_rows = f_ca_type_rows();
  for (const Value& row : record_items(type_rows)) {
    if (rt::eq(get(row, pg_type_column::kName), name)) return get(row, pg_type_column::kOid);
  }
  return num(-1);
}

// A number is taken before the type is looked at and is not checked against the catalogue, so
// "12345" succeeds for each kind even if nothing has that OID.
Value f_ca_reg_oid(const Value& ctx, const Value& type, const Value& text) {
  if (!text.is_text()) return num(-1);
  Value parsed = f_u_parse_int(text);
  if (rt::truth(get(parsed, parsed_int_slot::kOk))) {
    // An OID is at most 32 bits; a longer number names nothing.
    const Value& n = get(parsed, parsed_int_slot::kValue);
    // is_native is tested first because as_native is only meaningful for a value that fits.
    // 4294967295 is accepted, 4294967296 gives -1.
    return n.is_native() && n.as_native() <= kMaxOid ? n : num(-1);
  }
  switch (type_of(type)) {
    case oid::kRegtype: return num(regtype_oid(ctx, text));
    case oid::kRegnamespace: return f_ca_nsp_oid(f_ca_ident_input(text));
    case oid::kRegrole: {
      Value role = f_ro_find(ctx, f_ca_ident_input(text));
      return role.is_null() ? num(-1) : get(role, role::kOid);
    }
    case oid::kRegproc: return num(regproc_oid(ctx, text));
    default: return num(regclass_oid(ctx, text));
  }
}

// The regclass wording is the starting value and the other kinds replace it. The null returned is
// no result; the outcome is the error passed to ex_fail.
Value f_ca_reg_missing(const Value& ctx, const Value& type, const Value& text) {
  const char* state = "42P01";
  const char* prefix = "relation \"";
  switch (type_of(type)) {
    case oid::kRegtype: state = "42704", prefix = "type \""; break;
    case oid::kRegnamespace: state = "3F000", prefix = "schema \""; break;
    case oid::kRegrole: state = "42704", prefix = "role \""; break;
    case oid::kRegproc: state = "42883", prefix = "function \""; break;
    default: break;
  }
  // A relation is named as its input read it: unquoted letters folded.
  Value shown = type_of(type) == oid::kRegclass ? f_ca_ident_input(text) : text;
  ex_fail(ctx, state, std::string(prefix) + std::string(rt::r_text(shown).text_view()) + "\" does not exist");
  return Value();
}

bool f_ca_is_reg_array(const Value& type) { return f_ty_is_array(type) && f_ty_is_reg(f_ty_elem(type)); }

// Lengths and lower bounds are passed on unchanged, so the array keeps its shape, and null
// elements stay null; only the OIDs are replaced by names.
Value f_ca_reg_names(const Value& ctx, const Value& type, const Value& array) {
  const Value element = f_ty_elem(type);
  rt::ValueList names;
  for (const Value& v : rt::item_at(array, array_slot::kElements).items()) {
    names.push_back(v.is_null() ? v : f_ca_reg_name(ctx, element, v));
  }
  return Value::list({rt::item_at(array, array_slot::kLengths), rt::item_at(array, array_slot::kLowerBounds),
                      Value::list(std::move(names))});
}

// Looks one level into a record, as f_ca_reg_shown does; a record nested in a field is not
// searched. The two must agree, since f_ca_reg_shown uses this test to return other values
// untouched.
bool f_ca_shows_reg_names(const Value& type, const Value& value) {
  if (f_ty_is_reg(type) || f_ca_is_reg_array(type)) return true;
  if (!f_ty_is_record(type) || !value.is_list()) return false;
  for (const Value& t : rt::item_at(value, record_slot::kTypes).items()) {
    if (f_ty_is_reg(t) || f_ca_is_reg_array(t)) return true;
  }
  return false;
}

// `type` is changed along with the value, so the caller must go on with the new type: text for a
// single name, the text array type for an array. A null returns before that and keeps its original
// type.
Value f_ca_reg_shown(const Value& ctx, Value& type, const Value& value) {
  if (value.is_null()) return value;
  if (f_ty_is_reg(type)) {
    Value name = f_ca_reg_name(ctx, type, value);
    type = num(oid::kText);
    return name;
  }
  if (f_ca_is_reg_array(type)) {
    Value names = f_ca_reg_names(ctx, type, value);
    type = num(kTextArray);
    return names;
  }
  if (!f_ca_shows_reg_names(type, value)) return value;
  rt::ValueList types, values;
  const rt::ValueList& field_values = rt::item_at(value, record_slot::kValues).items();
  const rt::ValueList& field_types = rt::item_at(value, record_slot::kTypes).items();
  for (size_t i = 0; i < field_types.size() && i < field_values.size(); ++i) {
    // A copy, because the recursive call overwrites it; the changed type then goes into the new
    // type list and the source record is left as it was.
    Value t = field_types[i];
    bool shown = f_ty_is_reg(t) || f_ca_is_reg_array(t);
    values.push_back(shown ? f_ca_reg_shown(ctx, t, field_values[i]) : field_values[i]);
    types.push_back(t);
  }
  return Value::list({Value::list(std::move(types)), Value::list(std::move(values)),
                      rt::item_at(value, record_slot::kNames)});
}

Value f_ca_reg_name(const Value& ctx, const Value& type, const Value& oid) {
  // An array becomes a single text in array output form, not a list of names.
  if (f_ca_is_reg_array(type) && oid.is_list()) return f_ty_out(num(kTextArray), f_ca_reg_names(ctx, type, oid));
  if (!oid.is_int()) return rt::r_text(oid);
  if (!oid.is_native()) return decimal(oid);
  // Zero is no object's OID and prints as "-", so it must be caught before the lookups, which
  // would fall back to "0".
  if (int_of(oid) == 0) return Value::text("-");
  switch (type_of(type)) {
    case oid::kRegtype: return regtype_name(ctx, oid);
    case oid::kRegnamespace: {
      // The fixed schemas are asked first, then the temporary ones; an OID found in neither prints
      // as its number.
      Value name = f_ca_nsp_name(oid);
      if (!name.is_null()) return name;
      Value schemas = f_ca_temp_schemas(ctx);
      for (const Value& t : record_items(schemas)) {
        if (rt::eq(get(t, temp_schema::kOid), oid)) return get(t, temp_schema::kName);
      }
      return decimal(oid);
    }
    case oid::kRegrole: {
      Value role = f_ro_by_oid(ctx, oid);
      return role.is_null() ? decimal(oid) : f_ca_quote_ident(get(role, role::kName));
    }
    case oid::kRegproc: return regproc_name(ctx, oid);
    default: return regclass_name(ctx, oid);
  }
}

}  // namespace pg_library
