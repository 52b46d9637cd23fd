// The inventories of the database's objects that the event-trigger runner
// takes before and after a DDL statement, and the command and dropped-object
// rows derived from the two. Private to sql/dml.
#pragma once

#include "value/runtime.h"

namespace pg_library {

// Every object of the current database the statement sees, as
// inventory_items, relations first.
rt::Value f_ev_inventory(const rt::Value& ctx);
// The rows of pg_event_trigger_ddl_commands() for a statement.
rt::Value f_ev_commands(const rt::Value& tree, const rt::Value& tag, const rt::Value& before,
                        const rt::Value& after);
// The rows of pg_event_trigger_dropped_objects() for a statement.
rt::Value f_ev_dropped(const rt::Value& tree, const rt::Value& before, const rt::Value& after);
// The OID of the table an ALTER TABLE rewrites, or null; judged before it runs.
rt::Value f_ev_rewrites(const rt::Value& ctx, const rt::Value& tree);

}  // namespace pg_library
