// How the workspace looks with a document open, in the light and the dark
// scheme: disabled controls recede, scrollbar thumbs stand out, the text
// menus show their own pictures, the compact window keeps the toolbar in one
// row and most of its height for the page, and dialogs open inside the
// window. Pictures of each screen go to the build folder.
#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "editors/rich/rich.h"
#include "interface/toolbar.h"
#include "viewer/source/source.h"
#include "tests/workspace/screen/support.h"
#include "workspace/app/app.h"

namespace {

using editors::RichDocument;
using shell_test::await;
using shell_test::drain;
using shell_test::Profile;
using shell_test::waitUntil;
using workspace::WorkspaceState;

RichDocument* openReport(WorkspaceState& state) {
  state.show();
  state.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&state));
  EXPECT_TRUE(await(state.select("report"), 60000).ok());
  EXPECT_TRUE(waitUntil(
      [&] {
        auto* editor = dynamic_cast<RichDocument*>(state.view()->shownEditor());
        return editor && !editor->fields().empty();
      },
      60000));
  return dynamic_cast<RichDocument*>(state.view()->shownEditor());
}

void applyScheme(WorkspaceState& state, bool dark) {
  workspace::VelmarApp::applyTheme(dark);
  state.rebuild();
  drain(60);
}

// Runs `check` on the editor shown in the light and then the dark scheme;
// the light scheme is back afterwards.
void inEachScheme(WorkspaceState& state, const std::function<void(RichDocument&, bool dark)>& check) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyScheme(state, dark);
    auto* editor = dynamic_cast<RichDocument*>(state.view()->shownEditor());
    ASSERT_NE(editor, nullptr);
    check(*editor, dark);
  }
  applyScheme(state, false);
}

QScrollArea* pageOf(RichDocument& editor) {
  for (QScrollArea* area : editor.findChildren<QScrollArea*>())
    if (area->widget() && area->widget()->objectName() == "richOuter") return area;
  return nullptr;
}

void savePicture(QWidget& widget, const std::string& name) {
  EXPECT_TRUE(widget.grab().toImage().save(QCoreApplication::applicationDirPath() + "/" +
                                           QString::fromStdString(name) + ".png"));
}

double luma(const QColor& c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); }

// How far a control's drawing stands out from what is behind it: the
// largest difference in luma of any of its pixels from its corner pixel.
double inkOf(QWidget* widget) {
  QImage picture = widget->grab().toImage();
  const double background = luma(picture.pixelColor(0, 0));
  double most = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) most = std::max(most, std::abs(luma(picture.pixelColor(x, y)) - background));
  return most;
}

// Every tool button of the app bar and of the editor's toolbar, drawn
// enabled and then disabled: the disabled one shows clearly less ink.
TEST(WorkspaceLook, DisabledControlsRecedeInBothSchemes) {
  Profile profile;
  auto state = shell_test::start(1280, 800);
  ASSERT_NE(openReport(*state), nullptr);
  inEachScheme(*state, [&](RichDocument& editor, bool) {
    // Nothing to undo yet: the command bar's Undo and Redo are disabled.
    for (const char* name : {"Undo", "Redo"}) {
      QToolButton* button = state->screen()->button(name);
      ASSERT_NE(button, nullptr) << name;
      EXPECT_FALSE(button->isEnabled()) << name;
    }
    std::vector<QToolButton*> buttons;
    for (QToolButton* b : state->findChildren<QToolButton*>())
      if (b->isVisible() && b->window() == state.get() &&
          (editor.toolbar()->isAncestorOf(b) || b->mapTo(state.get(), QPoint(0, 0)).y() < 56))
        buttons.push_back(b);
    ASSERT_GE(buttons.size(), 10u);
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    for (QToolButton* b : buttons) {
      const bool was = b->isEnabled();
      b->setEnabled(true);
      const double enabled = inkOf(b);
      b->setEnabled(false);
      const double disabled = inkOf(b);
      b->setEnabled(was);
      const QString name = b->accessibleName().isEmpty() ? b->toolTip() : b->accessibleName();
      EXPECT_GT(enabled, 0.2) << name.toStdString();
      EXPECT_LT(disabled, 0.6 * enabled) << name.toStdString() << ": enabled " << enabled << ", disabled " << disabled;
    }
  });
}

// The page's scrollbar thumb against its groove: at least the contrast an
// outline has against the window.
TEST(WorkspaceLook, ScrollbarThumbsStandOut) {
  Profile profile;
  auto state = shell_test::start(1280, 800);
  ASSERT_NE(openReport(*state), nullptr);
  inEachScheme(*state, [&](RichDocument& editor, bool) {
    ASSERT_NE(pageOf(editor), nullptr);
    QScrollBar* bar = pageOf(editor)->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the page is taller than its view";
    QImage picture = bar->grab().toImage();
    // The thumb sits at the top; the groove is seen at the bottom.
    const QColor thumb = picture.pixelColor(picture.width() / 2, 12);
    const QColor groove = picture.pixelColor(picture.width() / 2, picture.height() - 3);
    const QPalette palette = state->palette();
    const double outline = std::abs(luma(palette.color(QPalette::Dark)) - luma(palette.color(QPalette::Window)));
    EXPECT_GE(std::abs(luma(thumb) - luma(groove)), 0.85 * outline)
        << thumb.name().toStdString() << " on " << groove.name().toStdString();
  });
}

// The entries of the text menus each show their own picture: no two alike,
// and none the generic document picture.
TEST(WorkspaceLook, TextMenusShowTheirOwnPictures) {
  Profile profile;
  auto state = shell_test::start(1280, 800);
  RichDocument* editor = openReport(*state);
  ASSERT_NE(editor, nullptr);
  editor->fields().at(1)->setFocus();
  drain(50);
  const QImage generic = ui::roleIcon(ui::IconRole::Document, Qt::black).pixmap(48, 48).toImage();
  std::vector<QImage> seen;
  for (const char* title : {"Alignment", "Lists", "Indentation"}) {
    ui::ActionMenu* menu = nullptr;
    for (auto* m : editor->findChildren<ui::ActionMenu*>())
      if (m->accessibleName() == title && m->isVisible()) menu = m;
    ASSERT_NE(menu, nullptr) << title;
    menu->open();
    ASSERT_TRUE(waitUntil([&] { return menu->popup() && menu->popup()->isVisible(); })) << title;
    savePicture(*state, std::string("menu-") + title);
    for (ui::MenuIcon* tile : menu->popup()->findChildren<ui::MenuIcon*>()) {
      QImage picture = tile->grab().toImage();
      for (const QImage& other : seen) EXPECT_TRUE(picture != other) << title << ": two entries look alike";
      seen.push_back(picture);
    }
    QTest::keyClick(menu->popup(), Qt::Key_Escape);
    drain(20);
  }
  EXPECT_EQ(seen.size(), 9u);
  // The pictures themselves: none is the document picture.
  for (ui::IconRole role : {ui::IconRole::AlignStart, ui::IconRole::AlignCenter, ui::IconRole::AlignEnd,
                            ui::IconRole::AlignJustify, ui::IconRole::BulletList, ui::IconRole::NumberedList,
                            ui::IconRole::RemoveList, ui::IconRole::IndentMore, ui::IconRole::IndentLess})
    EXPECT_TRUE(ui::roleIcon(role, Qt::black).pixmap(48, 48).toImage() != generic);
}

// An 800 by 600 window: the editor's toolbar is one row docked below the
// page, with the "Text style" menu and without the caption, and the page
// keeps most of the window's height; a wide window keeps the toolbar on top.
TEST(WorkspaceLook, CompactWindowsKeepThePageLarge) {
  Profile profile;
  for (QSize size : {QSize(800, 600), QSize(1280, 800)}) {
    SCOPED_TRACE(size.width());
    auto state = shell_test::start(size.width(), size.height());
    ASSERT_NE(openReport(*state), nullptr);
    inEachScheme(*state, [&](RichDocument& shown, bool dark) {
      RichDocument* editor = &shown;
      savePicture(*state, "rich-" + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                              (dark ? "-dark" : "-light"));
      const bool compact = size.width() == 800;
      EXPECT_EQ(editor->compact(), compact);
      QWidget* toolbar = editor->toolbar();
      int top = std::numeric_limits<int>::max(), bottom = 0;
      bool caption = false, textStyle = false;
      for (QWidget* w : toolbar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible()) continue;
        if (auto* label = qobject_cast<QLabel*>(w); label && label->text() == "WRITING") caption = true;
        if (w->accessibleName() == "Text style") textStyle = true;
        QRect box(w->mapTo(editor, QPoint(0, 0)), w->size());
        top = std::min(top, box.top());
        bottom = std::max(bottom, box.bottom());
      }
      EXPECT_LE(bottom - top, 48) << "the toolbar stands in one row";
      EXPECT_EQ(caption, !compact);
      EXPECT_EQ(textStyle, compact);
      QScrollArea* page = pageOf(*editor);
      ASSERT_NE(page, nullptr);
      EXPECT_GE(page->viewport()->height(), state->height() * 55 / 100) << "the page's view";
      // The sheet's padding of the layout shown, also for an editor made at
      // its full size.
      QWidget* sheet = editor->findChild<QWidget*>("richPage");
      ASSERT_NE(sheet, nullptr);
      const QPoint text = editor->fields().front()->mapTo(sheet, QPoint(0, 0));
      EXPECT_EQ(text.x(), compact ? 24 : 60);
      EXPECT_GE(text.y(), compact ? 30 : 48);
      if (compact) {
        EXPECT_GT(toolbar->mapTo(editor, QPoint(0, 0)).y(), page->mapTo(editor, QPoint(0, 0)).y());
      }
    });
  }
}

// The source dialog opens centred over the window and inside it, at every
// window size.
TEST(WorkspaceLook, TheSourceDialogOpensInsideTheWindow) {
  Profile profile;
  for (QSize size : {QSize(1280, 800), QSize(800, 600)}) {
    SCOPED_TRACE(size.width());
    auto state = shell_test::start(size.width(), size.height());
    ASSERT_NE(openReport(*state), nullptr);
    inEachScheme(*state, [&](RichDocument&, bool dark) {
      state->screen()->showSource();
      QDialog* dialog = nullptr;
      ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == "Document source")
            dialog = d;
        return dialog != nullptr;
      }));
      drain(50);
      EXPECT_TRUE(dialog->findChild<velmar::viewer::SourceView*>());
      const QRect window = state->frameGeometry(), box = dialog->frameGeometry();
      EXPECT_TRUE(window.contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
      EXPECT_LE(std::abs(box.center().x() - window.center().x()), 2);
      EXPECT_LE(std::abs(box.center().y() - window.center().y()), 2);
      QPixmap picture = state->grab();
      {
        QPainter p(&picture);
        p.drawPixmap(dialog->geometry().topLeft() - state->geometry().topLeft(), dialog->grab());
      }
      picture.save(QCoreApplication::applicationDirPath() + "/source-" + QString::number(size.width()) +
                   (dark ? "-dark" : "-light") + ".png");
      dialog->reject();
      drain(50);
    });
  }
}

}  // namespace
