// f_pg_library: the host's operations as steps of the in-memory server on
// connection 1, and f_pg_server, the server entry it drives. A "query"
// whose script holds transaction control or COPY is refused before any
// step, so the state is returned untouched; every other operation runs
// exactly the steps its table names.
//
// A step changes the state in place, so a failure raised inside one leaves
// it half applied. The state therefore carries a recovery base: the image
// and the journal records that the host was given to persist since, kept
// in step with every durable record. When a step raises, the library
// rebuilds the engine from that base into the same state list (the host's
// handle stays valid; an open transaction is lost, as after a crash) and
// reports the failure as the statement's XX000 error; a cancellation is
// raised on after the rebuild.
#include <cstring>
#include <string>

#include "sql/library/internal/client.h"
#include "sql/library/library.h"
#include "sql/parser/parser.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"
#include "value/buried.h"

namespace pg_library {

namespace {

using rt::Value;

constexpr int64_t kConnection = 1;

// Request items by operation: [word, state, ...].
namespace request {
inline constexpr size_t kWord = library_request::kWord, kState = library_request::kState;
inline constexpr size_t kOpenName = 2, kOpenImage = 3, kOpenJournal = 4, kOpenClock = 5, kOpenEntropy = 6,
                        kOpenZones = 7;
inline constexpr size_t kSql = library_request::kSql, kParameters = library_request::kParameters,
                        kClock = library_request::kClock, kEntropy = library_request::kEntropy;
inline constexpr size_t kCloseClock = 2;
}  // namespace request

// The server entry's requests and results.
namespace server_request {
inline constexpr size_t kEvent = 0, kState = 1, kConfig = 2, kImage = 3, kJournal = 4;
inline constexpr size_t kConnection = 2, kData = 3, kClock = 4, kEntropy = 5;
inline constexpr size_t kFormat = 2;
}  // namespace server_request
namespace step_answer = server_answer;

const Value& item(const Value& list, size_t i) { return get(list, i); }
Value item_or_null(const Value& list, size_t i) {
  const rt::ValueList& items = rt::r_list(list).items();
  return i < items.size() ? items[i] : Value();
}

bool word_is(const Value& v, std::string_view w) { return v.is_text() && v.text_view() == w; }

void check_database_name(const Value& name) {
  std::string_view n = rt::r_text(name).text_view();
  bool ok = !n.empty() && n.size() <= kMaxDatabaseName;
  for (char c : n) {
    ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
  }
  if (!ok) rt::fail("Invalid database name");
}

Value startup_message(const Value& database) {
  std::string body;
  for (int s = 24; s >= 0; s -= 8) body.push_back(char(196608 >> s));
  for (std::string_view part : {std::string_view("user"), std::string_view("postgres"), std::string_view("database")}) {
    body += part;
    body.push_back('\0');
  }
  body += rt::r_text(database).text_view();
  body.push_back('\0');
  body.push_back('\0');
  std::string out;
  uint32_t len = uint32_t(body.size() + 4);
  for (int s = 24; s >= 0; s -= 8) out.push_back(char(len >> s));
  return Value::bytes(out + body);
}

// A step of the server on a state: the answer f_pg_server gives for it.
Value server_step(const Value& state, const Value& event, const Value& connection, const Value& data,
                  const Value& clock, const Value& entropy) {
  f_sv_run_step(state, event, connection, data, clock, entropy);
  return Value::list({state, get(state, server::kOutput), get(state, server::kClosed), f_im_durable(state)});
}

Value step(const Value& event, const Value& state, const Value& data, const Value& clock, const Value& entropy) {
  return server_step(state, event, Value::integer(kConnection), data, clock, entropy);
}

// The event word of a library step, made once.
const Value& step_event() {
  static const Value word = [] {
    Value v = Value::text("data");
    rt::make_immortal(v);
    return v;
  }();
  return word;
}

bool closed(const Value& answer) { return !list_items(answer, step_answer::kClosed).empty(); }

// Keeps the base in step with what the host persists after a step.
void note_durable(const Value& state, const Value& record) {
  if (record.is_null()) return;
  const Value& base = get(state, server::kRecovery);
  if (bool_at(record, durable::kFullImage)) {
    put(base, recovery::kImage, f_im_checkpoint(state, Value::text("binary")));
    put(base, recovery::kJournal, Value::list());
    return;
  }
  const Value& chunk = get(record, durable::kJournal);
  if (!rt::r_bytes(chunk).bytes_view().empty()) list_items(base, recovery::kJournal).push_back(chunk);
}

// The journal records of the base as one byte string.
Value joined_journal(const Value& base) {
  std::string out;
  for (const Value& chunk : list_items(base, recovery::kJournal)) out += rt::r_bytes(chunk).bytes_view();
  return Value::bytes(std::move(out));
}

// A fresh engine for the database, restored from the image and journal,
// connected and logged in on connection 1.
struct Started {
  Value state, answer;
};

// A zone document, when given, is the configuration's "zones" entry, so
// named time zones resolve; the engine reads it only when a statement
// needs a zone.
Started start_engine(const Value& name, const Value& image, const Value& journal, const Value& zones,
                     const Value& clock, const Value& entropy) {
  Value config = Value::list({Value::list({Value::text("database"), name})});
  if (!zones.is_null()) config.items().push_back(Value::list({Value::text("zones"), rt::r_bytes(zones)}));
  Value init = f_pg_server(Value::list({Value::text("init"), Value(), config, image, journal}));
  Value state = get(init, step_answer::kState);
  std::string_view e = rt::r_bytes(entropy).bytes_view();
  if (e.size() < 4) rt::fail_index_out_of_bounds();
  uint64_t key = (uint64_t(uint8_t(e[0])) << 24) | (uint64_t(uint8_t(e[1])) << 16) | (uint64_t(uint8_t(e[2])) << 8) |
                 uint8_t(e[3]);
  step(Value::text("connect"), state, Value::integer(int64_t(key)), clock, entropy);
  Value answer = step(Value::text("data"), state, startup_message(name), clock, entropy);
  if (closed(answer)) rt::fail("Database session could not be opened");
  Value chunks = Value::list();
  if (!journal.is_null() && !rt::r_bytes(journal).bytes_view().empty()) chunks.items().push_back(journal);
  put(state, server::kRecovery, Value::list({image, chunks, name, zones}));
  note_durable(state, get(answer, step_answer::kDurable));
  return {state, answer};
}

// Rebuilds the engine from its recovery base into the same state list.
void reopen(const Value& state, const Value& clock, const Value& entropy) {
  Value base = get(state, server::kRecovery);
  Value fresh = start_engine(get(base, recovery::kName), get(base, recovery::kImage), joined_journal(base),
                             get(base, recovery::kZones), clock, entropy)
                    .state;
  record_items(state).swap(record_items(fresh));
}

Value failure_report(std::string_view message) {
  std::string text = "internal error: " + std::string(message) +
                     "; the database was reopened from its last saved state";
  Value error = Value::list({Value::text("XX000"), Value::text(text), Value::text(""), Value::text("")});
  return Value::list({Value::list(), Value::list(), Value::text(""), Value::text("I"), error, Value(), Value::list(),
                      Value::list()});
}

// Statement kinds the "query" operation refuses.
bool refused_kind(const Value& tree) {
  const Value& kind = get(tree, tree::kTagSlot);
  if (!kind.is_text()) return false;
  static constexpr std::string_view kRefused[] = {"begin",     "commit",  "rollback", "rollback_to",
                                                  "savepoint", "release", "copy"};
  const std::string_view k = kind.text_view();
  for (std::string_view refused : kRefused) {
    if (k == refused) return true;
  }
  return false;
}

// A quick hash of a text for choosing where its verdict is kept: its
// length and eight bytes from each end and from its middle. Texts that
// agree there are told apart by their whole bytes.
uint64_t text_hash(std::string_view t) {
  constexpr uint64_t kMix = 0xFF51AFD7ED558CCDull;
  uint64_t h = t.size() * 0x9E3779B97F4A7C15ull;
  auto word = [&](size_t at) {
    uint64_t w;
    std::memcpy(&w, t.data() + at, 8);
    return w;
  };
  if (t.size() >= 8) {
    h ^= word(0);
    h = (h ^ (h >> 31)) * kMix;
    h ^= word(t.size() / 2 - 4 + (t.size() & 1));
    h = (h ^ (h >> 31)) * kMix;
    h ^= word(t.size() - 8);
  } else {
    for (size_t i = 0; i < t.size(); ++i) h ^= uint64_t(uint8_t(t[i])) << (8 * i);
  }
  h = (h ^ (h >> 31)) * kMix;
  return h ^ (h >> 29);
}

// Whether a script holds a statement the "query" operation refuses, and
// whether its text holds a zero byte. Both are functions of the text's
// bytes (the server's parse cache is keyed by them too), so the answers
// for the texts met last are kept in the engine state, each beside its
// whole text, which must be equal for the answer to be taken again (or be
// the very text value met last, which is immutable). On a miss the script
// comes from the server's parse cache, where the step's Parse message then
// finds it.
struct KnownText {
  static constexpr size_t kLongest = 256;
  uint64_t hash;
  uint32_t length;
  bool used, refused, nul;  // nul: the text holds a zero byte
  char text[kLongest];
  Value held;  // the text value met last: the same object has the same bytes
};
struct KnownTexts final : rt::HostObject {
  static constexpr size_t kSets = 8, kWays = 4;
  KnownText texts[kSets][kWays] = {};  // zero-filled: nothing used
  uint8_t next[kSets] = {};            // the way each set fills next
  ColumnMemo columns;                  // for the reports' decoder
};

KnownTexts& known_texts(const Value& state) {
  if (KnownTexts* known = rt::host_as<KnownTexts>(get(state, server::kKnownTexts))) return *known;
  put(state, server::kKnownTexts, Value::host(new KnownTexts()));
  return static_cast<KnownTexts&>(get(state, server::kKnownTexts).host_object());
}

// What refused_script learnt of a text: whether it is refused, and
// whether it holds a zero byte, which no packet may carry.
struct Verdict {
  bool refused, nul;
};

Verdict text_verdict(const Value& state, KnownTexts& known, const Value& sql) {
  const std::string_view t = sql.text_view();
  KnownText* slot = nullptr;
  uint64_t hash = 0;
  if (t.size() <= KnownText::kLongest) {
    hash = text_hash(t);
    const size_t set = hash % KnownTexts::kSets;
    KnownText* ways = known.texts[set];
    for (size_t i = 0; i < KnownTexts::kWays; ++i) {
      KnownText& k = ways[i];
      if (!k.used || k.hash != hash || k.length != t.size()) continue;
      if (k.held.same(sql)) return {k.refused, k.nul};
      if (std::memcmp(k.text, t.data(), t.size()) == 0) {
        k.held = sql;
        return {k.refused, k.nul};
      }
    }
    uint8_t& next = known.next[set];
    slot = &ways[next];
    next = uint8_t((next + 1) % KnownTexts::kWays);
  }
  bool refused = false;
  Value script = f_sv_parse_cached(state, sql);
  if (get(script, tree::script::kError).is_null()) {
    for (const Value& statement : list_items(script, tree::script::kStatements)) {
      if (refused_kind(get(statement, tree::statement::kTree))) {
        refused = true;
        break;
      }
    }
  }
  const bool nul = std::memchr(t.data(), '\0', t.size()) != nullptr;
  if (slot != nullptr) {
    slot->used = true;
    slot->refused = refused;
    slot->nul = nul;
    slot->hash = hash;
    slot->length = uint32_t(t.size());
    std::memcpy(slot->text, t.data(), t.size());
    slot->held = sql;
  }
  return {refused, nul};
}

Value refusal_report() {
  Value error = Value::list({Value::text("0A000"),
                             Value::text("Use the transaction API; COPY and manual transaction control are not "
                                         "supported by this alpha"),
                             Value::text(""), Value::text("")});
  return Value::list({Value::list(), Value::list(), Value::text(""), Value::text(""), error, Value(), Value::list(),
                      Value::list()});
}

// The report of a step's answer frames; `memo` is the engine's, or null.
Value answer_report(ColumnMemo* memo, std::string_view frames) {
  if (const Value* made = plain_report(frames)) return *made;
  return decoded_frames(memo, frames);
}

// Runs the client bytes of one request as a step and reports its answer,
// decoded from the session's outbox where the step left it (no output
// entry is made for it).
// The answer to a step that raised: the engine is rebuilt from its base.
[[gnu::noinline]] Value failed_step(const Value& state, std::string_view message, const Value& clock,
                                    const Value& entropy) {
  const std::string kept(message);
  reopen(state, clock, entropy);
  return Value::list({state, failure_report(kept), Value()});
}

Value run_packet(const Value& state, std::string_view packet, const Value& clock, const Value& entropy,
                 ColumnMemo* memo) {
  static const Value connection = Value::integer(kConnection);
  Value result[library_result::kSize];
  try {
    Value session = f_sv_session(state, connection);
    if (session.is_null()) {
      f_sv_run_step(state, step_event(), connection, Value::bytes(packet), clock, entropy);
      result[library_result::kPayload] = f_pl_report(get(state, server::kOutput));
    } else {
      OutputHold held(session);
      f_sv_run_data(state, session, held, packet, clock, entropy);
      result[library_result::kPayload] = answer_report(memo, held.bytes());
    }
    result[library_result::kDurable] = f_im_durable(state);
  } catch (const rt::ArgumentError& e) {
    return failed_step(state, e.message(), clock, entropy);
  } catch (const rt::ProgramError& e) {
    return failed_step(state, e.what(), clock, entropy);
  } catch (const rt::Cancelled&) {
    reopen(state, clock, entropy);
    throw;
  }
  if (!list_items(state, server::kClosed).empty()) rt::fail("Database session closed");
  note_durable(state, result[library_result::kDurable]);
  result[library_result::kState] = state;
  return rt::list_moving(result, library_result::kSize);
}

Value run_sql(const Value& state, const Value& sql, const Value& parameters, const Value& clock,
              const Value& entropy, ColumnMemo* memo) {
  QueryPacket packet;
  return run_packet(state, write_query_packet(packet, sql, parameters, false), clock, entropy, memo);
}

// A transaction operation's fixed word as a simple Query: the statement has
// no parameters and no rows, and its answer is the one Parse, Bind,
// Describe, Execute and Sync would give, without the prepared statement
// and portal those make. The three packets are made once.
enum class Word { kBegin, kCommit, kRollback };

Value word_packet(std::string_view text) {
  std::string packet(1, 'Q');
  const size_t length = 4 + text.size() + 1;
  for (int i = 0; i < 4; ++i) packet.push_back(char(uint32_t(length) >> (24 - 8 * i)));
  packet += text;
  packet.push_back('\0');
  Value v = Value::bytes(std::move(packet));
  rt::make_immortal(v);
  return v;
}

Value run_word(const Value& state, Word word, const Value& clock, const Value& entropy) {
  static const Value packets[] = {word_packet("begin"), word_packet("commit"), word_packet("rollback")};
  return run_packet(state, packets[size_t(word)].bytes_view(), clock, entropy, nullptr);
}

}  // namespace

Value f_pg_server(const Value& r) {
  rt::BuriedFreedAtEnd buried;
  const Value& event = item(r, server_request::kEvent);
  if (word_is(event, "init")) {
    Value state = f_sv_init(item(r, server_request::kConfig));
    Value image = item_or_null(r, server_request::kImage), journal = item_or_null(r, server_request::kJournal);
    if (!image.is_null()) f_im_restore(state, image);
    if (!journal.is_null()) f_im_replay(state, journal);
    return Value::list({state, Value::list(), Value::list()});
  }
  if (word_is(event, "checkpoint")) {
    Value format = item_or_null(r, server_request::kFormat);
    const Value& state = item(r, server_request::kState);
    return Value::list({state, f_im_checkpoint(state, format.is_null() ? Value::text("binary") : format)});
  }
  return server_step(item(r, server_request::kState), event, item_or_null(r, server_request::kConnection),
                     item_or_null(r, server_request::kData), item_or_null(r, server_request::kClock),
                     item_or_null(r, server_request::kEntropy));
}

Value f_pg_library(const Value& r) {
  rt::BuriedFreedAtEnd buried;
  const Value& word = item(r, request::kWord);
  const std::string_view w = word.is_text() ? word.text_view() : std::string_view();
  if (w == "query") {
    const rt::ValueList& items = rt::r_list(r).items();
    auto at = [&](size_t i) -> const Value& {
      if (i >= items.size()) rt::fail_index_out_of_bounds();
      return items[i];
    };
    const Value& state = at(request::kState);
    const Value& sql = rt::r_text(at(request::kSql));
    KnownTexts& known = known_texts(state);
    const Verdict verdict = text_verdict(state, known, sql);
    if (verdict.refused) return Value::list({state, refusal_report(), Value()});
    if (verdict.nul) rt::fail("SQL cannot contain NUL");
    return run_sql(state, sql, at(request::kParameters), at(request::kClock), at(request::kEntropy), &known.columns);
  }
  if (w == "begin" || w == "commit" || w == "rollback") {
    item(r, request::kSql);
    item(r, request::kParameters);
    const Word which = w == "begin" ? Word::kBegin : w == "commit" ? Word::kCommit : Word::kRollback;
    return run_word(item(r, request::kState), which, item(r, request::kClock), item(r, request::kEntropy));
  }
  if (w == "open") {
    const Value& name = item(r, request::kOpenName);
    check_database_name(name);
    Started started = start_engine(name, item(r, request::kOpenImage), item(r, request::kOpenJournal),
                                   item_or_null(r, request::kOpenZones), item(r, request::kOpenClock),
                                   item(r, request::kOpenEntropy));
    return Value::list({started.state, f_pl_report(get(started.answer, step_answer::kMessages)),
                        get(started.answer, step_answer::kDurable)});
  }
  if (word_is(word, "checkpoint")) {
    const Value& state = item(r, request::kState);
    Value answer = f_pg_server(Value::list({Value::text("checkpoint"), state, Value::text("binary")}));
    const Value& base = get(state, server::kRecovery);
    put(base, recovery::kImage, get(answer, library_result::kPayload));
    put(base, recovery::kJournal, Value::list());
    return Value::list({state, get(answer, library_result::kPayload), Value()});
  }
  if (word_is(word, "close")) {
    Value answer = f_pg_server(Value::list({Value::text("disconnect"), item(r, request::kState),
                                            Value::integer(kConnection), Value(), item(r, request::kCloseClock)}));
    return Value::list({Value(), Value(), get(answer, step_answer::kDurable)});
  }
  rt::fail("Unknown library operation");
}

}  // namespace pg_library
