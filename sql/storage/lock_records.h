// The lock and conflict-tracking records of a database_record: row locks,
// advisory locks and serializable transactions (ssi_record).
#pragma once

#include <cstddef>

namespace pg_library {

namespace rowlock {
inline constexpr size_t kTable = 0;
inline constexpr size_t kCtid = 1;
inline constexpr size_t kXid = 2;
inline constexpr size_t kMode = 3;
inline constexpr size_t kCommand = 4;
inline constexpr size_t kSlots = 5;
}  // namespace rowlock

// An advisory lock is held in one of two modes: shared locks of different
// holders are compatible, an exclusive lock excludes every other holder.
namespace advisory {
inline constexpr size_t kKey = 0;
inline constexpr size_t kHolder = 1;
inline constexpr size_t kXact = 2;
inline constexpr size_t kCount = 3;
inline constexpr size_t kShared = 4;
inline constexpr size_t kSlots = 5;
}  // namespace advisory

namespace ssi {
inline constexpr size_t kStart = 0;
inline constexpr size_t kCommit = 1;
inline constexpr size_t kReadLocks = 2;
inline constexpr size_t kIn = 3;
inline constexpr size_t kOut = 4;
inline constexpr size_t kDoom = 5;
inline constexpr size_t kOwnXids = 6;
// The read locks by table, and tuple locks by table and ctid (list_index.h);
// null until the first lookup.
inline constexpr size_t kReadLockIndex = 7;
inline constexpr size_t kSlots = 8;
}  // namespace ssi

// A read lock: ["r", table], ["i", table] or ["t", table, ctid].
namespace readlock {
inline constexpr size_t kKind = 0;
inline constexpr size_t kTable = 1;
inline constexpr size_t kCtid = 2;
}  // namespace readlock

}  // namespace pg_library
