// Bind-time errors of SELECT: each statement fails with PostgreSQL's
// SQLSTATE and message before any row is read, and nothing after the first
// error is recorded.
#include "fixture.h"

namespace binder_test {
namespace {

// One statement and the error it must give. The text has to parse, because analyze reports a
// parser error as a test failure of its own; plain syntax errors therefore do not belong in this
// table.
struct ErrorCase {
  const char* sql;
  // 0A000 marks a form that is recognised but refused, such as numeric ^ numeric, as opposed to a
  // name, type or syntax error.
  const char* sqlstate;
  // Compared in full, so type names appear as SQL spells them: a ::float8 operand is reported as
  // "double precision" and an int4 column as "integer".
  const char* message;
  // Counted from 1 in the statement's text: in "SELECT x FROM a, b" the x is character 8. A 0 is
  // checked like any other number and stands for an error that points nowhere.
  int64_t position = -1;  // -1: not checked
};

// Two tables that share the column x, while y is only in a and z only in b. The framework builds a
// new object for each test, so no test sees another's database.
class BindErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    // x has to be in both tables, or the unqualified x over "a, b" would not be ambiguous. y is
    // text so that y = 1 has no matching operator.
    db.table("a", {{"x", oid::kInt4}, {"y", oid::kText}});
    db.table("b", {{"x", oid::kInt4}, {"z", oid::kInt4}});
  }
  Db db;
};

// Runs each statement alone over the same two tables. A position names the start of the offending
// operand, not its operator: in "SELECT 1 WHERE 1 = 1 OR 2 + 3" it is 25, the 2, and not the plus
// sign. For the parenthesised "ORDER BY (true)" it is 27, the constant inside, and not the bracket
// at 26.
TEST_F(BindErrors, FailWithSqlstateMessageAndPosition) {
  // Several neighbours differ in one detail that changes the code. In ORDER BY an integer constant
  // is a column position, so -1 folds and is out of range (42P10), while 1.0, 'x' and null are
  // constants of the wrong kind (42601). After UNION, +1 is not folded and counts as an
  // expression, giving 0A000. A quoted literal takes the type of the other operand: 'a' beside an
  // integer cannot be read (22P02), '99999999999' is read but too large (22003), and two quoted
  // literals leave the operator undecided (42725).
  const ErrorCase cases[] = {
      {"SELECT x FROM a, b", "42702", "column reference \"x\" is ambiguous", 8},
      {"SELECT 1 WHERE 1", "42804", "argument of WHERE must be type boolean, not type integer", 16},
      {"SELECT 1 WHERE true AND 1", "42804", "argument of AND must be type boolean, not type integer"},
      // Where the operand's text starts: an operator or a cast from its operand.
      {"SELECT 1 WHERE 1 = 1 OR 2 + 3", "42804", "argument of OR must be type boolean, not type integer", 25},
      {"SELECT 1 WHERE 'a'::text", "42804", "argument of WHERE must be type boolean, not type text", 16},
      {"SELECT 1 FROM a JOIN b ON 1", "42804", "argument of JOIN/ON must be type boolean, not type integer"},
      {"SELECT (SELECT 1, 2)", "42601", "subquery must return only one column"},
      {"SELECT ARRAY(SELECT 1, 2)", "42601", "subquery has too many columns"},
      {"SELECT 1 IN (SELECT 1, 2)", "42601", "subquery has too many columns"},
      {"SELECT 1 = ANY (SELECT 1, 2)", "42601", "subquery has too many columns"},
      {"SELECT ROW(1, 2) = ANY (SELECT 1, 2, 3)", "42601", "subquery has too many columns"},
      {"SELECT ROW(1, 2, 3) IN (SELECT 1, 2)", "42601", "subquery has too few columns"},
      {"SELECT (1, 2) = (1, 2, 3)", "42601", "unequal number of entries in row expressions"},
      {"SELECT (1, 2) = 1", "0A000",
       "comparing a row constructor with anything but another is not supported by this engine"},
      {"SELECT *", "42601", "SELECT * with no tables specified is not valid", 8},
      {"SELECT q.* FROM a", "42P01", "missing FROM-clause entry for table \"q\""},
      {"SELECT nope.x FROM a", "42P01", "missing FROM-clause entry for table \"nope\"", 8},
      {"SELECT a.nope FROM a", "42703", "column a.nope does not exist", 8},
      {"SELECT nope FROM a", "42703", "column \"nope\" does not exist", 8},
      {"SELECT 1 FROM missing", "42P01", "relation \"missing\" does not exist", 15},
      {"SELECT 1 FROM a, a", "42712", "table name \"a\" specified more than once"},
      {"SELECT 1 FROM a JOIN a ON true", "42712", "table name \"a\" specified more than once"},
      {"SELECT 1 FROM (SELECT 1) AS s(p, q)", "42P10", "table \"s\" has 1 columns available but 2 columns specified"},
      {"SELECT 1 FROM a JOIN b USING (y)", "42703",
       "column \"y\" specified in USING clause does not exist in left table"},
      {"SELECT 1 FROM a JOIN b USING (z)", "42703",
       "column \"z\" specified in USING clause does not exist in left table"},
      {"SELECT 1 FROM a RIGHT JOIN LATERAL (SELECT 1) s ON true", "42P01",
       "invalid reference to FROM-clause entry for table \"a\"", 0},
      {"SELECT 1 FROM a, (SELECT a.x) s", "42P01", "missing FROM-clause entry for table \"a\""},
      {"SELECT ctid FROM (SELECT 1) s", "42703", "column \"ctid\" does not exist"},
      {"SELECT $0", "42P02", "there is no parameter $0"},
      {"SELECT -true", "42883", "operator does not exist: - boolean"},
      {"SELECT 'a' + 'b'", "42725", "operator is not unique: unknown + unknown"},
      {"SELECT 1 || 2", "42883", "operator does not exist: integer || integer"},
      {"SELECT 5 % 2.0::float8", "42883", "operator does not exist: integer % double precision"},
      {"SELECT 2.5 ^ 2", "0A000", "numeric ^ numeric is not supported by this engine; cast to double precision"},
      {"SELECT 1 = 'abc'", "22P02", "invalid input syntax for type integer: \"abc\""},
      {"SELECT 'abc'::int", "22P02", "invalid input syntax for type integer: \"abc\""},
      {"SELECT x FROM a WHERE y = 1", "42883", "operator does not exist: text = integer"},
      {"SELECT 1 LIKE '1'", "42883", "operator does not exist: integer ~~ unknown"},
      {"SELECT CASE WHEN true THEN 1 ELSE 'a'::text END", "42804", "CASE types integer and text cannot be matched"},
      {"SELECT 1 IN (1, true)", "42804", "IN types integer and boolean cannot be matched"},
      {"SELECT (1).x", "42809", "column notation .x applied to type integer, which is not a composite type"},
      {"SELECT ARRAY[]", "42P18", "cannot determine type of empty array"},
      {"SELECT 1 = ANY (1)", "42809", "op ANY/ALL (array) requires array on right side"},
      {"SELECT CAST(1 AS serial)", "42704", "type \"serial\" does not exist"},
      {"SELECT CAST(1 AS nosuchtype)", "42704", "type \"nosuchtype\" does not exist"},
      {"SELECT true::int8", "42846", "cannot cast type boolean to bigint"},
      {"SELECT x FROM a ORDER BY 2", "42P10", "ORDER BY position 2 is not in select list"},
      {"SELECT x FROM a ORDER BY 0", "42P10", "ORDER BY position 0 is not in select list"},
      {"SELECT x FROM a ORDER BY 1.0", "42601", "non-integer constant in ORDER BY"},
      {"SELECT x FROM a ORDER BY 'x'", "42601", "non-integer constant in ORDER BY"},
      {"SELECT x FROM a GROUP BY 2.5", "42601", "non-integer constant in GROUP BY"},
      {"SELECT x FROM a GROUP BY x, 'x'", "42601", "non-integer constant in GROUP BY"},
      // null, true and false are constants too, parenthesised or not; a
      // minus folds into the number it stands before.
      {"SELECT x FROM a ORDER BY null", "42601", "non-integer constant in ORDER BY", 26},
      {"SELECT x FROM a ORDER BY (true)", "42601", "non-integer constant in ORDER BY", 27},
      {"SELECT x FROM a ORDER BY x, false", "42601", "non-integer constant in ORDER BY", 29},
      {"SELECT x FROM a ORDER BY -1.0", "42601", "non-integer constant in ORDER BY", 26},
      {"SELECT x FROM a ORDER BY 1e3", "42601", "non-integer constant in ORDER BY"},
      {"SELECT x FROM a ORDER BY ((null))", "42601", "non-integer constant in ORDER BY"},
      {"SELECT x FROM a GROUP BY null", "42601", "non-integer constant in GROUP BY", 26},
      {"SELECT x FROM a GROUP BY x, true", "42601", "non-integer constant in GROUP BY", 29},
      {"SELECT x FROM a GROUP BY (null)", "42601", "non-integer constant in GROUP BY", 27},
      {"SELECT x FROM a GROUP BY x, -1.0", "42601", "non-integer constant in GROUP BY", 29},
      {"SELECT x FROM a ORDER BY -1", "42P10", "ORDER BY position -1 is not in select list", 26},
      {"SELECT x FROM a ORDER BY - 1", "42P10", "ORDER BY position -1 is not in select list", 26},
      {"SELECT x FROM a ORDER BY -(1)", "42P10", "ORDER BY position -1 is not in select list"},
      {"SELECT x FROM a ORDER BY (2)", "42P10", "ORDER BY position 2 is not in select list"},
      {"SELECT +true", "42883", "operator does not exist: + boolean", 8},
      {"SELECT +'x'", "22P02", "invalid input syntax for type double precision: \"x\""},
      {"SELECT DISTINCT x FROM a ORDER BY x + 1", "42P10",
       "for SELECT DISTINCT, ORDER BY expressions must appear in select list"},
      {"SELECT x FROM a LIMIT x", "42703", "column \"x\" does not exist"},
      {"SELECT x FROM a LIMIT true", "42804", "expression is of type boolean but bigint is required"},
      {"SELECT x FROM a FOR UPDATE OF q", "42P01", "relation \"q\" in FOR UPDATE clause not found in FROM clause"},
      {"SELECT DISTINCT x FROM a FOR SHARE", "0A000", "FOR SHARE is not allowed with DISTINCT clause"},
      {"VALUES (1), (2, 3)", "42601", "VALUES lists must all be the same length"},
      {"VALUES (1), (true)", "42804", "VALUES types integer and boolean cannot be matched"},
      {"VALUES (1), (2) ORDER BY 2", "42P10", "ORDER BY position 2 is not in select list"},
      {"SELECT 1 UNION SELECT 1, 2", "42601", "each UNION query must have the same number of columns", 0},
      {"SELECT 1 EXCEPT SELECT 1, 2", "42601", "each EXCEPT query must have the same number of columns"},
      // A set operation's mismatch points at the right arm's output, as written in its first SELECT.
      {"SELECT 1 UNION SELECT 'a'::text", "42804", "UNION types integer and text cannot be matched", 23},
      {"SELECT 1, 2 UNION (SELECT 3, 'x'::text UNION SELECT 4, 'y')", "42804",
       "UNION types integer and text cannot be matched", 30},
      {"SELECT 1 INTERSECT VALUES (now())", "42804",
       "INTERSECT types integer and timestamp with time zone cannot be matched", 0},
      {"SELECT 1 AS a UNION SELECT 2 AS b ORDER BY b", "0A000", "invalid UNION/INTERSECT/EXCEPT ORDER BY clause"},
      {"SELECT 1 UNION SELECT 2 ORDER BY +1", "0A000", "invalid UNION/INTERSECT/EXCEPT ORDER BY clause"},
      {"SELECT 1 UNION SELECT 2 ORDER BY 2", "42P10", "ORDER BY position 2 is not in select list"},
      {"SELECT 1 UNION SELECT 2 ORDER BY -1", "42P10", "ORDER BY position -1 is not in select list"},
      {"SELECT 1 UNION SELECT 2 ORDER BY null", "42601", "non-integer constant in ORDER BY"},
      {"VALUES (1), (2) ORDER BY 1.5", "42601", "non-integer constant in ORDER BY"},
      {"VALUES (1), (2) ORDER BY 0", "42P10", "ORDER BY position 0 is not in select list"},
      {"SELECT (a.*).*", "42P01", "missing FROM-clause entry for table \"a\""},
      {"SELECT (1).*", "42809", "type integer is not composite"},
      // An operand literal its operator cannot read is reported where it stands.
      {"SELECT 1 + 'a'", "22P02", "invalid input syntax for type integer: \"a\"", 12},
      {"SELECT 'a' + 1", "22P02", "invalid input syntax for type integer: \"a\"", 8},
      {"SELECT x = 'q' FROM a", "22P02", "invalid input syntax for type integer: \"q\"", 12},
      {"SELECT 1 + '99999999999'", "22003", "value \"99999999999\" is out of range for type integer", 12},
  };
  for (const ErrorCase& c : cases) {
    // analyze makes a new statement context on each call, so the error one case records cannot
    // hide the next case's error.
    Analysis a = analyze(db, c.sql);
    // A failed statement must give no query at all, not a partly bound one.
    EXPECT_TRUE(a.query.is_null()) << c.sql;
    EXPECT_EQ(a.sqlstate(), c.sqlstate) << c.sql << ": " << a.message();
    EXPECT_EQ(a.message(), c.message) << c.sql;
    // Cases that leave the position out keep the default -1 and skip this check; those with 0
    // still make it.
    if (c.position >= 0) {
      EXPECT_EQ(a.position(), c.position) << c.sql;
    }
  }
}

// The hint and the detail lie in slots of the error that the table of cases does not compare, so
// they are read from the context directly.
TEST_F(BindErrors, HintsAccompanyOperatorAndLateralFailures) {
  Analysis missing = analyze(db, "SELECT -true");
  EXPECT_EQ(std::string(get(get(missing.ctx, ctx::kError), sql_error::kHint).text_view()),
            "No operator matches the given name and argument types. You might need to add explicit type casts.");
  // A FULL JOIN also yields rows that have no match on the left, so the right side cannot be
  // computed from a row of a. The detail names the join types that allow it.
  Analysis lateral = analyze(db, "SELECT 1 FROM a FULL JOIN LATERAL (SELECT a.x) s ON true");
  EXPECT_EQ(std::string(get(get(lateral.ctx, ctx::kError), sql_error::kDetail).text_view()),
            "The combining JOIN type must be INNER or LEFT for a LATERAL reference.");
}

// The binder has to stop at a depth limit and record an ordinary SQL error, instead of running out
// of the process's own stack.
TEST_F(BindErrors, AnOperatorChainDeeperThanTheBudgetFailsWithStackDepth) {
  std::string sql = "SELECT 1";
  // Addition groups to the left, so each further term puts the tree one level deeper: 5000 terms
  // make about 5000 nested additions. The parser has to accept the text, as only the binder's
  // error is expected here.
  for (int i = 0; i < 5000; ++i) sql += " + 1";
  Analysis a = analyze(db, sql);
  EXPECT_EQ(a.sqlstate(), "54001");
  EXPECT_EQ(a.message(), "stack depth limit exceeded");
  // A short chain over the same database still binds, which shows that the limit concerns depth
  // and not addition, and that the earlier failure does not carry over.
  Analysis fine = analyze(db, "SELECT 1 + 1 + 1 + 1");
  EXPECT_FALSE(fine.query.is_null());
}

TEST_F(BindErrors, TheFirstErrorStaysAndLaterCallsReturnNull) {
  // Two errors are possible: nope exists nowhere (42703), and x is in both tables (42702). nope
  // stands first in the select list, so its code must be the one kept.
  Analysis a = analyze(db, "SELECT nope, x FROM a, b");
  EXPECT_EQ(a.sqlstate(), "42703");
  // A plain integer literal, which has nothing wrong with it, so a null result below can only come
  // from the error already in the context.
  Value lit = L({T("lit"), T("int"), I(1), I(1)});
  // An empty scope is enough, as the literal refers to no column.
  Value scope = f_ex_scope(Value::list(), Value(), Value(), get(a.ctx, ctx::kParamTypes));
  // Once an error is recorded, binding gives null even for a valid node. Callers can therefore go
  // on and look at the context later.
  EXPECT_TRUE(f_ex_bind(a.ctx, scope, lit).is_null());
  // Checked again because the second call must not clear or replace the first error.
  EXPECT_EQ(a.sqlstate(), "42703");
}

}  // namespace
}  // namespace binder_test
