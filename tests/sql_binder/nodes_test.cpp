// Walks over bound trees read only operand slots: a constant's value, name
// and type lists, and the queries behind sublinks are never taken for nodes.
#include <functional>
#include <string>

#include "fixture.h"
#include "sql/binder/generated/node_builders.h"

namespace binder_test {
namespace {

namespace b = bound;

Value srfref() { return b::srfref::make(I(oid::kInt4), I(0), L({T("g")}), L({I(oid::kInt4)})); }
Value one() { return f_ex_const(oid::kInt4, I(1)); }
// A text[] value ['srfref', 'x'] as the type layer stores it.
Value srfref_lookalike() { return f_ty_arr1(L({T("srfref"), T("x")})); }

TEST(Nodes, SetReturningReferencesAreFoundOnlyInOperandSlots) {
  Value query_with_reference = f_ex_new_query();
  list_items(query_with_reference, b::query_record::kOutputs).push_back(srfref());
  struct Case {
    const char* what;
    Value node;
    bool has;
  };
  const Case cases[] = {
      {"a bare reference", srfref(), true},
      {"under arithmetic", b::arith::make(I(oid::kInt4), T("+"), one(), srfref()), true},
      {"in an IN list", b::in_list::make(I(16), I(oid::kInt4), one(), L({one(), srfref()}), B(false)), true},
      {"in a CASE result", b::case_node::make(I(oid::kInt4), L({L({f_ex_const(16, B(true)), srfref()})}), Value()),
       true},
      {"in a quantified list", b::quant::make(I(16), T("="), I(23), one(), T("list"), L({srfref()}), B(false), I(23)),
       true},
      {"a constant text[] whose first element is srfref", f_ex_const(1009, srfref_lookalike()), false},
      {"field names that read like a node", b::rowmake::make(I(2249), L({one()}), L({T("srfref"), T("x")}), L({I(23)})),
       false},
      {"a sublink query", b::sublink::make(I(23), T("scalar"), query_with_reference, Value(), B(false), I(0)), false},
      {"a quantified subquery source",
       b::quant::make(I(16), T("="), I(23), one(), T("sub"), query_with_reference, B(false), I(23)), false},
  };
  for (const Case& c : cases) EXPECT_EQ(f_ex_has_srf(c.node), c.has) << c.what;
}

TEST(Nodes, SetReturningDepthFollowsReferencesInOperandsOnly) {
  Value call = b::srf_call::make(T("generate_series"), L({}), L({Value()}), L({I(23)}), I(2), T("generate_series"),
                                 Value(), L({I(-1)}));
  Value calls = L({call});
  Value lookalike_const = f_ex_const(1009, srfref_lookalike());
  EXPECT_EQ(f_ex_srf_depth(L({one(), lookalike_const}), calls), 1);
  EXPECT_EQ(f_ex_srf_depth(L({b::arith::make(I(23), T("+"), one(), srfref())}), calls), 3);
}

TEST(Nodes, ACaseOverASubqueryOfStoredLookalikesBinds) {
  Db db;
  db.table("s", {{"tags", 1009}}, {L({srfref_lookalike()})});
  Analysis an = analyze(db, "SELECT CASE WHEN true THEN (SELECT tags FROM s) END");
  EXPECT_FALSE(an.query.is_null()) << an.message();
}

// A query that reads a WITH query is walked by its shape down through the
// WITH query too: the rows of the tables it reads are data, not nodes, and
// walking them cost a statement the size of the tables. The stored text[]
// values here read like var nodes: none of them may be met.
TEST(Nodes, AWalkThroughAWithQueryMeetsItsNodesNotTheRowsItReads) {
  Value lookalike = f_ty_arr1(L({T("var"), T("a"), T("b"), T("c"), T("d"), T("e"), T("f"), T("g")}));
  const char* const queries[] = {
      "WITH w AS (SELECT tags FROM s) SELECT * FROM w",
      "WITH w AS (SELECT tags FROM s WHERE tags IS NOT NULL) SELECT a.tags FROM w a, w b",
      "SELECT (WITH w AS (SELECT tags FROM s) SELECT count(*) FROM w) FROM s",
  };
  for (const char* sql : queries) {
    int64_t met[2] = {0, 0};
    for (int sized = 0; sized < 2; ++sized) {
      Db db;
      db.table("s", {{"tags", 1009}}, std::vector<Value>(sized ? 300 : 3, L({lookalike})));
      Analysis an = analyze(db, sql);
      ASSERT_FALSE(an.query.is_null()) << sql << ": " << an.message();
      f_ex_walk_levels(an.query, true, [&](const Value& node, int64_t) {
        if (tag_of_node(node) == "var") ++met[sized];
        return false;
      });
    }
    EXPECT_EQ(met[0], met[1]) << sql;
    EXPECT_LT(met[0], 10) << sql;
  }
}

// A query met twice in a bound tree is one shared value, walked once at
// each level: a WITH query read by two references, and a subquery under IN
// kept in two forms. A chain of them meets nodes in proportion to its
// length, not to two to the power of it.
TEST(Nodes, AQueryMetTwiceIsWalkedOnce) {
  auto with_chain = [](int length) {
    std::string sql = "WITH a0 AS (SELECT a FROM s)";
    for (int i = 1; i < length; ++i) {
      std::string before = "a" + std::to_string(i - 1);
      sql += ", a" + std::to_string(i) + " AS (SELECT x.a FROM " + before + " x JOIN " + before + " y ON x.a = y.a)";
    }
    return sql + " SELECT * FROM a" + std::to_string(length - 1);
  };
  auto in_chain = [](int length) {
    std::string sql = "SELECT count(*) FROM s WHERE a IN ";
    for (int i = 1; i < length; ++i) sql += "(SELECT a FROM s WHERE a IN ";
    return sql + "(SELECT a FROM s)" + std::string(size_t(length - 1), ')');
  };
  for (const auto& chain : {std::function<std::string(int)>(with_chain), std::function<std::string(int)>(in_chain)}) {
    Db db;
    db.table("s", {{"a", 23}}, {L({I(1)})});
    int64_t met[2] = {0, 0};
    for (int longer = 0; longer < 2; ++longer) {
      std::string sql = chain(longer ? 16 : 8);
      Analysis an = analyze(db, sql);
      ASSERT_FALSE(an.query.is_null()) << an.message();
      f_ex_walk_levels(an.query, true, [&](const Value& node, int64_t) {
        if (tag_of_node(node) == "var") ++met[longer];
        return false;
      });
      EXPECT_EQ(f_ex_outer_reads(an.query), OuterReads::kNone) << sql;
    }
    EXPECT_GT(met[0], 0);
    EXPECT_LE(met[1], 3 * met[0]) << chain(2);
  }
}

TEST(Nodes, DeepTreesAreWalkedWithoutRecursion) {
  Value node = srfref();
  for (int i = 0; i < 200000; ++i) node = b::neg::make(I(oid::kInt4), node);
  EXPECT_TRUE(f_ex_has_srf(node));
  Value conjunction = f_ex_const(16, B(true));
  for (int i = 0; i < 200000; ++i) conjunction = b::and_node::make(I(16), conjunction, f_ex_const(16, B(false)));
  Value conjuncts_list = f_ex_conjuncts(conjunction);
  EXPECT_EQ(conjuncts_list.items().size(), 200001u);
}

struct RefusalCase {
  Value word;
  const char* message;
  const char* sqlstate;
  bool lateral_hint;
};

TEST(Nodes, SetReturningRefusalsNameTheClause) {
  const RefusalCase cases[] = {
      {T("#agg"), "aggregate function calls cannot contain set-returning function calls", "0A000", true},
      {T("#from"), "set-returning functions must appear at top level of FROM", "42804", false},
      {T("CASE"), "set-returning functions are not allowed in CASE", "0A000", true},
      {Value(), "set-returning functions are not allowed in this context", "0A000", false},
      {T("JOIN/ON"), "set-returning functions are not allowed in JOIN conditions", "0A000", false},
      {T("CHECK"), "set-returning functions are not allowed in check constraints", "0A000", false},
      {T("WHERE"), "set-returning functions are not allowed in WHERE", "0A000", false},
  };
  for (const RefusalCase& c : cases) {
    Db db;
    Value ctx = db.context();
    f_ex_srf_refuse(ctx, c.word, 9);
    const Value& error = get(ctx, ctx::kError);
    EXPECT_EQ(std::string(get(error, sql_error::kMessage).text_view()), c.message);
    EXPECT_EQ(std::string(get(error, sql_error::kSqlstate).text_view()), c.sqlstate);
    EXPECT_EQ(get(error, sql_error::kHint).is_text(), c.lateral_hint) << c.message;
  }
}

TEST(Nodes, ConditionsRestoreTheScopesClauseWordAndKeepTheSrfList) {
  Db db;
  Value ctx = db.context();
  Value srf_list = Value::list();
  Value scope = f_ex_scope(Value::list(), Value(), Value(), get(ctx, ctx::kParamTypes));
  put(scope, b::bind_scope::kSrfContext, srf_list);
  Value truth = L({T("lit"), T("bool"), B(true), I(1)});
  f_ex_bind_bool(ctx, scope, truth, "WHERE");
  EXPECT_TRUE(b::bind_scope::srf_context(scope).same(srf_list));
  put(scope, b::bind_scope::kSrfContext, T("HAVING"));
  f_ex_bind_bool(ctx, scope, truth, "AND");
  EXPECT_EQ(std::string(b::bind_scope::srf_context(scope).text_view()), "HAVING");
}

}  // namespace
}  // namespace binder_test
