// The vector studio's other inputs on the offscreen platform: touch
// contacts (wider handles, two-finger pinch), Space held to pan, the
// accessibility nodes of the marks, and the shape-library menus of the
// compact layout.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAccessible>
#include <QtGui/QPointingDevice>
#include <QtTest/QTest>

#include "editors/vector/studio_internal.h"
#include "interface/toolbar.h"
#include "tests/editors/vector_support.h"
#include "workspace/app/app.h"

namespace vector_test {
namespace {

namespace vec = editors::vector;

QPointingDevice* touchScreen() {
  static QPointingDevice* device = QTest::createTouchDevice();
  return device;
}

// One contact pressed, moved and lifted.
void touchDrag(Studio& s, QPoint from, QPoint to) {
  QTest::touchEvent(s.canvas(), touchScreen()).press(0, from);
  QTest::touchEvent(s.canvas(), touchScreen()).move(0, (from + to) / 2);
  QTest::touchEvent(s.canvas(), touchScreen()).move(0, to);
  QTest::touchEvent(s.canvas(), touchScreen()).release(0, to);
  waitUntil([&] { return !s.studio->busy(); });
  drain(20);
}

void drawRect(Studio& s, QPointF from, QPointF to) {
  s.click("vector-rect");
  s.drag(from, to);
}

TEST(VectorInput, TouchHitsHandlesFromFurtherAwayAndTwoFingersZoom) {
  Studio s;
  s.fixCanvas();
  drawRect(s, {100, 100}, {300, 200});
  ASSERT_EQ(s.studio->selected(), std::vector<std::string>{"v1"});
  // 15 pixels from the resize handle: a touch takes it, a mouse does not.
  const size_t before = s.drawing.sent.size();
  s.drag({312, 209}, {400, 260});
  EXPECT_EQ(s.drawing.sent.size(), before) << "a mouse press 15 pixels away misses the handle";
  s.studio->selectObject("v1");
  touchDrag(s, s.screen({312, 209}), s.screen({400, 260}));
  ASSERT_EQ(s.drawing.sent.size(), before + 1);
  EXPECT_EQ(s.drawing.sent.back(), "transform");
  EXPECT_GT(vec::vectorBounds(*s.mark("v1")).width(), 200);

  // Two fingers 200 pixels apart spread to 400 zoom 2× about their midpoint.
  const size_t sent = s.drawing.sent.size();
  QTest::touchEvent(s.canvas(), touchScreen()).press(0, QPoint(400, 400)).press(1, QPoint(600, 400));
  QTest::touchEvent(s.canvas(), touchScreen()).move(0, QPoint(300, 400)).move(1, QPoint(700, 400));
  drain(10);
  EXPECT_DOUBLE_EQ(s.studio->scale(), 2.0);
  EXPECT_EQ(s.studio->pan(), QPointF(-460, -360));
  // Lifting one finger ends the pinch; the other does nothing until lifted.
  QTest::touchEvent(s.canvas(), touchScreen()).release(1, QPoint(700, 400)).stationary(0);
  QTest::touchEvent(s.canvas(), touchScreen()).move(0, QPoint(200, 300));
  QTest::touchEvent(s.canvas(), touchScreen()).release(0, QPoint(200, 300));
  waitUntil([&] { return !s.studio->busy(); });
  EXPECT_EQ(s.drawing.sent.size(), sent);
  EXPECT_DOUBLE_EQ(s.studio->scale(), 2.0);
}

TEST(VectorInput, SpaceHeldTurnsADragOnAMarkIntoAPan) {
  Studio s;
  s.fixCanvas();
  drawRect(s, {100, 100}, {300, 200});
  const size_t sent = s.drawing.sent.size();
  const QPointF pan = s.studio->pan();
  QTest::keyPress(s.canvas(), Qt::Key_Space);
  // The page fits the canvas, so a pan keeps it centred: only the vertical
  // pan would move, and it too is held; what matters is that nothing moved.
  s.drag({150, 150}, {250, 150});
  EXPECT_EQ(s.drawing.sent.size(), sent) << "a drag with Space held moves no mark";
  EXPECT_EQ(s.studio->pan(), pan);
  QTest::keyRelease(s.canvas(), Qt::Key_Space);
  s.drag({150, 150}, {250, 150});
  ASSERT_EQ(s.drawing.sent.size(), sent + 1);
  EXPECT_EQ(s.drawing.sent.back(), "transform");

  // Zoomed in, the same drag with Space held pans the view by 100 pixels.
  s.studio->zoom(QPointF(620, 420), 2);
  const QPointF zoomed = s.studio->pan();
  QTest::keyPress(s.canvas(), Qt::Key_Space);
  const QPoint from(500, 400);
  QTest::mousePress(s.canvas(), Qt::LeftButton, {}, from);
  QTest::mouseMove(s.canvas(), from + QPoint(50, 0));
  QTest::mouseMove(s.canvas(), from + QPoint(100, 0));
  QTest::mouseRelease(s.canvas(), Qt::LeftButton, {}, from + QPoint(100, 0));
  QTest::keyRelease(s.canvas(), Qt::Key_Space);
  waitUntil([&] { return !s.studio->busy(); });
  EXPECT_EQ(s.studio->pan(), zoomed + QPointF(100, 0));
  EXPECT_EQ(s.drawing.sent.size(), sent + 1);
}

TEST(VectorInput, EachMarkInViewIsAnAccessibleButtonThatSelectsIt) {
  Studio s;
  s.fixCanvas();
  drawRect(s, {100, 100}, {300, 200});
  drawRect(s, {400, 100}, {600, 300});
  ASSERT_EQ(s.studio->selected(), std::vector<std::string>{"v2"});
  QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(s.canvas());
  ASSERT_NE(canvas, nullptr);
  ASSERT_EQ(canvas->childCount(), 2);
  QAccessibleInterface* first = canvas->child(0);
  QAccessibleInterface* second = canvas->child(1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->role(), QAccessible::Button);
  // A mark without text is announced by its role.
  EXPECT_EQ(first->text(QAccessible::Name), "rect");
  EXPECT_FALSE(first->state().selected);
  EXPECT_TRUE(second->state().selected);
  EXPECT_EQ(canvas->indexOfChild(second), 1);
  // The node is the mark's screen rectangle grown by 4 pixels.
  EXPECT_EQ(first->rect(), QRect(s.canvas()->mapToGlobal(s.screen({100, 100}) - QPoint(4, 4)), QSize(208, 108)));
  EXPECT_EQ(canvas->childAt(first->rect().center().x(), first->rect().center().y()), first);
  first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(s.studio->selected(), std::vector<std::string>{"v1"});
  EXPECT_TRUE(first->state().selected);
  // A mark panned out of the canvas has no node.
  s.studio->zoom(QPointF(1240, 840), 8);
  s.studio->refresh();
  EXPECT_LT(canvas->childCount(), 2);
}

TEST(VectorInput, TheCompactToolbarHoldsTheEnabledLibraryMenus) {
  QTemporaryDir profile;
  auto preferences = std::make_shared<vec::LocalShapePreferences>(profile.path());
  QDir().mkpath(QFileInfo(preferences->file()).path());
  QFile file(preferences->file());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("%tavrel 0 velmar/preferences/v0\nsettings { libraries [\"er\",\"uml\"] }\n");
  file.close();
  for (bool dark : {false, true}) {
    workspace::VelmarApp::applyTheme(dark);
    Studio s(graphic_test::drawing(), QSize(600, 820), preferences);
    ASSERT_TRUE(waitUntil([&] { return s.studio->librariesLoaded(); }));
    drain(30);
    ASSERT_TRUE(s.studio->compact());
    QWidget* bar = s.studio->findChild<QWidget*>("vector-compact-bar");
    ASSERT_NE(bar, nullptr);
    auto* uml = bar->findChild<ui::ToolbarMenu*>("library-uml");
    ASSERT_NE(uml, nullptr);
    EXPECT_TRUE(bar->findChild<ui::ToolbarMenu*>("library-er"));
    EXPECT_TRUE(uml->isVisible());
    EXPECT_TRUE(uml->toolTip().endsWith(" shapes"));
    EXPECT_TRUE(s.studio->grab().save(buildFile(QString("vector-studio-compact-libraries-%1.png").arg(dark ? "dark" : "light"))));
    uml->open();
    ASSERT_TRUE(waitUntil([&] { return uml->popup() != nullptr; }));
    uml->popup()->choose(0);
    ASSERT_TRUE(waitUntil([&] { return s.studio->tool() == "uml-class"; }));
    EXPECT_EQ(s.studio->status(), "Class · drag on the canvas");
  }
  workspace::VelmarApp::applyTheme(false);
}

}  // namespace
}  // namespace vector_test
