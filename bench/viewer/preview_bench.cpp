// The preview of a 200-page rich document (1,600 paragraphs of about 60
// words, breaks and underlined runs among them): from making the preview
// page to its first paint, with the load in its background worker.
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <string>

#include "bench/editors/app.h"
#include "viewer/preview.h"

namespace {

std::string richDocument(int pages) {
  std::string s = "long {\n  conforms -> @vocab/rich-document/v0\n  flow :reflowable\n  title \"Long document\"\n  content [\n";
  const std::string words =
      "The north orchard holds pressure along its whole run and two rows still flood after heavy rain so we marked "
      "them for a drainage trench before the spring planting while the workshop keeps its daily log of tools";
  for (int p = 0; p < pages * 8; ++p) {
    s += "    { block :paragraph, content [ \"" + std::to_string(p) + " " + words + "\", { kind :break }, "
         "{ kind :text, text \"noted\", style { decoration [ { kind :underline } ] } } ] }\n";
  }
  return s + "  ]\n}\n";
}

void BM_PreviewFirstPaint(benchmark::State& state) {
  velmar_bench::application();
  const std::string source = richDocument(200);
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    velmar::viewer::DocumentPreview preview(source, VELMAR_ASSETS);
    preview.resize(1000, 800);
    preview.show();
    velmar_bench::waitFor([&] { return !preview.pending(); });
    QImage frame = preview.grab().toImage();
    benchmark::DoNotOptimize(frame.constBits());
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(BM_PreviewFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
