// Statement cancellation: a second flag, for hosts that end only the
// running statement instead of the whole call (a client's cancel request,
// a statement timeout). The host registers it with the reason it will give;
// a library probes it only inside one statement's stages (StatementProbe),
// so a cancel never unwinds the work around a statement (parsing, commit,
// the error report) and the library can end just that statement with the
// reason's error. The thread's own cancellation flag (value/cancel.h) keeps
// its contract: where a host set it, it wins and unwinds the call.
#pragma once

#include <atomic>
#include <cstdint>

#include "value/cancel.h"

namespace rt {

enum class CancelReason : int { kNone = 0, kUserRequest = 1, kStatementTimeout = 2 };

// Registers the current thread's statement flag and the reason the host
// stores before it raises the flag (nullptr, nullptr: none).
void set_statement_cancellation(const std::atomic<bool>* flag, const std::atomic<int>* reason) noexcept;

// A pause: a host that serves other work while a statement runs raises the
// statement flag without a reason; the probe then calls the hook registered
// for that flag, which answers true when it served the pause (the
// statement goes on where it stood) and false when the flag meant a cancel.
// The hook runs inside the statement, at a probe: it must leave everything
// the statement can reach as it found it. (nullptr, nullptr, nullptr: none.)
using PauseHook = bool (*)(void* context);
void set_statement_pause(const std::atomic<bool>* flag, PauseHook hook, void* context) noexcept;

// A statement that writes pauses only between its rows: it holds pauses
// (PauseHold) while it runs, so a pause asked for at a probe inside it
// stays asked (a cancel still unwinds there), and serves it at the next
// pause_point, which its row loops call where no write of theirs is half
// done. PauseLift lets pauses through again for a stretch that writes
// nothing (the source query of an INSERT read before its rows are written).
// Only the outermost hold lifts, so a write nested in another's row (a
// routine's statement) serves no pause.
namespace detail {
extern thread_local int pause_holds;
void pause_point_raised();
}  // namespace detail
class PauseHold {
 public:
  PauseHold() noexcept { ++detail::pause_holds; }
  ~PauseHold() { --detail::pause_holds; }
  PauseHold(const PauseHold&) = delete;
  PauseHold& operator=(const PauseHold&) = delete;
};
class PauseLift {
 public:
  PauseLift() noexcept;
  ~PauseLift();
  PauseLift(const PauseLift&) = delete;
  PauseLift& operator=(const PauseLift&) = delete;

 private:
  int held_;
};
// Serves a pause asked for while pauses were held, or a cancel; in line,
// as every row of a write passes one.
inline void pause_point() {
  const std::atomic<bool>* flag = detail::cancellation_flag;
  if (flag && flag->load(std::memory_order_relaxed)) detail::pause_point_raised();
}

// Makes the statement flag the thread's probe for a stretch outside a
// statement that may serve pauses but is never cancelled (a commit's
// journal note, and its vacuum once its transaction has ended): a cancel
// that comes then is not the statement's. Does nothing where the host registered no flag or
// set one of its own.
class PauseOnlyProbe {
 public:
  PauseOnlyProbe() noexcept;
  ~PauseOnlyProbe();
  PauseOnlyProbe(const PauseOnlyProbe&) = delete;
  PauseOnlyProbe& operator=(const PauseOnlyProbe&) = delete;

 private:
  bool active_;
  int held_;
};
// Whether the thread runs such a stretch now: a host that lets a step pause
// only there asks it at each pause.
bool in_pause_only_stretch() noexcept;

// A host that times statements by a watchdog learns where each statement of
// a call begins: the library calls `started` with the statement's
// statement_timeout in milliseconds (0: none) as it begins one, so a
// setting changed by an earlier statement of the same call holds for the
// next (nullptr: no host listens).
using StatementStarted = void (*)(void* host, int64_t timeout_ms);
void set_statement_timer(StatementStarted started, void* host) noexcept;
void note_statement_start(int64_t timeout_ms) noexcept;

// The thread's statement registration, which a host that runs another
// statement in a pause sets aside and puts back whole (a cancel served
// before the pause stays served).
struct StatementRegistration {
  const std::atomic<bool>* flag;
  const std::atomic<int>* reason;
  const std::atomic<bool>* served;
};
StatementRegistration statement_registration() noexcept;
void restore_statement_registration(const StatementRegistration& saved) noexcept;

// Makes the statement flag the thread's probe for its lifetime, when the
// host registered one and set no flag of its own; restores the probe after.
class StatementProbe {
 public:
  StatementProbe() noexcept;
  ~StatementProbe();
  StatementProbe(const StatementProbe&) = delete;
  StatementProbe& operator=(const StatementProbe&) = delete;
  // Whether the probe now reads the statement flag: an rt::Cancelled raised
  // inside was the statement's cancel.
  bool active() const noexcept { return active_; }
  // The reason of that cancel; it also ends the registration, so the rest
  // of the host's call runs without a cancel (the host registers again),
  // though its pause-only stretches still pause.
  CancelReason serve() noexcept;

 private:
  const std::atomic<bool>* saved_;
  bool active_;
};

}  // namespace rt
