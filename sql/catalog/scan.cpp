// The rows of a scan of a system relation, built afresh at each call from
// the records the statement sees: pg_namespace, pg_class, pg_type, pg_enum,
// pg_range, pg_proc, pg_database, pg_collation, pg_am, pg_opclass, pg_attribute,
// pg_index, pg_constraint, pg_attrdef, the languages, extensions, sequences
// and convenience views, the information_schema views, and (through the
// roles stage's re-entry f_ro_catalog_rows) the role catalogues; any other
// registered relation gives no rows.
// Every row has exactly the registered columns, in registered order.
// Owners and ACL values come from the roles stage's re-entries (f_ro_owner,
// f_ro_acl_value).
#include <algorithm>
#include <string>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/parser/generated/trees.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

// pg_class columns that differ between groups of rows.
namespace class_col {
// Zero-based positions in the list that class_row builds, so a column added or moved there must
// move these too. Position 15, for instance, is where class_row writes "p", and 24 is its one
// default of true that relation_rows may overwrite.
inline constexpr size_t kNamespace = 2, kPersistence = 15;
inline constexpr size_t kType = 3, kOwner = 5, kRowSecurity = 22, kForceRowSecurity = 23, kPopulated = 24,
                        kPartition = 26, kAcl = 30, kOptions = 31, kPartitionBound = 32;
}

// Formats one constant under the type of its key column. The type is null when the parent's keys
// yielded none, and it is passed on in that state.
std::string bound_value_text(const Value& type, const Value& v) {
  return f_ca_bound_constant(type, Value::integer(-1), v, false);
}

// Builds the parenthesized list for both forms of bound. With range false the items are the plain
// constants of an IN list; with range true they are tagged records, one for a key column, and may
// stand for an open end. An empty list gives "()".
std::string bound_list_text(const std::vector<Value>& types, const Value& items, bool range) {
  std::string out = "(";
  const rt::ValueList& list = record_items(items);
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ", ";
    // An IN list has one key but many values, so positions past the end of types fall back to the
    // first type. With one key and the values 1, 2 and 3, items 1 and 2 both take types[0]; a
    // range bound with two keys takes types[0] and types[1].
    Value type = types.empty() ? Value() : types[i < types.size() ? i : 0];
    if (!range) {
      out += bound_value_text(type, list[i]);
      continue;
    }
    // A range item carries its kind in the tag slot. The two open ends print as bare keywords, and
    // kValue is read just for an item that has neither tag.
    std::string_view rank = rt::r_text(get(list[i], tree::kTagSlot)).text_view();
    out += rank == bound_datum::kTagMin   ? "MINVALUE"
           : rank == bound_datum::kTagMax ? "MAXVALUE"
                                          : bound_value_text(type, get(list[i], bound_datum::kValue));
  }
  return out + ")";
}

// relpartbound of a partition: its bound as PostgreSQL's pg_get_expr prints
// it, FOR VALUES IN (...), FROM (...) TO (...), WITH (modulus m, remainder
// r) or DEFAULT; null when the parent is not visible.
Value partition_bound_text(const Value& ctx, const Value& partition) {
  // The partition records its parent's OID and its own bound, while the key columns and their
  // types belong to the parent, so the constants cannot be formatted without it.
  Value parent = f_mv_table_by_oid(ctx, get(partition, image_partition::kParent));
  if (!parent.is_list()) return Value();
  const Value& info = get(parent, rel::kPartition);
  const rt::ValueList& columns = list_items(parent, rel::kColumns);
  std::vector<Value> types;
  for (const Value& k : record_items(get(info, image_partition::kKeys))) {
    int64_t i = int_of(k);
    if (i >= 0 && size_t(i) < columns.size()) types.push_back(get(columns[size_t(i)], column::kType));
  }
  // The tag of the stored bound decides which slots exist: one list of values, a lower and an
  // upper list, or a modulus and a remainder. Test the tag before reading any of them.
  const Value& bound = get(partition, image_partition::kBound);
  std::string_view form = rt::r_text(get(bound, tree::kTagSlot)).text_view();
  if (form == stored_default::kTag) return Value::text("DEFAULT");
  if (form == stored_list::kTag) return Value::text("FOR VALUES IN " + bound_list_text(types, get(bound, stored_list::kValues), false));
  if (form == stored_range::kTag) {
    return Value::text("FOR VALUES FROM " + bound_list_text(types, get(bound, stored_range::kLower), true) + " TO " +
                       bound_list_text(types, get(bound, stored_range::kUpper), true));
  }
  if (form == stored_hash::kTag) {
    return Value::text("FOR VALUES WITH (modulus " + std::string(rt::r_integer_text(get(bound, stored_hash::kModulus)).text_view()) +
                       ", remainder " + std::string(rt::r_integer_text(get(bound, stored_hash::kRemainder)).text_view()) + ")");
  }
  // A bound with a tag other than the four above shows as null rather than as partial text.
  return Value();
}

// False for null and for values that are not text, so callers can test a slot without checking its
// type first.
bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

// PostgreSQL declares pg_class.reltuples as float4, so the integer is cast to give the value that
// type. The -1 passed by class_row is PostgreSQL's mark for a row count not yet known.
Value float4_of(int64_t n) {
  return rec::conversion::value(f_ty_cast(num(n), num(oid::kInt4), num(oid::kFloat4), num(-1), Value::boolean(true)));
}

// The kind letter tells which sort of object the OID belongs to. This file passes "r" for
// relations, "s" for sequences, "n" for schemas and "d" for databases.
Value owner_of(const Value& ctx, const char* kind, const Value& oid) {
  return f_ro_owner(ctx, Value::text(kind), oid);
}

// Takes the same kind letters as owner_of, so an object's two lookups must use the same letter.
Value acl_of(const Value& ctx, const char* kind, const Value& oid) {
  return f_ro_acl_value(ctx, Value::text(kind), oid);
}

// Gives the 33 columns of pg_class with the defaults of a plain permanent relation: owner 10,
// persistence "p", populated, no row security, and null ACL, options and partition bound. Callers
// overwrite what differs through the class_col positions. The OID is written twice, as the row's
// identity at 0 and again as its file node at 7.
Value class_row(const Value& oid, const Value& name, int64_t nsp, const std::string& kind, int64_t am, int64_t natts,
                int64_t checks, bool has_index, bool has_triggers) {
  Value row = Value::list({oid, name, num(nsp), num(0), num(0), num(10), num(am), oid, num(0), num(0), float4_of(-1),
                           num(0), num(0), Value::boolean(has_index), Value::boolean(false), Value::text("p"),
                           Value::text(kind), num(natts), num(checks), Value::boolean(false),
                           Value::boolean(has_triggers), Value::boolean(false), Value::boolean(false),
                           Value::boolean(false), Value::boolean(true), Value::text(kind == "r" ? "d" : "n"),
                           Value::boolean(false), num(0), num(3), num(1), Value(), Value(), Value()});
  return row;
}

// Stored storage parameters as the text[] of pg_class.reloptions.
Value options_array(const Value& options) {
  // The items are copied into a new list before the array is made, so the array does not take over
  // the stored options list. A relation without stored options gets null, not an empty array.
  return options.is_list() ? f_ty_arr1(Value::list(rt::ValueList(options.items()))) : Value();
}

// The numbers must agree with the rows of pg_am and the method column of pg_opclass, or joins on
// them find nothing. Any method name other than "hash" and "gin" reports as btree, 403.
int64_t am_oid(const Value& index) {
  std::string name = f_ca_index_method(index);
  if (name == "hash") return 405;
  if (name == "gin") return 2742;
  return 403;
}

// A temporary relation's or sequence's row names its session's schema and
// persistence "t".
void put_temp(Value& row, const Value& schema) {
  // A null schema marks a permanent object, whose row keeps the schema and the "p" that class_row
  // gave it.
  if (schema.is_null()) return;
  put(row, class_col::kNamespace, schema);
  put(row, class_col::kPersistence, Value::text("t"));
}

// Appends the relation's own row, then one row for each of its constraint records that is an
// index. A table with a primary key and a check constraint thus gives two rows, with checks 1 and
// the index flag set on the first.
void relation_rows(const Value& ctx, const Value& relation, bool triggered, Value& out) {
  std::string kind = f_ca_relkind(relation);
  Value constraints = f_ca_constraints(ctx, relation);
  int64_t checks = 0;
  bool indexed = false;
  // The records are walked twice. This first pass gathers the check count and the index flag,
  // which class_row needs for the relation's row; the second pass emits the index rows.
  for (const Value& c : constraints.items()) {
    if (text_is(get(c, cons::kKind), "c")) ++checks;
    if (f_ca_is_index(c)) indexed = true;
  }
  const Value& oid = get(relation, rel::kOid);
  // Views and partitioned tables hold no rows of their own and get access method 0; other kinds
  // get 2, the heap row of pg_am. The column count takes in dropped columns, which keep their
  // place in the list, as PostgreSQL's relnatts does.
  Value row = class_row(oid, get(relation, rel::kName), nsp_oid::kPublic, kind, kind == "v" || kind == "p" ? 0 : 2,
                        int64_t(list_items(relation, rel::kColumns).size()), checks, indexed,
                        triggered);
  const Value& schema = late_slot(relation, rel::kTempNamespace);
  put_temp(row, schema);
  const Value& types = get(relation, rel::kRowTypes);
  // Without recorded row types the type column keeps the 0 of class_row.
  if (types.is_list() && !types.items().empty()) put(row, class_col::kType, get(types, image_types::kRowType));
  // The owner is looked up once and kept, because the index rows below carry their table's owner.
  Value owner = owner_of(ctx, "r", oid);
  put(row, class_col::kOwner, owner);
  put(row, class_col::kAcl, acl_of(ctx, "r", oid));
  put(row, class_col::kOptions, options_array(late_slot(relation, rel::kOptions)));
  const Value& security = get(relation, rel::kRowSecurity);
  // The first item is whether row security is enabled and the last whether it is forced on the
  // owner. A shorter list or null leaves both columns false.
  if (security.is_list() && security.items().size() >= 2) {
    put(row, class_col::kRowSecurity, security.items().front());
    put(row, class_col::kForceRowSecurity, security.items().back());
  }
  // A materialized view made WITH NO DATA, or refreshed so, is not populated.
  const Value& view = get(relation, rel::kView);
  if (view.is_list()) put(row, class_col::kPopulated, Value::boolean(rt::truth(get(view, view::kPopulated))));
  const Value& partition = get(relation, rel::kPartition);
  // A partitioned parent has a partition record too, holding its keys, so the form must be
  // checked. Just a "child" has a bound to print.
  if (partition.is_list() && text_is(get(partition, image_partition::kForm), "child")) {
    put(row, class_col::kPartition, Value::boolean(true));
    put(row, class_col::kPartitionBound, partition_bound_text(ctx, partition));
  }
  out.items().push_back(row);
  for (const Value& c : constraints.items()) {
    if (!f_ca_is_index(c)) continue;
    // An index of a partitioned table has kind "I", any other "i". Its column count is the number
    // of columns the constraint lists, and its checks, index flag and trigger flag stay empty.
    Value index = class_row(get(c, cons::kIndexOid), get(c, cons::kName), nsp_oid::kPublic, kind == "p" ? "I" : "i",
                            am_oid(c), int64_t(list_items(c, cons::kColumns).size()), 0, false, false);
    put(index, class_col::kOwner, owner);
    put(index, class_col::kOptions, options_array(late_slot(c, cons::kOptions)));
    // An index lives in its table's schema, so that of a temporary table gets the same session
    // schema and "t".
    put_temp(index, schema);
    out.items().push_back(index);
  }
}

// The key narrows the work but is not a full filter: sequences and composite types are appended
// without looking at it, and a table that is chosen brings its index rows along. A caller must
// still test its condition on the rows returned.
Value pg_class(const Value& ctx, const Value& key) {
  Value out = Value::list();
  // Table and index rows share the same columns here, the OID at 0 and the name at 1, so a key on
  // either column may mean a table or one of its indexes.
  RelationKeyColumns columns{.own = 0, .index = 0, .name = 1, .index_name = 1};
  Value tables = f_ca_keyed_tables(ctx, key, columns);
  // The answers run parallel to tables: item i tells whether table i has triggers. Neither list
  // may be filtered or reordered before the loop.
  Value triggered = f_ca_triggered(ctx, tables);
  for (size_t i = 0; i < tables.items().size(); ++i) {
    relation_rows(ctx, tables.items()[i], rt::truth(triggered.items()[i]), out);
  }
  Value sequences = f_ca_sequences(ctx);
  for (const Value& s : record_items(sequences)) {
    const Value& oid = get(s, seq::kOid);
    // A sequence has no access method and three columns, the last_value, log_cnt and is_called
    // that PostgreSQL shows when one is selected from.
    Value row = class_row(oid, get(s, seq::kName), nsp_oid::kPublic, "S", 0, 3, 0, false, false);
    put(row, class_col::kOwner, owner_of(ctx, "s", oid));
    put(row, class_col::kAcl, acl_of(ctx, "s", oid));
    put_temp(row, late_slot(s, seq::kTempNamespace));
    out.items().push_back(row);
  }
  Value user_types = f_ca_user_types(ctx);
  for (const Value& t : record_items(user_types)) {
    // Composite types alone have a pg_class row. It is identified by the type's relation OID, and
    // its type column points back to the OID of the type itself.
    if (!text_is(get(t, type::kKind), "c")) continue;
    const Value& fields = get(t, type::kFields);
    Value row = class_row(get(t, type::kRelid), get(t, type::kName), nsp_oid::kPublic, "c", 0,
                          fields.is_list() ? int64_t(fields.items().size()) : 0, 0, false, false);
    put(row, class_col::kType, get(t, type::kOid));
    out.items().push_back(row);
  }
  Value system = f_ca_relations();
  for (const Value& r : record_items(system)) {
    // System relations do honour the key, so a lookup by OID or name avoids building a row for
    // each of them.
    if (!f_ca_system_meets(r, key, columns)) continue;
    std::string kind(get(r, catalog_relation_slot::kKind).text_view());
    // The registered name may carry its schema in front, so the base name is shown here and the
    // schema comes from its own slot.
    out.items().push_back(class_row(get(r, catalog_relation_slot::kOid), f_ca_base_name(get(r, catalog_relation_slot::kName)),
                                    int_of(get(r, catalog_relation_slot::kNamespace)), kind, kind == "r" ? 2 : 0,
                                    int64_t(list_items(r, catalog_relation_slot::kColumns).size()), 0, false, false));
  }
  return out;
}

// The public schema alone has its owner and ACL asked of the roles stage. The other fixed schemas
// and the sessions' temporary ones report owner 10 and a null ACL.
Value pg_namespace(const Value& ctx) {
  Value public_oid = num(nsp_oid::kPublic);
  Value out = Value::list({
      Value::list({num(nsp_oid::kCatalog), Value::text("pg_catalog"), num(10), Value()}),
      Value::list({num(nsp_oid::kToast), Value::text("pg_toast"), num(10), Value()}),
      Value::list({public_oid, Value::text("public"), owner_of(ctx, "n", public_oid), acl_of(ctx, "n", public_oid)}),
      Value::list({num(nsp_oid::kInformationSchema), Value::text("information_schema"), num(10), Value()}),
  });
  Value temp = f_ca_temp_schemas(ctx);
  for (const Value& t : record_items(temp)) {
    out.items().push_back(Value::list({get(t, temp_schema::kOid), get(t, temp_schema::kName), num(10), Value()}));
  }
  return out;
}

// The collations of code-point order, the only order text has here.
Value pg_collation() {
  // The collate value fills both the collation and the character type column; "default" leaves
  // both null. Encoding -1 means any encoding, while ucs_basic is tied to 6, PostgreSQL's number
  // for UTF8.
  auto row = [](int64_t oid, const char* name, const char* provider, int64_t encoding, const Value& collate) {
    return Value::list({num(oid), Value::text(name), num(nsp_oid::kCatalog), num(10), Value::text(provider),
                        Value::boolean(true), num(encoding), collate, collate, Value(), Value()});
  };
  return Value::list({row(950, "C", "c", -1, Value::text("C")), row(951, "POSIX", "c", -1, Value::text("POSIX")),
                      row(100, "default", "d", -1, Value()), row(12340, "ucs_basic", "c", 6, Value::text("C"))});
}

// The access methods the engine has: heap tables and the btree, hash and
// gin indexes, with PostgreSQL's OIDs. A regproc value is a function's
// name, so the handlers are named.
Value pg_am() {
  // Type "t" marks a table access method and "i" an index one. The OIDs are used again in
  // class_row's callers, am_oid and pg_opclass, so a change here must be made there as well.
  auto row = [](int64_t oid, const char* name, const char* handler, const char* type) {
    return Value::list({num(oid), Value::text(name), Value::text(handler), Value::text(type)});
  };
  return Value::list({row(2, "heap", "heap_tableam_handler", "t"), row(403, "btree", "bthandler", "i"),
                      row(405, "hash", "hashhandler", "i"), row(2742, "gin", "ginhandler", "i")});
}

// The operator classes of the engine's btree, hash and gin indexes, with
// PostgreSQL's OIDs: exactly the classes pg_index.indclass names.
Value pg_opclass() {
  // The method field holds a pg_am OID. A key of 0 means that the index stores the input type
  // itself; otherwise it names the stored type, as for the gin classes. PostgreSQL allows one
  // default class for a method and input type, so jsonb_path_ops is not a default: jsonb_ops
  // already holds that place for gin and 3802.
  static constexpr struct {
    int64_t oid, method;
    const char* name;
    int64_t family, input;
    bool is_default;
    int64_t key;
  } kClasses[] = {
      {1978, 403, "int4_ops", 1976, 23, true, 0},
      {1979, 403, "int2_ops", 1976, 21, true, 0},
      {1981, 403, "oid_ops", 1989, 26, true, 0},
      {3122, 403, "date_ops", 434, 1082, true, 0},
      {3123, 403, "float8_ops", 1970, 701, true, 0},
      {3124, 403, "int8_ops", 1976, 20, true, 0},
      {3125, 403, "numeric_ops", 1988, 1700, true, 0},
      {3126, 403, "text_ops", 1994, 25, true, 0},
      {3127, 403, "timestamptz_ops", 434, 1184, true, 0},
      {3128, 403, "timestamp_ops", 434, 1114, true, 0},
      {10000, 403, "array_ops", 397, 2277, true, 0},
      {10001, 405, "array_ops", 627, 2277, true, 0},
      {10003, 403, "bool_ops", 424, 16, true, 0},
      {10004, 403, "bpchar_ops", 426, 1042, true, 0},
      {10005, 405, "bpchar_ops", 427, 1042, true, 0},
      {10006, 403, "bytea_ops", 428, 17, true, 0},
      {10007, 403, "char_ops", 429, 18, true, 0},
      {10008, 405, "char_ops", 431, 18, true, 0},
      {10011, 405, "date_ops", 435, 1082, true, 0},
      {10012, 403, "float4_ops", 1970, 700, true, 0},
      {10013, 405, "float4_ops", 1971, 700, true, 0},
      {10014, 405, "float8_ops", 1971, 701, true, 0},
      {10019, 405, "int2_ops", 1977, 21, true, 0},
      {10020, 405, "int4_ops", 1977, 23, true, 0},
      {10021, 405, "int8_ops", 1977, 20, true, 0},
      {10022, 403, "interval_ops", 1982, 1186, true, 0},
      {10023, 405, "interval_ops", 1983, 1186, true, 0},
      {10028, 403, "name_ops", 1994, 19, true, 2275},
      {10029, 405, "name_ops", 1995, 19, true, 0},
      {10030, 405, "numeric_ops", 1998, 1700, true, 0},
      {10031, 405, "oid_ops", 1990, 26, true, 0},
      {10032, 403, "oidvector_ops", 1991, 30, true, 0},
      {10033, 405, "oidvector_ops", 1992, 30, true, 0},
      {10037, 405, "text_ops", 1995, 25, true, 0},
      {10038, 403, "time_ops", 1996, 1083, true, 0},
      {10039, 405, "time_ops", 1997, 1083, true, 0},
      {10040, 405, "timestamptz_ops", 1999, 1184, true, 0},
      {10046, 405, "timestamp_ops", 2040, 1114, true, 0},
      {10048, 405, "bool_ops", 2222, 16, true, 0},
      {10049, 405, "bytea_ops", 2223, 17, true, 0},
      {10050, 403, "tid_ops", 2789, 27, true, 0},
      {10051, 405, "xid_ops", 2225, 28, true, 0},
      {10054, 405, "cid_ops", 2226, 29, true, 0},
      {10055, 405, "tid_ops", 2227, 27, true, 0},
      {10064, 2742, "array_ops", 2745, 2277, true, 2283},
      {10065, 403, "uuid_ops", 2968, 2950, true, 0},
      {10066, 405, "uuid_ops", 2969, 2950, true, 0},
      {10069, 403, "enum_ops", 3522, 3500, true, 0},
      {10070, 405, "enum_ops", 3523, 3500, true, 0},
      {10076, 403, "range_ops", 3901, 3831, true, 0},
      {10077, 405, "range_ops", 3903, 3831, true, 0},
      {10088, 403, "jsonb_ops", 4033, 3802, true, 0},
      {10089, 405, "jsonb_ops", 4034, 3802, true, 0},
      {10090, 2742, "jsonb_ops", 4036, 3802, true, 25},
      {10091, 2742, "jsonb_path_ops", 4037, 3802, false, 23},
  };
  Value out = Value::list();
  for (const auto& c : kClasses) {
    out.items().push_back(Value::list({num(c.oid), num(c.method), Value::text(c.name), num(nsp_oid::kCatalog), num(10),
                                       num(c.family), num(c.input), Value::boolean(c.is_default), num(c.key)}));
  }
  return out;
}

Value pg_proc(const Value& ctx) {
  Value out = Value::list();
  // A built-in function's OID is its place in the list added to kFirstBuiltinFunction: the first
  // gets the base itself and the third the base plus 2. Inserting a function in the middle changes
  // the OID of those after it.
  int64_t position = 0;
  Value builtins = f_ca_builtin_functions();
  for (const Value& f : record_items(builtins)) {
    namespace b = builtin_function_slot;
    const Value& name = get(f, b::kName);
    out.items().push_back(f_ca_proc_row(num(kFirstBuiltinFunction + position++), name, num(nsp_oid::kCatalog),
                                        num(lang_oid::kInternal), get(f, b::kKind), get(f, b::kVolatility),
                                        get(f, b::kStrict), get(f, b::kSet), get(f, b::kResult), get(f, b::kArgs),
                                        Value(), Value(), Value(), num(0), name));
  }
  Value procs = f_mv_procs(ctx, Value());
  for (const Value& p : record_items(procs)) out.items().push_back(f_ca_user_proc_row(ctx, p));
  return out;
}

// The fixed columns say that a database uses encoding 6 (UTF8), has no connection limit (-1), lies
// in tablespace 1663, PostgreSQL's pg_default, and has "C" for both locale names.
Value database_row(const Value& oid, const Value& name, const Value& owner, bool is_template, bool allow,
                   const Value& acl) {
  return Value::list({oid, name, owner, num(6), Value::text("c"), Value::boolean(is_template),
                      Value::boolean(allow), num(-1), num(3), num(1), num(1663), Value::text("C"), Value::text("C"),
                      Value(), Value(), acl});
}

Value pg_database(const Value& ctx) {
  // In PostgreSQL's ACL notation the first entry, with nothing before the equals sign, lets
  // everyone connect; the second gives postgres create, temporary and connect rights. Each call
  // builds a new array, so the two template rows do not share one.
  auto template_acl = [] { return f_ty_arr1(Value::list({Value::text("=c/postgres"), Value::text("postgres=CTc/postgres")})); };
  // The two templates differ in the allow flag: template0 takes no connections.
  Value out = Value::list({database_row(num(1), Value::text("template1"), num(10), true, true, template_acl()),
                           database_row(num(4), Value::text("template0"), num(10), true, false, template_acl())});
  const Value& current = get(ctx, ctx::kDatabase);
  for (const Value& database : list_items(get(ctx, ctx::kServer), server::kDatabases)) {
    const Value& oid = get(database, db::kOid);
    // The current database is recognised by being the same object, not by its name. The roles
    // stage is asked about that one alone; the others show owner 10 and a null ACL.
    bool here = database.same(current);
    out.items().push_back(database_row(oid, get(database, db::kName), here ? owner_of(ctx, "d", oid) : num(10), false,
                                       true, here ? acl_of(ctx, "d", oid) : Value()));
  }
  return out;
}

}  // namespace

namespace {

// Finds the producer for a relation. Those tested by name here answer directly; the rest are asked
// in turn until one returns something other than null.
Value rows_of(const Value& ctx, const Value& name, const Value& key) {
  if (text_is(name, "pg_namespace")) return pg_namespace(ctx);
  if (text_is(name, "pg_class")) return pg_class(ctx, key);
  if (text_is(name, "pg_proc")) return pg_proc(ctx);
  if (text_is(name, "pg_database")) return pg_database(ctx);
  if (text_is(name, "pg_collation")) return pg_collation();
  if (text_is(name, "pg_am")) return pg_am();
  if (text_is(name, "pg_opclass")) return pg_opclass();
  // Null means that the producer does not know the relation, while an empty list means that it
  // does and has no rows. A producer must keep the two apart, since an empty list ends the search
  // and null passes it on.
  Value rows = f_ro_catalog_rows(ctx, name);
  if (rows.is_null()) rows = f_dm_session_catalog_rows(ctx, name);
  if (rows.is_null()) rows = f_ca_view_rows(ctx, name);
  if (rows.is_null()) rows = f_ca_zone_rows(ctx, name);
  if (rows.is_null()) rows = f_ca_user_type_rows(ctx, name, key);
  if (rows.is_null()) rows = f_ca_relation_rows(ctx, name, key);
  if (rows.is_null() && name.is_text() && name.text_view().starts_with("information_schema.")) {
    rows = f_ca_info_rows(ctx, f_ca_base_name(name), f_ca_current_db(ctx));
  }
  // A name that no producer claimed ends up here as null and becomes an empty list, so callers can
  // walk the result without a test.
  return rows.is_list() ? rows : Value::list();
}

// The positions of the relation's columns of type name.
std::vector<size_t> name_columns(const Value& name) {
  // Zero-based positions, used by f_ca_rows both to match key columns and to index into rows.
  std::vector<size_t> out;
  Value columns = f_ca_columns(name);
  for (size_t i = 0; i < record_items(columns).size(); ++i) {
    if (int_of(get(rt::item_at(columns, i), catalog_column_slot::kType)) == oid::kName) out.push_back(i);
  }
  return out;
}

}  // namespace

// Identifiers are kept whole, but a name column shows them as a name value
// holds them, cut to limits::kNameBytes, so that they equal the name values
// they are compared with. A key on such a column with a value of that
// length could match a longer identifier, so the producer is not given it.
Value f_ca_rows(const Value& ctx, const Value& name, const Value& key) {
  std::vector<size_t> names = name_columns(name);
  Value given = key;
  if (!names.empty() && key.is_list()) {
    // The shortened key is built as a new list, leaving the caller's as it was. Dropping a pair
    // can only widen what the producer returns, so the caller's own comparison still decides.
    given = Value::list();
    for (const Value& pair : record_items(key)) {
      const Value& v = get(pair, key_equality::kValue);
      size_t column = size_t(int_of(get(pair, key_equality::kColumn)));
      // The test is for the limit or more, unlike the cut below, which needs more than the limit.
      // A key of exactly the limit can equal the cut form of a longer identifier, which a producer
      // comparing whole names would miss.
      bool long_name = v.is_text() && v.text_view().size() >= size_t(limits::kNameBytes) &&
                       std::find(names.begin(), names.end(), column) != names.end();
      if (!long_name) given.items().push_back(pair);
    }
  }
  Value rows = rows_of(ctx, name, given);
  for (size_t r = 0; r < record_items(rows).size(); ++r) {
    const Value& row = rt::item_at(rows, r);
    for (size_t c : names) {
      // A row may be shorter than the registered columns suggest, so the position is checked
      // before it is read.
      if (c >= record_items(row).size()) continue;
      const Value& v = rt::item_at(row, c);
      if (!v.is_text() || v.text_view().size() <= size_t(limits::kNameBytes)) continue;
      // Rows may be shared: the row and the list are copied before the cut.
      Value copy = Value::list(rt::ValueList(record_items(row)));
      // The first name found too long starts the copy, and this loop then cuts the row's other
      // name columns as well. That is why one pass is enough and the outer loop can break.
      for (size_t k : names) {
        if (k < record_items(copy).size() && rt::item_at(copy, k).is_text()) {
          copy.items()[k] = f_ty_name_cut(rt::item_at(copy, k));
        }
      }
      // This must come after the row is copied, because row refers into the old list, which may go
      // away when rows is replaced. A list held by rows alone is written in place, so the whole
      // list need not be copied for each long name.
      if (!rt::is_sole_open_list(rows)) rows = Value::list(rt::ValueList(record_items(rows)));
      rows.items()[r] = copy;
      // Both row and v may refer to replaced values by now, so the loop must not go round again.
      break;
    }
  }
  return rows;
}

}  // namespace pg_library
