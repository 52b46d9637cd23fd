// The ~ operator over 1,000,000 short texts per iteration, through the SQL
// entry with one statement cache (as a query over a table evaluates it),
// for a pattern that opens with a literal, one that does not, and one with
// a general repetition. The texts are made by a fixed generator.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sql/regex/regex.h"
#include "sql/base/session.h"

namespace {

using namespace pg_library;

constexpr int kCount = 1000000;

std::vector<rt::Value> texts() {
  std::vector<rt::Value> v;
  v.reserve(kCount);
  uint32_t x = 12345;
  const char* words[] = {"alpha", "beta", "gamma", "delta", "order", "item", "user", "x"};
  for (int i = 0; i < kCount; ++i) {
    std::string s;
    for (int w = 0; w < 3; ++w) {
      x = x * 1103515245 + 12345;
      s += words[(x >> 16) & 7];
      s += std::to_string((x >> 8) % 1000);
      s += w < 2 ? " " : "";
    }
    v.push_back(rt::Value::text(s));
  }
  return v;
}

void MatchOperator(benchmark::State& state, const char* pattern) {
  std::vector<rt::Value> v = texts();
  rt::Value ctx = rt::Value::list();
  ctx.items().resize(ctx::kSize);
  rt::Value p = rt::Value::text(pattern);
  int64_t hits = 0;
  for (auto _ : state) {
    RegexCache cache;
    for (const rt::Value& t : v) {
      rt::Value r = f_ex_regexop(ctx, "~", t, p, cache);
      hits += r.is_bool() && r.as_bool();
    }
  }
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK_CAPTURE(MatchOperator, literal_first, "item[0-9]+ user")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MatchOperator, class_first, "[0-9]{3} (gamma|delta)")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MatchOperator, anchored_group, "^(alpha|beta)[0-9]*( [a-z]+[0-9]+)*$")->Unit(benchmark::kMillisecond);

}  // namespace
