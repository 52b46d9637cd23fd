// Helpers of the widget tests of the workspace: a fresh store on disk,
// waiting for a condition on the event loop, finding controls by their
// accessible names, and screenshots into the build folder.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

#include "tests/workspace/support.h"

namespace workspace_test {

inline std::string freshStoreDirectory(const std::string& name) {
  std::string dir = testing::TempDir() + "velmar_shell_" + name + "_" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  return dir;
}

inline bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// The first visible button under `root` whose accessible name is `name`.
template <class W = QAbstractButton>
W* control(QWidget* root, const QString& name) {
  for (W* w : root->findChildren<W*>())
    if (w->accessibleName() == name && w->isVisibleTo(root)) return w;
  return nullptr;
}

template <class D>
D* openDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<D*>(w); d && d->isVisible()) return d;
  return nullptr;
}

inline void screenshot(QWidget* widget, const QString& name) {
  widget->grab().save(QDir::current().filePath(name + ".png"));
}

}  // namespace workspace_test
