/*
 * Builds small documents in memory, exports each to Markdown and compares the text and the list of
 * notices with exact expected values. A subject node passes through export_of, which wraps it in a
 * document titled "report", runs the exporter and copies the outcome into an Export. Two tests
 * also feed the exported text to the cmark-gfm command, to prove that an independent reader sees
 * the same structure or the same words; these need that program on the path. The remaining tests
 * are tables of cases run through check. The tests share constants and builders but no mutable
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "builders.h"
#include "document/records/generated/values.h"
#include "document/rich/rich.h"

namespace {

using namespace rich_test;

// What one export gave: the Markdown itself and the messages about content that was changed or
// dropped. Each message ends in a count in parentheses, so three dropped control characters give
// one notice ending in (3), not three notices.
struct Export {
  std::string text;
  std::vector<std::string> notices;
};

Export export_of(const Value& subject_node) {
  Value result = velmar::f_vmd_export(document(subject_node), T("report"));
  Export e{text_at(result, velmar::rec::export_result::kContent), {}};
  // The text is copied into owned strings, because result goes out of scope when the function
  // returns.
  for (const Value& n : at(result, velmar::rec::export_result::kNotices).items()) e.notices.emplace_back(n.text_view());
  return e;
}

// cmark-gfm (GitHub Flavored Markdown) output of a Markdown text.
std::string cmark(const std::string& markdown, const std::string& format) {
  // Must be a writable array, not a pointer to a literal: mkstemp overwrites the six X characters
  // with the unique name it picks, and the later steps use that name.
  char name[] = "/tmp/velmar-markdown-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return "mkstemp failed";
  // Only the created file name is needed; the stream below opens the file again by name.
  close(fd);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file. With a named stream still open, the command could read an empty or partial file.
  std::ofstream(name) << markdown;
  // The extensions must be switched on by name. Without them tables, footnotes and strikethrough
  // would be read as plain text, and missing escapes for | or ~ would go unnoticed.
  std::string command = "cmark-gfm -e table -e footnotes -e strikethrough -t " + format + " " + name;
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // A failing command replaces whatever was read so far, so the caller's comparison fails with a
    // readable message. If popen itself fails, out stays empty and the comparison fails too.
    if (pclose(pipe) != 0) out = "cmark-gfm failed (is the cmark-gfm package installed?)";
  }
  std::remove(name);
  return out;
}

// The target is a dotted path into the maps passed as the second argument of subject: "notes.n1"
// names the entry n1 under "notes".
Value note_run(const std::string& target) { return M({{"kind", sym("note")}, {"to", ref(target)}}); }
Value section(const std::string& name, std::initializer_list<Value> children) {
  return block("section", {{"name", S({tx(name)})}, {"children", S(children)}});
}
Value item(const std::string& text) { return block("list-item", {{"content", S({tx(text)})}}); }
Value header(const std::string& text) {
  return block("table-header", {{"scope", sym("column")}, {"content", S({tx(text)})}});
}
Value cell(const std::string& text) { return block("table-cell", {{"content", S({tx(text)})}}); }
Value row(std::initializer_list<Value> cells) { return block("table-row", {{"children", S(cells)}}); }

// Mixes characters that need a backslash anywhere with ones that do not in these positions: # in
// mid-line, parentheses, and ! without a bracket after it. CompositeSubject spells out the escaped
// form by hand, so a change here needs the same change there.
const char* const kEscapes = "a*b_c [d] <e> |f| ~g~ &h \\ `i` # (j) !k";

// One document with nested sections, lists, a table, code, escapes and a footnote, to show that
// the blocks also work next to each other.
Value composite_subject() {
  Value deep = section("L6", {section("Deep", {para("Deep text")})});
  // Wraps from the inside out, so the names run backwards. With Top around the result, L2 to L6
  // land on heading levels 2 to 6 and Deep on level 7, which Markdown lacks; it becomes a bold
  // paragraph with a notice.
  for (const char* name : {"L5", "L4", "L3", "L2"}) deep = section(name, {deep});
  Value top = section("Top", {para(S({tx("Intro"), note_run("notes.n1")})), deep});
  Value nested = block("list", {{"children", S({item("a"), item("b")})}});
  // Numbering starts at 3, so the items are "3." and "4.". The nested list is indented three
  // columns, the width of "4. ", to stay inside its item. An item with child blocks also puts
  // blank lines between the items of the outer list.
  Value steps = block(
      "list", {{"numbering", ref("numbering.steps")},
               {"children",
                S({item("three"), block("list-item", {{"content", S({tx("four")})}, {"children", S({nested})}})})}});
  Value table = block("table", {{"name", S({tx("Scores")})},
                                {"children", S({row({header("Name"), header("Score")}), row({cell("Ada"), cell("1")}),
                                                row({cell("Bob"), cell("2")})})}});
  // The middle line is itself a three-backtick fence, so the exporter has to use four backticks
  // around the block or the code would end early.
  Value code = block("code", {{"lines", S({tx("x = 1"), tx("```"), tx("y")})}});
  // The right-to-left locale is there to cause the text direction notice. The numbering and notes
  // maps hold the entries that the list and the note run above refer to.
  return subject(S({top, steps, table, code, para(kEscapes)}),
                 {{"locale", M({{"language", tx("ar")}, {"direction", sym("rtl")}})},
                  {"numbering", M({{"steps", M({{"style", sym("decimal")}, {"start", I(3)}})}})},
                  {"notes", M({{"n1", M({{
                                             "doc",
                                             tx("note"),
                                         },
                                         {"children", S({para("The note text.")})}})}})}});
}

TEST(MarkdownExport, CompositeSubject) {
  Export e = export_of(composite_subject());
  const std::string expected =
      "# Top\n\nIntro[^1]\n\n## L2\n\n### L3\n\n#### L4\n\n##### L5\n\n###### L6\n\n**Deep**\n\nDeep text\n\n"
      "3. three\n\n4. four\n\n   - a\n   - b\n\n"
      "**Scores**\n\n| Name | Score |\n| --- | --- |\n| Ada | 1 |\n| Bob | 2 |\n\n"
      "````\nx = 1\n```\ny\n````\n\n"
      "a\\*b\\_c \\[d\\] \\<e\\> \\|f\\| \\~g\\~ \\&h \\\\ \\`i\\` # (j) !k\n\n"
      "[^1]: The note text.\n";
  EXPECT_EQ(e.text, expected);
  EXPECT_EQ(e.notices,
            (std::vector<std::string>{"Markdown has no text direction; readers show it in their own (1)",
                                      "Sections nested deeper than six levels are written as bold paragraphs (1)"}));

  // A CommonMark reader with the GitHub extensions finds the same structure.
  std::string html = cmark(e.text, "html");
  // Listed in document order, since the search below only moves forward. The footnotes come last
  // because the reader gathers them at the end, wherever they are referenced.
  const char* const structure[] = {"<h1>Top</h1>",
                                   "<p>Intro<sup class=\"footnote-ref\"><a href=\"#fn-1\"",
                                   "<h2>L2</h2>",
                                   "<h3>L3</h3>",
                                   "<h4>L4</h4>",
                                   "<h5>L5</h5>",
                                   "<h6>L6</h6>",
                                   "<p><strong>Deep</strong></p>",
                                   "<ol start=\"3\">",
                                   "<p>four</p>\n<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n</li>\n</ol>",
                                   "<thead>\n<tr>\n<th>Name</th>",
                                   "<td>Bob</td>",
                                   "<pre><code>x = 1\n```\ny\n</code></pre>",
                                   "<section class=\"footnotes\"",
                                   "<p>The note text."};
  size_t from = 0;
  for (const char* chunk : structure) {
    size_t found = html.find(chunk, from);
    // Has to stop the test: after a miss, from would become npos and every later search would fail
    // as well, hiding the first cause.
    ASSERT_NE(found, std::string::npos) << chunk << "\n" << html;
    from = found;
  }
}

TEST(MarkdownExport, EscapedTextRendersVerbatim) {
  // Most of these begin with something that Markdown takes for block syntax at the start of a
  // line, such as a list marker, a heading or four spaces of indented code. The others hold inline
  // markers.
  const std::string texts[] = {kEscapes, "1. not a list", "- not a bullet", "# not a heading", "    indented",
                               "+ plus", "=== under",     "3) paren",       "** stars **",     "a ~~b~~ c"};
  for (const std::string& t : texts) {
    Export e = export_of(subject(S({para(t)})));
    // The plain text output drops markup, so any character taken as syntax goes missing or
    // changes. An unescaped "# not a heading", for example, would come back without its "# ".
    EXPECT_EQ(cmark(e.text, "plaintext"), t + "\n") << e.text;
  }
}

// One row of a test table. The name only labels failures; text and notices must match exactly,
// including the order of the notices.
struct Case {
  const char* name;
  Value subject;
  std::string text;
  std::vector<std::string> notices;
};

// Uses EXPECT rather than ASSERT, so a wrong text still lets the notices be compared and the later
// cases run.
void check(const Case& c) {
  Export e = export_of(c.subject);
  EXPECT_EQ(e.text, c.text) << c.name;
  EXPECT_EQ(e.notices, c.notices) << c.name;
}

TEST(MarkdownExport, InlineText) {
  // Same weight as the bold run before it, but underlined. As the underline is dropped, both runs
  // look alike in Markdown and must share one pair of markers: **ab**, not **a****b**.
  Value under = run("b", M({{"weight", I(700)}, {"decoration", S({M({{"kind", sym("underline")}})})}}));
  Value bold_italic = run("b", M({{"weight", I(700)}, {"slant", sym("italic")}}));
  // The space is legal inside an angle-bracketed destination and stays, while < and > would end it
  // early and become %3C and %3E.
  Value link = M({{"kind", sym("link")}, {"content", S({tx("site")})}, {"to", tx("https://a.example/x y<z>")}});
  Value upper = M({{"kind", sym("link")}, {"content", S({tx("up")})}, {"to", tx("HTTPS://a.example")}});
  Value other_doc = M({{"kind", sym("link")}, {"content", S({tx("there")})}, {"to", ref("elsewhere")}});
  // Some expected values need working out. In the blanks case, the space after y and the two from
  // the blank bold run add up to three. "**a*****b***" is two closing asterisks followed by three
  // opening ones. "\r\n" counts as one break, so a to d have three breaks between them. A number
  // directly followed by a dot at a line start is escaped, as in "7\.5", but "12 apples" is not.
  Case cases[] = {
      {"empty subject", subject(S({})), "", {}},
      {"one paragraph", subject(S({para("Hello")})), "Hello\n", {}},
      {"alike emphasis joins across runs",
       subject(S({para(S({bold("a"), under}))})),
       "**ab**\n",
       {"Underline is not part of Markdown and was left out (1)"}},
      {"blanks stay outside markers",
       subject(S({para(S({tx("x"), bold(" y "), bold("  "), tx("z")}))})),
       "x **y**   z\n",
       {}},
      {"bold then bold-italic", subject(S({para(S({bold("a"), bold_italic}))})), "**a*****b***\n", {}},
      {"line breaks", subject(S({para(S({tx("a\r\nb\rc\nd")}))})), "a\\\nb\\\nc\\\nd\n", {}},
      {"control characters", subject(S({para(S({tx("a\a\a\ab")}))})), "ab\n", {"Control characters were left out (3)"}},
      {"line starts",
       subject(S({para("12 apples"), para("2024"), para("7.5 pt")})),
       "12 apples\n\n2024\n\n7\\.5 pt\n",
       {}},
      {"web links", subject(S({para(S({link}))})), "[site](<https://a.example/x y%3Cz%3E>)\n", {}},
      {"links without a destination",
       subject(S({para(S({upper, other_doc}))})),
       "upthere\n",
       {"Links to other documents or untitled blocks are kept as text (2)"}},
      {"a trailing break leaves an empty line",
       subject(S({para(S({tx("a"), M({{"kind", sym("break")}})})), para("b")})),
       "a\\\n\n\nb\n",
       {}},
      {"runs Markdown has no form for",
       subject(S({para(S({M({{"kind", sym("ruby")}, {"base", S({tx("base")})}, {"reading", S({tx("r")})}}),
                          M({{"kind", sym("image")}, {"source", ref("resources.x")}}),
                          M({{"kind", sym("cite")}, {"to", ref("bibliography.b")}})}))})),
       "base\n",
       {"Ruby annotations are written as their base text only (1)",
        "Inline images are not included in Markdown yet (1)",
        "Inline cite content is not included in Markdown yet (1)"}},
      {"colour and fonts",
       subject(S({para(S({run("c", M({{"colour", tx("#ff0000")}, {"family", sym("mono")}}))}))})),
       "c\n",
       {"Text colour is not part of Markdown and was left out (1)",
        "Fonts and text sizes are not part of Markdown and were left out (1)"}},
  };
  for (const Case& c : cases) check(c);
}

TEST(MarkdownExport, Blocks) {
  Value named = section("Intro", {});
  // The identifier "start" differs from the heading's slug "start-here", which shows that a link
  // is written with the slug.
  Value id_section = identified("start", section("Start Here", {}));
  Value to_start = M({{"kind", sym("link")}, {"content", S({tx("go")})}, {"to", ref("start")}});
  Value first =
      identified("first", block("list", {{"numbering", ref("numbering.d")}, {"children", S({item("a"), item("b")})}}));
  // Continues the list called first, which has two items, so its only item is numbered 3 even with
  // a paragraph between them.
  Value second =
      block("list", {{"numbering", ref("numbering.d")}, {"continues", ref("first")}, {"children", S({item("c")})}});
  // The second row has one cell spanning two columns. It is padded with an empty cell so that both
  // rows keep the same width.
  Value spanning = block(
      "table", {{"children",
                 S({row({cell("a"), cell("b")}),
                    row({block("table-cell", {{"content", S({tx("wide")})}, {"span", M({{"columns", I(2)}})}})})})}});
  Value huge_span = block(
      "table",
      {{"children",
        S({row({block("table-cell", {{"content", S({tx("x")})}, {"span", M({{"columns", I(1000000000)}})}})})})}});
  // Repeated heading slugs get a numbered suffix: intro, intro-1, intro-2. "?!" leaves an empty
  // slug and is listed without a link, while "?" is the second empty one and gets "-1". Depth 2
  // keeps "Too deep" out of the contents. In the ten-item list, the child paragraph is indented
  // four columns, the width of "10. ". A note referenced only from an unsupported block still gets
  // its definition, though no reference to it is written.
  Case cases[] = {
      {"alike headings get numbered slugs; contents link to them",
       subject(S({block("contents", {{"over", sym("sections")}, {"depth", I(2)}}), named, named,
                  section("Intro", {section("Sub", {section("Too deep", {})})}), section("?!", {}), section("?", {})})),
       "- [Intro](#intro)\n- [Intro](#intro-1)\n- [Intro](#intro-2)\n  - [Sub](#sub)\n- ?!\n- [?](#-1)\n\n# Intro\n\n# "
       "Intro\n\n"
       "# Intro\n\n## Sub\n\n### Too deep\n\n# ?!\n\n# ?\n",
       {}},
      {"links to identified sections",
       subject(S({id_section, para(S({to_start}))})),
       "# Start Here\n\n[go](<#start-here>)\n",
       {}},
      {"a continued list goes on counting",
       subject(S({first, para("between"), second}), {{"numbering", M({{"d", M({{"style", sym("decimal")}})}})}}),
       "1. a\n2. b\n\nbetween\n\n3. c\n",
       {}},
      {"other numbering styles",
       subject(S({block("list", {{"numbering", ref("numbering.r")}, {"children", S({item("a")})}}),
                  block("list", {{"numbering", ref("numbering.n")}, {"children", S({item("b")})}})}),
               {{"numbering", M({{"r", M({{"style", sym("roman")}})}, {"n", M({{"style", sym("none")}})}})}}),
       "1. a\n\n- b\n",
       {"Lists numbered with roman are written with decimal numbers (1)",
        "Unmarked lists are written as bulleted lists (1)"}},
      {"ten items indent by their marker",
       subject(S({block("list", {{"numbering", ref("numbering.d")},
                                 {"children", S({item("1"), item("2"), item("3"), item("4"), item("5"), item("6"),
                                                 item("7"), item("8"), item("9"),
                                                 block("list-item", {{"content", S({tx("ten")})},
                                                                     {"children", S({para("more")})}})})}})}),
               {{"numbering", M({{"d", M({{"style", sym("decimal")}})}})}}),
       "1. 1\n\n2. 2\n\n3. 3\n\n4. 4\n\n5. 5\n\n6. 6\n\n7. 7\n\n8. 8\n\n9. 9\n\n10. ten\n\n    more\n",
       {}},
      {"a table without a header row; a merged cell",
       subject(S({spanning})),
       "|  |  |\n| --- | --- |\n| a | b |\n| wide |  |\n",
       {"Markdown tables cannot merge cells; merged content is in its first cell (1)"}},
      {"quotation with a source",
       subject(
           S({block("quotation", {{"children", S({para("Words"), para("More")})}, {"source", S({tx("Someone")})}})})),
       "> Words\n>\n> More\n>\n> \u2014 Someone\n",
       {}},
      {"a quotation of nothing but its source",
       subject(S({block("quotation", {{"children", S({})}, {"source", S({tx("S")})}})})),
       "> \n> \u2014 S\n",
       {}},
      {"layout, figures and unknown blocks",
       subject(
           S({block("paragraph", {{"content", S({tx("c")})},
                                  {"format", M({{"align", sym("center")}, {"indent-start", length(I(12), "pt")}})}}),
              block("figure", {{"source", ref("resources.x")},
                               {"children", S({block("caption", {{"content", S({tx("Cap")})}})})}}),
              block("include", {{"of-document", tx("d")}}), block("separator", {})})),
       "c\n\n*Cap*\n\n---\n",
       {"Alignment is not part of Markdown and was left out (1)",
        "Indents are not part of Markdown and were left out (1)",
        "Figures are not included in Markdown yet; their captions are kept (1)",
        "The include blocks are not included in Markdown yet (1)"}},
      {"a note used only inside an unsupported block",
       subject(S({block("include", {{"of-document", tx("d")}, {"x", S({note_run("notes.a")})}})}),
               {{"notes", M({{"a", M({{"doc", tx("Only doc")}})}})}}),
       "\n[^1]: Only doc\n",
       {"The include blocks are not included in Markdown yet (1)"}},
      {"notes inside notes",
       subject(S({para(S({note_run("notes.a")}))}),
               {{"notes", M({{"a", M({{"children", S({para(S({tx("x"), note_run("notes.b")}))})}})}})}}),
       "[^1]\n\n[^1]: x\n",
       {"Note references inside notes are left out (1)"}},
  };
  for (const Case& c : cases) check(c);
  // A span far beyond the column limit fills the row up to the limit only.
  Export e = export_of(subject(S({huge_span})));
  std::string header = e.text.substr(0, e.text.find('\n'));
  // A row of n columns has n + 1 bars, as "| a | b |" has three for two. So 1001 bars mean 1000
  // columns, although the cell asks for a thousand million.
  EXPECT_EQ(std::count(header.begin(), header.end(), '|'), 1001);
  EXPECT_EQ(e.notices,
            std::vector<std::string>{"Markdown tables cannot merge cells; merged content is in its first cell (1)"});
}

}  // namespace
