// The SQL/JSON path language: a lexer and a recursive-descent parser (with
// the depth budget of limits.h) into a jsonpath_value [strict flag,
// expression tree], its text form, and the executor over jsonb values.
//
// Every node of the expression tree is a list [kind, next node or null,
// operands...]; a path is the chain of nodes linked through slot 1. Kinds
// and operands: "root", "current", "last", "anyarray", "anykey", "null"
// none; "key", "str", "var" a text; "num" an sql_numeric; "bool" a boolean;
// "index" a list of [from, to or null] subscripts; "any" the first and last
// level (4294967295 for last); "filter", "not", "isunknown", "exists" one
// operand; "and", "or" two; "cmp" the operator and two operands; "starts"
// the whole and the prefix; "regex" the operand, pattern, flags and the
// option letters the pattern compiles with (a compiled program is not a
// value storage can write, so the executor compiles per run); "bin" the
// operator and two operands; "unary" the operator and its operand;
// "method" the name; "datetime" the template text or null.
#pragma once

#include <cstddef>

#include "sql/json/records.h"
#include "value/runtime.h"

namespace pg_library {

// The tree's nodes, the jsonpath value, a run's result and its datetime items are named in records.h.

// The regex compiler's option letters for normalised like_regex flags.
rt::Value f_ty_jp_regex_mode(const rt::Value& flags);

// Runs a path over a jsonb document: [status "ok" | "nf" | "err", items,
// error or null]. Vars is a jsonb object or null; silent keeps soft errors
// unrecorded; items are gathered only when wanted, datetime items among
// them as their JSON strings. Use_tz allows the datetime comparisons that
// need the session zone, a native offset in seconds east. The items the
// run keeps are charged to ctx's statement memory budget (none when null);
// past it the run fails with the 54000 that ctx then holds.
rt::Value f_jp_run(const rt::Value& path, const rt::Value& target, const rt::Value& vars, const rt::Value& silent,
                   const rt::Value& want_items, const rt::Value& use_tz, const rt::Value& zone,
                   const rt::Value& ctx = rt::Value());

// The text input of the jsonpath type: [true, jsonpath_value] or [false, error].
rt::Value f_ty_jp_parse(const rt::Value& text);
// The text output of the jsonpath type.
rt::Value f_ty_jp_text(const rt::Value& path);

}  // namespace pg_library
