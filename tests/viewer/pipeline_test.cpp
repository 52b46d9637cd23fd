// The loading pipeline and the view choice through their entries: parsed
// sources in, ProseDocuments or the failures the preview shows out.
#include <gtest/gtest.h>

#include "tests/viewer/support.h"

namespace viewer_test {
namespace {

// One tree covers the readers. Text comes back without the notation's marks: the symbol loses its
// colon, and the reference and the identifier lose their at sign.
TEST(ProseNode, ReadsTextsFieldsAndIdentifiers) {
  ProseNode root = ProseDocument::parse("root { a @id \"x\", \"7\" \"seven\", s :sym, r -> @some/ref, "
                                        "runs [ { text \"ab\" }, { content [ \"c\", { text \"d\" } ] } ], "
                                        "inner [ @outer [ @inner \"v\" ] ] }").field("root");
  EXPECT_EQ(root.field("a").text(), "x");
  EXPECT_EQ(root.field("a").identifier(), "id");
  EXPECT_EQ(root.field("7").text(), "seven");
  EXPECT_EQ(root.field("s").text(), "sym");
  EXPECT_EQ(root.field("r").text(), "some/ref");
  // Joins the texts of nested runs in order: "ab" from the first, then "c" and "d" from the
  // content of the second.
  EXPECT_EQ(root.field("runs").plain(), "abcd");
  EXPECT_TRUE(root.field("missing").isNull());
  EXPECT_EQ(root.field("missing").text(), "");
  // A field of a plain text is null, not a failure, and a missing field has no items. Callers can
  // therefore chain lookups without a check at each step.
  EXPECT_TRUE(root.field("a").field("b").isNull());
  EXPECT_TRUE(root.field("missing").items().empty());
  EXPECT_FALSE(root.field("a").identifier() == std::nullopt);
}

TEST(ProseNode, SpellsDecimalsAsTheNotationDoes) {
  // The value is the mantissa times ten to the exponent: 15 with 2 is 1500, spelled 1.5e3. An
  // exponent of zero still gets its e0. Small values are written out down to 0.000001, and the
  // next step becomes 1e-7. In the last case moving the point adds one to the largest signed
  // 64-bit number, so the exponent has to be worked out beyond that range.
  struct Case {
    const char* exponent;
    const char* mantissa;
    const char* text;
  } cases[] = {{"0", "7", "7e0"},       {"0", "12", "12e0"},     {"2", "15", "1.5e3"},   {"-7", "1", "1e-7"},
               {"-3", "5", "0.005"},    {"-6", "1", "0.000001"}, {"-2", "12345", "123.45"},
               {"-1", "-25", "-2.5"},   {"9223372036854775807", "12", "1.2e9223372036854775808"}};
  for (const Case& c : cases) {
    // Builds the inner sequence by hand, exponent first and mantissa second. Both are digit texts,
    // so their size is not bound to a machine integer.
    rt::Value inner = rt::Value::list(
        {rt::Value::text("seq"), rt::Value::list({rt::Value::list({rt::Value::text("int"), rt::Value::text(c.exponent)}),
                                                  rt::Value::list({rt::Value::text("int"), rt::Value::text(c.mantissa)})})});
    EXPECT_EQ(ProseNode::decimalText(inner), c.text) << c.exponent << " " << c.mantissa;
  }
  // The same spelling reached through the parser: a decimal that is read comes back as it was
  // written.
  EXPECT_EQ(ProseDocument::parse("n 0.005").field("n").text(), "0.005");
}

TEST(Pipeline, SyntaxErrorIsTheNotationsMessageWithItsOffset) {
  // The bracket stands where the block should close. Only the offset phrase is looked for, so the
  // rest of the message may change without breaking this test.
  std::string failure = failureOf([] { load("subject { title \"a\" ] }"); });
  EXPECT_NE(failure.find(" at offset "), std::string::npos) << failure;
  // Choosing vocabularies from a source that does not parse gives an empty list and raises
  // nothing; the syntax error is reported by load.
  EXPECT_TRUE(relevantVocabularies("{ broken", {{"assets/vocab/x.tvrl", "library @x"}}).empty());
}

TEST(Pipeline, SubjectCountsAndTabs) {
  // A block that conforms to the presentation vocabulary counts as a view, so this source has no
  // subject at all.
  EXPECT_EQ(failureOf([] { load("view { conforms -> @vocab/presentation/v0 }"); }), "Bad state: A view needs one subject block; found 0.");
  ProseDocumentPtr two = load("a { title \"First\", n 1 }\nb { title \"First\", n 2 }");
  // Asserted, since the next lines index into the tabs. Equal titles stay equal: labels are not
  // made unique, so a label cannot serve as a key.
  ASSERT_EQ(two->tabs().size(), 2u);
  EXPECT_EQ(two->tabs()[0].label, "First");
  EXPECT_EQ(two->tabs()[1].label, "First");
  // Each tab holds a document of its own with its own notice, while the outer document's tree
  // still has both subjects.
  for (const ProseTab& tab : two->tabs()) EXPECT_EQ(tab.document->notice(), kNoLayerNotice);
  EXPECT_EQ(two->tree().pairs().size(), 2u);
  EXPECT_EQ(ProseDocument::labelFor("key", ProseDocument::parse("title \"T\""), {"name", "title"}), "key");
  EXPECT_EQ(ProseDocument::labelFor("key", ProseDocument::parse("title \"\""), {"title"}), "key");
}

TEST(Pipeline, RelevantVocabulariesFollowTheDeclarations) {
  // The second asset's reference only begins like the wanted one, so matching by prefix would let
  // it in. The library has no "over" at all. The last asset puts a tab and a line break around its
  // arrow, which must not hide the match.
  const std::vector<std::pair<std::string, std::string>> assets = {
      {"assets/vocab/sheet.tvrl", "v { over -> @vocab/spreadsheet/v0 }"},
      {"assets/vocab/sheet2.tvrl", "v { over -> @vocab/spreadsheet/v0x }"},
      {"assets/vocab/ui-library.tvrl", "lib { }"},
      {"assets/vocab/other.tvrl", "v { over\t->\n@vocab/graphic/v0 }"}};
  const std::string sheet = "s { conforms -> @vocab/spreadsheet/v0 }";
  // The result holds the assets' sources, not their paths, in the order given. The library comes
  // along with the matching view.
  EXPECT_EQ(relevantVocabularies(sheet, assets),
            (std::vector<std::string>{"v { over -> @vocab/spreadsheet/v0 }", "lib { }"}));
  // The library is not returned on its own: without a vocabulary in the subject the list is empty.
  EXPECT_TRUE(relevantVocabularies("s { title \"no vocabulary\" }", assets).empty());
  EXPECT_EQ(relevantVocabularies("s { conforms -> @vocab/graphic/v0 }", assets).size(), 2u);
}

// A subject with views of its own, a vocabulary view and the default.
TEST(ViewChoice, FallbackNotices) {
  // The identifier is what the subject's own views point at with "of", and the vocabulary is what
  // the shared views name with "over".
  const std::string subject = "s @subj { conforms -> @vocab/trial/v0, title \"S\" }\n";
  const std::string goodOwn =
      "own { conforms -> @vocab/presentation/v0, of -> @subj, emits :document, content [ { block :paragraph, content [ \"own\" ] } ] }\n";
  // The view is well formed and aimed at the right subject, but its output has a role that the
  // checks refuse. It thus fails while being drawn, not while being chosen.
  const std::string badOwn =
      "own { conforms -> @vocab/presentation/v0, of -> @subj, title \"Mine\", emits :interface, content [ { role :nonsense } ] }\n";
  const std::string goodVocabulary =
      "v { conforms -> @vocab/presentation/v0, over -> @vocab/trial/v0, emits :document, content [ { block :paragraph, content [ \"vocabulary\" ] } ] }";
  const std::string badVocabulary =
      "v { conforms -> @vocab/presentation/v0, over -> @vocab/trial/v0, emits :unknown }";
  const std::string defaultNotice = ", so it is shown with the default view.";
  // The order is the subject's own view, then its vocabulary's, then the default. The notice names
  // each level that failed and the one finally used. When a good view of its own exists there is
  // no notice, and a subject with neither kind gets the separate no-layer notice.
  struct Case {
    std::string source;
    std::string vocabulary;
    std::optional<std::string> notice;
  } cases[] = {
      {subject + goodOwn, goodVocabulary, std::nullopt},
      {subject + badOwn, goodVocabulary, "Its own view could not be drawn, so it is shown with its vocabulary's view."},
      {subject + badOwn, "", "Its own view could not be drawn" + defaultNotice},
      {subject + badOwn, badVocabulary, "Its own view and its vocabulary's view could not be drawn" + defaultNotice},
      {subject, badVocabulary, "Its vocabulary's view could not be drawn" + defaultNotice},
      {subject, goodVocabulary, std::nullopt},
      {subject, "", kNoLayerNotice},
  };
  for (const Case& c : cases) {
    std::vector<std::string> vocabularies;
    if (!c.vocabulary.empty()) vocabularies.push_back(c.vocabulary);
    ProseDocumentPtr document;
    // The load must have succeeded before the notice is read, as the pointer would still be null
    // after a failure.
    std::string failure = failureOf([&] { document = load(c.source, vocabularies); });
    ASSERT_EQ(failure, "") << c.source;
    EXPECT_EQ(document->notice(), c.notice) << c.source << " / " << c.vocabulary;
  }
}

TEST(ViewChoice, EmbeddedViewsInOrder) {
  // The link makes the view @second a referenced one, which puts it behind views that nothing
  // refers to.
  const std::string subject = "s @subj { title \"S\", link -> @second }\n";
  const std::string first =
      "one { conforms -> @vocab/presentation/v0, of -> @nobody, title \"First view\", emits :document, content [ ] }\n";
  const std::string second =
      "two @second { conforms -> @vocab/presentation/v0, of -> @subj, emits :document, content [ ] }\n";
  const std::string third =
      "three { conforms -> @vocab/presentation/v0, of -> @subj, emits :document, content [ ] }\n";
  // The first view points at a subject that does not exist. It is passed over and the next one
  // draws, but the notice still names it by its title.
  ProseDocumentPtr drawn = load(subject + first + second);
  EXPECT_EQ(drawn->notice(), "First view could not be drawn.");
  // The referenced view comes after the unreferenced one, so "three" draws.
  EXPECT_EQ(load(subject + second + third)->notice(), std::nullopt);
  // With that view as the only one and no fallback in between, building straight from the tree
  // raises the failure instead of noting it.
  EXPECT_EQ(failureOf([&] { ProseDocument::fromTree(ProseDocument::parse(subject + first)); }),
            "Bad state: The display view does not identify a local subject.");
}

TEST(OutputChecks, RootsRolesAndProse) {
  // The check descends from the root, and the message names the kind of element where it stopped.
  // The blob sits in a figure inside a stack and is reported as a graphic element, so the walk
  // crosses from interface to graphics. An element without a role is reported with nothing after
  // the colon. In the last case the surface is accepted and the malformed content beside it is not
  // looked at.
  struct Case {
    const char* output;
    const char* failure;
  } cases[] = {
      {"{ flow :reflowable }", "Unsupported operation: No supported presentation root."},
      {"{ surface { children [ ] } }", "Unsupported operation: Interface element: "},
      {"{ surface { role :stack, children [ { role :figure, source { scene [ { role :blob } ] } } ] } }",
       "Unsupported operation: Graphic element: blob"},
      {"{ scene [ { role :group, children [ { x 1 } ] } ] }", "Unsupported operation: Graphic element: "},
      {"{ scene [ { role :image, source \"data:,\" } ] }", ""},
      {"{ content \"not blocks\" }", "Unsupported operation: Document element: content"},
      // A rich document with a break, a tab, an image run and an underline.
      {"{ content [ { block :paragraph, content [ \"a\", { kind :break }, { kind :tab }, { kind :image, source \"x\" }, "
       "{ kind :text, text \"u\", style { decoration [ { kind :underline } ] } } ] }, { block :table-row } ] }",
       ""},
      {"{ surface { role :stack }, content 1 }", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failureOf([&] { requireSupportedView(ProseDocument::parse(std::string("out ") + c.output).field("out")); }), c.failure) << c.output;
}

TEST(Pipeline, HeaderAndLeadingCommentsChangeNothing) {
  const std::string report = asset("report.tvrl");
  // Drops the first line. If there were no line break, npos plus one wraps to 0 and the whole text
  // would be kept.
  const std::string bare = report.substr(report.find('\n') + 1);
  const std::string commented = "%tavrel 0 velmar/workspace/v0\n-- a leading comment\n" + bare;
  // Compares two loads with each other, not with a stored text, so the sample may be edited
  // freely.
  EXPECT_EQ(load(commented)->output(), load(bare)->output());
  EXPECT_EQ(load(report)->output().find("--"), std::string::npos);
}

TEST(Pipeline, DrawnSubjectsNeedNoView) {
  ProseDocumentPtr rich = load(asset("report.tvrl"));
  EXPECT_EQ(rich->notice(), std::nullopt);
  // The original tree and the readable form both have the content. In the readable form it is a
  // sequence, which firstTable-style walks over blocks need.
  EXPECT_FALSE(rich->tree().field("content").isNull());
  EXPECT_EQ(rich->readable().field("content").kind(), "seq");
  EXPECT_EQ(rich->output().find("%tavrel"), std::string::npos);
  // A flow without content, scene or surface fails outright. It does not fall back to the default
  // view, as a plain subject would.
  EXPECT_EQ(failureOf([] { load("s { flow :reflowable }"); }), "Unsupported operation: No supported presentation root.");
}

}  // namespace
}  // namespace viewer_test
