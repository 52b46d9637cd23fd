// The bounds of the utility stage, each with why it holds.
#pragma once

#include <cstdint>

namespace pg_library::ddl_limits {

// Settings of one session: the table's 37 rows and custom names. A client
// could otherwise grow the list without end by SET of ever new names.
inline constexpr int64_t kSessionSettings = 10000;
inline constexpr const char* kSessionSettingsMessage = "session settings limit exceeded";

// The largest statement_timeout and lock_timeout in milliseconds, as
// PostgreSQL's own (INT_MAX).
inline constexpr int64_t kTimeoutMaxMs = 2147483647;

}  // namespace pg_library::ddl_limits
