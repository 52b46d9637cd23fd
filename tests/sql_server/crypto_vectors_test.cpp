// The engine's cryptography against published vectors: PBKDF2-HMAC-SHA-256
// (RFC 7914 section 11's SHA-256 column as commonly published), the SCRAM
// exchange of RFC 7677 section 3, the ChaCha20 block and key stream of
// RFC 8439 (2.3.2, 2.4.2 and A.1), the random stream's continuity, base64 of
// RFC 4648 section 10, and the partition hash against PostgreSQL 15's
// hashtextextended, hashint4extended and hashint8extended.
#include <gtest/gtest.h>

#include <string>

#include "digest/random_stream.h"
#include "digest/values.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/runtime.h"

namespace pg_library {
namespace {

using rt::Value;

Value bytes(std::string_view s) { return Value::bytes(s); }
Value n(int64_t v) { return Value::integer(v); }
std::string hex(const Value& b) { return rt::hex(b.bytes_view()); }
Value unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    while (h[i] == ' ') ++i;
    out.push_back(char(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  }
  return Value::bytes(std::move(out));
}
Value seq_bytes(size_t count, int start = 0) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s.push_back(char(start + int(i)));
  return Value::bytes(std::move(s));
}

TEST(CryptoVectors, Pbkdf2HmacSha256) {
  struct Case {
    std::string password, salt;
    int64_t count;
    const char* key;
  } cases[] = {
      {"password", "salt", 1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"password", "salt", 2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
      {"password", "salt", 4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
      // A count of 0 or below yields the first HMAC alone.
      {"password", "salt", 0, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"password", "salt", -5, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(f_hs_pbkdf2_sha256(bytes(c.password), bytes(c.salt), n(c.count))), c.key) << c.count;
  }
  EXPECT_THROW(f_hs_pbkdf2_sha256(bytes("p"), bytes("s"), n(int64_t{1} << 31)), rt::ArgumentError);
  EXPECT_THROW(f_hs_pbkdf2_sha256(n(1), bytes("s"), n(1)), rt::ArgumentError);
}

TEST(CryptoVectors, ScramSha256ExchangeOfRfc7677) {
  Value salt = f_hs_unbase64(Value::text("W22ZaJ0SNY7soEsUEjb6gQ=="));
  ASSERT_TRUE(salt.is_bytes());
  Value keys = f_ro_scram_keys(bytes("pencil"), salt, n(4096));
  std::string auth_message =
      "n=user,r=rOprNGfwEbeRWgbNEkqO,"
      "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096,"
      "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0";
  Value sha = Value::text("sha256");
  Value client_signature = f_hs_hmac(sha, get(keys, scram_keys_slot::kStoredKey), bytes(auth_message));
  Value proof = f_hs_unbase64(Value::text("dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ="));
  Value client_key = f_hs_xor(proof, client_signature);
  EXPECT_EQ(hex(f_hs_sha256(client_key)), hex(get(keys, scram_keys_slot::kStoredKey)));
  Value server_signature = f_hs_hmac(sha, get(keys, scram_keys_slot::kServerKey), bytes(auth_message));
  EXPECT_EQ(f_hs_base64(server_signature).text_view(), "6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=");
  // The stored form reads back through the same base64.
  std::string text(f_ro_scram_text(keys).text_view());
  EXPECT_EQ(text.substr(0, 43), "SCRAM-SHA-256$4096:W22ZaJ0SNY7soEsUEjb6gQ==");
}

TEST(CryptoVectors, ChaCha20BlocksOfRfc8439) {
  Value key = seq_bytes(32);
  // 2.3.2: the block function, counter 1.
  Value nonce = unhex("000000090000004a00000000");
  Value block = f_rs_block(f_rs_words(key, n(8)), n(1), f_rs_words(nonce, n(3)));
  EXPECT_EQ(hex(rt::r_octets(block)),
            "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
            "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");
  // 2.4.2: the key stream from counter 1 encrypts the sunscreen text; the
  // stream starts at block 0, so one block is drawn and dropped first.
  Value stream = f_rs_new(key, unhex("000000000000004a00000000"));
  f_rs_bytes(stream, n(64));
  std::string plain =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen "
      "would be it.";
  Value pad = f_rs_bytes(stream, n(int64_t(plain.size())));
  EXPECT_EQ(hex(f_hs_xor(bytes(plain), pad)),
            "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
            "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
            "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
            "5af90bbf74a35be6b40b8eedf2785e42874d");
  // A.1 #1: the all-zero key and nonce, block 0, is where the engine's
  // stream keyed by 32 zero bytes starts.
  Value zero = f_rs_seed(Value::bytes(std::string(32, '\0')));
  EXPECT_EQ(hex(f_rs_bytes(zero, n(64))),
            "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
            "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586");
}

TEST(CryptoVectors, RandomStreamDrawsReadOneContinuousStream) {
  Value entropy = seq_bytes(32, 7);
  Value split = f_rs_seed(entropy), whole = f_rs_seed(entropy);
  std::string parts(f_rs_bytes(split, n(10)).bytes_view());
  parts += f_rs_bytes(split, n(60)).bytes_view();
  EXPECT_EQ(parts, std::string(f_rs_bytes(whole, n(70)).bytes_view()));
  EXPECT_EQ(int_of(get(split, random_stream::kCounter)), 2);
  // A draw of 0 makes no block.
  Value fresh = f_rs_seed(entropy);
  EXPECT_EQ(f_rs_bytes(fresh, n(0)).bytes_view().size(), 0u);
  EXPECT_EQ(int_of(get(fresh, random_stream::kCounter)), 0);
  // Bound 1 reads one 8-byte draw; bound 2^64 returns the draw itself.
  Value one = f_rs_seed(entropy);
  EXPECT_EQ(int_of(f_rs_below(one, n(1))), 0);
  EXPECT_EQ(list_items(one, random_stream::kUnread).size(), 56u);
  Value full = f_rs_seed(entropy), raw = f_rs_seed(entropy);
  Value two64 = rt::r_shift_left(n(1), n(64));
  Value drawn = f_rs_below(full, two64);
  uint64_t expect = 0;
  const Value raw_bytes = f_rs_bytes(raw, n(8));
  for (char c : raw_bytes.bytes_view()) expect = (expect << 8) | uint8_t(c);
  EXPECT_TRUE(rt::r_eq(drawn, rt::unsigned_integer(expect)).as_bool());
  EXPECT_THROW(f_rs_new(bytes("short"), seq_bytes(12)), rt::ArgumentError);
  EXPECT_THROW(f_rs_new(seq_bytes(32), seq_bytes(11)), rt::ArgumentError);
  EXPECT_THROW(f_rs_bytes(f_rs_seed(entropy), n(-1)), rt::ArgumentError);
  EXPECT_THROW(f_rs_below(f_rs_seed(entropy), n(0)), rt::ArgumentError);
  EXPECT_THROW(f_rs_below(f_rs_seed(entropy), rt::r_add(two64, n(1))), rt::ArgumentError);
}

TEST(CryptoVectors, Base64OfRfc4648) {
  const char* vectors[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    EXPECT_EQ(f_hs_base64(bytes(v[0])).text_view(), v[1]);
    EXPECT_EQ(f_hs_unbase64(Value::text(v[1])).bytes_view(), v[0]);
  }
  EXPECT_EQ(f_hs_base64(seq_bytes(16)).text_view().substr(22), "==");
  EXPECT_EQ(f_hs_base64(seq_bytes(18)).text_view().find('='), std::string_view::npos);
  EXPECT_EQ(f_hs_base64(seq_bytes(32)).text_view().size(), 44u);
  for (const char* refused : {"Zg=", "Zg=a", "Z===", "Zm 9v", "Zm9v\n", "Zm-v", "Zm_v", "\xc3\xa9" "ab"}) {
    EXPECT_TRUE(f_hs_unbase64(Value::text(refused)).is_null()) << refused;
  }
  // Leftover bits of a short group are ignored.
  EXPECT_EQ(f_hs_unbase64(Value::text("Zh==")).bytes_view(), "f");
}

// hashtextextended and kin of a PostgreSQL 15 server, as unsigned values.
uint64_t pg(int64_t signed_hash) { return static_cast<uint64_t>(signed_hash); }

TEST(CryptoVectors, PartitionHashMatchesPostgres) {
  Value seed = rt::unsigned_integer(kHashPartitionSeed);
  auto text_hash = [&](const std::string& s, const Value& with) { return f_hs_lookup3_bytes(bytes(s), with); };
  struct Case {
    std::string data;
    int64_t expect;
  } texts[] = {
      {"abcdefghijk", -2046435308545367432},  {"abcdefghijkl", -7876791541613377658},
      {"abcdefghijklm", -6785754114725280077}, {std::string(23, 'x'), 3038099716256954307},
      {std::string(24, 'x'), 3994498033350429480}, {std::string(25, 'x'), 9061667949182806104},
      {"ab", 596009030900183869},
  };
  EXPECT_TRUE(rt::r_eq(text_hash("", n(0)), rt::unsigned_integer(pg(-6939563903564495251))).as_bool());
  EXPECT_TRUE(rt::r_eq(text_hash("", seed), rt::unsigned_integer(pg(-5700645584453517373))).as_bool());
  for (const Case& c : texts) {
    EXPECT_TRUE(rt::r_eq(text_hash(c.data, seed), rt::unsigned_integer(pg(c.expect))).as_bool()) << c.data.size();
  }
  // A seed with only its high half set.
  EXPECT_TRUE(rt::r_eq(text_hash("abc", rt::unsigned_integer(uint64_t{1} << 32)),
                       rt::unsigned_integer(pg(-1269793291039555064)))
                  .as_bool());
  // int4 -1, int8 -1 and int8 4294967295 all hash as the word 0xFFFFFFFF.
  Value minus_one = f_hs_lookup3_uint32(n(-1), seed);
  EXPECT_TRUE(rt::r_eq(minus_one, rt::unsigned_integer(pg(-5017072347659237694))).as_bool());
  EXPECT_TRUE(rt::r_eq(f_hs_lookup3_uint32(n(0xFFFFFFFFll), seed), minus_one).as_bool());
  EXPECT_TRUE(rt::r_eq(f_hs_lookup3_uint32(n(7), n(0)), rt::unsigned_integer(pg(-3288951424994980865))).as_bool());
  // One key column: the row hash is the value hash plus the combine constant.
  Value h = f_hs_lookup3_uint32(n(7), seed);
  EXPECT_TRUE(rt::r_eq(f_hs_combine64(n(0), h),
                       rt::r_bit_and(rt::r_add(h, rt::unsigned_integer(kHashCombineConstant)),
                                     rt::unsigned_integer(~uint64_t{0})))
                  .as_bool());
  // Seed 0 leaves the state unmixed.
  Value state = Value::list({n(1), n(2), n(3)});
  Value seeded = f_hs_lookup3_seed(state, n(0));
  ASSERT_EQ(seeded.items().size(), state.items().size());
  for (size_t i = 0; i < state.items().size(); ++i) {
    EXPECT_TRUE(rt::r_eq(seeded.items()[i], state.items()[i]).as_bool()) << i;
  }
}

}  // namespace
}  // namespace pg_library
