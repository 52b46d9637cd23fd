// The SQL engine's one entry for its host, f_pg_library, and the client half
// of the PostgreSQL protocol 3.0 it speaks in memory to the server step on
// connection 1. The engine keeps nothing between calls: the host holds the
// server_state and passes it back in with a clock and fresh entropy. SQL
// errors travel in the report; only misuse of the entry raises an argument
// error ("Invalid database name", "Unknown library operation", ...). The
// records it answers with are named in generated/records.h.
#pragma once

#include <cstddef>

#include "sql/library/generated/records.h"
#include "value/runtime.h"

namespace pg_library {

// Database names "open" accepts: 1 to 48 of [A-Za-z0-9_-].
inline constexpr size_t kMaxDatabaseName = 48;

// "open" takes [word, null, database name, image or null, journal or null,
// clock, entropy, zone document or null]: the last slot may be left out,
// and without a zone document only UTC and fixed offsets are known zones.
rt::Value f_pg_library(const rt::Value& request);
rt::Value f_pg_server(const rt::Value& request);

rt::Value f_pl_query_packet(const rt::Value& sql, const rt::Value& parameters);
rt::Value f_pl_packet(const rt::Value& type, const rt::Value& body);
rt::Value f_pl_report(const rt::Value& messages);
rt::Value f_pl_field(const rt::Value& body, const rt::Value& code);
rt::Value f_pl_count(const rt::Value& tag);

}  // namespace pg_library
