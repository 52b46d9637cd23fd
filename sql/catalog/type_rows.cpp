// The built-in types as the catalogue shows them: the 59 base types in
// their fixed order, their pg_type rows and those of their array types, the
// per-type attributes that pg_type, pg_attribute and pg_index rows carry,
// the int2vector / oidvector values, and the display name of any type OID
// with a modifier. Everything is computed at each call from the constant
// table below; only f_ca_type_name and f_ca_table_of_type read the database.
#include <string>

#include "sql/catalog/catalog.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

// One line of the constant table. A negative length marks a type of no fixed width, and an array
// of 0 says the type has no array type, which makes f_ca_type_rows leave out the second row. kind
// ends up as typtype: 'b' base, 'p' pseudo, 'r' range, 'm' multirange.
struct BaseType {
  int64_t oid;
  const char* name;
  int64_t length;
  char category;
  int64_t array;
  bool preferred;
  char kind;
};

// The order here is the order in which f_ca_base_types and f_ca_type_rows hand the types out. It
// does not follow the OIDs (1790 comes after 4096), so a search that relies on sorted OIDs would
// miss entries. The range and multirange OIDs must agree with the pairs pg_range lists, such as
// 3904 with 4451.
constexpr BaseType kBaseTypes[] = {
    {16, "bool", 1, 'B', 1000, true, 'b'},
    {17, "bytea", -1, 'U', 1001, false, 'b'},
    {18, "char", 1, 'Z', 1002, false, 'b'},
    {19, "name", 64, 'S', 1003, false, 'b'},
    {20, "int8", 8, 'N', 1016, false, 'b'},
    {21, "int2", 2, 'N', 1005, false, 'b'},
    {22, "int2vector", -1, 'A', 1006, false, 'b'},
    {23, "int4", 4, 'N', 1007, false, 'b'},
    {24, "regproc", 4, 'N', 1008, false, 'b'},
    {25, "text", -1, 'S', 1009, true, 'b'},
    {26, "oid", 4, 'N', 1028, true, 'b'},
    {27, "tid", 6, 'U', 1010, false, 'b'},
    {28, "xid", 4, 'U', 1011, false, 'b'},
    {29, "cid", 4, 'U', 1012, false, 'b'},
    {30, "oidvector", -1, 'A', 1013, false, 'b'},
    {114, "json", -1, 'U', 199, false, 'b'},
    {700, "float4", 4, 'N', 1021, false, 'b'},
    {701, "float8", 8, 'N', 1022, true, 'b'},
    {1042, "bpchar", -1, 'S', 1014, false, 'b'},
    {1043, "varchar", -1, 'S', 1015, false, 'b'},
    {1082, "date", 4, 'D', 1182, false, 'b'},
    {1083, "time", 8, 'D', 1183, false, 'b'},
    {1114, "timestamp", 8, 'D', 1115, false, 'b'},
    {1184, "timestamptz", 8, 'D', 1185, true, 'b'},
    {1186, "interval", 16, 'T', 1187, true, 'b'},
    {1700, "numeric", -1, 'N', 1231, false, 'b'},
    {2205, "regclass", 4, 'N', 2210, false, 'b'},
    {2206, "regtype", 4, 'N', 2211, false, 'b'},
    {2950, "uuid", 16, 'U', 2951, false, 'b'},
    {3802, "jsonb", -1, 'U', 3807, false, 'b'},
    {4072, "jsonpath", -1, 'U', 4073, false, 'b'},
    {4089, "regnamespace", 4, 'N', 4090, false, 'b'},
    {4096, "regrole", 4, 'N', 4097, false, 'b'},
    {1790, "refcursor", -1, 'U', 2201, false, 'b'},
    {705, "unknown", -2, 'X', 0, false, 'p'},
    {2249, "record", -1, 'P', 2287, false, 'p'},
    {2278, "void", 4, 'P', 0, false, 'p'},
    {2279, "trigger", 4, 'P', 0, false, 'p'},
    {3838, "event_trigger", 4, 'P', 0, false, 'p'},
    {2275, "cstring", -2, 'P', 1263, false, 'p'},
    {3904, "int4range", -1, 'R', 3905, false, 'r'},
    {3926, "int8range", -1, 'R', 3927, false, 'r'},
    {4451, "int4multirange", -1, 'R', 6150, false, 'm'},
    {4536, "int8multirange", -1, 'R', 6157, false, 'm'},
    {4532, "nummultirange", -1, 'R', 6151, false, 'm'},
    {4533, "tsmultirange", -1, 'R', 6152, false, 'm'},
    {4534, "tstzmultirange", -1, 'R', 6153, false, 'm'},
    {4535, "datemultirange", -1, 'R', 6155, false, 'm'},
    {3906, "numrange", -1, 'R', 3907, false, 'r'},
    {3908, "tsrange", -1, 'R', 3909, false, 'r'},
    {3910, "tstzrange", -1, 'R', 3911, true, 'r'},
    {3912, "daterange", -1, 'R', 3913, false, 'r'},
    {600, "point", 16, 'G', 1017, false, 'b'},
    {601, "lseg", 32, 'G', 1018, false, 'b'},
    {602, "path", -1, 'G', 1019, false, 'b'},
    {603, "box", 32, 'G', 1020, false, 'b'},
    {604, "polygon", -1, 'G', 1027, false, 'b'},
    {628, "line", 24, 'G', 629, false, 'b'},
    {718, "circle", 24, 'G', 719, false, 'b'},
};

// The view is given a length of 1 because a lone char has no terminating zero to stop at.
Value letter(char c) { return Value::text(std::string_view(&c, 1)); }

// Builds one pg_type row of 27 values. Readers find a column by its position alone, so a value
// added or moved here shifts every column after it; elem is at position 12 and array at 13.
Value type_row(int64_t oid, const std::string& name, int64_t length, bool byval, char kind, char category,
               bool preferred, int64_t elem, int64_t array, const std::string& in, const std::string& out,
               const std::string& recv, const std::string& send, const Value& align, const char* storage,
               int64_t collation) {
  return Value::list({num(oid), Value::text(name), num(nsp_oid::kCatalog), num(10), num(length),
                      Value::boolean(byval), letter(kind), letter(category), Value::boolean(preferred),
                      Value::boolean(true), Value::text(","), num(0), num(elem), num(array), Value::text(in),
                      Value::text(out), Value::text(recv), Value::text(send), align, Value::text(storage),
                      Value::boolean(false), num(0), num(-1), num(0), num(collation), Value(), Value()});
}

// numeric is tested first because its length of -1 would otherwise give "x". By the other rule
// int4 (length 4) gives "p" and text (length -1) gives "x".
const char* storage_of(const BaseType& b) {
  if (b.oid == oid::kNumeric) return "m";
  return b.length > 0 ? "p" : "x";
}

// Rule 1 and 2 of the display name: a user type or a relation's row type,
// or null when the OID is neither.
Value user_type_name(const Value& ctx, int64_t type) {
  // Built-in OIDs leave here before any record is looked up, and f_ca_type_name then falls back to
  // f_ty_display.
  if (type < oid::kFirstUser) return Value();
  Value record = f_mv_type_by_oid(ctx, num(type));
  if (!record.is_null()) {
    Value name = f_ca_quote_ident(get(record, type::kName));
    // The OID's place between the two bounds tells an array from its element. For range types
    // f_ty_ur_kind answers instead: 0 is the range, 1 its multirange, 2 the range's array and 3
    // the multirange's array, hence the test for 2 or more.
    bool array = type >= kArrayOffset && type < kRangeBase;
    int64_t family = int_of(f_ty_ur_kind(num(type)));
    if (family >= 0) array = family >= 2;
    // A range's multirange (and its array) goes by the multirange's name.
    if (family == 1 || family == 3) {
      name = f_ca_quote_ident(get(get(record, type::kFields), range_field::kMultirangeName));
    }
    // The brackets are added after quoting, so that they stay outside any quotes around the name.
    return array ? rt::text_concat(name, Value::text("[]")) : name;
  }
  Value relation = f_ca_table_of_type(ctx, num(type));
  if (relation.is_null()) return Value();
  Value name = f_ca_quote_ident(get(relation, rel::kName));
  const Value& types = get(relation, rel::kRowTypes);
  // f_ca_table_of_type matched either the row type or its array type, so an OID that is not the
  // array's must be the row type's.
  bool array = int_of(get(types, image_types::kArrayType)) == type;
  return array ? rt::text_concat(name, Value::text("[]")) : name;
}

}  // namespace

// Each entry keeps the field order of BaseType, which callers have to index by.
Value f_ca_base_types() {
  Value out = Value::list();
  for (const BaseType& b : kBaseTypes) {
    out.items().push_back(Value::list({num(b.oid), Value::text(b.name), num(b.length), letter(b.category),
                                       num(b.array), Value::boolean(b.preferred), letter(b.kind)}));
  }
  return out;
}

// Each type's row is followed at once by the row of its array type, if it has one: int4 gives 23
// "int4" and then 1007 "_int4".
Value f_ca_type_rows() {
  Value out = Value::list();
  for (const BaseType& b : kBaseTypes) {
    std::string name = b.name;
    // The I/O function names are made from the type's name, as int4 gives int4in and int4out.
    out.items().push_back(type_row(b.oid, name, b.length, f_ca_byval(b.length), b.kind, b.category, b.preferred,
                                   0, b.array, name + "in", name + "out", name + "recv", name + "send",
                                   f_ca_align(b.length), storage_of(b), f_ca_collation(b.oid)));
    // unknown, void, trigger and event_trigger stop here.
    if (b.array <= 0) continue;
    // The array's alignment comes from the element's length, not from f_ca_align: int8 gives "d",
    // while int2, itself aligned "s", has an array aligned "i".
    Value align = Value::text(b.length == 8 || b.length == 16 ? "d" : "i");
    // The array row points back through elem, and its own array is 0 because an array type has no
    // further array type. The collation is asked for with the element's OID, since f_ca_collation
    // does not know array OIDs and would answer 0 for _text.
    out.items().push_back(type_row(b.array, "_" + name, -1, false, 'b', 'A', false, b.oid, 0, "array_in",
                                   "array_out", "array_recv", "array_send", align, "x", f_ca_collation(b.oid)));
  }
  return out;
}

// Only these four widths pass by value: tid with 6 bytes and uuid with 16 do not.
bool f_ca_byval(int64_t length) { return length == 1 || length == 2 || length == 4 || length == 8; }

// A length without a case of its own, such as 4 or the negative ones, takes "i".
Value f_ca_align(int64_t length) {
  switch (length) {
    case 1: return Value::text("c");
    case 2:
    case 6: return Value::text("s");
    case 8:
    case 16: return Value::text("d");
    default: return Value::text("i");
  }
}

// A result of 0 means the type has no collation. pg_range also calls this, with a range's subtype.
int64_t f_ca_collation(int64_t type_oid) {
  if (type_oid == oid::kText || type_oid == oid::kVarchar || type_oid == oid::kBpchar) return 100;
  if (type_oid == oid::kName) return 950;
  return 0;
}

// The value is a triple of dimensions, lower bounds and items. Three items give [[3], [0], items],
// with a lower bound of 0 where ordinary arrays start at 1; an empty list has no dimension at all,
// so all three parts are empty.
Value f_ca_vector(const Value& list) {
  if (record_items(list).empty()) return Value::list({Value::list(), Value::list(), Value::list()});
  return Value::list({Value::list({num(int64_t(list.items().size()))}), Value::list({num(0)}), list});
}

// Finds the relation whose row type or array type has this OID by walking the tables in order, or
// returns null. Relations that do not carry both OIDs are passed over.
Value f_ca_table_of_type(const Value& ctx, const Value& type_oid) {
  Value tables = f_ca_tables(ctx);
  for (const Value& relation : record_items(tables)) {
    const Value& types = get(relation, rel::kRowTypes);
    if (!types.is_list() || types.items().size() < 2) continue;
    if (rt::eq(get(types, image_types::kRowType), type_oid) || rt::eq(get(types, image_types::kArrayType), type_oid)) {
      return relation;
    }
  }
  return Value();
}

// User types and row types are tried first, and the modifier plays no part in their names.
// Everything else, including an OID value that is not an integer, goes to f_ty_display together
// with the modifier.
Value f_ca_type_name(const Value& ctx, const Value& type_oid, const Value& typmod) {
  Value user = type_oid.is_int() ? user_type_name(ctx, int_of(type_oid)) : Value();
  if (!user.is_null()) return user;
  return f_ty_display(type_oid, typmod);
}

}  // namespace pg_library
