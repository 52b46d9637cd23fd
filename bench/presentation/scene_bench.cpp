// Pictures through the presentation library: a family chart of 2,000 cards
// with their connectors, the :route operator over 2,000 boxes and
// connections (most to a neighbour, one in ten across the chart), and a
// floor plan of 500 shapes over two levels.
#include <benchmark/benchmark.h>

#include <string>

#include "notation/text.h"
#include "presentation/generated/records.h"
#include "presentation/presentation.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

namespace rec = presentation::records;

// Wraps `notation` as the value of a one-entry document, parses that and takes the first root
// entry's value back out, so a caller passes a bare value such as `{ }` without the header line.
rt::Value parse_value(const std::string& notation) {
  rt::Value document = text::parse("%tavrel 0 velmar/test/v0\nvalue " + notation + "\n");
  const rt::Value& root = rec::document_body::root(rec::document::body(document));
  return rec::pair::value(rec::node::payload(root).items().front());
}

// Both texts are parsed once, before the loop, so the timed part is `f_pr_render` alone, run again
// and again over the same arguments. The third argument is an empty map.
void render(benchmark::State& state, const std::string& view, const std::string& subject) {
  rt::Value arguments = rt::Value::list({parse_value(view), parse_value(subject), parse_value("{ }")});
  for (auto _ : state) benchmark::DoNotOptimize(presentation::f_pr_render(arguments));
}

// 2,000 people in rows of 50, each linked to a parent in the row above.
std::string people(int n) {
  // `n` has to be at least 1: with no entries, the write to the last character below would replace
  // the opening brace instead of a comma.
  std::string s = "{ people {";
  for (int i = 0; i < n; ++i) {
    s += " p" + std::to_string(i) + " { x " + std::to_string((i % 50) * 120) + ", y " + std::to_string((i / 50) * 80) +
         ", n \"Person number " + std::to_string(i) + "\", born " + std::to_string(1900 + i % 100);
    // The first 50 have no row above and so no `to`. Later ones link to an earlier index, so the
    // target exists: p52 goes to p2 (52 - 50), and p51, a multiple of three, to p2 as well (51 -
    // 50 + 1).
    if (i >= 50) s += ", to \"p" + std::to_string(i - 50 + (i % 3 == 0 ? 1 : 0)) + "\"";
    s += " },";
  }
  // Blanks the comma left after the last entry.
  s.back() = ' ';
  return s + "} }";
}

void BM_CardsWithConnectors(benchmark::State& state) {
  // Domain and range are equal, so positions pass through unscaled. They must cover the subject:
  // 2,000 people reach x 49 * 120 = 5880 and y 39 * 80 = 3120. Cards of 100 by 40 on that 120 by
  // 80 pitch leave gaps of 20 and 40 for the connectors.
  std::string view =
      "{ emits :picture, projections { people { start \"subject.people\" } }, "
      "scales { x { kind :linear, domain [ 0, 6000 ], range [ 0, 6000 ], over -> @projections.people.x }, "
      "y { kind :linear, domain [ 0, 4000 ], range [ 0, 4000 ], over -> @projections.people.y } }, "
      "space { width :fit, height :fit }, precision { coordinate 0.5 }, series [ "
      "{ mark :card, of \"projections.people\", x :x, y :y, width 100, height 40, radius 4, label \"n\", "
      "label-baseline 14, label-leading 12, label-wrap :words, size 8, font [ \"Sans\" ], "
      "detail [ { field \"born\", prefix \"b. \" } ], detail-baseline 34, style { stroke { paint :border } } }, "
      "{ mark :connector, of \"projections.people\", x :x, y :y, width 100, height 40, to \"to\" } ] }";
  render(state, view, people(2000));
}
BENCHMARK(BM_CardsWithConnectors)->Unit(benchmark::kMillisecond);

void BM_RouteTwoThousandConnectors(benchmark::State& state) {
  std::string boxes = "[", links = "[";
  for (int i = 0; i < 2000; ++i) {
    // Boxes of 20 by 10 on a 40 by 30 pitch, 50 to a row, leave 20 free both ways; 40 rows fill
    // the 2000 by 1200 space of the view.
    boxes += std::string(i ? ", " : " ") + "[ \"b" + std::to_string(i) + "\", " + std::to_string((i % 50) * 40) + ", " +
             std::to_string((i / 50) * 30) + ", 20, 10 ]";
    // Mostly to the box above and one gap along, some across the whole chart.
    int to = i % 10 == 0 ? (i * 7 + 13) % 2000 : i >= 50 ? i - 50 + (i % 3 == 0 ? 1 : 0) : i + 1;
    // Box 10 goes to (70 + 13) % 2000 = 83, box 51 to 2, box 52 to 2, and box 7, with no row above
    // it, to 8.
    links += std::string(i ? ", " : " ") + "[ [ \"b" + std::to_string(i) + "\", 5 ], [ \"b" + std::to_string(to) + "\", 5 ] ]";
  }
  std::string view = "{ emits :picture, space { width 2000, height 1200 }, precision { coordinate 0.5 }, marks [ "
                     "{ mark :path, each { of [ :route, " + boxes + " ], " + links + " ], 2, 3, 4 ], as \"g\" }, "
                     "from -> @g.from, segments -> @g.segments, stroke { paint :accent } } ] }";
  // The boxes and links are written into the view itself, so the subject stays empty.
  render(state, view, "{ }");
}
BENCHMARK(BM_RouteTwoThousandConnectors)->Unit(benchmark::kMillisecond);

// 500 rooms in a grid, each an outline of six points, half of them walls
// extruded through both levels.
void BM_FloorPlan(benchmark::State& state) {
  std::string shapes = "{", rooms = "{";
  for (int i = 0; i < 500; ++i) {
    int x = (i % 25) * 10, y = (i / 25) * 10;
    auto p = [](int a, int b) { return "[ " + std::to_string(a) + ", " + std::to_string(b) + ", 0 ]"; };
    std::string id = std::to_string(i);
    // An L: an 8 by 8 square less its 3 by 4 corner at high x and y. The pitch of 10 leaves 2
    // between neighbours.
    shapes += " s" + id + " { form :polygon, frame \"site\", rings [ [ " + p(x, y) + ", " + p(x + 8, y) + ", " +
              p(x + 8, y + 4) + ", " + p(x + 5, y + 4) + ", " + p(x + 5, y + 8) + ", " + p(x, y + 8) + " ] ] },";
    // The extrusion refers to its outline by id, so the polygon is written for odd rooms too. Its
    // vector rises 3, from the ground level's z to the upper's.
    if (i % 2) shapes += " w" + id + " { form :extrusion, frame \"site\", base \"s" + id + "\", vector [ 0, 0, 3 ] },";
    rooms += " r" + id + " { outlines [ \"" + (i % 2 ? "w" : "s") + id + "\" ], name \"Room " + id + "\" },";
  }
  shapes.back() = ' ';
  rooms.back() = ' ';
  std::string subject = "{ levels { ground { z 0, title \"Ground\" }, upper { z 3, title \"Upper\" } }, rooms " + rooms +
                        "}, shapes " + shapes + "} }";
  // `shapes` names the room field that lists outline ids, and `in` the map those ids are keys of;
  // both must match the names built above.
  std::string view =
      "{ emits :picture, projections { levels { start \"subject.levels\" }, rooms { start \"subject.rooms\" } }, "
      "space { width 1000, height 500 }, precision { coordinate 0.1 }, series [ { mark :plan, levels -> @projections.levels, "
      "elevation \"z\", of \"projections.rooms\", in -> @subject.shapes, shapes \"outlines\", keyed-by \"key\", cut 1.2, up :z, "
      "heading \"title\", label \"name\", font [ \"Sans\" ], size 4, label-style { }, fill { paint :surface }, "
      "stroke { paint :border } } ] }";
  render(state, view, subject);
}
BENCHMARK(BM_FloorPlan)->Unit(benchmark::kMillisecond);

}  // namespace
