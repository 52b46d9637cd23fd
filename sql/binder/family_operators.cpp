// Operators of geometric, range, multirange and array types. Each binder
// settles an operand of unknown type from the other operand, checks the
// pair against the operators that exist and builds one node whose type is
// the operator's result type; any other pair is 42883. The computations are
// the type layer's: these nodes only name them.
//
// Geometric operators come from the type layer's operator table; a literal
// opposite a geometric value takes the one type the table allows there.
// Ranges and multiranges take literals as their own type, an element on the
// right of @> (or the left of <@) becomes the element type, and a range
// opposite a multirange of its kind is wrapped as a one-range multirange
// for the set operators, not for comparisons or arithmetic.
#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/types/generated/records.h"

namespace pg_library {

using namespace binder;

namespace {

Value coerce_to(const Value& ctx, const Value& node, int64_t type, int64_t position) {
  return f_ex_coerce(ctx, node, type, -1, false, position);
}

bool one_of(std::string_view op, std::initializer_list<std::string_view> ops) {
  for (std::string_view o : ops) {
    if (o == op) return true;
  }
  return false;
}

bool is_range_comparison(std::string_view op) {
  return one_of(op, {"=", "<>", "!=", "<", "<=", ">", ">="});
}
bool is_range_set_op(std::string_view op) {
  return one_of(op, {"@>", "<@", "&&", "<<", ">>", "&<", "&>", "-|-"});
}
bool is_range_arith(std::string_view op) { return one_of(op, {"+", "*", "-"}); }

// The one type the geometric table admits opposite `known` for `op` on the
// given side, or 0 when there is none or several.
int64_t geo_candidate(std::string_view op, int64_t known, bool unknown_on_left) {
  int64_t found = 0;
  Value rows = f_ty_geo_ops();
  for (const Value& row : rows.items()) {
    if (text_of(rec::geo_operator::operator_(row)) != op) continue;
    int64_t left = int_of(rec::geo_operator::left(row)), right = int_of(rec::geo_operator::right(row));
    int64_t other = unknown_on_left ? right : left, candidate = unknown_on_left ? left : right;
    if (other != known || candidate == found) continue;
    if (found != 0) return 0;
    found = candidate;
  }
  return found;
}

// An operand of unknown type becomes its neighbour's type; false after an
// error.
bool take_neighbour_types(const Value& ctx, Value& left, Value& right, int64_t position) {
  int64_t l = type_of(left), r = type_of(right);
  if (l == oid::kUnknown) left = coerce_to(ctx, left, r, position);
  if (r == oid::kUnknown) right = coerce_to(ctx, right, l, position);
  return !f_ex_failed(ctx);
}

}  // namespace

Value f_ex_bind_geo_op(const Value& ctx, std::string_view op, Value left, Value right, int64_t position) {
  int64_t l = type_of(left), r = type_of(right);
  if (l == oid::kUnknown && r != oid::kUnknown) {
    if (int64_t to = geo_candidate(op, r, true); to != 0) left = coerce_to(ctx, left, to, position);
  } else if (r == oid::kUnknown && l != oid::kUnknown) {
    if (int64_t to = geo_candidate(op, l, false); to != 0) right = coerce_to(ctx, right, to, position);
  }
  if (f_ex_failed(ctx)) return Value();
  l = type_of(left), r = type_of(right);
  int64_t result = int_of(f_ty_geo_op_type(T(op), I(l), I(r)));
  if (result == 0) return f_ex_op_missing(ctx, op, l, r, position);
  return bound::geoop::make(I(result), T(op), left, right, I(l), I(r));
}

Value f_ex_bind_range_op(const Value& ctx, std::string_view op, Value left, Value right, int64_t position) {
  if (!take_neighbour_types(ctx, left, right, position)) return Value();
  int64_t l = type_of(left), r = type_of(right);
  bool left_range = f_ty_is_range(I(l)), right_range = f_ty_is_range(I(r));
  if (op == "@>" && left_range && r != l) {
    right = coerce_to(ctx, right, int_of(f_ty_range_elem(I(l))), position);
    if (f_ex_failed(ctx)) return Value();
    return bound::rangeop::make(I(oid::kBool), T("@>elem"), left, right, I(l));
  }
  if (op == "<@" && right_range && l != r) {
    left = coerce_to(ctx, left, int_of(f_ty_range_elem(I(r))), position);
    if (f_ex_failed(ctx)) return Value();
    return bound::rangeop::make(I(oid::kBool), T("elem<@"), left, right, I(r));
  }
  if (l != r) return f_ex_op_missing(ctx, op, l, r, position);
  int64_t result = is_range_comparison(op) || is_range_set_op(op) ? oid::kBool : is_range_arith(op) ? l : 0;
  if (result == 0) return f_ex_op_missing(ctx, op, l, r, position);
  return bound::rangeop::make(I(result), T(op), left, right, I(l));
}

Value f_ex_bind_mr_op(const Value& ctx, std::string_view op, Value left, Value right, int64_t position) {
  if (!take_neighbour_types(ctx, left, right, position)) return Value();
  int64_t l = type_of(left), r = type_of(right);
  bool left_mr = f_ty_is_multirange(I(l));
  int64_t m = left_mr ? l : r;
  int64_t g = int_of(f_ty_mr_range(I(m)));
  if (op == "@>" && left_mr && r != l && r != g) {
    right = coerce_to(ctx, right, int_of(f_ty_range_elem(I(g))), position);
    if (f_ex_failed(ctx)) return Value();
    return bound::mrop::make(I(oid::kBool), T("@>elem"), left, right, I(m));
  }
  if (op == "<@" && f_ty_is_multirange(I(r)) && l != r && l != g) {
    left = coerce_to(ctx, left, int_of(f_ty_range_elem(I(g))), position);
    if (f_ex_failed(ctx)) return Value();
    return bound::mrop::make(I(oid::kBool), T("elem<@"), left, right, I(m));
  }
  bool wrapped = false;
  if (l == g) {
    left = bound::mrwrap::make(I(m), left);
    l = m, wrapped = true;
  }
  if (r == g) {
    right = bound::mrwrap::make(I(m), right);
    r = m, wrapped = true;
  }
  if (l != r) return f_ex_op_missing(ctx, op, l, r, position);
  int64_t result = is_range_set_op(op)                          ? oid::kBool
                   : !wrapped && is_range_comparison(op)          ? oid::kBool
                   : !wrapped && is_range_arith(op)               ? m
                                                                  : 0;
  if (result == 0) return f_ex_op_missing(ctx, op, l, r, position);
  return bound::mrop::make(I(result), T(op), left, right, I(m));
}

Value f_ex_bind_contains(const Value& ctx, std::string_view op, Value left, Value right, int64_t position) {
  int64_t l = type_of(left), r = type_of(right);
  bool left_array = f_ty_is_array(I(l)), right_array = f_ty_is_array(I(r));
  if (l == oid::kUnknown && right_array) left = coerce_to(ctx, left, r, position);
  if (r == oid::kUnknown && left_array) right = coerce_to(ctx, right, l, position);
  if (f_ex_failed(ctx)) return Value();
  l = type_of(left), r = type_of(right);
  if (!f_ty_is_array(I(l)) || !f_ty_is_array(I(r))) return f_ex_op_missing(ctx, op, l, r, position);
  if (l != r) {
    if (f_ty_can_cast(I(r), I(l), B(false))) {
      right = coerce_to(ctx, right, l, position);
    } else if (f_ty_can_cast(I(l), I(r), B(false))) {
      left = coerce_to(ctx, left, r, position);
    } else {
      return f_ex_op_missing(ctx, op, l, r, position);
    }
    if (f_ex_failed(ctx)) return Value();
  }
  return bound::arrset::make(I(oid::kBool), T(op), left, right, f_ty_elem(I(type_of(left))));
}

Value f_ex_bind_arrcat(const Value& ctx, Value left, Value right, std::string_view kind, int64_t position) {
  int64_t l = type_of(left), r = type_of(right);
  bool left_array = f_ty_is_array(I(l)), right_array = f_ty_is_array(I(r));
  auto missing = [&] { return f_ex_op_missing(ctx, "||", l, r, position); };
  std::string_view mode = kind;
  if (kind == "||") {
    mode = (left_array && (right_array || r == oid::kUnknown)) || (right_array && l == oid::kUnknown) ? "cat"
           : left_array                                                                                ? "append"
                                                                                                       : "prepend";
  }
  auto takes = [](int64_t from, int64_t element) {
    return from == oid::kUnknown || f_ty_can_cast(I(from), I(element), B(false));
  };
  int64_t type = 0;
  if (mode == "cat") {
    type = l == oid::kUnknown ? r : l;
    if (!f_ty_is_array(I(type))) return missing();
    if (left_array && right_array && l != r) {
      type = f_ty_can_cast(I(r), I(l), B(false)) ? l : f_ty_can_cast(I(l), I(r), B(false)) ? r : 0;
      if (type == 0) return missing();
    }
    left = coerce_to(ctx, left, type, position);
    right = coerce_to(ctx, right, type, position);
  } else if (mode == "append") {
    if (!left_array || !takes(r, int_of(f_ty_elem(I(l))))) return missing();
    type = l;
    right = coerce_to(ctx, right, int_of(f_ty_elem(I(l))), position);
  } else {
    if (!right_array || !takes(l, int_of(f_ty_elem(I(r))))) return missing();
    type = r;
    left = coerce_to(ctx, left, int_of(f_ty_elem(I(r))), position);
  }
  if (f_ex_failed(ctx)) return Value();
  return bound::arrcat::make(I(type), left, right, T(mode));
}

}  // namespace pg_library
