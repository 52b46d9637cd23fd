/*
 * Checks the JSON text that a drawing is projected to, from single values through marks to whole
 * documents. Stored nodes are written in their stored order, and marks gain derived members such
 * as bounds, id, appearance and controls after them. Coordinates are counted in ten-thousandths of
 * a user unit: bounds come back as such integers, while the JSON shows them with four decimals.
 * Two tests compare whole outputs byte for byte, so a change in member order or number format
 * shows up there first; the others look for fragments.
 */
#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace graphic_test;
using namespace velmar;

// The closing part of a projected drawing, shared by both byte-exact tests. It has neither a comma
// before it nor the final brace, so the users add both.
const char* const kToolControls =
    "\"tool-controls\":{\"select\":[],\"pan\":[],\"crop\":[],\"text\":[\"ink\",\"text\"],"
    "\"node\":[\"ink\",\"line\",\"fill\",\"text\"],\"rect\":[\"ink\",\"line\",\"fill\"],"
    "\"ellipse\":[\"ink\",\"line\",\"fill\"],\"diamond\":[\"ink\",\"line\",\"fill\"],\"line\":[\"ink\",\"line\"],"
    "\"arrow\":[\"ink\",\"line\",\"fill\"],\"pen\":[\"ink\",\"line\"],\"highlighter\":[\"ink\",\"line\"],"
    "\"er-entity\":[\"ink\",\"line\",\"fill\",\"text\"],\"er-weak\":[\"ink\",\"line\",\"fill\",\"text\"],"
    "\"er-relationship\":[\"ink\",\"line\",\"fill\",\"text\"],\"er-attribute\":[\"ink\",\"line\",\"fill\",\"text\"],"
    "\"uml-class\":[\"ink\",\"line\",\"fill\",\"text\"],\"uml-use-case\":[\"ink\",\"line\",\"fill\",\"text\"],"
    "\"uml-activity\":[\"ink\",\"line\",\"fill\",\"text\"],\"uml-actor\":[\"ink\",\"line\",\"fill\",\"text\"]}";

// The opening part, up to and including the comma before "scene". It also fixes that a tagged
// reference becomes a "$ref" object and that 0.0001 is written as a plain decimal.
const char* const kHead =
    "{\"conforms\":{\"$ref\":\"vocab/graphic/v0\"},\"title\":\"Drawing\",\"status\":\"draft\","
    "\"at\":\"2026-01-01T00:00:00Z\",\"space\":{\"width\":1200,\"height\":800,\"unit\":\"user\",\"y-axis\":\"down\"},"
    "\"precision\":{\"coordinate\":0.0001,\"rounding\":\"half-even\"},";

TEST(GraphicProjection, DefaultRectByteExact) {
  Value document = command(drawing(), "add");
  const Value& rect = scene_of(document)[0];
  // 140000 with exponent -4 is 14.0000. The trailing zeros are part of the stored value and return
  // in the text.
  EXPECT_TRUE(rt::deep_equal(vk_get(rect, "radius"), dec(-4, 140000)));
  // The stored members run up to "name"; bounds, id, appearance, controls and can-caption are
  // added after it. In "appearance" the width is a string, unlike the number in "stroke".
  std::string expected = std::string(kHead) +
                         "\"scene\":[{\"x\":100.0000,\"y\":100.0000,\"width\":200.0000,\"height\":100.0000,"
                         "\"radius\":14.0000,\"role\":\"rect\",\"fill\":{\"paint\":\"#eef4e8\"},"
                         "\"stroke\":{\"paint\":\"#365e50\",\"width\":2.0000,\"cap\":\"round\",\"join\":\"round\"},"
                         "\"name\":\"v1\",\"bounds\":[100.0000,100.0000,200.0000,100.0000],\"id\":\"v1\","
                         "\"appearance\":{\"fill\":\"#eef4e8\",\"stroke\":\"#365e50\",\"width\":\"2.0000\"},"
                         "\"controls\":[\"ink\",\"line\",\"fill\"],\"can-caption\":true}],"
                         "\"canvas-frame\":{\"border\":\"none\",\"stroke\":\"#365e50\",\"width\":\"2\",\"fill\":\"none\"},"
                         "\"diagnostic\":\"\"," +
                         kToolControls + "}";
  EXPECT_EQ(project(document), expected);
}

TEST(GraphicProjection, EmptyAndReadOnlySubjects) {
  std::string empty = project(drawing());
  EXPECT_EQ(empty, std::string(kHead) +
                       "\"scene\":[],\"canvas-frame\":{\"border\":\"none\",\"stroke\":\"#365e50\",\"width\":\"2\","
                       "\"fill\":\"none\"},\"diagnostic\":\"\"," + kToolControls + "}");
  // An upward y-axis is not drawn: the scene comes out empty although it holds a rectangle, and
  // the diagnostic says why.
  Value up = vg_put(subject(S({M({{"x", I(1)}, {"role", sym("rect")}})})), "space",
                    M({{"width", I(10)}, {"height", I(10)}, {"unit", sym("user")}, {"y-axis", sym("up")}}));
  std::string read_only = project(M({{"graphic", up}}));
  EXPECT_TRUE(contains(read_only, "\"scene\":[],"));
  EXPECT_TRUE(contains(read_only, "\"diagnostic\":\"This coordinate system is preserved read-only."));
  // An id that is not in the document throws; it does not give an empty drawing.
  EXPECT_EQ(failure([] { f_vg_project(drawing(), T("missing")); }), "Expected a map");
}

TEST(GraphicProjection, Bounds) {
  Value rect = M({{"x", I(10)}, {"y", I(20)}, {"width", I(100)}, {"height", I(50)}, {"role", sym("rect")}});
  // A quarter turn that maps x,y to -y,x. The rectangle spans x 10 to 110 and y 20 to 70, so the
  // group spans x -70 to -20 and y 10 to 110, with width and height swapped.
  Value turn = M({{"a", I(0)}, {"b", I(1)}, {"c", I(-1)}, {"d", I(0)}, {"e", I(0)}, {"f", I(0)}});
  // The width is estimated as 0.6 of the size per character: 5 × 18 × 0.6 = 54, centred on 100, so
  // it starts at 73. The box begins one size above the baseline, 50 - 18 = 32, and is 1.25 × 18 =
  // 22.5 high.
  Value text = M({{"x", I(100)}, {"y", I(50)}, {"content", tx("hello")}, {"size", I(18)}, {"anchor", sym("middle")},
                  {"role", sym("text")}});
  // Path arrays hold ten-thousandths already, so their numbers reach the box unscaled, unlike the
  // 10 of the rectangle that becomes 100000. The points 30,-40 and 60,70 set the extremes: x 0 to
  // 60, y -40 to 70.
  Value path = M({{"ops", f_vg_array({0, 2, 4, 5}, false)},
                  {"coords", f_vg_array({0, 0, 10, 10, 20, 20, 30, -40, 1, 2, 3, 4, 5, 60, 70}, true)},
                  {"role", sym("path")}});
  struct Case {
    Value mark;
    // An empty group gives a box of zeros, with or without a transform to apply. The ellipse with
    // centre 5,5 and radii 2 and 3 spans 3 to 7 and 2 to 8.
    Box box;
  } cases[] = {
      {rect, {100000, 200000, 1000000, 500000}},
      {vg_put(M({{"children", S({rect})}, {"role", sym("group")}}), "transform", turn), {-700000, 100000, 500000, 1000000}},
      {text, {730000, 320000, 540000, 225000}},
      {M({{"children", S({})}, {"role", sym("group")}, {"transform", turn}}), {0, 0, 0, 0}},
      {path, {0, -40, 60, 110}},
      {M({{"cx", I(5)}, {"cy", I(5)}, {"rx", I(2)}, {"ry", I(3)}, {"role", sym("ellipse")}}), {30000, 20000, 40000, 60000}},
  };
  for (const Case& c : cases) EXPECT_EQ(f_vg_bounds(c.mark, 1), c.box) << f_vg_json(c.mark);
  // The operation needs more coordinates than the two supplied, so the read fails with an error
  // and no box is made up.
  EXPECT_EQ(failure([&] { f_vg_bounds(M({{"ops", f_vg_array({2}, false)}, {"coords", f_vg_array({1, 2}, true)},
                                          {"role", sym("path")}}),
                                       1); }),
            "index out of bounds");
}

TEST(GraphicProjection, JsonValues) {
  struct Case {
    // Decimals take the exponent first: -2 and 250 give 2.50 with its zero kept, while 2 and 7
    // give 700. Floats and bare bytes have no JSON form here and become null. Bytes under tag 72
    // are read as signed, so ff is -1. An annotated map is written as the map itself, with its
    // name as the id.
    Value node;
    const char* json;
  } cases[] = {
      {dec(-2, 250), "2.50"},
      {dec(-3, -5), "-0.005"},
      {dec(2, 7), "700"},
      {I(2), "2"},
      {node::float_bits("f64", "3ff0000000000000"), "null"},
      {node::bytes_hex("00"), "null"},
      {tag(70103, tx("styles.a.b")), "{\"$ref\":\"styles.a.b\"}"},
      {tag(70102, tx("id-7")), "\"id-7\""},
      {tx("tab\there \"q\" back\\slash\nline\r"), "\"tab\\there \\\"q\\\" back\\\\slash\\nline\\r\""},
      // Any other control character is escaped rather than failing the projection.
      {tx(std::string("bell\x07 and \x1f")), "\"bell\\u0007 and \\u001f\""},
      {tx("é/ü\x7f"), "\"é/ü\x7f\""},
      {tag(72, node::bytes_hex("ff01")), "[-1,1]"},
      {tag(70101, S({S({sym("pt")}), M({{"name", tx("n1")}, {"k", I(1)}})})), "{\"name\":\"n1\",\"k\":1,\"id\":\"n1\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(f_vg_json(c.node), c.json);
  // An unknown tag is handled as an integer array, and text inside it is refused.
  EXPECT_EQ(failure([] { f_vg_json(tag(99, tx("x"))); }), "expected integer array");
}

TEST(GraphicProjection, MarkMembers) {
  // The rectangle below has no fill of its own, so the #112233 in its appearance can come only
  // from this style.
  Value styles = M({{"accent", M({{"fill", M({{"paint", tx("#112233")}})}})}});
  Value styled = M({{"x", I(0)}, {"y", I(0)}, {"width", I(10)}, {"height", I(10)},
                    {"style", tag(70103, tx("styles.accent"))}, {"role", sym("rect")}});
  // The reference does not point into "styles", so it stays a "$ref" object; "styles.accent" is
  // shortened to "accent".
  Value odd_ref = vg_put(styled, "style", tag(70103, tx("paints.a.b")));
  Value node_mark = f_vg_named(f_vg_create(options({{"tool", "node"}}), 1), T("v1"));
  // Operations 0, 1 and 5 are move, line and close, with two coordinates each for the first two.
  // In user units, 10000, 5, -25000 and 0 are 1.0000, 0.0005, -2.5000 and 0.0000.
  Value pen = f_vg_ink(M({{"ops", f_vg_array({0, 1, 5}, false)}, {"coords", f_vg_array({10000, 5, -25000, 0}, true)},
                          {"role", sym("path")}}),
                       "#000000", "none", 20000);
  // The path is wrapped with an empty annotation list, so it has neither a name nor an id.
  Value doc = M({{"graphic", vg_put(subject(S({styled, odd_ref, node_mark, tag(70101, S({S({}), pen}))})), "styles", styles)}});
  std::string json = project(doc);
  EXPECT_TRUE(contains(json, "\"style\":\"accent\",\"role\":\"rect\",\"bounds\""));
  EXPECT_TRUE(contains(json, "\"appearance\":{\"fill\":\"#112233\"}"));
  EXPECT_TRUE(contains(json, "\"style\":{\"$ref\":\"paints.a.b\"}"));
  // A node: the label's colour as "stroke", the rect's fill and width, the label's font entries.
  EXPECT_TRUE(contains(json, "\"id\":\"v1\",\"appearance\":{\"fill\":\"#eef4e8\",\"stroke\":\"#263d35\",\"width\":\"2.0000\","
                             "\"font\":\"sans\",\"size\":\"22.0000\",\"weight\":\"regular\",\"anchor\":\"middle\","
                             "\"direction\":\"ltr\",\"style\":\"upright\",\"outline\":\"none\",\"outline-width\":\"1.0000\"},"
                             "\"controls\":[\"ink\",\"line\",\"fill\",\"text\"],\"can-caption\":true}"));
  // A group's projected children stand where it stores them.
  EXPECT_TRUE(contains(json, "{\"children\":[{\"x\":100.0000,"));
  // Paths: operation names and coordinates in user units, replacing the stored arrays in place.
  EXPECT_TRUE(contains(json, "{\"ops\":[\"move\",\"line\",\"close\"],\"coords\":[1.0000,0.0005,-2.5000,0.0000],"
                             "\"role\":\"path\",\"fill\":{\"paint\":\"none\"}"));
  // The box goes from -2.5 to 1.0, a width of 3.5. Without a name the id is an empty string and no
  // caption is offered.
  EXPECT_TRUE(contains(json, "\"bounds\":[-2.5000,0.0000,3.5000,0.0005],\"id\":\"\",\"appearance\":{\"fill\":\"none\","
                             "\"stroke\":\"#000000\",\"width\":\"2.0000\"},\"controls\":[\"ink\",\"line\",\"fill\"],"
                             "\"can-caption\":false}"));
  // Operation 9 has no name to be written as, so the projection throws instead of leaving the step
  // out.
  Value bad_op = vg_put(pen, "ops", f_vg_array({9}, false));
  EXPECT_EQ(failure([&] { project(drawing(S({bad_op}))); }), "index out of bounds");
}

}  // namespace
