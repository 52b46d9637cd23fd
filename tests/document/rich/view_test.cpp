/*
 * Checks the view that the editor reads from a rich document: a tree of blocks with paths, depths,
 * labels and runs, plus the notes and defaults of the subject. Most tests build a subject, place
 * it in a document under the key report, derive the view and read its slots by the generated index
 * constants. Others cover which blocks may be edited, how unsuitable subjects and broken nodes
 * fail, and how a new view reuses parts of the one before it. Reuse works through a record
 * returned beside each view and handed to the next call.
 */
#include <gtest/gtest.h>

#include <string>

#include "builders.h"
#include "document/records/generated/values.h"
#include "document/records/rich_view.h"
#include "document/rich/rich.h"

namespace {

using namespace rich_test;
using namespace velmar::rich;

// The subject sits under the key report, which is why the expected paths start with /report.
Value view_of(const Value& subject_node) { return velmar::f_vd_document(document(subject_node), T("report")); }
Value blocks_of(const Value& view) { return at(view, views::document::kBlocks); }
// Follows positions from the top-level blocks down through the children of each view, so {1, 0, 0}
// is the first child of the first child of the second block. An empty list of positions returns a
// default Value.
Value block_at(const Value& view, std::initializer_list<size_t> positions) {
  Value b;
  Value list = blocks_of(view);
  for (size_t p : positions) {
    b = at(list, p);
    list = at(b, views::block::kChildren);
  }
  return b;
}
std::string path_text(const Value& block_view) {
  std::string out;
  for (const Value& s : at(block_view, views::block::kPath).items()) out += "/" + std::string(s.text_view());
  return out;
}

TEST(RichView, BlocksPathsDepthsAndLabels) {
  Value inner = block("section", {{"name", S({tx("Inner")})}, {"children", S({para("deep")})}});
  Value outer = block("section", {{"name", S({tx("Outer")})}, {"children", S({inner})}});
  Value numbered =
      block("list", {{"numbering", ref("numbering.steps")},
                     {"children", S({tx("a"), S({tx("b")}), block("list-item", {{"content", S({tx("c")})}})})}});
  Value bullets = block("list", {{"numbering", ref("numbering.dots")}, {"children", S({tx("a")})}});
  // This reference does not lead into the subject's numbering; the list then gets plain bullets
  // and keeps the reference's text, as asserted below.
  Value other = block("list", {{"numbering", ref("elsewhere")}, {"children", S({tx("a")})}});
  Value contents1 = block("contents", {{"over", sym("sections")}, {"depth", I(1)}});
  Value contents = block("contents", {{"over", sym("sections")}});
  Value s = subject(S({para("top"), outer, numbered, bullets, other, contents1, contents}),
                    {{"numbering", M({{"steps", M({{"style", sym("decimal")}, {"start", I(3)}})},
                                      {"dots", M({{"style", sym("disc")}})}})}});
  Value view = view_of(s);
  // A path ends at the slot whose runs the block shows, name for a section and content for a
  // paragraph. Depth counts the sections entered: Outer is 1, Inner 2, and the paragraph inside
  // takes the 2 of the section round it, while one outside any section has 0.
  struct Case {
    std::initializer_list<size_t> at;
    const char* path;
    const char* kind;
    int64_t depth;
  } cases[] = {
      {{0}, "/report/content/0/content", "paragraph", 0},
      {{1}, "/report/content/1/name", "section", 1},
      {{1, 0}, "/report/content/1/children/0/name", "section", 2},
      {{1, 0, 0}, "/report/content/1/children/0/children/0/content", "paragraph", 2},
  };
  for (const Case& c : cases) {
    Value b = block_at(view, c.at);
    EXPECT_EQ(path_text(b), c.path);
    EXPECT_EQ(text_at(b, views::block::kKind), c.kind) << c.path;
    EXPECT_EQ(at(b, views::block::kDepth).as_native(), c.depth) << c.path;
  }
  const Value section = at(block_at(view, {1}), views::block::kRuns);
  const ValueList& section_runs = section.items();
  EXPECT_EQ(text_at(section_runs.at(0), views::run::kText), "Outer");  // a section's runs come from its name
  auto labels = [&](size_t i) {
    std::string out;
    const Value block = block_at(view, {i});
    for (const Value& l : at(block, views::block::kLabels).items()) out += std::string(l.text_view()) + " ";
    return out;
  };
  // The style starts at 3, so three entries give 3, 4 and 5, whether the entry is bare text, a seq
  // of runs or a full block.
  EXPECT_EQ(labels(2), "3. 4. 5. ");
  EXPECT_EQ(labels(3), "\u2022 ");
  EXPECT_EQ(labels(4), "\u2022 ");
  EXPECT_EQ(text_at(block_at(view, {4}), views::block::kNumbering), "elsewhere");
  EXPECT_EQ(at(block_at(view, {5}), views::block::kContents).items().size(), 1u);  // depth 1: the top section only
  EXPECT_EQ(at(block_at(view, {6}), views::block::kContents).items().size(), 2u);  // no depth: down to level 6
}

TEST(RichView, RunsNotesAndStyles) {
  auto note = [](const char* t) { return M({{"kind", sym("note")}, {"to", ref(t)}}); };
  // The two runs inside the link come out as one run with the text ab, and the slant set on the
  // link itself makes that run italic.
  Value link = M({{"kind", sym("link")},
                  {"content", S({tx("a"), bold("b")})},
                  {"to", tx("https://x.example")},
                  {"format", M({{"slant", sym("italic")}})}});
  Value s = subject(S({para(S({note("notes.one"), note("notes.one"), note("notes.two")})),
                       para(S({run("same", M({{"size", length(I(12), "pt")}})),
                               run("big", M({{"size", length(I(14), "pt")}})), link}))}),
                    {{"defaults", M({{"size", length(I(12), "pt")}})},
                     {"notes", M({{"one", M({{"doc", tx("First")}, {"children", S({para("n")})}})},
                                  {"two", M({{"doc", tx("Second")}})}})}});
  Value view = view_of(s);
  const ValueList& notes = at(view, views::document::kNotes).items();
  // Three references name two targets, so there are two notes, and both runs that refer to
  // notes.one show [1].
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(text_at(notes[0], views::note::kTarget), "notes.one");
  EXPECT_EQ(text_at(notes[1], views::note::kText), "Second");
  const ValueList& first_note_blocks = at(notes[0], views::note::kBlocks).items();
  // A note's blocks have paths through the subject's notes, not through the paragraph that refers
  // to it.
  EXPECT_EQ(path_text(first_note_blocks.at(0)), "/report/notes/one/children/0/content");
  const Value first_runs = at(block_at(view, {0}), views::block::kRuns);
  const ValueList& first = first_runs.items();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(text_at(first[0], views::run::kText), "[1]");
  EXPECT_EQ(text_at(first[1], views::run::kText), "[1]");
  EXPECT_EQ(text_at(first[2], views::run::kText), "[2]");
  EXPECT_EQ(text_at(first[2], views::run::kLinkKind), "note");
  const Value second_runs = at(block_at(view, {1}), views::block::kRuns);
  const ValueList& second = second_runs.items();
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(text_at(second[0], views::run::kFontSize), "");  // the default size
  EXPECT_EQ(text_at(second[1], views::run::kFontSize), "14");
  Value link_view = second[2];
  EXPECT_EQ(text_at(link_view, views::run::kText), "ab");
  EXPECT_TRUE(at(link_view, views::run::kItalic).as_bool());
  EXPECT_EQ(text_at(link_view, views::run::kTarget), "https://x.example");
  EXPECT_EQ(text_at(link_view, views::run::kLinkKind), "link");
  EXPECT_EQ(at(view, views::document::kDefaults), L({T(""), T("12")}));
}

// Content the view cannot show is flagged on its run; the same words typed
// by the user are plain text.
TEST(RichView, PreservedRunsAreFlagged) {
  Value image = M({{"kind", sym("image")}, {"to", ref("resources.pic")}});
  // A text run whose text slot holds a seq in place of text; it gets the same placeholder and flag
  // as the image.
  Value list_text = M({{"kind", sym("text")}, {"text", S({})}});
  Value s = subject(S({para(S({tx("[preserved content]"), image, list_text}))}));
  Value runs = at(block_at(view_of(s), {0}), views::block::kRuns);
  const bool expected[] = {false, true, true};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(text_at(at(runs, i), views::run::kText), "[preserved content]") << i;
    EXPECT_EQ(at(at(runs, i), views::run::kPreserved).as_bool(), expected[i]) << i;
  }
}

TEST(RichView, PathsOfLongBodies) {
  // Positions are spelled alike below and above the ten thousand whose
  // texts the views share.
  ValueList body(10002, para("p"));
  Value view = view_of(subject(S(std::move(body))));
  // The indexes stand on both sides of the boundary: 9999 is the last of the shared ten thousand,
  // 10000 the first beyond it and 10001 the last block.
  for (size_t i : {0u, 9999u, 10000u, 10001u}) {
    EXPECT_EQ(path_text(block_at(view, {i})), "/report/content/" + std::to_string(i) + "/content");
  }
}

// Notes are numbered by the first appearance of their targets anywhere in
// the body, in document order: deeper inside a run before a later run, a
// block's other keys in their pair order, across many blocks.
TEST(RichView, NoteNumbersFollowDocumentOrder) {
  // The qualified name matters: the argument is a std::string, so argument-dependent lookup could
  // add std::ref to the candidates for a plain ref.
  auto note = [](const std::string& t) { return M({{"kind", sym("note")}, {"to", rich_test::ref("notes." + t)}}); };
  auto inside = [](Value n) { return M({{"kind", sym("link")}, {"content", S({std::move(n)})}, {"to", tx("u")}}); };
  ValueList many;  // every block a note, targets repeating after seven
  // The last block has i = 39, and 39 % 7 is 4, so it refers to n4, the fifth target to appear,
  // and its run reads [5].
  for (int i = 0; i < 40; ++i) many.push_back(para(S({tx("p"), note("n" + std::to_string(i % 7))})));
  ValueList mixed;  // the same, each block with a deeper second target
  // The first block gives d0 number 1 and n0 number 2. The last has 39 % 3 = 0, so its closing run
  // refers to n0 again and reads [2], though 43 targets are known by then.
  for (int i = 0; i < 40; ++i) {
    mixed.push_back(para(S({inside(note("d" + std::to_string(i))), note("n" + std::to_string(i % 3))})));
  }
  // In the first row a is met inside the link before b, so b gets 2. In the second a already holds
  // 1, so the last run reads [1] although b and c come just before it. The third counts a note
  // under a key other than content.
  struct Case {
    const char* name;
    Value body;
    std::string order;  // the targets of the note views, in order
    std::string last;   // the text of the last run of the last block
  } cases[] = {
      {"a deeper note before a later run", S({para(S({inside(note("a")), note("b")}))}), "a b ", "[2]"},
      {"a known target beside a new deeper one",
       S({para(S({note("a")})), para(S({inside(note("b")), inside(note("c")), note("a")}))}), "a b c ", "[1]"},
      {"a note under a block's other key",
       S({M({{"block", sym("paragraph")}, {"extra", note("x")}, {"content", S({note("y")})}})}), "x y ", "[2]"},
      {"a note inside a later block's children",
       S({block("list", {{"children", S({para(S({note("deep")}))})}}), para(S({note("top")}))}), "deep top ", "[2]"},
      {"many blocks", S(std::move(many)), "n0 n1 n2 n3 n4 n5 n6 ", "[5]"},
      {"many blocks, two targets each", S(std::move(mixed)), "", "[2]"},
  };
  std::string mixed_order;
  for (int i = 0; i < 40; ++i) {
    mixed_order += "d" + std::to_string(i) + " ";
    if (i < 3) mixed_order += "n" + std::to_string(i) + " ";
  }
  // Index 5 is the last row, left with an empty order above; if a row is added or moved before it,
  // this index must change too.
  cases[5].order = mixed_order;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value view = view_of(subject(c.body));
    std::string order;
    // The call substr(6) cuts the prefix "notes." so that the order strings hold bare names.
    for (const Value& n : at(view, views::document::kNotes).items())
      order += std::string(text_at(n, views::note::kTarget).substr(6)) + " ";
    EXPECT_EQ(order, c.order);
    Value blocks_of_list3 = blocks_of(view);
    const ValueList& blocks = blocks_of_list3.items();
    const ValueList& runs = at(blocks.back(), views::block::kRuns).items();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(text_at(runs.back(), views::run::kText), c.last);
  }
}

// In these rows a language, a target, an identity or a link on one run makes the whole block
// read-only, while bold does not. A cell holding only blocks is not editable itself, though the
// paragraph inside it is. A quotation stays read-only even with plain :content.
TEST(RichView, EditableBlocks) {
  Value language = M({{"kind", sym("text")}, {"text", tx("x")}, {"language", tx("fr")}});
  Value fig = block("figure", {{"source", ref("resources.none")}});
  struct Case {
    const char* name;
    Value block;
    bool editable;
  } cases[] = {
      {"a plain paragraph", para(S({tx("a"), bold("b")})), true},
      {"a text run with a language", para(S({tx("a"), language})), false},
      {"a text run with its text twice", para(S({M({{"kind", sym("text")}, {"text", tx("x")}, {"text", tx("y")}})})),
       true},
      {"a text run with a target", para(S({M({{"kind", sym("text")}, {"text", tx("x")}, {"to", tx("y")}})})), false},
      {"an identified run", para(S({identified("r", bold("b"))})), false},
      {"a link", para(S({M({{"kind", sym("link")}, {"content", S({tx("a")})}, {"to", tx("x")}})})), false},
      {"a cell of one text node", block("table-cell", {{"content", tx("a")}}), true},
      {"a cell holding only blocks", block("table-cell", {{"children", S({para("a")})}}), false},
      {"a quotation", block("quotation", {{"children", S({})}, {"content", S({tx("a")})}}), false},
      {"a figure", fig, false},
  };
  for (const Case& c : cases) {
    Value b = block_at(view_of(subject(S({c.block}))), {0});
    EXPECT_EQ(at(b, views::block::kEditable).as_bool(), c.editable) << c.name;
  }
  EXPECT_EQ(at(block_at(view_of(subject(S({fig}))), {0}), views::block::kFigure).items().size(), 7u);
  EXPECT_EQ(at(block_at(view_of(subject(S({para("a")}))), {0}), views::block::kFigure).items().size(), 0u);
  // The children of a cell holding blocks carry their own views.
  Value cell_view = block_at(view_of(subject(S({block("table-cell", {{"children", S({para("a")})}})}))), {0, 0});
  EXPECT_TRUE(at(cell_view, views::block::kEditable).as_bool());
}

TEST(RichView, EditorFormAndRefusals) {
  Value r = block("table-row", {{"children", S({tx("a"), S({bold("b")}), block("table-cell", {{"content", S({})}})})}});
  Value expected = block("table-row", {{"children", S({block("table-cell", {{"content", S({tx("a")})}}),
                                                       block("table-cell", {{"content", S({bold("b")})}}),
                                                       block("table-cell", {{"content", S({})}})})}});
  // The row's identity stays, the two short entries become cells with :content, and the empty
  // cell, already a block, is left as it is.
  EXPECT_TRUE(same(velmar::f_vd_editor_entries(identified("r", r)), identified("r", expected)));
  Value sheet = M({{"conforms", ref("vocab/spreadsheet/v0")}});
  // A subject of another vocabulary, one that declares none and a missing one all give the same
  // refusal.
  for (const Value& doc : {M({{"report", sheet}}), M({{"report", M({})}}), M({})}) {
    EXPECT_EQ(failure([&] { velmar::f_vd_document(doc, T("report")); }), "Select a rich document");
  }
  // A body that is not a sequence reads as empty.
  Value empty_body = subject(tx("not blocks"));
  Value blocks_of_list2 = blocks_of(view_of(empty_body));
  EXPECT_EQ(blocks_of_list2.items().size(), 0u);
}

TEST(RichView, NodesWithoutTheirPayloadFailAsReadingItDoes) {
  // A node that lacks its payload slot fails as reading the slot fails, in
  // the view, in a command's check of the whole subject and in the export.
  Value bare_text = Value::list({node::kind_text(node::NodeKind::Text)});
  Value bare_int = Value::list({node::kind_text(node::NodeKind::Int)});
  Value bare_bytes = Value::list({node::kind_text(node::NodeKind::Bytes)});
  Value bare_bool = Value::list({node::kind_text(node::NodeKind::Bool)});
  auto figure_with = [](Value digest, Value decorative) {
    Value picture = M({{"bytes", node::bytes("png")}, {"digest", std::move(digest)}});
    return subject(S({para("a"), block("figure", {{"source", ref("resources.pic")}, {"decorative", decorative}})}),
                   {{"resources", M({{"pic", picture}})}});
  };
  Value digest = node::tagged(node::kTagHash, S({sym("sha-256"), node::bytes("12")}));
  struct Case {
    const char* name;
    Value subject;
    bool exported;  // the Markdown export reads the node too
  } cases[] = {
      {"a text run without its text", subject(S({para("a"), para(S({tx("b"), bare_text}))})), true},
      {"a size without its number", subject(S({para("a"), para(S({run("b", M({{"size", length(bare_int, "pt")}}))}))})),
       true},
      {"a picture digest without its bytes",
       figure_with(node::tagged(node::kTagHash, S({sym("sha-256"), bare_bytes})), B(true)), false},
      {"a decorative flag without its value", figure_with(digest, bare_bool), false},
  };
  // The edited paragraph itself is sound, so the failure of f_vd_change has to come from reading
  // the rest of the subject, where the broken node sits.
  Value first = path({"report", "content", "0", "content"});
  for (const Case& c : cases) {
    Value doc = document(c.subject);
    EXPECT_EQ(failure([&] { velmar::f_vd_document(doc, T("report")); }), "index out of bounds") << c.name;
    EXPECT_EQ(failure([&] { velmar::f_vd_change(doc, L({first, T("a"), T("ab")})); }), "index out of bounds") << c.name;
    if (c.exported) {
      EXPECT_EQ(failure([&] { velmar::f_vmd_export(doc, T("report")); }), "index out of bounds") << c.name;
    }
  }
  // The empty text stands for no failure. The same figure with a complete digest and flag builds,
  // which ties the errors above to the bare nodes and not to the figure.
  EXPECT_EQ(failure([&] { view_of(figure_with(digest, B(true))); }), "");
}

// A view built over the one before it equals a fresh view and shares the
// top-level block views that cannot differ: not those met by a note, a
// contents block or a changed style context.
TEST(RichView, AViewOverTheOneBeforeSharesOnlyWhatCannotDiffer) {
  auto note = [](const std::string& t) { return M({{"kind", sym("note")}, {"to", rich_test::ref("notes." + t)}}); };
  Value p0 = para("zero"), p1 = para("one"), p2 = para("two"), p3 = para("three");
  Value noted_b = para(S({tx("b"), note("b")})), noted_a = para(S({tx("a"), note("a")}));
  Value sec_one = block("section", {{"name", S({tx("One")})}}), sec_two = block("section", {{"name", S({tx("Two")})}});
  Value contents = block("contents", {{"over", sym("sections")}});
  Value steps = M({{"steps", M({{"style", sym("decimal")}})}});
  Value four = document(subject(S({p0, p1, p2, p3}), {{"numbering", steps}}));
  // In the second row b holds 1 and a holds 2 before; the new first block refers to a, so a
  // becomes 1 and b 2. Blocks 0, 1 and 3 are rebuilt and p2 alone is shared: 0010. In the third,
  // the contents block lists the renamed section and is rebuilt with it, while sec_two is shared.
  struct Case {
    const char* name;
    Value before, after;
    std::string shared;  // '1' where the new top-level view is the old one
  } cases[] = {
      {"a typed word rebuilds its block alone", four,
       velmar::f_vd_change(four, L({path({"report", "content", "1", "content"}), T("one"), T("one more")})), "1011"},
      {"an earlier new note renumbers the later ones", document(subject(S({p0, noted_b, p2, noted_a}))),
       document(subject(S({para(S({tx("z"), note("a")})), noted_b, p2, noted_a}))), "0010"},
      {"contents follow a renamed section", document(subject(S({sec_one, contents, sec_two}))),
       document(subject(S({block("section", {{"name", S({tx("First")})}}), contents, sec_two}))), "001"},
      {"a new numbering rebuilds every block", document(subject(S({p0, p1}), {{"numbering", steps}})),
       document(subject(S({p0, p1}), {{"numbering", M({})}})), "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty Value as the earlier record leaves nothing to reuse, so this builds the full view.
    // The result holds the view and a record, and the record is what the next call takes.
    Value first = velmar::document_view_reusing(c.before, T("report"), Value());
    namespace rv = velmar::rec::reused_view;
    Value view = at(velmar::document_view_reusing(c.after, T("report"), at(first, rv::kRecord)), rv::kView);
    // Comparing with a view built from nothing catches a block shared wrongly, say with an old
    // note number, even if the pattern of shared blocks is as expected.
    EXPECT_TRUE(same(view, velmar::f_vd_document(c.after, T("report"))));
    std::string shared;
    Value blocks_of_list = blocks_of(view);
    // The member same() tells whether both views hold the very same value, whereas the free same()
    // compares content. Reading position i in both views needs as many old blocks as new ones,
    // which each row keeps.
    for (size_t i = 0; i < blocks_of_list.items().size(); ++i)
      shared += at(blocks_of(view), i).same(at(blocks_of(at(first, rv::kView)), i)) ? '1' : '0';
    EXPECT_EQ(shared, c.shared);
  }
  // A record of another subject with the very same blocks, or of another
  // shape, is not taken: the paths would be another subject's.
  Value doc = document(subject(S({p0, p1})));
  Value elsewhere = M({{"other", subject(S({p0, p1}))}});
  // The first two are not records at all. The third is a real record with equal blocks, but its
  // paths start with /other, so reusing it would give wrong paths for report.
  for (const Value& earlier : {T("record"), L({}), at(velmar::document_view_reusing(elsewhere, T("other"), Value()), velmar::rec::reused_view::kRecord)})
    EXPECT_TRUE(same(at(velmar::document_view_reusing(doc, T("report"), earlier), velmar::rec::reused_view::kView),
                     velmar::f_vd_document(doc, T("report"))));
}

}  // namespace
