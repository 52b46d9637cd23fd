/*
 * Checks the functions that read a rich document for display: sizes in points, resolved styles,
 * figures and pictures, contents entries, note targets, node equality and table regularity. The
 * nodes go straight to the velmar::f_vd_ functions, with no state or dispatcher between. Several
 * of these give runtime lists that are read by slot, with an empty text for a value that is unset
 * or cannot be shown. Input that is refused outright is compared by its message.
 */
#include <gtest/gtest.h>

#include <string>

#include "builders.h"
#include "document/records/generated/values.h"
#include "document/records/rich_view.h"
#include "document/rich/rich.h"

namespace {

using namespace rich_test;
using velmar::f_vd_style;

// RunStyle slots: bold, italic, underline, strikethrough, colour, family, size.
Value plain_style() {
  return L({Value::boolean(false), Value::boolean(false), Value::boolean(false), Value::boolean(false), T(""), T(""),
            T("")});
}
// A node with nothing but a format, so no named style takes part in the result.
Value with_format(Value format) { return M({{"format", std::move(format)}}); }

// dec takes an exponent and a mantissa: dec(-2, 1050) is 10.50, shown as 10.5. An inch is 72
// points, so 10 mm is 10 / 25.4 * 72 = 28.346 after rounding, and 1.5 em over 12 gives 18.
TEST(RichContent, SizesInPoints) {
  struct Case {
    const char* name;
    Value size;
    // The inherited size in points, which an em multiplies; empty when there is none.
    const char* inherited;
    const char* points;
  } cases[] = {
      {"points with trailing zeros", length(dec(-2, 1050), "pt"), "", "10.5"},
      {"inches", length(I(1), "in"), "", "72"},
      {"millimetres round to three places", length(I(10), "mm"), "", "28.346"},
      {"an inch of millimetres", length(dec(-1, 254), "mm"), "", "72"},
      {"em over an inherited size", length(dec(-1, 15), "em"), "12", "18"},
      {"em without an inherited size", length(I(2), "em"), "", ""},
      {"em over 11", length(I(2), "em"), "11", "22"},
      {"an unknown unit", length(I(2), "px"), "", ""},
      {"a bare number", I(12), "", ""},
      {"a text value", length(tx("12"), "pt"), "", ""},
      // Sizes of zero or below cannot be shown and count as unset.
      {"a negative size", length(I(-12), "pt"), "", ""},
      {"a negative decimal size", length(dec(-1, -105), "pt"), "", ""},
      {"a zero size", length(I(0), "pt"), "", ""},
      {"a negative em", length(I(-1), "em"), "12", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velmar::f_vd_size(c.size, T(c.inherited)).text_view(), c.points) << c.name;
  }
  // A float is not treated as unset like the other unusable sizes: it fails the call.
  EXPECT_EQ(failure([] { velmar::f_vd_size(length(node::float_bits("f16", "3c00"), "pt"), T("")); }),
            "invalid spreadsheet value; validate the structural contract first");
  // Trailing zeros go; the sign stays.
  EXPECT_EQ(velmar::f_vd_decimal_text(L({Value::native(-1050), Value::native(2)})).text_view(), "-10.5");
  // The arguments are the digits and the number of decimal places. Zero keeps a single digit
  // however many places it has.
  EXPECT_EQ(velmar::f_vd_decimal_text(L({Value::native(0), Value::native(3)})).text_view(), "0");
}

TEST(RichContent, NegativeSizesLeaveTheInheritedSize) {
  Value s = subject(S({}), {{"defaults", M({{"size", length(I(12), "pt")}})}});
  // The second argument is the inherited style, here 12 pt from the subject's defaults. The
  // unusable -3 pt counts as unset and so does not overwrite it.
  Value style = f_vd_style(with_format(M({{"size", length(I(-3), "pt")}})), velmar::f_vd_defaults(s), s);
  EXPECT_EQ(text_at(style, velmar::rich::views::style::kFontSize), "12");
}

TEST(RichContent, StyleResolution) {
  Value underline = S({M({{"kind", sym("underline")}})});
  // Styles a and b are based on each other. Resolving a must apply b first, for bold and upright,
  // and then a, whose italic wins; the reverse order would end upright.
  Value styles =
      M({{"a", M({{"based-on", ref("styles.b")}, {"properties", M({{"slant", sym("italic")}})}})},
         {"b", M({{"based-on", ref("styles.a")}, {"properties", M({{"weight", I(700)}, {"slant", sym("upright")}})}})},
         {"orphan", M({{"based-on", ref("styles.missing")}, {"properties", M({{"colour", tx("#010203")}})}})},
         {"lined", M({{"properties", M({{"decoration", underline}})}})}});
  // The last entry of a stack decides: body ends in the generic serif, while named ends in a font
  // name and so gives no family.
  Value fonts = M({{"body", M({{"stack", S({tx("Noto Serif"), sym("serif")})}})},
                   {"named", M({{"stack", S({sym("sans"), tx("Some Font")})}})}});
  Value s = subject(S({}), {{"styles", styles}, {"fonts", fonts}, {"defaults", M({{"weight", I(700)}})}});
  // Bold through weight 700, so that a format of weight 400 has something to switch off. Weight
  // 800 is also not bold, so the test for bold is not a lower bound.
  Value base = velmar::f_vd_defaults(s);
  struct Case {
    const char* name;
    Value node;
    Value inherited;
    std::vector<int> flags;  // bold, italic, underline, strikethrough
    const char* colour;
    const char* family;
  } cases[] = {
      {"a cycle applies the base once, then the style",
       M({{"style", ref("styles.a")}}),
       plain_style(),
       {1, 1, 0, 0},
       "",
       ""},
      {"an undeclared base applies only the style",
       M({{"style", ref("styles.orphan")}}),
       plain_style(),
       {0, 0, 0, 0},
       "#010203",
       ""},
      {"weight 400 under bold defaults", with_format(M({{"weight", I(400)}})), base, {0, 0, 0, 0}, "", ""},
      {"weight 800 is not bold", with_format(M({{"weight", I(800)}})), plain_style(), {0, 0, 0, 0}, "", ""},
      {"an empty decoration clears an inherited underline",
       M({{"style", ref("styles.lined")}, {"format", M({{"decoration", S({})}})}}),
       plain_style(),
       {0, 0, 0, 0},
       "",
       ""},
      {"a font whose stack ends in a generic family",
       with_format(M({{"family", ref("fonts.body")}})),
       plain_style(),
       {0, 0, 0, 0},
       "",
       "serif"},
      {"a stack ending in a font name keeps the inherited family",
       with_format(M({{"family", ref("fonts.named")}})),
       L({Value::boolean(false), Value::boolean(false), Value::boolean(false), Value::boolean(false), T(""), T("mono"),
          T("")}),
       {0, 0, 0, 0},
       "",
       "mono"},
      {"a colour token leaves the colour",
       with_format(M({{"colour", sym("accent")}})),
       plain_style(),
       {0, 0, 0, 0},
       "",
       ""},
  };
  for (const Case& c : cases) {
    Value r = velmar::f_vd_resolved_style(c.node, c.inherited, s);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(at(r, i).as_bool(), c.flags[i] == 1) << c.name << " slot " << i;
    EXPECT_EQ(text_at(r, velmar::rich::views::style::kColour), c.colour) << c.name;
    EXPECT_EQ(text_at(r, velmar::rich::views::style::kFamily), c.family) << c.name;
  }
  // A format of the wrong shape is an error, not an unset format.
  EXPECT_EQ(failure([&] { f_vd_style(with_format(tx("bold")), plain_style(), s); }), "expected map");
}

TEST(RichContent, ExtentsIndentsAndFigures) {
  // 8.5 in is 612 points and keeps its decimal place as 612.0, unlike the sizes above. An extent
  // in millimetres gives an empty text here.
  Value extent = M({{"width", length(dec(-1, 85), "in")}, {"height", length(I(210), "mm")}});
  EXPECT_EQ(velmar::f_vd_points(extent, T("width")).text_view(), "612.0");
  EXPECT_EQ(velmar::f_vd_points(extent, T("height")).text_view(), "");
  struct Indent {
    Value format;
    // -1 marks an indentation that is present but not given as whole points: 0.5 in counts as such
    // although it equals 36 pt. No indentation gives 0.
    int64_t points;
  } indents[] = {{M({{"indent-start", length(I(18), "pt")}}), 18},
                 {M({{"indent-start", length(dec(-1, 5), "in")}}), -1},
                 {M({{"indent-start", length(dec(-1, 125), "pt")}}), -1},
                 {M({}), 0}};
  for (const Indent& c : indents) {
    EXPECT_EQ(velmar::f_vd_indent_value(block("paragraph", {{"format", c.format}})).as_native(), c.points);
  }
  Value digest = node::tagged(node::kTagHash, S({tx("sha-256"), node::bytes("\x01\xab")}));
  // The three resources differ in what can be shown: logo has its bytes, declared has only a
  // digest, and the key a.b contains the dot that separates the steps of a reference.
  Value resources =
      M({{"logo", M({{
                         "media-type",
                         tx("image/png"),
                     },
                     {"digest", digest},
                     {"bytes", node::bytes("PNG")},
                     {"extent", M({{"width", length(I(10), "pt")}, {"height", length(I(1), "in")}})}})},
         {"declared",
          M({{"media-type", tx("image/jpeg")}, {"digest", digest}, {"extent", M({{"width", length(I(5), "pt")}})}})},
         {"a.b", M({{"media-type", tx("image/png")}, {"bytes", node::bytes("x")}})}});
  Value s = subject(S({}), {{"resources", resources}});
  struct Figure {
    const char* source;
    // The key is filled only for logo. Without bytes, declared still gives its type, digest and
    // width; resources.a.b does not resolve, which leaves just the caption.
    std::vector<std::string> texts;  // key, media type, digest, width, height, caption
  } figures[] = {
      {"resources.logo", {"logo", "image/png", "01ab", "10", "72", "Logo"}},
      {"resources.declared", {"", "image/jpeg", "01ab", "5", "", "Logo"}},
      {"resources.a.b", {"", "", "", "", "", "Logo"}},
  };
  for (const Figure& f : figures) {
    Value view = velmar::f_vd_figure(block("figure", {{"source", ref(f.source)}, {"name", S({tx("Logo")})}}), s);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(text_at(view, i), f.texts[i]) << f.source << " slot " << i;
    EXPECT_FALSE(at(view, velmar::rich::views::figure::kDecorative).as_bool());
  }
  Value doc = document(s);
  Value picture = velmar::f_vd_resource(doc, T("report"), T("logo"));
  EXPECT_EQ(text_at(picture, velmar::rec::resource::kMediaType), "image/png");
  // Bytes are handed over as lowercase hex: P, N and G are 50, 4e and 47.
  EXPECT_EQ(text_at(picture, velmar::rec::resource::kBytes), "504e47");
  // A picture that is only declared is refused like one that does not exist.
  for (const char* key : {"declared", "missing"}) {
    EXPECT_EQ(failure([&] { velmar::f_vd_resource(doc, T("report"), T(key)); }),
              "This picture is not stored in the document");
  }
}

TEST(RichContent, ContentsNotesEqualityAndTables) {
  Value blocks = S({block(
      "section",
      {{"name", S({tx("One")})},
       {"children", S({block("section", {{"name", S({tx("Two")})},
                                         {"children", S({block("section", {{"name", S({tx("Three")})}})})}})})}})});
  // The numbers are the starting level and the deepest level listed, so the section Three, at
  // level 3, is left out.
  Value entries =
      velmar::f_vd_contents(node::payload(blocks), path({"report", "content"}), Value::native(0), Value::native(2));
  ASSERT_EQ(entries.items().size(), 2u);
  // An entry is title, path of the name and level. Positions in a path are texts, like keys.
  EXPECT_TRUE(
      same(entries.items().back(), L({T("Two"), path({"report", "content", "0", "children", "0", "name"}), Value::native(2)})));

  Value note = M({{"kind", sym("note")}, {"to", ref("notes.a")}});
  Value body = S({para(S({note, M({{"kind", sym("note")}, {"to", ref("notes.b")}})})), para(S({note}))});
  // The body refers to a, b and a again; each target is listed once, in the order of its first
  // reference.
  Value targets = velmar::f_vd_note_targets(body, L({}));
  EXPECT_TRUE(same(targets, L({T("notes.a"), T("notes.b")})));

  // This equality is strict: the order of keys and the spelling of an integer both count.
  EXPECT_FALSE(velmar::f_vd_equal(M({{"a", I(1)}, {"b", I(2)}}), M({{"b", I(2)}, {"a", I(1)}})));
  EXPECT_FALSE(velmar::f_vd_equal(node::integer_text("1"), node::integer_text("01")));
  EXPECT_TRUE(velmar::f_vd_equal(M({{"a", S({I(1)})}}), M({{"a", S({I(1)})}})));

  Value c = block("table-cell", {{"content", S({tx("x")})}});
  Value r = block("table-row", {{"children", S({c, c})}});
  // A table is regular when it has rows of equal length made of plain cells. The mere presence of
  // span or headers rules it out, even with an empty value.
  struct Table {
    const char* name;
    Value children;
    bool safe;
  } tables[] = {
      {"regular", S({r, r}), true},
      {"no rows", S({}), false},
      {"unequal rows", S({r, block("table-row", {{"children", S({c})}})}), false},
      {"a spanning cell", S({block("table-row", {{"children", S({c, block("table-cell", {{"span", M({})}})})}})}),
       false},
      {"header references", S({block("table-row", {{"children", S({block("table-cell", {{"headers", S({})}}), c})}})}),
       false},
      {"a repeated row", S({block("table-row", {{"children", S({c, c})}, {"repeat", B(true)}})}), false},
      {"an identified cell", S({block("table-row", {{"children", S({c, identified("x", c)})}})}), false},
  };
  for (const Table& t : tables) {
    EXPECT_EQ(velmar::f_vd_table_safe(block("table", {{"children", t.children}})).as_bool(), t.safe) << t.name;
  }
}

}  // namespace
