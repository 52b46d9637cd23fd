// GROUP BY items and the grouping check. A GROUP BY name is tried first as
// an input column (under a probe context whose error is thrown away), then
// as an output name; an ordinal names an output expression. The check walks
// each output, HAVING and ORDER BY expression of a grouped query with an
// explicit stack: a subtree equal to a GROUP BY expression passes, a column
// of the query's own level outside one fails. A sublink or an ANY/ALL over a
// subquery is checked through its left operand, and its query is searched
// for columns of the grouped level that are not grouped, which PostgreSQL
// reports as "subquery uses ungrouped column". As in PostgreSQL, a column
// of a table whose primary key columns are all GROUP BY columns is grouped
// too: it depends on them.
#include <vector>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/parser/generated/trees.h"

namespace pg_library {

using namespace binder;
namespace qr = bound::query_record;
namespace rte = bound::range_table_entry;

namespace {

Value probe_context(const Value& ctx) {
  Value probe = blank_record(ctx.items().size());
  for (size_t slot : {ctx::kServer, ctx::kDatabase, ctx::kSession, ctx::kParams, ctx::kParamTypes, ctx::kSnapshot,
                      ctx::kWith, ctx::kFunctionScope, ctx::kRoleOverride}) {
    if (slot < ctx.items().size()) put(probe, slot, get(ctx, slot));
  }
  put(probe, ctx::kNotices, empty_list());
  put(probe, ctx::kReported, empty_list());
  return probe;
}

bool grouped_by(const Value& query, const Value& node) {
  for (const Value& group : qr::group_by(query).items()) {
    if (f_ex_same(node, group)) return true;
  }
  return false;
}

// Whether the query's own table entry `rte` has a primary key whose every
// column is a GROUP BY column, so that each of its columns is grouped.
bool key_grouped(const Value& ctx, const Value& query, const Value& rte_index) {
  const Value& entry = rt::item_at(qr::range_table(query), size_t(int_of(rte_index)));
  if (text_of(rte::kind(entry)) != "table" || !rte::source(entry).is_list()) return false;
  Value constraints = f_ca_constraints(ctx, rte::source(entry));
  for (const Value& c : record_items(constraints)) {
    if (text_of(get(c, cons::kKind)) != "p") continue;
    for (const Value& column : list_items(c, cons::kColumns)) {
      bool found = false;
      for (const Value& group : qr::group_by(query).items()) {
        found = tag_is(group, bound::var::kTag) && int_of(bound::var::levels_up(group)) == 0 &&
                rt::eq(bound::var::rte(group), rte_index) && rt::eq(bound::var::column(group), column);
        if (found) break;
      }
      if (!found) return false;
    }
    return true;
  }
  return false;
}

std::string column_label(const Value& query, const Value& var) {
  const Value& entry = rt::item_at(qr::range_table(query), size_t(int_of(bound::var::rte(var))));
  int64_t column = int_of(bound::var::column(var));
  std::string name = column < 0 ? "?" : text_of(rt::item_at(rte::names(entry), size_t(column)));
  return text_of(rte::alias(entry)) + "." + name;
}

// A sublink's or ANY/ALL subquery's query, or null.
Value nested_query(const Value& node) {
  if (tag_is(node, bound::sublink::kTag)) return bound::sublink::query(node);
  if (tag_is(node, bound::quant::kTag) && text_of(bound::quant::source_kind(node)) == "sub") {
    return bound::quant::source(node);
  }
  return Value();
}

struct Pending {
  Value item;
  int64_t depth;  // query levels below the grouped one
  bool is_query;
};

void push_query(std::vector<Pending>& stack, const Value& query, int64_t depth) {
  if (query.is_list()) stack.push_back({query, depth, true});
}

// Every expression a query holds, and the queries nested in its FROM and
// set operation, pushed for the ungrouped-column search.
void push_query_parts(std::vector<Pending>& stack, const Value& query, int64_t depth) {
  auto node = [&](const Value& v) {
    if (f_ex_is_node(v)) stack.push_back({v, depth, false});
  };
  auto nodes = [&](const Value& list) {
    if (!list.is_list()) return;
    for (const Value& v : list.items()) node(v);
  };
  nodes(qr::outputs(query));
  node(qr::where(query));
  node(qr::having(query));
  nodes(qr::group_by(query));
  for (const Value& key : qr::sort_keys(query).items()) node(bound::sort_key::target(key));
  if (qr::values_rows(query).is_list()) {
    for (const Value& row : qr::values_rows(query).items()) nodes(row);
  }
  for (const Value& call : qr::srf_calls(query).items()) nodes(bound::srf_call::arguments(call));
  for (const Value& call : qr::aggregates(query).items()) {
    nodes(bound::aggregate_descriptor::arguments(call));
    if (call.items().size() <= bound::aggregate_descriptor::kFilter) continue;
    for (const Value& key : bound::aggregate_descriptor::order_by(call).items()) node(bound::sort_key::target(key));
    node(bound::aggregate_descriptor::filter(call));
  }
  std::vector<Value> from(qr::from(query).items().begin(), qr::from(query).items().end());
  while (!from.empty()) {
    Value item = std::move(from.back());
    from.pop_back();
    if (!tag_is(item, bound::from_join::kTag)) continue;
    node(bound::from_join::condition(item));
    from.push_back(bound::from_join::left(item));
    from.push_back(bound::from_join::right(item));
  }
  for (const Value& entry : qr::range_table(query).items()) {
    std::string kind = text_of(rte::kind(entry));
    if (kind == "sub" || kind == "latsub") push_query(stack, rte::payload(entry), depth + 1);
  }
  const Value& setop = qr::set_operation(query);
  if (setop.is_list() && text_of(bound::set_operation::op(setop)) != "recursive") {
    push_query(stack, bound::set_operation::left(setop), depth);
    push_query(stack, bound::set_operation::right(setop), depth);
  }
}

// Fails 42803 when the query (depth levels below `grouped`) uses a column of
// the grouped level that is no GROUP BY column.
void check_subquery(const Value& ctx, const Value& grouped, const Value& sub, int64_t depth) {
  std::vector<Pending> stack;
  push_query(stack, sub, depth);
  while (!stack.empty() && !f_ex_failed(ctx)) {
    Pending top = std::move(stack.back());
    stack.pop_back();
    if (top.is_query) {
      push_query_parts(stack, top.item, top.depth);
      continue;
    }
    const Value& node = top.item;
    if (tag_is(node, bound::var::kTag) && int_of(bound::var::levels_up(node)) == top.depth) {
      Value own = rt::message_copy(node);
      own.items()[bound::var::kLevelsUp] = I(0);
      if (!grouped_by(grouped, own) && !key_grouped(ctx, grouped, bound::var::rte(own))) {
        fail(ctx, "42803", "subquery uses ungrouped column \"" + column_label(grouped, own) + "\" from outer query",
             0);
      }
      continue;
    }
    push_query(stack, nested_query(node), top.depth + 1);
    std::vector<Value> operands;
    f_ex_operands(node, operands);
    for (Value& operand : operands) stack.push_back({std::move(operand), top.depth, false});
  }
}

// An output that expands a set is made after grouping, so it cannot be
// grouped by: refused as a set call written in GROUP BY is.
Value grouped_output(const Value& ctx, const Value& output, int64_t position) {
  if (f_ex_has_srf(output)) return f_ex_srf_refuse(ctx, Value(), position);
  return output;
}

}  // namespace

bool f_ex_is_int_lit(const Value& item) {
  return tag_is(item, tree::lit::kTag) && text_of(tree::lit::kind(item)) == "int";
}

bool f_ex_is_other_lit(const Value& item) {
  if (!tag_is(item, tree::lit::kTag)) return false;
  const Value kind = tree::lit::kind(item);
  const std::string word = text_of(kind);
  return word == "num" || word == "str" || word == "null" || word == "bool";
}

Value f_ex_bind_group(const Value& ctx, const Value& query, const Value& scope, const Value& item) {
  if (f_ex_failed(ctx)) return Value();
  if (f_ex_is_other_lit(item)) {
    return fail(ctx, "42601", "non-integer constant in GROUP BY", int_of(tree::lit::position(item)));
  }
  if (f_ex_is_int_lit(item)) {
    f_ex_note_value_read(ctx);
    int64_t n = 0;
    bool small = rt::to_int64(tree::lit::value(item), n);
    const Value& outputs = qr::outputs(query);
    if (!small || n < 1 || size_t(n) > outputs.items().size()) {
      return fail(ctx, "42P10",
                  "GROUP BY position " + rt::integer_text(tree::lit::value(item)) + " is not in select list",
                  int_of(tree::lit::position(item)));
    }
    return grouped_output(ctx, outputs.items()[size_t(n - 1)], int_of(tree::lit::position(item)));
  }
  if (tag_is(item, tree::col::kTag) && tree::col::qualifier(item).is_null()) {
    Value probe = probe_context(ctx);
    Value node = f_ex_bind(probe, scope, item);
    if (!f_ex_failed(probe)) return node;
    int64_t index = output_named(query, tree::col::name(item));
    if (index >= 0) {
      return grouped_output(ctx, rt::item_at(qr::outputs(query), size_t(index)), int_of(tree::col::position(item)));
    }
  }
  return f_ex_bind(ctx, scope, item);
}

Value f_ex_check_grouped(const Value& ctx, const Value& query, const Value& node) {
  std::vector<Value> stack;
  if (f_ex_is_node(node)) stack.push_back(node);
  while (!stack.empty() && !f_ex_failed(ctx)) {
    Value top = std::move(stack.back());
    stack.pop_back();
    if (grouped_by(query, top)) continue;
    std::string_view tag = tag_of(top);
    if (tag == bound::agg::kTag || tag == bound::const_node::kTag || tag == bound::param::kTag ||
        tag == bound::srfref::kTag) {
      continue;
    }
    if (tag == bound::var::kTag || tag == bound::wholerow::kTag) {
      bool var = tag == bound::var::kTag;
      if (int_of(var ? bound::var::levels_up(top) : bound::wholerow::levels_up(top)) > 0) continue;
      if (key_grouped(ctx, query, var ? bound::var::rte(top) : bound::wholerow::rte(top))) continue;
      std::string label = var
                              ? column_label(query, top)
                              : text_of(rte::alias(rt::item_at(qr::range_table(query),
                                                               size_t(int_of(bound::wholerow::rte(top)))))) +
                                    ".*";
      fail(ctx, "42803", "column \"" + label + "\" must appear in the GROUP BY clause or be used in an aggregate function",
           0);
      break;
    }
    Value sub = nested_query(top);
    if (!sub.is_null()) check_subquery(ctx, query, sub, 1);
    f_ex_operands(top, stack);
  }
  return Value();
}

}  // namespace pg_library
