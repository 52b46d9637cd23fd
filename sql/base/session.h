// The server's records that every stage of the engine shares: the engine
// configuration, server_state, session_record and statement_context. The
// server stage builds them; their slots are named in the generated header
// below (tools/shapes/sql_session.shapes), so that each stage reads them by
// name. Here are the slots named apart from their records.
#pragma once

#include <cstddef>

#include "sql/base/generated/session.h"
#include "value/runtime.h"

namespace pg_library {

// A deferred trigger event keeps the level-stack depth at which it was
// queued; a cursor its hold flag and the depth at which it was opened (-1
// for one held over from an earlier transaction).
namespace deferred {
inline constexpr size_t kDepth = 5;
}

namespace cursor {
inline constexpr size_t kHold = 6;
inline constexpr size_t kDepth = 10;
}

}  // namespace pg_library
