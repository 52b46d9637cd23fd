// VelmarApp: the application object. It names the program, applies the theme
// made from the seed colour (light or dark as the system is; AppTheme keeps
// following it), and builds the one window, whose only screen is the
// workspace. Closing the window first saves every pending edit, then ends
// the screen.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtGui/QPalette>
#include <QtWidgets/QWidget>

#include <memory>

#include "workspace/screen/screen.h"
#include "workspace/state/state.h"

class QApplication;

namespace workspace {

class VelmarApp : public QObject {
  Q_OBJECT

 public:
  explicit VelmarApp(WorkspaceState::Options options = {});
  ~VelmarApp() override;

  WorkspaceWindow* workspace() const { return workspace_; }
  QWidget* window() const { return workspace_; }

  // Saves everything pending, then quits the application.
  void saveAndQuit();

  // The names the application data folder is made of.
  static void name(QCoreApplication& app);
  // The seed colour's palette and the icon button style, on the
  // application and the windows it has, at once (AppTheme follows the
  // system and animates).
  static void applyTheme(bool dark);
  // Any palette (a transition's colours) applied the same way.
  static void applyPalette(const QPalette& palette);
  // Whether the platform's own palette is dark, whatever the application's.
  static bool systemDark();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  WorkspaceWindow* workspace_;
  bool closing_ = false;
};

}  // namespace workspace
