// The SQL engine's binder: it turns the parse trees of queries and of every
// expression a statement carries into bound queries (query_record) and bound
// expression trees (bound_node) whose names and types are resolved. The
// slots of every record it makes are named in sql/binder/generated/nodes.h;
// later stages read them there. Bad input never raises: the first SQL error
// is stored in the statement_context and every function returns null once
// the statement has failed.
#pragma once

#include "sql/binder/generated/nodes.h"
#include "value/runtime.h"

namespace pg_library {

// ["const", type, value].
rt::Value f_ex_const(int64_t type, rt::Value value);
// Whether a value is a list of at least two items whose first is a text.
bool f_ex_is_node(const rt::Value& value);
// A query_record with its initial values, every list slot a new list.
rt::Value f_ex_new_query();

}  // namespace pg_library
