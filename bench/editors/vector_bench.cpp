// The vector painter and SVG writer: a drawing of 2,000 marks painted at
// 1400 × 900 and written as SVG, and one drag frame of a mark joined to 20
// others, whose connectors the document library re-routes, painted over the
// picture of the still marks.
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cmath>
#include <set>
#include <string>

#include "bench/editors/app.h"
#include "editors/vector/painter.h"
#include "interface/json.h"

namespace {

using editors::vector::Json;

// 2,000 marks of every shape role, filled, stroked and captioned.
Json drawing() {
  Json scene = Json::array();
  for (int i = 0; i < 2000; ++i) {
    // Fifty marks a row, 40 rows, in cells of 24 × 20. The last, i = 1999, starts at x = 49 * 24 =
    // 1176 and y = 39 * 20 = 780, so its 20 × 14 box ends at 1196 and 794, inside the 1200 × 800
    // page.
    const double x = (i % 50) * 24, y = (i / 50) * 20;
    Json bounds = Json::array({x, y, 20.0, 14.0});
    Json fill = {{"paint", "#eef4e8"}};
    Json stroke = {{"paint", "#365e50"}, {"width", 1.5}, {"cap", "round"}, {"join", "round"}};
    // The five roles take turns, 400 marks each; as 50 is a multiple of 5, a column of the grid
    // holds one role from top to bottom.
    switch (i % 5) {
      case 0:
        scene.push_back({{"role", "rect"}, {"x", x}, {"y", y}, {"width", 20.0}, {"height", 14.0}, {"radius", 3.0},
                         {"fill", fill}, {"stroke", stroke}, {"bounds", bounds}, {"id", "m" + std::to_string(i)}});
        break;
      case 1:
        scene.push_back({{"role", "ellipse"}, {"cx", x + 10}, {"cy", y + 7}, {"rx", 10.0}, {"ry", 7.0}, {"fill", fill},
                         {"stroke", stroke}, {"bounds", bounds}, {"id", "m" + std::to_string(i)}});
        break;
      case 2:
        scene.push_back({{"role", "text"}, {"x", x}, {"y", y + 12}, {"content", "Idea " + std::to_string(i)},
                         {"font", {"sans"}}, {"size", 6.0}, {"fill", {{"paint", "#263d35"}}}, {"bounds", bounds},
                         {"id", "m" + std::to_string(i)}});
        break;
      case 3:
        // The ops use up the flat coords in turn: move takes two numbers, cubic six, line two and
        // close none, ten in all, so the two lists must change together.
        scene.push_back({{"role", "path"}, {"ops", {"move", "cubic", "line", "close"}},
                         {"coords", {x, y, x + 5, y - 4, x + 15, y + 18, x + 20, y, x + 10, y + 14}},
                         {"fill", fill}, {"stroke", stroke}, {"bounds", bounds}, {"id", "m" + std::to_string(i)}});
        break;
      default:
        scene.push_back({{"role", "polyline"},
                         {"points", Json::array({{{"x", x}, {"y", y}}, {{"x", x + 10}, {"y", y + 14}}, {{"x", x + 20}, {"y", y}}})},
                         {"stroke", stroke}, {"bounds", bounds}, {"id", "m" + std::to_string(i)}});
    }
  }
  return {{"space", {{"width", 1200}, {"height", 800}, {"unit", "user"}}}, {"scene", scene}};
}

void BM_PaintTwoThousandMarks(benchmark::State& state) {
  velmar_bench::application();
  Json projection = drawing();
  // Argument 1: the same drawing without its texts, and 2: the desk and the
  // page alone, to tell where time goes.
  if (state.range(0) == 2) projection["scene"] = Json::array();
  if (state.range(0) == 1) {
    // Collected apart and put back after the loop, because the loop walks projection["scene"]
    // itself; 1,600 of the 2,000 marks stay.
    Json kept = Json::array();
    for (const Json& m : projection["scene"])
      if (m["role"] != "text") kept.push_back(m);
    projection["scene"] = kept;
  }
  const editors::vector::Images images;
  const editors::vector::Pictures pictures;
  QImage canvas(1400, 900, QImage::Format_ARGB32_Premultiplied);
  // The canvas keeps its laid-out texts between frames, as the studio's does.
  editors::vector::TextCache texts;
  for (auto _ : state) {
    editors::vector::VectorPainter painter(projection, images, pictures);
    painter.texts = &texts;
    // Half the room the page leaves on the canvas: (1400 - 1200) / 2 = 100 and (900 - 800) / 2 =
    // 50.
    painter.pan = QPointF(100, 50);
    painter.canvasSize = QSizeF(1200, 800);
    QPainter p(&canvas);
    painter.paint(p, QSizeF(1400, 900));
    benchmark::DoNotOptimize(canvas.constBits());
  }
}
BENCHMARK(BM_PaintTwoThousandMarks)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_SvgOfTwoThousandMarks(benchmark::State& state) {
  const Json projection = drawing();
  for (auto _ : state) benchmark::DoNotOptimize(editors::vector::vectorSvg(projection));
}
BENCHMARK(BM_SvgOfTwoThousandMarks)->Unit(benchmark::kMillisecond);

void BM_DragFrameOfAHubWithTwentyConnectors(benchmark::State& state) {
  velmar_bench::application();
  // The hub v1 in the middle and 20 marks round it, each connected to it.
  Json scene = Json::array();
  scene.push_back({{"role", "rect"}, {"id", "v1"}, {"x", 550.0}, {"y", 370.0}, {"width", 100.0}, {"height", 60.0},
                   {"fill", {{"paint", "#eef4e8"}}}, {"bounds", {550.0, 370.0, 100.0, 60.0}}});
  for (int i = 0; i < 20; ++i) {
    // Steps of 18 degrees round an ellipse centred on the hub at (600, 400). Taking off 40 and 20,
    // half a mark's size, turns its centre into its top left corner: i = 0 gives x = 910, y = 380.
    const double a = i * 2 * M_PI / 20, x = 600 + 350 * std::cos(a) - 40, y = 400 + 300 * std::sin(a) - 20;
    const std::string id = "n" + std::to_string(i);
    scene.push_back({{"role", "rect"}, {"id", id}, {"x", x}, {"y", y}, {"width", 80.0}, {"height", 40.0},
                     {"fill", {{"paint", "#eef4e8"}}}, {"bounds", {x, y, 80.0, 40.0}}});
    // The connector has no children and empty bounds of its own: it only names its two ends, and
    // its line has to come from the routing.
    scene.push_back({{"role", "group"}, {"id", "c" + std::to_string(i)}, {"children", Json::array()},
                     {"connection", {{"id", "c" + std::to_string(i)}, {"from", "v1"}, {"to", id}, {"colour", "#749680"},
                                     {"route", "curved"}, {"heads", "end"}, {"width", 2}}},
                     {"bounds", {0.0, 0.0, 0.0, 0.0}}});
  }
  const Json projection = {{"space", {{"width", 1200}, {"height", 800}}}, {"scene", scene}};
  const editors::vector::Images images;
  const editors::vector::Pictures pictures;
  QImage still(1400, 900, QImage::Format_ARGB32_Premultiplied);
  QImage frame(1400, 900, QImage::Format_ARGB32_Premultiplied);
  editors::vector::VectorPainter painter(projection, images, pictures);
  painter.pan = QPointF(100, 50);
  painter.selected = {"v1"};
  // Asked after the selection is set. This one set splits the scene between the two passes, left
  // out of the still picture and painted alone in the frames, so it must stay alive and unchanged
  // while they paint.
  const std::set<std::string> moving = painter.movingMarks();
  {
    editors::vector::VectorPainter rest(projection, images, pictures);
    rest.pan = painter.pan;
    rest.except = &moving;
    // Ends with this block, so painting on the still picture is finished before the frames read
    // it.
    QPainter p(&still);
    rest.paint(p, QSizeF(1400, 900));
  }
  double dx = 0;
  for (auto _ : state) {
    velmar_bench::Counted step;
    dx += 1;
    // An identity matrix but for dx in the thirteenth place, the x shift when the 16 numbers run
    // column by column: in the third frame the marks stand 3 units to the right.
    painter.preview = editors::vector::Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, dx, 0, 0, 1};
    painter.only = &moving;
    QPainter p(&frame);
    // Goes first, since it covers the whole frame, the last frame's marks included; the moving
    // marks are then painted on top.
    p.drawImage(0, 0, still);
    painter.paint(p, QSizeF(1400, 900));
    if (!painter.failure.empty()) state.SkipWithError(painter.failure.c_str());
  }
}
BENCHMARK(BM_DragFrameOfAHubWithTwentyConnectors)->Unit(benchmark::kMillisecond);

}  // namespace
