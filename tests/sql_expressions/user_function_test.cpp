// Calls of user-defined SQL functions over a stand-in statement stage: a
// body's "statements" are bound expressions kept as its parsed body, the
// planner describes one column of the expression's type and the executor
// evaluates it in the function's own context, one row. Real bodies are
// parsed with the SQL parser and kept on the record.
#include "sql/expressions/generated/records.h"
#include "tests/sql_expressions/helpers.h"

namespace ex_test {
namespace {

int executed = 0;

Value fake_plan(const Value&, const Value& tree) {
  Value column = L({T("f"), I(0), I(0), bound::const_node::type(tree), I(-1), I(-1)});
  return L({T("select"), L({column}), tree, T("SELECT")});
}

Value fake_execute(const Value& ctx, const Value& plan) {
  ++executed;
  Value v = f_ex_eval(ctx, erec::statement_plan::payload(plan), f_ex_env(L({}), Value(), Value()));
  return L({L({L({v})}), T("SELECT 1")});
}

class UserFunctions : public WithHooks {
 protected:
  void install(EvalHooks& hooks) override {
    hooks.plan_statement = fake_plan;
    hooks.execute_plan = fake_execute;
    executed = 0;
  }

  // A committed function record; statements null leaves the body to parse.
  Value function(int64_t oid, const char* name, std::initializer_list<int64_t> params, int64_t returns,
                 Value statements, bool strict = false, const char* body = "") {
    rt::ValueList args;
    for (int64_t t : params) args.push_back(L({T("i"), Value(), I(t)}));
    Value parsed = statements.is_null() ? Value() : L({statements, Value()});
    Value proc = L({I(oid), T(name), T("f"), Value::list(std::move(args)), I(returns), B(false), Value(), T(body),
                    parsed, T("v"), B(strict), T("sql"), I(xact::kFrozen), I(0), I(0), I(0)});
    list_items(c_.engine.db, db::kProcs).push_back(proc);
    return proc;
  }
  Value call(int64_t oid, int64_t type, std::initializer_list<Value> args) {
    return bound::ufunc::make(I(type), I(oid), Value::list(args));
  }
  std::string eval(const Value& node) {
    c_.reset();
    Value v = f_ex_eval(c_.ctx, node, env({}));
    return show(c_.ctx, int_of(bound::const_node::type(node)), v);
  }

  Context c_;
};

Value p(int64_t type, int64_t index) { return bound::param::make(I(type), I(index)); }

TEST_F(UserFunctions, TheLastStatementGivesTheValueConvertedToTheDeclaredType) {
  function(70001, "two", {}, oid::kInt4, L({i4(1), i4(2)}));
  EXPECT_EQ(eval(call(70001, oid::kInt4, {})), "2");
  EXPECT_EQ(executed, 2);
  function(70002, "widen", {oid::kInt4}, oid::kNumeric, L({p(oid::kInt4, 0)}));
  EXPECT_EQ(eval(call(70002, oid::kNumeric, {i4(7)})), "7");
  function(70003, "read", {}, oid::kInt4, L({txt("12")}));
  EXPECT_EQ(eval(call(70003, oid::kInt4, {})), "12");
  function(70004, "bad", {}, oid::kInt4, L({txt("x")}));
  EXPECT_EQ(eval(call(70004, oid::kInt4, {})), "ERROR 22P02: invalid input syntax for type integer: \"x\"");
}

TEST_F(UserFunctions, StrictFunctionsSkipTheirBodyOnANullArgument) {
  function(70010, "strict_one", {oid::kInt4}, oid::kInt4, L({p(oid::kInt4, 0)}), true);
  EXPECT_EQ(eval(call(70010, oid::kInt4, {nul(oid::kInt4)})), "NULL");
  EXPECT_EQ(executed, 0);
  EXPECT_EQ(eval(call(70010, oid::kInt4, {i4(3)})), "3");
}

TEST_F(UserFunctions, AFailingStatementStopsTheBodyAndBecomesTheCallersError) {
  function(70020, "fails", {}, oid::kInt4, L({i4(1), arith(oid::kInt4, "/", i4(1), i4(0)), i4(3)}));
  int64_t before = int_at(c_.session, sess::kCommand);
  EXPECT_EQ(eval(call(70020, oid::kInt4, {})), "ERROR 22012: division by zero");
  EXPECT_EQ(executed, 2) << "the third statement does not run";
  EXPECT_EQ(int_at(c_.session, sess::kCommand), before + 2)
      << "a volatile call's own command step, and one between the two statements";
  EXPECT_EQ(eval(call(79999, oid::kInt4, {})), "ERROR 42883: function with OID 79999 does not exist");
}

TEST_F(UserFunctions, NestedCallsShareOneDepthBudget) {
  // f(n) = f(n + 1): recursion without end.
  Value self = call(70030, oid::kInt4, {arith(oid::kInt4, "+", p(oid::kInt4, 0), i4(1))});
  function(70030, "forever", {oid::kInt4}, oid::kInt4, L({self}));
  EXPECT_EQ(eval(call(70030, oid::kInt4, {i4(0)})), "ERROR 54001: stack depth limit exceeded");
  EXPECT_EQ(executed, limits::kNestingDepth / limits::kCallLevels) << "each call spends kCallLevels levels";
  EXPECT_EQ(get(c_.session, sess::kNesting).is_null() ? 0 : int_of(get(c_.session, sess::kNesting)), 0)
      << "every level is given back";
  // A bounded recursion inside the budget completes: g(n) = CASE WHEN n < 50 THEN g(n + 1) ELSE n END.
  Value n = p(oid::kInt4, 0);
  Value recurse = call(70031, oid::kInt4, {arith(oid::kInt4, "+", n, i4(1))});
  Value body = bound::case_node::make(I(oid::kInt4), L({bound::case_pair::make(cmp("<", oid::kInt4, n, i4(50)), recurse)}), n);
  function(70031, "to_fifty", {oid::kInt4}, oid::kInt4, L({body}));
  EXPECT_EQ(eval(call(70031, oid::kInt4, {i4(0)})), "50");
}

TEST_F(UserFunctions, BodiesAreParsedOnceAndKeptOnTheRecord) {
  Value proc = function(70040, "parsed", {}, oid::kInt4, Value(), false, "SELECT 1; SELECT 2");
  c_.reset();
  Value first = f_ex_proc_statements(proc);
  EXPECT_EQ(record_items(erec::parsed_body::trees(first)).size(), 2u);
  EXPECT_TRUE(f_ex_proc_statements(proc).same(first));
  Value broken = function(70041, "broken", {}, oid::kInt4, Value(), false, "SELEC 1");
  EXPECT_TRUE(f_ex_proc_run(c_.ctx, broken, L({})).is_null());
  EXPECT_EQ(error_text(c_.ctx), "ERROR 42601: syntax error at or near \"SELEC\"");
}

TEST_F(UserFunctions, SetReturningRowsAreShapedToTheWantedColumns) {
  // A body whose rows carry one value, asked for two columns.
  Value proc = function(70050, "rows", {}, oid::kInt4, L({i4(4)}));
  c_.reset();
  Value rows = f_ex_proc_rows(c_.ctx, proc, L({}), L({I(oid::kNumeric), I(oid::kText)}));
  ASSERT_EQ(record_items(rows).size(), 1u);
  EXPECT_EQ(show(c_.ctx, oid::kRecord, L({L({I(oid::kNumeric), I(oid::kText)}), rows.items().front(), L({T("a"), T("b")})})),
            "(4,)");
}

}  // namespace
}  // namespace ex_test
