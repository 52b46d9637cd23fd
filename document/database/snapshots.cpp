// Snapshots of query results inside a report or a spreadsheet: the copy
// ("db-embed"), its rewrite from fresh rows of the same query
// ("db-refresh") and the list of where each copy came from ("db-links").
//
// A copy is a table block at the end of a report's content, marked with the
// identifier "velmar-snapshot-" and its snapshot id, or a sheet keyed by
// the snapshot id. Its link in the "database-snapshots" subject keeps the
// query and the database the rows came from; the query has passed
// db-read-query, so a link only ever holds a browse statement the builder
// writes, and a refresh must name the same query and database. Everything
// is checked before anything is built, so a refused command changes
// nothing.
#include <string>

#include "document/database/database.h"
#include "document/database/internal/nodes.h"
#include "document/kernel/kernel.h"
#include "document/records/generated/database.h"
#include "document/records/generated/values.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

namespace {

using rt::Value;
namespace a = db_args;
namespace node = rt::node;

constexpr std::string_view kSnapshots = "database-snapshots";
// The prefix and the snapshot id form the whole identifier, as in velmar-snapshot-snapshot1. A
// refresh looks for that exact text, so changing the prefix would cut existing copies off from
// their links.
constexpr std::string_view kBlockPrefix = "velmar-snapshot-";
// A full browse answer has up to 201 rows, so the caller must drop the extra row before it asks
// for a snapshot; 201 rows are refused.
constexpr size_t kSnapshotRows = 200;

using db_nodes::absent;
using db_nodes::display;
// Looks beneath annotations, so an annotated map or sequence counts as its underlying kind.
bool is_kind(const Value& n, node::NodeKind kind) { return node::is(strip_annotations(n), kind); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }

// The oid is compared as text. A match makes f_db_sheet convert the cells to numbers and mark the
// column "number"; other columns keep their cells as the text that was received.
bool numeric_oid(std::string_view oid) { return oid == "20" || oid == "21" || oid == "23" || oid == "1700"; }

// A null shows as a dash, which keeps it apart from an empty text in a report. A sheet stores a
// real null instead.
Value cell_text(const Value& cell) { return node::seq({node::text(cell.is_null() ? "\u2014" : text_of(cell))}); }

Value block(std::string_view kind, std::string_view key, Value value) {
  return node::map({node::pair(node::text("block"), node::symbol(kind)), node::pair(node::text(key), std::move(value))});
}

// Serves the header and the data rows alike, since both are plain lists of cell values.
Value table_row(const rt::ValueList& cells) {
  rt::ValueList blocks;
  for (const Value& cell : cells) blocks.push_back(block("table-cell", "content", cell_text(cell)));
  return block("table-row", "children", node::seq(std::move(blocks)));
}

// The one snapshot identifier of an annotated block's annotations.
Value identifier_of(const Value& annotated) {
  // Expects the shape that f_db_embed writes: a sequence with the annotations and then the block.
  // Any other shape gives an empty text and not a failure, so a report may hold blocks annotated
  // in other ways. The first identifier with a text content is the one returned.
  const Value& content = node::tag_content(annotated);
  if (!node::is(content, node::NodeKind::Seq)) return Value::text("");
  const Value& annotations = rec::annotated::annotations(node::payload(content));
  if (!node::is(annotations, node::NodeKind::Seq)) return Value::text("");
  for (const Value& a : node::seq_items(annotations)) {
    if (node::tag_is(a, node::kTagIdentifier) && node::is(node::tag_content(a), node::NodeKind::Text)) {
      return node::payload(node::tag_content(a));
    }
  }
  return Value::text("");
}

// The arguments' shape, checked in the order the command reads them.
void check_rows(const Value& arguments) {
  // Needs at least one column and at most 200 rows. No rows at all is allowed and gives a copy
  // with just its header. The equal lengths matter to f_db_sheet, which reads each row by column
  // position.
  const Value& columns = a::snapshot_request::columns(arguments);
  const Value& rows = a::snapshot_request::rows(arguments);
  int64_t column_count = rt::r_length(columns).as_native();
  int64_t row_count = rt::r_length(rows).as_native();
  if (column_count == 0 || row_count > int64_t(kSnapshotRows)) rt::fail("Snapshots contain up to 200 rows");
  for (const Value& row : rows.items()) {
    if (rt::r_length(row).as_native() != column_count) rt::fail("Result columns and row values differ");
  }
}

// The title is a parameter because the request's title slot holds the snapshot id during a
// refresh, and storing that would lose the real title.
Value link_of(const Value& arguments, const Value& title) {
  return node::map({node::pair(node::text("subject"), node::text(rt::r_text(a::snapshot_request::target(arguments)))),
                    node::pair(node::text("title"), node::text(title)),
                    node::pair(node::text("query"), node::text(rt::r_text(a::snapshot_request::query(arguments)))),
                    node::pair(node::text("database"),
                               node::text(rt::r_text(a::snapshot_request::database(arguments))))});
}

bool has_key(const Value& map, const std::string& key) {
  // The absent test comes first so that a report, which has no sheets, can be checked through the
  // same call.
  return !absent(map) && vk_find(map, key) != nullptr;
}

// The first "snapshot" + n that neither the links nor the sheets use; at
// most one more than both hold together.
std::string free_snapshot_id(const Value& links, const Value& sheets) {
  // With two links and one sheet the bound is 4, and three entries can take at most three of the
  // four candidates. Gaps are filled first: if snapshot1 and snapshot3 are taken, the result is
  // snapshot2.
  size_t bound = map_entries(links).size() + (absent(sheets) ? 0 : map_entries(sheets).size()) + 1;
  for (size_t n = 1; n <= bound; ++n) {
    std::string id = "snapshot" + std::to_string(n);
    if (!has_key(links, id) && !has_key(sheets, id)) return id;
  }
  rt::fail("no free snapshot id");  // unreachable: the bound always leaves one
}

// A new copy goes to the end of the report. A refresh replaces the block where it stands, so a
// table that was moved within the content keeps its place.
Value report_content(const Value& content, const Value& copy, const std::string& identifier, bool refresh) {
  rt::ValueList blocks = node::seq_items(strip_annotations(content));
  if (!refresh) {
    blocks.push_back(copy);
    return node::seq(std::move(blocks));
  }
  bool replaced = false;
  for (Value& b : blocks) {
    // The loop goes on after a match, so if the block was duplicated, each block with this
    // identifier gets the fresh rows.
    if (f_db_snapshot_id(b).text_view() == identifier) {
      b = copy;
      replaced = true;
    }
  }
  if (!replaced) rt::fail("The embedded table was removed");
  return node::seq(std::move(blocks));
}

}  // namespace

// The header is the first child and the rows follow in order, so 3 rows give 4 children. Row
// lengths are not compared with the columns here; f_db_embed does that beforehand through
// check_rows.
Value f_db_table(const Value& title, const Value& columns, const Value& rows) {
  rt::ValueList header;
  for (const Value& column : rt::r_list(columns).items()) header.push_back(a::result_column::name(column));
  rt::ValueList children = {table_row(header)};
  for (const Value& row : rt::r_list(rows).items()) children.push_back(table_row(rt::r_list(row).items()));
  return node::map({node::pair(node::text("block"), node::symbol("table")),
                    node::pair(node::text("name"), node::seq({node::text(rt::r_text(title))})),
                    node::pair(node::text("children"), node::seq(std::move(children)))});
}

// Turns rows into columns: rows (1, a) and (2, null) give field0 with the values 1 and 2, and
// field1 with a and null. Columns are keyed by position, so two result columns of the same name do
// not collide.
Value f_db_sheet(const Value& title, const Value& columns, const Value& rows) {
  const rt::ValueList& row_list = rt::r_list(rows).items();
  rt::ValueList entries;
  size_t at = 0;
  for (const Value& column : rt::r_list(columns).items()) {
    const bool numeric = numeric_oid(rt::r_text(a::result_column::type_oid(column)).text_view());
    rt::ValueList values;
    for (const Value& row : row_list) {
      const Value& cell = rt::item_at(row, int64_t(at));
      // Null is handled before the type, so a missing number stays null and is not passed to the
      // number conversion.
      if (cell.is_null()) {
        values.push_back(node::null());
      } else {
        values.push_back(numeric ? f_vk_number(rt::r_text(cell)) : node::text(rt::r_text(cell)));
      }
    }
    Value entry = node::map({node::pair(node::text("at"), node::integer(int64_t(at))),
                             node::pair(node::text("header"), node::text(rt::r_text(a::result_column::name(column)))),
                             node::pair(node::text("type"), node::symbol(numeric ? "number" : "text")),
                             node::pair(node::text("values"), node::seq(std::move(values)))});
    entries.push_back(node::pair(node::text("field" + std::to_string(at)), std::move(entry)));
    ++at;
  }
  return node::map({node::pair(node::text("title"), node::text(rt::r_text(title))),
                    node::pair(node::text("ordinal"), node::integer(int64_t(0))),
                    node::pair(node::text("rows"), node::integer(int64_t(row_list.size()))),
                    node::pair(node::text("columns"), node::map(std::move(entries)))});
}

// Gives an empty text for a block without annotations, which cannot equal a snapshot identifier
// because those begin with the prefix.
Value f_db_snapshot_id(const Value& block) {
  if (!node::tag_is(block, node::kTagAnnotated)) return Value::text("");
  return identifier_of(block);
}

// Creates a copy or refreshes one. Each step takes the value that the previous vg_put returned,
// and the new document is returned only at the end, so a failure on the way leaves the caller with
// the document it had.
Value f_db_embed(const Value& document, const Value& arguments, bool refresh) {
  const Value& target_id = a::snapshot_request::target(arguments);
  // On a refresh this slot carries the snapshot id and not a title; the length limit applies to
  // both.
  const Value& title_slot = a::snapshot_request::title(arguments);
  size_t title_length = code_point_count(title_slot);
  if (title_length < 1 || title_length > 160) rt::fail("Enter a snapshot title of 1 to 160 characters");

  const std::string target_key = text_of(target_id);
  Value target = vk_get(document, target_key);
  Value sheets = absent(target) ? node::absent() : vk_get(target, "sheets");
  // A subject whose "sheets" is a map is treated as a spreadsheet, and its "content" is then not
  // looked at. Anything else must have a content sequence to count as a report.
  const bool spreadsheet = !absent(sheets) && is_kind(sheets, node::NodeKind::Map);
  Value content = absent(target) || spreadsheet ? node::absent() : vk_get(target, "content");
  if (!spreadsheet && (absent(content) || !is_kind(content, node::NodeKind::Seq))) {
    rt::fail("Choose a report or spreadsheet");
  }
  check_rows(arguments);
  // Called for its failure alone; the result is the same query and is not needed.
  f_db_read_query(a::snapshot_request::query(arguments));

  Value snapshots = vk_get(document, kSnapshots);
  // The first snapshot in a document starts the metadata at version 1, so it passes the version
  // test that follows.
  if (absent(snapshots)) {
    snapshots = node::map({node::pair(node::text("version"), node::integer(int64_t(1))),
                           node::pair(node::text("links"), node::map({}))});
  }
  if (display(snapshots, "version") != "1") rt::fail("Unsupported snapshot metadata");
  Value links = vk_get(snapshots, "links");
  if (absent(links)) links = node::map({});
  map_entries(links);  // "expected map" for anything else

  std::string id;
  Value title;
  if (!refresh) {
    id = free_snapshot_id(links, spreadsheet ? sheets : node::absent());
    title = rt::r_text(title_slot);
  } else {
    id = text_of(title_slot);
    const Value* link = vk_find(links, id);
    // The link must belong to this very target, so an id taken from another report or spreadsheet
    // is refused.
    if (!link || display(*link, "subject") != target_key) rt::fail("Snapshot target changed");
    // The texts must be equal, page included: a link made with OFFSET 0 cannot be refreshed with
    // the rows of OFFSET 200.
    if (display(*link, "database") != text_of(a::snapshot_request::database(arguments)) ||
        display(*link, "query") != text_of(a::snapshot_request::query(arguments))) {
      rt::fail("Snapshot source changed");
    }
    title = display_key(*link, "title");
  }

  const Value& columns = a::snapshot_request::columns(arguments);
  const Value& rows = a::snapshot_request::rows(arguments);
  if (spreadsheet) {
    Value sheet = f_db_sheet(title, columns, rows);
    // A new sheet takes the number of existing sheets as its ordinal, so with two sheets it gets
    // 2. A refreshed sheet keeps the ordinal it had and stays in its place.
    Value ordinal = node::integer(int64_t(map_entries(sheets).size()));
    if (refresh) {
      const Value* existing = vk_find(sheets, id);
      if (!existing) rt::fail("The snapshot sheet was removed");
      ordinal = vk_get(*existing, "ordinal");
    }
    sheet = vg_put(sheet, "ordinal", ordinal);
    // The entry is replaced as a whole, so cells changed by hand in a snapshot sheet do not
    // survive a refresh.
    target = vg_put(target, "sheets", vg_put(sheets, id, sheet));
  } else {
    const std::string identifier = std::string(kBlockPrefix) + id;
    // The annotations come first and the table second; identifier_of depends on this layout to
    // find the block again.
    Value copy = node::tagged(node::kTagAnnotated,
                              node::seq({node::seq({node::tagged(node::kTagIdentifier, node::text(identifier))}),
                                         f_db_table(title, columns, rows)}));
    target = vg_put(target, "content", report_content(content, copy, identifier, refresh));
  }
  links = vg_put(links, id, link_of(arguments, title));
  Value next = vg_put(document, target_key, target);
  snapshots = vg_put(snapshots, "links", links);
  // The metadata is put into next, which already holds the changed target; putting it into
  // document would drop the copy.
  return vg_put(next, kSnapshots, snapshots);
}

// Each answer is a list of snapshot id, target subject, title, query and database, in that order.
// A document without snapshot metadata or links gives an empty list.
Value f_db_links(const Value& document) {
  Value snapshots = vk_get(document, kSnapshots);
  if (absent(snapshots)) return Value::list();
  Value links = vk_get(snapshots, "links");
  if (absent(links)) return Value::list();
  rt::ValueList out;
  for (const Value& entry : map_entries(links)) {
    // A key that is not plain text is shown in its display form, so its link is still listed.
    const Value* key = text_key(entry_key(entry));
    const Value& link = entry_value(entry);
    out.push_back(Value::list({key ? *key : f_vk_display(entry_key(entry)), display_key(link, "subject"),
                               display_key(link, "title"), display_key(link, "query"), display_key(link, "database")}));
  }
  return Value::list(std::move(out));
}

}  // namespace velmar
