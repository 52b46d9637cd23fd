// Transaction end, savepoints and statement undo. Commit and rollback
// settle every xid of the session's transaction; SAVEPOINT, RELEASE and
// ROLLBACK TO push, merge and abort levels of the session's stack; statement
// undo takes back what a statement wrote before it had to wait for a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/runtime.h"

namespace pg_library {

rt::Value f_mv_finish(const rt::Value& db, const rt::Value& session, bool commit);
// The row versions of the session's write log, a run of them counted whole,
// counted until they pass `most`.
size_t f_mv_logged_versions(const rt::Value& session, size_t most);
rt::Value f_mv_abort_current(const rt::Value& db, const rt::Value& session);
rt::Value f_mv_savepoint(const rt::Value& session, const rt::Value& name);
bool f_mv_release(const rt::Value& session, const rt::Value& name);
bool f_mv_rollback_to(const rt::Value& db, const rt::Value& session, const rt::Value& name);

// Notes what a statement of the context may change besides its stamps
// (session queues, sequence counters and the session's sequence memory).
rt::Value f_mv_statement_mark(const rt::Value& ctx);
// The same mark's slots, taken where a statement begins; its record is made
// from them (f_mv_mark_record, which moves them) only for a statement that
// is undone, so the statement that runs through pays for no list.
struct StatementMark {
  int64_t deferred_events = 0, notifications = 0, touched_length = 0, cursors = 0;
  rt::Value seq_values, last_sequence, sequence_states, touched_server;
};
void f_mv_take_mark(const rt::Value& ctx, StatementMark& mark);
rt::Value f_mv_mark_record(StatementMark& fields);
// Takes back the writes stamped by `xid` with command ids in [first, last],
// the statement's row locks and its write-log entries; with a mark from
// f_mv_statement_mark it also restores what the mark noted.
rt::Value f_mv_undo_statement(const rt::Value& db, const rt::Value& session, const rt::Value& xid,
                              const rt::Value& first, const rt::Value& last, const rt::Value& write_log_length,
                              const rt::Value& statement_mark = rt::Value());

}  // namespace pg_library
