// The built-in contracts at work: each passes the rule language's
// examination with the rule counts the vocabularies state, and values that
// the vocabularies admit validate clean while the counter-examples come back
// with their findings, at their paths. Single definitions are tried under a
// contract whose root refers to them, over the catalog's own definitions.
#include <string>
#include <vector>

#include "document/contracts/catalog.h"
#include "document/contracts/check.h"
#include "document/contracts/rules.h"
#include "document/contracts/validate.h"
#include "document/records/contract.h"
#include "support.h"

namespace contracts_test {
namespace {

using velmar::f_vc_catalog;
using velmar::f_vocabulary_validate;

enum Vocabulary : size_t { kRich = 0, kSheet = 1, kGraphic = 2 };

Value contract(Vocabulary v) {
  static const Value& catalog = *new Value(f_vc_catalog());  // never destroyed, as the catalogue itself
  return velmar::records::catalog_entry::contract(rt::item_at(catalog, v));
}
Value definitions(Vocabulary v) {
  const Value entry = contract(v);
  return *node::map_find(entry, "definitions");
}

// The contract whose root is the named definition of the vocabulary.
Value under(Vocabulary v, std::string_view definition) { return Contract(Ref(definition), definitions(v)); }

Value Stamp() { return tag(node::kTagTemporal, tx("2024-05-01")); }
Value Id(std::string_view id) { return S({tag(node::kTagIdentifier, tx(id))}); }
Value Pt(int64_t n) { return Annotated(S({sym("pt")}), I(n)); }
Value Bytes(std::string_view raw) { return node::bytes(raw); }

// A map node with one entry set (replaced in place, or added at the end) or removed.
Value with(const Value& map, std::string_view key, const Value* value) {
  ValueList pairs;
  bool found = false;
  for (const Value& p : node::map_pairs(map)) {
    if (node::payload(node::pair_key(p)).text_view() != key) {
      pairs.push_back(p);
      continue;
    }
    found = true;
    if (value) pairs.push_back(node::pair(tx(key), *value));
  }
  if (!found && value) pairs.push_back(node::pair(tx(key), *value));
  return node::map(std::move(pairs));
}
Value with(const Value& map, std::string_view key, const Value& value) { return with(map, key, &value); }
Value without(const Value& map, std::string_view key) { return with(map, key, nullptr); }

Value rich_subject() {
  return M({{"conforms", Reference("vocab/rich-document/v0")},
            {"title", tx("Report")},
            {"status", sym("draft")},
            {"at", Stamp()},
            {"locale", M({{"language", tx("en")}, {"direction", sym("ltr")}})},
            {"flow", sym("reflowable")},
            {"defaults", M({})}});
}

Value workbook(Value sheet) {
  return M({{"conforms", Reference("vocab/spreadsheet/v0")},
            {"title", tx("Sales")},
            {"summary", tx("Monthly sales")},
            {"status", sym("draft")},
            {"at", Stamp()},
            {"arithmetic", M({{"scale", I(2)}, {"rounding", sym("half-even")}})},
            {"sheets", M({{"main", std::move(sheet)}})}});
}
Value sheet() { return M({{"ordinal", I(0)}, {"title", tx("Main")}, {"rows", I(0)}}); }

Value drawing(Value scene) {
  return M({{"conforms", Reference("vocab/graphic/v0")},
            {"title", tx("Plan")},
            {"status", sym("draft")},
            {"at", Stamp()},
            {"space", M({{"width", I(100)}, {"height", I(100)}, {"unit", sym("user")}, {"y-axis", sym("down")}})},
            {"precision", M({{"coordinate", I(1)}, {"rounding", sym("half-even")}})},
            {"scene", std::move(scene)}});
}
Value point(int64_t x, int64_t y) { return M({{"x", I(x)}, {"y", I(y)}}); }
Value rect(Value extra_key, Value extra_value) {
  const Value base = M({{"role", sym("rect")}, {"x", I(0)}, {"y", I(0)}, {"width", I(5)}, {"height", I(5)}});
  ValueList pairs = node::map_pairs(base);
  if (!extra_key.is_null()) pairs.push_back(node::pair(std::move(extra_key), std::move(extra_value)));
  return node::map(std::move(pairs));
}

TEST(CatalogContracts, PassExaminationWithTheirRuleCounts) {
  const int64_t expected[] = {793, 305, 289};
  for (Vocabulary v : {kRich, kSheet, kGraphic}) {
    Value copy = velmar::canonical_copy(contract(v));
    Value counter = L({Value::native(0)});
    const Value& defs = *node::map_find(copy, "definitions");
    for (const Value& d : node::map_pairs(defs)) velmar::f_vv_check(node::pair_value(d), defs, counter);
    velmar::f_vv_check(*node::map_find(copy, "root"), defs, counter);
    EXPECT_EQ(counter.items().front().as_native(), expected[v]);
    EXPECT_EQ(velmar::examine_contract(copy).rules.size(), static_cast<size_t>(expected[v]));
  }
}

TEST(CatalogContracts, LookUpByVocabularyId) {
  Value catalog = f_vc_catalog();
  for (Vocabulary v : {kRich, kSheet, kGraphic}) {
    const Value& entry = catalog.items()[v];
    EXPECT_TRUE(velmar::f_vc_contract(catalog, velmar::records::catalog_entry::vocabulary(entry)).same(entry));
  }
  for (const char* missing : {"vocab/ui/v0", ""}) {
    Value found = velmar::f_vc_contract(catalog, T(missing));
    ASSERT_TRUE(found.is_list());
    EXPECT_TRUE(found.items().empty()) << missing;
  }
}

struct Case {
  const char* what;
  Value contract;
  Value value;
  Value findings;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_TRUE(Same(f_vocabulary_validate(L({c.contract, c.value})), c.findings)) << c.what;
  }
}

TEST(CatalogContracts, SharedDefinitions) {
  Value annotation = S({sym("external")});
  run({
      {"number: an integer", under(kSheet, "number"), I(7), L({})},
      {"number: a decimal", under(kSheet, "number"), dec(-2, 1250), L({})},
      {"number: a float", under(kSheet, "number"), node::float_bits("f16", "3c00"), L({D({}, "any-of")})},
      {"external reference", under(kGraphic, "external-reference"), Annotated(annotation, Reference("doc#x")),
       L({})},
      {"external reference with a second annotation", under(kGraphic, "external-reference"),
       Annotated(S({sym("external"), sym("more")}), Reference("doc#x")), L({D({Content(), Index(0)}, "tuple-length")})},
      {"integer array under tag 64", under(kSheet, "integer-array"), tag(64, Bytes("\x01")), L({})},
      {"a float array", under(kGraphic, "integer-array"), tag(80, Bytes(std::string("\x3c\x00", 2))),
       L({D({}, "any-of")})},
      {"a colour token", under(kGraphic, "@vocab/ui/v0#colour-token"), sym("accent"), L({})},
      {"a symbol of no token", under(kGraphic, "@vocab/ui/v0#colour-token"), sym("none"), L({D({}, "enum")})},
      {"an empty reference", under(kRich, "reference"), Reference(""), L({D({Content()}, "min")})},
      {"a hash without bytes", under(kRich, "hash"), tag(node::kTagHash, S({tx("sha256"), Bytes("")})),
       L({D({Content(), Index(1)}, "min")})},
  });
}

TEST(CatalogContracts, RichDocument) {
  Value para = M({{"block", sym("paragraph")}, {"content", S({tx("Hello")})}});
  Value runs = S({tx(""), M({{"kind", sym("text")}, {"text", tx("")}}),
                  Annotated(Id("r1"), M({{"kind", sym("link")}, {"content", S({})}, {"to", tx("https://example.org")}})),
                  M({{"kind", sym("marker")}, {"text", tx("x")}, {"for", sym("index")}})});
  Value defaults = M({{"size", Pt(12)},
                      {"weight", I(700)},
                      {"colour", tx("#26342e")},
                      {"fill", sym("none")},
                      {"family", sym("sans")},
                      {"features", S({tx("liga")})},
                      {"width", sym("fill")},
                      {"line-numbers", sym("none")}});
  run({
      {"the seven required keys", under(kRich, "keys"), rich_subject(), L({})},
      {"no title", under(kRich, "keys"), without(rich_subject(), "title"), L({D({Key("title")}, "required")})},
      {"an empty title, empty content and doc", under(kRich, "keys"),
       with(with(with(rich_subject(), "title", tx("")), "content", S({})), "doc", tx("")),
       L({D({Key("title")}, "min")})},
      {"a key outside the 32", under(kRich, "keys"), with(rich_subject(), "colour", tx("red")),
       L({D({Key("colour")}, "unknown-field")})},
      {"checks must not be empty", under(kRich, "keys"), with(rich_subject(), "checks", S({})),
       L({D({Key("checks")}, "min")})},
      {"a direction outside ltr and rtl", under(kRich, "locale-keys"),
       M({{"language", tx("en")}, {"direction", sym("up")}}), L({D({Key("direction")}, "enum")})},
      {"a paragraph and a separator", under(kRich, "keys"),
       with(rich_subject(), "content", S({para, M({{"block", sym("separator")}})})), L({})},
      {"an identified block", under(kRich, "block"), Annotated(Id("b1"), para), L({})},
      {"an identifier of no text", under(kRich, "block"), Annotated(Id(""), para), L({D({}, "any-of")})},
      {"two identifiers", under(kRich, "block"),
       Annotated(S({tag(node::kTagIdentifier, tx("a")), tag(node::kTagIdentifier, tx("b"))}), para),
       L({D({}, "any-of")})},
      {"a kind as plain text", under(kRich, "block"), M({{"block", tx("separator")}}), L({D({}, "any-of")})},
      {"a paragraph without content", under(kRich, "block"), M({{"block", sym("paragraph")}}),
       L({D({}, "any-of")})},
      {"children on a paragraph", under(kRich, "block"), with(para, "children", S({})), L({D({}, "any-of")})},
      {"a form without controls", under(kRich, "block"),
       M({{"block", sym("form")}, {"name", S({})}, {"children", S({})}, {"controls", M({})}}), L({D({}, "any-of")})},
      {"bare texts and runs as children", under(kRich, "block"),
       M({{"block", sym("list-item")}, {"children", S({tx("x"), S({tx("y")}), para})}}), L({})},
      {"with beside a kernel kind", under(kRich, "block"), with(para, "with", M({})), L({D({}, "any-of")})},
      {"a derived use", under(kRich, "block"),
       M({{"block", Reference("derived.x")}, {"with", M({})}, {"only-when", S({sym("print")})}}), L({})},
      {"an empty only-when", under(kRich, "block"), M({{"block", Reference("derived.x")}, {"only-when", S({})}}),
       L({D({}, "any-of")})},
      {"runs of every shape", under(kRich, "runs"), runs, L({})},
      {"a tab with text", under(kRich, "run"), M({{"kind", sym("tab")}, {"text", tx("x")}}), L({D({}, "any-of")})},
      {"an identified bare text", under(kRich, "run"), Annotated(Id("r"), tx("x")), L({D({}, "any-of")})},
      {"a destination that is a map", under(kRich, "destination"), M({}), L({D({}, "any-of")})},
      {"formats that the properties admit", under(kRich, "properties"), defaults, L({})},
      {"weight 450", under(kRich, "properties"), M({{"weight", I(450)}}), L({D({Key("weight")}, "enum")})},
      {"none as a colour", under(kRich, "properties"), M({{"colour", sym("none")}}),
       L({D({Key("colour")}, "any-of")})},
      {"a feature of three code points", under(kRich, "properties"), M({{"features", S({tx("lig")})}}),
       L({D({Key("features"), Index(0)}, "min")})},
      {"a length with two units", under(kRich, "length"), Annotated(S({sym("pt"), sym("em")}), I(1)),
       L({D({Content(), Index(0)}, "max")})},
      {"a tab stop without at", under(kRich, "properties"), M({{"tabs", S({M({{"align", sym("start")}})})}}),
       L({D({Key("tabs"), Index(0), Key("at")}, "required")})},
      {"an ink of five values", under(kRich, "ink-keys"),
       M({{"doc", tx("d")},
          {"model", sym("cmyk")},
          {"fallback", tx("#000")},
          {"values", S({I(0), I(0), I(0), I(0), I(0)})}}),
       L({D({Key("values")}, "max")})},
      {"a span of no keys", under(kRich, "span-keys"), M({}), L({})},
      {"a signature of another algorithm and no bytes", under(kRich, "signature-keys"),
       M({{"algorithm", sym("rsa")},
          {"key", tag(node::kTagHash, S({tx("sha256"), Bytes("k")}))},
          {"value", Bytes("")},
          {"covers", tag(node::kTagHash, S({tx("sha256"), Bytes("c")}))}}),
       L({D({Key("value")}, "min"), D({Key("algorithm")}, "enum")})},  // canonical key order
  });
}

TEST(CatalogContracts, Spreadsheet) {
  Value column = M({{"at", I(0)}, {"type", sym("number")}, {"values", tag(64, Bytes("\x01"))}});
  auto formula = [](Value f) { return M({{"at", S({I(0), I(0)})}, {"type", sym("number")}, {"value", Null()},
                                         {"formula", std::move(f)}}); };
  Value row = M({{"op", sym("row")}});
  run({
      {"a workbook of one sheet", under(kSheet, "keys"), workbook(sheet()), L({})},
      {"no sheets", under(kSheet, "keys"), with(workbook(sheet()), "sheets", M({})), L({D({Key("sheets")}, "min")})},
      {"a status of the rich document", under(kSheet, "keys"), with(workbook(sheet()), "status", sym("final")),
       L({D({Key("status")}, "enum")})},
      {"a negative scale", under(kSheet, "arithmetic-keys"), M({{"scale", I(-1)}, {"rounding", sym("down")}}),
       L({D({Key("scale")}, "min")})},
      {"a typed array of values", under(kSheet, "column-keys"), column, L({})},
      {"a formula but no values", under(kSheet, "column-keys"),
       with(without(column, "values"), "formula", row), L({D({Key("values")}, "required")})},
      {"empty identities, empty cells", under(kSheet, "sheet-keys"),
       with(with(sheet(), "identities", S({})), "cells", M({})), L({D({Key("cells")}, "min")})},
      {"a position of three integers", under(kSheet, "position"), S({I(0), I(0), I(0)}), L({D({}, "tuple-length")})},
      {"a span of 0", under(kSheet, "span"), S({I(0), I(1)}), L({D({Index(0)}, "min")})},
      {"blanks and errors are values", under(kSheet, "vector"), S({Null(), sym("div-zero"), tx("x"), B(true)}), L({})},
      {"another symbol is no value", under(kSheet, "value"), sym("maybe"), L({D({}, "any-of")})},
      {"round without scale or rounding", under(kSheet, "cell-keys"), formula(M({{"op", sym("round")}, {"a", row}})),
       L({})},
      {"prior of the empty map", under(kSheet, "expression-keys"),
       M({{"op", sym("prior")}, {"of", M({})}, {"initial", row}}), L({})},
      {"text-of without scale", under(kSheet, "cell-keys"), formula(M({{"op", sym("text-of")}, {"a", row}})),
       L({D({Key("formula")}, "any-of")})},
      {"add of one term", under(kSheet, "expression-keys"), M({{"op", sym("add")}, {"terms", S({row})}}),
       L({D({}, "any-of")})},
      {"an operation of no member", under(kSheet, "expression-keys"), M({{"op", sym("find")}}),
       L({D({}, "any-of")})},
      {"a reference without name", under(kSheet, "named-reference"), M({{"sheet", sym("other")}}),
       L({D({Key("name")}, "required")})},
  });
}

TEST(CatalogContracts, Graphic) {
  Value accent = M({{"paint", sym("accent")}});
  Value text = M({{"role", sym("text")}, {"x", I(0)}, {"y", I(0)}, {"content", tx("Hi")}, {"font", S({sym("sans")})},
                  {"size", I(12)}});
  auto line = [](size_t points) {
    ValueList items;
    for (size_t i = 0; i < points; ++i) items.push_back(point(static_cast<int64_t>(i), 0));
    return M({{"role", sym("polyline")}, {"points", node::seq(std::move(items))}});
  };
  run({
      {"an empty scene", under(kGraphic, "keys"), drawing(S({})), L({})},
      {"a polyline of three points", under(kGraphic, "primitive-keys"), line(3), L({})},
      {"a polyline of two points", under(kGraphic, "primitive-keys"), line(2), L({D({}, "any-of")})},
      {"a token paint, no other vocabulary at hand", under(kGraphic, "primitive-keys"),
       rect(tx("fill"), accent), L({})},
      {"a paint of no token", under(kGraphic, "fill-keys"), M({{"paint", sym("sparkle")}}),
       L({D({Key("paint")}, "any-of")})},
      {"rounding down", under(kGraphic, "precision-keys"), M({{"coordinate", I(1)}, {"rounding", sym("down")}}),
       L({D({Key("rounding")}, "enum")})},
      {"a text styled by reference", under(kGraphic, "primitive-keys"), with(text, "styled", Reference("styles.a")),
       L({})},
      {"a text whose style is a reference", under(kGraphic, "primitive-keys"),
       with(text, "style", Reference("styles.a")), L({D({}, "any-of")})},
      {"a rect in italic", under(kGraphic, "primitive-keys"), rect(tx("style"), sym("italic")), L({D({}, "any-of")})},
      {"an image of any source", under(kGraphic, "primitive-keys"),
       M({{"role", sym("image")}, {"x", I(0)}, {"y", I(0)}, {"width", I(1)}, {"height", I(1)}, {"source", Bytes("p")}}),
       L({})},
      {"a colour literal of six characters", under(kGraphic, "ramp"), S({M({{"at", I(0)}, {"colour", tx("#12345")}})}),
       L({D({Index(0), Key("colour")}, "min")})},
      {"a path of plain integers", under(kGraphic, "clip-path"),
       M({{"ops", S({I(0)})}, {"coords", tag(72, Bytes(""))}}),
       L({D({Key("ops")}, "any-of")})},
      {"a stroke without width", under(kGraphic, "stroke-keys"), accent, L({D({Key("width")}, "required")})},
      {"empty paints, ramps and styles", under(kGraphic, "keys"),
       with(with(with(drawing(S({})), "paints", M({})), "ramps", M({})), "styles", M({})), L({})},
  });
}

}  // namespace
}  // namespace contracts_test
