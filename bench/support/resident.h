// Resident-size readings for the memory counters. A reading is taken on a
// settled process: the worker threads an earlier run closed have exited and
// the allocator has handed its free pages back to the system, so every
// iteration and repetition measures its own growth, not memory an earlier
// one left behind for it to reuse.
#pragma once

#include <malloc.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <fstream>
#include <string>

namespace bench_support {

// A numeric field of /proc/self/status ("VmRSS:" in KiB, "Threads:").
inline long status_field(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
  return 0;
}

inline long threads() { return status_field("Threads:"); }

// Waits (five seconds at most, serving events) until no more than
// `threads_at_most` threads run: workers are detached and exit on their own
// after a close, and one still exiting would free its memory into the next
// reading.
inline void wait_for_threads(long threads_at_most) {
  QElapsedTimer clock;
  clock.start();
  while (threads() > threads_at_most && clock.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

// Hands the free pages of every allocator arena back to the system, so that
// the next reading's growth is not hidden by pages an earlier run freed.
inline void trim() { malloc_trim(0); }

inline long resident_kib() { return status_field("VmRSS:"); }

}  // namespace bench_support
