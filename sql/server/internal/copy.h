// COPY between the server and the row writers: the option resolver shared
// by both directions, COPY TO STDOUT, and the COPY FROM STDIN sub-protocol
// with its line cutter, field splitters and binary reader. Only the server's
// own files include this header.
#pragma once

#include <string>
#include <string_view>

#include "value/runtime.h"

namespace pg_library {

// ---- Options ----------------------------------------------------------------------------

// copy_options, or null after recording the error. `from` is the direction.
rt::Value f_cp_options(const rt::Value& ctx, const rt::Value& items, bool from);
// Indexes of a COPY column list into `names` (all, in order, for none), or
// null after 42703 or 42701.
rt::Value f_cp_attnums(const rt::Value& ctx, const rt::Value& names, const rt::Value& relation,
                       const rt::Value& columns);
// One flag per index: whether a FORCE_* option names that column; null after
// 42703 or 42P10.
rt::Value f_cp_force_flags(const rt::Value& ctx, const rt::Value& names, const rt::Value& indexes,
                           const rt::Value& relation, const rt::Value& option, std::string_view label);
int64_t f_cp_index_of(const rt::Value& list, const rt::Value& value);
// The single byte of a resolved delimiter, quote or escape.
char f_cp_first_byte(const rt::Value& text);

// ---- COPY TO and the shared start ----------------------------------------------------------

// Runs a COPY statement: COPY TO gives its tag "COPY n"; COPY FROM leaves
// the session's copy-in state set (or an error in ctx) and gives null.
rt::Value f_sv_copy_begin(const rt::Value& state, const rt::Value& session, const rt::Value& ctx,
                          const rt::Value& statement);
// Queues CopyOutResponse ('H') or CopyInResponse ('G').
void f_sv_copy_response(const rt::Value& session, char type, const rt::Value& options, size_t columns);
// One text or CSV row, line feed included.
std::string f_cp_row_out(const rt::Value& fields, const rt::Value& options, const rt::Value& force);
std::string f_cp_binary_header();

// ---- COPY FROM --------------------------------------------------------------------------------

void f_sv_copy_from(const rt::Value& state, const rt::Value& session, const rt::Value& ctx,
                    const rt::Value& statement);
// A message of a session whose copy-in state is set.
rt::Value f_sv_copy_message(const rt::Value& state, const rt::Value& session, int type, const rt::Value& body);
// Ends the session's COPY FROM STDIN with `error` (a message it could not
// take), as a failed row ends it.
rt::Value f_sv_copy_refused(const rt::Value& state, const rt::Value& session, const rt::Value& error);
// Consumes what the state's buffer holds; `final` at CopyDone. False after
// an error was recorded in the state's context.
bool f_cp_consume(const rt::Value& copy, bool final);

}  // namespace pg_library
