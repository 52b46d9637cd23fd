// Rich documents shown by the preview screen's prose reader: note
// numbering shared with links, decimal list markers, a table that keeps 620
// wide and scrolls, "View document", every block kind, inline pictures,
// breaks and tabs, and screenshots in light and dark.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include "interface/theme.h"
#include "tests/viewer/support.h"
#include "viewer/preview.h"
#include "viewer/prose_reader.h"

namespace viewer_test {
namespace {

constexpr const char* kGuide = R"(doc {
  conforms -> @vocab/rich-document/v0
  flow :reflowable
  title "Field guide"
  numbering { steps { style :decimal } }
  notes { n1 { children [ { block :paragraph, content [ "Note body" ] } ] } }
  content [
    { block :paragraph, content [ "See ", { kind :link, to "overview", content [ "the overview" ] }, { kind :note, to "notes.n1" } ] }
    { block :list, numbering :steps, children [ "one", "two" ] }
    { block :table, name "Prices", children [ { block :table-row, children [ "a", "b" ] } ] }
  ]
})";

// Shows the preview on the light or dark palette and waits for its load;
// the reader it shows, if any.
ProseReader* shown(DocumentPreview& preview, bool dark, QSize size) {
  preview.setPalette(ui::UiTheme::fromSeed(ui::kSeedColour, dark).palette());
  preview.setAutoFillBackground(true);
  preview.resize(size);
  preview.show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !preview.pending(); }, 20000));
  QTest::qWait(20);
  return preview.findChild<ProseReader*>();
}

// Through the real preview, in light and dark: the shared numbering, the
// decimal markers, the table kept 620 wide in a page 480 wide, and the
// output's source behind "View document".
TEST(ProsePipeline, ARichDocumentReadsThroughThePreview) {
  for (bool dark : {false, true}) {
    DocumentPreview preview(kGuide, QString(VELMAR_ASSETS));
    ProseReader* reader = shown(preview, dark, QSize(480, 800));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->noteNumbers(), (std::map<std::string, int>{{"overview", 1}, {"notes.n1", 2}}));
    EXPECT_EQ(reader->page()->texts("step-2"), QStringList{"2."});
    auto* scroll = reader->findChild<QScrollArea*>("tableScroll");
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->widget()->width(), 620);
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
    const QImage shot = preview.grab().toImage();
    shot.save(QString(VELMAR_BUILD_DIR) + "/viewer-prose-reader-" + (dark ? "dark" : "light") + ".png");
    // The card follows the theme: light on a light palette, dark on a dark one.
    QRect title;
    for (const ShownText& t : reader->page()->shownTexts()) {
      if (t.key == "proseTitle") title = t.rect;
    }
    ASSERT_FALSE(title.isNull());
    const QPoint inCard = reader->page()->mapTo(&preview, title.topRight() + QPoint(-2, -6));
    EXPECT_EQ(QColor(shot.pixel(inCard)).lightness() < 128, dark) << inCard.x() << "," << inCard.y();
    QToolButton* view = nullptr;
    for (QToolButton* b : reader->findChildren<QToolButton*>()) {
      if (b->text() == "View document") view = b;
    }
    ASSERT_TRUE(view);
    view->click();
    auto* dialog = reader->findChild<QDialog*>("presentationDocument");
    ASSERT_TRUE(dialog);
    auto* text = dialog->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(text);
    EXPECT_NE(text->toPlainText().indexOf("Field guide"), -1);
    dialog->reject();
  }
}

// The other blocks through the real preview, pictured in light and dark: a
// contents list, sections, a caution box, a quotation and a code block
// whose lines never wrap.
TEST(ProsePipeline, EveryBlockKindReadsThroughThePreview) {
  const std::string source = R"(doc {
  conforms -> @vocab/rich-document/v0
  flow :reflowable
  title "Blocks"
  styles { caution { properties { } }, code { properties { family :mono } } }
  content [
    { block :contents }
    @intro { block :section, name "Introduction", children [
      { block :paragraph, style -> @styles.caution, content [ "Mind the step." ] }
      { block :quotation, source "A visitor", children [ { block :paragraph, content [ "Quiet and tidy." ] } ] }
    ] }
    { block :code, lines [ "first line of the code block", "second line" ] }
    { block :paragraph, content [ "Run ", { kind :text, text "make", style -> @styles.code }, " first." ] }
  ]
})";
  for (bool dark : {false, true}) {
    DocumentPreview preview(source, QString(VELMAR_ASSETS));
    ProseReader* reader = shown(preview, dark, QSize(640, 760));
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->findChild<QPushButton*>("toc-intro"));
    ProseBlocks* code = reader->findChild<ProseBlocks*>("code");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->selectedText(), "");
    const std::vector<ShownText> lines = code->shownTexts();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_GT(lines.front().rect.height(), 2 * 13 * 1.7);  // two rows, not one
    QDir().mkpath(QString(VELMAR_BUILD_DIR) + "/viewer-shots");
    preview.grab().save(QString(VELMAR_BUILD_DIR) + "/viewer-shots/prose-blocks-" + (dark ? "dark" : "light") + ".png");
  }
}

// A picture, a line break and a tab through the real preview: the picture
// stored as a document resource is decoded and drawn on its line, the text
// after the break starts a second line and the tab opens a gap.
TEST(ProsePipeline, PicturesBreaksAndTabsReadThroughThePreview) {
  QImage red(48, 32, QImage::Format_ARGB32);
  red.fill(QColor(200, 30, 30));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  const std::string source = R"(doc {
  conforms -> @vocab/rich-document/v0
  flow :reflowable
  title "Inline"
  resources { logo { doc "Logo", media-type "image/png", digest #sha256:00, bytes ~b64:)" +
                             png.toBase64().toStdString() + R"( } }
  content [
    { block :paragraph, content [ "The mark ", { kind :image, source -> @resources.logo, name [ "Logo" ] }, " stands here.", { kind :break }, "Second line", { kind :tab }, "after a tab" ] }
  ]
})";
  DocumentPreview preview(source, QString(VELMAR_ASSETS));
  ProseReader* reader = shown(preview, false, QSize(640, 420));
  ASSERT_TRUE(reader);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reader->pictures().size() == 1; }, 5000));
  QTest::qWait(20);
  const QList<QRect> pictures = reader->page()->pictureRects();
  ASSERT_EQ(pictures.size(), 1);
  EXPECT_EQ(pictures.front().size(), QSize(48, 32));
  const QStringList paragraphs = reader->page()->texts("paragraph");
  ASSERT_EQ(paragraphs.size(), 1);
  EXPECT_EQ(paragraphs.front(), QString("The mark ") + QChar(QChar::Nbsp) + " stands here." + QChar(QChar::LineSeparator) +
                                    "Second line\tafter a tab");
  const QImage shot = preview.grab().toImage();
  QDir().mkpath(QString(VELMAR_BUILD_DIR) + "/viewer-shots");
  shot.save(QString(VELMAR_BUILD_DIR) + "/viewer-shots/prose-inline.png");
  const QPoint centre = reader->page()->mapTo(&preview, pictures.front().center());
  EXPECT_EQ(QColor(shot.pixel(centre)), QColor(200, 30, 30));
  // Two lines: the second below the picture's line.
  for (const ShownText& t : reader->page()->shownTexts()) {
    if (t.key == "paragraph") {
      EXPECT_GT(t.rect.height(), pictures.front().height() + 20);
    }
  }
}

}  // namespace
}  // namespace viewer_test
