// jsonb input over 100 MB of generated JSON (records of names, numbers,
// flags, nested arrays and objects, escapes), and "@>" containment over a
// million jsonb values. Targets: input at 200 MB/s or more, the million
// containment tests in under 300 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sql/json/json.h"
#include "sql/types/types.h"
#include "value/runtime.h"

namespace {

using rt::Value;

// A deterministic generator: the same text on every run.
uint64_t next(uint64_t& state) {
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  return state >> 33;
}

std::string record(uint64_t& state, int64_t id) {
  std::string r = "{\"id\": " + std::to_string(id) + ", \"name\": \"user_" + std::to_string(next(state) % 100000) +
                  "\", \"score\": " + std::to_string(next(state) % 10000) + "." + std::to_string(next(state) % 100) +
                  ", \"active\": " + (next(state) % 2 ? "true" : "false") + ", \"tags\": [\"t" +
                  std::to_string(next(state) % 50) + "\", \"t" + std::to_string(next(state) % 50) +
                  "\"], \"address\": {\"city\": \"City \\\"" + std::to_string(next(state) % 500) +
                  "\\\"\", \"zip\": \"" + std::to_string(10000 + next(state) % 90000) +
                  "\", \"geo\": [" + std::to_string(next(state) % 180) + ".123456, -" +
                  std::to_string(next(state) % 90) + ".654321]}, \"note\": null}";
  return r;
}

// Texts of about one megabyte each, one array of records per text.
const std::vector<Value>& documents() {
  static const std::vector<Value> docs = [] {
    std::vector<Value> out;
    uint64_t state = 42;
    int64_t id = 0;
    for (int d = 0; d < 100; ++d) {
      std::string text = "[";
      while (text.size() < 1000000) {
        if (text.size() > 1) text += ",\n";
        text += record(state, id++);
      }
      text += "]";
      out.push_back(Value::text(text));
    }
    return out;
  }();
  return docs;
}

int64_t document_bytes() {
  static const int64_t bytes = [] {
    int64_t n = 0;
    for (const Value& d : documents()) n += static_cast<int64_t>(d.text_view().size());
    return n;
  }();
  return bytes;
}

// Reads every document into jsonb. Without `timed_release` the release of
// each result is left out of the timing: what a statement that keeps the
// values (an INSERT) pays for reading them.
void jsonb_input(benchmark::State& state, bool timed_release) {
  const std::vector<Value>& docs = documents();
  for (auto _ : state) {
    for (const Value& d : docs) {
      Value r = pg_library::f_ty_jb_in(d);
      benchmark::DoNotOptimize(r);
      if (timed_release) continue;
      state.PauseTiming();
      r = Value();
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * document_bytes());
}

void BM_JsonbInput100MB(benchmark::State& state) { jsonb_input(state, true); }
BENCHMARK(BM_JsonbInput100MB)->Unit(benchmark::kMillisecond);

void BM_JsonbInputReadOnly100MB(benchmark::State& state) { jsonb_input(state, false); }
BENCHMARK(BM_JsonbInputReadOnly100MB)->Unit(benchmark::kMillisecond);

void BM_JsonInput100MB(benchmark::State& state) {
  const std::vector<Value>& docs = documents();
  for (auto _ : state) {
    for (const Value& d : docs) benchmark::DoNotOptimize(pg_library::f_ty_json_in(d));
  }
  state.SetBytesProcessed(state.iterations() * document_bytes());
}
BENCHMARK(BM_JsonInput100MB)->Unit(benchmark::kMillisecond);

void BM_JsonbContainsMillion(benchmark::State& state) {
  std::vector<Value> rows;
  uint64_t seed = 7;
  rows.reserve(1000000);
  for (int64_t i = 0; i < 1000000; ++i) {
    rows.push_back(pg_library::rec::conversion::value(pg_library::f_ty_jb_in(Value::text(record(seed, i)))));
  }
  Value probe = pg_library::rec::conversion::value(pg_library::f_ty_jb_in(Value::text(R"({"active": true, "tags": ["t7"]})")));
  for (auto _ : state) {
    int64_t hits = 0;
    for (const Value& row : rows) hits += pg_library::f_ty_jb_contains(row, probe, true);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_JsonbContainsMillion)->Unit(benchmark::kMillisecond);

}  // namespace
