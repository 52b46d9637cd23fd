// Live editing through real editor workers, measured from the interface
// thread: a keystroke ("doc-edit") on a rich document of 5,000 blocks and a
// "cell" edit on a sheet of 20,000 rows by 5 columns, each from the live
// editor through the worker and back as an applied snapshot (targets 16 ms
// and 60 ms); and 1,000 items opened each in a worker of its own, with the
// time per opening and the resident memory per idle worker (the items read
// from a local store).
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "bench/document/sales_book.h"
#include "bench/support/resident.h"
#include "editors/database/database_model.h"
#include "platform/keyed.h"
#include "storage/storage.h"
#include "tests/support/documents.h"
#include "value/runtime.h"
#include "workspace/workspace.h"

namespace {

namespace d = test_support::documents;
using rt::Value;
using platform::Task;
using workspace::LiveEditor;

// Sleeps in the event loop until the result is delivered.
template <class T>
platform::Result<T> await(const platform::Task<T>& async) {
  if (!async.settled()) {
    QEventLoop loop;
    async.then([&loop](const platform::Result<T>&) { loop.quit(); });
    loop.exec();
  }
  return async.result();
}

std::shared_ptr<LiveEditor> openEditor(const std::string& source, std::string& failure) {
  auto r = await(LiveEditor::open(Value::text(source), Value()));
  if (!r.ok()) failure = r.failure().displayText();
  return r.ok() ? r.value() : nullptr;
}

Value T(const std::string& s) { return Value::text(s); }

void BM_DocEditKeystroke(benchmark::State& bench) {
  std::string failure;
  auto editor = openEditor(d::itemSource({{"report", d::richSubject(5000)}}), failure);
  if (!editor) return bench.SkipWithError(failure.c_str());
  const int index = 2501;
  std::string base = d::paragraphText(index);
  Value path = Value::list({T("report"), T("content"), T(std::to_string(index)), T("content")});
  bool longer = false;
  for (auto _ : bench) {
    std::string from = longer ? base + "x" : base, to = longer ? base : base + "x";
    longer = !longer;
    auto r = await(editor->command("doc-edit", Value::list({path, T(from), T(to)})));
    if (!r.ok()) return bench.SkipWithError(r.failure().displayText().c_str());
  }
  editor->close();
}
BENCHMARK(BM_DocEditKeystroke)->Unit(benchmark::kMillisecond);

// The worker's half alone: the service's command and snapshot, and the
// hand-over that carries the snapshot to the interface thread (/1 a message
// copy, /2 the move the worker makes).
void BM_DocEditKeystrokeInService(benchmark::State& bench) {
  workspace::EditorService service;
  service.call("open", Value::list({T(d::itemSource({{"report", d::richSubject(5000)}})), Value()}));
  const int index = 2501;
  std::string base = d::paragraphText(index);
  Value path = Value::list({T("report"), T("content"), T(std::to_string(index)), T("content")});
  bool longer = false;
  for (auto _ : bench) {
    std::string from = longer ? base + "x" : base, to = longer ? base : base + "x";
    longer = !longer;
    Value snapshot = service.call("command", Value::list({T("doc-edit"), Value::list({path, T(from), T(to)})}));
    if (bench.range(0) == 1) benchmark::DoNotOptimize(rt::message_copy(snapshot));
    if (bench.range(0) == 2) benchmark::DoNotOptimize(rt::message_move(std::move(snapshot)));
  }
}
BENCHMARK(BM_DocEditKeystrokeInService)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_CellEdit(benchmark::State& bench) {
  std::string failure;
  auto editor = openEditor(d::itemSource({{"book", d::sheetSubject(20000, 5)}}), failure);
  if (!editor) return bench.SkipWithError(failure.c_str());
  int edit = 0;
  for (auto _ : bench) {
    std::string row = std::to_string((edit * 7919) % 20000);
    std::string input = std::to_string(2 + edit % 50);
    ++edit;
    auto r = await(editor->command(
        "cell", Value::list({T("book"), T("s"), T("columns"), T("c0"), T(row), T(input)})));
    if (!r.ok()) return bench.SkipWithError(r.failure().displayText().c_str());
  }
  editor->close();
}
BENCHMARK(BM_CellEdit)->Unit(benchmark::kMillisecond);

// The same through the worker on the sheet of bench/document/sheet_bench.cpp,
// whose column-total formula every price edit recalculates (target 4 ms).
void BM_CellEditWithColumnTotal(benchmark::State& bench) {
  std::string failure;
  Value root = sales_book::book();
  auto editor = openEditor(d::itemSource({{"book", rt::node::map_get(root, "book")}}), failure);
  if (!editor) return bench.SkipWithError(failure.c_str());
  int edit = 0;
  for (auto _ : bench) {
    auto r = await(editor->command("cell", sales_book::price_edit(edit++)));
    if (!r.ok()) return bench.SkipWithError(r.failure().displayText().c_str());
  }
  bench.counters["target_ms"] = 4;
  editor->close();
}
BENCHMARK(BM_CellEditWithColumnTotal)->Unit(benchmark::kMillisecond);

// The autosave of "grid-demo" (10,000 rows) after one cell edit, on the
// worker as the save runs there: the item's source made and the save
// recorded ("save-begin", "save-end"). The target is proportional to what
// the edit changed.
void BM_GridAutosaveAfterOneEdit(benchmark::State& bench) {
  QFile file(QStringLiteral(VELMAR_GRID_DEMO));
  if (!file.open(QIODevice::ReadOnly)) return bench.SkipWithError("grid-demo.tvrl is missing");
  QByteArray bytes = file.readAll();
  workspace::EditorService service;
  service.call("open", Value::list({T(std::string(bytes.constData(), static_cast<size_t>(bytes.size()))), Value()}));
  int round = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    service.call("command", Value::list({T("cell"), Value::list({T("inventory"), T("stock"), T("columns"), T("A"),
                                                                T(std::to_string((round * 7919) % 10000)),
                                                                T(round % 2 ? "a" : "b")})}));
    ++round;
    bench.ResumeTiming();
    Value begun = service.call("save-begin", Value::list());
    benchmark::DoNotOptimize(begun);
    Value token = platform::keyed::get(begun, "token");
    service.call("save-end", Value::list({token, T("r" + std::to_string(round)), Value::boolean(true)}));
  }
}
BENCHMARK(BM_GridAutosaveAfterOneEdit)->Unit(benchmark::kMillisecond);

// A database checkpoint's new item source over an item whose image is
// 4 MB of base64, as saveCheckpoint makes it: /1 from the frame kept while
// the item is open (the target), /0 from a parse of the whole stored
// source, as it was made before.
void BM_CheckpointSource(benchmark::State& bench) {
  std::string image(4 << 20, 'A'), next(4 << 20, 'B');
  const std::string source = editors::DatabaseModel::itemSource(std::nullopt, "item-1", "Records", image);
  const std::string frame = editors::DatabaseModel::itemFrame(source);
  const std::string& from = bench.range(0) != 0 ? frame : source;
  for (auto _ : bench) {
    std::string made = editors::DatabaseModel::itemSource(from, "item-1", "Records", next);
    benchmark::DoNotOptimize(made);
  }
}
BENCHMARK(BM_CheckpointSource)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every item a small report of its own, written to a local store in a
// temporary directory; each is read back and opened in a worker of its own.
// The memory figure is what the open workers hold and give back when they
// close (resident size with them open less the size once they have exited
// and the allocator has handed its free pages back), so it holds on every
// repetition: a worker thread's first run leaves memory with the process
// that later ones reuse, which a reading from before the opening would
// count on the first repetition only.
void BM_ThousandIdleWorkers(benchmark::State& bench) {
  constexpr int kItems = 1000;
  QTemporaryDir directory;
  std::unique_ptr<storage::WorkspaceHost> store = storage::WorkspaceHost::openDirectory(directory.path().toStdString());
  std::vector<std::string> ids;
  for (int i = 0; i < kItems; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "item-%016x", 0x1000 + i);
    ids.push_back(id);
    store->write(id, d::itemSource({{"report", d::richSubject(20, "Item " + std::to_string(i))}}), std::nullopt).get();
  }
  for (auto _ : bench) {
    bench_support::trim();
    const long idle_threads = bench_support::threads();
    auto start = std::chrono::steady_clock::now();
    std::vector<platform::Task<std::shared_ptr<LiveEditor>>> opening;
    for (const std::string& id : ids) {
      std::optional<storage::StoredItem> item = store->read(id).get();
      if (!item) return bench.SkipWithError("an item is missing from the store");
      opening.push_back(LiveEditor::open(Value::text(item->source), Value::text(item->revision)));
    }
    std::vector<std::shared_ptr<LiveEditor>> editors;
    for (auto& o : opening) {
      auto r = await(o);
      if (!r.ok()) return bench.SkipWithError(r.failure().displayText().c_str());
      editors.push_back(r.value());
    }
    bench.PauseTiming();
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    bench.counters["ms_per_item"] = spent.count() / kItems;
    const long open = bench_support::resident_kib();
    for (auto& editor : editors) editor->close();
    editors.clear();
    opening.clear();
    bench_support::wait_for_threads(idle_threads);
    bench_support::trim();
    bench.counters["KiB_per_idle_worker"] = static_cast<double>(open - bench_support::resident_kib()) / kItems;
    bench.ResumeTiming();
  }
  store->close().get();
}
BENCHMARK(BM_ThousandIdleWorkers)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
