// Shape libraries, class stencils and the stencil companion: drawing the
// library shapes, the class layout, recording, copying and pruning of
// stencil entries, the projected stencil members, and malformed classes.
#include <gtest/gtest.h>

#include "document/records/generated/values.h"
#include "document/records/state.h"
#include "document/velmar.h"
#include "support.h"

namespace {

using namespace graphic_test;
using namespace velmar;

Value draw(const Value& document, const char* tool, const char* x, const char* y, const char* x2, const char* y2,
           Options more = {}) {
  // The extras arrive by value, so inserting into them leaves the caller's list alone. Tool and
  // box go in front of them.
  more.insert(more.begin(), {{"tool", tool}, {"x", x}, {"y", y}, {"x2", x2}, {"y2", y2}});
  return command(document, "add", {}, more);
}

// The list comes back by reference, so the mark has to stay alive for as long as the list is used.
const ValueList& children(const Value& mark) { return f_vg_seq_at(mark, "children"); }
// Numbers read with four decimals, and text keys such as content or anchor come back as they are.
// The copy into a string is needed because text_view only points into the value display_key
// returned.
std::string num(const Value& mark, const char* key) { return std::string(display_key(mark, key).text_view()); }
// The stencil companion lies beside the graphic in the document, not inside the marks. Under
// stencils, subjects, graphic it maps a mark's name to its stencil kind.
Value kinds(const Value& document) { return vk_get(vk_get(vk_get(document, "stencils"), "subjects"), "graphic"); }
// Gives an empty string for a mark that has no entry, which is how the tests below check that an
// entry is gone.
std::string kind_of(const Value& document, const std::string& id) {
  return std::string(display_key(kinds(document), id).text_view());
}

// The chunks of every row of a laid-out class as "y:x:anchor:content".
std::vector<std::vector<std::string>> rows_of(const Value& stencil) {
  std::vector<std::vector<std::string>> rows;
  // A laid-out class has three children: the box, the separator line and a group of rows. A row is
  // again a group, with one chunk for each line its text was wrapped into.
  for (const Value& row : children(children(stencil)[2])) {
    rows.emplace_back();
    for (const Value& chunk : children(row)) {
      rows.back().push_back(num(chunk, "y") + ":" + num(chunk, "x") + ":" + num(chunk, "anchor") + ":" +
                            num(chunk, "content"));
    }
  }
  return rows;
}

TEST(ShapeLibraries, TableAndCommand) {
  // The order of libraries and of the shapes in them is part of the result. The first text of a
  // shape entry is the tool name that the add command takes, the second its label.
  Value table = f_velmar(L({T("vector-libraries"), Value(), L({})}));
  ASSERT_EQ(table.items().size(), 2u);
  EXPECT_TRUE(rt::deep_equal(table.items().front(),
                             L({T("er"), T("Entity relationships"), T("Entities, relationships and attributes"),
                                L({L({T("er-entity"), T("Entity")}), L({T("er-weak"), T("Weak entity")}),
                                   L({T("er-relationship"), T("Relationship")}), L({T("er-attribute"), T("Attribute")})})})));
  EXPECT_TRUE(rt::deep_equal(table.items().back(),
                             L({T("uml"), T("UML"), T("Classes, use cases, activities and actors"),
                                L({L({T("uml-class"), T("Class")}), L({T("uml-use-case"), T("Use case")}),
                                   L({T("uml-activity"), T("Activity")}), L({T("uml-actor"), T("Actor")})})})));
}

TEST(ShapeLibraries, ShapeGeometry) {
  // er-weak insets by round(h / 12), or round(w / 12) when narrower.
  for (auto [x2, y2] : {std::pair{"300", "60"}, {"60", "300"}}) {
    Value weak = scene_of(draw(drawing(), "er-weak", "0", "0", x2, y2))[0];
    const Value& inner = children(weak)[1];
    EXPECT_EQ(num(inner, "x"), "5.0000");
    // The inset is 5 in both boxes, since 60 is the shorter side each time. It comes off both
    // sides: 300 becomes 290 and 60 becomes 50.
    EXPECT_EQ(num(inner, "width"), std::string(x2) == "300" ? "290.0000" : "50.0000");
    // The inner outline has no paint, so the fill of the outer rect stays visible through it.
    EXPECT_EQ(display_key(vk_get(inner, "fill"), "paint").text_view(), "none");
    EXPECT_EQ(num(children(weak)[2], "content"), "Weak entity");
  }
  // The box is 40 wide and 100 high, and the head has radius 10. Counted from the top at 20, the
  // head's centre is one radius down at 30, and the label's baseline lies on the bottom edge at
  // 120.
  Value actor = scene_of(draw(drawing(), "uml-actor", "10", "20", "50", "120"))[0];
  const ValueList& parts = children(actor);
  ASSERT_EQ(parts.size(), 6u);
  EXPECT_EQ(num(parts[0], "cx") + " " + num(parts[0], "cy") + " " + num(parts[0], "rx"), "30.0000 30.0000 10.0000");
  EXPECT_EQ(num(parts[2], "y1") + " " + num(parts[2], "x2"), "50.0000 50.0000");  // arms at y + 3r
  EXPECT_EQ(num(parts[4], "y2") + " " + num(parts[4], "x2"), "100.0000 50.0000");  // right leg ends at y + 8r
  EXPECT_EQ(num(parts[5], "y") + " " + num(parts[5], "content"), "120.0000 Actor");
  Value relationship = scene_of(draw(drawing(), "er-relationship", "0", "0", "100", "60"))[0];
  EXPECT_EQ(f_vg_json(vk_get(children(relationship)[0], "points")),
            "[{\"x\":50.0000,\"y\":0.0000},{\"x\":100.0000,\"y\":30.0000},{\"x\":50.0000,\"y\":60.0000},"
            "{\"x\":0.0000,\"y\":30.0000}]");
  // The label: centred, baseline at y + round(h / 2) + round(s / 3), size capped at 22.
  const Value& label = children(relationship)[1];
  // The label size is a sixth of the height, so 60 gives 10. The baseline is then 30 for half the
  // height plus 3.3333 for a third of the size.
  EXPECT_EQ(num(label, "size") + " " + num(label, "y") + " " + num(label, "anchor"), "10.0000 33.3333 middle");
  // A sixth of 600 would be 100, so this case reaches the cap of 22. It also shows that a weight
  // option is passed on to the label.
  Value tall = scene_of(draw(drawing(), "er-entity", "0", "0", "100", "600", {{"weight", "bold"}}))[0];
  EXPECT_EQ(num(children(tall)[1], "size"), "22.0000");
  EXPECT_EQ(num(children(tall)[1], "weight"), "bold");
  // An explicit size replaces the derived one and has to pass a check of its own, whose message
  // differs from the one the text tool gives.
  for (const char* size : {"0", "600"}) {
    EXPECT_EQ(failure([&] { draw(drawing(), "uml-use-case", "0", "0", "100", "600", {{"size", size}}); }),
              "Invalid text size");
  }
}

TEST(ClassStencils, DrawnClassIsRecordedAndLaidOut) {
  Value drawn = draw(drawing(), "uml-class", "100", "100", "300", "200");
  EXPECT_EQ(kind_of(drawn, "v1"), "uml-class");
  const Value& stencil = scene_of(drawn)[0];
  const ValueList& parts = children(stencil);
  ASSERT_EQ(parts.size(), 3u);
  // The box was drawn 100 high and grew to hold its text. The last baseline is 158.3337 below the
  // top; adding the side padding of 10 and a third of the text size, 5.5556, gives 173.8893.
  EXPECT_EQ(num(parts[0], "height"), "173.8893");
  EXPECT_EQ(num(parts[1], "y1") + " " + num(parts[1], "x2"), "138.3334 300.0000");
  // The padding of 10 on both sides leaves 180 for text, and a character counts as one full text
  // size, so a line holds ten. "+ member: " fills one exactly. "+ operation(" would need twelve,
  // so it breaks after the space.
  EXPECT_EQ(rows_of(stencil), (std::vector<std::vector<std::string>>{
                                  {"126.6667:200.0000:middle:ClassName"},
                                  {"165.0001:110.0000:start:+ member: ", "188.3335:110.0000:start:Type"},
                                  {"211.6669:110.0000:start:+ ", "235.0003:110.0000:start:operation(",
                                   "258.3337:110.0000:start:)"}}));
  EXPECT_EQ(num(children(children(parts[2])[0])[0], "size"), "16.6667");
  // Library shapes other than the class record nothing.
  EXPECT_TRUE(kind_is(vk_get(draw(drawing(), "er-entity", "0", "0", "10", "10"), "stencils"), node::NodeKind::Absent));
}

TEST(ClassStencils, CaptionSetsTheClassText) {
  // The layout of a fresh 200 × 100 box at text size 22.
  Value fresh = f_vg_create(options({{"tool", "uml-class"}, {"x", "0"}, {"y", "0"}, {"x2", "200"}, {"y2", "100"},
                                     {"size", "22"}}), 1);
  // Setting the text and laying it out are separate steps: the first replaces the rows, and the
  // layout then wraps them, places them and sizes the box.
  Value stencil = f_vg_class_layout(f_vg_class_text(fresh, T("Shape\n+ area(): Real")));
  const std::vector<std::vector<std::string>> rows = {
      {"35.2000:100.0000:middle:Shape"}, {"85.8000:13.2000:start:+ area(", "116.6000:13.2000:start:): Real"}};
  EXPECT_EQ(rows_of(stencil), rows);
  EXPECT_EQ(num(children(stencil)[1], "y1"), "50.6000");
  // The box from f_vg_create has not been laid out and is still 100 high, so it grows only as far
  // as the new text needs: 116.6 for the last baseline, 13.2 padding and 7.3333 for a third of the
  // size.
  EXPECT_EQ(num(children(stencil)[0], "height"), "137.1333");
  // Reading the caption joins the chunks of a row again. Line breaks stand between rows only, so
  // wrapping never leaks into the text a user edits.
  EXPECT_EQ(f_vg_class_caption(stencil).text_view(), "Shape\n+ area(): Real");
  // The same through the "caption" command; the grown box keeps its height.
  Value drawn = draw(drawing(), "uml-class", "0", "0", "200", "100", {{"size", "22"}});
  Value captioned = command(drawn, "caption", {"v1"}, {{"text", "Shape\n+ area(): Real"}});
  EXPECT_EQ(rows_of(scene_of(captioned)[0]), rows);
  EXPECT_EQ(num(children(scene_of(captioned)[0])[0], "height"), num(children(scene_of(drawn)[0])[0], "height"));
  // A member without parentheses is taken as an attribute and needs a colon and a type. One bad
  // line refuses the whole caption.
  EXPECT_EQ(failure([&] { command(drawn, "caption", {"v1"}, {{"text", "Shape\n+ x"}}); }),
            "Attributes need a name and type, for example + name: String.");
  // The projection carries the stencil kind and the class text.
  std::string projected = project(captioned);
  EXPECT_TRUE(contains(projected, "\"stencil\":\"uml-class\",\"caption\":\"Shape\\n+ area(): Real\"}")) << projected;
}

TEST(ClassStencils, WrapAndWidthLimits) {
  using Chunks = std::vector<std::u32string>;
  // Empty text still gives one empty chunk, so the row does not vanish from the layout.
  EXPECT_EQ(f_vg_class_wrap(U"", 100, 10), Chunks{U""});
  EXPECT_EQ(f_vg_class_wrap(U"abc", 5, 10), (Chunks{U"a", U"b", U"c"}));     // narrower than one code point
  EXPECT_EQ(f_vg_class_wrap(U"a b c d", 100, 0), Chunks{U"a b c d"});       // size 0
  // At size 10 a width of 30 holds three characters, and the last chunk takes what is left.
  EXPECT_EQ(f_vg_class_wrap(U"ab,cd(ef", 30, 10), (Chunks{U"ab,", U"cd(", U"ef"}));
  // A box narrower than 2p + s is widened to it.
  Value narrow = draw(drawing(), "uml-class", "0", "0", "10", "100", {{"size", "20"}});
  // Size 20 gives a padding of 12, so the least width is 24 + 20 = 44, enough for one character on
  // a line.
  EXPECT_EQ(num(children(scene_of(narrow)[0])[0], "width"), "44.0000");
}

TEST(ClassStencils, EntriesFollowDuplicatesDeletesAndGroups) {
  Value drawn = draw(draw(drawing(), "uml-class", "0", "0", "200", "100"), "rect", "300", "0", "400", "50");
  Value twice = command(drawn, "duplicate", {"v1"});
  ASSERT_EQ(scene_of(twice).size(), 3u);
  // After duplicating, the copy is the first mark of the scene. Its name is read from there, as
  // the test does not assume which one the command picks.
  std::string copy = id_of(scene_of(twice)[0]);
  EXPECT_NE(copy, "v1");
  EXPECT_EQ(kind_of(twice, copy), "uml-class");
  Value deleted = command(twice, "delete", {"v1"});
  EXPECT_EQ(kind_of(deleted, "v1"), "");
  // Deleting the original prunes only its own entry; the copy has an entry under its own name.
  EXPECT_EQ(kind_of(deleted, copy), "uml-class");
  // Grouped and ungrouped again, the class keeps its entry.
  Value grouped = command(drawn, "group", {"v1", "v2"});
  // The class is now a child of the group and no longer a top-level mark. Pruning must look inside
  // groups, or grouping would lose the entry.
  EXPECT_EQ(kind_of(grouped, "v1"), "uml-class");
  std::string group = id_of(scene_of(grouped).back());
  Value moved = command(grouped, "move", {group}, {{"dx", "5.0000"}, {"dy", "0.0000"}});
  Value ungrouped = command(moved, "ungroup", {group});
  EXPECT_EQ(kind_of(ungrouped, "v1"), "uml-class");
  // Names given to chunks survive moves and restyling.
  EXPECT_EQ(id_of(children(children(children(scene_of(twice)[0])[2])[0])[0]).empty(), false);
  Value restyled = command(twice, "move", {copy}, {{"dx", "1.0000"}, {"dy", "0.0000"}});
  // The chain of children leads to the name chunk: the third part of the class, then its first
  // row, then the first chunk in it. That chunk must have the same name before and after the move.
  EXPECT_EQ(id_of(children(children(children(scene_of(restyled)[0])[2])[0])[0]),
            id_of(children(children(children(scene_of(twice)[0])[2])[0])[0]));
  // A drawing without stencils never gets the companion.
  Value plain = command(command(draw(drawing(), "rect", "0", "0", "10", "10"), "duplicate", {"v1"}), "delete", {"v1"});
  EXPECT_TRUE(kind_is(vk_get(plain, "stencils"), node::NodeKind::Absent));
}

// A document made elsewhere may record a class that is no class: it must
// not block every later edit, projection and save.
TEST(ClassStencils, MalformedClassesAreKeptAsDrawnWithANotice) {
  // An empty group has none of the three parts a class is made of, so neither layout nor caption
  // has anything to work on.
  Value group = f_vg_named(f_vg_shape("group", {key_entry("children", S({}))}), T("v1"));
  // A class text rewritten behind the commands' back: a blank member row.
  Value stencil = scene_of(draw(drawing(), "uml-class", "0", "0", "200", "100"))[0];
  Value first_row = children(children(stencil)[2])[0];
  Value broken_rows = vg_put(children(stencil)[2], "children", S({first_row, vg_put(first_row, "content", tx(" "))}));
  Value broken = vg_put(stencil, "children", S({children(stencil)[0], children(stencil)[1], broken_rows}));
  // The companion claims that v1 is a class, and both marks below carry that name. The claim and
  // the actual shape contradict each other in both rounds of the loop.
  Value stencils = M({{"version", I(1)}, {"subjects", M({{"graphic", M({{"v1", tx("uml-class")}})}})}});
  for (const Value& mark : {group, broken}) {
    Value document = vg_put(drawing(S({mark})), "stencils", stencils);
    std::string projected = project(document);
    // The closing brace straight after the kind shows that no caption is projected. For a sound
    // class the caption follows at this point.
    EXPECT_TRUE(contains(projected, "\"stencil\":\"uml-class\"}")) << projected;
    EXPECT_NO_THROW(f_velmar(L({T("write-document"), Value(), L({document, L({})})})));
    Value edited = command(document, "add", {}, {{"tool", "rect"}});
    // The edit only adds a rect, yet it already drops the entry of v1 and leaves a notice on that
    // mark. From then on v1 is an ordinary mark, which is why the move further down goes through.
    EXPECT_EQ(kind_of(edited, "v1"), "");
    EXPECT_TRUE(contains(std::string(display_key(scene_of(edited)[0], "notice").text_view()),
                         "Class shapes were kept as drawn: "));
    EXPECT_NO_THROW(command(edited, "move", {"v1"}, {{"dx", "1.0000"}}));
  }
  // A companion that is no stencil map is started afresh by the next class.
  for (const Value& junk : {tx("junk"), M({{"version", I(1)}, {"subjects", S({})}}),
                            M({{"version", I(1)}, {"subjects", M({{"graphic", S({})}})}})}) {
    Value document = vg_put(draw(drawing(), "rect", "0", "0", "10", "10"), "stencils", junk);
    EXPECT_NO_THROW(project(document));
    Value drawn = draw(document, "uml-class", "0", "0", "200", "100");
    // The rect already holds v1, so the class becomes v2 and the second mark of the scene. The
    // height shows that it was laid out as well as recorded.
    EXPECT_EQ(kind_of(drawn, "v2"), "uml-class");
    EXPECT_EQ(num(children(scene_of(drawn)[1])[0], "height"), "173.8893");
  }
}

TEST(ClassStencils, WriteDocumentLaysClassesOut) {
  Value drawn = draw(drawing(), "uml-class", "0", "0", "200", "100");
  // A class whose box was shrunk behind the layout's back grows again on save.
  Value stencil = scene_of(drawn)[0];
  // The height is set to 10, far less than the text needs, while the separator and the rows stay
  // as they were.
  Value box = vg_put(children(stencil)[0], "height", dec(-4, 100000));
  Value shrunk_stencil = vg_put(stencil, "children", S({box, children(stencil)[1], children(stencil)[2]}));
  // Only the graphic is replaced. The stencils companion stays in the document, and through it the
  // save still knows that v1 is a class to lay out.
  Value shrunk = f_vk_set(drawn, T("graphic"), vg_put(the_subject(drawn), "scene", S({shrunk_stencil})));
  Value prepared = f_velmar(L({T("prepare-document"), Value(), L({shrunk, L({})})}));
  // Growing the box is a change to the document, so the prepared result must not report it as
  // unchanged.
  EXPECT_FALSE(velmar::rec::prepared::unchanged(prepared).as_bool());
  EXPECT_EQ(num(children(scene_of(velmar::rec::prepared::document(prepared))[0])[0], "height"), "173.8893");
  Value same = f_velmar(L({T("prepare-document"), Value(), L({drawn, L({})})}));
  // Laying out a class that already fits gives the same document again. Without that, merely
  // saving would count as a change.
  EXPECT_TRUE(velmar::rec::prepared::unchanged(same).as_bool());
}

}  // namespace
