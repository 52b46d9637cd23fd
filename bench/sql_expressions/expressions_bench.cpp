// The evaluator's hot paths over a column of a row: an integer comparison
// on the cached fast path against the same comparison through the general
// type order (numeric), an AND of two comparisons, integer arithmetic, and
// LIKE with a leading wildcard over a 40-character text.
#include <benchmark/benchmark.h>

#include "sql/binder/generated/node_builders.h"
#include "sql/expressions/expressions.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace {

using rt::Value;
using namespace pg_library;

Value I(int64_t n) { return Value::integer(n); }

// A bare statement context: evaluation reads only its error slot here.
Value context() {
  Value c = blank_record(ctx::kSize);
  put(c, ctx::kNotices, Value::list());
  return c;
}

Value column(int64_t type) { return bound::var::make(I(type), I(0), I(0), I(0), I(-1), Value::boolean(false)); }
Value constant(int64_t type, Value v) { return bound::const_node::make(I(type), std::move(v)); }
Value row_env(Value value) { return f_ex_env(Value::list({Value::list({std::move(value)})}), Value(), Value()); }

void run(benchmark::State& state, const Value& node, const Value& env) {
  Value ctx = context();
  for (auto _ : state) benchmark::DoNotOptimize(f_ex_eval(ctx, node, env));
}

void BM_IntegerCompare(benchmark::State& state) {
  Value node = bound::cmp::make(I(oid::kBool), Value::text("<"), I(oid::kInt4), column(oid::kInt4),
                                constant(oid::kInt4, I(1000)));
  run(state, node, row_env(I(77)));
}
BENCHMARK(BM_IntegerCompare);

void BM_NumericCompare(benchmark::State& state) {
  Value node = bound::cmp::make(I(oid::kBool), Value::text("<"), I(oid::kNumeric), column(oid::kNumeric),
                                constant(oid::kNumeric, Value::list({I(1000), I(0)})));
  run(state, node, row_env(Value::list({I(77), I(0)})));
}
BENCHMARK(BM_NumericCompare);

void BM_RangeCondition(benchmark::State& state) {
  auto cmp = [](const char* op, int64_t bound) {
    return bound::cmp::make(I(oid::kBool), Value::text(op), I(oid::kInt8), column(oid::kInt8),
                            constant(oid::kInt8, I(bound)));
  };
  Value node = bound::and_node::make(I(oid::kBool), cmp(">=", 10), cmp("<", 1000));
  run(state, node, row_env(I(77)));
}
BENCHMARK(BM_RangeCondition);

void BM_IntegerArithmetic(benchmark::State& state) {
  Value node = bound::arith::make(I(oid::kInt4), Value::text("*"), column(oid::kInt4), constant(oid::kInt4, I(3)));
  run(state, node, row_env(I(77)));
}
BENCHMARK(BM_IntegerArithmetic);

void BM_LikeLeadingWildcard(benchmark::State& state) {
  Value node = bound::like::make(I(oid::kBool), column(oid::kText), constant(oid::kText, Value::text("%needle%")),
                                 Value::boolean(false), Value::boolean(false), Value());
  run(state, node, row_env(Value::text("a haystack of forty characters, needle!")));
}
BENCHMARK(BM_LikeLeadingWildcard);

}  // namespace

BENCHMARK_MAIN();
