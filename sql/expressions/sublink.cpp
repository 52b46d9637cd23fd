// Subquery expressions: EXISTS, scalar, ARRAY, IN and row subqueries. The
// subquery runs in the executor (its re-entry f_ex_run_query) with the
// current environment as its parent, so a correlated
// subquery reads the outer row, and each evaluation runs it to the end
// before anything else of the node is looked at. A subquery that reads no
// column of an enclosing query gives the same rows for every outer row: a
// plan run keeps them after the first evaluation (ctx slot once), as an
// initial plan would.
#include "sql/binder/binder.h"
#include "sql/binder/generated/nodes.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/dispatch.h"
#include "sql/types/types.h"
#include "value/budget.h"

#include <algorithm>
#include <vector>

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

// The kept entry [node, rows, IN probe] of this plan run for the node (rows
// null: the subquery reads an enclosing row), made on the first evaluation;
// null outside a plan run.
Value* kept_entry(const Value& ctx, const Value& node) {
  if (!ctx.is_list() || ctx.items().size() <= ctx::kOnce) return nullptr;
  Value& slot = ctx.items()[ctx::kOnce];
  if (slot.is_null()) return nullptr;
  if (!slot.is_list()) slot = Value::list();
  for (Value& entry : slot.items()) {
    if (get(entry, once_entry::kNode).same(node)) return &entry;
  }
  Value rows = f_ex_reads_enclosing(bound::sublink::query(node)) ? Value() : Value::boolean(false);
  slot.items().push_back(Value::list({node, std::move(rows), Value()}));
  return &slot.items().back();
}

// An IN list probed by many rows: its values converted to the comparison
// type and sorted by that type's order, so that each probe is a binary
// search with the same comparison a scan would make. [values, saw null].
Value make_in_probe(const Value& ctx, const Value& node, const Value& rows) {
  const Value& type = bound::sublink::comparison_type(node);
  const Value& from = column_type(bound::sublink::query(node), 0);
  std::vector<Value> values;
  bool saw_null = false;
  rt::Budget budget = rt::Budget::unbounded();
  for (const Value& row : record_items(rows)) {
    budget.spend();
    Value v = first_value(row);
    if (v.is_null()) {
      saw_null = true;
      continue;
    }
    if (!to_comparison_type(ctx, v, from, type)) return Value();
    values.push_back(std::move(v));
  }
  std::sort(values.begin(), values.end(), [&](const Value& a, const Value& b) {
    return !f_ex_failed(ctx) && ex_compare_values(ctx, type, a, b) < 0;
  });
  if (f_ex_failed(ctx)) return Value();
  return Value::list({Value::list(rt::ValueList(values.begin(), values.end())), Value::boolean(saw_null)});
}

Value probe_in(const Value& ctx, const Value& node, const Value& probe, const Value& left) {
  const Value& type = bound::sublink::comparison_type(node);
  const rt::ValueList& values = record_items(in_probe::values(probe));
  auto at = std::lower_bound(values.begin(), values.end(), left, [&](const Value& a, const Value& b) {
    return !f_ex_failed(ctx) && ex_compare_values(ctx, type, a, b) < 0;
  });
  bool found = at != values.end() && !f_ex_failed(ctx) && ex_compare_values(ctx, type, *at, left) == 0;
  if (f_ex_failed(ctx)) return Value();
  return f_ex_in_result(found, rt::truth(in_probe::saw_null(probe)), rt::truth(bound::sublink::negated(node)));
}

Value subquery_rows(const Value& ctx, const Value& node, const Value& env) {
  Value* kept = kept_entry(ctx, node);
  if (kept != nullptr && get(*kept, once_entry::kRows).is_list()) return get(*kept, once_entry::kRows);
  bool keep = kept != nullptr && !get(*kept, once_entry::kRows).is_null();
  Value rows = f_ex_run_query(ctx, bound::sublink::query(node), env);
  if (f_ex_failed(ctx)) return Value();
  // Found again: the list may have grown while the subquery ran its own.
  if (keep) put(*kept_entry(ctx, node), once_entry::kRows, rows);
  return rows;
}

}  // namespace

Value in_sub_values(const Value& ctx, const Value& node, const Value& env) {
  Value rows = subquery_rows(ctx, node, env);
  if (f_ex_failed(ctx)) return Value();
  Value* kept = kept_entry(ctx, node);
  bool keep = kept != nullptr && get(*kept, once_entry::kRows).is_list();
  Value probe = keep ? get(*kept, once_entry::kProbe) : Value();
  if (probe.is_null()) {
    probe = make_in_probe(ctx, node, rows);
    if (f_ex_failed(ctx) || probe.is_null()) return Value();
    if (keep) put(*kept_entry(ctx, node), once_entry::kProbe, probe);
  }
  const Value& type = bound::sublink::comparison_type(node);
  rt::ValueList distinct;
  for (const Value& v : record_items(in_probe::values(probe))) {
    if (!distinct.empty() && ex_compare_values(ctx, type, distinct.back(), v) == 0) continue;
    if (f_ex_failed(ctx)) return Value();
    distinct.push_back(v);
  }
  return Value::list(std::move(distinct));
}

Value eval_sublink(const Value& ctx, const Value& node, const Value& env, int depth) {
  // A subquery may run once per row: what it holds is given back once its
  // rows are read.
  MemoryScope scope(ctx);
  Value rows = subquery_rows(ctx, node, env);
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
  Value* kept = kept_entry(ctx, node);
  if (kept == nullptr || !get(*kept, once_entry::kRows).is_list()) return eval_in_sub(ctx, node, rows, env, depth);
  Value left = eval(ctx, bound::sublink::operand(node), env, depth);
  if (f_ex_failed(ctx)) return Value();
  bool negated = rt::truth(bound::sublink::negated(node));
  if (left.is_null()) return record_items(rows).empty() ? boolean(negated) : Value();
  if (get(*kept, once_entry::kProbe).is_null()) {
    Value probe = make_in_probe(ctx, node, rows);
    if (f_ex_failed(ctx)) return Value();
    kept = kept_entry(ctx, node);
    put(*kept, once_entry::kProbe, probe);
  }
  Value probe = get(*kept, once_entry::kProbe);
  return probe_in(ctx, node, probe, left);
}

}  // namespace pg_library::expr

namespace pg_library {

rt::Value f_ex_in_sub_values(const rt::Value& ctx, const rt::Value& node, const rt::Value& env) {
  return expr::in_sub_values(ctx, node, env);
}

}  // namespace pg_library
