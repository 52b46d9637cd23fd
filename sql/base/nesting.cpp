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
thread_local int64_t bare_calls = 0;

// The address of the calling frame itself, on the thread's stack also where
// an instrumented build keeps a function's locals elsewhere (AddressSanitizer's
// fake frames).
[[gnu::noinline]] uintptr_t frame_here() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

// The room of this thread's stack: the lowest address the nesting may
// reach, its stack's end plus a reserve for the frames between two enters
// and for the error road (0 when the stack's extent is unknown), and the
// levels it may spend. The stack counts from the first frame measured down:
// above it the thread's own storage may take much of what the thread was
// given (ThreadSanitizer's state does). A thread of the usual 8 MB or less
// keeps a quarter of its stack, within 256 KB and 1 MB (an unlimited main
// stack reports a size that never fills), or half of a small one, and
// spends limits::kNestingDepth levels. A large stack (the engine's threads)
// keeps 8 MB below the floor, all that a usual thread has, for the descents
// that bound their levels apart (the evaluator, the parsers, the printers),
// and spends levels in proportion to its size: routines then call
// themselves as deep as PostgreSQL's do.
struct StackRoom {
  uintptr_t floor = 0;
  int64_t levels = limits::kNestingDepth;
};

constexpr size_t kUsualStack = size_t{8} << 20;
constexpr size_t kLargeStack = 4 * kUsualStack;
constexpr size_t kMostCountedStack = 64 * kUsualStack;

const StackRoom& stack_room() {
  thread_local StackRoom room = [] {
    StackRoom made;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return made;
    void* low = nullptr;
    size_t size = 0;
    int got = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    if (got != 0 || low == nullptr) return made;
    const uintptr_t base = reinterpret_cast<uintptr_t>(low);
    const uintptr_t here = frame_here();
    if (here > base && here - base < size) size = here - base;
    size_t reserve = std::clamp(size / 4, size_t{256} * 1024, size_t{1024} * 1024);
    if (size >= kLargeStack) {
      reserve = kUsualStack;
      made.levels = limits::kNestingDepth * int64_t(std::min(size, kMostCountedStack) / kUsualStack);
    }
    if (reserve >= size) reserve = size / 2;
    made.floor = base + reserve;
    return made;
  }();
  return room;
}

int64_t count_at(const rt::Value& session, size_t slot) {
  const rt::Value& d = late_slot(session, slot);
  return d.is_native() ? d.as_native() : 0;
}

rt::Value lowered(const rt::Value& count, int64_t levels) {
  return rt::Value::native(count.is_native() && count.as_native() > levels ? count.as_native() - levels : 0);
}

void fail_nesting(const rt::Value& ctx) {
  f_ex_fail_full(ctx, rt::Value::text(limits::kNestingSqlstate), rt::Value::text(limits::kNestingMessage),
                 rt::Value::integer(0), rt::Value(), rt::Value::text(limits::kNestingHint));
}

}  // namespace

bool f_ex_stack_left() noexcept {
  uintptr_t floor = stack_room().floor;
  return floor == 0 || frame_here() > floor;
}

bool f_ex_stack_enter(const rt::Value& ctx) {
  if (f_ex_stack_left()) return true;
  fail_nesting(ctx);
  return false;
}

namespace {

// The session's counts, or the thread's for a context without a session.
struct Counts {
  const rt::Value* session;
  int64_t depth, calls;
};

Counts counts_of(const rt::Value& ctx) {
  const rt::Value& session = get(ctx, ctx::kSession);
  if (!session.is_list()) return {nullptr, bare_depth, bare_calls};
  return {&session, count_at(session, sess::kNesting), count_at(session, sess::kCallNesting)};
}

void put_counts(const Counts& c, int64_t depth, int64_t calls) {
  if (c.session == nullptr) {
    bare_depth = depth;
    bare_calls = calls;
    return;
  }
  put(*c.session, sess::kNesting, num(depth));
  if (calls != c.calls) put(*c.session, sess::kCallNesting, num(calls));
}

void lower_counts(const rt::Value& ctx, int64_t levels, int64_t credit) noexcept {
  bool bare = !ctx.is_list() || ctx.items().size() <= ctx::kSession || !ctx.items()[ctx::kSession].is_list();
  if (bare) {
    bare_depth = bare_depth > levels ? bare_depth - levels : 0;
    bare_calls = bare_calls > credit ? bare_calls - credit : 0;
    return;
  }
  rt::ValueList& items = ctx.items()[ctx::kSession].items();
  if (items.size() > sess::kNesting) items[sess::kNesting] = lowered(items[sess::kNesting], levels);
  if (credit != 0 && items.size() > sess::kCallNesting) {
    items[sess::kCallNesting] = lowered(items[sess::kCallNesting], credit);
  }
}

}  // namespace

// The levels outside calls, depth - calls, bound how deep the trees of the
// statement or routine body being run go: a call counts them with its own
// levels among the calls', so that its body starts from none.
bool f_ex_nest_enter(const rt::Value& ctx, int64_t levels) {
  const Counts c = counts_of(ctx);
  if (c.depth + levels > stack_room().levels || c.depth - c.calls + levels > limits::kNestingDepth ||
      !f_ex_stack_left()) {
    fail_nesting(ctx);
    return false;
  }
  put_counts(c, c.depth + levels, c.calls);
  return true;
}

void f_ex_nest_leave(const rt::Value& ctx, int64_t levels) noexcept { lower_counts(ctx, levels, 0); }

int64_t f_ex_call_enter(const rt::Value& ctx, int64_t levels) {
  const Counts c = counts_of(ctx);
  if (c.depth + levels > stack_room().levels || !f_ex_stack_left()) {
    fail_nesting(ctx);
    return -1;
  }
  const int64_t credit = levels + std::max<int64_t>(c.depth - c.calls, 0);
  put_counts(c, c.depth + levels, c.calls + credit);
  return credit;
}

void f_ex_call_leave(const rt::Value& ctx, int64_t levels, int64_t credit) noexcept {
  lower_counts(ctx, levels, credit);
}

}  // namespace pg_library
