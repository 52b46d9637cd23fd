// Comparison kernels: the comparison codes cached in "cmp" nodes, their
// tests over a three-way result, the integer fast path and the walk of
// op ANY / ALL over candidate values. Everything reduces to the type
// layer's one order (compare_values), except that integer and date/time
// values, plain integers in the runtime, are compared directly; a fault of
// the order between records becomes the statement's error.
#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/common.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

constexpr int kIntegerPath = 10;

bool integer_typed(const Value& type) { return f_ty_is_int(type) || f_ty_is_datetime(type); }

int integer_order(const Value& a, const Value& b) {
  if (a.is_native() && b.is_native()) return (a.as_native() > b.as_native()) - (a.as_native() < b.as_native());
  return rt::compare_integers(a, b);
}

int operator_code(std::string_view op) {
  if (op == "=") return 0;
  if (op == "<>") return 1;
  if (op == "<") return 2;
  if (op == ">") return 3;
  if (op == "<=") return 4;
  return 5;
}

}  // namespace

int f_ex_cmp_code(std::string_view op, const Value& type) {
  int code = operator_code(op);
  return integer_typed(type) ? code + kIntegerPath : code;
}

bool f_ex_cmp_coded(int code, int c) {
  switch (code) {
    case 0: return c == 0;
    case 1: return c != 0;
    case 2: return c < 0;
    case 3: return c > 0;
    case 4: return c <= 0;
    default: return c >= 0;
  }
}

bool f_ex_cmp_result(std::string_view op, int c) { return f_ex_cmp_coded(operator_code(op), c); }

int ex_compare_values(const Value& ctx, const Value& type, const Value& a, const Value& b) {
  // Integers, dates and times first: a sort or search of millions of them
  // asks no more of the type.
  if (a.is_native() && b.is_native() && type.is_native() && f_ty_compares_as_integer(type.as_native())) {
    return (a.as_native() > b.as_native()) - (a.as_native() < b.as_native());
  }
  // Texts next, by their code points, as compare_values orders the string
  // types without padding, before it asks the type's family.
  if (a.is_text() && b.is_text() && type.is_native() &&
      (type.as_native() == oid::kText || type.as_native() == oid::kVarchar || type.as_native() == oid::kName)) {
    return rt::text_compare(a, b);
  }
  if (!f_ty_has_records(type)) return compare_values(type, a, b);
  Value fault;
  int c = compare_checked(type, a, b, fault);
  if (!fault.is_null()) f_ex_fail_pair(ctx, fault, Value::native(0));
  return c;
}

int ex_compare_coded(const Value& ctx, int code, const Value& type, const Value& a, const Value& b) {
  if (code >= kIntegerPath) return integer_order(a, b);
  return ex_compare_values(ctx, type, a, b);
}

Value ex_quantified(const Value& ctx, std::string_view op, const Value& type, const Value& left,
                    const Value& candidates, bool all) {
  const rt::ValueList& items = record_items(candidates);
  if (items.empty()) return expr::boolean(all);
  if (left.is_null()) return Value();
  int code = f_ex_cmp_code(op, type);
  bool saw_null = false;
  rt::Budget budget = rt::Budget::unbounded();
  for (const Value& candidate : items) {
    budget.spend();
    if (candidate.is_null()) {
      saw_null = true;
      continue;
    }
    bool r = f_ex_cmp_coded(code % kIntegerPath, ex_compare_coded(ctx, code, type, left, candidate));
    if (f_ex_failed(ctx)) return Value();
    if (r != all) return expr::boolean(r);
  }
  return saw_null ? Value() : expr::boolean(all);
}

}  // namespace pg_library
