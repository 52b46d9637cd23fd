#include "workspace/app/app.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>

#include "interface/interface.h"
#include "interface/toolbar.h"

namespace workspace {

namespace {

constexpr int kDefaultWidth = 1200;
constexpr int kDefaultHeight = 800;

// Icon buttons: padding 8, at least 40 by 40 with a 21-pixel icon, corner
// radius 9 and a thin outline, fainter while disabled. Scrollbars: a thumb
// in the outline colour on the container colour, the contrast the outline
// gives the other controls (the groove is drawn by the pages, so that the
// scrollbar's own palette stays the scheme's). Built per scheme, so that a disabled outline
// recedes on dark backgrounds as on light ones.
QString styleSheetFor(bool dark) {
  const QPalette scheme = ui::UiTheme::fromSeed(ui::kSeedColour, dark).palette();
  const QColor outline = QColor::fromRgba(0xFF789087);
  const QString disabled = ui::disabledOutline(outline, scheme.color(QPalette::Window)).name();
  const QString groove = scheme.color(QPalette::Button).name();
  const QString thumb = scheme.color(QPalette::Dark).name();
  const QString pressed = scheme.color(QPalette::WindowText).name();
  return QString(
             "QToolButton { padding: 8px; min-width: 22px; min-height: 22px; border: 1px solid %1;"
             " border-radius: 9px; }"
             " QToolButton:disabled { border-color: %2; }"
             " QToolButton::menu-indicator { image: none; width: 0; }"
             " QToolButton#side { padding: 0; border: none; border-radius: 14px; min-width: 0; min-height: 0; }"
             " QToolButton[compact=\"true\"] { padding: 0; border: none; border-radius: 14px; min-width: 0;"
             " min-height: 0; }"
             " QScrollBar:vertical { width: 12px; margin: 0; border: none; }"
             " QScrollBar:horizontal { height: 12px; margin: 0; border: none; }"
             " QScrollBar::handle { background: %4; border-radius: 4px; margin: 2px; }"
             " QScrollBar::handle:vertical { min-height: 32px; }"
             " QScrollBar::handle:horizontal { min-width: 32px; }"
             " QScrollBar::handle:pressed { background: %5; }"
             " QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
             " QScrollBar::add-page, QScrollBar::sub-page { background: %3; }")
      .arg(outline.name(), disabled, groove, thumb, pressed);
}

}  // namespace

VelmarApp::VelmarApp(WorkspaceState::Options options) : workspace_(new WorkspaceWindow(std::move(options))) {
  workspace_->setWindowTitle("Velmar");
  workspace_->setAccessibleName("Velmar");
  workspace_->resize(kDefaultWidth, kDefaultHeight);
  workspace_->installEventFilter(this);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

VelmarApp::~VelmarApp() { delete workspace_; }

void VelmarApp::name(QCoreApplication& app) {
  app.setApplicationName("velmar");
  app.setOrganizationName(QString());
}

bool VelmarApp::systemDark() {
  auto dark = [] { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; };
  if (!QCoreApplication::testAttribute(Qt::AA_SetPalette)) return dark();
  // The application's palette hides the platform's: an empty one shows it
  // for the moment of the look.
  const QPalette ours = QGuiApplication::palette();
  QApplication::setPalette(QPalette());
  const bool platformDark = dark();
  QApplication::setPalette(ours);
  return platformDark;
}

void VelmarApp::applyTheme(bool dark) { applyPalette(ui::UiTheme::fromSeed(ui::kSeedColour, dark).palette()); }

void VelmarApp::applyPalette(const QPalette& palette) {
  // Without this the style sheet's polish fixes a copy of the palette on
  // every widget, and a window's later colours never reach its children.
  QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
  QApplication::setPalette(palette);
  // The sheet follows the scheme the palette is nearer to, so a fading
  // palette swaps it once rather than on every frame.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  const QString sheet = styleSheetFor(palette.color(QPalette::Window).lightness() < 128);
  if (app && app->styleSheet() != sheet) app->setStyleSheet(sheet);
  // Windows already made take the new colours too.
  for (QWidget* window : QApplication::topLevelWidgets()) window->setPalette(palette);
}

void VelmarApp::saveAndQuit() {
  if (closing_) return;
  closing_ = true;
  workspace_->saveBeforeSuspension().then([this](const platform::Result<platform::Done>&) {
    workspace_->dispose();
    QCoreApplication::quit();
  });
}

bool VelmarApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == workspace_ && event->type() == QEvent::Close && !closing_) {
    event->ignore();
    saveAndQuit();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace workspace
