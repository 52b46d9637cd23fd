/*
 * Exercises the respelling of rich documents between a short canonical form and a long expanded
 * one. Fixed tables pin single rewrites and refusal messages, and a depth test pins the nesting
 * limit. A seeded generator then builds canonical bodies, which are expanded, made canonical again
 * and must come back equal. The last tests go through the document-level entry, which respells
 * rich subjects and leaves a spreadsheet alone, and through the host entry, which works on
 * exported host values.
 */
#include "document/rich/spelling/spelling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "builders.h"
#include "document/rich/rich.h"

namespace {

using namespace rich_test;
namespace rs = rich_document_spelling;

Value canonical(const Value& n) { return rs::f_rich_document_spelling(L({T("canonical"), n})); }
Value expand(const Value& n) { return rs::f_rich_document_spelling(L({T("expand"), n})); }

Value cell(Value content) { return block("table-cell", {{"content", std::move(content)}}); }
Value item_of(Value children) { return block("list-item", {{"children", std::move(children)}}); }
Value row(std::initializer_list<Value> cells) { return block("table-row", {{"children", S(cells)}}); }
Value list(std::initializer_list<Value> items) { return block("list", {{"children", S(items)}}); }

// Short forms are a bare text node or a seq of runs standing where a cell or item block would be.
// An item whose only child is the plain paragraph x collapses to its content and then shortens to
// the bare text x. A span, a paragraph style or a second paragraph would be lost that way, so
// those blocks stay.
TEST(RichSpelling, CanonicalAndExpandedForms) {
  Value styled = run("b", M({{"weight", I(700)}}));
  struct Case {
    const char* name;
    const char* command;
    Value input;
    Value expected;
  } cases[] = {
      {"plain cells become their text or runs", "canonical", row({cell(S({tx("a")})), cell(S({styled}))}),
       row({tx("a"), S({styled})})},
      {"a cell with a span stays a block", "canonical",
       row({block("table-cell", {{"content", S({tx("a")})}, {"span", M({{"columns", I(2)}})}})}),
       row({block("table-cell", {{"content", S({tx("a")})}, {"span", M({{"columns", I(2)}})}})})},
      {"a header is never shortened", "canonical",
       row({block("table-header", {{"scope", sym("column")}, {"content", S({tx("h")})}})}),
       row({block("table-header", {{"scope", sym("column")}, {"content", S({tx("h")})}})})},
      {"an item of one plain paragraph collapses and shortens", "canonical", list({item_of(S({para("x")}))}),
       list({tx("x")})},
      {"a styled paragraph keeps its item's children", "canonical",
       list({item_of(S({block("paragraph", {{"content", S({tx("x")})}, {"style", ref("styles.s")}})}))}),
       list({item_of(S({block("paragraph", {{"content", S({tx("x")})}, {"style", ref("styles.s")}})}))})},
      {"two paragraphs stay children", "canonical", item_of(S({para("x"), para("y")})),
       item_of(S({para("x"), para("y")}))},
      {"both content and children pass canonical spelling", "canonical",
       block("list-item", {{"content", S({tx("a")})}, {"children", S({})}}),
       block("list-item", {{"content", S({tx("a")})}, {"children", S({})}})},
      {"short list entries expand to items holding a paragraph", "expand", list({tx("a"), S({styled})}),
       list({item_of(S({para(S({tx("a")}))})), item_of(S({para(S({styled}))}))})},
      {"a holder's text content expands to a paragraph of that text", "expand", cell(tx("a")),
       block("table-cell", {{"children", S({block("paragraph", {{"content", tx("a")}})})}})},
      {"scalars and maps without a block pass unchanged", "expand", M({{"x", I(1)}}), M({{"x", I(1)}})},
  };
  for (const Case& c : cases) {
    Value out = rs::f_rich_document_spelling(L({T(c.command), c.input}));
    EXPECT_TRUE(same(out, c.expected)) << c.name;
    // Applying the same spelling again changes nothing.
    EXPECT_TRUE(same(rs::f_rich_document_spelling(L({T(c.command), out})), out)) << c.name;
  }
}

// Expand is the strict direction: it refuses a holder with both keys or neither, while canonical
// lets one with both pass in the table above. Both commands refuse :children that is not a seq.
// Messages are compared in full.
TEST(RichSpelling, Refusals) {
  struct Case {
    const char* command;
    Value input;
    const char* message;
  } cases[] = {
      {"expand", block("list-item", {{"content", S({})}, {"children", S({})}}),
       "rich-document: a cell, header, item or definition carries exactly one of :content and :children"},
      {"expand", block("definition", {}),
       "rich-document: a cell, header, item or definition carries exactly one of :content and :children"},
      {"expand", block("table-row", {{"children", tx("a")}}), "rich-document: :children is a sequence"},
      {"canonical", block("list", {{"children", tx("a")}}), "rich-document: :children is a sequence"},
      {"canonical", block("table-cell", {{"children", tx("a")}}), "rich-document: :children is a sequence"},
      {"Expand", M({}), "rich-document spelling: the commands are expand and canonical"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { rs::f_rich_document_spelling(L({T(c.command), c.input})); }), c.message) << c.command;
  }
  // With the node left out, the argument list has one item, and reading the second fails with the
  // plain index message, not a spelling message.
  EXPECT_EQ(failure([&] { rs::f_rich_document_spelling(L({T("expand")})); }), "index out of bounds");
}

// A text node `depth` levels below the root: seqs in seqs.
Value nested(int depth) {
  Value n = tx("deep");
  for (int i = 0; i < depth; ++i) n = S({n});
  return n;
}

// The root is level 0, so nested(255) puts the text at level 255, the deepest accepted, and
// nested(256) is the first refused. Both commands share the limit.
TEST(RichSpelling, DepthLimit) {
  for (const char* command : {"canonical", "expand"}) {
    Value ok = nested(255);
    EXPECT_TRUE(same(rs::f_rich_document_spelling(L({T(command), ok})), ok)) << command;
    EXPECT_EQ(failure([&] {
                rs::f_rich_document_spelling(L({T(command), nested(256)}));
              }),
              "rich-document depth limit")
        << command;
  }
  // Map values count one level each, like seq items.
  Value deep = tx("x");
  // Each turn adds two levels, a map and the seq in it, so 128 turns put the text at level 256,
  // just past the limit. If map values were not counted, it would sit at level 128 and pass.
  for (int i = 0; i < 128; ++i) deep = M({{"k", S({deep})}});
  EXPECT_EQ(failure([&] { canonical(deep); }), "rich-document depth limit");
}

// A small deterministic generator of canonical rich-document bodies.
class Corpus {
 public:
  explicit Corpus(uint64_t seed) : state_(seed) {}

  Value body() {
    ValueList blocks;
    for (int i = 0, n = pick(6) + 1; i < n; ++i) blocks.push_back(any_block(3));
    // The generator also emits long spellings, such as an item whose only child is a plain
    // paragraph. Without this step the round trip would be compared with a form it does not
    // return.
    return canonical(S(std::move(blocks)));
  }

 private:
  // One linear congruential step, wrapping modulo 2^64. The shift keeps the upper 31 bits, which
  // fit a non-negative int and vary better than the low ones. The result lies in 0 to n-1, and n
  // must be positive since it is the divisor.
  int pick(int n) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state_ >> 33) % static_cast<uint64_t>(n));
  }
  Value runs() {
    ValueList items;
    for (int i = 0, n = pick(3); i < n; ++i) {
      items.push_back(pick(2) ? tx(std::string("t") + std::to_string(i)) : bold("b"));
    }
    return S(std::move(items));
  }
  Value maybe_identified(Value n) {
    return pick(4) == 0 ? identified(std::string("id") + std::to_string(pick(99)), n) : n;
  }
  // A holder with exactly one of content (always a seq) and children.
  Value holder(const std::string& kind, int depth) {
    ValueList pairs{node::pair(node::text("block"), sym(kind))};
    if (kind == "table-header") pairs.push_back(node::pair(node::text("scope"), sym("column")));
    // pick(2) runs first, so a draw is used up even at depth 0. Depth 0 forces content, which ends
    // the recursion and keeps any_block from getting a negative depth.
    if (pick(2) || depth == 0) {
      pairs.push_back(node::pair(node::text("content"), runs()));
    } else {
      ValueList children;
      for (int i = 0, n = pick(3) + 1; i < n; ++i) children.push_back(any_block(depth - 1));
      pairs.push_back(node::pair(node::text("children"), S(std::move(children))));
    }
    if (pick(4) == 0) pairs.push_back(node::pair(node::text("format"), M({{"align", sym("center")}})));
    return maybe_identified(node::map(std::move(pairs)));
  }
  Value entry(const std::string& kind, int depth) {
    switch (pick(4)) {
      case 0:
        return tx("short");
      case 1:
        return runs();
      default:
        return holder(kind, depth);
    }
  }
  Value container(const std::string& kind, const std::string& entry_kind, int depth) {
    ValueList children;
    for (int i = 0, n = pick(4); i < n; ++i) {
      children.push_back(entry_kind == "table-cell" && pick(5) == 0 ? holder("table-header", depth)
                                                                    : entry(entry_kind, depth));
    }
    return maybe_identified(block(kind, {{"children", S(std::move(children))}}));
  }
  Value any_block(int depth) {
    // At depth 0 only the two leaf blocks can be drawn. The nesting cases all pass on depth - 1,
    // so the recursion ends.
    switch (depth == 0 ? pick(2) : pick(7)) {
      case 0:
        return para(runs());
      case 1:
        return block("code", {{"lines", S({tx("x = 1")})}});
      case 2:
        return container("list", "list-item", depth - 1);
      case 3: {
        ValueList rows;
        for (int i = 0, n = pick(3) + 1; i < n; ++i) rows.push_back(container("table-row", "table-cell", depth - 1));
        return block("table", {{"name", S({tx("T")})}, {"children", S(std::move(rows))}});
      }
      case 4: {
        ValueList defs{block("term", {{"content", runs()}}), holder("definition", depth - 1)};
        return block("definition-list", {{"children", S(std::move(defs))}});
      }
      case 5:
        return block("quotation", {{"children", S({any_block(depth - 1)})}, {"source", runs()}});
      default:
        // The elements of a braced list are evaluated left to right, so the name and both children
        // take their draws in a fixed order whatever the compiler.
        return block("section", {{"name", runs()}, {"children", S({any_block(depth - 1), any_block(depth - 1)})}});
    }
  }

  uint64_t state_;
};

TEST(RichSpelling, CanonicalOfExpandedGivesBackTheDocument) {
  int respelled = 0;
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    Value d = subject(Corpus(seed).body());
    Value expanded = expand(d);
    respelled += !same(expanded, d);
    Value round = canonical(expanded);
    ASSERT_EQ(cbor(round), cbor(d)) << "seed " << seed;
    ASSERT_TRUE(same(round, d)) << "seed " << seed;  // pair order too
  }
  EXPECT_GT(respelled, 200);  // the corpus really holds short forms
}

TEST(RichSpelling, DocumentSpellingRespellsOnlyRichSubjects) {
  Value sheet = M({{"conforms", ref("vocab/spreadsheet/v0")}, {"children", S({tx("kept")})}});
  Value rich = subject(S({list({item_of(S({para("x")}))})}));
  Value doc = M({{"sheet", sheet}, {"report", rich}});
  // True leaves rich subjects canonical, false asks for the editor form. The sheet's bare text
  // child looks like a short entry but must survive both calls, as its subject conforms to another
  // vocabulary.
  Value canonical_only = velmar::f_vd_document_spelling(doc, Value::boolean(true));
  Value expected_rich = subject(S({list({tx("x")})}));
  EXPECT_TRUE(same(canonical_only, M({{"sheet", sheet}, {"report", expected_rich}})));
  // The editor form writes every short list entry as a two-entry block again.
  Value editor = velmar::f_vd_document_spelling(doc, Value::boolean(false));
  // This differs from the result of expand, which would give the item :children holding a
  // paragraph; the editor form keeps the runs directly under :content.
  Value expected_editor = subject(S({list({block("list-item", {{"content", S({tx("x")})}})})}));
  EXPECT_TRUE(same(editor, M({{"sheet", sheet}, {"report", expected_editor}})));
}

TEST(RichSpelling, HostEntryRespellsHostValues) {
  Value host = rt::r_export(L({T("canonical"), list({item_of(S({para("x")}))})}));
  // The expected list takes the same export and import trip as the result, so a difference made by
  // the trip itself cannot fail the test.
  EXPECT_TRUE(same(rt::r_import(rs::run(host)), rt::r_import(rt::r_export(list({tx("x")})))));
}

}  // namespace
