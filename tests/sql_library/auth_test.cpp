// Authentication at the server step, as a client sees it on the wire: the
// SCRAM exchange, clear-text and MD5 answers, and the mended rules (a stored
// verifier wins over a configured password, VALID UNTIL without a clock
// refuses, stored iteration counts are capped, mock salts are keyed by a
// secret of the server's own).
#include <gtest/gtest.h>

#include <string>

#include "digest/values.h"
#include "sql/library/library.h"
#include "sql/roles/roles.h"
#include "sql/server/auth.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;

Value text(std::string_view s) { return Value::text(s); }

// The one-byte view over type is needed because Value::text takes a view, not a char. The packet
// builder under test adds the length word, so callers pass the bare body.
std::string frame(char type, std::string_view body) {
  return std::string(f_pl_packet(Value::text(std::string_view(&type, 1)), Value::bytes(body)).bytes_view());
}
std::string z(std::string_view s) { return std::string(s) + std::string(1, '\0'); }

// Builds the one client message that has no type byte. The brace list keeps the zero bytes of
// protocol 3.0, which a C string literal would cut off. The length counts its own four bytes: for
// "bob" the body is 4+5+4+9+9+1 = 32 bytes, so the prefix is 0, 0, 0, 36.
std::string startup(std::string_view user) {
  std::string body = {0, 3, 0, 0};
  body += z("user") + z(user) + z("database") + z("postgres") + std::string(1, '\0');
  std::string out;
  uint32_t len = uint32_t(body.size() + 4);
  for (int s = 24; s >= 0; s -= 8) out.push_back(char(len >> s));
  return out + body;
}

// One connection on a server state. send takes no new state from the answer, so successive
// messages, and several clients of one server, work on the Value they were given. Clock and
// entropy are fixed so that runs repeat; a test that needs others must replace them before the
// send they should affect.
struct Client {
  Value state;
  int64_t id;
  Value clock = Value::integer(1765000000000000);
  Value entropy = Value::bytes(std::string(32, '\x01'));
  bool closed = false;

  std::string send(std::string_view bytes) {
    Value answer = f_pg_server(Value::list({text("data"), state, Value::integer(id), Value::bytes(bytes), clock, entropy}));
    std::string out;
    for (const Value& o : list_items(answer, server_answer::kMessages)) out += get(o, output_entry::kBytes).bytes_view();
    // Describes the latest send only, and any entry in the closed list counts, whichever
    // connection it names.
    closed = !list_items(answer, server_answer::kClosed).empty();
    return out;
  }
};

// Must run before the first send of that id. Clients sharing a state need different ids. Clock and
// entropy are null here, so the server first gets them with the client's data.
Client connect(const Value& state, int64_t id) {
  f_pg_server(Value::list({text("connect"), state, Value::integer(id), Value::integer(id), Value(), Value()}));
  return Client{state, id};
}

Value server(std::string_view method, std::string_view user, std::string_view password) {
  Value config = Value::list({Value::list({text("auth"), text(method)}),
                              Value::list({text("user"), text(user), text(password)})});
  return get(f_pg_server(Value::list({text("init"), Value(), config})), server_answer::kState);
}

// The code of the first authentication request, or -1.
int auth_code(const std::string& out) {
  // Type byte, four length bytes and four code bytes, high byte first, put the low byte of the
  // code at index 8. That byte is enough for the codes tested here, 3 to 12.
  if (out.size() < 9 || out[0] != 'R') return -1;
  return int(uint8_t(out[8]));
}
// ReadyForQuery in the idle state. It follows other messages in the same output, hence the search;
// the explicit size 6 keeps the zero bytes in the pattern.
bool admitted(const std::string& out) { return out.find(std::string("Z\0\0\0\5I", 6)) != std::string::npos; }
std::string error_field(const std::string& out, char code) {
  // An 'E' may also occur inside other text, so it counts only if the byte after its four length
  // bytes is 'S', the code of the first error field.
  size_t e = out.find('E');
  while (e != std::string::npos && (e + 5 > out.size() || out[e + 5] != 'S')) e = out.find('E', e + 1);
  if (e == std::string::npos) return "";
  size_t at = e + 5;
  // Each field is a code byte and a zero-terminated text, and a lone zero ends the list. In
  // "SERROR\0C28P01\0\0", asking for 'C' skips the first field and gives 28P01; an absent code
  // gives "".
  while (at < out.size() && out[at] != '\0') {
    char c = out[at++];
    size_t zero = out.find('\0', at);
    if (c == code) return out.substr(at, zero - at);
    at = zero + 1;
  }
  return "";
}

// A SCRAM login with `password`: the server's output after the final message.
std::string scram_login(Client& c, std::string_view user, std::string_view password, std::string* salt_seen = nullptr) {
  std::string out = c.send(startup(user));
  EXPECT_EQ(auth_code(out), 10);
  // "n,," declines channel binding, and the user name is left empty because the startup message
  // already gave it.
  std::string first = "n,,n=,r=fyko+d2lbbFgONRv9qkxdawL";
  std::string init = z("SCRAM-SHA-256");
  // The mechanism name is followed by the length of the SCRAM text, high byte first: 32 here, so
  // 0, 0, 0, 32.
  for (int s = 24; s >= 0; s -= 8) init.push_back(char(uint32_t(first.size()) >> s));
  out = c.send(frame('p', init + first));
  // Without a continue request there is nothing to prove, so the caller gets this output to
  // inspect.
  if (auth_code(out) != 11) return out;
  std::string server_first = out.substr(9);
  // For "r=abcX,s=QUI=,i=16", s is 6 and i is 13: the nonce is the 4 characters from 2, the salt
  // the 4 from 9, and the count starts at 16.
  size_t s = server_first.find(",s="), i = server_first.find(",i=");
  std::string nonce = server_first.substr(2, s - 2);
  std::string salt_text = server_first.substr(s + 3, i - s - 3);
  if (salt_seen) *salt_seen = salt_text;
  Value salt = f_hs_unbase64(text(salt_text));
  int64_t iterations = std::stoll(server_first.substr(i + 3));
  Value keys = f_ro_scram_keys(Value::bytes(password), salt, Value::integer(iterations));
  std::string without_proof = "c=biws,r=" + nonce;
  // The signed text must match the server's byte for byte: the first message without "n,,", the
  // server's reply as received, and the final message without its proof. "biws" is the base64 of
  // "n,,".
  std::string auth = first.substr(3) + "," + server_first + "," + without_proof;
  Value sha = text("sha256");
  Value salted = f_hs_pbkdf2_sha256(Value::bytes(password), salt, Value::integer(iterations));
  Value client_key = f_hs_hmac(sha, salted, Value::bytes("Client Key"));
  Value signature = f_hs_hmac(sha, get(keys, scram_keys_slot::kStoredKey), Value::bytes(auth));
  // XOR hides the client key under the signature. A server holding the stored key can compute the
  // same signature, recover the client key and check its hash.
  std::string proof(f_hs_base64(f_hs_xor(client_key, signature)).text_view());
  return c.send(frame('p', without_proof + ",p=" + proof));
}

// Returns a null Value for an unknown name. The tests rely on a put through the returned Value
// reaching the role inside the state.
Value role_named(const Value& state, std::string_view name) {
  for (const Value& role : list_items(state, server::kRoles)) {
    if (get(role, role_slot::kName).text_view() == name) return role;
  }
  return Value();
}

TEST(Authentication, ScramRightAndWrongPassword) {
  Value state = server("scram-sha-256", "alice", "pencil");
  Client ok = connect(state, 1);
  std::string done = scram_login(ok, "alice", "pencil");
  EXPECT_EQ(done.substr(0, 1), "R");
  // The final SCRAM message comes first in the output, and admission follows in the same answer.
  EXPECT_EQ(auth_code(done), 12);
  EXPECT_TRUE(admitted(done));
  Client bad = connect(state, 2);
  std::string refused = scram_login(bad, "alice", "wrong");
  EXPECT_EQ(error_field(refused, 'C'), "28P01");
  EXPECT_EQ(error_field(refused, 'M'), "password authentication failed for user \"alice\"");
  EXPECT_TRUE(bad.closed);
}

TEST(Authentication, ClearTextAndMd5Answers) {
  Value state = server("password", "alice", "pencil");
  Client c = connect(state, 1);
  EXPECT_EQ(auth_code(c.send(startup("alice"))), 3);
  EXPECT_TRUE(admitted(c.send(frame('p', z("pencil")))));
  Value md5_state = server("md5", "bob", "pw");
  Client m = connect(md5_state, 1);
  std::string out = m.send(startup("bob"));
  ASSERT_EQ(auth_code(out), 5);
  std::string salt = out.substr(9, 4);
  // The outer hash covers the hexadecimal text of the inner digest, not its raw bytes, followed by
  // the four salt bytes. The inner one hashes the password and then the user name.
  std::string inner = rt::hex(f_hs_md5(Value::bytes("pwbob")).bytes_view());
  std::string response = "md5" + rt::hex(f_hs_md5(Value::bytes(inner + salt)).bytes_view());
  EXPECT_TRUE(admitted(m.send(frame('p', z(response)))));
}

TEST(Authentication, StoredVerifierWinsOverConfiguredPassword) {
  Value state = server("password", "alice", "old");
  // What ALTER ROLE alice PASSWORD 'new' stores.
  put(role_named(state, "alice"), role_slot::kPassword,
      f_ro_scram_text(f_ro_scram_keys(Value::bytes("new"), Value::bytes("0123456789abcdef"), Value::integer(16))));
  // Both clients answer in clear text, so the server has to check a plain password against a SCRAM
  // verifier.
  Client old_pw = connect(state, 1);
  old_pw.send(startup("alice"));
  EXPECT_EQ(error_field(old_pw.send(frame('p', z("old"))), 'C'), "28P01");
  Client new_pw = connect(state, 2);
  new_pw.send(startup("alice"));
  EXPECT_TRUE(admitted(new_pw.send(frame('p', z("new")))));
}

TEST(Authentication, ValidUntilRefusesWhileTheClockIsUnknown) {
  Value state = server("password", "alice", "pencil");
  // The limit counts microseconds from 2000, while the clock counts them from 1970; the
  // 946684800000000 added below is the distance between the two.
  put(role_named(state, "alice"), role_slot::kValidUntil, Value::integer(900000000000000));
  Client no_clock = connect(state, 1);
  no_clock.clock = Value();
  no_clock.send(startup("alice"));
  EXPECT_EQ(error_field(no_clock.send(frame('p', z("pencil"))), 'C'), "28P01");
  // With a clock: at the very microsecond still valid, one after expired.
  for (auto [clock, ok] : {std::pair{int64_t(900000000000000) + 946684800000000, true},
                           std::pair{int64_t(900000000000001) + 946684800000000, false}}) {
    Client c = connect(state, ok ? 2 : 3);
    c.clock = Value::integer(clock);
    c.send(startup("alice"));
    EXPECT_EQ(admitted(c.send(frame('p', z("pencil")))), ok);
  }
}

TEST(Authentication, StoredIterationCountsBeyondTheCapAreMalformed) {
  Value state = server("password", "alice", "pencil");
  Value keys = f_ro_scram_keys(Value::bytes("pencil"), Value::bytes("salt"), Value::integer(2));
  std::string verifier(f_ro_scram_text(keys).text_view());
  // Only the count changes: everything from the first colon on, salt and keys, is kept. 2147483648
  // is one more than a signed 32-bit integer holds.
  std::string huge = "SCRAM-SHA-256$2147483648" + verifier.substr(verifier.find(':'));
  put(role_named(state, "alice"), role_slot::kPassword, text(huge));
  Client c = connect(state, 1);
  c.send(startup("alice"));
  // The password is the right one, yet the client sees the same code as for a wrong one.
  EXPECT_EQ(error_field(c.send(frame('p', z("pencil"))), 'C'), "28P01");
  EXPECT_TRUE(f_sv_scram_parse(text(huge)).is_null());
  // The untouched verifier parses, so the count alone causes the rejection.
  EXPECT_FALSE(f_sv_scram_parse(text(verifier)).is_null());
}

TEST(Authentication, MockSaltIsStablePerNameAndKeyedByTheServer) {
  Value first = server("scram-sha-256", "alice", "pencil");
  std::string a1, a2, other;
  Client c1 = connect(first, 1), c2 = connect(first, 2), c3 = connect(first, 3);
  // No role "ghost" exists, but the exchange still runs as far as a salt and fails only at the
  // proof.
  EXPECT_EQ(error_field(scram_login(c1, "ghost", "x", &a1), 'C'), "28P01");
  // Different entropy on a later login must not change the salt of the same name.
  c2.entropy = Value::bytes(std::string(32, '\x07'));
  scram_login(c2, "ghost", "x", &a2);
  EXPECT_EQ(a1, a2);
  // This client has the same entropy as the first, so the name makes the difference.
  scram_login(c3, "phantom", "x", &other);
  EXPECT_NE(a1, other);
  // Another server draws another secret: the salt of a name is its own.
  Value second = server("scram-sha-256", "alice", "pencil");
  Client d = connect(second, 1);
  // Both servers have the same configuration, so differing entropy has to be in place before the
  // first login.
  d.entropy = Value::bytes(std::string(32, '\x09'));
  std::string b;
  scram_login(d, "ghost", "x", &b);
  EXPECT_NE(a1, b);
}

TEST(Authentication, ShortProofIsMalformedForEveryUser) {
  for (const char* user : {"alice", "ghost"}) {
    Value state = server("scram-sha-256", "alice", "pencil");
    Client c = connect(state, 1);
    c.send(startup(user));
    std::string first = "n,,n=,r=abc";
    std::string init = z("SCRAM-SHA-256");
    for (int s = 24; s >= 0; s -= 8) init.push_back(char(uint32_t(first.size()) >> s));
    std::string out = c.send(frame('p', init + first));
    // Nine header bytes and "r=" put the nonce at 11, so its length is the position of ",s=" less
    // 11.
    std::string nonce = out.substr(9 + 2, out.find(",s=") - 11);
    // A SCRAM-SHA-256 proof is 32 bytes long; this one is valid base64 but a byte short.
    std::string proof(f_hs_base64(Value::bytes(std::string(31, 'x'))).text_view());
    std::string refused = c.send(frame('p', "c=biws,r=" + nonce + ",p=" + proof));
    // A protocol error rather than 28P01, and the same for a known and an unknown name, so the
    // reply does not reveal which roles exist.
    EXPECT_EQ(error_field(refused, 'C'), "08P01") << user;
    EXPECT_EQ(error_field(refused, 'D'), "Malformed proof in client-final-message.") << user;
  }
}

}  // namespace
}  // namespace pg_library
