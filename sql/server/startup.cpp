// Connection startup: encryption requests refused with "N", cancel requests
// carried out, the protocol version checked, the startup parameters and the
// "-c name=value" items of its "options" applied as settings, and either
// the client admitted at once (trust) or asked for its credentials.
// f_sv_auth_ok finishes every successful authentication.
#include <string>
#include <vector>

#include "sql/ddl/ddl.h"
#include "sql/roles/roles.h"
#include "sql/server/internal/wire.h"
#include "sql/server/limits.h"
#include "sql/server/server.h"
#include "value/budget.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;

// These three codes stand where a protocol version would in the first packet. Their upper 16 bits
// read as 1234, so f_sv_startup has to compare them before it splits the code into major and
// minor, or they would be refused as an unsupported protocol.
constexpr uint32_t kSslRequest = 80877103;
constexpr uint32_t kGssRequest = 80877104;
constexpr uint32_t kCancelRequest = 80877102;

void fatal(const Value& state, const Value& session, std::string_view sqlstate, std::string message) {
  f_sv_fatal(state, session, Value::text(sqlstate), Value::text(message));
}

// The code tells the client what is wanted: 0 means admitted, 3 a clear-text password, 5 an MD5
// answer made with the salt in rest, 10 a SASL exchange with one of the mechanisms named in rest.
void auth_request(const Value& session, int64_t code, std::string_view rest) {
  std::string body;
  wire::i32(body, code);
  body.append(rest);
  queue_message(session, 'R', body);
}

// A cancel request comes on a connection of its own, so session is the sender and the target is
// found by pid and key. The body holds the request code, the pid and the key, four bytes each,
// hence the 12. Only a target parked at a wait is cancelled.
void cancel(const Value& state, const Value& session, std::string_view body) {
  if (body.size() >= 12) {
    int64_t pid = wire::u32_at(body, 4);
    int64_t key = wire::u32_at(body, 8);
    // The loop walks a copy of the session list, so that a change to the server's own list while a
    // wait is cancelled cannot upset the iteration.
    Value sessions = Value::list(rt::ValueList(list_items(state, server::kSessions)));
    for (const Value& s : record_items(sessions)) {
      if (int_at(s, sess::kPid) == pid && int_at(s, sess::kCancelKey) == key && !get(s, sess::kWait).is_null()) {
        f_sv_cancel_wait(state, s,
                         Value::list({Value::text("57014"), Value::text("canceling statement due to user request"),
                                      num(0), Value(), Value()}));
      }
    }
  }
  // The sender's connection is closed in every case: target found, no match or a body too short.
  f_sv_close(state, session);
}

// The words of the "options" parameter, split at white space as a server
// process splits its command line: a backslash takes the next character as
// it is. The text lies inside the startup packet, whose length is bounded.
std::vector<std::string> option_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\' && i + 1 < text.size()) c = text[++i];
    word.push_back(c);
  }
  if (in_word) words.push_back(word);
  return words;
}

// The settings that the options words give, "-c name=value" (or
// "-cname=value") and "--name=value", with dashes in a name read as
// underscores; false after the fatal error for a word of another form.
bool startup_options(const Value& state, const Value& session, std::string_view text,
                     std::vector<std::pair<Value, Value>>& settings) {
  // Pairs are appended in the order of the words. After a false return settings may hold the pairs
  // read before the bad word, so the caller must stop there.
  std::vector<std::string> words = option_words(text);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    std::string item;
    std::string shown;
    if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
      item = w.substr(2);
      shown = w;
    } else if (w == "-c" && i + 1 < words.size()) {
      item = words[++i];
      shown = "-c " + item;
    } else if (w.size() > 2 && w.compare(0, 2, "-c") == 0) {
      item = w.substr(2);
      shown = "-c " + item;
    } else if (w == "--") {
      continue;
    } else {
      f_sv_fatal_error(state, session,
                       Value::list({Value::text("42601"),
                                    Value::text("invalid command-line argument for server process: " + w), num(0),
                                    Value(), Value::text("Try \"postgres --help\" for more information.")}));
      return false;
    }
    // The first equals sign splits the item, so "a-b=c=d" gives the name "a_b" and the value
    // "c=d"; dashes in the value stay.
    size_t eq = item.find('=');
    if (eq == std::string::npos) {
      fatal(state, session, "42601", shown + " requires a value");
      return false;
    }
    std::string name = item.substr(0, eq);
    for (char& c : name) {
      if (c == '-') c = '_';
    }
    settings.emplace_back(Value::text(name), Value::text(item.substr(eq + 1)));
  }
  return true;
}

}  // namespace

Value f_sv_startup(const Value& state, const Value& session, const Value& body) {
  std::string_view b = rt::r_bytes(body).bytes_view();
  if (b.size() < 4) {
    fatal(state, session, "08P01", "invalid length of startup packet");
    return session;
  }
  // The body starts at the code, the packet's length already taken off; the parameters follow from
  // byte 4.
  uint32_t code = wire::u32_at(b, 0);
  if (code == kSslRequest || code == kGssRequest) {
    // The session is otherwise left as it was, so the client can go on with a plain startup packet
    // on the same connection.
    queue_bytes(session, "N");
    return session;
  }
  if (code == kCancelRequest) {
    cancel(state, session, b);
    return session;
  }
  // 196608 splits into major 3 and minor 0, 196610 into major 3 and minor 2. A newer minor is not
  // refused but negotiated down below.
  uint32_t major = code >> 16, minor = code & 0xFFFF;
  if (major != 3) {
    fatal(state, session, "0A000",
          "unsupported frontend protocol " + std::to_string(major) + "." + std::to_string(minor) +
              ": server supports 3.0 to 3.0");
    return session;
  }
  wire::Reader r{b, 4};
  std::vector<std::pair<Value, Value>> params;
  std::vector<Value> options;
  rt::Budget budget(server_limits::kStartupMax, "startup parameter limit exceeded");
  for (;;) {
    budget.spend();
    Value name = r.cstr();
    if (r.broken) break;
    // An empty name is the list's terminator. An empty value is ordinary and does not end the
    // loop.
    if (name.text_view().empty()) break;
    Value value = r.cstr();
    if (r.broken) break;
    if (name.text_view().substr(0, 5) == "_pq_.") {
      options.push_back(name);
    } else {
      params.emplace_back(name, value);
    }
  }
  if (r.broken) {
    fatal(state, session, "08P01", "invalid startup packet layout: expected terminator as last byte");
    return session;
  }
  // This tells the client that minor version 0 is the newest spoken here and which "_pq_." options
  // were not recognized. Startup then goes on without waiting for a reply.
  if (minor > 0 || !options.empty()) {
    std::string v;
    wire::i32(v, 0);
    wire::i32(v, static_cast<int64_t>(options.size()));
    for (const Value& o : options) wire::cstr(v, o.text_view());
    queue_message(session, 'v', v);
  }
  Value user, database;
  for (const auto& [name, value] : params) {
    // The null tests make the first of repeated "user" or "database" parameters count.
    if (name.text_view() == "user" && user.is_null()) user = value;
    if (name.text_view() == "database" && database.is_null()) database = value;
  }
  if (user.is_null()) {
    fatal(state, session, "28000", "no PostgreSQL user name specified in startup packet");
    return session;
  }
  put(session, sess::kUser, user);
  Value db_name = database.is_text() && !database.text_view().empty() ? database : user;
  Value found = f_sv_db(state, db_name);
  if (found.is_null()) {
    fatal(state, session, "3D000", "database \"" + std::string(db_name.text_view()) + "\" does not exist");
    return session;
  }
  put(session, sess::kDatabase, get(found, db::kName));
  put(session, sess::kSettings, Value::list({Value::list({Value::text("session_authorization"), user})}));
  // The options' settings come first: a parameter of the packet itself
  // overrides them.
  std::vector<std::pair<Value, Value>> settings;
  for (const auto& [name, value] : params) {
    if (name.text_view() == "options" && !startup_options(state, session, value.text_view(), settings)) {
      return session;
    }
  }
  for (const auto& [name, value] : params) {
    std::string_view n = name.text_view();
    if (n == "user" || n == "database" || n == "replication" || n == "options") continue;
    settings.emplace_back(name, value);
  }
  for (const auto& [name, value] : settings) {
    // Each setting gets a fresh context, so a failure belongs to that setting alone. The first one
    // refused ends the connection.
    Value ctx = f_sv_ctx(state, session);
    f_dm_guc_set(ctx, name, value);
    if (f_ex_failed(ctx)) {
      const Value& error = get(ctx, ctx::kError);
      f_sv_fatal(state, session, get(error, sql_error::kSqlstate), get(error, sql_error::kMessage));
      return session;
    }
  }
  std::string method(rt::r_text(f_sv_auth_method(state)).text_view());
  if (method == "trust") return f_sv_auth_ok(state, session);
  if (method == "password") {
    put(session, sess::kPhase, Value::text("auth"));
    auth_request(session, 3, "");
    return session;
  }
  // An MD5 answer cannot be checked against a stored SCRAM secret, so such a user falls through to
  // the SCRAM exchange even where the method is "md5".
  if (method == "md5" && !f_sv_stored_scram(state, user)) {
    Value salt = f_sv_random(state, session, num(4));
    put(session, sess::kPhase, Value::text("auth"));
    // The salt is kept because the client's answer can only be checked with the same four bytes it
    // was sent.
    put(session, sess::kAuth, Value::list({Value::text("md5"), salt}));
    auth_request(session, 5, salt.bytes_view());
    return session;
  }
  if (method == "md5" || method == "scram-sha-256") {
    put(session, sess::kPhase, Value::text("auth"));
    put(session, sess::kAuth, Value::list({Value::text("scram-first")}));
    std::string mechanisms;
    wire::cstr(mechanisms, "SCRAM-SHA-256");
    // The mechanism list ends with an empty name, so a second zero byte follows the one that ends
    // "SCRAM-SHA-256".
    mechanisms.push_back('\0');
    auth_request(session, 10, mechanisms);
    return session;
  }
  // No session is admitted without the authentication the configuration
  // names.
  fatal(state, session, "0A000", "authentication method \"" + method + "\" is not supported by this engine");
  return session;
}

Value f_sv_auth_ok(const Value& state, const Value& session) {
  auth_request(session, 0, "");
  // The login check runs after the client was told its authentication succeeded, so a refusal
  // reaches it as a fatal error and the phase never becomes "ready".
  Value refused = f_ro_login(state, session);
  if (!refused.is_null()) {
    const rt::ValueList& r = record_items(refused);
    Value detail = r.size() > error_pair::kDetail ? r[error_pair::kDetail] : Value();
    f_sv_fatal_error(state, session,
                     Value::list({rt::item_at(refused, error_pair::kSqlstate),
                                  rt::item_at(refused, error_pair::kMessage), Value(), detail, Value()}));
    return session;
  }
  Value table = f_dm_guc_table();
  for (const Value& row : record_items(table)) {
    // Only settings marked as reported are sent, with the session's current values, so those given
    // at startup already show.
    if (!rt::truth(get(row, settings_row::kReported))) continue;
    const Value& display = get(row, settings_row::kDisplay);
    std::string body;
    wire::cstr(body, display.text_view());
    wire::cstr(body, rt::r_text(f_dm_guc_get(session, display)).text_view());
    queue_message(session, 'S', body);
  }
  // This is the pair that cancel compares; the client must present both numbers to cancel a
  // statement of this session.
  std::string key;
  wire::i32(key, int_at(session, sess::kPid));
  wire::i32(key, int_at(session, sess::kCancelKey));
  queue_message(session, 'K', key);
  put(session, sess::kPhase, Value::text("ready"));
  f_sv_ready(session);
  return session;
}

}  // namespace pg_library
