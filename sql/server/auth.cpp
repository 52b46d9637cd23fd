// Authentication between the startup message and AuthenticationOk: clear
// text, MD5 and SCRAM-SHA-256 (RFC 5802 with RFC 7677's SHA-256), by the
// configuration's first "auth" entry. Every failure is one FATAL error and
// the connection closes.
//
// The secret a client proves is the role's stored verifier once one is set
// (so ALTER ROLE ... PASSWORD takes effect), else the configured password.
// A stored SCRAM verifier counts as malformed beyond kMaxPbkdf2Iterations,
// so no stored text can make a login run unbounded. A role with VALID UNTIL
// is refused while the server has no clock. An unknown user runs the whole
// SCRAM exchange against a mock secret whose salt is an HMAC of the user
// name under a server secret drawn from entropy, so that repeated attempts
// look alike and reveal nothing about which roles exist.
#include <string>

#include "digest/values.h"
#include "sql/roles/roles.h"
#include "sql/server/auth.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"

namespace pg_library {

namespace {

using rt::Value;

// auth_exchange (session slot kAuth): ["md5", salt], ["scram-first"] or
// ["scram-final", client-first-bare, server-first, nonce, channel binding,
// scram_keys].
namespace exchange_slot {
// Slot 1 holds the salt in the "md5" form and client-first-bare in the "scram-final" form, so
// kForm has to be checked before slot 1 is read.
inline constexpr size_t kForm = 0, kSalt = 1;
inline constexpr size_t kBare = 1, kServerFirst = 2, kNonce = 3, kBinding = 4, kKeys = 5;
}  // namespace exchange_slot

// Used both for keys derived from a plain password and for mock keys, so the iteration count sent
// for an unknown user equals the one sent for a role with a plain password.
constexpr int64_t kPlainIterations = 4096;
// The mock salt is cut from a 32-byte HMAC, so kSaltBytes must not exceed 32. The 18 nonce bytes
// encode to 24 base64 characters without padding.
constexpr int64_t kSaltBytes = 16, kNonceBytes = 18, kMockSecretBytes = 32;

// False for null and for any value that is not text, so callers can test a slot or a parse result
// without a null check first.
bool is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }
bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
Value text(std::string_view s) { return Value::text(s); }
Value bytes(std::string_view s) { return Value::bytes(s); }

// Queues an 'R' message whose body is the code as four bytes, highest first, followed by the
// payload. Code 11 becomes 00 00 00 0B.
void request(const Value& session, int32_t code, std::string_view rest) {
  std::string body;
  for (int s = 24; s >= 0; s -= 8) body.push_back(char(uint32_t(code) >> s));
  body += rest;
  queue_message(session, 'R', body);
}

// A wrong password, a missing secret, an expired role and a proof against mock keys all end in
// this one message, so the client cannot tell these causes apart.
Value failed(const Value& state, const Value& session) {
  std::string m = "password authentication failed for user \"";
  m += rt::r_text(get(session, sess::kUser)).text_view();
  m += "\"";
  return f_sv_fatal(state, session, text("28P01"), text(m));
}

Value malformed(const Value& state, const Value& session, std::string_view detail) {
  return f_sv_fatal_error(state, session,
                          Value::list({text("08P01"), text("malformed SCRAM message"), Value(), text(detail), Value()}));
}

Value fatal(const Value& state, const Value& session, std::string_view sqlstate, std::string_view message) {
  return f_sv_fatal(state, session, text(sqlstate), text(message));
}

// The zero-terminated UTF-8 text at `at`, or null; `at` moves past it.
Value cstr_at(std::string_view body, size_t& at) {
  size_t zero = body.find('\0', at);
  // Without a terminator `at` stays where it was. With one it moves on even if the text turns out
  // not to be UTF-8 and null is returned.
  if (zero == std::string_view::npos) return Value();
  Value t = f_u_text_of(bytes(body.substr(at, zero - at)));
  at = zero + 1;
  return t;
}

// The role list holds transactional versions, so a match by name alone could pick one that is not
// committed. The first committed version with the name wins, and null means there is none.
Value committed_role(const Value& state, const Value& user) {
  for (const Value& role : list_items(state, server::kRoles)) {
    if (rt::r_eq(get(role, role_slot::kName), user).as_bool() && f_ro_role_committed(state, role)) return role;
  }
  return Value();
}

std::string md5_hex(std::string_view data) { return rt::hex(f_hs_md5(bytes(data)).bytes_view()); }

// [attribute letter, value] pairs of a SCRAM message, or empty for a part
// that is not "x=...".
bool scram_attrs(std::string_view text, std::vector<std::pair<char, std::string_view>>& out) {
  size_t at = 0;
  for (;;) {
    size_t comma = text.find(',', at);
    std::string_view part = text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    // An empty value is accepted but an empty part is not: "n=,r=abc" yields ('n', "") and ('r',
    // "abc"), while a trailing comma makes the whole message fail. Only the second character is
    // tested for '=', so base64 padding inside a value survives. The values are views into the
    // caller's text and must not outlive it.
    if (part.size() < 2 || part[1] != '=' || uint8_t(part[0]) >= 0x80) return false;
    out.emplace_back(part[0], part.substr(2));
    if (comma == std::string_view::npos) return true;
    at = comma + 1;
  }
}

// The secret sits in the SCRAM key cache under a null user and is drawn once. Drawing it anew
// would change the salt shown to an unknown user between attempts.
Value mock_secret(const Value& state) {
  rt::ValueList& cache = list_items(state, server::kScramKeys);
  for (const Value& entry : cache) {
    if (get(entry, key_cache_slot::kUser).is_null()) return get(entry, key_cache_slot::kKeys);
  }
  Value secret = f_sv_random(state, Value(), num(kMockSecretBytes));
  cache.push_back(Value::list({Value(), secret}));
  return secret;
}

// Same layout as real keys, but with StoredKey and ServerKey null. f_sv_scram_final takes the null
// StoredKey as the sign that the login must fail, whatever the proof.
Value mock_keys(const Value& state, const Value& user) {
  Value mac = f_hs_hmac(text("sha256"), mock_secret(state), rt::r_utf8(user));
  return Value::list({rt::r_bytes_slice(mac, num(0), num(kSaltBytes)), num(kPlainIterations), Value(), Value()});
}

}  // namespace

Value f_sv_auth_method(const Value& state) {
  for (const Value& entry : list_items(state, server::kConfig)) {
    if (entry.is_list() && is(get(entry, config::kKey), "auth")) return get(entry, config::kValue);
  }
  return text("trust");
}

// A committed role without a password falls through to the configuration. There the first "user"
// entry with that name ends the search, even when it carries no secret and the result is null.
Value f_sv_user_password(const Value& state, const Value& user) {
  Value role = committed_role(state, user);
  if (!role.is_null() && !get(role, role_slot::kPassword).is_null()) return get(role, role_slot::kPassword);
  for (const Value& entry : list_items(state, server::kConfig)) {
    if (entry.is_list() && is(get(entry, config::kKey), "user") && rt::r_eq(get(entry, config::kValue), user).as_bool()) {
      return entry.items().size() > config::kSecret ? get(entry, config::kSecret) : Value();
    }
  }
  return Value();
}

// Looks at the prefix only, so it is also true for a verifier that f_sv_scram_parse rejects.
bool f_sv_stored_scram(const Value& state, const Value& user) {
  Value secret = f_sv_user_password(state, user);
  return secret.is_text() && starts(secret.text_view(), "SCRAM-SHA-256$");
}

// Checks a clear-text password against any of the three secret forms. The verifier forms are
// recognised first, and only what is neither is compared as a plain password.
bool f_sv_password_matches(const Value& session, const Value& secret, const Value& password) {
  std::string_view s = rt::r_text(secret).text_view();
  if (starts(s, "SCRAM-SHA-256$")) {
    Value keys = f_sv_scram_parse(secret);
    if (keys.is_null()) return false;
    // The key derivation is repeated with the salt and iteration count of the stored verifier,
    // since other values would give a different StoredKey for the same password.
    Value mine = f_ro_scram_keys(rt::r_utf8(password), get(keys, scram_keys_slot::kSalt),
                                 get(keys, scram_keys_slot::kIterations));
    return get(mine, scram_keys_slot::kStoredKey).bytes_view() == get(keys, scram_keys_slot::kStoredKey).bytes_view();
  }
  if (f_sv_is_md5_secret(secret)) {
    // The user name is appended after the password before hashing: password "pw" of user "bob" is
    // hashed as "pwbob".
    std::string plain(rt::r_text(password).text_view());
    plain += rt::r_text(get(session, sess::kUser)).text_view();
    return s == "md5" + md5_hex(plain);
  }
  return s == rt::r_text(password).text_view();
}

bool f_sv_password_expired(const Value& state, const Value& user) {
  const Value& clock = get(state, server::kClock);
  for (const Value& role : list_items(state, server::kRoles)) {
    if (!rt::r_eq(get(role, role_slot::kName), user).as_bool() || !f_ro_role_committed(state, role)) continue;
    const Value& until = get(role, role_slot::kValidUntil);
    // No integer expiry means this version never expires.
    if (!until.is_int()) continue;
    // Without a clock an expiry cannot be judged: the login is refused.
    if (!clock.is_int()) return true;
    // The comparison is strict: with an expiry of 100 the password still works at clock 100 and is
    // refused at 101.
    return rt::truth(rt::r_lt(until, clock));
  }
  return false;
}

Value f_sv_auth_failed(const Value& state, const Value& session) { return failed(state, session); }

// Last step of the clear-text and MD5 logins, once the password has been proven. SCRAM does not
// pass through here, because it has to test the expiry before it sends its own signature.
Value f_sv_password_ok(const Value& state, const Value& session) {
  if (f_sv_password_expired(state, get(session, sess::kUser))) return failed(state, session);
  return f_sv_auth_ok(state, session);
}

// The expected answer is "md5" followed by the hex MD5 of an inner hex hash and the raw salt bytes
// sent to this session.
Value f_sv_md5_response(const Value& state, const Value& session, const Value& body) {
  size_t at = 0;
  Value response = cstr_at(rt::r_bytes(body).bytes_view(), at);
  Value secret = f_sv_user_password(state, get(session, sess::kUser));
  if (response.is_null() || !secret.is_text()) return failed(state, session);
  std::string inner;
  if (f_sv_is_md5_secret(secret)) {
    // A stored MD5 secret already is "md5" plus the inner hash of password and user name, so
    // dropping three characters gives the value the other branch has to compute.
    inner = std::string(secret.text_view().substr(3));
  } else {
    inner = md5_hex(std::string(secret.text_view()) + std::string(get(session, sess::kUser).text_view()));
  }
  inner += get(get(session, sess::kAuth), exchange_slot::kSalt).bytes_view();
  if (response.text_view() != "md5" + md5_hex(inner)) return failed(state, session);
  return f_sv_password_ok(state, session);
}

// The cache is consulted before the role's password, so keys derived from an old password stay in
// use until f_ro_forget_secret drops them. The result is null for a malformed stored verifier,
// which the caller must handle.
Value f_sv_scram_secret(const Value& state, const Value&, const Value& user) {
  for (const Value& entry : list_items(state, server::kScramKeys)) {
    if (rt::r_eq(get(entry, key_cache_slot::kUser), user).as_bool()) return get(entry, key_cache_slot::kKeys);
  }
  Value secret = f_sv_user_password(state, user);
  // An MD5 secret does not contain the password, so no SCRAM keys can be derived from it. Such a
  // user gets mock keys, just like one without a secret.
  if (!secret.is_text() || f_sv_is_md5_secret(secret)) return mock_keys(state, user);
  if (starts(secret.text_view(), "SCRAM-SHA-256$")) return f_sv_scram_parse(secret);
  Value salt = f_sv_random(state, Value(), num(kSaltBytes));
  Value keys = f_ro_scram_keys(rt::r_utf8(secret), salt, num(kPlainIterations));
  // Caching keeps the salt the same on later logins and saves repeating the derivation.
  list_items(state, server::kScramKeys).push_back(Value::list({user, keys}));
  return keys;
}

// Reads a message such as "n,,n=,r=abc": the channel-binding flag, an empty authorization
// identity, then the bare part. The name in "n" is not used, as the user of the session counts.
Value f_sv_scram_first(const Value& state, const Value& session, const Value& message) {
  std::string_view m = rt::r_text(message).text_view();
  char flag = m.empty() ? '\0' : m[0];
  if (flag == 'p') {
    return malformed(state, session,
                     "The client selected SCRAM-SHA-256-PLUS, but the SCRAM message does not include channel binding "
                     "data.");
  }
  if ((flag != 'n' && flag != 'y') || m.size() < 2 || m[1] != ',') {
    return malformed(state, session, "Unexpected channel-binding flag.");
  }
  if (m.size() > 2 && m[2] == 'a') {
    return fatal(state, session, "0A000", "client uses authorization identity, but it is not supported");
  }
  if (m.size() < 3 || m[2] != ',') return malformed(state, session, "Comma expected.");
  std::string_view bare = m.substr(3);
  std::vector<std::pair<char, std::string_view>> attrs;
  if (!scram_attrs(bare, attrs) || attrs.size() < 2 || attrs[0].first != 'n' || attrs[1].first != 'r') {
    return malformed(state, session, "Expected attribute \"n\" and \"r\".");
  }
  if (attrs.size() > 2) return fatal(state, session, "0A000", "client requires an unsupported SCRAM extension");
  const Value& user = get(session, sess::kUser);
  Value keys = f_sv_scram_secret(state, session, user);
  // A malformed stored verifier does not end the login here. The exchange goes on with mock keys
  // and fails at the proof.
  if (keys.is_null()) keys = mock_keys(state, user);
  std::string nonce(attrs[1].second);
  // The server's part is appended to the client's nonce, so the final message must repeat both.
  // Base64 has no comma and cannot break the attribute syntax.
  nonce += f_hs_base64(f_sv_random(state, session, num(kNonceBytes))).text_view();
  std::string server_first = "r=" + nonce + ",s=";
  server_first += f_hs_base64(get(keys, scram_keys_slot::kSalt)).text_view();
  server_first += ",i=" + rt::integer_text(get(keys, scram_keys_slot::kIterations));
  // The bare part and server-first are stored exactly as exchanged, because the proof is computed
  // over their bytes. The new form also makes f_sv_scram_message treat the next message as the
  // final one, and the flag decides which binding text that message must echo.
  put(session, sess::kAuth,
      Value::list({text("scram-final"), text(bare), text(server_first), text(nonce), text(flag == 'y' ? "eSws" : "biws"),
                   keys}));
  request(session, 11, server_first);
  return session;
}

Value f_sv_scram_final(const Value& state, const Value& session, const Value& message) {
  std::string_view m = rt::r_text(message).text_view();
  const Value& ex = get(session, sess::kAuth);
  std::vector<std::pair<char, std::string_view>> attrs;
  // "c" and "r" must lead and the proof must come last. Attributes between them are accepted
  // unread, but they remain part of the signed text.
  if (!scram_attrs(m, attrs) || attrs.size() < 3 || attrs[0].first != 'c' || attrs[1].first != 'r' ||
      attrs.back().first != 'p') {
    return malformed(state, session, "Expected attribute \"c\".");
  }
  if (attrs[0].second != get(ex, exchange_slot::kBinding).text_view()) {
    return fatal(state, session, "28000", "SCRAM channel binding check failed");
  }
  if (attrs[1].second != get(ex, exchange_slot::kNonce).text_view()) {
    return malformed(state, session, "Nonce does not match.");
  }
  std::string_view proof_text = attrs.back().second;
  Value proof = f_hs_unbase64(text(proof_text));
  if (proof.is_null()) return failed(state, session);
  // The proof is XORed with a SHA-256 HMAC, so it must have that length of 32 bytes.
  if (proof.bytes_view().size() != 32) return malformed(state, session, "Malformed proof in client-final-message.");
  const Value& keys = get(ex, exchange_slot::kKeys);
  if (get(keys, scram_keys_slot::kStoredKey).is_null()) return failed(state, session);
  std::string auth_message(get(ex, exchange_slot::kBare).text_view());
  auth_message += ",";
  auth_message += get(ex, exchange_slot::kServerFirst).text_view();
  auth_message += ",";
  // Cuts ",p=" and the proof, since a proof cannot cover itself. "c=biws,r=abc,p=XYZ=" has 19
  // characters; less 4 for the proof and 3 for ",p=" leaves the 12 of "c=biws,r=abc".
  auth_message += m.substr(0, m.size() - proof_text.size() - 3);
  Value sha = text("sha256");
  Value signature = f_hs_hmac(sha, get(keys, scram_keys_slot::kStoredKey), bytes(auth_message));
  // The client sends its key XORed with this signature, so a second XOR recovers the key. Its
  // SHA-256 must equal StoredKey, which proves the password without the server holding it.
  Value client_key = f_hs_xor(proof, signature);
  if (f_hs_sha256(client_key).bytes_view() != get(keys, scram_keys_slot::kStoredKey).bytes_view() ||
      f_sv_password_expired(state, get(session, sess::kUser))) {
    return failed(state, session);
  }
  // Computed only after the proof and the expiry have passed, so a refused client never receives a
  // signature made with ServerKey.
  Value server_signature = f_hs_hmac(sha, get(keys, scram_keys_slot::kServerKey), bytes(auth_message));
  std::string final_message = "v=";
  final_message += f_hs_base64(server_signature).text_view();
  request(session, 12, final_message);
  // The exchange is cleared only now, after its keys and texts have been used for the last time.
  put(session, sess::kAuth, Value());
  return f_sv_auth_ok(state, session);
}

// The first message carries the mechanism name, a zero byte and a four-byte length before the
// SCRAM text; the final one is SCRAM text alone. After "SCRAM-SHA-256" and its zero `at` is 14, so
// the data starts at 18.
Value f_sv_scram_message(const Value& state, const Value& session, const Value& body) {
  std::string_view b = rt::r_bytes(body).bytes_view();
  std::string_view data = b;
  if (is(get(get(session, sess::kAuth), exchange_slot::kForm), "scram-first")) {
    size_t at = 0;
    Value mechanism = cstr_at(b, at);
    if (!is(mechanism, "SCRAM-SHA-256")) {
      return fatal(state, session, "08P01", "client selected an invalid SASL authentication mechanism");
    }
    // A recognised mechanism means a terminator was found, so `at` is at most the body size and
    // the subtraction cannot wrap. The test also keeps the substr below within the body.
    if (b.size() - at < 4) return malformed(state, session, "The message is empty.");
    data = b.substr(at + 4);
  }
  Value message = f_u_text_of(bytes(data));
  if (message.is_null()) return malformed(state, session, "The message is not valid UTF-8.");
  if (is(get(get(session, sess::kAuth), exchange_slot::kForm), "scram-first")) {
    return f_sv_scram_first(state, session, message);
  }
  return f_sv_scram_final(state, session, message);
}

Value f_sv_password(const Value& state, const Value& session, const Value& body) {
  const Value& ex = get(session, sess::kAuth);
  // The same client message type serves every method, and the session's auth slot tells them
  // apart: a list means MD5 or SCRAM, anything else a clear-text password.
  if (ex.is_list() && is(get(ex, exchange_slot::kForm), "md5")) return f_sv_md5_response(state, session, body);
  if (ex.is_list()) return f_sv_scram_message(state, session, body);
  size_t at = 0;
  Value password = cstr_at(rt::r_bytes(body).bytes_view(), at);
  Value secret = f_sv_user_password(state, get(session, sess::kUser));
  if (!secret.is_text() || password.is_null()) return failed(state, session);
  if (!f_sv_password_matches(session, secret, password)) return failed(state, session);
  return f_sv_password_ok(state, session);
}

}  // namespace pg_library
