// The server's records that every stage of the engine shares: the engine
// configuration, server_state, session_record and statement_context. The
// server stage builds them; their slots are named in the generated header
// below (tools/shapes/sql_session.shapes), so that each stage reads them by
// name.
#pragma once

#include <cstddef>
#include <string_view>

#include "sql/base/generated/session.h"
#include "value/runtime.h"

namespace pg_library {

// A relation name written in the schema pg_temp keeps this prefix past the
// parser: it names the session's own temporary relation and no other.
inline constexpr std::string_view kTempPrefix = "pg_temp.";

}  // namespace pg_library

