// The range operators over int4range and numrange, as a table of texts.
#include "helpers.h"

namespace {

using namespace types_test;
using namespace pg_library;

// Evaluates each range operator on two operands given as text and compares the outcome, printed as
// text, with a table. The helper apply parses both sides, calls f_ty_range_op and reduces a
// boolean, a range or an error to one string, so all outcomes fit the same column. int4range rows
// show discrete behaviour, where bounds are stored as inclusive lower and exclusive upper, and
// numrange rows show what changes when inclusiveness has to be kept.
constexpr int64_t kInt4Range = 3904, kNumRange = 3906;

// A refused text is not reported here: value() would return its error record, and the operator
// would then receive that in place of a range.
Value range(int64_t type, const char* text) { return value(f_ty_range_in(I(type), T(text), Value::native(0))); }

// "t", "f", a printed range, or "SQLSTATE message".
std::string apply(int64_t type, const char* op, const char* a, const char* b) {
  // The view makes the comparisons below go by content; comparing the char pointer with a literal
  // would compare addresses.
  std::string_view o = op;
  // For the element operators one side is a plain value of the range's subtype, the left one here
  // and the right one for "@>elem".
  Value left = o == "elem<@" ? value(f_ty_in(f_ty_range_elem(I(type)), I(-1), T(a))) : range(type, a);
  Value right = o == "@>elem" ? value(f_ty_in(f_ty_range_elem(I(type)), I(-1), T(b))) : range(type, b);
  Value r = f_ty_range_op(I(type), T(op), left, right);
  // The error test comes first because only a successful result holds a boolean or a range.
  if (!ok(r)) return sqlstate(r) + " " + message(r);
  if (value(r).is_bool()) return value(r).as_bool() ? "t" : "f";
  return std::string(f_ty_range_out(I(type), value(r), Value::native(0)).text_view());
}

// Union and difference fail when the answer would need two ranges: [1,2) + [3,4) misses 2, while
// merge spans the gap and gives [1,4). In the same way [1,10) - [3,5) would leave a piece on each
// side. Numeric ranges are adjacent only if exactly one of the touching ends is inclusive: [1,3]
// and [3,5] share 3, and (1,3) and (3,5) both leave it out. An empty range is contained in every
// range, but it neither overlaps, adjoins nor lies to one side of anything.
TEST(RangeOperators, Table) {
  struct Case {
    int64_t type;
    const char* a;
    const char* op;
    const char* b;
    const char* result;
  } cases[] = {
      {kInt4Range, "empty", "=", "empty", "t"},
      {kInt4Range, "empty", "<", "empty", "f"},
      {kInt4Range, "empty", "<", "(,)", "t"},
      {kInt4Range, "(,5)", "=", "(,5)", "t"},
      {kInt4Range, "(,5)", "<", "[1,5)", "t"},
      {kInt4Range, "[1,5)", "<>", "[1,6)", "t"},
      {kInt4Range, "[1,5)", "!=", "[1,5)", "f"},
      {kInt4Range, "[1,5)", ">=", "[1,)", "f"},
      {kInt4Range, "[1,)", ">", "[1,5)", "t"},
      {kInt4Range, "[1,5)", "<=", "[1,5)", "t"},
      {kNumRange, "[1,5]", "<", "(1,5]", "t"},
      {kInt4Range, "(,)", "@>", "empty", "t"},
      {kInt4Range, "empty", "@>", "empty", "t"},
      {kInt4Range, "empty", "@>", "[1,2)", "f"},
      {kInt4Range, "[1,10)", "@>", "[3,10)", "t"},
      {kInt4Range, "[3,11)", "<@", "[1,10)", "f"},
      {kInt4Range, "[1,5)", "@>elem", "1", "t"},
      {kInt4Range, "[1,5)", "@>elem", "5", "f"},
      {kInt4Range, "-1000", "elem<@", "(,5)", "t"},
      {kInt4Range, "5", "elem<@", "(,5)", "f"},
      {kInt4Range, "empty", "@>elem", "0", "f"},
      {kNumRange, "(1,3]", "@>elem", "1", "f"},
      {kNumRange, "(1,3]", "@>elem", "3", "t"},
      {kInt4Range, "[1,3)", "&&", "[2,5)", "t"},
      {kInt4Range, "[1,3)", "&&", "[3,5)", "f"},
      {kInt4Range, "empty", "&&", "(,)", "f"},
      {kInt4Range, "[1,3)", "-|-", "[3,5)", "t"},
      {kInt4Range, "[3,5)", "-|-", "[1,3)", "t"},
      {kNumRange, "[1,3]", "-|-", "[3,5]", "f"},
      {kNumRange, "(1,3)", "-|-", "(3,5)", "f"},
      {kNumRange, "(,3)", "-|-", "[3,)", "t"},
      {kInt4Range, "empty", "-|-", "[1,2)", "f"},
      {kInt4Range, "[1,3)", "<<", "[3,5)", "t"},
      {kInt4Range, "[1,4)", "<<", "[3,5)", "f"},
      {kInt4Range, "[5,7)", ">>", "[1,5)", "t"},
      {kInt4Range, "empty", "<<", "[1,2)", "f"},
      {kInt4Range, "[1,5)", "&<", "[0,5)", "t"},
      {kInt4Range, "[1,6)", "&<", "[0,5)", "f"},
      {kInt4Range, "[1,6)", "&>", "[1,2)", "t"},
      {kInt4Range, "[0,6)", "&>", "[1,2)", "f"},
      {kInt4Range, "empty", "&>", "empty", "f"},
      {kInt4Range, "[1,2)", "+", "[3,4)", "22000 result of range union would not be contiguous"},
      {kInt4Range, "[1,2)", "merge", "[3,4)", "[1,4)"},
      {kInt4Range, "[1,3)", "+", "[3,5)", "[1,5)"},
      {kInt4Range, "empty", "+", "[3,5)", "[3,5)"},
      {kInt4Range, "(,2)", "+", "[1,5)", "(,5)"},
      {kInt4Range, "[1,10)", "-", "[3,5)", "22000 result of range difference would not be contiguous"},
      {kInt4Range, "[1,10)", "-", "[5,20)", "[1,5)"},
      {kInt4Range, "[1,10)", "-", "[0,5)", "[5,10)"},
      {kInt4Range, "[1,10)", "-", "[0,20)", "empty"},
      {kInt4Range, "[1,10)", "-", "[20,30)", "[1,10)"},
      {kInt4Range, "[1,10)", "-", "empty", "[1,10)"},
      {kNumRange, "[1,5]", "-", "[3,10]", "[1,3)"},
      {kNumRange, "[1,5]", "-", "(0,3)", "[3,5]"},
      {kNumRange, "[1,5]", "*", "[5,10]", "[5,5]"},
      {kNumRange, "[1,5]", "*", "(5,10]", "empty"},
      {kNumRange, "(,5]", "*", "[2,)", "[2,5]"},
      {kInt4Range, "[1,5)", "*", "empty", "empty"},
      {kInt4Range, "[1,5)", "~~", "[1,5)", "42883 operator does not exist: ~~"},
  };
  // Every row is an EXPECT, so one run reports all failing rows, each with its operands.
  for (const Case& c : cases)
    EXPECT_EQ(apply(c.type, c.op, c.a, c.b), c.result) << c.a << " " << c.op << " " << c.b;
}

}  // namespace
