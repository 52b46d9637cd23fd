/*
 * Checks how drawing tools turn a handful of text options into finished marks, and which option
 * values they refuse. The tests go through create, which hands the options to f_vg_create, or call
 * the arrow, root and trail functions directly. Options that are left out get defaults, so a case
 * names only what it changes. Results are read back as quanta of 0.0001 or as JSON with four
 * decimals, and the JSON comparisons also pin the order of the keys.
 */
#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace graphic_test;
using namespace velmar;

Value create(const Options& o) { return f_vg_create(options(o), 1); }

TEST(GraphicShapes, BoxedTools) {
  // With no options at all the result is a rect from 100,100 to 300,200, so width 200 and height
  // 100, with corner radius 14 and stroke width 2. Later cases rely on these defaults.
  Value rect = create({});
  Value expected = M({{"x", dec(-4, 1000000)}, {"y", dec(-4, 1000000)}, {"width", dec(-4, 2000000)},
                      {"height", dec(-4, 1000000)}, {"radius", dec(-4, 140000)}, {"role", sym("rect")},
                      {"fill", M({{"paint", tx("#eef4e8")}})},
                      {"stroke", M({{"paint", tx("#365e50")}, {"width", dec(-4, 20000)}, {"cap", sym("round")},
                                    {"join", sym("round")}})}});
  EXPECT_TRUE(rt::deep_equal(rect, expected)) << f_vg_json(rect);
  // Dragging either way spans the same box; an unknown tool draws a rect.
  EXPECT_TRUE(rt::deep_equal(create({{"x", "300"}, {"y", "200"}, {"x2", "100"}, {"y2", "100"}}), rect));
  EXPECT_TRUE(rt::deep_equal(create({{"tool", "hexagon"}}), rect));
  // The options helper adds nothing by itself, so the coordinates seen above are defaults of
  // f_vg_create.
  EXPECT_FALSE(velmar::has_opt(options({}), "x"));
  Value no_stroke = create({{"width", "0"}});
  // Stroke width 0 leaves the stroke key out altogether instead of storing a stroke of zero width.
  EXPECT_TRUE(node::is(vk_get(no_stroke, "stroke"), node::NodeKind::Absent));
  // The box is 3 quanta wide. Half of that is 1.5, which rounds to 2, so centre and radius both
  // read 0.0002. The rfind call with position 0 is a prefix test; the paint that follows is not
  // compared.
  Value ellipse = create({{"tool", "ellipse"}, {"x", "0"}, {"y", "0"}, {"x2", "0.0003"}, {"y2", "10"}});
  EXPECT_EQ(f_vg_json(ellipse).rfind("{\"cx\":0.0002,\"cy\":5.0000,\"rx\":0.0002,\"ry\":5.0000,\"role\"", 0), 0u);
  Value diamond = create({{"tool", "diamond"}, {"x", "0"}, {"y", "0"}, {"x2", "100"}, {"y2", "50"}});
  EXPECT_EQ(f_vg_bounds(f_vg_seq_at(diamond, "children")[0], 1), (Box{0, 0, 1000000, 500000}));
  Value node_mark = create({{"tool", "node"}, {"x", "0"}, {"y", "0"}, {"x2", "100"}, {"y2", "50"}, {"anchor", "end"}});
  const Value& label = f_vg_seq_at(node_mark, "children")[1];
  // A node centres its label in the box, so the requested anchor "end" has no effect. The label's
  // x is the middle of the 100 wide box, and its baseline lies 7 below the middle of the 50 high
  // one.
  EXPECT_EQ(f_vg_json(vk_get(label, "anchor")), "\"middle\"");
  EXPECT_EQ(number_quanta(vk_get(label, "x")), 500000);
  EXPECT_EQ(number_quanta(vk_get(label, "y")), 320000);
  Value image = create({{"tool", "image"}, {"source", "data:image/png;base64,AA"}});
  EXPECT_EQ(f_vg_json(image), "{\"x\":100.0000,\"y\":100.0000,\"width\":200.0000,\"height\":100.0000,"
                              "\"source\":\"data:image/png;base64,AA\",\"role\":\"image\"}");
}

TEST(GraphicShapes, Refusals) {
  const char* width = "Stroke width must be between 0 and 100";
  struct Case {
    Options options;
    const char* message;
  } cases[] = {
      {{{"y2", "100"}}, "Draw a shape with a visible size"},
      {{{"width", "100.0001"}}, width},
      {{{"width", "-1"}}, width},
      {{{"tool", "line"}, {"width", "101"}}, width},
      // The highlighter widens its stroke, so width 0 is refused with the same sentence.
      {{{"tool", "highlighter"}, {"width", "0"}}, width},
      {{{"tool", "image"}}, "Select an image"},
      {{{"tool", "text"}, {"size", "0"}}, "Text size must be between 0 and 500"},
      {{{"tool", "text"}, {"size", "500.0001"}}, "Text size must be between 0 and 500"},
      {{{"tool", "pen"}}, "Draw a stroke first"},
      {{{"tool", "arrow"}, {"x2", "100"}, {"y2", "100"}}, "Drag a visible arrow with a positive stroke width"},
      {{{"tool", "arrow"}, {"width", "0"}}, "Drag a visible arrow with a positive stroke width"},
      {{{"stroke", "red"}}, "Use a six-digit colour"},
      {{{"x", "1,5"}}, "Use decimal digits without grouping separators"},
  };
  // The cases sit on or just past the limits. With y2 at 100 the box has no height, because y
  // defaults to 100, and 100.0001 is a single quantum over the widest stroke.
  for (const Case& c : cases) EXPECT_EQ(failure([&] { create(c.options); }), c.message) << c.message;
  // An empty string from failure means nothing was refused. Width 100 and text size 500 are
  // therefore inclusive upper limits, whereas size 0 is refused above.
  EXPECT_EQ(failure([] { create({{"width", "100"}}); }), "");
  // Start and end coincide here, and a line accepts that. An arrow with the same points is
  // refused, since its head needs a direction.
  EXPECT_EQ(failure([] { create({{"tool", "line"}, {"x2", "100"}, {"y2", "100"}}); }), "");
  EXPECT_EQ(failure([] { create({{"tool", "text"}, {"size", "500"}}); }), "");
}

TEST(GraphicShapes, Labels) {
  Value three = create({{"tool", "text"}, {"text", "a\n\nc"}, {"x", "10"}, {"y", "20"}});
  const ValueList& lines = f_vg_seq_at(three, "children");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(display_key(lines[1], "content").text_view(), "");
  // The blank middle line keeps its own child, so the last line stays two steps down. A step is
  // 28.6, which is 1.3 times the default size of 22.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(number_quanta(vk_get(lines[i], "y")), 200000 + 286000 * static_cast<Quanta>(i));
  // A single line gives a plain text mark instead of a group. The chosen font is followed by the
  // fallback sans, and outline width 0 leaves no outline in the output.
  Value one = create({{"tool", "text"}, {"font", "Inter"}, {"outline-width", "0"}});
  EXPECT_EQ(f_vg_json(one),
            "{\"x\":100.0000,\"y\":100.0000,\"content\":\"A new idea\",\"font\":[\"Inter\",\"sans\"],\"size\":22.0000,"
            "\"anchor\":\"start\",\"weight\":\"regular\",\"role\":\"text\",\"style\":\"upright\",\"direction\":\"ltr\","
            "\"fill\":{\"paint\":\"#263d35\"}}");
}

TEST(GraphicShapes, ArrowHeads) {
  auto head = [](const Value& arrow) { return f_vg_json(vk_get(f_vg_seq_at(arrow, "children")[1], "points")); };
  // 15 long with width 2: a head two fifths of the length, 6 long and 6 wide.
  Value short_arrow = f_vg_arrow(0, 0, 150000, 0, "#000000", 20000);
  EXPECT_EQ(head(short_arrow), "[{\"x\":15.0000,\"y\":0.0000},{\"x\":9.0000,\"y\":3.0000},{\"x\":9.0000,\"y\":-3.0000}]");
  // Four stroke widths are 8 and two fifths of the length would be 40; the smaller one sets the
  // head length. The shaft therefore stops at 92, where the head begins, instead of running to the
  // tip.
  Value long_arrow = f_vg_arrow(0, 0, 1000000, 0, "#000000", 20000);
  EXPECT_EQ(head(long_arrow), "[{\"x\":100.0000,\"y\":0.0000},{\"x\":92.0000,\"y\":4.0000},{\"x\":92.0000,\"y\":-4.0000}]");
  EXPECT_EQ(number_quanta(vk_get(f_vg_seq_at(long_arrow, "children")[0], "x2")), 920000);
  EXPECT_TRUE(f_vg_arrow_like(long_arrow));
  // A diagonal head: the base lies 4 widths back along the shaft.
  Value diagonal = f_vg_arrow(0, 0, 300000, 400000, "#000000", 10000);
  // The length is 50 and the direction 0.6, 0.8. Going back 4 from the tip puts the middle of the
  // base at 27.6, 36.8; half the head width, 2, to either side across the shaft gives 26, 38 and
  // 29.2, 35.6.
  EXPECT_EQ(head(diagonal), "[{\"x\":30.0000,\"y\":40.0000},{\"x\":26.0000,\"y\":38.0000},{\"x\":29.2000,\"y\":35.6000}]");
  Value tool_arrow = create({{"tool", "arrow"}, {"fill", "#ff0000"}});
  EXPECT_EQ(f_vg_json(vk_get(f_vg_seq_at(tool_arrow, "children")[1], "fill")), "{\"paint\":\"#ff0000\"}");
  EXPECT_EQ(rt::integer_text(f_vg_sqrt(Value::integer(99))), "9");
  // This square is above 2 to the power 53, where a double no longer holds every integer, so the
  // root has to be exact in integer arithmetic.
  EXPECT_EQ(rt::integer_text(f_vg_sqrt(rt::r_mul(Value::integer(1000000007), Value::integer(1000000007)))), "1000000007");
  // The floor of the root at and around squares, native and big; nothing below zero.
  Value e15 = Value::integer(1000000000000000), e30 = rt::r_mul(e15, e15);
  Value near = rt::r_mul(rt::r_add(e15, Value::integer(1)), rt::r_add(e15, Value::integer(1)));
  for (const Value& n : {Value::integer(1), Value::integer(2), Value::integer(3), Value::integer(4), Value::integer(8),
                         Value::integer(9), Value::integer(10), Value::integer(100), Value::integer(9007199254740991),
                         e30, rt::r_sub(e30, Value::integer(1)), near, rt::r_sub(near, Value::integer(1))}) {
    Value r = f_vg_sqrt(n);
    Value above = rt::r_add(r, Value::integer(1));
    // The result is the floor exactly when its square does not exceed the input and the square of
    // the next integer does. The values one below a square catch a root that was rounded up.
    EXPECT_TRUE(!rt::lt(n, rt::r_mul(r, r)) && rt::lt(n, rt::r_mul(above, above))) << rt::integer_text(n);
  }
  EXPECT_EQ(rt::integer_text(f_vg_sqrt(Value::integer(0))), "0");
  // A negative input gives 0 instead of an error. It stays out of the loop above because no square
  // is at or below it.
  EXPECT_EQ(rt::integer_text(f_vg_sqrt(Value::integer(-5))), "0");
}

TEST(GraphicShapes, Trails) {
  auto trail = [](std::initializer_list<std::pair<const char*, const char*>> points) {
    ValueList out;
    for (auto [x, y] : points) out.push_back(L({T(x), T(y)}));
    return Value::list(std::move(out));
  };
  // The later points lie within 1.5 of the first and are dropped. What remains is a move followed
  // by a line to the same place, so a tap still leaves a mark.
  Value dot = f_vg_trail(trail({{"5", "5"}, {"6", "6"}, {"5.5", "4"}}), 1);
  EXPECT_EQ(typed_array(vk_get(dot, "ops")), (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(typed_array(vk_get(dot, "coords")), (std::vector<int64_t>{50000, 50000, 50000, 50000}));
  Value curve = f_vg_trail(trail({{"0", "0"}, {"6", "0"}, {"12", "6"}}), 1);
  EXPECT_EQ(typed_array(vk_get(curve, "ops")), (std::vector<int64_t>{0, 2, 2}));
  // Each inner control point is a sixth of the way between the neighbours. At 6,0 the neighbours
  // are 0,0 and 12,6, so the offset is 2,1 and the controls are 4,-1 and 8,1. At the ends the
  // missing neighbour is replaced by the end point itself, which gives 1,0 and 11,5.
  EXPECT_EQ(typed_array(vk_get(curve, "coords")),
            (std::vector<int64_t>{0, 0, 10000, 0, 40000, -10000, 60000, 0, 80000, 10000, 110000, 50000, 120000, 60000}));
  // The trail is a list of points and not text, so the options are put together by hand here. No
  // stroke width is given, yet the highlighter draws 12 wide where a rect would get 2.
  ValueList opts{L({T("tool"), T("highlighter")}), L({T("trail"), trail({{"0", "0"}, {"10", "0"}})})};
  Value highlighter = f_vg_create(Value::list(std::move(opts)), 1);
  EXPECT_TRUE(rt::deep_equal(vk_get(highlighter, "opacity"), dec(-2, 35)));
  EXPECT_EQ(number_quanta(vk_get(vk_get(highlighter, "stroke"), "width")), 120000);
}

}  // namespace
