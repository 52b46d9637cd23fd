// The one QApplication of the editors' benchmarks, on the offscreen
// platform, made by the first benchmark that needs widgets, a wait on its
// event loop, and the scope of one counted step.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>
#include <functional>

#ifdef VELMAR_HAVE_CALLGRIND
#include <valgrind/callgrind.h>
#endif

namespace velmar_bench {

// One measured step of an edit road. Under callgrind started with
// --instr-atstart=no (bench/editors/count.sh) only the instructions inside
// these scopes are collected, of every thread: instrumentation is one switch
// for the whole program, where collection is switched per thread and would
// leave out the editor worker. The number of steps is printed at exit, so
// the collected count over it is one step's count.
class Counted {
 public:
  Counted() {
    ++tally().steps;
#ifdef VELMAR_HAVE_CALLGRIND
    CALLGRIND_START_INSTRUMENTATION;
#endif
  }
  ~Counted() {
#ifdef VELMAR_HAVE_CALLGRIND
    CALLGRIND_STOP_INSTRUMENTATION;
#endif
  }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 private:
  struct Tally {
    long steps = 0;
    ~Tally() {
#ifdef VELMAR_HAVE_CALLGRIND
      if (RUNNING_ON_VALGRIND && steps > 0) std::fprintf(stderr, "counted steps: %ld\n", steps);
#endif
    }
  };
  static Tally& tally() {
    static Tally t;
    return t;
  }
};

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

// Runs the event loop until the condition holds; false after `ms`. The loop
// sleeps between events, so a counted step holds no instructions of a busy
// wait; a 1 ms timer wakes it for a condition that no event announces.
inline bool waitFor(const std::function<bool()>& condition, int ms = 60000) {
  QElapsedTimer clock;
  clock.start();
  QTimer tick;
  tick.start(1);
  while (!condition()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace velmar_bench
