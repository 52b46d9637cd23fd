// The workspace's start-up with 1,000 stored items, from the screen's
// construction to the window shown with the tree listed: the main thread's
// CPU time on the way (target 250 ms), the time to the window's first paint
// whatever it shows, the time to its first frame of the workspace (the app
// bar, the tree's place and the document area rather than the splash) and
// the tree's rows then (the frame comes before the items are read when they
// are fewer than all), the time until the tree is listed, and the resident
// growth of a start per stored item. Every time counts from before the
// screen is made. Then the memory one more open item
// costs (resident size before and after opening 50 items, per item). Each
// run starts on a fresh profile folder filled beforehand. The resident
// readings start from a settled process (bench/support/resident.h), and one
// untimed start comes first so that the process's one-time set-up counts in
// no start's growth. The per-item figure is what the open items hold and
// give back when they close: the resident size with them open less the
// size once they have closed and the process has settled. Measured from
// before the opening, it would hold on the first repetition only, since
// the memory a worker thread's first run takes stays with the process
// after it exits and the later repetitions reuse it.
// Last, the cost of one animated frame of the start-up splash.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <fstream>
#include <string>

#include "bench/support/resident.h"
#include "storage/storage.h"
#include "workspace/app/app.h"
#include "workspace/state/app_assets.h"
#include "workspace/screen/startup_logo.h"
#include "workspace/hosting/editor_service.h"
#include "workspace/screen/workspace_screen.h"
#include "workspace/screen/workspace_window.h"
#include "workspace/state/workspace_state.h"
#include "workspace/screen/workspace_tree.h"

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

bool waitUntil(const std::function<bool()>& condition, qint64 ms = 120000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return condition();
}

// CPU time the calling thread has used (user and system), in milliseconds.
double threadCpuMs() {
  rusage used{};
  getrusage(RUSAGE_THREAD, &used);
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(used.ru_utime) + ms(used.ru_stime);
}

// Notes the window's paints from a clock started before the screen is
// made: the first paint of any of its widgets, and the first one that
// shows the workspace rather than the splash, with the rows the tree shows
// then (none while it is hidden).
class FirstFrame : public QObject {
 public:
  FirstFrame() {
    clock_.start();
    qApp->installEventFilter(this);
  }
  ~FirstFrame() override { qApp->removeEventFilter(this); }
  void watch(workspace::WorkspaceWindow* window) {
    window_ = window;
    splash_ = window->findChild<QWidget*>("splash");
  }
  double sinceStart() const { return double(clock_.nsecsElapsed()) / 1e6; }
  double firstPaintMs = -1;
  double ms = -1;
  size_t rows = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (ms >= 0 || !window_ || event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != window_) return false;
    if (firstPaintMs < 0) firstPaintMs = sinceStart();
    if (splash_ && splash_->isVisible()) return false;
    ms = sinceStart();
    workspace::WorkspaceTree* tree = window_->screen()->tree();
    rows = tree->isVisible() ? tree->shownRows().size() : 0;
    return false;
  }

 private:
  QElapsedTimer clock_;
  workspace::WorkspaceWindow* window_ = nullptr;
  QWidget* splash_ = nullptr;
};

struct Start {
  bool listed = false;
  double mainCpuMs = 0;
  double firstPaintMs = -1;
  double firstFrameMs = -1;
  double listedMs = -1;
  size_t rowsAtFirstFrame = 0;
};

// The screen shown on a profile of `count` items. `started` runs once the
// tree is listed.
Start startShown(int count, const std::function<void()>& started) {
  Start start;
  FirstFrame frame;
  const double cpu = threadCpuMs();
  workspace::WorkspaceState::Options options;
  options.skipSplash = true;
  workspace::WorkspaceWindow screen(options);
  frame.watch(&screen);
  screen.resize(1200, 800);
  screen.show();
  start.listed = waitUntil([&] {
    // The top level row, the stored items and the seven built-in entries.
    return !screen.loading() && screen.screen()->tree()->shownRows().size() == size_t(count) + 8;
  });
  start.mainCpuMs = threadCpuMs() - cpu;
  start.listedMs = frame.sinceStart();
  // A first frame that comes only after the listing is still timed.
  waitUntil([&] { return frame.ms >= 0; }, 5000);
  start.firstPaintMs = frame.firstPaintMs;
  start.firstFrameMs = frame.ms;
  start.rowsAtFirstFrame = frame.rows;
  if (start.listed) started();
  return start;
}

void StartWithStoredItems(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  static bool warmed = false;
  if (!warmed) {
    QTemporaryDir profile;
    qputenv("XDG_DATA_HOME", profile.path().toUtf8());
    fill(profile.path(), count);
    warmed = startShown(count, [] {}).listed;
  }
  double grown = 0, mainCpu = 0, firstPaint = 0, firstFrame = 0, listed = 0, rowsAtFirstFrame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir profile;
    qputenv("XDG_DATA_HOME", profile.path().toUtf8());
    fill(profile.path(), count);
    bench_support::trim();
    const long idle_threads = bench_support::threads();
    const long before = bench_support::resident_kib();
    state.ResumeTiming();
    Start start = startShown(count, [&] {
      state.PauseTiming();
      grown += double(bench_support::resident_kib() - before) / count;
      state.ResumeTiming();
    });
    if (!start.listed) state.SkipWithError("the tree was not listed");
    state.PauseTiming();
    mainCpu += start.mainCpuMs;
    firstPaint += start.firstPaintMs;
    firstFrame += start.firstFrameMs;
    listed += start.listedMs;
    rowsAtFirstFrame += double(start.rowsAtFirstFrame);
    bench_support::wait_for_threads(idle_threads);
    state.ResumeTiming();
  }
  state.counters["KiB_per_stored_item"] = benchmark::Counter(grown, benchmark::Counter::kAvgIterations);
  state.counters["main_thread_cpu_ms"] = benchmark::Counter(mainCpu, benchmark::Counter::kAvgIterations);
  state.counters["main_thread_cpu_target_ms"] = 250;
  state.counters["first_paint_ms"] = benchmark::Counter(firstPaint, benchmark::Counter::kAvgIterations);
  state.counters["first_frame_ms"] = benchmark::Counter(firstFrame, benchmark::Counter::kAvgIterations);
  state.counters["listed_ms"] = benchmark::Counter(listed, benchmark::Counter::kAvgIterations);
  state.counters["rows_at_first_frame"] = benchmark::Counter(rowsAtFirstFrame, benchmark::Counter::kAvgIterations);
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
    workspace::WorkspaceWindow screen(options);
    waitUntil([&] { return !screen.loading(); });
    bench_support::trim();
    const long idle_threads = bench_support::threads();
    std::vector<platform::Task<std::shared_ptr<workspace::LiveEditor>>> opening;
    for (int i = 0; i < count; ++i) opening.push_back(workspace::LiveEditor::open(rt::Value::text(itemSource(i)), rt::Value()));
    waitUntil([&] {
      for (auto& o : opening)
        if (!o.settled()) return false;
      return true;
    });
    const long open = bench_support::resident_kib();
    for (auto& o : opening)
      if (o.result().ok()) o.result().value()->close();
    opening.clear();
    bench_support::wait_for_threads(idle_threads);
    bench_support::trim();
    state.counters["KiB_per_item"] = double(open - bench_support::resident_kib()) / count;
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
  state.counters["target_ms"] = 8.3;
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
