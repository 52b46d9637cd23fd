// A rich document shown by the preview screen's prose reader: note
// numbering shared with links, decimal list markers, a table that keeps 620
// wide and scrolls, "View document", and pictures in light and dark.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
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

// Through the real preview, in light and dark: the shared numbering, the
// decimal markers, the table kept 620 wide in a page 480 wide, and the
// output's source behind "View document".
TEST(ProsePipeline, ARichDocumentReadsThroughThePreview) {
  for (bool dark : {false, true}) {
    DocumentPreview preview(kGuide, QString(VELMAR_ASSETS));
    preview.setPalette(ui::UiTheme::fromSeed(ui::kSeedColour, dark).palette());
    preview.setAutoFillBackground(true);
    preview.resize(480, 800);
    preview.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.pending(); }, 20000));
    auto* reader = preview.findChild<ProseReader*>();
    ASSERT_TRUE(reader);
    QTest::qWait(20);
    EXPECT_EQ(reader->noteNumbers(), (std::map<std::string, int>{{"overview", 1}, {"notes.n1", 2}}));
    ASSERT_TRUE(reader->findChild<QLabel*>("step-2"));
    EXPECT_EQ(reader->findChild<QLabel*>("step-2")->text(), "2.");
    auto* scroll = reader->findChild<QScrollArea*>("tableScroll");
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->widget()->width(), 620);
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
    preview.grab().save(QString(VELMAR_BUILD_DIR) + "/viewer-prose-reader-" + (dark ? "dark" : "light") + ".png");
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

}  // namespace
}  // namespace viewer_test
