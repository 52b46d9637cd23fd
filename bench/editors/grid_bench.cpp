// The grid editor over "grid-demo" (10,000 rows) inside the workspace: one
// viewport painted, the whole sheet scrolled top to bottom in 100 steps,
// and one cell edit from the key press to the repainted grid through the
// item's worker.
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

#include <functional>
#include <memory>

#include "bench/editors/app.h"
#include "editors/grid/grid.h"
#include "editors/grid/view.h"
#include "workspace/screen/workspace_screen.h"
#include "workspace/screen/workspace_window.h"
#include "workspace/state/workspace_state.h"

namespace {

using velmar_bench::waitFor;

// One workspace on a fresh profile with "grid-demo" open in its grid.
struct Demo {
  QTemporaryDir profile;
  std::unique_ptr<workspace::WorkspaceWindow> state;
  editors::SpreadsheetGrid* grid = nullptr;

  Demo() {
    velmar_bench::application();
    qputenv("XDG_DATA_HOME", profile.path().toUtf8());
    workspace::WorkspaceState::Options options;
    options.skipSplash = true;
    state = std::make_unique<workspace::WorkspaceWindow>(options);
    state->resize(1200, 800);
    state->show();
    waitFor([&] { return !state->loading(); });
    auto selected = state->select("grid-demo");
    waitFor([&] {
      grid = dynamic_cast<editors::SpreadsheetGrid*>(state->screen()->shownEditor());
      return selected.settled() && grid && grid->rows() > 0;
    });
  }
};

Demo& demo() {
  static Demo* shared = new Demo;
  return *shared;
}

void render(editors::SpreadsheetGrid& grid, QImage& frame) {
  grid.gridView()->viewport()->render(&frame);
}

void BM_GridPaintOneViewport(benchmark::State& s) {
  Demo& d = demo();
  if (!d.grid) return s.SkipWithError("grid-demo did not open");
  QWidget* surface = d.grid->gridView()->viewport();
  QImage frame(surface->size(), QImage::Format_ARGB32_Premultiplied);
  render(*d.grid, frame);
  for (auto _ : s) {
    render(*d.grid, frame);
    benchmark::DoNotOptimize(frame.bits());
  }
  s.counters["rows"] = static_cast<double>(d.grid->storedRows());
}
BENCHMARK(BM_GridPaintOneViewport)->Unit(benchmark::kMillisecond);

void BM_GridScrollFirstToLastIn100Steps(benchmark::State& s) {
  Demo& d = demo();
  if (!d.grid) return s.SkipWithError("grid-demo did not open");
  QScrollBar* bar = d.grid->gridView()->verticalScrollBar();
  QImage frame(d.grid->gridView()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : s) {
    for (int step = 0; step <= 100; ++step) {
      bar->setValue(static_cast<int>(static_cast<int64_t>(bar->maximum()) * step / 100));
      render(*d.grid, frame);
    }
    benchmark::DoNotOptimize(frame.bits());
  }
  bar->setValue(0);
}
BENCHMARK(BM_GridScrollFirstToLastIn100Steps)->Unit(benchmark::kMillisecond);

// Notes the grid model at each paint of the viewport as the window draws it.
struct PaintWatch : QObject {
  const editors::SpreadsheetGrid* grid = nullptr;
  rt::Value painted;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = grid->grids();
    return false;
  }
};

// From the key press through the worker's "cell" and its new grid model to
// the viewport's own repaint, as the user sees it.
void BM_GridCellEditThroughTheWorker(benchmark::State& s) {
  Demo& d = demo();
  if (!d.grid) return s.SkipWithError("grid-demo did not open");
  PaintWatch watch;
  watch.grid = d.grid;
  d.grid->gridView()->viewport()->installEventFilter(&watch);
  // The first text column's first cell, typed into with alternating texts,
  // once the window has painted what its opening left to paint: the first
  // paint of the whole window belongs to no edit.
  d.grid->select("goto", 0, 0);
  d.grid->gridView()->viewport()->update();
  waitFor([&] { return watch.painted.same(d.grid->grids()); }, 2000);
  int round = 0;
  for (auto _ : s) {
    {
      velmar_bench::Counted step;
      rt::Value before = d.grid->grids();
      QString typed = (round++ % 2) ? "a" : "b";
      QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, typed);
      QCoreApplication::sendEvent(d.grid->gridView(), &key);
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(d.grid->draftField(), &enter);
      if (!waitFor([&] {
            return !d.grid->busy() && !d.grid->grids().same(before) && watch.painted.same(d.grid->grids());
          }))
        return s.SkipWithError("the edit did not come back and repaint");
    }
    s.PauseTiming();
    // The autosave of the edit runs here, between the steps: a save is a
    // road of its own, and an edit that meets one waits for it on the worker.
    if (!waitFor([&] { return !d.state->hasPendingSave("grid-demo"); }))
      return s.SkipWithError("the edit was not saved");
    d.grid->select("goto", 0, 0);
    s.ResumeTiming();
  }
  d.grid->gridView()->viewport()->removeEventFilter(&watch);
}
BENCHMARK(BM_GridCellEditThroughTheWorker)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
