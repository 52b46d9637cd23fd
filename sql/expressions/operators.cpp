// The operator nodes: arithmetic, comparisons, row comparisons, ANY/ALL,
// date/time arithmetic, AT TIME ZONE and LIKE. Each handler evaluates its
// operands in slot order, applies the null rule and hands the values to the
// kernels of arithmetic.cpp, float_ops.cpp, compare.cpp, datetime_ops.cpp
// and like.cpp. A "cmp" node caches its comparison code in a seventh slot
// on first use (a frozen, shared tree computes it each time instead).
#include "sql/base/generated/session.h"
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

constexpr int kIntegerPath = 10;

std::string_view op_of(const Value& op) { return rt::r_text(op).text_view(); }

// The code of a "cmp" node, appended to it the first time.
int comparison_code(const Value& node) {
  rt::ValueList& slots = record_items(node);
  if (slots.size() > bound::cmp::kCode) return static_cast<int>(small(slots[bound::cmp::kCode]));
  int code = f_ex_cmp_code(op_of(bound::cmp::op(node)), bound::cmp::comparison_type(node));
  if (!rt::is_frozen(node)) slots.push_back(Value::integer(code));
  return code;
}

// Converts subquery or array candidates of another type to the comparison
// type; false after recording a failed conversion.
bool convert_candidates(const Value& ctx, rt::ValueList& candidates, const Value& from, const Value& to) {
  if (small(from) == small(to)) return true;
  for (Value& c : candidates) {
    if (c.is_null()) continue;
    c = ex_convert(ctx, c, from, to, false);
    if (f_ex_failed(ctx)) return false;
  }
  return true;
}

// The candidates a correlated ANY/ALL made from the subquery rows of its
// last evaluation, kept with those rows (the memo hands the same rows to
// each outer row with the same enclosing values), and for = ANY and <> ALL
// over a type whose comparisons cannot fail, the non-null ones sorted, so
// that a probe is a binary search with the comparison a scan would make.
struct LastCandidates final : rt::HostObject {
  Value rows, values, sorted;
  bool saw_null = false;
};

// Fewer candidates than this are compared in turn.
constexpr size_t kSortedLeast = 8;


bool total_order(const Value& type) {
  switch (small(type)) {
    case oid::kInt2: case oid::kInt4: case oid::kInt8: case oid::kOid: case oid::kBool: case oid::kText:
    case oid::kVarchar: case oid::kName: case oid::kFloat4: case oid::kFloat8: case oid::kNumeric: case oid::kDate:
    case oid::kTimestamp: case oid::kTimestamptz:
      return true;
    default:
      return false;
  }
}

void sort_candidates(const Value& ctx, const Value& type, LastCandidates& last) {
  std::vector<Value> sorted;
  for (const Value& v : record_items(last.values)) {
    if (v.is_null()) last.saw_null = true;
    else sorted.push_back(v);
  }
  std::sort(sorted.begin(), sorted.end(),
            [&](const Value& a, const Value& b) { return ex_compare_values(ctx, type, a, b) < 0; });
  last.sorted = Value::list(rt::ValueList(sorted.begin(), sorted.end()));
}

// x = ANY (rows) through the sorted candidates, as ex_quantified answers it.
Value sorted_any(const Value& ctx, const Value& type, const Value& left, const LastCandidates& last) {
  if (record_items(last.values).empty()) return boolean(false);
  if (left.is_null()) return Value();
  const rt::ValueList& values = record_items(last.sorted);
  auto at = std::lower_bound(values.begin(), values.end(), left, [&](const Value& a, const Value& b) {
    return ex_compare_values(ctx, type, a, b) < 0;
  });
  if (at != values.end() && ex_compare_values(ctx, type, *at, left) == 0) return boolean(true);
  return last.saw_null ? Value() : boolean(false);
}

// A cast that cannot fail and whose value no setting changes: of a type to
// itself, widening among integers, numeric and float8, and among the string
// types without a length.
bool settled_cast(const Value& node) {
  if (!bound::cast::typmod(node).is_null() && small(bound::cast::typmod(node)) >= 0) return false;
  const int64_t s = small(bound::cast::source_type(node)), t = small(bound::cast::type(node));
  auto integer = [](int64_t x) { return x == oid::kInt2 || x == oid::kInt4 || x == oid::kInt8; };
  auto string = [](int64_t x) { return x == oid::kText || x == oid::kVarchar || x == oid::kUnknown; };
  if (s == t) return true;
  switch (t) {
    case oid::kInt4: return s == oid::kInt2;
    case oid::kInt8: return s == oid::kInt2 || s == oid::kInt4;
    case oid::kNumeric: return integer(s);
    case oid::kFloat8: return integer(s) || s == oid::kFloat4;
    case oid::kText: case oid::kVarchar: return string(s);
    default: return false;
  }
}

// Candidates that are the same for every row of a plan run and evaluate
// without an error: constants, settled casts and arrays of them; with
// `params`, parameters too. (A parameter alone is not: a routine's
// expressions read its variables as parameters, changed between
// evaluations within one run.)
bool steady(const Value& node, int depth, bool params) {
  if (depth > 16 || !node.is_list() || node.items().empty()) return false;
  const Value& tag = node.items().front();
  if (!tag.is_text()) return false;
  std::string_view t = tag.text_view();
  if (t == bound::const_node::kTag) return true;
  if (t == bound::param::kTag) return params;
  if (t == bound::cast::kTag) return settled_cast(node) && steady(bound::cast::operand(node), depth + 1, params);
  if (t == bound::retype::kTag) {
    return record_items(node).size() < bound::retype::kLongSize &&
           steady(bound::retype::operand(node), depth + 1, params);
  }
  if (t != bound::arrmake::kTag) return false;
  for (const Value& element : record_items(bound::arrmake::elements(node))) {
    if (!steady(element, depth + 1, params)) return false;
  }
  return true;
}
bool steady_node(const Value& node) { return steady(node, 0, false); }
bool steady_but_parameters(const Value& node) { return steady(node, 0, true); }

// The sorted candidates this plan run keeps for `node` (entry [node,
// candidates, "sorted"] of ctx slot once); null outside a plan run or
// before they are made.
// The candidates of the node's entry of that kind in a list of kept entries.
LastCandidates* kept_of_kind(const Value& slot, const Value& node, std::string_view kind) {
  if (!slot.is_list()) return nullptr;
  rt::ValueList& entries = slot.items();
  const int64_t at = f_ex_once_find(entries, node, kind);
  return at < 0 ? nullptr : rt::host_as<LastCandidates>(get(entries[size_t(at)], once_entry::kRows));
}

const LastCandidates* kept_sorted(const Value& ctx, const Value& node) {
  if (!ctx.is_list() || ctx.items().size() <= ctx::kOnce) return nullptr;
  return kept_of_kind(ctx.items()[ctx::kOnce], node, "sorted");
}

// The candidates of the array an = ANY or <> ALL met last in this plan run,
// for an array that is not steady (a statement's parameter, an enclosing
// row's column; a routine's variable, read as a parameter, may hold another
// array at each evaluation): entry [node, candidates, "array"] of ctx slot
// once, made at the first evaluation; null outside a plan run.
LastCandidates* last_array(const Value& ctx, const Value& node) {
  if (!ctx.is_list() || ctx.items().size() <= ctx::kOnce) return nullptr;
  Value& slot = ctx.items()[ctx::kOnce];
  if (slot.is_null()) return nullptr;
  f_ex_once_entries(slot);
  if (LastCandidates* last = kept_of_kind(slot, node, "array")) return last;
  auto* made = new LastCandidates;
  slot.items().push_back(Value::list({node, Value::host(made), Value::text("array")}));
  return made;
}

// kept_sorted's candidates, made by `make` at the first evaluation once
// `steady_source` says they are the same for every row; null outside a plan
// run, when they are not, or when `make` failed.
template <typename Steady, typename Make>
const LastCandidates* steady_candidates(const Value& ctx, const Value& node, const Value& type,
                                        const Steady& steady_source, const Make& make) {
  if (const LastCandidates* kept = kept_sorted(ctx, node)) return kept;
  if (!ctx.is_list() || ctx.items().size() <= ctx::kOnce) return nullptr;
  Value& slot = ctx.items()[ctx::kOnce];
  if (slot.is_null() || !steady_source()) return nullptr;
  f_ex_once_entries(slot);
  rt::ValueList values;
  if (!make(values) || f_ex_failed(ctx)) return nullptr;
  auto* made = new LastCandidates;
  made->values = Value::list(std::move(values));
  sort_candidates(ctx, type, *made);
  Value held = Value::host(made);
  slot.items().push_back(Value::list({node, held, Value::text("sorted")}));
  return made;
}

// The sorted candidates of a list of expressions, when it is long enough
// and each is steady.
const LastCandidates* steady_list(const Value& ctx, const Value& node, const Value& type,
                                  const rt::ValueList& items, const Value& env, int depth) {
  if (items.size() < kSortedLeast) return nullptr;
  // Found again, before any walk of the items.
  if (ctx.is_list() && ctx.items().size() > ctx::kOnce) {
    const LastCandidates* kept = kept_of_kind(ctx.items()[ctx::kOnce], node, "parameters");
    if (kept != nullptr && kept->rows.same(get(ctx, ctx::kParams)) && !kept->sorted.is_null()) return kept;
  }
  if (const LastCandidates* kept = steady_candidates(
          ctx, node, type, [&] { return std::all_of(items.begin(), items.end(), steady_node); },
          [&](rt::ValueList& values) {
            for (const Value& item : items) values.push_back(eval(ctx, item, env, depth));
            return !f_ex_failed(ctx);
          })) {
    return kept;
  }
  // A list of parameters (as drivers bind a long IN list) is the same
  // while the context holds the very list of parameter values it was
  // sorted from: holding that list, the entry keeps a routine from filling
  // it again in place (it fills only a list no one else holds).
  if (!ctx.is_list() || ctx.items().size() <= ctx::kOnce || ctx.items()[ctx::kOnce].is_null() ||
      !std::all_of(items.begin(), items.end(), steady_but_parameters)) {
    return nullptr;
  }
  Value& slot = ctx.items()[ctx::kOnce];
  f_ex_once_entries(slot);
  const Value& params = get(ctx, ctx::kParams);
  LastCandidates* kept = kept_of_kind(slot, node, "parameters");
  rt::ValueList values;
  for (const Value& item : items) values.push_back(eval(ctx, item, env, depth));
  if (f_ex_failed(ctx)) return nullptr;
  if (kept == nullptr) {
    kept = new LastCandidates;
    slot.items().push_back(Value::list({node, Value::host(kept), Value::text("parameters")}));
  }
  kept->rows = params;
  kept->values = Value::list(std::move(values));
  kept->saw_null = false;
  sort_candidates(ctx, type, *kept);
  return kept;
}

}  // namespace

// An IN list of at least kSortedLeast constants over a type of total order
// is probed through its values sorted once per plan run: `any` becomes
// true, false or null as the scan of them answers.
bool sorted_in_list(const Value& ctx, const Value& node, const Value& type, const Value& left, const Value& env,
                    int depth, Value& any) {
  if (!total_order(type)) return false;
  const LastCandidates* kept = steady_list(ctx, node, type, record_items(bound::in_list::items(node)), env, depth);
  if (kept == nullptr) return false;
  any = sorted_any(ctx, type, left, *kept);
  return true;
}

namespace {

// Sums, differences and products of two native operands of an integer type
// whose result is a native within the type's range; false for any other,
// which the general kernel answers (its overflow errors included).
bool native_arith(const Value& type, const Value& op, const Value& l, const Value& r, Value& out) {
  if (!l.is_native() || !r.is_native() || !type.is_native() || !op.is_text()) return false;
  std::string_view o = op.text_view();
  if (o.size() != 1) return false;
  int64_t low = 0, high = 0;
  switch (type.as_native()) {
    case oid::kInt2: low = INT16_MIN, high = INT16_MAX; break;
    case oid::kInt4: low = INT32_MIN, high = INT32_MAX; break;
    case oid::kInt8: low = rt::kSafeMin, high = rt::kSafeMax; break;
    default: return false;
  }
  int64_t a = l.as_native(), b = r.as_native(), v = 0;
  switch (o[0]) {
    case '+': v = a + b; break;
    case '-': v = a - b; break;
    case '*':
      if (__builtin_mul_overflow(a, b, &v)) return false;
      break;
    default: return false;
  }
  if (v < low || v > high || v < rt::kSafeMin || v > rt::kSafeMax) return false;
  out = Value::native(v);
  return true;
}

}  // namespace

Value eval_arith(const Value& ctx, const Value& node, const Value& env, int depth) {
  const rt::ValueList& slots = record_items(node);
  if (slots.size() < bound::arith::kSize) rt::fail_index_out_of_bounds();
  Value l = eval(ctx, slots[bound::arith::kLeft], env, depth);
  Value r = eval(ctx, slots[bound::arith::kRight], env, depth);
  if (l.is_null() || r.is_null()) return Value();
  Value made;
  if (native_arith(slots[bound::arith::kType], slots[bound::arith::kOp], l, r, made)) return made;
  return ex_arith_values(ctx, slots[bound::arith::kType], op_of(slots[bound::arith::kOp]), l, r);
}

Value eval_farith(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value l = eval(ctx, bound::farith::left(node), env, depth);
  Value r = eval(ctx, bound::farith::right(node), env, depth);
  if (l.is_null() || r.is_null()) return Value();
  return ex_farith_values(ctx, bound::farith::type(node), op_of(bound::farith::op(node)), l, r);
}

Value eval_neg(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value v = eval(ctx, bound::neg::operand(node), env, depth);
  if (v.is_null()) return v;
  return ex_negate_value(ctx, bound::neg::type(node), v);
}

Value eval_cmp(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value l = eval(ctx, bound::cmp::left(node), env, depth);
  Value r = eval(ctx, bound::cmp::right(node), env, depth);
  if (l.is_null() || r.is_null()) return Value();
  int code = comparison_code(node);
  int c = ex_compare_coded(ctx, code, bound::cmp::comparison_type(node), l, r);
  if (f_ex_failed(ctx)) return Value();
  return boolean(f_ex_cmp_coded(code % kIntegerPath, c));
}

Value eval_rowcmp(const Value& ctx, const Value& node, const Value& env, int depth) {
  std::string_view op = op_of(bound::rowcmp::op(node));
  const rt::ValueList& equalities = record_items(bound::rowcmp::equalities(node));
  if (op == "=" || op == "<>") {
    bool saw_null = false;
    for (const Value& eq : equalities) {
      Value v = eval(ctx, eq, env, depth);
      if (v.is_null()) saw_null = true;
      else if (!rt::truth(v)) return boolean(op == "<>");
    }
    return saw_null ? Value() : boolean(op == "=");
  }
  const rt::ValueList& orderings = record_items(bound::rowcmp::orderings(node));
  for (size_t i = 0; i < equalities.size(); ++i) {
    Value v = eval(ctx, equalities[i], env, depth);
    if (v.is_null()) return v;
    if (!rt::truth(v)) return i < orderings.size() ? eval(ctx, orderings[i], env, depth) : Value();
  }
  return boolean(op == "<=" || op == ">=");
}

// ANY or ALL over a subquery's rows. A subquery that may run once per row
// gives back what it holds once its values are compared; one that reads no
// enclosing row runs once.
Value quant_over_rows(const Value& ctx, const Value& node, const Value& env, int depth) {
  const Value& source = bound::quant::source(node);
  const Value& type = bound::quant::comparison_type(node);
  std::string_view op = op_of(bound::quant::op(node));
  bool all = rt::truth(bound::quant::all(node));
  auto left_of = [&]() { return eval(ctx, bound::quant::left(node), env, depth); };
  MemoryScope scope(ctx);
  Value kept;
  if (f_ex_kept_candidates(ctx, node, kept)) {
    if (f_ex_failed(ctx)) return Value();
    if (record_items(kept).empty()) return boolean(all);
    Value left = left_of();
    if (f_ex_failed(ctx)) return Value();
    return ex_quantified(ctx, op, type, left, kept, all);
  }
  Value rows = f_ex_correlated_rows(ctx, source, env);
  if (f_ex_failed(ctx)) return Value();
  if (record_items(rows).empty()) {
    f_ex_keep_candidates(ctx, node, Value::list());
    return boolean(all);
  }
  Value left = left_of();
  if (f_ex_failed(ctx)) return Value();
  Value* scratch = f_ex_correlated_scratch(ctx, node);
  LastCandidates* last = scratch ? rt::host_as<LastCandidates>(*scratch) : nullptr;
  bool probed = ((op == "=" && !all) || (op == "<>" && all)) && total_order(type);
  if (last != nullptr && last->rows.same(rows)) {
    // Met again: worth sorting.
    if (probed && last->sorted.is_null()) sort_candidates(ctx, type, *last);
    if (f_ex_failed(ctx)) return Value();
    if (!last->sorted.is_null()) {
      Value any = sorted_any(ctx, type, left, *last);
      if (!all || any.is_null()) return any;
      return boolean(!any.as_bool());
    }
    return ex_quantified(ctx, op, type, left, last->values, all);
  }
  rt::ValueList candidates;
  for (const Value& row : record_items(rows)) candidates.push_back(record_items(row).empty() ? Value() : row.items().front());
  if (!convert_candidates(ctx, candidates, bound::quant::element_type(node), type)) return Value();
  if (f_ex_failed(ctx)) return Value();
  Value values = Value::list(std::move(candidates));
  f_ex_keep_candidates(ctx, node, values);
  if (scratch != nullptr) {
    auto* made = new LastCandidates;
    made->rows = rows;
    made->values = values;
    *scratch = Value::host(made);
  }
  return ex_quantified(ctx, op, type, left, values, all);
}

// A subquery's candidates come before the left operand, which is evaluated
// only when there is one: over no rows ANY is false and ALL true, and the
// left operand never runs, as PostgreSQL compares it row by row.
Value eval_quant(const Value& ctx, const Value& node, const Value& env, int depth) {
  std::string_view kind = op_of(bound::quant::source_kind(node));
  const Value& source = bound::quant::source(node);
  const Value& type = bound::quant::comparison_type(node);
  rt::ValueList candidates;
  if (kind == "sub") return quant_over_rows(ctx, node, env, depth);
  Value left = eval(ctx, bound::quant::left(node), env, depth);
  std::string_view op = op_of(bound::quant::op(node));
  bool all = rt::truth(bound::quant::all(node));
  // = ANY and <> ALL over candidates the same for every row probe them
  // sorted once per plan run.
  if (((op == "=" && !all) || (op == "<>" && all)) && total_order(type) && !f_ex_failed(ctx)) {
    const LastCandidates* kept = nullptr;
    if (kind == "list") {
      kept = steady_list(ctx, node, type, record_items(source), env, depth);
    } else {
      kept = steady_candidates(
          ctx, node, type, [&] { return steady_node(source); },
          [&](rt::ValueList& values) {
            Value array = eval(ctx, source, env, depth);
            if (f_ex_failed(ctx) || array.is_null()) return false;
            for (const Value& e : record_items(rt::item_at(array, array_slot::kElements))) values.push_back(e);
            return convert_candidates(ctx, values, bound::quant::element_type(node), type) && !f_ex_failed(ctx);
          });
    }
    if (f_ex_failed(ctx)) return Value();
    if (kept != nullptr) {
      Value any = sorted_any(ctx, type, left, *kept);
      if (!all || any.is_null()) return any;
      return boolean(!any.as_bool());
    }
    // The very array met again (a parameter's, for every row) is sorted
    // once and probed; another replaces it.
    if (kind != "list") {
      Value array = eval(ctx, source, env, depth);
      if (f_ex_failed(ctx) || array.is_null()) return Value();
      LastCandidates* last = last_array(ctx, node);
      if (last != nullptr && last->rows.same(array) && array.is_list()) {
        if (last->sorted.is_null()) sort_candidates(ctx, type, *last);
        if (f_ex_failed(ctx)) return Value();
        Value any = sorted_any(ctx, type, left, *last);
        if (!all || any.is_null()) return any;
        return boolean(!any.as_bool());
      }
      for (const Value& e : record_items(rt::item_at(array, array_slot::kElements))) candidates.push_back(e);
      if (!f_ex_failed(ctx) && !convert_candidates(ctx, candidates, bound::quant::element_type(node), type)) {
        return Value();
      }
      if (f_ex_failed(ctx)) return Value();
      Value values = Value::list(std::move(candidates));
      if (last != nullptr) {
        last->rows = array;
        last->values = values;
        last->sorted = Value();
        last->saw_null = false;
      }
      return ex_quantified(ctx, op, type, left, values, all);
    }
  }
  if (kind == "list") {
    for (const Value& item : record_items(source)) candidates.push_back(eval(ctx, item, env, depth));
  } else {
    Value array = eval(ctx, source, env, depth);
    if (array.is_null()) return array;
    for (const Value& e : record_items(rt::item_at(array, array_slot::kElements))) candidates.push_back(e);
    if (!f_ex_failed(ctx) && !convert_candidates(ctx, candidates, bound::quant::element_type(node), type)) return Value();
  }
  if (f_ex_failed(ctx)) return Value();
  return ex_quantified(ctx, op, type, left, Value::list(std::move(candidates)), all);
}

Value eval_tarith(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value l = eval(ctx, bound::tarith::left(node), env, depth);
  Value r = eval(ctx, bound::tarith::right(node), env, depth);
  if (l.is_null() || r.is_null()) return Value();
  return ex_tarith_values(ctx, op_of(bound::tarith::op(node)), l, bound::tarith::left_type(node), r,
                          bound::tarith::right_type(node));
}

Value eval_atzone(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value v = eval(ctx, bound::atzone::operand(node), env, depth);
  Value zone = eval(ctx, bound::atzone::zone(node), env, depth);
  if (v.is_null() || zone.is_null()) return Value();
  return ex_atzone_value(ctx, v, bound::atzone::operand_type(node), zone);
}

Value eval_like(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value subject = eval(ctx, bound::like::subject(node), env, depth);
  Value pattern = eval(ctx, bound::like::pattern(node), env, depth);
  if (subject.is_null() || pattern.is_null()) return Value();
  const Value& escape_node = bound::like::escape(node);
  Value escape = escape_node.is_null() ? Value() : eval(ctx, escape_node, env, depth);
  return ex_like_values(ctx, subject, pattern, escape, !escape_node.is_null(), rt::truth(bound::like::insensitive(node)),
                        rt::truth(bound::like::negated(node)));
}

}  // namespace pg_library::expr
