// The drawing previews of the merge review: names read from conflict paths,
// the frame shared by every version, the framed and outlined SVG, pictures
// from another device drawn without following their references, and the
// review of one node moved differently on two devices of the storage
// server, through the real dialog, with its pictures in light and dark.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include "editors/merge/review.h"
#include "tests/editors/merge_support.h"
#include "tests/editors/vector_support.h"
#include "tests/storage/server_support.h"
#include "workspace/app/app.h"

namespace {

using editors::MergeGraphics;
using Json = ui::Json;
using merge_ui_test::await;
using merge_ui_test::awaitVoid;

// The quotes belong to the path: it holds a quoted subject, the scene member, a name selector and
// a property. Tests that expect an outline need a mark with the id plan in a drawing filed under
// ideas.
const std::string kPath = R"("ideas"."scene"[name="plan"]."transform")";

// The bounds are x, y, width and height, not two corners. They are stated beside the geometry
// because the frame is computed from them: with 100, 100, 200, 100 the element spans 200 by 100
// units.
Json rect(const std::string& id, double x, double y, double w, double h) {
  return {{"id", id}, {"role", "rect"}, {"x", x}, {"y", y}, {"width", w}, {"height", h},
          {"fill", {{"paint", "#9ec5ab"}}}, {"bounds", {x, y, w, h}}};
}

// The page size matters when a path names no element, since the frame then falls back to the page.
Json projection(Json scene, double width = 1200, double height = 800) {
  return {{"space", {{"width", width}, {"height", height}, {"unit", "user"}}}, {"scene", std::move(scene)}};
}

// The drawing is filed under the single subject ideas, so a path with another subject finds
// nothing in the result. The versions keep the order in which the sides are given.
MergeGraphics graphicsOf(std::vector<std::pair<std::string, Json>> sides) {
  MergeGraphics graphics;
  for (auto& [side, drawing] : sides) graphics.versions.push_back({side, {{"ideas", std::move(drawing)}}});
  return graphics;
}

TEST(MergeGraphicsTest, PathsNameTheSubjectTheElementAndTheProperty) {
  EXPECT_EQ(MergeGraphics::subject(kPath), "ideas");
  EXPECT_EQ(MergeGraphics::target(kPath), "plan");
  // Escapes inside a quoted part are undone: a backslash before a quote yields the quote, and a
  // doubled backslash yields one.
  EXPECT_EQ(MergeGraphics::subject(R"("a\"b\\c"."scene")"), "a\"b\\c");
  // An escaped quote followed by a bracket must not end the selector. The name read here is x"]y,
  // and the property after it is still found as a separate part.
  EXPECT_EQ(MergeGraphics::target(R"("d"."scene"[name="x\"]y"]."fill")"), "x\"]y");
  EXPECT_EQ(MergeGraphics::subject("Document"), std::nullopt);
  // An index in the selector's place is not a name, so there is no element to look up or outline.
  EXPECT_EQ(MergeGraphics::target(R"("d"."scene"[0])"), std::nullopt);
  // A member below transform still counts as position, and a fill inside a child is named after
  // the fill. An unknown member, a bare child or a bare element falls back to the general wording,
  // while a path without a selector speaks of the whole drawing.
  const std::pair<std::string, std::string> cases[] = {
      {R"("d"."scene"[name="a"]."fill")", "Fill colour"},
      {R"("d"."scene"[name="a"]."transform"."e")", "Position and size"},
      {R"("d"."scene"[name="a"]."children"[0]."fill")", "Fill colour"},
      {R"("d"."scene"[name="a"]."content")", "Text"},
      {R"("d"."scene"[name="a"]."glow")", "Appearance or contents"},
      {R"("d"."scene"[name="a"]."children"[0])", "Appearance or contents"},
      {R"("d"."scene"[name="a"])", "Appearance or contents"},
      {R"("d"."scene"[name="a"]."x\"y")", "Appearance or contents"},
      {R"("d"."scene")", "Drawing contents"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(MergeGraphics::property(path), name) << path;
}

TEST(MergeGraphicsTest, TitlesComeFromCaptionsContentsAndChildren) {
  // The caption has leading blanks and a second line; the title expected below is the trimmed
  // first line, "Plan".
  Json captioned = rect("a", 0, 0, 10, 10);
  captioned["caption"] = "  Plan\nsecond line ";
  // The empty caption does not count as a title. The first child has neither caption nor content,
  // so the search goes on to the second child and finds "Child text".
  Json unnamed = {{"id", "b"}, {"role", "group"}, {"caption", ""},
                  {"children", Json::array({rect("", 0, 0, 1, 1), {{"role", "text"}, {"content", "Child text"}}})}};
  // A connection is titled by its two ends. The ids a and b are resolved to the titles of those
  // marks, which gives "Plan → Child text" instead of the raw ids.
  Json link = {{"id", "c"}, {"role", "group"}, {"connection", {{"from", "a"}, {"to", "b"}}}, {"bounds", {0, 0, 0, 0}}};
  const MergeGraphics graphics = graphicsOf({{"theirs", projection({captioned, unnamed, link, rect("d", 0, 0, 1, 1)})}});
  // Element d has nothing to read a title from and falls back to a word for its role, while gone
  // is not in the scene and gets the general word for a drawing.
  const std::pair<std::string, std::string> cases[] = {
      {R"("ideas"."scene"[name="a"]."fill")", "Plan"},
      {R"("ideas"."scene"[name="b"]."fill")", "Child text"},
      {R"("ideas"."scene"[name="c"]."children")", "Plan → Child text"},
      {R"("ideas"."scene"[name="d"]."fill")", "Shape"},
      {R"("ideas"."scene"[name="gone"]."fill")", "Drawing"},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(graphics.title(path), title) << path;
  // Support depends on the subject being one of the drawings held: "other" is a well-formed path
  // to a drawing that is not there, and "Document" has no quoted subject.
  EXPECT_TRUE(graphics.supports(kPath));
  EXPECT_FALSE(graphics.supports(R"("other"."scene")"));
  EXPECT_FALSE(graphics.supports("Document"));
}

TEST(MergeGraphicsTest, EveryVersionSharesOneFrameAndOnlyVersionsWithTheElementAreOutlined) {
  // Only the server's version has the element: its bounds alone make the
  // frame (margin 0.18 × 200 = 36), and only its picture is outlined.
  const MergeGraphics graphics = graphicsOf({{"ours", projection({rect("other", 0, 0, 50, 50)})},
                                             {"theirs", projection({rect("plan", 100, 100, 200, 100)})},
                                             {"base", projection({})}});
  // The longer side sets one margin for both directions: 100 − 36 = 64, 200 + 72 = 272 and 100 +
  // 72 = 172. A margin taken from the height would be 18 and give a height of 136.
  EXPECT_EQ(graphics.frame(kPath), QRectF(64, 64, 272, 172));
  const std::string theirs = *graphics.svg("theirs", kPath);
  EXPECT_NE(theirs.find(R"(viewBox="64.0 64.0 272.0 172.0")"), std::string::npos) << theirs;
  EXPECT_NE(theirs.find(R"(width="272.0" height="172.0")"), std::string::npos) << theirs;
  // The outline lies 6 units outside the bounds: 100 − 6 = 94, 200 + 12 = 212 and 100 + 12 = 112.
  // The closing svg tag in the expected text also proves that the outline comes last, so it is
  // painted over the marks.
  EXPECT_NE(theirs.find(R"(<rect x="94.0" y="94.0" width="212.0" height="112.0" fill="none" stroke="#bd7c18" )"
                        R"(stroke-width="2" vector-effect="non-scaling-stroke" stroke-dasharray="6 4"/></svg>)"),
            std::string::npos)
      << theirs;
  // Versions without the element keep the same view box, so the pictures can be compared at one
  // position and scale.
  for (const char* side : {"ours", "base"}) {
    const std::string picture = *graphics.svg(side, kPath);
    EXPECT_NE(picture.find(R"(viewBox="64.0 64.0 272.0 172.0")"), std::string::npos) << side;
    EXPECT_EQ(picture.find("#bd7c18"), std::string::npos) << side;
  }
  // An unknown side has no picture, unlike base above, whose empty scene still yields one.
  EXPECT_EQ(graphics.svg("mine", kPath), std::nullopt);

  const MergeGraphics tiny = graphicsOf({{"ours", projection({rect("plan", 100, 100, 10, 10)})}});
  // Here 0.18 × 10 is just 1.8, yet the margin is 30: 100 − 30 = 70 and 10 + 60 = 70. The lower
  // limit keeps some surroundings visible around a small element.
  EXPECT_EQ(tiny.frame(kPath), QRectF(70, 70, 70, 70));
  // A named element that no version holds gives a frame built on 800 by 500 at the origin: the
  // margin is 0.18 × 800 = 144, so the width is 800 + 288 and the height 500 + 288.
  EXPECT_EQ(tiny.frame(R"("ideas"."scene"[name="nowhere"]."x")"), QRectF(-144, -144, 1088, 788));
  // Without a selector, in a drawing whose marks all have ids: the page.
  EXPECT_EQ(tiny.frame(R"("ideas"."scene")"), QRectF(-216, -216, 1632, 1232));
  // The page is 1200 by 800, so its margin is 0.18 × 1200 = 216 and its frame 1632 by 1232. No
  // element is named, so nothing is outlined even though the scene holds a mark.
  EXPECT_EQ(tiny.svg("ours", R"("ideas"."scene")")->find("#bd7c18"), std::string::npos);
}

// A version from another device is outside input: a picture it points at
// is never opened, and a frame above 32 million square units is not drawn.
TEST(MergeGraphicsTest, AnotherDevicesDrawingIsDrawnWithoutReadingWhatItPointsAt) {
  vector_test::PlantedFile planted;
  // Without a working watch, the later check that the file was not opened would pass while proving
  // nothing.
  ASSERT_TRUE(planted.watched());
  const QString& secret = planted.path;
  Json image = {{"id", "plan"}, {"role", "image"}, {"x", 0}, {"y", 0}, {"width", 100}, {"height", 100},
                {"source", "file://" + secret.toStdString()}, {"bounds", {0, 0, 100, 100}}};
  const MergeGraphics graphics = graphicsOf({{"theirs", projection({image})}});
  (void)planted.opened();
  editors::MergeGraphicPreview preview(*graphics.svg("theirs", kPath), "Other device: Shape", false);
  preview.resize(300, 180);
  EXPECT_TRUE(preview.drawable());
  // Grabbing paints the widget without showing it, so the planted file is checked after the
  // picture has been drawn.
  const QImage shown = preview.grab().toImage();
  EXPECT_FALSE(planted.opened()) << "the planted file was opened";
  // The pixel is the middle of the 300 by 180 preview, where the centred element would appear.
  // White there means the image left no mark.
  EXPECT_EQ(QColor(shown.pixel(150, 90)).red(), 255);
  EXPECT_EQ(QColor(shown.pixel(150, 90)).green(), 255) << "nothing of the file is drawn";

  // The page alone is 8000 × 5000 = 40 million square units, already past the limit before the
  // margin is added.
  const MergeGraphics huge = graphicsOf({{"theirs", projection({}, 8000, 5000)}});
  editors::MergeGraphicPreview refused(*huge.svg("theirs", R"("ideas"."scene")"), "Other device: Drawing", false);
  EXPECT_FALSE(refused.drawable());
  // Malformed markup makes the preview report itself as not drawable; constructing it must not
  // fail.
  EXPECT_FALSE(editors::MergeGraphicPreview("<svg", "broken", false).drawable());
}

// ---- Through the review dialog, over the storage server -----------------------------

// The ideas drawing with the node "plan" (a captioned rectangle) moved by dx.
std::string ideas(std::optional<int> dx) {
  // Without a value the whole transform is left out, not written as a zero move. The agreed
  // version thus lacks the property that both devices then add, with e 40 and e 100.
  const std::string transform = dx ? ", transform { a 1, b 0, c 0, d 1, e " + std::to_string(*dx) + ", f 0 }" : "";
  return "%tavrel 0 velmar/workspace/v0\nideas {\n  at 2026-01-05T09:00:00Z\n  conforms -> @vocab/graphic/v0\n"
         "  precision { coordinate 0.0001, rounding :half-even }\n"
         "  space { height 800, unit :user, width 1200, y-axis :down }\n  status :draft\n"
         "  title \"The ideas studio\"\n  scene [\n"
         "    { role :ellipse, name \"spark\", cx 300, cy 300, rx 120, ry 120, fill { paint \"#f2c14e\" } }\n"
         "    { role :group, name \"plan\"" +
         transform +
         ", children [ { role :rect, name \"plan-box\", x 520, y 200, width 260, height 200, radius 12, "
         "fill { paint \"#9ec5ab\" } }, { role :text, name \"plan-label\", x 650, y 310, content \"Plan\", "
         "font [ :sans ], size 32, anchor :middle, fill { paint \"#26342e\" } } ] }\n  ]\n}\n";
}

TEST(MergeReviewDrawingTest, ANodeMovedOnBothDevicesIsShownAsPicturesAndTheirsIsApplied) {
  merge_ui_test::Pair devices("ideas", ideas(std::nullopt), ideas(40), ideas(100), false);
  merge_ui_test::Device& a = devices.a;
  a.sync();
  // Both moves set the same property, so the sync leaves the item in conflict for the review to
  // settle.
  ASSERT_EQ(a.workspace->conflicts(), std::set<std::string>{"ideas"});

  QWidget window;
  window.resize(1000, 860);
  QFuture<void> closed = editors::showDocumentMerge(&window, *a.workspace, "ideas", merge_ui_test::assets());
  auto* dialog = window.findChild<editors::DocumentMergeDialog*>();
  ASSERT_TRUE(dialog);
  // The comparison arrives while events are processed, so groups, rows and graphics are read once
  // the dialog is no longer busy.
  ASSERT_TRUE(merge_ui_test::spinUntil([&] { return !dialog->busy(); }));
  ASSERT_FALSE(dialog->error()) << *dialog->error();
  ASSERT_TRUE(dialog->graphics());
  ASSERT_EQ(dialog->merge()->groups().size(), 1u);
  auto* title = dialog->findChild<QLabel*>("mergeGroupTitle");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), "Plan");
  auto* detail = dialog->findChild<QLabel*>("mergeGroupDetail");
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->text(), "Position and size · Highlighted in each version. Only this change is chosen.");

  // The labels of the first row are joined with " / "; a single label stays unchanged. The result
  // is handed to svg() as the path.
  const std::string path = [&] {
    std::string p;
    for (const std::string& part : dialog->merge()->rows()[0].labels) p += (p.empty() ? "" : " / ") + part;
    return p;
  }();
  // All three versions contain plan, so the outline is expected in base too, although base has no
  // transform.
  for (const char* side : {"ours", "theirs", "base"}) {
    SCOPED_TRACE(side);
    QWidget* card = dialog->findChild<QWidget*>(QString("mergeCard-0-%1").arg(side));
    ASSERT_TRUE(card);
    auto* preview = card->findChild<editors::MergeGraphicPreview*>();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->drawable());
    EXPECT_TRUE(preview->accessibleName().endsWith(": Plan")) << preview->accessibleName().toStdString();
    EXPECT_NE(dialog->graphics()->svg(side, path)->find(R"(stroke="#bd7c18")"), std::string::npos);
    EXPECT_TRUE(card->findChild<QToolButton*>("mergeEnlarge"));
  }
  // Events are processed after the theme changes so that the widgets have taken it up before the
  // picture is saved.
  for (bool dark : {false, true}) {
    workspace::VelmarApp::applyTheme(dark);
    QCoreApplication::processEvents();
    ASSERT_TRUE(dialog->grab().save(QString(VELMAR_BUILD_DIR) + "/merge-review-drawing-" + (dark ? "dark" : "light") +
                                    ".png"));
  }
  // The theme applies to the whole application, so it is set back to light for the steps and tests
  // that follow.
  workspace::VelmarApp::applyTheme(false);

  // The enlarged picture zooms from 0.5 to 8 and no further.
  QTest::mouseClick(dialog->findChild<QWidget*>("mergeCard-0-theirs")->findChild<QToolButton*>("mergeEnlarge"),
                    Qt::LeftButton);
  QCoreApplication::processEvents();
  auto* enlarged = dialog->findChild<QDialog*>("mergeGraphicEnlarged");
  ASSERT_TRUE(enlarged);
  auto* viewer = enlarged->findChild<QWidget*>("mergeGraphicViewer");
  ASSERT_TRUE(viewer);
  auto* big = viewer->findChild<editors::MergeGraphicPreview*>();
  QCoreApplication::processEvents();
  // This is the width before any zooming; both limits are measured against it, so it has to be
  // read after the layout has settled.
  const int base = big->width();
  ASSERT_TRUE(enlarged->grab().save(QString(VELMAR_BUILD_DIR) + "/merge-review-drawing-enlarged.png"));
  // Forty wheel notches are meant to run well into the limit. The events are sent, not posted, so
  // the zoom has been handled when the lambda returns and the width can be read at once.
  auto wheel = [&](int steps) {
    for (int i = 0; i < 40; ++i) {
      QWheelEvent event(QPointF(viewer->width() / 2.0, viewer->height() / 2.0), viewer->mapToGlobal(QPointF(0, 0)),
                        QPoint(), QPoint(0, steps), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(viewer, &event);
    }
  };
  wheel(120);
  EXPECT_EQ(big->width(), base * 8);
  // This run starts at the upper limit, so the notches must cover the sixteenfold way from 8 down
  // to 0.5.
  wheel(-120);
  EXPECT_EQ(big->width(), base / 2);
  enlarged->close();
  QCoreApplication::processEvents();

  // Clicking the card makes the choice, and the events processed next let the dialog take it in
  // before the apply button is clicked.
  QTest::mouseClick(dialog->findChild<QWidget*>("mergeCard-0-theirs"), Qt::LeftButton);
  QCoreApplication::processEvents();
  QTest::mouseClick(dialog->findChild<QToolButton*>("mergeApply"), Qt::LeftButton);
  // The stored source is read after the dialog has finished, when the chosen version has been
  // written on this device.
  awaitVoid(closed);
  const std::string stored = a.item("ideas")->source;
  // Finding 100 without 40 shows that one side's move was taken whole, with no trace of the other.
  EXPECT_NE(stored.find("e 100"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("e 40"), std::string::npos) << stored;
}

}  // namespace
