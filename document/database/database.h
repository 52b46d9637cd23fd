// The database commands of the document library: the SQL text of every
// studio action ("db-sql", query_builder.cpp), the checkpoint subject of a
// database item and the saved view subject ("db-item", "db-item-read",
// "db-view", "db-view-read", items.cpp), the reader of the one query
// shape a view or a link may run ("db-read-query"), and the snapshots of
// results in reports and spreadsheets ("db-embed", "db-refresh",
// "db-links", snapshots.cpp). Pure functions; every failure is one
// user-facing sentence.
#pragma once

#include <string>
#include <string_view>

#include "document/kernel/kernel.h"
#include "value/value.h"

namespace velmar {

RouteList database_routes();

// A name as a quoted identifier (1 to 63 code points, at most 63 UTF-8
// bytes, no U+0000), a value as a string literal (NULL for null).
rt::Value f_db_ident(const rt::Value& name);
rt::Value f_db_literal(const rt::Value& value);
// "db-sql": [action, arguments] → statement text.
rt::Value f_db_sql(const rt::Value& action, const rt::Value& arguments);
// The "browse" statement of a browse request.
rt::Value f_db_browse(const rt::Value& request);

rt::Value f_db_item(const rt::Value& document, const rt::Value& identity, const rt::Value& title,
                    const rt::Value& image);
rt::Value f_db_item_read(const rt::Value& document);
rt::Value f_db_view(const rt::Value& name, const rt::Value& request, const rt::Value& database);
rt::Value f_db_view_read(const rt::Value& document);
// The query unchanged when it is exactly a statement that "browse" writes;
// else the failure that names what is wrong with it.
rt::Value f_db_read_query(const rt::Value& query);

// "db-embed" (refresh false) and "db-refresh": the document with the copy of
// the result rows and its link (snapshots.cpp).
rt::Value f_db_embed(const rt::Value& document, const rt::Value& arguments, bool refresh);
// The table block of a report copy, the sheet of a spreadsheet copy
// (ordinal 0), and the snapshot identifier of a content block ("" for none).
rt::Value f_db_table(const rt::Value& title, const rt::Value& columns, const rt::Value& rows);
rt::Value f_db_sheet(const rt::Value& title, const rt::Value& columns, const rt::Value& rows);
rt::Value f_db_snapshot_id(const rt::Value& block);
// "db-links": [snapshot id, subject, title, query, database] per link, in
// the links' order.
rt::Value f_db_links(const rt::Value& document);

}  // namespace velmar
