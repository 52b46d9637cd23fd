// The scanner and the grammars: line state across lines, token merging,
// nesting, whole characters outside the basic plane, keyword boundaries, the
// lookup by file path, and every grammar against Node's RegExp over the
// corpus under tools/syntax_reference/.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "viewer/source/source.h"

namespace {

using namespace velmar::viewer;
using Json = nlohmann::ordered_json;
using K = TokenKind;

// Goes through QString so the scanner gets UTF-16. The offsets expected in these tests therefore
// count UTF-16 code units, not bytes or characters: U+1D518 is four bytes here but moves an offset
// by two.
std::u16string u16(const char* utf8) { return QString::fromUtf8(utf8).toStdU16String(); }

// Joins the tokens' own text form with single spaces, so a whole line is compared as one string.
// In name(0,5) the first number is the start and the second the end, which is not included. No
// tokens give "".
std::string shown(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) out += (out.empty() ? "" : " ") + t.text();
  return out;
}

// The scanner keeps its state from one call to the next, so the order of calls in a test matters:
// each line is scanned as the one below the previous line.
std::string scanned(Scanner& scanner, const char* line) { return shown(scanner.scan(u16(line))); }

TEST(Scanner, TavrelLineStateAcrossLines) {
  Scanner s(tavrelGrammar());
  EXPECT_EQ(scanned(s, "title \"Report\""), "name(0,5) plain(5,6) string(6,14)");
  EXPECT_EQ(s.state, 0u);  // value position does not span lines
  // The same scanner goes on from state 0, so the first word is a name again. The bare word after
  // it stands in value position and stays plain.
  EXPECT_EQ(scanned(s, "title x"), "name(0,5) plain(5,7)");
  // An unclosed string carries mode 3 to the next line, which is string up
  // to the first unescaped quote and then back in key position.
  EXPECT_EQ(scanned(s, "note \"open"), "name(0,4) plain(4,5) string(5,10)");
  EXPECT_EQ(s.state, 3u);
  // The escaped quote at 6 to 8 does not close the string; the bare one at 11 does, so the string
  // ends at 12. What follows is scanned as from a fresh line start: key is a name, not plain.
  EXPECT_EQ(scanned(s, "still \\\" in\" key \"v\""), "string(0,12) plain(12,13) name(13,16) plain(16,17) string(17,20)");
  EXPECT_EQ(s.state, 0u);
  // A bar: quoted strings are strings, bare words names, until the line ends.
  EXPECT_EQ(scanned(s, "a | \"q\" w"), "name(0,1) plain(1,2) punctuation(2,3) plain(3,4) string(4,7) plain(7,8) name(8,9)");
  EXPECT_EQ(s.state, 0u);
  // An empty line gives no token at all, not one of length zero.
  EXPECT_EQ(scanned(s, ""), "");
  EXPECT_EQ(scanned(s, "-- all comment \"x"), "comment(0,17)");
  // Two punctuation marks matched by two rules make one token.
  EXPECT_EQ(scanned(s, "[]"), "punctuation(0,2)");
}

TEST(Scanner, CharactersOutsideTheBasicPlaneStayWhole) {
  Scanner s(jsonGrammar());
  // U+1D518 is matched by no json rule: the run covers both code units.
  EXPECT_EQ(scanned(s, "\xF0\x9D\x94\x98\xF0\x9D\x94\x98 1"), "plain(0,5) number(5,6)");
  Scanner t(tavrelGrammar());
  // A letter outside the basic plane can be part of a name: two units and the x make (0,3). The
  // emoji is no name character and joins the space before it in one plain run of three units.
  EXPECT_EQ(scanned(t, "\xF0\x9D\x94\x98x \xF0\x9F\x98\x80"), "name(0,3) plain(3,6)");
  // A lone surrogate is one unmatched character and never breaks the scan.
  const std::u16string lone{u'a', char16_t(0xD800), u'b'};
  // The text is built from code units because a surrogate on its own has no valid UTF-8 form to
  // pass through u16().
  EXPECT_EQ(shown(t.scan(lone)), "name(0,1) plain(1,3)");
}

// Rust comments nest and C comments do not. The same kind of line ends at the second close in
// Rust, at 17, but at the first close in C, at 12.
TEST(Scanner, NestingCommentsCloseAtTheirOwnDepth) {
  const Grammar* rust = grammarForPath("a.rs");
  const Grammar* c = grammarForPath("a.c");
  ASSERT_TRUE(rust && c);
  Scanner r(*rust);
  EXPECT_EQ(scanned(r, "/* a /* b */ c */ x"), "comment(0,17) plain(17,19)");
  EXPECT_EQ(scanned(r, "/* /*"), "comment(0,5)");
  // Two openings without a close leave 1 + 65536, so the nesting depth travels to the next line
  // inside the state. The next two lines each close one level: after the first the rest is still
  // comment, after the second it is plain and the state is 0.
  EXPECT_EQ(r.state, 1u + 65536u);
  EXPECT_EQ(scanned(r, "*/ still"), "comment(0,8)");
  EXPECT_EQ(scanned(r, "*/ x"), "comment(0,2) plain(2,4)");
  EXPECT_EQ(r.state, 0u);
  Scanner k(*c);
  EXPECT_EQ(scanned(k, "/* a /* b */ c"), "comment(0,12) plain(12,14)");
}

// A JavaScript template left open carries on into the next line, where the escaped backquote does
// not close it. In the Go grammar backquotes open no string: the text is plain and no state is
// left behind.
TEST(Scanner, TemplatesAndBackquotes) {
  Scanner js(*grammarForPath("x.js"));
  EXPECT_EQ(scanned(js, "a = `x"), "plain(0,2) punctuation(2,3) plain(3,4) string(4,6)");
  EXPECT_EQ(scanned(js, "\\` y` z"), "string(0,5) plain(5,7)");
  Scanner go(*grammarForPath("x.go"));
  EXPECT_EQ(scanned(go, "`s`"), "plain(0,3)");
  EXPECT_EQ(go.state, 0u);
}

// In "asyncio" both words fail, async before the i and as before the y, so there is no match at
// all, not a shorter one. A match gives the offset just past the word.
TEST(Keywords, MatchWholeWordsOnly) {
  const Rule rule(keywords({"as", "async"}, ""), K::keyword);
  const struct {
    const char* line;
    std::optional<size_t> end;
  } cases[] = {{"async(", 5}, {"asyncio", std::nullopt}, {"as)", 2}, {"ask", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(rule.matchAt(u16(c.line), 0), c.end) << c.line;
  // The words are ordered from longest to shortest whatever order they are given in, and the
  // lookahead refuses a following letter, digit, underscore or dollar sign.
  EXPECT_EQ(keywords({"a", "abc", "ab"}), "(?:abc|ab|a)(?![A-Za-z0-9_$])");
}

TEST(GrammarForPath, ByNameThenExtension) {
  // Backslashes separate directories too, a dot in a directory name is no extension, the last
  // extension decides, and its case does not matter. A name ending in a dot has no grammar.
  const struct {
    const char* path;
    const char* grammar;  // nullptr: none
  } cases[] = {
      {"C:\\src\\README", "markdown"}, {"/work/Makefile", "shell"}, {".gitignore", "shell"},
      {".env", nullptr},               {"archive.tar.gz", nullptr}, {"notes", nullptr},
      {"main.MM", "c"},                {"index.d.ts", "typescript"}, {"document.tvrl", "tavrel"},
      {"pubspec.lock", "yaml"},        {"a/b.dart", "dart"},        {"x.jsonc", "json"},
      {"LICENSE", "markdown"},         {"deep/dir.d/Dockerfile", "shell"}, {"trailing.", nullptr},
  };
  for (const auto& c : cases) {
    const Grammar* g = grammarForPath(c.path);
    EXPECT_EQ(g ? g->name : "none", c.grammar ? c.grammar : "none") << c.path;
  }
}

// --- Node reference ---------------------------------------------------------

const std::string kSource = VELMAR_SOURCE_DIR;

// Writes down all that the comparison with the committed file covers: each grammar's modes and
// rules, and which corpus file is scanned with which grammar. ordered_json keeps keys in the order
// written and compares them in that order, so moving a key here makes the committed description
// differ.
Json describe() {
  Json grammars = Json::array();
  for (const Grammar* g : allGrammars()) {
    Json modes = Json::array();
    for (const Mode& mode : g->modes) {
      Json rules = Json::array();
      for (const Rule& rule : mode.rules) {
        rules.push_back({{"pattern", rule.pattern()},
                         {"kind", tokenKindName(rule.kind())},
                         {"enter", rule.enter() ? Json(*rule.enter()) : Json()},
                         {"exit", rule.exit()},
                         {"nest", rule.nest()}});
      }
      modes.push_back({{"kind", tokenKindName(mode.kind)}, {"spansLines", mode.spansLines}, {"rules", rules}});
    }
    grammars.push_back({{"name", g->name}, {"modes", modes}});
  }
  Json corpus = Json::array();
  QStringList files = QDir(QString::fromStdString(kSource + "/tools/syntax_reference/corpus")).entryList(QDir::Files);
  // The corpus becomes an array, where order counts in the comparison, so the files are put in one
  // fixed order.
  files.sort();
  for (const QString& file : files) {
    const Grammar* g = grammarForPath(file.toStdString());
    if (g) corpus.push_back({{"file", file.toStdString()}, {"grammar", g->name}});
  }
  return {{"grammars", grammars}, {"corpus", corpus}};
}

// Reads in binary so that line breaks arrive unchanged. A file that cannot be opened gives "",
// which Json::parse then refuses with an exception, failing the test.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The committed description is the one Node scanned with: it must still be
// the program's own grammars.
TEST(SyntaxReference, GrammarsAreTheOnesNodeScanned) {
  const std::string path = kSource + "/tests/viewer/syntax_grammars.json";
  const Json now = describe();
  // With the variable set, the file is rewritten before it is read, so the comparison below then
  // holds. The temporary stream closes at the end of this statement, so the text is on disk by the
  // time it is read back.
  if (std::getenv("VELMAR_WRITE_SYNTAX_GRAMMARS")) std::ofstream(path) << now.dump(1) << "\n";
  ASSERT_EQ(Json::parse(readText(path)), now) << "run tools/syntax_reference/generate.mjs";
  EXPECT_EQ(now["corpus"].size(), 17u);
}

TEST(SyntaxReference, TokensAgreeWithNode) {
  const Json reference = Json::parse(readText(kSource + "/tests/viewer/syntax_reference.json"));
  ASSERT_FALSE(reference["files"].empty());
  std::vector<std::string> covered;
  for (const Json& file : reference["files"]) {
    const std::string name = file["file"];
    const Grammar* grammar = grammarForPath(name);
    ASSERT_TRUE(grammar) << name;
    ASSERT_EQ(grammar->name, file["grammar"]) << name;
    covered.push_back(grammar->name);
    const std::u16string text =
        QString::fromUtf8(readText(kSource + "/tools/syntax_reference/corpus/" + name)).toStdU16String();
    // The lines are views into text, which must outlive them.
    const std::vector<std::u16string_view> lines = sourceLines(text);
    ASSERT_EQ(lines.size(), file["lines"].size()) << name;
    // One scanner per file: each line starts in the state the line above left, so lines must be
    // scanned in order and none skipped.
    Scanner scanner(*grammar);
    for (size_t i = 0; i < lines.size(); ++i) {
      std::u16string_view line = lines[i];
      while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) line.remove_suffix(1);
      // Builds the form that shown() gives from the reference's kind, start and end, so both sides
      // compare as strings.
      std::string expected;
      for (const Json& t : file["lines"][i]["tokens"]) {
        expected += (expected.empty() ? "" : " ") + t[0].get<std::string>() + "(" + std::to_string(t[1].get<int>()) +
                    "," + std::to_string(t[2].get<int>()) + ")";
      }
      EXPECT_EQ(shown(scanner.scan(line)), expected) << name << ":" << i + 1;
      // Checking the state after each line points to the line where it first goes wrong, even if
      // the colours only differ further down.
      EXPECT_EQ(scanner.state, file["lines"][i]["state"].get<uint32_t>()) << name << ":" << i + 1;
    }
  }
  // Every grammar is scanned by the reference.
  for (const Grammar* g : allGrammars()) {
    EXPECT_NE(std::find(covered.begin(), covered.end(), g->name), covered.end()) << g->name;
  }
}

}  // namespace
