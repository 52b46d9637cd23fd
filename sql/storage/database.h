// The transaction family of records: database_record, savepoint_level and
// snapshot. Every slot of these records is named here and nowhere else.
//
// A database_record is one in-memory database, shared by every session
// connected to it and changed in place. Its transaction-status list is
// indexed by xid (0 running, 1 committed, 2 aborted) and the next xid is its
// length; the running list holds exactly the xids of status 0, in
// allocation order.
//
// Database OIDs: 5 for the first database a server holds, then one above
// the highest OID held (16384 upwards); an OID is never handed out twice.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pg_library {

namespace db {
inline constexpr size_t kName = 0;
inline constexpr size_t kRelations = 1;
inline constexpr size_t kSequences = 2;
inline constexpr size_t kStatus = 3;
inline constexpr size_t kRunning = 4;
inline constexpr size_t kNextOid = 5;
inline constexpr size_t kAdvisoryLocks = 6;
inline constexpr size_t kTypes = 7;
inline constexpr size_t kProcs = 8;
inline constexpr size_t kRowLocks = 9;
inline constexpr size_t kSerializable = 10;
inline constexpr size_t kSerialCounter = 11;
inline constexpr size_t kExtensions = 12;
inline constexpr size_t kPrivileges = 13;
inline constexpr size_t kTriggers = 14;
inline constexpr size_t kPolicies = 15;
inline constexpr size_t kEventTriggers = 16;
// The row locks of slot 9 by table and ctid (list_index.h); null until the
// first lookup.
inline constexpr size_t kRowLockIndex = 17;
// The OID the catalogues give the database, kept from its creation on so
// that owners and ACLs stored under it survive changes to the database list.
inline constexpr size_t kOid = 18;
inline constexpr size_t kSlots = 19;
}  // namespace db

// Transaction status values of the status list.
namespace xact {
inline constexpr int64_t kRunning = 0;
inline constexpr int64_t kCommitted = 1;
inline constexpr int64_t kAborted = 2;
inline constexpr int64_t kFirstNormal = 3;
inline constexpr int64_t kFrozen = 2;  // xmin of restored objects
}  // namespace xact

namespace level {
inline constexpr size_t kName = 0;
inline constexpr size_t kXid = 1;
inline constexpr size_t kReleased = 2;
inline constexpr size_t kSavedSettings = 3;
inline constexpr size_t kSetLocal = 4;
inline constexpr size_t kSlots = 5;
}  // namespace level

namespace snap {
inline constexpr size_t kXmax = 0;
inline constexpr size_t kRunning = 1;
inline constexpr size_t kSlots = 2;
}  // namespace snap

}  // namespace pg_library
