// Time from setting a worker's cancellation flag to the worker's call
// unwinding with rt::Cancelled, for a long call of each library: CBOR
// encode and decode, notation parse and format, recalculation, the rich
// view, Markdown export, validation and SHA-256. Target: under 50 ms.
//
// The worker repeats the call, so the flag may find it anywhere in the call
// or in the release of the last result; the flag is set at offsets spread
// over the first few milliseconds of the worker's run. The time includes
// releasing what the cancelled call had built.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "digest/values.h"
#include "document/contracts/validate.h"
#include "document/rich/rich.h"
#include "document/sheet/recalc.h"
#include "notation/text.h"
#include "value/cancel.h"
#include "value/cbor.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

using rt::Value;
using rt::ValueList;
using Clock = std::chrono::steady_clock;
namespace node = rt::node;

Value entry(const char* key, Value v) { return node::pair(node::text(key), std::move(v)); }
Value sym(const char* s) { return node::symbol(s); }
Value reference(const char* s) { return node::tagged(node::kTagReference, node::text(s)); }

// 200,000 records of a text, an integer, a decimal and a short list.
Value records(int count) {
  ValueList items;
  for (int i = 0; i < count; ++i) {
    items.push_back(node::map({entry("id", node::integer(i)), entry("name", node::text("item " + std::to_string(i))),
                               entry("price", node::decimal(Value::native(-2), Value::native(i % 10007))),
                               entry("tags", node::seq({node::text("a"), node::text("b")}))}));
  }
  return node::map({entry("records", node::seq(std::move(items)))});
}

// A sheet of 20,000 rows with a row formula and a column formula that reads
// the whole column in every row.
Value book() {
  constexpr int kRows = 20000;
  ValueList price, units, total, share;
  for (int r = 0; r < kRows; ++r) {
    price.push_back(node::decimal(Value::native(-2), Value::native(100 + r % 900)));
    units.push_back(node::integer(1 + r % 7));
    total.push_back(node::integer(0));
    share.push_back(node::integer(0));
  }
  auto ref = [](const char* name) { return node::map({entry("name", sym(name))}); };
  auto field = [&](const char* name) { return node::map({entry("op", sym("field")), entry("of", ref(name))}); };
  auto column = [](int at, ValueList values, Value formula) {
    ValueList pairs{entry("at", node::integer(at)), entry("type", sym("number")),
                    entry("values", node::seq(std::move(values)))};
    if (!formula.is_null()) pairs.push_back(entry("formula", formula));
    return node::map(std::move(pairs));
  };
  Value row = node::map({entry("op", sym("multiply")), entry("terms", node::seq({field("price"), field("units")}))});
  Value aggregate = node::map({entry("op", sym("divide")), entry("a", field("total")),
                               entry("b", node::map({entry("op", sym("sum")), entry("over", ref("total"))}))});
  Value sheet = node::map({entry("ordinal", node::integer(0)), entry("title", node::text("Sales")),
                           entry("rows", node::integer(kRows)),
                           entry("columns", node::map({entry("price", column(0, std::move(price), Value())),
                                                       entry("units", column(1, std::move(units), Value())),
                                                       entry("total", column(2, std::move(total), row)),
                                                       entry("share", column(3, std::move(share), aggregate))}))});
  return node::map({entry("conforms", reference("vocab/spreadsheet/v0")), entry("title", node::text("Sales")),
                    entry("arithmetic", node::map({entry("scale", node::integer(6)),
                                                   entry("rounding", sym("half-even"))})),
                    entry("sheets", node::map({entry("s", sheet)}))});
}

// A rich document of 50,000 paragraphs of plain and bold runs.
Value report() {
  ValueList blocks;
  Value bold_format = node::map({entry("weight", node::integer(700))});
  for (int i = 0; i < 50000; ++i) {
    Value bold = node::map({entry("kind", sym("text")), entry("text", node::text("bold")), entry("format", bold_format)});
    blocks.push_back(node::map({entry("block", sym("paragraph")),
                                entry("content", node::seq({node::text("Paragraph " + std::to_string(i) + " holds "),
                                                            bold, node::text(" and plain text.")}))}));
  }
  Value subject = node::map({entry("conforms", reference("vocab/rich-document/v0")), entry("title", node::text("Large")),
                             entry("content", node::seq(std::move(blocks)))});
  return node::map({entry("report", subject)});
}

struct Inputs {
  Value tree = records(200000);
  Value bytes = rt::f_encode(tree);
  Value notation = text::format_node(tree);
  Value parsed = text::f_tx_parse(notation);
  Value workbook = book();
  Value rich = report();
  Value validation;
  Value message = Value::bytes(std::string(256 << 20, 'v'));
  Inputs() {
    ValueList numbers;
    for (int i = 0; i < 1000000; ++i) numbers.push_back(node::integer(i));
    Value contract = node::map(
        {entry("root", node::map({entry("items", node::map({entry("type", sym("int"))})), entry("type", sym("seq"))}))});
    validation = Value::list({contract, node::seq(std::move(numbers))});
  }
};

const Inputs& inputs() {
  static const Inputs in;
  return in;
}

// Seconds from the flag's store to the worker's catch; the flag is set
// `offset` after the worker begins.
double unwind_time(const std::function<void()>& call, std::chrono::microseconds offset) {
  std::atomic<bool> flag{false}, running{false};
  Clock::time_point caught;
  std::thread worker([&] {
    rt::set_cancellation_flag(&flag);
    running.store(true);
    try {
      for (;;) call();
    } catch (const rt::Cancelled&) {
      caught = Clock::now();
    }
    rt::set_cancellation_flag(nullptr);
  });
  while (!running.load()) std::this_thread::yield();
  std::this_thread::sleep_for(offset);
  Clock::time_point set = Clock::now();
  flag.store(true);
  worker.join();
  return std::chrono::duration<double>(caught - set).count();
}

void measure(benchmark::State& state, const std::function<void()>& call) {
  inputs();
  double longest = 0;
  int64_t n = 0;
  for (auto _ : state) {
    double seconds = unwind_time(call, std::chrono::microseconds(500 * (n++ % 8)));
    longest = std::max(longest, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["max_ms"] = longest * 1000;
}

void CancelCborEncode(benchmark::State& s) { measure(s, [] { rt::encode(inputs().tree); }); }
void CancelCborDecode(benchmark::State& s) { measure(s, [] { rt::f_decode(inputs().bytes); }); }
void CancelNotationParse(benchmark::State& s) { measure(s, [] { text::f_tx_parse(inputs().notation); }); }
void CancelNotationFormat(benchmark::State& s) { measure(s, [] { text::f_tx_format(inputs().parsed); }); }
void CancelRecalculation(benchmark::State& s) {
  measure(s, [] { velmar::f_spreadsheet_calculate(inputs().workbook); });
}
void CancelRichView(benchmark::State& s) { measure(s, [] { velmar::f_vd_document(inputs().rich, Value::text("report")); }); }
void CancelMarkdownExport(benchmark::State& s) {
  measure(s, [] { velmar::f_vmd_export(inputs().rich, Value::text("report")); });
}
void CancelValidation(benchmark::State& s) { measure(s, [] { velmar::f_vocabulary_validate(inputs().validation); }); }
void CancelSha256(benchmark::State& s) { measure(s, [] { pg_library::f_hs_sha256(inputs().message); }); }

#define CANCEL_BENCHMARK(name) BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(24)
CANCEL_BENCHMARK(CancelCborEncode);
CANCEL_BENCHMARK(CancelCborDecode);
CANCEL_BENCHMARK(CancelNotationParse);
CANCEL_BENCHMARK(CancelNotationFormat);
CANCEL_BENCHMARK(CancelRecalculation);
CANCEL_BENCHMARK(CancelRichView);
CANCEL_BENCHMARK(CancelMarkdownExport);
CANCEL_BENCHMARK(CancelValidation);
CANCEL_BENCHMARK(CancelSha256);

}  // namespace
