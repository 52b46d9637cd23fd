// The database studio inside the workspace. A database item whose image
// holds a table of 100,000 or 1,000,000 rows is opened after a fresh start
// and shown at page 1 of that table (timed from the shown, loaded window to
// the studio's footer reading the page); page 1 is browsed again on the
// open item; one row is inserted into it, timed until its checkpoint is
// stored; and a keystroke in the SQL editor is timed while a statement
// runs on the engine's worker, beside one typed while the engine is idle.
// Compare each pair of sizes, and the busy keystroke with the idle one.
//
// Making the 1,000,000-row item takes minutes: with VELMAR_BENCH_PROFILES
// set to a folder, each size's profile is kept there and reused by later
// runs, so an open is also measured in a process that never filled a table
// (its peak resident size, "peak_rss_mb", is then the open's own, and
// "held_rss_mb" what the process holds once page 1 shows and the
// allocator has handed its free pages back).
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QPlainTextEdit>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bench/editors/app.h"
#include "bench/support/resident.h"
#include "editors/database/database.h"
#include "workspace/screen/workspace_screen.h"
#include "workspace/screen/workspace_window.h"
#include "workspace/state/workspace_state.h"

namespace {

using velmar_bench::waitFor;

constexpr const char* kPageOne = "200 records · page 1";

std::unique_ptr<workspace::WorkspaceWindow> startWindow() {
  workspace::WorkspaceState::Options options;
  options.skipSplash = true;
  auto window = std::make_unique<workspace::WorkspaceWindow>(options);
  window->resize(1200, 800);
  window->show();
  waitFor([&] { return !window->loading(); });
  return window;
}

editors::DatabaseStudio* studioOf(workspace::WorkspaceWindow& window) {
  return dynamic_cast<editors::DatabaseStudio*>(window.screen()->shownEditor());
}

bool idle(workspace::WorkspaceWindow& window) {
  editors::DatabaseStudio* studio = studioOf(window);
  return studio && !studio->busy() && !window.database.operationRunning && !window.database.queryRunning &&
         !window.database.checkpointPending;
}

QAbstractButton* enabledButton(workspace::WorkspaceWindow& window, const QString& tooltip) {
  editors::DatabaseStudio* studio = studioOf(window);
  if (!studio) return nullptr;
  for (QAbstractButton* b : studio->findChildren<QAbstractButton*>())
    if (b->toolTip() == tooltip && b->isVisibleTo(studio) && b->isEnabled()) return b;
  return nullptr;
}

// Presses the studio's action once it is enabled and waits until the
// studio is idle again.
bool press(workspace::WorkspaceWindow& window, const QString& tooltip) {
  if (!waitFor([&] { return enabledButton(window, tooltip) != nullptr; })) return false;
  enabledButton(window, tooltip)->click();
  QCoreApplication::processEvents();
  return waitFor([&] { return idle(window); }, 600000);
}

bool onPageOne(workspace::WorkspaceWindow& window) {
  return idle(window) && window.database.status == kPageOne && !window.database.queryMode;
}

// The process's peak resident size in MB since the last reset.
double peakRssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A profile holding one database item with the table "stock" of `rows`
// rows, made once per size through the studio's own roads.
struct Stocked {
  QTemporaryDir scratch;
  QString profile;
  std::string itemId;
};

// The kept profile of a size: its folder and the item id in "item-id".
QString keptProfile(int64_t rows) {
  const QByteArray root = qgetenv("VELMAR_BENCH_PROFILES");
  return root.isEmpty() ? QString() : QString::fromUtf8(root) + "/database-" + QString::number(rows);
}

Stocked* stocked(int64_t rows) {
  static std::map<int64_t, std::unique_ptr<Stocked>> made;
  auto found = made.find(rows);
  if (found != made.end()) return found->second.get();
  velmar_bench::application();
  auto fresh = std::make_unique<Stocked>();
  const QString kept = keptProfile(rows);
  fresh->profile = kept.isEmpty() ? fresh->scratch.path() : kept;
  QFile idFile(fresh->profile + "/item-id");
  if (!kept.isEmpty() && idFile.open(QIODevice::ReadOnly)) {
    fresh->itemId = idFile.readAll().trimmed().toStdString();
    return made.emplace(rows, std::move(fresh)).first->second.get();
  }
  QDir().mkpath(fresh->profile);
  qputenv("XDG_DATA_HOME", fresh->profile.toUtf8());
  {
    auto window = startWindow();
    auto selected = window->select("database");
    if (!waitFor([&] { return selected.settled() && studioOf(*window); }) || !press(*window, "Create database"))
      return nullptr;
    auto created = window->database.runSql(
        R"(CREATE TABLE "stock" ("id" bigserial PRIMARY KEY, "name" text, "count" integer, "price" numeric))");
    waitFor([&] { return created.settled() && idle(*window); });
    // In statements of 100,000 rows, each well inside the host's 30 s budget.
    for (int64_t from = 1; from <= rows; from += 100000) {
      const int64_t to = std::min(rows, from + 99999);
      auto filled = window->database.runSql(
          R"(INSERT INTO "stock" ("name", "count", "price") SELECT 'item ' || g, g % 1000, g / 100.0 FROM generate_series()" +
          std::to_string(from) + ", " + std::to_string(to) + ") g");
      if (!waitFor([&] { return filled.settled() && idle(*window); }, 1800000) || !window->database.error.empty()) {
        std::fprintf(stderr, "filling the table failed: %s\n", window->database.error.c_str());
        return nullptr;
      }
    }
    fresh->itemId = window->database.openItemId;
  }
  QCoreApplication::processEvents();
  if (!kept.isEmpty() && idFile.open(QIODevice::WriteOnly)) idFile.write(QByteArray::fromStdString(fresh->itemId));
  return made.emplace(rows, std::move(fresh)).first->second.get();
}

// From the shown, loaded window to page 1 of the item's table on screen.
void BM_DatabaseOpenItemAndShowPageOne(benchmark::State& s) {
  Stocked* item = stocked(s.range(0));
  if (!item) return s.SkipWithError("the database item could not be made");
  qputenv("XDG_DATA_HOME", item->profile.toUtf8());
  double peak = 0, held = 0;
  for (auto _ : s) {
    resetPeakRss();
    auto window = startWindow();
    QElapsedTimer clock;
    clock.start();
    auto selected = window->select(item->itemId);
    if (!waitFor([&] { return selected.settled() && onPageOne(*window); }, 600000))
      return s.SkipWithError(("page 1 did not show: " + window->database.error).c_str());
    QCoreApplication::processEvents();
    s.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    // The first open's: a later one may meet the engine of the one before
    // still letting its memory go on its own thread.
    if (peak == 0) {
      peak = peakRssMb();
      // What the open item goes on holding, its passing copies let go.
      bench_support::trim();
      held = double(bench_support::resident_kib()) / 1024.0;
    }
  }
  s.counters["rows"] = double(s.range(0));
  s.counters["peak_rss_mb"] = peak;
  s.counters["held_rss_mb"] = held;
}
BENCHMARK(BM_DatabaseOpenItemAndShowPageOne)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A window started on a size's profile with page 1 of its item shown; null
// and the reason in `failure` when that did not happen.
std::unique_ptr<workspace::WorkspaceWindow> atPageOne(int64_t rows, std::string& failure) {
  Stocked* item = stocked(rows);
  if (!item) {
    failure = "the database item could not be made";
    return nullptr;
  }
  qputenv("XDG_DATA_HOME", item->profile.toUtf8());
  auto window = startWindow();
  auto selected = window->select(item->itemId);
  if (!waitFor([&] { return selected.settled() && onPageOne(*window); }, 600000)) {
    failure = "page 1 did not show";
    return nullptr;
  }
  return window;
}

// Page 1 browsed again on the open item, as "Refresh records" does.
void BM_DatabaseBrowsePageOne(benchmark::State& s) {
  std::string failure;
  auto window = atPageOne(s.range(0), failure);
  if (!window) return s.SkipWithError(failure.c_str());
  for (auto _ : s) {
    QElapsedTimer clock;
    clock.start();
    if (!press(*window, "Refresh records") || !onPageOne(*window)) return s.SkipWithError("refresh failed");
    QCoreApplication::processEvents();
    s.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
  }
  s.counters["rows"] = double(s.range(0));
}
BENCHMARK(BM_DatabaseBrowsePageOne)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One changing statement on the open item: a row inserted, timed until
// its checkpoint is stored and the studio is idle again; with the process's
// resident size before the first and its peak over all of them.
void BM_DatabaseInsertOneRow(benchmark::State& s) {
  std::string failure;
  auto window = atPageOne(s.range(0), failure);
  if (!window) return s.SkipWithError(failure.c_str());
  bench_support::trim();
  const double held = double(bench_support::resident_kib()) / 1024.0;
  resetPeakRss();
  for (auto _ : s) {
    QElapsedTimer clock;
    clock.start();
    auto inserted = window->database.runSql(R"(INSERT INTO "stock" ("name", "count", "price") VALUES ('one', 1, 1.5))");
    if (!waitFor([&] { return inserted.settled() && idle(*window); }, 600000) || !window->database.error.empty())
      return s.SkipWithError(("the insert failed: " + window->database.error).c_str());
    QCoreApplication::processEvents();
    s.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
  }
  s.counters["rows"] = double(s.range(0));
  // What the statements add to the open item's memory at their peak.
  s.counters["held_rss_mb"] = held;
  s.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_DatabaseInsertOneRow)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One key typed into the SQL editor: posted, and timed until the editor
// holds it. With range(0) set a statement of several seconds runs on the
// engine's worker meanwhile; each timed key is typed while it still runs.
// One workspace on a fresh profile with a new database and its SQL
// editor shown, shared by both timings.
struct Typing {
  QTemporaryDir profile;
  std::unique_ptr<workspace::WorkspaceWindow> window;
  std::string failure;

  QPlainTextEdit* editor() const {
    editors::DatabaseStudio* studio = studioOf(*window);
    if (!studio) return nullptr;
    // The surface builder marks the SQL editor's field with its node's id.
    for (QWidget* w : studio->findChildren<QWidget*>())
      if (w->property("ui_path").toString() == "sql" && w->isVisibleTo(studio))
        return w->findChild<QPlainTextEdit*>();
    return nullptr;
  }

  Typing() {
    velmar_bench::application();
    qputenv("XDG_DATA_HOME", profile.path().toUtf8());
    window = startWindow();
    auto selected = window->select("database");
    if (!waitFor([&] { return selected.settled() && studioOf(*window); }) || !press(*window, "Create database") ||
        (!editor() && !press(*window, "SQL editor")) || !waitFor([&] { return editor() != nullptr; }, 10000))
      failure = "no SQL editor: " + window->database.error + window->messageText();
  }
};

void BM_DatabaseKeystrokeInTheSqlEditor(benchmark::State& s) {
  static Typing* shared = new Typing;
  if (!shared->failure.empty()) return s.SkipWithError(shared->failure.c_str());
  const bool statementRunning = s.range(0) != 0;
  auto& window = shared->window;
  auto editor = [&] { return shared->editor(); };
  const char* longStatement = "SELECT count(*) FROM generate_series(1, 6000) a, generate_series(1, 6000) b";
  platform::Task<platform::Done> running = platform::Task<platform::Done>::resolved({});
  auto startStatement = [&] {
    running = window->database.runSql(longStatement);
    waitFor([&] { return window->database.queryRunning; });
  };
  if (statementRunning) startStatement();
  for (auto _ : s) {
    if (statementRunning && !window->database.queryRunning) {
      s.PauseTiming();
      waitFor([&] { return running.settled() && idle(*window); }, 600000);
      startStatement();
      s.ResumeTiming();
    }
    QPointer<QPlainTextEdit> typed = editor();
    if (!typed) return s.SkipWithError("the SQL editor went away");
    typed->setFocus();
    const int before = typed->toPlainText().size();
    QElapsedTimer clock;
    clock.start();
    // Counted without a statement only: the worker's statement would count too.
    std::optional<velmar_bench::Counted> step;
    if (!statementRunning) step.emplace();
    QCoreApplication::postEvent(typed, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
    while (typed && typed->toPlainText().size() == before) QCoreApplication::processEvents(QEventLoop::AllEvents);
    step.reset();
    if (!typed) return s.SkipWithError("the SQL editor was rebuilt under the key");
    s.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    if (statementRunning && !window->database.queryRunning) return s.SkipWithError("the statement ended too soon");
  }
  waitFor([&] { return running.settled() && idle(*window); }, 600000);
}
BENCHMARK(BM_DatabaseKeystrokeInTheSqlEditor)
    ->ArgName("statementRunning")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
