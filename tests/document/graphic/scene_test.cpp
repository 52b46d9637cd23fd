/*
 * Checks the small functions that graphic editing rests on: reading numbers into quanta, handing
 * out mark names, splitting text, packing integer arrays, deciding whether a graphic may be edited
 * and updating maps. A quantum is 0.0001, so the number 1 is held as 10000 and coordinates are
 * compared as whole integers. Most tests run a table of inputs through one function and share no
 * state. Refusals are compared with the full sentence that failure returns, so rewording a message
 * breaks the matching case.
 */
#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace graphic_test;
using namespace velmar;

TEST(GraphicNumbers, QuantaFromTextAndNodes) {
  struct Case {
    const char* text;
    Quanta quanta;
  } cases[] = {{"5.", 50000}, {".5", 5000}, {"-0", 0}, {"1.00005", 10001}, {"-1.00005", -10001},
               {"100", 1000000}, {"0.00004", 0}, {"-2.5", -25000}};
  for (const Case& c : cases) EXPECT_EQ(vg_q(c.text), c.quanta) << c.text;
  struct Refusal {
    const char* text;
    const char* message;
  } refusals[] = {{"+1", "Use decimal digits without grouping separators"},
                  {"1,5", "Use decimal digits without grouping separators"},
                  {"1e3", "Use decimal digits without grouping separators"},
                  {"", "Enter a number"},
                  {"1.2.3", "Only one decimal point is allowed"}};
  for (const Refusal& r : refusals) EXPECT_EQ(failure([&] { vg_q(r.text); }), r.message) << r.text;

  EXPECT_EQ(f_vg_json(f_vg_n(0)), "0.0000");
  EXPECT_TRUE(rt::deep_equal(f_vg_n(1000000), dec(-4, 1000000)));
  // dec takes the power of ten first and the digits second: dec(2, 3) is 300, or 3000000 quanta.
  // Below, dec(-6, 150) is 0.00015, or 1.5 quanta, which rounds up to 2.
  EXPECT_EQ(number_quanta(dec(2, 3)), 3000000);
  EXPECT_EQ(number_quanta(dec(-6, 150)), 2);
  EXPECT_EQ(failure([] { number_quanta(tx("1")); }), "Graphic coordinate must be an exact number");
  // A binary float does not count as exact, so it gets the same refusal as a text node.
  EXPECT_EQ(failure([] { number_quanta(node::float_bits("f64", "3ff0000000000000")); }),
            "Graphic coordinate must be an exact number");
  // Numbers beyond the native range are refused, not wrapped.
  EXPECT_EQ(failure([] { number_quanta(dec(30, 1)); }), "Graphic coordinate is out of range");
}

TEST(GraphicIdentifiers, NextFreeName) {
  auto named = [](const char* id) { return M({{"name", tx(id)}, {"role", sym("rect")}}); };
  // The name v2 sits on a child inside the group v1. The search has to look into groups, or it
  // would hand out v2 a second time; the expected answer is v3.
  Value group_v2 = M({{"name", tx("v1")}, {"children", S({named("v2")})}, {"role", sym("group")}});
  struct Case {
    Value marks;
    const char* next;
  } cases[] = {{L({}), "v1"},
               {L({group_v2}), "v3"},
               {L({named("v1"), named("v3")}), "v2"},
               {L({named("v01")}), "v1"},
               {L({named("x1"), named("v2")}), "v1"}};
  // The lowest free number wins, so gaps are filled before the sequence grows. Only the exact
  // spelling takes a number: v01 leaves v1 free.
  for (const Case& c : cases) EXPECT_EQ(f_vg_next(c.marks).text_view(), c.next);
  Value names = rt::r_list(L({named("v1"), named("v3")}));
  IdPool pool(names.items());
  // The pool remembers what it hands out. The first call fills the gap at v2, and the second has
  // to skip both that and the existing v3.
  EXPECT_EQ(pool.take(), "v2");
  EXPECT_EQ(pool.take(), "v4");
}

TEST(GraphicTexts, SplitAndPaint) {
  auto split = [](const char* text, const char* sep) {
    std::string joined;
    const Value parts = f_vg_split(T(text), T(sep));
    for (const Value& p : parts.items()) joined += "[" + std::string(p.text_view()) + "]";
    return joined;
  };
  // Empty pieces are kept, and empty text still yields one empty piece, so the result has one
  // piece more than there are separators.
  EXPECT_EQ(split("a;;b", ";"), "[a][][b]");
  EXPECT_EQ(split("", ";"), "[]");
  EXPECT_EQ(split("data:image/png;base64,AA", ";"), "[data:image/png][base64,AA]");

  EXPECT_TRUE(rt::deep_equal(f_vg_paint(T("#aBc123")), tx("#aBc123")));
  // The word none turns into a symbol, while a colour stays text with its letter case untouched.
  EXPECT_TRUE(rt::deep_equal(f_vg_paint(T("none")), sym("none")));
  for (const char* bad : {"#abc", "abc123", "#ab c12", "#abcdeg"}) {
    EXPECT_EQ(failure([&] { f_vg_paint(T(bad)); }), "Use a six-digit colour") << bad;
  }
}

TEST(GraphicArrays, TypedArraysRoundTrip) {
  // The flag picks the element type: true packs signed 32-bit integers under tag 74, false packs
  // unsigned bytes under tag 64. The two refusals below use the first value past each upper limit,
  // 2147483648 and 256, and have different messages.
  EXPECT_TRUE(rt::deep_equal(f_vg_array({-1}, true), tag(74, node::bytes_hex("ffffffff"))));
  EXPECT_TRUE(rt::deep_equal(f_vg_array({255}, false), tag(64, node::bytes_hex("ff"))));
  EXPECT_EQ(failure([] { f_vg_array({2147483648LL}, true); }), "Path exceeds graphic coordinate range");
  EXPECT_EQ(failure([] { f_vg_array({256}, false); }), "Graphic coordinate exceeds typed-array range");
  EXPECT_EQ(typed_array(f_vg_array({-5, 7, 2147483647}, true)), (std::vector<int64_t>{-5, 7, 2147483647}));
  // Little-endian signed 16-bit (tag 77) and the reserved tag.
  EXPECT_EQ(typed_array(tag(77, node::bytes_hex("feff0100"))), (std::vector<int64_t>{-2, 1}));
  EXPECT_EQ(failure([] { typed_array(tag(76, node::bytes_hex("00"))); }), "reserved integer array tag");
  // Three hex digits cannot fill a 16-bit element, which needs four, so the length check refuses
  // the array.
  EXPECT_EQ(failure([] { typed_array(tag(65, node::bytes_hex("000"))); }), "invalid integer array length");
}

TEST(GraphicGate, EditableGraphics) {
  auto with = [](const char* key, Value value) { return vg_put(subject(), key, std::move(value)); };
  Value space_up = M({{"width", I(10)}, {"height", I(10)}, {"unit", sym("user")}, {"y-axis", sym("up")}});
  Value origin = M({{"width", I(10)}, {"height", I(10)}, {"unit", sym("user")}, {"y-axis", sym("down")},
                    {"origin", M({{"x", dec(-5, 1)}, {"y", I(0)}})}});
  Value far_origin = M({{"width", I(10)}, {"height", I(10)}, {"unit", sym("user")}, {"y-axis", sym("down")},
                        {"origin", M({{"x", I(1)}, {"y", I(0)}})}});
  Value image = M({{"source", tx("https://example.org/a.png")}, {"role", sym("image")}});
  // The image lies two groups deep, so the gate finds it only by descending through nested
  // children.
  Value nested = M({{"children", S({M({{"children", S({image})}, {"role", sym("group")}})})}, {"role", sym("group")}});
  const std::string precision = "This coordinate precision is preserved read-only. The editing comparison uses a 0.0001 grid.";
  struct Case {
    Value subject;
    std::string reason;
  } cases[] = {
      {subject(), ""},
      {with("space", space_up),
       "This coordinate system is preserved read-only. The editing comparison currently uses downward Y coordinates."},
      // An origin that rounds to zero passes; one that does not is refused.
      {with("space", origin), ""},
      {with("space", far_origin), "This non-zero canvas origin is preserved read-only."},
      // Only the exact 0.0001 grid is editable: 0.00005 would round to it.
      {with("precision", M({{"coordinate", dec(-5, 5)}})), precision},
      {with("precision", M({{"coordinate", dec(-3, 1)}})), precision},
      {with("precision", M({{"coordinate", dec(-8, 10000)}})), ""},
      {subject(S({nested})),
       "This graphic contains an unresolved image. Its source is preserved; embed its image assets before editing."},
      {subject(S({M({{"role", sym("circle")}})})), "An unsupported graphic primitive is preserved read-only."},
  };
  // An empty reason means the graphic can be edited. The precision is compared by value and not by
  // spelling: 10000 at power -8 equals 0.0001 and passes, while the coarser 0.001 is refused just
  // like the finer 0.00005.
  for (const Case& c : cases) EXPECT_EQ(f_vg_gate(c.subject), c.reason);
}

TEST(GraphicMaps, PutKeepsAnnotations) {
  // An annotation is tag 70101 around a pair: the notes first, then the annotated value. A put has
  // to change the map inside the pair and leave the wrapper in place.
  Value annotated = tag(70101, S({S({sym("note")}), M({{"x", I(1)}})}));
  Value put = f_vg_put(annotated, T("y"), I(2));
  EXPECT_TRUE(is_annotation(put));
  EXPECT_TRUE(rt::deep_equal(vk_get(put, "y"), I(2)));
  // Here the annotation is on the old value of x. Replacing 1 with 5 must keep that wrapper, or
  // editing a coordinate would drop its notes.
  Value replaced = f_vg_put(M({{"x", tag(70101, S({S({sym("pt")}), I(1)}))}}), T("x"), I(5));
  EXPECT_TRUE(is_annotation(node::map_get(replaced, "x")));
}

}  // namespace
