/*
 * Exercises the commands that change a rich document: typing, formatting, splitting, joining,
 * indentation, alignment, lists and tables. Most tests pass a document and an argument list to a
 * velmar::f_vd_ function and inspect the document it returns, while the history test goes through
 * the f_velmar dispatcher to see what reaches the undo stack. Typing, splitting and joining name a
 * block by path and also quote its text as the caller last saw it, so an outdated request is
 * refused. Refusals are compared by message, and an empty message stands for a call that must
 * succeed.
 */
#include <gtest/gtest.h>

#include <string>

#include "builders.h"
#include "document/kernel/paths.h"
#include "document/records/generated/values.h"
#include "document/records/state.h"
#include "document/rich/rich.h"
#include "document/velmar.h"
#include "value/node.h"

namespace {

using namespace rich_test;
using namespace velmar::records;

// The dispatcher on an opened document.
Value open(const Value& doc) { return step::state(velmar::f_velmar(L({T("open"), Value(), L({doc, Value()})}))); }
// Hands on the state alone; any effects in the result are dropped.
Value command(const Value& state, const char* name, Value arguments) {
  return step::state(velmar::f_velmar(L({T(name), state, std::move(arguments)})));
}
size_t undo_depth(const Value& state) {
  Value undo = state::undo(state);
  return undo.items().size();
}

// Gives the content node itself, so callers take its payload to reach the blocks.
Value body(const Value& doc) { return velmar::vk_path(doc, path({"report", "content"})); }
// The steps are texts, with positions written as decimal numbers. They lead through an annotated
// block as if it were bare.
Value node_at(const Value& doc, std::initializer_list<std::string_view> steps) { return velmar::vk_path(doc, path(steps)); }
// Lets a table of cases choose a function by command name. A command needs its own line here
// before a case can use it, since an unmatched name leaves the pointer null.
Value edited(Value doc, const char* name, Value arguments) {
  Value (*edit)(const Value&, const Value&) = nullptr;
  std::string n = name;
  if (n == "doc-edit") edit = velmar::f_vd_change;
  if (n == "doc-format") edit = velmar::f_vd_format;
  if (n == "doc-split") edit = velmar::f_vd_split;
  if (n == "doc-join") edit = velmar::f_vd_join;
  if (n == "doc-indent") edit = velmar::f_vd_indent;
  if (n == "doc-list") edit = velmar::f_vd_list;
  if (n == "doc-table") edit = velmar::f_vd_table;
  if (n == "doc-align") edit = velmar::f_vd_align;
  if (n == "doc-add") edit = velmar::f_vd_add;
  return edit(doc, arguments);
}

// The content of the first body block, the usual target of the cases below.
const Value kFirst = path({"report", "content", "0", "content"});
const char* const kAstral = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

TEST(RichTextEdits, EditRebuildsRuns) {
  struct Case {
    const char* name;
    // Usually a sequence of runs, but a bare text is accepted too and comes back as a sequence.
    Value content;
    // Must equal the block's current text, or the edit is refused as outdated.
    std::string old_text;
    std::string new_text;
    // Neighbouring runs with the same format must come back as one: deleting the bold b between a
    // and c leaves the single text ac.
    Value expected;
  } cases[] = {
      {"typing between runs keeps the later run's format", S({tx("Hello "), bold("world")}), "Hello world",
       "Hello big world", S({tx("Hello big "), bold("world")})},
      {"a deletion at the end", S({tx("aa")}), "aa", "a", S({tx("a")})},
      {"the same text only normalises", tx("x"), "x", "x", S({tx("x")})},
      {"typing into an empty block", S({}), "", "hi", S({tx("hi")})},
      {"deleting a run lets its neighbours merge", S({tx("a"), bold("b"), tx("c")}), "abc", "ac", S({tx("ac")})},
      {"typing at the start takes the first run's format", S({bold("b"), tx("c")}), "bc", "xbc",
       S({bold("xb"), tx("c")})},
      {"replacing across runs takes the first touched run's format", S({tx("ab"), bold("cd")}), "abcd", "aXd",
       S({tx("aX"), bold("d")})},
      {"astral characters stay whole", S({tx(std::string(kAstral) + "a")}), std::string(kAstral) + "a",
       std::string(kAstral) + "ba", S({tx(std::string(kAstral) + "ba")})},
  };
  for (const Case& c : cases) {
    Value doc = document(subject(S({para(c.content)})));
    // Only the two whole texts are passed, so the changed span has to come from comparing them.
    // From abcd to aXd, a and d are common and bc is replaced; X takes the format of b, the first
    // character touched.
    Value out = velmar::f_vd_change(doc, L({kFirst, T(c.old_text), T(c.new_text)}));
    EXPECT_TRUE(same(node_at(out, {"report", "content", "0", "content"}), c.expected)) << c.name;
  }
}

TEST(RichTextEdits, FormatSwitchesWhatTheReaderSees) {
  Value doc = document(subject(S({para(S({tx("ab"), bold("cd")}))})));
  // The selection is part plain and part bold. A mixed selection is switched on as a whole, and
  // the two runs then share a format and merge into one.
  Value once = velmar::f_vd_format(doc, L({kFirst, Value::native(0), Value::native(4), T("bold")}));
  Value merged = S({run("abcd", M({{"weight", I(700)}}))});
  EXPECT_TRUE(same(node_at(once, {"report", "content", "0", "content"}), merged));
  // Now everything selected is bold, so the same command switches it off. It writes weight 400
  // instead of removing the key, which also holds against a bold default.
  Value twice = velmar::f_vd_format(once, L({kFirst, Value::native(0), Value::native(4), T("bold")}));
  EXPECT_TRUE(same(node_at(twice, {"report", "content", "0", "content"}), S({run("abcd", M({{"weight", I(400)}}))})));

  // Underline over a block decoration; a collapsed selection formats the whole block.
  Value strike = M({{"kind", sym("strikethrough")}});
  Value under = M({{"kind", sym("underline")}});
  // The strikethrough belongs to the block, not to its text. A decoration on a run replaces the
  // inherited one, so the run must list strikethrough as well when underline is added, or the
  // strike would disappear.
  Value decorated = document(subject(
      S({block("paragraph", {{"content", S({tx("0123456789")})}, {"format", M({{"decoration", S({strike})}})}})})));
  Value on = velmar::f_vd_format(decorated, L({kFirst, Value::native(3), Value::native(3), T("underline")}));
  EXPECT_TRUE(same(node_at(on, {"report", "content", "0", "content"}),
                   S({run("0123456789", M({{"decoration", S({strike, under})}}))})));
  // Only underline is taken out; the strikethrough copied into the run stays there.
  Value off = velmar::f_vd_format(on, L({kFirst, Value::native(0), Value::native(10), T("underline")}));
  EXPECT_TRUE(same(node_at(off, {"report", "content", "0", "content"}),
                   S({run("0123456789", M({{"decoration", S({strike})}}))})));

  // Colour takes a fifth argument and keeps the letter case it was given. Selecting 0 to 1 splits
  // the run ab, so that only a is coloured.
  Value coloured = velmar::f_vd_format(doc, L({kFirst, Value::native(0), Value::native(1), T("colour"), T("#Ab12eF")}));
  EXPECT_TRUE(
      same(node_at(coloured, {"report", "content", "0", "content", "0"}), run("a", M({{"colour", tx("#Ab12eF")}}))));
}

TEST(RichTextEdits, Refusals) {
  // A link is not plain text. Its paragraph reads as a placeholder, and quoting that placeholder
  // correctly still does not make it editable.
  Value link = M({{"kind", sym("link")}, {"content", S({tx("x")})}, {"to", tx("https://x")}});
  Value doc = document(subject(S({para(S({tx(std::string(kAstral) + "bc")})), para(S({link}))}),
                               {{"notes", M({{"n", M({{"children", S({para("note")})}})}})}}));
  Value second = path({"report", "content", "1", "content"});
  // The first paragraph is four UTF-16 units long, and its first character takes two of them. So 1
  // falls inside a character, 5 lies past the end, and 2 to 1 runs backwards. The colour is passed
  // for every property and matters only to colour, where three digits are too few.
  auto fmt = [&](int64_t a, int64_t b, const char* p) {
    return L({kFirst, Value::native(a), Value::native(b), T(p), T("#abc")});
  };
  struct Case {
    const char* command;
    Value arguments;
    // A path that ends at the list of blocks and one that ends at a whole block get different
    // messages, as neither names a block's text. An existing paragraph inside a note is unknown as
    // a target too.
    const char* message;
  } cases[] = {
      {"doc-edit", L({kFirst, T("stale"), T("x")}),
       "The paragraph changed; keep your draft and reopen it before retrying"},
      {"doc-edit", L({path({"report", "content"}), T(""), T("x")}), "Select document text"},
      {"doc-edit", L({path({"report", "notes", "n", "children", "0", "content"}), T("note"), T("x")}),
       "Unknown document text"},
      {"doc-edit", L({path({"report", "content", "0"}), T(""), T("x")}), "Unknown document text"},
      {"doc-edit", L({second, T("[preserved content]"), T("x")}),
       "This content is preserved; edit it only with a supported editor"},
      {"doc-format", fmt(1, 2, "bold"), "Selection splits a Unicode character"},
      {"doc-format", fmt(0, 5, "bold"), "Invalid selection"},
      {"doc-format", fmt(2, 1, "bold"), "Invalid selection"},
      {"doc-format", fmt(0, 2, "shout"), "Unsupported text format"},
      {"doc-format", L({kFirst, Value::native(0), Value::native(2), T("colour"), T("none")}),
       "Text needs a visible colour"},
      {"doc-format", fmt(0, 2, "colour"), "Use a six-digit colour"},
      {"doc-format", fmt(0, 2, "bold"), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { edited(doc, c.command, c.arguments); }), c.message) << c.command;
  }
  // A map without the rich-document reference is refused before anything in it is read as blocks.
  EXPECT_EQ(failure([&] { velmar::f_vd_document(M({{"report", M({})}}), T("report")); }), "Select a rich document");
}

TEST(RichTextEdits, TheTargetIsCheckedLikeTheWholeView) {
  // A command finds its block by the walk that builds the view, so a fault
  // anywhere in the subject refuses it as the view would be refused.
  Value broken = block("paragraph", {{"content", S({tx("b")})}, {"format", tx("bold")}});
  // The broken paragraph has a text where its format must be a map. It is reached here only
  // through a reference to the note.
  Value notes = M({{"n", M({{"children", S({broken})}})}});
  Value note = M({{"kind", sym("note")}, {"to", ref("notes.n")}});
  struct Case {
    const char* name;
    Value subject;
  } cases[] = {
      {"a later block", subject(S({para("a"), broken}))},
      {"a block inside a note", subject(S({para("a"), para(S({note}))}), {{"notes", notes}})},
      {"a nested block", subject(S({para("a"), block("group", {{"children", S({broken})}})}))},
  };
  for (const Case& c : cases) {
    Value doc = document(c.subject);
    // The view and an edit of the sound first paragraph must fail alike, although the edit does
    // not touch the broken block.
    EXPECT_EQ(failure([&] { velmar::f_vd_document(doc, T("report")); }), "expected map") << c.name;
    EXPECT_EQ(failure([&] { velmar::f_vd_change(doc, L({kFirst, T("a"), T("ab")})); }), "expected map") << c.name;
  }
  // Notes are checked in the order the body refers to them, and only those.
  Value misnumbered = block("list", {{"numbering", ref("numbering.n")}, {"children", S({tx("x")})}});
  // The two broken notes fail with different messages, so the message shows which was reached
  // first. The map lists b before a, yet a body that refers to a first must fail with a's message.
  // The unused note is broken as well and must not be noticed.
  Value two = M({{"b", M({{"children", S({broken})}})},
                 {"a", M({{"children", S({misnumbered})}})},
                 {"unused", M({{"doc", I(1)}, {"children", S({broken})}})}});
  auto to = [](const char* target) { return M({{"kind", sym("note")}, {"to", ref(target)}}); };
  struct Order {
    const char* name;
    Value body;
    // A reference to a note that does not exist is no fault, hence the empty message of the last
    // case.
    const char* message;
  } orders[] = {
      {"the first note referred to", S({para("a"), para(S({to("notes.a"), to("notes.b")}))}),
       "invalid integer spelling"},
      {"the other order", S({para("a"), para(S({to("notes.b")})), para(S({to("notes.a")}))}), "expected map"},
      {"no broken note referred to", S({para("a"), para(S({to("notes.none")}))}), ""},
  };
  Value numbering = M({{"n", M({{"start", node::integer_text("01")}})}});  // a start that cannot be read
  for (const Order& o : orders) {
    Value doc = document(subject(o.body, {{"notes", two}, {"numbering", numbering}}));
    EXPECT_EQ(failure([&] { velmar::f_vd_document(doc, T("report")); }), o.message) << o.name;
    EXPECT_EQ(failure([&] { velmar::f_vd_change(doc, L({kFirst, T("a"), T("ab")})); }), o.message) << o.name;
  }
  // A note's blocks are never a command's target, even at a body position.
  Value doc = document(subject(S({para(S({note}))}), {{"notes", M({{"n", M({{"children", S({para("n")})}})}})}}));
  // The quoted text matches the note's own paragraph, but the path names the body paragraph that
  // holds the reference, and that one is not plain text.
  EXPECT_EQ(failure([&] {
              velmar::f_vd_change(doc, L({kFirst, T("n"), T("m")}));
            }),
            "This content is preserved; edit it only with a supported editor");
}

// With the record a view of an earlier document left, the target's check
// passes over only the blocks that view checked in the same context: a
// fault anywhere else fails as the whole view fails, and the target is
// still found inside a block the view checked.
TEST(RichTextEdits, TheRecordOfAnEarlierViewSparesOnlyWhatItChecked) {
  namespace rv = velmar::rec::reused_view;
  // Null stands for no earlier record. The lambda's return type drops the reference that at()
  // gives, so the record is copied out before the view it came from is destroyed.
  auto record_of = [](const Value& doc) { return at(velmar::document_view_reusing(doc, T("report"), Value()), rv::kRecord); };
  Value broken = block("paragraph", {{"content", S({tx("b")})}, {"format", tx("bold")}});
  // The same two blocks go into the earlier and the later documents, which gives the record
  // something it may pass over.
  Value a = para("a"), b = para("b");
  // This block is identical in both styled documents; only the style it refers to changes. That is
  // why having been checked once must not spare it when the styles differ.
  Value styled = block("paragraph", {{"style", ref("styles.s")}, {"content", S({tx("s")})}});
  auto styles = [](Value properties) { return M({{"s", M({{"properties", std::move(properties)}})}}); };
  // Gives the record for the case with a broken third block: a and b are known from it, while the
  // broken block is new and must still be checked.
  Value sound = document(subject(S({a, b, para("c")})));
  Value well_styled = document(subject(S({a, b, styled}), {{"styles", styles(M({{"weight", I(700)}}))}}));
  Value second = path({"report", "content", "1", "content"});
  struct Case {
    const char* name;
    Value doc;
    Value earlier;  // the document whose view left the record
    const char* message;
  } cases[] = {
      {"a block the view did not check", document(subject(S({a, b, broken}))), sound, "expected map"},
      {"a checked block in another context", document(subject(S({a, b, styled}), {{"styles", styles(tx("bold"))}})),
       well_styled, "expected map"},
      {"the document the view checked", sound, sound, ""},
  };
  for (const Case& c : cases) {
    Value record = record_of(c.earlier);
    // Without a record, the view gives the reference result that each command with a record must
    // reproduce.
    EXPECT_EQ(failure([&] { velmar::f_vd_document(c.doc, T("report")); }), c.message) << c.name;
    // These three commands take the record as their last argument, after those they need anyway.
    for (const char* command : {"doc-edit", "doc-split", "doc-join"}) {
      Value arguments = std::string(command) == "doc-edit"    ? L({second, T("b"), T("bc"), record})
                        : std::string(command) == "doc-split" ? L({second, T("b"), Value::native(1), Value::native(1), record})
                                                              : L({second, T("b"), record});
      EXPECT_EQ(failure([&] { edited(c.doc, command, arguments); }), c.message) << c.name << ", " << command;
    }
  }
  // A target nested in a block the view checked is found, and the edit is
  // the one made without the record.
  Value grouped = document(subject(S({a, block("group", {{"children", S({para("x")})}})})));
  Value nested = path({"report", "content", "1", "children", "0", "content"});
  EXPECT_TRUE(same(velmar::f_vd_change(grouped, L({nested, T("x"), T("xy"), record_of(grouped)})),
                   velmar::f_vd_change(grouped, L({nested, T("x"), T("xy")}))));
  // The group has a single child, so position 1 does not exist. The record must not turn a wrong
  // path into a match.
  EXPECT_EQ(failure([&] { velmar::f_vd_change(grouped, L({path({"report", "content", "1", "children", "1", "content"}), T("x"), T("xy"), record_of(grouped)})); }),
            "Unknown document text");
}

TEST(RichTextEdits, HistoryTakesOnlyChanges) {
  Value state = open(document(subject(S({para(S({tx("Hello "), bold("world")}))}))));
  // The runs are already in their normal form, so nothing changes. The very same state comes back,
  // without a new revision or an undo entry.
  Value same_text = command(state, "doc-edit", L({kFirst, T("Hello world"), T("Hello world")}));
  EXPECT_TRUE(same_text.same(state));
  EXPECT_EQ(undo_depth(same_text), 0u);
  Value changed = command(state, "doc-edit", L({kFirst, T("Hello world"), T("Hello big world")}));
  EXPECT_EQ(undo_depth(changed), 1u);
  EXPECT_EQ(state::revision(changed).as_native(), state::revision(state).as_native() + 1);
  // A refused command leaves the caller's state as it was.
  EXPECT_EQ(failure([&] {
              // The text quoted here was right before the last edit; the paragraph now reads Hello
              // big world.
              command(changed, "doc-edit", L({kFirst, T("Hello world"), T("x")}));
            }),
            "The paragraph changed; keep your draft and reopen it before retrying");
  // Asking for no list on a paragraph that is in none changes nothing.
  EXPECT_EQ(state::document(changed), state::document(command(changed, "doc-list", L({kFirst, T("none")}))));
}

TEST(RichBlockEdits, SplitAndJoin) {
  Value doc = document(subject(
      S({identified("p", block("paragraph", {{"content", S({tx("Hello world")})}, {"style", ref("styles.body")}}))})));
  struct Split {
    // The text between the two offsets is dropped. With 5 and 6 the space goes and leaves Hello
    // and world; equal offsets drop nothing.
    int64_t start, end;
    // A half without text has an empty sequence as its content, not a sequence with an empty text.
    Value first, second;
  } splits[] = {
      {5, 6, S({tx("Hello")}), S({tx("world")})},
      {11, 11, S({tx("Hello world")}), S({})},
      {0, 0, S({}), S({tx("Hello world")})},
  };
  for (const Split& c : splits) {
    Value out = velmar::f_vd_split(doc, L({kFirst, T("Hello world"), Value::native(c.start), Value::native(c.end)}));
    Value items = body(out);
    // ASSERT, because the lines below read the first and the last block as the two halves.
    ASSERT_EQ(node::payload(items).items().size(), 2u);
    EXPECT_TRUE(same(node_at(out, {"report", "content", "0", "content"}), c.first));
    // The second half: same kind, format and style, no identity.
    EXPECT_TRUE(
        same(node::payload(items).items().back(), block("paragraph", {{"style", ref("styles.body")}, {"content", c.second}})));
    EXPECT_EQ(std::string(node::payload(node::payload(items).items().front()).text_view()), "70101");  // identity kept
  }
  Value two = document(subject(S({para("Hello "), para("world")})));
  // A join names the later paragraph, which is then appended to the one before it.
  Value second = path({"report", "content", "1", "content"});
  Value joined = velmar::f_vd_join(two, L({second, T("world")}));
  // Both contents are plain, so the two texts merge into a single run.
  EXPECT_TRUE(same(body(joined), S({para("Hello world")})));

  // A join would lose whatever belongs to the second paragraph as a block. A style, an identity
  // and a differing block format are therefore each refused, with a message of their own.
  Value styled = block("paragraph", {{"content", S({tx("b")})}, {"style", ref("styles.s")}});
  Value aligned = block("paragraph", {{"content", S({tx("b")})}, {"format", M({{"align", sym("center")}})}});
  struct Refusal {
    Value content;
    // The path and the text the caller last saw in the later paragraph; the last case quotes an
    // outdated one.
    Value arguments;
    const char* message;
  } refusals[] = {
      {S({para("a")}), L({kFirst, T("a")}), "There is no preceding paragraph in this section"},
      {S({para("a"), styled}), L({second, T("b")}), "This paragraph carries protected metadata"},
      {S({para("a"), identified("x", para("b"))}), L({second, T("b")}), "This identified paragraph is protected"},
      {S({para("a"), aligned}), L({second, T("b")}),
       "Paragraphs with different block formatting are preserved separately"},
      {S({block("section", {{"name", S({tx("s")})}}), para("b")}), L({second, T("b")}),
       "Only adjacent paragraphs can join"},
      {S({para("a"), para("b")}), L({second, T("stale")}), "The paragraph changed before it could join"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(failure([&] { velmar::f_vd_join(document(subject(r.content)), r.arguments); }), r.message);
  }
  // A section's name is text too, but splitting it would need a second section, so it is refused.
  Value heading = document(subject(S({block("section", {{"name", S({tx("s")})}})})));
  EXPECT_EQ(failure([&] {
              velmar::f_vd_split(
                  heading, L({path({"report", "content", "0", "name"}), T("s"), Value::native(0), Value::native(0)}));
            }),
            "Only paragraphs and plain list items can split");
}

TEST(RichBlockEdits, AlignIndentAndAdd) {
  auto indented = [](Value indent) {
    return document(
        subject(S({block("paragraph", {{"content", S({tx("a")})}, {"format", M({{"indent-start", indent}})}})})));
  };
  struct Case {
    Value doc;
    // One step is 24 points in the given direction. Going back from 12 stops at 0 instead of
    // reaching -12.
    int64_t direction;
    int64_t points;
  } cases[] = {
      {document(subject(S({para("a")}))), 1, 24},
      {indented(length(I(12), "pt")), -1, 0},
      {document(subject(S({para("a")}))), -1, 0},
  };
  for (const Case& c : cases) {
    // A paragraph without an indentation that is moved back gets an explicit 0.
    Value out = velmar::f_vd_indent(c.doc, L({kFirst, Value::native(c.direction)}));
    EXPECT_TRUE(same(node_at(out, {"report", "content", "0", "format", "indent-start"}), I(c.points)));
  }
  Value zero = indented(length(I(0), "pt"));
  // An indentation already at 0 cannot go further back, and the document comes out unchanged.
  EXPECT_TRUE(same(velmar::f_vd_indent(zero, L({kFirst, Value::native(-1)})), zero));
  EXPECT_EQ(failure([&] {
              // Only points are stepped. A length in millimetres is refused, not converted, so the
              // value the document holds is kept.
              velmar::f_vd_indent(indented(length(I(5), "mm")), L({kFirst, Value::native(1)}));
            }),
            "This indentation uses another unit; it is preserved");
  EXPECT_EQ(failure([&] {
              // Only 1 and -1 are directions; the number is not a count of steps.
              velmar::f_vd_indent(zero, L({kFirst, Value::native(2)}));
            }),
            "Invalid indentation direction");
  Value centred = velmar::f_vd_align(document(subject(S({para("a")}))), L({kFirst, T("center")}));
  Value node_at_list = node_at(centred, {"report", "content", "0", "format", "align"});
  // The alignment is stored as a symbol, so its tag has to come off before the text can be read.
  EXPECT_EQ(rt::node::payload(rt::node::tag_content(node_at_list)).text_view(),
            "center");
  EXPECT_EQ(failure([&] { velmar::f_vd_align(centred, L({kFirst, T("middle")})); }), "Unknown alignment");
  // The argument is the subject's key alone: the new empty paragraph goes after the last block,
  // here to position 3.
  Value added = velmar::f_vd_add(document(subject(S({para("a"), para("b"), para("c")}))), L({T("report")}));
  EXPECT_TRUE(same(node_at(added, {"report", "content", "3"}), para("")));
}

TEST(RichBlockEdits, ListsReuseTheirNumbering) {
  // What the editor stores for a numbered list. A subject that already holds this definition is
  // not given a second one.
  Value definition = M({{"doc", tx("Numbered editor lists")}, {"style", sym("decimal")}});
  Value doc = document(subject(S({para("a"), para("b")})));
  Value once = velmar::f_vd_list(doc, L({kFirst, T("number")}));
  EXPECT_TRUE(same(node_at(once, {"report", "numbering"}), M({{"velmar-list", definition}})));
  EXPECT_TRUE(same(node_at(once, {"report", "content", "0"}),
                   block("list", {{"children", S({block("list-item", {{"content", S({tx("a")})}})})},
                                  {"numbering", ref("numbering.velmar-list")}})));
  // After the first call the body is a list followed by b, so b is still at position 1. Numbering
  // it must leave the map with one definition.
  Value twice = velmar::f_vd_list(once, L({path({"report", "content", "1", "content"}), T("number")}));
  EXPECT_TRUE(same(node_at(twice, {"report", "numbering"}), M({{"velmar-list", definition}})));
  Value item = path({"report", "content", "0", "children", "0", "content"});
  EXPECT_TRUE(same(velmar::f_vd_list(twice, L({item, T("number")})), twice));  // already numbered so

  // The usual key is taken by a definition in another style. Using it would show roman numbers, so
  // the new definition gets the next free key, velmar-list-1.
  Value taken = document(subject(S({para("a")}), {{"numbering", M({{"velmar-list", M({{"style", sym("roman")}})}})}}));
  Value renamed = velmar::f_vd_list(taken, L({kFirst, T("number")}));
  EXPECT_TRUE(same(node_at(renamed, {"report", "content", "0", "numbering"}), ref("numbering.velmar-list-1")));

  // Bullets are the absence of a numbering reference, so changing to them removes the key.
  Value bulleted = velmar::f_vd_list(once, L({item, T("bullet")}));
  EXPECT_TRUE(node::is(node_at(bulleted, {"report", "content", "0", "numbering"}), node::NodeKind::Absent));
  Value three =
      document(subject(S({para("x"), para("y"),
                          block("list", {{"children", S({block("list-item", {{"content", S({tx("1")})}}),
                                                         block("list-item", {{"content", S({tx("2")})}}),
                                                         block("list-item", {{"content", S({tx("3")})}})})}})})));
  // The path names the second item only, yet the whole list comes apart: its three items become
  // paragraphs at the list's place, in order.
  Value dissolved =
      velmar::f_vd_list(three, L({path({"report", "content", "2", "children", "1", "content"}), T("none")}));
  EXPECT_TRUE(same(body(dissolved), S({para("x"), para("y"), para("1"), para("2"), para("3")})));
  // An empty format map is enough to count as list metadata. Dissolving the list would drop it,
  // hence the refusal.
  Value formatted = document(subject(
      S({block("list", {{"children", S({block("list-item", {{"content", S({tx("1")})}})})}, {"format", M({})}})})));
  EXPECT_EQ(
      failure([&] {
        velmar::f_vd_list(formatted, L({path({"report", "content", "0", "children", "0", "content"}), T("none")}));
      }),
      "List metadata is protected; change its style instead");
  // The styles accepted in these tests are number, bullet and none; the name of a numbering style
  // such as roman is not one of them.
  EXPECT_EQ(failure([&] { velmar::f_vd_list(doc, L({kFirst, T("roman")})); }), "Unknown list style");
}

// Puts the table behind a paragraph, at the position that table_path names; the two must stay in
// step.
Value table_doc(Value table) { return document(subject(S({para("before"), std::move(table)}))); }
Value table_path() { return path({"report", "content", "1"}); }
// Two rows of two cells. With header set, the first row consists of header cells scoped to their
// columns.
Value regular(bool header) {
  Value h = block("table-header", {{"content", S({tx("h")})}, {"scope", sym("column")}});
  Value c = block("table-cell", {{"content", S({tx("c")})}});
  Value first = block("table-row", {{"children", S({header ? h : c, header ? h : c})}});
  Value rest = block("table-row", {{"children", S({c, c})}});
  return block("table", {{"name", S({tx("T")})}, {"children", S({first, rest})}});
}
// Tells header cells from plain ones. The rows are passed as a node, so the path starts at the row
// number.
std::string word_of_cell(const Value& rows, size_t row, size_t cell) {
  Value c = velmar::vk_path(rows, path({std::to_string(row), "children", std::to_string(cell), "block"}));
  return std::string(node::payload(node::tag_content(c)).text_view());
}
// The position counts body blocks: 0 puts the table first, and the number of blocks puts it last.
Value insert(int64_t position, int64_t rows, int64_t columns, const char* name, Value header) {
  return L({T("insert"), T("report"), Value::native(position), Value::native(rows), Value::native(columns), T(name),
            header});
}

TEST(RichTableEdits, InsertRowsAndColumns) {
  Value two = document(subject(S({para("a"), para("b")})));
  Value at_end = velmar::f_vd_table(two, insert(2, 3, 3, "Totals", Value::boolean(true)));
  Value blocks = body(at_end);
  const ValueList& top = node::payload(blocks).items();
  // Two paragraphs and the table make three. The fourth is an empty paragraph added because the
  // table would otherwise end the document, leaving no text after it to type in.
  ASSERT_EQ(top.size(), 4u);
  Value table = top[2];
  EXPECT_EQ(velmar::f_vd_plain(velmar::f_vd_runs(velmar::vk_get(table, "name"))).text_view(), "Totals");
  // Only the first row gets header cells. This is its last cell; the one below is the first cell
  // of the last row.
  Value first_row_cell = velmar::vk_path(table, path({"children", "0", "children", "2"}));
  EXPECT_TRUE(same(first_row_cell, block("table-header", {{"content", S({tx("")})}, {"scope", sym("column")}})));
  EXPECT_TRUE(same(velmar::vk_path(table, path({"children", "2", "children", "0"})),
                   block("table-cell", {{"content", S({tx("")})}})));
  EXPECT_TRUE(same(node::payload(blocks).items().back(), para("")));
  Value titled = body(velmar::f_vd_table(two, insert(0, 1, 1, "T", Value::boolean(false))));
  // Here paragraphs already follow the table, so none is added.
  EXPECT_EQ(rt::node::payload(titled).items().size(), 3u);

  struct Refusal {
    Value arguments;
    // The limits are inclusive: 100 rows by 20 columns must succeed. Position 3 is refused because
    // the body has two blocks, so 2 is the last place.
    const char* message;
  } refusals[] = {
      {insert(0, 0, 3, "T", Value::boolean(false)), "Choose 1\u2013100 rows and 1\u201320 columns"},
      {insert(0, 101, 3, "T", Value::boolean(false)), "Choose 1\u2013100 rows and 1\u201320 columns"},
      {insert(0, 3, 0, "T", Value::boolean(false)), "Choose 1\u2013100 rows and 1\u201320 columns"},
      {insert(0, 3, 21, "T", Value::boolean(false)), "Choose 1\u2013100 rows and 1\u201320 columns"},
      {insert(0, 100, 20, "T", Value::boolean(false)), ""},
      {insert(0, 3, 3, "", Value::boolean(false)), "Give the table a name"},
      {insert(3, 3, 3, "T", Value::boolean(false)), "Invalid table position"},
      {insert(0, 3, 3, "T", T("yes")), "expected boolean"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(failure([&] { velmar::f_vd_table(two, r.arguments); }), r.message);

  Value doc = table_doc(regular(true));
  // The new cell takes its kind from its row: a header cell in the first row and a plain one in
  // the second.
  Value wider = velmar::f_vd_table(doc, L({T("column-after"), table_path(), Value::native(0)}));
  Value rows = velmar::vk_path(wider, path({"report", "content", "1", "children"}));
  EXPECT_EQ(word_of_cell(rows, 0, 1), "table-header");
  EXPECT_EQ(word_of_cell(rows, 1, 1), "table-cell");
  // A new row has plain cells even when it goes above the header row.
  Value taller = velmar::f_vd_table(doc, L({T("row-before"), table_path(), Value::native(0)}));
  EXPECT_EQ(word_of_cell(velmar::vk_path(taller, path({"report", "content", "1", "children"})), 0, 0), "table-cell");
  // Insertions have no upper limit.
  Value hundred = velmar::f_vd_table(two, insert(0, 100, 1, "T", Value::boolean(false)));
  // The table was inserted at position 0, and 99 is its last row. The result has 101 rows, more
  // than an insertion may ask for.
  Value grown = velmar::f_vd_table(hundred, L({T("row-after"), path({"report", "content", "0"}), Value::native(99)}));
  Value vk_path_list = velmar::vk_path(grown, path({"report", "content", "0", "children"}));
  EXPECT_EQ(rt::node::payload(vk_path_list).items().size(), 101u);
}

TEST(RichTableEdits, StructureIsProtected) {
  Value one_by_one =
      table_doc(block("table", {{"name", S({tx("T")})},
                                {"children", S({block("table-row", {{"children", S({block("table-cell", {})})}})})}}));
  // One spanning cell makes the table irregular. The bold name is there to show what renaming does
  // to its runs.
  Value spanning =
      block("table",
            {{"name", S({run("Old", M({{"weight", I(700)}}))})},
             {"children",
              S({block("table-row", {{"children", S({block("table-cell", {{"span", M({{"columns", I(2)}})}})})}})})}});
  Value irregular = table_doc(spanning);
  // The position is a row or a column, depending on the command.
  auto at_row = [](const char* command, int64_t position) {
    return L({T(command), table_path(), Value::native(position)});
  };
  struct Refusal {
    Value doc;
    Value arguments;
    // An unknown command on the irregular table gets the message about merged tables, so
    // regularity is checked before the command's name. On the regular table the same command is
    // reported as unknown.
    const char* message;
  } refusals[] = {
      {one_by_one, at_row("row-delete", 0), "Keep at least one row and column, or delete the table"},
      {one_by_one, at_row("column-delete", 0), "Keep at least one row and column, or delete the table"},
      {one_by_one, at_row("row-after", 1), "Select a table cell"},
      {one_by_one, at_row("sort", 0), "Unknown table command"},
      {irregular, at_row("row-after", 0),
       "Structural editing of merged or irregular tables is not supported; existing content is preserved"},
      {irregular, at_row("sort", 0),
       "Structural editing of merged or irregular tables is not supported; existing content is preserved"},
      {irregular, L({T("delete"), path({"report", "notes", "t"})}), "Select a document table"},
      {irregular, L({T("delete"), path({"report", "content", "0"})}), "Select a table"},
      {irregular, L({T("name"), table_path(), T("")}), "Give the table a name"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(failure([&] { velmar::f_vd_table(r.doc, r.arguments); }), r.message);
  // Irregular tables can still be renamed, followed by a paragraph and deleted.
  Value renamed = velmar::f_vd_table(irregular, L({T("name"), table_path(), T("New")}));
  // Renaming replaces the runs of the name with one plain text, so the bold of the old name is
  // gone.
  EXPECT_TRUE(same(velmar::vk_path(renamed, path({"report", "content", "1", "name"})), S({tx("New")})));
  Value followed = velmar::f_vd_table(irregular, L({T("paragraph-after"), table_path()}));
  EXPECT_TRUE(same(node_at(followed, {"report", "content", "2"}), para("")));
  Value deleted = velmar::f_vd_table(irregular, L({T("delete"), table_path()}));
  EXPECT_TRUE(same(body(deleted), S({para("before")})));
  // Deleting the only block leaves an empty paragraph in its place, so the body still has text to
  // type in.
  Value alone = document(subject(S({spanning})));
  EXPECT_TRUE(same(body(velmar::f_vd_table(alone, L({T("delete"), path({"report", "content", "0"})}))), S({para("")})));
}

}  // namespace

// An identified paragraph keeps its identity as the list's item: the new list
// is plain, so it can be dissolved again.
TEST(RichBlockEdits, AListOfAnIdentifiedParagraphComesApartAgain) {
  Value doc = document(subject(S({identified("p", para("a"))})));
  // Once the paragraph has become a list item, its text lies two steps deeper than before.
  Value item = path({"report", "content", "0", "children", "0", "content"});
  for (const char* style : {"bullet", "number"}) {
    SCOPED_TRACE(style);
    Value listed = velmar::f_vd_list(doc, L({kFirst, T(style)}));
    Value list = node_at(listed, {"report", "content", "0"});
    // The identity must move to the item. On the list itself it would be metadata, and the list
    // could not be dissolved.
    EXPECT_FALSE(velmar::is_annotation(list));
    EXPECT_TRUE(same(node_at(listed, {"report", "content", "0", "children"}),
                     S({identified("p", block("list-item", {{"content", S({tx("a")})}}))})));
    // The way back returns the identity to the paragraph, so the body equals the one before the
    // list was made.
    EXPECT_TRUE(same(body(velmar::f_vd_list(listed, L({item, T("none")}))), S({identified("p", para("a"))})));
  }
}
