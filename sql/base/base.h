// The SQL engine's base: what every stage shares and nothing more. The
// statement error store (a failure is a value in the statement context,
// never an exception), the records the server builds for every stage
// (engine configuration, server_state, session_record, statement_context)
// with each slot named once, the slot names of the catalogue records
// (relations, constraints, row versions, sequences, types, functions), checked
// slot access for positional records, the nesting budget of a statement, and
// the engine-wide limits.
//
// The base never reads a table, a type or a parse tree and calls no other
// stage: every stage sits above it and includes this header only.
#pragma once

#include "sql/base/errors.h"
#include "sql/base/generated/catalogue.h"
#include "sql/base/limits.h"
#include "sql/base/session.h"
#include "sql/base/slots.h"
