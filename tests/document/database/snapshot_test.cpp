// Results copied into a report or a spreadsheet with "db-embed", rewritten
// in place with "db-refresh", and listed back with "db-links".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/database/database.h"
#include "document/kernel/kernel.h"
#include "document/records/state.h"
#include "document/velmar.h"
#include "tests/support/builders.h"
#include "tests/support/failure.h"
#include "value/node.h"
#include "value/runtime.h"
#include "tests/support/values.h"

namespace {

using rt::Value;
using test_support::entry;
using test_support::failure;
using test_support::L;
using test_support::N;
using test_support::T;
namespace node = rt::node;
namespace records = velmar::records;

// The dispatcher takes one list of command, state and arguments. Its raw answer comes back here,
// so this also serves commands that answer with a plain list, such as "db-links", and refusals
// pass through to the caller.
Value run(const Value& state, const char* command, Value arguments) {
  return velmar::f_velmar(L({T(command), state, std::move(arguments)}));
}
// Opening starts from a null state. The answer is a step, and the tests carry on with the state
// taken out of it.
Value open(const Value& document) { return records::step::state(run(Value(), "open", L({document, Value()}))); }
// For commands that answer with a step. "db-links" must go through run instead, because its answer
// is the list itself.
Value after(const Value& state, const char* command, Value arguments) {
  return records::step::state(run(state, command, std::move(arguments)));
}
Value document_of(const Value& state) { return records::state::document(state); }
// Path steps are passed as text even where they index a sequence, so {"children", "1"} means the
// second child.
Value at(const Value& document, std::initializer_list<std::string> steps) {
  rt::ValueList path;
  for (const std::string& s : steps) path.push_back(T(s));
  return velmar::vk_path(document, Value::list(std::move(path)));
}
std::string shown(const Value& n) { return std::string(velmar::f_vk_display(n).text_view()); }

Value paragraph(const char* text) {
  return node::map({entry("block", node::symbol("paragraph")), entry("content", node::seq({node::text(text)}))});
}
// The first sheet takes the key "snapshot1" but holds no more than a title and an ordinal. It
// occupies the first snapshot id without being a snapshot, which makes an embed into the book move
// on to the next id.
Value workbook(int sheets) {
  rt::ValueList entries;
  for (int i = 0; i < sheets; ++i) {
    std::string key = i == 0 ? "snapshot1" : "other" + std::to_string(i);
    entries.push_back(entry(key, node::map({entry("title", node::text(key)), entry("ordinal", node::integer(int64_t(i)))})));
  }
  return node::map({entry("report", node::map({entry("content", node::seq({paragraph("Intro"), paragraph("End")}))})),
                    entry("book", node::map({entry("sheets", node::map(std::move(entries)))}))});
}

// This text must stay the same between an embed and its refresh: a changed OFFSET is enough for
// "Snapshot source changed". The limit of 201 is one more than the 200 rows a snapshot accepts.
const Value kQuery = Value::text("SELECT * FROM \"stock\" ORDER BY \"id\" LIMIT 201 OFFSET 0");
// Pairs of column name and type number. The sheet test relies on the types: 20 is read as bigint,
// 1700 as numeric and 701 as double.
Value columns() { return L({L({T("id"), T("20")}), L({T("name"), T("25")}), L({T("price"), T("1700")}), L({T("w"), T("701")})}); }
// The second row has nulls in the three columns after its id, so both the dash in a report and the
// null node in a sheet can be checked. The price is what a refresh changes.
Value rows(const char* price) {
  return L({L({T("1"), T("bolt"), T(price), T("0.5")}), L({T("2"), Value(), Value(), Value()})});
}
// Both commands take this same argument list. For "db-embed" the second item is the new title,
// while for "db-refresh" it is the id of the snapshot to rewrite, such as "snapshot1".
Value request(const char* target, const char* title, Value rows_value, Value query = kQuery) {
  return L({T(target), T(title), columns(), std::move(rows_value), std::move(query), T("item-1")});
}
size_t undo_depth(const Value& state) {
  Value undo = records::state::undo(state);
  return rt::r_list(undo).items().size();
}

TEST(DatabaseSnapshot, AReportGetsAMarkedTableThatARefreshRewritesInPlace) {
  Value state = open(workbook(1));
  state = after(state, "db-embed", request("report", "Stock", rows("12.50")));
  // A second snapshot of the same query into the same report must get its own id. It also serves
  // below as the neighbour that a refresh of the first one must leave alone.
  state = after(state, "db-embed", request("report", "Stock again", rows("1")));
  Value doc = document_of(state);
  const rt::ValueList& content = test_support::seq_copy(velmar::strip_annotations(at(doc, {"report", "content"})));
  // Two paragraphs from workbook() and two embedded tables. The assertion stops the test before
  // content[3] is read from a shorter list.
  ASSERT_EQ(content.size(), 4u);
  EXPECT_EQ(velmar::f_db_snapshot_id(content[2]).text_view(), "velmar-snapshot-snapshot1") << "appended at the end";
  EXPECT_EQ(velmar::f_db_snapshot_id(content[3]).text_view(), "velmar-snapshot-snapshot2");
  // An ordinary paragraph carries no mark, which shows as an empty id rather than a failure.
  EXPECT_EQ(velmar::f_db_snapshot_id(content[0]).text_view(), "");
  // The id is read from the annotated block, whereas the paths below walk the bare table, so the
  // annotations come off first.
  Value table = velmar::strip_annotations(content[2]);
  EXPECT_EQ(shown(at(table, {"name", "0"})), "Stock");
  // Child 0 of the table is the header row and the data rows follow from 1. Cell 2 is the third
  // column, so row 1, cell 2 is the price of the first result row.
  EXPECT_EQ(shown(at(table, {"children", "0", "children", "2", "content", "0"})), "price") << "the header row";
  EXPECT_EQ(shown(at(table, {"children", "1", "children", "2", "content", "0"})), "12.50");
  EXPECT_EQ(shown(at(table, {"children", "2", "children", "1", "content", "0"})), "\u2014") << "a null cell";

  // Each link lists the snapshot id, the subject it sits in, its title, the query and the item
  // identity. The ids follow the order of the embeds.
  Value links = run(state, "db-links", L({}));
  EXPECT_TRUE(rt::deep_equal(links, L({L({T("snapshot1"), T("report"), T("Stock"), kQuery, T("item-1")}),
                                      L({T("snapshot2"), T("report"), T("Stock again"), kQuery, T("item-1")})})));

  // The refresh keeps the block's place and the link's title, and is an
  // undo step even when the rows did not change.
  size_t depth = undo_depth(state);
  Value refreshed = after(state, "db-refresh", request("report", "snapshot1", rows("99.00")));
  const rt::ValueList& now = test_support::seq_copy(velmar::strip_annotations(at(document_of(refreshed), {"report", "content"})));
  ASSERT_EQ(now.size(), 4u);
  EXPECT_EQ(shown(at(velmar::strip_annotations(now[2]), {"children", "1", "children", "2", "content", "0"})), "99.00");
  // The request carried "snapshot1" where an embed has its title, and the table must still be
  // named "Stock" afterwards.
  EXPECT_EQ(shown(at(velmar::strip_annotations(now[2]), {"name", "0"})), "Stock");
  EXPECT_TRUE(rt::deep_equal(now[3], content[3]));
  // The second refresh sends the same 99.00 again, starting from the refreshed state. Two
  // refreshes after depth was taken therefore make depth + 2, although the second changed no cell.
  EXPECT_EQ(undo_depth(after(refreshed, "db-refresh", request("report", "snapshot1", rows("99.00")))), depth + 2);
}

TEST(DatabaseSnapshot, ASpreadsheetGetsATypedSheetUnderTheFirstFreeId) {
  // The three sheets are snapshot1, other1 and other2 with the ordinals 0, 1 and 2.
  Value state = open(workbook(3));
  state = after(state, "db-embed", request("book", "Stock", rows("12.50")));
  Value doc = document_of(state);
  // "snapshot1" is taken by a sheet without a link: the copy is snapshot2, last.
  Value sheet = at(doc, {"book", "sheets", "snapshot2"});
  // The next ordinal after 0, 1 and 2 puts the copy behind the existing sheets.
  EXPECT_EQ(shown(at(sheet, {"ordinal"})), "3");
  EXPECT_EQ(shown(at(sheet, {"rows"})), "2");
  // Column keys are made from the position, field0 to field3, and the name from the query result
  // is kept as the header.
  EXPECT_EQ(shown(at(sheet, {"columns", "field1", "header"})), "name");
  EXPECT_TRUE(node::is(at(sheet, {"columns", "field0", "values", "0"}), node::NodeKind::Int)) << "bigint";
  Value price = at(sheet, {"columns", "field2", "values", "0"});
  // Comparing nodes and not displayed text ensures that the cell holds the very number f_vk_number
  // builds from "12.50".
  EXPECT_TRUE(rt::deep_equal(price, velmar::f_vk_number(T("12.50")))) << "numeric as an exact decimal";
  EXPECT_TRUE(node::is(at(sheet, {"columns", "field3", "values", "0"}), node::NodeKind::Text)) << "double as text";
  // Row 1 is the one with nulls. A sheet keeps them as null nodes, unlike a report, which shows a
  // dash.
  EXPECT_TRUE(node::is(at(sheet, {"columns", "field1", "values", "1"}), node::NodeKind::Null));
  EXPECT_EQ(shown(at(sheet, {"columns", "field2", "type"})), "number");

  // A refresh with no rows is accepted: the sheet stays at its place with its columns, and the
  // values and the row count drop to nothing.
  Value refreshed = document_of(after(state, "db-refresh", request("book", "snapshot2", L({}))));
  Value again = at(refreshed, {"book", "sheets", "snapshot2"});
  EXPECT_EQ(shown(at(again, {"ordinal"})), "3");
  EXPECT_EQ(shown(at(again, {"rows"})), "0");
  EXPECT_TRUE(test_support::seq_copy(at(again, {"columns", "field0", "values"})).empty());
}

TEST(DatabaseSnapshot, EachRefusalNamesWhatIsWrong) {
  Value fresh = open(workbook(1));
  Value linked = after(fresh, "db-embed", request("report", "Stock", rows("1")));
  // Replacing the report's content takes the embedded table out but leaves the rest of the linked
  // document as it was. The refresh then finds a link whose block is gone.
  Value removed_block = open(velmar::vg_put(document_of(linked), "report",
                                            node::map({entry("content", node::seq({paragraph("Only")}))})));
  std::vector<Value> many;
  // Each row has four fitting values, so the number of rows is the one thing wrong: 201 against a
  // limit of 200.
  for (int i = 0; i < 201; ++i) many.push_back(L({T("1"), T("x"), T("1"), T("1")}));
  // The document carries a metadata version of 2 before any snapshot is made, which an embed has
  // to refuse instead of writing into it.
  Value old_metadata = open(velmar::vg_put(workbook(1), "database-snapshots",
                                           node::map({entry("version", node::integer(int64_t(2)))})));
  // A case brings its own state because several refusals depend on what the document already
  // holds, not on the arguments.
  struct Refused {
    const char* name;
    Value state;
    const char* command;
    Value arguments;
    const char* message;
  };
  // The long title has 161 characters, one past the limit. The NaN case goes to the book, where a
  // numeric column is turned into number nodes. The query cases show that an empty query and a
  // query over two tables are told apart by their messages.
  const Refused refused[] = {
      {"empty title", fresh, "db-embed", request("report", "", rows("1")), "Enter a snapshot title of 1 to 160 characters"},
      {"long title", fresh, "db-embed", request("report", std::string(161, 'x').c_str(), rows("1")),
       "Enter a snapshot title of 1 to 160 characters"},
      {"no such subject", fresh, "db-embed", request("nothing", "S", rows("1")), "Choose a report or spreadsheet"},
      {"201 rows", fresh, "db-embed", request("report", "S", Value::list(rt::ValueList(many.begin(), many.end()))),
       "Snapshots contain up to 200 rows"},
      {"short row", fresh, "db-embed", request("report", "S", L({L({T("1")})})), "Result columns and row values differ"},
      {"rows not a list", fresh, "db-embed", request("report", "S", T("rows")), "length requires list or bytes"},
      {"SQL panel results", fresh, "db-embed", request("report", "S", rows("1"), T("")), "A saved view needs a SELECT query"},
      {"free text", fresh, "db-embed", request("report", "S", rows("1"), T("SELECT * FROM \"a\", \"b\" LIMIT 201 OFFSET 0")),
       "Saved views use a table query; use the SQL panel for other queries"},
      {"NaN in a numeric column", fresh, "db-embed", request("book", "S", rows("NaN")),
       "Use decimal digits without grouping separators"},
      {"newer metadata", old_metadata, "db-embed", request("report", "S", rows("1")), "Unsupported snapshot metadata"},
      {"unknown snapshot", linked, "db-refresh", request("report", "snapshot7", rows("1")), "Snapshot target changed"},
      {"other subject", linked, "db-refresh", request("book", "snapshot1", rows("1")), "Snapshot target changed"},
      {"other query", linked, "db-refresh",
       request("report", "snapshot1", rows("1"), T("SELECT * FROM \"stock\" ORDER BY \"id\" LIMIT 201 OFFSET 200")),
       "Snapshot source changed"},
      {"block deleted", removed_block, "db-refresh", request("report", "snapshot1", rows("1")),
       "The embedded table was removed"},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(failure([&] { run(r.state, r.command, r.arguments); }), r.message) << r.name;
  }
  // The refused embeds ran on this same state, and none of them may have left a link in it.
  EXPECT_TRUE(rt::deep_equal(run(fresh, "db-links", L({})), L({})));
}

}  // namespace
