// Shared by the test binaries: runs a library call on a worker thread of its
// own while this thread sets that worker's cancellation flag, as killing an
// editor worker does, and tells how the worker's call ended.
//
// No timing decides the outcome: the worker repeats the call until it ends
// by a failure, and a call begun after the flag was set must unwind, so a
// call that never probes the flag shows up as Completed, never as a hang.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

#include "value/cancel.h"
#include "value/value.h"

namespace test_support {

enum class Unwound { Cancelled, Completed, OtherFailure };

inline const char* describe(Unwound u) {
  switch (u) {
    case Unwound::Cancelled: return "cancelled";
    case Unwound::Completed: return "completed after the flag was set";
    case Unwound::OtherFailure: return "failed otherwise";
  }
  return "";
}

// `call` must run on the worker alone: the values it reads were made before
// the worker started and are not touched here until it has ended.
inline Unwound cancel_while_running(const std::function<void()>& call) {
  std::atomic<bool> flag{false}, running{false}, set{false};
  Unwound outcome = Unwound::Completed;
  std::thread worker([&] {
    rt::set_cancellation_flag(&flag);
    try {
      for (;;) {
        const bool after = set.load();
        running.store(true);
        call();
        if (after) break;
      }
    } catch (const rt::Cancelled&) {
      outcome = Unwound::Cancelled;
    } catch (const std::exception&) {
      outcome = Unwound::OtherFailure;
    }
    rt::set_cancellation_flag(nullptr);
  });
  while (!running.load()) std::this_thread::yield();
  flag.store(true);
  set.store(true);
  worker.join();
  return outcome;
}

}  // namespace test_support
