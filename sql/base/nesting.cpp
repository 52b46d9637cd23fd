// The nesting budget of a statement: one counter in the session record that
// every binding step, nested query run, call, view expansion and
// sub-statement spends from. The session outlives every statement context
// built for the statement, so the count is shared by all of them; a leave
// never takes it below zero. A context without a session (a bare context
// built outside any connection) spends from a counter of its thread instead.
// The levels are a measure of frames, not the frames themselves: each enter
// also checks the native stack that is left, so that a level heavier than
// the estimate (a larger body, an instrumented build, a thread with a small
// stack) fails with 54001 instead of overflowing.
#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "sql/base/errors.h"
#include "sql/base/limits.h"
#include "sql/base/session.h"
#include "sql/base/slots.h"

namespace pg_library {
namespace {

thread_local int64_t bare_depth = 0;

// The address of the calling frame itself, on the thread's stack also where
// an instrumented build keeps a function's locals elsewhere (AddressSanitizer's
// fake frames).
[[gnu::noinline]] uintptr_t frame_here() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

// The lowest address the nesting may reach on this thread: its stack's
// end plus a reserve for the frames between two enters and for the error
// road; 0 when the stack's extent is unknown. The stack counts from the
// first frame measured down: above it the thread's own storage may take
// much of what the thread was given (ThreadSanitizer's state does).
uintptr_t stack_floor() {
  thread_local uintptr_t floor = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t{0};
    void* low = nullptr;
    size_t size = 0;
    int got = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    if (got != 0 || low == nullptr) return uintptr_t{0};
    const uintptr_t base = reinterpret_cast<uintptr_t>(low);
    const uintptr_t here = frame_here();
    if (here > base && here - base < size) size = here - base;
    // A quarter of the stack, within 256 KB and 1 MB (an unlimited main
    // stack reports a size that never fills); half of a smaller one.
    size_t reserve = std::clamp(size / 4, size_t{256} * 1024, size_t{1024} * 1024);
    if (reserve >= size) reserve = size / 2;
    return base + reserve;
  }();
  return floor;
}


int64_t depth_of(const rt::Value& session) {
  const rt::Value& d = get(session, sess::kNesting);
  return d.is_native() ? d.as_native() : 0;
}

void fail_nesting(const rt::Value& ctx) {
  f_ex_fail_full(ctx, rt::Value::text(limits::kNestingSqlstate), rt::Value::text(limits::kNestingMessage),
                 rt::Value::integer(0), rt::Value(), rt::Value::text(limits::kNestingHint));
}

}  // namespace

bool f_ex_stack_left() noexcept {
  uintptr_t floor = stack_floor();
  return floor == 0 || frame_here() > floor;
}

bool f_ex_stack_enter(const rt::Value& ctx) {
  if (f_ex_stack_left()) return true;
  fail_nesting(ctx);
  return false;
}

bool f_ex_nest_enter(const rt::Value& ctx, int64_t levels) {
  const rt::Value& session = get(ctx, ctx::kSession);
  int64_t depth = session.is_list() ? depth_of(session) : bare_depth;
  if (depth + levels > limits::kNestingDepth || !f_ex_stack_left()) {
    fail_nesting(ctx);
    return false;
  }
  if (session.is_list()) {
    put(session, sess::kNesting, num(depth + levels));
  } else {
    bare_depth = depth + levels;
  }
  return true;
}

void f_ex_nest_leave(const rt::Value& ctx, int64_t levels) noexcept {
  bool bare = !ctx.is_list() || ctx.items().size() <= ctx::kSession || !ctx.items()[ctx::kSession].is_list();
  if (bare) {
    bare_depth = bare_depth > levels ? bare_depth - levels : 0;
    return;
  }
  const rt::Value& session = ctx.items()[ctx::kSession];
  if (session.items().size() <= sess::kNesting) return;
  rt::Value& slot = session.items()[sess::kNesting];
  if (slot.is_native()) slot = rt::Value::native(slot.as_native() > levels ? slot.as_native() - levels : 0);
}

}  // namespace pg_library
