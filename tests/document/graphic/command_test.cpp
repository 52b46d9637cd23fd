/*
 * Drives the graphic commands end to end: small drawings are built with "add", a further command
 * is run on them, and the resulting scene, bounds, JSON or projection is compared with exact
 * numbers. Documents are values, so one document can feed several commands and stay usable for
 * comparison. Most checks call the command helper directly; a few go through f_velmar, where a
 * state carries the undo history. Refusals are checked by message through failure, which yields an
 * empty string when nothing is thrown. Ids are handed out in sequence (v1, v2, ...), so the order
 * of commands in a test decides the names it expects.
 */
#include <gtest/gtest.h>

#include "document/records/state.h"
#include "document/velmar.h"
#include "support.h"

namespace {

using namespace graphic_test;
using namespace velmar;

// Takes two opposite corners, not a size: x "200" with x2 "300" gives a width of 100. No tool is
// named, so this relies on "add" drawing a rectangle by default.
Value rect_at(const Value& document, const char* x, const char* y, const char* x2, const char* y2) {
  return command(document, "add", {}, {{"x", x}, {"y", y}, {"x2", x2}, {"y2", y2}});
}

// Two rects [0, 0, 100, 50] and [200, 0, 100, 50], v1 and v2.
Value two_boxes() { return rect_at(rect_at(drawing(), "0", "0", "100", "50"), "200", "0", "300", "50"); }

// Wraps the link list in a sequence node again so that f_vg_json can print the whole list and a
// test can compare it as one string.
Value diagram_links(const Value& document) {
  const Value diagram = vk_get(document, "diagram");
  return node::seq(ValueList(f_vg_seq_at(diagram, "links")));
}

// Searches top-level marks only; an id on a child inside a group is not found. The absent node is
// static because the function returns a reference, which must stay valid after the call.
const Value& mark_named(const Value& document, const std::string& id) {
  for (const Value& m : scene_of(document)) {
    if (id_of(m) == id) return m;
  }
  static const Value none = node::absent();
  return none;
}

// Passing 0 to rfind lets it match at position 0 only, so this is a prefix test that never scans
// the rest of the text.
bool starts(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Works for elbow connectors only: their first child stores "points", whereas a straight one
// stores x1 to y2 and a curved one "coords".
std::string points_of(const Value& connector) {
  return f_vg_json(vk_get(f_vg_seq_at(connector, "children")[0], "points"));
}

TEST(GraphicCommand, ElbowConnectorFollowsAndUndoes) {
  Value connected = command(two_boxes(), "connect", {"v1", "v2"}, {{"route", "elbow"}});
  ASSERT_EQ(scene_of(connected).size(), 3u);
  // The connector is put at the front of the scene, so it is drawn beneath the boxes although its
  // id, v3, is the newest.
  const Value& connector = scene_of(connected)[0];
  EXPECT_EQ(id_of(connector), "v3");
  // The route leaves the right edge of v1 at (100, 25) and enters the left edge of v2 at (200,
  // 25), turning halfway at x = 150. Both ends have y = 25, so the two middle points coincide;
  // they are still written, which keeps the route at four points.
  EXPECT_EQ(points_of(connector), "[{\"x\":100.0000,\"y\":25.0000},{\"x\":150.0000,\"y\":25.0000},"
                                  "{\"x\":150.0000,\"y\":25.0000},{\"x\":200.0000,\"y\":25.0000}]");
  EXPECT_EQ(f_vg_json(diagram_links(connected)),
            "[{\"id\":\"v3\",\"from\":\"v1\",\"to\":\"v2\",\"colour\":\"#749680\",\"route\":\"elbow\",\"heads\":\"none\","
            "\"width\":2,\"head-fill\":\"#749680\"}]");

  // Through the dispatcher: a move is one undo step that restores node and connector.
  auto call = [](const char* c, const Value& state, const Value& args) {
    return f_velmar(L({T(c), state, args}));
  };
  // The dispatcher returns a step, not a bare state, so the state has to be taken out at kState
  // before it can be passed to the next call.
  Value state = rt::item_at(call("open", Value(), L({connected, T("R0")})), records::step::kState);
  Value moved = rt::item_at(call("vector-command", state, L({T("graphic"), T("move"), ids({"v2"}),
                                                             options({{"dx", "0"}, {"dy", "100"}})})), records::step::kState);
  Value after = records::state::document(moved);
  // A move is stored as a translation in the transform (f = 100), not as changed rectangle
  // coordinates.
  EXPECT_EQ(f_vg_json(vk_get(mark_named(after, "v2"), "transform")),
            "{\"a\":1.0000,\"b\":0.0000,\"c\":0.0000,\"d\":1.0000,\"e\":0.0000,\"f\":100.0000}");
  // The move puts the centre of v2 200 across and 100 down from that of v1, which is two box
  // widths and two box heights. At this tie the route runs vertically: from the bottom of v1 at y
  // = 50 to the top of v2 at y = 100, turning at y = 75.
  EXPECT_EQ(points_of(mark_named(after, "v3")), "[{\"x\":50.0000,\"y\":50.0000},{\"x\":50.0000,\"y\":75.0000},"
                                               "{\"x\":250.0000,\"y\":75.0000},{\"x\":250.0000,\"y\":100.0000}]");
  Value undone = records::state::document(rt::item_at(call("undo", moved, L({})), records::step::kState));
  // Comparing the whole document, not just v2, shows that the redrawn connector is undone together
  // with the move.
  EXPECT_TRUE(rt::deep_equal(undone, connected));
  // "vector" projects the current document of the state.
  Value projected = call("vector", moved, L({T("graphic")}));
  EXPECT_EQ(std::string(projected.text_view()), project(after));
  // A command that changes nothing leaves no undo step.
  Value same = rt::item_at(call("vector-command", state, L({T("graphic"), T("front"), ids({"v2"}), L({})})), records::step::kState);
  // The scene order is v3 v1 v2, so v2 is already in front and the command has nothing to change.
  EXPECT_TRUE(rt::deep_equal(records::state::undo(same), records::state::undo(state)));
}

TEST(GraphicCommand, ConnectorRoutes) {
  // A Box is x, y, width, height in quanta, 10000 to the unit: 1000000 is 100.0000. The line width
  // of 20000 passed below is therefore 2.
  Box left{0, 0, 1000000, 500000}, right{2000000, 0, 1000000, 500000}, below{0, 2000000, 1000000, 500000};
  Value curved = f_vg_link_shape(left, right, "curved", "none", "#000000", 20000, "#000000");
  // The coordinates are start, two control points and end. Both control points lie at the halfway
  // x of 150 and take the y of their own end, so here they coincide.
  EXPECT_EQ(typed_array(vk_get(f_vg_seq_at(curved, "children")[0], "coords")),
            (std::vector<int64_t>{1000000, 250000, 1500000, 250000, 1500000, 250000, 2000000, 250000}));
  Value straight = f_vg_link_shape(left, below, "straight", "both", "#000000", 20000, "#ff0000");
  const ValueList& parts = f_vg_seq_at(straight, "children");
  // The order of the children is fixed: line, end head, start head. The first point of a head is
  // its tip, which is why the checks below find the end (50, 200) in parts[1] and the start (50,
  // 50) in parts[2].
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_TRUE(starts(f_vg_json(parts[0]), "{\"x1\":50.0000,\"y1\":50.0000,\"x2\":50.0000,\"y2\":200.0000,\""));
  EXPECT_TRUE(starts(f_vg_json(vk_get(parts[1], "points")), "[{\"x\":50.0000,\"y\":200.0000},"));
  EXPECT_TRUE(starts(f_vg_json(vk_get(parts[2], "points")), "[{\"x\":50.0000,\"y\":50.0000},"));
  // Heads have a fill of their own, separate from the line colour (#ff0000 against #000000 here),
  // and carry no stroke.
  EXPECT_EQ(f_vg_json(vk_get(parts[1], "fill")), "{\"paint\":\"#ff0000\"}");
  EXPECT_TRUE(node::is(vk_get(parts[1], "stroke"), node::NodeKind::Absent));
  // Coinciding ends draw no heads; a diagonal at equal offsets counts as vertical.
  Box point{0, 0, 0, 0};
  const Value dot = f_vg_link_shape(point, point, "straight", "both", "#000000", 20000, "#000000");
  EXPECT_EQ(f_vg_seq_at(dot, "children").size(), 1u);
  Box diagonal{2000000, 1000000, 1000000, 500000};
  Value d = f_vg_link_shape(left, diagonal, "straight", "none", "#000000", 20000, "#000000");
  // y1 = 50 is the bottom edge of the left box, so the line leaves vertically; a horizontal exit
  // would start at the middle of the side, y = 25.
  EXPECT_EQ(number_quanta(vk_get(f_vg_seq_at(d, "children")[0], "y1")), 500000);
  struct Refusal {
    const char* route;
    const char* heads;
    const char* colour;
    const char* message;
  } refusals[] = {{"zigzag", "none", "#000000", "Invalid connector routing"},
                  {"straight", "many", "#000000", "Invalid connector arrows"},
                  {"straight", "none", "green", "Use a six-digit colour"}};
  for (const Refusal& r : refusals) {
    EXPECT_EQ(failure([&] { f_vg_link_shape(left, right, r.route, r.heads, r.colour, 20000, "#000000"); }), r.message);
  }
  // The preview projects the connector without an identifier.
  Value preview = f_velmar(L({T("vector-connector-preview"), Value(),
                              L({L({T("0.0000"), T("0.0000"), T("100.0000"), T("50.0000")}),
                                 L({T("200.0000"), T("0.0000"), T("100.0000"), T("50.0000")}), T("straight"),
                                 T("end"), T("#749680"), T("2.0000"), T("#749680")})}));
  // The preview needs no document: the state is an empty Value and the boxes come as x, y, width,
  // height. The expected bounds follow from the end head: the line runs at y = 25 with width 2,
  // and the head reaches 4 to either side, giving y from 21 to 29 and a height of 8.
  std::string json(preview.text_view());
  EXPECT_TRUE(contains(json, "\"role\":\"group\",\"bounds\":[100.0000,21.0000,100.0000,8.0000],\"id\":\"\","));
}

TEST(GraphicCommand, ConnectorWidthsAndOptions) {
  Value boxes = two_boxes();
  struct Case {
    Options options;
    const char* message;
  } cases[] = {
      {{{"width", "0"}}, "Invalid connector width"},
      {{{"width", "100.0001"}}, "Invalid connector width"},
      {{{"width", "x"}}, "Use decimal digits without grouping separators"},
      {{{"route", "zigzag"}}, "Invalid connector routing"},
      {{{"fill", "blue"}}, "Use a six-digit colour"},
  };
  // A connector width must be above 0 and at most 100; 100.0001 is the smallest step past the
  // upper limit. Text that is no number fails earlier, in number parsing, with a different
  // message.
  for (const Case& c : cases) EXPECT_EQ(failure([&] { command(boxes, "connect", {"v1", "v2"}, c.options); }), c.message);
  Value linked = command(boxes, "connect", {"v1", "v2"}, {{"width", "2.5"}});
  const Value links = diagram_links(linked);
  // Connecting stores the width as it was typed, "2.5". The style command further down rewrites it
  // with four decimals, "2.5000", even though it does not name a width.
  EXPECT_EQ(f_vg_json(vk_get(node::payload(links).items().front(), "width")), "2.5");
  EXPECT_EQ(failure([&] { command(linked, "connect", {"v3", "v1"}); }), "Connect shapes, not other connectors");
  EXPECT_EQ(failure([&] { command(linked, "connect", {"v1"}); }), "Select two nodes to connect");
  // A connector has no position of its own; its ends are worked out from the two nodes, so only
  // those can be moved.
  EXPECT_EQ(failure([&] { command(linked, "move", {"v3"}, {{"dx", "5"}}); }),
            "Move the connected nodes to reposition this connector");
  Value styled = command(linked, "style", {"v3"}, {{"route", "elbow"}, {"heads", "both"}, {"fill", "#123456"}});
  // On a connector "fill" means the heads: it changes head-fill and leaves the line colour alone.
  EXPECT_EQ(f_vg_json(diagram_links(styled)),
            "[{\"id\":\"v3\",\"from\":\"v1\",\"to\":\"v2\",\"colour\":\"#749680\",\"route\":\"elbow\",\"heads\":\"both\","
            "\"width\":2.5000,\"head-fill\":\"#123456\"}]");
  EXPECT_EQ(failure([&] { command(linked, "style", {"v3"}, {{"width", "0"}}); }), "Invalid connector width");
  // The same bad route gives another message here than in "connect", so the wording depends on the
  // command.
  EXPECT_EQ(failure([&] { command(linked, "style", {"v3"}, {{"route", "zigzag"}}); }), "Invalid connector option");
  std::string projected = project(styled);
  EXPECT_TRUE(contains(projected, "\"controls\":[\"ink\",\"line\",\"fill\",\"connector\"]"));
  EXPECT_TRUE(contains(projected, "\"route\":\"elbow\",\"heads\":\"both\"},"));
  EXPECT_TRUE(contains(projected, "\"connection\":{\"id\":\"v3\""));
}

TEST(GraphicCommand, DeleteAndBranch) {
  Value linked = command(two_boxes(), "connect", {"v1", "v2"});
  Value without_node = command(linked, "delete", {"v1"});
  // Deleting a node takes its connector along: of v3, v1 and v2 only v2 is left, and the link list
  // is emptied so that no link names a node that is gone.
  EXPECT_EQ(scene_of(without_node).size(), 1u);
  EXPECT_EQ(f_vg_json(diagram_links(without_node)), "[]");
  Value without_link = command(linked, "delete", {"v3"});
  // In the other direction nothing spreads: removing the connector leaves both boxes.
  EXPECT_EQ(scene_of(without_link).size(), 2u);
  Value branched = drawing();
  branched = rect_at(branched, "0", "0", "100", "50");
  for (int i = 0; i < 3; ++i) branched = command(branched, "branch", {"v1"});
  std::vector<Quanta> tops;
  for (const Value& m : scene_of(branched)) {
    // Picks out the nodes made by "branch": groups of two children whose first is a rectangle.
    // Connectors are groups too, but begin with a line or path, and v1 is excluded by id because
    // it is the parent.
    if (role_of(m) == "group" && f_vg_seq_at(m, "children").size() == 2 && id_of(m) != "v1" &&
        role_of(f_vg_seq_at(m, "children")[0]) == "rect") {
      tops.push_back(f_vg_bounds(f_vg_seq_at(m, "children")[0], 1)[1]);
      EXPECT_EQ(f_vg_bounds(f_vg_seq_at(m, "children")[0], 1)[0], 2000000);
    }
  }
  // Branches share x = 200 and fan out around the parent: the first is level with it, the second
  // 130 lower, the third 130 higher.
  EXPECT_EQ(tops, (std::vector<Quanta>{0, 1300000, -1300000}));
}

// A new connector's heads take its colour unless a connect names their
// fill: the fill of a branch paints its new node, not the heads.
TEST(GraphicCommand, NewConnectorHeadsTakeItsColour) {
  const struct {
    const char* op;
    std::vector<std::string> selected;
    Options options;
    const char* head_fill;
  } cases[] = {
      {"connect", {"v1", "v2"}, {{"stroke", "#365e50"}, {"heads", "end"}}, "#365e50"},
      {"connect", {"v1", "v2"}, {{"stroke", "#365e50"}, {"fill", "#123456"}}, "#123456"},
      {"branch", {"v1"}, {{"stroke", "#365e50"}, {"fill", "#eef4e8"}, {"heads", "end"}}, "#365e50"},
      {"branch", {"v1"}, {}, "#749680"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.head_fill);
    Value linked = command(two_boxes(), c.op, c.selected, c.options);
    const std::string links = f_vg_json(diagram_links(linked));
    // The link record is checked as well as the drawn shape, because later commands redraw the
    // connector from the record.
    EXPECT_TRUE(contains(links, std::string("\"head-fill\":\"") + c.head_fill + "\"")) << links;
    // The connector is drawn first; its second child is the end head.
    const ValueList& shapes = f_vg_seq_at(scene_of(linked)[0], "children");
    // The second case names no heads, and "connect" defaults to none, so its connector has just
    // the line. The recorded head-fill above is then the only thing to compare.
    if (shapes.size() > 1) {
      EXPECT_EQ(f_vg_json(vk_get(shapes[1], "fill")), std::string("{\"paint\":\"") + c.head_fill + "\"}");
    }
    if (std::string(c.op) == "branch" && !c.options.empty()) {
      EXPECT_TRUE(contains(project(linked), "\"fill\":\"#eef4e8\"")) << "the new node keeps the fill";
    }
  }
}

TEST(GraphicCommand, SelectionOperations) {
  Value doc = rect_at(rect_at(rect_at(drawing(), "0", "0", "10", "10"), "20", "0", "30", "10"), "40", "0", "50", "10");
  auto order = [](const Value& d) {
    std::string s;
    for (const Value& m : scene_of(d)) s += id_of(m) + " ";
    return s;
  };
  // A later place in the scene means drawn on top, so "front" moves marks to the end of the list.
  EXPECT_EQ(order(command(doc, "front", {"v1", "v2"})), "v3 v1 v2 ");
  // Selected marks keep their scene order, not the order of selection: v3 is named first, yet v2
  // still comes before it.
  EXPECT_EQ(order(command(doc, "back", {"v3", "v2"})), "v2 v3 v1 ");
  Value grouped = command(doc, "group", {"v1", "v2"});
  // The group gets a new id and goes to the end of the scene, above v3, although its members were
  // below it.
  EXPECT_EQ(order(grouped), "v3 v4 ");
  Value copied = command(grouped, "duplicate", {"v4"});
  // The copy v5 is placed just beneath its source v4. Its children also get new ids, v6 and v7, so
  // that ids stay unique in the document.
  EXPECT_EQ(order(copied), "v3 v5 v4 ");
  const Value& copy = scene_of(copied)[1];
  EXPECT_EQ(id_of(f_vg_seq_at(copy, "children")[0]), "v6");
  EXPECT_EQ(id_of(f_vg_seq_at(copy, "children")[1]), "v7");
  // The copy is shifted by 24 both ways. Its size is the union of the two members: x from 0 to 30
  // and a height of 10.
  EXPECT_EQ(f_vg_bounds(copy, 1), (Box{240000, 240000, 300000, 100000}));
  Value moved = command(grouped, "transform", {"v4"}, {{"a", "1"}, {"d", "1"}, {"e", "3"}, {"f", "0"}});
  Value ungrouped = command(moved, "ungroup", {"v4"});
  EXPECT_EQ(order(ungrouped), "v3 v1 v2 ");
  // Ungrouping must hand the transform of the group down to its members, or they would jump back:
  // v1 keeps the shift of 3, which is 30000 quanta.
  EXPECT_EQ(f_vg_bounds(scene_of(ungrouped)[1], 1), (Box{30000, 0, 100000, 100000}));
  struct Refusal {
    const char* op;
    std::vector<std::string> selected;
    const char* message;
  } refusals[] = {
      {"move", {}, "Select an object first"},
      {"group", {"v1"}, "Select at least two objects"},
      {"ungroup", {"v1"}, "Select a group to ungroup"},
      {"launch", {}, "Unknown graphic command"},
      {"connect", {}, "Select a node first"},
      {"caption", {"v9"}, "Select an object first"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(failure([&] { command(doc, r.op, r.selected); }), r.message) << r.op;
  // The document has no item called "nothing", yet the message concerns the command: the command
  // name is checked before the item is looked up.
  EXPECT_EQ(failure([] { velmar::f_vg_command(drawing(), L({T("nothing"), T("launch"), L({}), L({})})); }),
            "Unknown graphic command");
  // dec takes an exponent and a digit value, so this declares a coordinate step of 0.001 instead
  // of the 0.0001 that quanta stand for. Such a graphic can be kept but not edited.
  Value read_only = M({{"graphic", vg_put(subject(), "precision", M({{"coordinate", dec(-3, 1)}}))}});
  EXPECT_EQ(failure([&] { command(read_only, "add"); }),
            "This graphic is preserved read-only; inspect its source or use the universal viewer");
  EXPECT_EQ(failure([] { command(M({{"graphic", M({})}}), "add"); }), "Select a graphic document");
}

TEST(GraphicCommand, MoveTransformsAndArrows) {
  // Moving a rectangle wraps it in a group that takes over the id and leaves the child unnamed.
  // The second move adds to that same transform, 10 + 1 and 5 + 1, instead of wrapping again.
  Value doc = command(rect_at(drawing(), "0", "0", "10", "10"), "move", {"v1"}, {{"dx", "10"}, {"dy", "5"}});
  doc = command(doc, "move", {"v1"}, {{"dx", "1"}, {"dy", "1"}});
  const Value& group = scene_of(doc)[0];
  EXPECT_EQ(role_of(group), "group");
  EXPECT_EQ(id_of(f_vg_seq_at(group, "children")[0]), "");
  EXPECT_EQ(f_vg_matrix(group), (Matrix{10000, 0, 0, 10000, 110000, 60000}));
  // Scaling a translation by 3 quanta by half rounds half away from zero.
  Value shifted = vg_put(group, "transform", node::map({key_entry("e", dec(-4, 3))}));
  // Index 4 is e, the horizontal shift: 3 × 0.5 = 1.5, which becomes 2.
  EXPECT_EQ(f_vg_matrix(f_vg_transform(shifted, {5000, 0, 0, 5000, 0, 0}))[4], 2);
  Value arrow = command(drawing(), "add", {}, {{"tool", "arrow"}, {"x", "0"}, {"y", "0"}, {"x2", "100"}, {"y2", "0"}});
  Value moved = command(arrow, "move", {"v1"}, {{"dx", "10"}});
  const Value& a = scene_of(moved)[0];
  // Unlike a rectangle, an arrow is moved by rewriting its coordinates, for both line and head, so
  // no transform appears.
  EXPECT_TRUE(node::is(vk_get(a, "transform"), node::NodeKind::Absent));
  EXPECT_EQ(number_quanta(vk_get(f_vg_seq_at(a, "children")[0], "x1")), 100000);
  EXPECT_TRUE(starts(f_vg_json(vk_get(f_vg_seq_at(a, "children")[1], "points")), "[{\"x\":110.0000,\"y\":0.0000},"));
  Value wider = command(arrow, "style", {"v1"}, {{"width", "6"}});
  // The head is sized from the line width: 4 × 6 = 24 long, so its base is at 100 - 24 = 76, and 2
  // × 6 = 12 to either side.
  EXPECT_EQ(f_vg_json(vk_get(f_vg_seq_at(scene_of(wider)[0], "children")[1], "points")),
            "[{\"x\":100.0000,\"y\":0.0000},{\"x\":76.0000,\"y\":12.0000},{\"x\":76.0000,\"y\":-12.0000}]");
}

TEST(GraphicCommand, Restyle) {
  Value styles = M({{"accent", M({{"fill", M({{"paint", tx("#112233")}})}, {"opacity", dec(-1, 5)}})}});
  Value rect = M({{"x", I(0)}, {"y", I(0)}, {"width", I(10)}, {"height", I(10)}, {"style", tag(70103, tx("styles.accent"))},
                  {"role", sym("rect")}});
  Value subj = vg_put(subject(), "styles", styles);
  // Restyling resolves the style reference and writes its values onto the mark; the "style" key
  // disappears, so later edits change this mark and not the shared style. The font setting does
  // not apply to a rectangle and leaves no trace.
  EXPECT_EQ(f_vg_json(f_vg_restyle(rect, options({{"font", "serif"}}), subj)),
            "{\"x\":0,\"y\":0,\"width\":10,\"height\":10,\"role\":\"rect\",\"fill\":{\"paint\":\"#112233\"},\"opacity\":0.5}");
  Value bare = M({{"role", sym("rect")}});
  EXPECT_EQ(f_vg_json(f_vg_restyle(bare, options({{"stroke", "#ABCDEF"}, {"outline", "#000000"}}), subj)),
            "{\"role\":\"rect\",\"stroke\":{\"paint\":\"#ABCDEF\",\"width\":2.0000}}");
  Value text = f_vg_create(options({{"tool", "text"}}), 1);
  Value inked = f_vg_restyle(text, options({{"stroke", "#010203"}, {"fill", "#040506"}, {"width", "100.00004"}}), subj);
  // For text "stroke" is the ink, so it sets the fill of the letters; the "fill" setting given
  // alongside does not replace it.
  EXPECT_EQ(f_vg_json(vk_get(inked, "fill")), "{\"paint\":\"#010203\"}");
  // A width finer than one quantum is accepted and stored with all its digits, not rounded to four
  // decimals.
  EXPECT_EQ(f_vg_json(vk_get(vk_get(inked, "stroke"), "width")), "100.00004");
  EXPECT_EQ(f_vg_json(vk_get(f_vg_restyle(text, options({{"font", "mono"}}), subj), "font")), "[\"mono\"]");
  struct Refusal {
    Options settings;
    const char* message;
  } refusals[] = {
      {{{"width", "0"}}, "Invalid stroke width"},
      {{{"width", "1,5"}}, "Use decimal digits without grouping separators"},
      {{{"size", "500.0001"}}, "Invalid text size"},
      {{{"anchor", "left"}}, "Invalid text alignment"},
      {{{"weight", "heavy"}}, "Invalid font weight"},
      {{{"style", "oblique"}}, "Invalid font style"},
      {{{"direction", "ttb"}}, "Invalid text direction"},
      {{{"fill", "nope"}}, "Use a six-digit colour"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(failure([&] { f_vg_restyle(text, options(r.settings), subj); }), r.message);
  // Only references into "styles" are resolved. Any other table is refused even when no setting is
  // changed, since the reference has to be resolved first.
  EXPECT_EQ(failure([&] { f_vg_restyle(vg_put(rect, "style", tag(70103, tx("paints.x"))), options({}), subj); }),
            "Unsupported graphic style reference");
  // A named text set to two lines becomes a group carrying the name; back to one line keeps the group.
  Value two = f_vg_restyle(f_vg_named(text, T("v1")), options({{"text", "a\nb"}}), subj);
  EXPECT_EQ(id_of(two), "v1");
  const ValueList& lines = f_vg_seq_at(two, "children");
  ASSERT_EQ(lines.size(), 2u);
  // The name moves to the group, so the lines must be unnamed or the id would occur twice.
  EXPECT_EQ(id_of(lines[0]), "");
  EXPECT_EQ(number_quanta(vk_get(lines[1], "y")) - number_quanta(vk_get(lines[0], "y")), 286000);
  Value one = f_vg_restyle(two, options({{"text", "only"}}), subj);
  EXPECT_EQ(f_vg_seq_at(one, "children").size(), 1u);
}

TEST(GraphicCommand, Captions) {
  Value doc = rect_at(drawing(), "0", "0", "200", "100");
  Value one = command(doc, "caption", {"v1"}, {{"text", "Hello"}});
  const Value& group = scene_of(one)[0];
  EXPECT_EQ(id_of(group), "v1");
  const Value& label = f_vg_seq_at(group, "children")[1];
  // The label is centred on the 200 by 100 box: x = 100, and y = 57, which is the middle at 50
  // plus 7 to bring the baseline down.
  EXPECT_EQ(number_quanta(vk_get(label, "x")), 1000000);
  EXPECT_EQ(number_quanta(vk_get(label, "y")), 570000);
  Value three = command(doc, "caption", {"v1"}, {{"text", "a\nb\nc"}});
  const Value& block = f_vg_seq_at(scene_of(three)[0], "children")[1];
  // Several lines are centred as a block. With a spacing of 28.6, three lines start one spacing
  // above the single-line baseline: 57 - 28.6 = 28.4.
  EXPECT_EQ(number_quanta(vk_get(f_vg_seq_at(block, "children")[0], "y")), 284000);
  Value again = command(one, "caption", {"v1"}, {{"text", "Bye"}});
  // A second caption replaces the label; the group still holds just the shape and one text.
  ASSERT_EQ(f_vg_seq_at(scene_of(again)[0], "children").size(), 2u);
  EXPECT_EQ(display_key(f_vg_seq_at(scene_of(again)[0], "children")[1], "content").text_view(), "Bye");
  // An empty caption on a shape without one must not wrap it in a group, so the document stays
  // equal.
  EXPECT_TRUE(rt::deep_equal(command(doc, "caption", {"v1"}, {{"text", ""}}), doc));
  Value line = command(drawing(), "add", {}, {{"tool", "line"}});
  EXPECT_EQ(failure([&] { command(line, "caption", {"v1"}, {{"text", "x"}}); }),
            "Select a shape or text to edit its caption");
  Value rotated = command(doc, "transform", {"v1"}, {{"a", "0"}, {"b", "1"}, {"c", "-1"}, {"d", "0"}});
  Value captioned = command(rotated, "caption", {"v1"}, {{"text", "Turned"}});
  const Value& turned = scene_of(captioned)[0];
  // The quarter turn stays on the outer group and the label joins the shape inside it, so the text
  // turns along with the shape.
  EXPECT_EQ(f_vg_matrix(turned), (Matrix{0, 10000, -10000, 0, 0, 0}));
  EXPECT_TRUE(node::is(vk_get(f_vg_seq_at(turned, "children")[0], "transform"), node::NodeKind::Absent));
  EXPECT_EQ(f_vg_seq_at(turned, "children").size(), 2u);
}

TEST(GraphicCommand, PictureOperations) {
  Value doc = M({{"graphic", vg_put(subject(), "space", M({{"width", I(1200)}, {"height", I(900)}, {"unit", sym("user")},
                                                           {"y-axis", sym("down")}}))}});
  Value meme = command(doc, "meme");
  const ValueList& captions = scene_of(meme);
  ASSERT_EQ(captions.size(), 2u);
  struct Expected {
    const char* content;
    Quanta y;
  } expected[] = {{"JUST ONE SMALL CHANGE", 1333334}, {"47 NEW IDEAS LATER", 8333333}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(display_key(captions[i], "content").text_view(), expected[i].content);
    // The text size is the canvas width over 18: 1200 / 18 = 66.6667. The other numbers follow
    // from it: the first baseline is two sizes from the top, the second one size from the bottom
    // (900 - 66.6667), and the outline is size / 18 = 3.7037.
    EXPECT_EQ(number_quanta(vk_get(captions[i], "size")), 666667);
    EXPECT_EQ(number_quanta(vk_get(captions[i], "x")), 6000000);
    EXPECT_EQ(number_quanta(vk_get(captions[i], "y")), expected[i].y);
    EXPECT_EQ(display_key(captions[i], "weight").text_view(), "bold");
    EXPECT_EQ(f_vg_json(vk_get(captions[i], "stroke")),
              "{\"paint\":\"#263d35\",\"width\":3.7037,\"cap\":\"round\",\"join\":\"round\"}");
    EXPECT_EQ(id_of(captions[i]), i == 0 ? "v1" : "v2");
  }
  Value wide = M({{"graphic", vg_put(subject(), "space", M({{"width", I(3000)}, {"height", I(900)}, {"unit", sym("user")},
                                                            {"y-axis", sym("down")}}))}});
  // 3000 / 18 would give 166.6667; on a wide canvas the size is held at 110.
  EXPECT_EQ(number_quanta(vk_get(scene_of(command(wide, "meme"))[0], "size")), 1100000);

  Value backed = command(rect_at(drawing(), "0", "0", "10", "10"), "background", {},
                         {{"width", "640"}, {"height", "480"}, {"source", "data:image/png;base64,AA"}});
  // The picture goes to the front of the scene, beneath everything drawn, though it has the newest
  // id. The canvas takes on its dimensions.
  EXPECT_EQ(id_of(scene_of(backed)[0]), "v2");
  EXPECT_EQ(number_quanta(vk_get(vk_get(the_subject(backed), "space"), "width")), 6400000);
  // Clearing removes drawn marks but keeps the background picture; without a picture the scene
  // ends up empty.
  EXPECT_EQ(scene_of(command(backed, "clear")).size(), 1u);
  EXPECT_EQ(scene_of(command(rect_at(drawing(), "0", "0", "10", "10"), "clear")).size(), 0u);
  Value cropped = command(backed, "crop", {}, {{"x", "10"}, {"y", "20"}, {"width", "100"}, {"height", "50"},
                                               {"source", "data:image/png;base64,BB"}});
  EXPECT_EQ(f_vg_bounds(scene_of(cropped)[0], 1), (Box{0, 0, 1000000, 500000}));
  // Cropping at (10, 20) makes that corner the new origin, so the other marks shift by -10 and -20
  // to stay over the same spot of the picture. Marks outside the new canvas are kept.
  EXPECT_EQ(f_vg_bounds(scene_of(cropped)[1], 1), (Box{-100000, -200000, 100000, 100000}));
  EXPECT_EQ(failure([&] { command(backed, "crop"); }), "Crop a rectangle with a visible size");
  // No source is given here either, but the bad dimension is what gets reported.
  EXPECT_EQ(failure([&] { command(backed, "background", {}, {{"width", "0"}}); }), "Image dimensions must be positive");
  EXPECT_EQ(failure([&] { command(backed, "background"); }), "Select an image");
}

TEST(GraphicCommand, CanvasFrames) {
  Value doc = rect_at(drawing(), "0", "0", "10", "10");
  Value solid = command(doc, "canvas-border", {}, {{"border", "solid"}});
  const ValueList& scene = scene_of(solid);
  ASSERT_EQ(scene.size(), 2u);
  EXPECT_EQ(id_of(scene[1]), "v2");
  const Value& line = f_vg_seq_at(scene[1], "children")[0];
  // The default border width is 2, so the line is inset by half of it, 1, to stay within the
  // canvas: 1200 - 2 = 1198 and 800 - 2 = 798.
  EXPECT_EQ(f_vg_bounds(line, 1), (Box{10000, 10000, 11980000, 7980000}));
  Value filled = command(solid, "canvas-border", {}, {{"border", "double"}, {"width", "4"}, {"fill", "#fafafa"}});
  // Changing the border keeps its mark v2 on top, while the new canvas colour becomes mark v3 at
  // the bottom.
  EXPECT_EQ(id_of(scene_of(filled)[0]), "v3");
  const ValueList& rings = f_vg_seq_at(scene_of(filled).back(), "children");
  ASSERT_EQ(rings.size(), 2u);
  // The inner ring starts at 10, which is 2.5 times the border width of 4.
  EXPECT_EQ(f_vg_bounds(rings[1], 1)[0], 100000);
  // New marks land between the background and the frame; the frame marks cannot be selected.
  Value added = command(filled, "add");
  EXPECT_EQ(id_of(scene_of(added)[2]), "v4");
  EXPECT_EQ(id_of(scene_of(added).back()), "v2");
  EXPECT_EQ(failure([&] { command(added, "delete", {"v2"}); }), "Edit the border through the canvas appearance controls");
  EXPECT_EQ(failure([&] { command(added, "delete", {"v3"}); }), "Edit the canvas colour through the canvas appearance controls");
  Value resized = command(added, "canvas-size", {}, {{"width", "300"}, {"height", "200"}});
  // The canvas colour is an ordinary rectangle in the scene, so a resize has to redraw it to cover
  // the new canvas.
  EXPECT_EQ(f_vg_bounds(scene_of(resized)[0], 1), (Box{0, 0, 3000000, 2000000}));
  struct Refusal {
    Options settings;
    const char* message;
  } refusals[] = {
      {{{"opacity", "1"}}, "Unsupported canvas appearance setting"},
      {{{"border", "dotted"}}, "Choose a supported canvas border"},
      {{{"width", "0"}}, "Border thickness must be greater than 0 and at most 100"},
      {{{"stroke", "grey"}}, "Use a six-digit colour"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(failure([&] { command(doc, "canvas-border", {}, r.settings); }), r.message);
  EXPECT_EQ(failure([&] { command(doc, "canvas-size", {}, {{"width", "0"}, {"height", "5"}}); }),
            "Canvas dimensions must be positive");
  Value small = command(doc, "canvas-size", {}, {{"width", "100"}, {"height", "100"}});
  // At width 20 the inner ring would start 2.5 × 20 = 50 from each side, leaving nothing of a
  // canvas of 100. A solid border of the same width is inset by 10 only and fits, hence the empty
  // message below.
  EXPECT_EQ(failure([&] { command(small, "canvas-border", {}, {{"border", "double"}, {"width", "20"}}); }),
            "Border is too thick for this canvas");
  EXPECT_EQ(failure([&] { command(small, "canvas-border", {}, {{"border", "solid"}, {"width", "20"}}); }), "");
}

// A malformed stored frame (as an imported document may carry) is repaired by
// the next edit, with a notice, instead of blocking every later command.
TEST(GraphicCommand, MalformedFrameIsRepaired) {
  Value doc = command(rect_at(drawing(), "0", "0", "10", "10"), "canvas-border", {}, {{"border", "solid"}});
  Value frames = vk_get(doc, "canvas-frames");
  Value entry = vg_put(vg_put(frame_entry(doc, T("graphic")), "width", tx("wide")), "border", tx("wavy"));
  // The bad values are written straight into the document because "canvas-border" would refuse
  // them.
  Value broken = f_vk_set(doc, T("canvas-frames"), vg_put(frames, "subjects", M({{"graphic", entry}})));
  Value edited = command(broken, "add");
  Value repaired = frame_entry(edited, T("graphic"));
  EXPECT_EQ(display_key(repaired, "border").text_view(), "none");
  EXPECT_EQ(display_key(repaired, "width").text_view(), "2");
  // The notice carries the message of the first failure. Width and border are both bad, and the
  // width is the one reported.
  EXPECT_EQ(display_key(repaired, "notice").text_view(), "Canvas frame settings were reset: Use decimal digits without grouping separators");
  // The rectangle, the border mark and the added mark: resetting the settings drops nothing from
  // the scene.
  EXPECT_EQ(scene_of(edited).size(), 3u);
  // Projecting only reads, so the unedited document still shows the stored "wavy".
  EXPECT_TRUE(contains(project(broken), "\"canvas-frame\":{\"id\":\"v2\",\"border\":\"wavy\""));
  // Setting the frame itself still refuses bad values.
  EXPECT_EQ(failure([&] { command(broken, "canvas-border", {}, {{"width", "3"}}); }),
            "Choose a supported canvas border");
}

}  // namespace
