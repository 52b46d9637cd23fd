// Where a session's transaction really ends. Transaction-control
// statements only leave an end action; the protocol handlers carry it out
// here once the statement's answer is queued. A failure outside a block
// rolls the implicit transaction back; inside one it marks the block failed
// and aborts the innermost level at once, so that sessions waiting on its
// writes resume at the end of the step.
#include <string>

#include "sql/ddl/ddl.h"
#include "sql/server/internal/wire.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"
#include "value/budget.h"
#include "value/statement_cancel.h"

namespace pg_library {
namespace {

using rt::Value;

Value database_of(const Value& state, const Value& session) { return f_sv_db(state, get(session, sess::kDatabase)); }

std::string notification(const Value& pid, const Value& channel, const Value& payload) {
  std::string body;
  wire::i32(body, int_of(pid));
  wire::cstr(body, rt::r_text(channel).text_view());
  wire::cstr(body, rt::r_text(payload).text_view());
  std::string out;
  out.push_back('A');
  wire::i32(out, static_cast<int64_t>(body.size()) + 4);
  out.append(body);
  return out;
}

bool listens(const Value& session, const Value& channel) {
  for (const Value& c : list_items(session, sess::kChannels)) {
    if (rt::eq(c, channel)) return true;
  }
  return false;
}

void deliver(const Value& state, const Value& session, const Value& requests) {
  const Value& database = get(session, sess::kDatabase);
  for (const Value& request : record_items(requests)) {
    const Value& channel = rt::item_at(request, notify_slot::kChannel);
    Value message = Value::bytes(notification(get(session, sess::kPid), channel, rt::item_at(request, notify_slot::kPayload)));
    for (const Value& other : list_items(state, server::kSessions)) {
      if (!rt::eq(get(other, sess::kDatabase), database) || !listens(other, channel)) continue;
      bool own = rt::eq(get(other, sess::kConnection), get(session, sess::kConnection));
      if (own || bool_at(other, sess::kBlock)) {
        rt::r_append(get(other, sess::kHeldNotifications), message);
      } else {
        rt::r_append(get(state, server::kOutput), Value::list({get(other, sess::kConnection), message}));
      }
    }
  }
}

bool wrote_in(const Value& db, const Value& entry) {
  const Value& in = get(entry, writelog::kDatabase);
  return in.same(db) || rt::eq(get(in, db::kName), get(db, db::kName));
}

// The relations of the database the transaction wrote, each once, in the
// order first written.
Value written_relations(const Value& db, const Value& session) {
  Value out = Value::list();
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& entry : list_items(session, sess::kWriteLog)) {
    probes.spend();
    if (!wrote_in(db, entry)) continue;
    const Value& relation = get(entry, writelog::kRelation);
    bool seen = false;
    for (const Value& r : record_items(out)) seen = seen || r.same(relation);
    if (!seen) out.items().push_back(relation);
  }
  return out;
}

// Whether a relation of the database the transaction wrote wants a vacuum.
bool wrote_one_to_vacuum(const Value& db, const Value& session) {
  const Value* last = nullptr;
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& entry : list_items(session, sess::kWriteLog)) {
    probes.spend();
    const Value& relation = get(entry, writelog::kRelation);
    if (last && last->same(relation)) continue;  // an UPDATE's deletion, then its insert
    last = &relation;
    if (wrote_in(db, entry) && f_dm_wants_vacuum(relation)) return true;
  }
  return false;
}

}  // namespace

Value f_sv_finish_statement(const Value& state, const Value& session, const Value& ctx) {
  const Value& action = get(ctx, ctx::kEndAction);
  if (!action.is_text()) return session;
  std::string_view a = action.text_view();
  bool chain = a == "commit chain" || a == "rollback chain";
  // AND CHAIN: the next block begins at once with the ended one's modes.
  Value isolation = get(session, sess::kIsolation);
  Value read_only = get(session, sess::kReadOnly);
  Value deferrable = get(session, sess::kDeferrable);
  if (a == "commit" || a == "commit chain") f_sv_commit(state, session);
  if (a == "rollback" || a == "rollback chain") f_sv_abort(state, session);
  if (!chain) return session;
  f_sv_begin_implicit(state, session);
  put(session, sess::kBlock, Value::boolean(true));
  put(session, sess::kImplicit, Value::boolean(false));
  put(session, sess::kIsolation, isolation);
  put(session, sess::kReadOnly, read_only);
  put(session, sess::kDeferrable, deferrable);
  return session;
}

int64_t f_sv_catalogue_stamp(const Value& state) { return int_at(state, server::kCatalogueStamp); }

void f_sv_note_definitions(const Value& state, const Value& session) {
  if (!state.is_list() || !bool_at(session, sess::kCatalogueChanged)) return;
  put(state, server::kCatalogueStamp, num(f_sv_catalogue_stamp(state) + 1));
}

namespace {
// Row versions of the write log past which a commit or an abort frees it
// after its end.
constexpr size_t kLongWriteLog = 4096;
}  // namespace

Value f_sv_commit(const Value& state, const Value& session) {
  // A transaction that sent no notification keeps its empty list.
  Value requests = f_u_shared_empty();
  if (!list_items(session, sess::kNotifications).empty()) {
    requests = get(session, sess::kNotifications);
    put(session, sess::kNotifications, Value::list());
  }
  Value db = database_of(state, session);
  // The written relations are listed only when one of them wants a vacuum;
  // the commit leaves their dead counts as they are.
  Value written, log;
  bool changed_tables = false;
  size_t versions = 0;  // of the write log, runs counted whole
  if (!db.is_null() && f_mv_in_txn(session)) {
    {
      // Listing what the transaction wrote and noting the rows read its
      // own versions and write the step's journal, which a read in a pause
      // sets aside: they may pause, the transaction still running for
      // those reads.
      rt::PauseOnlyProbe probe;
      if (wrote_one_to_vacuum(db, session)) written = written_relations(db, session);
      f_im_note_commit(state, session, &versions);
    }
    f_sv_note_definitions(state, session);
    changed_tables = bool_at(session, sess::kCatalogueChanged);
    // A long write log is freed after the end, a run at a time, where the
    // commit may pause; a short one is cleared in place and kept for the
    // next transaction.
    if (versions > kLongWriteLog) log = get(session, sess::kWriteLog);
    f_mv_finish(db, session, true);
    if (!late_slot(session, sess::kTempNamespace).is_null()) f_dm_commit_temp(f_sv_ctx(state, session));
  }
  // The transaction has ended: the vacuum of what it wrote may pause for
  // other sessions' reads, which see the committed rows.
  if (written.is_list() || log.is_list()) {
    rt::PauseOnlyProbe probe;
    if (written.is_list()) f_dm_autovacuum(f_sv_ctx(state, session), written);
    release_probing(log, 2);
  }
  // The table versions a committed change ended hold their rows and index
  // trees only while a snapshot can read them.
  if (changed_tables) {
    {
      // A dropped table's rows and trees are freed where the commit may pause.
      rt::PauseOnlyProbe probe;
      f_dm_release_dead_versions(f_sv_ctx(state, session), Value());
    }
    const Value trees = f_dm_forget_dead_versions(f_sv_ctx(state, session));
    // A dropped index's tree, freed a run at a time where the commit may pause.
    if (!record_items(trees).empty()) {
      rt::PauseOnlyProbe probe;
      for (const Value& tree : record_items(trees)) f_bt_release(tree);
    }
  }
  deliver(state, session, requests);
  return session;
}

Value f_sv_report_settings(const Value& session, const Value& pairs) {
  for (const Value& pair : record_items(pairs)) {
    std::string body;
    wire::cstr(body, rt::r_text(rt::item_at(pair, setting_pair::kName)).text_view());
    wire::cstr(body, rt::r_text(rt::item_at(pair, setting_pair::kValue)).text_view());
    queue_message(session, 'S', body);
  }
  return session;
}

Value f_sv_abort(const Value& state, const Value& session) {
  put(session, sess::kNotifications, Value::list());
  if (!f_mv_in_txn(session)) return session;
  f_sv_report_settings(session, f_dm_restore_gucs(session, f_dm_txn_gucs(session)));
  Value db = database_of(state, session);
  f_sv_note_definitions(state, session);
  Value log;
  if (!db.is_null()) {
    if (f_mv_logged_versions(session, kLongWriteLog) > kLongWriteLog) log = get(session, sess::kWriteLog);
    f_mv_finish(db, session, false);
  }
  // The transaction has ended: a long write log (a cancelled write of
  // millions of rows) is freed a run at a time where the abort may pause
  // for other sessions' reads, which see none of its versions.
  if (log.is_list()) {
    rt::PauseOnlyProbe probe;
    release_probing(log, 2);
  }
  return session;
}

Value f_sv_fail_txn(const Value& state, const Value& session) {
  if (bool_at(session, sess::kBlock)) {
    put(session, sess::kFailed, Value::boolean(true));
    Value db = database_of(state, session);
    f_sv_note_definitions(state, session);
    if (!db.is_null()) f_mv_abort_current(db, session);
    return session;
  }
  if (f_mv_in_txn(session)) f_sv_abort(state, session);
  return session;
}

}  // namespace pg_library
