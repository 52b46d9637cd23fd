// The database commands' routes: the snapshots are edits of the open
// document; the others answer a value and keep no state.
#include "document/database/database.h"
#include "document/records/generated/database.h"
#include "document/records/state.h"

namespace velmar {

namespace {

using rt::Value;
namespace a = db_args;

Value db_sql(const Value&, const Value& r) {
  return f_db_sql(a::sql_request::action(r), a::sql_request::arguments(r));
}
Value db_item(const Value&, const Value& r) {
  return f_db_item(a::item_write::document(r), a::item_write::identity(r), a::item_write::title(r),
                   a::item_write::image(r));
}
Value db_item_read(const Value&, const Value& r) { return f_db_item_read(a::item_write::document(r)); }
Value db_view(const Value&, const Value& r) {
  return f_db_view(a::view_write::name(r), a::view_write::browse(r), a::view_write::database(r));
}
Value db_view_read(const Value&, const Value& r) { return f_db_view_read(a::item_write::document(r)); }
Value db_read_query(const Value&, const Value& r) { return f_db_read_query(a::sql_request::action(r)); }
Value db_embed(const Value& state, const Value& r) { return f_db_embed(records::state::document(state), r, false); }
Value db_refresh(const Value& state, const Value& r) { return f_db_embed(records::state::document(state), r, true); }
Value db_links(const Value& state, const Value&) { return f_db_links(records::state::document(state)); }

const Route kRoutes[] = {
    {"db-sql", History::Value, db_sql},
    {"db-item", History::Value, db_item},
    {"db-item-read", History::Value, db_item_read},
    {"db-view", History::Value, db_view},
    {"db-view-read", History::Value, db_view_read},
    {"db-read-query", History::Value, db_read_query},
    // A snapshot is always an undo step, even when the refreshed rows equal
    // the old ones.
    {"db-embed", History::Push, db_embed},
    {"db-refresh", History::Push, db_refresh},
    {"db-links", History::Value, db_links},
};

}  // namespace

RouteList database_routes() { return route_list(kRoutes); }

}  // namespace velmar
