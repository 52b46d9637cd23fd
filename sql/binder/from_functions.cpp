// Views and function calls in FROM. A view's stored query is analysed
// afresh at every use, with no parent scope and none of the statement's
// WITH queries, and each expansion spends one level of the engine-wide
// nesting budget, so a view that reaches itself fails 54001 instead of
// recursing without end. Function calls (several with ROWS FROM, or a
// multi-argument unnest) become one "func" entry whose columns are the
// calls' columns side by side, then an optional ordinality column.
#include <vector>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/binder/limits.h"
#include "sql/catalog/catalog.h"
#include "sql/parser/generated/trees.h"
#include "sql/parser/parser.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"

namespace pg_library {

using namespace binder;
namespace rte = bound::range_table_entry;
namespace qr = bound::query_record;
namespace sig = bound::srf_signature;
namespace ff = tree::from_function;
namespace f = tree::func;

namespace {

Value leaf_of_last(const Value& query) {
  return bound::from_rte::make(I(int64_t(qr::range_table(query).items().size()) - 1));
}

// The calls of the item, a multi-argument unnest split into one call per argument.
std::vector<Value> expanded_calls(const Value& item) {
  std::vector<Value> calls;
  for (const Value& call : ff::calls(item).items()) {
    const Value& args = f::arguments(call);
    if (text_of(f::name(call)) != "unnest" || args.items().size() < 2) {
      calls.push_back(call);
      continue;
    }
    for (const Value& a : args.items()) {
      calls.push_back(Value::list({T(tree::func::kTag), T("unnest"), Value::list({a}), B(false), B(false),
                                   f::position(call)}));
    }
  }
  return calls;
}

bool has_definitions(const Value& columns) {
  if (!columns.is_list()) return false;
  for (const Value& c : columns.items()) {
    if (!tree::coldef::type(c).is_null()) return true;
  }
  return false;
}

// Whether the arguments read a column of this query level or run a subquery.
bool reads_level(const Value& arguments) {
  std::vector<Value> stack(arguments.items().begin(), arguments.items().end());
  while (!stack.empty()) {
    Value top = std::move(stack.back());
    stack.pop_back();
    if (tag_is(top, bound::var::kTag) && int_of(bound::var::levels_up(top)) == 0) return true;
    if (tag_is(top, bound::wholerow::kTag) && int_of(bound::wholerow::levels_up(top)) == 0) return true;
    if (tag_is(top, bound::sublink::kTag)) return true;
    if (tag_is(top, bound::quant::kTag) && text_of(bound::quant::source_kind(top)) == "sub") return true;
    f_ex_operands(top, stack);
  }
  return false;
}

// The name of a routine's one OUT, INOUT or TABLE column, or null.
Value single_output_name(const Value& proc) {
  Value name;
  for (const Value& a : record_items(get(proc, proc::kArgs))) {
    std::string mode = text_of(get(a, arg::kMode));
    if (mode == "o" || mode == "b" || mode == "t") name = get(a, arg::kName);
  }
  return name;
}

}  // namespace

namespace binder {

// A user function that returns a set or several columns scans as the
// rows it returns ("#user", its OID in the extra slot); null for one that
// returns one value. In FROM (`definitions` a list, possibly empty) a
// function declared to return record without output columns takes its
// columns from the column definition list, which it needs; any other
// function refuses one. Null with the error stored then.
Value user_signature(const Value& ctx, const Value& name, const Value& node, const Value& definitions,
                     int64_t position) {
  const Value procs = f_mv_procs(ctx, name);
  for (const Value& proc : record_items(procs)) {
    if (!rt::eq(get(proc, proc::kOid), bound::ufunc::oid(node))) continue;
    // A record made without a column list (as older images hold) has none.
    const Value& listed = get(proc, proc::kColumns);
    const rt::ValueList no_columns;
    const rt::ValueList& columns = listed.is_list() ? listed.items() : no_columns;
    Value names = empty_list(), types = empty_list(), typmods = empty_list();
    bool in_from = definitions.is_list();
    bool defined = has_definitions(definitions);
    bool bare_record = columns.empty() && int_of(get(proc, proc::kReturns)) == oid::kRecord;
    Value table = columns.empty() ? f_ca_table_of_type(ctx, get(proc, proc::kReturns)) : Value();
    bool row_type =
        !table.is_null() && rt::eq(get(get(table, rel::kRowTypes), image_types::kRowType), get(proc, proc::kReturns));
    Value user = columns.empty() && !row_type ? f_mv_type_by_oid(ctx, get(proc, proc::kReturns)) : Value();
    bool composite = row_type || (user.is_list() && text_of(get(user, type::kKind)) == "c");
    if (defined && !bare_record) {
      int64_t at = int_of(tree::coldef::position(definitions.items().front()));
      std::string why = !columns.empty() ? "a column definition list is redundant for a function with OUT parameters"
                        : composite ? "a column definition list is redundant for a function returning a named composite type"
                                    : "a column definition list is only allowed for functions returning \"record\"";
      return fail(ctx, "42601", why, at);
    }
    if (in_from && bare_record && !defined) {
      return fail(ctx, "42601", "a column definition list is required for functions returning \"record\"", position);
    }
    if (defined) {
      for (const Value& d : definitions.items()) {
        if (tree::coldef::type(d).is_null()) {
          return fail(ctx, "42601", "a column definition list is required for functions returning \"record\"",
                      position);
        }
        Value resolved = f_ex_resolve_type(ctx, tree::coldef::type(d));
        if (!rt::truth(rec::conversion::ok(resolved))) {
          f_ex_fail_pair(ctx, rec::conversion::value(resolved), I(int_of(tree::coldef::position(d))));
          return Value();
        }
        const Value& type = rec::conversion::value(resolved);
        names.items().push_back(tree::coldef::name(d));
        types.items().push_back(bound::resolved_type::oid(type));
        typmods.items().push_back(bound::resolved_type::typmod(type));
      }
      return Value::list({T("#user"), bound::ufunc::arguments(node), names, types, typmods, get(proc, proc::kOid)});
    }
    // A single value scans as one column, named by its output parameter
    // when it has one; a composite one as its attributes.
    if (columns.empty() && !bool_at(proc, proc::kSet) && !composite && single_output_name(proc).is_null()) {
      return Value();
    }
    for (const Value& c : columns) {
      Value held = f_ex_held_type(ctx, get(c, proc_column::kType));
      if (held.is_null()) return Value();
      names.items().push_back(get(c, proc_column::kName));
      types.items().push_back(held);
      typmods.items().push_back(I(-1));
    }
    if (row_type) {
      for (const Value& c : list_items(table, rel::kColumns)) {
        if (rt::truth(get(c, column::kDropped))) continue;
        Value held = f_ex_held_type(ctx, get(c, column::kType));
        if (held.is_null()) return Value();
        names.items().push_back(get(c, column::kName));
        types.items().push_back(held);
        typmods.items().push_back(get(c, column::kTypmod));
      }
    } else if (composite) {
      for (const Value& a : record_items(get(user, type::kFields))) {
        Value held = f_ex_held_type(ctx, get(a, composite_attribute::kType));
        if (held.is_null()) return Value();
        names.items().push_back(get(a, composite_attribute::kName));
        types.items().push_back(held);
        typmods.items().push_back(I(-1));
      }
    } else if (columns.empty()) {
      Value held = f_ex_held_type(ctx, get(proc, proc::kReturns));
      if (held.is_null()) return Value();
      names.items().push_back(single_output_name(proc));
      types.items().push_back(held);
      typmods.items().push_back(I(-1));
    }
    return Value::list({T("#user"), bound::ufunc::arguments(node), names, types, typmods, get(proc, proc::kOid)});
  }
  return Value();
}

}  // namespace binder

namespace {

// In FROM, unnest of an array of a composite type scans as the type's
// fields ("unnest_fields"), as a function returning that type does.
Value composite_elements(const Value& ctx, const Value& signature) {
  if (!signature.is_list() || text_of(sig::kind(signature)) != "unnest") return signature;
  Value fields = user_composite_fields(ctx, int_of(sig::types(signature).items().front()));
  if (fields.is_null()) return signature;
  const Value& names = fields.items().front();
  Value typmods = Value::list(rt::ValueList(names.items().size(), I(-1)));
  Value types = empty_list();
  for (const Value& declared : fields.items().back().items()) {
    Value held = f_ex_held_type(ctx, declared);
    if (held.is_null()) return Value();
    types.items().push_back(held);
  }
  return sig::make(T("unnest_fields"), sig::arguments(signature), names, types, typmods);
}

Value call_signature(const Value& ctx, const Value& scope, const Value& item, const Value& call, bool as_call = false) {
  std::string name = text_of(f::name(call));
  int64_t position = int_of(f::position(call));
  if (as_call || !f_ex_srf_name(name) || f_ex_call_schema(call) == "public") {
    Value node = as_call ? f_ex_bind_func(ctx, scope, call) : f_ex_bind(ctx, scope, call);
    if (f_ex_failed(ctx)) {
      const Value& error = get(ctx, ctx::kError);
      if (text_of(get(error, sql_error::kSqlstate)) == "42803") {
        put(error, sql_error::kMessage, T("aggregate functions are not allowed in functions in FROM"));
      }
      return Value();
    }
    const Value& columns = ff::columns(item);
    // A routine of a domain result is its call inside the domain's checks;
    // its rows meet them as they are read (f_ex_proc_rows).
    Value call_node = routine_call_of(node);
    if (!call_node.is_null()) {
      Value user = user_signature(ctx, f::name(call), call_node, columns.is_list() ? columns : empty_list(), position);
      if (f_ex_failed(ctx)) return Value();
      if (!user.is_null()) return user;
    }
    if (has_definitions(columns)) {
      // A simple SQL function bound as its expression returns one value.
      return fail(ctx, "42601", "a column definition list is only allowed for functions returning \"record\"",
                  int_of(tree::coldef::position(columns.items().front())));
    }
    if (type_of(node) == oid::kUnknown) node = bound::retype::make(I(oid::kText), node);
    return sig::make(T("#scalar"), Value::list({node}), Value::list({Value()}), Value::list({I(type_of(node))}),
                     Value::list({I(-1)}));
  }
  std::vector<Value> args;
  if (!srf_arguments(ctx, scope, call, args)) return Value();
  if (f_ex_populate_name(name)) {
    const Value& columns = ff::columns(item);
    return f_ex_populate_signature(ctx, name, std::move(args), position, has_definitions(columns) ? columns : Value());
  }
  if (has_definitions(ff::columns(item))) {
    return fail(ctx, "42601", "a column definition list is only allowed for functions returning \"record\"",
                int_of(ff::position(item)));
  }
  const std::vector<Value> given = args;
  Value signature = f_ex_srf_signature(ctx, name, std::move(args), position);
  // Arguments the built-in does not take may be a user routine's of the name.
  if (f_ex_user_takes_over(ctx, call, given)) return call_signature(ctx, scope, item, call, true);
  return composite_elements(ctx, signature);
}

}  // namespace

Value f_ex_bind_function_rte(const Value& ctx, const Value& query, const Value& scope, const Value& item) {
  Value argument_scope =
      bound::bind_scope::make(qr::range_table(query), bound::bind_scope::parent(scope), Value(),
                              get(ctx, ctx::kParamTypes), T("#from"));
  std::vector<Value> calls = expanded_calls(item);
  const Value& alias = ff::alias(item);
  Value signatures = empty_list(), names = empty_list(), types = empty_list(), typmods = empty_list();
  bool lateral = false;
  for (const Value& call : calls) {
    Value signature = call_signature(ctx, argument_scope, item, call);
    if (f_ex_failed(ctx) || signature.is_null()) return Value();
    signatures.items().push_back(signature);
    lateral = lateral || reads_level(sig::arguments(signature));
    for (size_t k = 0; k < sig::names(signature).items().size(); ++k) {
      Value name = sig::names(signature).items()[k];
      if (name.is_null()) name = calls.size() == 1 && !alias.is_null() ? alias : f::name(call);
      names.items().push_back(name);
      types.items().push_back(sig::types(signature).items()[k]);
      typmods.items().push_back(sig::typmods(signature).items()[k]);
    }
  }
  bool ordinality = rt::truth(ff::ordinality(item));
  if (ordinality) {
    names.items().push_back(T("ordinality"));
    types.items().push_back(I(oid::kInt8));
    typmods.items().push_back(I(-1));
  }
  Value entry_alias = alias.is_null() ? f::name(calls.front()) : alias;
  int64_t position = int_of(ff::position(item));
  if (f_ex_check_alias(ctx, query, entry_alias, position).is_null()) return Value();
  Value payload = bound::function_payload::make(signatures, B(ordinality), B(lateral));
  Value entry =
      rte::make(entry_alias, T("func"), Value(), names, types, typmods, payload, empty_list(), Value(), Value(), Value(),
                Value());
  qr::range_table(query).items().push_back(entry);
  if (f_ex_rename_columns(ctx, entry, ff::columns(item), position).is_null()) return Value();
  return leaf_of_last(query);
}

Value f_ex_view_ast(const Value& relation) {
  const Value& definition = get(relation, rel::kView);
  if (get(definition, view::kParsed).is_null()) {
    Value script = f_ps_parse_script(get(definition, view::kQuery));
    const Value& statements = tree::script::statements(script);
    if (statements.is_list() && !statements.items().empty()) {
      put(definition, view::kParsed, tree::statement::tree(statements.items().front()));
    }
  }
  return get(definition, view::kParsed);
}

namespace {

// Which of the analysed query's outputs are the view's columns: the view
// column of each output, or -1 for one the view did not have. The query is
// analysed afresh, so a table that gained columns since CREATE VIEW widens
// its stars and function rows; the view keeps the columns it was made with,
// found in order by name and type. Without such a match (a view's own
// column names) the first outputs are the view's.
std::vector<int64_t> view_outputs(const Value& sub, const Value& columns) {
  const rt::ValueList& names = qr::names(sub).items();
  const rt::ValueList& types = qr::types(sub).items();
  size_t count = columns.items().size();
  std::vector<int64_t> picked(count);
  for (size_t i = 0; i < count; ++i) picked[i] = int64_t(i);
  if (types.size() == count || names.size() != types.size()) return picked;
  // Matched from the last column back: a column a table gained comes at the
  // end of its star, before the outputs that followed the star, so a later
  // output of the same name (SELECT *, a + b AS s) is still found first.
  std::vector<int64_t> matched(types.size(), -1);
  size_t j = names.size();
  for (size_t i = count; i-- > 0;) {
    const Value& c = columns.items()[i];
    while (j > 0 && !(names[j - 1].is_text() && text_of(names[j - 1]) == text_of(get(c, column::kName)) &&
                      int_of(types[j - 1]) == int_of(get(c, column::kType)))) {
      --j;
    }
    if (j == 0) return picked;
    matched[--j] = int64_t(i);
  }
  return matched;
}

}  // namespace

std::vector<size_t> f_ex_view_output_indexes(const Value& analysed, const Value& view_columns) {
  std::vector<int64_t> picked = view_outputs(analysed, view_columns);
  std::vector<size_t> out(view_columns.items().size());
  for (size_t j = 0; j < picked.size(); ++j) {
    if (picked[j] >= 0) out[size_t(picked[j])] = j;
  }
  return out;
}

Value f_ex_bind_view(const Value& ctx, const Value& query, const Value& relation, const Value& item) {
  namespace r = tree::rel;
  int64_t position = int_of(r::position(item));
  Value tree = f_ex_view_ast(relation);
  if (tree.is_null()) {
    return fail(ctx, "XX000", "the query of view \"" + text_of(get(relation, rel::kName)) + "\" does not parse",
                position);
  }
  const Value& text = get(get(relation, rel::kView), view::kQuery);
  if (text.is_text() &&
      !f_ex_mem_charge(ctx, limits::kViewBytesPerChar * int64_t(text.text_view().size()))) {
    return Value();
  }
  Value saved_with = get(ctx, ctx::kWith);
  Value saved_deps = get(ctx, ctx::kViewDeps);
  Value saved_role = get(ctx, ctx::kRoleOverride);
  put(ctx, ctx::kWith, empty_list());
  put(ctx, ctx::kViewDeps, Value());
  // The view's relations are checked against the view's owner.
  put(ctx, ctx::kRoleOverride, f_ro_view_owner(ctx, relation));
  Value sub;
  {
    NestingLevel level(ctx, limits::kCallLevels);
    if (!f_ex_failed(ctx)) sub = f_ex_analyze_query(ctx, tree, Value());
  }
  put(ctx, ctx::kWith, saved_with);
  put(ctx, ctx::kViewDeps, saved_deps);
  put(ctx, ctx::kRoleOverride, saved_role);
  if (f_ex_failed(ctx)) return Value();
  const Value& columns = get(relation, rel::kColumns);
  size_t count = columns.items().size();
  if (qr::types(sub).items().size() < count) {
    return fail(ctx, "42P16",
                "view \"" + text_of(get(relation, rel::kName)) + "\" no longer has the columns it was created with",
                position);
  }
  Value alias = r::alias(item).is_null() ? r::name(item) : r::alias(item);
  if (f_ex_check_alias(ctx, query, alias, position).is_null()) return Value();
  std::vector<int64_t> picked = view_outputs(sub, columns);
  Value names = empty_list(), types = empty_list(), typmods = empty_list(), hidden = empty_list();
  for (size_t j = 0; j < picked.size(); ++j) {
    Value name = picked[j] >= 0 ? get(columns.items()[size_t(picked[j])], column::kName)
                                : unlisted_output_name(j);
    if (picked[j] < 0) hidden.items().push_back(name);
    names.items().push_back(name);
    types.items().push_back(qr::types(sub).items()[j]);
    typmods.items().push_back(qr::typmods(sub).items()[j]);
  }
  Value entry = rte::make(alias, T("sub"), relation, names, types, typmods, sub, hidden, Value(), Value(),
                          Value(), Value());
  qr::range_table(query).items().push_back(entry);
  if (f_ex_rename_columns(ctx, entry, r::columns(item), position).is_null()) return Value();
  return leaf_of_last(query);
}

}  // namespace pg_library
