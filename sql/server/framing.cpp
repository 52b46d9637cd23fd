// Message framing and backend messages. Client bytes enter a session only
// through f_sv_receive, which walks an offset over the buffered bytes,
// hands each whole startup packet or typed message to its handler, and
// keeps only the unread tail in the session's growable input buffer.
// Answers are framed into the session's outbox, one growing buffer, which
// f_sv_flush hands on as one step-output entry.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "sql/ddl/ddl.h"
#include "sql/server/internal/copy.h"
#include "sql/server/internal/wire.h"
#include "sql/server/limits.h"
#include "sql/server/server.h"
#include "value/budget.h"
#include "value/pool.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;

// Every message reads its session's phase: the words are compared where
// they are read, without a call.
[[gnu::always_inline]] inline bool text_is(const Value& v, std::string_view s) {
  return v.is_text() && v.text_view() == s;
}

// A session's flag slots hold booleans: read without a call.
[[gnu::always_inline]] inline bool flag(const Value& v) { return v.is_bool() ? v.as_bool() : rt::truth(v); }

[[gnu::always_inline]] inline bool phase_is(const Value& session, std::string_view phase) {
  return text_is(get(session, sess::kPhase), phase);
}

void fatal(const Value& state, const Value& session, std::string_view sqlstate, std::string message) {
  f_sv_fatal(state, session, Value::text(sqlstate), Value::text(message));
}

void field(std::string& out, char code, std::string_view text) {
  out.push_back(code);
  wire::cstr(out, text);
}

bool present(const rt::ValueList& items, size_t i) { return items.size() > i && !items[i].is_null(); }

// The skip-to-Sync answer of the unsupported FunctionCall message.
void refuse_function_call(const Value& state, const Value& session) {
  f_sv_ext_error(state, session,
                 Value::list({Value::text("0A000"),
                              Value::text("the function call protocol is not supported by this engine"), num(0),
                              Value(), Value()}));
}

}  // namespace

namespace {

// The bytes queued for the client since the last flush, framed, one message
// after another, and a count that moves with every message queued and every
// flush (so a handler can tell that nothing was queued after its answer).
// The buffer keeps its capacity between steps up to a bound. A held outbox
// (the library's, during its own step) keeps its bytes at a flush: the
// library reads them where they are.
struct Outbox final : rt::HostObject {
  std::unique_ptr<char[]> data;
  size_t size = 0, capacity = 0;
  int64_t serial = 0;
  bool held = false;

  // Room for `n` more bytes at the end; the place to write them.
  [[gnu::always_inline]] char* extend(size_t n) {
    if (__builtin_expect(size + n > capacity, 0)) grow(n);
    char* at = data.get() + size;
    size += n;
    ++serial;
    return at;
  }
  [[gnu::noinline]] void grow(size_t n) {
    size_t grown = std::max(size + n, std::max<size_t>(2 * capacity, 256));
    std::unique_ptr<char[]> more(new char[grown]);
    if (size > 0) std::memcpy(more.get(), data.get(), size);
    data = std::move(more);
    capacity = grown;
  }
  // Empties the buffer; a large one is given back.
  void clear() {
    size = 0;
    ++serial;
    constexpr size_t kKept = size_t{1} << 16;
    if (capacity > kKept) {
      data.reset();
      capacity = 0;
    }
  }
  std::string_view view() const { return std::string_view(data.get(), size); }
};

[[gnu::noinline]] Outbox& new_outbox_of(const Value& session) {
  // A session record made outside the server (a system context's) gets its
  // outbox when something is first queued to it.
  put(session, sess::kOutbox, Value::host(new Outbox()));
  return static_cast<Outbox&>(get(session, sess::kOutbox).host_object());
}

// Every message queued looks its outbox up: the callers flatten it in.
[[gnu::always_inline]] inline Outbox& outbox_of(const Value& session) {
  if (Outbox* out = rt::host_as<Outbox>(get(session, sess::kOutbox))) return *out;
  return new_outbox_of(session);
}

}  // namespace

Value new_outbox() { return Value::host(new Outbox()); }

[[gnu::flatten]] void queue_message(const Value& session, char type, std::string_view body) {
  char* p = outbox_of(session).extend(5 + body.size());
  const uint32_t length = __builtin_bswap32(static_cast<uint32_t>(body.size() + 4));
  p[0] = type;
  std::memcpy(p + 1, &length, 4);
  // Most bodies are a few bytes (a status letter, none at all).
  if (body.size() <= 8) {
    for (size_t i = 0; i < body.size(); ++i) p[5 + i] = body[i];
  } else {
    std::memcpy(p + 5, body.data(), body.size());
  }
}

[[gnu::flatten]] void queue_cstr_message(const Value& session, char type, std::string_view text) {
  char* p = outbox_of(session).extend(6 + text.size());
  const uint32_t length = __builtin_bswap32(static_cast<uint32_t>(text.size() + 5));
  p[0] = type;
  std::memcpy(p + 1, &length, 4);
  if (!text.empty()) std::memcpy(p + 5, text.data(), text.size());
  p[5 + text.size()] = '\0';
}

[[gnu::flatten]] void queue_bytes(const Value& session, std::string_view bytes) {
  char* p = outbox_of(session).extend(bytes.size());
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
}

[[gnu::flatten]] int64_t outbox_serial(const Value& session) { return outbox_of(session).serial; }

size_t outbox_size(const Value& session) { return outbox_of(session).size; }

std::string_view outbox_since(const Value& session, size_t from) {
  std::string_view queued = outbox_of(session).view();
  return from < queued.size() ? queued.substr(from) : std::string_view();
}

void outbox_truncate(const Value& session, size_t size) {
  Outbox& out = outbox_of(session);
  if (size < out.size) out.size = size;
  ++out.serial;
}

Value f_sv_msg(const Value& session, const Value& type, const Value& body) {
  std::string_view letter = rt::r_text(type).text_view();
  if (letter.size() != 1) throw rt::ArgumentError("a message type is one letter");
  queue_message(session, letter.front(), rt::r_bytes(body).bytes_view());
  return session;
}

std::string f_sv_take_output(const Value& session) {
  Outbox& out = outbox_of(session);
  if (out.size == 0 || out.held) return std::string();
  std::string taken(out.view());
  out.clear();
  return taken;
}

Value f_sv_flush(const Value& state, const Value& session) {
  Outbox& out = outbox_of(session);
  if (out.size == 0 || out.held) return Value();
  Value joined = Value::bytes(out.view());
  out.clear();
  Value entry[] = {get(session, sess::kConnection), std::move(joined)};
  rt::r_append(get(state, server::kOutput), rt::list_moving(entry, 2));
  return Value();
}

[[gnu::flatten]] OutputHold::OutputHold(const Value& session)
    : out_(&outbox_of(session)), box_(get(session, sess::kOutbox)) {
  static_cast<Outbox*>(out_)->held = true;
}

OutputHold::~OutputHold() {
  Outbox& out = *static_cast<Outbox*>(out_);
  out.held = false;
  out.clear();
}

std::string_view OutputHold::bytes() const { return static_cast<const Outbox*>(out_)->view(); }

Value f_sv_error_body(const Value& severity, const Value& error) {
  const rt::ValueList& e = record_items(error);
  std::string out;
  std::string_view sev = rt::r_text(severity).text_view();
  field(out, 'S', sev);
  field(out, 'V', sev);
  field(out, 'C', rt::r_text(rt::item_at(error, sql_error::kSqlstate)).text_view());
  field(out, 'M', rt::r_text(rt::item_at(error, sql_error::kMessage)).text_view());
  if (e.size() > 3) {
    if (present(e, sql_error::kDetail)) field(out, 'D', rt::r_text(e[sql_error::kDetail]).text_view());
    if (present(e, sql_error::kHint)) field(out, 'H', rt::r_text(e[sql_error::kHint]).text_view());
  }
  const Value& position = rt::item_at(error, sql_error::kPosition);
  if (position.is_int() && rt::is_positive(position)) {
    field(out, 'P', rt::r_integer_text(position).text_view());
  }
  if (present(e, sql_error::kContext)) field(out, 'W', rt::r_text(e[sql_error::kContext]).text_view());
  // PostgreSQL names the routine that raises this one, and drivers (asyncpg)
  // tell by that name that a statement they keep prepared must be prepared
  // again, which they then do.
  auto text_is = [&](size_t i, std::string_view t) { return present(e, i) && e[i].is_text() && e[i].text_view() == t; };
  if (text_is(sql_error::kSqlstate, "0A000") && text_is(sql_error::kMessage, kChangedResult)) {
    field(out, 'R', "RevalidateCachedQuery");
  }
  if (present(e, sql_error::kObject)) {
    static constexpr struct {
      size_t slot;
      char code;
    } kFields[] = {{error_object::kSchema, 's'}, {error_object::kTable, 't'}, {error_object::kColumn, 'c'},
                   {error_object::kDatatype, 'd'}, {error_object::kConstraint, 'n'}};
    const Value& object = e[sql_error::kObject];
    const size_t slots = record_items(object).size();
    for (const auto& f : kFields) {
      if (f.slot >= slots) continue;
      const Value& name = get(object, f.slot);
      if (name.is_text()) field(out, f.code, name.text_view());
    }
  }
  out.push_back('\0');
  return Value::bytes(std::move(out));
}

Value f_sv_fatal(const Value& state, const Value& session, const Value& sqlstate, const Value& message) {
  return f_sv_fatal_error(state, session, Value::list({sqlstate, message, Value(), Value(), Value()}));
}

Value f_sv_fatal_error(const Value& state, const Value& session, const Value& error) {
  queue_message(session, 'E', f_sv_error_body(Value::text("FATAL"), error).bytes_view());
  return f_sv_close(state, session);
}

Value f_sv_send_error(const Value& session, const Value& error) {
  queue_message(session, 'E', f_sv_error_body(Value::text("ERROR"), error).bytes_view());
  return session;
}

namespace {

// The rank of a message level for client_min_messages, the DEBUG levels
// lowest; -1 for a level sent whatever the setting (INFO).
int client_rank(std::string_view level) {
  std::string lower(level);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower.rfind("debug", 0) == 0) return 0;
  if (lower == "log") return 1;
  if (lower == "notice") return 2;
  if (lower == "warning") return 3;
  if (lower == "error") return 4;
  return -1;
}

}  // namespace

Value f_sv_notice(const Value& session, const Value& notice) {
  // Levels below the session's client_min_messages are not sent.
  const Value& severity = rt::item_at(notice, sql_notice::kSeverity);
  int rank = severity.is_text() ? client_rank(severity.text_view()) : -1;
  Value wanted = f_dm_guc_get(session, Value::text("client_min_messages"));
  if (rank >= 0 && wanted.is_text() && rank < client_rank(wanted.text_view())) return session;
  const rt::ValueList& n = record_items(notice);
  Value detail = n.size() > sql_notice::kDetail ? n[sql_notice::kDetail] : Value();
  Value hint = n.size() > sql_notice::kHint ? n[sql_notice::kHint] : Value();
  Value error = Value::list({rt::item_at(notice, sql_notice::kSqlstate), rt::item_at(notice, sql_notice::kMessage),
                             Value(), detail, hint});
  queue_message(session, 'N', f_sv_error_body(rt::item_at(notice, sql_notice::kSeverity), error).bytes_view());
  return session;
}

namespace {

// The definitions noted, the notices sent and the settings reported at a
// statement's end.
[[gnu::noinline]] void report_statement_end(const Value& session, const Value& ctx) {
  if (flag(get(session, sess::kCatalogueChanged))) f_sv_note_definitions(get(ctx, ctx::kServer), session);
  const rt::ValueList& notices = list_items(ctx, ctx::kNotices);
  if (!notices.empty()) {
    for (const Value& n : notices) f_sv_notice(session, n);
  }
  const Value& reported = get(ctx, ctx::kReported);
  if (!record_items(reported).empty()) f_sv_report_settings(session, reported);
}

}  // namespace

void f_sv_after_statement(const Value& session, const Value& ctx) {
  // Nearly every statement leaves nothing to report: the slots are read
  // through one bounds test per record, and the rare work is out of line.
  constexpr size_t kSessionSlots = std::max({sess::kCatalogueChanged, sess::kLevels, sess::kCommand}) + 1;
  constexpr size_t kCtxSlots = std::max(ctx::kNotices, ctx::kReported) + 1;
  const rt::ValueList& s = record_items(session);
  const rt::ValueList& c = record_items(ctx);
  if (__builtin_expect(s.size() < kSessionSlots || c.size() < kCtxSlots, 0)) rt::fail_index_out_of_bounds();
  const Value& notices = c[ctx::kNotices];
  const Value& reported = c[ctx::kReported];
  const Value& changed = s[sess::kCatalogueChanged];
  const bool quiet = notices.is_list() && notices.items().empty() && reported.is_list() && reported.items().empty() &&
                     changed.is_bool() && !changed.as_bool();
  if (__builtin_expect(!quiet, 0)) report_statement_end(session, ctx);
  if (!list_items(session, sess::kLevels).empty()) {  // in a transaction
    Value& counter = ref(session, sess::kCommand);
    if (counter.is_native() && counter.as_native() < (int64_t{1} << 52)) {
      counter = Value::native(counter.as_native() + 1);
    } else {
      counter = rt::r_add(counter, num(1));
    }
  }
}

namespace {

char status_letter(const Value& session) {
  if (!bool_at(session, sess::kBlock)) return 'I';
  return bool_at(session, sess::kFailed) ? 'E' : 'T';
}

}  // namespace

Value f_sv_status(const Value& session) {
  char letter = status_letter(session);
  return Value::text(std::string_view(&letter, 1));
}

void f_sv_ready(const Value& session) {
  const bool block = flag(get(session, sess::kBlock));
  if (!block) {
    rt::ValueList& held = list_items(session, sess::kHeldNotifications);
    if (!held.empty()) {
      for (const Value& m : held) queue_bytes(session, m.bytes_view());
      held.clear();
    }
  }
  static constexpr char kFrames[3][6] = {{'Z', 0, 0, 0, 5, 'I'}, {'Z', 0, 0, 0, 5, 'T'}, {'Z', 0, 0, 0, 5, 'E'}};
  const char* frame = kFrames[!block ? 0 : flag(get(session, sess::kFailed)) ? 2 : 1];
  queue_bytes(session, std::string_view(frame, 6));
  rt::pool::trim(server_limits::kKeptFreeBytes);
}

Value f_sv_read_cstr(const Value& cursor) {
  wire::Reader r{rt::r_bytes(get(cursor, cursor_slot::kBytes)).bytes_view(),
                 static_cast<size_t>(int_at(cursor, cursor_slot::kOffset))};
  if (r.pos > r.bytes.size()) return Value();
  Value text = r.cstr();
  if (!text.is_null()) put(cursor, cursor_slot::kOffset, num(static_cast<int64_t>(r.pos)));
  return text;
}

namespace {

// A message of a session past its authentication.
// The session slots every message reads; `slots` are the session's items,
// read before the message runs.
constexpr size_t kMessageSlots = std::max({sess::kPhase, sess::kWait, sess::kCopyIn, sess::kSkipToSync}) + 1;

[[gnu::always_inline]] inline const Value* message_slots(const Value& session) {
  const rt::ValueList& items = record_items(session);
  if (__builtin_expect(items.size() < kMessageSlots, 0)) rt::fail_index_out_of_bounds();
  return items.data();
}

[[gnu::always_inline]] inline void dispatch(const Value& state, const Value& session, const Value* slots, int type,
                                            const MessageBody& body) {
  if (!slots[sess::kCopyIn].is_null()) {
    f_sv_copy_message(state, session, type, body.kept());
    return;
  }
  if (type == 'X') {
    f_sv_close(state, session);
    return;
  }
  if (flag(slots[sess::kSkipToSync]) && type != 'S') return;
  switch (type) {
    case 'Q': f_sv_simple_query(state, session, body.kept()); return;
    case 'P': f_sv_parse(state, session, body); return;
    case 'B': f_sv_bind(state, session, body); return;
    case 'D': f_sv_describe(state, session, body); return;
    case 'E': f_sv_execute(state, session, body); return;
    case 'S': f_sv_sync(state, session); return;
    case 'C': {
      wire::Reader r{body.bytes};
      r.u8();
      r.cstr();
      if (r.broken) {
        fatal(state, session, "08P01", "invalid message format");
        return;
      }
      f_sv_close_object(session, body.kept());
      return;
    }
    case 'H':
    case 'd':
    case 'c':
    case 'f': return;
    case 'F': refuse_function_call(state, session); return;
    default: fatal(state, session, "08P01", "invalid frontend message type " + std::to_string(type)); return;
  }
}

}  // namespace

namespace {

// A message whose body's copies, `length` bytes, would pass the session's
// memory limit, once the body is dropped: a COPY ends, a Query answers the error and
// ReadyForQuery, and any other message the error and a skip to Sync, as
// each of them failing would.
void refuse_message(const Value& state, const Value& session, const Value* slots, int type, int64_t length) {
  Value error = f_ex_mem_error(length, f_ex_mem_session_limit(session));
  if (!slots[sess::kCopyIn].is_null()) {
    f_sv_copy_refused(state, session, error);
    return;
  }
  if (flag(slots[sess::kSkipToSync])) return;
  if (type != 'Q') {
    f_sv_ext_error(state, session, error);
    return;
  }
  f_sv_send_error(session, error);
  f_sv_fail_txn(state, session);
  f_sv_ready(session);
}

// The messages of f_sv_receive, without its flush.
void receive(const Value& state, const Value& session, std::string_view fresh) {
  // Bytes that arrive on an empty buffer are walked where they are and only
  // the tail that no whole packet consumed is copied in; otherwise they are
  // appended and the buffer is walked, so a message sent in many reads is
  // copied once in all.
  wire::ByteBuffer& input = wire::buffer_of(get(session, sess::kInput));
  const bool direct = input.size() == 0;
  if (!direct) input.append(fresh);
  size_t at = 0;
  rt::Budget budget(server_limits::kMessagesPerReceive, server_limits::kMessagesMessage);
  bool clock_stopped = false;
  for (;;) {
    // The phase as the last message left it, read once for this one.
    const Value* slots = message_slots(session);
    const Value& phase = slots[sess::kPhase];
    const bool ready = text_is(phase, "ready");  // the phase of nearly every message
    if ((!ready && text_is(phase, "closed")) || !slots[sess::kWait].is_null()) break;
    budget.spend();
    std::string_view buf = direct ? fresh : input.view();
    size_t left = buf.size() - at;
    if (!ready && text_is(phase, "startup")) {
      if (left < 4) break;
      int64_t length = wire::u32_at(buf, at);
      if (length < server_limits::kStartupMin || length > server_limits::kStartupMax) {
        fatal(state, session, "08P01", "invalid length of startup packet");
        break;
      }
      if (left < static_cast<size_t>(length)) break;
      Value body = Value::bytes(buf.substr(at + 4, static_cast<size_t>(length) - 4));
      at += static_cast<size_t>(length);
      f_sv_startup(state, session, body);
      continue;
    }
    if (input.refused_left > 0) {
      // The body of a refused message: dropped, then answered.
      size_t dropped = std::min(left, input.refused_left);
      at += dropped;
      input.refused_left -= dropped;
      if (input.refused_left > 0) break;
      refuse_message(state, session, slots, input.refused_type, input.refused_length);
      continue;
    }
    if (left < 5) break;
    // The length is judged as soon as the header is in, so a message above
    // the bound is refused before any of its body is buffered.
    int64_t length = wire::u32_at(buf, at + 1);
    int64_t bound = ready ? server_limits::kMessageMax : server_limits::kPreAuthMessageMax;
    if (length < 4 || length > bound) {
      fatal(state, session, "08P01", "invalid message length");
      break;
    }
    // A body the statement's memory could not hold is dropped as it comes
    // and answered with 54000 once it is through, so the session keeps its
    // place in the stream.
    int64_t held = (length - 4) * server_limits::kMessageCopies;
    if (ready && held > limits::kMemoryFirstLook && held > f_ex_mem_session_limit(session)) {
      input.refused_type = static_cast<uint8_t>(buf[at]);
      input.refused_length = held;
      input.refused_left = static_cast<size_t>(length) - 4;
      at += 5;
      continue;
    }
    if (left < static_cast<size_t>(length) + 1) break;
    int type = static_cast<uint8_t>(buf[at]);
    MessageBody body{buf.substr(at + 5, static_cast<size_t>(length) - 4), Value()};
    at += static_cast<size_t>(length) + 1;
    if (ready) {
      // As in PostgreSQL, an Execute's end, a Sync's or a Query's stops the
      // statement's clock; the next Parse, Bind, Describe, Execute or Query
      // of the same step starts it again.
      bool timed = type == 'P' || type == 'B' || type == 'D' || type == 'E' || type == 'Q';
      if (timed && clock_stopped) f_sv_note_statement_start(session);
      if (timed || type == 'S') clock_stopped = type == 'E' || type == 'S' || type == 'Q';
      dispatch(state, session, slots, type, body);
    } else {
      f_sv_message(state, session, type, body);
    }
  }
  if (!phase_is(session, "closed")) {
    if (direct) {
      input.append(fresh.substr(at));
    } else {
      input.consume(at);
    }
  }
}

}  // namespace

Value f_sv_receive(const Value& state, const Value& session, const Value& data) {
  receive(state, session, data.bytes_view());
  f_sv_flush(state, session);
  return session;
}

void f_sv_receive_held(const Value& state, const Value& session, const OutputHold&, std::string_view data) {
  receive(state, session, data);
}

Value f_sv_message(const Value& state, const Value& session, int type, const MessageBody& body) {
  if (phase_is(session, "auth")) {
    if (type == 'p') return f_sv_password(state, session, body.kept());
    if (!get(session, sess::kAuth).is_null()) {
      fatal(state, session, "08P01", "expected SASL response, got message type " + std::to_string(type));
    } else {
      fatal(state, session, "08P01", "expected password response");
    }
    return session;
  }
  dispatch(state, session, message_slots(session), type, body);
  return session;
}

}  // namespace pg_library
