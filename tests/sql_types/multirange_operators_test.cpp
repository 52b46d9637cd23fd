// The multirange operators and functions over int4multirange and
// nummultirange, as tables of texts.
#include "helpers.h"

namespace {

using namespace types_test;
using namespace pg_library;

// Runs multirange operators and functions on operands written as text, then compares their printed
// results with tables. A text is parsed by the library's own reader, passed to f_ty_mr_op or
// f_ty_mr_fn, and turned back into text, so a row depends on input and output as well as on the
// operator. The last test goes one level down, to the subtraction of a single range that yields a
// list of pieces. The tests share no state and can run in any order.
constexpr int64_t kInt4Range = 3904, kInt4Multi = 4451, kNumMulti = 4532;

// The parse result is not checked: for a refused text, value() hands back the error record instead
// of a multirange, so table texts have to be valid for the type.
Value multi(int64_t type, const char* text) { return value(f_ty_mr_in(I(type), T(text), Value::native(0))); }

std::string apply(int64_t type, const char* op, const char* a, const char* b) {
  std::string_view o = op;
  // The subtype is reached in two steps, from multirange to its range type and from there to the
  // element type: 4451 leads to 3904 and then to int4.
  Value subtype = f_ty_range_elem(f_ty_mr_range(I(type)));
  // Only the element side of "elem<@" and "@>elem" is read as the subtype; the other side stays a
  // multirange, which is why each operand tests for a different operator.
  Value left = o == "elem<@" ? value(f_ty_in(subtype, I(-1), T(a))) : multi(type, a);
  Value right = o == "@>elem" ? value(f_ty_in(subtype, I(-1), T(b))) : multi(type, b);
  Value r = f_ty_mr_op(I(type), T(op), left, right);
  // Failure has to be ruled out first, because the value of a failed result is its error record,
  // which is neither a boolean nor a printable multirange.
  if (!ok(r)) return sqlstate(r) + " " + message(r);
  if (value(r).is_bool()) return value(r).as_bool() ? "t" : "f";
  return std::string(f_ty_mr_out(I(type), value(r), Value::native(0)).text_view());
}

// Difference cuts every left range by every right range that meets it. For {[1,10),[20,30)} minus
// {[2,3),[5,6),[25,40)}, the first range loses 2 and 5 and leaves [1,3) without 2, [3,5) and
// [6,10), while the second is cut off at 25. With numerics the cut flips inclusiveness: taking
// (1,5) from [1,5] leaves the single points [1,1] and [5,5].
TEST(MultirangeOperators, Table) {
  struct Case {
    int64_t type;
    const char* a;
    const char* op;
    const char* b;
    const char* result;
  } cases[] = {
      {kInt4Multi, "{}", "=", "{}", "t"},
      {kInt4Multi, "{}", "<", "{[1,2)}", "t"},
      {kInt4Multi, "{[1,2)}", "<", "{[1,2),[3,4)}", "t"},
      {kInt4Multi, "{[1,2),[3,4)}", ">=", "{[1,2),[3,5)}", "f"},
      {kInt4Multi, "{[1,2)}", "<>", "{[1,2)}", "f"},
      {kInt4Multi, "{[1,10)}", "-", "{[3,5)}", "{[1,3),[5,10)}"},
      {kInt4Multi, "{[1,10)}", "-", "{[0,20)}", "{}"},
      {kInt4Multi, "{[1,10),[20,30)}", "-", "{[2,3),[5,6),[25,40)}", "{[1,2),[3,5),[6,10),[20,25)}"},
      {kInt4Multi, "{}", "-", "{[1,2)}", "{}"},
      {kInt4Multi, "{[1,5),[8,10)}", "*", "{[4,9)}", "{[4,5),[8,9)}"},
      {kInt4Multi, "{[1,5)}", "*", "{}", "{}"},
      {kInt4Multi, "{[1,2)}", "+", "{[2,3)}", "{[1,3)}"},
      {kInt4Multi, "{[5,6)}", "+", "{[1,2),[7,8)}", "{[1,2),[5,6),[7,8)}"},
      {kInt4Multi, "{[1,5)}", "@>", "{}", "t"},
      {kInt4Multi, "{}", "@>", "{}", "t"},
      {kInt4Multi, "{}", "@>", "{[1,2)}", "f"},
      {kInt4Multi, "{[1,3),[4,6)}", "@>", "{[2,5)}", "f"},
      {kInt4Multi, "{[1,3),[4,6)}", "@>", "{[1,2),[4,6)}", "t"},
      {kInt4Multi, "{[2,3)}", "<@", "{[1,3),[4,6)}", "t"},
      {kInt4Multi, "{[1,3),[5,7)}", "@>elem", "4", "f"},
      {kInt4Multi, "{[1,3),[5,7)}", "@>elem", "5", "t"},
      {kInt4Multi, "6", "elem<@", "{[1,3),[5,7)}", "t"},
      {kInt4Multi, "{[1,3),[5,7)}", "&&", "{[3,5)}", "f"},
      {kInt4Multi, "{[1,3),[5,7)}", "&&", "{[3,6)}", "t"},
      {kInt4Multi, "{}", "&&", "{(,)}", "f"},
      {kInt4Multi, "{[1,3)}", "-|-", "{[3,5)}", "t"},
      {kInt4Multi, "{[5,7)}", "-|-", "{[1,5)}", "t"},
      // One must end where the other starts: an inner range touching the
      // other's outer one is no adjacency (PostgreSQL 15 answers f).
      {kInt4Multi, "{[1,3),[8,9)}", "-|-", "{[3,5)}", "f"},
      {kInt4Multi, "{[1,3),[8,9)}", "-|-", "{[5,8)}", "f"},
      {kInt4Multi, "{[1,3)}", "-|-", "{[3,4),[6,7)}", "t"},
      {kInt4Multi, "{[6,7)}", "-|-", "{[1,2),[3,6)}", "t"},
      {kInt4Multi, "{[1,3),[8,9)}", "-|-", "{[4,5)}", "f"},
      {kInt4Multi, "{}", "-|-", "{[1,2)}", "f"},
      {kInt4Multi, "{[1,2),[10,20)}", "<<", "{[5,6)}", "f"},
      {kInt4Multi, "{[1,2),[3,4)}", "<<", "{[5,6)}", "t"},
      {kInt4Multi, "{[7,8)}", ">>", "{[1,2),[5,6)}", "t"},
      {kInt4Multi, "{[1,2),[3,4)}", "&<", "{[0,4)}", "t"},
      {kInt4Multi, "{[1,2)}", "&>", "{[0,1),[5,9)}", "t"},
      {kInt4Multi, "{}", "<<", "{[1,2)}", "f"},
      {kInt4Multi, "{[1,2)}", "~~", "{[1,2)}", "42883 operator does not exist: ~~"},
      {kInt4Multi, "{}", "~~", "{[1,2)}", "f"},
      {kNumMulti, "{[1,5]}", "-", "{[2,3)}", "{[1,2),[3,5]}"},
      {kNumMulti, "{[1,5]}", "-", "{(1,5)}", "{[1,1],[5,5]}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(apply(c.type, c.op, c.a, c.b), c.result) << c.a << " " << c.op << " " << c.b;
}

TEST(MultirangeOperators, Functions) {
  struct Case {
    const char* m;
    const char* name;
    const char* result;  // printed: a bound, t/f, null, or a range
  } cases[] = {
      {"{}", "isempty", "t"},        {"{[1,2)}", "isempty", "f"},           {"{}", "lower", "null"},
      {"{}", "upper", "null"},       {"{}", "lower_inf", "f"},              {"{}", "upper_inc", "f"},
      {"{}", "range_merge", "empty"}, {"{[1,2),[5,6)}", "range_merge", "[1,6)"},
      {"{[1,2),[5,6)}", "lower", "1"}, {"{[1,2),[5,6)}", "upper", "6"},  {"{(,2),[5,6)}", "lower", "null"},
      {"{(,2),[5,6)}", "lower_inf", "t"}, {"{(,2),[5,)}", "upper_inf", "t"}, {"{[1,2)}", "lower_inc", "t"},
      {"{[1,2)}", "upper_inc", "f"},
  };
  for (const Case& c : cases) {
    // Unlike f_ty_mr_op, this call returns the bare answer and not a conversion result, so there
    // is no ok() step here.
    Value v = f_ty_mr_fn(I(kInt4Multi), T(c.name), multi(kInt4Multi, c.m));
    // The kind of value tells the answers apart: null for a bound that is missing, a boolean for
    // the predicates, a list for the range from range_merge, and otherwise an int4 bound.
    std::string got = v.is_null()   ? "null"
                      : v.is_bool() ? (v.as_bool() ? "t" : "f")
                      : v.is_list() ? std::string(f_ty_range_out(I(kInt4Range), v, Value::native(0)).text_view())
                                    : rt::integer_text(v);
    EXPECT_EQ(got, c.result) << c.m << " " << c.name;
  }
}

TEST(MultirangeOperators, RemainsOutsideARange) {
  auto remains = [](const char* a, const char* b) {
    Value ra = value(f_ty_range_in(I(kInt4Range), T(a), Value::native(0)));
    Value rb = value(f_ty_range_in(I(kInt4Range), T(b), Value::native(0)));
    std::string out;
    // f_ty_mr_minus takes the range type, not the multirange type. The list is held in a named
    // value so that it lives through the loop; before C++23 a temporary inside the range
    // expression would be destroyed before the first pass.
    Value outside = f_ty_mr_minus(I(kInt4Range), ra, rb);
    for (const Value& p : outside.items())
      out += std::string(f_ty_range_out(I(kInt4Range), p, Value::native(0)).text_view()) + " ";
    // Each piece ends with a space, so the expected texts do too, and an empty string means that
    // nothing remained.
    return out;
  };
  EXPECT_EQ(remains("[1,10)", "[3,5)"), "[1,3) [5,10) ");
  EXPECT_EQ(remains("[1,10)", "[20,30)"), "[1,10) ");
  EXPECT_EQ(remains("[1,10)", "(,)"), "");
  EXPECT_EQ(remains("[1,10)", "[1,5)"), "[5,10) ");
}

}  // namespace
