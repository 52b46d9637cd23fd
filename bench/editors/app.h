// The one QApplication of the editors' benchmarks, on the offscreen
// platform, made by the first benchmark that needs widgets, and a wait on
// its event loop.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include <cstdlib>
#include <functional>

namespace velmar_bench {

inline QApplication& application() {
  static int argc = 1;
  static char name[] = "bench_editors";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Runs the event loop until the condition holds; false after `ms`.
inline bool waitFor(const std::function<bool()>& condition, int ms = 60000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

}  // namespace velmar_bench
