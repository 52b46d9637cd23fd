// Digests, HMACs, password hashes, encodings, UUIDs and random bytes. The digests are the
// digest/ library's (OpenSSL's libcrypto); name-based UUIDs hash the
// namespace's 16 bytes and the name's UTF-8 bytes (MD5 for version 3, SHA-1
// for version 5) and set the version and variant bits; random UUIDs and
// bytes come only from the step's random stream.
#include <optional>
#include <string>

#include "digest/digest.h"
#include "digest/password_hash.h"
#include "digest/random_stream.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/functions.h"
#include "sql/types/types.h"

namespace pg_library {
namespace expr {
namespace {

using rt::Value;

// Text data hashes as its UTF-8 bytes.
std::string_view octets(const Value& v) { return v.is_text() ? v.text_view() : rt::r_bytes(v).bytes_view(); }

// Returns the digest as hex text, unlike the sha functions below, which return raw bytes. Like
// every Strict entry of kHash, it reads a[0] without a null check because call_func has already
// answered NULL for a NULL argument.
Value f_md5(const Value&, const Value&, const rt::ValueList& a) {
  return Value::text(digest::hex(digest::md5(octets(a[0]))));
}

Value sha(digest::Algorithm algorithm, const Value& data) {
  return Value::bytes(digest::digest(algorithm, octets(data)));
}
Value f_sha224(const Value&, const Value&, const rt::ValueList& a) { return sha(digest::Algorithm::Sha224, a[0]); }
Value f_sha256(const Value&, const Value&, const rt::ValueList& a) { return sha(digest::Algorithm::Sha256, a[0]); }
Value f_sha384(const Value&, const Value&, const rt::ValueList& a) { return sha(digest::Algorithm::Sha384, a[0]); }
Value f_sha512(const Value&, const Value&, const rt::ValueList& a) { return sha(digest::Algorithm::Sha512, a[0]); }

// The algorithm named by pgcrypto's type argument, or false after 22023.
bool algorithm_of(const Value& ctx, const Value& name, digest::Algorithm& out) {
  // Folds ASCII letters only, so the match does not depend on a locale: SHA256 and sha256 both
  // find the same entry. The error text quotes the folded name, not the spelling the caller used.
  std::string lower(name.text_view());
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
  static const std::pair<std::string_view, digest::Algorithm> kNames[] = {
      {"md5", digest::Algorithm::Md5},       {"sha1", digest::Algorithm::Sha1},
      {"sha224", digest::Algorithm::Sha224}, {"sha256", digest::Algorithm::Sha256},
      {"sha384", digest::Algorithm::Sha384}, {"sha512", digest::Algorithm::Sha512}};
  for (const auto& [n, algorithm] : kNames) {
    // The comma expression stores the algorithm and then returns true. On failure out stays unset,
    // so callers must return before reading it.
    if (n == lower) return out = algorithm, true;
  }
  fail(ctx, "22023", "Cannot use \"" + lower + "\": No such hash algorithm");
  return false;
}

Value f_digest(const Value& ctx, const Value&, const rt::ValueList& a) {
  digest::Algorithm algorithm;
  if (!algorithm_of(ctx, a[1], algorithm)) return Value();
  return Value::bytes(digest::digest(algorithm, octets(a[0])));
}

Value f_hmac(const Value& ctx, const Value&, const rt::ValueList& a) {
  digest::Algorithm algorithm;
  if (!algorithm_of(ctx, a[2], algorithm)) return Value();
  // The SQL arguments are data, key, type, so the first two change places for the library call.
  return Value::bytes(digest::hmac(algorithm, octets(a[1]), octets(a[0])));
}

// A failed conversion becomes the statement's error through ex_take, and the call yields NULL.
Value f_encode(const Value& ctx, const Value&, const rt::ValueList& a) { return ex_take(ctx, f_ty_encode(a[0], a[1])); }
Value f_decode(const Value& ctx, const Value&, const rt::ValueList& a) { return ex_take(ctx, f_ty_decode(a[0], a[1])); }

// The name follows the namespace bytes with no separator.
Value name_uuid(const Value& ns, const Value& name, bool sha1) {
  std::string input(rt::r_bytes(ns).bytes_view());
  input.append(name.text_view());
  std::string hash = sha1 ? digest::digest(digest::Algorithm::Sha1, input) : digest::digest(digest::Algorithm::Md5, input);
  // SHA-1 gives 20 bytes and loses its last four here; MD5 gives exactly 16.
  hash.resize(16);
  // The high half of byte 6 becomes the version and the low half keeps its hash bits: 0xAB turns
  // into 0x5B for SHA-1 and 0x3B for MD5.
  hash[6] = char((hash[6] & 0x0F) | (sha1 ? 0x50 : 0x30));
  // The top two bits become binary 10 and the low six stay, so 0xFF turns into 0xBF.
  hash[8] = char((hash[8] & 0x3F) | 0x80);
  return Value::bytes(std::move(hash));
}
Value f_uuid_v3(const Value&, const Value&, const rt::ValueList& a) { return name_uuid(a[0], a[1], false); }
Value f_uuid_v5(const Value&, const Value&, const rt::ValueList& a) { return name_uuid(a[0], a[1], true); }

Value f_gen_random_uuid(const Value& ctx, const Value&, const rt::ValueList&) {
  Value stream = step_stream(ctx, "gen_random_uuid");
  // step_stream has already recorded the 0A000 error when it returns null.
  if (stream.is_null()) return stream;
  return f_ty_uuid_v4(f_rs_bytes(stream, Value::integer(16)));
}

Value f_gen_random_bytes(const Value& ctx, const Value&, const rt::ValueList& a) {
  int64_t count = int_arg(a[0]);
  // Checked before the stream is requested, so a bad count reports 22023 even on a host without
  // entropy. 1 and 1024 are both accepted.
  if (count < 1 || count > 1024) {
    fail(ctx, "22023", "Length not in range");
    return Value();
  }
  Value stream = step_stream(ctx, "gen_random_bytes");
  if (stream.is_null()) return stream;
  return f_rs_bytes(stream, Value::integer(count));
}

Value f_crypt(const Value& ctx, const Value&, const rt::ValueList& a) {
  // The second argument is a setting from gen_salt or an earlier hash, which carries its own
  // setting; hashing a password against its stored hash gives that hash again.
  digest::CryptResult r = digest::crypt_password(octets(a[0]), octets(a[1]));
  if (r.outcome == digest::CryptOutcome::Hashed) return Value::text(r.hash);
  if (r.outcome == digest::CryptOutcome::Refused) {
    fail(ctx, "39000", "crypt(3) returned NULL");
  } else {
    fail(ctx, "22023", "invalid salt");
  }
  return Value();
}

// gen_salt(type[, rounds]): a new setting for crypt, salted from the step's
// random stream; rounds 0 or absent is the method's default.
Value f_gen_salt(const Value& ctx, const Value&, const rt::ValueList& a) {
  std::string type(a[0].text_view());
  for (char& c : type) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
  // A one-argument call and an explicit 0 take the same path.
  int64_t rounds = a.size() > 1 ? int_arg(a[1]) : 0;
  struct Method {
    std::string_view name, prefix;
    int64_t fallback, low, high;
    bool odd;
  };
  // Each row ends with the default, lowest and highest rounds and whether the count must be odd.
  // Rows with three zeros accept no explicit count except 0.
  static constexpr Method kMethods[] = {
      {"bf", "$2a$", 6, 4, 31, false},
      {"md5", "$1$", 0, 0, 0, false},
      {"des", "", 0, 0, 0, false},
      {"xdes", "_", 725, 1, 16777215, true},
  };
  const Method* method = nullptr;
  for (const Method& m : kMethods) {
    if (m.name == type) method = &m;
  }
  if (method == nullptr) {
    fail(ctx, "22023", "gen_salt: Unknown salt algorithm");
    return Value();
  }
  // Must come before the range check, since 0 lies below the minimum of bf and xdes.
  if (rounds == 0) rounds = method->fallback;
  // For example, bf refuses 3 and accepts 4, while xdes accepts 725 and refuses 726 for being
  // even.
  if (rounds < method->low || rounds > method->high || (method->odd && rounds % 2 == 0)) {
    fail(ctx, "22023", "gen_salt: Incorrect number of rounds");
    return Value();
  }
  // Requested only once the type and rounds are valid, so a rejected call draws nothing from the
  // stream.
  Value stream = step_stream(ctx, "gen_salt");
  if (stream.is_null()) return stream;
  Value random = f_rs_bytes(stream, Value::integer(16));
  // The cast cannot wrap: the range check has already excluded negative rounds.
  std::optional<std::string> made =
      digest::crypt_setting(method->prefix, static_cast<unsigned long>(rounds), rt::r_bytes(random).bytes_view());
  if (!made) {
    fail(ctx, "22023", "gen_salt: Incorrect number of rounds");
    return Value();
  }
  return Value::text(*made);
}

// The function table keeps pointers to these entries, so the array needs static lifetime.
// gen_random_uuid is None because it takes no arguments; gen_random_bytes is Strict, so a NULL
// count yields NULL without touching the stream.
const FunctionEntry kHash[] = {
    {"md5", Nulls::Strict, f_md5},
    {"sha224", Nulls::Strict, f_sha224},
    {"sha256", Nulls::Strict, f_sha256},
    {"sha384", Nulls::Strict, f_sha384},
    {"sha512", Nulls::Strict, f_sha512},
    {"pgcrypto_digest", Nulls::Strict, f_digest},
    {"pgcrypto_hmac", Nulls::Strict, f_hmac},
    {"encode", Nulls::Strict, f_encode},
    {"decode", Nulls::Strict, f_decode},
    {"uuid_generate_v3", Nulls::Strict, f_uuid_v3},
    {"uuid_generate_v5", Nulls::Strict, f_uuid_v5},
    {"gen_random_uuid", Nulls::None, f_gen_random_uuid},
    {"gen_random_bytes", Nulls::Strict, f_gen_random_bytes},
    {"crypt", Nulls::Strict, f_crypt},
    {"gen_salt", Nulls::Strict, f_gen_salt},
};

}  // namespace

FunctionFamily hash_functions() { return {kHash, std::size(kHash)}; }

}  // namespace expr
}  // namespace pg_library
