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
// It joins the engine through seams that the library entry fills
// (sql/library/wiring.cpp), never by being included below it: CREATE
// FUNCTION and CREATE PROCEDURE hand a "plpgsql" body to its check before
// the routine is stored (f_pl_check, through the evaluator's
// check_procedural in each server state's EvalHooks); a call of a procedural
// routine reaches it through the evaluator's call_procedural, DO through
// run_do, and the firing of table and event triggers through fire_trigger
// and fire_event_trigger (EvalHooks in sql/expressions/expressions.h). A
// server state without these hooks refuses each of them with 0A000.
#pragma once

#include <cstdint>

#include "value/value.h"

namespace pg_library {

// ---- Parse entry ---------------------------------------------------------------------

// [block, null] for a body that parses, else [null, [SQLSTATE, message,
// position]] (sql/procedural/generated/tree.h names the slots).
rt::Value f_pl_parse(const rt::Value& body);
// CREATE FUNCTION's check: null when the body parses, else its error.
rt::Value f_pl_check(const rt::Value& body);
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

// A call of a plpgsql function or procedure: [rows, column types], or null
// after recording the error in the statement context.
rt::Value f_pl_call(const rt::Value& ctx, const rt::Value& proc, const rt::Value& args);
// The same call read as an expression reads it (f_ex_proc_run_one).
rt::Value f_pl_call_one(const rt::Value& ctx, const rt::Value& proc, const rt::Value& args, rt::Value& type);
// DO: the execution_result [[], "DO"], or null after the error.
rt::Value f_pl_do(const rt::Value& ctx, const rt::Value& tree);
// Runs the function of a trigger for one row (level "r") or one statement
// ("s"): [false, null] when WHEN is not true, [true, null] when the
// function returned no row (always at statement level), [true, row] with
// the full table row it returned, null after the error. The frames are the
// transition tables its statements see as WITH queries.
rt::Value f_pl_fire_frames(const rt::Value& ctx, const rt::Value& trigger, const rt::Value& relation,
                           const rt::Value& event, const rt::Value& level, const rt::Value& old_row,
                           const rt::Value& new_row, const rt::Value& frames);
// Runs the function of an event trigger with TG_EVENT and TG_TAG: true when
// it ran without error, false after an error in its body, null when the
// function is missing or its body does not parse (the error stored).
rt::Value f_pl_fire_event(const rt::Value& ctx, const rt::Value& trigger, const rt::Value& event,
                          const rt::Value& tag);
// The SQLSTATE of a condition name, or null for a name that is none.
rt::Value f_pl_condition_code(const rt::Value& name);

}  // namespace pg_library
