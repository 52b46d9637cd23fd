// How the executor reaches the expression stage: evaluation of one bound
// node or an argument list in a row environment, the exact-truth test that
// every filter uses, and the rows of a set-returning call. Kept in one
// place so that the executor's files name one road to the evaluator.
#pragma once

#include <functional>
#include <string_view>

#include "value/runtime.h"

namespace pg_library {

rt::Value ex_eval(const rt::Value& ctx, const rt::Value& node, const rt::Value& environment);
rt::Value ex_eval_args(const rt::Value& ctx, const rt::Value& nodes, const rt::Value& environment);
// True only when the condition yields exactly true (null and false reject).
bool ex_true(const rt::Value& ctx, const rt::Value& condition, const rt::Value& environment);
// Whether every condition is exactly true, tested in order. A long list
// (a WHERE of thousands of ANDs) probes the statement's flag between them.
bool ex_all_true(const rt::Value& ctx, const rt::ValueList& conditions, const rt::Value& environment);
// The rows of one set-returning call of a function scan, given its
// evaluated arguments; each row a list of the item's column values. At
// most `cap` of them when cap is not negative.
rt::Value ex_srf_rows(const rt::Value& ctx, const rt::Value& item, const rt::Value& arguments, int64_t cap = -1);
// Whether the call is of a user routine that returns no set (a select
// list binds one of several columns as a set call): its one row stands
// beside every row of the list's set calls.
bool ex_srf_single_row(const rt::Value& ctx, const rt::Value& call);
// The same rows handed one by one to `visit`, which returns false to stop
// the call.
void ex_srf_each(const rt::Value& ctx, const rt::Value& item, const rt::Value& arguments,
                 const std::function<bool(const rt::Value& row)>& visit);

// A bound node is a list of at least two items whose slot 0 is a text.
bool node_is(const rt::Value& v);
std::string_view node_tag(const rt::Value& node);

// [row, parent, aggregate values or null].
rt::Value row_environment(const rt::Value& row, const rt::Value& parent, const rt::Value& aggregates = rt::Value());
// [empty row, parent, null]: where LIMIT, OFFSET and VALUES items are evaluated.
rt::Value empty_environment(const rt::Value& parent);

}  // namespace pg_library
