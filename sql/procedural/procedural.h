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
// the routine is stored (f_pl_check); a call of a procedural routine reaches
// it through the evaluator's call_procedural (EvalHooks in
// sql/expressions/expressions.h), and DO and CALL through their rows of the
// statement table (sql/dml/statements.cpp). Until its code lands the seams
// stay empty and those statements and calls are refused with 0A000.
#pragma once
