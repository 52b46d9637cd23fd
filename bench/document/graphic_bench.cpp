// Graphic benchmarks: the projection a studio redraws from after a one-mark
// move, on a drawing of 2,000 marks with 20 embedded pictures (target under
// 20 ms), the move itself, and "duplicate" of a group of 1,000 marks (target
// under 20 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "document/graphic/graphic.h"
#include "document/kernel/kernel.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

// Builds drawings from marks made by the graphic library's own create and name calls, then times a
// move, a projection and a group duplicate on them. Each mark goes through marks into a scene,
// drawing wraps the scene as a document, and command runs one edit on a selected name. Edits yield
// a new value and the benchmarks never feed it back, so every iteration starts from the same
// document.
Value option(const char* key, const std::string& value) { return Value::list({Value::text(key), Value::text(value)}); }

Value drawing(ValueList scene) {
  auto e = [](const char* k, Value v) { return node::pair(node::text(k), std::move(v)); };
  Value subject = node::map({e("conforms", node::tagged(node::kTagReference, node::text("vocab/graphic/v0"))),
                             e("title", node::text("Bench")), e("status", node::symbol("draft")),
                             e("at", node::tagged(node::kTagTemporal, node::text("2026-01-01"))),
                             e("space", node::map({e("width", node::integer(4000)), e("height", node::integer(4000)),
                                                   e("unit", node::symbol("user")), e("y-axis", node::symbol("down"))})),
                             e("precision", node::map({e("coordinate", node::decimal(Value::native(-4), Value::native(1))),
                                                       e("rounding", node::symbol("half-even"))})),
                             e("scene", node::seq(std::move(scene)))});
  // command and the projection calls address the drawing by this key, so the names must agree.
  return node::map({e("graphic", subject)});
}

// A picture of about 64 KB as a data URL.
std::string picture(int i) {
  std::string url = "data:image/png;base64,";
  // The step of 7 shares no factor with 64, so the text runs through all 64 letters before
  // repeating. The index shifts the start: marks 50 and 150 begin at positions 50 and 22.
  for (int k = 0; k < 65536; ++k) url += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(k * 7 + i) % 64];
  return url;
}

// Marks of the drawing tools in turn: rects, nodes, lines, texts, arrows;
// every hundredth mark a picture.
ValueList marks(int count) {
  ValueList out;
  // The pool starts from the still empty list. The move benchmarks select "v1000", so they rely on
  // take() handing out that name within 2,000 marks.
  velmar::IdPool pool(out);
  const char* tools[] = {"rect", "node", "line", "text", "arrow", "ellipse"};
  for (int i = 0; i < count; ++i) {
    // Marks fill a grid of 40 columns, 90 apart across and 70 down, each box 70 by 50. Mark 1999
    // lands in column 39, row 49, at 3520, 3440, still inside the 4000 by 4000 space.
    std::string x = std::to_string(10 + (i % 40) * 90), y = std::to_string(10 + (i / 40) * 70);
    std::string x2 = std::to_string(80 + (i % 40) * 90), y2 = std::to_string(60 + (i / 40) * 70);
    ValueList options{option("x", x), option("y", y), option("x2", x2), option("y2", y2)};
    // Picks marks 50, 150 and so on, which gives 20 pictures in 2,000 marks and 10 in the 1,000 of
    // the duplicated group.
    if (i % 100 == 50) {
      options.push_back(option("tool", "image"));
      options.push_back(option("source", picture(i)));
    } else {
      options.push_back(option("tool", tools[i % 6]));
    }
    Value mark = velmar::f_vg_create(Value::list(std::move(options)), 1);
    out.push_back(velmar::f_vg_named(mark, Value::text(pool.take())));
  }
  return out;
}

Value command(const Value& document, const char* op, const char* selected, ValueList options) {
  return velmar::f_vg_command(document, Value::list({Value::text("graphic"), Value::text(op),
                                                     Value::list({Value::text(selected)}), Value::list(std::move(options))}));
}

void BM_ProjectionAfterMove(benchmark::State& state) {
  Value document = drawing(marks(2000));
  int step = 0;
  for (auto _ : state) {
    // The move runs with the clock stopped, so only the projection of a freshly edited document is
    // timed.
    state.PauseTiming();
    // dx cycles through 1 to 6 and then 0, so successive moves differ; dy stays 1, so the mark is
    // displaced even when dx is 0.
    Value moved = command(document, "move", "v1000", {option("dx", std::to_string(++step % 7)), option("dy", "1")});
    state.ResumeTiming();
    std::string projection = velmar::f_vg_project(moved, Value::text("graphic"));
    benchmark::DoNotOptimize(projection.data());
  }
}
BENCHMARK(BM_ProjectionAfterMove)->Unit(benchmark::kMillisecond);

// The move itself, as the editor worker runs it before projecting.
void BM_MoveOneMark(benchmark::State& state) {
  Value document = drawing(marks(2000));
  int step = 0;
  for (auto _ : state) {
    Value moved = command(document, "move", "v1000", {option("dx", std::to_string(++step % 7)), option("dy", "1")});
    benchmark::DoNotOptimize(moved);
  }
}
BENCHMARK(BM_MoveOneMark)->Unit(benchmark::kMillisecond);

void BM_Projection(benchmark::State& state) {
  Value document = drawing(marks(2000));
  // Projects the same unedited document each time, a baseline for BM_ProjectionAfterMove.
  for (auto _ : state) {
    std::string projection = velmar::f_vg_project(document, Value::text("graphic"));
    benchmark::DoNotOptimize(projection.data());
  }
}
BENCHMARK(BM_Projection)->Unit(benchmark::kMillisecond);

void BM_DuplicateGroup(benchmark::State& state) {
  ValueList children = marks(1000);
  Value group = velmar::f_vg_shape("group", {node::pair(node::text("children"), node::seq(std::move(children)))});
  ValueList scene;
  // The scene holds only this group, so selecting its name duplicates all 1,000 children. The name
  // must differ from those the pool gave the children.
  scene.push_back(velmar::f_vg_named(group, Value::text("v5000")));
  Value document = drawing(std::move(scene));
  for (auto _ : state) {
    Value copied = command(document, "duplicate", "v5000", {});
    benchmark::DoNotOptimize(copied);
  }
}
BENCHMARK(BM_DuplicateGroup)->Unit(benchmark::kMillisecond);

}  // namespace
