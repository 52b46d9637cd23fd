/*
 * Checks when a document counts as pixel art, which subjects the gates accept, and how pictures
 * are created and committed through the dispatcher. The builders nest: mark() goes into artwork(),
 * annotated() wraps the result, and companion() is a separate entry that points back at it. The
 * gates answer with a message that is empty on acceptance, while refused dispatcher calls throw
 * and are read through failure(). Since artwork() fixes the canvas at 2 × 2, a mark and its source
 * must have that size unless a test wants the mismatch.
 */
#include <gtest/gtest.h>

#include "document/graphic/pixel.h"
#include "document/kernel/maps.h"
#include "document/records/state.h"
#include "document/velmar.h"
#include "support.h"

namespace {

using namespace graphic_test;
using namespace velmar;

Value mark(const std::string& source, int64_t w = 2, int64_t h = 2) {
  return M({{"name", tx("bitmap")}, {"role", sym("image")}, {"x", I(0)}, {"y", I(0)}, {"width", I(w)}, {"height", I(h)},
            {"fit", sym("contain")}, {"align-x", sym("start")}, {"align-y", sym("start")}, {"source", tx(source)}});
}

// The 2 × 2 canvas matches mark()'s default size. The mark is moved into a scene of one entry, so
// a test that needs no mark or two marks has to replace "scene" afterwards.
Value artwork(Value the_mark) {
  return M({{"conforms", tag(70103, tx("vocab/graphic/v0"))},
            {"title", tx("Sprite")},
            {"status", sym("draft")},
            {"at", tag(70106, tx("2026-01-01T00:00:00Z"))},
            {"space", M({{"width", I(2)}, {"height", I(2)}, {"unit", sym("user")}, {"y-axis", sym("down")}})},
            {"precision", M({{"coordinate", I(1)}, {"rounding", sym("half-even")}})},
            {"scene", S({std::move(the_mark)})}});
}

// The pair holds the annotations first and the subject second. The id given here is the one that
// companion()'s default reference names, so changing either alone would leave the companion
// pointing elsewhere.
Value annotated(Value subject) { return tag(70101, S({S({tag(70102, tx("pixelart-artwork"))}), std::move(subject)})); }

// The defaults describe a supported companion for an annotated() subject. Passing another version
// or reference changes just that member, so a refusal can be put down to it.
Value companion(Value version = I(1), Value artwork_ref = tag(70103, tx("pixelart-artwork"))) {
  return M({{"name", tx("velmar/pixelart/v0")},
            {"version", std::move(version)},
            {"lect", tag(70103, tx("lect/graphic/pixelart/v0"))},
            {"artwork", std::move(artwork_ref)}});
}

// Four zero pixels, to match the 2 × 2 canvas.
const std::string kSource = px_data_url(2, 2, Pixels(4, 0));

// The tests derive many rows from one map, so they rely on getting a changed result while the
// argument stays as it was.
Value with(const Value& map, const char* key, Value v) { return vg_put(map, key, std::move(v)); }

TEST(PixelDocument, CompanionLookup) {
  Value subject = artwork(mark(kSource));
  struct Case {
    const char* name;
    Value document;
    bool pixel_art;
  } cases[] = {
      {"through the annotation", M({{"graphic", annotated(subject)}, {"pixelart", companion()}}), true},
      {"naming the subject id", M({{"art", subject}, {"pixelart", companion(I(1), tag(70103, tx("art")))}}), true},
      {"lect as text", M({{"graphic", annotated(subject)}, {"pixelart", with(companion(), "lect", tx("lect/graphic/pixelart/v0"))}}), false},
      {"no annotation", M({{"graphic", subject}, {"pixelart", companion()}}), false},
      {"plain drawing", drawing(), false},
  };
  for (const Case& c : cases) {
    // This row stores its subject under "art", so the lookup has to start from that key.
    std::string id = c.name == std::string("naming the subject id") ? "art" : "graphic";
    // An Absent node is the answer when no companion fits the subject. A lect given as plain text
    // instead of a tagged reference counts as no companion too.
    EXPECT_EQ(!node::is(px_meta(c.document, id), node::NodeKind::Absent), c.pixel_art) << c.name;
    // The gate does not tell a missing companion from an unsupported one: both get the version
    // message, even for a plain drawing.
    if (!c.pixel_art) {
      EXPECT_EQ(px_document_gate(c.document, id), "Unsupported pixelart metadata version") << c.name;
    }
  }
  EXPECT_EQ(px_document_gate(M({{"graphic", annotated(subject)}, {"pixelart", companion(I(2))}}), "graphic"),
            "Unsupported pixelart metadata version");
  EXPECT_EQ(px_document_gate(M({{"graphic", annotated(subject)}, {"pixelart", companion()}}), "graphic"), "");

  // A map node without its entry list, or with a short entry, is refused
  // rather than read past its end.
  const Value map_kind = Value::text("map");
  for (const Value& broken : {Value::list({map_kind}), Value::list({map_kind, Value::list({Value::list()})})})
    EXPECT_NE(failure([&] { px_meta(broken, "graphic"); }), "");
}

// Rows change one thing in a good subject, so the verdict names the rule that caught it. For some
// members presence alone is refused: an origin of 0,0, an empty paints map and an opacity of 1 all
// fail.
TEST(PixelDocument, SubjectRules) {
  Value good = artwork(mark(kSource));
  Value space = vk_get(good, "space");
  Value the_mark = mark(kSource);
  struct Case {
    const char* name;
    Value subject;
    // Width 1025 makes just 1025 × 2 = 2050 pixels, yet it gets the limit message, so the limit
    // also holds per side. Width 0 and the text "02" get that message too, while "2x" is turned
    // down as not being a positive integer.
    const char* verdict;
  } cases[] = {
      {"as written", good, ""},
      {"no vocabulary", with(good, "conforms", tx("vocab/graphic/v0")), "Pixelart must declare the graphic vocabulary"},
      {"text width", with(good, "space", with(space, "width", tx("2x"))), "Pixel canvas dimensions must be positive integers"},
      {"width 0", with(good, "space", with(space, "width", I(0))), "This pixel canvas exceeds the editor limit of 262144 pixels"},
      {"width 1025", with(good, "space", with(space, "width", I(1025))), "This pixel canvas exceeds the editor limit of 262144 pixels"},
      {"leading zero", with(good, "space", with(space, "width", tx("02"))), "This pixel canvas exceeds the editor limit of 262144 pixels"},
      {"unit as text", with(good, "space", with(space, "unit", tx("user"))), "Pixelart needs a downward user space with zero origin"},
      {"origin", with(good, "space", with(space, "origin", S({I(0), I(0)}))), "Pixelart needs a downward user space with zero origin"},
      {"fine grid", with(good, "precision", M({{"coordinate", dec(-4, 1)}, {"rounding", sym("half-even")}})),
       "Pixelart needs an integer coordinate grid"},
      {"paints", with(good, "paints", M({})), "Pixelart cannot carry vector paints or styles"},
      {"no scene", vg_without(good, "scene"), "Pixelart needs exactly one bitmap"},
      {"scene as map", with(good, "scene", M({})), "Pixelart needs exactly one bitmap"},
      {"two marks", with(good, "scene", S({the_mark, the_mark})), "Pixelart needs exactly one bitmap"},
      {"rect", artwork(with(the_mark, "role", sym("rect"))), "Pixelart cannot carry vector objects"},
      {"moved", artwork(with(the_mark, "x", I(1))), "The pixel bitmap must start at zero"},
      {"smaller", artwork(with(the_mark, "width", I(1))), "The bitmap must fill the pixel canvas"},
      {"same size as text", artwork(with(the_mark, "width", tx("2"))), "The bitmap must fill the pixel canvas"},
      {"cover", artwork(with(the_mark, "fit", sym("cover"))), "The pixel bitmap must use contain and start alignment"},
      {"opacity", artwork(with(the_mark, "opacity", I(1))), "Pixelart cannot carry vector image effects"},
      {"linked source", artwork(with(the_mark, "source", tag(70103, tx(kSource)))), "Pixelart needs embedded PNG text"},
      {"PNG of another size", artwork(with(the_mark, "source", tx(px_data_url(1, 1, {0})))),
       "PNG dimensions must equal the pixel canvas"},
  };
  for (const Case& c : cases) EXPECT_EQ(px_gate(c.subject), c.verdict) << c.name;
}

// A new item through the dispatcher: a 32 × 32 blank picture its own
// checker accepts.
TEST(PixelDocument, NewItem) {
  Value made = velmar::f_velmar(L({T("new-item"), Value(), L({T("pixelart"), T("Sprite"), T("2026-01-01T00:00:00Z")})}));
  EXPECT_EQ(px_document_gate(made, "graphic"), "");
  Value source = vk_get(scene_of(made)[0], "source");
  // The PNG has 4209 bytes, which is 1403 groups of three: 1403 × 4 = 5612 base64 characters, and
  // the 22 of the data URL prefix make 5634.
  EXPECT_EQ(node::payload(source).text_view().size(), 5634u);
  std::string png;
  ASSERT_TRUE(px_unbase64(node::payload(source).text_view(), png));
  EXPECT_EQ(png, px_png_bytes(32, 32, Pixels(32 * 32, 0)));
  EXPECT_EQ(display_key(vk_get(made, "graphic"), "title").text_view(), "Sprite");
  // The vector tools refuse it, whatever the operation.
  for (const char* op : {"add", "no-such-command"})
    EXPECT_EQ(failure([&] { command(made, op); }), "Pixelart documents use pixel tools") << op;
}

// "pixel-commit" through the dispatcher: an unchanged picture leaves no undo
// step, a new size changes the mark and the space together, and a commit
// made from an older picture is refused.
TEST(PixelDocument, Commit) {
  auto call = [](const char* c, const Value& state, const Value& args) { return f_velmar(L({T(c), state, args})); };
  Value made = f_velmar(L({T("new-item"), Value(), L({T("pixelart"), T("Sprite"), T("2026-01-01T00:00:00Z")})}));
  // "open", "pixel-commit" and "undo" return a step, and the new state is one item of it. The
  // document and the undo history are then read from that state.
  Value state = rt::item_at(call("open", Value(), L({made, T("R0")})), records::step::kState);
  // The characters are copied into a string, so the result does not depend on how long the node
  // behind the view lives.
  auto source_of = [](const Value& document) {
    return std::string(display_key(scene_of(document)[0], "source").text_view());
  };
  // A commit carries the source its edit started from. It has to equal the source in the state,
  // which is how an edit of an older picture is noticed.
  Value base = T(source_of(made));
  Value blank = Value::list(ValueList(32 * 32, Value::native(0)));
  // The arguments are the subject's id, the base source, the width, the height and the pixels in
  // row order.
  Value same = rt::item_at(call("pixel-commit", state, L({T("graphic"), base, Value::native(32), Value::native(32), blank})), records::step::kState);
  EXPECT_TRUE(rt::deep_equal(records::state::undo(same), records::state::undo(state)));
  EXPECT_TRUE(rt::deep_equal(records::state::document(same), made));

  // A pixel packs red in the highest byte and alpha in the lowest, so this is opaque red for 2 × 3
  // pixels.
  Value red = Value::list(ValueList(2 * 3, Value::native(0xff0000ff)));
  // This starts from the first state again, whose picture is still the blank one, so the same base
  // is accepted.
  Value grown = rt::item_at(call("pixel-commit", state, L({T("graphic"), base, Value::native(2), Value::native(3), red})), records::step::kState);
  Value after = records::state::document(grown);
  EXPECT_FALSE(rt::deep_equal(records::state::undo(grown), records::state::undo(state)));
  // A mark or space left at 32 × 32 would fail here, because the bitmap must fill the canvas and
  // the PNG must have the canvas size.
  EXPECT_EQ(px_document_gate(after, "graphic"), "");
  EXPECT_EQ(source_of(after), px_data_url(2, 3, Pixels(6, 0xff0000ff)));
  // One undo brings back the size and the pixels together, so the commit has to record them as a
  // single step.
  Value undone = records::state::document(rt::item_at(call("undo", grown, L({})), records::step::kState));
  EXPECT_TRUE(rt::deep_equal(undone, made));

  // A document with companion version 2 can still be opened; it is the commit that is refused.
  Value version_2 = vg_put(made, "pixelart", vg_put(vk_get(made, "pixelart"), "version", I(2)));
  Value read_only = rt::item_at(call("open", Value(), L({version_2, T("R0")})), records::step::kState);
  struct Refusal {
    Value state;
    Value arguments;
    // The rows fail for a stale base after the picture has grown, an unsupported version, an id
    // that names the companion instead of the picture, and a size of 32 × 31 = 992 for a buffer of
    // 1024 pixels.
    const char* message;
  } refusals[] = {
      {grown, L({T("graphic"), base, Value::native(32), Value::native(32), blank}), "The bitmap changed; reload it before editing"},
      {read_only, L({T("graphic"), base, Value::native(32), Value::native(32), blank}), "This pixelart document is preserved read-only"},
      {state, L({T("pixelart"), base, Value::native(32), Value::native(32), blank}), "Select a pixelart document"},
      {state, L({T("graphic"), base, Value::native(32), Value::native(31), blank}), "Pixel buffer dimensions do not match"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(failure([&] { call("pixel-commit", r.state, r.arguments); }), r.message);
}

}  // namespace
