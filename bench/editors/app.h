// The one QApplication of the editors' benchmarks, on the offscreen
// platform, made by the first benchmark that needs widgets.
#pragma once

#include <QtWidgets/QApplication>

#include <cstdlib>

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

}  // namespace velmar_bench
