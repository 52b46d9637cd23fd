// The vector studio driven by mouse and keys on the offscreen platform,
// over a drawing of the document library: drawing, connecting, moving and
// undoing, the meme layout on a resized page, a UML class with its dialog,
// the shape libraries and their file, failures kept out of paint and input,
// the image clipboard, the workspace's drawing, and pictures of the screen.
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "editors/vector/studio_internal.h"
#include "interface/interface.h"
#include "interface/toolbar.h"
#include "tests/editors/vector_support.h"
#include "workspace/app/app.h"

namespace vector_test {
namespace {

namespace vec = editors::vector;

// Joins the list into one string so that a whole bounds list compares in a single expectation. The
// comma is added only once something stands before it: four values give "100.0,100.0,200.0,100.0",
// and an empty list gives "".
std::string numbers(const Json& list) {
  std::string out;
  for (const Json& v : list) out += (out.empty() ? "" : ",") + vec::numberText(v);
  return out;
}

// Every text mark of a projected mark, depth first.
void texts(const Json& mark, std::vector<const Json*>& out) {
  if (mark.value("role", "") == "text") out.push_back(&mark);
  if (mark.contains("children"))
    for (const Json& c : mark["children"]) texts(c, out);
}

// The wait comes first because result() blocks the calling thread. A wait that runs out is
// recorded as a failed expectation and does not return early, so result() is still called.
QByteArray finished(QFuture<QByteArray> future) {
  EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
  return future.result();
}

// Reads the route from the connector's first child, so that child must exist and carry "points".
// The points are joined without a separator, as in "(100.0,25.0)(150.0,25.0)".
std::string pointsOf(const Json& connector) {
  std::string out;
  for (const Json& p : connector["children"][0]["points"])
    out += "(" + vec::numberText(p["x"]) + "," + vec::numberText(p["y"]) + ")";
  return out;
}

TEST(VectorStudio, RectDrawnWithDefaults) {
  Studio s;
  s.fixCanvas();
  // The positions used below rest on this scale and origin. A document point maps to the canvas
  // pixel 20 further right and down, so the drag from (100, 100) is pressed at pixel (120, 120).
  EXPECT_DOUBLE_EQ(s.studio->scale(), 1.0);
  EXPECT_EQ(s.studio->pan(), QPointF(20, 20));
  s.click("vector-rect");
  EXPECT_EQ(s.studio->tool(), "rect");
  s.drag({100, 100}, {300, 200});
  ASSERT_EQ(s.studio->selected(), std::vector<std::string>{"v1"});
  EXPECT_EQ(s.studio->tool(), "select");
  EXPECT_EQ(s.studio->status(), "Artwork updated · 1 objects");
  // Bounds are x, y, width and height, not two corners: the drag from (100, 100) to (300, 200)
  // leaves a box 200 wide and 100 high.
  EXPECT_EQ(numbers((*s.mark("v1"))["bounds"]), "100.0,100.0,200.0,100.0");
  // The corner radius is read from the document's own record and not from the projection, then
  // looked for again in the SVG. The two print the number differently: "14.0000" in the record and
  // "14.0" in the file.
  const Value radius = velmar::vk_get(graphic_test::scene_of(velmar::records::state::document(s.drawing.state))[0], "radius");
  EXPECT_EQ(velmar::f_vg_json(radius), "14.0000");
  EXPECT_TRUE(rt::node::tag_is(radius, 4));
  const std::string svg = finished(s.studio->renderGraphic(vec::GraphicFormat::svg)).toStdString();
  EXPECT_NE(svg.find("rx=\"14.0\" ry=\"14.0\""), std::string::npos) << svg;
  // A click without moving selects and sends nothing; Escape clears.
  const size_t sent = s.drawing.sent.size();
  // The point lies inside the box just drawn. The studio's callback adds an entry to the sent list
  // for each command it is handed, so an unchanged length shows that the click changed nothing in
  // the document.
  QTest::mouseClick(s.canvas(), Qt::LeftButton, {}, s.screen({150, 150}));
  waitUntil([&] { return !s.studio->busy(); });
  EXPECT_EQ(s.drawing.sent.size(), sent);
  QTest::keyClick(s.canvas(), Qt::Key_Escape);
  EXPECT_TRUE(s.studio->selected().empty());
}

TEST(VectorStudio, ElbowConnectorFollowsItsNodeAndOneUndoRestoresBoth) {
  Studio s;
  s.fixCanvas();
  // The helper draws v1 and v2 in that order, so the connector made next receives the id v3.
  s.twoBoxesSelected();
  ASSERT_EQ(s.studio->selected(), (std::vector<std::string>{"v1", "v2"}));
  s.click("vector-connect");
  ASSERT_EQ(s.studio->selected(), std::vector<std::string>{"v3"});
  // The connector's route through the inspector's setting.
  ui::UiRuntime& runtime = s.studio->runtime();
  // The choice is made without the widget: the value is written to the state, then the setting's
  // own change effects are run. The loop looks only among the children of the surface's third
  // child; if the setting moved elsewhere, no effect would run from here.
  runtime.refWrite("state.route", {}, "elbow");
  for (const Json& node : vec::vectorInterface()["surface"]["children"][2]["children"])
    if (node["id"] == "property-route") runtime.runEffects(node["on"]["change"], {});
  ASSERT_TRUE(waitUntil([&] { return s.mark("v3") && (*s.mark("v3"))["connection"].value("route", "") == "elbow"; }));
  // The route leaves v1 at the middle of its right edge, (100, 25), and enters v2 at the middle of
  // its left edge, (200, 25). It bends halfway, at x = 150. Both ends are at the same height, so
  // the two bend points coincide.
  EXPECT_EQ(pointsOf(*s.mark("v3")), "(100.0,25.0)(150.0,25.0)(150.0,25.0)(200.0,25.0)");
  EXPECT_EQ(s.studio->status(), "Appearance updated · 3 objects");

  // Dragging v2 down redraws the connector; one undo restores both. (The
  // pause keeps the press from counting as a double tap on v2.)
  drain(400);
  // The press lands inside v2, which covers 200 to 300 by 0 to 50. Moving 100 down takes its y
  // from 0 to 100 and leaves its size alone.
  s.drag({250, 40}, {250, 140});
  std::string log;
  for (const std::string& c : s.drawing.sent) log += c + " ";
  EXPECT_EQ(s.drawing.sent.back(), "transform") << log << " busy " << s.studio->busy() << " status " << s.studio->status();
  EXPECT_EQ(numbers((*s.mark("v2"))["bounds"]), "200.0,100.0,100.0,50.0");
  EXPECT_NE(pointsOf(*s.mark("v3")), "(100.0,25.0)(150.0,25.0)(150.0,25.0)(200.0,25.0)");
  QTest::keyClick(s.canvas(), Qt::Key_Z, Qt::ControlModifier);
  // A command is listed as sent before it is answered on a later turn of the event loop. The wait
  // therefore asks for both the undo entry and an idle studio before the bounds are compared.
  ASSERT_TRUE(waitUntil([&] { return !s.studio->busy() && s.drawing.sent.back() == "undo"; }));
  EXPECT_EQ(numbers((*s.mark("v2"))["bounds"]), "200.0,0.0,100.0,50.0");
  EXPECT_EQ(pointsOf(*s.mark("v3")), "(100.0,25.0)(150.0,25.0)(150.0,25.0)(200.0,25.0)");
}

TEST(VectorStudio, MemeCaptionsOnAResizedPage) {
  Studio s;
  s.fixCanvas();
  // This uses open and not click, because click waits for the studio to become idle, and the
  // action behind this button lasts as long as its dialog is open.
  s.open("vector-canvas-size");
  auto* dialog = qobject_cast<QDialog*>(s.studio->openDialog());
  ASSERT_NE(dialog, nullptr);
  auto* height = dialog->findChild<QLineEdit*>("height");
  EXPECT_EQ(dialog->findChild<QLineEdit*>("width")->text(), "1200");
  height->setText("0");
  dialog->findChild<QAbstractButton*>("apply")->click();
  ASSERT_TRUE(waitUntil([&] { return dialog->findChild<QLabel*>("error")->isVisible(); }));
  EXPECT_NE(dialog->findChild<QLabel*>("error")->text().toStdString().find("Canvas dimensions must be positive"),
            std::string::npos);
  // Beyond the pixel cap nothing is sent.
  const size_t sent = s.drawing.sent.size();
  // 8001 × 4000 is 32,004,000, just over the limit of 32 million, so this is refused for its area
  // although both sides are positive.
  dialog->findChild<QLineEdit*>("width")->setText("8001");
  height->setText("4000");
  dialog->findChild<QAbstractButton*>("apply")->click();
  EXPECT_EQ(dialog->findChild<QLabel*>("error")->text(), "Bad state: The canvas is limited to 32 million square units.");
  EXPECT_EQ(s.drawing.sent.size(), sent);
  dialog->findChild<QLineEdit*>("width")->setText("1200");
  // The spaces around the number are deliberate: the entry must still be taken as 900, as the
  // projection shows below.
  height->setText(" 900 ");
  dialog->findChild<QAbstractButton*>("apply")->click();
  ASSERT_TRUE(waitUntil([&] { return !s.studio->openDialog(); }));
  waitUntil([&] { return !s.studio->busy(); });
  EXPECT_EQ(vec::numberText(s.studio->projection()["space"]["height"]), "900.0");
  s.click("vector-meme");
  std::vector<const Json*> captions;
  for (const Json& m : s.studio->projection()["scene"]) texts(m, captions);
  // The numbers belong to the resized 1200 × 900 page. Both captions are centred at x = 600. The
  // first sits at twice the rounded size, 2 × 66.6667 = 133.3334, and the second one size above
  // the bottom, 900 − 66.6667 = 833.3333.
  ASSERT_EQ(captions.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ((*captions[i])["weight"], "bold");
    EXPECT_EQ(vec::numberText((*captions[i])["size"]), "66.6667");
    EXPECT_EQ(vec::numberText((*captions[i])["x"]), "600.0");
  }
  EXPECT_EQ(vec::numberText((*captions[0])["y"]), "133.3334");
  EXPECT_EQ(vec::numberText((*captions[1])["y"]), "833.3333");
}

// Opens the library dialog, flips the named boxes and applies. A click toggles a box and does not
// set it, so naming a library that is already on would turn it off. A failed ASSERT here leaves
// this helper only; the calling test carries on.
void applyLibraries(Studio& s, std::initializer_list<const char*> toggle) {
  s.open("vector-libraries");
  auto* dialog = qobject_cast<QDialog*>(s.studio->openDialog());
  ASSERT_NE(dialog, nullptr);
  for (const char* id : toggle) dialog->findChild<QCheckBox*>(QString("library-") + id)->click();
  dialog->findChild<QAbstractButton*>("apply")->click();
  ASSERT_TRUE(waitUntil([&] { return !s.studio->busy() && !s.studio->openDialog(); }));
}

TEST(VectorStudio, UmlClassLibraryFileAndClassDialog) {
  QTemporaryDir profile;
  // The studios of this test share this one preferences object, which is how the later ones see
  // what the first saved. The temporary directory is declared before them and so outlives them.
  auto preferences = std::make_shared<vec::LocalShapePreferences>(profile.path());
  Studio s(graphic_test::drawing(), QSize(1500, 1100), preferences);
  ASSERT_TRUE(waitUntil([&] { return s.studio->librariesLoaded(); }));
  s.fixCanvas();
  applyLibraries(s, {"uml"});
  applyLibraries(s, {"er"});
  EXPECT_EQ(s.studio->status(), "Shape libraries updated");
  QFile file(preferences->file());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // UML was switched on first and ER in a second round, yet the file lists "er" before "uml". The
  // second round also shows that applying one library keeps the other.
  EXPECT_EQ(file.readAll().toStdString(), "%tavrel 0 velmar/preferences/v0\nsettings { libraries [\"er\",\"uml\"] }\n");
  file.close();

  auto* menu = s.studio->findChild<ui::ToolbarMenu*>("library-uml");
  ASSERT_NE(menu, nullptr);
  menu->open();
  ASSERT_TRUE(waitUntil([&] { return menu->popup() != nullptr; }));
  menu->popup()->choose(0);  // "Class", the first shape of the UML library
  ASSERT_TRUE(waitUntil([&] { return s.studio->tool() == "uml-class"; }));
  s.drag({100, 100}, {300, 200});
  ASSERT_EQ(s.studio->selected().size(), 1u);
  const Json& uml = *s.mark(s.studio->selected()[0]);
  EXPECT_EQ(uml["stencil"], "uml-class");
  std::vector<const Json*> labels;
  texts(uml, labels);
  ASSERT_FALSE(labels.empty());
  // The drag was only 100 high, while the first child comes out 173.8893 high, so the height of a
  // class is not simply that of the drag.
  EXPECT_EQ(vec::numberText((*labels[0])["size"]), "16.6667");
  EXPECT_EQ(vec::numberText(uml["children"][0]["height"]), "173.8893");

  s.open("vector-caption");
  QWidget* dialog = s.studio->openDialog();
  ASSERT_NE(dialog, nullptr);
  QLineEdit* type = nullptr;
  for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
    if (edit->objectName() == "type") type = edit;
  // A type field exists only if the class already has a member that shows one. Otherwise an
  // attribute is added and the search repeated; where several fields match, the last one found is
  // used.
  if (!type) {
    for (auto* b : dialog->findChildren<QAbstractButton*>())
      if (b->toolTip() == "Add attribute") b->click();
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
      if (edit->objectName() == "type") type = edit;
  }
  ASSERT_NE(type, nullptr);
  type->clear();
  QTest::keyClicks(type, "List<");
  // Typing a valid type passes through an unclosed bracket, so "List<" has to stay in the field
  // while the error shows and apply is disabled. The "(" typed afterwards is refused at the key
  // instead, and the text stays as it was.
  EXPECT_EQ(type->text(), "List<");
  bool shown = false;
  for (QLabel* label : dialog->findChildren<QLabel*>("field-error"))
    shown = shown || (label->isVisible() && label->text() == "Close matching brackets in each member.");
  EXPECT_TRUE(shown);
  EXPECT_FALSE(dialog->findChild<QAbstractButton*>("apply")->isEnabled());
  QTest::keyClicks(type, "(");
  EXPECT_EQ(type->text(), "List<") << "a refused key does nothing";
  qobject_cast<QDialog*>(dialog)->reject();
  waitUntil([&] { return !s.studio->busy(); });

  // After a restart both menus show.
  Studio again(graphic_test::drawing(), QSize(1500, 1100), preferences);
  ASSERT_TRUE(waitUntil([&] { return again.studio->librariesLoaded(); }));
  drain(30);
  EXPECT_NE(again.studio->findChild<ui::ToolbarMenu*>("library-er"), nullptr);
  EXPECT_NE(again.studio->findChild<ui::ToolbarMenu*>("library-uml"), nullptr);

  // A damaged file is said in the status line.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // The text lacks the heading line that a saved file starts with, and its brace is never closed.
  // Loading must still count as finished, or the wait below would run out.
  file.write("settings {");
  file.close();
  Studio damaged(graphic_test::drawing(), QSize(1500, 1100), preferences);
  ASSERT_TRUE(waitUntil([&] { return damaged.studio->librariesLoaded(); }));
  EXPECT_EQ(damaged.studio->status(), vec::kDamagedPreferences);
}

// A mark whose outline cannot be built neither stops the paint nor the
// press: the status line says why.
TEST(VectorStudio, PathFailuresReachTheStatusLine) {
  Studio s;
  s.fixCanvas();
  // The model is set directly, without a command. Its path has one operation that can be drawn,
  // "move", followed by one that is unknown.
  s.studio->setModel(R"({"space":{"width":1200,"height":800,"unit":"user"},"diagnostic":"","tool-controls":{},
    "scene":[{"id":"p","role":"path","ops":["move","spiral"],"coords":[0,0],"bounds":[0,0,100,100],"controls":[]}]})");
  s.studio->canvas()->repaint();
  ASSERT_TRUE(waitUntil([&] { return s.studio->status() == "Unknown graphic path operation: spiral"; }));
  s.studio->action("fit", [](const editors::Outcome&) {});
  // The press falls within the mark's bounds of 0 to 100, so the outline that failed in the paint
  // matters to the press as well.
  QTest::mouseClick(s.canvas(), Qt::LeftButton, {}, s.screen({50, 50}));
  drain(20);
  EXPECT_EQ(s.studio->status(), "Unknown graphic path operation: spiral");
}

TEST(VectorStudio, CopyAndPasteImagesThroughTheClipboard) {
  Studio s;
  s.fixCanvas();
  s.click("vector-rect");
  s.drag({0, 0}, {200, 100});
  s.click("vector-copy");
  EXPECT_EQ(s.studio->status(), "Image copied");
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  ASSERT_TRUE(copied->hasFormat("image/png"));
  // The copy is the whole 1200 × 800 page, although a box of 200 × 100 was just drawn.
  EXPECT_EQ(QImage::fromData(copied->data("image/png")).size(), QSize(1200, 800));

  QImage picture(300, 150, QImage::Format_ARGB32);
  picture.fill(Qt::blue);
  QGuiApplication::clipboard()->setImage(picture);
  s.click("vector-paste");
  // A paste ends by sending the picture to the back. That is why it is looked up as the first mark
  // of the scene, ahead of the box drawn earlier. It keeps its 300 × 150 pixels as its size in the
  // document.
  EXPECT_EQ(s.drawing.sent.back(), "back");
  const Json& pasted = s.studio->projection()["scene"][0];
  EXPECT_EQ(pasted["role"], "image");
  EXPECT_EQ(numbers(pasted["bounds"]), "80.0,80.0,300.0,150.0");
  QGuiApplication::clipboard()->clear();
  s.click("vector-paste");
  EXPECT_EQ(s.studio->status(), "Bad state: There is no picture on the clipboard to paste.");
}

TEST(VectorStudio, PicturesLightDarkDockedAndCompact) {
  for (bool dark : {false, true}) {
    workspace::VelmarApp::applyTheme(dark);
    for (QSize size : {QSize(1280, 860), QSize(600, 820)}) {
      Studio s(graphic_test::drawing(), size);
      // The canvas keeps its natural size here, so the clicks go through whatever pan and scale
      // the layout gives.
      s.click("vector-node");
      s.drag({200, 200}, {420, 320});
      s.click("vector-ellipse");
      s.drag({600, 200}, {820, 360});
      QTest::mouseClick(s.canvas(), Qt::LeftButton, {}, s.screen({300, 260}));
      drain(50);
      EXPECT_EQ(s.studio->compact(), size.width() < 740);
      const QString name = QString("vector-studio-%1-%2.png").arg(dark ? "dark" : "light", size.width() < 740 ? "compact" : "docked");
      // The picture is written for viewing; the expectation covers the saving, not what it looks
      // like.
      EXPECT_TRUE(s.studio->grab().save(buildFile(name)));
    }
  }
  // The theme belongs to the application and not to one studio, so it is put back to light for the
  // tests that follow.
  workspace::VelmarApp::applyTheme(false);
}

// The tool and action rows and the palette keep their light strip in both
// schemes, as the page does: their icons are drawn in the studio's dark ink.
TEST(VectorStudio, TheRowsKeepTheirLightStripInBothSchemes) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    workspace::VelmarApp::applyTheme(dark);
    Studio s;
    s.click("vector-rect");  // the rows are rebuilt with the tool shown active
    for (const char* name : {"vector-tools", "vector-actions", "vector-palette"}) {
      auto* strip = s.studio->findChild<QScrollArea*>(name);
      ASSERT_NE(strip, nullptr) << name;
      // The sample is taken in the last column but one, at half the height. The same colour is
      // expected in light and dark.
      const QImage picture = strip->grab().toImage();
      EXPECT_EQ(QColor(picture.pixel(picture.width() - 2, picture.height() / 2)).name().toStdString(), "#f9faf6") << name;
    }
  }
  workspace::VelmarApp::applyTheme(false);
}

// The appearance panel fits its width: whatever is selected, in either
// scheme, at the width a 1280 wide window leaves the studio, its controls
// stand inside the panel and it never scrolls sideways; the rows that do
// scroll keep their icons clear of their bars.
TEST(VectorStudio, TheAppearancePanelNeverScrollsSideways) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    workspace::VelmarApp::applyTheme(dark);
    Studio s(graphic_test::drawing(), QSize(999, 740));
    const struct {
      const char* tool;
      // The empty tool name is the case with nothing selected. The other cases draw onto the same
      // studio in turn, so the panel is checked with a freshly drawn mark each time.
      QPointF from, to;
    } cases[] = {{"", {}, {}}, {"vector-rect", {100, 100}, {300, 200}}, {"vector-ellipse", {400, 100}, {600, 260}},
                 {"vector-arrow", {200, 150}, {500, 180}}, {"vector-node", {100, 400}, {320, 520}}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.tool);
      if (*c.tool) {
        s.click(c.tool);
        s.drag(c.from, c.to);
        ASSERT_TRUE(waitUntil([&] { return !s.studio->busy(); }));
      }
      drain(30);
      auto* side = s.studio->findChild<QScrollArea*>("vector-side");
      ASSERT_NE(side, nullptr);
      EXPECT_FALSE(side->horizontalScrollBar()->isVisible());
      ASSERT_NE(side->widget(), nullptr);
      // A hidden bar alone proves little, since it could also be switched off while the content is
      // cut off. Comparing the widths shows that the content really fits.
      EXPECT_LE(side->widget()->width(), side->viewport()->width());
    }
    // The rows above scroll sideways at this width; their bars sit below the icons, never over them.
    for (const char* name : {"vector-tools", "vector-actions", "vector-palette"}) {
      auto* row = s.studio->findChild<QScrollArea*>(name);
      ASSERT_TRUE(row && row->widget()) << name;
      // The viewport's height leaves out the space taken by a scroll bar. If it still holds the
      // minimum height of the content, the bar takes nothing from the icons.
      EXPECT_GE(row->viewport()->height(), row->widget()->minimumSizeHint().height()) << name;
    }
    EXPECT_TRUE(s.studio->grab().save(buildFile(QString("vector-panel-1280-%1.png").arg(dark ? "dark" : "light"))));
  }
  workspace::VelmarApp::applyTheme(false);
}

// Arrows dragged between shapes become connectors whose heads are drawn in
// the connector's ink, never in the pale fill of the shapes, on the canvas,
// in PNG and in SVG; one connector per head option, pictured in the light
// and the dark scheme.
TEST(VectorStudio, ConnectorHeadsShowInTheirInk) {
  // Each row has one box from x = 100 to 300 and one from 600 to 800, both 100 high. The connector
  // spans the gap at y + 50, so a head at its end has its tip at 600 and one at its start at 300.
  // Rows are 180 apart, so the boxes do not overlap.
  const struct {
    const char* heads;
    const char* label;  // of the option in the "Arrowheads" setting
    double y;
    std::vector<double> tips;  // x of the heads' tips at height y + 50
  } rows[] = {{"none", "None", 60, {}},
              {"end", "End", 240, {600}},
              {"start", "Start", 420, {300}},
              {"both", "Both ends", 600, {600, 300}}};
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    workspace::VelmarApp::applyTheme(dark);
    Studio s;
    s.fixCanvas();
    for (const auto& row : rows) {
      for (double x : {100.0, 600.0}) {
        s.click("vector-rect");
        s.drag({x, row.y}, {x + 200, row.y + 100});
        // A connector selected before keeps its heads' colour to itself.
        EXPECT_EQ((*s.mark(s.studio->selected().front()))["appearance"]["fill"], "#eef4e8");
      }
      s.click("vector-arrow");
      // The drag runs from the centre of the left box to the centre of the right one, which must
      // send "connect" and not leave a loose arrow.
      s.drag({200, row.y + 50}, {700, row.y + 50});
      ASSERT_EQ(s.drawing.sent.back(), "connect");
      const std::string id = s.studio->selected().front();
      const Json& link = (*s.mark(id))["connection"];
      EXPECT_EQ(link["head-fill"], link["colour"]) << "a new connector's heads take its ink";
      auto* fill = s.studio->inspector()->findChild<QAbstractButton*>("property-fill");
      ASSERT_NE(fill, nullptr);
      EXPECT_EQ(fill->text(), "Fill: Forest") << "the fill setting shows the heads' colour";
      // A connector from the arrow tool is expected to have its end head already, so this row
      // needs no choice in the setting.
      if (std::string(row.heads) == "end") continue;
      QComboBox* heads = nullptr;
      // The setting is found by the property on its wrapping widget; the combo box itself is a
      // child of that widget.
      for (QWidget* w : s.studio->inspector()->findChildren<QWidget*>())
        if (w->property("ui_path") == "property-heads") heads = w->findChild<QComboBox*>();
      ASSERT_NE(heads, nullptr);
      const int index = heads->findText(row.label);
      ASSERT_GE(index, 0) << row.heads;
      heads->setCurrentIndex(index);
      // Qt sends activated for a choice made by the user, not for setCurrentIndex, so the signal
      // is sent by hand to bring about the change.
      emit heads->activated(index);
      ASSERT_TRUE(waitUntil([&] { return !s.studio->busy() && (*s.mark(id))["connection"]["heads"] == row.heads; }));
    }
    // Escape clears the selection first, so that its marks do not appear in the pictures or over
    // the pixels sampled below.
    QTest::keyClick(s.canvas(), Qt::Key_Escape);
    drain(50);
    EXPECT_TRUE(s.studio->grab().save(buildFile(QString("vector-connector-heads-%1.png").arg(dark ? "dark" : "light"))));

    const Json projection = s.studio->projection();
    const QImage canvas = s.canvas()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage png = QImage::fromData(vec::exportPng(projection, {}, {})).convertToFormat(QImage::Format_ARGB32);
    const QString svgFile = buildFile(QString("vector-connector-heads-%1.svg").arg(dark ? "dark" : "light"));
    const QString rsvgFile = buildFile(QString("vector-connector-heads-%1-rsvg.png").arg(dark ? "dark" : "light"));
    QFile out(svgFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(vec::vectorSvg(projection)));
    out.close();
    // The SVG is drawn by a separate program, so the check covers the file as another renderer
    // reads it. The tool must be installed; a run that does not finish gives −1 and fails here.
    ASSERT_EQ(runTool("rsvg-convert", {"-o", rsvgFile, svgFile}).first, 0);
    const QImage svg = QImage(rsvgFile).convertToFormat(QImage::Format_ARGB32);
    const QColor ink(QString::fromStdString(s.studio->runtime().S()["stroke"].get<std::string>()));
    // The differences of red, green and blue are added up, which leaves some room for smoothed
    // edges: 19 off in each gives 57 and passes, 20 in each gives 60 and fails. Alpha is not
    // compared.
    auto near = [&](QRgb p) {
      return std::abs(qRed(p) - ink.red()) + std::abs(qGreen(p) - ink.green()) + std::abs(qBlue(p) - ink.blue()) < 60;
    };
    for (const auto& row : rows) {
      for (double tip : row.tips) {
        // Inside the head, just short of the tip that the box's border covers.
        const QPointF inside(tip == 600 ? tip - 4 : tip + 4, row.y + 50);
        SCOPED_TRACE(std::string(row.heads) + " head at " + std::to_string(tip));
        EXPECT_TRUE(near(canvas.pixel(s.screen(inside)))) << QColor(canvas.pixel(s.screen(inside))).name().toStdString();
        EXPECT_TRUE(near(png.pixel(inside.toPoint()))) << QColor(png.pixel(inside.toPoint())).name().toStdString();
        EXPECT_TRUE(near(svg.pixel(inside.toPoint()))) << QColor(svg.pixel(inside.toPoint())).name().toStdString();
      }
    }
  }
  workspace::VelmarApp::applyTheme(false);
}

// The workspace opens the built-in drawing in the studio, and the studio
// answers its downloads.
TEST(VectorInWorkspace, TheIdeasStudioOpensInTheStudio) {
  shell_test::Profile profile;
  auto state = shell_test::start(1280, 860);
  auto selected = shell_test::await(state->select("vector-demo"), 60000);
  ASSERT_TRUE(selected.ok()) << selected.failure().displayText();
  // The editor is looked up again at each call, and the cast gives null while none or another kind
  // is shown. The wait below tests for that before it reads the projection.
  auto shown = [&] { return dynamic_cast<VectorStudio*>(state->screen()->shownEditor()); };
  ASSERT_TRUE(waitUntil([&] { return shown() && !shown()->projection().value("scene", Json::array()).empty(); }, 60000));
  drain(100);
  EXPECT_TRUE(state->grab().save(buildFile("vector-workspace-demo.png")));
  const QByteArray png = finished(shown()->renderGraphic(vec::GraphicFormat::png));
  const QSizeF page = vec::pageSize(shown()->projection());
  // A page with a fractional side is rounded up to whole pixels, so 100.2 would become 101 and
  // nothing at the edge is lost.
  EXPECT_EQ(QImage::fromData(png).size(), QSize(int(std::ceil(page.width())), int(std::ceil(page.height()))));
  const QByteArray jpeg = finished(shown()->renderGraphic(vec::GraphicFormat::jpeg));
  // These two bytes are the marker that begins a JPEG stream.
  EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
}

}  // namespace
}  // namespace vector_test
