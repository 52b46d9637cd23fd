#include "workspace/app.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>

#include "interface/interface.h"

namespace workspace {

namespace {

constexpr int kDefaultWidth = 1200;
constexpr int kDefaultHeight = 800;

// Icon buttons: padding 8, at least 40 by 40 with a 21-pixel icon, corner
// radius 9 and a thin outline, lighter while disabled.
constexpr char kIconButtonStyle[] =
    "QToolButton { padding: 8px; min-width: 22px; min-height: 22px; border: 1px solid #789087;"
    " border-radius: 9px; }"
    " QToolButton:disabled { border-color: #C5CFCA; }"
    " QToolButton::menu-indicator { image: none; width: 0; }"
    " QToolButton#side { padding: 0; border: none; border-radius: 14px; min-width: 0; min-height: 0; }"
    " QToolButton[compact=\"true\"] { padding: 0; border: none; border-radius: 14px; min-width: 0; min-height: 0; }";

}  // namespace

VelmarApp::VelmarApp(WorkspaceState::Options options) : workspace_(new WorkspaceState(std::move(options))) {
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
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app && app->styleSheet() != kIconButtonStyle) app->setStyleSheet(kIconButtonStyle);
  // Windows already made take the new colours too.
  for (QWidget* window : QApplication::topLevelWidgets()) window->setPalette(palette);
}

void VelmarApp::saveAndQuit() {
  if (closing_) return;
  closing_ = true;
  workspace_->saveBeforeSuspension().then([this](const Result<Done>&) {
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
