// The preview screen as the workspace opens it: the failure sentence, the
// subject tabs with their notices, and every built-in kind previewed
// without a failure page, grabbed in light and dark for looking at.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>

#include "document/velmar.h"
#include "interface/theme.h"
#include "notation/text.h"
#include "tests/viewer/support.h"
#include "viewer/document_body.h"
#include "viewer/preview.h"
#include "viewer/scene_view.h"

namespace viewer_test {
namespace {

// Holds one preview whose load has ended. The preview goes away with this object, so each sample
// and each theme starts from a fresh widget.
struct Shown {
  std::unique_ptr<DocumentPreview> preview;
  explicit Shown(const std::string& source, bool dark = false) {
    preview = std::make_unique<DocumentPreview>(source, QString(VELMAR_ASSETS));
    // The palette is set before the preview is shown, and the background is filled from it, so the
    // pictures have the theme's own background.
    preview->setPalette(ui::UiTheme::fromSeed(ui::kSeedColour, dark).palette());
    preview->setAutoFillBackground(true);
    preview->resize(1000, 760);
    preview->show();
    // The load ends through the event loop, which qWaitFor keeps running for up to 20 seconds.
    // This is an EXPECT because the ASSERT macros return from the function and cannot be used in a
    // constructor; the test goes on after a timeout.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !preview->pending(); }, 20000));
  }
  // The label is found by its object name. No label means no failure page, which gives an empty
  // text.
  std::string failureText() const {
    auto* label = preview->findChild<QLabel*>("previewFailure");
    return label ? label->text().toStdString() : "";
  }
  // Creates the folder with any missing parents and is content if it already exists. The short
  // wait lets outstanding events run before the picture is taken.
  void grab(const std::string& name) const {
    QDir().mkpath(QString(VELMAR_BUILD_DIR) + "/viewer-shots");
    QTest::qWait(50);
    preview->grab().save(QString(VELMAR_BUILD_DIR) + "/viewer-shots/" + QString::fromStdString(name) + ".png");
  }
};

TEST(Preview, SyntaxErrorShowsTheSentenceAndTheNotationsMessage) {
  Shown shown("subject { title \"a\" ] }");
  const std::string text = shown.failureText();
  // Searching backwards from position 0 can only match at the start, so this checks that the text
  // begins with the sentence.
  EXPECT_EQ(text.rfind(kCouldNotDraw, 0), 0u) << text;
  EXPECT_NE(text.find(" at offset "), std::string::npos) << text;
}

TEST(Preview, TwoSubjectsWithoutViewsGiveTwoTabsWithTheDefaultNotice) {
  // Three runs of 40 wide letters make the second title 137 characters long, far more than two
  // lines of a tab can hold.
  const std::string longTitle(40, 'w');
  Shown shown("first { title \"First subject\", n 1 }\nsecond { title \"Second subject " + longTitle + " " + longTitle +
              " " + longTitle + "\", n 2 }");
  auto* tabs = shown.preview->findChild<QListWidget*>("subjectTabs");
  // Asserted, since the lines below use the pointer.
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->item(0)->text().toStdString(), "First subject");
  // A label longer than two lines ends with an ellipsis on its second.
  const QStringList lines = tabs->item(1)->text().split('\n');
  EXPECT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << tabs->item(1)->text().toStdString();
  auto* notice = shown.preview->findChild<QLabel*>("subjectNotice");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text().toStdString(), kNoLayerNotice);
  // Selecting a row in the list must also move the selection of the SubjectTabs widget. Its index
  // counts from 0, so the second subject is 1.
  tabs->setCurrentRow(1);
  QTest::qWait(10);
  EXPECT_EQ(shown.preview->findChild<SubjectTabs*>()->selected(), 1u);
  shown.grab("two-subjects");
}

// Every built-in sample and the kinds other tests write preview without a
// failure page; their pictures go to the build folder in light and dark.
TEST(Preview, BuiltInKindsPreviewInLightAndDark) {
  // The image travels inside the source as a data URI, so the sample needs no file beside it.
  const std::string png =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
  const std::string rich =
      "note {\n  conforms -> @vocab/rich-document/v0\n  flow :reflowable\n  title \"Rich\"\n  content [\n"
      "    { block :paragraph, content [ \"line one\", { kind :break }, \"after\", { kind :tab }, "
      "{ kind :text, text \"underlined\", style { decoration [ { kind :underline } ] } }, "
      "{ kind :image, source \"" + png + "\" } ] }\n  ]\n}\n";
  // The subject comes with a view of its own that points at @p, so it must draw without any
  // fallback notice.
  const std::string picture =
      "pic @p { title \"Picture\", n 1 }\n"
      "v { conforms -> @vocab/presentation/v0, of -> @p, emits :picture, space { width 300, height 200 }, "
      "precision { coordinate 1.0 }, marks [ { mark :rect, box [ 10, 10, 100, 50 ], fill { paint \"#80ff0000\" } }, "
      "{ mark :rect, box [ 60, 40, 100, 80 ], radius 12, fill { paint :accent }, stroke { paint \"#000\", width 2, dash [ 4, 2 ] } } ] }\n";
  // The name becomes the picture's file name and also decides below whether the sample must be
  // drawn as a graphic. Renaming "drawing" or "meme" here would silently skip that check.
  std::vector<std::pair<std::string, std::string>> sources = {
      {"report", asset("report.tvrl")},   {"essay", asset("document-demo.tvrl")}, {"sales", asset("sales.tvrl")},
      {"drawing", asset("vector-demo.tvrl")}, {"meme", asset("meme-demo.tvrl")}, {"rich", rich},
      {"picture", picture}};
  // New items of every kind, as the workspace makes them.
  for (const char* kind : {"document", "spreadsheet", "graphic", "pixelart"}) {
    // The arguments are the kind, the title and a creation time. The time is passed in, so the
    // item does not depend on the clock.
    rt::Value document = velmar::f_velmar(rt::Value::list(
        {rt::Value::text("new-item"), rt::Value(),
         rt::Value::list({rt::Value::text(kind), rt::Value::text("New item"), rt::Value::text("2026-01-05T09:00:00Z")})}));
    // The preview takes source text, so the new tree is written out in the notation and then
    // parsed again by the load.
    sources.emplace_back(std::string("new-") + kind, std::string(text::format_node(document).text_view()));
  }
  for (const auto& [name, source] : sources) {
    for (bool dark : {false, true}) {
      Shown shown(source, dark);
      EXPECT_EQ(shown.failureText(), "") << name;
      // A missing document ends the whole test, as the next line reads from it; the samples after
      // it are then not tried.
      ASSERT_NE(shown.preview->document(), nullptr) << name;
      // No notice means that no view failed and no fallback was needed. For "sales" this depends
      // on the vocabulary view found in the assets folder.
      EXPECT_EQ(shown.preview->document()->notice(), std::nullopt) << name;
      if (name == "drawing" || name == "meme" || name == "new-graphic" || name == "new-pixelart") {
        auto* scene = shown.preview->findChild<SceneView*>();
        ASSERT_NE(scene, nullptr);
        // Finding a SceneView is not enough: it must also report that it drew the source as a
        // graphic.
        EXPECT_TRUE(scene->drawnAsGraphic()) << name;
      }
      // Eleven samples in two themes give 22 pictures, for example sales-dark.png.
      shown.grab(name + (dark ? "-dark" : "-light"));
    }
  }
}

}  // namespace
}  // namespace viewer_test
