// Subquery expressions run by the executor: each test query is a
// query_record whose VALUES rows are lists of nodes, evaluated with the
// sublink's environment as their parent (so a row can read the outer row).
// The answers are PostgreSQL 15's.
#include "tests/sql_expressions/helpers.h"

namespace ex_test {
namespace {

class Sublinks : public ::testing::Test {};

// A query returning these rows, its columns of these types.
Value query(std::initializer_list<Value> rows, std::initializer_list<int64_t> types) {
  // Column types are stored beside the rows, so a query with no rows still has typed columns. Rows
  // hold nodes, which are evaluated only when the query runs.
  Value q = f_ex_new_query();
  rt::ValueList type_list;
  for (int64_t t : types) type_list.push_back(I(t));
  put(q, bound::query_record::kTypes, Value::list(std::move(type_list)));
  put(q, bound::query_record::kValuesRows, Value::list(rows));
  return q;
}
Value int_rows(std::initializer_list<Value> rows) { return query(rows, {oid::kInt4}); }
Value n4() { return nul(oid::kInt4); }

// The exists, scalar and array kinds have no left operand, so the left slot is null, negation is
// off and the comparison type is 0.
Value sublink(const char* kind, int64_t type, Value q) {
  return bound::sublink::make(I(type), T(kind), std::move(q), Value(), B(false), I(0));
}
// The comparison argument is the type in which both sides are compared. It may differ from the
// subquery's column type, as when a numeric is looked up among integers.
Value in_sub(Value left, int64_t comparison, Value q, bool negated = false) {
  return bound::sublink::make(I(oid::kBool), T("in"), std::move(q), std::move(left), B(negated), I(comparison));
}
// Here the comparison slot holds a list of types, one per column, and two further slots follow:
// how the rows are combined (scalar, any or all) and the operator.
Value row_sub(std::initializer_list<Value> items, const char* combination, const char* op, Value q,
              bool negated = false) {
  rt::ValueList types;
  // The types come from the left items alone, so each item must be a node that const_node::type
  // can read.
  for (const Value& item : items) types.push_back(bound::const_node::type(item));
  return bound::sublink::make_long(I(oid::kBool), T("row"), std::move(q), Value::list(items), B(negated),
                                   Value::list(std::move(types)), T(combination), T(op));
}

TEST_F(Sublinks, ExistsScalarAndArray) {
  // EXISTS looks at whether there is a row, not at its value, so a single NULL row is true. With
  // no rows the kinds differ: exists is false, scalar is NULL and array is an empty array, not
  // NULL.
  check({
      {"EXISTS (SELECT NULL)", sublink("exists", oid::kBool, int_rows({L({n4()})})), "t"},
      {"EXISTS (SELECT 1 WHERE false)", sublink("exists", oid::kBool, int_rows({})), "f"},
      {"(SELECT 1 WHERE false)", sublink("scalar", oid::kInt4, int_rows({})), "NULL"},
      {"(SELECT 5)", sublink("scalar", oid::kInt4, int_rows({L({i4(5)})})), "5"},
      {"(SELECT x FROM two rows)", sublink("scalar", oid::kInt4, int_rows({L({i4(1)}), L({i4(2)})})),
       "ERROR 21000: more than one row returned by a subquery used as an expression"},
      {"ARRAY(SELECT 1 UNION ALL SELECT NULL)", sublink("array", 1007, int_rows({L({i4(1)}), L({n4()})})),
       "{1,NULL}"},
      {"ARRAY(SELECT 1 WHERE false)", sublink("array", 1007, int_rows({})), "{}"},
  });
}

TEST_F(Sublinks, InSubqueriesScanEveryRowAndConvertToTheComparisonType) {
  // The NULL comes first so that a scan which stopped there would miss the 1. For 2 nothing
  // matches and one comparison is unknown, so the answer is NULL, not false. Over no rows even a
  // NULL left side gives a definite false.
  Value null_or_one = int_rows({L({n4()}), L({i4(1)})});
  check({
      {"NULL IN (SELECT 1 WHERE false)", in_sub(n4(), oid::kInt4, int_rows({})), "f"},
      {"NULL NOT IN (SELECT 1 WHERE false)", in_sub(n4(), oid::kInt4, int_rows({}), true), "t"},
      {"NULL IN (SELECT 1)", in_sub(n4(), oid::kInt4, int_rows({L({i4(1)})})), "NULL"},
      {"1 IN (SELECT NULL UNION ALL SELECT 1)", in_sub(i4(1), oid::kInt4, null_or_one), "t"},
      {"2 IN (SELECT NULL UNION ALL SELECT 1)", in_sub(i4(2), oid::kInt4, null_or_one), "NULL"},
      {"2 NOT IN (SELECT 1)", in_sub(i4(2), oid::kInt4, int_rows({L({i4(1)})}), true), "t"},
      {"2 NOT IN (SELECT NULL)", in_sub(i4(2), oid::kInt4, int_rows({L({n4()})}), true), "NULL"},
      {"1.5 IN (SELECT 1)", in_sub(num("1.5"), oid::kNumeric, int_rows({L({i4(1)})})), "f"},
      {"1.0 IN (SELECT 1)", in_sub(num("1.0"), oid::kNumeric, int_rows({L({i4(1)})})), "t"},
  });
}

TEST_F(Sublinks, RowSubqueriesCombineColumnsAndRows) {
  auto two = [](Value a, Value b) { return query({L({std::move(a), std::move(b)})}, {oid::kInt4, oid::kInt4}); };
  Value none = query({}, {oid::kInt4, oid::kInt4});
  // The pair (3, 4) differs from (1, 2) but is unknown against (NULL, NULL), so IN yields NULL.
  // The pair (1, 2) matches the first row and the NULL row no longer matters.
  Value pair_or_nulls = query({L({i4(1), i4(2)}), L({n4(), n4()})}, {oid::kInt4, oid::kInt4});
  // Against (2, 0) the first column decides, since 1 < 2, and the 0 is not consulted. Against (1,
  // 3) the first column ties and 2 < 3 decides, so (1, 2) is less than both rows.
  Value later_pairs = query({L({i4(2), i4(0)}), L({i4(1), i4(3)})}, {oid::kInt4, oid::kInt4});
  // For equality one differing column settles the answer as false even beside a NULL, as in (1,
  // NULL) = (2, 2). For ordering the first column that is not equal decides, so (NULL, 1) < (0, 2)
  // is NULL although 1 < 2.
  check({
      {"(1, 2) = (SELECT 1, 3)", row_sub({i4(1), i4(2)}, "scalar", "=", two(i4(1), i4(3))), "f"},
      {"(1, NULL) = (SELECT 1, 2)", row_sub({i4(1), n4()}, "scalar", "=", two(i4(1), i4(2))), "NULL"},
      {"(1, NULL) = (SELECT 2, 2)", row_sub({i4(1), n4()}, "scalar", "=", two(i4(2), i4(2))), "f"},
      {"(1, 2) < (SELECT 1, 3)", row_sub({i4(1), i4(2)}, "scalar", "<", two(i4(1), i4(3))), "t"},
      {"(1, 2) <= (SELECT 1, 2)", row_sub({i4(1), i4(2)}, "scalar", "<=", two(i4(1), i4(2))), "t"},
      {"(NULL, 1) < (SELECT 0, 2)", row_sub({n4(), i4(1)}, "scalar", "<", two(i4(0), i4(2))), "NULL"},
      {"(1, 2) = (SELECT 1, 2 WHERE false)", row_sub({i4(1), i4(2)}, "scalar", "=", none), "NULL"},
      {"(1, 2) IN (SELECT 1, 2 UNION ALL SELECT NULL, NULL)", row_sub({i4(1), i4(2)}, "any", "=", pair_or_nulls), "t"},
      {"(3, 4) IN (the same)", row_sub({i4(3), i4(4)}, "any", "=", pair_or_nulls), "NULL"},
      {"(3, 4) NOT IN (SELECT 1, 2)", row_sub({i4(3), i4(4)}, "any", "=", two(i4(1), i4(2)), true), "t"},
      {"(1, 2) < ALL (SELECT 2, 0 UNION ALL SELECT 1, 3)", row_sub({i4(1), i4(2)}, "all", "<", later_pairs), "t"},
      {"(1, 2) < ALL (no row)", row_sub({i4(1), i4(2)}, "all", "<", none), "t"},
      {"(1, 2) < ANY (no row)", row_sub({i4(1), i4(2)}, "any", "<", none), "f"},
  });
}

TEST_F(Sublinks, CorrelatedSubqueriesRunOncePerEvaluationAndSeeTheOuterRow) {
  // (SELECT outer.x + 1): the subquery's row reads the outer row one level up.
  Value correlated = sublink("scalar", oid::kInt4,
                             int_rows({L({arith(oid::kInt4, "+", var(oid::kInt4, 0, 0, 1), i4(1))})}));
  Context c;
  // One node and one context serve three outer rows. A result kept from the first evaluation would
  // give 2 each time instead of 2, 3 and 4.
  for (int64_t x : {1, 2, 3}) {
    Value v = f_ex_eval(c.ctx, correlated, env({L({I(x)})}));
    EXPECT_TRUE(rt::eq(v, I(x + 1))) << x;
  }
}

TEST_F(Sublinks, QuantifiedComparisonOverASubqueryConvertsItsColumn) {
  // The comparison is made in numeric, while the last argument gives the type of the subquery's
  // column, from which each value is converted.
  auto quant = [](const char* op, Value left, Value q, bool all, int64_t element) {
    return bound::quant::make(I(oid::kBool), T(op), I(oid::kNumeric), std::move(left), T("sub"), std::move(q), B(all),
                              I(element));
  };
  EXPECT_EQ(run(quant(">", num("5"), int_rows({}), true, oid::kInt4)), "t") << "5 > ALL (empty)";
  EXPECT_EQ(run(quant("=", num("2.0"), int_rows({L({i4(1)}), L({i4(2)})}), false, oid::kInt4)), "t");
  // A text column is converted by reading it as a number, so a value that does not parse is an
  // error and not merely a row that fails to match.
  EXPECT_EQ(run(quant("=", num("2"), query({L({txt("x")})}, {oid::kText}), false, oid::kText)),
            "ERROR 22P02: invalid input syntax for type numeric: \"x\"");
}

// A failure inside the subquery is the statement's error; the expression
// yields null.
TEST_F(Sublinks, AFailingSubqueryBecomesTheStatementsError) {
  // EXISTS needs no column value, yet the row is still evaluated, so the division by zero
  // surfaces.
  Value failing = sublink("exists", oid::kBool, int_rows({L({arith(oid::kInt4, "/", i4(1), i4(0))})}));
  Context c;
  // A null result could also be a plain SQL NULL, so the context's error has to be checked as
  // well.
  EXPECT_TRUE(f_ex_eval(c.ctx, failing, env({})).is_null());
  EXPECT_EQ(error_text(c.ctx), "ERROR 22012: division by zero");
}

}  // namespace
}  // namespace ex_test
