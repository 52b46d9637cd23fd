// The server's records that every stage of the engine shares: the engine
// configuration, server_state, session_record and statement_context. The
// server stage builds them; their slots are named in the generated header
// below (tools/shapes/sql_session.shapes), so that each stage reads them by
// name.
#pragma once

#include <cstddef>

#include "sql/base/generated/session.h"
#include "value/runtime.h"

