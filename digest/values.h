// The digests as the SQL engine's functions over runtime values. A message
// or key is a byte string or a list of integers 0 to 255; words are
// non-negative integers of 32 or 64 bits. The whole-message digests go
// through digest/digest.h; the frame routines (a SHA-256 or SHA-512 frame
// from any start, one compression step) run the program's own compression,
// which EVP does not offer from a chosen state.
#pragma once

#include <cstdint>

#include "value/value.h"

namespace pg_library {

// The result is a new byte string.
rt::Value f_hs_md5(const rt::Value& data);
rt::Value f_hs_sha1(const rt::Value& data);
rt::Value f_hs_sha224(const rt::Value& data);
rt::Value f_hs_sha256(const rt::Value& data);
rt::Value f_hs_sha384(const rt::Value& data);
rt::Value f_hs_sha512(const rt::Value& data);
// The SHA-256 frame from any 8-word start, emitting the first `words` words.
rt::Value f_hs_sha256_core(const rt::Value& data, const rt::Value& initial, const rt::Value& words);
// A new list of 8 words; neither argument is changed.
rt::Value f_hs_sha256_compress(const rt::Value& state, const rt::Value& block);
// The SHA-512 frame from any 8-word start, keeping the first `length` bytes.
rt::Value f_hs_sha512_core(const rt::Value& data, const rt::Value& initial, const rt::Value& length);

// Names are "md5", "sha1", "sha224", "sha256", "sha384"; any other name
// means SHA-512.
rt::Value f_hs_digest(const rt::Value& name, const rt::Value& data);
rt::Value f_hs_block_size(const rt::Value& name);
// The message may be a byte string or nested lists of byte strings.
rt::Value f_hs_hmac(const rt::Value& name, const rt::Value& key, const rt::Value& message);

// The byte and word routines the digests share with PBKDF2, base64 and the
// partition hash.
rt::Value f_hs_pad(const rt::Value& data, const rt::Value& block, const rt::Value& length_bytes,
                   const rt::Value& little);
rt::Value f_hs_word(const rt::Value& bytes, const rt::Value& offset, const rt::Value& count,
                    const rt::Value& little);
rt::Value f_hs_emit(const rt::Value& list, const rt::Value& value, const rt::Value& count,
                    const rt::Value& little);
rt::Value f_hs_list(const rt::Value& data);

// PBKDF2-HMAC-SHA-256 with a 32-byte key (RFC 8018); a count of 1 or less
// gives the first HMAC alone, a count above kMaxPbkdf2Iterations fails.
inline constexpr int64_t kMaxPbkdf2Iterations = 2147483647;
rt::Value f_hs_pbkdf2_sha256(const rt::Value& password, const rt::Value& salt, const rt::Value& iterations);

// Base64 of RFC 4648 section 4: the standard alphabet, "=" padding, no line
// breaks. f_hs_unbase64 answers null for any text it refuses.
rt::Value f_hs_base64(const rt::Value& data);
rt::Value f_hs_unbase64(const rt::Value& text);
// Byte i is a[i] XOR b[i], as long as a; b must be at least as long.
rt::Value f_hs_xor(const rt::Value& a, const rt::Value& b);

// The row hash of hash partitioning: lookup3 in the seeded 64-bit form of
// hash_bytes_extended and hash_uint32_extended, and hash_combine64. States
// are [a, b, c] of 32-bit words; hashes and seeds are unsigned 64-bit.
inline constexpr uint64_t kHashCombineConstant = 0x49A0F4DD15E5A8E3ull;
inline constexpr uint64_t kHashPartitionSeed = 0x7A5B22367996DCFDull;
rt::Value f_hs_lookup3_bytes(const rt::Value& data, const rt::Value& seed);
rt::Value f_hs_lookup3_uint32(const rt::Value& value, const rt::Value& seed);
rt::Value f_hs_lookup3_seed(const rt::Value& state, const rt::Value& seed);
rt::Value f_hs_mix3(const rt::Value& state);
rt::Value f_hs_final3(const rt::Value& state);
rt::Value f_hs_combine64(const rt::Value& a, const rt::Value& b);

// The constant tables, each a new list.
rt::Value f_hs_md5_s();
rt::Value f_hs_md5_k();
rt::Value f_hs_sha256_k();
rt::Value f_hs_sha512_k();

}  // namespace pg_library
