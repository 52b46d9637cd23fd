// Password verifiers as roles store them: PostgreSQL's md5 and SCRAM-SHA-256
// forms. A SCRAM salt comes from the step's random stream; a step without
// entropy cannot make one, and the statement fails on the wire (0A000)
// instead of the step raising mid-statement.
#include "digest/random_stream.h"
#include "digest/values.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"

namespace pg_library {

namespace {

using rt::Value;

constexpr int64_t kDefaultIterations = 4096;
constexpr size_t kSaltBytes = 16;

bool starts_with(const Value& text, std::string_view prefix) {
  return text.is_text() && text.text_view().substr(0, prefix.size()) == prefix;
}

Value utf8(std::string_view s) { return Value::bytes(s); }

}  // namespace

bool f_sv_is_md5_secret(const Value& text) {
  return starts_with(text, "md5") && int_of(f_u_tlen(text)) == 35;
}

Value f_ro_step_stream(const Value& server) {
  Value& stream = ref(server, server::kRandom);
  if (stream.is_null()) {
    const Value& entropy = get(server, server::kEntropy);
    if (entropy.is_null()) return Value();
    stream = f_rs_seed(entropy);
  }
  return stream;
}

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

Value f_ro_scram_keys(const Value& password, const Value& salt, const Value& iterations) {
  Value salted = f_hs_pbkdf2_sha256(password, salt, iterations);
  Value client_key = f_hs_hmac(Value::text("sha256"), salted, utf8("Client Key"));
  Value server_key = f_hs_hmac(Value::text("sha256"), salted, utf8("Server Key"));
  return Value::list({salt, iterations, f_hs_sha256(client_key), server_key});
}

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
  if (starts_with(password, "SCRAM-SHA-256$") || f_sv_is_md5_secret(password)) return password;
  std::string plain(rt::r_text(password).text_view());
  if (encryption.is_text() && encryption.text_view() == "md5") {
    plain += rt::r_text(role_name).text_view();
    return Value::text("md5" + rt::hex(f_hs_md5(utf8(plain)).bytes_view()));
  }
  Value count = num(kDefaultIterations);
  if (iterations.is_text()) {
    Value parsed = f_u_parse_int(iterations);
    if (rt::truth(get(parsed, parsed_int_slot::kOk))) count = get(parsed, parsed_int_slot::kValue);
  } else if (iterations.is_int()) {
    count = iterations;
  }
  int64_t n = 0;
  if (!rt::to_int64(count, n) || n < 1 || n > kMaxPbkdf2Iterations) count = num(kDefaultIterations);
  Value stream = f_ro_step_stream(get(ctx, ctx::kServer));
  if (stream.is_null()) {
    ex_fail(ctx, "0A000", "password encryption needs entropy, and this host supplies none");
    return Value();
  }
  Value salt = f_rs_bytes(stream, num(kSaltBytes));
  return f_ro_scram_text(f_ro_scram_keys(utf8(plain), salt, count));
}

}  // namespace pg_library
