// The slots of the server-wide role records: role_record, role_membership
// and role_setting. Every stage reads and writes these records through these
// names; the stamps' positions are the storage layer's (sql/storage).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pg_library {

// role_record: [oid, name, attributes, connection limit, password verifier,
// valid until, settings, stamping database, xmin, cmin, xmax, cmax].
namespace role_slot {
inline constexpr size_t kOid = 0, kName = 1, kAttributes = 2, kConnectionLimit = 3, kPassword = 4,
                        kValidUntil = 5, kSettings = 6, kStampingDb = 7, kXmin = 8, kCmin = 9, kXmax = 10,
                        kCmax = 11;
inline constexpr size_t kSlots = 12;
}  // namespace role_slot

// The attribute numbers: positions in role_slot::kAttributes.
namespace role_attr {
inline constexpr size_t kSuperuser = 0, kInherit = 1, kCreateRole = 2, kCreateDb = 3, kLogin = 4,
                        kReplication = 5, kBypassRls = 6;
inline constexpr size_t kCount = 7;
}  // namespace role_attr

// role_membership: [role, member, grantor, admin, inherit, set, stamping
// database, xmin, cmin, xmax, cmax].
namespace member_slot {
inline constexpr size_t kRole = 0, kMember = 1, kGrantor = 2, kAdmin = 3, kInherit = 4, kSet = 5, kStampingDb = 6,
                        kXmin = 7, kCmin = 8, kXmax = 9, kCmax = 10;
inline constexpr size_t kSlots = 11;
}  // namespace member_slot

// role_setting: [database name, role oid (0: every role), setting texts
// "name=value", stamping database, xmin, cmin, xmax, cmax].
namespace role_setting_slot {
inline constexpr size_t kDatabase = 0, kRole = 1, kTexts = 2, kStampingDb = 3, kXmin = 4, kCmin = 5, kXmax = 6,
                        kCmax = 7;
}  // namespace role_setting_slot

// role_spec, as the parser builds it: [keyword] for "public",
// "current_user", "current_role" or "session_user", or ["name", role name].
namespace role_spec_slot {
inline constexpr size_t kWord = 0, kName = 1;
}
// A role resolved from a role_spec: [oid, name].
namespace resolved_role_slot {
inline constexpr size_t kOid = 0, kName = 1;
}
// An object of a privilege inquiry: [kind, oid], kind "r", "s", "n", "d",
// "f" or "catalog" (a system relation).
namespace privilege_object_slot {
inline constexpr size_t kKind = 0, kOid = 1;
}
// One privilege of an inquiry's list: [letter ("-" for RULE), with grant
// option].
namespace privilege_spec_slot {
inline constexpr size_t kLetter = 0, kGrantOption = 1;
}

// An association pair of the session settings: [name, value text].
namespace pair_slot {
inline constexpr size_t kKey = 0, kValue = 1;
}  // namespace pair_slot

// scram_keys: [salt, iteration count, StoredKey or null, ServerKey or null];
// null keys make a mock secret that always fails.
namespace scram_keys_slot {
inline constexpr size_t kSalt = 0, kIterations = 1, kStoredKey = 2, kServerKey = 3;
}  // namespace scram_keys_slot

// A scram_key_cache entry (server slot kScramKeys): [user name, scram_keys];
// the one entry whose name is null holds the server's mock-salt secret.
namespace key_cache_slot {
inline constexpr size_t kUser = 0, kKeys = 1;
}  // namespace key_cache_slot

// Fixed role OIDs.
namespace role_oid {
inline constexpr int64_t kBootstrap = 10;
inline constexpr int64_t kFirstConfigured = 16001;
inline constexpr int64_t kFirstCreated = 16384;
inline constexpr int64_t kDatabaseOwner = 6171;
inline constexpr int64_t kMonitor = 3373;
}  // namespace role_oid

}  // namespace pg_library
