// The nesting budget of a statement: one counter in the session record that
// every nested call, view expansion and sub-statement spends from. The
// session outlives every statement context built for the statement, so the
// count is shared by all of them; a leave never takes it below zero.
#include "sql/base/errors.h"
#include "sql/base/limits.h"
#include "sql/base/session.h"
#include "sql/base/slots.h"

namespace pg_library {
namespace {

int64_t depth_of(const rt::Value& session) {
  const rt::Value& d = get(session, sess::kNesting);
  return d.is_native() ? d.as_native() : 0;
}

}  // namespace

bool f_ex_nest_enter(const rt::Value& ctx) {
  const rt::Value& session = get(ctx, ctx::kSession);
  int64_t depth = depth_of(session);
  if (depth >= limits::kNestingDepth) {
    ex_fail(ctx, limits::kNestingSqlstate, limits::kNestingMessage);
    return false;
  }
  put(session, sess::kNesting, num(depth + 1));
  return true;
}

void f_ex_nest_leave(const rt::Value& ctx) noexcept {
  if (!ctx.is_list() || ctx.items().size() <= ctx::kSession) return;
  const rt::Value& session = ctx.items()[ctx::kSession];
  if (!session.is_list() || session.items().size() <= sess::kNesting) return;
  rt::Value& slot = session.items()[sess::kNesting];
  if (slot.is_native() && slot.as_native() > 0) slot = rt::Value::native(slot.as_native() - 1);
}

}  // namespace pg_library
