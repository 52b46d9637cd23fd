// A rich document loaded through the viewer's pipeline and shown by the
// document body's prose reader: note numbering shared with links, decimal
// list markers, a table that keeps 620 wide and scrolls, and a picture of
// the page for looking at.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "tests/viewer/support.h"
#include "viewer/document_body.h"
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

TEST(ProsePipeline, ARichDocumentReadsThroughTheReader) {
  ProseDocumentPtr document = load(kGuide);
  ASSERT_TRUE(document);
  QWidget* page = makeProseReader(*document, nullptr);
  auto* reader = qobject_cast<ProseReader*>(page);
  ASSERT_TRUE(reader);
  reader->resize(480, 800);
  reader->show();
  QApplication::processEvents();
  EXPECT_EQ(reader->noteNumbers(), (std::map<std::string, int>{{"overview", 1}, {"notes.n1", 2}}));
  ASSERT_TRUE(reader->findChild<QLabel*>("step-2"));
  EXPECT_EQ(reader->findChild<QLabel*>("step-2")->text(), "2.");
  auto* scroll = reader->findChild<QScrollArea*>("tableScroll");
  ASSERT_TRUE(scroll);
  EXPECT_EQ(scroll->widget()->width(), 620);
  EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
  reader->grab().save(QString(VELMAR_BUILD_DIR) + "/viewer-prose-reader.png");
  delete page;
}

}  // namespace
}  // namespace viewer_test
