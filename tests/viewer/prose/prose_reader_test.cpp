// The prose reader over hand-written readable documents: shared link and
// note numbering, decimal and bulleted lists, a table that keeps 620 wide
// and scrolls, the "View document" dialog, notes and anchors, the inputs
// that are drawn as placeholders or messages instead of raising, links and
// notes opened by a click, selection and copy across blocks, inline
// pictures, and a long
// page whose text is laid out only near the view.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include "interface/theme.h"
#include "tests/viewer/source_main_support.h"
#include "viewer/prose_reader.h"

namespace {

using namespace viewer_test;
using velmar::viewer::ProseBlocks;
using velmar::viewer::ProseReader;
using velmar::viewer::ShownText;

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

Value document(std::vector<Value> content, Value resources = nil()) {
  return map({{"title", txt("Field guide")},
              {"content", seq(std::move(content))},
              {"numbering", map({{"steps", map({{"style", txt("decimal")}, {"start", num(5)}})},
                                 {"roman", map({{"style", txt("upper-roman")}})}})},
              {"notes", map({{"n1", map({{"children", seq({para({txt("First note body")})})}})},
                             {"n2", map({{"children", seq({para({txt("Second")})})}})}})},
              {"resources", std::move(resources)}});
}

// The texts of every prose column under `root` (the page, table cells,
// code, note bodies) shown under `key`, or all of them.
QStringList texts(QWidget& root, const QString& key = {}) {
  QStringList out;
  if (auto* self = qobject_cast<ProseBlocks*>(&root)) out << self->texts(key);
  for (ProseBlocks* blocks : root.findChildren<ProseBlocks*>()) out << blocks->texts(key);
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
  EXPECT_EQ(texts(reader, "paragraph"), QStringList{"See the overview and[2][2][3]"});
}

// Links and notes reach assistive tools by their labels and can be pressed
// there; headings are marked as headings.
TEST(ProseReader, LinksAndHeadingsAreAccessible) {
  ProseReader reader(node(document({block("section", {{"name", txt("Intro")}}),
                                    para({txt("See "), link("overview", "the overview"), note("notes.n1")})})),
                     "");
  reader.show();
  settle();
  QAccessibleInterface* page = QAccessible::queryAccessibleInterface(reader.page());
  ASSERT_TRUE(page);
  QStringList links, headings;
  QAccessibleInterface* noteMark = nullptr;
  for (int i = 0; i < page->childCount(); ++i) {
    QAccessibleInterface* child = page->child(i);
    ASSERT_TRUE(child);
    if (child->role() == QAccessible::Link) links << child->text(QAccessible::Name);
    if (child->role() == QAccessible::Heading) headings << child->text(QAccessible::Name);
    if (child->text(QAccessible::Name) == "Open note 2") noteMark = child;
  }
  EXPECT_EQ(links, (QStringList{"the overview", "Open note 2"}));
  EXPECT_EQ(headings, (QStringList{"Field guide", "Intro"}));
  ASSERT_TRUE(noteMark && noteMark->actionInterface());
  noteMark->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  settle();
  EXPECT_TRUE(reader.findChild<QDialog*>("note-body"));
}

// A click on a note mark opens its sheet; a click on a link whose target is
// no anchor shows the message.
TEST(ProseReader, LinksAndNotesOpenOnAClick) {
  ProseReader reader(node(document({para({txt("See "), link("overview", "the overview"), txt(" and"), note("notes.n1")})})),
                     "");
  reader.resize(600, 500);
  reader.show();
  settle();
  ProseBlocks* page = reader.page();
  const QList<QRect> marks = page->linkRects("notes.n1");
  ASSERT_EQ(marks.size(), 1);
  QTest::mouseClick(page, Qt::LeftButton, {}, marks.front().center());
  settle();
  auto* sheet = reader.findChild<QDialog*>("note-body");
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(texts(*sheet, "paragraph").contains("First note body"));
  sheet->reject();
  settle();
  const QList<QRect> links = page->linkRects("overview");
  ASSERT_EQ(links.size(), 1);
  QTest::mouseClick(page, Qt::LeftButton, {}, links.front().center());
  EXPECT_EQ(reader.message(), "This preview cannot open: overview");
}

TEST(ProseReader, SelectionCopiesAcrossBlocks) {
  ProseReader reader(node(document({para({txt("alpha beta")}), para({txt("gamma delta")})})), "");
  reader.resize(600, 500);
  reader.show();
  settle();
  ProseBlocks* page = reader.page();
  std::vector<ShownText> shown;
  for (const ShownText& t : page->shownTexts()) {
    if (t.key == "paragraph") shown.push_back(t);
  }
  ASSERT_EQ(shown.size(), 2u);
  const QPoint from(shown[0].rect.left() + 1, shown[0].rect.center().y());
  const QPoint to(shown[1].rect.left() + QFontMetrics(page->font()).horizontalAdvance("gam") + 4, shown[1].rect.center().y());
  QTest::mousePress(page, Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, to, page->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(page, &move);
  QTest::mouseRelease(page, Qt::LeftButton, {}, to);
  const QString selected = page->selectedText();
  EXPECT_TRUE(selected.startsWith("alpha beta\ngam")) << selected.toStdString();
  EXPECT_FALSE(selected.contains("delta")) << selected.toStdString();
  QTest::keyClick(page, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), selected);
}

TEST(ProseReader, ListsAreDecimalBulletedOrAPlaceholder) {
  ProseReader reader(node(document({block("list", {{"numbering", ref("numbering.steps")},
                                                   {"children", seq({item("one"), item("two"), item("three")})}}),
                                    block("list", {{"children", seq({item("dot")})}}),
                                    block("list", {{"numbering", ref("numbering.roman")}, {"children", seq({item("x")})}})})),
                     "");
  QStringList steps;
  for (int n = 1; n <= 3; ++n) steps << texts(reader, "step-" + QString::number(n));
  EXPECT_EQ(steps, (QStringList{"1.", "2.", "3."}));  // the numbering's start is not read
  EXPECT_EQ(texts(reader, "marker"), QStringList{"•"});
  EXPECT_TRUE(texts(reader, "unsupported").contains("Unsupported in this preview: non-decimal numbering"));
  EXPECT_FALSE(texts(reader, "paragraph").contains("x"));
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
  auto* wide = reader.findChild<QWidget*>("table-span-2");
  ASSERT_TRUE(wide);
  EXPECT_NEAR(wide->width(), 310, 2);  // spans 1, 2, 1: half the row
  // Cells are as high as their text, and the header row's text is weight 600.
  EXPECT_GT(wide->height(), 20);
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
                                    para({map({{"kind", txt("sparkle")}}), txt("after")}), block("figure"),
                                    para({txt("one"), map({{"kind", txt("break")}}), txt("two"),
                                          map({{"kind", txt("tab")}}), txt("three")})})),
                     "");
  reader.show();
  EXPECT_TRUE(reader.findChild<QPushButton*>("toc-intro"));
  // The contents box takes the dark colours when the palette turns dark.
  auto* contents = reader.findChild<QFrame*>("contents");
  ASSERT_TRUE(contents);
  const QString light = contents->styleSheet();
  reader.setPalette(ui::UiTheme::fromSeed(ui::kSeedColour, true).palette());
  EXPECT_NE(contents->styleSheet(), light);
  QStringList headings;
  for (const ShownText& t : reader.page()->shownTexts()) {
    if (t.key == "heading") headings << t.text + ":" + QString::number(t.size);
  }
  EXPECT_EQ(headings, (QStringList{"Intro:27", "Deeper:23"}));
  // An inline run of an unknown kind and an unknown block are placeholders.
  EXPECT_NE(texts(reader, "paragraph").join("").indexOf("Unsupported in this preview: sparkle"), -1);
  EXPECT_TRUE(texts(reader, "unsupported").contains("Unsupported in this preview: figure"));
  // Line breaks and tabs inside a paragraph are drawn as such.
  EXPECT_TRUE(texts(reader, "paragraph").contains(QString("one") + QChar::LineSeparator + "two\tthree"));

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

// A picture of one colour, as PNG bytes.
QByteArray pngOf(QSize size, QColor colour) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

Value picture(Value source, const std::string& rotate = "") {
  std::vector<std::pair<std::string, Value>> fields{{"kind", txt("image")}, {"source", std::move(source)}};
  if (!rotate.empty()) fields.push_back({"rotate", sym(rotate)});
  return map(std::move(fields));
}

// Inline pictures stand on the baseline of their line at their own size:
// a document resource, a data URL (SVG), a turned picture, an inline scene
// made narrower to fit the page, and a missing resource drawn as a
// placeholder; every picture is decoded once, and the line that holds a
// tall one grows.
TEST(ProseReader, InlinePicturesStandOnTheirLine) {
  const QByteArray red = pngOf(QSize(40, 30), Qt::red);
  const std::string svg = "data:image/svg+xml;base64," +
                          QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                                     "<rect width='20' height='10' fill='#0000ff'/></svg>")
                              .toBase64()
                              .toStdString();
  Value bytes = Value::list({Value::text("bytes"), Value::text(red.toHex().toStdString())});
  Value wide = map({{"space", map({{"width", num(3000)}, {"height", num(300)}})}, {"scene", seq({})}});
  Value doc = document({para({txt("before "), picture(ref("resources.logo")), txt(" after")}),
                        para({picture(txt(svg)), picture(ref("resources.logo"), "quarter-end"),
                              picture(ref("resources.none")), picture(wide)}),
                        para({txt("plain line")})},
                       map({{"logo", map({{"media-type", txt("image/png")}, {"bytes", bytes}})}}));
  ProseReader reader(node(doc), "");
  reader.resize(700, 700);
  reader.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return reader.pictures().size() == 2; }, 5000));
  settle();
  EXPECT_EQ(texts(reader, "paragraph").front(), QString("before ") + QChar(QChar::Nbsp) + " after");
  const QList<QRect> shown = reader.page()->pictureRects();
  ASSERT_EQ(shown.size(), 5);
  EXPECT_EQ(shown[0].size(), QSize(40, 30));
  EXPECT_EQ(shown[1].size(), QSize(20, 10));
  EXPECT_EQ(shown[2].size(), QSize(30, 40));  // turned a quarter
  EXPECT_EQ(shown[3].size(), QSize(24, 24));  // the placeholder of a missing resource
  EXPECT_LT(shown[4].width(), 700);           // made narrower, keeping its shape
  EXPECT_NEAR(shown[4].width(), shown[4].height() * 10, 10);
  // Pictures on one line share its baseline; the turned one rises highest.
  EXPECT_EQ(shown[1].bottom(), shown[2].bottom());
  EXPECT_LT(shown[2].top(), shown[1].top());
  std::vector<ShownText> paragraphs;
  for (const ShownText& t : reader.page()->shownTexts()) {
    if (t.key == "paragraph") paragraphs.push_back(t);
  }
  ASSERT_EQ(paragraphs.size(), 3u);
  EXPECT_GT(paragraphs[1].rect.height(), paragraphs[2].rect.height() + shown[4].height() / 2);
  EXPECT_TRUE(paragraphs[0].rect.contains(shown[0]));
  const QImage shot = reader.page()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(shown[0].center())), QColor(Qt::red));
  EXPECT_EQ(QColor(shot.pixel(shown[1].center())), QColor(Qt::blue));
}

// A long page lays out only the text near the view; scrolling lays out the
// rest, each estimate corrected, so that the page ends as high as the text
// laid out whole; a new width keeps the text at the top in place; an anchor
// far down is brought into view.
TEST(ProseReader, ALongPageLaysOutNearTheView) {
  std::vector<Value> content;
  const std::string words = "The north orchard holds pressure along its whole run and two rows still flood after rain ";
  for (int i = 0; i < 300; ++i) content.push_back(para({txt(std::to_string(i) + " " + words + (i % 3 ? words : ""))}));
  content.push_back(identified("end", para({txt("The last paragraph")})));
  ProseReader reader(node(document(std::move(content))), "");
  reader.resize(700, 600);
  reader.show();
  settle();
  ProseBlocks* page = reader.page();
  const auto laidOut = [page] {
    int n = 0;
    for (const ShownText& t : page->shownTexts()) n += t.laidOut ? 1 : 0;
    return n;
  };
  EXPECT_GT(laidOut(), 3);
  EXPECT_LT(laidOut(), 60);
  QScrollBar* bar = reader.scrollArea()->verticalScrollBar();
  for (int y = 0; y <= bar->maximum(); y += 400) {
    bar->setValue(y);
    settle();
  }
  bar->setValue(bar->maximum());
  settle();
  EXPECT_EQ(laidOut(), static_cast<int>(page->shownTexts().size()));
  EXPECT_EQ(page->height(), page->heightForWidth(page->width()));

  // A narrower window keeps the text at the top of the view there.
  const auto topText = [&] {
    for (const ShownText& t : page->shownTexts()) {
      if (t.rect.bottom() >= bar->value()) return t.text;
    }
    return QString();
  };
  bar->setValue(bar->maximum() / 2);
  settle();
  const QString top = topText();
  reader.resize(450, 600);
  settle();
  EXPECT_EQ(topText().toStdString(), top.toStdString());
  EXPECT_LT(laidOut(), 60);  // at the new width, again only near the view

  bar->setValue(0);
  settle();
  reader.navigate("end");
  QTest::qWait(450);
  QRect last;
  for (const ShownText& t : page->shownTexts()) {
    if (t.text == "The last paragraph") last = t.rect;
  }
  ASSERT_FALSE(last.isNull());
  const QRect view(0, bar->value(), page->width(), reader.scrollArea()->viewport()->height());
  EXPECT_TRUE(view.contains(last)) << last.y() << " in " << view.y();
}

}  // namespace
