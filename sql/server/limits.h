// The bounds of the wire-protocol server, each with why it holds.
#pragma once

#include <cstdint>

namespace pg_library::server_limits {

// The memory a session's thread keeps in empty pool pages when a statement
// ends (at ReadyForQuery, or once idle where the host holds its trims, as
// the bridge does) before it gives them back to the system: the next
// statements reuse less at once without a page fault, while what a large
// sort, hash or load freed does not stay resident.
inline constexpr int64_t kKeptFreeBytes = int64_t{16} << 20;

// A startup packet, as PostgreSQL bounds it.
inline constexpr int64_t kStartupMin = 8;
inline constexpr int64_t kStartupMax = 10000;
// A typed message before authentication completes: a password or SASL
// message is small, and an unauthenticated client must not make the server
// buffer more.
inline constexpr int64_t kPreAuthMessageMax = 10000;
// A typed message after authentication, as PostgreSQL's own bound (1 GB).
// The length is judged from the message's header, before its body is
// buffered.
inline constexpr int64_t kMessageMax = int64_t{1} << 30;
// The copies of a message's body the engine holds at once on its road (the
// bytes buffered while it arrives, the message, the statement's text, its
// tokens and the literals of its tree; a 400 MB statement peaks at 4.9
// times its size):
// a body whose copies would pass the session's statement_mem_limit is
// refused from its length word, so a long statement cannot carry the
// process past its limit before any of its work is charged.
inline constexpr int64_t kMessageCopies = 5;
// The COPY FROM data held while a line or a binary tuple is incomplete:
// PostgreSQL's line buffer, with its terminating zero, stays below its
// allocation bound of 1 GB less one byte, so a longer line fails 54000
// there as here.
inline constexpr size_t kCopyPendingMax = (size_t{1} << 30) - 2;
// The parse cache: above kParseCacheMax entries the oldest kParseCacheDrop go.
// Of texts longer than kParseCacheText bytes only the newest is kept, so that
// a long statement is parsed once per step (the library reads it before the
// server does) without the cache pinning the trees of every bulk load.
inline constexpr size_t kParseCacheMax = 128;
inline constexpr size_t kParseCacheDrop = 64;
inline constexpr size_t kParseCacheText = 4096;
// The shape cache (scripts by the key of a text that differs from others
// only in its integer literals): kShapeCacheSets sets of kShapeCacheWays
// entries, a key's set chosen by its hash, the most recently used first in
// each set; a new key takes the first place of its set and the last entry
// of the set goes.
inline constexpr size_t kShapeCacheSets = 64;
inline constexpr size_t kShapeCacheWays = 4;
// The nodes compared when two plans of one shape are walked together to find
// the literals' places in them: a larger plan is kept for its text only.
inline constexpr int64_t kShapePlanNodes = 100000;
// Rounds of the deadlock search along a chain of waiting sessions.
inline constexpr int kDeadlockRounds = 1000;
// Resumptions of one wake-up pass: each resumes one parked session, which
// either finishes or parks again with a newer number.
inline constexpr int64_t kWakeRounds = 100000;
inline constexpr const char* kWakeRoundsMessage = "lock wait resumption limit exceeded";
// Messages handled in one receive call, and startup parameters in a packet.
inline constexpr int64_t kMessagesPerReceive = 100000000;
inline constexpr const char* kMessagesMessage = "message count limit exceeded";

}  // namespace pg_library::server_limits
