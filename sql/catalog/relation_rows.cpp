// The rows of the relation-structure catalogues: pg_attribute (the columns
// of user relations, their indexes and the system relations), pg_index,
// pg_constraint, pg_attrdef, pg_inherits and pg_partitioned_table, built
// from the records the statement sees. Rendered texts (checks, defaults, index expressions) come
// from the definition printers, which work on a scratch context.
#include <string>

#include "sql/catalog/catalog.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

// False for null and for any non-text value, so an optional slot can be compared with a tag
// directly, without a null test first.
bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }
Value B(bool b) { return Value::boolean(b); }
Value T(std::string_view s) { return Value::text(s); }

// Builds one pg_attribute row: 26 values in exactly the order of that relation's column text in
// the registry. What a plain column lacks is filled with fixed values, and relation_attributes
// then overwrites identity, dropped and ACL by position where they apply.
Value attr_row(const Value& relid, const Value& name, int64_t type, int64_t number, const Value& typmod, bool not_null,
               bool has_default) {
  int64_t length = int_of(f_ty_len(num(type)));
  // Vector types are taken out of the array test, so a column of such a type reports 0 dimensions,
  // while a true array reports 1 whatever its declared depth.
  bool array = f_ty_is_array(num(type)) && !f_ty_is_vector(num(type));
  // numeric is tested before the length so that it gets "m" whatever its length is. For the rest a
  // length of 4 gives "p", and a length of -1 gives "x".
  std::string storage = type == oid::kNumeric ? "m" : length > 0 ? "p" : "x";
  return Value::list({relid, name, num(type), num(length), num(number), num(-1), typmod, num(array ? 1 : 0),
                      B(f_ca_byval(length)), f_ca_align(length), T(storage), T(""), B(not_null), B(has_default),
                      B(false), T(""), T(""), B(false), B(true), num(0), num(-1), num(f_ca_collation(type)), Value(),
                      Value(), Value(), Value()});
}

namespace attr_col {
// 0-based positions in the row from attr_row: counting attrelid as 0, attidentity is 15,
// attisdropped 17 and attacl 22. They must move whenever a column is inserted before them.
inline constexpr size_t kIdentity = 15, kDropped = 17, kAcl = 22;
}

// The column at a 0-based position of the relation, or null.
Value column_at(const Value& relation, int64_t position) {
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  // A negative position is how an index key marks an expression instead of a table column, so null
  // here is an ordinary answer and callers test is_list on it.
  if (position < 0 || size_t(position) >= columns.size()) return Value();
  return columns[size_t(position)];
}

// The type of index column k: the table column's, or the cached bound
// expression's result type (0 before the expression was ever bound).
int64_t index_column_type(const Value& relation, const Value& index, size_t k, int64_t position) {
  // A position that is set but outside the relation's columns gives 0, the same answer as an
  // unbound expression. Callers pass that 0 on as a type OID.
  if (position >= 0) {
    Value column = column_at(relation, position);
    return column.is_list() ? int_at(column, column::kType) : 0;
  }
  const Value& bound = get(index, cons::kBound);
  if (!bound.is_list() || k >= bound.items().size()) return 0;
  const Value& node = bound.items()[k];
  // The node has to be long enough to hold a type slot before that slot is read; a shorter one
  // counts as not having a type.
  if (!node.is_list() || node.items().size() <= bound_node_slot::kType) return 0;
  const Value& type = get(node, bound_node_slot::kType);
  return type.is_native() ? type.as_native() : 0;
}

// What an index's expression key k is called: its select-list name, or
// "expr" when it would have none.
Value expression_name(const Value& index, size_t k) {
  // For an index the kCheck slot holds the key expressions. They are looked up by key number, not
  // by a count of expressions, so in an index on (a, lower(b)) the expression is expected at item
  // 1.
  const Value& expressions = get(index, cons::kCheck);
  if (!expressions.is_list() || k >= expressions.items().size()) return T("expr");
  Value name = f_ex_figure_name(expressions.items()[k]);
  return name.is_text() && name.text_view() != "?column?" ? name : T("expr");
}

// Appends rows in three groups: the relation's own columns, its system columns, then the columns
// of each of its indexes under the index's OID. No key is consulted here, so a query for one index
// still produces the rows of its table and of the sibling indexes.
void relation_attributes(const Value& ctx, const Value& relation, Value& out) {
  const Value& oid = get(relation, rel::kOid);
  int64_t number = 0;
  for (const Value& c : list_items(relation, rel::kColumns)) {
    // Counted before anything else, so a dropped column keeps its number: with the second of three
    // columns dropped, the third is still 3. Stored positions stay valid because of this.
    ++number;
    bool dropped = bool_at(c, column::kDropped);
    int64_t domain = int_at(c, column::kDomain);
    // A dropped column reports type 0. A column of a domain type reports the domain's OID and not
    // the underlying type, and its typmod below is then -1.
    int64_t type = dropped ? 0 : domain > 0 ? domain : int_at(c, column::kType);
    // The has-default flag is false for an identity column even when its default slot is filled.
    // pg_attrdef leaves out the same columns, so the flag and the rows there agree.
    Value row = attr_row(oid, get(c, column::kName), type, number, domain > 0 ? num(-1) : get(c, column::kTypmod),
                         bool_at(c, column::kNotNull),
                         !get(c, column::kDefault).is_null() && f_ca_identity(c).is_null());
    if (dropped) put(row, attr_col::kDropped, B(true));
    if (Value identity = f_ca_identity(c); identity.is_text()) put(row, attr_col::kIdentity, identity);
    // number is already 1-based at this point, while the ACL lookup is given a 0-based column
    // position, hence the subtraction.
    put(row, attr_col::kAcl, f_ro_col_acl_value(ctx, relation, number - 1));
    out.items().push_back(row);
  }
  if (f_ca_relkind(relation) != "v") {
    // System columns have negative numbers, so they cannot collide with user columns, which start
    // at 1. Views get none of them.
    static constexpr struct {
      const char* name;
      int64_t type, number;
    } kSystem[] = {{"tableoid", 26, -6}, {"cmax", 29, -5}, {"xmax", 28, -4},
                   {"cmin", 29, -3},     {"xmin", 28, -2}, {"ctid", 27, -1}};
    for (const auto& s : kSystem) out.items().push_back(attr_row(oid, T(s.name), s.type, s.number, num(-1), true, false));
  }
  Value constraints = f_ca_constraints(ctx, relation);
  for (const Value& index : constraints.items()) {
    // The constraint list mixes indexes with foreign keys and checks; only entries backed by an
    // index have attribute rows of their own.
    if (!f_ca_is_index(index)) continue;
    size_t k = 0;
    for (const Value& p : list_items(index, cons::kColumns)) {
      int64_t position = int_of(p);
      Value column = column_at(relation, position);
      // For an expression key column_at gave null, so the name comes from the expression. k is
      // still 0-based here and in the type lookup; the ++k in the row below makes it the 1-based
      // attribute number.
      Value name = column.is_list() ? get(column, column::kName) : expression_name(index, k);
      int64_t type = index_column_type(relation, index, k, position);
      Value typmod = column.is_list() ? get(column, column::kTypmod) : num(-1);
      out.items().push_back(attr_row(get(index, cons::kIndexOid), name, type, int64_t(++k), typmod, false, false));
    }
  }
}

// A composite type's attributes, under the pg_class row of the type.
void composite_attributes(const Value& ctx, const Value& key, const RelationKeyColumns& columns, Value& out) {
  Value user_types = f_ca_user_types(ctx);
  for (const Value& t : record_items(user_types)) {
    // The kind must be checked before kFields is read, because that slot depends on it: for a
    // composite it lists attributes, while for a domain it holds the record with the checks.
    if (!text_is(get(t, type::kKind), "c")) continue;
    const Value& relid = get(t, type::kRelid);
    bool wanted = true;
    // The key only narrows the result. A null key, an equality on another column or a value that
    // is not an integer keeps the type in; two different integers for attrelid rule out every
    // type.
    for (size_t i = 0; key.is_list() && i < key.items().size(); ++i) {
      const Value& equality = key.items()[i];
      const Value& value = get(equality, key_equality::kValue);
      if (int_at(equality, key_equality::kColumn) == columns.own && value.is_int()) wanted &= rt::eq(value, relid);
    }
    if (!wanted) continue;
    int64_t number = 0;
    for (const Value& a : record_items(get(t, type::kFields))) {
      out.items().push_back(attr_row(relid, get(a, composite_attribute::kName), int_at(a, composite_attribute::kType),
                                     ++number, get(a, composite_attribute::kTypmod), false, false));
    }
  }
}

Value pg_attribute(const Value& ctx, const Value& key) {
  Value out = Value::list();
  // attrelid is column 0 and may hold the OID of a table or of an index, so both positions are 0.
  // pg_index keeps the two apart, with indrelid at 1 and indexrelid at 0.
  RelationKeyColumns columns{.own = 0, .index = 0};
  Value tables = f_ca_keyed_tables(ctx, key, columns);
  for (const Value& relation : tables.items()) relation_attributes(ctx, relation, out);
  composite_attributes(ctx, key, columns, out);
  Value system = f_ca_relations();
  for (const Value& r : record_items(system)) {
    if (!f_ca_system_meets(r, key, columns)) continue;
    int64_t number = 0;
    for (const Value& c : list_items(r, catalog_relation_slot::kColumns)) {
      // Columns of system relations are all reported as not null, without a default or type
      // modifier, and are numbered from 1 in registry order.
      out.items().push_back(attr_row(get(r, catalog_relation_slot::kOid), get(c, catalog_column_slot::kName),
                                     int_of(get(c, catalog_column_slot::kType)), ++number, num(-1), true, false));
    }
  }
  return out;
}

}  // namespace

// Picks the operator class for a key column from its access method and type. Any method other than
// "gin" and "hash" is answered as btree, and 0 means no class is known. gin_opclass counts only
// for gin, so other callers may pass null.
int64_t f_ca_opclass_oid(std::string_view method, int64_t type, const Value& gin_opclass) {
  if (method == "gin") {
    if (text_is(gin_opclass, "jsonb_path_ops")) return 10091;
    return type == oid::kJsonb ? 10090 : 10064;
  }
  bool hash = method == "hash";
  // Arrays, ranges and enums cover many type OIDs, so they are recognised by family before the
  // exact-match table is searched.
  if (f_ty_is_array(num(type))) return hash ? 10001 : 10000;
  if (f_ty_is_range(num(type))) return hash ? 10077 : 10076;
  if (f_ty_is_enum(num(type))) return hash ? 10070 : 10069;
  // Each row is type, btree class, hash class: type 23 gives 1978 for btree and 10020 for hash.
  // Types may share a class, as 25 and 1043 do, and a 0 in the btree column means the type has
  // only a hash class.
  static constexpr struct {
    int64_t type, btree, hash;
  } kClasses[] = {
      {16, 10003, 10048},  {17, 10006, 10049},  {18, 10007, 10008},  {19, 10028, 10029},  {20, 3124, 10021},
      {21, 1979, 10019},   {23, 1978, 10020},   {24, 1981, 10031},   {25, 3126, 10037},   {26, 1981, 10031},
      {27, 10050, 10055},  {28, 0, 10051},      {29, 0, 10054},      {30, 10032, 10033},  {700, 10012, 10013},
      {701, 3123, 10014},  {1042, 10004, 10005}, {1043, 3126, 10037}, {1082, 3122, 10011}, {1083, 10038, 10039},
      {1114, 3128, 10046}, {1184, 3127, 10040}, {1186, 10022, 10023}, {1700, 3125, 10030}, {2205, 1981, 10031},
      {2206, 1981, 10031}, {2950, 10065, 10066}, {3802, 10088, 10089}, {4089, 1981, 10031}, {4096, 1981, 10031},
  };
  for (const auto& c : kClasses) {
    if (c.type == type) return hash ? c.hash : c.btree;
  }
  return 0;
}

namespace {

// Turns stored 0-based positions into 1-based attribute numbers. Positions [0, 2, -1] become [1,
// 3, 0], so an expression key ends up as 0, which no real column uses.
Value attnums(const Value& positions) {
  Value out = Value::list();
  for (const Value& p : record_items(positions)) out.items().push_back(num(p.is_native() ? p.as_native() + 1 : 0));
  return out;
}

Value pg_index(const Value& ctx, const Value& key) {
  Value out = Value::list();
  RelationKeyColumns columns{.own = 1, .index = 0};
  Value tables = f_ca_keyed_tables(ctx, key, columns);
  for (const Value& relation : tables.items()) {
    Value constraints = f_ca_constraints(ctx, relation);
    for (const Value& index : constraints.items()) {
      if (!f_ca_is_index(index)) continue;
      std::string method = f_ca_index_method(index);
      const Value& descending = get(index, cons::kDescending);
      // These lists run parallel to the index's key columns. Each pass of the loop must push
      // exactly one item to each, or collation, class and option would slip against indkey.
      Value collations = Value::list(), classes = Value::list(), options = Value::list();
      size_t k = 0;
      for (const Value& p : list_items(index, cons::kColumns)) {
        int64_t type = index_column_type(relation, index, k, int_of(p));
        collations.items().push_back(num(f_ca_collation(type)));
        classes.items().push_back(num(f_ca_opclass_oid(method, type, f_ca_gin_opclass(index, k))));
        // The descending flags may be absent or shorter than the key list; a column without a flag
        // counts as ascending and gets option 0.
        bool desc = descending.is_list() && k < descending.items().size() && rt::truth(descending.items()[k]);
        options.items().push_back(num(desc ? 3 : 0));
        ++k;
      }
      int64_t count = int64_t(k);
      // The 21 values follow the column order of pg_index in the registry. The key count appears
      // twice, as indnatts and indnkeyatts, so every index column is reported as a key column.
      out.items().push_back(Value::list(
          {get(index, cons::kIndexOid), get(relation, rel::kOid), num(count), num(count), B(f_ca_is_unique(index)),
           B(false), B(text_is(get(index, cons::kKind), "p")), B(false), B(true), B(false), B(true), B(false), B(true),
           B(true), B(false), f_ca_vector(attnums(get(index, cons::kColumns))), f_ca_vector(collations),
           f_ca_vector(classes), f_ca_vector(options), f_ca_index_exprs(ctx, relation, index), Value()}));
    }
  }
  return out;
}

// The index oid of the first unique constraint of the table over exactly
// the set of positions; 0 when none.
Value unique_index_for(const Value& ctx, const Value& table, const Value& positions) {
  // The referenced table may not have been found, in which case there is no index to name and 0 is
  // the answer.
  if (!table.is_list()) return num(0);
  Value constraints = f_ca_constraints(ctx, table);
  for (const Value& c : constraints.items()) {
    if (!f_ca_is_index(c) || !f_ca_is_unique(c)) continue;
    // The comparison is by set, so a foreign key to (b, a) finds a unique index on (a, b). The
    // first match in constraint order wins.
    if (f_ca_same_set(get(c, cons::kColumns), positions)) return get(c, cons::kIndexOid);
  }
  return num(0);
}

// Whether a key can admit a domain's row: any key but one that fixes
// conrelid to a relation's OID.
bool domain_rows_meet(const Value& key) {
  // The position of conrelid among pg_constraint's columns, the same 7 that pg_constraint gives as
  // columns.own. The two must stay equal.
  constexpr int64_t kConrelid = 7;
  if (key.is_null()) return true;
  for (const Value& equality : record_items(key)) {
    const Value& value = get(equality, key_equality::kValue);
    // Domain rows carry conrelid 0, so a key of conrelid = 0 must still admit them, while conrelid
    // = 16384 cannot match any and lets the caller skip them.
    if (int_at(equality, key_equality::kColumn) == kConrelid && value.is_int() && int_of(value) != 0) return false;
  }
  return true;
}

Value pg_constraint(const Value& ctx, const Value& key) {
  Value out = Value::list();
  Value blank = T(" ");
  RelationKeyColumns columns{.own = 7};
  Value tables = f_ca_keyed_tables(ctx, key, columns);
  for (const Value& relation : tables.items()) {
    Value constraints = f_ca_constraints(ctx, relation);
    for (const Value& c : constraints.items()) {
      const Value& kind = get(c, cons::kKind);
      // A plain index lives in the same list as the constraints but is not one; it appears in
      // pg_index only.
      if (text_is(kind, "i")) continue;
      bool fk = text_is(kind, "f");
      const Value& reference = get(c, cons::kReferences);
      // The values for a constraint that is not a foreign key: index and referenced table 0, the
      // action codes blank, and confkey left null.
      Value index = num(0), referenced = num(0), ref_columns;
      Value update = blank, del = blank, match = blank;
      if (text_is(kind, "p") || text_is(kind, "u")) index = get(c, cons::kIndexOid);
      if (fk && reference.is_list()) {
        referenced = get(reference, fk_ref::kTable);
        // For a foreign key, conindid names the unique index on the referenced table, not one on
        // the table that holds the constraint. It is 0 when no index covers the referenced
        // columns.
        index = unique_index_for(ctx, f_mv_table_by_oid(ctx, referenced), get(reference, fk_ref::kColumns));
        ref_columns = f_ty_arr1(attnums(get(reference, fk_ref::kColumns)));
        // The reference record can be too short to have an on-update slot, so its size is checked
        // before the read. A missing or non-text action becomes "a".
        const Value& on_update = reference.items().size() > fk_ref::kOnUpdate ? get(reference, fk_ref::kOnUpdate) : Value();
        update = on_update.is_text() ? on_update : T("a");
        del = get(reference, fk_ref::kOnDelete);
        match = T("s");
      }
      Value check = text_is(kind, "c") ? f_ca_check_text(ctx, relation, c) : Value();
      out.items().push_back(Value::list({get(c, cons::kOid), get(c, cons::kName), num(nsp_oid::kPublic), kind,
                                         B(false), B(false), B(true), get(relation, rel::kOid), num(0), index, num(0),
                                         referenced, update, del, match, B(true), num(0), B(!text_is(kind, "c")),
                                         f_ty_arr1(attnums(get(c, cons::kColumns))), ref_columns, check}));
    }
  }
  // The checks of domains, which belong to no relation.
  if (!domain_rows_meet(key)) return out;
  // Reached only when the key can match a domain row, so the check texts are not rendered for a
  // lookup that is tied to one table.
  Value types = f_ca_user_types(ctx);
  for (const Value& t : types.items()) {
    if (!text_is(get(t, type::kKind), "d")) continue;
    for (const Value& check : record_items(get(get(t, type::kFields), domain::kChecks))) {
      // The layout is that of the table constraints above, but the owner is in contypid and
      // conrelid is 0. conkey is null because a domain check names no column.
      out.items().push_back(Value::list({get(check, domain_constraint::kOid), get(check, domain_constraint::kName),
                                         num(nsp_oid::kPublic), T("c"), B(false), B(false), B(true), num(0),
                                         get(t, type::kOid), num(0), num(0), num(0), blank, blank, blank, B(true),
                                         num(0), B(false), Value(), Value(), f_ca_domain_check_text(ctx, t, check)}));
    }
  }
  return out;
}

Value pg_attrdef(const Value& ctx, const Value& key) {
  Value out = Value::list();
  RelationKeyColumns columns{.own = 1};
  Value tables = f_ca_keyed_tables(ctx, key, columns);
  for (const Value& relation : tables.items()) {
    const Value& oid = get(relation, rel::kOid);
    int64_t number = 0;
    for (const Value& c : list_items(relation, rel::kColumns)) {
      ++number;
      // The column was already counted, so skipping it leaves no shift: if only column 3 has a
      // default, its row says adnum 3.
      if (get(c, column::kDefault).is_null() || f_ca_identity(c).is_text()) continue;
      // The row's OID is computed, not stored: table 16384 with column 3 gives 16384003. It comes
      // out the same on each call, and the factor leaves room for column numbers 1 to 999.
      out.items().push_back(
          Value::list({num(int_of(oid) * 1000 + number), oid, num(number), f_ca_default_text(ctx, c)}));
    }
  }
  return out;
}

// The partition info of a relation when its form is the one named, else null.
Value partition_of(const Value& relation, std::string_view form) {
  const Value& partition = get(relation, rel::kPartition);
  // The slot is null or holds one record tagged with its form, so a relation answers to "child" or
  // to "parent", and other fields are read only after the form has matched.
  if (!partition.is_list() || !text_is(get(partition, image_partition::kForm), form)) return Value();
  return partition;
}

Value pg_inherits(const Value& ctx) {
  Value out = Value::list();
  Value tables = f_ca_tables(ctx);
  for (const Value& relation : tables.items()) {
    Value child = partition_of(relation, "child");
    if (child.is_null()) continue;
    // A child record names one parent, so the sequence number is always 1.
    out.items().push_back(
        Value::list({get(relation, rel::kOid), get(child, image_partition::kParent), num(1), B(false)}));
  }
  return out;
}

// The OID of the last visible default partition of the table, 0 when none.
Value default_partition(const Value& tables, const Value& table) {
  Value found = num(0);
  for (const Value& relation : tables.items()) {
    Value child = partition_of(relation, "child");
    if (child.is_null() || !rt::eq(get(child, image_partition::kParent), get(table, rel::kOid))) continue;
    const Value& bound = get(child, image_partition::kBound);
    // The bound is a list whose first item is a tag when the partition is the default one. The
    // empty test protects front(), and the loop runs on after a hit, so a later match replaces an
    // earlier one.
    if (bound.is_list() && !bound.items().empty() && text_is(bound.items().front(), stored_default::kTag)) {
      found = get(relation, rel::kOid);
    }
  }
  return found;
}

Value pg_partitioned_table(const Value& ctx) {
  Value out = Value::list();
  Value tables = f_ca_tables(ctx);
  for (const Value& relation : tables.items()) {
    Value parent = partition_of(relation, "parent");
    if (parent.is_null()) continue;
    const Value& strategy = get(parent, image_partition::kStrategy);
    const Value& keys = get(parent, image_partition::kKeys);
    // Hash partitioning compares keys through hash classes; every other strategy uses btree ones.
    // The method is never "gin", so a null gin class is passed below.
    std::string method = text_is(strategy, "h") ? "hash" : "btree";
    Value classes = Value::list(), collations = Value::list();
    for (const Value& p : record_items(keys)) {
      Value column = column_at(relation, int_of(p));
      // A key that is not a plain column has no column record; it gets type 0 here and still takes
      // its place, which keeps classes and collations level with partattrs.
      int64_t type = column.is_list() ? int_at(column, column::kType) : 0;
      classes.items().push_back(num(f_ca_opclass_oid(method, type, Value())));
      collations.items().push_back(num(f_ca_collation(type)));
    }
    out.items().push_back(Value::list({get(relation, rel::kOid), strategy, num(int64_t(record_items(keys).size())),
                                       default_partition(tables, relation), f_ca_vector(attnums(keys)),
                                       f_ca_vector(classes), f_ca_vector(collations), Value()}));
  }
  return out;
}

}  // namespace

// Routes a relation name to its builder. A null result means the name is not handled here, while
// an empty list means the relation exists but has no rows. Only the first four builders take the
// key; the others return their rows unfiltered.
Value f_ca_relation_rows(const Value& ctx, const Value& name, const Value& key) {
  if (text_is(name, "pg_attribute")) return pg_attribute(ctx, key);
  if (text_is(name, "pg_index")) return pg_index(ctx, key);
  if (text_is(name, "pg_constraint")) return pg_constraint(ctx, key);
  if (text_is(name, "pg_attrdef")) return pg_attrdef(ctx, key);
  if (text_is(name, "pg_inherits")) return pg_inherits(ctx);
  if (text_is(name, "pg_partitioned_table")) return pg_partitioned_table(ctx);
  if (text_is(name, "pg_trigger")) return f_ca_trigger_rows(ctx);
  if (text_is(name, "pg_event_trigger")) return f_ca_event_trigger_rows(ctx);
  return Value();
}

}  // namespace pg_library
