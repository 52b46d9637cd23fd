// Type names: the built-in names a type-name tree may carry, resolved to
// [oid, typmod, serial word] with the modifier checks of each family. User
// types are the binder's to find when this fails; every refusal is a failed
// conversion result of two slots, without a position.
#include <string>

#include "sql/types/internal/common.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;
using detail::fail;

// Turns a parsed type name into a type OID, a typmod and an optional serial word. f_ty_resolve
// looks in the built-in table first, then asks the geometric, range and multirange families,
// checks the modifiers against the type found, and last swaps in the array type if one was asked
// for. "float" takes its own route, since its precision picks the type. A refusal at any step is
// returned at once as a failed conversion result, so later steps can rely on a non-zero OID.
struct Name {
  const char* name;
  int64_t oid;
  const char* serial;
};

// Spellings must match exactly, case included. The quoted "char" is a separate entry with its own
// OID, 18, unlike plain char at 1042. The serial spellings share the OID of their integer type and
// differ just in the third column.
constexpr Name kNames[] = {
    {"int", 23, nullptr},          {"integer", 23, nullptr},         {"int4", 23, nullptr},
    {"smallint", 21, nullptr},     {"int2", 21, nullptr},            {"bigint", 20, nullptr},
    {"int8", 20, nullptr},         {"serial", 23, "serial"},         {"serial4", 23, "serial"},
    {"bigserial", 20, "bigserial"}, {"serial8", 20, "bigserial"},    {"smallserial", 21, "smallserial"},
    {"serial2", 21, "smallserial"}, {"text", 25, nullptr},           {"varchar", 1043, nullptr},
    {"character varying", 1043, nullptr}, {"boolean", 16, nullptr},  {"bool", 16, nullptr},
    {"numeric", 1700, nullptr},    {"decimal", 1700, nullptr},       {"bytea", 17, nullptr},
    {"name", 19, nullptr},         {"oid", 26, nullptr},             {"regclass", 2205, nullptr},
    {"regtype", 2206, nullptr},    {"regproc", 24, nullptr},         {"regnamespace", 4089, nullptr},
    {"regrole", 4096, nullptr},    {"trigger", 2279, nullptr},       {"event_trigger", 3838, nullptr},
    {"refcursor", 1790, nullptr},  {"void", 2278, nullptr},          {"cstring", 2275, nullptr},
    {"\"char\"", 18, nullptr},     {"int2vector", 22, nullptr},      {"oidvector", 30, nullptr},
    {"xid", 28, nullptr},          {"tid", 27, nullptr},             {"date", 1082, nullptr},
    {"time", 1083, nullptr},       {"timestamp", 1114, nullptr},     {"timestamptz", 1184, nullptr},
    {"timestamp with time zone", 1184, nullptr}, {"interval", 1186, nullptr}, {"char", 1042, nullptr},
    {"character", 1042, nullptr},  {"bpchar", 1042, nullptr},        {"uuid", 2950, nullptr},
    {"json", 114, nullptr},        {"jsonpath", 4072, nullptr},      {"jsonb", 3802, nullptr},
    {"real", 700, nullptr},        {"float4", 700, nullptr},         {"double precision", 701, nullptr},
    {"float8", 701, nullptr},
};

// Consulted only after the table and the families have failed, to answer 0A000 in place of "does
// not exist".
constexpr const char* kUnsupported[] = {"timetz", "time with time zone", "money", "inet", "bit"};

const Name* lookup(std::string_view name) {
  for (const Name& n : kNames)
    if (name == n.name) return &n;
  return nullptr;
}

// Zero means that no family knows the name. All three lookups run before the loop starts, as the
// list is built first.
int64_t by_families(std::string_view name) {
  Value text = Value::text(name);
  for (Value found : {f_ty_geo_by_name(text), f_ty_range_by_name(text), f_ty_mr_by_name(text)}) {
    if (found.as_native() != 0) return found.as_native();
  }
  return 0;
}

// The places of a type's modifiers: a length, a precision (of a float, a
// time or an interval), or a numeric's precision and scale.
constexpr size_t kLength = 0, kPrecision = 0, kScale = 1;

// Modifiers are non-negative integers from the parser; a hand-built tree
// with anything else reads as an out-of-range modifier.
int64_t modifier(const Value& list, size_t i) {
  const Value& m = rt::item_at(list, i);
  int64_t n = 0;
  // INT64_MAX lies above each upper bound tested by the callers, so a malformed modifier fails
  // their ordinary range checks without a special case.
  if (!m.is_int() || !rt::to_int64(m, n)) return INT64_MAX;
  return n;
}

// Returns null when the modifiers are acceptable and a failed conversion result otherwise. On
// success typmod holds the encoded modifier, or -1 for none.
Value check_modifiers(int64_t type, std::string_view name, const Value& mods, int64_t& typmod) {
  size_t count = mods.items().size();
  typmod = -1;
  switch (type) {
    case oid::kVarchar:
    case oid::kBpchar: {
      if (count > 1) return fail("42601", "invalid type modifier");
      if (count == 0) {
        // A bare char means char(1), encoded as 1 + 4. The test is on the spelling because bpchar
        // shares the OID but stays without a limit.
        if (name == "char" || name == "character") typmod = 5;
        return Value();
      }
      int64_t n = modifier(mods, kLength);
      if (n < 1) {
        return fail("22023", std::string("length for type ") + (type == oid::kBpchar ? "char" : "varchar") +
                                 " must be at least 1");
      }
      // Checked before the addition so that n + 4 still fits in 32 bits; varchar(10) becomes 14.
      if (n > INT32_MAX - 4) return fail("42601", "invalid type modifier");
      typmod = n + 4;
      return Value();
    }
    case oid::kNumeric: {
      if (count > 2) return fail("42601", "invalid NUMERIC type modifier");
      if (count == 0) return Value();
      // A missing scale counts as 0, so numeric(10) equals numeric(10,0).
      int64_t p = modifier(mods, kPrecision), s = count == 2 ? modifier(mods, kScale) : 0;
      if (p < 1 || p > 1000) {
        return fail("22023", "NUMERIC precision " + std::to_string(p) + " must be between 1 and 1000");
      }
      if (s < 0 || s > p) {
        return fail("22023", "NUMERIC scale " + std::to_string(s) + " must be between 0 and precision " +
                                 std::to_string(p));
      }
      // Precision goes in the high half and scale in the low half, plus 4: numeric(10,2) gives
      // 655360 + 2 + 4 = 655366. The checks above keep the scale at 1000 or less, so it cannot
      // spill into the precision.
      typmod = p * 65536 + s + 4;
      return Value();
    }
    case oid::kTime:
    case oid::kTimestamp:
    case oid::kTimestamptz:
    case oid::kInterval: {
      if (count > 1) return fail("42601", "invalid type modifier");
      if (count == 0) return Value();
      int64_t p = modifier(mods, kPrecision);
      if (p < 0 || p > 6) return fail("22023", "precision " + std::to_string(p) + " must be between 0 and 6");
      // Stored as it is, without the offset of 4 used above, so precision 0 remains distinct from
      // -1, no modifier.
      typmod = p;
      return Value();
    }
    default:
      // Types outside the cases above accept no modifiers. The message takes the name from the
      // type's info record, not from the spelling the user wrote.
      if (count == 0) return Value();
      return fail("42601", "type modifier is not allowed for type " +
                               detail::quoted(rt::item_at(f_ty_info(Value::integer(type)), type_info_slot::kName).text_view()));
  }
}

}  // namespace

Value f_ty_resolve(const Value& type_name) {
  std::string_view name = detail::text_of(rt::item_at(type_name, type_name_slot::kName));
  const Value& mods = rt::r_list(rt::item_at(type_name, type_name_slot::kModifiers));
  bool array = rt::truth(rt::item_at(type_name, type_name_slot::kArray));

  int64_t type = 0, typmod = -1;
  const char* serial = nullptr;
  if (name == "float") {
    size_t count = mods.items().size();
    if (count > 1) return fail("42601", "invalid type modifier");
    type = oid::kFloat8;
    if (count == 1) {
      int64_t p = modifier(mods, kPrecision);
      if (p < 1) return fail("22023", "precision for type float must be at least 1 bit");
      if (p > 53) return fail("22023", "precision for type float must be less than 54 bits");
      // The precision is used up in choosing the type, and typmod stays -1: float(24) is float4,
      // float(25) is float8, and plain float is float8.
      type = p <= 24 ? oid::kFloat4 : oid::kFloat8;
    }
  } else {
    if (const Name* n = lookup(name)) {
      type = n->oid;
      serial = n->serial;
    } else {
      type = by_families(name);
    }
    if (type == 0) {
      for (const char* word : kUnsupported)
        if (name == word) return fail("0A000", "type " + std::string(name) + " is not supported by this engine");
      return fail("42704", "type " + detail::quoted(name) + " does not exist");
    }
    // Runs before the array step because the modifiers belong to the element type; an array keeps
    // its element's typmod, so varchar(10)[] carries 14.
    Value refused = check_modifiers(type, name, mods, typmod);
    if (!refused.is_null()) return refused;
  }
  if (array) {
    if (serial) return fail("0A000", "array of serial is not implemented");
    int64_t a = f_ty_array_of(Value::integer(type)).as_native();
    // Zero means the element type has no array type.
    if (a == 0) {
      return fail("0A000", "arrays of type " + std::string(f_ty_name(Value::integer(type)).text_view()) +
                               " are not supported by this engine");
    }
    type = a;
  }
  // The third slot is null unless a serial spelling was used: numeric(10,2) gives [1700, 655366,
  // null], and bigserial gives [20, -1, "bigserial"].
  return detail::ok(Value::list({Value::integer(type), Value::integer(typmod), serial ? Value::text(serial) : Value()}));
}

}  // namespace pg_library
