// The evaluator's own node kinds: column references through outer
// environments and row versions, system columns, whole rows and fields,
// parameters, casts, the comparison-code cache, the refusal of unknown
// tags, the depth budget of the walk, domain checks and the geometric,
// range and multirange nodes.
#include "tests/sql_expressions/helpers.h"

namespace ex_test {
namespace {

// A stored row version [xmin, cmin, xmax, cmax, ctid, values].
Value version(int64_t ctid, Value values) { return f_mv_make_row(L({I(501), I(2), I(0), I(0)}), I(ctid), std::move(values)); }

// Each environment holds one row per range-table entry and a link to its parent; var's fourth
// argument says how many parents to climb before the entry is looked up.
TEST(Evaluator, ColumnsReadRowsOfTheirLevelAndNullExtendedSides) {
  Value outer = env({L({I(10), T("outer")})});
  // Entry 0 is a stored version, entry 1 a null row as an outer join leaves it. Only reads with
  // from_table set look past the version's header into its values; the outer row is a plain list
  // and is read without the flag.
  Value inner = env({version(300, L({I(1), T("stored")})), Value()}, outer);
  Context c;
  auto eval = [&](const Value& node) { return f_ex_eval(c.ctx, node, inner); };
  EXPECT_TRUE(rt::eq(eval(var(oid::kText, 0, 1, 0, true)), T("stored")));
  EXPECT_TRUE(rt::eq(eval(var(oid::kText, 0, 1, 1)), T("outer")));
  EXPECT_TRUE(eval(var(oid::kInt4, 1, 0)).is_null()) << "the missing side of an outer join";
  EXPECT_TRUE(eval(var(oid::kInt4, 0, 7, 0, true)).is_null()) << "a column added after the row was stored";
  // ctid 300 is a flat zero-based number shown with 256 rows to a block: 300 / 256 gives block 1,
  // and remainder 44 plus one gives offset 45. The last number of block 0 is 255, hence (0,256)
  // below.
  EXPECT_EQ(show(c.ctx, oid::kTid, eval(var(oid::kTid, 0, -1, 0, true))), "(1,45)");
  EXPECT_TRUE(rt::eq(eval(var(oid::kXid, 0, -2, 0, true)), I(501)));
  // The header holds 501, 2, 0, 0, so the answer 2 can only have come from cmin.
  EXPECT_TRUE(rt::eq(eval(var(oid::kCid, 0, -4, 0, true)), I(2)));
  EXPECT_EQ(show(c.ctx, oid::kTid, f_ex_system_value(version(255, L({})), I(-1))), "(0,256)");

  // The column list [1, 0] reverses the stored order, so the record starts with the text column,
  // and names and types must be listed in that same order.
  Value whole = bound::wholerow::make(I(oid::kRecord), I(0), L({I(1), I(0)}), I(0), L({T("b"), T("a")}),
                                      L({I(oid::kText), I(oid::kInt4)}), B(true), L({T("b"), T("a")}));
  Value record = eval(whole);
  EXPECT_EQ(show(c.ctx, oid::kRecord, record), "(stored,1)");
  // The index counts positions in the record, not in the stored row: position 1 is stored column
  // 0, the integer 1.
  Value field = bound::fieldsel::make(I(oid::kInt4), whole, I(1));
  EXPECT_TRUE(rt::eq(eval(field), I(1)));
  // The null results above were checked with is_null alone; this shows that none of them came with
  // a recorded error.
  EXPECT_FALSE(f_ex_failed(c.ctx));
}

TEST(Evaluator, ParametersAggregatesAndSetReturningValuesComeFromTheirSlots) {
  Context c;
  put(c.ctx, ctx::kParams, L({I(42), T("two")}));
  EXPECT_TRUE(rt::eq(f_ex_eval(c.ctx, bound::param::make(I(oid::kInt4), I(0)), env({})), I(42)));
  // The third argument of f_ex_env carries the finished aggregates of the group, and the agg node
  // picks one by zero-based slot: slot 1 is 6.
  Value grouped = f_ex_env(L({}), Value(), L({I(5), I(6)}));
  EXPECT_TRUE(rt::eq(f_ex_eval(c.ctx, bound::agg::make(I(oid::kInt8), I(1)), grouped), I(6)));
  Value srf = bound::srfref::make(I(oid::kInt4), I(0), L({}), L({}));
  EXPECT_TRUE(f_ex_eval(c.ctx, srf, env({})).is_null()) << "no SRF values outside their rows";
  Value expanding = f_ex_env(L({}), Value(), Value());
  // The set-returning values are one more item after those f_ex_env puts in place. An environment
  // without that item yields null for the same node instead of failing, as the check above shows.
  expanding.items().push_back(L({I(9)}));
  EXPECT_TRUE(rt::eq(f_ex_eval(c.ctx, srf, expanding), I(9)));
}

TEST(Evaluator, CastsConvertOrRecordTheConversionError) {
  auto cast = [](Value operand, int64_t source, int64_t target) {
    return bound::cast::make(I(target), std::move(operand), I(source), I(-1), B(true));
  };
  EXPECT_EQ(run(cast(txt("12"), oid::kText, oid::kInt4)), "12");
  EXPECT_EQ(run(cast(txt("x"), oid::kText, oid::kInt4)), "ERROR 22P02: invalid input syntax for type integer: \"x\"");
  EXPECT_EQ(run(cast(nul(oid::kText), oid::kText, oid::kInt4)), "NULL");
  // 3000000000 fits int8 but lies above int4's maximum of 2147483647, so narrowing must fail
  // rather than wrap.
  EXPECT_EQ(run(cast(i8(3000000000), oid::kInt8, oid::kInt4)), "ERROR 22003: integer out of range");
}

TEST(Evaluator, ComparisonCodeIsCachedOnFirstUse) {
  Context c;
  // The node stays in a variable because evaluation lengthens the record itself, which the size
  // checks before and after observe.
  Value node = cmp("<", oid::kInt8, var(oid::kInt8, 0, 0), i8(10));
  EXPECT_EQ(record_items(node).size(), bound::cmp::kSize);
  EXPECT_TRUE(rt::truth(f_ex_eval(c.ctx, node, env({L({I(3)})}))));
  // This is an ASSERT since the next line reads the slot that exists only in the long form.
  ASSERT_EQ(record_items(node).size(), bound::cmp::kLongSize);
  EXPECT_TRUE(rt::eq(bound::cmp::code(node), I(12)));
  // A second row through the same node shows that the operator's code is cached and not the first
  // result: 3 < 10 held, 30 < 10 does not.
  EXPECT_FALSE(rt::truth(f_ex_eval(c.ctx, node, env({L({I(30)})}))));
  Value text_cmp = cmp(">=", oid::kText, txt("b"), txt("a"));
  EXPECT_TRUE(rt::truth(f_ex_eval(c.ctx, text_cmp, env({}))));
  EXPECT_TRUE(rt::eq(bound::cmp::code(text_cmp), I(5)));
}

TEST(Evaluator, UnknownTagsAndDeepTreesFailTheStatement) {
  // The second item must be a type, because run reads the node's type to show the result even when
  // evaluation failed.
  EXPECT_EQ(run(L({T("mystery"), I(oid::kInt4)})), "ERROR XX000: unrecognized bound node mystery");
  Value chain = boolc(true);
  // Each step makes the old chain the left operand, so the tree gets one level deeper each time;
  // with true everywhere no short cut can end the walk early.
  for (int i = 0; i < 5000; ++i) chain = and_(chain, boolc(true));
  EXPECT_EQ(run(chain), "ERROR 54001: stack depth limit exceeded");
  Value shallow = boolc(true);
  // 500 levels must still evaluate, which together with the case above places the limit between
  // 500 and 5000 nested nodes.
  for (int i = 0; i < 500; ++i) shallow = and_(shallow, boolc(true));
  EXPECT_EQ(run(shallow), "t");
}

// CREATE DOMAIN d AS int NOT NULL? CHECK (VALUE > 0) CHECK (VALUE < 10): the
// checks read VALUE as column 0 of entry 0.
Value domain(Value operand, bool not_null) {
  Value positive = bound::domain_constraint::make(T("positive"), cmp(">", oid::kInt4, var(oid::kInt4, 0, 0), i4(0)));
  Value small = bound::domain_constraint::make(T("small"), cmp("<", oid::kInt4, var(oid::kInt4, 0, 0), i4(10)));
  return bound::domcheck::make(I(oid::kInt4), std::move(operand), I(20000), L({positive, small}), B(not_null), T("d"));
}

TEST(Evaluator, DomainsCheckNotNullThenEachConstraintInOrder) {
  EXPECT_EQ(run(domain(i4(5), true)), "5");
  EXPECT_EQ(run(domain(nul(oid::kInt4), true)), "ERROR 23502: domain d does not allow null values");
  // Without NOT NULL the null reaches the checks, where NULL > 0 and NULL < 10 are both null and
  // so do not reject it.
  EXPECT_EQ(run(domain(nul(oid::kInt4), false)), "NULL");
  EXPECT_EQ(run(domain(i4(0), false)), "ERROR 23514: value for domain d violates check constraint \"positive\"");
  // 10 passes VALUE > 0 and fails VALUE < 10, just as 0 above fails the first check at its
  // excluded bound.
  EXPECT_EQ(run(domain(i4(10), false)), "ERROR 23514: value for domain d violates check constraint \"small\"");
  Value null_check = bound::domcheck::make(
      I(oid::kInt4), i4(3), I(20000),
      L({bound::domain_constraint::make(T("unknown"), nul(oid::kBool))}), B(false), T("d"));
  EXPECT_EQ(run(null_check), "3") << "a CHECK that yields null passes";
}

TEST(Evaluator, GeometricRangeAndMultirangeNodes) {
  Value point = typed(oid::kPoint, "(1,2)");
  auto sub = [&](Value index) { return bound::geosub::make(I(oid::kFloat8), point, std::move(index)); };
  EXPECT_EQ(run(sub(f8("0"))), "1");
  EXPECT_EQ(run(sub(f8("1"))), "2");
  // A point has subscripts 0 and 1 only; one past the end gives null, not an error.
  EXPECT_EQ(run(sub(f8("2"))), "NULL");
  EXPECT_EQ(run(sub(nul(oid::kFloat8))), "NULL");

  const int64_t int4range = 3904, int4multirange = 4451;
  auto range = [&](const char* text) { return typed(int4range, text); };
  auto rangeop = [&](const char* op, Value l, Value r, int64_t result) {
    return bound::rangeop::make(I(result), T(op), std::move(l), std::move(r), I(int4range));
  };
  EXPECT_EQ(run(rangeop("@>elem", range("[1,5)"), nul(oid::kInt4), oid::kBool)), "NULL");
  // The upper bound is exclusive, so 4 is the largest integer in [1,5).
  EXPECT_EQ(run(rangeop("@>elem", range("[1,5)"), i4(4), oid::kBool)), "t");
  // The integers 3 and 4 lie between the operands, and a single range cannot express that gap.
  EXPECT_EQ(run(rangeop("+", range("[1,3)"), range("[5,7)"), int4range)),
            "ERROR 22000: result of range union would not be contiguous");
  // An empty range adds no member, so the result is the empty multirange and not one that contains
  // "empty".
  Value wrap = bound::mrwrap::make(I(int4multirange), range("empty"));
  EXPECT_EQ(run(wrap), "{}");
  // [1,3) and [3,5) touch at 3 without overlapping, and the union must still join them into one
  // member.
  Value merged = bound::mrop::make(I(int4multirange), T("+"), bound::mrwrap::make(I(int4multirange), range("[1,3)")),
                                   typed(int4multirange, "{[3,5)}"), I(int4multirange));
  EXPECT_EQ(run(merged), "{[1,5)}");
}

}  // namespace
}  // namespace ex_test
