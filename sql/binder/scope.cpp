// Column references, parameters and literals: the leaves of a bound tree.
// A reference is looked up level by level through the scope chain, each
// level's range-table entries competing (two matches at one level are
// ambiguous); an inner level hides the outer ones, whose columns become
// "var" nodes with their levels-up count. After the range tables come the
// variables of the routine being bound, then whole-row references.
#include "sql/binder/generated/node_builders.h"
#include "sql/catalog/catalog.h"
#include "sql/binder/internal/common.h"
#include "sql/binder/limits.h"
#include "sql/parser/generated/trees.h"
#include "sql/roles/roles.h"
#include "sql/types/types.h"

namespace pg_library {

using namespace binder;
namespace rte = bound::range_table_entry;
namespace sc = bound::bind_scope;

namespace {

struct SystemColumn {
  std::string_view name;
  int64_t number;
  int64_t type;
};

constexpr SystemColumn kSystemColumns[] = {
    {"ctid", -1, oid::kTid}, {"xmin", -2, oid::kXid}, {"xmax", -3, oid::kXid},
    {"cmin", -4, oid::kCid}, {"cmax", -5, oid::kCid}, {"tableoid", -6, oid::kOid},
};

bool text_eq(const Value& a, const Value& b) { return a.is_text() && b.is_text() && a.text_view() == b.text_view(); }

bool listed(const Value& list, const Value& name) {
  if (!list.is_list()) return false;
  for (const Value& item : list.items()) {
    if (text_eq(item, name)) return true;
  }
  return false;
}

bool is_table_entry(const Value& entry) {
  const Value& kind = rte::kind(entry);
  return kind.is_text() && kind.text_view() == "table";
}

constexpr int64_t kTableOid = -6;

// The registry OID of a system catalogue entry's relation; 0 for any other entry.
int64_t catalogue_oid(const Value& entry) {
  const Value& kind = rte::kind(entry);
  if (!kind.is_text() || kind.text_view() != "virtual") return 0;
  Value relation = f_ca_find(rte::source(entry));
  return relation.is_list() ? int_of(get(relation, catalog_relation_slot::kOid)) : 0;
}

// The tableoid of an entry whose rows all come from one relation: the
// relation's OID, read per row so that a null-extended row shows null.
Value tableoid_var(const Value& entry, size_t index, const Value& relation, int64_t levels_up) {
  return bound::var::make_long(I(oid::kOid), I(int64_t(index)), I(kTableOid), I(levels_up), I(-1),
                               B(is_table_entry(entry)), relation, Value());
}

// A whole-row node passes only when every listed column may be read.
Value checked_whole(const Value& ctx, const Value& scope, const Value& whole) {
  if (whole.is_null()) return whole;
  Value level = scope;
  for (int64_t up = int_of(bound::wholerow::levels_up(whole)); up > 0; --up) level = sc::parent(level);
  const Value& entry = rt::item_at(sc::range_table(level), size_t(int_of(bound::wholerow::rte(whole))));
  for (const Value& column : bound::wholerow::columns(whole).items()) {
    if (f_ex_col_denied(ctx, entry, int_of(column))) return Value();
  }
  return whole;
}

// r.f where r is a record variable of a procedural block: the field of the
// row its parameter holds, by the shape the block gives for it now. A
// record that has held no row yet has no fields to name.
Value record_field(const Value& ctx, const Value& scope, const Value& routine, const Value& qualifier,
                   const Value& field, int64_t position, bool& found) {
  const Value& names = bound::routine_scope::variables(routine);
  const Value& shapes = bound::routine_scope::shapes(routine);
  for (size_t i = 0; i < names.items().size() && i < shapes.items().size(); ++i) {
    if (!text_eq(names.items()[i], qualifier)) continue;
    const Value& shape = shapes.items()[i];
    const Value& types = get(ctx, ctx::kParamTypes);
    bool record = i < record_items(types).size() && int_of(record_items(types)[i]) == oid::kRecord;
    if (!shape.is_list() && !record) return Value();
    found = true;
    if (!shape.is_list()) {
      f_ex_fail_full(ctx, T("55000"), T("record \"" + text_of(qualifier) + "\" is not assigned yet"), I(position),
                     T("The tuple structure of a not-yet-assigned record is indeterminate."), Value());
      return Value();
    }
    const rt::ValueList& fields = record_items(bound::routine_shape::names(shape));
    for (size_t k = fields.size(); k-- > 0;) {
      if (!text_eq(fields[k], field)) continue;
      Value param = f_ex_bind_param(ctx, scope, int64_t(i) + 1, position);
      if (param.is_null()) return Value();
      return field_node(ctx, record_items(bound::routine_shape::types(shape))[k], param, k);
    }
    return fail(ctx, "42703", "record \"" + text_of(qualifier) + "\" has no field \"" + text_of(field) + "\"",
                position);
  }
  return Value();
}

// The variables of the routine whose body is being bound, as parameters.
Value routine_variable(const Value& ctx, const Value& scope, const Value& qualifier, const Value& name,
                       int64_t position, bool& found) {
  const Value& routine = get(ctx, ctx::kFunctionScope);
  found = false;
  if (!routine.is_list() || routine.items().size() < bound::routine_scope::kSize) return Value();
  const Value& routine_name = bound::routine_scope::name(routine);
  const Value& names = bound::routine_scope::variables(routine);
  if (qualifier.is_null() || text_eq(qualifier, routine_name)) {
    for (size_t i = 0; i < names.items().size(); ++i) {
      if (text_eq(names.items()[i], name)) {
        found = true;
        return f_ex_bind_param(ctx, scope, int64_t(i) + 1, position);
      }
    }
  }
  // A field of a trigger's NEW or OLD is a variable of its own, named
  // "new.<column>".
  if (!qualifier.is_null() && name.is_text()) {
    Value field = Value::text(text_of(qualifier) + "." + text_of(name));
    for (size_t i = 0; i < names.items().size(); ++i) {
      if (text_eq(names.items()[i], field)) {
        found = true;
        return f_ex_bind_param(ctx, scope, int64_t(i) + 1, position);
      }
    }
  }
  if (qualifier.is_null() || routine.items().size() <= bound::routine_scope::kShapes) return Value();
  return record_field(ctx, scope, routine, qualifier, name, position, found);
}

}  // namespace

namespace binder {

Value routine_param_shape(const Value& ctx, const Value& node) {
  if (!tag_is(node, bound::param::kTag)) return Value();
  const Value& routine = get(ctx, ctx::kFunctionScope);
  if (!routine.is_list() || routine.items().size() <= bound::routine_scope::kShapes) return Value();
  const Value& shapes = bound::routine_scope::shapes(routine);
  int64_t i = int_of(bound::param::index(node));
  if (i < 0 || size_t(i) >= record_items(shapes).size()) return Value();
  const Value& shape = record_items(shapes)[size_t(i)];
  return shape.is_list() ? shape : Value();
}

bool f_ex_srf_record_columns(const Value& node) {
  if (!tag_is(node, bound::srfref::kTag) || !f_ty_is_record(bound::srfref::type(node))) return false;
  const Value& types = bound::srfref::types(node);
  bool one_value =
      types.is_list() && types.items().size() == 1 && rt::eq(types.items().front(), bound::srfref::type(node));
  return !one_value || int_of(bound::srfref::type(node)) == oid::kRecord;
}

Value user_composite_fields(const Value& ctx, int64_t type) {
  if (type < oid::kFirstUser) return Value();
  // A table's row type has the table's columns as its fields; with a dropped
  // column the stored values of the type may still hold its place, so such
  // a table's row values are not taken apart here.
  Value relation = f_ca_table_of_type(ctx, I(type));
  if (relation.is_list() && rt::eq(get(get(relation, rel::kRowTypes), image_types::kRowType), I(type))) {
    Value names = empty_list(), types = empty_list();
    for (const Value& c : record_items(get(relation, rel::kColumns))) {
      if (rt::truth(get(c, column::kDropped))) return Value();
      names.items().push_back(get(c, column::kName));
      types.items().push_back(get(c, column::kType));
    }
    return Value::list({names, types});
  }
  Value user = f_mv_type_by_oid(ctx, I(type));
  if (!user.is_list() || text_of(get(user, type::kKind)) != "c" || !rt::eq(get(user, type::kOid), I(type))) {
    return Value();
  }
  Value names = empty_list(), types = empty_list();
  for (const Value& a : record_items(get(user, type::kFields))) {
    names.items().push_back(get(a, composite_attribute::kName));
    types.items().push_back(get(a, composite_attribute::kType));
  }
  return Value::list({names, types});
}

Value merged_column(const Value& entry, int64_t column, int64_t levels_up) {
  const Value& merged = rte::merged(entry);
  if (!merged.is_list()) return Value();
  for (const Value& item : merged.items()) {
    if (int_of(bound::merged_column::column(item)) != column) continue;
    // Each reference gets its own copy. The stored node's vars are all of
    // the entry's level; the copy is as large as the chain of joins that
    // built it.
    Value copy = rt::message_copy(bound::merged_column::node(item));
    if (levels_up == 0) return copy;
    std::vector<Value> stack{copy};
    while (!stack.empty()) {
      Value top = std::move(stack.back());
      stack.pop_back();
      if (tag_is(top, bound::var::kTag)) top.items()[bound::var::kLevelsUp] = I(levels_up);
      f_ex_operands(top, stack);
    }
    return copy;
  }
  return Value();
}

}  // namespace binder

Value f_ex_scope(const Value& range_table, const Value& parent, const Value& aggregates,
                 const Value& parameter_types) {
  return bound::bind_scope::make(range_table, parent, aggregates, parameter_types, Value());
}

Value f_ex_system_column(const Value& name) {
  if (!name.is_text()) return Value();
  for (const SystemColumn& c : kSystemColumns) {
    if (name.text_view() == c.name) return Value::list({I(c.number), I(c.type)});
  }
  return Value();
}

std::string_view f_ex_system_column_name(int64_t column) {
  for (const SystemColumn& c : kSystemColumns) {
    if (c.number == column) return c.name;
  }
  return {};
}

int64_t f_ex_system_column_type(int64_t column) {
  for (const SystemColumn& c : kSystemColumns) {
    if (c.number == column) return c.type;
  }
  return oid::kXid;
}

namespace {

bool dropped_column(const Value& entry, size_t i) {
  if (!is_table_entry(entry)) return false;
  const Value& columns = get(rte::source(entry), rel::kColumns);
  return i < record_items(columns).size() && bool_at(record_items(columns)[i], column::kDropped);
}

}  // namespace

int64_t f_ex_rte_column(const Value& entry, const Value& name, bool qualified) {
  const Value& names = rte::names(entry);
  for (size_t i = 0; i < names.items().size(); ++i) {
    if (!text_eq(names.items()[i], name)) continue;
    if (!listed(rte::hidden(entry), name)) return int64_t(i);
    // A qualified name reaches a hidden column (tableoid) but never a
    // dropped one, which keeps its place under the dropped-column name.
    if (qualified && !dropped_column(entry, i)) return int64_t(i);
    break;
  }
  Value system = f_ex_system_column(name);
  if (!system.is_null()) {
    int64_t number = int_of(system.items().front());
    // A system catalogue's rows have no versions, but clients (pg_dump) read their tableoid.
    if (is_table_entry(entry) || (number == kTableOid && catalogue_oid(entry) > 0)) return number;
  }
  return kNoColumn;
}

Value f_ex_var(const Value& entry, size_t index, int64_t column, int64_t levels_up) {
  int64_t type = column < 0 ? f_ex_system_column_type(column)
                            : int_of(rt::item_at(rte::types(entry), size_t(column)));
  int64_t typmod = column < 0 ? -1 : int_of(rt::item_at(rte::typmods(entry), size_t(column)));
  // A row stored before a column added with a constant default reads the
  // column's missing value, which the column reference carries.
  if (column >= 0 && is_table_entry(entry)) {
    const Value& missing = f_mv_missing(rte::source(entry), size_t(column));
    if (!missing.is_null()) {
      return bound::var::make_long(I(type), I(int64_t(index)), I(column), I(levels_up), I(typmod), B(true), Value(),
                                   missing);
    }
  }
  return bound::var::make(I(type), I(int64_t(index)), I(column), I(levels_up), I(typmod), B(is_table_entry(entry)));
}

bool f_ex_col_denied(const Value& ctx, const Value& entry, int64_t column) {
  const Value& denied = rte::denied(entry);
  if (!denied.is_list() || column < 0) return false;
  bool hit = false;
  for (const Value& c : denied.items()) hit = hit || int_of(c) == column;
  if (!hit) return false;
  const Value& relation = rte::source(entry);
  fail(ctx, "42501",
       "permission denied for " + text_of(f_ro_rel_kind(relation)) + " " + text_of(get(relation, rel::kName)), 0);
  return true;
}

Value f_ex_col_var(const Value& ctx, const Value& entry, size_t index, int64_t column, int64_t levels_up) {
  if (f_ex_col_denied(ctx, entry, column)) return Value();
  if (column == kTableOid && is_table_entry(entry)) {
    const Value& source = rte::source(entry);
    Value info = get(source, rel::kPartition);
    bool parent = info.is_list() && rt::eq(get(info, image_partition::kForm), Value::text("parent"));
    if (!f_ex_is_proxy(source) && !parent) return tableoid_var(entry, index, get(source, rel::kOid), levels_up);
    // A partitioned table's rows carry their partition's OID after their
    // values: a read's proxy is rebuilt with it, once per entry; the row
    // writers add it to the rows that RETURNING sees.
    column = int64_t(list_items(source, rel::kColumns).size());
    if (parent || !rt::truth(get(info, proxy_info::kWithOid))) {
      if (!parent) put(entry, rte::kSource, f_ex_partition_proxy(ctx, get(info, proxy_info::kTable), true));
      // The extra value is a hidden column of the entry.
      Value name = Value::text("tableoid");
      list_items(entry, rte::kNames).push_back(name);
      list_items(entry, rte::kTypes).push_back(Value::integer(oid::kOid));
      list_items(entry, rte::kTypmods).push_back(Value::integer(-1));
      list_items(entry, rte::kHidden).push_back(name);
    }
    return f_ex_var(entry, index, column, levels_up);
  }
  if (column == kTableOid && catalogue_oid(entry) > 0) {
    return tableoid_var(entry, index, num(catalogue_oid(entry)), levels_up);
  }
  return f_ex_var(entry, index, column, levels_up);
}

Value f_ex_wholerow(const Value& entry, size_t index, int64_t levels_up) {
  Value columns = empty_list(), names = empty_list(), types = empty_list(), field_names = empty_list();
  const Value& all = rte::names(entry);
  const Value& source = rte::source(entry);
  std::string kind = text_of(rte::kind(entry));
  // A table's row is of the table's row type: column aliases (FROM t AS
  // a(x, y)) rename what the query reads, not the record's fields.
  const Value* own = kind == "table" && source.is_list() ? &get(source, rel::kColumns) : nullptr;
  if (own && !own->is_list()) own = nullptr;
  for (size_t k = 0; k < all.items().size(); ++k) {
    if (listed(rte::hidden(entry), all.items()[k])) continue;
    columns.items().push_back(I(int64_t(k)));
    names.items().push_back(all.items()[k]);
    types.items().push_back(rt::item_at(rte::types(entry), k));
    bool owned = own && k < own->items().size();
    field_names.items().push_back(owned ? get(own->items()[k], column::kName) : all.items()[k]);
  }
  // The missing values of the columns, when a table's has any.
  Value missing;
  if (kind == "table" && own && f_mv_has_missing(source)) {
    missing = empty_list();
    for (const Value& c : columns.items()) missing.items().push_back(f_mv_missing(source, size_t(int_of(c))));
  }
  int64_t row_type = oid::kRecord;
  if ((kind == "table" || kind == "sub") && source.is_list()) {
    const Value& row_types = get(source, rel::kRowTypes);
    if (row_types.is_list() && !row_types.items().empty()) row_type = int_of(row_types.items().front());
  }
  if (missing.is_list()) {
    return bound::wholerow::make_long(I(row_type), I(int64_t(index)), columns, I(levels_up), names, types, B(true),
                                      field_names, missing);
  }
  return bound::wholerow::make(I(row_type), I(int64_t(index)), columns, I(levels_up), names, types,
                               B(kind == "table"), field_names);
}

Value f_ex_bind_whole(const Value& scope, const Value& alias) {
  int64_t up = 0;
  for (Value level = scope; level.is_list(); level = sc::parent(level), ++up) {
    const Value& table = sc::range_table(level);
    for (size_t j = 0; j < table.items().size(); ++j) {
      if (text_eq(rte::alias(table.items()[j]), alias)) return f_ex_wholerow(table.items()[j], j, up);
    }
  }
  return Value();
}

Value f_ex_bind_col(const Value& ctx, const Value& scope, const Value& qualifier, const Value& name,
                    int64_t position) {
  if (f_ex_failed(ctx)) return Value();
  bool qualified = !qualifier.is_null();
  if (qualified && text_of(name) == "*") {
    Value whole = f_ex_bind_whole(scope, qualifier);
    if (whole.is_null()) {
      // r.* of a procedural record variable (a trigger's OLD.*) is r.
      bool found = false;
      Value variable = routine_variable(ctx, scope, Value(), qualifier, position, found);
      if (found && !routine_param_shape(ctx, variable).is_null()) return variable;
      if (f_ex_failed(ctx)) return Value();
      return fail(ctx, "42P01", "missing FROM-clause entry for table \"" + text_of(qualifier) + "\"", position);
    }
    return checked_whole(ctx, scope, whole);
  }
  bool qualifier_matched = false;
  int64_t up = 0;
  for (Value level = scope; level.is_list(); level = sc::parent(level), ++up) {
    const Value& table = sc::range_table(level);
    int matches = 0;
    Value result;
    for (size_t j = 0; j < table.items().size(); ++j) {
      const Value& entry = table.items()[j];
      if (qualified && !text_eq(rte::alias(entry), qualifier)) continue;
      qualifier_matched = qualifier_matched || qualified;
      int64_t column = f_ex_rte_column(entry, name, qualified);
      if (column == kNoColumn) continue;
      if (++matches != 1) continue;
      Value merged = qualified ? Value() : merged_column(entry, column, up);
      // A merged column's two columns passed the permission check at the join.
      result = merged.is_null() ? f_ex_col_var(ctx, entry, j, column, up) : merged;
    }
    if (matches > 1) {
      return fail(ctx, "42702", "column reference \"" + text_of(name) + "\" is ambiguous", position);
    }
    if (matches == 1) return result;
  }
  bool found = false;
  Value variable = routine_variable(ctx, scope, qualifier, name, position, found);
  if (found) return variable;
  if (!qualified) {
    Value whole = f_ex_bind_whole(scope, name);
    if (!whole.is_null()) return checked_whole(ctx, scope, whole);
    return fail(ctx, "42703", "column \"" + text_of(name) + "\" does not exist", position);
  }
  if (qualifier_matched) {
    return fail(ctx, "42703", "column " + text_of(qualifier) + "." + text_of(name) + " does not exist", position);
  }
  return fail(ctx, "42P01", "missing FROM-clause entry for table \"" + text_of(qualifier) + "\"", position);
}

Value f_ex_bind_param(const Value& ctx, const Value& scope, int64_t number, int64_t position) {
  if (f_ex_failed(ctx)) return Value();
  if (number < 1 || number > limits::kMaxBindParameter) {
    return fail(ctx, "42P02", "there is no parameter $" + std::to_string(number), position);
  }
  const Value& types = sc::parameter_types(scope);
  while (int64_t(types.items().size()) < number) types.items().push_back(I(0));
  int64_t type = int_of(types.items()[size_t(number - 1)]);
  // A routine's domain parameter was checked on the way in: the body reads
  // a value of the base type.
  if (f_ty_is_domain(I(type))) {
    Value base = f_ex_domain_base(ctx, type);
    if (base.is_null()) return Value();
    type = int_of(bound::resolved_type::oid(base));
  }
  return bound::param::make(I(type == 0 ? oid::kUnknown : type), I(number - 1));
}

Value f_ex_bind_literal(const Value& lit) {
  namespace l = tree::lit;
  const Value& kind_value = l::kind(lit);
  std::string_view kind = kind_value.is_text() ? kind_value.text_view() : std::string_view{};
  const Value& value = l::value(lit);
  if (kind == "int") {
    int64_t n = 0;
    if (!rt::to_int64(value, n)) return f_ex_const(oid::kNumeric, Value::list({value, I(0)}));
    if (n >= INT32_MIN && n <= INT32_MAX) return f_ex_const(oid::kInt4, value);
    return f_ex_const(oid::kInt8, value);
  }
  if (kind == "num") return f_ex_const(oid::kNumeric, value);
  if (kind == "str") return f_ex_const(oid::kUnknown, value);
  if (kind == "bool") return f_ex_const(oid::kBool, value);
  return f_ex_const(oid::kUnknown, Value());
}

}  // namespace pg_library
