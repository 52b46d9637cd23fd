// The SQL engine's wire-protocol server: a pure state machine that speaks
// the PostgreSQL frontend/backend protocol 3.0 without sockets. The host
// builds a server_state with f_sv_init and hands each connection event to
// f_sv_step with the clock and fresh entropy; a step answers with the bytes
// to send to each connection and the connections it closed. Everything a
// client can cause is answered on the wire; only misuse of the interface
// (an unknown operation, a connection id already in use, a malformed
// record) raises an argument error.
//
// A statement that meets a lock held by another session's running
// transaction is undone and its session parked (slot kWait); the wake-up
// pass at the end of every step runs it again once the lock is free, and a
// wait that would close a cycle fails with 40P01 instead.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sql/server/records.h"
#include "sql/storage/storage.h"
#include "value/runtime.h"
#include "value/statement_cancel.h"

namespace pg_library {

// ---- State and the step ---------------------------------------------------------------

rt::Value f_sv_init(const rt::Value& config);
rt::Value f_sv_step(const rt::Value& state, const rt::Value& operation, const rt::Value& connection,
                    const rt::Value& data, const rt::Value& clock, const rt::Value& entropy);
// f_sv_step leaving its answer in the state's output and closed slots
// rather than in a list of its own.
void f_sv_run_step(const rt::Value& state, const rt::Value& operation, const rt::Value& connection,
                   const rt::Value& data, const rt::Value& clock, const rt::Value& entropy);
// A "data" step of a session's connection whose bytes need live only while
// it runs, for a caller that holds the session's output.
class OutputHold;
void f_sv_run_data(const rt::Value& state, const rt::Value& session, const OutputHold& held, std::string_view data,
                   const rt::Value& clock, const rt::Value& entropy);
// Whether the bytes are one query that may run while another is paused
// (interleave.cpp): a SELECT over plain tables and built-in functions, as a
// simple-protocol Query or one extended-protocol exchange ending in Sync,
// of an idle session or of a block of such reads, or the BEGIN, COMMIT or
// ROLLBACK of such a block.
bool f_sv_pausable_query(const rt::Value& state, const rt::Value& session, std::string_view bytes);
// The two halves of whether a step's statement may itself be paused. The
// session's: idle, or in a read committed or repeatable read block that
// changed no definition, with the settings a new session starts with; true
// only before its step begins. The text's (over the catalogue and the
// session's prepared statements, which no statement it passes changes):
// asked once the step has begun, it answers as it would have before.
bool f_sv_pausable_session(const rt::Value& session);
bool f_sv_pausable_text(const rt::Value& state, const rt::Value& session, std::string_view bytes);
// The text's half for the statement to be paused: such a read, or one
// INSERT, UPDATE or DELETE of a plain table in a database of no triggers
// and of no routine a default or constraint calls, whose expressions a
// read in a pause could hold too, or a COMMIT, or the CopyDone of a COPY
// FROM STDIN that commits. A write pauses only between its rows, a commit
// only in its journal note and the vacuum after its transaction has ended.
bool f_sv_pausable_statement(const rt::Value& state, const rt::Value& session, std::string_view bytes);
// Whether a step of these bytes, which end in a CopyDone, ends the
// session's COPY FROM STDIN, the last statement of a Query outside a block,
// and commits it in a database where nothing but row writes runs at the
// commit (f_sv_pausable_commit, which the step's first pause asks again).
// Such a step may pause only in the commit's pause-only stretches
// (rt::in_pause_only_stretch): its rows never pause.
bool f_sv_pausable_copy_end(const rt::Value& state, const rt::Value& session, std::string_view bytes);
bool f_sv_pausable_commit(const rt::Value& state, const rt::Value& session);
// Whether such bytes, about to run in a pause, may be ended unseen by a
// cancel and run again later as if they came then: a read of an idle
// session, as a Query or as an exchange ending in its Sync that parses no
// named statement (the second Parse of a name would fail). Its cancel
// leaves the session idle as it found it.
bool f_sv_retryable_in_pause(const rt::Value& session, std::string_view bytes);
// Runs such bytes for the session while another step is paused, with the
// step's slots and the shared caches set aside and put back after; answers
// the session's bytes. Raises when the run left the session list changed.
std::string f_sv_run_in_pause(const rt::Value& state, const rt::Value& session, std::string_view bytes,
                              const rt::Value& clock, const rt::Value& entropy);
// Whether the bytes are one whole start-up packet (protocol 3.0), or a
// cancel request while no session waits for a lock, that may run in a
// pause: the session list has room for one more without moving.
bool f_sv_pausable_connect(const rt::Value& state, std::string_view bytes);
// Gives the session list room for that many more sessions, between steps.
void f_sv_make_room(const rt::Value& state, size_t sessions);
// Connects and starts up a session in a pause, the step's slots set aside
// as f_sv_run_in_pause does; a start-up that failed has left no session.
struct PausedStartup {
  std::string bytes;
  bool closed = false;
};
PausedStartup f_sv_connect_in_pause(const rt::Value& state, const rt::Value& connection, const rt::Value& key_source,
                                    std::string_view bytes, const rt::Value& clock, const rt::Value& entropy);
rt::Value f_sv_connect(const rt::Value& state, const rt::Value& connection, const rt::Value& key_source);
rt::Value f_sv_session(const rt::Value& state, const rt::Value& connection);
rt::Value f_sv_db(const rt::Value& state, const rt::Value& name);
rt::Value f_sv_ctx(const rt::Value& state, const rt::Value& session);
// Keeps an ended statement's context, when nothing else holds it, as the
// session's spare for the next f_sv_ctx (c is null afterwards); else leaves
// it to be freed.
void f_sv_spare_ctx(const rt::Value& session, rt::Value& c);
rt::Value f_sv_close(const rt::Value& state, const rt::Value& session);
rt::Value f_sv_drop_session(const rt::Value& state, const rt::Value& session);
rt::Value f_sv_session_offset(const rt::Value& state, const rt::Value& session);
rt::Value f_sv_config_values(const rt::Value& config, const rt::Value& key);

// ---- Framing and backend messages ---------------------------------------------------------

rt::Value f_sv_receive(const rt::Value& state, const rt::Value& session, const rt::Value& data);
// The same for bytes that need live only while it runs (any tail it does
// not consume is copied into the session's input buffer), of a session
// whose output is held: nothing to flush.
void f_sv_receive_held(const rt::Value& state, const rt::Value& session, const OutputHold& held,
                       std::string_view data);
// A message's body where it lies in the bytes received, valid while its
// handler runs; the byte value a parked message keeps is made only when
// it is asked for.
struct MessageBody {
  std::string_view bytes;
  mutable rt::Value value;  // null until kept
  const rt::Value& kept() const {
    if (value.is_null()) value = rt::Value::bytes(bytes);
    return value;
  }
};
// The body of a message kept as a value (a parked one's).
inline MessageBody kept_body(const rt::Value& body) { return MessageBody{body.bytes_view(), body}; }
rt::Value f_sv_message(const rt::Value& state, const rt::Value& session, int type, const MessageBody& body);
rt::Value f_sv_msg(const rt::Value& session, const rt::Value& type, const rt::Value& body);
// C++ form of f_sv_msg.
void queue_message(const rt::Value& session, char type, std::string_view body);
// A message whose body is one C string (a command tag).
void queue_cstr_message(const rt::Value& session, char type, std::string_view text);
// Bytes sent as they are, unframed (the one-byte answer to an SSL request,
// a notification framed when it was held).
void queue_bytes(const rt::Value& session, std::string_view bytes);
// A new session's empty outbox.
rt::Value new_outbox();
// A count that moves whenever the session's outbox changes: equal counts
// mean nothing was queued or flushed between.
int64_t outbox_serial(const rt::Value& session);
// The bytes queued since the last flush, and dropping those queued after
// the first `size` (a message that runs again whole takes its answers back).
size_t outbox_size(const rt::Value& session);
// The bytes queued after the first `from`, valid until the next message.
std::string_view outbox_since(const rt::Value& session, size_t from);
void outbox_truncate(const rt::Value& session, size_t size);
rt::Value f_sv_flush(const rt::Value& state, const rt::Value& session);
// Whether the thread is queueing a statement's rows (f_sv_data_rows), where
// nothing queued before is taken back: a host may take the bytes queued so
// far at a pause there and send them on, so that a result of millions of
// rows goes out as it is made.
bool f_sv_sending_rows();
// Rows from which a result is sent and freed with probes between them.
inline constexpr size_t kLongResult = 1024;
// Marks the thread as queueing rows (f_sv_sending_rows) while it lives,
// and makes the stretch pause-only (rt::PauseOnlyProbe).
class SendingRows {
 public:
  SendingRows() noexcept;
  ~SendingRows();
  SendingRows(const SendingRows&) = delete;
  SendingRows& operator=(const SendingRows&) = delete;

 private:
  bool was_;
  rt::PauseOnlyProbe pauses_;
};
// The bytes the session queued, taken out of its outbox; none while an
// OutputHold holds them.
std::string f_sv_take_output(const rt::Value& session);
// While an OutputHold of a session lives, a flush leaves the queued bytes in
// its outbox, where bytes() reads them; when the hold ends they are dropped.
class OutputHold {
 public:
  explicit OutputHold(const rt::Value& session);
  ~OutputHold();
  OutputHold(const OutputHold&) = delete;
  OutputHold& operator=(const OutputHold&) = delete;
  // The answer queued so far, valid until the next message is queued.
  std::string_view bytes() const;

 private:
  void* out_;      // the outbox
  rt::Value box_;  // its value, kept alive
};
rt::Value f_sv_fatal(const rt::Value& state, const rt::Value& session, const rt::Value& sqlstate,
                     const rt::Value& message);
// FATAL with a whole sql_error record (a login refusal carries a detail).
rt::Value f_sv_fatal_error(const rt::Value& state, const rt::Value& session, const rt::Value& error);
rt::Value f_sv_send_error(const rt::Value& session, const rt::Value& error);
rt::Value f_sv_error_body(const rt::Value& severity, const rt::Value& error);
// The 0A000 of a prepared statement planned again into other result columns
// than the client was told.
inline constexpr std::string_view kChangedResult = "cached plan must not change result type";
rt::Value f_sv_notice(const rt::Value& session, const rt::Value& notice);
void f_sv_after_statement(const rt::Value& session, const rt::Value& ctx);
void f_sv_ready(const rt::Value& session);
rt::Value f_sv_status(const rt::Value& session);
// The next C string of a read cursor [bytes, offset], or null.
rt::Value f_sv_read_cstr(const rt::Value& cursor);

// ---- Connection startup -------------------------------------------------------------------

rt::Value f_sv_startup(const rt::Value& state, const rt::Value& session, const rt::Value& body);
rt::Value f_sv_auth_ok(const rt::Value& state, const rt::Value& session);

// ---- Authentication and the random stream (auth.cpp, random.cpp) ------------------------

rt::Value f_sv_auth_method(const rt::Value& state);
bool f_sv_stored_scram(const rt::Value& state, const rt::Value& user);
rt::Value f_sv_password(const rt::Value& state, const rt::Value& session, const rt::Value& body);
rt::Value f_sv_random(const rt::Value& state, const rt::Value& session, const rt::Value& count);

// ---- Simple query protocol ---------------------------------------------------------------

rt::Value f_sv_simple_query(const rt::Value& state, const rt::Value& session, const rt::Value& body);
rt::Value f_sv_parse_cached(const rt::Value& state, const rt::Value& text);
// A Query whose whole text is BEGIN, COMMIT, END or ROLLBACK answered without
// a parse, plan or context, as the ordinary road answers it; false, with
// nothing changed, for any other text or a state where the word warns,
// fails or fires anything (txn_words.cpp).
bool f_sv_txn_word_query(const rt::Value& state, const rt::Value& session, const rt::Value& body);
// Whether a parsed script sets a password (by its text when it failed to
// parse): its text is kept nowhere a session or a later reader sees.
bool f_sv_carries_password(const rt::Value& script, std::string_view text);
rt::Value f_sv_simple_from(const rt::Value& state, const rt::Value& session, const rt::Value& statements,
                           int64_t index);
// Tells the host that times statements that the session's next statement
// begins now, under its current statement_timeout.
void f_sv_note_statement_start(const rt::Value& session);
// keep: the statement is the whole text of the session's query, whose plan
// the session may keep and take again.
bool f_sv_run_simple(const rt::Value& state, const rt::Value& session, const rt::Value& tree, bool keep = false);
// A query or a row write: the binder plans it, reading the catalogue and
// taking locks but running nothing, so the session's write log, command
// counter, sequences, cursors and events stay as they were; its plan may be
// kept.
bool f_sv_binds_only(const rt::Value& tree);
// The answer of one statement of a Query once it has run in `ctx`: a wait
// parks it (false), an error fails the transaction (false), rows and the tag
// are queued and the end action carried out (true).
struct MarkFields;
bool f_sv_answer_simple(const rt::Value& state, const rt::Value& session, const rt::Value& ctx, MarkFields& mark,
                        const rt::Value& plan, const rt::Value& result);
rt::Value f_sv_row_description(const rt::Value& session, const rt::Value& columns, const rt::Value& formats);
rt::Value f_sv_data_row(const rt::Value& state, const rt::Value& session, const rt::Value& columns,
                        const rt::Value& formats, const rt::Value& row);
// The rows [from, to) queued as DataRows. Millions of them take long to
// encode: other sessions' reads may be served between them, and a cancel
// that comes then is too late for the statement (rt::PauseOnlyProbe).
void f_sv_data_rows(const rt::Value& state, const rt::Value& session, const rt::Value& columns,
                    const rt::Value& formats, const rt::ValueList& rows, size_t from, size_t to);
rt::Value f_sv_text_value(const rt::Value& state, const rt::Value& session, const rt::Value& type,
                          const rt::Value& value);
rt::Value f_sv_begin_implicit(const rt::Value& state, const rt::Value& session);
rt::Value f_sv_end_implicit(const rt::Value& state, const rt::Value& session);
rt::Value f_sv_statement_ctx(const rt::Value& state, const rt::Value& session, const rt::Value& tree);
bool f_sv_needs_snapshot(const rt::Value& tree);
// Whether the statement takes a snapshot as PostgreSQL counts it: after one,
// the transaction's isolation level and read-write mode are fixed.
bool f_sv_fixes_txn_modes(const rt::Value& tree);
bool f_sv_txn_control(const rt::Value& tree);
// Whether the statement is BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE or
// ROLLBACK TO: a utility plan that no catalogue, snapshot or role decides.
bool f_sv_txn_statement(const rt::Value& tree);

// ---- Extended query protocol ----------------------------------------------------------------

void f_sv_parse(const rt::Value& state, const rt::Value& session, const MessageBody& body);
void f_sv_bind(const rt::Value& state, const rt::Value& session, const MessageBody& body);
void f_sv_describe(const rt::Value& state, const rt::Value& session, const MessageBody& body);
void f_sv_execute(const rt::Value& state, const rt::Value& session, const MessageBody& body);
void f_sv_close_object(const rt::Value& session, const rt::Value& body);
void f_sv_sync(const rt::Value& state, const rt::Value& session);
rt::Value f_sv_ext_error(const rt::Value& state, const rt::Value& session, const rt::Value& error);
rt::Value f_sv_named(const rt::Value& list, const rt::Value& name);
rt::Value f_sv_without(const rt::Value& list, const rt::Value& name);

// ---- Statement completion -------------------------------------------------------------------

rt::Value f_sv_finish_statement(const rt::Value& state, const rt::Value& session, const rt::Value& ctx);
rt::Value f_sv_commit(const rt::Value& state, const rt::Value& session);
rt::Value f_sv_abort(const rt::Value& state, const rt::Value& session);
// ParameterStatus messages for the [name, value] pairs of reported settings.
rt::Value f_sv_report_settings(const rt::Value& session, const rt::Value& pairs);
rt::Value f_sv_fail_txn(const rt::Value& state, const rt::Value& session);
// The catalogue stamp: moved after every statement, undo and transaction
// end of a session whose transaction changed a definition (the session's
// catalogue-changed flag, which every definition change sets, the stages
// that replace catalogue records in place included), so that it moves
// again when that change becomes visible to others or disappears. A plan
// made at one stamp read the definitions that are still current while the
// stamp stays.
int64_t f_sv_catalogue_stamp(const rt::Value& state);
void f_sv_note_definitions(const rt::Value& state, const rt::Value& session);

// ---- Kept plans (plan_cache.cpp) ------------------------------------------------------------

// Whether sessions keep plans unless the configuration says: the build's
// choice (VELMAR_PLAN_CACHE).
bool f_sv_plan_cache_default();
// The plan the session keeps for the text with these parameter types, made
// as Bind makes it, when the catalogue stamp, the session's settings and
// user and the transaction's read-only flag and isolation are as they were
// when it was made; else null (a stale one is dropped).
rt::Value f_sv_kept_plan(const rt::Value& state, const rt::Value& session, const rt::Value& text,
                         const rt::Value& types);
// Keeps a plan made as Bind makes it for the text and parameter types; a
// bounded number per session, the least recently used dropped first.
void f_sv_keep_plan(const rt::Value& state, const rt::Value& session, const rt::Value& text, const rt::Value& types,
                    const rt::Value& plan);
// The place of the entry kept for the text (not a shape's) with these
// parameter types that holds the unnamed statement a Parse of them made,
// current or not; else -1. Parse reads nothing of its message but the text
// and types, so that record is the one Parse would make again, with the
// entry's plan for its parse plan while f_sv_kept_statement finds the
// entry current (after the transaction Parse runs in has begun). The place
// `guess` (or -1) is looked at first: a session that runs its statements
// in a round names the next one's place without hashing its text.
int64_t f_sv_kept_entry(const rt::Value& state, const rt::Value& session, std::string_view text,
                        std::span<const int64_t> types, int64_t guess);
// The entry at that place when it is current (it becomes the most recently
// used of its set, and `place` that place), else null.
rt::Value f_sv_kept_statement(const rt::Value& state, const rt::Value& session, int64_t& place);
// Notes the unnamed statement Parse made for the text and types with the
// entry that keeps `plan` for them, if that entry is the current one.
void f_sv_keep_statement(const rt::Value& state, const rt::Value& session, const rt::Value& text,
                         const rt::Value& types, const rt::Value& plan, const rt::Value& statement);
// A text the shape cache made shares one kept plan with the other texts of
// its shape (f_sv_kept_plan gives it with this text's literals in it). To
// keep one, the caller plans the probe's tree too: the statement with other
// digits in each literal. f_sv_shape_probe gives that tree, or null when the
// text is not of a proved shape or its literals leave no probe.
rt::Value f_sv_shape_probe(const rt::Value& state, const rt::Value& text, rt::Value& probe_values);
// Keeps `plan` for the text's shape when it and `probe_plan` differ only in
// int4 and int8 constants (or int literals) that hold, each, the same
// literal's value in both, every literal is found, and no literal's value
// is outside the int4 range. Planning must not have chosen by a literal's
// value (ctx value_reads) in either.
void f_sv_keep_shaped_plan(const rt::Value& state, const rt::Value& session, const rt::Value& text,
                           const rt::Value& types, const rt::Value& plan, const rt::Value& probe_plan,
                           const rt::Value& probe_values);

// ---- Lock waits -----------------------------------------------------------------------------

bool f_sv_start_wait(const rt::Value& state, const rt::Value& session, const rt::Value& ctx,
                     const rt::Value& mark);
rt::Value f_sv_write_level_xid(const rt::Value& session);
rt::Value f_sv_deadlock(const rt::Value& state, const rt::Value& session, const rt::Value& lock);
rt::Value f_sv_holder(const rt::Value& state, const rt::Value& database, const rt::Value& lock);
bool f_sv_wait_over(const rt::Value& state, const rt::Value& session);
rt::Value f_sv_wake(const rt::Value& state);
rt::Value f_sv_resume(const rt::Value& state, const rt::Value& session);
rt::Value f_sv_cancel_wait(const rt::Value& state, const rt::Value& session, const rt::Value& error);
// What a statement notes before it runs, so that a wait can undo it:
// [write-log length, command counter, storage mark].
rt::Value f_sv_statement_mark(const rt::Value& session, const rt::Value& ctx);
// The same mark's fields, taken where the statement begins; the record is
// made from them (f_sv_mark_record, which moves them) only for a wait.
// The write-log length is held as its two counts (a run of -1: the last
// entry holds none) and made a value only with the record.
struct MarkFields {
  int64_t log_entries = 0, log_run = -1;
  rt::Value counter;
  StatementMark storage;
};
void f_sv_take_mark(const rt::Value& session, const rt::Value& ctx, MarkFields& out);
rt::Value f_sv_mark_record(MarkFields& fields);

}  // namespace pg_library
