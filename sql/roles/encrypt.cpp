// Password verifiers as roles store them: PostgreSQL's md5 and SCRAM-SHA-256
// forms. A SCRAM salt comes from the step's random stream; a step without
// entropy cannot make one, and the statement fails on the wire (0A000)
// instead of the step raising mid-statement.
//
// A given text is kept as a verifier only when the server can read it back
// (f_sv_scram_parse, or "md5" and 32 lower-case hexadecimal digits);
// anything else, however much it looks like one, is hashed as the password
// it is, so the role can log in with what was written. No role keeps the
// empty password, given plain or as a verifier: it is cleared.
#include "digest/random_stream.h"
#include "digest/values.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"

namespace pg_library {

namespace {

using rt::Value;

// Stands in when the iteration setting is absent, unreadable or out of range.
constexpr int64_t kDefaultIterations = 4096;
constexpr size_t kSaltBytes = 16;

// substr shortens itself to the text's length, so a text shorter than the prefix compares unequal
// instead of raising.
bool starts_with(const Value& text, std::string_view prefix) {
  return text.is_text() && text.text_view().substr(0, prefix.size()) == prefix;
}

Value utf8(std::string_view s) { return Value::bytes(s); }

Value text_of(std::string_view s) { return Value::text(std::string(s)); }

// The role name acts as the salt, so equal passwords differ between roles, and a verifier stops
// matching once its role is renamed.
std::string md5_verifier(std::string plain, const Value& role_name) {
  plain += rt::r_text(role_name).text_view();
  return "md5" + rt::hex(f_hs_md5(utf8(plain)).bytes_view());
}

bool well_formed_md5(const Value& text) {
  // This test comes first because it proves the value is a text of at least three characters,
  // which substr(3) needs.
  if (!f_sv_is_md5_secret(text)) return false;
  for (char c : text.text_view().substr(3)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Whether a readable verifier is one of the empty password.
bool verifies_empty(const Value& verifier, const Value& scram, const Value& role_name) {
  // A null scram means the caller recognised the md5 form, so comparing with the md5 of the empty
  // password is enough.
  if (scram.is_null()) return verifier.text_view() == md5_verifier("", role_name);
  // The empty password is run through the verifier's own salt and iteration count; equal keys then
  // mean that the verifier accepts it. This costs one full key derivation.
  Value mine = f_ro_scram_keys(utf8(""), get(scram, scram_keys_slot::kSalt), get(scram, scram_keys_slot::kIterations));
  return get(mine, scram_keys_slot::kStoredKey).bytes_view() == get(scram, scram_keys_slot::kStoredKey).bytes_view() &&
         get(mine, scram_keys_slot::kServerKey).bytes_view() == get(scram, scram_keys_slot::kServerKey).bytes_view();
}

// The null returned is stored as the role's password, meaning it has none.
Value cleared(const Value& ctx) {
  ex_notice(ctx, "NOTICE", "00000", "empty string is not a valid password, clearing password");
  return Value();
}

}  // namespace

// Looks at prefix and length only, 3 + 32 = 35; well_formed_md5 also checks the digits.
bool f_sv_is_md5_secret(const Value& text) {
  return starts_with(text, "md5") && int_of(f_u_tlen(text)) == 35;
}

Value f_ro_step_stream(const Value& server) {
  // The reference points into the server, so the seeded stream is kept there and later calls
  // continue it. Seeding again on each call would restart it from the same entropy and repeat
  // salts.
  Value& stream = ref(server, server::kRandom);
  if (stream.is_null()) {
    const Value& entropy = get(server, server::kEntropy);
    if (entropy.is_null()) return Value();
    stream = f_rs_seed(entropy);
  }
  return stream;
}

// Splits name$count:salt$stored:server and returns the four values in the order f_ro_scram_keys
// uses, or null when any part is unreadable. The name before the first "$" is not examined, so
// f_ro_encrypt tests the prefix itself.
Value f_sv_scram_parse(const Value& verifier) {
  std::string_view v = rt::r_text(verifier).text_view();
  // With no first "$", d2 takes over npos, so the next line's single test covers both. For
  // "SCRAM-SHA-256$4096:..." d1 is 13, and the second part starts at "4096".
  size_t d1 = v.find('$'), d2 = d1 == std::string_view::npos ? d1 : v.find('$', d1 + 1);
  if (d2 == std::string_view::npos || v.find('$', d2 + 1) != std::string_view::npos) return Value();
  std::string_view second = v.substr(d1 + 1, d2 - d1 - 1), third = v.substr(d2 + 1);
  size_t c2 = second.find(':'), c3 = third.find(':');
  if (c2 == std::string_view::npos || second.find(':', c2 + 1) != std::string_view::npos) return Value();
  if (c3 == std::string_view::npos || third.find(':', c3 + 1) != std::string_view::npos) return Value();
  Value parsed = f_u_parse_int(text_of(second.substr(0, c2)));
  if (!rt::truth(get(parsed, parsed_int_slot::kOk))) return Value();
  int64_t count = 0;
  // The count is bounded before anyone derives keys with it, since the work grows with it.
  if (!rt::to_int64(get(parsed, parsed_int_slot::kValue), count) || count < 1 || count > kMaxPbkdf2Iterations) {
    return Value();
  }
  Value salt = f_hs_unbase64(text_of(second.substr(c2 + 1)));
  Value stored = f_hs_unbase64(text_of(third.substr(0, c3)));
  Value server_key = f_hs_unbase64(text_of(third.substr(c3 + 1)));
  if (salt.is_null() || stored.is_null() || server_key.is_null()) return Value();
  // Both keys are SHA-256 results, which are 32 bytes long.
  if (stored.bytes_view().size() != 32 || server_key.bytes_view().size() != 32) return Value();
  return Value::list({salt, num(count), stored, server_key});
}

// Rebuilds the cache without this role's entries, keeping the others in order. Entries are matched
// by name, so the caller must pass the name they were cached under.
Value f_ro_forget_secret(const Value& ctx, const Value& role_name) {
  rt::ValueList& cache = list_items(get(ctx, ctx::kServer), server::kScramKeys);
  rt::ValueList kept;
  for (const Value& entry : cache) {
    const Value& user = get(entry, key_cache_slot::kUser);
    if (!(user.is_text() && role_name.is_text() && user.text_view() == role_name.text_view())) kept.push_back(entry);
  }
  cache = std::move(kept);
  return ctx;
}

// Only the hash of the client key is returned, so the stored form lets the server check a client's
// proof without holding the key that makes one.
Value f_ro_scram_keys(const Value& password, const Value& salt, const Value& iterations) {
  Value salted = f_hs_pbkdf2_sha256(password, salt, iterations);
  Value client_key = f_hs_hmac(Value::text("sha256"), salted, utf8("Client Key"));
  Value server_key = f_hs_hmac(Value::text("sha256"), salted, utf8("Server Key"));
  return Value::list({salt, iterations, f_hs_sha256(client_key), server_key});
}

// Writes the form that f_sv_scram_parse reads back.
Value f_ro_scram_text(const Value& keys) {
  std::string out = "SCRAM-SHA-256$";
  out += rt::integer_text(get(keys, scram_keys_slot::kIterations));
  out += ":";
  out += f_hs_base64(get(keys, scram_keys_slot::kSalt)).text_view();
  out += "$";
  out += f_hs_base64(get(keys, scram_keys_slot::kStoredKey)).text_view();
  out += ":";
  out += f_hs_base64(get(keys, scram_keys_slot::kServerKey)).text_view();
  return Value::text(std::move(out));
}

Value f_ro_encrypt(const Value& ctx, const Value& role_name, const Value& password, const Value& encryption,
                   const Value& iterations) {
  // Verifiers are recognised before any hashing, otherwise a dumped one would be hashed again. A
  // text such as "md5abc" fails both tests and goes on as a plain password.
  Value scram = starts_with(password, "SCRAM-SHA-256$") ? f_sv_scram_parse(password) : Value();
  if (!scram.is_null() || well_formed_md5(password)) {
    return verifies_empty(password, scram, role_name) ? cleared(ctx) : password;
  }
  std::string plain(rt::r_text(password).text_view());
  if (plain.empty()) return cleared(ctx);
  // Any other method, null included, leads to SCRAM.
  if (encryption.is_text() && encryption.text_view() == "md5") return Value::text(md5_verifier(plain, role_name));
  Value count = num(kDefaultIterations);
  // The setting may arrive as text or as an integer; text that does not parse leaves the default
  // in place.
  if (iterations.is_text()) {
    Value parsed = f_u_parse_int(iterations);
    if (rt::truth(get(parsed, parsed_int_slot::kOk))) count = get(parsed, parsed_int_slot::kValue);
  } else if (iterations.is_int()) {
    count = iterations;
  }
  int64_t n = 0;
  // This is the range f_sv_scram_parse accepts, so the verifier written can be read again. A
  // setting of 0 gives 4096.
  if (!rt::to_int64(count, n) || n < 1 || n > kMaxPbkdf2Iterations) count = num(kDefaultIterations);
  Value stream = f_ro_step_stream(get(ctx, ctx::kServer));
  if (stream.is_null()) {
    ex_fail(ctx, "0A000", "password encryption needs entropy, and this host supplies none");
    return Value();
  }
  // Drawing the salt advances the shared stream, so the next password in the step gets different
  // bytes.
  Value salt = f_rs_bytes(stream, num(kSaltBytes));
  return f_ro_scram_text(f_ro_scram_keys(utf8(plain), salt, count));
}

}  // namespace pg_library
