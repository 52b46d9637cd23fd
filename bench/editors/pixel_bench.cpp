// The pixel studio's two heavy steps on a 256 × 256 picture: one pencil
// stroke of 100 points painted by the host and drawn to the screen, and a
// flood fill of the whole picture.
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <memory>

#include "bench/editors/app.h"
#include "editors/pixel/canvas.h"
#include "editors/pixel/pixel.h"

namespace {

using editors::PixelSamples;
namespace pixel = editors::pixel;

constexpr int kSide = 256;

// A host is made for each call, so its setup and teardown count in the caller's time. A paint that
// fails comes back as empty samples.
PixelSamples paintNow(pixel::PaintRequest request) {
  pixel::PixelHost host;
  auto task = host.paint(std::move(request));
  velmar_bench::waitFor([&] { return task.settled(); });
  return task.result().ok() ? task.result().value() : PixelSamples();
}

void BM_PixelStrokePreviewToScreen(benchmark::State& state) {
  velmar_bench::application();
  auto pixels = std::make_shared<const PixelSamples>(size_t(kSide) * kSide, 0);
  std::vector<std::array<int, 2>> stroke;
  // The points run from (20, 30) to (218, 129), inside the 256-sample side.
  for (int i = 0; i < 100; ++i) stroke.push_back({20 + 2 * i, 30 + i});
  // 1024 is 256 × 4, so the painter's scale of 4 makes the picture cover the image exactly.
  QImage screen(1024, 1024, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    velmar_bench::Counted step;
    PixelSamples painted = paintNow({kSide, kSide, pixels, "pencil", stroke, 0xFF0000FF, 4});
    QPainter painter(&screen);
    painter.scale(4, 4);
    pixel::paintPixels(painter, painted, kSide, kSide, false, 4);
    painter.end();
    benchmark::DoNotOptimize(painted.data());
  }
}
// The wait sleeps in the event loop, which CPU time would leave out, so wall time is measured.
BENCHMARK(BM_PixelStrokePreviewToScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PixelFloodFill(benchmark::State& state) {
  velmar_bench::application();
  auto pixels = std::make_shared<const PixelSamples>(size_t(kSide) * kSide, 0);
  for (auto _ : state) {
    // The input is const and all zeros, so each iteration's fill starts from the same uniform
    // 65,536 samples, not from the last result.
    PixelSamples filled = paintNow({kSide, kSide, pixels, "fill", {{128, 128}}, 0x00FF00FF, 1});
    benchmark::DoNotOptimize(filled.data());
  }
}
BENCHMARK(BM_PixelFloodFill)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
