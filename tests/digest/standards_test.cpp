// The digests and HMACs against the standards' published examples: FIPS
// 180-4's messages (one million "a" included), RFC 1321's MD5 suite, RFC
// 2202's HMAC-MD5 and HMAC-SHA-1 cases and RFC 4231's HMAC-SHA-2 cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "digest/digest.h"

namespace digest {
namespace {

// 56 bytes, 448 bits. With the 0x80 marker and the 8-byte length field that makes 65, one more
// than a 64-byte block holds, so the padding spills into a second block.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, 896 bits: the same edge for the digests with 128-byte blocks, since 112 + 1 + 16 =
// 129.
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

// One published example. The expected text is lower-case hex of the whole digest, so it has two
// digits for each byte of digest_size().
struct DigestCase {
  Algorithm algorithm;
  std::string message;
  const char* expected;
};

// Checks the digest chosen by an Algorithm value at run time. A wrong digest is reported with its
// algorithm and message length, and the loop goes on to the next case.
TEST(Digests, StandardsExamples) {
  // One million bytes are exactly 15,625 blocks of 64, so the padding takes a whole block of its
  // own there. In blocks of 128 they are 7,812 and a half, so the padding shares the last block
  // with message bytes.
  const std::string million(1000000, 'a');
  // An empty message hashes padding alone. The digests with 64-byte blocks take k448 and those
  // with 128-byte blocks take k896, so each SHA variant meets its own two-block edge; MD5 gets
  // there with its messages of 62 and 80 bytes.
  const std::vector<DigestCase> cases = {
      // RFC 1321, appendix A.5.
      {Algorithm::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {Algorithm::Md5, "a", "0cc175b9c0f1b6a831c399e269772661"},
      {Algorithm::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {Algorithm::Md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {Algorithm::Md5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {Algorithm::Md5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {Algorithm::Md5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // FIPS 180-4 examples.
      {Algorithm::Sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {Algorithm::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {Algorithm::Sha1, k448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {Algorithm::Sha1, million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {Algorithm::Sha224, "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
      {Algorithm::Sha224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {Algorithm::Sha224, k448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
      {Algorithm::Sha224, million, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
      {Algorithm::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {Algorithm::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Algorithm::Sha256, k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {Algorithm::Sha256, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {Algorithm::Sha384, "",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
      {Algorithm::Sha384, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {Algorithm::Sha384, k896,
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
      {Algorithm::Sha384, million,
       "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
      {Algorithm::Sha512, "",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {Algorithm::Sha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {Algorithm::Sha512, k896,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
       "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
      {Algorithm::Sha512, million,
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
       "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  for (const DigestCase& c : cases) {
    // The result is raw bytes held in a string, not hex, which is why its size is compared with
    // digest_size() before it is converted for the comparison.
    std::string out = digest(c.algorithm, c.message);
    EXPECT_EQ(out.size(), digest_size(c.algorithm));
    EXPECT_EQ(hex(reinterpret_cast<const uint8_t*>(out.data()), out.size()), c.expected)
        << "algorithm " << int(c.algorithm) << ", message of " << c.message.size() << " bytes";
  }
}

// The same "abc" through the functions that fix the algorithm by name. The expected values are the
// published ones again, not the output of digest(), so an error shared by both ways in would still
// show.
TEST(Digests, FixedWidthFunctionsAgreeWithTheRunTimeChoice) {
  const std::string m = "abc";
  EXPECT_EQ(hex(md5(m)), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hex(sha1(m)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hex(sha224(m)), "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7");
  // sha256_hex() gives the hex text itself, so it is not wrapped in hex() as the others are.
  EXPECT_EQ(sha256_hex(m), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Sixteen hex digits are the first 8 bytes, enough to tell SHA-384 from SHA-512 here; the full
  // values are compared in the test above.
  EXPECT_EQ(hex(sha384(m)).substr(0, 16), "cb00753f45a35e8b");
  EXPECT_EQ(hex(sha512(m)).substr(0, 16), "ddaf35a193617aba");
}

// Chunks of any size, the empty one included, hash as the whole message.
TEST(Digests, Sha256StreamAgreesWithTheOneShot) {
  // The cast keeps the low byte of i * 7. As 7 is odd, the bytes go through all 256 values before
  // they repeat, so a block put in the wrong place is less likely to pass unnoticed than with a
  // constant message.
  std::string message;
  for (int i = 0; i < 200000; ++i) message += static_cast<char>(i * 7);
  Sha256Stream stream;
  // Chunk sizes run 0, 1, 4, 13, 40, 121 and so on, so the chunk ends fall at varied places within
  // the 64-byte blocks. The step must advance at by the size just added before n grows. After the
  // chunk of 88,573 bytes at is 132,854 and n is 265,720; substr cuts that last chunk to the
  // 67,146 bytes left, and the next step ends the loop.
  for (size_t at = 0, n = 0; at < message.size(); at += n, n = n * 3 + 1)
    stream.add(std::string_view(message).substr(at, n));
  // One finish() after all the chunks; the stream is not used again.
  EXPECT_EQ(hex(stream.finish()), sha256_hex(message));
  // A stream that was never given a chunk must still pad and finish as the empty message.
  EXPECT_EQ(hex(Sha256Stream().finish()), sha256_hex(""));
}

// One published HMAC example. The expected text may be shorter than the whole result, and its own
// length says how many digits are compared.
struct HmacCase {
  Algorithm algorithm;
  std::string key;
  std::string message;
  const char* expected;  // RFC 4231 case 5 compares only the first 128 bits
};

TEST(Hmac, RfcCases) {
  // The bytes 0x01 to 0x19 in order, a key whose bytes all differ, so a key loaded in the wrong
  // order gives another result.
  std::string k25;
  for (int i = 1; i <= 25; ++i) k25.push_back(static_cast<char>(i));
  // 54 bytes. Only the key is longer than a block in the cases that use this message.
  const std::string big_key_first = "Test Using Larger Than Block-Size Key - Hash Key First";
  // 73 bytes, longer than the 64-byte block of MD5 and SHA-1, so both the key and the data pass
  // one block.
  const std::string big_both = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
  // 152 bytes, longer than even the 128-byte block of SHA-384 and SHA-512; the 73-byte message
  // would not be.
  const std::string big_4231 =
      "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
      "hashed before being used by the HMAC algorithm.";
  // This is the message; the key of the same cases is the literal "Jefe", shorter than any of the
  // digests.
  const std::string jefe = "what do ya want for nothing?";
  const std::string dd(50, '\xdd'), cd(50, '\xcd');
  // Eighty bytes pass a 64-byte block but not a 128-byte one, so the SHA-2 cases use 131, which
  // passes both and makes every algorithm hash the key first. The 16 and 20 byte keys are shorter
  // than a block and are extended with zeros.
  const std::string b16(16, '\x0b'), b20(20, '\x0b'), a16(16, '\xaa'), a20(20, '\xaa'), a80(80, '\xaa'),
      a131(131, '\xaa'), c16(16, '\x0c'), c20(20, '\x0c');
  // The SHA-2 truncation cases carry 32 digits, the 16 bytes their RFC prints, while the MD5 and
  // SHA-1 ones carry the full result. A case added here may give any leading part of the hex.
  const std::vector<HmacCase> cases = {
      // RFC 2202, HMAC-MD5.
      {Algorithm::Md5, b16, "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {Algorithm::Md5, "Jefe", jefe, "750c783e6ab0b503eaa86e310a5db738"},
      {Algorithm::Md5, a16, dd, "56be34521d144c88dbb8c733f0e8b3f6"},
      {Algorithm::Md5, k25, cd, "697eaf0aca3a3aea3a75164746ffaa79"},
      {Algorithm::Md5, c16, "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
      {Algorithm::Md5, a80, big_key_first, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {Algorithm::Md5, a80, big_both, "6f630fad67cda0ee1fb1f562db3aa53e"},
      // RFC 2202, HMAC-SHA-1.
      {Algorithm::Sha1, b20, "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {Algorithm::Sha1, "Jefe", jefe, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {Algorithm::Sha1, a20, dd, "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {Algorithm::Sha1, k25, cd, "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {Algorithm::Sha1, c20, "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {Algorithm::Sha1, a80, big_key_first, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {Algorithm::Sha1, a80, big_both, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
      // RFC 4231.
      {Algorithm::Sha224, b20, "Hi There", "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
      {Algorithm::Sha224, "Jefe", jefe, "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
      {Algorithm::Sha224, a20, dd, "7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea"},
      {Algorithm::Sha224, k25, cd, "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a"},
      {Algorithm::Sha224, c20, "Test With Truncation", "0e2aea68a90c8d37c988bcdb9fca6fa8"},
      {Algorithm::Sha224, a131, big_key_first, "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e"},
      {Algorithm::Sha224, a131, big_4231, "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1"},
      {Algorithm::Sha256, b20, "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {Algorithm::Sha256, "Jefe", jefe, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Algorithm::Sha256, a20, dd, "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {Algorithm::Sha256, k25, cd, "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {Algorithm::Sha256, c20, "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
      {Algorithm::Sha256, a131, big_key_first, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {Algorithm::Sha256, a131, big_4231, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {Algorithm::Sha384, b20, "Hi There",
       "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
      {Algorithm::Sha384, "Jefe", jefe,
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
      {Algorithm::Sha384, a20, dd,
       "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27"},
      {Algorithm::Sha384, k25, cd,
       "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb"},
      {Algorithm::Sha384, c20, "Test With Truncation", "3abf34c3503b2a23a46efc619baef897"},
      {Algorithm::Sha384, a131, big_key_first,
       "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
      {Algorithm::Sha384, a131, big_4231,
       "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e"},
      {Algorithm::Sha512, b20, "Hi There",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
       "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
      {Algorithm::Sha512, "Jefe", jefe,
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
       "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
      {Algorithm::Sha512, a20, dd,
       "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
       "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
      {Algorithm::Sha512, k25, cd,
       "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
       "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
      {Algorithm::Sha512, c20, "Test With Truncation", "415fad6271580a531d4179bc891d87a6"},
      {Algorithm::Sha512, a131, big_key_first,
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
       "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
      {Algorithm::Sha512, a131, big_4231,
       "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
       "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
  };
  for (const HmacCase& c : cases) {
    std::string out = hmac(c.algorithm, c.key, c.message);
    // The full length is checked here because the comparison below sees only a prefix: a SHA-512
    // result cut to 16 bytes would otherwise pass its truncation case.
    ASSERT_EQ(out.size(), digest_size(c.algorithm));
    std::string expected = c.expected;
    // Cuts the result to the digits the case gives. For SHA-512 the 128 digits become 32 in the
    // truncation case and stay 128 in the others, where substr removes nothing.
    std::string got = hex(reinterpret_cast<const uint8_t*>(out.data()), out.size()).substr(0, expected.size());
    // The key length in the report shows whether a wrong result came from a key that was kept or
    // from one that was hashed first.
    EXPECT_EQ(got, expected) << "algorithm " << int(c.algorithm) << ", key of " << c.key.size() << " bytes";
  }
}

}  // namespace
}  // namespace digest
