// Every choice of the vector studio's appearance panel, changed to each of
// its options as a user picks it, with a connector, a text, the page or
// nothing selected: the change must reach the document (or stay the default
// of the next mark) and the program must live on. The panel is built by the
// interface runtime from nodes that last only as long as the build, so its
// controls must not keep pointers into them. (The other editors' menus and
// fields are picked the same way in their own tests, choices_support.h.)
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <cstdlib>

#include "interface/interface.h"
#include "interface/internal/surface_node.h"
#include "interface/widgets.h"
#include "tests/editors/vector_support.h"
#include "workspace/app/app.h"

namespace vector_test {
namespace {

namespace vec = editors::vector;

// Texts that name the same value: equal, or equal numbers ("2" and "2.0000").
bool sameValue(const std::string& a, const std::string& b) {
  if (a == b) return true;
  char* endA = nullptr;
  char* endB = nullptr;
  const double x = std::strtod(a.c_str(), &endA), y = std::strtod(b.c_str(), &endB);
  return !a.empty() && !b.empty() && *endA == 0 && *endB == 0 && x == y;
}

std::string shown(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// The appearance panel's choice controls shown now, by node id, in panel order.
std::vector<std::string> shownChoices(VectorStudio& studio) {
  std::vector<std::string> ids;
  for (QWidget* w : studio.inspector()->findChildren<QWidget*>()) {
    const QString role = w->property("ui_role").toString();
    const std::string path = w->property("ui_path").toString().toStdString();
    if ((role == "select" || role == "combobox") && path.rfind("property-", 0) == 0) ids.push_back(path);
  }
  return ids;
}

const Json& settingNode(const std::string& id) {
  for (const Json& node : vec::vectorInterface()["surface"]["children"][2]["children"])
    if (node["id"] == id) return node;
  static const Json none;
  ADD_FAILURE() << "no setting " << id;
  return none;
}

// Picks option `index` of the setting `id` in the appearance panel shown now.
void pick(Studio& s, const std::string& id, size_t index) {
  QWidget* control = nullptr;
  for (QWidget* w : s.studio->inspector()->findChildren<QWidget*>())
    if (w->property("ui_path").toString().toStdString() == id && !w->property("ui_role").toString().isEmpty()) control = w;
  ASSERT_NE(control, nullptr) << id;
  if (auto* box = qobject_cast<QComboBox*>(control) ? qobject_cast<QComboBox*>(control) : control->findChild<QComboBox*>()) {
    box->setCurrentIndex(static_cast<int>(index));
    emit box->activated(static_cast<int>(index));
  } else {
    auto* combo = qobject_cast<ui::UiCombobox*>(control) ? qobject_cast<ui::UiCombobox*>(control)
                                                          : control->findChild<ui::UiCombobox*>();
    ASSERT_NE(combo, nullptr) << id;
    combo->accept(static_cast<int>(index));
  }
  drain(30);
  waitUntil([&] { return !s.studio->busy(); });
  drain(20);
}

// Where a setting's value shows after it was applied: the selected mark's
// appearance, or the page's frame.
std::string appliedValue(Studio& s, const std::string& key) {
  if (s.studio->canvasSelected()) return shown(vec::member(s.studio->projection()["canvas-frame"], key.c_str()));
  const Json* mark = s.mark(s.studio->selected().front());
  return mark ? shown(vec::member((*mark)["appearance"], key.c_str())) : "(gone)";
}

void addText(Studio& s) {
  VectorStudio::Args args;
  for (const auto& [key, value] : s.studio->options()) args.emplace_back(key, T(value));
  for (auto [key, value] : {std::pair{"tool", "text"}, {"x", "400.0000"}, {"y", "300.0000"}, {"text", "Caption"}})
    args.emplace_back(key, T(value));
  s.studio->guard([&](editors::Completion done) { s.studio->command("add", args, done); });
  ASSERT_TRUE(waitUntil([&] { return !s.studio->busy(); }));
  drain(20);
}

TEST(StudioChoices, EveryVectorAppearanceChoiceAppliesEachOption) {
  Studio s;
  s.fixCanvas();
  s.twoBoxesSelected();
  ASSERT_EQ(s.studio->selected().size(), 2u);
  s.studio->guard([&](editors::Completion done) { s.studio->command("connect", {}, done); });
  ASSERT_TRUE(waitUntil([&] { return !s.studio->busy() && s.mark("v3"); }));
  addText(s);
  ASSERT_NE(s.mark("v4"), nullptr);

  // A plain click on the empty page first: Shift is no longer held.
  auto only = [&](const std::string& id) {
    QTest::mouseClick(s.canvas(), Qt::LeftButton, {}, s.screen({900, 700}));
    waitUntil([&] { return !s.studio->busy(); });
    s.studio->selectObject(id);
  };
  struct Situation {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> choices;
    bool sends;
  };
  const Situation situations[] = {
      {"connector", [&] { only("v3"); },
       {"property-route", "property-heads", "property-width"}, true},
      {"text", [&] { only("v4"); },
       {"property-font", "property-size", "property-weight", "property-anchor", "property-outline-width",
        "property-style", "property-direction"},
       true},
      {"page", [&] { s.studio->action("select-canvas", [](const editors::Outcome&) {}); },
       {"property-border", "property-width"}, true},
      {"next text", [&] {
         QTest::keyClick(s.canvas(), Qt::Key_Escape);
         s.studio->setTool("text");
       },
       {"property-font", "property-size", "property-weight", "property-anchor", "property-outline-width",
        "property-style", "property-direction"},
       false},
  };
  for (const Situation& situation : situations) {
    SCOPED_TRACE(situation.name);
    situation.arrange();
    drain(30);
    ASSERT_EQ(shownChoices(*s.studio), situation.choices);
    for (const std::string& id : situation.choices) {
      const Json& node = settingNode(id);
      std::string key = node["value"]["$ref"].get<std::string>().substr(6);
      for (size_t i = 0; i < node["options"].size(); ++i) {
        const std::string value = shown(node["options"][i]["value"]);
        SCOPED_TRACE(id + " = " + value);
        const size_t sent = s.drawing.sent.size();
        pick(s, id, i);
        EXPECT_TRUE(sameValue(shown(s.studio->runtime().S()[key]), value)) << shown(s.studio->runtime().S()[key]);
        if (!situation.sends) {
          EXPECT_EQ(s.drawing.sent.size(), sent);
          continue;
        }
        ASSERT_EQ(s.drawing.sent.size(), sent + 1) << s.studio->status();
        EXPECT_EQ(s.drawing.sent.back(), s.studio->canvasSelected() ? "canvas-border" : "style");
        EXPECT_TRUE(sameValue(appliedValue(s, key), value)) << appliedValue(s, key) << " · " << s.studio->status();
      }
    }
  }
}

// Types each case's text into its setting, with a picture of the panel
// while the first is typed.
void typeEachSetting(const std::string& scheme) {
  Studio s;
  s.studio->activateWindow();
  s.fixCanvas();
  addText(s);
  ASSERT_EQ(s.studio->selected().size(), 1u);
  const struct {
    const char* id;
    const char* key;
    const char* typed;
    bool enter;  // else the focus leaves
    bool page;   // the page selected instead of the text
  } cases[] = {{"property-size", "size", "14", true, false},
               {"property-font", "font", "serif", false, false},
               {"property-width", "width", "12", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.page) s.studio->action("select-canvas", [](const editors::Outcome&) {});
    drain(30);
    ui::UiCombobox* combo = nullptr;
    for (auto* w : s.studio->inspector()->findChildren<ui::UiCombobox*>())
      if (w->parentWidget()->property("ui_path").toString() == c.id || w->property("ui_path").toString() == c.id) combo = w;
    ASSERT_NE(combo, nullptr);
    QPointer<QLineEdit> field = qobject_cast<QLineEdit*>(combo->field());
    ASSERT_FALSE(field.isNull());
    field->setFocus();
    field->selectAll();
    const size_t sent = s.drawing.sent.size();
    for (const char* k = c.typed; *k; ++k) {
      QTest::keyClick(QApplication::focusWidget(), *k);
      drain(10);
    }
    ASSERT_TRUE(field && QApplication::focusWidget() == field) << "the field keeps the focus while the user types";
    EXPECT_EQ(field->text().toStdString(), c.typed);
    EXPECT_EQ(s.drawing.sent.size(), sent) << "nothing is applied before Enter or a change of focus";
    if (c.id == cases[0].id) {
      EXPECT_TRUE(s.studio->grab().save(QCoreApplication::applicationDirPath() + "/vector-typed-size-" +
                                        QString::fromStdString(scheme) + ".png"));
    }
    if (c.enter)
      QTest::keyClick(field, Qt::Key_Return);
    else
      s.canvas()->setFocus();
    drain(30);
    ASSERT_TRUE(waitUntil([&] { return !s.studio->busy(); }));
    drain(20);
    EXPECT_TRUE(sameValue(appliedValue(s, c.key), c.typed)) << appliedValue(s, c.key) << " · " << s.studio->status();
  }
}

// A text setting keeps its focus and its text while the user types: the
// value is applied on Enter or when the focus leaves, whole.
TEST(StudioChoices, TypedSettingsApplyWholeOnEnterOrFocusChange) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    workspace::VelmarApp::applyTheme(dark);
    typeEachSetting(dark ? "dark" : "light");
  }
  workspace::VelmarApp::applyTheme(false);
}
}  // namespace
}  // namespace vector_test

namespace vector_test {
namespace {

// The menu shown now, if any.
QMenu* openMenu() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) return menu;
  return nullptr;
}

// In the compact layout the appearance panel is a sheet that opens from the
// bottom toolbar and stays open while the user picks: each pick (a setting's
// option or a colour) reaches the connector, and the sheet, rebuilt in
// place, offers the next one.
TEST(StudioChoices, TheCompactAppearanceSheetStaysOpenForEveryPick) {
  Studio s(graphic_test::drawing(), QSize(700, 900));
  ASSERT_TRUE(s.studio->compact());
  s.fixCanvas(QSize(660, 700));
  for (const char* left : {"0", "200"}) {
    VectorStudio::Args args;
    for (const auto& [key, value] : s.studio->options()) args.emplace_back(key, T(value));
    const std::string right = std::to_string(std::stoi(left) + 100);
    for (auto [key, value] : {std::pair<const char*, std::string>{"tool", "rect"}, {"x", left}, {"y", "0"}, {"x2", right},
                              {"y2", "50"}})
      args.emplace_back(key, T(value));
    s.studio->guard([&](editors::Completion done) { s.studio->command("add", args, done); });
    ASSERT_TRUE(waitUntil([&] { return !s.studio->busy(); })) << s.studio->status();
  }
  s.studio->action("multi", [](const editors::Outcome&) {});
  s.studio->selectObject("v1");  // beside v2, the mark just added
  s.studio->action("multi", [](const editors::Outcome&) {});
  ASSERT_EQ(s.studio->selected().size(), 2u) << s.studio->status();
  s.studio->guard([&](editors::Completion done) { s.studio->command("connect", {}, done); });
  ASSERT_TRUE(waitUntil([&] { return !s.studio->busy() && s.mark("v3"); }));
  drain(30);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the controls that rebuilds let go

  const struct {
    const char* setting;
    const char* key;
  } settings[] = {{"Connector", "route"}, {"Arrowheads", "heads"}};
  const size_t sent = s.drawing.sent.size();
  size_t picks = 0;
  std::vector<std::string> missed;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QMenu* sheet = openMenu();
    if (!sheet || picks > 0 || !missed.empty()) return;
    for (const auto& setting : settings) {
      for (const Json& option : settingNode(std::string("property-") + setting.key)["options"]) {
        const QString label = QString::fromStdString(option["label"].get<std::string>());
        QComboBox* box = nullptr;
        if ((sheet = openMenu()))
          for (QComboBox* b : sheet->findChildren<QComboBox*>())
            if (b->isVisibleTo(sheet) && b->accessibleName() == setting.setting) box = b;
        if (!box) {
          missed.push_back(std::string(setting.setting) + " before " + label.toStdString());
          continue;
        }
        EXPECT_GT(box->height(), 0) << "the sheet lays out its rebuilt settings";
        box->setCurrentIndex(box->findText(label));
        emit box->activated(box->findText(label));
        ++picks;
        // The user's next pick comes once this one is shown.
        drain(30);
        waitUntil([&] { return !s.studio->busy(); });
        drain(20);
        const Json* link = s.mark("v3");
        EXPECT_TRUE(link && (*link)["connection"][setting.key] == option["value"])
            << setting.key << " = " << option["value"] << " · " << s.studio->status();
      }
    }
    // A colour from the ink field's own menu, inside the sheet.
    QToolButton* ink = nullptr;
    if ((sheet = openMenu()))
      for (QToolButton* b : sheet->findChildren<QToolButton*>())
        if (b->isVisibleTo(sheet) && b->accessibleName() == "Ink / text palette") ink = b;
    if (!ink || !ink->menu()) {
      missed.push_back("Ink / text");
    } else {
      for (QAction* colour : ink->menu()->actions())
        if (colour->text() == "Black") colour->trigger();
      ++picks;
      drain(30);
      waitUntil([&] { return !s.studio->busy(); });
      drain(20);
      const Json* link = s.mark("v3");
      EXPECT_TRUE(link && (*link)["connection"]["colour"] == "#000000") << s.studio->status();
    }
    if (!(sheet = openMenu())) return;
    EXPECT_TRUE(sheet->grab().save(buildFile("vector-compact-appearance-sheet.png")));
    sheet->close();
  });
  poll.start(10);
  auto* sheetButton = s.studio->findChild<QToolButton*>("vector-appearance-sheet");
  ASSERT_NE(sheetButton, nullptr);
  // The sheet opens on the press and lasts until it is closed.
  QPointer<QToolButton> pressed(sheetButton);
  QTest::mousePress(sheetButton, Qt::LeftButton);
  ASSERT_FALSE(pressed.isNull()) << "the sheet's button went with the sheet";
  QTest::mouseRelease(sheetButton, Qt::LeftButton);
  EXPECT_EQ(missed, std::vector<std::string>{});
  EXPECT_EQ(picks, 8u);
  EXPECT_EQ(s.drawing.sent.size(), sent + picks) << s.studio->status();
}

}  // namespace
}  // namespace vector_test
