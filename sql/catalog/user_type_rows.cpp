// The rows pg_type, pg_enum and pg_range show beyond the built-in types:
// the row type and its array type of every visible relation, then every
// visible user type (domains, shells, enums, ranges, composites) followed
// by its array type (and a range by its multirange and that one's array),
// all in schema public; the enum labels; the six built-in ranges and the
// user ranges. Built at each scan from the records the statement sees.
// An array type's name is its element's with a "_" before it, or as many
// as it takes to be free, cut to 63 bytes; a type that takes a name an
// array holds moves the array to the next free name. Replaying the types
// in the order they were made gives the names their creation gave them.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }
Value T(std::string_view s) { return Value::text(s); }
std::string text(const Value& v) { return std::string(rt::r_text(v).text_view()); }

// The pg_type columns a user type's rows set beyond the shared defaults.
namespace type_col {
inline constexpr size_t kOwner = 3, kCategory = 7, kDefined = 9, kNotNull = 20, kBaseType = 21, kTypmod = 22,
                        kDefault = 25, kAcl = 26;
}

struct TypeRow {
  int64_t oid;
  std::string name;
  int64_t length;
  bool byval;
  const char* type;
  const char* category;
  int64_t relid, elem, array;
  std::string input, output, receive, send;
  const char* align;
  const char* storage;
};

Value type_row(const TypeRow& r) {
  Value row = Value::list({num(r.oid), T(r.name), num(nsp_oid::kPublic), num(10), num(r.length),
                           Value::boolean(r.byval), T(r.type), T(r.category), Value::boolean(false),
                           Value::boolean(true), T(","), num(r.relid), num(r.elem), num(r.array), T(r.input),
                           T(r.output), T(r.receive), T(r.send), T(r.align), T(r.storage), Value::boolean(false),
                           num(0), num(-1), num(0), num(0), Value(), Value()});
  return row;
}

Value array_row(int64_t oid, const std::string& name, int64_t elem, const char* align) {
  return type_row({oid, "_" + name, -1, false, "b", "A", 0, elem, 0, "array_in", "array_out", "array_recv",
                   "array_send", align, "x"});
}

// An OID the key's equality on pg_type.oid fixes, or -1.
int64_t keyed_oid(const Value& key) {
  if (key.is_null()) return -1;
  for (const Value& equality : record_items(key)) {
    const Value& v = get(equality, key_equality::kValue);
    int64_t oid = 0;
    if (int_at(equality, key_equality::kColumn) == 0 && v.is_int() && rt::to_int64(v, oid)) return oid;
  }
  return -1;
}

void relation_types(const Value& relation, int64_t wanted, Value& out) {
  const Value& types = get(relation, rel::kRowTypes);
  if (!types.is_list() || types.items().size() < 2) return;
  int64_t row_type = int_of(get(types, image_types::kRowType));
  int64_t array = int_of(get(types, image_types::kArrayType));
  if (wanted >= 0 && wanted != row_type && wanted != array) return;
  std::string name = text(get(relation, rel::kName));
  out.items().push_back(type_row({row_type, name, -1, false, "c", "C", int_of(get(relation, rel::kOid)), 0, array,
                                  "record_in", "record_out", "record_recv", "record_send", "d", "x"}));
  out.items().push_back(array_row(array, name, row_type, "d"));
}

Value domain_row(int64_t oid, const std::string& name, const Value& fields) {
  const Value& base = get(fields, domain::kBaseType);
  Value info = f_ty_info(base);
  int64_t length = int_of(get(info, type_info_slot::kLength));
  std::string base_name = text(get(info, type_info_slot::kName));
  Value row = type_row({oid, name, length, length >= 1 && length <= 8, "d", "", 0, 0, 0, "domain_in",
                        base_name + "out", "domain_recv", base_name + "send", "i", "p"});
  put(row, type_col::kCategory, get(info, type_info_slot::kCategory));
  put(row, type_col::kNotNull, Value::boolean(rt::truth(get(fields, domain::kNotNull))));
  put(row, type_col::kBaseType, base);
  put(row, type_col::kTypmod, get(fields, domain::kBaseTypmod));
  const Value& source = get(fields, domain::kDefaultText);
  if (source.is_text()) put(row, type_col::kDefault, source);
  return row;
}

// The rows of one user type: its own first, then those of its companions.
void user_type_rows(const Value& ctx, const Value& t, Value& out) {
  int64_t oid = int_of(get(t, type::kOid));
  std::string name = text(get(t, type::kName));
  std::string kind = text(get(t, type::kKind));
  const Value& fields = get(t, type::kFields);
  int64_t array = int_of(f_ty_array_of(num(oid)));
  size_t first = out.items().size();
  if (kind == "d") {
    out.items().push_back(domain_row(oid, name, fields));
  } else if (kind == "p") {
    Value shell = type_row({oid, name, 4, true, "p", "P", 0, 0, 0, "shell_in", "shell_out", "-", "-", "i", "p"});
    put(shell, type_col::kDefined, Value::boolean(false));
    out.items().push_back(shell);
  } else if (kind == "e") {
    out.items().push_back(type_row({oid, name, 4, true, "e", "E", 0, 0, array, "enum_in", "enum_out", "enum_recv",
                                    "enum_send", "i", "p"}));
    out.items().push_back(array_row(array, name, oid, "i"));
  } else if (kind == "r") {
    out.items().push_back(type_row({oid, name, -1, false, "r", "R", 0, 0, array, "range_in", "range_out",
                                    "range_recv", "range_send", "d", "x"}));
    out.items().push_back(array_row(array, name, oid, "d"));
    int64_t multirange = int_of(f_ty_mr_of(num(oid)));
    int64_t multirange_array = int_of(f_ty_array_of(num(multirange)));
    std::string multirange_name = text(get(fields, range_field::kMultirangeName));
    out.items().push_back(type_row({multirange, multirange_name, -1, false, "m", "R", 0, 0, multirange_array,
                                    "multirange_in", "multirange_out", "multirange_recv", "multirange_send", "d",
                                    "x"}));
    out.items().push_back(array_row(multirange_array, multirange_name, multirange, "d"));
  } else if (kind == "c") {
    out.items().push_back(type_row({oid, name, -1, false, "c", "C", int_of(get(t, type::kRelid)), 0, array,
                                    "record_in", "record_out", "record_recv", "record_send", "d", "x"}));
    out.items().push_back(array_row(array, name, oid, "d"));
  }
  if (out.items().size() == first) return;
  Value& own = out.items()[first];
  put(own, type_col::kOwner, f_ro_owner(ctx, T("T"), num(oid)));
  put(own, type_col::kAcl, f_ro_acl_value(ctx, T("T"), num(oid)));
}

constexpr size_t kNameBytes = 63;
constexpr size_t kRowOid = 0, kRowName = 1, kRowElem = 12, kRowArray = 13;

// i underscores and the name, cut to kNameBytes at a character boundary.
std::string prefixed(const std::string& name, size_t i) {
  std::string out = std::string(i, '_') + name;
  if (out.size() <= kNameBytes) return out;
  size_t cut = kNameBytes;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  return out.substr(0, cut);
}

std::string free_array_name(const std::string& name, const std::unordered_set<std::string>& taken) {
  for (size_t i = 1; i < kNameBytes; ++i) {
    std::string candidate = prefixed(name, i);
    if (!taken.count(candidate)) return candidate;
  }
  return prefixed(name, 1);
}

// The name of every user array type among the rows, by OID.
std::unordered_map<int64_t, std::string> array_names(const Value& rows) {
  std::vector<const Value*> bases;
  for (const Value& row : rows.items()) {
    if (int_of(get(row, kRowOid)) >= kFirstUserOid && int_of(get(row, kRowElem)) == 0) bases.push_back(&row);
  }
  // A user type's OID keeps the counter it was made at in its low bits,
  // under the bits that mark enums, domains and ranges.
  auto made = [](const Value* row) {
    int64_t oid = int_of(get(*row, kRowOid));
    return std::pair<int64_t, int64_t>{oid % (int64_t{1} << 28), oid};
  };
  std::sort(bases.begin(), bases.end(), [&](const Value* a, const Value* b) { return made(a) < made(b); });
  std::unordered_set<std::string> taken;
  std::unordered_map<int64_t, std::string> names;
  std::unordered_map<std::string, int64_t> holder;  // array name -> array OID
  for (const Value* row : bases) {
    std::string name = text(get(*row, kRowName));
    taken.insert(name);
    auto held = holder.find(name);
    if (held != holder.end()) {
      int64_t moved = held->second;
      holder.erase(held);
      std::string to = free_array_name(name, taken);
      taken.insert(to);
      names[moved] = to;
      holder[to] = moved;
    }
    int64_t array = int_of(get(*row, kRowArray));
    if (array == 0) continue;
    std::string own = free_array_name(name, taken);
    taken.insert(own);
    names[array] = own;
    holder[own] = array;
  }
  return names;
}

// The rows of every relation's row type and every user type.
Value user_rows(const Value& ctx, int64_t wanted) {
  Value out = Value::list();
  Value tables = f_ca_tables(ctx);
  for (const Value& relation : tables.items()) relation_types(relation, wanted, out);
  Value types = f_ca_user_types(ctx);
  for (const Value& t : types.items()) user_type_rows(ctx, t, out);
  return out;
}

Value pg_type(const Value& ctx, const Value& key) {
  Value out = f_ca_type_rows();
  int64_t wanted = keyed_oid(key);
  // Row types have user OIDs: a key on a built-in OID needs no relation.
  if (wanted >= 0 && wanted < kFirstUserOid) return out;
  Value user = user_rows(ctx, -1);
  std::unordered_map<int64_t, std::string> names = array_names(user);
  for (const Value& row : user.items()) {
    int64_t oid = int_of(get(row, kRowOid));
    if (wanted >= 0 && oid != wanted) continue;
    auto name = names.find(oid);
    if (name != names.end()) put(row, kRowName, T(name->second));
    out.items().push_back(row);
  }
  return out;
}

Value float4_of(const Value& value, int64_t type) {
  return rec::conversion::value(
      f_ty_cast_tz(value, num(type), num(oid::kFloat4), num(-1), Value::boolean(true), num(0)));
}

// enumsortorder of an enum's labels, in label order: each exact sort key as
// float4 while those stay strictly increasing, else the labels' ranks 1, 2,
// 3, ... (as PostgreSQL renumbers when float4 runs out of room), so that
// ORDER BY enumsortorder, which dumps and clients read labels by, never
// ties two labels.
std::vector<Value> enum_sort_orders(const Value& labels) {
  std::vector<Value> orders;
  for (const Value& label : record_items(labels)) {
    Value order = float4_of(get(label, enum_label::kOrder), oid::kNumeric);
    if (!orders.empty() && compare_values(num(oid::kFloat4), orders.back(), order) >= 0) {
      orders.clear();
      for (size_t k = 1; k <= record_items(labels).size(); ++k) {
        orders.push_back(float4_of(num(int64_t(k)), oid::kInt4));
      }
      return orders;
    }
    orders.push_back(order);
  }
  return orders;
}

Value pg_enum(const Value& ctx) {
  Value out = Value::list();
  Value types = f_ca_user_types(ctx);
  for (const Value& t : types.items()) {
    if (!text_is(get(t, type::kKind), "e")) continue;
    std::vector<Value> orders = enum_sort_orders(get(t, type::kFields));
    size_t k = 0;
    for (const Value& label : record_items(get(t, type::kFields))) {
      out.items().push_back(Value::list({get(label, enum_label::kOid), get(t, type::kOid), orders[k++],
                                         get(label, enum_label::kLabel)}));
    }
  }
  return out;
}

Value pg_range(const Value& ctx) {
  auto row = [](int64_t type, int64_t subtype, int64_t multirange, int64_t opclass, const char* canonical,
                const std::string& subdiff) {
    return Value::list({num(type), num(subtype), num(multirange), num(f_ca_collation(subtype)), num(opclass),
                        T(canonical), T(subdiff)});
  };
  Value out = Value::list({row(3904, 23, 4451, 1978, "int4range_canonical", "int4range_subdiff"),
                           row(3906, 1700, 4532, 3125, "-", "numrange_subdiff"),
                           row(3908, 1114, 4533, 3128, "-", "tsrange_subdiff"),
                           row(3910, 1184, 4534, 3127, "-", "tstzrange_subdiff"),
                           row(3912, 1082, 4535, 3122, "daterange_canonical", "daterange_subdiff"),
                           row(3926, 20, 4536, 3124, "int8range_canonical", "int8range_subdiff")});
  Value types = f_ca_user_types(ctx);
  for (const Value& t : types.items()) {
    if (!text_is(get(t, type::kKind), "r")) continue;
    const Value& oid = get(t, type::kOid);
    int64_t subtype = int_of(f_ty_range_elem(oid));
    const Value& subdiff = get(get(t, type::kFields), range_field::kSubdiff);
    out.items().push_back(row(int_of(oid), subtype, int_of(f_ty_mr_of(oid)),
                              f_ca_opclass_oid("btree", subtype, Value()), "-",
                              subdiff.is_text() ? text(subdiff) : "-"));
  }
  return out;
}

}  // namespace

int64_t f_ca_user_array_named(const Value& ctx, const Value& name) {
  if (!name.is_text() || name.text_view().empty() || name.text_view().front() != '_') return 0;
  for (const auto& [oid, array_name] : array_names(user_rows(ctx, -1))) {
    if (array_name == name.text_view()) return oid;
  }
  return 0;
}

Value f_ca_user_type_rows(const Value& ctx, const Value& name, const Value& key) {
  if (text_is(name, "pg_type")) return pg_type(ctx, key);
  if (text_is(name, "pg_enum")) return pg_enum(ctx);
  if (text_is(name, "pg_range")) return pg_range(ctx);
  return Value();
}

}  // namespace pg_library
