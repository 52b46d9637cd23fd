// The source view over a generated 10,000-line Tavrel document: opening it
// (splitting, highlighting every line in order, laying out) and one
// scrolled frame (three lines down, then the viewport painted into an
// image), walked over the whole document; and opening a text of one very
// long line.
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include <memory>

#include "bench/editors/app.h"
#include "viewer/source/source.h"

namespace {

using velmar_bench::application;

// Blocks, lists, quoted texts, numbers, comments and a string over lines.
QString document(int lines) {
  QString text;
  text.reserve(lines * 48);
  text += "-- generated for the source view's benchmark\n";
  for (int i = 1, written = 1; written < lines; ++i, written += 7) {
    text += "section {\n";
    text += "  title \"Chapter " + QString::number(i) + " of the report\", weight 1.5e2,\n";
    text += "  tags [:draft, :shared, @people/owner], when 2024-05-01,\n";
    text += "  note \"a string that runs\n  over two lines\" -- comment\n";
    text += "  rows [1, 2, 3, -4.25, true, null] | left \"x\" right\n";
    text += "}\n";
  }
  return text;
}

std::unique_ptr<velmar::viewer::SourceView> opened(const QString& text) {
  auto view = std::make_unique<velmar::viewer::SourceView>(text);
  view->resize(1000, 800);
  view->show();
  QCoreApplication::processEvents();
  return view;
}

void BM_SourceViewOpen10000Lines(benchmark::State& state) {
  application();
  const QString text = document(10'000);
  for (auto _ : state) {
    auto view = opened(text);
    benchmark::DoNotOptimize(view.get());
  }
}
BENCHMARK(BM_SourceViewOpen10000Lines)->Unit(benchmark::kMillisecond);

// A database item's source: a few lines around one image line of tens of
// millions of characters (base64); its row is shown cut, so opening it
// costs about what a short text does.
void BM_SourceViewOpenOneLongLine(benchmark::State& state) {
  application();
  const QString text = "database {\n  format   \"tavrel-pg-checkpoint\"\n  image    \"" +
                       QString(qsizetype(state.range(0)), 'Q') + "\"\n  title    \"Records\"\n}\n";
  for (auto _ : state) {
    auto view = opened(text);
    benchmark::DoNotOptimize(view.get());
  }
  state.counters["characters"] = static_cast<double>(text.size());
}
BENCHMARK(BM_SourceViewOpenOneLongLine)->Arg(1'000'000)->Arg(50'000'000)->Unit(benchmark::kMillisecond);

void BM_SourceViewScrollFrame(benchmark::State& state) {
  application();
  auto view = opened(document(10'000));
  QScrollBar* bar = view->textView()->verticalScrollBar();
  QWidget* viewport = view->textView()->viewport();
  QImage frame(viewport->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    bar->setValue(bar->value() + 3 > bar->maximum() ? 0 : bar->value() + 3);
    viewport->render(&frame);
  }
  state.counters["lines"] = static_cast<double>(view->lines().size());
}
BENCHMARK(BM_SourceViewScrollFrame)->Unit(benchmark::kMillisecond);

}  // namespace
