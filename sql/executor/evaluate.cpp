// The executor's road to expression evaluation. The column, parameter and
// boolean nodes the scans, joins and the planner's keys meet are read here
// directly; the row environment climbs its parent slot once per level.
#include "sql/binder/binder.h"
#include "sql/parser/parser.h"
#include "sql/executor/internal/eval.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

Value column_of(const Value& node, const Value& environment) {
  Value e = environment;
  for (int64_t up = int_at(node, bound::var::kLevelsUp); up > 0; --up) {
    if (e.is_null()) return Value();
    e = get(e, bound::row_environment::kParent);
  }
  if (e.is_null()) return Value();
  const rt::ValueList& row = list_items(e, bound::row_environment::kRow);
  int64_t r = int_at(node, bound::var::kRte), c = int_at(node, bound::var::kColumn);
  if (r < 0 || size_t(r) >= row.size() || row[size_t(r)].is_null() || c < 0) return Value();
  const Value& slot = row[size_t(r)];
  const Value& values = bool_at(node, bound::var::kFromTable) ? get(slot, row::kValues) : slot;
  const rt::ValueList& items = record_items(values);
  return size_t(c) < items.size() ? items[size_t(c)] : Value();
}

Value truth(bool b) { return Value::boolean(b); }

Value compare(const Value& ctx, const Value& node, const Value& environment) {
  Value l = ex_eval(ctx, get(node, bound::cmp::kLeft), environment);
  Value r = ex_eval(ctx, get(node, bound::cmp::kRight), environment);
  if (l.is_null() || r.is_null()) return Value();
  int c = compare_values(get(node, bound::cmp::kComparisonType), l, r);
  std::string_view op = rt::r_text(get(node, bound::cmp::kOp)).text_view();
  if (op == "=") return truth(c == 0);
  if (op == "<>") return truth(c != 0);
  if (op == "<") return truth(c < 0);
  if (op == ">") return truth(c > 0);
  if (op == "<=") return truth(c <= 0);
  return truth(c >= 0);
}

Value logic(const Value& ctx, const Value& node, const Value& environment, bool is_and) {
  Value l = ex_eval(ctx, get(node, bound::and_node::kLeft), environment);
  if (l.is_bool() && l.as_bool() != is_and) return l;
  Value r = ex_eval(ctx, get(node, bound::and_node::kRight), environment);
  if (r.is_bool() && r.as_bool() != is_and) return r;
  if (l.is_null() || r.is_null()) return Value();
  return truth(is_and);
}

}  // namespace

bool node_is(const Value& v) {
  return v.is_list() && v.items().size() >= 2 && v.items()[kTagSlot].is_text();
}
std::string_view node_tag(const Value& node) { return rt::r_text(get(node, kTagSlot)).text_view(); }

Value row_environment(const Value& row, const Value& parent, const Value& aggregates) {
  return Value::list({row, parent, aggregates});
}
Value empty_environment(const Value& parent) { return row_environment(Value::list(), parent); }

Value ex_eval(const Value& ctx, const Value& node, const Value& environment) {
  if (f_ex_failed(ctx)) return Value();
  std::string_view tag = node_tag(node);
  if (tag == "const") return get(node, bound::const_node::kValue);
  if (tag == "var") return column_of(node, environment);
  if (tag == "param") {
    const rt::ValueList& params = list_items(ctx, ctx::kParams);
    int64_t i = int_at(node, bound::param::kIndex);
    return i >= 0 && size_t(i) < params.size() ? params[size_t(i)] : Value();
  }
  if (tag == "retype") return ex_eval(ctx, get(node, bound::retype::kOperand), environment);
  if (tag == "cmp") return compare(ctx, node, environment);
  if (tag == "and") return logic(ctx, node, environment, true);
  if (tag == "or") return logic(ctx, node, environment, false);
  ex_fail(ctx, "XX000", "unrecognized bound node " + std::string(tag));
  return Value();
}

Value ex_eval_args(const Value& ctx, const Value& nodes, const Value& environment) {
  rt::ValueList out;
  for (const Value& n : record_items(nodes)) out.push_back(ex_eval(ctx, n, environment));
  return Value::list(std::move(out));
}

bool ex_true(const Value& ctx, const Value& condition, const Value& environment) {
  Value v = ex_eval(ctx, condition, environment);
  return v.is_bool() && v.as_bool();
}

Value ex_srf_rows(const Value& ctx, const Value& item, const Value&) {
  std::string name(rt::r_text(get(item, bound::srf_signature::kKind)).text_view());
  ex_fail(ctx, "0A000", "function " + name + " in FROM is not supported by this engine");
  return Value::list();
}

}  // namespace pg_library
