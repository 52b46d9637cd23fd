// Parse and format throughput of the notation on a generated document of
// about 10 MB, beside nlohmann::json parsing and dumping the same data as
// JSON, compact (`dump()`, the like-for-like peer) and indented by two
// (`dump(2)`, more than twice the bytes). Bytes processed are each text's own
// bytes; the "doc" counter is documents per second, for comparing the same
// data across the formats.
// NotationFormatBesideJsonDump times the format and the compact dump in
// turn in each iteration, on the thread's CPU clock, and prints their ratio
// beside its target (ratio <= target).
// The parse benchmarks run twice: with the parsed value released inside the
// timed loop, and with the release left out of the timing. The corpus is
// built before any timed loop, so that a filtered run times the same work.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "notation/numbers.h"
#include "notation/text.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

namespace node = rt::node;

struct Corpus {
  std::string notation;
  std::string json;           // compact
  std::string json_indented;  // two spaces a level
  rt::Value document;  // the parsed notation
};

// Records of an inventory: integers, texts, decimals, floats, booleans, a
// date, a list of tags and a nested map, plus a long list of readings.
const Corpus& corpus() {
  static const Corpus c = [] {
    std::mt19937_64 rng(2024);
    rt::ValueList items;
    nlohmann::json jitems = nlohmann::json::array();
    const char* const words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    for (int i = 0; i < 72000; ++i) {
      int64_t price = static_cast<int64_t>(rng() % 100000);
      double ratio = static_cast<double>(rng() % 1000000) / 997.0;
      std::string name = std::string(words[rng() % 8]) + " " + words[rng() % 8] + " " + std::to_string(i);
      std::string owner = words[rng() % 8];
      rt::ValueList tags;
      nlohmann::json jtags = nlohmann::json::array();
      for (int t = 0; t < 3; ++t) {
        tags.push_back(node::text(words[(i + t) % 8]));
        jtags.push_back(words[(i + t) % 8]);
      }
      char date[16];
      std::snprintf(date, sizeof date, "2024-%02d-%02d", 1 + i % 12, 1 + i % 28);
      uint64_t bits;
      std::memcpy(&bits, &ratio, 8);
      items.push_back(node::map({
          node::pair(node::text("id"), node::integer(i)),
          node::pair(node::text("name"), node::text(name)),
          node::pair(node::text("price"), node::decimal(rt::Value::integer(-2), rt::Value::integer(price))),
          node::pair(node::text("ratio"), text::f_tx_float_node(bits)),
          node::pair(node::text("active"), node::boolean(i % 3 == 0)),
          node::pair(node::text("tags"), node::seq(std::move(tags))),
          node::pair(node::text("meta"), node::map({node::pair(node::text("created"),
                                                               node::tagged(node::kTagTemporal, node::text(date))),
                                                    node::pair(node::text("owner"), node::text(owner))})),
      }));
      jitems.push_back({{"id", i}, {"name", name}, {"price", static_cast<double>(price) / 100}, {"ratio", ratio},
                        {"active", i % 3 == 0}, {"tags", jtags}, {"meta", {{"created", date}, {"owner", owner}}}});
    }
    rt::Value root = node::map({node::pair(node::text("inventory"), node::seq(std::move(items)))});
    Corpus out;
    out.notation = std::string(text::format_node(root).text_view());
    out.document = text::parse(out.notation);
    const nlohmann::json jroot = {{"inventory", jitems}};
    out.json = jroot.dump();
    out.json_indented = jroot.dump(2);
    return out;
  }();
  return c;
}

void finish(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["doc"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void NotationParse(benchmark::State& state) {
  rt::Value source = rt::Value::text(corpus().notation);
  for (auto _ : state) benchmark::DoNotOptimize(text::f_tx_parse(source));
  finish(state, corpus().notation.size());
}

void NotationParseWithoutRelease(benchmark::State& state) {
  rt::Value source = rt::Value::text(corpus().notation);
  for (auto _ : state) {
    rt::Value document = text::f_tx_parse(source);
    state.PauseTiming();
    document = rt::Value();
    state.ResumeTiming();
  }
  finish(state, corpus().notation.size());
}

void NotationFormat(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) benchmark::DoNotOptimize(text::f_tx_format(c.document));
  finish(state, c.notation.size());
}

double thread_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void NotationFormatBesideJsonDump(benchmark::State& state) {
  const Corpus& c = corpus();
  const nlohmann::json value = nlohmann::json::parse(c.json);
  double format_ms = 0, dump_ms = 0;
  for (auto _ : state) {
    double at = thread_ms();
    benchmark::DoNotOptimize(text::f_tx_format(c.document));
    format_ms += thread_ms() - at;
    at = thread_ms();
    benchmark::DoNotOptimize(value.dump());
    dump_ms += thread_ms() - at;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["format_ms"] = format_ms / n;
  state.counters["dump_ms"] = dump_ms / n;
  state.counters["ratio"] = dump_ms > 0 ? format_ms / dump_ms : 0;
  state.counters["target"] = 1.0;
}

void JsonParse(benchmark::State& state, std::string Corpus::*text) {
  const std::string& json = corpus().*text;
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(json));
  finish(state, json.size());
}

void JsonParseWithoutRelease(benchmark::State& state, std::string Corpus::*text) {
  const std::string& json = corpus().*text;
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(json);
    state.PauseTiming();
    value = nlohmann::json();
    state.ResumeTiming();
  }
  finish(state, json.size());
}

void JsonDump(benchmark::State& state, int indent) {
  const std::string& json = indent < 0 ? corpus().json : corpus().json_indented;
  nlohmann::json value = nlohmann::json::parse(json);
  for (auto _ : state) benchmark::DoNotOptimize(value.dump(indent));
  finish(state, json.size());
}

}  // namespace

BENCHMARK(NotationParse)->Unit(benchmark::kMillisecond);
BENCHMARK(NotationParseWithoutRelease)->Unit(benchmark::kMillisecond);
BENCHMARK(NotationFormat)->Unit(benchmark::kMillisecond);
BENCHMARK(NotationFormatBesideJsonDump)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(JsonParse, compact, &Corpus::json)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JsonParseWithoutRelease, compact, &Corpus::json)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JsonDump, compact, -1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JsonParse, indented, &Corpus::json_indented)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JsonParseWithoutRelease, indented, &Corpus::json_indented)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JsonDump, indented, 2)->Unit(benchmark::kMillisecond);
