// The workspace's start-up with 1,000 stored items, from the screen's
// construction to the window shown with the tree listed (with the resident
// growth of the first start per stored item), and the memory one more open
// item costs (resident size before and after opening 50 items, per
// item). Each run starts on a fresh profile folder filled beforehand. Last,
// the cost of one animated frame of the start-up splash.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "storage/storage.h"
#include "workspace/app.h"
#include "workspace/app_assets.h"
#include "workspace/startup_logo.h"
#include "workspace/editor_service.h"
#include "workspace/workspace_screen.h"
#include "workspace/workspace_state.h"
#include "workspace/workspace_tree.h"

namespace {

std::string itemSource(int i) {
  rt::Value source = workspace::EditorSession::newSource(rt::Value::text("document"),
                                                         rt::Value::text("Note " + std::to_string(i)),
                                                         rt::Value::text("2026-01-01T00:00:00Z"));
  return std::string(source.text_view());
}

// A profile whose store holds `count` items.
void fill(const QString& folder, int count) {
  QString store = folder + "/velmar/velmar-workspace";
  QDir().mkpath(store);
  for (int i = 0; i < count; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "item-%016x", i + 1);
    std::string source = itemSource(i);
    std::ofstream(store.toStdString() + "/" + id + ".tvrl")
        << storage::record(id, storage::revisionOf(source), std::nullopt, source);
  }
}

bool waitUntil(const std::function<bool()>& condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return condition();
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void StartWithStoredItems(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  bool first = true;
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir profile;
    qputenv("XDG_DATA_HOME", profile.path().toUtf8());
    fill(profile.path(), count);
    const long before = residentKiB();
    state.ResumeTiming();
    workspace::WorkspaceState::Options options;
    options.skipSplash = true;
    workspace::WorkspaceState screen(options);
    screen.resize(1200, 800);
    screen.show();
    bool listed = waitUntil([&] {
      // The top level row, the stored items and the seven built-in entries.
      return !screen.loading && screen.screen()->tree()->shownRows().size() == size_t(count) + 8;
    });
    if (!listed) state.SkipWithError("the tree was not listed");
    // The first start's growth, before the allocator holds freed pages.
    if (first) state.counters["KiB_per_stored_item"] = double(residentKiB() - before) / count;
    first = false;
  }
}
BENCHMARK(StartWithStoredItems)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void MemoryPerOpenItem(benchmark::State& state) {
  const int count = 50;
  for (auto _ : state) {
    QTemporaryDir profile;
    qputenv("XDG_DATA_HOME", profile.path().toUtf8());
    fill(profile.path(), 0);
    workspace::WorkspaceState::Options options;
    options.skipSplash = true;
    workspace::WorkspaceState screen(options);
    waitUntil([&] { return !screen.loading; });
    long before = residentKiB();
    std::vector<workspace::Async<std::shared_ptr<workspace::LiveEditor>>> opening;
    for (int i = 0; i < count; ++i) opening.push_back(workspace::LiveEditor::open(rt::Value::text(itemSource(i)), rt::Value()));
    waitUntil([&] {
      for (auto& o : opening)
        if (!o.settled()) return false;
      return true;
    });
    long after = residentKiB();
    state.counters["KiB_per_item"] = double(after - before) / count;
    for (auto& o : opening)
      if (o.result().ok()) o.result().value()->close();
  }
}
BENCHMARK(MemoryPerOpenItem)->Iterations(1)->Unit(benchmark::kMillisecond);

// One animated splash frame painted into a 1200 by 800 picture, at a
// moment when both ribbon layers are drawn.
void SplashFramePaint(benchmark::State& state) {
  auto image = [](const char* name) { return QImage(QString::fromStdString(workspace::assetPath(name))); };
  workspace::RibbonPieces pieces(image("branding/ribbon.png"), image("branding/ribbon-strip.png"),
                                 image("branding/wordmark.png"));
  pieces.warmUp();
  QImage canvas(1200, 800, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    pieces.paint(painter, QSizeF(canvas.size()), 0.45);
  }
}
BENCHMARK(SplashFramePaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  workspace::VelmarApp::name(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
