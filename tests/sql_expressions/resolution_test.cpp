// How calls are resolved: the order of the built-in branches where names
// overlap, user functions chosen by argument types with named and defaulted
// arguments, the two resolution errors, and the immutability test of index
// expressions.
#include "sql/binder/binder.h"
#include "sql/parser/parser.h"
#include "sql/roles/roles.h"
#include "tests/sql_executor/library_fixture.h"

namespace {

using ex::LibraryEngine;
using rt::Value;
using namespace pg_library;

// A statement context of the engine's first session, seeing what it committed.
Value context(LibraryEngine& e) {
  Value ctx = f_ro_context(e.state, list_items(e.state, server::kSessions).front());
  put(ctx, ctx::kSnapshot, f_mv_snapshot(e.db));
  return ctx;
}

Value bind(const Value& ctx, const char* expression) {
  return f_ex_bind(ctx, f_ex_scope(Value::list(), Value(), Value(), Value::list()),
                   f_ps_expr_text(Value::text(expression)));
}

// The value of a SELECT, or its error as "SQLSTATE message"; when the
// expression fails to bind, the binder's hint follows " | ".
std::string first(LibraryEngine& e, const std::string& sql) {
  Value rep = e.report(sql);
  const Value& error = get(rep, report::kError);
  if (!error.is_null()) {
    std::string out = std::string(get(error, report_error::kSqlstate).text_view()) + " " +
                      std::string(get(error, report_error::kMessage).text_view());
    Value ctx = context(e);
    bind(ctx, sql.c_str() + 7);
    const Value& bound_error = get(ctx, ctx::kError);
    if (bound_error.is_list() && get(bound_error, sql_error::kHint).is_text()) {
      out += " | " + std::string(get(bound_error, sql_error::kHint).text_view());
    }
    return out;
  }
  const rt::ValueList& rows = record_items(get(rep, report::kRows));
  if (rows.empty()) return "no rows";
  const Value& v = record_items(rows.front()).front();
  return v.is_null() ? "NULL" : std::string(v.text_view());
}

// A committed SQL function; each parameter [name, type] or [name, type,
// default expression text]. A STRICT function stays a call when bound; a
// simple body of another one is inlined.
struct Param {
  const char* name;
  int64_t type;
  const char* default_text = nullptr;
};
void function(LibraryEngine& e, const char* name, std::vector<Param> params, int64_t returns, const char* body,
              const char* volatility = "v", bool strict = false) {
  rt::ValueList args;
  for (const Param& p : params) {
    Value def = p.default_text ? f_ps_expr_text(Value::text(p.default_text)) : Value();
    args.push_back(Value::list({Value::text("i"), Value::text(p.name), Value::integer(p.type), Value::integer(-1), def}));
  }
  Value proc = Value::list({f_mv_next_oid(e.db), Value::text(name), Value::text("f"), Value::list(std::move(args)),
                            Value::integer(returns), Value::boolean(false), Value::list(), Value::text(body), Value(),
                            Value::text(volatility), Value::boolean(strict), Value::text("sql"),
                            Value::integer(xact::kFrozen), Value::integer(0), Value::integer(0), Value::integer(0)});
  list_items(e.db, db::kProcs).push_back(proc);
}

struct Case {
  const char* sql;
  const char* expected;
};

void check(LibraryEngine& e, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(first(e, c.sql), c.expected) << c.sql;
}

TEST(Resolution, OverlappingBuiltinNamesPickTheirFamilyByArgumentType) {
  LibraryEngine e;
  check(e, {
               {"SELECT pg_typeof(lower(int4range(3, 7)))::int", "23"},
               {"SELECT lower(int4range(3, 7))", "3"},
               {"SELECT lower(int4multirange(int4range(3, 7)))", "3"},
               {"SELECT lower('AbC')", "abc"},
               {"SELECT length('\\x0102'::bytea)", "2"},
               {"SELECT length('héllo')", "5"},
               {"SELECT md5('abc'::bytea) = md5('abc')", "t"},
               {"SELECT pg_typeof(round(2.5::float8))::int", "701"},
               {"SELECT round(2.5::float8)", "2"},
               {"SELECT round(2.5)", "3"},
               {"SELECT round(2.5::float8, 1)",
                "42883 function round(double precision, integer) does not exist | No function matches the given name "
                "and argument types. You might need to add explicit type casts."},
           });
}

// A bound call as "returns(arguments)", the arguments' constant values or
// "?" for anything else; or its error as "SQLSTATE message | hint".
std::string bound_call(LibraryEngine& e, const char* expression) {
  Value ctx = context(e);
  Value node = bind(ctx, expression);
  const Value& error = get(ctx, ctx::kError);
  if (error.is_list()) {
    std::string out = std::string(get(error, sql_error::kSqlstate).text_view()) + " " +
                      std::string(get(error, sql_error::kMessage).text_view());
    if (get(error, sql_error::kHint).is_text()) out += " | " + std::string(get(error, sql_error::kHint).text_view());
    return out;
  }
  std::string out = std::to_string(int_of(bound::ufunc::type(node))) + "(";
  for (const Value& a : record_items(bound::ufunc::arguments(node))) {
    if (out.back() != '(') out += ",";
    bool constant = record_items(a).front().text_view() == bound::const_node::kTag;
    out += constant ? std::string(rt::r_integer_text(bound::const_node::value(a)).text_view()) : "?";
  }
  return out + ")";
}

TEST(Resolution, UserFunctionsByArgumentTypesNamesAndDefaults) {
  LibraryEngine e;
  // STRICT, so each call binds as the call resolved rather than its body.
  function(e, "f", {{"a", 23}}, 23, "SELECT 1", "v", true);
  function(e, "f", {{"a", 20}}, 20, "SELECT 1", "v", true);
  function(e, "g", {{"a", 25}}, 25, "SELECT 'text'", "v", true);
  function(e, "g", {{"a", 1043}}, 1043, "SELECT 'varchar'", "v", true);
  function(e, "h", {{"a", 23}, {"b", 23, "5"}}, 23, "SELECT $1 * 10 + $2", "v", true);
  function(e, "lower", {{"a", 23}}, 25, "SELECT 'mine'", "v", true);
  const std::string missing =
      " | No function matches the given name and argument types. You might need to add explicit type casts.";
  const std::string tie = " | Could not choose a best candidate function. You might need to add explicit type casts.";
  struct Call {
    const char* expression;
    std::string expected;
  };
  for (const Call& c : std::initializer_list<Call>{
           {"f(1)", "23(1)"},
           {"f(1::int8)", "20(?)"},
           {"f(1::int2)", "42725 function f(smallint) is not unique" + tie},
           {"f('7')", "42725 function f(unknown) is not unique" + tie},
           {"g('x')", "42725 function g(unknown) is not unique" + tie},
           {"f(true)", "42883 function f(boolean) does not exist" + missing},
           {"no_such(1)", "42883 function no_such(integer) does not exist" + missing},
           {"h(1)", "23(1,5)"},
           {"h(b => 2, a => 1)", "23(1,2)"},
           {"h(a => 3)", "23(3,5)"},
           {"h(1, a => 2)", "42601 argument name \"a\" used more than once"},
           {"h(a => 1, 2)", "42601 positional argument cannot follow named argument"},
           {"h(zz => 1)", "42883 function h does not exist" + missing},
           {"h()", "42883 function h() does not exist" + missing},
           {"h(1, 2, 3)", "42883 function h(integer, integer, integer) does not exist" + missing},
           // The built-in lower takes text only: the routine of the name takes the integer.
           {"lower(5)", "25(5)"},
           {"public.lower(5)", "25(5)"},
           // pg_catalog names the built-in alone, public the routines alone.
           {"pg_catalog.lower(5)", "42883 function pg_catalog.lower(integer) does not exist" + missing},
           {"public.upper('a')", "42883 function public.upper(unknown) does not exist" + missing},
           {"upper('a', 'b')", "42883 function upper(unknown, unknown) does not exist" + missing},
       }) {
    EXPECT_EQ(bound_call(e, c.expression), c.expected) << c.expression;
  }
  check(e, {{"SELECT lower('X')", "x"}, {"SELECT make_date(day => 3, month => 2, year => 2024)", "2024-02-03"}});
}

// A built-in set-returning function takes named arguments, in the select list
// and in FROM, with the defaults of the parameters left out.
TEST(Resolution, SetReturningCallsTakeNamedArguments) {
  LibraryEngine e;
  check(e, {
               {"SELECT jsonb_path_query('[1, 2]', '$[*] ? (@ > $x)', vars => '{\"x\": 1}')", "2"},
               {"SELECT jsonb_path_query('[1]', 'strict $[1]', silent => true)", "no rows"},
               {"SELECT count(*) FROM jsonb_path_query('[1]', 'strict $[1]', silent => true)", "0"},
               {"SELECT * FROM jsonb_path_query(path => '$[0]', target => '[3]')", "3"},
               {"SELECT * FROM jsonb_path_query_tz('[\"2020-01-01\"]', '$[0].datetime()', silent := false)",
                "\"2020-01-01\""},
           });
  EXPECT_EQ(first(e, "SELECT jsonb_path_query('[1]', '$', nope => true)"),
            "42883 function jsonb_path_query does not exist");
  EXPECT_EQ(first(e, "SELECT jsonb_path_query('[1]', '$', silent => true, vars => '{}', silent => false)"),
            "42601 argument name \"silent\" used more than once");
}

// Index expressions must not drift: a user function counts as immutable only
// when it is declared IMMUTABLE, whatever its arguments are.
TEST(Resolution, IndexExpressionsAdmitOnlyImmutableRoutines) {
  LibraryEngine e;
  function(e, "v", {{"a", 23}}, 23, "SELECT $1");
  function(e, "i", {{"a", 23}}, 23, "SELECT $1", "i");
  auto immutable = [&](const char* expression) {
    Value ctx = context(e);
    Value node = bind(ctx, expression);
    EXPECT_FALSE(f_ex_failed(ctx)) << expression;
    return f_ex_immutable(ctx, node);
  };
  EXPECT_TRUE(immutable("i(1) + 1"));
  EXPECT_TRUE(immutable("lower('A') || md5('x')"));
  EXPECT_FALSE(immutable("v(1)"));
  EXPECT_FALSE(immutable("i(v(1))"));
  EXPECT_FALSE(immutable("now()"));
  EXPECT_FALSE(immutable("random()"));
  Value ctx = context(e);
  Value node = bind(ctx, "v(2)");
  EXPECT_FALSE(f_ex_check_immutable(ctx, node, 7));
  const Value& error = get(ctx, ctx::kError);
  EXPECT_EQ(get(error, sql_error::kSqlstate).text_view(), "42P17");
  EXPECT_EQ(get(error, sql_error::kMessage).text_view(), "functions in index expression must be marked IMMUTABLE");
}

}  // namespace
