// The transaction family of records: database_record, savepoint_level and
// snapshot. Every slot of these records is named in the generated header
// below (tools/shapes/sql_database.shapes); here are the status values.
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

#include "sql/storage/generated/database.h"

namespace pg_library {

// Transaction status values of the status list.
namespace xact {
inline constexpr int64_t kRunning = 0;
inline constexpr int64_t kCommitted = 1;
inline constexpr int64_t kAborted = 2;
inline constexpr int64_t kFirstNormal = 3;
inline constexpr int64_t kFrozen = 2;  // xmin of restored objects
}  // namespace xact

}  // namespace pg_library
