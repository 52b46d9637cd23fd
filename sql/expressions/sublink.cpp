// Subquery expressions: EXISTS, scalar, ARRAY, IN and row subqueries. The
// subquery runs through the executor's query runner (a seam the executor
// fills) with the current environment as its parent, so a correlated
// subquery reads the outer row. Nothing is cached: each evaluation runs the
// subquery to the end before anything else of the node is looked at.
#include "sql/binder/generated/nodes.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/dispatch.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library::expr {
namespace {

using rt::Value;

constexpr std::string_view kTooManyRows = "more than one row returned by a subquery used as an expression";

const Value& first_value(const Value& row) {
  static const Value kNull;
  const rt::ValueList& values = record_items(row);
  return values.empty() ? kNull : values.front();
}

// A subquery value converted to the comparison type; false after recording
// the failed conversion.
bool to_comparison_type(const Value& ctx, Value& v, const Value& from, const Value& to) {
  if (v.is_null() || small(from) == small(to)) return true;
  v = ex_convert(ctx, v, from, to, false);
  return !f_ex_failed(ctx);
}

const Value& column_type(const Value& query, size_t i) {
  static const Value kNone = Value::integer(0);
  const rt::ValueList& types = record_items(bound::query_record::types(query));
  return i < types.size() ? types[i] : kNone;
}

// One subquery row (null: no row) against the row's values.
Value rowsub_cmp(const Value& ctx, const Value& node, const rt::ValueList& values, const Value& row) {
  std::string_view op = rt::r_text(bound::sublink::op(node)).text_view();
  const rt::ValueList& types = record_items(bound::sublink::comparison_type(node));
  const Value& query = bound::sublink::query(node);
  bool equality = op == "=" || op == "<>";
  bool saw_null = false;
  for (size_t i = 0; i < values.size(); ++i) {
    Value right = row.is_null() ? Value() : (i < record_items(row).size() ? row.items()[i] : Value());
    if (values[i].is_null() || right.is_null()) {
      if (!equality) return Value();
      saw_null = true;
      continue;
    }
    if (!to_comparison_type(ctx, right, column_type(query, i), types[i])) return Value();
    int c = ex_compare_values(ctx, types[i], values[i], right);
    if (f_ex_failed(ctx)) return Value();
    if (c != 0) return boolean(equality ? op == "<>" : f_ex_cmp_result(op, c));
  }
  if (saw_null) return Value();
  return boolean(op == "=" || op == "<=" || op == ">=");
}

Value eval_rowsub(const Value& ctx, const Value& node, const Value& rows, const Value& env, int depth) {
  rt::ValueList values;
  for (const Value& item : record_items(bound::sublink::operand(node))) values.push_back(eval(ctx, item, env, depth));
  if (f_ex_failed(ctx)) return Value();
  const rt::ValueList& result = record_items(rows);
  std::string_view combination = rt::r_text(bound::sublink::combination(node)).text_view();
  if (combination == "scalar") {
    if (result.size() > 1) {
      fail(ctx, "21000", kTooManyRows);
      return Value();
    }
    return rowsub_cmp(ctx, node, values, result.empty() ? Value() : result.front());
  }
  bool target = combination == "any";
  bool negated = rt::truth(bound::sublink::negated(node));
  bool saw_null = false;
  rt::Budget budget = rt::Budget::unbounded();
  for (const Value& row : result) {
    budget.spend();
    Value r = rowsub_cmp(ctx, node, values, row);
    if (f_ex_failed(ctx)) return Value();
    if (r.is_null()) saw_null = true;
    else if (r.as_bool() == target) return boolean(target != negated);
  }
  if (saw_null) return Value();
  return boolean(negated ? target : !target);
}

Value eval_in_sub(const Value& ctx, const Value& node, const Value& rows, const Value& env, int depth) {
  Value left = eval(ctx, bound::sublink::operand(node), env, depth);
  const rt::ValueList& result = record_items(rows);
  bool negated = rt::truth(bound::sublink::negated(node));
  if (left.is_null()) return result.empty() ? boolean(negated) : Value();
  const Value& type = bound::sublink::comparison_type(node);
  const Value& from = column_type(bound::sublink::query(node), 0);
  bool found = false, saw_null = false;
  rt::Budget budget = rt::Budget::unbounded();
  for (const Value& row : result) {
    budget.spend();
    Value v = first_value(row);
    if (v.is_null()) {
      saw_null = true;
      continue;
    }
    if (!to_comparison_type(ctx, v, from, type)) return Value();
    if (ex_compare_values(ctx, type, left, v) == 0) found = true;
    if (f_ex_failed(ctx)) return Value();
  }
  return f_ex_in_result(found, saw_null, negated);
}

}  // namespace

Value eval_sublink(const Value& ctx, const Value& node, const Value& env, int depth) {
  // A subquery may run once per row: what it holds is given back once its
  // rows are read.
  MemoryScope scope(ctx);
  const EvalHooks& hooks = eval_hooks(ctx);
  if (hooks.run_query == nullptr) {
    fail(ctx, "0A000", "subqueries are not supported by this engine");
    return Value();
  }
  Value rows = hooks.run_query(ctx, bound::sublink::query(node), env);
  if (f_ex_failed(ctx)) return Value();
  std::string_view kind = rt::r_text(bound::sublink::kind(node)).text_view();
  const rt::ValueList& result = record_items(rows);
  if (kind == "exists") return boolean(!result.empty());
  if (kind == "scalar") {
    if (result.size() > 1) {
      fail(ctx, "21000", kTooManyRows);
      return Value();
    }
    return result.empty() ? Value() : first_value(result.front());
  }
  if (kind == "array") {
    rt::ValueList firsts;
    for (const Value& row : result) firsts.push_back(first_value(row));
    return f_ty_arr1(Value::list(std::move(firsts)));
  }
  if (kind == "row") return eval_rowsub(ctx, node, rows, env, depth);
  return eval_in_sub(ctx, node, rows, env, depth);
}

}  // namespace pg_library::expr
