// The SQL engine's one entry for its host, f_pg_library, and the client half
// of the PostgreSQL protocol 3.0 it speaks in memory to the server step on
// connection 1. The engine keeps nothing between calls: the host holds the
// server_state and passes it back in with a clock and fresh entropy. SQL
// errors travel in the report; only misuse of the entry raises an argument
// error ("Invalid database name", "Unknown library operation", ...).
#pragma once

#include <cstddef>

#include "value/runtime.h"

namespace pg_library {

// library_result: [state, payload, durable record].
namespace library_result {
inline constexpr size_t kState = 0, kPayload = 1, kDurable = 2;
}  // namespace library_result

// library_report: the last statement's columns, rows, tag and count; the
// transaction status of the last ReadyForQuery (the empty text when none
// arrived, with an error saying so); the last error; every notice in order;
// and one result per statement that produced a result or an error.
namespace report {
inline constexpr size_t kColumns = 0, kRows = 1, kTag = 2, kStatus = 3, kError = 4, kCount = 5, kNotices = 6,
                        kResults = 7;
inline constexpr size_t kSlots = 8;
}  // namespace report

// One statement's result: [columns, rows, tag, count].
namespace statement_result {
inline constexpr size_t kColumns = 0, kRows = 1, kTag = 2, kCount = 3;
}  // namespace statement_result

// A report error: [sqlstate, message, detail, position]; a notice:
// [severity, sqlstate, message, detail].
namespace report_error {
inline constexpr size_t kSqlstate = 0, kMessage = 1, kDetail = 2, kPosition = 3;
}  // namespace report_error
namespace report_notice {
inline constexpr size_t kSeverity = 0, kSqlstate = 1, kMessage = 2, kDetail = 3;
}  // namespace report_notice

// A step's output entry [connection id, bytes] and a query parameter
// [value text or null, type OID].
namespace output_entry {
inline constexpr size_t kConnection = 0, kBytes = 1;
}  // namespace output_entry
namespace parameter {
inline constexpr size_t kValue = 0, kType = 1;
}  // namespace parameter

// f_pg_server's answer to a connection event: [state, output entries,
// closed connection ids, durable record]; to "init": [state, [], []].
namespace server_answer {
inline constexpr size_t kState = 0, kMessages = 1, kClosed = 2, kDurable = 3;
}  // namespace server_answer

// Database names "open" accepts: 1 to 48 of [A-Za-z0-9_-].
inline constexpr size_t kMaxDatabaseName = 48;

// Joins the engine's stages for a server state (wiring.cpp): fills, once,
// the process-wide tables a lower stage declares for a higher one, and
// gives the state the calls its statements' expressions make into later
// stages. f_pg_server's "init" does it; a host that drives the server step
// without it (the server's own tests) calls it on each state it starts.
void join_stages(const rt::Value& server_state);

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
