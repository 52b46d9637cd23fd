// Coercion of bound expressions to a required type, type-name resolution
// and the cast forms. Literals of unknown type are folded into constants of
// the target type here, once per statement; an untyped parameter takes the
// first type a context asks of it, for the whole statement. Integer widening
// is a relabelling (retype), any other conversion a cast node.
#include <array>
#include <vector>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/catalog/catalog.h"
#include "sql/parser/generated/trees.h"

namespace pg_library {

using namespace binder;

namespace {

Value zone_for(const Value& ctx, int64_t target) {
  return target == oid::kTimestamptz ? f_ex_offset(ctx) : I(0);
}

// Stores a conversion failure [false, [sqlstate, message, detail?, hint?]].
Value fail_conversion(const Value& ctx, const Value& result, int64_t position) {
  f_ex_fail_pair(ctx, rec::conversion::value(result), I(position));
  return Value();
}

Value coercion_error(const Value& ctx, int64_t source, int64_t target, bool is_explicit, int64_t position,
                     bool catalogue_labels) {
  std::string from = catalogue_labels ? text_of(f_ex_type_label(ctx, source)) : type_name(source);
  std::string to = catalogue_labels ? text_of(f_ex_type_label(ctx, target)) : type_name(target);
  if (is_explicit) return fail(ctx, "42846", "cannot cast type " + from + " to " + to, position);
  return fail_hint(ctx, "42804", "expression is of type " + from + " but " + to + " is required", position,
                   "You will need to rewrite or cast the expression.");
}

Value cast_node(int64_t target, const Value& node, int64_t source, int64_t typmod, bool is_explicit) {
  return bound::cast::make(I(target), node, I(source), I(typmod), B(is_explicit));
}

// A literal of an object identifier type names its object: the lookup is
// made once, when the statement is bound.
Value fold_reg_literal(const Value& ctx, const Value& text, int64_t target) {
  Value oid = f_ca_reg_oid(ctx, I(target), text);
  if (rt::is_negative(oid)) return f_ca_reg_missing(ctx, I(target), text);
  return f_ex_const(target, oid);
}

// An unknown-typed literal read through the target type's input.
Value fold_literal(const Value& ctx, const Value& node, int64_t target, int64_t typmod, bool is_explicit,
                   int64_t position) {
  const Value& text = bound::const_node::value(node);
  if (text.is_null()) return f_ex_const(target, Value());
  if (f_ty_is_reg(I(target))) return fold_reg_literal(ctx, text, target);
  // Enum and composite input reads the type's catalogue record, so it is
  // the evaluator's: the literal stays text until then.
  bool user_input = target >= oid::kFirstUser && target < oid::kDomainBase;
  bool user_array = target >= oid::kUserArrayBase && rt::is_negative(f_ty_ur_kind(I(target)));
  if (user_input || user_array) {
    return bound::usercast::make(I(target), bound::retype::make(I(oid::kText), node), I(typmod));
  }
  Value zone = zone_for(ctx, target);
  Value read = f_ty_in_tz(I(target), I(is_explicit && typmod >= 0 ? -1 : typmod), text, zone);
  if (!rt::truth(rec::conversion::ok(read))) return fail_conversion(ctx, read, position);
  Value value = rec::conversion::value(read);
  if (is_explicit && typmod >= 0) {
    Value cut = f_ty_cast_tz(value, I(target), I(target), I(typmod), B(true), zone);
    if (!rt::truth(rec::conversion::ok(cut))) return fail_conversion(ctx, cut, position);
    value = rec::conversion::value(cut);
  }
  return f_ex_const(target, value);
}

Value type_parameter(const Value& ctx, const Value& node, int64_t target, int64_t typmod, bool is_explicit) {
  int64_t index = int_of(bound::param::index(node));
  const Value& types = get(ctx, ctx::kParamTypes);
  while (int64_t(types.items().size()) <= index) types.items().push_back(I(0));
  Value& entry = types.items()[size_t(index)];
  if (int_of(entry) != 0) return cast_node(target, node, oid::kText, typmod, is_explicit);
  entry = I(target);
  Value typed = bound::param::make(I(target), I(index));
  if (typmod < 0) return typed;
  return cast_node(target, typed, target, typmod, is_explicit);
}

bool is_untyped_param(const Value& node) {
  return tag_is(node, bound::param::kTag) && type_of(node) == oid::kUnknown;
}

bool is_unknown_literal(const Value& node) {
  return tag_is(node, bound::const_node::kTag) && type_of(node) == oid::kUnknown;
}

// The fields of a composite type or a table's row type as [name, type,
// typmod] triples; empty when the OID is neither.
std::vector<std::array<Value, 3>> row_fields(const Value& ctx, int64_t target) {
  std::vector<std::array<Value, 3>> fields;
  if (target < oid::kFirstUser) return fields;
  Value relation = f_ca_table_of_type(ctx, I(target));
  if (relation.is_list() && rt::eq(get(get(relation, rel::kRowTypes), image_types::kRowType), I(target))) {
    for (const Value& c : get(relation, rel::kColumns).items()) {
      if (rt::truth(get(c, column::kDropped))) continue;
      fields.push_back({get(c, column::kName), get(c, column::kType), get(c, column::kTypmod)});
    }
    return fields;
  }
  Value user = f_mv_type_by_oid(ctx, I(target));
  if (!user.is_list() || text_of(get(user, type::kKind)) != "c" || !rt::eq(get(user, type::kOid), I(target))) {
    return fields;
  }
  for (const Value& a : list_items(user, type::kFields)) {
    fields.push_back({get(a, composite_attribute::kName), get(a, composite_attribute::kType),
                      get(a, composite_attribute::kTypmod)});
  }
  return fields;
}

// A row constructor stored as a composite type or a table's row type: each
// item coerced to its field's type, explicitly under a cast; null without
// an error when the target is neither or the row has another number of
// items.
Value composite_row(const Value& ctx, const Value& node, int64_t target, int64_t position, bool is_explicit) {
  std::vector<std::array<Value, 3>> fields = row_fields(ctx, target);
  const rt::ValueList& items = record_items(bound::rowmake::items(node));
  if (fields.empty() || fields.size() != items.size()) return Value();
  Value coerced = empty_list(), names = empty_list(), types = empty_list();
  for (size_t i = 0; i < items.size(); ++i) {
    coerced.items().push_back(f_ex_coerce(ctx, items[i], int_of(fields[i][1]), int_of(fields[i][2]), is_explicit,
                                          position));
    if (f_ex_failed(ctx)) return Value();
    names.items().push_back(fields[i][0]);
    // A domain field holds values of its base type.
    types.items().push_back(I(type_of(coerced.items().back())));
  }
  Value row = bound::rowmake::make(I(oid::kRecord), coerced, names, types);
  return bound::retype::make(I(target), row);
}

}  // namespace

Value f_ex_coerce(const Value& ctx, const Value& node, int64_t target, int64_t typmod, bool is_explicit,
                  int64_t position) {
  if (f_ex_failed(ctx) || node.is_null()) return Value();
  int64_t source = type_of(node);
  Value target_value = I(target);
  if (f_ty_is_domain(target_value)) return f_ex_coerce_domain(ctx, node, target, is_explicit, position);
  bool source_reg = f_ty_is_reg(I(source)), target_reg = f_ty_is_reg(target_value);
  if ((source_reg && target == oid::kOid) || (source == oid::kOid && target_reg)) {
    return bound::retype::make(target_value, node);
  }
  // Texts convert to reg values through the catalogue's name lookups at run
  // time; regproc counts as a string type but holds OIDs, never names.
  if (target_reg && !source_reg && f_ty_is_string(I(source)) && !is_unknown_literal(node) &&
      !is_untyped_param(node)) {
    return bound::regin::make(target_value, node);
  }
  if ((source_reg || f_ca_is_reg_array(I(source))) && (target == oid::kText || target == oid::kVarchar) &&
      is_explicit) {
    return bound::regout::make(target_value, node, I(source));
  }
  if (source == oid::kRecord && tag_is(node, bound::rowmake::kTag)) {
    Value composite = composite_row(ctx, node, target, position, false);
    if (f_ex_failed(ctx) || !composite.is_null()) return composite;
  }
  // An explicit cast of a text to an enum or composite type reads it
  // through the type's input, as a literal would be read.
  if (is_explicit && target >= oid::kFirstUser && target < oid::kDomainBase && f_ty_is_string(I(source)) &&
      !is_unknown_literal(node) && !is_untyped_param(node)) {
    return bound::usercast::make(target_value, bound::retype::make(I(oid::kText), node), I(typmod));
  }
  // So does an explicit cast of a string array to an array of one: the
  // array's text is read through the array type's input.
  if (is_explicit && target != source && f_ty_is_array(target_value) && f_ty_is_array(I(source)) &&
      f_ty_is_string(f_ty_elem(I(source)))) {
    int64_t element = int_of(f_ty_elem(target_value));
    if (element >= oid::kFirstUser && element < oid::kDomainBase) {
      return bound::usercast::make(target_value, cast_node(oid::kText, node, source, -1, true), I(typmod));
    }
  }
  if (f_ty_is_user(target_value) && target != source && !is_unknown_literal(node) && !is_untyped_param(node)) {
    return coercion_error(ctx, source, target, is_explicit, position, true);
  }
  if (is_unknown_literal(node)) return fold_literal(ctx, node, target, typmod, is_explicit, position);
  if (is_untyped_param(node)) return type_parameter(ctx, node, target, typmod, is_explicit);
  if (source == target) {
    if (typmod < 0 || target == oid::kText) return node;
    return cast_node(target, node, target, typmod, is_explicit);
  }
  if (!f_ty_can_cast(I(source), target_value, B(is_explicit))) {
    return coercion_error(ctx, source, target, is_explicit, position, false);
  }
  if (f_ty_is_int(I(source)) && f_ty_is_int(target_value) && typmod < 0 &&
      int_of(f_ty_int_rank(target_value)) >= int_of(f_ty_int_rank(I(source)))) {
    return bound::retype::make(target_value, node);
  }
  return cast_node(target, node, source, typmod, is_explicit);
}

Value f_ex_resolve_type(const Value& ctx, const Value& type_name) {
  namespace tn = rec::type_name;
  Value resolved = f_ty_resolve(type_name);
  if (rt::truth(rec::conversion::ok(resolved)) || !tn::modifiers(type_name).items().empty()) return resolved;
  int64_t found = 0;
  Value user = f_mv_find_type(ctx, tn::name(type_name));
  if (!user.is_null()) {
    if (text_of(get(user, type::kKind)) == "p") {
      return f_ty_err(T("42704"), T("type \"" + text_of(tn::name(type_name)) + "\" is only a shell"));
    }
    found = int_of(get(user, type::kOid));
  } else {
    Value relation = f_ex_find_relation(ctx, tn::name(type_name));
    const Value row_types = relation.is_null() ? Value() : get(relation, rel::kRowTypes);
    if (row_types.is_list() && !row_types.items().empty()) found = int_of(row_types.items().front());
  }
  // A user range's multirange goes by the name its range gave it.
  if (found == 0) {
    Value types = f_ca_user_types(ctx);
    for (const Value& t : record_items(types)) {
      if (text_of(get(t, type::kKind)) != "r") continue;
      if (text_of(get(get(t, type::kFields), range_field::kMultirangeName)) != text_of(tn::name(type_name))) continue;
      found = int_of(f_ty_mr_of(get(t, type::kOid)));
      break;
    }
  }
  // A user array type by its own name.
  if (found == 0) found = f_ca_user_array_named(ctx, tn::name(type_name));
  if (found == 0) return resolved;
  if (rt::truth(tn::is_array(type_name))) {
    // Arrays of domains are refused wherever a type is named, not only for
    // columns: a cast, attribute, argument or domain of one would take
    // values whose elements nothing checks.
    if (f_ty_is_domain(I(found))) return f_ty_err(T("0A000"), T("arrays of domains are not supported by this engine"));
    found = int_of(f_ty_array_of(I(found)));
  }
  return f_ty_ok(bound::resolved_type::make(I(found), I(-1), Value()));
}

namespace binder {

Value bind_cast(const Value& ctx, const Value& scope, const Value& item) {
  namespace c = tree::cast;
  namespace tn = rec::type_name;
  const Value& written = c::type(item);
  Value resolved = f_ex_resolve_type(ctx, written);
  if (!rt::truth(rec::conversion::ok(resolved))) return fail_conversion(ctx, resolved, int_of(tn::position(written)));
  const Value& type = rec::conversion::value(resolved);
  int64_t target = int_of(bound::resolved_type::oid(type));
  int64_t typmod = int_of(bound::resolved_type::typmod(type));
  if (!bound::resolved_type::serial(type).is_null()) {
    return fail(ctx, "42704", "type \"" + text_of(tn::name(written)) + "\" does not exist",
                int_of(tn::position(written)));
  }
  const Value& operand = c::operand(item);
  if (tag_is(operand, tree::array::kTag) && tree::array::items(operand).items().empty() && f_ty_is_array(I(target))) {
    return f_ex_const(target, Value::list({empty_list(), empty_list(), empty_list()}));
  }
  Value node = f_ex_bind(ctx, scope, operand);
  if (f_ex_failed(ctx)) return Value();
  // A literal reads as a composite through the type's input; other values
  // are not converted between row types.
  if (tag_is(node, bound::rowmake::kTag) && target >= oid::kFirstUser) {
    Value composite = composite_row(ctx, node, target, int_of(tn::position(written)), true);
    if (f_ex_failed(ctx) || !composite.is_null()) return composite;
    size_t fields = row_fields(ctx, target).size();
    if (fields > 0) {
      bool fewer = record_items(bound::rowmake::items(node)).size() < fields;
      f_ex_fail_full(ctx, T("42846"), T("cannot cast type record to " + text_of(tn::name(written))),
                     I(int_of(c::position(item))), T(fewer ? "Input has too few columns." : "Input has too many columns."),
                     Value());
      return Value();
    }
  }
  // A text reads as a user composite through the type's input too.
  bool text_input = target >= oid::kFirstUser && target < oid::kDomainBase && f_ty_is_string(I(type_of(node)));
  // A row type casts only to itself; there are no casts between row types.
  if (f_ty_is_record(I(target)) && target != oid::kRecord && type_of(node) != oid::kUnknown && !text_input) {
    if (type_of(node) == target) return node;
    return coercion_error(ctx, type_of(node), target, true, int_of(c::position(item)), true);
  }
  int64_t position = is_untyped_param(node) ? int_of(c::position(item)) : f_ex_pos(operand);
  Value cast = f_ex_coerce(ctx, node, target, typmod, true, position);
  // A domain value cast to its base type leaves the domain, and a cast
  // without typmod drops the value's: the retype keeps the value.
  bool left_typmod = typmod < 0 && f_ex_typmod_of(node) >= 0;
  if (cast.same(node) && !f_ty_is_domain(I(target)) && (left_typmod || f_ex_domain_of(ctx, scope, node) != 0)) {
    return bound::retype::make(I(target), cast);
  }
  return cast;
}

}  // namespace binder

// A type named as SQL writes it, through the type-name resolution.
Value f_ex_type_oid_of(const Value& ctx, const Value& name) {
  Value written = Value::list({name, Value::list(), Value::boolean(false), Value::integer(0)});
  Value resolved = f_ex_resolve_type(ctx, written);
  if (!rt::truth(rec::conversion::ok(resolved))) return Value::integer(-1);
  return bound::resolved_type::oid(rec::conversion::value(resolved));
}

}  // namespace pg_library
