// Values entering a domain. Nodes of a domain type carry the base type
// (clients see the base type too, as PostgreSQL's row descriptions do); the
// domain survives as a domcheck node around the value, holding the domain's
// NOT NULL flag and its CHECK conditions bound here, once per statement.
// A domain over a domain is a chain walked from the base outwards, so the
// innermost domain's rules run first.
#include <string_view>
#include <vector>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/binder/limits.h"

namespace pg_library {

using namespace binder;

namespace {

// The domain records from `oid` inwards, outermost first; empty after the
// error when a record is missing or the chain is too deep.
std::vector<Value> domain_chain(const Value& ctx, int64_t oid) {
  std::vector<Value> chain;
  while (f_ty_is_domain(I(oid))) {
    if (int64_t(chain.size()) >= limits::kMaxDomainChain) {
      fail(ctx, "54001", "domain chain is too deep", 0);
      return {};
    }
    Value record = f_mv_type_by_oid(ctx, I(oid));
    if (!record.is_list()) {
      fail(ctx, "42704", "type with OID " + std::to_string(oid) + " does not exist", 0);
      return {};
    }
    chain.push_back(record);
    oid = int_of(get(get(record, type::kFields), domain::kBaseType));
  }
  return chain;
}

Value wrap(const Value& ctx, Value node, const std::vector<Value>& chain, int64_t base, int64_t typmod) {
  for (size_t i = chain.size(); i > 0 && !f_ex_failed(ctx); --i) {
    const Value& record = chain[i - 1];
    const Value& fields = get(record, type::kFields);
    Value conditions = empty_list();
    for (const Value& c : record_items(get(fields, domain::kChecks))) {
      Value bound = f_ex_bind_domain_check(ctx, base, typmod, get(c, domain_constraint::kCheck));
      if (bound.is_null()) return Value();
      conditions.items().push_back(bound::domain_constraint::make(get(c, domain_constraint::kName), bound));
    }
    // Every layer's failure names the domain the value was meant for.
    node = bound::domcheck::make(I(base), node, get(record, type::kOid), conditions,
                                 B(rt::truth(get(fields, domain::kNotNull))), get(chain.front(), type::kName));
  }
  return f_ex_failed(ctx) ? Value() : node;
}

}  // namespace

Value f_ex_domain_base(const Value& ctx, int64_t domain) {
  std::vector<Value> chain = domain_chain(ctx, domain);
  if (chain.empty()) return Value();
  const Value& inner = get(chain.back(), type::kFields);
  return bound::resolved_type::make(get(inner, domain::kBaseType), get(inner, domain::kBaseTypmod), Value());
}

Value f_ex_held_type(const Value& ctx, const Value& type) {
  if (!f_ty_is_domain(type)) return type;
  Value base = f_ex_domain_base(ctx, int_of(type));
  return base.is_null() ? Value() : bound::resolved_type::oid(base);
}

namespace binder {

Value field_node(const Value& ctx, const Value& declared, const Value& operand, size_t k) {
  Value type = f_ex_held_type(ctx, declared);
  return type.is_null() ? Value() : bound::fieldsel::make(type, operand, I(int64_t(k)));
}

Value routine_call_of(const Value& node) {
  Value call = node;
  for (int layer = 0; tag_is(call, bound::domcheck::kTag) && layer <= limits::kMaxDomainChain; ++layer) {
    call = bound::domcheck::operand(call);
  }
  return tag_is(call, bound::ufunc::kTag) ? call : Value();
}

}  // namespace binder

Value f_ex_bind_domain_check(const Value& ctx, int64_t base, int64_t typmod, const Value& check) {
  Value entry = bound::range_table_entry::make(T(""), T("sub"), Value(), Value::list({T("value")}),
                                               Value::list({I(base)}), Value::list({I(typmod)}), Value(),
                                               empty_list(), Value(), Value(), Value(), Value());
  Value scope = f_ex_scope(Value::list({entry}), Value(), T("check constraints"), get(ctx, ctx::kParamTypes));
  return f_ex_bind_bool(ctx, scope, check, "CHECK");
}

Value f_ex_domain_wrap(const Value& ctx, const Value& node, int64_t domain) {
  if (f_ex_failed(ctx) || node.is_null()) return Value();
  std::vector<Value> chain = domain_chain(ctx, domain);
  if (chain.empty()) return Value();
  const Value& inner = get(chain.back(), type::kFields);
  return wrap(ctx, node, chain, int_of(get(inner, domain::kBaseType)), int_of(get(inner, domain::kBaseTypmod)));
}

Value f_ex_coerce_domain(const Value& ctx, const Value& node, int64_t domain, bool is_explicit, int64_t position) {
  std::vector<Value> chain = domain_chain(ctx, domain);
  if (chain.empty()) return Value();
  const Value& inner = get(chain.back(), type::kFields);
  int64_t base = int_of(get(inner, domain::kBaseType)), typmod = int_of(get(inner, domain::kBaseTypmod));
  Value coerced = f_ex_coerce(ctx, node, base, typmod, is_explicit, position);
  if (f_ex_failed(ctx)) return Value();
  return wrap(ctx, coerced, chain, base, typmod);
}

namespace {

constexpr int kDomainWalkDepth = 32;

using Tables = std::vector<Value>;  // range tables, the node's own level first

// What the walk reads besides the nodes: the catalogue, for the declared
// types of composite fields and of routines' results, and the set calls of
// the expression's own level.
struct Walk {
  const Value& ctx;
  Value srf_calls;
};

int64_t domain_in(const Walk& w, const Value& node, const Tables& tables, int depth);

int64_t domain_type(const Value& type) { return f_ty_is_domain(type) ? int_of(type) : 0; }

// The domain of field k of a value of a table's row type or a composite
// type, as the table's column or the type's attribute declares it, or 0.
int64_t type_field_domain(const Walk& w, int64_t type, size_t k) {
  if (type < oid::kFirstUser || !f_ty_is_record(I(type))) return 0;
  Value relation = f_ca_table_of_type(w.ctx, I(type));
  if (relation.is_list() && rt::eq(get(get(relation, rel::kRowTypes), image_types::kRowType), I(type))) {
    size_t live = 0;
    for (const Value& c : record_items(get(relation, rel::kColumns))) {
      if (rt::truth(get(c, column::kDropped))) continue;
      if (live++ != k) continue;
      bool has_domain = record_items(c).size() > column::kDomain && get(c, column::kDomain).is_int();
      return has_domain ? int_of(get(c, column::kDomain)) : 0;
    }
    return 0;
  }
  Value user = f_mv_type_by_oid(w.ctx, I(type));
  if (!user.is_list() || text_of(get(user, type::kKind)) != "c" || !rt::eq(get(user, type::kOid), I(type))) return 0;
  const rt::ValueList& attributes = record_items(get(user, type::kFields));
  return k < attributes.size() ? domain_type(get(attributes[k], composite_attribute::kType)) : 0;
}

// The domain of output column k of a user routine as it declares it: its
// OUT or TABLE columns, else the fields of its composite result, else its
// one result.
// The visible routine of the OID, or null.
Value routine_of(const Value& ctx, const Value& proc_oid) {
  Value procs = f_mv_procs(ctx, Value());
  for (const Value& proc : record_items(procs)) {
    if (rt::eq(get(proc, proc::kOid), proc_oid)) return proc;
  }
  return Value();
}

int64_t routine_output_domain(const Walk& w, const Value& proc_oid, size_t k) {
  Value proc = routine_of(w.ctx, proc_oid);
  if (proc.is_null()) return 0;
  const Value& columns = get(proc, proc::kColumns);
  if (columns.is_list() && !columns.items().empty()) {
    return k < columns.items().size() ? domain_type(get(columns.items()[k], proc_column::kType)) : 0;
  }
  const Value& returns = get(proc, proc::kReturns);
  if (f_ty_is_domain(returns)) return k == 0 ? int_of(returns) : 0;
  return type_field_domain(w, int_of(returns), k);
}

// The composite type a user routine declares it returns, or 0.
int64_t routine_row_type(const Value& ctx, const Value& proc_oid) {
  Value proc = routine_of(ctx, proc_oid);
  if (proc.is_null()) return 0;
  int64_t returns = int_of(get(proc, proc::kReturns));
  return returns != oid::kRecord && f_ty_is_record(I(returns)) ? returns : 0;
}

// The domain of column k of a function scan's entry, through the calls
// whose columns it lays side by side.
int64_t function_column_domain(const Walk& w, const Value& entry, size_t k, const Tables& tables, int depth) {
  const Value& payload = bound::range_table_entry::payload(entry);
  if (!payload.is_list()) return 0;
  for (const Value& signature : record_items(bound::function_payload::signatures(payload))) {
    size_t width = record_items(bound::srf_signature::names(signature)).size();
    if (k >= width) {
      k -= width;
      continue;
    }
    std::string kind = text_of(bound::srf_signature::kind(signature));
    const rt::ValueList& arguments = record_items(bound::srf_signature::arguments(signature));
    if (kind == "#user") return routine_output_domain(w, late_slot(signature, bound::srf_signature::kExtra), k);
    if (kind == "#scalar" && !arguments.empty()) return domain_in(w, arguments.front(), tables, depth + 1);
    if (kind == "unnest_fields" && !arguments.empty()) {
      return type_field_domain(w, int_of(f_ty_elem(I(type_of(arguments.front())))), k);
    }
    return 0;
  }
  return 0;
}

// The domain of an output column of a query: of its expression, or the one
// domain every VALUES row or both arms of a set operation give it.
int64_t query_column_domain(const Walk& w, const Value& query, size_t column, const Tables& outer, int depth) {
  Tables tables{bound::query_record::range_table(query)};
  tables.insert(tables.end(), outer.begin(), outer.end());
  const Value& setop = bound::query_record::set_operation(query);
  if (setop.is_list() && setop.items().size() > bound::set_operation::kRight) {
    int64_t left = query_column_domain(w, bound::set_operation::left(setop), column, outer, depth + 1);
    int64_t right = query_column_domain(w, bound::set_operation::right(setop), column, outer, depth + 1);
    return left == right ? left : 0;
  }
  // A query's own set calls are not the walk's: columns that read them
  // answer no domain.
  Walk inner{w.ctx, Value()};
  const Value& rows = bound::query_record::values_rows(query);
  if (rows.is_list() && !rows.items().empty()) {
    int64_t found = -1;
    for (const Value& row : rows.items()) {
      int64_t d = column < record_items(row).size() ? domain_in(inner, row.items()[column], tables, depth + 1) : 0;
      if (found >= 0 && d != found) return 0;
      found = d;
    }
    return found < 0 ? 0 : found;
  }
  const rt::ValueList& outputs = record_items(bound::query_record::outputs(query));
  return column < outputs.size() ? domain_in(inner, outputs[column], tables, depth + 1) : 0;
}

// The domain of a column of a range-table entry `up` levels out.
int64_t column_domain(const Walk& w, int64_t up, int64_t index, int64_t column, const Tables& tables, int depth) {
  if (up < 0 || size_t(up) >= tables.size() || column < 0) return 0;
  const rt::ValueList& entries = record_items(tables[size_t(up)]);
  if (index < 0 || size_t(index) >= entries.size()) return 0;
  const Value& entry = entries[size_t(index)];
  std::string kind = text_of(bound::range_table_entry::kind(entry));
  Tables outer(tables.begin() + up + 1, tables.end());
  if (kind == "table") {
    const Value& columns = get(bound::range_table_entry::source(entry), rel::kColumns);
    if (!columns.is_list() || size_t(column) >= columns.items().size()) return 0;
    const Value& c = columns.items()[size_t(column)];
    bool has_domain = record_items(c).size() > column::kDomain && get(c, column::kDomain).is_int();
    return has_domain ? int_of(get(c, column::kDomain)) : 0;
  }
  if (kind == "func") return function_column_domain(w, entry, size_t(column), outer, depth);
  if (kind != "sub" && kind != "latsub") return 0;
  const Value& payload = bound::range_table_entry::payload(entry);
  if (!payload.is_list() || record_items(payload).size() != bound::query_record::kSize) return 0;
  return query_column_domain(w, payload, size_t(column), outer, depth);
}

int64_t var_domain(const Walk& w, const Value& node, const Tables& tables, int depth) {
  return column_domain(w, int_of(bound::var::levels_up(node)), int_of(bound::var::rte(node)),
                       int_of(bound::var::column(node)), tables, depth);
}

// The domain of column k of a set call of the expression's level: a user
// routine's declared output.
int64_t srf_column_domain(const Walk& w, const Value& srfref, size_t k) {
  if (!w.srf_calls.is_list()) return 0;
  const rt::ValueList& calls = record_items(w.srf_calls);
  int64_t index = int_of(bound::srfref::index(srfref));
  if (index < 0 || size_t(index) >= calls.size()) return 0;
  const Value& call = calls[size_t(index)];
  if (text_of(bound::srf_call::producer(call)) != "#user") return 0;
  return routine_output_domain(w, bound::srf_call::kind(call), k);
}

// The domain field k of a record keeps: a procedural record's declared
// field, a row constructor's item, a set call's or a scan's column, else
// the field its composite type declares.
int64_t field_domain(const Walk& w, const Value& node, const Tables& tables, int depth) {
  const Value& operand = bound::fieldsel::operand(node);
  int64_t k = int_of(bound::fieldsel::field(node));
  if (k < 0 || !f_ex_is_node(operand)) return 0;
  Value shape = routine_param_shape(w.ctx, operand);
  if (shape.is_list()) {
    const rt::ValueList& types = record_items(bound::routine_shape::types(shape));
    return size_t(k) < types.size() ? domain_type(types[size_t(k)]) : 0;
  }
  std::string_view tag = tag_of(operand);
  if (tag == bound::rowmake::kTag) {
    const rt::ValueList& items = record_items(bound::rowmake::items(operand));
    return size_t(k) < items.size() ? domain_in(w, items[size_t(k)], tables, depth + 1) : 0;
  }
  if (tag == bound::srfref::kTag && f_ex_srf_record_columns(operand)) return srf_column_domain(w, operand, size_t(k));
  if (tag == bound::wholerow::kTag) {
    const rt::ValueList& columns = record_items(bound::wholerow::columns(operand));
    if (size_t(k) >= columns.size()) return 0;
    return column_domain(w, int_of(bound::wholerow::levels_up(operand)), int_of(bound::wholerow::rte(operand)),
                         int_of(columns[size_t(k)]), tables, depth);
  }
  return type_field_domain(w, type_of(operand), size_t(k));
}

// The one domain all the nodes have, else 0.
int64_t common_domain(const Walk& w, const rt::ValueList& nodes, const Tables& tables, int depth) {
  int64_t found = -1;
  for (const Value& n : nodes) {
    int64_t d = domain_in(w, n, tables, depth + 1);
    if (d == 0 || (found >= 0 && d != found)) return 0;
    found = d;
  }
  return found < 0 ? 0 : found;
}

int64_t domain_in(const Walk& w, const Value& node, const Tables& tables, int depth) {
  if (depth > kDomainWalkDepth || !f_ex_is_node(node)) return 0;
  std::string_view tag = tag_of(node);
  if (tag == bound::domcheck::kTag) return int_of(bound::domcheck::domain(node));
  if (tag == bound::var::kTag) return var_domain(w, node, tables, depth);
  if (tag == bound::fieldsel::kTag) return field_domain(w, node, tables, depth);
  if (tag == bound::srfref::kTag && !f_ex_srf_record_columns(node)) {
    constexpr size_t kOnlyColumn = 0;
    return srf_column_domain(w, node, kOnlyColumn);
  }
  if (tag == bound::coalesce::kTag) {
    return common_domain(w, record_items(bound::coalesce::arguments(node)), tables, depth);
  }
  if (tag == bound::func::kTag) {
    std::string name = text_of(bound::func::name(node));
    if (name != "greatest" && name != "least") return 0;
    return common_domain(w, record_items(bound::func::arguments(node)), tables, depth);
  }
  if (tag == bound::case_node::kTag) {
    rt::ValueList results;
    for (const Value& pair : record_items(bound::case_node::pairs(node))) {
      results.push_back(get(pair, bound::case_pair::kResult));
    }
    results.push_back(bound::case_node::otherwise(node));
    return common_domain(w, results, tables, depth);
  }
  if (tag == bound::sublink::kTag && text_of(bound::sublink::kind(node)) == "scalar") {
    Tables outer{tables};
    constexpr size_t kFirstColumn = 0;
    return query_column_domain(w, bound::sublink::query(node), kFirstColumn, outer, depth);
  }
  return 0;
}

}  // namespace

int64_t f_ex_domain_of(const Value& ctx, const Value& scope, const Value& node) {
  Tables tables;
  for (Value s = scope; s.is_list() && tables.size() < size_t(kDomainWalkDepth); s = bound::bind_scope::parent(s)) {
    tables.push_back(bound::bind_scope::range_table(s));
  }
  Value calls = scope.is_list() ? bound::bind_scope::srf_context(scope) : Value();
  return domain_in(Walk{ctx, calls}, node, tables, 0);
}

int64_t f_ex_query_output_domain(const Value& ctx, const Value& query, size_t column) {
  if (!query.is_list() || record_items(query).size() != bound::query_record::kSize) return 0;
  return query_column_domain(Walk{ctx, Value()}, query, column, Tables{}, 0);
}

int64_t f_ex_routine_row_type(const Value& ctx, const Value& scope, const Value& node) {
  if (!scope.is_list() || type_of(node) != oid::kRecord) return 0;
  if (tag_is(node, bound::srfref::kTag)) {
    const Value& calls = bound::bind_scope::srf_context(scope);
    int64_t index = int_of(bound::srfref::index(node));
    if (!calls.is_list() || index < 0 || size_t(index) >= calls.items().size()) return 0;
    const Value& call = calls.items()[size_t(index)];
    if (text_of(bound::srf_call::producer(call)) != "#user") return 0;
    return routine_row_type(ctx, bound::srf_call::kind(call));
  }
  if (!tag_is(node, bound::wholerow::kTag)) return 0;
  Value level = scope;
  for (int64_t up = int_of(bound::wholerow::levels_up(node)); up > 0 && level.is_list(); --up) {
    level = bound::bind_scope::parent(level);
  }
  if (!level.is_list()) return 0;
  const rt::ValueList& entries = record_items(bound::bind_scope::range_table(level));
  int64_t index = int_of(bound::wholerow::rte(node));
  if (index < 0 || size_t(index) >= entries.size()) return 0;
  const Value& entry = entries[size_t(index)];
  const Value& payload = bound::range_table_entry::payload(entry);
  if (text_of(bound::range_table_entry::kind(entry)) != "func" || !payload.is_list() ||
      rt::truth(bound::function_payload::ordinality(payload))) {
    return 0;
  }
  const rt::ValueList& signatures = record_items(bound::function_payload::signatures(payload));
  if (signatures.size() != 1 || text_of(bound::srf_signature::kind(signatures.front())) != "#user") return 0;
  return routine_row_type(ctx, late_slot(signatures.front(), bound::srf_signature::kExtra));
}

}  // namespace pg_library
