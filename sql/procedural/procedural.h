// The SQL engine's procedural language (plpgsql): the stage that parses the
// body text of a function, procedure, trigger function or DO block into its
// syntax tree and interprets it. It sits above the statement entry
// (sql/dml/dml.h) because a body re-enters the engine: each expression and
// SQL statement in it is parsed, bound, planned and run by the ordinary
// stages in a child statement context whose parameters are the procedural
// variables.
//
// It never raises for bad input: a body that does not parse, a failed
// statement or a RAISE is the statement's error in its context
// (sql/base/errors.h), and every walk over a body or a loop of its code has
// a depth or step budget of its own.
//
// Nothing below includes it. The stages below call it directly through the
// re-entries their main headers declare and this stage defines: CREATE
// FUNCTION and CREATE PROCEDURE check a "plpgsql" body before the routine is
// stored and DO runs its block (f_pl_check, f_pl_do in sql/ddl/ddl.h); a call
// of a procedural routine runs here (f_pl_call, f_pl_call_one in
// sql/expressions/expressions.h), and so do the functions of table and event
// triggers (f_pl_fire_frames, f_pl_fire_event in sql/dml/dml.h).
#pragma once

#include <cstdint>

#include "sql/ddl/ddl.h"
#include "value/value.h"

namespace pg_library {

// ---- Parse entry ---------------------------------------------------------------------

// [block, null] for a body that parses, else [null, [SQLSTATE, message,
// position]] (sql/procedural/generated/tree.h names the slots).
rt::Value f_pl_parse(const rt::Value& body);
// f_pl_check over a body f_pl_parse has parsed into `block`.
rt::Value f_pl_check_parsed(const rt::Value& body, const rt::Value& block, const PlResultShape& shape);
// [lower, upper, step or null] when a FOR loop's text is an integer range
// (two dots outside quotes and parentheses), else null.
rt::Value f_pl_split_range(const rt::Value& text);
// The placeholders of a RAISE format: each "%" but a doubled one.
int64_t f_pl_placeholders(const rt::Value& format);
// A FOR loop's text as a cursor reference, name [ (arguments) ]: a
// cursor_ref (sql/procedural/generated/tree.h), or null when the text does
// not begin with a name. Text after the argument list is not read.
rt::Value f_pl_cursor_ref(const rt::Value& text);

}  // namespace pg_library

namespace pg_library {

// ---- Interpreter entries --------------------------------------------------------------------------

// The SQLSTATE of a condition name, or null for a name that is none.
rt::Value f_pl_condition_code(const rt::Value& name);

}  // namespace pg_library
