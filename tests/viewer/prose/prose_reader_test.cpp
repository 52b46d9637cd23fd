// The prose reader over hand-written readable documents: shared link and
// note numbering, decimal and bulleted lists, a table that keeps 620 wide
// and scrolls, the "View document" dialog, notes and anchors, and the
// inputs that are drawn as placeholders or messages instead of raising.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include "tests/viewer/source_main_support.h"
#include "viewer/prose_reader.h"

namespace {

using namespace viewer_test;
using velmar::viewer::ProseReader;

Value block(const std::string& kind, std::vector<std::pair<std::string, Value>> fields = {}) {
  fields.insert(fields.begin(), {"block", sym(kind)});
  return map(std::move(fields));
}
Value para(std::vector<Value> runs) { return block("paragraph", {{"content", seq(std::move(runs))}}); }
Value link(const std::string& to, const std::string& text) {
  return map({{"kind", txt("link")}, {"to", txt(to)}, {"content", seq({txt(text)})}});
}
Value note(const std::string& to) { return map({{"kind", txt("note")}, {"to", txt(to)}}); }
Value item(const std::string& text) { return block("list-item", {{"children", seq({para({txt(text)})})}}); }

Value document(std::vector<Value> content) {
  return map({{"title", txt("Field guide")},
              {"content", seq(std::move(content))},
              {"numbering", map({{"steps", map({{"style", txt("decimal")}, {"start", num(5)}})},
                                 {"roman", map({{"style", txt("upper-roman")}})}})},
              {"notes", map({{"n1", map({{"children", seq({para({txt("First note body")})})}})},
                             {"n2", map({{"children", seq({para({txt("Second")})})}})}})}});
}

QStringList texts(QWidget& root, const QString& objectName = {}) {
  QStringList out;
  for (QLabel* l : root.findChildren<QLabel*>(objectName)) out << l->text();
  return out;
}

void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

TEST(ProseReader, LinksAndNotesShareOneNumbering) {
  ProseReader reader(node(document({para({txt("See "), link("overview", "the overview"), txt(" and"), note("notes.n1"),
                                          note("notes.n1"), note("notes.n2")})})),
                     "");
  EXPECT_EQ(reader.noteNumbers(), (std::map<std::string, int>{{"overview", 1}, {"notes.n1", 2}, {"notes.n2", 3}}));
  const QString html = texts(reader, "paragraph").join("");
  EXPECT_NE(html.indexOf("the overview</a>"), -1);
  EXPECT_EQ(html.count(">[2]<"), 2);
  EXPECT_NE(html.indexOf(">[3]<"), -1);
}

TEST(ProseReader, ListsAreDecimalBulletedOrAPlaceholder) {
  ProseReader reader(node(document({block("list", {{"numbering", ref("numbering.steps")},
                                                   {"children", seq({item("one"), item("two"), item("three")})}}),
                                    block("list", {{"children", seq({item("dot")})}}),
                                    block("list", {{"numbering", ref("numbering.roman")}, {"children", seq({item("x")})}})})),
                     "");
  QStringList steps;
  for (int n = 1; n <= 3; ++n) {
    auto* marker = reader.findChild<QLabel*>("step-" + QString::number(n));
    ASSERT_TRUE(marker) << n;
    steps << marker->text();
  }
  EXPECT_EQ(steps, (QStringList{"1.", "2.", "3."}));  // the numbering's start is not read
  EXPECT_TRUE(texts(reader).contains("•"));
  EXPECT_TRUE(texts(reader, "unsupported").contains("Unsupported in this preview: non-decimal numbering"));
  EXPECT_FALSE(texts(reader).contains("x") && texts(reader, "paragraph").join("").contains(">x<"));
}

TEST(ProseReader, ATableKeeps620WideAndScrolls) {
  const auto cell = [](const char* text, Value span) {
    return block("table-cell", {{"span", span}, {"children", seq({para({txt(text)})})}});
  };
  ProseReader reader(
      node(document({block("table", {{"name", txt("Prices")},
                                      {"children", seq({block("table-row", {{"repeat", txt("header")},
                                                                            {"children", seq({cell("a", nil()), cell("b", map({{"columns", txt("2")}})),
                                                                                              cell("c", nil())})}}),
                                                        block("table-row", {{"children", seq({cell("tall", map({{"rows", txt("2")}}))})}})})}})})),
      "");
  reader.resize(440, 700);
  reader.show();
  settle();
  auto* grid = reader.findChild<QFrame*>("proseTable");
  auto* scroll = reader.findChild<QScrollArea*>("tableScroll");
  ASSERT_TRUE(grid && scroll);
  EXPECT_EQ(grid->width(), 620);
  EXPECT_LT(scroll->viewport()->width(), 620);
  EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
  auto* wide = reader.findChild<QFrame*>("table-span-2");
  ASSERT_TRUE(wide);
  EXPECT_NEAR(wide->width(), 310, 2);  // spans 1, 2, 1: half the row
  EXPECT_TRUE(texts(reader, "unsupported").contains("Unsupported in this preview: row spans"));
  EXPECT_TRUE(texts(reader).contains("Prices"));
}

TEST(ProseReader, ViewDocumentShowsTheOutput) {
  ProseReader reader(node(document({})), "title \"Field guide\"");
  reader.show();
  QToolButton* view = nullptr;
  for (QToolButton* b : reader.findChildren<QToolButton*>()) {
    if (b->text() == "View document") view = b;
  }
  ASSERT_TRUE(view);
  view->click();
  settle();
  auto* dialog = reader.findChild<QDialog*>("presentationDocument");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), "Presentation document");
  auto* text = dialog->findChild<QPlainTextEdit*>();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->toPlainText(), "title \"Field guide\"");
  EXPECT_TRUE(text->isReadOnly());
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    if (b->text() == "Close") b->click();
  }
  settle();
  EXPECT_FALSE(reader.findChild<QDialog*>("presentationDocument"));
}

TEST(ProseReader, NotesAnchorsAndUnknownTargets) {
  ProseReader reader(node(document({block("contents"),
                                    identified("intro", block("section", {{"name", seq({txt("Intro")})},
                                                                          {"children", seq({block("section", {{"name", txt("Deeper")}})})}})),
                                    para({map({{"kind", txt("sparkle")}}), txt("after")}), block("figure")})),
                     "");
  reader.show();
  EXPECT_TRUE(reader.findChild<QPushButton*>("toc-intro"));
  QStringList headings;
  for (QLabel* h : reader.findChildren<QLabel*>("heading")) headings << h->text() + ":" + QString::number(h->font().pixelSize());
  EXPECT_EQ(headings, (QStringList{"Intro:27", "Deeper:23"}));
  // An inline run of an unknown kind and an unknown block are placeholders.
  EXPECT_NE(texts(reader, "paragraph").join("").indexOf("Unsupported in this preview: sparkle"), -1);
  EXPECT_TRUE(texts(reader, "unsupported").contains("Unsupported in this preview: figure"));

  reader.navigate("notes.n1");
  settle();
  auto* sheet = reader.findChild<QDialog*>("note-body");
  ASSERT_TRUE(sheet);
  EXPECT_NE(texts(*sheet, "paragraph").join("").indexOf("First note body"), -1);
  sheet->reject();
  settle();
  reader.navigate("notes.zz");
  EXPECT_EQ(reader.message(), "Unknown note: notes.zz");
  reader.navigate("nowhere");
  EXPECT_EQ(reader.message(), "This preview cannot open: nowhere");
  reader.navigate("intro");
  EXPECT_EQ(reader.message(), "This preview cannot open: nowhere");  // a known anchor shows no message
}

}  // namespace
