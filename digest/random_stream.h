// The engine's per-step random stream: the ChaCha20 block function of
// RFC 8439 as a key stream, keyed by the 32 bytes of entropy the host passes
// with a server step and an all-zero nonce. Blocks are numbered from 0 and
// made only when the unread bytes of the last one run out, so any sequence
// of draws reads one continuous stream; the same key gives the same bytes.
// Misuse (a wrong key or nonce, a negative count, a bound out of range, more
// than 2^32 blocks) fails with an argument error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/value.h"

namespace pg_library {

// random_stream: [key words (8), nonce words (3), next block number, unread
// bytes of the last block as a list of byte values].
namespace random_stream {
inline constexpr size_t kKey = 0, kNonce = 1, kCounter = 2, kUnread = 3;
inline constexpr size_t kSlots = 4;
}  // namespace random_stream

rt::Value f_rs_new(const rt::Value& key, const rt::Value& nonce);
rt::Value f_rs_seed(const rt::Value& key);
rt::Value f_rs_words(const rt::Value& bytes, const rt::Value& n);
rt::Value f_rs_block(const rt::Value& key_words, const rt::Value& counter, const rt::Value& nonce_words);
rt::Value f_rs_quarter(const rt::Value& state, const rt::Value& a, const rt::Value& b, const rt::Value& c,
                       const rt::Value& d);
rt::Value f_rs_rotl(const rt::Value& word, const rt::Value& n);
rt::Value f_rs_bytes(const rt::Value& stream, const rt::Value& count);
rt::Value f_rs_below(const rt::Value& stream, const rt::Value& bound);

}  // namespace pg_library
