// The server state and the step: the records of a new engine, the per-step
// resets of the clock, entropy and output, the three connection events, and
// the making, lookup and removal of sessions. Everything the engine keeps
// between steps lives in the server_state the host passes back each time.
#include <algorithm>
#include <array>

#include "sql/ddl/ddl.h"
#include "sql/roles/roles.h"
#include "sql/server/internal/wire.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"
#include "sql/time/time.h"

namespace pg_library {
namespace {

using rt::Value;

// Microseconds from 1970-01-01 to 2000-01-01.
constexpr int64_t kEpochShift = 946684800000000;

[[gnu::always_inline]] inline bool text_is(const Value& v, std::string_view s) {
  return v.is_text() && v.text_view() == s;
}

Value empty() { return Value::list(); }

// Empties the list in the slot for the new step: in place when no one else
// holds it (the host has let go of the last step's answer), else a new one.
// Most steps find it empty and their own.
[[gnu::always_inline]] inline void fresh_list(Value& list) {
  if (rt::is_sole_open_list(list)) {
    rt::ValueList& items = list.items();
    if (__builtin_expect(!items.empty(), 0)) items.clear();
  } else {
    list = empty();
  }
}

// Connection ids are small integers: compared without a call.
bool same_connection(const Value& a, const Value& b) {
  if (a.is_native() && b.is_native()) return a.as_native() == b.as_native();
  return rt::eq(a, b);
}

}  // namespace

Value f_sv_config_values(const Value& config, const Value& key) {
  Value out = Value::list();
  for (const Value& entry : record_items(config)) {
    if (rt::eq(get(entry, config::kKey), key)) out.items().push_back(entry);
  }
  return out;
}

Value f_sv_init(const Value& config) {
  record_items(config);
  Value databases = Value::list();
  Value databases_named = f_sv_config_values(config, Value::text("database"));
  for (const Value& entry : record_items(databases_named)) {
    databases.items().push_back(f_mv_new_db(get(entry, config::kValue)));
  }
  if (databases.items().empty()) databases.items().push_back(f_mv_new_db(Value::text("postgres")));
  for (const Value& database : databases.items()) f_mv_number_db(databases, database);
  Value state = blank_record(server::kSize);
  put(state, server::kDatabases, databases);
  put(state, server::kSessions, empty());
  put(state, server::kNextPid, num(10000));
  put(state, server::kConfig, config);
  put(state, server::kOutput, empty());
  put(state, server::kClosed, empty());
  put(state, server::kParseCache, empty());
  put(state, server::kShapeCache, empty());
  put(state, server::kJournalRows, empty());
  put(state, server::kTouchedSequences, empty());
  put(state, server::kCatalogueChange, Value::boolean(false));
  put(state, server::kJournalSeq, num(0));
  put(state, server::kScramKeys, empty());
  put(state, server::kWaitCounter, num(0));
  put(state, server::kRoles, empty());
  put(state, server::kRoleMembers, empty());
  put(state, server::kRoleSettings, empty());
  put(state, server::kCatalogueStamp, num(0));
  bool keeps = f_sv_plan_cache_default();
  Value switches = f_sv_config_values(config, Value::text("plan_cache"));
  for (const Value& entry : record_items(switches)) {
    const Value& v = get(entry, config::kValue);
    keeps = !(v.is_text() && v.text_view() == "off");
  }
  put(state, server::kKeepsPlans, Value::boolean(keeps));
  f_ro_init(state);
  return state;
}

Value f_sv_step(const Value& state, const Value& operation, const Value& connection, const Value& data,
                const Value& clock, const Value& entropy) {
  f_sv_run_step(state, operation, connection, data, clock, entropy);
  return Value::list({get(state, server::kOutput), get(state, server::kClosed)});
}

namespace {

// The per-step resets of the output, closed list, journal notes, clock and
// entropy.
void begin_step(const Value& state, const Value& clock, const Value& entropy) {
  rt::ValueList& items = record_items(state);
  if (items.size() <= server::kRandom) rt::fail_index_out_of_bounds();
  Value* slots = items.data();
  fresh_list(slots[server::kOutput]);
  fresh_list(slots[server::kClosed]);
  f_im_start_step(state);
  fresh_list(slots[server::kTouchedSequences]);
  // The host often passes the entropy value of the last step again; the
  // slot keeps it only when it was 32 bytes.
  Value& drawn = slots[server::kEntropy];
  if (entropy.is_null()) {
    drawn = Value();
  } else if (!drawn.same(entropy)) {
    std::string_view bytes = (entropy.is_bytes() ? entropy : rt::r_bytes(entropy)).bytes_view();
    drawn = bytes.size() < 32 ? Value() : bytes.size() == 32 ? entropy : Value::bytes(bytes.substr(0, 32));
  }
  slots[server::kRandom] = Value();
  slots[server::kCatalogueChange] = Value::boolean(false);
  if (!clock.is_null()) slots[server::kClock] = num(int_of(clock) - kEpochShift);
}

// The wake-up pass, when a session waits.
void wake_parked(const Value& state) {
  for (const Value& s : list_items(state, server::kSessions)) {
    if (!get(s, sess::kWait).is_null()) {
      f_sv_wake(state);
      return;
    }
  }
}

}  // namespace

void f_sv_run_step(const Value& state, const Value& operation, const Value& connection, const Value& data,
                   const Value& clock, const Value& entropy) {
  begin_step(state, clock, entropy);
  if (text_is(operation, "data")) {
    Value session = f_sv_session(state, connection);
    if (!session.is_null()) f_sv_receive(state, session, rt::r_bytes(data));
  } else if (text_is(operation, "connect")) {
    f_sv_connect(state, connection, data);
  } else if (text_is(operation, "disconnect")) {
    Value session = f_sv_session(state, connection);
    if (!session.is_null()) f_sv_drop_session(state, session);
  } else {
    rt::fail("unknown server operation");
  }
  wake_parked(state);
}

void f_sv_run_data(const Value& state, const Value& session, const OutputHold& held, std::string_view data,
                   const Value& clock, const Value& entropy) {
  begin_step(state, clock, entropy);
  f_sv_receive_held(state, session, held, data);
  wake_parked(state);
}

Value f_sv_connect(const Value& state, const Value& connection, const Value& key_source) {
  rt::r_int(connection);
  // A second session under a live id would leave the first one's
  // transaction and locks with no way to end them.
  if (!f_sv_session(state, connection).is_null()) rt::fail("connection id already in use");
  Value pid = get(state, server::kNextPid);
  put(state, server::kNextPid, rt::r_add(pid, num(1)));
  Value k = rt::r_int(key_source);
  Value key = rt::r_mod(rt::is_negative(k) ? rt::negate(k) : k, num(2147483647));
  Value s = blank_record(sess::kSize);
  put(s, sess::kConnection, connection);
  put(s, sess::kPid, pid);
  put(s, sess::kCancelKey, key);
  put(s, sess::kPhase, Value::text("startup"));
  put(s, sess::kInput, wire::new_buffer());
  put(s, sess::kOutbox, new_outbox());
  put(s, sess::kUser, Value::text(""));
  put(s, sess::kDatabase, Value::text(""));
  for (size_t slot : {sess::kSettings, sess::kLevels, sess::kOwnXids, sess::kPrepared, sess::kPortals,
                      sess::kChannels, sess::kHeldNotifications, sess::kNotifications,
                      sess::kWriteLog, sess::kRlsExpanding, sess::kDeferredEvents, sess::kConstraintModes,
                      sess::kCursors, sess::kSeqValues}) {
    put(s, slot, empty());
  }
  for (size_t slot : {sess::kBlock, sess::kImplicit, sess::kFailed, sess::kSkipToSync, sess::kCatalogueChanged,
                      sess::kReadOnly, sess::kQueried, sess::kDeferrable}) {
    put(s, slot, Value::boolean(false));
  }
  put(s, sess::kCommand, num(0));
  put(s, sess::kIsolation, Value::text("read committed"));
  put(s, sess::kCursorCounter, num(0));
  put(s, sess::kQueryText, Value::text(""));
  put(s, sess::kLastSequence, num(0));
  rt::r_append(get(state, server::kSessions), s);
  return s;
}

Value f_sv_session(const Value& state, const Value& connection) {
  for (const Value& s : list_items(state, server::kSessions)) {
    if (same_connection(get(s, sess::kConnection), connection)) return s;
  }
  return Value();
}

Value f_sv_db(const Value& state, const Value& name) {
  // A session holds its database's own name value (f_sv_startup): found by
  // identity before any text is compared.
  for (const Value& db : list_items(state, server::kDatabases)) {
    if (get(db, db::kName).same(name)) return db;
  }
  for (const Value& db : list_items(state, server::kDatabases)) {
    if (rt::eq(get(db, db::kName), name)) return db;
  }
  return Value();
}

namespace {

constexpr size_t kCtxLists[] = {ctx::kNotices, ctx::kParamTypes, ctx::kReported};
constexpr size_t kWholeSlots[] = {ctx::kParams, ctx::kWith};

bool holds_spare(const Value& session) { return session.is_list() && session.items().size() == sess::kSize; }

// The session's spare context, taken out of its slot, or null.
Value take_spare_ctx(const Value& session) {
  if (!holds_spare(session)) return Value();
  Value& slot = session.items()[sess::kSpareCtx];
  if (slot.is_null()) return Value();
  Value c = std::move(slot);
  slot = Value();
  return c;
}

}  // namespace

void f_sv_spare_ctx(const Value& session, Value& c) {
  if (!holds_spare(session) || !get(session, sess::kSpareCtx).is_null() || !rt::is_sole_open_list(c) ||
      c.items().size() != ctx::kSize) {
    return;
  }
  // Every slot is emptied now, so the spare holds nothing of the statement
  // (nor the state or session, which would hold it in turn); the lists of a
  // fresh context are kept, emptied, where only the context held them, and
  // so is the shared empty list of the slots only ever replaced whole.
  static constexpr auto kKind = [] {
    std::array<char, ctx::kSize> kind{};
    for (size_t slot : kCtxLists) kind[slot] = 'l';
    for (size_t slot : kWholeSlots) kind[slot] = 'e';
    return kind;
  }();
  const Value& shared = f_u_shared_empty();
  Value* items = c.items().data();
  // Unrolled, each slot's kind is known where it is read: most slots are
  // null and cost one test.
#pragma GCC unroll 32
  for (size_t slot = 0; slot < ctx::kSize; ++slot) {
    Value& v = items[slot];
    if (v.is_null()) continue;
    if (kKind[slot] == 'l' && rt::is_sole_open_list(v)) {
      if (!v.items().empty()) v.items().clear();
    } else if (kKind[slot] != 'e' || !v.same(shared)) {
      v = Value();
    }
  }
  session.items()[sess::kSpareCtx] = std::move(c);
  c = Value();
}

Value f_sv_ctx(const Value& state, const Value& session) {
  Value c = take_spare_ctx(session);
  if (c.is_null()) c = blank_record(ctx::kSize);
  Value* items = c.items().data();
  items[ctx::kServer] = state;
  items[ctx::kDatabase] = f_sv_db(state, get(session, sess::kDatabase));
  items[ctx::kSession] = session;
  for (size_t slot : kCtxLists) {
    if (items[slot].is_null()) items[slot] = empty();
  }
  // The parameter values and the WITH stack are only ever replaced whole.
  const Value& shared = f_u_shared_empty();
  for (size_t slot : kWholeSlots) {
    if (items[slot].is_null()) items[slot] = shared;
  }
  items[ctx::kMemory] = f_ex_mem_cell(session);
  return c;
}

Value f_sv_close(const Value& state, const Value& session) {
  f_sv_flush(state, session);
  rt::r_append(get(state, server::kClosed), get(session, sess::kConnection));
  return f_sv_drop_session(state, session);
}

Value f_sv_drop_session(const Value& state, const Value& session) {
  const Value& name = get(session, sess::kDatabase);
  bool has_db = name.is_text() && !name.text_view().empty();
  Value db = has_db ? f_sv_db(state, name) : Value();
  if (!db.is_null()) {
    f_sv_note_definitions(state, session);
    if (f_mv_in_txn(session)) f_mv_finish(db, session, false);
    if (!late_slot(session, sess::kTempNamespace).is_null()) f_dm_drop_temp(f_sv_ctx(state, session));
    f_mv_release_locks(db, get(session, sess::kPid), Value::text("all"));
  }
  const Value& connection = get(session, sess::kConnection);
  Value others = Value::list();
  for (const Value& s : list_items(state, server::kSessions)) {
    if (!rt::eq(get(s, sess::kConnection), connection)) others.items().push_back(s);
  }
  put(state, server::kSessions, others);
  put(session, sess::kPhase, Value::text("closed"));
  put(session, sess::kWait, Value());
  return session;
}

Value f_sv_session_offset(const Value& state, const Value& session) {
  const Value& setting = guc_value(session, "TimeZone");
  if (!setting.is_text()) return num(0);
  // A zone document that could not be read was refused at SET TimeZone.
  return f_ti_zone_value(f_ti_session_zone(state, session, setting.text_view()).value);
}

}  // namespace pg_library
