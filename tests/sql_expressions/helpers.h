// Builders of bound nodes and a statement context for the evaluator's
// tests, and the one rendering of a result every table compares against:
// the value's text output (PostgreSQL's psql form), "NULL", or the
// statement's first error as "ERROR <sqlstate>: <message>".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/expressions/expressions.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "tests/sql_storage/fixture.h"

namespace ex_test {

using rt::Value;
using namespace pg_library;

inline Value T(std::string_view s) { return Value::text(s); }
inline Value I(int64_t n) { return Value::integer(n); }
inline Value B(bool b) { return Value::boolean(b); }
inline Value L(std::initializer_list<Value> items) { return Value::list(items); }

inline Value value_of(const Value& conversion) {
  EXPECT_TRUE(rt::truth(rec::conversion::ok(conversion)));
  return rec::conversion::value(conversion);
}

// Constants.
inline Value c(int64_t type, Value v) { return bound::const_node::make(I(type), std::move(v)); }
inline Value nul(int64_t type) { return c(type, Value()); }
inline Value i2(int64_t n) { return c(oid::kInt2, I(n)); }
inline Value i4(int64_t n) { return c(oid::kInt4, I(n)); }
inline Value i8(int64_t n) { return c(oid::kInt8, I(n)); }
inline Value txt(std::string_view s) { return c(oid::kText, T(s)); }
inline Value boolc(bool b) { return c(oid::kBool, B(b)); }
inline Value typed(int64_t type, std::string_view text) {
  return c(type, value_of(f_ty_in(I(type), I(-1), T(text))));
}
inline Value num(std::string_view text) { return typed(oid::kNumeric, text); }
inline Value f8(std::string_view text) { return typed(oid::kFloat8, text); }
inline Value f4(std::string_view text) { return typed(oid::kFloat4, text); }

// Operators.
inline Value arith(int64_t type, std::string_view op, Value l, Value r) {
  return bound::arith::make(I(type), T(op), std::move(l), std::move(r));
}
inline Value farith(int64_t type, std::string_view op, Value l, Value r) {
  return bound::farith::make(I(type), T(op), std::move(l), std::move(r));
}
inline Value cmp(std::string_view op, int64_t type, Value l, Value r) {
  return bound::cmp::make(I(oid::kBool), T(op), I(type), std::move(l), std::move(r));
}
inline Value and_(Value l, Value r) { return bound::and_node::make(I(oid::kBool), std::move(l), std::move(r)); }
inline Value or_(Value l, Value r) { return bound::or_node::make(I(oid::kBool), std::move(l), std::move(r)); }
inline Value not_(Value v) { return bound::not_node::make(I(oid::kBool), std::move(v)); }
inline Value var(int64_t type, int64_t rte, int64_t column, int64_t levels = 0, bool from_table = false) {
  return bound::var::make(I(type), I(rte), I(column), I(levels), I(-1), B(from_table));
}
inline Value like(Value subject, Value pattern, bool negated, bool insensitive, Value escape) {
  return bound::like::make(I(oid::kBool), std::move(subject), std::move(pattern), B(negated), B(insensitive),
                           std::move(escape));
}

// One row environment holding the given rows (one per range-table entry).
inline Value env(std::initializer_list<Value> rows, Value parent = Value()) {
  return f_ex_env(Value::list(rows), std::move(parent), Value());
}

// A statement context of its own session over the engine's own stages.
struct Context {
  st::Engine engine;
  Value session = engine.connect();
  Value ctx = engine.statement(session);

  void reset() { ctx = engine.statement(session); }
};

inline std::string error_text(const Value& ctx) {
  const Value& e = get(ctx, ctx::kError);
  return "ERROR " + std::string(get(e, sql_error::kSqlstate).text_view()) + ": " +
         std::string(get(e, sql_error::kMessage).text_view());
}

// The text of a result of the given type, as psql shows it.
inline std::string show(const Value& ctx, int64_t type, const Value& v) {
  if (f_ex_failed(ctx)) return error_text(ctx);
  if (v.is_null()) return "NULL";
  if (type == oid::kDate) return f_ti_date_text(static_cast<int32_t>(v.as_native()));
  if (type == oid::kTime) return f_ti_time_text(int_of(v));
  if (type == oid::kTimestamp) return f_ti_timestamp_text(int_of(v));
  if (type == oid::kTimestamptz) return f_ti_timestamptz_text(int_of(v), ResolvedZone{0});
  if (type == oid::kInterval) {
    return f_ti_interval_text(Interval{static_cast<int32_t>(int_of(rec::interval::months(v))),
                                       static_cast<int32_t>(int_of(rec::interval::days(v))),
                                       int_of(rec::interval::micros(v))});
  }
  return std::string(f_ty_out(I(type), v).text_view());
}

// Evaluates a node in a fresh statement context and shows its result.
inline std::string run(const Value& node, const Value& environment = Value()) {
  Context c;
  Value v = f_ex_eval(c.ctx, node, environment.is_null() ? env({}) : environment);
  return show(c.ctx, int_of(bound::const_node::type(node)), v);
}

// A row of a table of cases: the SQL it stands for, its bound node and the
// expected rendering.
struct Case {
  const char* sql;
  Value node;
  const char* expected;
};

inline void check(std::initializer_list<Case> cases, const Value& environment = Value()) {
  for (const Case& k : cases) EXPECT_EQ(run(k.node, environment), k.expected) << k.sql;
}

}  // namespace ex_test
