// The target of a row write and of a utility statement that changes a
// relation: the read-only refusal, and the relation found by name and
// checked for another transaction's end of it. A planner looks its target
// up once, before it binds anything over it, so a statement that waits for
// a lock or fails 40001 has bound nothing yet.
#include <string>

#include "sql/planner/planner.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;

std::string quoted(const Value& v) { return "\"" + std::string(rt::r_text(v).text_view()) + "\""; }

bool transaction_read_only(const Value& session) {
  const Value& flag = get(session, sess::kReadOnly);
  return flag.is_bool() && rt::truth(flag);
}

}  // namespace

bool f_dm_check_writable(const Value& ctx, std::string_view command) {
  const Value& session = get(ctx, ctx::kSession);
  if (!session.is_list() || !f_mv_in_txn(session) || !transaction_read_only(session)) return true;
  ex_fail(ctx, "25006", "cannot execute " + std::string(command) + " in a read-only transaction");
  return false;
}

bool f_dm_may_end(const Value& ctx, const Value& record, const StampSlots& at, const Value& name,
                  const Value& position) {
  int64_t xmax = int_at(record, at.xmax);
  if (xmax == 0) return true;
  int64_t status = xid_status(get(ctx, ctx::kDatabase), xmax);
  if (status == xact::kAborted || own_xid(get(ctx, ctx::kSession), xmax)) return true;
  if (status == xact::kRunning) {
    f_ex_wait(ctx, num(xmax));
    return false;
  }
  f_ex_fail(ctx, Value::text("40001"),
            Value::text("could not serialize access: relation " + quoted(name) +
                        " was changed by a concurrent transaction"),
            position);
  return false;
}

bool f_dm_relation_lock(const Value& ctx, const Value& relation, const Value& name, const Value& position) {
  return f_dm_may_end(ctx, relation, rel::kStamps, name, position);
}

Value f_dm_find_table(const Value& ctx, const Value& name, const Value& position) {
  Value relation = f_mv_find_table(ctx, name);
  if (relation.is_null()) {
    f_ex_fail(ctx, Value::text("42P01"), Value::text("relation " + quoted(name) + " does not exist"), position);
    return Value();
  }
  return f_dm_relation_lock(ctx, relation, name, position) ? relation : Value();
}

}  // namespace pg_library
