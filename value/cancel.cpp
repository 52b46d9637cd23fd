#include "value/cancel.h"

#include "value/statement_cancel.h"

namespace rt {

namespace detail {
thread_local const std::atomic<bool>* cancellation_flag = nullptr;
thread_local int pause_holds = 0;
}

void set_cancellation_flag(const std::atomic<bool>* flag) noexcept { detail::cancellation_flag = flag; }

const std::atomic<bool>* current_cancellation_flag() noexcept { return detail::cancellation_flag; }

namespace {
thread_local const std::atomic<bool>* statement_flag = nullptr;
thread_local const std::atomic<int>* statement_reason = nullptr;
thread_local const std::atomic<bool>* pause_flag = nullptr;
thread_local PauseHook pause_hook = nullptr;
thread_local void* pause_context = nullptr;
thread_local StatementStarted statement_started = nullptr;
thread_local void* statement_host = nullptr;
thread_local const std::atomic<bool>* pause_only = nullptr;  // the flag of a PauseOnlyProbe
// The statement flag of a served cancel: the rest of the host's call is
// never cancelled, but its pause-only stretches (an abort's) still pause.
thread_local const std::atomic<bool>* served_flag = nullptr;
}  // namespace

void detail::flag_raised(const std::atomic<bool>* flag) {
  const bool pauses = flag == pause_flag && pause_hook;
  // A flag raised without a reason asks for a pause; a reason is a cancel.
  const bool cancel = statement_reason != nullptr && statement_reason->load(std::memory_order_acquire) != 0;
  // A pause-only stretch serves pauses and never unwinds for a cancel; the
  // host is asked with one pending too, since the stretch goes on all the
  // same (the cancel reaches the next probe outside it).
  if (flag == pause_only) {
    if (pauses) pause_hook(pause_context);
    return;
  }
  if (pauses) {
    // Held, a pause waits for the next pause point.
    if (detail::pause_holds > 0 && !cancel) return;
    if (pause_hook(pause_context)) return;
  }
  throw Cancelled();
}

// Only the outermost hold lifts: a write nested in a write's row (a
// routine's statement) never pauses.
PauseLift::PauseLift() noexcept : held_(detail::pause_holds) {
  if (detail::pause_holds == 1) detail::pause_holds = 0;
}
PauseLift::~PauseLift() { detail::pause_holds = held_; }

PauseOnlyProbe::PauseOnlyProbe() noexcept
    : active_(detail::cancellation_flag == nullptr && (statement_flag != nullptr || served_flag != nullptr) &&
              pause_only == nullptr),
      held_(detail::pause_holds) {
  if (!active_) return;
  detail::cancellation_flag = statement_flag ? statement_flag : served_flag;
  pause_only = detail::cancellation_flag;
  detail::pause_holds = 0;
}

bool in_pause_only_stretch() noexcept { return pause_only != nullptr; }

PauseOnlyProbe::~PauseOnlyProbe() {
  if (!active_) return;
  detail::cancellation_flag = nullptr;
  pause_only = nullptr;
  detail::pause_holds = held_;
}

void detail::pause_point_raised() {
  PauseLift lift;
  flag_raised(cancellation_flag);  // inside a nested write the hold stands: only a cancel acts
}

void set_statement_pause(const std::atomic<bool>* flag, PauseHook hook, void* context) noexcept {
  pause_flag = flag;
  pause_hook = hook;
  pause_context = context;
}

void set_statement_timer(StatementStarted started, void* host) noexcept {
  statement_started = started;
  statement_host = host;
}

void note_statement_start(int64_t timeout_ms) noexcept {
  if (statement_started) statement_started(statement_host, timeout_ms);
}

void set_statement_cancellation(const std::atomic<bool>* flag, const std::atomic<int>* reason) noexcept {
  statement_flag = flag;
  statement_reason = reason;
  served_flag = nullptr;
}

StatementRegistration statement_registration() noexcept { return {statement_flag, statement_reason, served_flag}; }

void restore_statement_registration(const StatementRegistration& saved) noexcept {
  statement_flag = saved.flag;
  statement_reason = saved.reason;
  served_flag = saved.served;
}

StatementProbe::StatementProbe() noexcept
    : saved_(detail::cancellation_flag), active_(saved_ == nullptr && statement_flag != nullptr) {
  if (active_) detail::cancellation_flag = statement_flag;
}

StatementProbe::~StatementProbe() { detail::cancellation_flag = saved_; }

CancelReason StatementProbe::serve() noexcept {
  int reason = statement_reason ? statement_reason->load(std::memory_order_acquire) : 0;
  served_flag = statement_flag;
  statement_flag = nullptr;
  statement_reason = nullptr;
  detail::cancellation_flag = saved_;
  if (reason == int(CancelReason::kStatementTimeout)) return CancelReason::kStatementTimeout;
  return CancelReason::kUserRequest;
}

}  // namespace rt
