// The statement error store every stage of the engine records into. SQL
// failures are never raised: the first error of a statement is kept in its
// statement_context and later ones are dropped; notices queue beside it.
//
// A lock wait is not an error: f_ex_wait records the awaited lock out of
// band (statement_context slot kWaitFor) together with a placeholder error
// that stops the statement like any failure. No SQLSTATE text can ask for a
// wait, and only five characters of [0-9A-Z] are kept as an SQLSTATE, so
// user code that raises an error of its own cannot forge one. Code that
// recovers from an error (an EXCEPTION handler) tests f_ex_waiting first and
// lets a wait pass through.
#pragma once

#include <string_view>

#include "sql/base/generated/errors.h"
#include "sql/base/session.h"
#include "sql/base/slots.h"
#include "value/runtime.h"

namespace pg_library {

// The error records' slots are named in generated/errors.h.

// The SQLSTATE kept for a code that is not five characters of [0-9A-Z].
inline constexpr std::string_view kInternalSqlstate = "XX000";

bool f_ex_valid_sqlstate(const rt::Value& sqlstate);

rt::Value f_ex_fail(const rt::Value& ctx, const rt::Value& sqlstate, const rt::Value& message,
                    const rt::Value& position);
rt::Value f_ex_fail_full(const rt::Value& ctx, const rt::Value& sqlstate, const rt::Value& message,
                         const rt::Value& position, const rt::Value& detail, const rt::Value& hint);
// As f_ex_fail_full at position 0, naming the error_object it is about.
rt::Value f_ex_fail_object(const rt::Value& ctx, const rt::Value& sqlstate, const rt::Value& message,
                           const rt::Value& detail, const rt::Value& object);
// Raises a conversion_result's error pair [sqlstate, message, detail?, hint?].
rt::Value f_ex_fail_pair(const rt::Value& ctx, const rt::Value& pair, const rt::Value& position);
// Stores a whole sql_error record, the first error winning.
rt::Value f_ex_fail_record(const rt::Value& ctx, const rt::Value& error);
// Whether the statement has failed; in line, as every stage asks it often.
inline bool f_ex_failed(const rt::Value& ctx) { return !get(ctx, ctx::kError).is_null(); }
rt::Value f_ex_notice(const rt::Value& ctx, const rt::Value& severity, const rt::Value& sqlstate,
                      const rt::Value& message);
rt::Value f_ex_notice_detail(const rt::Value& ctx, const rt::Value& severity, const rt::Value& sqlstate,
                             const rt::Value& message, const rt::Value& detail);

// Asks the server to park the statement until the lock is free: a
// transaction id, or an advisory key text ("1:k" or "2:a:b"). Like an error,
// only the first failure of a statement counts.
rt::Value f_ex_wait(const rt::Value& ctx, const rt::Value& lock);
// The awaited lock, or null when the statement does not ask to wait.
const rt::Value& f_ex_waiting(const rt::Value& ctx);
// Forgets the statement's error and wait, once the failed work is undone.
void f_ex_clear(const rt::Value& ctx);

// C++ conveniences over the same store.
inline void ex_fail(const rt::Value& ctx, std::string_view sqlstate, std::string_view message, int64_t position = 0) {
  f_ex_fail(ctx, rt::Value::text(sqlstate), rt::Value::text(message), rt::Value::integer(position));
}
inline void ex_notice(const rt::Value& ctx, std::string_view severity, std::string_view sqlstate,
                   std::string_view message) {
  f_ex_notice(ctx, rt::Value::text(severity), rt::Value::text(sqlstate), rt::Value::text(message));
}

}  // namespace pg_library

namespace pg_library {

// The engine-wide nesting budget (limits::kNestingDepth), kept in the
// session so that every nested statement context of one statement spends
// from it. f_ex_nest_enter takes `levels` levels, or records 54001 "stack
// depth limit exceeded" and returns false; each successful enter is paired
// with one f_ex_nest_leave of as many levels. A routine call or a trigger
// firing enters with f_ex_call_enter instead: its levels count towards the
// stack's budget only, which a thread of a large stack has more of, and the
// body it runs has the whole of limits::kNestingDepth for its own nesting.
// It answers what its f_ex_call_leave gives back, or -1 after 54001.
// NestingLevel pairs them on every exit path.
bool f_ex_nest_enter(const rt::Value& ctx, int64_t levels = 1);
void f_ex_nest_leave(const rt::Value& ctx, int64_t levels = 1) noexcept;
int64_t f_ex_call_enter(const rt::Value& ctx, int64_t levels);
void f_ex_call_leave(const rt::Value& ctx, int64_t levels, int64_t credit) noexcept;
enum class NestingKind { kNested, kCall };
// The stack half of that budget alone, for a descent that counts its levels
// with a bound of its own (the blocks of a procedural body): whether the
// thread's stack still has room above the floor f_ex_nest_enter stops at.
// f_ex_stack_enter records the same 54001 when it has none.
bool f_ex_stack_left() noexcept;
bool f_ex_stack_enter(const rt::Value& ctx);

class NestingLevel {
 public:
  explicit NestingLevel(const rt::Value& ctx, int64_t levels = 1, NestingKind kind = NestingKind::kNested)
      : ctx_(ctx), levels_(levels) {
    if (kind == NestingKind::kCall) {
      credit_ = f_ex_call_enter(ctx, levels);
      entered_ = credit_ >= 0;
    } else {
      entered_ = f_ex_nest_enter(ctx, levels);
    }
  }
  ~NestingLevel() {
    if (!entered_) return;
    if (credit_ >= 0) {
      f_ex_call_leave(ctx_, levels_, credit_);
    } else {
      f_ex_nest_leave(ctx_, levels_);
    }
  }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
  bool entered() const noexcept { return entered_; }

 private:
  rt::Value ctx_;
  int64_t levels_;
  int64_t credit_ = -1;
  bool entered_ = false;
};

}  // namespace pg_library
