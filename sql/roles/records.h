// The server-wide role records: role_record, role_membership and
// role_setting. Every stage reads and writes them through the names of the
// generated header below (tools/shapes/sql_roles.shapes); the stamps'
// positions are the storage layer's (sql/storage). Here are the fixed role
// OIDs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sql/roles/generated/records.h"

namespace pg_library {

// Fixed role OIDs.
namespace role_oid {
inline constexpr int64_t kBootstrap = 10;
inline constexpr int64_t kFirstConfigured = 16001;
// The bootstrap superuser and the predefined roles: never dropped.
inline constexpr int64_t kLastRequired = 16000;
inline constexpr int64_t kFirstCreated = 16384;
inline constexpr int64_t kDatabaseOwner = 6171;
inline constexpr int64_t kMonitor = 3373;
}  // namespace role_oid

}  // namespace pg_library
