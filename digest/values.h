// The digests as the SQL engine's functions over runtime values. A message
// or key is a byte string or a list of integers 0 to 255; words are
// non-negative integers of 32 or 64 bits. The whole-message digests go
// through digest/digest.h; the frame routines (a SHA-256 or SHA-512 frame
// from any start, one compression step) run the program's own compression,
// which EVP does not offer from a chosen state.
#pragma once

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

// The constant tables, each a new list.
rt::Value f_hs_md5_s();
rt::Value f_hs_md5_k();
rt::Value f_hs_sha256_k();
rt::Value f_hs_sha512_k();

}  // namespace pg_library
