// "vector-import": an imported graphic replaces the subject, its companions
// come along unless they conflict, the import is one undo step, and a
// malformed companion is refused or repaired once, at import. Also the
// projection of pixel art through "vector".
#include <gtest/gtest.h>

#include "document/records/state.h"
#include "document/velmar.h"
#include "support.h"

namespace {

using namespace graphic_test;
using namespace velmar;

Value call(const char* command, const Value& state, const Value& arguments) {
  return f_velmar(L({T(command), state, arguments}));
}
Value opened(const Value& document) { return rt::item_at(call("open", Value(), L({document, T("R0")})), records::step::kState); }
Value imported_into(const Value& state, const Value& imported) {
  return rt::item_at(call("vector-import", state, L({T("graphic"), imported})), records::step::kState);
}

Value rect_mark(const char* name) { return f_vg_named(scene_of(command(drawing(), "add"))[0], T(name)); }

// A drawing with two connected boxes: its diagram companion has one link.
Value connected() {
  Value two = command(command(drawing(), "add"), "add", {}, {{"x", "400"}, {"x2", "500"}});
  return command(two, "connect", {"v1", "v2"});
}

TEST(GraphicImport, ReplacesTheSceneAndTakesCompanions) {
  Value state = opened(connected());
  Value other = drawing(S({rect_mark("w1")}));
  // Only a graphic: the scene is replaced, the item's own links are emptied.
  Value after = imported_into(state, other);
  Value document = records::state::document(after);
  ASSERT_EQ(scene_of(document).size(), 1u);
  EXPECT_EQ(id_of(scene_of(document)[0]), "w1");
  const Value diagram = vk_get(document, "diagram");
  EXPECT_TRUE(f_vg_seq_at(diagram, "links").empty());
  // One undo restores the drawing.
  Value undone = records::state::document(rt::item_at(call("undo", after, L({})), records::step::kState));
  EXPECT_TRUE(rt::deep_equal(undone, connected()));
  // An equal companion is fine; a different one conflicts and changes nothing.
  Value same = vg_put(connected(), "extra", tx("kept"));
  Value with_extra = records::state::document(imported_into(state, same));
  EXPECT_EQ(display_key(with_extra, "extra").text_view(), "kept");
  EXPECT_EQ(scene_of(with_extra).size(), 3u);
  Value differing = vg_put(connected(), "diagram", vg_put(vk_get(connected(), "diagram"), "links", S({})));
  EXPECT_EQ(failure([&] { imported_into(state, differing); }),
            "Imported companion conflicts with this workspace item; use a separate item");
}

TEST(GraphicImport, Refusals) {
  Value state = opened(drawing());
  Value breaks_contract = vg_put(drawing(), "graphic", vg_put(the_subject(drawing()), "title", I(5)));
  // A link that every later command would fail to draw.
  Value diagram = vk_get(connected(), "diagram");
  Value thin = vg_put(f_vg_seq_at(diagram, "links")[0], "width", I(0));
  Value bad_link = vg_put(connected(), "diagram", vg_put(diagram, "links", S({thin})));
  const std::pair<Value, const char*> cases[] = {
      {bad_link, "Invalid connector width"},
      {M({{"other", drawing()}}), "Import a graphic/v0 Tavrel document"},
      {M({{"graphic", M({{"title", tx("No scene")}})}}), "Import a graphic/v0 Tavrel document"},
      {tx("not a map"), "Import a graphic/v0 Tavrel document"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure([&] { imported_into(state, c.first); }), c.second);
  EXPECT_EQ(failure([&] { imported_into(state, breaks_contract); }).rfind("Document cannot be saved: ", 0), 0u)
      << failure([&] { imported_into(state, breaks_contract); });
  Value pixel = f_velmar(L({T("new-item"), Value(), L({T("pixelart"), T("Sprite"), T("2026-01-01T00:00:00Z")})}));
  EXPECT_EQ(failure([&] { imported_into(opened(pixel), drawing()); }), "Pixelart documents use pixel tools");
}

// A companion that would block every later command is repaired at import:
// a recorded class that is no class loses its entry and gets a notice.
TEST(GraphicImport, MalformedStencilsAreRepairedOnImport) {
  Value not_a_class = f_vg_named(f_vg_shape("group", {key_entry("children", S({}))}), T("v1"));
  Value imported = vg_put(drawing(S({not_a_class})), "stencils",
                          M({{"version", I(1)}, {"subjects", M({{"graphic", M({{"v1", tx("uml-class")}})}})}}));
  Value document = records::state::document(imported_into(opened(drawing()), imported));
  EXPECT_FALSE(display_key(scene_of(document)[0], "notice").text_view().empty());
  EXPECT_TRUE(display_key(vk_get(vk_get(vk_get(document, "stencils"), "subjects"), "graphic"), "v1").text_view().empty());
  EXPECT_NO_THROW(command(document, "add"));
}

TEST(GraphicImport, PixelArtProjects) {
  Value pixel = f_velmar(L({T("new-item"), Value(), L({T("pixelart"), T("Sprite"), T("2026-01-01T00:00:00Z")})}));
  std::string projected(call("vector", opened(pixel), L({T("graphic")})).text_view());
  EXPECT_TRUE(contains(projected, "\"pixelart\":true,\"diagnostic\":\"\"}")) << projected.substr(0, 200);
  EXPECT_FALSE(contains(projected, "tool-controls"));
}

}  // namespace
