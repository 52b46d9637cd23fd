// Calls of user-defined SQL functions: a body's statements are parsed,
// planned and run by the engine's own stages in the function's context. A
// statement marks that it ran by a custom setting of the session.
#include "sql/expressions/generated/records.h"
#include "tests/sql_expressions/helpers.h"

namespace ex_test {
namespace {

class UserFunctions : public ::testing::Test {
 protected:
  // A body's calls are bound with the privilege check, over a server of no roles.
  void SetUp() override {
    for (size_t slot : {server::kRoles, server::kRoleMembers, server::kRoleSettings}) {
      put(c_.engine.server, slot, Value::list());
    }
  }

  // A committed function record whose body text is parsed at its first call.
  Value function(int64_t oid, const char* name, std::initializer_list<int64_t> params, int64_t returns,
                 const char* body, bool strict = false) {
    rt::ValueList args;
    // [mode, name, type, typmod, default]
    for (int64_t t : params) args.push_back(L({T("i"), Value(), I(t), I(-1), Value()}));
    Value proc = L({I(oid), T(name), T("f"), Value::list(std::move(args)), I(returns), B(false), L({}), T(body),
                    Value(), T("v"), B(strict), T("sql"), I(xact::kFrozen), I(0), I(0), I(0)});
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
  // The custom setting a body's statement set, or "unset".
  std::string mark(const char* name) {
    Value v = f_dm_guc_get(c_.session, T(name));
    return v.is_null() ? "unset" : std::string(v.text_view());
  }

  Context c_;
};

TEST_F(UserFunctions, TheLastStatementGivesTheValueConvertedToTheDeclaredType) {
  function(70001, "two", {}, oid::kInt4, "SELECT set_config('t.first', 'ran', false); SELECT 2");
  EXPECT_EQ(eval(call(70001, oid::kInt4, {})), "2");
  EXPECT_EQ(mark("t.first"), "ran") << "every statement runs";
  function(70002, "widen", {oid::kInt4}, oid::kNumeric, "SELECT $1");
  EXPECT_EQ(eval(call(70002, oid::kNumeric, {i4(7)})), "7");
  function(70003, "read", {}, oid::kInt4, "SELECT '12'::text");
  EXPECT_EQ(eval(call(70003, oid::kInt4, {})), "12");
  function(70004, "bad", {}, oid::kInt4, "SELECT 'x'::text");
  EXPECT_EQ(eval(call(70004, oid::kInt4, {})), "ERROR 22P02: invalid input syntax for type integer: \"x\"");
}

TEST_F(UserFunctions, StrictFunctionsSkipTheirBodyOnANullArgument) {
  function(70010, "strict_one", {oid::kInt4}, oid::kInt4, "SELECT set_config('t.strict', 'ran', false); SELECT $1",
           true);
  EXPECT_EQ(eval(call(70010, oid::kInt4, {nul(oid::kInt4)})), "NULL");
  EXPECT_EQ(mark("t.strict"), "unset");
  EXPECT_EQ(eval(call(70010, oid::kInt4, {i4(3)})), "3");
  EXPECT_EQ(mark("t.strict"), "ran");
}

TEST_F(UserFunctions, AFailingStatementStopsTheBodyAndBecomesTheCallersError) {
  function(70020, "fails", {}, oid::kInt4, "SELECT 1; SELECT 1 / 0; SELECT set_config('t.third', 'ran', false)");
  int64_t before = int_at(c_.session, sess::kCommand);
  EXPECT_EQ(eval(call(70020, oid::kInt4, {})), "ERROR 22012: division by zero");
  EXPECT_EQ(mark("t.third"), "unset") << "the third statement does not run";
  EXPECT_EQ(int_at(c_.session, sess::kCommand), before + 2)
      << "a volatile call's own command step, and one between the two statements";
  EXPECT_EQ(eval(call(79999, oid::kInt4, {})), "ERROR 42883: function with OID 79999 does not exist");
}

TEST_F(UserFunctions, NestedCallsShareOneDepthBudget) {
  // f(n) = f(n + 1): recursion without end.
  function(70030, "forever", {oid::kInt4}, oid::kInt4, "SELECT forever($1 + 1)");
  EXPECT_EQ(eval(call(70030, oid::kInt4, {i4(0)})), "ERROR 54001: stack depth limit exceeded");
  EXPECT_EQ(get(c_.session, sess::kNesting).is_null() ? 0 : int_of(get(c_.session, sess::kNesting)), 0)
      << "every level is given back";
  // A bounded recursion inside the budget completes.
  function(70031, "to_ten", {oid::kInt4}, oid::kInt4, "SELECT CASE WHEN $1 < 10 THEN to_ten($1 + 1) ELSE $1 END");
  EXPECT_EQ(eval(call(70031, oid::kInt4, {i4(0)})), "10");
}

TEST_F(UserFunctions, BodiesAreParsedOnceAndKeptOnTheRecord) {
  Value proc = function(70040, "parsed", {}, oid::kInt4, "SELECT 1; SELECT 2");
  c_.reset();
  Value first = f_ex_proc_statements(proc);
  EXPECT_EQ(record_items(erec::parsed_body::trees(first)).size(), 2u);
  EXPECT_TRUE(f_ex_proc_statements(proc).same(first));
  Value broken = function(70041, "broken", {}, oid::kInt4, "SELEC 1");
  EXPECT_TRUE(f_ex_proc_run(c_.ctx, broken, L({})).is_null());
  EXPECT_EQ(error_text(c_.ctx), "ERROR 42601: syntax error at or near \"SELEC\"");
}

TEST_F(UserFunctions, SetReturningRowsAreShapedToTheWantedColumns) {
  // A body whose rows carry one value, asked for two columns.
  Value proc = function(70050, "rows", {}, oid::kInt4, "SELECT 4");
  c_.reset();
  Value rows = f_ex_proc_rows(c_.ctx, proc, L({}), L({I(oid::kNumeric), I(oid::kText)}));
  ASSERT_EQ(record_items(rows).size(), 1u);
  EXPECT_EQ(show(c_.ctx, oid::kRecord, L({L({I(oid::kNumeric), I(oid::kText)}), rows.items().front(), L({T("a"), T("b")})})),
            "(4,)");
}

}  // namespace
}  // namespace ex_test
