// Lock waits and deadlock detection. A statement never blocks: when it
// meets a lock of another session's running transaction it asks to wait
// (f_ex_wait), the server undoes what it did, looks for a cycle through the
// would-be waiter, and otherwise parks the session with a resume point. The
// wake-up pass at the end of every step resumes parked sessions whose lock
// is free, oldest wait first, and cancels those whose statement_timeout or
// lock_timeout has run out on the step clock.
#include <string>

#include "sql/ddl/ddl.h"
#include "sql/roles/roles.h"
#include "sql/server/limits.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"
#include "value/budget.h"
#include "value/list_moving.h"

namespace pg_library {
namespace {

using rt::Value;

bool text_is(const Value& v, std::string_view s) { return v.is_text() && v.text_view() == s; }

bool is_advisory(const Value& lock) { return lock.is_list(); }

// The awaited lock of a wait request: a transaction id, or ["advisory", key].
Value lock_of(const Value& request) {
  if (request.is_int()) return request;
  Value parsed = f_u_parse_int(rt::r_text(request));
  if (rt::truth(rt::item_at(parsed, parsed_int_slot::kOk))) return rt::item_at(parsed, parsed_int_slot::kValue);
  return Value::list({Value::text("advisory"), request});
}

std::string describe(const Value& lock) {
  if (is_advisory(lock)) {
    return "ExclusiveLock on advisory lock [" + std::string(rt::r_text(get(lock, advisory_lock_slot::kKey)).text_view()) +
           "]";
  }
  return "ShareLock on transaction " + std::string(rt::r_integer_text(lock).text_view());
}

std::string decimal(const Value& n) { return std::string(rt::r_integer_text(n).text_view()); }

bool parked(const Value& session) { return !get(session, sess::kWait).is_null(); }

Value timeout_error(const char* sqlstate, const char* message) {
  return Value::list({Value::text(sqlstate), Value::text(message), num(0), Value(), Value()});
}

// Whether the step clock has gone `setting` milliseconds past `since`.
bool past(const Value& state, const Value& session, const Value& since, const char* setting) {
  const Value& clock = get(state, server::kClock);
  if (!clock.is_native() || !since.is_native()) return false;
  int64_t ms = f_dm_timeout_ms(f_dm_guc_get(session, Value::text(setting)));
  return ms > 0 && clock.as_native() - since.as_native() >= ms * 1000;
}

// The error that ends a parked statement now: its statement_timeout has run
// out since the statement began, or its lock_timeout since it began to wait
// for this lock; null while neither has.
Value timed_out(const Value& state, const Value& session) {
  const Value& wait = get(session, sess::kWait);
  if (past(state, session, get(wait, wait_slot::kStarted), "statement_timeout")) {
    return timeout_error("57014", "canceling statement due to statement timeout");
  }
  if (past(state, session, get(wait, wait_slot::kSince), "lock_timeout")) {
    return timeout_error("55P03", "canceling statement due to lock timeout");
  }
  return Value();
}

bool same_point(const Value& a, const Value& b) {
  if (!rt::eq(get(a, resume_slot::kKind), get(b, resume_slot::kKind))) return false;
  if (text_is(get(a, resume_slot::kKind), "simple")) {
    return get(a, resume_slot::kStatements).object() == get(b, resume_slot::kStatements).object() &&
           rt::eq(get(a, resume_slot::kIndex), get(b, resume_slot::kIndex));
  }
  return rt::eq(get(a, resume_slot::kBody), get(b, resume_slot::kBody));
}

// The write log's length goes with its last entry's run length when that
// entry holds a run (the note of a write in sql/ddl/rewrite.cpp), which the
// statement may lengthen.
void take_log_length(const Value& session, MarkFields& out) {
  const rt::ValueList& log = list_items(session, sess::kWriteLog);
  out.log_entries = static_cast<int64_t>(log.size());
  out.log_run = -1;
  if (!log.empty()) {
    const rt::ValueList& held = record_items(get(log.back(), writelog::kVersion));
    if (!held.empty() && held[0].is_list()) out.log_run = static_cast<int64_t>(held.size());
  }
}

Value log_length_of(const MarkFields& fields) {
  if (fields.log_run < 0) return num(fields.log_entries);
  return Value::list({num(fields.log_entries), num(fields.log_run)});  // write_log_mark
}

}  // namespace

void f_sv_take_mark(const Value& session, const Value& ctx, MarkFields& out) {
  take_log_length(session, out);
  out.counter = get(session, sess::kCommand);
  f_mv_take_mark(ctx, out.storage);
}

Value f_sv_mark_record(MarkFields& fields) {
  Value made[] = {log_length_of(fields), std::move(fields.counter), f_mv_mark_record(fields.storage)};
  return rt::list_moving(made, statement_mark_slot::kSize);
}

Value f_sv_statement_mark(const Value& session, const Value& ctx) {
  MarkFields fields;
  f_sv_take_mark(session, ctx, fields);
  return f_sv_mark_record(fields);
}

Value f_sv_write_level_xid(const Value& session) {
  const rt::ValueList& levels = list_items(session, sess::kLevels);
  if (levels.empty()) return num(0);
  return get(levels.back(), level::kXid);
}

bool f_sv_start_wait(const Value& state, const Value& session, const Value& ctx, const Value& mark) {
  Value lock = lock_of(f_ex_waiting(ctx));
  const Value& db = get(ctx, ctx::kDatabase);
  f_sv_note_definitions(state, session);
  if (!db.is_null()) {
    f_mv_undo_statement(db, session, f_sv_write_level_xid(session), get(mark, statement_mark_slot::kCounter),
                        get(session, sess::kCommand), get(mark, statement_mark_slot::kLogLength),
                        get(mark, statement_mark_slot::kStorageMark));
  }
  Value detail = f_sv_deadlock(state, session, lock);
  f_ex_clear(ctx);
  if (!detail.is_null()) {
    f_ex_fail_full(ctx, Value::text("40P01"), Value::text("deadlock detected"), num(0), detail,
                   Value::text("See server log for query details."));
    return false;
  }
  Value number = rt::r_add(get(state, server::kWaitCounter), num(1));
  put(state, server::kWaitCounter, number);
  put(session, sess::kWait,
      Value::list({lock, Value(), number, get(session, sess::kStatementStart), get(state, server::kClock)}));
  return true;
}

Value f_sv_holder(const Value& state, const Value& database, const Value& lock) {
  Value db = f_sv_db(state, database);
  for (const Value& s : list_items(state, server::kSessions)) {
    if (!rt::eq(get(s, sess::kDatabase), database)) continue;
    if (!is_advisory(lock)) {
      if (lock.is_native() && own_xid(s, lock.as_native())) return s;
      continue;
    }
    if (db.is_null()) continue;
    for (const Value& entry : list_items(db, db::kAdvisoryLocks)) {
      if (rt::eq(get(entry, advisory::kKey), get(lock, advisory_lock_slot::kKey)) &&
          rt::eq(get(entry, advisory::kHolder), get(s, sess::kPid))) {
        return s;
      }
    }
  }
  return Value();
}

Value f_sv_deadlock(const Value& state, const Value& session, const Value& lock) {
  Value waiter = session;
  Value current = lock;
  std::string lines;
  const Value& database = get(session, sess::kDatabase);
  for (int round = 0; round < server_limits::kDeadlockRounds; ++round) {
    Value holder = f_sv_holder(state, database, current);
    if (holder.is_null()) return Value();
    if (!lines.empty()) lines += "\n";
    lines += "Process " + decimal(get(waiter, sess::kPid)) + " waits for " + describe(current) +
             "; blocked by process " + decimal(get(holder, sess::kPid)) + ".";
    if (rt::eq(get(holder, sess::kConnection), get(session, sess::kConnection))) return Value::text(lines);
    if (!parked(holder)) return Value();
    current = get(get(holder, sess::kWait), wait_slot::kLock);
    waiter = holder;
  }
  return Value();
}

bool f_sv_wait_over(const Value& state, const Value& session) {
  const Value& lock = get(get(session, sess::kWait), wait_slot::kLock);
  Value db = f_sv_db(state, get(session, sess::kDatabase));
  if (db.is_null()) return true;
  if (!is_advisory(lock)) {
    // An id the database never handed out holds nothing to wait for.
    if (!lock.is_native() || lock.as_native() < 0 ||
        lock.as_native() >= static_cast<int64_t>(list_items(db, db::kStatus).size())) {
      return true;
    }
    return xid_status(db, lock.as_native()) != xact::kRunning;
  }
  for (const Value& entry : list_items(db, db::kAdvisoryLocks)) {
    if (rt::eq(get(entry, advisory::kKey), get(lock, advisory_lock_slot::kKey)) &&
        !rt::eq(get(entry, advisory::kHolder), get(session, sess::kPid))) {
      return false;
    }
  }
  return true;
}

Value f_sv_wake(const Value& state) {
  rt::Budget budget(server_limits::kWakeRounds, server_limits::kWakeRoundsMessage);
  for (;;) {
    budget.spend();
    Value chosen;
    Value cancel;
    for (const Value& s : list_items(state, server::kSessions)) {
      if (!parked(s)) continue;
      cancel = timed_out(state, s);
      if (!cancel.is_null()) {
        chosen = s;
        break;
      }
      if (!f_sv_wait_over(state, s)) continue;
      if (chosen.is_null() || rt::lt(get(get(s, sess::kWait), wait_slot::kNumber),
                                     get(get(chosen, sess::kWait), wait_slot::kNumber))) {
        chosen = s;
      }
    }
    if (chosen.is_null()) return state;
    if (!cancel.is_null()) {
      f_sv_cancel_wait(state, chosen, cancel);
    } else {
      f_sv_resume(state, chosen);
    }
  }
}

Value f_sv_resume(const Value& state, const Value& session) {
  Value resume = get(get(session, sess::kWait), wait_slot::kResume);
  Value started = get(get(session, sess::kWait), wait_slot::kStarted);
  Value lock = get(get(session, sess::kWait), wait_slot::kLock);
  Value since = get(get(session, sess::kWait), wait_slot::kSince);
  put(session, sess::kWait, Value());
  const Value& kind = get(resume, resume_slot::kKind);
  if (text_is(kind, "simple")) {
    f_sv_simple_from(state, session, get(resume, resume_slot::kStatements), int_at(resume, resume_slot::kIndex));
  } else if (text_is(kind, "execute")) {
    f_sv_execute(state, session, kept_body(get(resume, resume_slot::kBody)));
  } else if (text_is(kind, "parse")) {
    f_sv_parse(state, session, kept_body(get(resume, resume_slot::kBody)));
  } else if (text_is(kind, "bind")) {
    f_sv_bind(state, session, kept_body(get(resume, resume_slot::kBody)));
  } else if (text_is(kind, "describe")) {
    f_sv_describe(state, session, kept_body(get(resume, resume_slot::kBody)));
  }
  // A statement that parks again keeps counting its timeout from its first
  // start, and its lock timeout from its first wait while the lock is the
  // same; a later statement of the same script starts its own count.
  const Value& again = get(session, sess::kWait);
  if (!again.is_null() && same_point(get(again, wait_slot::kResume), resume)) {
    put(again, wait_slot::kStarted, started);
    if (rt::eq(get(again, wait_slot::kLock), lock)) put(again, wait_slot::kSince, since);
  }
  f_sv_receive(state, session, Value::bytes(""));
  return session;
}

Value f_sv_cancel_wait(const Value& state, const Value& session, const Value& error) {
  Value resume = get(get(session, sess::kWait), wait_slot::kResume);
  put(session, sess::kWait, Value());
  if (text_is(get(resume, resume_slot::kKind), "simple")) {
    f_sv_send_error(session, error);
    f_sv_fail_txn(state, session);
    f_sv_end_implicit(state, session);
    f_sv_ready(session);
  } else {
    f_sv_ext_error(state, session, error);
  }
  f_sv_receive(state, session, Value::bytes(""));
  return session;
}

}  // namespace pg_library
