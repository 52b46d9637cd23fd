// The built-in functions over a text column, as the executor runs them: for
// each of 1,000,000 rows, lower(t), length(t) and substr(t, 2, 5); and
// md5(t) over 100,000 rows. Each iteration evaluates the bound calls once
// per row in that row's environment (scan and protocol encoding aside);
// postgres_functions.sh times the same SELECTs on PostgreSQL 15.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/expressions/expressions.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace {

using rt::Value;
using namespace pg_library;

Value I(int64_t n) { return Value::integer(n); }

Value context() {
  Value c = blank_record(ctx::kSize);
  put(c, ctx::kNotices, Value::list());
  return c;
}

Value column() { return bound::var::make(I(oid::kText), I(0), I(0), I(0), I(-1), Value::boolean(false)); }
Value call(int64_t type, const char* key, std::vector<Value> args) {
  return bound::func::make(I(type), f_ex_func_key(key), Value::list(rt::ValueList(args)));
}

// Row i holds "row-<i>-" and a few letters: 12 to 20 ASCII characters.
std::vector<Value> row_environments(size_t n) {
  std::vector<Value> envs;
  envs.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string t = "Row-" + std::to_string(i) + "-" + std::string(i % 7, 'Q');
    envs.push_back(f_ex_env(Value::list({Value::list({Value::text(t)})}), Value(), Value()));
  }
  return envs;
}

void BM_LowerLengthSubstrOverAMillionRows(benchmark::State& state) {
  std::vector<Value> envs = row_environments(1000000);
  Value ctx = context();
  Value lower = call(oid::kText, "lower", {column()});
  Value length = call(oid::kInt4, "length", {column()});
  Value substr = call(oid::kText, "substr", {column(), f_ex_const(oid::kInt4, I(2)), f_ex_const(oid::kInt4, I(5))});
  for (auto _ : state) {
    for (const Value& env : envs) {
      benchmark::DoNotOptimize(f_ex_eval(ctx, lower, env));
      benchmark::DoNotOptimize(f_ex_eval(ctx, length, env));
      benchmark::DoNotOptimize(f_ex_eval(ctx, substr, env));
    }
  }
}
BENCHMARK(BM_LowerLengthSubstrOverAMillionRows)->Unit(benchmark::kMillisecond);

void BM_Md5OverAHundredThousandRows(benchmark::State& state) {
  std::vector<Value> envs = row_environments(100000);
  Value ctx = context();
  Value md5 = call(oid::kText, "md5", {column()});
  for (auto _ : state) {
    for (const Value& env : envs) benchmark::DoNotOptimize(f_ex_eval(ctx, md5, env));
  }
}
BENCHMARK(BM_Md5OverAHundredThousandRows)->Unit(benchmark::kMillisecond);

}  // namespace
